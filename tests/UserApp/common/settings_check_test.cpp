// The settings record's FRAM sections (1 to 7) checked at start: the booted
// sprayer on the checked-in machine, its FRAM then damaged as memories fail
// (random, zeroed, erased, one byte flipped). A damaged section starts with
// its fault (Diag_GetConfigError, word 2 0x600) from its defaults, which
// replace the damaged copy, so that the next start is clean; an intact
// store starts without the fault, and the sections' check words renewed
// after a save still pass at the next start. The access codes' own check
// finds a code damaged where the section's check was not asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CL_Alarm.h"
#include "CL_DiagCheck.h"
#include "CL_DiagSection.h"
#include "CL_Fault.h"
#include "Lib_Interface/image_boot.h"
#include "UI_Diag.h"
#include "UI_VTChange.h"
#include "machine_description.h"
#include "nv_images.h"
#include "support/sprayer_machine.h"
#include "support/spraying_task_job.h"
#include "support/task_runner.h"

namespace settings_check_test {
namespace {

namespace fs = std::filesystem;

std::string sprayer_text() { return test::sprayer_alone_text(); }

enum class Damage { None, Random, Zeroed, Erased, FlippedByte };

struct Case {
  const char* name;
  Damage damage;
};

class SettingsCheck : public ::testing::TestWithParam<Case> {
protected:
  void TearDown() override { sim::power_off(); }
  void seed() {
    dir_ = test::fresh_nv_dir("settings_check");
    fs::create_directories(dir_);
    std::string error;
    ASSERT_TRUE(machine::parse(sprayer_text(), stored_, &error)) << error;
    ASSERT_TRUE(machine::write_into(dir_, stored_, &error)) << error;
  }
  // Both FRAM chips, as one 16 KiB image.
  std::vector<uint8_t> read_fram() const {
    std::vector<uint8_t> all;
    for (const char* f : {"/fram0.bin", "/fram1.bin"}) {
      std::ifstream in(dir_ + f, std::ios::binary);
      std::vector<uint8_t> chip(machine::kFramBytes / 2, 0);
      in.read(reinterpret_cast<char*>(chip.data()), std::streamsize(chip.size()));
      all.insert(all.end(), chip.begin(), chip.end());
    }
    return all;
  }
  void write_fram(const std::vector<uint8_t>& all) const {
    for (int c = 0; c < 2; ++c) {
      std::ofstream out(dir_ + (c ? "/fram1.bin" : "/fram0.bin"), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(all.data() + c * machine::kFramBytes / 2),
                std::streamsize(machine::kFramBytes / 2));
    }
  }
  // Boots and runs past the sections' load and the checks' renewal.
  void boot() {
    test::boot_image(dir_);
    ASSERT_EQ(sim::run_for(6 * sim::kSecond), sim::Stop::TimeReached);
  }
  bool fault_0x600() const {
    return Fault__Diag_GetConfigError.pValue->Status == SETFAULT &&
           Fault__Diag_GetConfigError.pValue->Env2 == DIAG_CHECK_FAILED;
  }
  static std::vector<uint8_t> section_ram(const UI_DiagSection& s) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&diag) + s.first;
    return std::vector<uint8_t>(p, p + s.length);
  }
  // The checked sections' RAM after a start on the machine with the
  // sections of `ids` at their defaults (zeros) and intact check words.
  std::vector<std::vector<uint8_t>> reference(const std::vector<uint8_t>& ids) {
    _diag d = stored_;
    for (uint8_t id : ids) {
      const UI_DiagSection& s = *UI_DiagSectionById(id);
      std::memset(reinterpret_cast<uint8_t*>(&d) + s.first, 0, s.length);
    }
    const std::string keep = dir_;
    dir_ = test::fresh_nv_dir("settings_check_reference");
    fs::create_directories(dir_);
    std::string error;
    EXPECT_TRUE(machine::write_into(dir_, d, &error)) << error;
    boot();
    std::vector<std::vector<uint8_t>> ram;
    for (uint8_t id = 1; id <= DIAG_CHECKED_SECTIONS; ++id) ram.push_back(section_ram(*UI_DiagSectionById(id)));
    EXPECT_NE(Fault__Diag_GetConfigError.pValue->Status, SETFAULT) << "the reference start";
    sim::power_off();
    dir_ = keep;
    return ram;
  }
  std::string dir_;
  _diag stored_{};
};

TEST_P(SettingsCheck, ADamagedSectionStartsWithItsFaultFromItsDefaults) {
  seed();
  const UI_DiagSection& s2 = *UI_DiagSectionById(2);
  std::vector<uint8_t> fram = read_fram();
  switch (GetParam().damage) {
  case Damage::None:
    break;
  case Damage::Random: {
    std::mt19937 rng(42);
    for (uint8_t& b : fram) b = uint8_t(rng());
    break;
  }
  case Damage::Zeroed:
    std::fill(fram.begin(), fram.end(), 0x00);
    break;
  case Damage::Erased:
    std::fill(fram.begin(), fram.end(), 0xFF);
    break;
  case Damage::FlippedByte:
    fram[(s2.nv_address & 0xFFFFu) + 100] ^= 0x10; // one byte inside section 2
    break;
  }
  write_fram(fram);
  boot();
  if (HasFatalFailure()) return;

  const Damage d = GetParam().damage;
  std::vector<std::vector<uint8_t>> ram;
  for (uint8_t id = 1; id <= DIAG_CHECKED_SECTIONS; ++id) ram.push_back(section_ram(*UI_DiagSectionById(id)));
  const bool reported = fault_0x600();
  const float trip = diag.trip_volume_f;
  sim::power_off();
  if (d == Damage::None) {
    EXPECT_FALSE(reported) << "an intact store";
    EXPECT_NE(Fault__Diag_GetConfigError.pValue->Status, SETFAULT);
    EXPECT_EQ(ram, reference({})) << "the stored settings";
  } else {
    EXPECT_TRUE(reported) << "the damage reported";
    if (d == Damage::FlippedByte) {
      // Section 2 starts from its defaults, exactly as a start on a store
      // holding the defaults there does; the other sections as stored.
      const auto expected = reference({2});
      for (uint8_t id = 1; id <= DIAG_CHECKED_SECTIONS; ++id) {
        std::string diffs;
        for (size_t i = 0; i < ram[id - 1u].size(); ++i)
          if (ram[id - 1u][i] != expected[id - 1u][i])
            diffs += " " + std::to_string(i) + ":" + std::to_string(ram[id - 1u][i]) + "/" +
                     std::to_string(expected[id - 1u][i]);
        EXPECT_TRUE(diffs.empty()) << "section " << int(id) << " bytes (offset:got/expected)" << diffs;
      }
    } else {
      // The whole FRAM damaged (the function table's ring definition with
      // it, so the start differs from one on a sound store): no section
      // carries the damaged bytes; its defaults are zeros, which the
      // start-up completes with a few fields of its own.
      for (uint8_t id = 1; id <= DIAG_CHECKED_SECTIONS; ++id) {
        const UI_DiagSection& s = *UI_DiagSectionById(id);
        const uint8_t* damaged = fram.data() + (s.nv_address & 0xFFFFu);
        size_t kept = 0;
        for (size_t i = 0; i < s.length; ++i) kept += ram[id - 1u][i] == damaged[i] && damaged[i] != 0;
        EXPECT_LE(kept, size_t(s.length / 16)) << "section " << int(id) << ": " << kept << " damaged bytes taken";
      }
    }
    EXPECT_EQ(trip, 0.0f);
  }

  boot();
  if (HasFatalFailure()) return;
  // The next start: the defaults stored pass the check. The access codes
  // are not part of the defaults: damaged bytes there keep the code
  // entries locked, told again (their own fault).
  if (Fault__Diag_GetConfigError.pValue->Status == SETFAULT) {
    EXPECT_EQ(Fault__Diag_GetConfigError.pValue->Env2, UI_ACCESS_CODES_DAMAGED) << "the next start";
  }
}

INSTANTIATE_TEST_SUITE_P(Images, SettingsCheck,
                         ::testing::Values(Case{"Intact", Damage::None}, Case{"RandomFram", Damage::Random},
                                           Case{"ZeroedFram", Damage::Zeroed}, Case{"ErasedFram", Damage::Erased},
                                           Case{"OneByteFlipped", Damage::FlippedByte}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A value saved in a run changes its section's copy: its check word is
// renewed, so the next start takes the section without a fault, and a byte
// damaged after that is found.
TEST(SettingsCheckRenewal, ASavedValuePassesTheNextStartAndADamageAfterItIsFound) {
  const std::string dir = test::fresh_nv_dir("settings_check_renewal");
  fs::create_directories(dir);
  _diag d{};
  std::string error;
  ASSERT_TRUE(machine::parse(sprayer_text(), d, &error)) << error;
  ASSERT_TRUE(machine::write_into(dir, d, &error)) << error;
  test::boot_image(dir);
  ASSERT_EQ(sim::run_for(6 * sim::kSecond), sim::Stop::TimeReached);
  ASSERT_NE(Fault__Diag_GetConfigError.pValue->Status, SETFAULT);
  // Saved in the spraying task (its cycle runs a test's job).
  test::hand_to_task(SPR_StandinRunInTask, [] { (void)DIAG_SaveFloat(&diag.trip_volume_f, 1234.5f); });
  ASSERT_EQ(sim::run_for(3 * sim::kSecond), sim::Stop::TimeReached); // the save, a quiet second, the renewal
  ASSERT_TRUE(test::task_job_done());
  sim::power_off();

  test::boot_image(dir);
  ASSERT_EQ(sim::run_for(6 * sim::kSecond), sim::Stop::TimeReached);
  EXPECT_NE(Fault__Diag_GetConfigError.pValue->Status, SETFAULT) << "the renewed check passes";
  EXPECT_EQ(diag.trip_volume_f, 1234.5f);
  sim::power_off();

  // One byte of that section damaged now: found.
  const uint32_t at = UI_DiagNvAddress(uint32_t(offsetof(_diag, trip_volume_f))) & 0xFFFFu;
  {
    std::fstream f(dir + (at < 0x2000 ? "/fram0.bin" : "/fram1.bin"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at % 0x2000);
    char b = 0;
    f.read(&b, 1);
    b = char(b ^ 0x01);
    f.seekp(at % 0x2000);
    f.write(&b, 1);
  }
  test::boot_image(dir);
  ASSERT_EQ(sim::run_for(6 * sim::kSecond), sim::Stop::TimeReached);
  EXPECT_EQ(Fault__Diag_GetConfigError.pValue->Status, SETFAULT);
  EXPECT_EQ(Fault__Diag_GetConfigError.pValue->Env2, DIAG_CHECK_FAILED);
  EXPECT_EQ(diag.trip_volume_f, 0.0f) << "from its defaults";
  sim::power_off();
}

// The access codes carry a keyed check of their own (the device's seal): a
// stored record that fails it opens nothing, neither the codes nor the
// built-in defaults (the same on every sprayer), at this start and the
// next, the damage told by its fault and alarm 129 and the damaged codes
// left as they are; the wrong codes counted stay. One damage a row, each on a
// store whose codes were sealed by a first start: a code flipped under a
// section check that holds (its section's check taken over the damaged
// bytes, as by a writer of the FRAM at level 5), the codes and their check
// zeroed (as a section cut short would leave them), the check word's last
// byte flipped, another byte of section 1 flipped under its clean tag (the
// section starts from its defaults, the codes stay and still open), and a
// store an older firmware sealed with the plain CRC-16 (taken, sealed anew).
TEST(SettingsCheckCodes, ADamagedCodeRecordOpensNoCodeNorADefaultAtAnyStart) {
  constexpr uint32_t kUser = 24681357u, kService = 97531864u;
  const uint32_t codes = UI_DiagNvAddress(uint32_t(offsetof(_diag, FixedCfg.access_code_user))) & 0xFFFFu;
  const uint32_t check = UI_DiagNvAddress(uint32_t(offsetof(_diag, FixedCfg.access_codes_check))) & 0xFFFFu;
  const uint32_t tag = DIAG_CHECK_ADDRESS & 0xFFFFu;
  const UI_DiagSection& s1 = *UI_DiagSectionById(1);
  // Section 1's check taken over its bytes as they now lie.
  const auto reseal = [&](std::vector<uint8_t>& f) {
    const uint32_t crc = machine::crc32(&f[s1.nv_address & 0xFFFFu], s1.length, 0);
    std::memcpy(&f[tag], "CHCK", 4);
    std::memcpy(&f[tag + 4], &crc, 4);
  };
  struct Row {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool sealed_first; // the damage lands on a store a first start sealed
    bool opens;        // the own codes still open
    uint32_t fault[2]; // Diag_GetConfigError's word 2 at the start after the damage, at the next
  };
  const Row rows[] = {
      {"a code flipped under a check that holds",
       [&](std::vector<uint8_t>& f) {
         f[codes + 4] ^= 0x10;
         reseal(f);
       },
       true,
       false,
       {UI_ACCESS_CODES_DAMAGED, UI_ACCESS_CODES_DAMAGED}},
      {"the codes and their check zeroed",
       [&](std::vector<uint8_t>& f) {
         std::memset(&f[codes], 0, 8); // the section's check fails too: its defaults
         std::memset(&f[check], 0, 2);
       },
       true,
       false,
       {DIAG_CHECK_FAILED, UI_ACCESS_CODES_DAMAGED}},
      {"the check word's last byte flipped",
       [&](std::vector<uint8_t>& f) {
         f[check + 1] ^= 0x01;
         reseal(f);
       },
       true,
       false,
       {UI_ACCESS_CODES_DAMAGED, UI_ACCESS_CODES_DAMAGED}},
      {"another byte of section 1 flipped",
       [&](std::vector<uint8_t>& f) { f[codes - 40] ^= 0x10; },
       true,
       true,
       {DIAG_CHECK_FAILED, 0}},
      {"an older firmware's plain check",
       [&](std::vector<uint8_t>& f) {
         const uint16_t crc = machine::crc16(&f[codes], 8, UI_ACCESS_CHECK_START);
         f[check] = uint8_t(crc);
         f[check + 1] = uint8_t(crc >> 8);
         reseal(f); // taken under a section check that holds
       },
       false,
       true,
       {0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string dir = test::fresh_nv_dir("settings_check_codes");
    fs::create_directories(dir);
    _diag d{};
    std::string error;
    ASSERT_TRUE(machine::parse(sprayer_text(), d, &error)) << error;
    d.FixedCfg.access_code_user = kUser;
    d.FixedCfg.access_code_service = kService;
    d.FixedCfg.access_wrong_tries = 2;
    ASSERT_TRUE(machine::write_into(dir, d, &error)) << error;
    if (r.sealed_first) {
      test::boot_image(dir);
      ASSERT_EQ(sim::run_for(6 * sim::kSecond), sim::Stop::TimeReached);
      EXPECT_EQ(UI_AccessLevelOf(kService), UI_ACCESS_LEVEL_SERVICE) << "sealed at the first start";
      sim::power_off();
    }
    const std::string fram = dir + "/fram0.bin";
    std::vector<uint8_t> f;
    {
      std::ifstream in(fram, std::ios::binary);
      f.assign(std::istreambuf_iterator<char>(in), {});
    }
    r.damage(f);
    std::ofstream(fram, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    const std::vector<uint8_t> damaged(f.begin() + codes, f.begin() + codes + 8);
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start ? "the next start" : "the start after the damage");
      test::boot_image(dir);
      ASSERT_EQ(sim::run_for(6 * sim::kSecond), sim::Stop::TimeReached);
      EXPECT_EQ(UI_AccessLevelOf(UI_ACCESS_CODE_SERVICE_DEFAULT), 0u) << "the built-in service code opened";
      EXPECT_EQ(UI_AccessLevelOf(UI_ACCESS_CODE_USER_DEFAULT), 0u) << "the built-in user code opened";
      EXPECT_EQ(UI_AccessLevelOf(kService), r.opens ? UI_ACCESS_LEVEL_SERVICE : 0u);
      EXPECT_EQ(UI_AccessLevelOf(kUser), r.opens ? UI_ACCESS_LEVEL_USER : 0u);
      EXPECT_EQ(diag.FixedCfg.access_wrong_tries, 2u) << "the count kept";
      const bool told = ALARM_GetAlarmRequestState(UI_ALARM_ACCESS_CODES_DAMAGED) != 0u;
      EXPECT_EQ(told, !r.opens) << "alarm 129";
      const uint32_t fault = r.fault[start];
      if (fault) {
        EXPECT_EQ(Fault__Diag_GetConfigError.pValue->Status, SETFAULT);
        EXPECT_EQ(Fault__Diag_GetConfigError.pValue->Env1, 1u);
        EXPECT_EQ(Fault__Diag_GetConfigError.pValue->Env2, fault);
      } else {
        EXPECT_NE(Fault__Diag_GetConfigError.pValue->Status, SETFAULT);
      }
      sim::power_off();
      if (!r.opens) {
        std::ifstream in(fram, std::ios::binary);
        const std::vector<uint8_t> now{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(std::equal(damaged.begin(), damaged.end(), now.begin() + codes)) << "the damaged codes changed";
      }
    }
  }
}

} // namespace
} // namespace settings_check_test
