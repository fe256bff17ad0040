// Independent watchdog: key register (0xCCCC start, 0xAAAA reload, 0x5555
// register access), prescaler code (dividers 4..256), 12-bit reload value,
// and the update-in-progress flags. Also the debug freeze bit of DBGMCU.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 KR;  // 0x00
  reg32 PR;  // 0x04
  reg32 RLR; // 0x08
  reg32 SR;  // 0x0C
} IWDG_TypeDef;
static_assert(sizeof(IWDG_TypeDef) == 0x10 && offsetof(IWDG_TypeDef, SR) == 0x0C);

#define IWDG_BASE (APB1PERIPH_BASE + 0x3000u)
#define IWDG ((IWDG_TypeDef*)(uintptr_t)IWDG_BASE)
#define IWDG_KEY_START 0xCCCCu
#define IWDG_KEY_RELOAD 0xAAAAu
#define IWDG_KEY_ACCESS 0x5555u
#define IWDG_SR_PVU (1u << 0)
#define IWDG_SR_RVU (1u << 1)
#define IWDG_LSI_HZ 32000u
#define DBGMCU_APB1_FZ_IWDG_STOP (1u << 12)
