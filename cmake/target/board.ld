/* Link of an image for the job computer's board (STM32F427, 2 MiB flash,
   192 KiB SRAM, 16 MiB SDRAM on the memory controller's first SDRAM bank).

   The memory map (docs/platform.md, "The image on the board"):
   - flash: the boot loader (sector 0) and the parameter sector (sector 1)
     lie outside the image; the image from 0x08008000: vector table, code,
     constants, the initial data of every RAM area;
   - SRAM: the start-up result word and its reserved word (0x20000000),
     board data RW_BLIB (board library: Lib_Interface, ECU_STM32,
     KWP_STM32) up to the three board task stacks (0x2000F000), kernel
     data RW_CMX (0x20010000, the kernel port CMX_STM32) up to the
     standard library's heap Heap_Mem (0x20013000) and the main stack
     Stack_Mem whose top is the initial stack pointer (0x20016000),
     runtime data RW_IRAM1 (0x20016000, runtime library, stack, faults and
     application) up to the fixed-block pool areas (0x20028000), and the
     runtime RAM self-test's words in the last 32 bytes;
   - SDRAM: save_sector (0xC0000000, 128 KiB), calibration_field_slave
     (0xC0020000), the twelve runtime task stacks (0xC00A0000, 2 KiB
     each), the runtime's buffers RW_CL_DATAZ (0xC00A6000: MSG_POOL,
     BRIDGE_Buffer, the large runtime tables and the board library's
     large zero-initialised tables listed below) and the
     application's zero-initialised data RW_RAM1 (0xC0150000, UserApp and
     WS_IO).
   The areas that the code reaches by a fixed address (the headers
   memory_map_board.h, cmx_memory_map.h, CL_Memory.h) are reserved here as
   NOLOAD sections at those addresses; the linked areas fill the regions
   between them. Every address is checked against the headers' values
   (absolute symbols map_*, platform/chip/memory_map_symbols_chip.cpp), and
   a region that overflows fails the link. */
ENTRY(Reset_Handler)

MEMORY
{
  FLASH_APP (rx)      : ORIGIN = 0x08008000, LENGTH = 0x001F8000
  RESULT_WORD (rw)    : ORIGIN = 0x20000000, LENGTH = 0x00000008
  RW_BLIB (rw)        : ORIGIN = 0x20000008, LENGTH = 0x0000EFF8
  BOARD_STACKS (rw)   : ORIGIN = 0x2000F000, LENGTH = 0x00001000
  RW_CMX (rw)         : ORIGIN = 0x20010000, LENGTH = 0x00003000
  HEAP_MEM (rw)       : ORIGIN = 0x20013000, LENGTH = 0x00002000
  STACK_MEM (rw)      : ORIGIN = 0x20015000, LENGTH = 0x00001000
  RW_IRAM1 (rw)       : ORIGIN = 0x20016000, LENGTH = 0x00012000
  POOL_AREAS (rw)     : ORIGIN = 0x20028000, LENGTH = 0x00007FE0
  SELFTEST_WORDS (rw) : ORIGIN = 0x2002FFE0, LENGTH = 0x00000020
  SAVE_SECTOR (rw)    : ORIGIN = 0xC0000000, LENGTH = 0x00020000
  CAL_SLAVE (rw)      : ORIGIN = 0xC0020000, LENGTH = 0x00080000
  TASK_STACKS (rw)    : ORIGIN = 0xC00A0000, LENGTH = 0x00006000
  RW_CL_DATAZ (rw)    : ORIGIN = 0xC00A6000, LENGTH = 0x000AA000
  RW_RAM1 (rw)        : ORIGIN = 0xC0150000, LENGTH = 0x00EB0000
}

SECTIONS
{
  /* ---------------------------------------------------------------- flash */
  .isr_vector : { KEEP(*(.rodata.__Vectors .data.rel.ro.__Vectors)) } > FLASH_APP

  .text :
  {
    *(.text .text.* .gnu.linkonce.t.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    *(.rodata .rodata.* .gnu.linkonce.r.*)
    *(.data.rel.ro .data.rel.ro.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    . = ALIGN(4);
  } > FLASH_APP
  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > FLASH_APP
  .ARM.exidx : { __exidx_start = .; *(.ARM.exidx* .gnu.linkonce.armexidx.*) __exidx_end = .; } > FLASH_APP

  /* The run-time entry's tables (platform/chip/runtime_entry_chip.cpp). */
  .runtime_tables : ALIGN(4)
  {
    __copy_table_start = .;
    LONG(LOADADDR(.rw_blib)) LONG(ADDR(.rw_blib)) LONG(ADDR(.rw_blib) + SIZEOF(.rw_blib))
    LONG(LOADADDR(.rw_cmx)) LONG(ADDR(.rw_cmx)) LONG(ADDR(.rw_cmx) + SIZEOF(.rw_cmx))
    LONG(LOADADDR(.rw_iram1)) LONG(ADDR(.rw_iram1)) LONG(ADDR(.rw_iram1) + SIZEOF(.rw_iram1))
    __copy_table_end = .;
    __zero_table_start = .;
    LONG(ADDR(.rw_blib_bss)) LONG(ADDR(.rw_blib_bss) + SIZEOF(.rw_blib_bss))
    LONG(ADDR(.rw_cmx_bss)) LONG(ADDR(.rw_cmx_bss) + SIZEOF(.rw_cmx_bss))
    LONG(ADDR(.rw_iram1_bss)) LONG(ADDR(.rw_iram1_bss) + SIZEOF(.rw_iram1_bss))
    LONG(ADDR(.rw_cl_dataz)) LONG(ADDR(.rw_cl_dataz) + SIZEOF(.rw_cl_dataz))
    LONG(ADDR(.rw_ram1)) LONG(ADDR(.rw_ram1) + SIZEOF(.rw_ram1))
    __zero_table_end = .;
  } > FLASH_APP

  /* ---------------------------------------------------------------- SDRAM */
  .save_sector (NOLOAD) : { save_sector_area = .; . += LENGTH(SAVE_SECTOR); } > SAVE_SECTOR
  .calibration_field_slave (NOLOAD) : { calibration_field_slave_area = .; . += LENGTH(CAL_SLAVE); } > CAL_SLAVE
  .runtime_task_stacks (NOLOAD) : { runtime_task_stacks_area = .; . += LENGTH(TASK_STACKS); } > TASK_STACKS
  .msg_pool (NOLOAD) : { msg_pool_area = .; . += map_BRIDGE_BUFFER_ADDR - map_MSG_POOL_ADDR; } > RW_CL_DATAZ
  .bridge_buffer (NOLOAD) : { bridge_buffer_area = .; . += map_BRIDGE_BUFFER_END - map_BRIDGE_BUFFER_ADDR; } > RW_CL_DATAZ
  .rw_cl_dataz (NOLOAD) : ALIGN(8) {
    rw_cl_dataz_tables = .;
    /* the large runtime tables: partner channel images, the pool's data
       descriptors and soft-key objects, the process-data tables, the
       stack's bus records, the parameter sector's start-up copies */
    *(.bss.HW_PartnerInpChannel .bss.HW_PartnerOutChannel)
    *(.bss.OP_DataDescriptor .bss.OP_SoftkeyObjects)
    *(.bss.PDAT_ThresholdValue .bss.PDAT_TimerValue .bss.*PDAT_OldValue*)
    *(.bss.PDAT_MeasurementCommand .bss.PDAT_CounterValue)
    *(.bss.*g_bus_records*)
    *(.bss.*g_mirror_image* .bss.*g_mirror_now*)
    /* the managed memory's block table, the hardware exchange's
       configuration, the diagnostic server's request packet, the transmit
       rings' satellite records, the alarm and partner-fault tables, the
       diagnostic routines' and the pool check's work buffers */
    *(.bss.BRIDGE_BAT .bss.HW_ExtConfig .bss.BRIDGE_kwp_server .bss.*g_sat*)
    *(.bss.ALARM_Parameters .bss.DTC_partner)
    /* the auxiliary functions' records, emulation states and assignment table */
    *(.bss.AUX_IsolibFunction .bss.AUX_Event .bss.AUX_AssignTable .bss.*aux_save_image*)
    *(.bss.*pin_records*rec* .bss.*OP_CheckMemoryData*block*)
    /* the board library's large tables (its data region keeps room for
       the rest): the connector tables, the frequency inputs' channel
       states, the parameter sector's check copy, the diagnostic server's
       memory and parameter-block work buffers */
    *(.bss.io_config_t .bss.freq_t .bss.*g_other_copy)
    *(.bss.*kwp_bs*7g_blockE .bss.*13g_stage_wordsE)
    . = ALIGN(4);
  } > RW_CL_DATAZ
  .rw_ram1 (NOLOAD) : ALIGN(8) {
    rw_ram1_start = .;
    /* the application's zero-initialised data (the work modes, the
       received work-mode file, the settings record diag, ...) */
    *UserApp[/]*(.bss .bss.* COMMON)
    *WS_IO[/]*(.bss .bss.* COMMON)
    . = ALIGN(4);
  } > RW_RAM1

  /* ----------------------------------------------------------------- SRAM */
  .startup_result (NOLOAD) : { startup_result_word = .; . += LENGTH(RESULT_WORD); } > RESULT_WORD

  .rw_blib : ALIGN(4) {
    rw_blib_start = .;
    *Lib_Interface[/]*(.data .data.*)
    *ECU_STM32[/]*(.data .data.*)
    *KWP_STM32[/]*(.data .data.*)
    *platform[/]chip[/]*(.data .data.*)
    . = ALIGN(4);
  } > RW_BLIB AT> FLASH_APP
  .rw_blib_bss (NOLOAD) : ALIGN(4) {
    *Lib_Interface[/]*(.bss .bss.* COMMON)
    *ECU_STM32[/]*(.bss .bss.* COMMON)
    *KWP_STM32[/]*(.bss .bss.* COMMON)
    *platform[/]chip[/]*(.bss .bss.* COMMON)
    . = ALIGN(4);
  } > RW_BLIB
  .board_task_stacks (NOLOAD) : { board_task_stacks_area = .; . += map_BOARD_STACKS_END - map_BOARD_STACKS_ADDR; } > BOARD_STACKS

  .rw_cmx : ALIGN(4) { rw_cmx_start = .; *CMX_STM32[/]*(.data .data.*) . = ALIGN(4); } > RW_CMX AT> FLASH_APP
  .rw_cmx_bss (NOLOAD) : ALIGN(4) { *CMX_STM32[/]*(.bss .bss.* COMMON) . = ALIGN(4); } > RW_CMX
  .heap_mem (NOLOAD) : { Heap_Mem = .; __heap_base = .; end = .; . += LENGTH(HEAP_MEM); __heap_limit = .; } > HEAP_MEM
  .stack_mem (NOLOAD) : { Stack_Mem = .; . += LENGTH(STACK_MEM); __initial_sp = .; } > STACK_MEM

  .rw_iram1 : ALIGN(4) { rw_iram1_start = .; *(.data .data.*) . = ALIGN(4); } > RW_IRAM1 AT> FLASH_APP
  .rw_iram1_bss (NOLOAD) : ALIGN(4) { *(.bss .bss.* COMMON) . = ALIGN(4); } > RW_IRAM1
  .pool_areas (NOLOAD) : { pool_areas_area = .; . += map_POOL_AREAS_END - map_POOL_AREAS_ADDR; } > POOL_AREAS
  .selftest_words (NOLOAD) : { selftest_words_area = .; . += LENGTH(SELFTEST_WORDS); } > SELFTEST_WORDS

  /DISCARD/ : { *(.ARM.attributes) *(.comment) *(.note.*) }
}

/* Every region and reserved area where the headers put it. */
ASSERT(ORIGIN(FLASH_APP) == map_APP_IMAGE_ADDR && ADDR(.isr_vector) == map_APP_IMAGE_ADDR, "image start")
ASSERT(ORIGIN(RESULT_WORD) == map_STARTUP_RESULT_ADDR, "start-up result word")
ASSERT(ORIGIN(RW_BLIB) == map_RW_BLIB_ADDR, "RW_BLIB start")
ASSERT(ORIGIN(BOARD_STACKS) == map_BOARD_STACKS_ADDR && ORIGIN(RW_BLIB) + LENGTH(RW_BLIB) == map_BOARD_STACKS_ADDR, "board task stacks")
ASSERT(map_BOARD_STACKS_END <= ORIGIN(RW_CMX), "board task stacks overlap RW_CMX")
ASSERT(ORIGIN(RW_CMX) == map_RW_CMX_ADDR && ORIGIN(HEAP_MEM) == map_HEAP_MEM_ADDR, "RW_CMX and Heap_Mem")
ASSERT(ORIGIN(HEAP_MEM) + LENGTH(HEAP_MEM) == map_HEAP_LIMIT_ADDR, "Heap_Mem size")
ASSERT(ORIGIN(STACK_MEM) + LENGTH(STACK_MEM) == map_MAIN_STACK_TOP, "main stack top")
ASSERT(ORIGIN(RW_IRAM1) == map_RW_IRAM1_ADDR && ORIGIN(POOL_AREAS) == map_POOL_AREAS_ADDR, "RW_IRAM1 and pool areas")
ASSERT(map_POOL_AREAS_END <= ORIGIN(SELFTEST_WORDS) && ORIGIN(SELFTEST_WORDS) == map_RUNTIME_RAM_BUF_ADDR, "self-test words")
ASSERT(ORIGIN(SAVE_SECTOR) == map_SAVE_SECTOR_ADDR && ORIGIN(CAL_SLAVE) == map_CALIBRATION_FIELD_SLAVE_ADDR, "save sector, calibration field")
ASSERT(ORIGIN(TASK_STACKS) == map_RUNTIME_STACKS_ADDR && ORIGIN(TASK_STACKS) + LENGTH(TASK_STACKS) == map_RUNTIME_STACKS_END, "runtime task stacks")
ASSERT(ORIGIN(RW_CL_DATAZ) == map_RW_CL_DATAZ_ADDR && ADDR(.msg_pool) == map_MSG_POOL_ADDR, "RW_CL_DATAZ and MSG_POOL")
ASSERT(ADDR(.bridge_buffer) == map_BRIDGE_BUFFER_ADDR, "BRIDGE_Buffer")
ASSERT(ORIGIN(RW_RAM1) == map_RW_RAM1_ADDR && ORIGIN(RW_RAM1) + LENGTH(RW_RAM1) == map_SDRAM_END + 1, "RW_RAM1")
ASSERT(__Vectors == map_APP_IMAGE_ADDR, "vector table")
