// MCU debug unit: identification and the freeze bits that stop peripherals
// (watchdogs, timers, CAN controllers) while the core is halted by a debugger.
#pragma once

#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 IDCODE;  // 0x00
  reg32 CR;      // 0x04
  reg32 APB1_FZ; // 0x08
  reg32 APB2_FZ; // 0x0C
} DBGMCU_TypeDef;
static_assert(sizeof(DBGMCU_TypeDef) == 0x10);
#define DBGMCU_BASE (PPB_BASE_ADDR + 0x42000u)
#define DBGMCU ((DBGMCU_TypeDef*)(uintptr_t)DBGMCU_BASE)
#define DBGMCU_APB1_FZ_CAN1_STOP (1u << 25)
#define DBGMCU_APB1_FZ_CAN2_STOP (1u << 26)
