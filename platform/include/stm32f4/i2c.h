// I2C controllers I2C1..I2C3: control registers (peripheral enable, start,
// stop, acknowledge, position), clock frequency, own address, data, the
// two status registers, clock control and rise time. Their clocks are
// enabled by bits 21..23 of RCC_APB1ENR.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 CR1;   // 0x00
  reg32 CR2;   // 0x04
  reg32 OAR1;  // 0x08
  reg32 OAR2;  // 0x0C
  reg32 DR;    // 0x10
  reg32 SR1;   // 0x14
  reg32 SR2;   // 0x18
  reg32 CCR;   // 0x1C
  reg32 TRISE; // 0x20
  reg32 FLTR;  // 0x24
} I2C_TypeDef;
static_assert(sizeof(I2C_TypeDef) == 0x28 && offsetof(I2C_TypeDef, SR2) == 0x18);

#define I2C1_BASE (APB1PERIPH_BASE + 0x5400u)
#define I2C2_BASE (APB1PERIPH_BASE + 0x5800u)
#define I2C3_BASE (APB1PERIPH_BASE + 0x5C00u)
#define I2C1 ((I2C_TypeDef*)(uintptr_t)I2C1_BASE)
#define I2C2 ((I2C_TypeDef*)(uintptr_t)I2C2_BASE)
#define I2C3 ((I2C_TypeDef*)(uintptr_t)I2C3_BASE)

#define I2C_CR1_PE (1u << 0)
#define I2C_CR1_START (1u << 8)
#define I2C_CR1_STOP (1u << 9)
#define I2C_CR1_ACK (1u << 10)
#define I2C_CR1_POS (1u << 11)
#define I2C_CR1_SWRST (1u << 15)
#define I2C_CR2_FREQ_Msk 0x3Fu
#define I2C_CR2_DMAEN (1u << 11)
#define I2C_CR2_LAST (1u << 12)
#define I2C_CCR_CCR_Msk 0x0FFFu
#define I2C_CCR_FS (1u << 15)
#define I2C_SR1_SB (1u << 0)
#define I2C_SR1_ADDR (1u << 1)
#define I2C_SR1_BTF (1u << 2)
#define I2C_SR1_RXNE (1u << 6)
#define I2C_SR1_TXE (1u << 7)
#define I2C_SR1_AF (1u << 10)
#define I2C_SR2_MSL (1u << 0)
#define I2C_SR2_BUSY (1u << 1)
#define I2C_SR2_TRA (1u << 2)

// Events: SR2 << 16 | SR1.
#define I2C_EVENT_MASTER_MODE_SELECT 0x00030001u
#define I2C_EVENT_MASTER_TRANSMITTER_MODE_SELECTED 0x00070082u
#define I2C_EVENT_MASTER_RECEIVER_MODE_SELECTED 0x00030002u
#define I2C_EVENT_MASTER_BYTE_TRANSMITTED 0x00070084u
#define I2C_EVENT_MASTER_BYTE_RECEIVED 0x00030040u
#define I2C_EVENT_MASTER_BYTE_RECEIVED_BTF 0x00030044u

#define RCC_APB1ENR_I2C1EN (1u << 21)
#define RCC_APB1ENR_I2C2EN (1u << 22)
#define RCC_APB1ENR_I2C3EN (1u << 23)
