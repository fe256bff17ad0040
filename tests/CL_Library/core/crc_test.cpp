// CRC helpers: vectors whose expected values come from the definitions
// (CRC-8 of the reflected polynomial 0x4D, CRC-16 of the reflected 0x1021,
// CRC-32 of the table of 0x04C11DB7 built most-significant-bit first with
// the least-significant-first update; start values from the caller, no
// final XOR), computed apart from the code under test; length limits, null
// data and the verify forms.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CL_Crc.h"
#include "CL_Fault.h"
#include "support/task_runner.h"

namespace {

std::vector<uint8_t> bytes(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }
std::vector<uint8_t> counting(size_t n, uint8_t mul = 1, uint8_t add = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * mul + add);
  return v;
}

struct Vector {
  const char* name;
  std::vector<uint8_t> data;
  uint32_t start;
  uint32_t crc8, crc16, crc32;
};

const std::vector<Vector>& vectors() {
  static const std::vector<Vector> v = {
      {"abc from 0", bytes("abc"), 0, 0xF2, 0x58E9, 0xF5D3E796u},
      {"123456789 from 0 (CRC-16/KERMIT check value)", bytes("123456789"), 0, 0x84, 0x2189, 0xF014556Bu},
      {"63 counting bytes from 0", counting(63), 0, 0x87, 0x6FE4, 0x22F2C41Fu},
  };
  return v;
}

class Crc : public ::testing::Test {
protected:
  test::TaskRunner& runner() { return runner_; }
  test::TaskRunner runner_;
};

TEST_F(Crc, VectorsFromTheDefinitions) {
  for (const Vector& v : vectors()) {
    SCOPED_TRACE(v.name);
    uint8_t c8 = 0;
    uint16_t c16 = 0;
    uint32_t c32 = 0;
    runner().in_task([&] {
      c8 = CRC8_CalculateChecksum(v.data.data(), uint8_t(v.data.size()), uint8_t(v.start));
      c16 = CRC16_CalculateChecksum(v.data.data(), uint16_t(v.data.size()), uint16_t(v.start));
      c32 = CRC32_CalculateChecksum(v.data.data(), uint32_t(v.data.size()), v.start);
    });
    EXPECT_EQ(c8, v.crc8);
    EXPECT_EQ(c16, v.crc16);
    EXPECT_EQ(c32, v.crc32);
  }
}

TEST_F(Crc, StartValueIsTheCallersAndNoFinalXorIsApplied) {
  const auto abc = bytes("abc"), nine = bytes("123456789");
  const uint8_t zero = 0;
  uint16_t c16 = 0, k16 = 0;
  uint8_t c8 = 0, z8 = 0;
  uint32_t c32 = 0, z32 = 0, chained = 0, whole = 0;
  uint16_t z16 = 0;
  runner().in_task([&] {
    c16 = CRC16_CalculateChecksum(abc.data(), 3, 0x1021);
    k16 = CRC16_CalculateChecksum(nine.data(), 9, 0xFFFF);
    c8 = CRC8_CalculateChecksum(nine.data(), 9, 0xFF);
    c32 = CRC32_CalculateChecksum(nine.data(), 9, 0xFFFFFFFFu);
    z8 = CRC8_CalculateChecksum(&zero, 1, 0x5A);
    z16 = CRC16_CalculateChecksum(&zero, 1, 0x1234);
    z32 = CRC32_CalculateChecksum(&zero, 1, 0x12345678u);
    // a CRC continued from a partial result equals the CRC of the whole
    chained = CRC32_CalculateChecksum(nine.data() + 4, 5, CRC32_CalculateChecksum(nine.data(), 4, 0));
    whole = CRC32_CalculateChecksum(nine.data(), 9, 0);
  });
  EXPECT_EQ(c16, 0x949F);
  EXPECT_EQ(k16, 0x6F91);
  EXPECT_EQ(c8, 0x27);
  EXPECT_EQ(c32, 0x8152A388u);
  EXPECT_EQ(z8, 0xFF);
  EXPECT_EQ(z16, 0x77B5);
  EXPECT_EQ(z32, 0xC6AEC409u);
  EXPECT_EQ(chained, whole);
  EXPECT_NE(CRC32_Table[1], 0x77073096u) << "not the reflected standard table";
  EXPECT_EQ(CRC32_Table[1], 0x04C11DB7u);
}

TEST_F(Crc, LengthsAtAndBeyondTheirLimits) {
  const auto big = counting(0x4000, 7, 3);
  struct Row {
    const char* name;
    std::function<uint32_t()> call;
    uint32_t expected;
    bool refused;
  };
  const std::vector<Row> rows = {
      {"CRC-8 over 63 bytes", [&] { return uint32_t(CRC8_CalculateChecksum(big.data(), 63, 0)); }, 0xB2, false},
      {"CRC-8 over 64 bytes", [&] { return uint32_t(CRC8_CalculateChecksum(big.data(), 64, 0x11)); }, 0x11, true},
      {"CRC-8 over 0 bytes", [&] { return uint32_t(CRC8_CalculateChecksum(big.data(), 0, 0x22)); }, 0x22, true},
      {"CRC-16 over 0x3FFF bytes", [&] { return uint32_t(CRC16_CalculateChecksum(big.data(), 0x3FFF, 0)); }, 0xD3AB,
       false},
      {"CRC-16 over 0x4000 bytes", [&] { return uint32_t(CRC16_CalculateChecksum(big.data(), 0x4000, 0x33)); }, 0x33,
       true},
      {"CRC-32 over 0x3FFF bytes", [&] { return CRC32_CalculateChecksum(big.data(), 0x3FFF, 0); }, 0xB9204BBCu, false},
      {"CRC-32 over 0x1000000 bytes", [&] { return CRC32_CalculateChecksum(big.data(), 0x1000000, 0x44); }, 0x44, true},
      {"CRC-32 of null data", [&] { return CRC32_CalculateChecksum(nullptr, 4, 0x55); }, 0x55, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint32_t got = 0;
    uint8_t status = 0;
    uint32_t env2 = 0;
    runner().in_task([&] {
      Fault_InitValues();
      got = r.call();
      status = Fault__BadParameterInFctCall.pValue->Status;
      env2 = Fault__BadParameterInFctCall.pValue->Env2;
    });
    EXPECT_EQ(got, r.expected);
    EXPECT_EQ(status == SETFAULT, r.refused);
    if (r.refused) {
      EXPECT_EQ(env2, std::string(r.name).find("null") != std::string::npos ? 1u : 2u);
    }
  }
}

TEST_F(Crc, VerifyFormsCompareAndRefuseBadParameters) {
  const auto abc = bytes("abc");
  int8_t r[7];
  runner().in_task([&] {
    r[0] = CRC8_VerifyDataIntegrity(abc.data(), 3, 0, 0xF2);
    r[1] = CRC8_VerifyDataIntegrity(abc.data(), 3, 0, 0xF3);
    r[2] = CRC16_VerifyDataIntegrity(abc.data(), 3, 0x1021, 0x949F);
    r[3] = CRC16_VerifyDataIntegrity(abc.data(), 3, 0, 0x949F);
    r[4] = CRC32_VerifyDataIntegrity(abc.data(), 3, 0, 0xF5D3E796u);
    r[5] = CRC8_VerifyDataIntegrity(abc.data(), 64, 0, 0);
    r[6] = CRC32_VerifyDataIntegrity(nullptr, 3, 0, 0);
  });
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], -1);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(r[3], -1);
  EXPECT_EQ(r[4], 0);
  EXPECT_EQ(r[5], -1);
  EXPECT_EQ(r[6], -1);
}

} // namespace
