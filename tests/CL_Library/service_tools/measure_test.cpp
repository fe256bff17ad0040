// The measurement service on the booted sprayer image with a measurement
// tool (peers/meas_tool.h) on its ISOBUS: the commands and their
// answers, the unlock, the groups and lists, the sampling at a list's rate,
// the debug text, the output buffer's overflow, the reads the address check
// refuses, and a second tool that finds the service locked.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CL_Bridge.h"
#include "CL_Crc.h"
#include "address_check.h"
#include "CL_DiagTool.h"
#include "CL_Measure.h"
#include "CL_Password.h"
#include "CL_Secrets.h"
#include "kwp_server.h"
#include "memory_map_board.h"
#include "parameter_block.h"
#include "CL_Library/runtime_image.h"
#include "peers/meas_tool.h"
#include "ptr32.h"
#include "stm32f4/memory_map.h"
#include "support/secrets_record.h"

namespace measure_test {
namespace {

using rt_image::RuntimeImage;
using Bytes = std::vector<uint8_t>;

Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
uint32_t rd32(const Bytes& a, size_t at) {
  return uint32_t(a[at]) | uint32_t(a[at + 1]) << 8 | uint32_t(a[at + 2]) << 16 | uint32_t(a[at + 3]) << 24;
}

class Measure : public RuntimeImage {
protected:
  void TearDown() override {
    tool_.reset();
    second_.reset();
    RuntimeImage::TearDown();
  }
  // The tool claims its address and the sprayer takes it for its
  // measurement tool partner.
  void boot_with_tool(const std::string& name, const test::MeasToolConfig& cfg = {}) {
    boot(name);
    if (HasFatalFailure()) return;
    tool_ = std::make_unique<test::MeasTool>(cfg);
    tool_->claim();
    run_ms(1500);
    ASSERT_TRUE(tool_->claimed());
  }
  // One request, its answer (empty when none came within 300 ms).
  Bytes ask(test::MeasTool& t, const Bytes& request) {
    const size_t before = t.answers.size();
    t.command(request);
    sim::run_until(sim::now() + 300 * sim::kMilli, [&] { return t.answers.size() > before; });
    return t.answers.size() > before ? t.answers.back().data : Bytes{};
  }
  Bytes ask(const Bytes& r) { return ask(*tool_, r); }
  void unlock(test::MeasTool& t, uint32_t secret = test::kMeasDefaultSecret) {
    const Bytes seed = ask(t, {0xA3, 0, 1});
    ASSERT_EQ(seed.size(), 6u);
    ASSERT_EQ(seed[0], 0xE3);
    ASSERT_EQ(ask(t, cat({0xA4, 4}, le32(test::meas_key_of(rd32(seed, 2), secret)))), (Bytes{0xE4, 0}));
  }
  static uint32_t address_of(const void* p) { return ptr_to_u32(p); }
  std::unique_ptr<test::MeasTool> tool_, second_;
};

TEST_F(Measure, ConnectUnlockAndTheLockedCommands) {
  boot_with_tool("commands");
  ASSERT_EQ(ask({0xA0}), (Bytes{0xE0, 0x01, 0, 20, 224, 6, 0, 0})) << "Intel, 20 lists, 224 groups of 6 bytes";
  // Locked: every list and group command is refused with 0x27.
  for (uint8_t cmd : {0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAF, 0xB0})
    EXPECT_EQ(ask({cmd, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, cmd, 0x27})) << int(cmd);
  // An unlock without a seed for measuring is out of sequence, a wrong key
  // locks, and a seed serves one attempt.
  EXPECT_EQ(ask(cat({0xA4, 4}, le32(1234))), (Bytes{0xFF, 0xA4, 0x28}));
  EXPECT_EQ(ask({0xA3, 1}), (Bytes{0xFF, 0xA3, 0x28})) << "byte 1 must be 0";
  Bytes seed = ask({0xA3, 0, 1});
  ASSERT_EQ(seed.size(), 6u);
  EXPECT_EQ(ask(cat({0xA4, 4}, le32(test::meas_key_of(rd32(seed, 2), 0x12345678u)))), (Bytes{0xFF, 0xA4, 0x27}));
  const Bytes key = cat({0xA4, 4}, le32(test::meas_key_of(rd32(seed, 2), test::kMeasDefaultSecret)));
  EXPECT_EQ(ask(key), (Bytes{0xFF, 0xA4, 0x28})) << "the same seed again";
  seed = ask({0xA3, 0, 1});
  const Bytes right = cat({0xA4, 4}, le32(test::meas_key_of(rd32(seed, 2), test::kMeasDefaultSecret)));
  EXPECT_EQ(ask(right), (Bytes{0xE4, 0}));
  EXPECT_EQ(ask(right), (Bytes{0xFF, 0xA4, 0x28})) << "a second unlock with the same seed";
  const Bytes status = ask({0xA2});
  ASSERT_EQ(status.size(), 8u);
  EXPECT_EQ(status[2], 0u) << "unlocked";
  // Unknown and unbuilt commands.
  for (uint8_t cmd : {0xAC, 0xAD, 0xAE, 0xB3, 0x10}) EXPECT_EQ(ask({cmd}), (Bytes{0xFF, cmd, 0x20})) << int(cmd);
  // Disconnected, everything but a connect goes unanswered.
  EXPECT_EQ(ask({0xA1}), (Bytes{0xE1}));
  EXPECT_TRUE(ask({0xA2}).empty());
  EXPECT_EQ(ask({0xA0}).at(0), 0xE0);
  EXPECT_EQ(ask({0xA2}).at(2), 1u) << "locked again after the disconnect";
}

TEST_F(Measure, ListsAndGroupsKeepTheirLimits) {
  boot_with_tool("groups");
  ask({0xA0});
  unlock(*tool_);
  // Cycle times: 25 keeps 20, 5 keeps 10, 0 keeps 0.
  EXPECT_EQ(ask({0xA5, 0, 0, 3, 25, 0, 0, 0}), (Bytes{0xE5, 20, 0}));
  EXPECT_EQ(ask({0xA5, 1, 4, 4, 5, 0, 0, 0}), (Bytes{0xE5, 10, 0}));
  EXPECT_EQ(ask({0xA5, 2, 5, 5, 0, 0, 0, 0}), (Bytes{0xE5, 0, 0}));
  for (const Bytes& bad : {Bytes{0xA5, 20, 0, 0, 10, 0, 0, 0}, Bytes{0xA5, 0, 5, 4, 10, 0, 0, 0},
                           Bytes{0xA5, 0, 0, 224, 10, 0, 0, 0}, Bytes{0xA5, 0, 0, 1, 10, 0, 0}})
    EXPECT_EQ(ask(bad), (Bytes{0xFF, 0xA5, 0x22}));
  // A group of 4 + 2 bytes is full; one more byte is refused and changes nothing.
  const uint32_t a = address_of(&BRIDGE_CycleCounter);
  EXPECT_EQ(ask(cat({0xA6, 7, 0, 4}, le32(a))), (Bytes{0xE6}));
  EXPECT_EQ(ask(cat({0xA6, 7, 1, 2}, le32(a))), (Bytes{0xE6}));
  EXPECT_EQ(ask(cat({0xA6, 7, 2, 1}, le32(a))), (Bytes{0xFF, 0xA6, 0x22}));
  EXPECT_EQ(MEAS_Area.Groups[7].Free, 0);
  EXPECT_EQ(MEAS_Area.Groups[7].Size[2], 0u);
  // Setting an element again gives its old size back first.
  EXPECT_EQ(ask(cat({0xA6, 7, 1, 1}, le32(a))), (Bytes{0xE6}));
  EXPECT_EQ(MEAS_Area.Groups[7].Free, 1);
  // Six 1-byte elements, element 0 removed: five left and one byte free.
  for (uint8_t e = 0; e < 6; ++e) ASSERT_EQ(ask(cat({0xA6, 8, e, 1}, le32(a + e))), (Bytes{0xE6})) << int(e);
  EXPECT_EQ(ask({0xA7, 8, 0}), (Bytes{0xE7, 8, 0}));
  EXPECT_EQ(MEAS_Area.Groups[8].Free, 1);
  EXPECT_EQ(MEAS_Area.Groups[8].Addresses[0], a + 1) << "the following elements moved down";
  EXPECT_EQ(MEAS_Area.Groups[8].Size[5], 0u);
  EXPECT_EQ(ask({0xA7, 8, 5}), (Bytes{0xFF, 0xA7, 0x22})) << "an empty element";
  EXPECT_EQ(ask({0xA8, 8}), (Bytes{0xE8, 8}));
  EXPECT_EQ(MEAS_Area.Groups[8].Free, 6);
  EXPECT_EQ(ask({0xAB, 1}), (Bytes{0xEB, 1}));
  EXPECT_EQ(ask({0xAF, 0}), (Bytes{0xFF, 0xAF, 0x21}));
  EXPECT_EQ(ask({0xAF}), (Bytes{0xEF}));
  EXPECT_EQ(ask({0xB0}), (Bytes{0xF0}));
}

TEST_F(Measure, AReadOutsideTheComputersMemoryIsRefused) {
  boot_with_tool("ranges");
  ask({0xA0});
  unlock(*tool_);
  uint32_t on_host_stack = 0;
  const uint32_t refused[] = {0u,                                    // nothing there
                              0x40000000u,                           // the peripherals
                              SRAM_BASE_ADDR + SRAM_SIZE_BYTES - 2u, // a word past the SRAM's end
                              address_of(&on_host_stack)};           // no memory of the computer's
  for (uint32_t addr : refused)
    EXPECT_EQ(ask(cat({0xA6, 0, 0, 4}, le32(addr))), (Bytes{0xFF, 0xA6, 0x22})) << std::hex << addr;
  EXPECT_EQ(MEAS_Area.Groups[0].Size[0], 0u) << "nothing set";
  const uint32_t allowed[] = {address_of(&BRIDGE_CycleCounter), SRAM_BASE_ADDR, SDRAM_BASE_ADDR + 0x20000u,
                              FLASH_BASE_ADDR + 0x8000u};
  for (uint32_t addr : allowed) EXPECT_EQ(ask(cat({0xA6, 1, 0, 4}, le32(addr))), (Bytes{0xE6})) << std::hex << addr;
}

// An unlocked tool is refused every element in the memory of a secret or a
// password (0x26): the security-access secrets in use, their base and
// defaults, the unlock and tool key secrets, the password tables and key
// and their defaults, the manufacturer block with the device word, the
// parameter sector and the save sector of its rewrite; a word that only
// touches one is refused too, the memory beside them is not.
TEST_F(Measure, AnUnlockedToolIsRefusedTheSecretsAddresses) {
  boot_with_tool("secrets");
  ask({0xA0});
  unlock(*tool_);
  const struct {
    const char* what;
    uint32_t address;
  } refused[] = {
      {"a KWP level secret in use", address_of(&kwp_sa_settings.level_secret[2])},
      {"a KWP base secret", address_of(&kwp_sa_base_settings.level_secret[0])},
      {"a KWP default secret", address_of(&kwp_sa_default_settings.level_secret[3])},
      {"the unlock secret", address_of(&MEAS_UnlockSecret)},
      {"the unlock secret's last byte", address_of(&MEAS_UnlockSecret) - 3u},
      {"the tool key secret", address_of(&DIAG_ToolKeySecret)},
      {"the password key", address_of(&PWD_Settings.Key)},
      {"a service identifier", address_of(&PWD_Settings.Identifier[1][2])},
      {"the password defaults' key", address_of(&PWD_DEFAULT_SETTINGS.Key)},
      {"the device word", address_of(&manufacturerdata.free3)},
      {"the parameter sector", PARAM_SECTOR_ADDR + 0x40u},
      {"the save sector", SAVE_SECTOR_ADDR + 0x100u},
  };
  // (The host keeps constant tables where the address check finds no
  // memory of the computer's: refused as out of range before.)
  for (const auto& r : refused) {
    EXPECT_TRUE(SEC_RangeHoldsSecret(r.address, 4)) << r.what;
    const Bytes a = ask(cat({0xA6, 2, 0, 4}, le32(r.address)));
    const Bytes want = address_check_valid(r.address, 4) == 0 ? Bytes{0xFF, 0xA6, 0x26} : Bytes{0xFF, 0xA6, 0x22};
    EXPECT_EQ(a, want) << r.what;
  }
  EXPECT_EQ(MEAS_Area.Groups[2].Size[0], 0u) << "nothing set";
  EXPECT_EQ(ask(cat({0xA6, 2, 0, 4}, le32(address_of(&BRIDGE_CycleCounter)))), (Bytes{0xE6}));
}

// The secrets are settings stored in FRAM: a tester with access level 5
// writes a record (marker, the four level secrets, the unlock and tool key
// secrets, the password tables, CRC-32); from the next start the unlock
// needs the stored secret and security access the stored level secrets. A
// tester at level 3 may neither read nor write the record; a record whose
// CRC does not hold leaves the defaults.
TEST_F(Measure, TheSecretsAreSettingsStoredWithLevelFive) {
  boot("stored_secrets");
  SEC_SettingsRecord r = test::secrets_record();
  r.passwords.Key = 123456u;
  r = test::sealed(r);
  Bytes record(reinterpret_cast<const uint8_t*>(&r), reinterpret_cast<const uint8_t*>(&r) + sizeof r);
  auto be32 = [](uint32_t v) { return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
  auto write = [&](const Bytes& data) {
    return tester().request(cat(cat({0xB0, 0x02, 0x04}, be32(SECURITY_SETTINGS_FRAM_ADDR)), {})) ==
               Bytes{0xF0, 0x01, 0x00} &&
           tester().request(cat(cat({0xB4, 0x01, 0x00}, be32(uint32_t(data.size()))), data)) ==
               cat({0xF4, 0x01, 0x00}, be32(uint32_t(data.size())));
  };
  enter(0x85, 3);
  EXPECT_EQ(tester().request(cat({0xB0, 0x02, 0x04}, be32(SECURITY_SETTINGS_FRAM_ADDR))), (Bytes{0xF0, 0x01, 0x00}));
  EXPECT_EQ(tester().request(cat({0xB3, 0x01, 0x00}, be32(4))), (Bytes{0x7F, 0xB3, 0x33})) << "no reading at level 3";
  EXPECT_EQ(tester().request(cat(cat({0xB4, 0x01, 0x00}, be32(4)), {1, 2, 3, 4})), cat({0xF4, 0x01, 0xFF}, be32(0)))
      << "no writing at level 3: nothing written";
  ASSERT_TRUE(tester().stop_session());
  enter(0x84, 5);
  ASSERT_TRUE(write(record)) << "level 5 writes the record";
  power_off();
  boot("stored_secrets");
  EXPECT_NE(debug().find("Security settings: stored"), std::string::npos);
  // Security access with the stored level secret of level 3.
  auto a = tester().start_session(0x85);
  ASSERT_TRUE(a);
  EXPECT_FALSE(tester().unlock(3, [](uint32_t seed, uint8_t l) {
    return test::kwp_key_of(seed, l, test::kwp_level_secret(l));
  })) << "the default secret no longer opens";
  EXPECT_TRUE(tester().unlock(3, [](uint32_t seed, uint8_t l) { return test::kwp_key_of(seed, l, 0x10203041u); }));
  // The measurement service with the stored unlock secret.
  tool_ = std::make_unique<test::MeasTool>(test::MeasToolConfig{});
  tool_->claim();
  run_ms(1500);
  ask({0xA0});
  const Bytes seed = ask({0xA3, 0, 1});
  ASSERT_EQ(seed.size(), 6u);
  EXPECT_EQ(ask(cat({0xA4, 4}, le32(test::meas_key_of(rd32(seed, 2), test::kMeasDefaultSecret)))),
            (Bytes{0xFF, 0xA4, 0x27}));
  unlock(*tool_, 0x0BADF00Du);
  // A broken record (one flipped bit): no default comes back, the stored
  // secrets are gone with it; on a device without a device secret nothing
  // opens until the record is written anew.
  ASSERT_TRUE(tester().stop_session());
  enter(0x84, 0);
  ASSERT_TRUE(tester().unlock(5, [](uint32_t seed, uint8_t l) { return test::kwp_key_of(seed, l, 0x10203042u); }));
  record[8] ^= 1u;
  ASSERT_TRUE(write(record));
  tool_.reset();
  power_off();
  boot("stored_secrets");
  EXPECT_EQ(debug().find("Security settings: defaults"), std::string::npos);
  EXPECT_NE(debug().find("*** Security settings: stored record damaged, levels locked ***"), std::string::npos);
  EXPECT_EQ(SEC_SecuritySettingsDamaged, 1u);
  tool_ = std::make_unique<test::MeasTool>(test::MeasToolConfig{});
  tool_->claim();
  run_ms(1500);
  ask({0xA0});
  for (uint32_t secret : {test::kMeasDefaultSecret, 0x0BADF00Du}) {
    const Bytes s = ask({0xA3, 0, 1});
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(ask(cat({0xA4, 4}, le32(test::meas_key_of(rd32(s, 2), secret)))), (Bytes{0xFF, 0xA4, 0x27}))
        << std::hex << secret << " opened the measurement service";
    ask({0xA0}); // the refusal locked it: connected again
  }
  ASSERT_TRUE(tester().start_session(0x85));
  EXPECT_FALSE(tester().unlock(3, [](uint32_t seed, uint8_t l) {
    return test::kwp_key_of(seed, l, test::kwp_level_secret(l));
  })) << "the default level secret opened level 3";
}

TEST_F(Measure, AListIsSampledAtItsRateAndTheDebugTextStreams) {
  test::MeasToolConfig cfg;
  cfg.cycle_ms = 50;
  boot_with_tool("sampling", cfg);
  std::vector<test::MeasVariable> vars(2);
  vars[0].name = "BRIDGE_CycleCounter";
  vars[0].address = address_of(&BRIDGE_CycleCounter);
  vars[0].type = test::MeasVariable::Type::U16;
  vars[1].name = "not memory";
  vars[1].address = 0x40000000u;
  vars[1].type = test::MeasVariable::Type::U32;
  std::vector<std::string> steps;
  tool_->on_step = [&steps](const std::string& s) { steps.push_back(s); };
  tool_->start(vars);
  sim::run_until(sim::now() + 5 * sim::kSecond, [&] { return tool_->running(); });
  ASSERT_TRUE(tool_->running());
  const std::vector<std::string> expected = {"connected", "unlocked", "element not memory refused (0x22)", "sampling"};
  ASSERT_GE(steps.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(steps[i], expected[i]);
  const size_t from = tool_->samples.size();
  run_ms(2000);
  std::vector<test::MeasTool::Sample> g0;
  for (size_t i = from; i < tool_->samples.size(); ++i)
    if (tool_->samples[i].group == 0) g0.push_back(tool_->samples[i]);
  ASSERT_GE(g0.size(), 38u) << "every 50 ms over 2 s";
  ASSERT_LE(g0.size(), 41u);
  int restarts = 0; // the bridge starts its cycle count again every 5 s
  for (size_t i = 1; i < g0.size(); ++i) {
    EXPECT_EQ(g0[i].time_ms - g0[i - 1].time_ms, 50u) << "the computer's sample times, from the time stamps";
    const int now = uint16_t(g0[i].bytes[0] | g0[i].bytes[1] << 8);
    const int before = uint16_t(g0[i - 1].bytes[0] | g0[i - 1].bytes[1] << 8);
    if (now < before) {
      ++restarts;
      EXPECT_LE(now, 50 / 4 + 1) << "counted from 0 again";
      continue;
    }
    EXPECT_NEAR(now - before, 50 / 4, 1) << "the bridge's 4 ms cycle counted between two samples";
  }
  EXPECT_LE(restarts, 1) << "one restart of the count at most in 2 s";
  EXPECT_NEAR(tool_->value(0), double(BRIDGE_CycleCounter), 30.0);
  // The debug line carries the computer's debug text.
  EXPECT_NE(tool_->debug_text.find("Bridge task active"), std::string::npos) << tool_->debug_text;
  in_process([] { Printf("\r\nA line for the measurement tool"); });
  run_ms(200);
  EXPECT_NE(tool_->debug_text.find("A line for the measurement tool"), std::string::npos);
}

TEST_F(Measure, AFullOutputBufferStopsTheSamplingUntilStoppedAndStartedAgain) {
  boot_with_tool("overflow");
  ask({0xA0});
  unlock(*tool_);
  // 224 groups every 10 ms: far more than five frames a cycle.
  const uint32_t a = address_of(&BRIDGE_CycleCounter);
  for (uint16_t g = 0; g < 224; ++g) ASSERT_EQ(ask(cat({0xA6, uint8_t(g), 0, 2}, le32(a))), (Bytes{0xE6}));
  ASSERT_EQ(ask({0xA5, 0, 0, 223, 10, 0, 0, 0}), (Bytes{0xE5, 10, 0}));
  EXPECT_EQ(ask({0xA9}).at(3), 0u);
  run_ms(200);
  EXPECT_EQ(Meas.Running, 2u) << "the buffer overflowed";
  EXPECT_EQ(ask({0xA2}).at(1), 2u) << "the status tells";
  EXPECT_EQ(ask({0xA9}).at(3), 1u) << "a new start tells too";
  EXPECT_EQ(Meas.Running, 2u) << "and does not resume";
  ASSERT_EQ(ask({0xAA}).at(0), 0xEA);
  EXPECT_EQ(Meas.Running, 0u);
  EXPECT_EQ(ask({0xA9}).at(3), 0u);
  EXPECT_EQ(Meas.Running, 1u) << "sampling again after stop and start";
}

// Three wrong keys refuse the seed and the unlock for a minute (0x26),
// whichever tool connects meanwhile, so that keys cannot be tried at the
// bus's pace; after the minute the right key unlocks, and a right key
// starts the count again.
TEST_F(Measure, ThreeWrongKeysRefuseTheUnlockForAMinute) {
  boot_with_tool("wrong_keys");
  ask({0xA0});
  const auto try_key = [&](uint32_t secret) {
    const Bytes seed = ask({0xA3, 0, 1});
    if (seed.size() != 6u) return seed;
    return ask(cat({0xA4, 4}, le32(test::meas_key_of(rd32(seed, 2), secret))));
  };
  EXPECT_EQ(try_key(0x12345678u), (Bytes{0xFF, 0xA4, 0x27}));
  EXPECT_EQ(try_key(0x12345679u), (Bytes{0xFF, 0xA4, 0x27}));
  unlock(*tool_); // a right key: the count starts again
  for (uint32_t wrong : {1u, 2u, 3u}) EXPECT_EQ(try_key(wrong), (Bytes{0xFF, 0xA4, 0x27})) << wrong;
  EXPECT_EQ(ask({0xA3, 0, 1}), (Bytes{0xFF, 0xA3, 0x26})) << "no seed while refused";
  EXPECT_EQ(ask(cat({0xA4, 4}, le32(0))), (Bytes{0xFF, 0xA4, 0x26})) << "nor a key";
  EXPECT_EQ(ask({0xA1}), (Bytes{0xE1}));
  EXPECT_EQ(ask({0xA0}).at(0), 0xE0);
  EXPECT_EQ(try_key(test::kMeasDefaultSecret), (Bytes{0xFF, 0xA3, 0x26})) << "a new connect changes nothing";
  run_ms(50000);
  EXPECT_EQ(try_key(test::kMeasDefaultSecret), (Bytes{0xFF, 0xA3, 0x26})) << "within the minute";
  run_ms(11000);
  unlock(*tool_);
}

TEST_F(Measure, AnotherToolFindsTheServiceLocked) {
  boot_with_tool("two_tools");
  ask({0xA0});
  unlock(*tool_);
  test::MeasToolConfig c2;
  c2.address = 0xF6;
  c2.identity = 0x1D010;
  second_ = std::make_unique<test::MeasTool>(c2);
  second_->claim();
  run_ms(1500);
  // The first tool's session: the second tool's commands go unanswered.
  EXPECT_TRUE(ask(*second_, {0xA2}).empty());
  EXPECT_TRUE(ask(*second_, {0xA8, 1}).empty());
  // Its connect takes the service over, locked.
  EXPECT_EQ(ask(*second_, {0xA0}).at(0), 0xE0);
  EXPECT_EQ(ask(*second_, {0xA8, 1}), (Bytes{0xFF, 0xA8, 0x27}));
  EXPECT_TRUE(ask({0xA2}).empty()) << "the first tool is no longer heard";
}

} // namespace
} // namespace measure_test
