// The pump speed regulation of the air-assisted machine from its keys (611:
// the start/stop key first, the preset key second), with the simulated
// sprayer's hydraulic pump motor on RPM_REGULATION: each key shows what it
// switched (the pump running or stopped, preset 1 or 2), and a preset the
// motor cannot reach drives the valve only up to the machine's maximum PWM
// (90 %: the motor's 800 1/min at full duty, none up to 20 %, so at most
// 700 1/min).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SprayingCondition_analog.h"
#include "SPR_RpmRegulation.h"
#include "UI_PoolNames.h"
#include "booted_sprayer.h"
#include "operator_routes.h"

namespace {

using sim::kMilli;
using sim::kSecond;

std::string air_assisted_alone() {
  std::ifstream in(std::string(SOURCE_DIR) + "/UserApp/machines/air_assisted.machine");
  std::stringstream s;
  s << in.rdbuf();
  return machine::alone_copy(s.str());
}

constexpr double kMotorRpmMax = 800.0, kDeadDuty = 0.2; // the machine's plant block
constexpr double kMaxPwm = 0.90;                        // RPM_reg_max_PWM = 90 %
constexpr double kUnreachable = 790.0;                  // a preset above what 90 % gives

class SpeedRegulationKeys : public booted::BootedSprayer {
protected:
  // What soft key `key` reads on the terminal (its lines one after the other).
  std::string label(uint16_t key) const { return routes::detail::key_text(vt_->model(), key); }
};

TEST_F(SpeedRegulationKeys, TheKeysShowWhatTheySwitchedAndTheValveStaysWithinItsMaximum) {
  with_plant_ = produced_board_ = true;
  text_ = air_assisted_alone();
  plant_scenario_ = plant::Scenario();
  plant_scenario_.speed(0, 0.0);
  boot([](_diag& d) { d.RPM_reg_preset_1 = uint16_t(kUnreachable); });
  if (HasFatalFailure()) return;
  ASSERT_EQ(RPMReg_option_value(), 1) << "the machine regulates its pump's speed";
  for (int i = 0; i < 40 && vt_->model().active_mask() != UI_MASK_WORK; ++i) sim::run_for(100 * kMilli);
  page_keys_to(UI_SKM_WORK_RATES);
  const uint16_t start_key = UI_SK_KEY(UI_SKM_WORK_RATES, 1), preset_key = UI_SK_KEY(UI_SKM_WORK_RATES, 2);
  EXPECT_EQ(label(start_key), "Pump off");
  EXPECT_EQ(label(preset_key), "Pump P1");

  // Started: the key shows the pump running; the motor runs up as far as
  // the maximum PWM lets it, however long the regulation asks for more.
  press_key(1);
  EXPECT_EQ(label(start_key), "Pump on");
  double fastest = 0.0;
  for (int i = 0; i < 120; ++i) {
    sim::run_for(250 * kMilli);
    fastest = std::max(fastest, plant::rotation().state().motor_rpm);
    ASSERT_LE(RPMReg_PWM_rate, uint16_t(kMaxPwm * 1000.0)) << "per mille of PWM";
  }
  const double limit = (kMaxPwm - kDeadDuty) / (1.0 - kDeadDuty) * kMotorRpmMax;
  EXPECT_LE(fastest, limit + 5.0) << "the motor at 90 % of its valve";
  EXPECT_GE(fastest, limit - 20.0) << "the regulation went up to the maximum";

  // The pump faster than its nominal speed raised its alarm: acknowledged.
  for (int i = 0; i < 5 && vt_->model().active_mask() != UI_MASK_WORK; ++i) press_key(1);
  page_keys_to(UI_SKM_WORK_RATES);
  // Preset 2 by its key, then stopped by the first.
  press_key(2);
  EXPECT_EQ(label(preset_key), "Pump P2");
  press_key(2);
  EXPECT_EQ(label(preset_key), "Pump P1");
  press_key(1);
  EXPECT_EQ(label(start_key), "Pump off");
  sim::run_for(20 * kSecond);
  EXPECT_EQ(RPMReg_state, RPMREG_STOPPED);
  EXPECT_LT(plant::rotation().state().motor_rpm, 20.0) << "the motor stopped";
}

// The fans' preset key of the air-assisted machine's fan keys (605, the
// second key): it reads what a press selects ("Preset", "to P1"), and the
// work mask's box shows the preset in force ("Auto", the machine's
// automatic preset); pressed, the fans take the next preset (1, 2, the
// automatic one again), the key reads the one after, and the box shows it
// at once; the terminal answers every command without an error (each
// object a command names is in the pool).
TEST_F(SpeedRegulationKeys, TheFanPresetKeySaysWhatItSelectsAndTheWorkMaskShowsThePresetInForce) {
  with_plant_ = produced_board_ = true;
  text_ = air_assisted_alone();
  plant_scenario_ = plant::Scenario();
  plant_scenario_.speed(0, 0.0);
  boot();
  if (HasFatalFailure()) return;
  for (int i = 0; i < 40 && vt_->model().active_mask() != UI_MASK_WORK; ++i) sim::run_for(100 * kMilli);
  page_keys_to(UI_SKM_WORK_AXLE_FAN);
  const uint16_t preset_key = UI_SK_KEY(UI_SKM_WORK_AXLE_FAN, 2);
  const vtpeer::VtModel& vt = vt_->model();
  const size_t errors = vt_->error_answers().size();
  struct Step {
    uint8_t preset;   // in force
    const char* next; // what the key reads
    uint16_t box;     // what the box shows
  };
  const Step kSteps[] = {{3, "Preset to P1", UI_OBJ_FAN_SHOWN_AUTOMATIC},
                         {1, "Preset to P2", UI_OBJ_FAN_SHOWN_PRESET_1},
                         {2, "Preset to auto", UI_OBJ_FAN_SHOWN_PRESET_2},
                         {3, "Preset to P1", UI_OBJ_FAN_SHOWN_AUTOMATIC}};
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    const Step& s = kSteps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (i) press_key(2);
    EXPECT_EQ(FanControl_Mode & 0x0F, s.preset);
    EXPECT_EQ(label(preset_key), s.next);
    EXPECT_TRUE(vt.is_shown(UI_OBJ_FAN_PRESET_BOX)) << vt_->describe();
    for (uint16_t box : {UI_OBJ_FAN_SHOWN_PRESET_1, UI_OBJ_FAN_SHOWN_PRESET_2, UI_OBJ_FAN_SHOWN_AUTOMATIC})
      EXPECT_EQ(vt.is_shown(box), box == s.box) << box;
  }
  EXPECT_EQ(vt_->error_answers().size(), errors) << "no command the terminal refused";
}

} // namespace
