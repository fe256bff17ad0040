// System peripherals: reset and clock control, power control, the RTC with
// its backup registers, and the flash interface registers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 CR;       // 0x00
  reg32 PLLCFGR;  // 0x04
  reg32 CFGR;     // 0x08
  reg32 CIR;      // 0x0C
  reg32 AHB1RSTR; // 0x10
  reg32 AHB2RSTR; // 0x14
  reg32 AHB3RSTR; // 0x18
  uint32_t RESERVED0;
  reg32 APB1RSTR; // 0x20
  reg32 APB2RSTR; // 0x24
  uint32_t RESERVED1[2];
  reg32 AHB1ENR; // 0x30
  reg32 AHB2ENR; // 0x34
  reg32 AHB3ENR; // 0x38
  uint32_t RESERVED2;
  reg32 APB1ENR; // 0x40
  reg32 APB2ENR; // 0x44
  uint32_t RESERVED3[2];
  reg32 AHB1LPENR; // 0x50
  reg32 AHB2LPENR; // 0x54
  reg32 AHB3LPENR; // 0x58
  uint32_t RESERVED4;
  reg32 APB1LPENR; // 0x60
  reg32 APB2LPENR; // 0x64
  uint32_t RESERVED5[2];
  reg32 BDCR; // 0x70
  reg32 CSR;  // 0x74
  uint32_t RESERVED6[2];
  reg32 SSCGR;      // 0x80
  reg32 PLLI2SCFGR; // 0x84
  reg32 PLLSAICFGR; // 0x88
  reg32 DCKCFGR;    // 0x8C
} RCC_TypeDef;
static_assert(offsetof(RCC_TypeDef, APB1ENR) == 0x40 && offsetof(RCC_TypeDef, BDCR) == 0x70);
static_assert(offsetof(RCC_TypeDef, DCKCFGR) == 0x8C);

typedef struct {
  reg32 CR;
  reg32 CSR;
} PWR_TypeDef;

typedef struct {
  reg32 TR, DR, CR, ISR, PRER, WUTR, CALIBR, ALRMAR, ALRMBR, WPR, SSR, SHIFTR, TSTR, TSDR, TSSSR, CALR, TAFCR, ALRMASSR,
      ALRMBSSR;
  uint32_t RESERVED7;
  reg32 BKPR[20]; // BKP0R .. BKP19R
} RTC_TypeDef;
static_assert(offsetof(RTC_TypeDef, BKPR) == 0x50 && sizeof(RTC_TypeDef) == 0xA0);

typedef struct {
  reg32 ACR;
  reg32 KEYR;
  reg32 OPTKEYR;
  reg32 SR;
  reg32 CR;
  reg32 OPTCR;
  reg32 OPTCR1;
} FLASH_TypeDef;

#define RTC_BASE (APB1PERIPH_BASE + 0x2800u)
#define PWR_BASE (APB1PERIPH_BASE + 0x7000u)
#define RCC_BASE (AHB1PERIPH_BASE + 0x3800u)
#define FLASH_R_BASE (AHB1PERIPH_BASE + 0x3C00u)
#define BKPSRAM_BASE_ADDR (AHB1PERIPH_BASE + 0x4000u)

#define RTC ((RTC_TypeDef*)(uintptr_t)RTC_BASE)
#define PWR ((PWR_TypeDef*)(uintptr_t)PWR_BASE)
#define RCC ((RCC_TypeDef*)(uintptr_t)RCC_BASE)
#define FLASH ((FLASH_TypeDef*)(uintptr_t)FLASH_R_BASE)

// Flash interface register bits.
#define FLASH_SR_EOP (1u << 0)
#define FLASH_SR_OPERR (1u << 1)
#define FLASH_SR_WRPERR (1u << 4)
#define FLASH_SR_PGAERR (1u << 5)
#define FLASH_SR_PGPERR (1u << 6)
#define FLASH_SR_PGSERR (1u << 7)
#define FLASH_SR_RDERR (1u << 8)
#define FLASH_SR_BSY (1u << 16)
#define FLASH_CR_PG (1u << 0)
#define FLASH_CR_SER (1u << 1)
#define FLASH_CR_MER (1u << 2)
#define FLASH_CR_SNB_Pos 3u
#define FLASH_CR_SNB_Msk (0x1Fu << 3)
#define FLASH_CR_PSIZE_Pos 8u
#define FLASH_CR_PSIZE_Msk (3u << 8)
#define FLASH_CR_STRT (1u << 16)
#define FLASH_CR_LOCK (1u << 31)
#define FLASH_OPTCR_OPTLOCK (1u << 0)
#define FLASH_OPTCR_OPTSTRT (1u << 1)
#define FLASH_OPTCR_BOR_LEV_Msk (3u << 2)
#define FLASH_KEY1 0x45670123u
#define FLASH_KEY2 0xCDEF89ABu
#define FLASH_OPT_KEY1 0x08192A3Bu
#define FLASH_OPT_KEY2 0x4C5D6E7Fu

// Device flash-size register (16 bits, KiB) of the device signature. The
// host board places the signature page in its peripheral area.
#if defined(BOARD_CHIP)
#define FLASHSIZE_BASE 0x1FFF7A22u
#else
#define FLASHSIZE_BASE (PERIPH_BASE_ADDR + SIGNATURE_PAGE_OFFSET + 0x22u)
#endif
#define FLASH_SIZE_REG (*(reg16*)(uintptr_t)FLASHSIZE_BASE)
// The device's 96-bit unique identifier (three words) in the signature page.
#if defined(BOARD_CHIP)
#define UID_BASE 0x1FFF7A10u
#else
#define UID_BASE (PERIPH_BASE_ADDR + SIGNATURE_PAGE_OFFSET + 0x10u)
#endif

#define RCC_APB1ENR_PWREN (1u << 28)
#define PWR_CR_DBP (1u << 8)
// Supply-voltage detector: enable, threshold level (0..7), output (set while
// the supply is below the threshold), regulator voltage scaling ready.
#define PWR_CR_PVDE (1u << 4)
#define PWR_CR_PLS_Pos 5u
#define PWR_CR_PLS_Msk (7u << 5)
#define PWR_CSR_PVDO (1u << 2)
#define PWR_CSR_VOSRDY (1u << 14)
#define EXTI_LINE_PVD 16u
#define RCC_CSR_LPWRRSTF (1u << 31)
#define RCC_CSR_WWDGRSTF (1u << 30)
#define RCC_CSR_IWDGRSTF (1u << 29)
#define RCC_CSR_SFTRSTF (1u << 28)
#define RCC_CSR_PORRSTF (1u << 27)
#define RCC_CSR_PINRSTF (1u << 26)
#define RCC_CSR_BORRSTF (1u << 25)
#define RCC_CSR_RMVF (1u << 24)
