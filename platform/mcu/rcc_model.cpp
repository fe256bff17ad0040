// Reset and clock control model: internal (HSI) and crystal (HSE)
// oscillators with their ready flags after a start-up time, the main PLL
// (configuration, lock after the lock time, only with a running source),
// system clock switch (SWS follows SW once the selected source is ready),
// bus prescalers and clock output selection (stored), peripheral clock
// enables (stored) and the reset flags in RCC_CSR (cleared by RMVF).
// Registers: RCC_CR, RCC_PLLCFGR, RCC_CFGR, RCC_CSR and the enable registers.
#include <cstring>

#include "bus.h"
#include "rcc_testctl.h"
#include "sim/sim.h"
#include "stm32f4/rcc.h"
#include "stm32f4/system.h"

namespace mcu {
namespace {

constexpr uint32_t kCR = offsetof(RCC_TypeDef, CR);
constexpr uint32_t kPLLCFGR = offsetof(RCC_TypeDef, PLLCFGR);
constexpr uint32_t kCFGR = offsetof(RCC_TypeDef, CFGR);
constexpr uint32_t kCSR = offsetof(RCC_TypeDef, CSR);
constexpr uint32_t kCsrResetFlags = 0xFF000000u;

// Test options (kept across power-on, cleared at power-off).
bool g_crystal_fails = false;
uint32_t g_reset_flags = RCC_CSR_PORRSTF | RCC_CSR_PINRSTF | RCC_CSR_BORRSTF;

// Model state.
sim::EventId g_hse_event = 0;
sim::EventId g_pll_event = 0;

uint32_t rd(uint32_t off) { return raw32(RCC_BASE + off); }
void wr(uint32_t off, uint32_t v) { set_raw32(RCC_BASE + off, v); }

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

void rcc_on(const sim::BoardConfig&) {
  std::memset(reinterpret_cast<void*>(uintptr_t(RCC_BASE)), 0, sizeof(RCC_TypeDef));
  g_hse_event = g_pll_event = 0;
  wr(kCR, 0x00000083u); // HSION, HSIRDY, trim 16
  wr(kPLLCFGR, RCC_PLLCFGR_RESET);
  wr(offsetof(RCC_TypeDef, AHB1LPENR), 0x7E6791FFu);
  wr(kCSR, g_reset_flags);
  wr(offsetof(RCC_TypeDef, PLLI2SCFGR), 0x24003000u);
  attach({"RCC", RCC_BASE, sizeof(RCC_TypeDef), nullptr, write_reg});
}

void rcc_off() {
  g_crystal_fails = false;
  g_reset_flags = RCC_CSR_PORRSTF | RCC_CSR_PINRSTF | RCC_CSR_BORRSTF;
}

} // namespace

void rcc_crystal_fails(bool fails) { g_crystal_fails = fails; }
void rcc_set_reset_flags(uint32_t f) { g_reset_flags = f & kCsrResetFlags; }

} // namespace mcu

SIM_REGISTER_MODEL(rcc, 10, mcu::rcc_on, mcu::rcc_off);
