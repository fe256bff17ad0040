// The regulation's laws on the simulated sprayer where the set rate is
// not what rules: the minimum pressure raising the line (motor valve and
// proportional pump), the proportional pump's additive steps from a low
// set value, the operator's plus and minus keys in manual mode (which
// output moves and what the field gets), the filter choice of the
// speed and pressure readings, and with a return flowmeter the boom's flow
// as the main flow less the returns, and the return flowmeter's calibration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "CL_Log.h"
#include "CL_Ring.h"
#include "SPR_FaceValues.h"
#include "SPR_SensorCheck.h"
#include "SPR_Regulation.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "UI_Display.h"
#include "UI_PoolNames.h"
#include "Units.h"
#include "UI_SoftkeyStates.h"
#include "operator_routes.h"
#include "plant_sprayer.h"

namespace {

using plantsprayer::kMilli;
using plantsprayer::kSecond;

class RegulationPlant : public plantsprayer::PlantSprayer {};

// With the pressure limits on (Pressure_Config 0x40) and a minimum of
// 5 bar above the 3.7 bar that 200 l/ha needs at 8 km/h, the regulation
// raises the line to the minimum instead of holding the rate.
TEST_F(RegulationPlant, TheMinimumPressureRaisesTheLineAboveWhatTheRateNeeds) {
  const struct {
    const char* what;
    std::string machine;
    bool pump;
  } machines[] = {{"motor valve", plantsprayer::motor_valve_machine(), false},
                  {"proportional pump", plantsprayer::proportional_pump_machine(), true}};
  for (const auto& m : machines) {
    SCOPED_TRACE(m.what);
    start(m.machine + "Pressure_Config = 0x41\nmin_pressure_f = 5.0\nmax_pressure_f = 8.0\n");
    ASSERT_FALSE(HasFatalFailure());
    if (m.pump) pump_on();
    spray();
    sim::run_for(25 * kSecond);
    const plantsprayer::FieldWindow w = take();
    double task_bar = 0, plant_bar = 0;
    for (int i = 0; i < 40; ++i) {
      sim::run_for(250 * kMilli);
      task_bar += pressure_f / 40.0;
      plant_bar += truth().boom_bar / 40.0;
    }
    EXPECT_EQ(work_pressure_min_reached, 1);
    EXPECT_NEAR(task_bar, plant_bar, 0.15) << "the task reads the plant's pressure";
    EXPECT_NEAR(plant_bar, 5.0, 0.25) << "held at the minimum";
    EXPECT_GT(rate_since(w), 215.0) << "above the set rate: the minimum wins";
    TearDown();
  }
}

// A proportional pump starting from a set value below 500 (2 %) takes
// additive steps: the first one is the deviation x 0.01 x m2/s x
// max_prop_pump_performance_f (the field still shows nearly nothing), and
// the rate then settles.
TEST_F(RegulationPlant, ThePumpStartingBelowFivePercentStepsUpByTheAdditiveLaw) {
  start(plantsprayer::proportional_pump_machine() + "SprayingPump_PWM_Start = 2\n");
  ASSERT_FALSE(HasFatalFailure());
  pump_on();
  ASSERT_EQ(SprayingPump_PWMSetValue, 200);
  in_task([] {
    force_Spraying_On_event = 1;
    SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
  });
  int16_t first = 200;
  // The measured rate and surface before and after the 10 ms in which the
  // regulation stepped: a new measurement may come in that window first.
  float measured = -1.0f, surface = 0.0f, measured_after = -1.0f, surface_after = 0.0f;
  for (int i = 0; i < 300 && first == 200; ++i) {
    measured = facevalue_l_ha_f;
    surface = surface_per_second_f;
    sim::run_for(10 * kMilli);
    first = SprayingPump_PWMSetValue;
    measured_after = facevalue_l_ha_f;
    surface_after = surface_per_second_f;
  }
  ASSERT_NE(first, 200) << "the regulation stepped";
  // Below 500 the step is additive even with a measured rate above 5 l/ha
  // (where the multiplicative step would at most treble the set value).
  ASSERT_LT(measured, 200.0f);
  const double step_before = (200.0 - measured) * 0.01 * surface * 10.0;
  const double step_after = (200.0 - measured_after) * 0.01 * surface_after * 10.0;
  EXPECT_TRUE(std::fabs(first - 200 - step_before) <= 2.0 || std::fabs(first - 200 - step_after) <= 2.0)
      << "the additive step: " << first - 200 << " for " << step_before << " or " << step_after;
  sim::run_for(15 * kSecond);
  const plantsprayer::FieldWindow w = take();
  sim::run_for(5 * kSecond);
  EXPECT_NEAR(rate_since(w), 200.0, 4.0) << "settled";
}

// In manual mode the plus key drives the regulating valve open (its plus
// output) or the pump faster, the minus key the other way; the field's
// flow follows and stays where the keys left it. Held on, the plus key
// stops at the line's cap under the machine's maximum pressure.
TEST_F(RegulationPlant, PlusAndMinusInManualModeMoveTheValveOrThePumpAndTheFieldFollows) {
  const struct {
    const char* what;
    std::string machine;
    bool pump;
  } machines[] = {{"motor valve", plantsprayer::motor_valve_machine(), false},
                  {"proportional pump",
                   plantsprayer::proportional_pump_machine() +
                       "Manual_Pump_Control_Step = 100\nManual_Pump_Control_Acceleration = 20\n",
                   true}};
  for (const auto& m : machines) {
    SCOPED_TRACE(m.what);
    start(m.machine);
    ASSERT_FALSE(HasFatalFailure());
    if (m.pump) pump_on();
    spray();
    sim::run_for(20 * kSecond);
    in_task([] { FlowControl(21); }); // manual
    ASSERT_EQ(working_state_b, 1);
    const double flow0 = truth().boom_lpm, valve0 = truth().valve_position, pump0 = truth().pump_share;
    // Plus held for about a second (the terminal repeats a held key every
    // 200 ms; a key reaches the task in its next 100 ms step).
    bool plus_out = false, minus_out = false;
    key(0x12, KEY_BEGIN);
    for (int i = 0; i < 5; ++i) {
      sim::run_for(100 * kMilli);
      plus_out |= SPR_OutputOn(VALVE_REG_PLUS);
      minus_out |= SPR_OutputOn(VALVE_REG_MINUS);
      key(0x12, KEY_HOLD);
    }
    key(0x12, KEY_RELEASED);
    sim::run_for(2 * kSecond); // the flowmeter settles; nothing corrects in manual mode
    const double flow1 = truth().boom_lpm;
    if (m.pump) {
      EXPECT_GT(truth().pump_share, pump0 + 0.02) << "the pump faster";
      EXPECT_NEAR(truth().valve_position, valve0, 1e-6) << "the valve does not move";
    } else {
      EXPECT_TRUE(plus_out && !minus_out) << "the plus output moved";
      EXPECT_GT(truth().valve_position, valve0 + 0.1) << "about a seventh of the travel in a second";
    }
    EXPECT_GT(flow1, flow0 + 2.0) << "more on the field";
    sim::run_for(3 * kSecond);
    EXPECT_NEAR(truth().boom_lpm, flow1, 0.5) << "held where the key left it";
    // Minus held for a second.
    plus_out = minus_out = false;
    const double valve1 = truth().valve_position, pump1 = truth().pump_share;
    key(0x11, KEY_BEGIN);
    for (int i = 0; i < 5; ++i) {
      sim::run_for(100 * kMilli);
      plus_out |= SPR_OutputOn(VALVE_REG_PLUS);
      minus_out |= SPR_OutputOn(VALVE_REG_MINUS);
      key(0x11, KEY_HOLD);
    }
    key(0x11, KEY_RELEASED);
    sim::run_for(2 * kSecond);
    if (m.pump) {
      EXPECT_LT(truth().pump_share, pump1 - 0.02) << "the pump slower";
    } else {
      EXPECT_TRUE(minus_out && !plus_out) << "the minus output moved";
      EXPECT_LT(truth().valve_position, valve1 - 0.1);
    }
    EXPECT_LT(truth().boom_lpm, flow1 - 2.0) << "less on the field";
    // Plus held from 6 bar on and on, and pressed again: by hand too the
    // line stops at the cap, 95 % of the machine's 8 bar (within a step of
    // the pump's set value), not at the maximum (the valve closed towards
    // the tank, the pump flat out, would give far more); after a minus the
    // plus key acts again, and stops at the cap again.
    constexpr double kOneStepBar = 0.05;
    const double cap = 0.95 * diag.max_pressure_f;
    // The key held for `tenths` of a second (or until `until`), then the
    // line's highest up to 2 s after the release.
    const auto hold = [this](uint8_t code, int tenths, const std::function<bool()>& until) {
      double highest = 0.0;
      key(code, KEY_BEGIN);
      for (int i = 0; i < tenths && !until(); ++i) {
        sim::run_for(100 * kMilli);
        highest = std::max(highest, truth().boom_bar);
        if (i % 2) key(code, KEY_HOLD);
      }
      key(code, KEY_RELEASED);
      for (int i = 0; i < 20; ++i) {
        sim::run_for(100 * kMilli);
        highest = std::max(highest, truth().boom_bar);
      }
      return highest;
    };
    const auto never = [] { return false; };
    (void)hold(0x12, 100, [] { return truth().boom_bar >= 6.0; });
    ASSERT_GE(truth().boom_bar, 6.0) << "the plus key raised the line to 6 bar";
    const double held = hold(0x12, 100, never);
    const double highest = std::max(held, hold(0x12, 15, never)); // (held on, then pressed again)
    EXPECT_LE(highest, cap + kOneStepBar) << "the line held by hand at the cap";
    EXPECT_GT(highest, cap - 0.3) << "the plus key raised it to the cap";
    (void)hold(0x11, 10, never);
    const double lowered = truth().boom_bar;
    EXPECT_LT(lowered, highest - 0.3) << "the minus key lowered it";
    const double again = hold(0x12, 100, never);
    EXPECT_GT(again, lowered + 0.3) << "after the minus the plus key acts again";
    EXPECT_LE(again, cap + kOneStepBar) << "and stops at the cap again";
    // Lowered, raised to some 7 bar and pressed again there, the reading
    // settled a few tenths under the cap: the motor valve moves in pulses,
    // each once the reading shows the last, and the line stops at the cap.
    (void)hold(0x11, 10, never);
    (void)hold(0x12, 100, [] { return truth().boom_bar >= 6.8; });
    const double from = truth().boom_bar;
    ASSERT_LT(from, cap - 0.3) << "the line a pulse's rise under the cap";
    EXPECT_LE(hold(0x12, 100, never), cap + kOneStepBar) << "pressed again at " << from << " bar";
    TearDown();
  }
}

// The speed (and the pressure) is the mean of three readings unless the
// machine asks for fast updates (OtherConfigBits 0x04): then the settable
// filter F of SpeedFiltering (PressureFiltering) runs, new = (F x old +
// reading) / (F + 1), F = 0 the reading itself. Seen at the first
// reading after a speed step from 8 to 12 km/h: the runs are alike to the
// nanosecond, so the reading x the unfiltered run shows is every run's.
TEST_F(RegulationPlant, FastUpdatesTakeTheSettableFilterInPlaceOfTheMeanOfThreeReadings) {
  const struct {
    const char* what;
    const char* settings;
    double old_weight; // first speed after the step = (old_weight x 8 + x) / (old_weight + 1)
  } cases[] = {
      {"fast, F = 0", "OtherConfigBits = 0x04\nSpeedFiltering = 0\nPressureFiltering = 0\n", 0.0},
      {"the mean of three readings", "OtherConfigBits = 0\nSpeedFiltering = 3\n", 2.0},
      {"fast, F = 3", "OtherConfigBits = 0x04\nSpeedFiltering = 3\nPressureFiltering = 3\n", 3.0},
  };
  double x = 0.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(plantsprayer::motor_valve_machine() + c.settings, [](plant::Scenario& sc, sim::Nanos t0) {
      sc.speed(t0 + 10 * kSecond, 8.0).speed(t0 + 10 * kSecond + 1 * kMilli, 12.0);
    });
    ASSERT_FALSE(HasFatalFailure());
    sim::run_until(t0_ + 10 * kSecond);
    ASSERT_NEAR(speed_f, 8.0f, 0.05f);
    float first = speed_f;
    for (int i = 0; i < 100 && std::fabs(first - 8.0f) < 0.05f; ++i) {
      sim::run_for(10 * kMilli);
      first = speed_f;
    }
    if (c.old_weight == 0.0) {
      x = first;
      EXPECT_GT(x, 10.0) << "the new speed's first reading";
    } else {
      EXPECT_NEAR(first, (c.old_weight * 8.0 + x) / (c.old_weight + 1.0), 0.02);
    }
    TearDown();
  }
}

// The flowmeter lent by I/O module 1, and the module not on the bus: the
// flowmeter has no value from the start. No measured flow is no reason to
// open the valve: the flow is the law of the machine's nozzles at the
// measured pressure, the regulation keeps the rate on it, the flowmeter's
// alarm is on the terminal, and a line above the machine's maximum
// pressure (the valve left nearly closed towards the tank) is brought
// under it and kept there. A cap at or above the maximum would leave the
// line over it (the pressure law's band and the reading's lag). Without a
// pressure sensor either, nothing tells how much sprays: spraying stops at
// once with the alarm that the rate cannot be held on the terminal.
// While the alarm's mask holds the soft keys, its stop key stops
// spraying, and its acknowledgement gives the work mask back at once.
TEST_F(RegulationPlant, WithoutItsFlowmeterTheRateFollowsTheNozzlesLawAndTheLineKeepsUnderTheMaximumPressure) {
  constexpr double kMaxBar = 8.0;
  const struct {
    double valve_start;
    bool above;           // the line starts above the maximum
    bool pressure_sensor; // the machine has one
  } cases[] = {{0.5, false, true}, {1.0, true, true}, {0.5, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.valve_start) + (c.pressure_sensor ? "" : " without a pressure sensor"));
    const std::string machine = c.pressure_sensor ? plantsprayer::motor_valve_machine()
                                                  : test::without_rows(plantsprayer::motor_valve_machine(), {"0x209"});
    start(machine + "move 0x20C FLOWMETER_1 port1=freq:10@1\nmax_pressure_f = 8.0\n" +
          "plant.valve_start = " + std::to_string(c.valve_start) + "\n");
    ASSERT_FALSE(HasFatalFailure());
    if (!c.pressure_sensor) {
      // The start stopped at once, and again at the next start; the alarm
      // that the rate cannot be held stays on the terminal.
      for (int start = 0; start < 2; ++start) {
        in_task([] {
          force_Spraying_On_event = 1;
          SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
        });
        double highest = 0.0;
        for (int i = 0; i < 20; ++i) {
          sim::run_for(100 * kMilli);
          highest = std::max(highest, truth().boom_bar);
        }
        EXPECT_EQ(controlling_bool, 0) << "spraying stopped: the rate cannot be held";
        EXPECT_LT(truth().boom_lpm, 0.01) << "the boom dry";
        EXPECT_TRUE(vt_->model().is_shown(UI_TXT_ALARM_106)) << "the alarm that the rate cannot be held";
        EXPECT_LE(highest, kMaxBar);
      }
      TearDown();
      continue;
    }
    spray();
    // The flowmeter's alarm shown on the terminal.
    bool alarm_shown = false;
    const auto run_100ms = [&] {
      sim::run_for(100 * kMilli);
      alarm_shown = alarm_shown || vt_->model().is_shown(UI_TXT_ALARM_95);
    };
    double first = 0.0; // the line's highest in the first seconds
    for (int i = 0; i < 20; ++i) {
      run_100ms();
      first = std::max(first, truth().boom_bar);
    }
    EXPECT_EQ(flowmeter_lost, 1);
    EXPECT_EQ(flow_from_pressure, 1);
    EXPECT_EQ(c.above, first > kMaxBar) << first;
    for (int i = 0; i < 80; ++i) run_100ms();
    // Kept under the maximum from then on (or never above it), the rate on the field.
    double highest = 0.0;
    const plantsprayer::FieldWindow w = take();
    for (int i = 0; i < 50; ++i) {
      run_100ms();
      highest = std::max(highest, truth().boom_bar);
    }
    EXPECT_LE(highest, kMaxBar);
    EXPECT_NEAR(rate_since(w), 200.0, 10.0) << "the nozzles' law holds the rate";
    EXPECT_TRUE(alarm_shown) << "the flowmeter's alarm";
    if (c.above) {
      // While the alarm's mask holds the soft keys (shown again within its
      // re-show time; module 1, which lends the flowmeter, is missing too),
      // one of its keys stops spraying; its acknowledgement gives the work
      // mask back at once.
      const vtpeer::VtModel& vt = vt_->model();
      (void)sim::run_for(20 * sim::kSecond,
                         [&vt] { return vt.active_mask() >= UI_MASK_ALARM_0 && vt.active_mask() <= UI_MASK_ALARM_2; });
      ASSERT_TRUE(vt_->press_key(UI_KEY_ALARM_STOP_SPRAYING)) << vt_->describe();
      sim::run_for(1500 * kMilli);
      EXPECT_EQ(spraying_session, SESSION_STOPPED);
      EXPECT_EQ(truth().boom_lpm, 0.0) << "the boom stopped spraying";
      // (each acknowledgement gives the next alarm not acknowledged yet,
      // the missing module's, or the work mask)
      for (int i = 0; i < 3 && vt.active_mask() >= UI_MASK_ALARM_0 && vt.active_mask() <= UI_MASK_ALARM_2; ++i) {
        ASSERT_TRUE(vt_->press_key(UI_KEY_ACKNOWLEDGE));
        sim::run_for(500 * kMilli);
      }
      EXPECT_EQ(vt.active_mask(), UI_MASK_WORK) << vt_->describe();
    }
    TearDown();
  }
}

// An estimate the sprayer cannot make is shown as not known, never as a
// figure: the boom sprays with its flowmeter dead (set aside: the flow
// estimated from the pressure by the nozzles' law, the work mask's rate and
// flow figures marked "est."), then the pressure sensor's wire breaks too
// (it reads 0 bar, which a dry line reads as well): from the display's
// first refresh after the sprayer read it on, while the boom still sprays (until the rate is
// found it cannot be held and spraying stops), the rate and the flow show
// no figure (their fields blank) and no "est." mark, never "0".
TEST_F(RegulationPlant, AnEstimateNothingMeasuresIsShownAsNotKnownNeverAsAFigure) {
  start(plantsprayer::motor_valve_machine());
  ASSERT_FALSE(HasFatalFailure());
  spray();
  const vtpeer::VtModel& vt = vt_->model();
  const auto shown = [&vt](uint8_t variable) { return vt.text_of(VariableRomTable[variable].field); };
  plant::set_fault(plant::Fault::Flowmeter, true);
  ASSERT_EQ(sim::run_for(20 * kSecond, [] { return flowmeter_defective != 0; }), sim::Stop::Condition)
      << "the flowmeter set aside";
  acknowledge_alarms(1 * kSecond); // (the flowmeter's)
  for (uint8_t v : {UI_UNITS_RATE, UI_UNITS_FLOW})
    EXPECT_GT(std::atof(shown(v).c_str()), 0.0) << "variable " << int(v) << ": the estimate's figure";
  EXPECT_FALSE(vt.object(UI_OBJ_GLOBAL_FLOW_ESTIMATED)->hidden) << "marked as an estimate";

  plant::set_fault(plant::Fault::PressureSensor, true);
  ASSERT_EQ(sim::run_for(2 * kSecond, [] { return pressure_f < 0.2f; }), sim::Stop::Condition)
      << "the sprayer reads the broken wire";
  sim::run_for(300 * kMilli); // (the display's refresh of it)
  int sprayed_steps = 0, work_mask_steps = 0;
  for (int i = 0; i < 50; ++i) {
    if (i == 10) acknowledge_alarms(0); // (the low pressure's: the work mask back)
    if (controlling_bool) {
      ++sprayed_steps;
      work_mask_steps += vt.active_mask() == UI_MASK_WORK;
      for (uint8_t v : {UI_UNITS_RATE, UI_UNITS_FLOW})
        EXPECT_EQ(shown(v), "") << "variable " << int(v) << " at step " << i << " while the boom sprays";
      if (vt.active_mask() == UI_MASK_WORK) {
        EXPECT_TRUE(vt.object(UI_OBJ_GLOBAL_FLOW_ESTIMATED)->hidden) << "no estimate to mark at step " << i;
      }
    }
    sim::run_for(100 * kMilli);
  }
  std::printf("the boom sprayed %d tenths of a second with nothing measuring its flow, %d on the work mask\n",
              sprayed_steps, work_mask_steps);
  EXPECT_GT(sprayed_steps, 0) << "the boom sprayed with nothing measuring its flow (else nothing was shown of it)";
}

// The return flowmeter's calibration on the flow calibration page while
// the machine sprays, with sections shut on the plant: the flow the main
// flowmeter measures runs back through the shut sections' three-way valves
// and returns. The return flowmeter gives 600 pulses/l on the plant and is
// set to 4000 on the machine, so it reads 0.15 times the flow back. With
// one section shut that is below 0.1 l/s and the calibration leaves the
// setting alone; with all six shut, all the main flow runs back, and the
// calibration's end key sets the pulses per litre to 4000 x return / main
// = 600, logs it in the history log and saves it (it is there after a
// restart).
TEST_F(RegulationPlant, TheReturnFlowmetersCalibrationCorrectsItsFactorByTheReturnOverTheMainFlow) {
  start(plantsprayer::motor_valve_machine() + "function 0x20D BACKFLOW_FLOWMETER port1=freq:15 param=4\n"
                                              "impulse_l_backflow_f = 4000\n"
                                              "plant.section_valves = three_way\n"
                                              "plant.return_pulses_per_litre = 600\n");
  ASSERT_FALSE(HasFatalFailure());
  const auto history = [this] {
    std::string text;
    in_task([&] {
      const int32_t n = RING_GetDataSize(LOG_RingBuffer);
      std::vector<uint8_t> v(size_t(n > 0 ? n : 0));
      for (size_t at = 0; at < v.size(); at += 4096)
        (void)RING_ReadDirectData(LOG_RingBuffer, uint32_t(at), uint16_t(std::min<size_t>(4096, v.size() - at)),
                                  v.data() + at);
      text.assign(v.begin(), v.end());
    });
    return text;
  };
  const std::string kLine = "Pulses/l backflow (by calibration) = ";
  constexpr uint16_t kMainFlowShown = 1544, kReturnFlowShown = 1545; // the page's flows
  // The page, its calibration keys (code 19), the return flow's calibration
  // started (17) and ended with its result (14); the stop key (16) leaves
  // the result for the calibration keys.
  const auto press = [this](uint8_t code) {
    acknowledge_alarms(300 * kMilli);
    const uint16_t k = routes::detail::key_with_code(*vt_, code);
    ASSERT_TRUE(vt_->press_key(k)) << int(code) << "\n" << vt_->describe();
    sim::run_for(600 * kMilli);
  };
  spray();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(routes::open_page(*vt_, UI_MASK_FLOW_CALIBRATION), "") << vt_->describe();
  press(19);
  struct Run {
    const char* what;
    unsigned shut;       // sections shut on the plant
    double back_lps_max; // what the return flowmeter reads at most, l/s
    float factor;        // pulses/l of the return flowmeter afterwards
  };
  for (const Run& r :
       {Run{"one section shut: below 0.1 l/s back", 1, 0.1, 4000.0f}, Run{"all sections shut", 6, 10.0, 600.0f}}) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(FlowMask_State, 2u) << "the calibration keys";
    for (unsigned n = 1; n <= r.shut; ++n) plant::set_fault(plant::Fault::Section, true, n);
    sim::run_for(5 * kSecond);
    ASSERT_GT(truth().section_return_lpm, 6.0) << "the plant's flow back";
    ASSERT_LT(delta_application_f_back, r.back_lps_max);
    // The page's flows (l/min): the main flowmeter's, all that the pump
    // sends to the boom's line, and the return flowmeter's, 600/4000 of
    // the flow back by its setting.
    const auto shown = [this](uint16_t number) { return std::atof(vt_->model().text_of(number).c_str()); };
    // (all shut, the flow back read at 600/4000 of itself makes the boom's
    // flow 15 % low: the flowmeter is found wrong against the nozzles' law
    // and the regulation moves to the law; the page follows the main flow)
    const auto main_flow = [&] { return truth().boom_lpm + truth().section_return_lpm; };
    for (int i = 0; i < 10 && std::fabs(shown(kMainFlowShown) - main_flow()) > 2.0; ++i) sim::run_for(300 * kMilli);
    EXPECT_NEAR(shown(kMainFlowShown), main_flow(), 2.0);
    EXPECT_NEAR(shown(kReturnFlowShown), truth().section_return_lpm * 600.0 / 4000.0, 1.0);
    // Both in the flowmeters' flow unit, l/min to the tenth (a machine
    // volume's row would show whole litres).
    for (const uint16_t number : {kMainFlowShown, kReturnFlowShown}) {
      const std::string text = vt_->model().text_of(number);
      const size_t dot = text.find('.');
      EXPECT_TRUE(dot != std::string::npos && text.size() - dot - 1 == 1u) << number << " reads " << text;
    }
    press(17);
    ASSERT_EQ(kalibrierung_dfm1_bool, 4u) << "the return flow's calibration runs";
    sim::run_for(3 * kSecond);
    press(14);
    EXPECT_EQ(kalibrierung_dfm1_bool, 0u) << "ended";
    EXPECT_NEAR(diag.impulse_l_backflow_f, r.factor, r.factor * 0.01f);
    EXPECT_EQ(history().find(kLine) != std::string::npos, r.factor != 4000.0f) << "logged";
    press(16);
  }
  const std::string log = history();
  const size_t logged = log.find(kLine);
  ASSERT_NE(logged, std::string::npos);
  EXPECT_NEAR(std::atof(log.c_str() + logged + kLine.size()), 600.0, 6.0);
  // Saved: the next start reads it.
  vt_.reset();
  plant::detach();
  sim::power_off();
  start_image();
  power_on();
  EXPECT_NEAR(diag.impulse_l_backflow_f, 600.0f, 6.0f) << "after a restart";
}

// With three-way section valves and a return flowmeter the boom's flow is
// what the main flowmeter measures less what the shut sections send back:
// the operator shuts the two left sections by the work mask's key (off from
// the left, 0x0F); their flow runs back through the return flowmeter,
// which the main flowmeter counts too. The field gets the set 200 l/ha on
// the sprayed area, and the work mask's flow is the boom's, not the main
// flowmeter's.
TEST_F(RegulationPlant, WithAReturnFlowmeterTheBoomsFlowIsTheMainFlowLessTheReturns) {
  start(plantsprayer::motor_valve_machine() + "function 0x20D BACKFLOW_FLOWMETER port1=freq:15 param=4\n"
                                              "impulse_l_backflow_f = 600\n"
                                              "plant.section_valves = three_way\n"
                                              "plant.return_pulses_per_litre = 600\n");
  ASSERT_FALSE(HasFatalFailure());
  spray();
  ASSERT_FALSE(HasFatalFailure());
  acknowledge_alarms(300 * kMilli);
  page_keys_to(UI_SKM_WORK_SECTIONS);
  ASSERT_FALSE(HasFatalFailure());
  const uint16_t off_from_the_left = routes::detail::key_with_code(*vt_, 0x0F);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(vt_->press_key(off_from_the_left)) << vt_->describe();
    sim::run_for(700 * kMilli);
  }
  sim::run_for(15 * kSecond);
  ASSERT_LT(truth().section_open[0] + truth().section_open[1], 0.01) << "sections 1 and 2 shut on the field";
  ASSERT_GT(truth().section_return_lpm, 0.2 * truth().boom_lpm) << "their flow runs back";
  const plantsprayer::FieldWindow w = take();
  sim::run_for(10 * kSecond);
  EXPECT_NEAR(rate_since(w), 200.0, 6.0) << "the set rate on the sprayed area";
  constexpr uint16_t kWorkMaskFlow = 1508; // l/min
  EXPECT_NEAR(std::atof(vt_->model().text_of(kWorkMaskFlow).c_str()), truth().boom_lpm, 0.05 * truth().boom_lpm + 0.1);
}

} // namespace
