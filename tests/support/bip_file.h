// A binary parameter file ("KXBP") as a tester handles it: little-endian
// fields, the runtime's CRC-16 and the renewal of every CRC after a change.
// Written from the stored layout: a 24-byte header, the information area
// at 24 (338 bytes), the parameter area at 362 (its CRC, the section mask,
// the model string, a table of 8 bytes per section, the sections' data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bip_test {

constexpr size_t kParamArea = 362;

// CRC-16 of the runtime: reflected polynomial 0x1021, from `start`, no final XOR.
inline uint16_t crc16(const uint8_t* p, size_t n, uint16_t start = 0x1021) {
  uint16_t crc = start;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
  }
  return crc;
}
inline uint16_t rd16(const std::vector<uint8_t>& v, size_t at) { return uint16_t(v[at] | v[at + 1] << 8); }
inline uint32_t rd32(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}
inline void wr16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}

// Where section `n`'s data lie in the file (0 when the file has no such section).
inline size_t section_at(const std::vector<uint8_t>& f, unsigned n) {
  const uint16_t mask = rd16(f, kParamArea + 2);
  if (!(mask & (1u << n))) return 0;
  const int k = __builtin_popcount(mask & ((1u << n) - 1u) & 0xFFFEu);
  return kParamArea + rd32(f, kParamArea + 36 + 8 * k);
}

// Renews every CRC of a file in the stored layout.
inline void protect(std::vector<uint8_t>& f) {
  const uint16_t mask = rd16(f, kParamArea + 2);
  const int n = __builtin_popcount(mask);
  for (int k = 0; k < n; ++k) {
    const size_t e = kParamArea + 36 + 8 * k, at = kParamArea + rd32(f, e), len = rd16(f, e + 4);
    if (at + len <= f.size()) wr16(f, e + 6, crc16(&f[at], len)); // a section outside keeps its CRC
  }
  wr16(f, kParamArea, crc16(&f[kParamArea + 2], 34 + 8 * n));
  wr16(f, 16 + 2, crc16(&f[kParamArea], f.size() - kParamArea));
  wr16(f, 8 + 2, crc16(&f[24], 338));
  wr16(f, 4, crc16(&f[6], 18));
}

} // namespace bip_test
