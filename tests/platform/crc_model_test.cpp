// CRC unit model: the standard CRC-32 of polynomial 0x04C11DB7 over 32-bit
// words, most significant bit first, from 0xFFFFFFFF without final XOR;
// CR.RESET starts again.
#include <gtest/gtest.h>

#include <vector>

#include "sim/sim.h"
#include "stm32f4/crc.h"

namespace {

// Reference: the same CRC over the bytes of each word, high byte first.
uint32_t reference(const std::vector<uint32_t>& words) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t w : words)
    for (int b = 3; b >= 0; --b) {
      crc ^= uint32_t((w >> (8 * b)) & 0xFF) << 24;
      for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
  return crc;
}

TEST(CrcModel, GivesTheStandardWordCrcForATableOfVectors) {
  sim::power_on({});
  struct Case {
    std::vector<uint32_t> words;
    uint32_t expect;
  } cases[] = {
      {{0x00000000u}, 0xC704DD7Bu},
      {{0xFFFFFFFFu}, 0x00000000u},
      {{0x31323334u, 0x35363738u}, reference({0x31323334u, 0x35363738u})},
      {{0xDEADBEEFu, 0x01020304u, 0x80000000u}, reference({0xDEADBEEFu, 0x01020304u, 0x80000000u})},
  };
  for (auto& c : cases) {
    CRC->CR = CRC_CR_RESET;
    for (uint32_t w : c.words) CRC->DR = w;
    EXPECT_EQ(uint32_t(CRC->DR), c.expect);
  }
  CRC->CR = CRC_CR_RESET;
  EXPECT_EQ(uint32_t(CRC->DR), 0xFFFFFFFFu);
  sim::power_off();
}

} // namespace
