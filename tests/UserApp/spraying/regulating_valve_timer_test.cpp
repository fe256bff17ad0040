// The motorised regulating valve's real-time timer: run times in pieces of
// at most 105 ms, a small rest dropped, the proportional valve's start
// limit, and a change of direction only after a stop.
#include <gtest/gtest.h>

#include "CL_Process.h"
#include "SPR_DataRegistration.h"
#include "SPR_SprayingControl.h"
#include "SPR_ValveDrive.h"
#include "UI_Process.h"

namespace {

struct Valve {
  float time;
  uint8_t direction, running, actual, proportional;
  int16_t pwm, min_cont;
};

void set(const Valve& v) {
  regelzeit_f = v.time;
  requested_motor_reg_valve_direction = v.direction;
  motor_reg_valve_running_bool = v.running;
  actual_motor_reg_valve_direction = v.actual;
  Proportionnal_RegMotorValve = v.proportional;
  reg_pwm_per_mil = v.pwm;
  reg_pwm_per_mil_min_cont = v.min_cont;
  pulse_reg_valve_running_bool = 1;
  reg_valve_pwm_driven = 0;
  PROC_TickCounter[0] = 0;
}

TEST(RegulatingValveTimer, RunTimeInPiecesOfAtMost105Ms) {
  set({100000.0f, 1, 0, 0, 0, 300, 0});
  UI_RealTimerEventHandler(1);
  EXPECT_EQ(reg_valve_pwm_driven, 300);
  EXPECT_EQ(actual_motor_reg_valve_direction, 1);
  EXPECT_EQ(PROC_TickCounter[0], 105u);
  EXPECT_FLOAT_EQ(regelzeit_f, 34465.0f);
  UI_RealTimerEventHandler(1);
  EXPECT_EQ(PROC_TickCounter[0], 55u) << "34465 / 625, truncated";
  EXPECT_FLOAT_EQ(regelzeit_f, 0.0f);
  UI_RealTimerEventHandler(1);
  EXPECT_EQ(motor_reg_valve_running_bool, 0) << "nothing left: stopped";
  EXPECT_EQ(pulse_reg_valve_running_bool, 0);
}

TEST(RegulatingValveTimer, ARestBelow1250UnitsIsDropped) {
  set({66000.0f, 2, 0, 0, 0, -400, 0});
  UI_RealTimerEventHandler(1);
  EXPECT_EQ(PROC_TickCounter[0], 105u);
  EXPECT_FLOAT_EQ(regelzeit_f, 0.0f) << "465 units left are dropped";
  EXPECT_EQ(actual_motor_reg_valve_direction, 2);
  EXPECT_EQ(reg_valve_pwm_driven, -400) << "minus with the PWM's magnitude";
}

TEST(RegulatingValveTimer, AProportionalValveStartsWithALimitedPwm) {
  const struct {
    uint8_t direction, running;
    int16_t pwm, driven;
  } cases[] = {
      {1, 0, 900, 600},   // (200 + 1000) / 2
      {2, 0, -900, -600}, // driven minus with 600
      {1, 0, 500, 500},   // within the limit
      {1, 1, 900, 900},   // already running this way: not limited
  };
  for (const auto& c : cases) {
    set({6250.0f, c.direction, c.running, c.direction, 1, c.pwm, 200});
    UI_RealTimerEventHandler(1);
    EXPECT_EQ(reg_valve_pwm_driven, c.driven) << "pwm " << c.pwm << " running " << int(c.running);
    EXPECT_EQ(PROC_TickCounter[0], 10u);
  }
}

TEST(RegulatingValveTimer, TheDirectionChangesOnlyAfterAStop) {
  set({6250.0f, 1, 1, 2, 0, 300, 0}); // running minus, plus requested
  reg_valve_pwm_driven = -300;
  UI_RealTimerEventHandler(1);
  EXPECT_EQ(motor_reg_valve_running_bool, 0) << "stopped first";
  EXPECT_EQ(PROC_TickCounter[0], 10u);
  EXPECT_FLOAT_EQ(regelzeit_f, 6250.0f) << "the run time waits";
  UI_RealTimerEventHandler(1);
  EXPECT_EQ(actual_motor_reg_valve_direction, 1);
  EXPECT_EQ(reg_valve_pwm_driven, 300);
}

} // namespace
