// Peripheral-library function of the reset and clock control: the bus
// clock frequencies as the clock tree is programmed.
#pragma once

#include <stdint.h>

typedef struct {
  uint32_t SYSCLK_Frequency;
  uint32_t HCLK_Frequency;
  uint32_t PCLK1_Frequency;
  uint32_t PCLK2_Frequency;
} RCC_ClocksTypeDef;

void RCC_GetClocksFreq(RCC_ClocksTypeDef* clocks);
