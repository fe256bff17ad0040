// CRC-32 of the processor's CRC unit (polynomial 0x04C11DB7, whole 32-bit
// words, most significant bit first, from 0xFFFFFFFF, no final XOR), for
// tests that build images the firmware checks with that unit. The unit's
// model is held to the published values in tests/platform/crc_model_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace test {

inline uint32_t word_crc32(const uint32_t* words, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= words[i];
    for (int b = 0; b < 32; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

} // namespace test
