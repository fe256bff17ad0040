// Reset and clock control model, board side: the clock tree as RCC_CFGR and
// RCC_PLLCFGR program it (the one place every model takes its clock from),
// the peripherals' reset lines of RCC_APB1RSTR / RCC_APB2RSTR, and the reset
// flags of RCC_CSR across a system reset.
#pragma once

#include <cstdint>

namespace mcu {

struct Clocks {
  uint32_t sysclk; // system clock (HSI, HSE or the PLL)
  uint32_t hclk;   // AHB: core, SysTick, DMA
  uint32_t pclk1;  // APB1 peripherals (CAN, SPI2)
  uint32_t pclk2;  // APB2 peripherals (ADC, SPI6)
  uint32_t tim1;   // timers on APB1: pclk1, twice that when APB1 is divided
  uint32_t tim2;   // timers on APB2: pclk2, twice that when APB2 is divided
};
// The clock tree as the system clock switch and the bus dividers set it now
// (kept by the RCC model, read in place: the delay loop's every pass reads it).
namespace rcc_state {
extern Clocks clocks;
} // namespace rcc_state
inline const Clocks& clocks() { return rcc_state::clocks; }
// Nanoseconds of `cycles` periods of a clock of `hz` (rounded down).
inline uint64_t cycles_ns(uint64_t cycles, uint32_t hz) { return hz ? cycles * 1000000000ull / hz : 0; }

// Called after the clock tree changed (a system clock switch or a new bus
// divider), so that running counters can take their new rate.
void on_clock_change(void (*fn)());

// A peripheral's reset line: `fn` runs when `bit` of RCC_APB1RSTR (apb 1) or
// RCC_APB2RSTR (apb 2) is set; the peripheral returns to its reset state
// and stays there while the bit is set (the model asks with in_reset).
void on_peripheral_reset(unsigned apb, uint32_t bit, void (*fn)());
bool in_reset(unsigned apb, uint32_t bit);

// A system reset by `cause` (RCC_CSR_IWDGRSTF, RCC_CSR_SFTRSTF, ...): sets
// the cause and the pin-reset flag in RCC_CSR (the reset drives the reset
// pin) and returns the reset flags the next boot starts with: every flag
// the firmware has not yet cleared with RMVF, and these.
uint32_t rcc_system_reset(uint32_t cause);

} // namespace mcu
