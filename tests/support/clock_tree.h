// The clock tree the images run on, programmed through the RCC registers as
// the start-up does: the 25 MHz crystal through the PLL to a 168 MHz system
// clock, APB1 at 42 MHz, APB2 at 84 MHz. For model tests that run without
// the image's start-up (a board leaves reset on the 16 MHz internal
// oscillator).
#pragma once

#include "stm32f4/rcc.h"
#include "stm32f4/system.h"

namespace test {

inline void clock_tree_168mhz() {
  RCC->CR = RCC->CR | RCC_CR_HSEON;
  while (!(RCC->CR & RCC_CR_HSERDY)) {
  }
  RCC->CFGR = RCC_CFGR_HPRE_DIV1 | RCC_CFGR_PPRE1_DIV4 | RCC_CFGR_PPRE2_DIV2;
  RCC->PLLCFGR = 25u | (336u << RCC_PLLCFGR_PLLN_Pos) | RCC_PLLCFGR_PLLSRC_HSE | (7u << RCC_PLLCFGR_PLLQ_Pos);
  RCC->CR = RCC->CR | RCC_CR_PLLON;
  while (!(RCC->CR & RCC_CR_PLLRDY)) {
  }
  RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_SW_Msk) | RCC_CFGR_SW_PLL;
  while ((RCC->CFGR & RCC_CFGR_SWS_Msk) != RCC_CFGR_SWS_PLL) {
  }
}

} // namespace test
