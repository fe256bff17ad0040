// The CRC-32 of the shared data areas' signatures as a peer computes it
// from the protocol's description: the table of 0x04C11DB7 built most
// significant bit first, applied least significant byte first, from 0,
// without final XOR.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sda_peer {

inline uint32_t crc32(const uint8_t* d, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ d[i]) & 0xFFu] ^ (c >> 8);
  return c;
}

} // namespace sda_peer
