// Random-number generator: control register (generator enable, interrupt
// enable), status register (data ready, clock and seed error flags) and the
// 32-bit data register. Its clock is enabled by bit 6 of RCC_AHB2ENR.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 CR; // 0x00
  reg32 SR; // 0x04
  reg32 DR; // 0x08
} RNG_TypeDef;
static_assert(sizeof(RNG_TypeDef) == 0x0C && offsetof(RNG_TypeDef, DR) == 0x08);

#define RNG_BASE (AHB2PERIPH_BASE + 0x60800u)
#define RNG ((RNG_TypeDef*)(uintptr_t)RNG_BASE)
#define RNG_CR_RNGEN (1u << 2)
#define RNG_CR_IE (1u << 3)
#define RNG_SR_DRDY (1u << 0)
#define RNG_SR_CECS (1u << 1)
#define RNG_SR_SECS (1u << 2)
#define RNG_SR_CEIS (1u << 5)
#define RNG_SR_SEIS (1u << 6)
#define RCC_AHB2ENR_RNGEN (1u << 6)
