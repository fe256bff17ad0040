// A/D converters ADC1..ADC3 of the STM32F427 and their common registers:
// status, control, sample times, injected offsets, sequences, injected and
// regular data.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 SR;      // 0x00
  reg32 CR1;     // 0x04
  reg32 CR2;     // 0x08
  reg32 SMPR1;   // 0x0C channels 10..18
  reg32 SMPR2;   // 0x10 channels 0..9
  reg32 JOFR[4]; // 0x14
  reg32 HTR;     // 0x24
  reg32 LTR;     // 0x28
  reg32 SQR1;    // 0x2C L[23:20], ranks 13..16
  reg32 SQR2;    // 0x30 ranks 7..12
  reg32 SQR3;    // 0x34 ranks 1..6
  reg32 JSQR;    // 0x38
  reg32 JDR[4];  // 0x3C
  reg32 DR;      // 0x4C
} ADC_TypeDef;
static_assert(sizeof(ADC_TypeDef) == 0x50 && offsetof(ADC_TypeDef, JSQR) == 0x38);
static_assert(offsetof(ADC_TypeDef, DR) == 0x4C);

typedef struct {
  reg32 CSR; // 0x00
  reg32 CCR; // 0x04
  reg32 CDR; // 0x08
} ADC_Common_TypeDef;

#define ADC1_BASE (APB2PERIPH_BASE + 0x2000u)
#define ADC2_BASE (APB2PERIPH_BASE + 0x2100u)
#define ADC3_BASE (APB2PERIPH_BASE + 0x2200u)
#define ADC_COMMON_BASE (APB2PERIPH_BASE + 0x2300u)
#define ADC1 ((ADC_TypeDef*)(uintptr_t)ADC1_BASE)
#define ADC2 ((ADC_TypeDef*)(uintptr_t)ADC2_BASE)
#define ADC3 ((ADC_TypeDef*)(uintptr_t)ADC3_BASE)
#define ADC_COMMON ((ADC_Common_TypeDef*)(uintptr_t)ADC_COMMON_BASE)

#define ADC_SR_AWD (1u << 0)
#define ADC_SR_EOC (1u << 1)
#define ADC_SR_JEOC (1u << 2)
#define ADC_SR_JSTRT (1u << 3)
#define ADC_SR_STRT (1u << 4)
#define ADC_SR_OVR (1u << 5)

#define ADC_CR1_EOCIE (1u << 5)
#define ADC_CR1_SCAN (1u << 8)
#define ADC_CR1_JAUTO (1u << 10)
#define ADC_CR1_OVRIE (1u << 26)

#define ADC_CR2_ADON (1u << 0)
#define ADC_CR2_CONT (1u << 1)
#define ADC_CR2_DMA (1u << 8)
#define ADC_CR2_DDS (1u << 9)
#define ADC_CR2_EOCS (1u << 10)
#define ADC_CR2_ALIGN (1u << 11)
#define ADC_CR2_JSWSTART (1u << 22)
#define ADC_CR2_SWSTART (1u << 30)

#define ADC_SQR1_L_Pos 20u
#define ADC_SQR1_L_Msk (0xFu << 20)
#define ADC_JSQR_JL_Pos 20u

// Sample-time codes (3 bits a channel).
#define ADC_SMP_3 0u
#define ADC_SMP_15 1u
#define ADC_SMP_28 2u
#define ADC_SMP_56 3u
#define ADC_SMP_84 4u
#define ADC_SMP_112 5u
#define ADC_SMP_144 6u
#define ADC_SMP_480 7u

#define ADC_CCR_ADCPRE_Pos 16u
#define ADC_CCR_ADCPRE_Msk (3u << 16)
#define ADC_CCR_VBATE (1u << 22)
#define ADC_CCR_TSVREFE (1u << 23)

// RCC APB2ENR clock bits of the converters.
#define RCC_APB2ENR_ADC1EN (1u << 8)
#define RCC_APB2ENR_ADC2EN (1u << 9)
#define RCC_APB2ENR_ADC3EN (1u << 10)

// Internal channels.
#define ADC_CHANNEL_TEMPSENSOR 16u
#define ADC_CHANNEL_VREFINT 17u

#define IRQ_ADC 18
