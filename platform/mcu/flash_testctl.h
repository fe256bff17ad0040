// Test controls of the flash interface model: erase busy times by sector
// size, the sectors erased since power-on, injected write-protection
// errors, the count of program operations and the stored brown-out level.
#pragma once

#include <cstdint>
#include <vector>

namespace flash_test {

// Busy time of a sector erase by sector size (defaults: 16 KiB 30 ms,
// 64 KiB 60 ms, 128 KiB 120 ms) and of a program operation (16 us).
void set_erase_time_ms(uint32_t k16, uint32_t k64, uint32_t k128);
// Sectors erased since power-on, in order.
const std::vector<int>& erased_sectors();
void clear_erased_sectors();
// The next n program/erase operations end with a write-protection error.
void fail_next_operations(uint32_t n);
uint32_t programs_done();
uint8_t option_bor_level(); // persistent BOR bits (OPTCR bits 3:2)

} // namespace flash_test
