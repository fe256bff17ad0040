// Memory map of the job computer's STM32F427 as the firmware addresses it.
// Internal flash, CCM and SRAM keep the chip's addresses, except in a
// program linked for a slot of a shared process (below; every host object
// of the gcc builds is compiled that way, and a process of its own is linked
// for the chip's addresses of these three). The SDRAM, the
// peripherals and the core's private peripheral bus use the addresses of
// the build's board: on the chip 0xC0000000 / 0x40000000 / 0xE0000000, on
// the host platform addresses below 2 GiB (the host's sanitizer keeps its
// shadow memory where the chip has its SDRAM). The firmware names every
// address of these regions through these constants only (directly or
// through Lib_Interface/memory_map_board.h). An address is a uint32_t; a
// pointer is made from it through uintptr_t (the registers' macros of
// stm32f4/*.h), which is exact on the chip and on the host alike, and also
// where the address is a value read at run time rather than a constant (a
// program linked for a slot, below).
#pragma once

#include <stdint.h>

#if !defined(BOARD_CHIP) && defined(HOST_SLOT_LINKED)
/* A program that shares its host process with others (platform/sim/
   can_hub_in_process_host.cpp) has regions of its own below 2 GiB, one
   set per slot (1..7), so that no region moves when the process hands
   over from one program to another. Its objects are compiled once for
   every slot: the slot's region bases are absolute symbols its shared
   object is linked with (cmake/ProgramSharedObjects.cmake; an executable
   of its own is linked with those of CMakeLists.txt), so the bases are
   values the code reads, not constant expressions. Internal flash,
   CCM and SRAM follow the chip's regions (slot 1 at the chip's addresses,
   each further slot after the one before: flash every 2 MiB, CCM every
   64 KiB, SRAM every 256 KiB), so that they keep the chip's order: flash
   below the serial flash's address window (ECU_STM32/iflash.h), CCM below
   SRAM, SRAM below the peripherals. The peripheral area, the core
   peripherals, the SDRAM and the task stacks lie in the slot's window
   (0x61000000 + (slot - 1) x 64 MiB), each at the same offsets inside the
   region as on the chip; the peripherals' second AHB follows the first
   directly so that the peripheral area fits 1 MiB. */
#ifdef __cplusplus
extern "C" {
#endif
extern const char host_slot_flash_base[];
extern const char host_slot_ccmram_base[];
extern const char host_slot_sram_base[];
extern const char host_slot_window[];
#ifdef __cplusplus
}
#endif
#define HOST_SLOT_WINDOW ((uint32_t)(uintptr_t)host_slot_window)
#define FLASH_BASE_ADDR ((uint32_t)(uintptr_t)host_slot_flash_base)
#define CCMRAM_BASE_ADDR ((uint32_t)(uintptr_t)host_slot_ccmram_base)
#define SRAM_BASE_ADDR ((uint32_t)(uintptr_t)host_slot_sram_base)
#define PERIPH_BASE_ADDR (HOST_SLOT_WINDOW + 0x00400000u)
#define PPB_BASE_ADDR (HOST_SLOT_WINDOW + 0x00500000u)
#define SDRAM_BASE_ADDR (HOST_SLOT_WINDOW + 0x00800000u)
#define PERIPH_SIZE_BYTES 0x00100000u
#define AHB2PERIPH_OFFSET 0x00080000u
#define SIGNATURE_PAGE_OFFSET 0x000F7A00u
#define FMC_REGS_OFFSET 0x000F8000u
#else
#define FLASH_BASE_ADDR 0x08000000u
#define CCMRAM_BASE_ADDR 0x10000000u
#define SRAM_BASE_ADDR 0x20000000u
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
#define AHB2PERIPH_OFFSET 0x10000000u
#define SIGNATURE_PAGE_OFFSET 0x0FFF7A00u /* the device signature page, host board only */
#define FMC_REGS_OFFSET 0x0FFF8000u       /* the memory controller's registers, host board only */
#endif
#define FLASH_SIZE_BYTES 0x00200000u /* 2 MiB */
#define CCMRAM_SIZE_BYTES 0x00010000u
#define SRAM_SIZE_BYTES 0x00030000u  /* 192 KiB */
#define SDRAM_SIZE_BYTES 0x01000000u /* 16 MiB */
#define PPB_SIZE_BYTES 0x00100000u

#define APB1PERIPH_BASE (PERIPH_BASE_ADDR + 0x00000000u)
#define APB2PERIPH_BASE (PERIPH_BASE_ADDR + 0x00010000u)
#define AHB1PERIPH_BASE (PERIPH_BASE_ADDR + 0x00020000u)
#define AHB2PERIPH_BASE (PERIPH_BASE_ADDR + AHB2PERIPH_OFFSET)

/* Address of SDRAM byte `off` (chip address 0xC0000000 + off). */
#define SDRAM_ADDR(off) (SDRAM_BASE_ADDR + (uint32_t)(off))

/* The firmware's static data (.data, .bss), which the board's linker places
   in the internal SRAM, lie in the host program's own data segment: there
   host_static_data_contains (host platform, platform/sim/fresh_ram_host.cpp)
   answers 1 for a range inside them. It is absent (null) on the board,
   where the SRAM's range covers them. */
#ifdef __cplusplus
extern "C" {
#endif
int host_static_data_contains(uint32_t address, uint32_t size) __attribute__((weak));
#ifdef __cplusplus
}
#endif
