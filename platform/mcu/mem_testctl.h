// Test controls of the board's memories as the memory tests reach them
// (stm32f4/mem_cell.h): faults planted in the internal SRAM or the SDRAM.
// Each holds until cleared or until the board is powered off. The firmware's
// other accesses do not see them: the faults are for the memory tests.
#pragma once

#include <cstdint>

namespace mcu {

// The bits of `mask` of the word at `addr` are stuck at the matching bits
// of `value` (a stuck cell; a stuck data line is one such word per test).
void mem_plant_stuck_bits(uint32_t addr, uint32_t mask, uint32_t value);
// Byte-address bit `bit` of the memory [base, base + size) (a bit of the
// offset inside it: the memory's own address line) is stuck low (shorted to
// ground): an access with the bit set reaches the cell without it.
void mem_plant_address_line(uint32_t base, uint32_t size, unsigned bit);
// Byte lane `lane` (0..3) of the memory [base, base + size) is dead: what
// is written to that byte of a word is lost.
void mem_plant_dead_lane(uint32_t base, uint32_t size, unsigned lane);
void mem_clear_faults();

} // namespace mcu
