// Memory map of the job computer's STM32F427 as the firmware addresses it.
// Internal flash and SRAM keep the chip's addresses. The SDRAM, the
// peripherals and the core's private peripheral bus use the addresses of
// the build's board: on the chip 0xC0000000 / 0x40000000 / 0xE0000000, on
// the host platform addresses below 2 GiB (the host's sanitizer keeps its
// shadow memory where the chip has its SDRAM). Range checks in the firmware
// use these constants only.
#pragma once

#include <stdint.h>

#define FLASH_BASE_ADDR 0x08000000u
#define FLASH_SIZE_BYTES 0x00200000u /* 2 MiB */
#define CCMRAM_BASE_ADDR 0x10000000u
#define CCMRAM_SIZE_BYTES 0x00010000u
#define SRAM_BASE_ADDR 0x20000000u
#define SRAM_SIZE_BYTES 0x00030000u /* 192 KiB */

#if defined(BOARD_CHIP)
#define PERIPH_BASE_ADDR 0x40000000u
#define SDRAM_BASE_ADDR 0xC0000000u
#define PPB_BASE_ADDR 0xE0000000u
#else
#define PERIPH_BASE_ADDR 0x40000000u
#define SDRAM_BASE_ADDR 0x60000000u
#define PPB_BASE_ADDR 0x7E000000u
#endif
#define PERIPH_SIZE_BYTES 0x10070000u
#define SDRAM_SIZE_BYTES 0x01000000u /* 16 MiB */
#define PPB_SIZE_BYTES 0x00100000u

#define APB1PERIPH_BASE (PERIPH_BASE_ADDR + 0x00000000u)
#define APB2PERIPH_BASE (PERIPH_BASE_ADDR + 0x00010000u)
#define AHB1PERIPH_BASE (PERIPH_BASE_ADDR + 0x00020000u)
#define AHB2PERIPH_BASE (PERIPH_BASE_ADDR + 0x10000000u)

/* Address of SDRAM byte `off` (chip address 0xC0000000 + off). */
#define SDRAM_ADDR(off) (SDRAM_BASE_ADDR + (uint32_t)(off))
