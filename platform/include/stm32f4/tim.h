// Timers TIM1..TIM14 of the STM32F427 (advanced TIM1/TIM8, general-purpose
// TIM2..TIM5 and TIM9..TIM14, basic TIM6/TIM7): one register block layout
// for all; counter, prescaler, auto-reload, four capture/compare channels.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 CR1;    // 0x00
  reg32 CR2;    // 0x04
  reg32 SMCR;   // 0x08
  reg32 DIER;   // 0x0C
  reg32 SR;     // 0x10 flags cleared by writing 0 (rc_w0)
  reg32 EGR;    // 0x14
  reg32 CCMR1;  // 0x18 channels 1, 2
  reg32 CCMR2;  // 0x1C channels 3, 4
  reg32 CCER;   // 0x20
  reg32 CNT;    // 0x24
  reg32 PSC;    // 0x28
  reg32 ARR;    // 0x2C
  reg32 RCR;    // 0x30
  reg32 CCR[4]; // 0x34 .. 0x40
  reg32 BDTR;   // 0x44
  reg32 DCR;    // 0x48
  reg32 DMAR;   // 0x4C
  reg32 OR;     // 0x50
} TIM_TypeDef;
static_assert(sizeof(TIM_TypeDef) == 0x54 && offsetof(TIM_TypeDef, CCR) == 0x34);
static_assert(offsetof(TIM_TypeDef, BDTR) == 0x44 && offsetof(TIM_TypeDef, CNT) == 0x24);

#define TIM2_BASE (APB1PERIPH_BASE + 0x0000u)
#define TIM3_BASE (APB1PERIPH_BASE + 0x0400u)
#define TIM4_BASE (APB1PERIPH_BASE + 0x0800u)
#define TIM5_BASE (APB1PERIPH_BASE + 0x0C00u)
#define TIM6_BASE (APB1PERIPH_BASE + 0x1000u)
#define TIM7_BASE (APB1PERIPH_BASE + 0x1400u)
#define TIM12_BASE (APB1PERIPH_BASE + 0x1800u)
#define TIM13_BASE (APB1PERIPH_BASE + 0x1C00u)
#define TIM14_BASE (APB1PERIPH_BASE + 0x2000u)
#define TIM1_BASE (APB2PERIPH_BASE + 0x0000u)
#define TIM8_BASE (APB2PERIPH_BASE + 0x0400u)
#define TIM9_BASE (APB2PERIPH_BASE + 0x4000u)
#define TIM10_BASE (APB2PERIPH_BASE + 0x4400u)
#define TIM11_BASE (APB2PERIPH_BASE + 0x4800u)

#define TIM1 ((TIM_TypeDef*)(uintptr_t)TIM1_BASE)
#define TIM2 ((TIM_TypeDef*)(uintptr_t)TIM2_BASE)
#define TIM3 ((TIM_TypeDef*)(uintptr_t)TIM3_BASE)
#define TIM4 ((TIM_TypeDef*)(uintptr_t)TIM4_BASE)
#define TIM5 ((TIM_TypeDef*)(uintptr_t)TIM5_BASE)
#define TIM6 ((TIM_TypeDef*)(uintptr_t)TIM6_BASE)
#define TIM7 ((TIM_TypeDef*)(uintptr_t)TIM7_BASE)
#define TIM8 ((TIM_TypeDef*)(uintptr_t)TIM8_BASE)
#define TIM9 ((TIM_TypeDef*)(uintptr_t)TIM9_BASE)
#define TIM10 ((TIM_TypeDef*)(uintptr_t)TIM10_BASE)
#define TIM11 ((TIM_TypeDef*)(uintptr_t)TIM11_BASE)
#define TIM12 ((TIM_TypeDef*)(uintptr_t)TIM12_BASE)
#define TIM13 ((TIM_TypeDef*)(uintptr_t)TIM13_BASE)
#define TIM14 ((TIM_TypeDef*)(uintptr_t)TIM14_BASE)

#define TIM_CR1_CEN (1u << 0)
#define TIM_CR1_UDIS (1u << 1)
#define TIM_CR1_URS (1u << 2)
#define TIM_CR1_OPM (1u << 3)
#define TIM_CR1_DIR (1u << 4)
#define TIM_CR1_CMS_Pos 5u
#define TIM_CR1_CMS_Msk (3u << 5)
#define TIM_CR1_ARPE (1u << 7)
#define TIM_CR1_CKD_Pos 8u
#define TIM_CR1_CKD_Msk (3u << 8)

#define TIM_CR2_MMS_Msk 0x70u
#define TIM_SMCR_SMS_Msk 0x7u
#define TIM_SMCR_TS_Pos 4u
#define TIM_SMCR_MSM (1u << 7)

#define TIM_DIER_UIE (1u << 0)
#define TIM_DIER_CCIE(ch) (1u << (1 + (ch))) // ch 0..3
#define TIM_SR_UIF (1u << 0)
#define TIM_SR_CCIF(ch) (1u << (1 + (ch)))
#define TIM_SR_CCOF(ch) (1u << (9 + (ch)))
#define TIM_EGR_UG (1u << 0)

// CCMR fields of one channel (8 bits; channel ch at (ch & 1) * 8 in CCMR1/2).
#define TIM_CCMR_CCS_Msk 0x03u // 0 output, 1 input direct
#define TIM_CCMR_OCPE 0x08u    // output: compare preload
#define TIM_CCMR_OCM_Pos 4u    // output: compare mode (6 PWM1, 7 PWM2)
#define TIM_CCMR_OCM_Msk 0x70u
#define TIM_CCMR_ICPSC_Pos 2u // input: capture prescaler
#define TIM_CCMR_ICF_Pos 4u   // input: filter
#define TIM_OCM_PWM1 6u
#define TIM_OCM_PWM2 7u

// CCER bits of channel ch (4 bits each).
#define TIM_CCER_CCE(ch) (1u << (4 * (ch)))
#define TIM_CCER_CCP(ch) (1u << (4 * (ch) + 1))
#define TIM_CCER_CCNP(ch) (1u << (4 * (ch) + 3))

#define TIM_BDTR_MOE (1u << 15)
// CR2 output idle state of channel ch (TIM1/TIM8).
#define TIM_CR2_OIS(ch) (1u << (8 + 2 * (ch)))

// RCC clock bits.
#define RCC_APB1ENR_TIM2EN (1u << 0)
#define RCC_APB1ENR_TIM3EN (1u << 1)
#define RCC_APB1ENR_TIM4EN (1u << 2)
#define RCC_APB1ENR_TIM5EN (1u << 3)
#define RCC_APB1ENR_TIM6EN (1u << 4)
#define RCC_APB1ENR_TIM7EN (1u << 5)
#define RCC_APB1ENR_TIM12EN (1u << 6)
#define RCC_APB1ENR_TIM13EN (1u << 7)
#define RCC_APB1ENR_TIM14EN (1u << 8)
#define RCC_APB2ENR_TIM1EN (1u << 0)
#define RCC_APB2ENR_TIM8EN (1u << 1)
#define RCC_APB2ENR_TIM9EN (1u << 16)
#define RCC_APB2ENR_TIM10EN (1u << 17)
#define RCC_APB2ENR_TIM11EN (1u << 18)

// Interrupt lines.
#define IRQ_TIM1_BRK_TIM9 24
#define IRQ_TIM1_UP_TIM10 25
#define IRQ_TIM1_TRG_COM_TIM11 26
#define IRQ_TIM1_CC 27
#define IRQ_TIM2 28
#define IRQ_TIM3 29
#define IRQ_TIM4 30
#define IRQ_TIM8_BRK_TIM12 43
#define IRQ_TIM8_UP_TIM13 44
#define IRQ_TIM8_TRG_COM_TIM14 45
#define IRQ_TIM8_CC 46
#define IRQ_TIM5 50
#define IRQ_TIM6_DAC 54
#define IRQ_TIM7 55
