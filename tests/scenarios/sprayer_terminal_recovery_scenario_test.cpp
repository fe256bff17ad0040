// The booted sprayer with the rig's pools and the simulated terminal, which
// leaves out or refuses one answer of the pool dialogue. Expected: the
// sequence never waits for ever. A missing version list, Get Memory answer
// or Store Version answer lets it go on (no list, enough memory, the pool
// used unstored) and the work mask is shown; a missing or refused Load
// Version or End of Object Pool makes the sprayer let the terminal go and
// connect again, three tries with the pool, then three with the emergency
// pool, then the fault and no more tries: the terminal stays connected and
// the computer is never restarted for it. A terminal whose answers are
// malformed (not refusals) ends with a pool on it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CL_Fault.h"
#include "CL_Service.h"
#include "CL_WorkingSet.h"
#include "Faults_Def.h"
#include "Lib_Interface/image_boot.h"
#include "peers/vt_terminal.h"
#include "vt_client.h"
#include "support/test_build.h"

namespace {

using sim::kMilli;

std::string recovery_rig_pools(const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(std::string(POOL_BUILD_DIR) + "/rig/serial_flash0.bin", dir + "/serial_flash0.bin",
                             std::filesystem::copy_options::overwrite_existing);
  return dir;
}

std::string recovery_debug_text(std::FILE* debug) {
  std::fflush(debug);
  std::rewind(debug);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, debug)) > 0;) text.append(buf, n);
  return text;
}

// Powers the board on `dir` with its debug output into a temporary file
// (read with recovery_debug_text) and starts the image.
std::FILE* boot_with_debug(const std::string& dir) {
  std::FILE* debug = std::tmpfile();
  if (!debug) return nullptr;
  sim::BoardConfig cfg;
  cfg.nv_dir = dir;
  cfg.debug_out = debug;
  sim::power_on(cfg);
  sim::start();
  return debug;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Case {
  const char* name;
  uint8_t function; // the command the terminal leaves out (or refuses)
  bool refuse;      // answered with an error instead
  bool recovers;    // the main pool ends in use without a new connection
  uint32_t run_s;
};

class TerminalRecovery : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalRecovery, TheSequenceGoesOnOrStartsOverAndEndsInAPoolOrAFault) {
  const Case c = GetParam();
  std::FILE* debug = boot_with_debug(recovery_rig_pools(test::fresh_nv_dir("sprayer_terminal_recovery")));
  ASSERT_NE(debug, nullptr);
  test::VirtualTerminal vt(0);
  if (c.refuse)
    vt.refuse(c.function, 0x01);
  else
    vt.ignore(c.function);
  sim::run_until(500 * kMilli);
  vt.start();
  // A recovering sequence is awaited until the work mask shows (run_s is
  // its bound: the pool's upload takes its time); the others run their
  // whole course of tries.
  if (c.recovers)
    sim::run_until(sim::Nanos(c.run_s) * 1000 * kMilli, [&] {
      return ISO_Application.VT.OP_State == VT_OP_MNG_DPY_WORKS && vt.model().active_mask() == 14001u;
    });
  else
    sim::run_until(sim::Nanos(c.run_s) * 1000 * kMilli);

  const std::string text = recovery_debug_text(debug);
  EXPECT_GE(vt.with_function(c.function).size(), 1u) << "asked";
  EXPECT_EQ(occurrences(text, "Active Terminal STOPPED"), 0u) << "never restarted for the terminal";
  if (c.recovers) {
    EXPECT_EQ(vt.connections(), 1u);
    EXPECT_EQ(ISO_Application.VT.OP_State, VT_OP_MNG_DPY_WORKS);
    EXPECT_TRUE(vt.model().pool_loaded()) << vt.describe();
    EXPECT_EQ(vt.model().active_mask(), 14001u) << "the work mask";
  } else {
    // Three connections with the pool, three with the emergency pool, then
    // the fault; the last connection stays.
    EXPECT_EQ(vt.connections(), 6u);
    EXPECT_TRUE(vt.working_set_connected());
    EXPECT_TRUE(ISO_Application.VT.Properties.UseEmergencyOP & EMERGENCY_OP_POOL_REFUSED);
    EXPECT_EQ(Fault__OP_TransferError.pValue->Status, SETFAULT);
    EXPECT_EQ(Fault__OP_TransferError.pValue->Env2, 2u);
    EXPECT_EQ(ISO_Application.VT.OP_State, VT_OP_MNG_NO_OP_AVAILABLE);
    EXPECT_EQ(occurrences(text, "emergency OP refused: no more tries"), 1u) << text;
  }
  sim::power_off();
  std::fclose(debug);
}

INSTANTIATE_TEST_SUITE_P(LeftOutOrRefused, TerminalRecovery,
                         ::testing::Values(Case{"GetVersions", 0xDF, false, true, 90},
                                           Case{"GetMemory", 0xC0, false, true, 90},
                                           Case{"StoreVersion", 0xD0, false, true, 90},
                                           Case{"EndOfObjectPool", 0x12, false, false, 180},
                                           Case{"EndOfObjectPoolRefused", 0x12, true, false, 180}),
                         [](const auto& i) { return std::string(i.param.name); });

// A terminal that holds the pool's version but leaves Load Version
// unanswered: given up after the version commands' time-out, then the same
// tries as for a refused pool, and no restart.
TEST(TerminalRecoveryStored, AnUnansweredLoadVersionIsGivenUpAndTriedAgain) {
  const std::string dir = recovery_rig_pools(test::fresh_nv_dir("sprayer_terminal_recovery_load"));
  test::boot_image(dir);
  test::VirtualTerminal first(0);
  sim::run_until(500 * kMilli);
  first.start();
  sim::run_until(60000 * kMilli, [&] { return first.model().stored_versions().count("NB72QKT") == 1u; });
  ASSERT_EQ(first.model().stored_versions().count("NB72QKT"), 1u);
  const auto versions = first.model().stored_versions();
  sim::power_off();

  std::FILE* debug = boot_with_debug(dir);
  ASSERT_NE(debug, nullptr);
  test::VirtualTerminal vt(0);
  vt.model().keep_versions(versions);
  vt.ignore(0xD1);
  sim::run_until(500 * kMilli);
  vt.start();
  sim::run_until(170000 * kMilli);
  const std::string text = recovery_debug_text(debug);
  EXPECT_GE(vt.with_function(0xD1).size(), 6u) << "Load Version asked on every connection";
  EXPECT_NE(text.find("*** Load Version not answered ***"), std::string::npos);
  EXPECT_EQ(occurrences(text, "Active Terminal STOPPED"), 0u);
  EXPECT_EQ(vt.connections(), 6u);
  EXPECT_TRUE(ISO_Application.VT.Properties.UseEmergencyOP & EMERGENCY_OP_POOL_REFUSED);
  EXPECT_EQ(Fault__OP_TransferError.pValue->Status, SETFAULT);
  EXPECT_EQ(Fault__OP_TransferError.pValue->Env2, 2u);
  sim::power_off();
  std::fclose(debug);
}

// The terminal answers one command of the pool dialogue with a malformed
// message instead of its own answer: a Get Memory answer of random bytes, one with a
// version byte no terminal has, a Get Hardware answer with absurd sizes,
// a version list whose count does not match its length. Expected: the
// operator interface never stays dead. A malformed answer is not taken for
// a refusal: a Get Memory answer whose status no terminal sends is no answer
// (enough memory assumed), an unknown version leaves the terminal's version
// as it was, a version list gives the whole labels it carries. Every
// connection starts the pool dialogue, and the run ends with a pool on the
// terminal, never given up, never a restart of the computer.
using Bytes = std::vector<uint8_t>;

struct Malformed {
  const char* name;
  uint8_t request;                    // the command answered wrongly
  Bytes (*answer)(std::mt19937& rng); // the answer sent instead
  unsigned seed = 1;                  // of the random bytes
};

Bytes random_memory_answer(std::mt19937& rng) {
  Bytes a{0xC0};
  for (int i = 0; i < 7; ++i) a.push_back(uint8_t(rng()));
  return a;
}
// Version 0x37, enough memory.
Bytes unknown_version(std::mt19937&) { return {0xC0, 0x37, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; }
// Boot time 255 s, 256 colours, a data mask 65535 pixels wide and 0 high.
Bytes absurd_hardware(std::mt19937&) { return {0xC7, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0x00}; }
// Nine versions announced, one label carried.
Bytes short_version_list(std::mt19937&) { return {0xE0, 9, 'N', 'B', '7', '2', 'Q', 'K', 'T'}; }

class TerminalMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(TerminalMalformed, TheOperatorInterfaceNeverStaysDead) {
  const Malformed& c = GetParam();
  std::mt19937 rng(c.seed);
  std::FILE* debug = boot_with_debug(recovery_rig_pools(test::fresh_nv_dir("sprayer_terminal_malformed")));
  ASSERT_NE(debug, nullptr);
  test::VirtualTerminal vt(0);
  vt.ignore(c.request);
  // Every request of the command gets the malformed answer at once.
  size_t answered = 0;
  vt.on_message = [&](const test::IsoMessage& m) {
    if (m.pgn != 0xE700 || m.data.empty() || m.data[0] != c.request || m.source != vt.working_set_address()) return;
    vt.send_to_working_set(c.answer(rng));
    ++answered;
  };
  sim::run_until(500 * kMilli);
  vt.start();
  sim::run_until(200000 * kMilli);
  const std::string text = recovery_debug_text(debug);
  EXPECT_GE(answered, 1u) << "asked";
  EXPECT_EQ(occurrences(text, "Active Terminal STOPPED"), 0u) << "never restarted for the terminal";
  // Every connection of the terminal started the pool dialogue (its
  // technical data asked).
  EXPECT_GE(vt.with_function(0xC2).size(), vt.connections()) << text;
  // The answer was malformed, not a refusal: the terminal ends with a pool
  // (the sprayer's or the emergency pool), not given up.
  EXPECT_EQ(ISO_Application.VT.OP_State, VT_OP_MNG_DPY_WORKS) << "connections " << vt.connections() << "\n" << text;
  EXPECT_TRUE(vt.model().pool_loaded()) << vt.describe();
  EXPECT_NE(Fault__OP_TransferError.pValue->Status, SETFAULT) << text;
  EXPECT_LE(ISO_Application.VT.Properties.Version, 6u) << "a version no terminal has is not taken";
  sim::power_off();
  std::fclose(debug);
}

INSTANTIATE_TEST_SUITE_P(Answers, TerminalMalformed,
                         ::testing::Values(Malformed{"GetMemoryRandomBytes1", 0xC0, random_memory_answer, 1},
                                           Malformed{"GetMemoryRandomBytes2", 0xC0, random_memory_answer, 2},
                                           Malformed{"GetMemoryRandomBytes3", 0xC0, random_memory_answer, 3},
                                           Malformed{"GetMemoryUnknownVersion", 0xC0, unknown_version},
                                           Malformed{"GetHardwareAbsurdSizes", 0xC7, absurd_hardware},
                                           Malformed{"VersionCountBeyondItsLength", 0xDF, short_version_list}),
                         [](const auto& i) { return std::string(i.param.name); });

} // namespace
