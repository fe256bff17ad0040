/* Firmware RAM of a host executable: the initialised data (.data), the
   zero-initialised data (.bss) and the constructor table (.init_array) of
   the firmware objects (the fw_* object libraries) in output sections of
   their own, bounded by symbols, so that the simulator can give the firmware
   fresh RAM at every power-on of a board, as the board's run-time start-up
   does: initial data copied, the rest zeroed, constructors run. Added to the
   default linker script (INSERT). */
SECTIONS
{
  .fw_init_array : ALIGN(8)
  {
    __fw_init_array_start = .;
    KEEP(*/fw_*.dir/*(.init_array))
    __fw_init_array_end = .;
  }
} INSERT AFTER .init_array;

SECTIONS
{
  .fw_data : ALIGN(64)
  {
    __fw_data_start = .;
    */fw_*.dir/*(.data .data.*)
    . = ALIGN(8);
    __fw_data_end = .;
  }
} INSERT AFTER .data;

SECTIONS
{
  .fw_bss : ALIGN(64)
  {
    __fw_bss_start = .;
    */fw_*.dir/*(.bss .bss.* COMMON)
    . = ALIGN(8);
    __fw_bss_end = .;
  }
} INSERT AFTER .bss;
