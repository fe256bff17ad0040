// Cortex-M4 core peripherals of the STM32F427 (system control block, nested
// vectored interrupt controller, system timer, debug and trace units) and the
// core intrinsics the firmware uses. Layouts as in the Cortex-M4 manuals.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 ISER[8];
  uint32_t RESERVED0[24];
  reg32 ICER[8];
  uint32_t RESERVED1[24];
  reg32 ISPR[8];
  uint32_t RESERVED2[24];
  reg32 ICPR[8];
  uint32_t RESERVED3[24];
  reg32 IABR[8];
  uint32_t RESERVED4[56];
  reg8 IP[240];
  uint32_t RESERVED5[644];
  reg32 STIR;
} NVIC_Type;
static_assert(offsetof(NVIC_Type, ICER) == 0x080 && offsetof(NVIC_Type, ISPR) == 0x100);
static_assert(offsetof(NVIC_Type, IP) == 0x300 && offsetof(NVIC_Type, STIR) == 0xE00);

typedef struct {
  reg32 CPUID;
  reg32 ICSR;
  reg32 VTOR;
  reg32 AIRCR;
  reg32 SCR;
  reg32 CCR;
  reg8 SHP[12];
  reg32 SHCSR;
  reg32 CFSR;
  reg32 HFSR;
  reg32 DFSR;
  reg32 MMFAR;
  reg32 BFAR;
  reg32 AFSR;
  reg32 PFR[2];
  reg32 DFR;
  reg32 ADR;
  reg32 MMFR[4];
  reg32 ISAR[5];
  uint32_t RESERVED0[5];
  reg32 CPACR;
} SCB_Type;
static_assert(offsetof(SCB_Type, SHP) == 0x18 && offsetof(SCB_Type, CFSR) == 0x28);
static_assert(offsetof(SCB_Type, BFAR) == 0x38 && offsetof(SCB_Type, CPACR) == 0x88);

typedef struct {
  reg32 CTRL;
  reg32 LOAD;
  reg32 VAL;
  reg32 CALIB;
} SysTick_Type;

typedef struct {
  reg32 DHCSR;
  reg32 DCRSR;
  reg32 DCRDR;
  reg32 DEMCR;
} CoreDebug_Type;

typedef struct {
  reg32 PORT[32];
  uint32_t RESERVED0[864];
  reg32 TER;
  uint32_t RESERVED1[15];
  reg32 TPR;
  uint32_t RESERVED2[15];
  reg32 TCR;
} ITM_Type;
static_assert(offsetof(ITM_Type, TER) == 0xE00 && offsetof(ITM_Type, TCR) == 0xE80);

typedef struct {
  reg32 TYPE;
  reg32 CTRL;
  reg32 RNR;
  reg32 RBAR;
  reg32 RASR;
} MPU_Type;

#define ITM_BASE (PPB_BASE_ADDR + 0x00000u)
#define SysTick_BASE (PPB_BASE_ADDR + 0x0E010u)
#define NVIC_BASE (PPB_BASE_ADDR + 0x0E100u)
#define SCB_BASE (PPB_BASE_ADDR + 0x0ED00u)
#define MPU_BASE (PPB_BASE_ADDR + 0x0ED90u)
#define CoreDebug_BASE (PPB_BASE_ADDR + 0x0EDF0u)

#define ITM ((ITM_Type*)(uintptr_t)ITM_BASE)
#define SysTick ((SysTick_Type*)(uintptr_t)SysTick_BASE)
#define NVIC ((NVIC_Type*)(uintptr_t)NVIC_BASE)
#define SCB ((SCB_Type*)(uintptr_t)SCB_BASE)
#define MPU ((MPU_Type*)(uintptr_t)MPU_BASE)
#define CoreDebug ((CoreDebug_Type*)(uintptr_t)CoreDebug_BASE)

// SysTick CTRL
#define SysTick_CTRL_ENABLE (1u << 0)
#define SysTick_CTRL_TICKINT (1u << 1)
#define SysTick_CTRL_CLKSOURCE (1u << 2)
#define SysTick_CTRL_COUNTFLAG (1u << 16)
// SCB ICSR
#define SCB_ICSR_VECTACTIVE_Msk 0x1FFu
#define SCB_ICSR_PENDSTCLR (1u << 25)
#define SCB_ICSR_PENDSTSET (1u << 26)
#define SCB_ICSR_PENDSVCLR (1u << 27)
#define SCB_ICSR_PENDSVSET (1u << 28)
#define SCB_ICSR_NMIPENDSET (1u << 31)
// SCB AIRCR
#define SCB_AIRCR_VECTKEY (0x05FAu << 16)
#define SCB_AIRCR_PRIGROUP_Pos 8u
#define SCB_AIRCR_PRIGROUP_Msk (7u << 8)
#define SCB_AIRCR_SYSRESETREQ (1u << 2)
// SCB SHCSR
#define SCB_SHCSR_MEMFAULTENA (1u << 16)
#define SCB_SHCSR_BUSFAULTENA (1u << 17)
#define SCB_SHCSR_USGFAULTENA (1u << 18)
// CoreDebug DHCSR
#define CoreDebug_DHCSR_C_DEBUGEN (1u << 0)
// ITM TCR
#define ITM_TCR_ITMENA (1u << 0)
// MPU CTRL
#define MPU_CTRL_ENABLE (1u << 0)

// Core exception numbers (negative: system exceptions, as IRQn).
enum IRQn_Type : int16_t {
  NonMaskableInt_IRQn = -14,
  HardFault_IRQn = -13,
  MemoryManagement_IRQn = -12,
  BusFault_IRQn = -11,
  UsageFault_IRQn = -10,
  SVCall_IRQn = -5,
  DebugMonitor_IRQn = -4,
  PendSV_IRQn = -2,
  SysTick_IRQn = -1,
};

// ---------------------------------------------------------------- intrinsics
// Besides the usual core intrinsics:
// - The processor self-test's register accesses, which only the processor's
//   own instructions can make (on the board each is one block of assembly):
//   __cpu_flags_test runs instructions that set the N, C, V and Q flags and
//   clear Z and answers the status register (0xB8000000 on a sound core);
//   __cpu_reg_pattern_test writes `pattern` into R0..R12 (and LR when
//   with_lr) and answers a mask of the registers that did not read it back
//   (bit n for Rn, bit 14 for LR); __cpu_reg_coupling_test loads each of
//   them with its own number and answers the mask of those that no longer
//   hold it after all were loaded; __cpu_psp_test writes `value` into the
//   process stack pointer, reads it back and restores it.
// - __background_pass(cycles): the end of one pass of a loop that takes all
//   of the processor's idle time (the self-test task) and took `cycles`
//   core cycles on the board. On the board nothing; the simulator charges
//   the pass's time and runs one pass per idle stretch (docs/platform.md).
#if defined(BOARD_CHIP)
static inline void __disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }
static inline void __enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }
static inline uint32_t __get_PRIMASK(void) {
  uint32_t v;
  __asm volatile("mrs %0, primask" : "=r"(v));
  return v;
}
static inline void __set_PRIMASK(uint32_t v) { __asm volatile("msr primask, %0" ::"r"(v) : "memory"); }
static inline void __NOP(void) { __asm volatile("nop"); }
static inline void __DSB(void) { __asm volatile("dsb 0xF" ::: "memory"); }
static inline void __ISB(void) { __asm volatile("isb 0xF" ::: "memory"); }
static inline void __DMB(void) { __asm volatile("dmb 0xF" ::: "memory"); }
static inline void __WFI(void) { __asm volatile("wfi"); }
#define __BKPT(n) __asm volatile("bkpt " #n)
static inline uint32_t __get_IPSR(void) {
  uint32_t v;
  __asm volatile("mrs %0, ipsr" : "=r"(v));
  return v;
}
static inline uint32_t __get_PSP(void) {
  uint32_t v;
  __asm volatile("mrs %0, psp" : "=r"(v));
  return v;
}
static inline uint32_t __get_MSP(void) {
  uint32_t v;
  __asm volatile("mrs %0, msp" : "=r"(v));
  return v;
}
// The link register the handler function was entered with (EXC_RETURN when
// the function is the exception handler itself).
#define __get_EXC_RETURN() ((uint32_t)(uintptr_t)__builtin_return_address(0))
uint32_t __cpu_flags_test(void);
uint32_t __cpu_reg_pattern_test(uint32_t pattern, uint32_t with_lr);
uint32_t __cpu_reg_coupling_test(uint32_t with_lr);
uint32_t __cpu_psp_test(uint32_t value);
static inline void __set_CONTROL(uint32_t v) { __asm volatile("msr control, %0\n isb 0xF" ::"r"(v) : "memory"); }
static inline void __background_pass(uint32_t) {}
#else
namespace mcu {
void core_disable_irq();
void core_enable_irq();
uint32_t core_get_primask();
void core_set_primask(uint32_t);
void core_nop();
void core_barrier();
void core_breakpoint(uint32_t);
void core_wait_for_interrupt();
uint32_t core_get_ipsr();
uint32_t core_get_psp();
uint32_t core_get_msp();
uint32_t core_get_exc_return();
uint32_t core_flags_test();
uint32_t core_reg_pattern_test(uint32_t pattern, bool with_lr);
uint32_t core_reg_coupling_test(bool with_lr);
uint32_t core_psp_test(uint32_t value);
void core_background_pass(uint32_t cycles);
void core_set_control(uint32_t v);
} // namespace mcu

static inline void __disable_irq(void) { mcu::core_disable_irq(); }
static inline void __enable_irq(void) { mcu::core_enable_irq(); }
static inline uint32_t __get_PRIMASK(void) { return mcu::core_get_primask(); }
static inline void __set_PRIMASK(uint32_t v) { mcu::core_set_primask(v); }
static inline void __NOP(void) { mcu::core_nop(); }
static inline void __DSB(void) { mcu::core_barrier(); }
static inline void __ISB(void) { mcu::core_barrier(); }
static inline void __DMB(void) { mcu::core_barrier(); }
static inline void __WFI(void) { mcu::core_wait_for_interrupt(); }
#define __BKPT(n) mcu::core_breakpoint(n)
static inline uint32_t __get_IPSR(void) { return mcu::core_get_ipsr(); }
static inline uint32_t __get_PSP(void) { return mcu::core_get_psp(); }
static inline uint32_t __get_MSP(void) { return mcu::core_get_msp(); }
// Link register value at exception entry (EXC_RETURN); valid inside a handler.
static inline uint32_t __get_EXC_RETURN(void) { return mcu::core_get_exc_return(); }
static inline uint32_t __cpu_flags_test(void) { return mcu::core_flags_test(); }
static inline uint32_t __cpu_reg_pattern_test(uint32_t pattern, uint32_t with_lr) {
  return mcu::core_reg_pattern_test(pattern, with_lr != 0u);
}
static inline uint32_t __cpu_reg_coupling_test(uint32_t with_lr) { return mcu::core_reg_coupling_test(with_lr != 0u); }
static inline uint32_t __cpu_psp_test(uint32_t value) { return mcu::core_psp_test(value); }
static inline void __background_pass(uint32_t cycles) { mcu::core_background_pass(cycles); }
// The control register (0: privileged thread mode on the main stack).
static inline void __set_CONTROL(uint32_t v) { mcu::core_set_control(v); }
#endif
// Caller's return address as a 32-bit code address.
#define CALLER_ADDRESS() ((uint32_t)(uintptr_t)__builtin_extract_return_addr(__builtin_return_address(0)))

// ---------------------------------------------------------------- vector table
typedef void (*irq_vector_t)(void);
// Layout of the firmware's vector table: initial stack pointer, 15 core
// exception slots (slots 7 and 8 carry the image CRC-32 and extent words),
// then the 81 peripheral interrupt handlers.
struct cortex_vector_table {
  uint32_t initial_sp;
  irq_vector_t core[15]; // core[0] = reset, core[1] = NMI, ... core[13] = PendSV, core[14] = SysTick
  irq_vector_t irq[81];
};
#define NUM_PERIPHERAL_IRQS 81
