// The cyclic boom hook's tilting before folding and pendulum lock in the
// booted sprayer with the simulated boom on its pins: a folding sequence's
// first fold key tilts both wings down and back up before the arm folds;
// the pendulum lock's toggle key unlocks and locks the bolt for its
// movement time and judges the result from the lock's switches; with a
// lock switch the lock starts as the switch says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Auto_Folding_Sequences.h"
#include "Auto_Folding_Task.h"
#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "SPR_Inputs.h"
#include "UI_PendulumLock.h"
#include "UI_Process.h"
#include "UI_Hardware.h"
#include "UI_VTEvent.h"
#include "boom_machine.h"
#include "mcu/gpio_model.h"
#include "plant_view.h"

namespace boom_hook {

using sim::kMilli;

constexpr unsigned kLeft = 0, kRight = 1;
constexpr uint16_t kLock = 32, kUnlock = 33, kVelmorLock = 1029;
constexpr uint8_t kAlarmNoLocking = 16;
enum : uint8_t { kLocked = 1, kUnlocking = 2, kLockingState = 3, kUnlocked = 4 };

// The wings' tilt and tilted-down switches, the right arm's fold valves
// (on/off) and angle, the tilting before inner folding in (function 1035).
const char kTilting[] = R"(
function 0x00E TILT_LEFT_UP         port1=out:3
function 0x00F TILT_LEFT_DOWN       port1=out:4
function 0x00C TILT_RIGHT_UP        port1=out:7
function 0x00D TILT_RIGHT_DOWN      port1=out:8
function 0x039 FLAP_IN_INNER_RIGHT  port1=out:9
function 0x03A FLAP_OUT_INNER_RIGHT port1=out:10
function 0x298 RIGHT_ARM_ANGLE      port1=analog:16:0-10V
function 0x241 LEFT_TILTED_DOWN     port1=in:18
function 0x242 RIGHT_TILTED_DOWN    port1=in:20
function 0x40B TILT_BEFORE_FOLD_IN
)";
// The pendulum lock (function 1029) on LOCK and UNLOCK, its switches.
const char kLockOutputs[] = R"(
function 0x405 VELMOR_LOCK
function 0x020 LOCK   port1=out:31
function 0x021 UNLOCK port1=out:32
)";
const char kLockSwitches[] = R"(
function 0x203 PENDULUM_IS_LOCK   port1=in:5
function 0x204 PENDULUM_IS_UNLOCK port1=in:6
)";

class BoomHook : public boom_machine::BoomBooted {
protected:
  // The lock's states seen during a start, every 10 ms (a change is kept).
  std::vector<uint8_t> start_states_;
  sim::Stop run_to(sim::Nanos t) override {
    sim::Stop stop = sim::Stop::TimeReached;
    while (sim::now() < t && stop == sim::Stop::TimeReached) {
      stop = sim::run_until(std::min<sim::Nanos>(t, sim::now() + 10 * kMilli));
      if (start_states_.empty() || start_states_.back() != VelmorLockUnlockState)
        start_states_.push_back(VelmorLockUnlockState);
    }
    return stop;
  }
  void boot_hook(const std::string& lines, const std::function<void(_diag&)>& change) {
    boot_boom(boom_machine::text(lines, {"SECTION_1_ON", "SECTION_2_ON", "SECTION_3_ON", "SECTION_4_ON"}), change);
  }
  bool on(uint16_t function) const {
    const plant::Pin p = plant::output_pin(machine::plant_view(diag), function);
    return p.wired() && mcu::gpio_pin_level(p.port, p.pin) == 1;
  }
  // Presses the lock's toggle key and lets it act: the ms the output
  // `function` was on in those 50 ms (the movement is timed from the press).
  unsigned toggle_lock(uint16_t function = kUnlock) {
    in_task([] { (void)HW_SendFunctionAction(kVelmorLock, KEY_BEGIN, 17, 630); });
    return on_ms(function, 50);
  }
  // ms the output is on within the next `ms`.
  unsigned on_ms(uint16_t function, unsigned ms) {
    unsigned t_on = 0;
    for (unsigned t = 0; t < ms; t += 10) {
      sim::run_for(10 * kMilli);
      if (on(function)) t_on += 10;
    }
    return t_on;
  }
};

// The start key runs the headland sequence that folds the right arm: its
// fold key waits while both wings tilt down to their switches and back up
// off them, then the arm folds.
TEST_F(BoomHook, AFoldingSequenceTiltsTheWingsDownAndBackUpBeforeTheArmFolds) {
  boot_hook(kTilting, [](_diag& d) {
    boom_machine::fold_settings(d); // the right arm's angle points
    boom_machine::fold_right_sequence(d, SEQUENCE_INDEX_RIGHT_FOLDING);
  });
  ASSERT_EQ(tilting_before_fold, 1);
  ASSERT_EQ(tilting_levelling_state, 0x01) << "armed";
  key(UI_MAILBOX_AUTO_FOLDING, 618, 122, KEY_BEGIN); // the start key
  double down_at = -1, up_at = -1, fold_at = -1;
  for (int i = 0; i < 1000 && fold_at < 0; ++i) {
    sim::run_for(20 * kMilli);
    const double t = double(i) * 0.02;
    const plant::BoomState& b = plant_boom();
    if (down_at < 0 && b.tilted_down(kLeft) && b.tilted_down(kRight)) down_at = t;
    if (down_at >= 0 && up_at < 0 && !b.tilted_down(kLeft) && !b.tilted_down(kRight)) up_at = t;
    if (b.fold[kRight] > 0.005) fold_at = t;
  }
  ASSERT_EQ(AutoFolding_State, 1);
  ASSERT_GE(down_at, 0.0) << "the wings tilted down";
  EXPECT_NEAR(down_at, 2.9, 0.3) << "their tilt's travel to the switch";
  ASSERT_GE(up_at, down_at) << "and back up";
  ASSERT_GE(fold_at, up_at) << "the arm folds only after the tilting";
  EXPECT_LT(fold_at - up_at, 0.5);
  EXPECT_EQ(tilting_levelling_state, 0) << "the waiting fold was served";
  EXPECT_FALSE(on(14) || on(15) || on(12) || on(13)) << "no tilt key held";
  sim::run_for(2000 * kMilli);
  EXPECT_GT(plant_boom().fold[kRight], 0.1) << "the fold goes on";
}

// A movement time of 3 s: the toggle presses UNLOCK, holds it for five
// 500 ms cycles and releases it in the sixth (2.5 s to 3 s after the press,
// as the toggle falls in a cycle); the switches say unlocked. The next
// toggle locks the same way.
TEST_F(BoomHook, ThePendulumLockUnlocksAndLocksForItsMovementTime) {
  boot_hook(std::string(kLockOutputs) + kLockSwitches, [](_diag& d) { d.PendulumLockUnlockToggleTime = 3; });
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(VelmorLockUnlockState, kLocked) << "the bolt starts locked";
  unsigned unlock_ms = toggle_lock(kUnlock);
  EXPECT_EQ(VelmorLockUnlockState, kUnlocking);
  unlock_ms += on_ms(kUnlock, 4000);
  EXPECT_GE(unlock_ms, 2490u);
  EXPECT_LE(unlock_ms, 3010u);
  EXPECT_EQ(VelmorLockUnlockState, kUnlocked);
  EXPECT_TRUE(plant_boom().unlocked());
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmNoLocking), 0);
  unsigned lock_ms = toggle_lock(kLock);
  EXPECT_EQ(VelmorLockUnlockState, kLockingState);
  lock_ms += on_ms(kLock, 4000);
  EXPECT_GE(lock_ms, 2490u);
  EXPECT_LE(lock_ms, 3010u);
  EXPECT_EQ(VelmorLockUnlockState, kLocked);
  EXPECT_TRUE(plant_boom().locked());
}

// With its lock switch alone (515, no unlock switch) the lock starts as the
// switch says: locked with the bolt in, unlocked with the bolt out (the
// plant's bolt left open). No other state is seen during the start, the
// terminal's lock mark follows the switch, and the first toggle moves the
// bolt the other way: UNLOCK from locked, LOCK from unlocked (a movement
// time of 3 s).
TEST_F(BoomHook, WithALockSwitchTheLockStartsAsTheSwitchSays) {
  struct Start {
    const char* what;
    bool unlocked;
    uint16_t first_output;
  };
  for (const Start& c : {Start{"bolt in", false, kUnlock}, Start{"bolt out", true, kLock}}) {
    SCOPED_TRACE(c.what);
    start_states_.clear();
    boot_hook(std::string(kLockOutputs) + "function 0x203 PENDULUM_IS_LOCK port1=in:5\n" +
                  (c.unlocked ? "plant.boom_lock_start = 1\n" : ""),
              [](_diag& d) { d.PendulumLockUnlockToggleTime = 3; });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(plant_boom().unlocked(), c.unlocked);
    const uint8_t want = c.unlocked ? kUnlocked : kLocked;
    EXPECT_EQ(VelmorLockUnlockState, want);
    for (uint8_t s : start_states_) EXPECT_TRUE(s == 0 || s == want) << "state " << int(s) << " during the start";
    EXPECT_EQ(ActualPendLockValue, c.unlocked ? 0 : 1) << "the lock mark";
    EXPECT_EQ(vt_->model().is_shown(UI_OBJ_GLOBAL_BOOM_LOCKED), !c.unlocked) << vt_->describe();
    EXPECT_GE(toggle_lock(c.first_output), 10u) << "the first toggle's output";
    EXPECT_FALSE(on(c.first_output == kLock ? kUnlock : kLock));
    sim::run_for(4000 * kMilli);
    EXPECT_EQ(plant_boom().unlocked(), !c.unlocked) << "moved the other way";
    TearDown();
  }
}

// A jammed bolt (it would need 600 s) has not left its locked switch when
// the movement time is over: the lock stays locked with alarm 16.
TEST_F(BoomHook, ALockThatDidNotOpenStaysLockedWithItsAlarm) {
  boot_hook(std::string(kLockOutputs) + kLockSwitches + "plant.boom_lock_travel_s = 600\n",
            [](_diag& d) { d.PendulumLockUnlockToggleTime = 3; });
  sim::run_for(1000 * kMilli);
  toggle_lock();
  sim::run_for(4000 * kMilli);
  EXPECT_TRUE(plant_boom().locked());
  EXPECT_EQ(VelmorLockUnlockState, kLocked);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmNoLocking), 1);
  EXPECT_FALSE(on(kUnlock)) << "released";
}

// Without lock switches a timed movement counts as done and is remembered
// over a restart.
TEST_F(BoomHook, WithoutSwitchesTheLastMovementIsRememberedOverARestart) {
  boot_hook(kLockOutputs, [](_diag& d) { d.PendulumLockUnlockToggleTime = 3; });
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(VelmorLockUnlockState, kLocked);
  toggle_lock();
  sim::run_for(4000 * kMilli);
  EXPECT_EQ(VelmorLockUnlockState, kUnlocked);
  EXPECT_EQ(diag.PendulumLockUnlockToggleTime, 0x83);
  restart();
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(VelmorLockUnlockState, kUnlocked);
}

} // namespace boom_hook
