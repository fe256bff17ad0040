// CRC unit model: the standard CRC-32 of polynomial 0x04C11DB7 over 32-bit
// words, most significant bit first, from 0xFFFFFFFF without final XOR;
// CR.RESET starts again.
#include <gtest/gtest.h>

#include <vector>

#include "sim/sim.h"
#include "stm32f4/crc.h"

namespace {

uint32_t crc_of(const std::vector<uint32_t>& words) {
  CRC->CR = CRC_CR_RESET;
  for (uint32_t w : words) CRC->DR = w;
  return CRC->DR;
}

// Published values of this CRC (CRC-32/MPEG-2 fed with whole words), and
// its residue: a message followed by its own CRC gives 0.
TEST(CrcModel, GivesThePublishedWordCrcsAndResidue) {
  sim::power_on({});
  EXPECT_EQ(crc_of({0x00000000u}), 0xC704DD7Bu);
  EXPECT_EQ(crc_of({0x12345678u}), 0xDF8A8A2Bu);
  EXPECT_EQ(crc_of({0xFFFFFFFFu}), 0x00000000u);
  for (const std::vector<uint32_t>& m : {std::vector<uint32_t>{0x31323334u, 0x35363738u},
                                         std::vector<uint32_t>{0xDEADBEEFu, 0x01020304u, 0x80000000u}}) {
    std::vector<uint32_t> with_crc = m;
    with_crc.push_back(crc_of(m));
    EXPECT_EQ(crc_of(with_crc), 0u) << std::hex << m[0];
  }
  CRC->CR = CRC_CR_RESET;
  EXPECT_EQ(uint32_t(CRC->DR), 0xFFFFFFFFu);
  sim::power_off();
}

} // namespace
