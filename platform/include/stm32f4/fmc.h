// Flexible memory controller: the static-memory bank 1 control and timing
// registers and the SDRAM controller (two banks: control, timing, the
// command register, the refresh timer and the status register). The chip
// has the block at 0xA0000000; the host board places it in its peripheral
// area. The SDRAM of the controller's first SDRAM bank is at SDRAM_BASE_ADDR.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 BTCR[8]; // 0x000: BCR1, BTR1, BCR2, BTR2, ... (static-memory banks)
  uint32_t RESERVED0[72];
  reg32 SDCR[2]; // 0x140
  reg32 SDTR[2]; // 0x148
  reg32 SDCMR;   // 0x150
  reg32 SDRTR;   // 0x154
  reg32 SDSR;    // 0x158
} FMC_TypeDef;
static_assert(offsetof(FMC_TypeDef, SDCR) == 0x140 && offsetof(FMC_TypeDef, SDSR) == 0x158);

#if defined(BOARD_CHIP)
#define FMC_R_BASE 0xA0000000u
#else
#define FMC_R_BASE (PERIPH_BASE_ADDR + FMC_REGS_OFFSET)
#endif
#define FMC ((FMC_TypeDef*)(uintptr_t)FMC_R_BASE)

#define RCC_AHB3ENR_FMCEN (1u << 0)

// SDCR: column bits (0 = 8 .. 3 = 11), row bits (0 = 11 .. 2 = 13), memory
// width (0 = 8, 1 = 16, 2 = 32 bits), internal banks (0 = 2, 1 = 4), CAS
// latency (1..3), write protection, SDRAM clock (2 = HCLK/2, 3 = HCLK/3),
// read burst, read pipe delay (0..2 HCLK).
#define FMC_SDCR_NC_Pos 0u
#define FMC_SDCR_NR_Pos 2u
#define FMC_SDCR_MWID_Pos 4u
#define FMC_SDCR_NB_Pos 6u
#define FMC_SDCR_CAS_Pos 7u
#define FMC_SDCR_WP (1u << 9)
#define FMC_SDCR_SDCLK_Pos 10u
#define FMC_SDCR_RBURST (1u << 12)
#define FMC_SDCR_RPIPE_Pos 13u
// SDTR: each field the delay in controller clocks minus 1.
#define FMC_SDTR_TMRD_Pos 0u
#define FMC_SDTR_TXSR_Pos 4u
#define FMC_SDTR_TRAS_Pos 8u
#define FMC_SDTR_TRC_Pos 12u
#define FMC_SDTR_TWR_Pos 16u
#define FMC_SDTR_TRP_Pos 20u
#define FMC_SDTR_TRCD_Pos 24u
// SDCMR: command mode, target bank 2 / bank 1, auto-refresh count - 1,
// mode register value.
#define FMC_SDCMR_MODE_Msk 7u
#define FMC_SDCMR_MODE_NORMAL 0u
#define FMC_SDCMR_MODE_CLK_ENABLE 1u
#define FMC_SDCMR_MODE_PALL 2u
#define FMC_SDCMR_MODE_AUTOREFRESH 3u
#define FMC_SDCMR_MODE_LOAD_MODE 4u
#define FMC_SDCMR_MODE_SELFREFRESH 5u
#define FMC_SDCMR_MODE_POWERDOWN 6u
#define FMC_SDCMR_CTB2 (1u << 3)
#define FMC_SDCMR_CTB1 (1u << 4)
#define FMC_SDCMR_NRFS_Pos 5u
#define FMC_SDCMR_MRD_Pos 9u
// SDRTR: clear refresh error, refresh count, refresh error interrupt.
#define FMC_SDRTR_CRE (1u << 0)
#define FMC_SDRTR_COUNT_Pos 1u
#define FMC_SDRTR_COUNT_Msk (0x1FFFu << 1)
// SDSR: refresh error, bank 1 and 2 modes, busy.
#define FMC_SDSR_RE (1u << 0)
#define FMC_SDSR_BUSY (1u << 5)
