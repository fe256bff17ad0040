// The tank module in the booted sprayer: the area and distance the tank
// still covers, the low-content alarm with its re-arming margin, and the
// filling pump on the simulated sprayer (its stop at the target without
// overfilling and its automatic restart).
#include <gtest/gtest.h>

#include "CL_Alarm.h"
#include "SPR_Counters.h"
#include "SPR_FaceValues.h"
#include "SPR_DataRegistration.h"
#include "SPR_SprayingControl.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Tank.h"
#include "peers/isobus_peer.h"
#include "plant_sprayer.h"
#include "../scenarios/working_set_names.h"

namespace {

using plantsprayer::kMilli;
using plantsprayer::kSecond;

class TankRemainder : public plantsprayer::PlantSprayer {};

// ha_to_go_f: the content over the set rate, or over the measured rate
// while regulating by hand; meters_to_go_f: that area over the width of
// the open spraying units (the working width when that is 0).
TEST_F(TankRemainder, TheAreaAndDistanceToGoFollowTheRateAndTheOpenUnitsWidth) {
  start(plantsprayer::motor_valve_machine());
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* what;
    uint8_t regulating, working_state;
    float set_rate, su_width, ha, metres;
  };
  static const Case cases[] = {
      {"automatic: the set rate", 0, 0, 200.0f, 21.0f, 5.0f, 5.0f * 10000.0f / 21.0f},
      {"by hand while regulating: the measured rate", 1, 1, 200.0f, 21.0f, 4.0f, 4.0f * 10000.0f / 21.0f},
      {"no open unit: the working width", 0, 0, 200.0f, 0.0f, 5.0f, 5.0f * 10000.0f / 24.0f},
      {"a set rate below 1 l/ha: nothing", 0, 0, 0.5f, 21.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    static const Case* cur;
    static float ha, metres;
    cur = &c;
    in_task([] {
      const uint8_t ctl = controlling_bool, ws = working_state_b;
      bins_content_table_f[0] = 1000.0f;
      delta_application_f = 0.0f;
      set_value_l_ha_f = cur->set_rate;
      facevalue_l_ha_f = 250.0f;
      eff_width_f = 24.0f; // every section on: the units' width differs
      eff_width_SU_f = cur->su_width;
      controlling_bool = cur->regulating;
      working_state_b = cur->working_state;
      container_comp(10);
      ha = ha_to_go_f;
      metres = meters_to_go_f;
      controlling_bool = ctl;
      working_state_b = ws;
      compute_set_value_l_ha(0);
      switch_partial_width(253, ALL_KEYS); // the widths again
    });
    EXPECT_NEAR(ha, c.ha, 1e-3f) << c.what;
    EXPECT_NEAR(metres, c.metres, 0.5f) << c.what;
  }
}

// Below its threshold with the main switch on the alarm comes in the
// fourth second; a content bouncing at the threshold does not raise it
// again until the content was above the threshold + 30 l.
TEST_F(TankRemainder, TheLowContentAlarmIsReArmedOnlyThirtyLitresAboveItsThreshold) {
  start(plantsprayer::motor_valve_machine());
  ASSERT_FALSE(HasFatalFailure());
  in_task([] {
    for (int i = 0; i < 30; ++i) (void)ALARM_DefineLocalAlarm(uint16_t(1000 + i), uint16_t(2000 + i), 1);
  });
  static const float contents[] = {90, 90, 90,  90, 110, 90, 90, 90,  90, 110, 90, 90, 90,
                                   90, 90, 129, 90, 90,  90, 90, 131, 90, 90,  90, 90};
  static int raised_at[sizeof contents / sizeof contents[0]];
  static int raises;
  in_task([] {
    const uint8_t main = Main_OnOff_bool;
    Main_OnOff_bool = 1;
    diag.container_alarm_rest_f = 100.0f;
    tank1_alarm_counter = 0;
    (void)ALARM_SetAlarmRequestState(ALARM_TANK_LOW, 0);
    uint8_t before = 0;
    raises = 0;
    for (size_t i = 0; i < sizeof contents / sizeof contents[0]; ++i) {
      bins_content_table_f[0] = contents[i];
      container_control();
      const uint8_t now = ALARM_GetAlarmRequestState(ALARM_TANK_LOW);
      raised_at[i] = now && !before ? 1 : 0;
      raises += raised_at[i];
      before = now;
    }
    Main_OnOff_bool = main;
    (void)ALARM_SetAlarmRequestState(ALARM_TANK_LOW, 0);
    bins_content_table_f[0] = 2000.0f;
  });
  EXPECT_EQ(raised_at[3], 1) << "the fourth second below";
  EXPECT_EQ(raised_at[24], 1) << "again after 131 l, in the fourth second below";
  EXPECT_EQ(raises, 2) << "bouncing at 110 and 129 l raises nothing";
}

// A computed tank filled by its filling pump (filling flowmeter, automatic
// restart): the pump stops at the target without overfilling it, every
// litre that went in is counted (also those that pass the flowmeter after
// the pump was switched off), and when the content has dropped by more
// than the restart volume (the capacity / 80, 37.5 l) it starts again
// after 40 checks (20 s) and stops again at the target. The flowmeter's
// pulses are counted, so a pump switched on at any moment between two
// half-second counts is counted to the litre (its frequency is measured
// only a window after the first pulse and would miss up to half a second
// of filling).
TEST_F(TankRemainder, TheFillingPumpStopsAtItsTargetAndRestartsAfterTwentySecondsBelowIt) {
  start(plantsprayer::motor_valve_machine() + "function 0x20E TANK_FILL_SENSOR port1=freq:15 param=4\n"
                                              "function 0x045 FILLING_PUMP key=toggle port1=out:10\n"
                                              "container_state_b = 0x31\nimpulse_l_filling_f = 100.0\n"
                                              "bin_contents_f = 1000.0\nplant.tank_start_l = 1000\n"
                                              "plant.fill_lpm = 600\n",
        [](plant::Scenario& sc, sim::Nanos t0) { sc.speed(t0, 0.0); });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(filling_pump_session_with_auto_restart_enabled, 1);
  constexpr float kTarget = 1400.0f;
  in_task([] {
    tank_contents_set_table_f[0] = kTarget;
    if (!SPR_OutputOn(FILLING_PUMP)) { // the restart may have started it already (below the capacity)
      HW_ApplySoftkeyByFunction(FILLING_PUMP, KEY_BEGIN, KEY_TYPE_SET);
      (void)HW_SignalOutputUpdateEvent();
    }
  });
  ASSERT_EQ(sim::run_for(80 * kSecond, [] { return truth().fill_lpm == 0.0 && truth().filled_l > 0.0; }),
            sim::Stop::Condition);
  EXPECT_LE(truth().tank_l, kTarget + 0.5) << "not above the target";
  EXPECT_GE(truth().tank_l, kTarget - 10.0);
  sim::run_for(2 * kSecond); // the litres that passed the flowmeter after the stop are counted
  const double stop1 = truth().tank_l;
  const double counted1 = bins_content_table_f[0];
  EXPECT_GE(counted1, stop1 - 1.0) << "every litre filled is counted";
  EXPECT_LE(counted1, stop1 + 1.0) << "nothing counted that did not go in";

  in_task([] { bins_content_table_f[0] -= 50.0f; }); // used for something else
  EXPECT_EQ(sim::run_for(19 * kSecond, [] { return truth().fill_lpm > 0.0; }), sim::Stop::TimeReached)
      << "no restart before its 40 checks";
  EXPECT_EQ(sim::run_for(2 * kSecond, [] { return truth().fill_lpm > 0.0; }), sim::Stop::Condition) << "restarted";
  EXPECT_EQ(filling_state, FILLING_RUNNING);
  ASSERT_EQ(sim::run_for(20 * kSecond, [] { return truth().fill_lpm == 0.0; }), sim::Stop::Condition);
  EXPECT_LE(truth().tank_l, stop1 + 50.0 + 0.5) << "the 50 l again, not more";
  EXPECT_GE(truth().tank_l, stop1 + 50.0 - 10.0);
  sim::run_for(2 * kSecond);
  EXPECT_NEAR(bins_content_table_f[0] - (counted1 - 50.0), truth().tank_l - stop1, 1.0)
      << "every litre of the restart is counted";
}

// A display on the implement bus reads the tank as process data by the
// data dictionary: DDI 72 (actual volume content) is a 32-bit value in ml,
// sent every second as a value command of element 0 to all.
TEST_F(TankRemainder, TheAdditionalDisplayGetsTheTankAsActualVolumeContentInMillilitres) {
  start(plantsprayer::motor_valve_machine());
  ASSERT_FALSE(HasFatalFailure());
  test::IsobusPeer display(1, test::module_name(3), 0x93);
  static float content;
  in_task([] {
    bins_content_table_f[0] = 1234.56f;
    content = bins_content_table_f[0];
  });
  sim::run_for(1100 * kMilli);
  std::vector<test::IsoMessage> values;
  for (const test::IsoMessage& m : display.of_pgn(0xCB00))
    if (m.destination == 0xFF && m.data.size() == 8 && m.data[2] == 0x48 && m.data[3] == 0x00) values.push_back(m);
  ASSERT_FALSE(values.empty()) << "no DDI 72 on the implement bus";
  const std::vector<uint8_t>& d = values.back().data;
  EXPECT_EQ(d[0], 0x03) << "value command, element 0";
  EXPECT_EQ(d[1], 0x00);
  const uint32_t ml = uint32_t(d[4]) | uint32_t(d[5]) << 8 | uint32_t(d[6]) << 16 | uint32_t(d[7]) << 24;
  EXPECT_NEAR(double(ml), double(content) * 1000.0, 40.0) << "ml, 32 bits";
}

} // namespace
