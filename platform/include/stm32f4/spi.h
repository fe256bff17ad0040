// SPI controllers SPI1..SPI6 of the STM32F427 (SPI mode; the I2S registers
// are laid out but unused): control registers, status flags, data register
// and the hardware CRC registers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg16 CR1; // 0x00
  uint16_t RESERVED0;
  reg16 CR2; // 0x04
  uint16_t RESERVED1;
  reg16 SR; // 0x08
  uint16_t RESERVED2;
  reg16 DR; // 0x0C
  uint16_t RESERVED3;
  reg16 CRCPR; // 0x10
  uint16_t RESERVED4;
  reg16 RXCRCR; // 0x14
  uint16_t RESERVED5;
  reg16 TXCRCR; // 0x18
  uint16_t RESERVED6;
  reg16 I2SCFGR; // 0x1C
  uint16_t RESERVED7;
  reg16 I2SPR; // 0x20
  uint16_t RESERVED8;
} SPI_TypeDef;
static_assert(sizeof(SPI_TypeDef) == 0x24 && offsetof(SPI_TypeDef, DR) == 0x0C && offsetof(SPI_TypeDef, I2SPR) == 0x20);

#define SPI1_BASE (APB2PERIPH_BASE + 0x3000u)
#define SPI2_BASE (APB1PERIPH_BASE + 0x3800u)
#define SPI3_BASE (APB1PERIPH_BASE + 0x3C00u)
#define SPI4_BASE (APB2PERIPH_BASE + 0x3400u)
#define SPI5_BASE (APB2PERIPH_BASE + 0x5000u)
#define SPI6_BASE (APB2PERIPH_BASE + 0x5400u)
#define SPI1 ((SPI_TypeDef*)(uintptr_t)SPI1_BASE)
#define SPI2 ((SPI_TypeDef*)(uintptr_t)SPI2_BASE)
#define SPI3 ((SPI_TypeDef*)(uintptr_t)SPI3_BASE)
#define SPI4 ((SPI_TypeDef*)(uintptr_t)SPI4_BASE)
#define SPI5 ((SPI_TypeDef*)(uintptr_t)SPI5_BASE)
#define SPI6 ((SPI_TypeDef*)(uintptr_t)SPI6_BASE)

#define SPI_CR1_CPHA (1u << 0)
#define SPI_CR1_CPOL (1u << 1)
#define SPI_CR1_MSTR (1u << 2)
#define SPI_CR1_BR_Pos 3u
#define SPI_CR1_BR_Msk (7u << 3)
#define SPI_CR1_SPE (1u << 6)
#define SPI_CR1_LSBFIRST (1u << 7)
#define SPI_CR1_SSI (1u << 8)
#define SPI_CR1_SSM (1u << 9)
#define SPI_CR1_DFF (1u << 11)
#define SPI_CR1_CRCEN (1u << 13)
#define SPI_CR2_RXDMAEN (1u << 0)
#define SPI_CR2_TXDMAEN (1u << 1)
#define SPI_SR_RXNE (1u << 0)
#define SPI_SR_TXE (1u << 1)
#define SPI_SR_CRCERR (1u << 4)
#define SPI_SR_OVR (1u << 6)
#define SPI_SR_BSY (1u << 7)

#define RCC_APB1ENR_SPI2EN (1u << 14)
#define RCC_APB1RSTR_SPI2RST (1u << 14)
#define RCC_APB2ENR_SPI6EN (1u << 21)
#define RCC_APB2RSTR_SPI6RST (1u << 21)
