// Reset and clock control bits (the register block RCC_TypeDef is in
// stm32f4/system.h): oscillators, PLL configuration, clock selection and bus
// prescalers, clock output 1, peripheral clock enables used at start-up,
// and the power controller's regulator scale bit.
#pragma once

#include <stdint.h>

// RCC_CR
#define RCC_CR_HSION (1u << 0)
#define RCC_CR_HSIRDY (1u << 1)
#define RCC_CR_HSEON (1u << 16)
#define RCC_CR_HSERDY (1u << 17)
#define RCC_CR_HSEBYP (1u << 18)
#define RCC_CR_CSSON (1u << 19)
#define RCC_CR_PLLON (1u << 24)
#define RCC_CR_PLLRDY (1u << 25)

// RCC_PLLCFGR: VCO = source / M * N, system clock = VCO / P, 48 MHz domain = VCO / Q
#define RCC_PLLCFGR_PLLM_Pos 0u
#define RCC_PLLCFGR_PLLM_Msk (0x3Fu << 0)
#define RCC_PLLCFGR_PLLN_Pos 6u
#define RCC_PLLCFGR_PLLN_Msk (0x1FFu << 6)
#define RCC_PLLCFGR_PLLP_Pos 16u /* 0: /2, 1: /4, 2: /6, 3: /8 */
#define RCC_PLLCFGR_PLLP_Msk (3u << 16)
#define RCC_PLLCFGR_PLLSRC_HSE (1u << 22)
#define RCC_PLLCFGR_PLLQ_Pos 24u
#define RCC_PLLCFGR_PLLQ_Msk (0xFu << 24)
#define RCC_PLLCFGR_RESET 0x24003010u

// RCC_CFGR
#define RCC_CFGR_SW_Msk 3u
#define RCC_CFGR_SW_HSI 0u
#define RCC_CFGR_SW_HSE 1u
#define RCC_CFGR_SW_PLL 2u
#define RCC_CFGR_SWS_Pos 2u
#define RCC_CFGR_SWS_Msk (3u << 2)
#define RCC_CFGR_SWS_PLL (2u << 2)
#define RCC_CFGR_HPRE_Pos 4u
#define RCC_CFGR_HPRE_Msk (0xFu << 4)
#define RCC_CFGR_HPRE_DIV1 (0u << 4)
#define RCC_CFGR_PPRE1_Pos 10u
#define RCC_CFGR_PPRE1_Msk (7u << 10)
#define RCC_CFGR_PPRE1_DIV4 (5u << 10)
#define RCC_CFGR_PPRE2_Pos 13u
#define RCC_CFGR_PPRE2_Msk (7u << 13)
#define RCC_CFGR_PPRE2_DIV2 (4u << 13)
#define RCC_CFGR_MCO1_Pos 21u
#define RCC_CFGR_MCO1_Msk (3u << 21)
#define RCC_CFGR_MCO1_HSE (2u << 21)
#define RCC_CFGR_MCO1PRE_Msk (7u << 24)

// Peripheral clock enables
#define RCC_AHB1ENR_GPIOAEN (1u << 0)
#define RCC_APB2ENR_SYSCFGEN (1u << 14)

// PWR_CR regulator voltage scale (1 = scale 1)
#define PWR_CR_VOS (1u << 14)

// FLASH_ACR
#define FLASH_ACR_LATENCY_Msk 0xFu
#define FLASH_ACR_LATENCY_5WS 5u
#define FLASH_ACR_PRFTEN (1u << 8)
#define FLASH_ACR_ICEN (1u << 9)
#define FLASH_ACR_DCEN (1u << 10)

// Oscillator frequencies of the board
#define HSE_VALUE 25000000u
#define HSI_VALUE 16000000u
