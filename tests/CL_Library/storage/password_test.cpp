// Access-level passwords: exactly one number opens a level, the identifier
// shown for a level is never its password, the tables and the key are a
// setting (and the device word makes the passwords the device's own), and
// on the booted sprayer image a password checked right and wrong appears
// in no debug output, history log or diagnostic answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CL_Library/runtime_image.h"
#include "CL_Password.h"
#include "parameter_block.h"
#include "ptr32.h"
#include "sim/fresh_ram_host.h"

namespace password_test {
namespace {

constexpr uint16_t kMaker = PWD_MAKER_CODE, kAB = 0x4142, kSP = 0x5350, kUnknown = 0x5A5A;

// Every number of at most six digits that opens the level.
std::vector<uint32_t> openers(uint16_t code, uint8_t level) {
  std::vector<uint32_t> r;
  for (uint32_t n = 0; n < 1000000u; ++n)
    if (PWD_VerifyPassword(code, level, n)) r.push_back(n);
  return r;
}

class Passwords : public ::testing::Test {
protected:
  void SetUp() override { sim::fresh_firmware_ram(); }
};

TEST_F(Passwords, Level3OpensOnlyWithItsPassword) {
  for (uint16_t code : {kMaker, kAB}) {
    const int32_t id = PWD_GetIdentifier(code, 3);
    ASSERT_GT(id, 0);
    const std::vector<uint32_t> open = openers(code, 3);
    ASSERT_EQ(open.size(), 1u) << "one number opens level 3";
    EXPECT_EQ(open[0], PWD_EvaluatePassword(uint32_t(id), 3));
    EXPECT_NE(open[0], uint32_t(id)) << "the shown identifier is not the password";
  }
}

TEST_F(Passwords, LevelsRowsAndIdentifiers) {
  for (uint8_t level : {0, 4, 255}) {
    EXPECT_EQ(PWD_GetIdentifier(kMaker, level), -1);
    EXPECT_TRUE(openers(kMaker, level).empty()) << "level " << int(level) << " never opens";
  }
  // An unknown manufacturer is checked against the maker's own row.
  EXPECT_EQ(PWD_GetIdentifier(kUnknown, 2), PWD_GetIdentifier(kMaker, 2));
  EXPECT_TRUE(PWD_VerifyPassword(kUnknown, 2, PWD_EvaluatePassword(uint32_t(PWD_GetIdentifier(kMaker, 2)), 2)));
  // A level whose identifier is 0 never opens, not even with 0.
  EXPECT_EQ(PWD_GetIdentifier(kSP, 2), 0);
  EXPECT_FALSE(PWD_VerifyPassword(kSP, 2, 0));
  EXPECT_EQ(PWD_EvaluatePassword(0, 1), 0u);
  EXPECT_EQ(PWD_EvaluatePassword(1000000, 1), 0u) << "more than six digits";
  // No identifier of the tables is its own password, nor any other number.
  for (uint8_t row = 0; row < PWD_MANUFACTURERS && PWD_Settings.ManufacturerCode[row]; ++row)
    for (uint8_t level = 1; level <= 3; ++level) {
      const uint32_t id = PWD_Settings.Identifier[row][level - 1];
      if (id) {
        EXPECT_NE(PWD_EvaluatePassword(id, level), id) << "row " << int(row) << " level " << int(level);
      }
    }
  for (uint32_t id = 1; id < 1000000u; id += 997) EXPECT_NE(PWD_EvaluatePassword(id, 1), id);
}

TEST_F(Passwords, TheTablesAndTheKeyAreASettingTheDeviceWordMakesItsOwn) {
  const uint32_t id = uint32_t(PWD_GetIdentifier(kAB, 3));
  const uint32_t by_default = PWD_EvaluatePassword(id, 3);
  // The setting holds the built-in values.
  EXPECT_EQ(PWD_Settings.Key, PWD_DEFAULT_SETTINGS.Key);
  EXPECT_EQ(PWD_Settings.Identifier[1][2], PWD_DEFAULT_SETTINGS.Identifier[1][2]);
  // An unset device word (0, erased) keeps the default passwords.
  manufacturerdata.free3 = 0xFFFFFFFFu;
  EXPECT_EQ(PWD_EvaluatePassword(id, 3), by_default);
  // Production's device word gives the device passwords of its own.
  manufacturerdata.free3 = 0x2468ACE1u;
  EXPECT_NE(PWD_EvaluatePassword(id, 3), by_default);
  EXPECT_EQ(openers(kAB, 3).size(), 1u);
  EXPECT_FALSE(PWD_VerifyPassword(kAB, 3, by_default));
  // Another key in the setting: other passwords, the same identifiers.
  manufacturerdata.free3 = 0;
  PWD_Settings.Key = 111111u;
  EXPECT_NE(PWD_EvaluatePassword(id, 3), by_default);
  EXPECT_EQ(uint32_t(PWD_GetIdentifier(kAB, 3)), id);
}

// The passwords the service staff were given for a few identifiers: with
// the built-in settings (the maker's row, another maker's, a password with
// a leading zero) and with one production device word (the key combined
// with its word derived under the device secret). A change of the
// substitution, of the digit order or of the key's use shows here.
TEST_F(Passwords, TheIssuedPasswordsOfTheDefaultSettingsAndOfADeviceWord) {
  struct Issued {
    uint16_t code;
    uint8_t level;
    uint32_t device_word; // 0: none set
    int32_t identifier;
    uint32_t password;
  };
  const Issued kIssued[] = {
      {kMaker, 1, 0, 314159, 743958},   {kMaker, 2, 0, 271828, 687339},        {kMaker, 3, 0, 161803, 858739},
      {kAB, 1, 0, 402781, 20070},       {kAB, 3, 0, 688104, 811854},           {kSP, 1, 0, 125874, 971731},
      {kUnknown, 3, 0, 161803, 858739}, {kAB, 3, 0x2468ACE1u, 688104, 259906}, {kMaker, 1, 0x2468ACE1u, 314159, 29213},
  };
  for (const Issued& c : kIssued) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " level " << int(c.level) << " device word "
                                    << std::hex << c.device_word);
    manufacturerdata.free3 = c.device_word;
    EXPECT_EQ(PWD_GetIdentifier(c.code, c.level), c.identifier);
    EXPECT_EQ(PWD_EvaluatePassword(uint32_t(c.identifier), c.level), c.password);
    EXPECT_EQ(PWD_VerifyPassword(c.code, c.level, c.password), 1u);
    EXPECT_EQ(PWD_VerifyPassword(c.code, c.level, c.password + 1u), 0u);
  }
  manufacturerdata.free3 = 0;
}

// The service staff's tool keys each level's transformation with its own
// word (derived under the device secret): from one level's identifier and
// password, the key that transformation used is found by undoing the
// substitution and the order (both settings, public by default); that key
// applied to another level's identifier gives a number that does not open
// the other level, on a device with its device word, for each pair of levels.
TEST_F(Passwords, OneLevelsPasswordAndTheShownIdentifiersGiveNoOtherLevels) {
  manufacturerdata.free3 = 0x2468ACE1u;
  const PWD_SettingsSt& s = PWD_Settings;
  uint8_t inverse[10];
  for (uint8_t d = 0; d < 10; ++d) inverse[s.Substitution[d]] = d;
  const auto digits = [](uint32_t v, uint8_t out[6]) {
    for (int i = 5; i >= 0; --i, v /= 10u) out[i] = uint8_t(v % 10u);
  };
  for (uint16_t code : {kMaker, kAB})
    for (uint8_t known = 1; known <= 3; ++known)
      for (uint8_t other = 1; other <= 3; ++other) {
        const int32_t id = PWD_GetIdentifier(code, known), id2 = PWD_GetIdentifier(code, other);
        if (other == known || id <= 0 || id2 <= 0) continue;
        SCOPED_TRACE(testing::Message() << std::hex << code << std::dec << " level " << int(known) << " known, level "
                                        << int(other) << " tried");
        uint8_t i[6], p[6], k[6], j[6], guess[6];
        digits(uint32_t(id), i);
        digits(PWD_EvaluatePassword(uint32_t(id), known), p);
        for (int n = 0; n < 6; ++n) k[n] = uint8_t((inverse[p[n]] + 10 - i[s.Order[n]]) % 10u); // the key used
        digits(uint32_t(id2), j);
        uint32_t candidate = 0;
        for (int n = 0; n < 6; ++n) {
          guess[n] = s.Substitution[(j[s.Order[n]] + k[n]) % 10u];
          candidate = candidate * 10u + guess[n];
        }
        EXPECT_EQ(PWD_VerifyPassword(code, other, candidate), 0u) << "the level's password from another's key";
      }
  manufacturerdata.free3 = 0;
}

class PasswordsOnTheImage : public rt_image::RuntimeImage {};

// The six digits of a number as the text a line or an answer would carry.
std::string six(uint32_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%06u", unsigned(v));
  return b;
}
bool contains_bytes(const std::vector<uint8_t>& hay, uint32_t v) {
  const std::string t = six(v), u = std::to_string(v);
  const std::string h(hay.begin(), hay.end());
  if (h.find(t) != std::string::npos || h.find(u) != std::string::npos) return true;
  for (size_t i = 0; i + 4 <= hay.size(); ++i) {
    const uint32_t w =
        uint32_t(hay[i]) | uint32_t(hay[i + 1]) << 8 | uint32_t(hay[i + 2]) << 16 | uint32_t(hay[i + 3]) << 24;
    const uint32_t be = uint32_t(hay[i]) << 24 | uint32_t(hay[i + 1]) << 16 | uint32_t(hay[i + 2]) << 8 | hay[i + 3];
    if (w == v || be == v) return true;
  }
  return false;
}

TEST_F(PasswordsOnTheImage, APasswordAppearsInNoLogAndNoDiagnosticAnswer) {
  boot("secret");
  static uint32_t password;
  static uint8_t right, wrong;
  in_process([] {
    const int32_t id = PWD_GetIdentifier(PWD_MAKER_CODE, 3);
    password = PWD_EvaluatePassword(uint32_t(id), 3);
    wrong = PWD_VerifyPassword(PWD_MAKER_CODE, 3, password ^ 1u);
    right = PWD_VerifyPassword(PWD_MAKER_CODE, 3, password);
  });
  EXPECT_EQ(right, 1u);
  EXPECT_EQ(wrong, 0u);
  run_ms(500);
  // The debug output (and with it the history log's captured lines).
  const std::string d = debug();
  EXPECT_EQ(d.find(six(password)), std::string::npos);
  EXPECT_EQ(d.find(std::to_string(password)), std::string::npos);
  // A tester at level 3: the memory that holds the setting is not read for
  // it, and neither the parameter file nor the platform information carry
  // the password.
  enter(0x85, 3);
  const uint32_t at = ptr_to_u32(&PWD_Settings);
  // Routine 0x90: memory type 7 (RAM), length, address.
  const std::vector<uint8_t> read_ram = {0x31,
                                         0x90,
                                         7,
                                         uint8_t(sizeof PWD_Settings),
                                         0,
                                         uint8_t(at),
                                         uint8_t(at >> 8),
                                         uint8_t(at >> 16),
                                         uint8_t(at >> 24)};
  auto ram = tester().request(read_ram, 2 * sim::kSecond);
  ASSERT_TRUE(ram);
  EXPECT_EQ((*ram)[0], 0x7F) << "RAM is read only at level 5";
  EXPECT_FALSE(contains_bytes(*ram, password));
  auto info = tester().request({0x31, 0xF0, 0xDB, 0x03}, 2 * sim::kSecond);
  ASSERT_TRUE(info);
  EXPECT_FALSE(contains_bytes(*info, password));
}

} // namespace
} // namespace password_test
