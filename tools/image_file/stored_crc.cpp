// The firmware's CRCs as the stored images carry them (stored_crc.h).
#include "stored_crc.h"

#include <vector>

namespace image_file {

uint8_t crc8(const uint8_t* d, uint32_t n, uint8_t crc) {
  while (n--) {
    crc ^= *d++;
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? uint8_t((crc >> 1) ^ 0xB2u) : uint8_t(crc >> 1);
  }
  return crc;
}

uint16_t crc16(const uint8_t* d, uint32_t n, uint16_t crc) {
  while (n--) {
    crc = uint16_t(crc ^ *d++);
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? uint16_t((crc >> 1) ^ 0x8408u) : uint16_t(crc >> 1);
  }
  return crc;
}

uint32_t crc32(const uint8_t* d, uint32_t n, uint32_t crc) {
  // Table of 0x04C11DB7 most-significant-bit first, stepped from the low byte.
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256u; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
    return t;
  }();
  while (n--) crc = table[(crc ^ *d++) & 0xFFu] ^ (crc >> 8);
  return crc;
}

} // namespace image_file
