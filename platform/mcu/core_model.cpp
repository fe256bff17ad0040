// Cortex-M4 core model: NVIC, SCB, SysTick, debug and trace units, exception
// delivery and the core intrinsics.
#include "core_model.h"
#include "core_sync.h"
#include "core_testctl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bus.h"
#include "rcc_model.h"
#include "sim/clock.h"
#include "sim/fiber_host.h"
#include "sim/sim.h"
#include "stm32f4/core_cm4.h"
#include "stm32f4/system.h"

namespace mcu {

namespace core_state {
bool on = false;
bool in_events = false;
void* last_pc = nullptr;
// Pending exceptions as a bit set (bit e for exception e) and the enabled
// ones (system exceptions always, interrupts as the NVIC's set-enable
// registers have them). The NVIC model keeps both up to date, so that a
// sync point with nothing to take costs two ANDs.
uint64_t pend[2];
uint64_t enabled[2];
uint64_t settled[2] = {1, 0};
} // namespace core_state

namespace {

CoreOptions g_opt;
bool g_level[89]; // peripheral interrupt signal levels
uint32_t g_primask = 0;
ExcState g_exc{}; // exception state of the running context
// Bumped whenever the active exceptions or the configured priorities change
// (the rest of what decides which pending exception can pre-empt is the
// pending and enabled sets and PRIMASK): next_exception keeps its last
// answer for the same inputs.
uint64_t g_exc_gen = 1;
struct ExceptionChoice {
  uint64_t cand[2];
  uint32_t primask;
  uint64_t gen; // 0: none kept
  int exc;
} g_choice{};

// The settled sets no longer hold (see core_state::settled).
void unsettle() {
  core_state::settled[0] = 1;
  core_state::settled[1] = 0;
  sim::look_soon();
}

// The active exceptions or the priorities changed: neither the kept choice
// nor the settled sets hold.
void exc_changed() {
  ++g_exc_gen;
  unsettle();
}

// PRIMASK takes the new value. Setting it only takes candidates away, so
// sets settled without it stay settled; clearing it unsettles them. (The
// kept choice has PRIMASK in its key.)
void set_primask(uint32_t v) {
  if (g_primask && !v) unsettle();
  g_primask = v;
}

// Exception frames pushed at exception entry (words: r0 r1 r2 r3 r12 lr pc xpsr).
uint32_t g_frames[8][8];
uint32_t g_exc_return[8];

// SysTick: a 24-bit down counter at HCLK (CLKSOURCE) or HCLK / 8, kept as
// the time of its last reload and its clock; a clock change keeps the count
// and goes on at the new rate.
sim::EventId g_systick_event = 0;
sim::Nanos g_systick_reload = 0; // time the counter was last reloaded
uint32_t g_systick_clk = 0;      // counter clock in Hz, 0 while stopped

uint32_t rd(uint32_t a) { return raw32(a); }
void wr(uint32_t a, uint32_t v) { set_raw32(a, v); }

bool is_pending(int e) { return (core_state::pend[e >> 6] >> (e & 63)) & 1u; }
void set_pending(int e) {
  core_state::pend[e >> 6] |= uint64_t(1) << (e & 63);
  sim::look_soon();
}
void clear_pending(int e) { core_state::pend[e >> 6] &= ~(uint64_t(1) << (e & 63)); }

// Recomputes the enabled set from NVIC_ISER0..2 (interrupts 0..88 are
// exceptions 16..104).
void update_enabled() {
  uint64_t iser0 = rd(NVIC_BASE + 0), iser1 = rd(NVIC_BASE + 4), iser2 = rd(NVIC_BASE + 8) & 0x1FFFFFFu;
  core_state::enabled[0] = 0xFFFCu | iser0 << 16 | (iser1 & 0xFFFFu) << 48;
  core_state::enabled[1] = iser1 >> 16 | iser2 << 16;
  sim::look_soon();
}

uint32_t prigroup() { return (rd(SCB_BASE + 0x0C) >> 8) & 7u; }

// Configured priority of an exception; NMI and hard fault are fixed.
int priority_of(int exc) {
  switch (exc) {
  case EXC_NMI:
    return -2;
  case EXC_HARDFAULT:
    return -1;
  default:
    break;
  }
  if (exc >= EXC_IRQ0) return raw_read(NVIC_BASE + 0x300 + uint32_t(exc - EXC_IRQ0), 1);
  if (exc >= 4 && exc <= 15) return raw_read(SCB_BASE + 0x18 + uint32_t(exc - 4), 1);
  return 0;
}

// Group (pre-emption) priority: the bits above the sub-priority field.
int group_of(int prio) {
  if (prio < 0) return prio;
  unsigned sub_bits = prigroup() + 1; // PRIGROUP n: bits [n:0] are sub-priority
  return prio >> sub_bits;
}

int execution_group() {
  int g = 1 << 16; // thread mode
  for (int i = 0; i < g_exc.depth; ++i) {
    int p = group_of(priority_of(g_exc.active[i]));
    if (p < g) g = p;
  }
  if (g_primask && g > 0) g = 0;
  return g;
}

// The choice of next_exception for a pending-and-enabled set that is not
// empty and not settled.
__attribute__((noinline)) int choose_exception() {
  const uint64_t pending[2] = {core_state::pend[0] & core_state::enabled[0],
                               core_state::pend[1] & core_state::enabled[1]};
  uint64_t cand[2] = {pending[0], pending[1]};
  if (g_primask) { // only the fixed negative priorities (NMI, hard fault) pass PRIMASK
    cand[0] &= (uint64_t(1) << EXC_NMI) | (uint64_t(1) << EXC_HARDFAULT);
    cand[1] = 0;
  }
  if (!(cand[0] | cand[1])) {
    core_state::settled[0] = pending[0];
    core_state::settled[1] = pending[1];
    return 0;
  }
  if (g_choice.gen == g_exc_gen && g_choice.primask == g_primask && g_choice.cand[0] == cand[0] &&
      g_choice.cand[1] == cand[1])
    return g_choice.exc;
  int cur = execution_group();
  int best = 0, best_prio = 0;
  for (int w = 0; w < 2; ++w) {
    for (uint64_t bits = cand[w]; bits; bits &= bits - 1) {
      int e = w * 64 + __builtin_ctzll(bits);
      int p = priority_of(e);
      if (g_primask && p >= 0) continue;
      if (group_of(p) >= cur) continue;
      if (!best || p < best_prio) {
        best = e;
        best_prio = p;
      }
    }
  }
  g_choice = {{cand[0], cand[1]}, g_primask, g_exc_gen, best};
  if (!best) {
    core_state::settled[0] = pending[0];
    core_state::settled[1] = pending[1];
  }
  return best;
}

// Highest-priority pending exception able to pre-empt, or 0.
inline int next_exception() { return core_state::takeable_may_be_pending() ? choose_exception() : 0; }

irq_vector_t vector_of(int exc) {
  uint32_t vtor = rd(SCB_BASE + 0x08);
  uint32_t word = raw32(vtor + 4u * uint32_t(exc));
  if (!word || word == 0xFFFFFFFFu) return nullptr;
  return reinterpret_cast<irq_vector_t>(uintptr_t(word));
}

void take(int exc) {
  clear_pending(exc);
  if (g_exc.depth >= 8) fatal("exception nesting too deep");
  int d = g_exc.depth;
  uint32_t* f = g_frames[d];
  std::memset(f, 0, sizeof g_frames[d]);
  f[6] = uint32_t(uintptr_t(core_state::last_pc));
  f[7] = 0x01000000u | (d ? g_exc.active[d - 1] : 0u);
  // Thread mode on the process stack while a kernel task runs, else main stack.
  g_exc_return[d] = d ? 0xFFFFFFF1u : (kernel_task_running() ? 0xFFFFFFFDu : 0xFFFFFFF9u);
  g_exc.active[d] = uint16_t(exc);
  g_exc.depth = uint8_t(d + 1);
  exc_changed();
  irq_vector_t h = vector_of(exc);
  if (!h) fatal("exception %d taken with an empty vector", exc);
  h();
  g_exc.depth = uint8_t(d);
  exc_changed();
  if (exc >= EXC_IRQ0 && g_level[exc - EXC_IRQ0]) set_pending(exc);
}

// Takes every pending exception that can pre-empt the running code; a
// handler's own sync points take only more urgent ones.
void deliver() {
  if (!core_state::on) return;
  while (int e = next_exception()) take(e);
}

// Something pending is enabled (the cheap first look of a sync point).
bool pending_enabled() {
  return ((core_state::pend[0] & core_state::enabled[0]) | (core_state::pend[1] & core_state::enabled[1])) != 0;
}

// ---------------------------------------------------------------- SysTick
void systick_expire();

uint32_t systick_load() { return rd(SysTick_BASE + 4) & 0xFFFFFFu; }
bool systick_enabled() { return (rd(SysTick_BASE) & SysTick_CTRL_ENABLE) && systick_load() != 0; }
uint32_t systick_clock() { return (rd(SysTick_BASE) & SysTick_CTRL_CLKSOURCE) ? clocks().hclk : clocks().hclk / 8; }
// Counts since the last reload (at most LOAD).
uint32_t systick_counted() {
  uint64_t n = (sim::now() - g_systick_reload) * uint64_t(g_systick_clk) / 1000000000ull;
  return n > systick_load() ? systick_load() : uint32_t(n);
}

// Schedules the next reload, LOAD + 1 counts after the last one.
void systick_arm() {
  if (g_systick_event) sim::cancel(g_systick_event);
  g_systick_event = 0;
  if (!systick_enabled() || !g_systick_clk) {
    g_systick_clk = 0;
    return;
  }
  g_systick_event =
      sim::schedule_at(g_systick_reload + cycles_ns(uint64_t(systick_load()) + 1, g_systick_clk), systick_expire);
}

// The counter starts again from LOAD (enable, a write of VAL).
void systick_restart() {
  g_systick_reload = sim::now();
  g_systick_clk = systick_clock();
  systick_arm();
}

void systick_expire() {
  g_systick_event = 0;
  uint32_t ctrl = rd(SysTick_BASE + 0) | SysTick_CTRL_COUNTFLAG;
  wr(SysTick_BASE + 0, ctrl);
  if (ctrl & SysTick_CTRL_TICKINT) set_pending(EXC_SYSTICK);
  g_systick_reload += cycles_ns(uint64_t(systick_load()) + 1, g_systick_clk);
  systick_arm();
}

void systick_clock_changed() {
  if (!g_systick_clk) return;
  uint32_t counted = systick_counted();
  g_systick_clk = systick_clock();
  g_systick_reload = sim::now() - cycles_ns(counted, g_systick_clk);
  systick_arm();
}

void attach_core_models() {
  attach({"SysTick", SysTick_BASE, 0x10,
          [](uint32_t off, unsigned) -> uint32_t {
            uint32_t v = rd(SysTick_BASE + off);
            if (off == 0) wr(SysTick_BASE, v & ~SysTick_CTRL_COUNTFLAG); // read clears COUNTFLAG
            if (off == 8 && g_systick_clk) v = systick_load() - systick_counted();
            if (off == 0xC) v = 168000000u / 8 / 100 - 1; // CALIB: 10 ms at the nominal clock / 8
            return v;
          },
          [](uint32_t off, unsigned, uint32_t v) {
            if (off == 0) {
              uint32_t old = rd(SysTick_BASE);
              wr(SysTick_BASE, (v & 7u) | (old & SysTick_CTRL_COUNTFLAG));
              if (!(old & SysTick_CTRL_ENABLE) || !g_systick_clk)
                systick_restart();
              else if ((old ^ v) & SysTick_CTRL_CLKSOURCE)
                systick_clock_changed();
              else if (!(v & SysTick_CTRL_ENABLE))
                systick_arm(); // stops
            } else if (off == 4) {
              wr(SysTick_BASE + 4, v & 0xFFFFFFu);
            } else if (off == 8) { // any write clears the counter and COUNTFLAG
              wr(SysTick_BASE, rd(SysTick_BASE) & ~SysTick_CTRL_COUNTFLAG);
              systick_restart();
            }
          }});

  attach({"NVIC", NVIC_BASE, 0x3F0,
          [](uint32_t off, unsigned bytes) -> uint32_t {
            if (off >= 0x100 && off < 0x120) { // ISPR: pending state
              uint32_t v = 0;
              for (int b = 0; b < 32; ++b) {
                int n = int(off - 0x100) * 8 + b;
                if (n < 89 && is_pending(EXC_IRQ0 + n)) v |= 1u << b;
              }
              return v;
            }
            if (off >= 0x180 && off < 0x1A0) return 0;
            if (off >= 0x080 && off < 0x0A0) return rd(NVIC_BASE + off - 0x80); // ICER reads enables
            return raw_read(NVIC_BASE + off, bytes);
          },
          [](uint32_t off, unsigned bytes, uint32_t v) {
            if (off < 0x20) {
              wr(NVIC_BASE + off, rd(NVIC_BASE + off) | v);
              update_enabled();
            } else if (off >= 0x80 && off < 0xA0) {
              wr(NVIC_BASE + off - 0x80, rd(NVIC_BASE + off - 0x80) & ~v);
              update_enabled();
            } else if (off >= 0x100 && off < 0x120) {
              for (int b = 0; b < 32; ++b)
                if ((v >> b) & 1u) {
                  int n = int(off - 0x100) * 8 + b;
                  if (n < 89) set_pending(EXC_IRQ0 + n);
                }
            } else if (off >= 0x180 && off < 0x1A0) {
              for (int b = 0; b < 32; ++b)
                if ((v >> b) & 1u) {
                  int n = int(off - 0x180) * 8 + b;
                  if (n < 89) clear_pending(EXC_IRQ0 + n);
                }
            } else if (off >= 0x300 && off < 0x3F0) {
              raw_write(NVIC_BASE + off, v & (bytes == 1 ? 0xF0u : 0xF0F0F0F0u), bytes); // 4 implemented bits
              exc_changed();
            } else {
              fatal("NVIC write to offset 0x%x", off);
            }
          }});

  attach({"NVIC_STIR", NVIC_BASE + 0xE00, 4, nullptr, [](uint32_t, unsigned, uint32_t v) {
            if ((v & 0x1FF) < 89) set_pending(EXC_IRQ0 + int(v & 0x1FF));
          }});

  attach({"SCB", SCB_BASE, 0x90,
          [](uint32_t off, unsigned bytes) -> uint32_t {
            if (off == 0x04) {
              uint32_t v = g_exc.depth ? g_exc.active[g_exc.depth - 1] : 0u;
              if (is_pending(EXC_SYSTICK)) v |= SCB_ICSR_PENDSTSET;
              if (is_pending(EXC_PENDSV)) v |= SCB_ICSR_PENDSVSET;
              if (is_pending(EXC_NMI)) v |= SCB_ICSR_NMIPENDSET;
              return v;
            }
            if (off == 0x0C) return 0xFA050000u | (prigroup() << 8);
            return raw_read(SCB_BASE + off, bytes);
          },
          [](uint32_t off, unsigned bytes, uint32_t v) {
            exc_changed(); // priority grouping and system handler priorities
            switch (off) {
            case 0x00:
              return; // CPUID read-only
            case 0x04:
              if (v & SCB_ICSR_NMIPENDSET) set_pending(EXC_NMI);
              if (v & SCB_ICSR_PENDSVSET) set_pending(EXC_PENDSV);
              if (v & SCB_ICSR_PENDSVCLR) clear_pending(EXC_PENDSV);
              if (v & SCB_ICSR_PENDSTSET) set_pending(EXC_SYSTICK);
              if (v & SCB_ICSR_PENDSTCLR) clear_pending(EXC_SYSTICK);
              return;
            case 0x0C:
              if ((v >> 16) != 0x05FAu) return; // writes without the key are ignored
              wr(SCB_BASE + 0x0C, v & SCB_AIRCR_PRIGROUP_Msk);
              if (v & SCB_AIRCR_SYSRESETREQ)
                sim::request_reset("software reset request", rcc_system_reset(RCC_CSR_SFTRSTF));
              return;
            case 0x28:
              wr(SCB_BASE + 0x28, rd(SCB_BASE + 0x28) & ~v);
              return; // CFSR write-1-clear
            case 0x2C:
              wr(SCB_BASE + 0x2C, rd(SCB_BASE + 0x2C) & ~v);
              return; // HFSR write-1-clear
            default:
              raw_write(SCB_BASE + off, v, bytes);
              return;
            }
          }});

  attach({"CoreDebug", CoreDebug_BASE, 0x10, nullptr, [](uint32_t off, unsigned, uint32_t v) {
            if (off == 0) {
              if ((v >> 16) != 0xA05Fu) return;
              v &= 0xFFFFu;
            }
            wr(CoreDebug_BASE + off, v);
          }});

  attach({"MPU", MPU_BASE, 0x14, nullptr, nullptr});

  attach({"ITM", ITM_BASE, 0xE84,
          [](uint32_t off, unsigned bytes) -> uint32_t {
            if (off < 0x80) return 1; // stimulus port FIFO ready
            return raw_read(ITM_BASE + off, bytes);
          },
          [](uint32_t off, unsigned bytes, uint32_t v) {
            if (off < 0x80) {
              unsigned port = off / 4;
              if ((rd(ITM_BASE + 0xE80) & ITM_TCR_ITMENA) && ((rd(ITM_BASE + 0xE00) >> port) & 1u) && port == 0)
                sim::debug_putc(char(v & 0xFF));
              return;
            }
            raw_write(ITM_BASE + off, v, bytes);
          }});
}

// The register file as the processor self-test sees it (R0..R12, LR at
// 14), with the faults a test plants (core_testctl.h).
struct RegisterFile {
  uint32_t value[15] = {};
  uint32_t stuck_mask[15] = {};
  uint32_t stuck_value[15] = {};
  int coupled_to[15] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  uint32_t flags_stuck_low = 0;
  uint32_t psp_stuck_low = 0;
  void write(unsigned r, uint32_t v) {
    value[r] = (v & ~stuck_mask[r]) | (stuck_value[r] & stuck_mask[r]);
    if (coupled_to[r] >= 0) {
      const unsigned o = unsigned(coupled_to[r]);
      value[o] = (v & ~stuck_mask[o]) | (stuck_value[o] & stuck_mask[o]);
    }
  }
};
RegisterFile g_regs;
uint64_t g_background_passes;
uint32_t g_control;
constexpr sim::Nanos kBackgroundPassSpacing = 10 * sim::kMilli;
// Longer than a slave-link frame (154 words at 21 Mbit/s, about 120 us)
// and a converter scan; a quarter of a SysTick period.
constexpr sim::Nanos kWakeSettle = 250 * sim::kMicro;
constexpr unsigned kTestedRegs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14};

} // namespace

void core_power_on(const CoreOptions& opt) {
  g_opt = opt;
  g_regs = RegisterFile{};
  g_background_passes = 0;
  core_state::pend[0] = core_state::pend[1] = 0;
  std::memset(g_level, 0, sizeof g_level);
  g_primask = 0;
  g_exc = ExcState{};
  exc_changed();
  core_state::in_events = false;
  g_systick_event = 0;
  g_systick_clk = 0;
  on_clock_change(systick_clock_changed);
  attach_core_models();
  // Reset values of the core registers.
  std::memset(reinterpret_cast<void*>(uintptr_t(PPB_BASE_ADDR)), 0, 0xF000);
  wr(SCB_BASE + 0x00, 0x410FC241u); // CPUID: Cortex-M4 r0p1
  wr(SCB_BASE + 0x08, FLASH_BASE_ADDR);
  wr(SCB_BASE + 0x0C, 0);
  update_enabled();
  if (opt.debugger_attached) wr(CoreDebug_BASE, CoreDebug_DHCSR_C_DEBUGEN);
  if (opt.trace_probe) {
    wr(ITM_BASE + 0xE80, ITM_TCR_ITMENA);
    wr(ITM_BASE + 0xE00, 1u);
  }
  exc_changed();
  core_state::on = true;
  sim::look_soon();
}

void core_power_off() {
  core_state::on = false;
  sim::look_soon();
  if (g_systick_event) sim::cancel(g_systick_event);
  g_systick_event = 0;
}

// The part of a sync point with something to do: due model events, an
// interrupt to take, a reason to stop.
__attribute__((noinline)) bool sync_point_look(uint64_t cost_ns, void* pc) {
  if (!core_state::on) return false;
  // An access from the simulator's caller (a test driving a model between
  // runs) lets time pass for the models, but no processor executes there:
  // interrupts stay pending until the image runs again.
  const bool from_host = sim::fiber_current() == sim::fiber_host();
  if (pc && !from_host) core_state::last_pc = pc;
  sim::advance_to(sim::now() + cost_ns);
  if (core_state::in_events) return false; // a model event's own accesses
  if (from_host || sim::events_due() || core_state::takeable_may_be_pending() || sim::stop_may_be_due()) return true;
  sim::clock_state::look_at = std::min(sim::next_event_time(), sim::run_end());
  return false;
}

__attribute__((noinline)) void sync_work(bool from_host) {
  if (sim::events_due()) {
    core_state::in_events = true;
    sim::look_soon();
    sim::run_due_events();
    core_state::in_events = false;
  }
  if (from_host) return;
  if (pending_enabled()) deliver();
  sim::check_stop();
}

void irq_line(int irqn, bool level) {
  if (irqn < 0 || irqn >= 89) fatal("interrupt line %d", irqn);
  if (level && !g_level[irqn]) set_pending(EXC_IRQ0 + irqn);
  g_level[irqn] = level;
}

void irq_pend(int irqn) {
  if (irqn < 0 || irqn >= 89) fatal("interrupt line %d", irqn);
  set_pending(EXC_IRQ0 + irqn);
}

void pend_exception(int exc) {
  if (exc < 2 || exc >= EXC_COUNT) fatal("exception %d", exc);
  set_pending(exc);
}

bool in_handler() { return g_exc.depth > 0; }

void describe_context(char* buf, unsigned size) {
  char task[96];
  const bool task_runs = describe_running_task(task, sizeof task);
  if (g_exc.depth)
    std::snprintf(buf, size, "the handler of exception %u (interrupting %s)", unsigned(g_exc.active[g_exc.depth - 1]),
                  task_runs ? task : "the main context");
  else if (task_runs)
    std::snprintf(buf, size, "%s", task);
  else
    std::snprintf(buf, size, "the main context (start-up, or idle under the kernel)");
}

void* last_sync_pc() { return core_state::last_pc; }
uint32_t current_exception() { return g_exc.depth ? g_exc.active[g_exc.depth - 1] : 0u; }

void inject_fault(int exc, uint32_t cfsr, uint32_t hfsr, uint32_t mmfar, uint32_t bfar) {
  wr(SCB_BASE + 0x28, rd(SCB_BASE + 0x28) | cfsr);
  wr(SCB_BASE + 0x2C, rd(SCB_BASE + 0x2C) | hfsr);
  if (mmfar) wr(SCB_BASE + 0x34, mmfar);
  if (bfar) wr(SCB_BASE + 0x38, bfar);
  // Configurable faults that are not enabled escalate to a hard fault.
  uint32_t shcsr = rd(SCB_BASE + 0x24);
  bool enabled = (exc == EXC_MEMMANAGE && (shcsr & SCB_SHCSR_MEMFAULTENA)) ||
                 (exc == EXC_BUSFAULT && (shcsr & SCB_SHCSR_BUSFAULTENA)) ||
                 (exc == EXC_USAGEFAULT && (shcsr & SCB_SHCSR_USGFAULTENA));
  if (exc >= EXC_MEMMANAGE && exc <= EXC_USAGEFAULT && !enabled) {
    exc = EXC_HARDFAULT;
    wr(SCB_BASE + 0x2C, rd(SCB_BASE + 0x2C) | (1u << 30)); // FORCED
  }
  set_pending(exc);
}

void exc_state_save(ExcState* s) { *s = g_exc; }
void exc_state_restore(const ExcState* s) {
  g_exc = *s;
  exc_changed();
}

// ---------------------------------------------------------------- intrinsics
void core_disable_irq() { set_primask(1); }
void core_enable_irq() {
  set_primask(0);
  sync_point(0, __builtin_extract_return_addr(__builtin_return_address(0)));
}
uint32_t core_get_primask() { return g_primask; }
void core_set_primask(uint32_t v) {
  set_primask(v & 1u);
  if (!g_primask) sync_point(0, __builtin_extract_return_addr(__builtin_return_address(0)));
}
// The firmware's no-op stands in delay loops counted in passes: it is
// charged what one pass of such a loop takes on the board.
void core_nop() {
  static uint32_t hz;
  static uint64_t ns;
  const uint32_t now_hz = clocks().hclk;
  if (now_hz != hz) {
    hz = now_hz;
    ns = cycles_ns(kDelayLoopPassCycles, now_hz);
  }
  sync_point(ns, nullptr);
}
void core_barrier() {}
void core_breakpoint(uint32_t) {
  if (rd(CoreDebug_BASE) & CoreDebug_DHCSR_C_DEBUGEN) sim::request_halt("breakpoint");
}
uint32_t core_get_ipsr() { return current_exception(); }
uint32_t core_get_psp() { return g_exc.depth ? uint32_t(uintptr_t(g_frames[0])) : 0u; }
uint32_t core_get_msp() { return g_exc.depth ? uint32_t(uintptr_t(g_frames[g_exc.depth - 1])) : 0u; }
uint32_t core_get_exc_return() { return g_exc.depth ? g_exc_return[g_exc.depth - 1] : 0u; }

// The processor self-test's register accesses (stm32f4/core_cm4.h): on the
// model's register file, each costing what its block of instructions takes.
uint32_t core_flags_test() {
  sync_point(cycles_ns(20, clocks().hclk), __builtin_extract_return_addr(__builtin_return_address(0)));
  return 0xB8000000u & ~g_regs.flags_stuck_low;
}
uint32_t core_reg_pattern_test(uint32_t pattern, bool with_lr) {
  sync_point(cycles_ns(40, clocks().hclk), __builtin_extract_return_addr(__builtin_return_address(0)));
  for (unsigned r : kTestedRegs) g_regs.write(r, pattern);
  for (unsigned r : kTestedRegs)
    if ((r != 14 || with_lr) && g_regs.value[r] != pattern) return 1u << r;
  return 0;
}
uint32_t core_reg_coupling_test(bool with_lr) {
  sync_point(cycles_ns(40, clocks().hclk), __builtin_extract_return_addr(__builtin_return_address(0)));
  for (unsigned r : kTestedRegs) g_regs.write(r, r);
  for (unsigned r : kTestedRegs)
    if ((r != 14 || with_lr) && g_regs.value[r] != r) return 1u << r;
  return 0;
}
uint32_t core_psp_test(uint32_t value) {
  sync_point(cycles_ns(6, clocks().hclk), __builtin_extract_return_addr(__builtin_return_address(0)));
  return value & ~g_regs.psp_stuck_low;
}

void core_plant_register_fault(unsigned reg, uint32_t mask, uint32_t value) {
  if (reg > 14) fatal("register %u", reg);
  g_regs.stuck_mask[reg] = mask;
  g_regs.stuck_value[reg] = value;
}
void core_plant_register_coupling(unsigned reg, unsigned other) {
  if (reg > 14 || other > 14) fatal("register %u/%u", reg, other);
  g_regs.coupled_to[reg] = int(other);
}
void core_plant_flag_fault(uint32_t mask) { g_regs.flags_stuck_low = mask; }
void core_plant_psp_fault(uint32_t mask) { g_regs.psp_stuck_low = mask; }
uint64_t core_background_passes() { return g_background_passes; }
// The host's contexts have no stack-pointer selection of their own: the
// control register is kept for what reads it and changes nothing else.
void core_set_control(uint32_t v) { g_control = v; }

namespace {
// Spends `ns` of the running context's time as on the board: interrupts
// that fall due meanwhile are taken at their time, and a task they make
// ready runs before the rest of the time. The run's end stops it there, as
// it stops any access (the rest is spent when the run goes on): a run that
// went past it would meet the frames other images sent meanwhile (the bus
// hub's grant) in its past.
void spend_ns(uint64_t left, void* pc) {
  while (left) {
    if (sim::next_event_time() <= sim::now() || sim::run_end() <= sim::now()) sync_point(0, pc);
    const sim::Nanos now = sim::now(), next = std::min(sim::next_event_time(), sim::run_end());
    uint64_t step = left;
    if (next > now && uint64_t(next - now) < step) step = uint64_t(next - now);
    sync_point(step, pc);
    left -= step;
  }
}
} // namespace

// The end of one pass of the loop that takes the processor's idle time: the
// pass's time passes as on the board, then the processor waits for
// interrupts until the next pass is due (kBackgroundPassSpacing after this
// one began): one pass per idle stretch, at most one every 10 ms. The
// interrupt that ends the wait is in practice the SysTick, whose work starts
// transfers (the slave link's frame, the converters' scans) that end a
// bounded time later; on the board the loop runs through the whole idle
// time and mostly meets their quiet rest, so the wake is followed by
// kWakeSettle of the loop's own time, in which those transfers end.
void core_background_pass(uint32_t cycles) {
  void* pc = __builtin_extract_return_addr(__builtin_return_address(0));
  ++g_background_passes;
  const sim::Nanos due = sim::now() + kBackgroundPassSpacing;
  spend_ns(cycles_ns(cycles, clocks().hclk), pc);
  // (A wait that returns at once, outside a run, ends the stretch.)
  bool woken = false;
  for (sim::Nanos before = sim::now(); sim::now() < due; before = sim::now()) {
    core_wait_for_interrupt();
    if (sim::now() == before) break;
    woken = true;
  }
  if (woken) spend_ns(uint64_t(kWakeSettle), pc);
}

// Waits for an interrupt: takes a pending one, else moves time to the next
// model event and takes what it raised. With nothing due before the end of
// the run the processor sleeps there (sim::sleep_point) and, resumed, goes
// on sleeping: it never returns without a reason.
void core_wait_for_interrupt() {
  if (!core_state::on) return;
  sync_point(0, __builtin_extract_return_addr(__builtin_return_address(0)));
  if (next_exception()) return;
  for (;;) {
    sim::Nanos t = sim::next_event_time();
    sim::Nanos end = sim::run_end();
    if (t <= end) {
      if (t > sim::now()) {
        sim::pace_to(t);
        sim::advance_to(t);
      }
      sync_point(0, nullptr);
      return;
    }
    if (end > sim::now()) {
      sim::pace_to(end);
      sim::advance_to(end);
    }
    if (!sim::sleep_point()) return;
    if (next_exception()) { // pended by the caller between runs
      sync_point(0, nullptr);
      return;
    }
  }
}

} // namespace mcu

SIM_REGISTER_MODEL(
    core, 1, [](const sim::BoardConfig& cfg) { mcu::core_power_on(cfg.core); }, mcu::core_power_off);
