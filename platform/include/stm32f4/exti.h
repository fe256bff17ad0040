// External interrupt controller (EXTI) and system configuration controller
// (SYSCFG): line masks, edge selection, pending flags, the port selection of
// each external line and the I/O compensation cell.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 IMR;   // 0x00 interrupt mask (1 = line unmasked)
  reg32 EMR;   // 0x04 event mask
  reg32 RTSR;  // 0x08 rising-edge trigger
  reg32 FTSR;  // 0x0C falling-edge trigger
  reg32 SWIER; // 0x10 software interrupt
  reg32 PR;    // 0x14 pending (write 1 to clear)
} EXTI_TypeDef;
static_assert(sizeof(EXTI_TypeDef) == 0x18 && offsetof(EXTI_TypeDef, PR) == 0x14);

typedef struct {
  reg32 MEMRMP;    // 0x00
  reg32 PMC;       // 0x04
  reg32 EXTICR[4]; // 0x08 port selection, 4 bits per line
  uint32_t RESERVED[2];
  reg32 CMPCR; // 0x20 compensation cell
} SYSCFG_TypeDef;
static_assert(offsetof(SYSCFG_TypeDef, EXTICR) == 0x08 && offsetof(SYSCFG_TypeDef, CMPCR) == 0x20);

#define SYSCFG_BASE (APB2PERIPH_BASE + 0x3800u)
#define EXTI_BASE (APB2PERIPH_BASE + 0x3C00u)
#define SYSCFG ((SYSCFG_TypeDef*)(uintptr_t)SYSCFG_BASE)
#define EXTI ((EXTI_TypeDef*)(uintptr_t)EXTI_BASE)

#define EXTI_LINES 23u
#define SYSCFG_CMPCR_CMP_PD (1u << 0) /* compensation cell on */
#define SYSCFG_CMPCR_READY (1u << 8)
