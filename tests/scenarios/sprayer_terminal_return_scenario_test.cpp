// The booted sprayer with the rig's object pools and the simulated virtual
// terminal on its ISOBUS. Right after the sprayer stored its pool version
// on the terminal (the address manager then stretches the terminal's alive
// time beyond the stack's status time-out) the terminal falls silent for
// five seconds: the sprayer gives it up and the display empties. Then
// either the same terminal comes back (VT Status again, its stored version
// kept) or a replacement terminal claims the same address. Expected: the
// sprayer connects again, the pool is on the terminal again (the stored
// version loaded on the terminal that kept it, uploaded again on the
// replacement) sooner than the first load took, the work mask is shown,
// the display is ready and refreshed again, and an alarm raised while the
// terminal was away is shown on its alarm mask.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "CL_Alarm.h"
#include "CL_Bridge.h"
#include "CL_Display.h"
#include "CL_Service.h"
#include "Lib_Interface/image_boot.h"
#include "UI_Hooks_standin.h"
#include "peers/vt_terminal.h"
#include "vt_client.h"
#include "support/test_build.h"

namespace {

using sim::kMilli;

constexpr uint16_t kReturnWorkMask = 14001, kReturnAlarmMaskLevel1 = 14051;
constexpr uint16_t kReturnGroupSpr = 3801, kReturnLowTank = 812;
constexpr uint8_t kStoreVersion = 0xD0, kLoadVersion = 0xD1, kObjectPoolTransfer = 0x11;

std::string return_rig_pools(const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(std::string(POOL_BUILD_DIR) + "/rig/serial_flash0.bin", dir + "/serial_flash0.bin",
                             std::filesystem::copy_options::overwrite_existing);
  return dir;
}

size_t sent_since(const test::VirtualTerminal& vt, uint8_t function, sim::Nanos since) {
  size_t n = 0;
  for (const auto& m : vt.with_function(function)) n += m.at >= since;
  return n;
}

// Runs in 10 ms steps for at most `limit` until `done`; returns the time it took.
template <typename Done> sim::Nanos run_until_done(Done done, sim::Nanos limit) {
  const sim::Nanos t0 = sim::now();
  while (!done() && sim::now() < t0 + limit) sim::run_for(10 * kMilli);
  return sim::now() - t0;
}

struct Return {
  const char* name;
  bool replacement; // a new terminal with another NAME at the same address
};

class SprayerTerminalReturn : public ::testing::TestWithParam<Return> {
protected:
  void TearDown() override {
    vt_.reset();
    sim::power_off();
  }
  std::unique_ptr<test::VirtualTerminal> vt_;
};

TEST_P(SprayerTerminalReturn, TheTerminalIsConnectedAgainAndShowsTheWorkMaskAndTheAlarm) {
  test::boot_image(return_rig_pools(test::fresh_nv_dir(std::string("sprayer_terminal_return_") + GetParam().name)));
  vt_ = std::make_unique<test::VirtualTerminal>(0);
  sim::run_until(500 * kMilli);
  vt_->start();
  // Falls silent as soon as it answered the storing of the pool version.
  const sim::Nanos first_load = run_until_done(
      [&] {
        for (const auto& m : vt_->with_function(kStoreVersion))
          if (sim::now() >= m.at + 50 * kMilli) return true;
        return false;
      },
      60000 * kMilli);
  ASSERT_TRUE(vt_->model().pool_loaded()) << vt_->describe();
  ASSERT_FALSE(vt_->model().stored_versions().empty()) << "the pool version is stored on the terminal";
  (void)run_until_done([&] { return vt_->model().active_mask() == kReturnWorkMask; }, 2000 * kMilli);
  ASSERT_EQ(vt_->model().active_mask(), kReturnWorkMask) << vt_->describe();
  ASSERT_GE(DISP_GetDisplayState(), 3);

  vt_->vanish();
  sim::run_for(4000 * kMilli);
  EXPECT_EQ(ISOLIB_EcuVT, nullptr) << "given up three seconds after its last VT Status";
  EXPECT_EQ(DISP_GetDisplayState(), 0) << "the display is empty without a terminal";
  // An alarm raised while no terminal is there.
  UI_StandinCyclicCall = [] {
    const uint8_t i =
        ALARM_DefineLocalAlarmWithLogString(kReturnGroupSpr, kReturnLowTank, 1, "1-SPR-Low tank content.");
    (void)ALARM_SetAlarmRequestState(i, 1);
  };
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(UI_StandinCyclicCall, nullptr) << "the process task raised the alarm";

  const sim::Nanos back = sim::now();
  if (GetParam().replacement) {
    vt_.reset();
    test::VtSetup other;
    other.identity = 0x5A6;
    vt_ = std::make_unique<test::VirtualTerminal>(0, other);
    vt_->start();
  } else {
    vt_->reappear();
  }
  const sim::Nanos reload = run_until_done(
      [&] {
        return vt_->model().pool_loaded() && vt_->model().active_mask() == kReturnAlarmMaskLevel1 &&
               vt_->model().is_shown(kReturnLowTank) && DISP_GetDisplayState() >= 3;
      },
      first_load);
  EXPECT_TRUE(vt_->working_set_connected());
  ASSERT_NE(ISOLIB_EcuVT, nullptr);
  EXPECT_EQ(ISOLIB_EcuVT->ecu_bus->source_address, vt_->address());
  EXPECT_TRUE(vt_->model().pool_loaded()) << vt_->describe();
  if (GetParam().replacement) {
    EXPECT_GE(sent_since(*vt_, kObjectPoolTransfer, back), 1u) << "the pool is uploaded to the new terminal";
  } else {
    EXPECT_EQ(sent_since(*vt_, kLoadVersion, back), 1u) << "the stored version is loaded";
    EXPECT_EQ(sent_since(*vt_, kObjectPoolTransfer, back), 0u) << "no upload again";
  }
  EXPECT_GE(DISP_GetDisplayState(), 3);
  EXPECT_EQ(ISO_Application.Global_State, 5) << "the display is refreshed again";
  EXPECT_EQ(vt_->model().active_mask(), kReturnAlarmMaskLevel1) << "the alarm raised meanwhile\n" << vt_->describe();
  EXPECT_TRUE(vt_->model().is_shown(kReturnLowTank)) << vt_->describe();
  EXPECT_LT(reload, first_load) << "back sooner than the first load took";

  // The operator acknowledges the alarm: the work mask returns.
  ASSERT_TRUE(vt_->press_soft_key(0));
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(vt_->model().active_mask(), kReturnWorkMask) << vt_->describe();
}

INSTANTIATE_TEST_SUITE_P(Back, SprayerTerminalReturn,
                         ::testing::Values(Return{"the_same_terminal", false}, Return{"a_replacement", true}),
                         [](const ::testing::TestParamInfo<Return>& i) {
                           return std::string(i.param.replacement ? "AReplacement" : "TheSameTerminal");
                         });

} // namespace
