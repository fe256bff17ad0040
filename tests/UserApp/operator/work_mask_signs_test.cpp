// What the work mask tells while spraying, on the booted sprayer with the
// simulated sprayer on its pins and the terminal on its bus, as the
// operator reads it: the counters paused from the counters page are told
// by the machine's status (and the status goes back with the pause); the
// terminal lost while spraying restarts the sprayer with what was counted
// stored, and the terminal that comes next reads why spraying stopped
// until it starts again.
#include <gtest/gtest.h>

#include <string>

#include "SPR_SprayingControl.h"
#include "UI_Display.h"
#include "UI_PoolNames.h"
#include "operator_routes.h"
#include "plant_sprayer.h"

namespace {

using sim::kMilli;

class WorkMaskSigns : public plantsprayer::PlantSprayer {
protected:
  std::string status() const {
    std::string s = vt_->model().text_of(UI_TXT_WORK_STATUS);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  // The key of the shown soft key mask with key code `code`, pressed.
  void press_code(uint8_t code) {
    const uint16_t k = routes::detail::key_with_code(*vt_, code);
    ASSERT_NE(k, vtpeer::kNull) << vt_->describe();
    ASSERT_TRUE(vt_->press_key(k)) << vt_->describe();
    sim::run_for(800 * kMilli);
  }
};

// "Pause count" pressed on the counters page while spraying: back on the
// work mask the machine's status reads "Count off", the page readable;
// the area counted stays while the boom sprays; pressed again the status
// reads "Ready" and the area counts.
TEST_F(WorkMaskSigns, PausedCountersAreMarkedOnTheWorkMaskWhileSpraying) {
  constexpr uint8_t kPauseCount = 13; // the counters page's key
  start(plantsprayer::motor_valve_machine());
  if (HasFatalFailure()) return;
  spray();
  if (HasFatalFailure()) return;
  for (bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "counting again");
    ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "counters"), "");
    press_code(kPauseCount);
    ASSERT_EQ(freeze_counters, paused ? 1u : 0u);
    ASSERT_EQ(routes::back_to_work_mask(*vt_), "");
    sim::run_for(1000 * kMilli);
    EXPECT_EQ(status(), paused ? "Count off" : "Ready") << vt_->describe();
    EXPECT_EQ(page_findings(), "");
    const float area = UI_ShownTripCounter(1);
    sim::run_for(3000 * kMilli);
    if (paused) {
      EXPECT_EQ(UI_ShownTripCounter(1), area) << "the counters paused";
    } else {
      EXPECT_GT(UI_ShownTripCounter(1), area) << "the counters count";
    }
  }
}

// The terminal lost while spraying: the sprayer restarts (its planned
// restart) with every counter it counted stored, not the seconds since
// the last staged save; the next terminal's work mask reads "Term. lost"
// until spraying starts again.
TEST_F(WorkMaskSigns, TheTerminalLostWhileSprayingKeepsTheCountersAndTheNextTerminalReadsWhy) {
  start(plantsprayer::motor_valve_machine());
  if (HasFatalFailure()) return;
  spray();
  if (HasFatalFailure()) return;
  sim::run_for(4300 * kMilli); // into a staged save's round
  EXPECT_EQ(status(), "Ready");
  vt_.reset(); // the terminal goes
  ASSERT_EQ(sim::run_until(sim::now() + 10 * sim::kSecond), sim::Stop::Reset) << "the planned restart";
  const float counted = UI_ShownTripCounter(1), volume = UI_ShownTripCounter(0);
  ASSERT_GT(counted, 0.0f);
  if (plant::attached()) plant::detach();
  restart();
  if (HasFatalFailure()) return;
  plant::Scenario sc; // the tractor drives on
  sc.speed(0, 8.0);
  std::string error;
  ASSERT_TRUE(plant::attach(machine::plant_view(machine_), block_, std::move(sc), plant::Options{}, &error)) << error;
  EXPECT_NEAR(diag.area_worked_trip_f, counted, 1e-6) << "the area counted up to the restart";
  EXPECT_NEAR(diag.trip_volume_f, volume, 1e-3) << "the volume";
  acknowledge_alarms();
  EXPECT_EQ(status(), "Term. lost") << vt_->describe();
  EXPECT_EQ(page_findings(), "");
  sim::run_for(3000 * kMilli); // the task has measured the plant's speed
  spray();
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(status(), "Ready") << "spraying again";
}

} // namespace
