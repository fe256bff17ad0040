// The settings' stored sections after a power-off during work: the booted
// sprayer sprays (the counters' staged saving writes sections 1 and 2,
// round after round) and the power goes. Whatever step of a save the cut
// fell on, the next start takes every section with its check holding (no
// section replaced, the settings as stored, the counters a counted value);
// one bit of the working width flipped in what the cut left (24 m read as
// 12 m) is found at that start as after a clean stop: section 2 starts from
// its defaults, never from the flipped width, and the operator reads on the
// alarm mask which setting was damaged and which settings were set to their
// defaults. Cuts at every write step of the first two saves while spraying,
// then at a stride of the steps (every one with POWER_CUT_FULL=1:
// support/power_cut.h), the width flipped at every other cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CL_Alarm.h"
#include "CL_DiagCheck.h"
#include "CL_Display.h"
#include "CL_Fault.h"
#include "SPR_Counters.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "UI_SettingsReplaced.h"
#include "board/board_io_testctl.h"
#include "board/nv_power_testctl.h"
#include "booted_sprayer.h"
#include "plant_view.h"
#include "plant_wiring.h"
#include "support/power_cut.h"

namespace settings_power_cut_test {
namespace {

namespace fs = std::filesystem;
using sim::kSecond;

constexpr float kWidth = 24.0f, kFlippedWidth = 12.0f;
// The bit that makes 24 m read 12 m: bit 7 of the width's third byte (the
// float's lowest exponent bit).
constexpr size_t kWidthByte = 2;
constexpr uint8_t kWidthBit = 0x80;
constexpr sim::Nanos kSprayFrom = 8 * kSecond, kSprayFor = 8 * kSecond;
constexpr uint32_t kEveryStepOfTheFirstSaves = 8;

// The wheel-speed sensor at 30 Hz (2.5 m/s) and the flowmeter at 720 Hz
// (1.2 l each second: the set 200 l/ha over the 24 m, so that the
// regulating valve stands; the pressure sensor reads nothing, and a
// flowmeter left alone that stood still while the valve moved would not be
// believed) at their pins.
void drive_sensors(const _diag& d) {
  const plant::Wiring w = plant::wire(machine::plant_view(d));
  board::set_pin_frequency(w.wheel.port, w.wheel.pin, 30.0);
  board::set_pin_frequency(w.flowmeter.port, w.flowmeter.pin, 720.0);
}

class SettingsPowerCut : public booted::BootedSprayer {
protected:
  void TearDown() override {
    BootedSprayer::TearDown();
    std::error_code ec;
    if (!armed_.empty()) fs::remove_all(armed_, ec);
  }
  void seed() {
    BootedSprayer::seed([](_diag& d) {
      d.index_of_counters = 1; // the staged saving
      d.working_width_f = kWidth;
    });
  }
  void boot(const std::function<void()>& arm = nullptr) {
    test::boot_image(dir_);
    if (arm) arm();
    drive_sensors(machine_);
    start_terminal();
  }
  // Spraying from kSprayFrom for kSprayFor.
  sim::Stop spray_run() {
    if (sim::run_until(kSprayFrom) == sim::Stop::Reset) return sim::Stop::Reset;
    if (!booted::run_in_spraying_task([] {
          force_Spraying_On_event = 1;
          SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
        }))
      return sim::Stop::Reset;
    return sim::run_for(kSprayFor);
  }
  // Flips the working width's bit in the stored copy of dir_.
  void flip_width() {
    const uint32_t at = (UI_DiagNvAddress(uint32_t(offsetof(_diag, working_width_f))) & 0xFFFFu) + kWidthByte;
    std::fstream f(dir_ + (at < 0x2000 ? "/fram0.bin" : "/fram1.bin"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at % 0x2000);
    char b = 0;
    f.read(&b, 1);
    b = char(b ^ kWidthBit);
    f.seekp(at % 0x2000);
    f.write(&b, 1);
  }
  static uint8_t replaced_sections() {
    uint8_t mask = 0;
    for (uint8_t n = 1; n <= DIAG_CHECKED_SECTIONS; ++n)
      if (DIAG_SectionReplaced(n)) mask = uint8_t(mask | 1u << n);
    return mask;
  }
  // The start after a flipped width: section 2 alone from its defaults,
  // never the flipped width, and the alarm mask names the width and the
  // settings set to their defaults; the other sections as stored.
  void expect_width_found() {
    EXPECT_EQ(replaced_sections(), 1u << 2) << "section 2 alone replaced";
    EXPECT_EQ(Fault__Diag_GetConfigError.pValue->Status, SETFAULT);
    EXPECT_EQ(Fault__Diag_GetConfigError.pValue->Env1, 2u);
    EXPECT_NE(diag.working_width_f, kFlippedWidth) << "the flipped width taken";
    // The other sections as stored.
    EXPECT_EQ(diag.FixedCfg.serialnr_machine, machine_.FixedCfg.serialnr_machine) << "section 1";
    EXPECT_EQ(diag.HANGWINKEL_DELTA, machine_.HANGWINKEL_DELTA) << "section 3";
    EXPECT_EQ(diag.UnitsActivation, machine_.UnitsActivation) << "section 4";
    EXPECT_EQ(diag.Joystick, machine_.Joystick) << "section 7";
    sim::run_for(3 * kSecond); // the start's alarms come up
    const vtpeer::VtModel& vt = vt_->model();
    EXPECT_EQ(vt.active_mask(), UI_MASK_ALARM_0) << vt_->describe();
    EXPECT_TRUE(vt.is_shown(UI_TXT_ALARM_130)) << vt_->describe();
    EXPECT_EQ(vt.text_of(UI_TXT_ALARM_130),
              "Stored working width damaged. Set to defaults: machine, tank, boom. Check them.");
    EXPECT_EQ(page_findings(), "") << "the alarm's text within its place";
  }
  std::string armed_;
};

// After a stop at standstill (nothing written when the power went) and
// after one in the middle of spraying, the flipped width is found alike.
TEST_F(SettingsPowerCut, AWidthFlippedAfterAPowerOffAtRestOrDuringWorkIsFoundAndNamed) {
  for (const bool during_work : {false, true}) {
    SCOPED_TRACE(during_work ? "off during work" : "off at rest");
    seed();
    boot();
    ASSERT_GE(DISP_GetDisplayState(), 3);
    if (during_work) {
      ASSERT_EQ(spray_run(), sim::Stop::TimeReached);
      ASSERT_EQ(controlling_bool, 1) << "sprayed";
    } else {
      sim::run_for(3 * kSecond);
    }
    vt_.reset();
    sim::power_off();
    flip_width();
    boot();
    ASSERT_GE(DISP_GetDisplayState(), 3);
    expect_width_found();
    vt_.reset();
    sim::power_off();
  }
}

// A cut at any write step of the saving while spraying: the next start
// takes every section with its check (no section replaced, the width as
// stored), or finds the width flipped in what the cut left.
TEST_F(SettingsPowerCut, ACutAtAnyStepOfASaveWhileSprayingStartsChecked) {
  seed();
  uint32_t before_spraying = 0;
  std::vector<float> counted_at;
  test::PowerCutBackupTrail backup;
  armed_ = dir_ + "_armed";
  boot([&] {
    fs::remove_all(armed_);
    fs::copy(dir_, armed_);
    board_test::record_nv_steps();
    board_test::on_nv_step([&](uint32_t n) {
      counted_at.push_back(sum_delta_volume);
      backup.note(n, dir_);
    });
  });
  ASSERT_GE(DISP_GetDisplayState(), 3);
  ASSERT_EQ(sim::run_until(kSprayFrom), sim::Stop::TimeReached);
  before_spraying = board_test::nv_steps_counted();
  ASSERT_EQ(spray_run(), sim::Stop::TimeReached);
  ASSERT_EQ(controlling_bool, 1);
  const board_test::NvRecord record = board_test::take_nv_record();
  board_test::on_nv_step(nullptr);
  ASSERT_GT(record.steps.size(), before_spraying + 4u) << "the saving writes";
  vt_.reset();
  sim::power_off();

  // Every step of the first saves while spraying (a variable's save is
  // four FRAM writes: its record, its bytes, its section's check, the
  // record cleared), then the stride.
  std::vector<uint32_t> points;
  for (uint32_t n = before_spraying + 1; n <= before_spraying + kEveryStepOfTheFirstSaves; ++n) points.push_back(n);
  for (uint32_t n : test::power_cut_points(record, before_spraying + 1))
    if (n > before_spraying + kEveryStepOfTheFirstSaves) points.push_back(n);
  int clean = 0, flipped = 0;
  for (uint32_t n : points) {
    SCOPED_TRACE("cut at step " + std::to_string(n) + " of " + std::to_string(record.steps.size()));
    test::power_cut_folder(record, n, armed_, dir_);
    backup.restore(n, dir_);
    const bool flip = (clean + flipped) % 2 == 1;
    if (flip) flip_width();
    boot();
    ASSERT_GE(DISP_GetDisplayState(), 3);
    if (flip) {
      expect_width_found();
      ++flipped;
    } else {
      EXPECT_EQ(replaced_sections(), 0u) << "a section replaced after the cut";
      EXPECT_EQ(ALARM_GetAlarmRequestState(UI_ALARM_SETTINGS_REPLACED), 0u);
      EXPECT_EQ(diag.working_width_f, kWidth);
      EXPECT_TRUE(std::isfinite(diag.trip_volume_f) && diag.trip_volume_f >= 0.0f &&
                  diag.trip_volume_f <= counted_at[n - 1])
          << diag.trip_volume_f << " l, counted " << counted_at[n - 1];
      ++clean;
    }
    vt_.reset();
    sim::power_off();
    if (HasFailure()) break; // one cut's findings are enough to read
  }
  EXPECT_GT(clean, 2);
  EXPECT_GT(flipped, 2);
}

} // namespace
} // namespace settings_power_cut_test
