// Flash interface model (FLASH_ACR/KEYR/OPTKEYR/SR/CR/OPTCR): unlock key
// sequences, sector erase (SER/SNB/STRT) with its busy time, programming of
// the internal flash memory (which is the file-backed region at
// FLASH_BASE_ADDR), status and error flags, and the option bytes (brown-out
// level) kept in the board's nv folder.
#pragma once

#include <cstdint>

namespace mcu {

// A data write into the flash memory (what a store to a flash address does
// on the chip): programs when the interface is set up for it, else raises
// the programming error flags. Used by the peripheral library.
void flash_mem_write(uint32_t addr, uint32_t value, unsigned bytes);

// Sector geometry of the 2 MiB device: sector index 0..23 of an offset, and
// a sector's offset and size.
int flash_sector_of(uint32_t offset);
uint32_t flash_sector_offset(int sector);
uint32_t flash_sector_size(int sector);

} // namespace mcu
