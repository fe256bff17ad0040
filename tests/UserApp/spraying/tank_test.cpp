// The tank module in the booted sprayer with a terminal on its bus and the
// simulated sprayer on its pins: a tank measured by a frequency level
// sensor filled through the fill-stop valve to its target and emptied by
// spraying, a computed tank filled by the filling pump and counted by the
// filling flowmeter, the low-content and full-tank alarms, the external
// fill switch and the filling session's table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "SPR_Counters.h"
#include "SPR_Functions.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_FanControl.h"
#include "SprayingCondition_analog.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "Units.h"
#include "SPR_Regulation.h"
#include "SPR_Rinsing.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "SPR_TankMessages.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_PoolNames.h"
#include "booted_sprayer.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "connector.h"
#include "operator/lending_module.h"
#include "mcu/gpio_model.h"
#include "plant_block.h"
#include "plant_host.h"
#include "support/spraying_task_job.h"

namespace {

using sim::kMilli;
using sim::kSecond;

constexpr uint16_t FILL_STOP_SWITCH_FUNCTION = 567; // FILL_STOP_SWITCH

struct Machine {
  std::string extra_rows;                          // function rows added to the checked-in machine
  std::function<void(_diag&)> change;              // settings changed
  std::function<void(machine::PlantBlock&)> plant; // the plant's parameters
};

class Tank : public booted::BootedSprayer {
protected:
  void boot(const Machine& m, bool with_plant = true) {
    seed(m.change, m.extra_rows);
    ASSERT_FALSE(HasFatalFailure());
    if (m.plant) m.plant(block_);
    with_plant_ = with_plant;
    plant_scenario_ = plant::Scenario{};
    plant_scenario_.speed(0, 8.0); // driving at 8 km/h throughout: spraying follows the main key
    start_image();
    ASSERT_FALSE(HasFatalFailure());
    if (with_plant)
      for (const std::string& n : plant::wiring().notes) ADD_FAILURE() << n;
    power_on();
  }
  // Spraying as the operator starts it: the pump by its key, then the main
  // key of the work mask (the main valve and the sections follow from the
  // section and valve modules).
  void spray_all_sections() {
    in_task([&] {
      HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_BEGIN, KEY_TYPE_SET);
      (void)HW_SignalOutputUpdateEvent();
      Section_Operation_required = 1; // the operator interface's option: the main key switches spraying
      work_key(0x14, KEY_BEGIN);
      work_key(0x14, KEY_RELEASED);
    });
    sim::run_for(1000 * kMilli);
    ASSERT_EQ(controlling_bool, 1) << "the main key started spraying";
  }
};

// Frequency input 15 (free on the checked-in machine) and output 10 (the
// other side of section 3's contact: never on together with it here).
const char* kLevelSensorRows = "function 0x20E TANK_FILL_SENSOR port1=freq:15 param=4\n"
                               "function 0x03B TANK_FILL_1_STOP key=toggle port1=out:10\n";
const char* kFillingPumpRows = "function 0x20E TANK_FILL_SENSOR port1=freq:15 param=4\n"
                               "function 0x045 FILLING_PUMP key=toggle port1=out:10\n";

TEST_F(Tank, ALevelSensorTankFillsToItsTargetAndFollowsThePlantWhileSpraying) {
  Machine m;
  m.extra_rows = kLevelSensorRows;
  m.change = [](_diag& d) { d.container_state_b = 2; };
  m.plant = [](machine::PlantBlock& p) {
    p.tank_start_l = 1000;
    p.fill_lpm = 600; // 10 l/s
  };
  boot(m);
  ASSERT_EQ(filling_session_enabled, 1) << "a measured tank with a fill-stop valve";
  sim::run_for(3 * kSecond);
  EXPECT_NEAR(bins_content_table_f[0], 1000.0f, 20.0f) << "the level sensor reads the plant's tank";

  constexpr float kTarget = 1400.0f;
  in_task([&] {
    tank_contents_set_table_f[0] = kTarget;
    container_filling(2, FILL_SWITCH_START); // the start key of manual filling
  });
  EXPECT_EQ(filling_state, FILLING_RUNNING);
  ASSERT_EQ(sim::run_for(5 * kSecond, [] { return plant::model().state().fill_lpm > 0.0; }), sim::Stop::Condition)
      << "the fill-stop valve opened";
  ASSERT_EQ(sim::run_for(80 * kSecond, [] { return plant::model().state().fill_lpm == 0.0; }), sim::Stop::Condition)
      << "the filling stopped";
  const double tank = plant::model().state().tank_l;
  EXPECT_EQ(filling_state, FILLING_STOPPED_AT_TARGET);
  EXPECT_GE(tank, kTarget - 10.0) << "not more than one update (1 s, 10 l) early";
  EXPECT_LE(tank, kTarget + 10.0) << "not more than one update late";
  EXPECT_FALSE(SPR_OutputOn(TANK_FILL_1_STOP));

  // Spraying empties it; the content follows the plant's within 2 %.
  spray_all_sections();
  ASSERT_EQ(sim::run_for(5 * kSecond, [] { return plant::model().state().boom_lpm > 0.0; }), sim::Stop::Condition);
  for (int i = 0; i < 6; ++i) {
    sim::run_for(5 * kSecond);
    const double truth = plant::model().state().tank_l;
    EXPECT_NEAR(bins_content_table_f[0], truth, 0.02 * truth) << "after " << (i + 1) * 5 << " s of spraying";
  }
  EXPECT_LT(plant::model().state().tank_l, tank - 10.0) << "the boom took liquid";
}

// The level sensor on I/O module 1, which is not on the bus: the level has
// no value (read as 0 it would never reach the target and the tank would
// run over), so the start key starts no filling and the fill-stop valve
// stays shut; the module's alarm names what it holds.
TEST_F(Tank, AFillingWhoseLevelSensorHasNoValueDoesNotStart) {
  Machine m;
  m.extra_rows = "function 0x20E TANK_FILL_SENSOR port1=freq:15@1 param=4\n"
                 "function 0x03B TANK_FILL_1_STOP key=toggle port1=out:10\n";
  m.change = [](_diag& d) { d.container_state_b = 2; };
  m.plant = [](machine::PlantBlock& p) {
    p.tank_start_l = 1000;
    p.fill_lpm = 600;
  };
  boot(m);
  ASSERT_EQ(filling_session_enabled, 1) << "a measured tank with a fill-stop valve";
  sim::run_for(8 * kSecond);
  ASSERT_EQ(HW_IsInputAvailable(TANK_FILL_SENSOR), 0) << "module 1 is not there";
  EXPECT_NE(vt_->model().text_of(UI_TXT_ALARM_96).find("Module 1 missing: filling stopped."), std::string::npos)
      << vt_->model().text_of(UI_TXT_ALARM_96);
  in_task([&] {
    tank_contents_set_table_f[0] = 1400.0f;
    container_filling(2, FILL_SWITCH_START); // the start key of manual filling
  });
  EXPECT_NE(filling_state, FILLING_RUNNING);
  sim::run_for(3 * kSecond);
  EXPECT_FALSE(SPR_OutputOn(TANK_FILL_1_STOP));
  EXPECT_EQ(plant::model().state().fill_lpm, 0.0) << "the fill-stop valve shut";
}

// The external fill-stop switch on I/O module 1 (the first static input it
// lends), the module a peer on the implement bus that is unplugged (falls
// silent) at two moments: while the tank fills through the fill-stop valve
// (the filling stops, the valve shuts on the field, the terminal's alarm
// names the module and "filling stopped"; at the module's return nothing
// starts by itself), and before a filling (the start key starts none).
TEST_F(Tank, AFillStopSwitchOnALostModuleStopsTheFillingAndLetsNoneStart) {
  Machine m;
  m.extra_rows = std::string(kLevelSensorRows) + "function 0x237 FILL_STOP_SWITCH port1=in:2@1\n";
  m.change = [](_diag& d) { d.container_state_b = 2; };
  m.plant = [](machine::PlantBlock& p) {
    p.tank_start_l = 1000;
    p.fill_lpm = 600;
  };
  boot(m);
  ASSERT_FALSE(HasFatalFailure());
  test::LendingModule module1(1);
  module1.set_static(0, false); // the switch at rest
  module1.request_and_claim();
  sim::run_for(4 * kSecond);
  ASSERT_EQ(HW_IsInputAvailable(FILL_STOP_SWITCH_FUNCTION), 1) << "module 1 reports the switch";
  const auto start_key = [&] {
    in_task([&] {
      tank_contents_set_table_f[0] = 3000.0f;
      container_filling(2, FILL_SWITCH_START);
    });
  };
  const auto declared_lost = [] {
    const _Partner* p = ADRMG_GetPartnerAddressByInstance(1);
    return p && p->PartnerState != PARTNER_CONNECTED;
  };
  const struct {
    const char* moment;
    bool filling; // the tank fills when the module goes
  } moments[] = {{"while the tank fills", true}, {"before a filling", false}};
  for (const auto& mo : moments) {
    SCOPED_TRACE(mo.moment);
    if (mo.filling) {
      start_key();
      ASSERT_EQ(sim::run_for(5 * kSecond, [] { return plant::model().state().fill_lpm > 0.0; }), sim::Stop::Condition)
          << "the fill-stop valve opened";
    }
    module1.set_silent(true);
    ASSERT_EQ(sim::run_for(6 * kSecond, declared_lost), sim::Stop::Condition);
    EXPECT_EQ(HW_IsInputAvailable(FILL_STOP_SWITCH_FUNCTION), 0) << "not available from the loss on";
    sim::run_for(1500 * kMilli);
    EXPECT_NE(filling_state, FILLING_RUNNING);
    EXPECT_FALSE(SPR_OutputOn(TANK_FILL_1_STOP));
    EXPECT_EQ(plant::model().state().fill_lpm, 0.0) << "the fill-stop valve shut on the field";
    const std::string alarm = vt_->model().text_of(UI_TXT_ALARM_96);
    EXPECT_NE(alarm.find("Module 1 lost:"), std::string::npos) << alarm;
    EXPECT_NE(alarm.find("filling stopped"), std::string::npos) << alarm;
    if (!mo.filling) {
      start_key();
      sim::run_for(3 * kSecond);
      EXPECT_NE(filling_state, FILLING_RUNNING) << "the start key starts no filling";
      EXPECT_EQ(plant::model().state().fill_lpm, 0.0);
    }
    // Back: nothing starts by itself.
    module1.set_silent(false);
    module1.request_and_claim();
    ASSERT_EQ(sim::run_for(5 * kSecond, [] { return HW_IsInputAvailable(FILL_STOP_SWITCH_FUNCTION) != 0; }),
              sim::Stop::Condition);
    sim::run_for(2 * kSecond);
    EXPECT_NE(filling_state, FILLING_RUNNING);
    EXPECT_EQ(plant::model().state().fill_lpm, 0.0);
  }
}

// A filling through the fill-stop valve and the filling pump (with its
// automatic restart), counted by a filling flowmeter on I/O module 1 (a
// peer on the implement bus): the module lost while the tank fills stops
// the filling at once, the valve shut and the pump off on the field, and
// the terminal's alarm names the module and "filling stopped"; back, nothing
// starts by itself (the automatic restart would start the pump 20 s after
// the return) until the operator's keys start it.
TEST_F(Tank, AFillingPumpStoppedForItsLostFlowmeterRestartsOnlyByTheOperatorsKey) {
  Machine m;
  // (output 4 free on the checked-in machine)
  m.extra_rows = "function 0x20E TANK_FILL_SENSOR port1=freq:15@1 param=4\n"
                 "function 0x045 FILLING_PUMP key=toggle port1=out:10\n"
                 "function 0x03B TANK_FILL_1_STOP key=toggle port1=out:4\n";
  m.change = [](_diag& d) {
    d.container_state_b = 0x31; // counted by the filling flowmeter, filling-pump session with automatic restart
    d.impulse_l_filling_f = 100.0f;
    d.bin_contents_f = 1000.0f;
  };
  m.plant = [](machine::PlantBlock& p) {
    p.tank_start_l = 1000;
    p.fill_lpm = 600;
  };
  boot(m);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(filling_pump_session_with_auto_restart_enabled, 1);
  test::LendingModule module1(1);
  for (uint8_t position : {0, 1}) module1.set_frequency(position, 0.0f); // its flowmeters at rest
  module1.request_and_claim();
  ASSERT_EQ(sim::run_for(5 * kSecond, [] { return HW_IsInputAvailable(TANK_FILL_SENSOR) != 0; }), sim::Stop::Condition);
  const auto filling = [] { return plant::model().state().fill_lpm > 0.0; };
  // The operator's keys: the fill-stop valve's, then the pump's.
  const auto start_keys = [&] {
    in_task([&] {
      tank_contents_set_table_f[0] = 2000.0f; // far below: the restart's level (target less capacity / 80)
      HW_ApplySoftkeyByFunction(TANK_FILL_1_STOP, KEY_BEGIN, KEY_TYPE_SET);
      HW_ApplySoftkeyByFunction(FILLING_PUMP, KEY_BEGIN, KEY_TYPE_SET);
      (void)HW_SignalOutputUpdateEvent();
    });
    return sim::run_for(2 * kSecond, filling);
  };
  ASSERT_EQ(start_keys(), sim::Stop::Condition) << "the valve open and the pump on: the tank fills";
  module1.set_frequency(0, 1000.0f); // 600 l/min at 100 pulses a litre
  sim::run_for(2 * kSecond);
  module1.set_silent(true);
  ASSERT_EQ(sim::run_for(6 * kSecond, [] { return HW_IsInputAvailable(TANK_FILL_SENSOR) == 0; }), sim::Stop::Condition);
  const sim::Stop stop = sim::run_for(1000 * kMilli, [filling] { return !filling(); });
  EXPECT_EQ(stop, sim::Stop::Condition) << "the filling stopped on the field within a second of the loss";
  EXPECT_FALSE(SPR_OutputOn(FILLING_PUMP)) << "the pump stopped with its flowmeter";
  EXPECT_FALSE(SPR_OutputOn(TANK_FILL_1_STOP)) << "the fill-stop valve shut with its flowmeter";
  EXPECT_EQ(plant::model().state().fill_lpm, 0.0);
  const std::string alarm = vt_->model().text_of(UI_TXT_ALARM_96);
  EXPECT_NE(alarm.find("Module 1 lost:"), std::string::npos) << alarm;
  EXPECT_NE(alarm.find("filling stopped"), std::string::npos) << alarm;
  module1.set_silent(false);
  module1.request_and_claim();
  ASSERT_EQ(sim::run_for(5 * kSecond, [] { return HW_IsInputAvailable(TANK_FILL_SENSOR) != 0; }), sim::Stop::Condition);
  EXPECT_EQ(sim::run_for(25 * kSecond, filling), sim::Stop::TimeReached) << "the filling restarted by itself";
  EXPECT_FALSE(SPR_OutputOn(FILLING_PUMP)) << "restarted by itself";
  EXPECT_EQ(start_keys(), sim::Stop::Condition) << "the operator's keys start it";
  // The operator shuts the valve, the pump runs on: lost again, the shut
  // valve stays shut (the stop closes it, it does not turn it over).
  in_task([] {
    HW_ApplySoftkeyByFunction(TANK_FILL_1_STOP, KEY_BEGIN, KEY_TYPE_SET);
    (void)HW_SignalOutputUpdateEvent();
  });
  ASSERT_EQ(sim::run_for(2 * kSecond, [] { return !SPR_OutputOn(TANK_FILL_1_STOP); }), sim::Stop::Condition);
  module1.set_silent(true);
  ASSERT_EQ(sim::run_for(6 * kSecond, [] { return HW_IsInputAvailable(TANK_FILL_SENSOR) == 0; }), sim::Stop::Condition);
  sim::run_for(1000 * kMilli);
  EXPECT_FALSE(SPR_OutputOn(TANK_FILL_1_STOP)) << "the shut valve opened at the loss";
  EXPECT_FALSE(SPR_OutputOn(FILLING_PUMP));
}

TEST_F(Tank, TheFillingPumpStopsAtTheTargetOfAComputedTankAndSprayingEmptiesIt) {
  Machine m;
  m.extra_rows = kFillingPumpRows;
  m.change = [](_diag& d) {
    d.container_state_b = 0x11; // computed by the filling flowmeter, filling-pump session
    d.impulse_l_filling_f = 100.0f;
    d.bin_contents_f = 1000.0f;
  };
  m.plant = [](machine::PlantBlock& p) {
    p.tank_start_l = 1000;
    p.fill_lpm = 600;
  };
  boot(m);
  ASSERT_EQ(filling_pump_session_enabled, 1);
  constexpr float kTarget = 1400.0f;
  in_task([&] {
    tank_contents_set_table_f[0] = kTarget;
    HW_ApplySoftkeyByFunction(FILLING_PUMP, KEY_BEGIN, KEY_TYPE_SET); // the operator starts the pump
    (void)HW_SignalOutputUpdateEvent();
  });
  ASSERT_EQ(sim::run_for(5 * kSecond, [] { return plant::model().state().fill_lpm > 0.0; }), sim::Stop::Condition);
  ASSERT_EQ(sim::run_for(80 * kSecond, [] { return plant::model().state().fill_lpm == 0.0; }), sim::Stop::Condition)
      << "the pump stopped";
  const plant::State& s = plant::model().state();
  EXPECT_EQ(filling_state, FILLING_IDLE);
  EXPECT_LE(s.tank_l, kTarget + 0.5) << "not above the target";
  EXPECT_GE(s.tank_l, kTarget - 7.5) << "within the last check's anticipation (0.75 s, 7.5 l)";
  sim::run_for(2 * kSecond);
  EXPECT_NEAR(BinFillAdd, s.filled_l, 0.02 * s.filled_l) << "the litres still in the flowmeter's mean count";
  EXPECT_NEAR(bins_content_table_f[0], s.tank_l, 0.02 * s.tank_l);

  // Spraying: the regulation's applied volume each second (here the
  // boom's flowmeter) comes off the computed content.
  spray_all_sections();
  ASSERT_EQ(sim::run_for(5 * kSecond, [] { return plant::model().state().boom_lpm > 0.0; }), sim::Stop::Condition);
  sim::run_for(3 * kSecond); // the flowmeter's reading settles
  const double start = s.tank_l;
  const float content0 = bins_content_table_f[0];
  for (int i = 0; i < 30; ++i) {
    delta_application_f = HW_GetFrequency(FLOWMETER_1) / 600.0f;
    sim::run_for(1 * kSecond);
  }
  EXPECT_GT(start - s.tank_l, 20.0);
  EXPECT_NEAR(content0 - bins_content_table_f[0], start - s.tank_l, 0.02 * (start - s.tank_l));
}

TEST_F(Tank, LowContentAndFullTankAlarmsCountTheirSeconds) {
  boot(Machine{}, false);
  in_task([&] {
    for (int i = 0; i < 30; ++i) (void)ALARM_DefineLocalAlarm(uint16_t(1000 + i), uint16_t(2000 + i), 1);
  });
  struct Case {
    const char* what;
    float threshold, content;
    uint8_t main_on;
    bool raised_after_4s;
  } cases[] = {
      {"below the threshold with the main switch on", 100.0f, 50.0f, 1, true},
      {"a threshold of 0 disables the alarm", 0.0f, 0.0f, 1, false},
      {"main switch off", 100.0f, 50.0f, 0, false},
      {"above the threshold", 100.0f, 150.0f, 1, false},
  };
  for (const Case& c : cases) {
    uint8_t after3{}, after4{};
    in_task([&] {
      tank1_alarm_counter = 0;
      (void)ALARM_SetAlarmRequestState(ALARM_TANK_LOW, 0);
      diag.container_alarm_rest_f = c.threshold;
      bins_content_table_f[0] = c.content;
      const uint8_t main = Main_OnOff_bool;
      Main_OnOff_bool = c.main_on;
      for (int i = 0; i < 3; ++i) container_control();
      after3 = ALARM_GetAlarmRequestState(ALARM_TANK_LOW);
      container_control();
      after4 = ALARM_GetAlarmRequestState(ALARM_TANK_LOW);
      Main_OnOff_bool = main;
      bins_content_table_f[0] = 2000.0f; // what the cycle sees afterwards
    });
    EXPECT_EQ(after3, 0) << c.what;
    EXPECT_EQ(after4, c.raised_after_4s ? 1 : 0) << c.what;
  }

  // Opening the filling page from the work mask (its "Tank" key, place 2 of
  // 602, code 21) arms the full-tank alarm.
  in_task([] { Enable_Full_Alarm = 0; });
  acknowledge_alarms(500 * sim::kMilli); // the alarms raised above, as a person does
  ASSERT_EQ(vt_->model().active_soft_key_mask(), UI_SKM_WORK_MAIN) << vt_->describe();
  ASSERT_TRUE(vt_->press_key(UI_SK_KEY(UI_SKM_WORK_MAIN, 2))) << vt_->describe();
  sim::run_for(500 * sim::kMilli);
  EXPECT_EQ(DISP_GetDisplayMask(), UI_MASK_FILLING);
  EXPECT_EQ(Enable_Full_Alarm, 1);

  // Full tank: alarm 27 and the buzzer at the third second; withdrawn when
  // the tank is no longer full. A filling-stop alarm is not withdrawn by it.
  uint8_t at2{}, at3{}, cleared{}, stop_alarm_kept{};
  in_task([&] {
    Tank_Is_Full = 1;
    container_control();
    container_control();
    at2 = ALARM_GetAlarmRequestState(ALARM_TANK_FULL);
    container_control();
    at3 = ALARM_GetAlarmRequestState(ALARM_TANK_FULL) && Alarm_Request_Tank_Buzzer;
    Tank_Is_Full = 0;
    container_control();
    cleared = !ALARM_GetAlarmRequestState(ALARM_TANK_FULL) && !Alarm_Request_Tank_Buzzer;
    (void)ALARM_SetAlarmRequestState(ALARM_TANK_FULL, 1); // a filling stop's alarm
    container_control();
    stop_alarm_kept = ALARM_GetAlarmRequestState(ALARM_TANK_FULL);
    (void)ALARM_SetAlarmRequestState(ALARM_TANK_FULL, 0);
  });
  EXPECT_EQ(at2, 0);
  EXPECT_EQ(at3, 1);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(stop_alarm_kept, 1);
}

// The stirring level input between its two limits (either order) is the
// percentage the working mask's stirring level shows.
TEST_F(Tank, TheStirringLevelInputIsShownAsAPercentOfItsRange) {
  Machine m;
  m.extra_rows = "function 0x238 STIRING_LEVEL port1=analog:5:0-10V\n";
  m.change = [](_diag& d) {
    d.stiring_level_min = 1000;
    d.stiring_level_max = 9000;
  };
  boot(m, false);
  const auto shown = [this] { return vt_->model().object(UI_NV_STIRRING_LEVEL)->value; };
  struct Case {
    uint32_t mv;
    uint32_t percent;
  } cases[] = {{5000, 50}, {500, 0}, {9500, 100}, {3000, 25}};
  for (const Case& c : cases) {
    in_task([&] { HW_InjectInputFunction(0x238, c.mv); });
    sim::run_for(1500 * kMilli);
    EXPECT_EQ(shown(), c.percent) << c.mv << " mV";
  }
  in_task([] { diag.stiring_level_min = 9000, diag.stiring_level_max = 1000; }); // falling sensor
  in_task([] { HW_InjectInputFunction(0x238, 3000); });
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(shown(), 75u);
}

// On a two-tank machine the operator's choice of tank for the remaining
// area (button 148: the second tank) is the tank the remaining area is
// computed from.
TEST_F(Tank, TheRemainingAreaFollowsTheTankTheOperatorChose) {
  Machine m;
  m.change = [](_diag& d) { d._2_Tanks_Display_Options = 0x01 | 0x02 | 0x10; };
  boot(m, false);
  const auto ratio = [this](uint8_t tank) {
    float togo = 0, expected = 0;
    in_task([&] {
      bins_content_table_f[0] = 1500.0f;
      bins_content_table_f[1] = 300.0f;
    });
    sim::run_for(1000 * kMilli);
    in_task([&] {
      togo = ha_to_go_with_set_value_f;
      expected = set_value_l_ha_f >= 1.0f ? bins_content_table_f[tank] / set_value_l_ha_f : 0.0f;
    });
    EXPECT_GT(expected, 0.0f);
    return std::pair<float, float>(togo, expected);
  };
  auto r = ratio(0);
  EXPECT_NEAR(r.first, r.second, 1e-3f) << "the first tank at start";
  const uint16_t button = 10000; // any button of the pool: the key number decides
  vt_->send_to_working_set({0x01, 1, uint8_t(button), uint8_t(button >> 8), 0xFF, 0xFF, 148, 0xFF});
  sim::run_for(500 * kMilli);
  EXPECT_EQ(diag._2_Tanks_Display_Options & 0x70, 0x20) << "stored";
  r = ratio(1);
  EXPECT_NEAR(r.first, r.second, 1e-3f) << "the second tank chosen";
}

TEST_F(Tank, TheFillingSessionFollowsItsTable) {
  Machine m;
  m.extra_rows = kLevelSensorRows;
  m.change = [](_diag& d) { d.container_state_b = 2; };
  boot(m, false);
  struct Step {
    uint8_t event, state_after;
    bool valve_toggled;
  };
  // A three-position (or no) switch: start does not stop a running session.
  static const Step steps[] = {
      {FILLING_EV_START, FILLING_RUNNING, true},
      {FILLING_EV_START, FILLING_RUNNING, false},
      {FILLING_EV_STOP, FILLING_IDLE, true},
      {FILLING_EV_STOP, FILLING_IDLE, false},
      {FILLING_EV_START, FILLING_RUNNING, true},
      {FILLING_EV_STOP_SPRAYING, FILLING_IDLE, true},
      {FILLING_EV_START, FILLING_RUNNING, true},
      {FILLING_EV_TARGET_REACHED, FILLING_STOPPED_AT_TARGET, true},
      {FILLING_EV_START, FILLING_STOPPED_AT_TARGET, false},
      {FILLING_EV_BELOW_TARGET, FILLING_IDLE, false},
      {FILLING_EV_TARGET_REACHED, FILLING_STOPPED_AT_TARGET, false},
  };
  bool valve = false;
  for (const Step& st : steps) {
    in_task([&] { filling_session(st.event); });
    sim::run_for(100 * kMilli);
    EXPECT_EQ(filling_state, st.state_after) << "event " << int(st.event);
    if (st.valve_toggled) valve = !valve;
    EXPECT_EQ(SPR_OutputOn(TANK_FILL_1_STOP), valve) << "event " << int(st.event);
  }
}

TEST_F(Tank, ASingleStateFillSwitchHeldDownStartsOnceAndPressedAgainStops) {
  Machine m;
  m.extra_rows = std::string(kLevelSensorRows) + "function 0x237 FILL_STOP_SWITCH port1=in:2\n";
  m.change = [](_diag& d) { d.container_state_b = 2; };
  // (the tank on the plant: a filling whose level never rises would be
  // stopped for its level)
  m.plant = [](machine::PlantBlock& p) {
    p.tank_start_l = 1000;
    p.fill_lpm = 600;
  };
  boot(m);
  ASSERT_EQ(ExternalFillSwitch_single_state, 1);
  const uint32_t code = HW_InputPinCode(2, e_connector_func_di);
  const unsigned port = (code >> 4) & 0xFu, pin = code & 0xFu;
  // The level at which the layer reads the switch pressed.
  int pressed = 1;
  mcu::gpio_drive(port, pin, pressed);
  sim::run_for(200 * kMilli);
  if (!HW_GetStaticState(567)) pressed = 0;

  mcu::gpio_drive(port, pin, !pressed);
  sim::run_for(1 * kSecond);
  if (filling_state == FILLING_RUNNING) in_task([&] { filling_session(FILLING_EV_STOP); }); // the probe's press
  sim::run_for(200 * kMilli);
  ASSERT_EQ(filling_state, FILLING_IDLE);
  ASSERT_FALSE(SPR_OutputOn(TANK_FILL_1_STOP));
  mcu::gpio_drive(port, pin, pressed); // held down for five seconds
  sim::run_for(5 * kSecond);
  EXPECT_EQ(filling_state, FILLING_RUNNING);
  EXPECT_TRUE(SPR_OutputOn(TANK_FILL_1_STOP)) << "toggled once, not once per cycle";
  mcu::gpio_drive(port, pin, !pressed);
  sim::run_for(1 * kSecond);
  mcu::gpio_drive(port, pin, pressed); // pressed again: a single-state switch stops
  sim::run_for(1 * kSecond);
  EXPECT_EQ(filling_state, FILLING_IDLE);
  EXPECT_FALSE(SPR_OutputOn(TANK_FILL_1_STOP));
}

// The tank-contents message's litres fields: the gauge's invalid value is
// "not available", a real content above the field saturates below it.
TEST_F(Tank, TheTankContentsMessageSaysNotAvailableForAnInvalidGaugeAndSaturatesRealContents) {
  boot(Machine{}, false);
  struct Case {
    float litres;
    uint16_t field;
  } cases[] = {
      {BRIMLOCK_INVALID_VOLUME, 0xFFFF},
      {1.0e9f, 0xFFFF},
      {NAN, 0xFFFF},
      {70000.0f, 0xFFFE},
      {65534.4f, 0xFFFE},
      {65533.6f, 0xFFFE},
      {65533.4f, 65533},
      {300.4f, 300},
      {300.5f, 301},
      {0.0f, 0},
      {-5.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TankContents_litres_field(c.litres), c.field) << c.litres << " l";

  uint8_t frame[8]{};
  in_task([&] {
    bins_content_table_f[0] = BRIMLOCK_INVALID_VOLUME; // the gauge has no valid value
    diag.add_bin_contents_f = 70000.0f;
    TankContents_frame(frame);
  });
  EXPECT_EQ(frame[0], WS_CMD_TANK_CONTENTS);
  EXPECT_EQ(frame[1] | frame[2] << 8, 0xFFFF) << "main tank not available";
  EXPECT_EQ(frame[3] | frame[4] << 8, 0xFFFE) << "rinsing tank saturated";
  EXPECT_EQ(frame[6] & 0x3Fu, 0x3Fu) << "no tank-full or tank-empty sensor";
}

// Rinseflow on the plant: the fresh-water valve moves rinse water from the
// plant's rinsing tank into its main tank. Timed (two slices of 5 s) it
// closes after 10 s; a rinsing tank that runs dry first trips its empty
// switch, which ends the session with the rinsing-tank stop.
TEST_F(Tank, RinseflowMovesRinseWaterFromTheRinsingTankIntoTheMainTank) {
  struct Case {
    const char* what;
    double rinse_start_l, moved_l;
    uint8_t end_state;
  } cases[] = {
      {"timed end", 100.0, 10.0, AUTOMATIC_STOP},
      {"rinsing tank runs dry", 6.0, 6.0, EMERGENCY_STOP_ON_EMPTY_RINSING_TANK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot({"function 0x044 FRESH_WATER key=toggle port1=out:10\n"
          "function 0x246 ADDTANK_EMPTY port1=in:2\n",
          [](_diag& d) {
            d.RinseflowProg = 0x02;
            d.RinseflowTimeBase = 5;
          },
          [&c](machine::PlantBlock& p) {
            p.rinse_start_l = c.rinse_start_l;
            p.rinse_lpm = 60.0;
          }});
    if (HasFatalFailure()) return;
    ASSERT_EQ(Rinseflow, 1);
    const double tank = plant::model().state().tank_l;
    in_task([&] { rinseflow_session(RINSEFLOW_EV_KEY); });
    ASSERT_EQ(Rinseflow_running, 1);
    ASSERT_EQ(sim::run_for(20 * kSecond, [] { return Rinseflow_running == 0; }), sim::Stop::Condition);
    sim::run_for(200 * kMilli);
    const plant::State& st = plant::model().state();
    EXPECT_NEAR(st.rinsed_l, c.moved_l, 0.6) << "1 l/s while the valve was open";
    EXPECT_NEAR(st.tank_l - tank, st.rinsed_l, 1e-6) << "the main tank received it";
    EXPECT_NEAR(st.rinse_l, c.rinse_start_l - st.rinsed_l, 1e-6);
    EXPECT_EQ(st.rinse_lpm, 0.0) << "the fresh water closed";
    EXPECT_EQ(System_State, c.end_state);
    TearDown();
  }
}

} // namespace
