// CRC calculation unit: 32-bit data register (write feeds a word, read gives
// the running CRC-32 of polynomial 0x04C11DB7), independent data byte, and
// the control register's reset bit.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 DR; // 0x00
  reg8 IDR; // 0x04
  uint8_t RESERVED0;
  uint16_t RESERVED1;
  reg32 CR; // 0x08
} CRC_TypeDef;
static_assert(sizeof(CRC_TypeDef) == 0x0C && offsetof(CRC_TypeDef, CR) == 0x08);

#define CRC_BASE (AHB1PERIPH_BASE + 0x3000u)
#define CRC ((CRC_TypeDef*)(uintptr_t)CRC_BASE)
#define CRC_CR_RESET (1u << 0)
#define RCC_AHB1ENR_CRCEN (1u << 12)
