// The work counters' staged saving against power cuts: the booted sprayer
// sprays (1.2 l each counted second, measured by the flowmeter) while
// the staged saving writes the trip and overall values round after round;
// the power is cut at the non-volatile write steps of two rounds (a stride
// of them with the first of each kind, every one with POWER_CUT_FULL=1:
// support/power_cut.h; the run is deterministic, so what a cut at its n-th
// step leaves is built from one recorded run), the sprayer starts again on
// what the cut left, and every counter reads back a value that was really
// counted, losing at most the seconds since the last completed save (a
// round of five stages and the second under way).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include <filesystem>
#include <functional>
#include <string>

#include "CL_Display.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "SPR_Counters.h"
#include "SPR_Functions.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "board/board_io_testctl.h"
#include "booted_sprayer.h"
#include "board/nv_power_testctl.h"
#include "machine_description.h"
#include "support/power_cut.h"
#include "plant_wiring.h"
#include "plant_view.h"
#include "support/spraying_task_job.h"

namespace {

namespace fs = std::filesystem;
using sim::kMilli;
using sim::kSecond;

// The checked-in machine's sensors driven at their pins: the wheel-speed
// sensor at 30 Hz (1200 pulses per 100 m: 2.5 m/s) and the flowmeter at
// 720 Hz (600 pulses per litre: 1.2 l each second, as the face values
// measure it: the set 200 l/ha over the 24 m, so that the regulating valve
// stands; the pressure sensor reads nothing, dead, and a flowmeter left
// alone that stood still while the valve moved would not be believed).
void drive_sensors(const _diag& d) {
  const plant::Wiring w = plant::wire(machine::plant_view(d));
  board::set_pin_frequency(w.wheel.port, w.wheel.pin, 30.0);
  board::set_pin_frequency(w.flowmeter.port, w.flowmeter.pin, 720.0);
}

// Spraying starts once the display runs (boot waits for it, after the pool
// upload), at kSprayFrom at the earliest, and lasts kSprayFor: rounds
// enough of the staged saving for the cuts.
constexpr sim::Nanos kSprayFrom = 8 * kSecond, kSprayFor = 13 * kSecond;
constexpr float kLitresPerSecond = 1.2f;
// The twenty stored sets, their additional values and the marker: the
// application's FRAM from 0x400 to 0x650.
constexpr const char* kSetsFile = "fram1.bin";
constexpr size_t kSetsBegin = 0x400, kSetsEnd = 0x650;

class CountersPowerCut : public booted::BootedSprayer {
protected:
  void TearDown() override {
    BootedSprayer::TearDown();
    std::error_code ec;
    fs::remove_all(base_, ec);
    if (!armed_.empty()) fs::remove_all(armed_, ec);
  }
  // The checked-in machine with the counters' staged saving, kept in base_
  // for the runs that start from it.
  void seed() {
    BootedSprayer::seed([](_diag& d) { d.index_of_counters = 1; });
    base_ = dir_ + "_base";
    fs::remove_all(base_);
    fs::copy(dir_, base_);
  }
  // Boots on the nv folder; `arm` runs right after the power-on. A power
  // cut ends the wait for the display.
  void boot(const std::function<void()>& arm = nullptr) {
    test::boot_image(dir_);
    if (arm) arm();
    drive_sensors(machine_);
    start_terminal();
  }
  bool in_task(std::function<void()> fn) { return booted::run_in_spraying_task(std::move(fn)); }
  // The run: spraying for kSprayFor from the display's start (kSprayFrom at
  // the earliest) at 1.2 l each counted second.
  // Returns the litres counted up to its end (or to the cut).
  // `each_step` (optional) runs after every 10 ms of the spraying.
  sim::Stop spray_run(const std::function<void()>& each_step = nullptr) {
    if (sim::run_until(kSprayFrom) == sim::Stop::Reset) return sim::Stop::Reset;
    const sim::Nanos end = sim::now() + kSprayFor;
    if (!in_task([] {
          force_Spraying_On_event = 1;
          SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
        }))
      return board_test::nv_power_was_cut() ? sim::Stop::Reset : sim::Stop::TimeReached;
    if (!each_step) return sim::run_until(end);
    for (sim::Nanos t = sim::now() + 10 * kMilli; t <= end; t += 10 * kMilli) {
      const sim::Stop s = sim::run_until(t);
      if (s != sim::Stop::TimeReached) return s;
      each_step();
    }
    return sim::run_until(end);
  }
  std::string base_, armed_;
};

// A cut inside the write of a counter value (a 4-byte variable save into
// FRAM) never leaves it half-written: the variable save is whole-or-nothing.
TEST_F(CountersPowerCut, ACutAtAnyWriteOfTheStagedSavingLosesAtMostTheLastRound) {
  seed();
  // The run once, its write steps recorded: those before spraying and those
  // of the staged saving. What a cut at a step leaves is built from the
  // record with the backup domain as it was then, and what was counted up
  // to the cut is what the run had counted when the step began (where a
  // cut stops the run). The record begins on the folder as the power-on
  // left it (kept in armed_).
  uint32_t before_spraying = 0;
  std::vector<float> counted_at, area_at; // by step
  test::PowerCutBackupTrail backup;
  armed_ = dir_ + "_armed";
  boot([&] {
    fs::remove_all(armed_); // the folder as the power-on left it
    fs::copy(dir_, armed_);
    board_test::record_nv_steps();
    board_test::on_nv_step([&](uint32_t n) {
      counted_at.push_back(sum_delta_volume);
      area_at.push_back(sum_delta_area);
      backup.note(n, dir_);
    });
  });
  ASSERT_GE(DISP_GetDisplayState(), 3);
  ASSERT_EQ(sim::run_until(kSprayFrom), sim::Stop::TimeReached);
  before_spraying = board_test::nv_steps_counted();
  // The values the trip's volume goes through (the run is deterministic:
  // every cut run counts the same values up to its cut).
  std::vector<float> went_through = {0.0f};
  ASSERT_EQ(spray_run([&] {
              if (sum_delta_volume != went_through.back()) went_through.push_back(sum_delta_volume);
            }),
            sim::Stop::TimeReached);
  ASSERT_EQ(controlling_bool, 1);
  const board_test::NvRecord record = board_test::take_nv_record();
  board_test::on_nv_step(nullptr);
  const uint32_t total = uint32_t(record.steps.size());
  ASSERT_EQ(counted_at.size(), total);
  const float counted_at_end = sum_delta_volume;
  ASSERT_GT(counted_at_end, 10.0f * kLitresPerSecond);
  ASSERT_GT(total, before_spraying + 4) << "the staged saving writes";
  vt_.reset();
  sim::power_off();

  int tried = 0, lost_max = 0;
  for (uint32_t n : test::power_cut_points(record, before_spraying + 1)) {
    SCOPED_TRACE("cut at step " + std::to_string(n) + " of " + std::to_string(total));
    test::power_cut_folder(record, n, armed_, dir_);
    backup.restore(n, dir_);
    // What was counted up to the cut (the trip started at 0).
    const float counted = counted_at[n - 1], counted_area = area_at[n - 1];

    boot();
    ASSERT_GE(DISP_GetDisplayState(), 3);
    const float trip = diag.trip_volume_f, overall = diag.FixedCfg.overall_volume_f, area = diag.area_worked_trip_f;
    // Every value is one the counting went through (never a torn one),
    // never more than counted, at most a round (five seconds) and the
    // second under way lost.
    for (float v : {trip, overall}) {
      ASSERT_TRUE(std::isfinite(v));
      EXPECT_NE(std::find(went_through.begin(), went_through.end(), v), went_through.end())
          << v << " l is not a counted value";
      EXPECT_LE(v, counted);
      EXPECT_GE(v, counted - 6 * kLitresPerSecond) << "more than a round lost";
    }
    EXPECT_TRUE(std::isfinite(area) && area >= 0.0f && area <= counted_area + 1e-6f) << area;
    lost_max = std::max(lost_max, int(counted - trip));
    ++tried;
    vt_.reset();
    sim::power_off();
  }
  std::printf("counters power cut: %d cut points of the staged saving, at most %d l lost\n", tried, lost_max);
}

// The one-time clearing of the twenty stored sets at a start without the
// marker (set n at 0x400 + 16 (n - 1), its additional value at
// 0x600 + 4 (n - 1), then the marker at 0x540), cut at every write step of the start: the next start
// finds the marker only over twenty cleared sets, and clears them again
// when it is missing.
TEST_F(CountersPowerCut, ACutWhileTheStoredSetsAreClearedLeavesThemToBeClearedAgain) {
  seed();
  // Every set full of a pattern that is not a counted value.
  {
    std::vector<uint8_t> pattern(0x140, 0xA5);
    boot();
    ASSERT_GE(DISP_GetDisplayState(), 3);
    sim::run_for(7 * kSecond); // this start's own clearing
    ASSERT_TRUE(in_task([&] {
      ASSERT_EQ(PROM_WriteAppData(0x400, 0x140, pattern.data()), 0);
      ASSERT_EQ(PROM_WriteAppData(0x600, 0x50, pattern.data()), 0);
      const uint32_t none = 0;
      ASSERT_EQ(PROM_WriteAppData(0x540, 4, reinterpret_cast<const uint8_t*>(&none)), 0);
    }));
    vt_.reset();
    sim::power_off();
    fs::remove_all(base_);
    fs::copy(dir_, base_);
  }
  boot([] { board_test::record_nv_steps(); });
  ASSERT_EQ(sim::run_until(kSprayFrom), sim::Stop::TimeReached);
  const board_test::NvRecord record = board_test::take_nv_record();
  const uint32_t total = uint32_t(record.steps.size());
  vt_.reset();
  sim::power_off();
  auto read_sets = [](uint32_t* marker, bool* all_clear) {
    std::vector<uint8_t> area(0x650 - 0x400);
    ASSERT_EQ(PROM_ReadAppData(0x400, uint16_t(area.size()), area.data()), 0);
    std::memcpy(marker, &area[0x140], 4);
    *all_clear = true;
    for (size_t i = 0; i < area.size(); ++i) // the sets and their additional values
      if ((i < 0x140 || i >= 0x200) && area[i] != 0) *all_clear = false;
  };
  // The cuts that leave the sets apart: during each write of the start to
  // the sets, their additional values or the marker (what it leaves torn),
  // and at the step after it (the write whole, the next not begun); a cut at
  // any other step leaves the sets as one of those does. At the campaign's
  // stride, with the first two and the last two (the marker's) always.
  const auto in_sets = [](const board_test::NvChange& c) {
    return c.file == kSetsFile && c.offset < kSetsEnd && c.offset + c.bytes.size() > kSetsBegin;
  };
  std::vector<uint32_t> apart;
  uint32_t writes = 0;
  for (uint32_t n = 1; n <= total; ++n) {
    const size_t end = n < total ? record.steps[n].changes_before : record.changes.size();
    bool touches = false;
    for (size_t i = record.steps[n - 1].changes_before; i < end; ++i) touches |= in_sets(record.changes[i]);
    for (const board_test::NvChange& c : record.steps[n - 1].torn) touches |= in_sets(c);
    if (!touches) continue;
    ++writes;
    if (apart.empty() || apart.back() != n) apart.push_back(n);
    if (n < total) apart.push_back(n + 1);
  }
  ASSERT_GT(writes, 20u) << "the start clears twenty sets, then writes the marker";
  std::vector<uint32_t> cut_points;
  const uint32_t stride = test::power_cut_stride();
  for (size_t i = 0; i < apart.size(); ++i)
    if (i < 2 || i + 2 >= apart.size() || i % stride == 0) cut_points.push_back(apart[i]);
  int with_marker = 0;
  for (uint32_t n : cut_points) {
    SCOPED_TRACE("cut at step " + std::to_string(n) + " of " + std::to_string(total));
    // What a cut during step n leaves, built from the record (the run is
    // deterministic up to the cut) instead of running the start up to it.
    fs::remove_all(dir_);
    fs::copy(base_, dir_);
    board_test::apply_nv_changes(record, 0, record.steps[n - 1].changes_before, dir_);
    board_test::apply_nv_torn(record, n, dir_);
    // What the cut left: a marker only over cleared sets.
    uint32_t marker = 0;
    bool clear = false;
    boot([] {});
    ASSERT_GE(DISP_GetDisplayState(), 3);
    ASSERT_TRUE(in_task([&] { read_sets(&marker, &clear); }));
    // After this start's own clearing (twenty sets, one every 250 ms).
    sim::run_for(6 * kSecond);
    uint32_t marker_after = 0;
    bool clear_after = false;
    ASSERT_TRUE(in_task([&] { read_sets(&marker_after, &clear_after); }));
    if (marker == COUNTER_SET_SIGNATURE) {
      ++with_marker;
      EXPECT_TRUE(clear) << "the marker over sets that were not all cleared";
    }
    EXPECT_EQ(marker_after, COUNTER_SET_SIGNATURE);
    EXPECT_TRUE(clear_after);
    vt_.reset();
    sim::power_off();
  }
  EXPECT_GT(with_marker, 0);
}

} // namespace
