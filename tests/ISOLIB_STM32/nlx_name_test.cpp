// NAME encoding, decoding and priority order of the ISOBUS stack: a table
// of NAMEs encoded and decoded field by field (and checked against the
// system's _NAME bit fields), and the comparison from byte 7 down.
#include <gtest/gtest.h>

#include <cstring>

#include "CL_Name.h"
#include "nlx_name.h"
#include "support/param_names.h"

namespace {

struct NameCase {
  uint16_t man;
  uint16_t device_type;
  uint16_t serial;
  uint8_t ig, dc, dci, fn, fi, ei;
  cbool sc;
  const char* what;
};

const NameCase kNames[] = {
    {0x0171, 0, 0, 2, 6, 0, 128, 0, 0, 1, "the sprayer"},
    {0x0171, 0x1FF, 0xFFF, 7, 0x7F, 0xF, 255, 31, 7, 1, "every field at its maximum"},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "all zero"},
    {0x7FF, 0x155, 0xAAA, 5, 0x2A, 0x5, 0x81, 0x15, 5, 0, "alternating bits"},
    {0x0001, 0x100, 0x001, 1, 1, 1, 1, 1, 1, 1, "lowest bit of every field"},
};

class NameRoundTrip : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRoundTrip, DecodesEveryFieldItEncoded) {
  const NameCase c = GetParam();
  uint8_t bytes[8];
  nlx_Name_encode(bytes, c.man, c.device_type, c.serial, c.ig, c.dc, c.dci, c.fn, c.fi, c.ei, c.sc);
  nlx_Name n;
  nlx_Name_Name_constructor(&n);
  nlx_Name_set(&n, bytes);
  EXPECT_EQ(n.manufacturer_code, c.man);
  EXPECT_EQ(n.nlx_device_type, c.device_type);
  EXPECT_EQ(n.nlx_serial_number, c.serial);
  EXPECT_EQ(n.id, uint32_t(c.device_type) << 12 | c.serial);
  EXPECT_EQ(n.industry_group, c.ig);
  EXPECT_EQ(n.device_class, c.dc);
  EXPECT_EQ(n.device_class_instance, c.dci);
  EXPECT_EQ(n.function, c.fn);
  EXPECT_EQ(n.function_instance, c.fi);
  EXPECT_EQ(n.ecu_instance, c.ei);
  EXPECT_EQ(n.self_configurable_address, c.sc);
  EXPECT_EQ(bytes[6] & 1u, 0u) << "reserved bit is sent as 0";
  EXPECT_TRUE(nlx_Name_is_equal(&n, bytes));

  // The same 8 bytes read through the system's NAME union.
  _NAME sys;
  std::memcpy(sys._Array, bytes, 8);
  EXPECT_EQ(sys._All_Fields.ManufacturerCode, c.man);
  EXPECT_EQ(sys._All_Fields.IdentityNumber, n.id);
  EXPECT_EQ(sys._All_Fields.Function, c.fn);
  EXPECT_EQ(sys._All_Fields.DeviceClass, c.dc);
  EXPECT_EQ(sys._All_Fields.IndustryGroup, c.ig);
  EXPECT_EQ(sys._All_Fields.SelfConfAddress, uint64_t(c.sc));
}

INSTANTIATE_TEST_SUITE_P(Table, NameRoundTrip, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& i) { return test::words_to_name(i.param.what); });

TEST(NameRecord, ConstructorMeansNotKnown) {
  nlx_Name n;
  std::memset(&n, 0, sizeof n);
  nlx_Name_Name_constructor(&n);
  const uint8_t ff[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(nlx_Name_is_equal(&n, ff));
  EXPECT_EQ(n.device_class, 127);
  EXPECT_EQ(n.device_class_instance, 15);
  EXPECT_EQ(n.ecu_instance, 7);
  EXPECT_EQ(n.function, 255);
  EXPECT_EQ(n.function_instance, 31);
  EXPECT_EQ(n.industry_group, 7);
  EXPECT_EQ(n.manufacturer_code, 2047);
  EXPECT_EQ(n.nlx_device_type, 511);
  EXPECT_EQ(n.self_configurable_address, 0);
}

struct CompareCase {
  uint8_t a[8];
  uint8_t b[8];
  uint8_t expected;
};

TEST(NameCompare, SmallerNameWinsFromByte7Down) {
  const CompareCase cases[] = {
      // Differ only in byte 7: the smaller byte 7 wins whatever the lower bytes.
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10}, {0, 0, 0, 0, 0, 0, 0, 0x11}, 0},
      {{0, 0, 0, 0, 0, 0, 0, 0x11}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10}, 2},
      // Equal upper bytes: byte 0 decides.
      {{1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 3, 4, 5, 6, 7, 8}, 0},
      {{3, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 3, 4, 5, 6, 7, 8}, 2},
      // Unsigned: 0x80 is above 0x7F.
      {{0, 0, 0, 0, 0, 0, 0, 0x7F}, {0, 0, 0, 0, 0, 0, 0, 0x80}, 0},
      // Self-configurable bit (byte 7 bit 7) costs priority.
      {{0, 0, 0, 0, 0, 0, 0, 0x20}, {0, 0, 0, 0, 0, 0, 0, 0xA0}, 0},
      {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, 1},
  };
  for (const CompareCase& c : cases) EXPECT_EQ(nlx_Name_compare(c.a, c.b), c.expected);
  const uint8_t x[8] = {};
  EXPECT_EQ(nlx_Name_compare(nullptr, x), 1);
  EXPECT_EQ(nlx_Name_compare(x, nullptr), 1);
}

} // namespace
