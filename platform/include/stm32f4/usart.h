// Serial ports (USART1, USART2, USART3, USART6) of the STM32F427 in
// asynchronous and LIN mode: status, data, baud-rate and control registers,
// their bits, and the clock, reset and interrupt lines of each port.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 SR;   // 0x00
  reg32 DR;   // 0x04
  reg32 BRR;  // 0x08
  reg32 CR1;  // 0x0C
  reg32 CR2;  // 0x10
  reg32 CR3;  // 0x14
  reg32 GTPR; // 0x18
} USART_TypeDef;
static_assert(sizeof(USART_TypeDef) == 0x1C && offsetof(USART_TypeDef, CR1) == 0x0C);

#define USART1_BASE (APB2PERIPH_BASE + 0x1000u)
#define USART2_BASE (APB1PERIPH_BASE + 0x4400u)
#define USART3_BASE (APB1PERIPH_BASE + 0x4800u)
#define USART6_BASE (APB2PERIPH_BASE + 0x1400u)
#define USART1 ((USART_TypeDef*)(uintptr_t)USART1_BASE)
#define USART2 ((USART_TypeDef*)(uintptr_t)USART2_BASE)
#define USART3 ((USART_TypeDef*)(uintptr_t)USART3_BASE)
#define USART6 ((USART_TypeDef*)(uintptr_t)USART6_BASE)

#define USART_SR_PE (1u << 0)
#define USART_SR_FE (1u << 1)
#define USART_SR_NF (1u << 2)
#define USART_SR_ORE (1u << 3)
#define USART_SR_IDLE (1u << 4)
#define USART_SR_RXNE (1u << 5)
#define USART_SR_TC (1u << 6)
#define USART_SR_TXE (1u << 7)
#define USART_SR_LBD (1u << 8)

#define USART_CR1_SBK (1u << 0)
#define USART_CR1_RE (1u << 2)
#define USART_CR1_TE (1u << 3)
#define USART_CR1_IDLEIE (1u << 4)
#define USART_CR1_RXNEIE (1u << 5)
#define USART_CR1_TCIE (1u << 6)
#define USART_CR1_TXEIE (1u << 7)
#define USART_CR1_PEIE (1u << 8)
#define USART_CR1_PS (1u << 9)
#define USART_CR1_PCE (1u << 10)
#define USART_CR1_M (1u << 12)
#define USART_CR1_UE (1u << 13)
#define USART_CR1_OVER8 (1u << 15)

#define USART_CR2_LBDL (1u << 5)
#define USART_CR2_LBDIE (1u << 6)
#define USART_CR2_CLKEN (1u << 11)
#define USART_CR2_STOP_Pos 12u
#define USART_CR2_STOP_Msk (3u << 12) // 0: 1, 1: 0.5, 2: 2, 3: 1.5 stop bits
#define USART_CR2_LINEN (1u << 14)

#define USART_CR3_EIE (1u << 0)
#define USART_CR3_IREN (1u << 1)
#define USART_CR3_HDSEL (1u << 3)
#define USART_CR3_SCEN (1u << 5)
#define USART_CR3_RTSE (1u << 8)
#define USART_CR3_CTSE (1u << 9)

#define RCC_APB2ENR_USART1EN (1u << 4)
#define RCC_APB2ENR_USART6EN (1u << 5)
#define RCC_APB1ENR_USART2EN (1u << 17)
#define RCC_APB1ENR_USART3EN (1u << 18)
#define RCC_APB2RSTR_USART1RST (1u << 4)
#define RCC_APB2RSTR_USART6RST (1u << 5)
#define RCC_APB1RSTR_USART2RST (1u << 17)
#define RCC_APB1RSTR_USART3RST (1u << 18)

#define USART1_IRQn 37
#define USART2_IRQn 38
#define USART3_IRQn 39
#define USART6_IRQn 71
