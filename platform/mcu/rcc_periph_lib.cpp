// Peripheral-library function of the reset and clock control: the system,
// AHB and the two APB bus clock frequencies as RCC_CFGR and RCC_PLLCFGR
// program them (read through the register cells like firmware does).
#include "periph/rcc.h"

#include "stm32f4/rcc.h"
#include "stm32f4/system.h"

void RCC_GetClocksFreq(RCC_ClocksTypeDef* clocks) {
  static const uint8_t kAhbShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
  static const uint8_t kApbShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};
  if (!clocks) return;
  uint32_t cfgr = RCC->CFGR;
  uint32_t sysclk;
  switch ((cfgr & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos) {
  case 1:
    sysclk = HSE_VALUE;
    break;
  case 2: {
    uint32_t pll = RCC->PLLCFGR;
    uint32_t src = (pll & RCC_PLLCFGR_PLLSRC_HSE) ? HSE_VALUE : HSI_VALUE;
    uint32_t m = (pll & RCC_PLLCFGR_PLLM_Msk) >> RCC_PLLCFGR_PLLM_Pos;
    uint32_t n = (pll & RCC_PLLCFGR_PLLN_Msk) >> RCC_PLLCFGR_PLLN_Pos;
    uint32_t p = (((pll & RCC_PLLCFGR_PLLP_Msk) >> RCC_PLLCFGR_PLLP_Pos) + 1u) * 2u;
    sysclk = m ? uint32_t(uint64_t(src) / m * n / p) : 0u;
    break;
  }
  default:
    sysclk = HSI_VALUE;
    break;
  }
  clocks->SYSCLK_Frequency = sysclk;
  clocks->HCLK_Frequency = sysclk >> kAhbShift[(cfgr & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos];
  clocks->PCLK1_Frequency = clocks->HCLK_Frequency >> kApbShift[(cfgr & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos];
  clocks->PCLK2_Frequency = clocks->HCLK_Frequency >> kApbShift[(cfgr & RCC_CFGR_PPRE2_Msk) >> RCC_CFGR_PPRE2_Pos];
}
