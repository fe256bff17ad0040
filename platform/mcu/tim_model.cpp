// Timer model (TIM1..TIM14): up/down counter with prescaler and auto-reload
// (preloaded registers taken at the update event), update and capture/
// compare flags, PWM modes 1 and 2 on the channel outputs (seen at the
// alternate-function pins through the GPIO model), input capture of the
// edges at the pins with the capture prescaler and overcapture flag, the
// update generation, and the interrupt lines including the shared ones.
// The counter follows virtual time exactly at the timer clock of the clock
// tree (the APB2 timer clock for TIM1, TIM8 to TIM11, the APB1 one for the
// others; a clock change keeps the count and goes on at the new rate); an event per timer is scheduled only for
// interrupts that are enabled. Master/slave trigger chaining is stored but
// not modelled (the counters run independently).
#include "tim_model.h"

#include <bit>
#include <numeric>
#include <vector>

#include "bus.h"
#include "core_model.h"
#include "gpio_model.h"
#include "rcc_model.h"
#include "sim/sim.h"
#include "stm32f4/gpio.h"
#include "stm32f4/tim.h"

namespace mcu {
namespace {

constexpr unsigned kTimers = 14;
const uint32_t kBase[kTimers] = {TIM1_BASE, TIM2_BASE, TIM3_BASE,  TIM4_BASE,  TIM5_BASE,  TIM6_BASE,  TIM7_BASE,
                                 TIM8_BASE, TIM9_BASE, TIM10_BASE, TIM11_BASE, TIM12_BASE, TIM13_BASE, TIM14_BASE};
// Interrupt lines of each timer: update, capture/compare, trigger/commutation, break.
struct Lines {
  int up, cc, trg, brk;
};
constexpr Lines kLines[kTimers] = {
    {IRQ_TIM1_UP_TIM10, IRQ_TIM1_CC, IRQ_TIM1_TRG_COM_TIM11, IRQ_TIM1_BRK_TIM9},
    {IRQ_TIM2, IRQ_TIM2, IRQ_TIM2, IRQ_TIM2},
    {IRQ_TIM3, IRQ_TIM3, IRQ_TIM3, IRQ_TIM3},
    {IRQ_TIM4, IRQ_TIM4, IRQ_TIM4, IRQ_TIM4},
    {IRQ_TIM5, IRQ_TIM5, IRQ_TIM5, IRQ_TIM5},
    {IRQ_TIM6_DAC, IRQ_TIM6_DAC, IRQ_TIM6_DAC, IRQ_TIM6_DAC},
    {IRQ_TIM7, IRQ_TIM7, IRQ_TIM7, IRQ_TIM7},
    {IRQ_TIM8_UP_TIM13, IRQ_TIM8_CC, IRQ_TIM8_TRG_COM_TIM14, IRQ_TIM8_BRK_TIM12},
    {IRQ_TIM1_BRK_TIM9, IRQ_TIM1_BRK_TIM9, IRQ_TIM1_BRK_TIM9, IRQ_TIM1_BRK_TIM9},
    {IRQ_TIM1_UP_TIM10, IRQ_TIM1_UP_TIM10, IRQ_TIM1_UP_TIM10, IRQ_TIM1_UP_TIM10},
    {IRQ_TIM1_TRG_COM_TIM11, IRQ_TIM1_TRG_COM_TIM11, IRQ_TIM1_TRG_COM_TIM11, IRQ_TIM1_TRG_COM_TIM11},
    {IRQ_TIM8_BRK_TIM12, IRQ_TIM8_BRK_TIM12, IRQ_TIM8_BRK_TIM12, IRQ_TIM8_BRK_TIM12},
    {IRQ_TIM8_UP_TIM13, IRQ_TIM8_UP_TIM13, IRQ_TIM8_UP_TIM13, IRQ_TIM8_UP_TIM13},
    {IRQ_TIM8_TRG_COM_TIM14, IRQ_TIM8_TRG_COM_TIM14, IRQ_TIM8_TRG_COM_TIM14, IRQ_TIM8_TRG_COM_TIM14},
};

// Timer channels on pins: port, pin, alternate function, timer, channel.
struct PinMap {
  uint8_t port, pin, af, tim, ch;
};
constexpr PinMap kPins[] = {
    {0, 8, 1, 0, 0},  {0, 9, 1, 0, 1},  {0, 10, 1, 0, 2},  {0, 11, 1, 0, 3},  // TIM1
    {0, 0, 1, 1, 0},  {0, 1, 1, 1, 1},  {0, 2, 1, 1, 2},   {0, 3, 1, 1, 3},   // TIM2
    {1, 10, 1, 1, 2}, {1, 11, 1, 1, 3},                                       // TIM2
    {0, 6, 2, 2, 0},  {0, 7, 2, 2, 1},  {1, 0, 2, 2, 2},   {1, 1, 2, 2, 3},   // TIM3
    {3, 12, 2, 3, 0}, {3, 13, 2, 3, 1}, {3, 14, 2, 3, 2},  {3, 15, 2, 3, 3},  // TIM4
    {1, 6, 2, 3, 0},  {1, 7, 2, 3, 1},  {1, 8, 2, 3, 2},   {1, 9, 2, 3, 3},   // TIM4
    {0, 0, 2, 4, 0},  {0, 1, 2, 4, 1},  {0, 2, 2, 4, 2},   {0, 3, 2, 4, 3},   // TIM5
    {2, 6, 3, 7, 0},  {2, 7, 3, 7, 1},  {2, 8, 3, 7, 2},   {2, 9, 3, 7, 3},   // TIM8
    {0, 2, 3, 8, 0},  {0, 3, 3, 8, 1},                                        // TIM9
    {5, 6, 3, 9, 0},  {1, 8, 3, 9, 0},                                        // TIM10
    {5, 7, 3, 10, 0}, {1, 9, 3, 10, 0},                                       // TIM11
    {7, 6, 9, 11, 0}, {7, 9, 9, 11, 1}, {1, 14, 9, 11, 0}, {1, 15, 9, 11, 1}, // TIM12
    {5, 8, 9, 12, 0}, {0, 6, 9, 12, 0},                                       // TIM13
    {5, 9, 9, 13, 0}, {0, 7, 9, 13, 0},                                       // TIM14
};

// The first kPins entry of each port, pin and alternate function (-1: none),
// for the GPIO model's look at every alternate-function pin.
struct PinIndex {
  int8_t at[GPIO_PORT_COUNT][16][16];
};
constexpr PinIndex make_pin_index() {
  PinIndex x{};
  for (auto& port : x.at)
    for (auto& pin : port)
      for (int8_t& af : pin) af = -1;
  for (unsigned i = sizeof kPins / sizeof kPins[0]; i-- > 0;) {
    const PinMap& m = kPins[i];
    x.at[m.port][m.pin][m.af] = int8_t(i);
  }
  return x;
}
constexpr PinIndex kPinIndex = make_pin_index();
constexpr bool pins_unique() {
  for (const PinMap& a : kPins) {
    unsigned same = 0;
    for (const PinMap& b : kPins) same += a.port == b.port && a.pin == b.pin && a.af == b.af;
    if (same != 1) return false;
  }
  return true;
}
static_assert(pins_unique(), "one timer channel a port, pin and alternate function");

struct TimState {
  bool run;
  sim::Nanos epoch;          // time at which the phase was p_epoch
  uint64_t p_epoch;          // counting phase at the epoch (0 .. period-1)
  uint64_t ticks_done;       // ticks since the epoch already accounted
  uint32_t psc, arr, ccr[4]; // active (shadow) values
  uint32_t clk;              // input clock in Hz the phase counts with
  uint8_t edges[4];          // edges seen towards the next capture
  sim::EventId event;
  // The ratio of nanoseconds to counter ticks, (psc + 1) * 1e9 / clk, in
  // lowest terms, kept with the psc and clk it was reduced from (a change
  // of either is seen at the next use and reduces it again).
  uint32_t rate_psc, rate_clk;
  uint64_t ns_num, ns_den;    // ns per tick = ns_num / ns_den
  uint64_t max_ns, max_ticks; // the largest spans whose products fit 64 bits
};
TimState g_tim[kTimers];

// Interrupt lines: each timer's share (the lines its enabled flags assert)
// is kept and recomputed only for the timers marked since the last look;
// every change of SR or DIER marks its timer (wr of SR, set_sr, any
// register write through tim_write, power-on).
uint16_t g_marked;
uint64_t g_share[kTimers];
uint64_t g_level; // the levels last handed to the core model
std::vector<TimListener> g_listeners;
void tell_listeners(unsigned t) {
  for (TimListener fn : g_listeners) fn(t);
}

void mark(unsigned t) { g_marked = uint16_t(g_marked | (1u << t)); }
uint32_t rd(unsigned t, uint32_t off) { return raw32(kBase[t] + off); }
void wr(unsigned t, uint32_t off, uint32_t v) {
  if (off == offsetof(TIM_TypeDef, SR)) mark(t);
  set_raw32(kBase[t] + off, v);
}
bool is32(unsigned t) { return t == 1 || t == 4; }
uint32_t cmask(unsigned t) { return is32(t) ? 0xFFFFFFFFu : 0xFFFFu; }
bool advanced(unsigned t) { return t == 0 || t == 7; }
bool down(unsigned t) { return (rd(t, offsetof(TIM_TypeDef, CR1)) & TIM_CR1_DIR) != 0; }
uint64_t period(unsigned t) { return uint64_t(g_tim[t].arr) + 1; }
uint32_t ccmr(unsigned t, unsigned ch) {
  return (rd(t, ch < 2 ? offsetof(TIM_TypeDef, CCMR1) : offsetof(TIM_TypeDef, CCMR2)) >> (8 * (ch & 1))) & 0xFFu;
}
bool is_input(unsigned t, unsigned ch) { return (ccmr(t, ch) & TIM_CCMR_CCS_Msk) != 0; }

// Reduces (psc + 1) * 1e9 / clk when psc or clk changed since the last use.
// With the clocks of this chip the reduced terms are small (84 MHz and a
// prescaler of 8: 2000 / 21), so the conversions below stay in 64 bits for
// any span a run reaches; longer spans take the 128-bit form, same result.
const TimState& rate(unsigned t) {
  TimState& s = g_tim[t];
  if (s.rate_psc != s.psc || s.rate_clk != s.clk || !s.ns_num) {
    s.rate_psc = s.psc;
    s.rate_clk = s.clk;
    const uint64_t num = (s.psc + 1ull) * 1000000000ull, den = s.clk ? s.clk : 1;
    const uint64_t g = std::gcd(num, den);
    s.ns_num = num / g;
    s.ns_den = den / g;
    s.max_ns = UINT64_MAX / s.ns_den;
    s.max_ticks = (UINT64_MAX - s.ns_den) / s.ns_num;
  }
  return s;
}

uint64_t ticks_between(unsigned t, sim::Nanos from, sim::Nanos to) {
  if (!g_tim[t].clk) return 0;
  const TimState& r = rate(t);
  const uint64_t span = uint64_t(to - from);
  if (span <= r.max_ns) return span * r.ns_den / r.ns_num;
  return uint64_t((unsigned __int128)span * r.ns_den / r.ns_num);
}
sim::Nanos time_of_ticks(unsigned t, uint64_t ticks) { // from the epoch, rounded up
  const TimState& r = rate(t);
  if (ticks <= r.max_ticks) return r.epoch + sim::Nanos((ticks * r.ns_num + r.ns_den - 1) / r.ns_den);
  const unsigned __int128 num = (unsigned __int128)ticks * r.ns_num;
  return r.epoch + sim::Nanos((num + r.ns_den - 1) / r.ns_den);
}

uint32_t cnt_of_phase(unsigned t, uint64_t phase) {
  uint64_t p = phase % period(t);
  return down(t) ? uint32_t(g_tim[t].arr - p) : uint32_t(p);
}
uint64_t phase_of_cnt(unsigned t, uint32_t cnt) {
  uint64_t c = cnt % period(t);
  return down(t) ? g_tim[t].arr - c : c;
}
// Phase at which channel ch's compare matches.
uint64_t match_phase(unsigned t, unsigned ch) { return phase_of_cnt(t, g_tim[t].ccr[ch]); }

void set_sr(unsigned t, uint32_t bits) { wr(t, offsetof(TIM_TypeDef, SR), rd(t, offsetof(TIM_TypeDef, SR)) | bits); }

// Compare flags for output channels whose match phase lies in (a, b] (absolute phases).
// A flag already set is passed over: setting it again would change nothing.
void compare_flags(unsigned t, uint64_t a, uint64_t b) {
  if (b <= a) return;
  const uint32_t sr = rd(t, offsetof(TIM_TypeDef, SR));
  if ((sr & 0x1Eu) == 0x1Eu) return;
  const uint64_t per = period(t);
  const uint64_t start = a - a % per; // where the period of a began
  uint32_t bits = 0;
  for (unsigned ch = 0; ch < 4; ++ch) {
    if ((sr & TIM_SR_CCIF(ch)) || is_input(t, ch) || g_tim[t].ccr[ch] > g_tim[t].arr) continue;
    uint64_t first = start + match_phase(t, ch); // a match at or after the period of a
    if (first <= a) first += per;
    if (first <= b) bits |= TIM_SR_CCIF(ch);
  }
  if (bits) set_sr(t, bits);
}

bool load_shadows(unsigned t) {
  TimState& s = g_tim[t];
  uint32_t cr1 = rd(t, offsetof(TIM_TypeDef, CR1));
  bool changed = false;
  uint32_t psc = rd(t, offsetof(TIM_TypeDef, PSC)) & 0xFFFFu;
  if (psc != s.psc) s.psc = psc, changed = true;
  if (cr1 & TIM_CR1_ARPE) {
    uint32_t arr = rd(t, offsetof(TIM_TypeDef, ARR)) & cmask(t);
    if (arr != s.arr) s.arr = arr, changed = true;
  }
  for (unsigned ch = 0; ch < 4; ++ch)
    if (!is_input(t, ch) && (ccmr(t, ch) & TIM_CCMR_OCPE))
      s.ccr[ch] = rd(t, offsetof(TIM_TypeDef, CCR) + 4 * ch) & cmask(t);
  return changed;
}

void rebase(unsigned t, sim::Nanos at, uint64_t phase) {
  g_tim[t].epoch = at;
  g_tim[t].p_epoch = phase;
  g_tim[t].ticks_done = 0;
}

// Brings the counter, flags and shadow registers up to `now`.
void advance(unsigned t) {
  TimState& s = g_tim[t];
  sim::Nanos now = sim::now();
  while (s.run) {
    uint64_t total = ticks_between(t, s.epoch, now);
    if (total <= s.ticks_done) break;
    uint64_t per = period(t);
    uint64_t a = s.p_epoch + s.ticks_done, b = s.p_epoch + total;
    uint64_t next_update = (a / per + 1) * per;
    if (b < next_update) {
      compare_flags(t, a, b);
      s.ticks_done = total;
      break;
    }
    compare_flags(t, a, next_update - 1);
    if (!(rd(t, offsetof(TIM_TypeDef, CR1)) & TIM_CR1_UDIS)) {
      set_sr(t, TIM_SR_UIF);
      sim::Nanos at = time_of_ticks(t, next_update - s.p_epoch);
      if (load_shadows(t)) {
        rebase(t, at, 0);
        continue;
      }
    }
    compare_flags(t, next_update - 1, b); // further whole periods with unchanged settings
    s.ticks_done = total;
    break;
  }
}

uint32_t counter(unsigned t) {
  advance(t);
  if (!g_tim[t].run) return rd(t, offsetof(TIM_TypeDef, CNT));
  return cnt_of_phase(t, g_tim[t].p_epoch + g_tim[t].ticks_done);
}

// The lines follow the enabled flags of the marked timers; the lines whose
// level changed go to the core model in ascending order.
void update_lines() {
  if (!g_marked) return;
  bool changed = false;
  for (unsigned t = 0; t < kTimers; ++t) {
    if (!(g_marked & (1u << t))) continue;
    const uint32_t f = rd(t, offsetof(TIM_TypeDef, SR)) & rd(t, offsetof(TIM_TypeDef, DIER)) & 0xFFu;
    uint64_t share = 0;
    if (f & 0x01u) share |= 1ull << kLines[t].up;
    if (f & 0x1Eu) share |= 1ull << kLines[t].cc;
    if (f & 0x60u) share |= 1ull << kLines[t].trg;
    if (f & 0x80u) share |= 1ull << kLines[t].brk;
    changed = changed || share != g_share[t];
    g_share[t] = share;
  }
  g_marked = 0;
  if (!changed) return;
  uint64_t level = 0;
  for (uint64_t share : g_share) level |= share;
  uint64_t diff = level ^ g_level;
  g_level = level;
  while (diff) {
    const int l = std::countr_zero(diff);
    diff &= diff - 1;
    irq_line(l, (level >> l) & 1u);
  }
}

void schedule(unsigned t);

void on_event(unsigned t) {
  g_tim[t].event = 0;
  advance(t);
  update_lines();
  schedule(t);
  tell_listeners(t);
}

// One event per timer: the next moment an enabled interrupt flag will rise.
// A pending event is moved there (the same order as a cancel and a new
// event), not built again.
void schedule(unsigned t) {
  TimState& s = g_tim[t];
  auto none = [&s] {
    if (s.event) sim::cancel(s.event);
    s.event = 0;
  };
  if (!s.run) return none();
  uint32_t dier = rd(t, offsetof(TIM_TypeDef, DIER));
  uint64_t per = period(t);
  uint64_t a = s.p_epoch + s.ticks_done;
  uint64_t best = UINT64_MAX;
  if (dier & TIM_DIER_UIE) best = (a / per + 1) * per;
  for (unsigned ch = 0; ch < 4; ++ch) {
    if (!(dier & TIM_DIER_CCIE(ch)) || is_input(t, ch) || s.ccr[ch] > s.arr) continue;
    uint64_t m = (a / per) * per + match_phase(t, ch);
    if (m <= a) m += per;
    if (m < best) best = m;
  }
  if (best == UINT64_MAX) return none();
  sim::Nanos at = time_of_ticks(t, best - s.p_epoch);
  if (at < sim::now()) at = sim::now();
  if (s.event) s.event = sim::reschedule(s.event, at);
  if (!s.event) s.event = sim::schedule_at(at, [t] { on_event(t); });
}

void update_event(unsigned t, bool by_software) {
  advance(t);
  load_shadows(t);
  if (!(by_software && (rd(t, offsetof(TIM_TypeDef, CR1)) & TIM_CR1_URS))) set_sr(t, TIM_SR_UIF);
  wr(t, offsetof(TIM_TypeDef, CNT), down(t) ? g_tim[t].arr : 0);
  rebase(t, sim::now(), 0);
}

void tim_write(unsigned t, uint32_t off, unsigned bytes, uint32_t v) {
  TimState& s = g_tim[t];
  mark(t); // SR and DIER are among the registers written here
  advance(t);
  switch (off) {
  case offsetof(TIM_TypeDef, CR1): {
    uint32_t old = rd(t, off);
    uint64_t phase_cnt = counter(t);
    wr(t, off, v & 0x3FFu);
    if ((v ^ old) & TIM_CR1_DIR) rebase(t, sim::now(), phase_of_cnt(t, uint32_t(phase_cnt)));
    if ((v & TIM_CR1_CEN) && !s.run) {
      s.run = true;
      rebase(t, sim::now(), phase_of_cnt(t, rd(t, offsetof(TIM_TypeDef, CNT)) & cmask(t)));
    } else if (!(v & TIM_CR1_CEN) && s.run) {
      wr(t, offsetof(TIM_TypeDef, CNT), uint32_t(phase_cnt));
      s.run = false;
    }
    break;
  }
  case offsetof(TIM_TypeDef, SR):
    wr(t, off, rd(t, off) & v); // flags cleared by writing 0
    break;
  case offsetof(TIM_TypeDef, EGR):
    if (v & TIM_EGR_UG) update_event(t, true);
    for (unsigned ch = 0; ch < 4; ++ch)
      if (v & TIM_SR_CCIF(ch)) set_sr(t, TIM_SR_CCIF(ch));
    break;
  case offsetof(TIM_TypeDef, CNT):
    wr(t, off, v & cmask(t));
    if (s.run) rebase(t, sim::now(), phase_of_cnt(t, v & cmask(t)));
    break;
  case offsetof(TIM_TypeDef, ARR): {
    uint32_t cnt = counter(t);
    wr(t, off, v & cmask(t));
    if (!(rd(t, offsetof(TIM_TypeDef, CR1)) & TIM_CR1_ARPE)) {
      s.arr = v & cmask(t);
      if (s.run) rebase(t, sim::now(), phase_of_cnt(t, cnt));
    }
    break;
  }
  case offsetof(TIM_TypeDef, PSC):
    wr(t, off, v & 0xFFFFu); // taken at the next update event
    break;
  case offsetof(TIM_TypeDef, CCR):
  case offsetof(TIM_TypeDef, CCR) + 4:
  case offsetof(TIM_TypeDef, CCR) + 8:
  case offsetof(TIM_TypeDef, CCR) + 12: {
    unsigned ch = (off - offsetof(TIM_TypeDef, CCR)) / 4;
    if (is_input(t, ch)) break; // capture registers are read-only
    wr(t, off, v & cmask(t));
    if (!(ccmr(t, ch) & TIM_CCMR_OCPE)) s.ccr[ch] = v & cmask(t);
    break;
  }
  default:
    raw_write(kBase[t] + off, v, bytes);
  }
  update_lines();
  schedule(t);
  tell_listeners(t);
}

uint32_t tim_read(unsigned t, uint32_t off, unsigned bytes) {
  advance(t);
  update_lines();
  if (off == offsetof(TIM_TypeDef, CNT)) return counter(t);
  if (off == offsetof(TIM_TypeDef, EGR)) return 0;
  if (off >= offsetof(TIM_TypeDef, CCR) && off < offsetof(TIM_TypeDef, CCR) + 16) {
    unsigned ch = (off - offsetof(TIM_TypeDef, CCR)) / 4;
    uint32_t v = raw_read(kBase[t] + off, bytes);
    if (is_input(t, ch)) { // reading a captured value clears its capture flag (not the overcapture flag)
      wr(t, offsetof(TIM_TypeDef, SR), rd(t, offsetof(TIM_TypeDef, SR)) & ~TIM_SR_CCIF(ch));
      update_lines();
    }
    return v;
  }
  return raw_read(kBase[t] + off, bytes);
}

// Output of channel ch now: 1 active high level, 0 low, -1 not driven.
int channel_output(unsigned t, unsigned ch) {
  uint32_t ccer = rd(t, offsetof(TIM_TypeDef, CCER));
  if (is_input(t, ch) || !(ccer & TIM_CCER_CCE(ch))) return -1;
  if (advanced(t) && !(rd(t, offsetof(TIM_TypeDef, BDTR)) & TIM_BDTR_MOE)) return -1;
  uint32_t cnt = counter(t);
  uint32_t mode = (ccmr(t, ch) & TIM_CCMR_OCM_Msk) >> TIM_CCMR_OCM_Pos;
  bool active;
  switch (mode) {
  case 4:
    active = false;
    break; // forced inactive
  case 5:
    active = true;
    break; // forced active
  case TIM_OCM_PWM1:
    active = down(t) ? cnt <= g_tim[t].ccr[ch] : cnt < g_tim[t].ccr[ch];
    break;
  case TIM_OCM_PWM2:
    active = down(t) ? cnt > g_tim[t].ccr[ch] : cnt >= g_tim[t].ccr[ch];
    break;
  default:
    active = false;
    break;
  }
  bool high = active != ((ccer & TIM_CCER_CCP(ch)) != 0);
  return high ? 1 : 0;
}

int af_output(unsigned port, unsigned pin, unsigned af) {
  if (port >= GPIO_PORT_COUNT || pin >= 16 || af >= 16) return -1;
  const int i = kPinIndex.at[port][pin][af];
  return i < 0 ? -1 : channel_output(kPins[i].tim, kPins[i].ch);
}

bool af_driven(unsigned port, unsigned pin, unsigned af) {
  return port < GPIO_PORT_COUNT && pin < 16 && af < 16 && kPinIndex.at[port][pin][af] >= 0;
}

} // namespace

bool tim_channel_on_pin(unsigned t, unsigned ch, unsigned port, unsigned pin) {
  for (const PinMap& m : kPins)
    if (m.tim == t && m.ch == ch && m.port == port && m.pin == pin) return true;
  return false;
}

double tim_pin_duty(unsigned port, unsigned pin) {
  if (gpio_pin_mode(port, pin) != GPIO_MODE_AF) return -1.0;
  for (const PinMap& m : kPins) {
    if (m.port != port || m.pin != pin || gpio_pin_af(port, pin) != m.af) continue;
    const unsigned t = m.tim, ch = m.ch;
    if (channel_output(t, ch) < 0) return -1.0;
    const uint32_t mode = (ccmr(t, ch) & TIM_CCMR_OCM_Msk) >> TIM_CCMR_OCM_Pos;
    double active;
    if (mode == 4 || mode == 5) {
      active = mode == 5 ? 1.0 : 0.0;
    } else if (mode == TIM_OCM_PWM1 || mode == TIM_OCM_PWM2) {
      const double period = double(g_tim[t].arr) + 1.0;
      double share = double(g_tim[t].ccr[ch]) / period;
      share = share < 0 ? 0 : share > 1 ? 1 : share;
      active = mode == TIM_OCM_PWM1 ? share : 1.0 - share;
    } else {
      return -1.0;
    }
    const bool inverted = (rd(t, offsetof(TIM_TypeDef, CCER)) & TIM_CCER_CCP(ch)) != 0;
    return inverted ? 1.0 - active : active;
  }
  return -1.0;
}

namespace {

// An edge at a pin: the input-capture channels on it capture the counter.
void pin_changed(unsigned port, unsigned pin, int level) {
  // The one timer channel on the pin's alternate function, if any (no two
  // kPins entries share a port, pin and alternate function).
  if (port >= GPIO_PORT_COUNT || pin >= 16 || gpio_pin_mode(port, pin) != GPIO_MODE_AF) return;
  const int i = kPinIndex.at[port][pin][gpio_pin_af(port, pin)];
  if (i < 0) return;
  const unsigned t = kPins[i].tim, ch = kPins[i].ch;
  if (!is_input(t, ch)) return;
  uint32_t ccer = rd(t, offsetof(TIM_TypeDef, CCER));
  if (!(ccer & TIM_CCER_CCE(ch))) return;
  bool falling = (ccer & TIM_CCER_CCP(ch)) != 0, both = falling && (ccer & TIM_CCER_CCNP(ch));
  if (!both && (level == 1) == falling) return;
  unsigned every = 1u << ((ccmr(t, ch) >> TIM_CCMR_ICPSC_Pos) & 3u);
  if (++g_tim[t].edges[ch] < every) return;
  g_tim[t].edges[ch] = 0;
  uint32_t cnt = counter(t);
  if (rd(t, offsetof(TIM_TypeDef, SR)) & TIM_SR_CCIF(ch)) set_sr(t, TIM_SR_CCOF(ch));
  wr(t, offsetof(TIM_TypeDef, CCR) + 4 * ch, cnt);
  set_sr(t, TIM_SR_CCIF(ch));
  update_lines();
}

// The clock tree changed: each running counter is brought up to now at its
// old rate and goes on from there at the new one.
void clock_changed() {
  for (unsigned t = 0; t < kTimers; ++t) {
    TimState& s = g_tim[t];
    if (s.run) {
      advance(t);
      rebase(t, sim::now(), (s.p_epoch + s.ticks_done) % period(t));
    }
    s.clk = tim_clock_hz(t);
    schedule(t);
  }
}

void tim_on(const sim::BoardConfig&) {
  g_marked = 0;
  g_level = 0;
  g_listeners.clear();
  for (uint64_t& share : g_share) share = 0;
  on_clock_change(clock_changed);
  for (unsigned t = 0; t < kTimers; ++t) {
    g_tim[t] = {};
    g_tim[t].clk = tim_clock_hz(t);
    for (uint32_t off = 0; off < sizeof(TIM_TypeDef); off += 4) wr(t, off, 0);
    wr(t, offsetof(TIM_TypeDef, ARR), cmask(t));
    g_tim[t].arr = cmask(t);
    attach({"TIM" + std::to_string(t + 1), kBase[t], 0x400,
            [t](uint32_t off, unsigned bytes) { return tim_read(t, off, bytes); },
            [t](uint32_t off, unsigned bytes, uint32_t v) { tim_write(t, off, bytes, v); }});
  }
  gpio_set_af_output(af_output, af_driven);
  gpio_add_listener(pin_changed);
}

} // namespace

void tim_add_listener(TimListener fn) { g_listeners.push_back(fn); }

uint32_t tim_clock_hz(unsigned t) { return (t == 0 || (t >= 7 && t <= 10)) ? clocks().tim2 : clocks().tim1; }

} // namespace mcu

SIM_REGISTER_MODEL(tim, 23, mcu::tim_on, nullptr);
