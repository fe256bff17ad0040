// Address checks used before CRC runs and copies over memory: a range must
// lie in the internal flash, the internal SRAM or the SDRAM; an address must
// have the given alignment.
#pragma once

#include <stdint.h>

int32_t address_check_valid(uint32_t address, uint32_t size);
int32_t address_check_alignment(uint32_t address, uint32_t alignment);
