// Reset and clock control model: internal (HSI) and crystal (HSE)
// oscillators with their ready flags after a start-up time, the main PLL
// (configuration, lock after the lock time, only with a running source),
// system clock switch (SWS follows SW once the selected source is ready),
// bus prescalers and the clock tree they give (see rcc_model.h), clock
// output selection (stored), peripheral clock enables (stored), the
// peripheral reset lines of APB1RSTR / APB2RSTR, and the reset flags in
// RCC_CSR (cleared by RMVF, carried across a system reset).
// Registers: RCC_CR, RCC_PLLCFGR, RCC_CFGR, RCC_APB1RSTR, RCC_APB2RSTR,
// RCC_CSR and the enable registers.
#include "rcc_model.h"

#include <cstring>
#include <vector>

#include "bus.h"
#include "rcc_testctl.h"
#include "sim/sim.h"
#include "stm32f4/rcc.h"
#include "stm32f4/system.h"

namespace mcu {
namespace rcc_state {
Clocks clocks;
} // namespace rcc_state

namespace {

constexpr uint32_t kCR = offsetof(RCC_TypeDef, CR);
constexpr uint32_t kPLLCFGR = offsetof(RCC_TypeDef, PLLCFGR);
constexpr uint32_t kCFGR = offsetof(RCC_TypeDef, CFGR);
constexpr uint32_t kCSR = offsetof(RCC_TypeDef, CSR);
constexpr uint32_t kAPB1RSTR = offsetof(RCC_TypeDef, APB1RSTR);
constexpr uint32_t kAPB2RSTR = offsetof(RCC_TypeDef, APB2RSTR);
constexpr uint32_t kCsrResetFlags = 0xFF000000u;

// Test options (kept across power-on, cleared at power-off).
bool g_crystal_fails = false;

// Model state.
sim::EventId g_hse_event = 0;
sim::EventId g_pll_event = 0;

// Registered once by the models, kept for the life of the process.
std::vector<void (*)()> g_clock_listeners;
struct ResetLine {
  unsigned apb;
  uint32_t bit;
  void (*fn)();
};
std::vector<ResetLine> g_reset_lines;

uint32_t rd(uint32_t off) { return raw32(RCC_BASE + off); }
void wr(uint32_t off, uint32_t v) { set_raw32(RCC_BASE + off, v); }

Clocks compute_clocks() {
  static const uint8_t kAhbShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
  static const uint8_t kApbShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};
  uint32_t cfgr = rd(kCFGR);
  uint32_t sysclk = HSI_VALUE;
  switch ((cfgr & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos) {
  case RCC_CFGR_SW_HSE:
    sysclk = HSE_VALUE;
    break;
  case RCC_CFGR_SW_PLL: {
    uint32_t pll = rd(kPLLCFGR);
    uint64_t src = (pll & RCC_PLLCFGR_PLLSRC_HSE) ? HSE_VALUE : HSI_VALUE;
    uint32_t m = (pll & RCC_PLLCFGR_PLLM_Msk) >> RCC_PLLCFGR_PLLM_Pos;
    uint32_t n = (pll & RCC_PLLCFGR_PLLN_Msk) >> RCC_PLLCFGR_PLLN_Pos;
    uint32_t p = (((pll & RCC_PLLCFGR_PLLP_Msk) >> RCC_PLLCFGR_PLLP_Pos) + 1u) * 2u;
    sysclk = m ? uint32_t(src * n / m / p) : 0u;
    break;
  }
  default:
    break;
  }
  Clocks c{};
  c.sysclk = sysclk;
  c.hclk = sysclk >> kAhbShift[(cfgr & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos];
  unsigned s1 = kApbShift[(cfgr & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos];
  unsigned s2 = kApbShift[(cfgr & RCC_CFGR_PPRE2_Msk) >> RCC_CFGR_PPRE2_Pos];
  c.pclk1 = c.hclk >> s1;
  c.pclk2 = c.hclk >> s2;
  c.tim1 = s1 ? c.pclk1 * 2 : c.pclk1;
  c.tim2 = s2 ? c.pclk2 * 2 : c.pclk2;
  return c;
}

// Takes the clock tree from the registers and tells the models when it changed.
void update_clocks() {
  Clocks c = compute_clocks();
  if (std::memcmp(&c, &rcc_state::clocks, sizeof c) == 0) return;
  rcc_state::clocks = c;
  for (auto fn : g_clock_listeners) fn();
}

void write_reset_register(uint32_t off, uint32_t v) {
  uint32_t old = rd(off);
  wr(off, v);
  unsigned apb = off == kAPB1RSTR ? 1u : 2u;
  for (const ResetLine& l : g_reset_lines)
    if (l.apb == apb && (v & l.bit) && !(old & l.bit)) l.fn();
}

bool pll_source_ready() {
  if (rd(kPLLCFGR) & RCC_PLLCFGR_PLLSRC_HSE) return rd(kCR) & RCC_CR_HSERDY;
  return rd(kCR) & RCC_CR_HSIRDY;
}

// SWS follows SW when the selected clock runs.
void update_switch() {
  uint32_t cfgr = rd(kCFGR);
  uint32_t sw = cfgr & RCC_CFGR_SW_Msk;
  uint32_t cr = rd(kCR);
  bool ready = (sw == RCC_CFGR_SW_HSI && (cr & RCC_CR_HSIRDY)) || (sw == RCC_CFGR_SW_HSE && (cr & RCC_CR_HSERDY)) ||
               (sw == RCC_CFGR_SW_PLL && (cr & RCC_CR_PLLRDY));
  if (ready) wr(kCFGR, (cfgr & ~RCC_CFGR_SWS_Msk) | (sw << RCC_CFGR_SWS_Pos));
  update_clocks();
}

void pll_try_lock() {
  if (g_pll_event) sim::cancel(g_pll_event);
  g_pll_event = 0;
  if (!(rd(kCR) & RCC_CR_PLLON) || (rd(kCR) & RCC_CR_PLLRDY) || !pll_source_ready()) return;
  g_pll_event = sim::schedule_in(kPllLockNs, [] {
    g_pll_event = 0;
    if ((rd(kCR) & RCC_CR_PLLON) && pll_source_ready()) wr(kCR, rd(kCR) | RCC_CR_PLLRDY);
    update_switch();
  });
}

void write_cr(uint32_t v) {
  uint32_t old = rd(kCR);
  constexpr uint32_t kWritable = RCC_CR_HSION | RCC_CR_HSEON | RCC_CR_HSEBYP | RCC_CR_CSSON | RCC_CR_PLLON | 0xF8u;
  uint32_t cr = (old & ~kWritable) | (v & kWritable);
  if (cr & RCC_CR_HSION) cr |= RCC_CR_HSIRDY;
  // The internal oscillator cannot be stopped while it drives the system clock.
  else if ((rd(kCFGR) & RCC_CFGR_SWS_Msk) == 0)
    cr |= RCC_CR_HSION | RCC_CR_HSIRDY;
  else
    cr &= ~RCC_CR_HSIRDY;
  if (!(cr & RCC_CR_HSEON)) {
    cr &= ~RCC_CR_HSERDY;
    if (g_hse_event) sim::cancel(g_hse_event);
    g_hse_event = 0;
  } else if (!(old & RCC_CR_HSEON) && !g_crystal_fails) {
    g_hse_event = sim::schedule_in(kHseStartupNs, [] {
      g_hse_event = 0;
      if (rd(kCR) & RCC_CR_HSEON) wr(kCR, rd(kCR) | RCC_CR_HSERDY);
      pll_try_lock();
      update_switch();
    });
  }
  if (!(cr & RCC_CR_PLLON)) cr &= ~RCC_CR_PLLRDY;
  wr(kCR, cr);
  pll_try_lock();
}

void write_reg(uint32_t off, unsigned bytes, uint32_t v) {
  if (bytes != 4) fatal("RCC: %u-byte write at offset 0x%x", bytes, off);
  switch (off) {
  case kCR:
    write_cr(v);
    return;
  case kPLLCFGR:
    if (rd(kCR) & RCC_CR_PLLON) return; // locked while the PLL runs
    wr(kPLLCFGR, v);
    return;
  case kCFGR:
    wr(kCFGR, (v & ~RCC_CFGR_SWS_Msk) | (rd(kCFGR) & RCC_CFGR_SWS_Msk));
    update_switch();
    return;
  case kAPB1RSTR:
  case kAPB2RSTR:
    write_reset_register(off, v);
    return;
  case kCSR:
    if (v & RCC_CSR_RMVF) {
      wr(kCSR, (v & ~kCsrResetFlags));
      return;
    }
    wr(kCSR, (rd(kCSR) & kCsrResetFlags) | (v & ~kCsrResetFlags));
    return;
  default:
    wr(off, v);
    return;
  }
}

void rcc_on(const sim::BoardConfig& cfg) {
  std::memset(reinterpret_cast<void*>(uintptr_t(RCC_BASE)), 0, sizeof(RCC_TypeDef));
  g_hse_event = g_pll_event = 0;
  wr(kCR, 0x00000083u); // HSION, HSIRDY, trim 16
  wr(kPLLCFGR, RCC_PLLCFGR_RESET);
  wr(offsetof(RCC_TypeDef, AHB1LPENR), 0x7E6791FFu);
  wr(kCSR, cfg.reset_flags & kCsrResetFlags);
  wr(offsetof(RCC_TypeDef, PLLI2SCFGR), 0x24003000u);
  attach({"RCC", RCC_BASE, sizeof(RCC_TypeDef), nullptr, write_reg});
  rcc_state::clocks = compute_clocks(); // the models take it at their own power-on
}

void rcc_off() { g_crystal_fails = false; }

} // namespace

void rcc_crystal_fails(bool fails) { g_crystal_fails = fails; }

void on_clock_change(void (*fn)()) {
  for (auto f : g_clock_listeners)
    if (f == fn) return;
  g_clock_listeners.push_back(fn);
}

void on_peripheral_reset(unsigned apb, uint32_t bit, void (*fn)()) {
  for (const ResetLine& l : g_reset_lines)
    if (l.apb == apb && l.bit == bit && l.fn == fn) return;
  g_reset_lines.push_back({apb, bit, fn});
}

bool in_reset(unsigned apb, uint32_t bit) { return (rd(apb == 1 ? kAPB1RSTR : kAPB2RSTR) & bit) != 0; }

uint32_t rcc_system_reset(uint32_t cause) {
  uint32_t csr = rd(kCSR) | (cause & kCsrResetFlags) | RCC_CSR_PINRSTF;
  wr(kCSR, csr);
  return csr & kCsrResetFlags;
}

} // namespace mcu

SIM_REGISTER_MODEL(rcc, 10, mcu::rcc_on, mcu::rcc_off);
