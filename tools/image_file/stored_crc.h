// The firmware's CRCs as the stored images carry them (each from the
// caller's start value, no final XOR): CRC-8 of the reflected 0x4D, CRC-16
// of the reflected 0x1021, and the CRC-32 of the 0x04C11DB7 table built
// most-significant-bit first and stepped from the low byte (the pairing of
// the firmware's CRC helpers, which matches no published CRC-32).
#pragma once

#include <cstdint>

namespace image_file {

uint8_t crc8(const uint8_t* data, uint32_t length, uint8_t start);
uint16_t crc16(const uint8_t* data, uint32_t length, uint16_t start);
uint32_t crc32(const uint8_t* data, uint32_t length, uint32_t start);

} // namespace image_file
