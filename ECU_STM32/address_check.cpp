// Address checks: a range must lie in the internal flash (as large as the
// device's flash-size register says), the internal SRAM (the firmware's
// static data included, stm32f4/memory_map.h) or the external SDRAM. Reads
// the flash-size register.
#include "address_check.h"

#include "stm32f427.h"

int32_t address_check_valid(uint32_t address, uint32_t size) {
  if (size == 0) return -10;
  uint64_t last = uint64_t(address) + size - 1;
  auto inside = [&](uint32_t base, uint32_t bytes) { return address >= base && last < uint64_t(base) + bytes; };
  uint32_t flash_bytes = uint32_t(uint16_t(FLASH_SIZE_REG)) * 1024u;
  if (inside(FLASH_BASE_ADDR, flash_bytes) || inside(SRAM_BASE_ADDR, SRAM_SIZE_BYTES) ||
      inside(SDRAM_BASE_ADDR, SDRAM_SIZE_BYTES))
    return 0;
  // The firmware's static data where the host keeps them (in SRAM on the board).
  if (host_static_data_contains && host_static_data_contains(address, size)) return 0;
  return -1;
}

int32_t address_check_alignment(uint32_t address, uint32_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return -10;
  return (address % alignment) ? -1 : 0;
}
