// Memory map of the image: boot loader, parameter sector, application image
// and vector table, the start-up result word, the internal RAM regions and
// the fixed SDRAM addresses (save sector, slave calibration field, runtime
// task stacks, runtime buffers, application data). Every address is built
// from the region bases of stm32f4/memory_map.h so that range checks work
// on the board and on the host alike.
#pragma once

#include <stdint.h>

#include "stm32f4/memory_map.h"

// Internal flash
#define BOOTLOADER_ADDR (FLASH_BASE_ADDR + 0x00000000u)   /* sector 0, outside the image */
#define BOOTLOADER_SIZE 0x00004000u                       /* 16 KiB */
#define PARAM_SECTOR_ADDR (FLASH_BASE_ADDR + 0x00004000u) /* sector 1, parameter blocks */
#define PARAM_SECTOR_SIZE 0x00004000u
#define APP_IMAGE_ADDR (FLASH_BASE_ADDR + 0x00008000u) /* vector table, code, constants */
#define APP_VECTOR_TABLE_ADDR APP_IMAGE_ADDR
#define APP_IMAGE_CRC_SLOT_ADDR (APP_IMAGE_ADDR + 7u * 4u)    /* core slot 7: image CRC-32 */
#define APP_IMAGE_EXTENT_SLOT_ADDR (APP_IMAGE_ADDR + 8u * 4u) /* core slot 8: image extent */
#define BOOTLOADER_COPY_ADDR (FLASH_BASE_ADDR + 0x000FC000u)  /* location checked by check_bootloader */
#define IMAGE_CRC_OFFSET 28u                                  /* checksum word of an image copy */

// Internal SRAM
#define STARTUP_RESULT_ADDR (SRAM_BASE_ADDR + 0x00000000u) /* start-up result word + 1 reserved */
#define RW_BLIB_ADDR (SRAM_BASE_ADDR + 0x00000008u)        /* board data */
#define RW_CMX_ADDR (SRAM_BASE_ADDR + 0x00010000u)         /* kernel data, heap, main stack */
#define RW_IRAM1_ADDR (SRAM_BASE_ADDR + 0x00016000u)       /* runtime data */
#define RW_IRAM1_END (SRAM_BASE_ADDR + 0x0002FFFFu)
#define SRAM_END_ADDR (SRAM_BASE_ADDR + SRAM_SIZE_BYTES - 1u)
// The runtime internal-RAM self-test's words at the top of the SRAM: the
// save buffer (8 words) and the next block's address with its inverse.
#define RUNTIME_RAM_BUF_ADDR (SRAM_BASE_ADDR + 0x0002FFE0u)
#define RUNTIME_RAM_BUF_WORDS 8u
#define RUNTIME_RAM_CHK_ADDR (SRAM_BASE_ADDR + 0x0002FFF8u)
#define RUNTIME_RAM_CHK_INV_ADDR (SRAM_BASE_ADDR + 0x0002FFFCu)
#define HEAP_MEM_SIZE 8192u
#define STACK_MEM_SIZE 4096u
#define MAIN_STACK_TOP RW_IRAM1_ADDR /* Stack_Mem ends where the runtime data begin */

// SDRAM (chip 0xC0000000..0xC0FFFFFF)
#define SDRAM_START SDRAM_ADDR(0x00000000u)
#define SDRAM_END SDRAM_ADDR(0x00FFFFFFu)
#define SAVE_SECTOR_ADDR SDRAM_ADDR(0x00000000u) /* 128 KiB */
#define SAVE_SECTOR_SIZE 0x00020000u
#define CALIBRATION_FIELD_SLAVE_ADDR SDRAM_ADDR(0x00020000u)
#define RUNTIME_STACKS_ADDR SDRAM_ADDR(0x000A0000u) /* 12 task stacks, one every 2 KiB */
#define RUNTIME_STACK_SIZE 0x00000800u
#define RUNTIME_STACK_COUNT 12u
#define RW_CL_DATAZ_ADDR SDRAM_ADDR(0x000A6000u) /* MSG_POOL, BRIDGE_Buffer, ... */
#define RW_RAM1_ADDR SDRAM_ADDR(0x00150000u)     /* application data */
// Area of the external RAM self-test.
#define HW_RAM_AREA_START SDRAM_ADDR(0x00000000u)
#define HW_RAM_AREA_END SDRAM_ADDR(0x00FFFFF8u)

// Runtime task stacks by order: BRIDGE, FAULT, ADR MG, TRACKER, TP MG, PROM,
// PROCESS, PDATA, MEASURE, DISPLAY, DIAG, Hardware.
#define RUNTIME_STACK_ADDR(i) (RUNTIME_STACKS_ADDR + (uint32_t)(i)*RUNTIME_STACK_SIZE)

// FRAM bytes of the stored security settings (the runtime's record of the
// KWP2000 level secrets, the unlock and tool key secrets and the access
// passwords' tables: CL_Library/storage/CL_Secrets.h); the diagnostic
// server opens them only at access level 5.
#define SECURITY_SETTINGS_FRAM_ADDR 0xFF000680u
#define SECURITY_SETTINGS_FRAM_SIZE 0x100u
