// Cortex-M4 core model: exception and interrupt delivery (NVIC, system
// control block, priority grouping, PRIMASK), the system timer, the debug
// and trace units, and the core intrinsics. Interrupts are taken at
// sync points: register accesses, kernel calls, NOPs and WFI.
#pragma once

#include <cstdint>

namespace mcu {

// Exception numbers as the core counts them (IPSR): 2 NMI, 3 hard fault,
// 4 memory management, 5 bus fault, 6 usage fault, 11 SVC, 12 debug
// monitor, 14 PendSV, 15 SysTick, 16 + n peripheral interrupt n.
enum : int {
  EXC_NMI = 2,
  EXC_HARDFAULT = 3,
  EXC_MEMMANAGE = 4,
  EXC_BUSFAULT = 5,
  EXC_USAGEFAULT = 6,
  EXC_SVCALL = 11,
  EXC_DEBUGMON = 12,
  EXC_PENDSV = 14,
  EXC_SYSTICK = 15,
  EXC_IRQ0 = 16,
  EXC_COUNT = 16 + 89,
};

struct CoreOptions {
  bool debugger_attached = false; // DHCSR.C_DEBUGEN: breakpoints stop the run
  bool trace_probe = true;        // ITM stimulus port 0 enabled by the probe
};

void core_power_on(const CoreOptions& opt);
void core_power_off();

// Core cycles one pass of a counted delay loop around __NOP() takes on the
// board (loop counter in RAM, compare, branch and the no-op, with the flash
// wait states): __NOP() is charged this at the core clock, 107 ns at 168 MHz.
constexpr uint64_t kDelayLoopPassCycles = 18;

// sync_point (advancing virtual time at a register access, kernel call, NOP
// or WFI, taking pending interrupts) is inline in core_sync.h.

// Peripheral interrupt signal n (0..88): a rising level pends it; a level
// still high when its handler returns pends it again.
void irq_line(int irqn, bool level);
void irq_pend(int irqn);
void pend_exception(int exc);
bool in_handler();
uint32_t current_exception();

// Puts a fault into the fault status registers and pends the exception.
void inject_fault(int exc, uint32_t cfsr, uint32_t hfsr, uint32_t mmfar, uint32_t bfar);

// Exception state that belongs to an execution context (saved at every
// fiber switch).
struct ExcState {
  uint16_t active[8];
  uint8_t depth;
};
void exc_state_save(ExcState* s);
void exc_state_restore(const ExcState* s);

// Supplied by the kernel stand-in: a kernel task (not main or idle) runs;
// the running task as text ("task 5 \"NAME\" (priority 20)"), false when
// none runs.
bool kernel_task_running();
bool describe_running_task(char* buf, unsigned size);

// The context the processor runs in, as text (an exception handler, a
// kernel task, or the main context), and the code address of its last sync
// point. For reports of a stopped run.
void describe_context(char* buf, unsigned size);
void* last_sync_pc();

} // namespace mcu
