// The application-rate regulation, its face values and the valve drive in
// the booted sprayer, seen at the pins: the motor valve's pulses in
// virtual time (pieces of at most 105 ms, a reversal through a 10 ms
// stop), the pump PWM at its timer pin, the pressure sensor read through
// the converter, and the closed loop with the simulated sprayer on the
// pins (the regulation sees only what the plant drives on the inputs).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_Counters.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Inputs.h"
#include "SprayingCondition_analog.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "Units.h"
#include "SPR_Regulation.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "SPR_ValveDrive.h"
#include "SPR_Units.h"
#include "SPR_Sections.h"
#include "SPR_Nozzles.h"
#include "UI_Diag.h"
#include "booted_sprayer.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "ad_calibration.h"
#include "parameter_block.h"
#include "connector.h"
#include "machine_description.h"
#include "mcu/gpio_model.h"
#include "mcu/tim_model.h"
#include "nv_images.h"
#include "parameter_defaults.h"
#include "parameter_images.h"
#include "board/board_io_testctl.h"
#include "mcu/adc_model.h"
#include "plant_block.h"
#include "plant_host.h"
#include "CL_AddressManager.h"
#include "ECU_Definition.h"
#include "SPR_SingleNozzle.h"
#include "SPR_Tank.h"
#include "peers/isobus_peer.h"
#include "../scenarios/working_set_names.h"
#include "support/sprayer_machine.h"
#include "plant_view.h"
#include "support/spraying_task_job.h"

namespace {

using sim::kMilli;
using sim::kSecond;

std::string sprayer_text() { return test::sprayer_alone_text(); }

// Edges of the watched pins in virtual time.
struct Edge {
  sim::Nanos t;
  int pin; // 0 plus, 1 minus
  int level;
};
std::vector<Edge> g_edges;
plant::Pin g_watch[2];
void on_pin(unsigned port, unsigned pin, int level) {
  for (int i = 0; i < 2; ++i)
    if (g_watch[i].wired() && g_watch[i].port == port && g_watch[i].pin == pin)
      g_edges.push_back({sim::now(), i, level});
}

class Regulation : public booted::BootedSprayer {
protected:
  // Seeds `text` as the machine beside the rig's pools, with a produced
  // board's parameter blocks (the converter calibration), and boots; with a
  // terminal, returns once the display is up (global state 5). `seed` false
  // boots again on the kept memories.
  void boot(const std::string& text, bool terminal, bool seed = true) {
    text_ = text;
    std::string error;
    if (seed) {
      produced_board_ = true;
      BootedSprayer::seed();
      ASSERT_FALSE(HasFatalFailure());
    } else {
      machine_ = _diag{};
      ASSERT_TRUE(machine::parse(text, machine_, &error)) << error;
      ASSERT_TRUE(machine::parse_plant_block(text, block_, &error)) << error;
    }
    test::boot_image(dir_);
    if (!terminal) {
      // Until the spraying task's start-up is over and its cycle runs.
      sim::run_for(8000 * kMilli, [] { return HW_GetHardwareInitializationState() == 1u && SPR_int_count > 2; });
      ASSERT_GT(SPR_int_count, 2u);
      return;
    }
    power_on();
  }
  void attach(plant::Scenario sc) {
    std::string error;
    plant::Options o;
    o.log_path = dir_ + "/plant.log";
    ASSERT_TRUE(plant::attach(machine::plant_view(machine_), block_, std::move(sc), o, &error)) << error;
  }
};

// ---------------------------------------------------------------- valve drive

TEST_F(Regulation, ValvePulsesRunInPiecesOf105MsAndReverseThroughA10MsStop) {
  boot(sprayer_text(), false); // no terminal: the regulation itself stays idle (global state below 5)
  const plant::Wiring w = plant::wire(machine::plant_view(machine_));
  ASSERT_TRUE(w.plus.wired() && w.minus.wired());
  g_watch[0] = w.plus;
  g_watch[1] = w.minus;
  g_edges.clear();
  mcu::gpio_add_listener(on_pin);
  // The regulation's request: plus for 157000 units (251 ms).
  const sim::Nanos t0 = sim::now();
  requested_motor_reg_valve_direction = 1;
  regelzeit_f = 157000.0f;
  reg_pwm_per_mil = 0;
  pulse_reg_valve_running_bool = 1;
  PROC_SetRealTimeTimer(1, 2);
  // The timer's armings in virtual time; after 120 ms the regulation asks
  // for minus 157000 units while plus is still running.
  std::vector<sim::Nanos> runs; // the handler's runs: the counter armed again
  uint32_t last = PROC_TickCounter[0];
  for (int ms = 1; ms <= 600; ++ms) {
    sim::run_until(t0 + ms * kMilli);
    if (ms == 120) {
      requested_motor_reg_valve_direction = 2;
      regelzeit_f = 157000.0f;
    }
    const uint32_t now = PROC_TickCounter[0];
    if (now > last) runs.push_back(sim::now());
    last = now;
  }
  // After the start (2 ms, raised to the minimum of 5): pieces of 105 and
  // 105 ms of plus, the stop of 10 ms, 105 and 105 ms of minus, whose last
  // 41 ms end with the valve stopped (below).
  std::vector<long> pieces;
  for (size_t i = 1; i < runs.size(); ++i) pieces.push_back(long((runs[i] - runs[i - 1]) / kMilli));
  EXPECT_EQ(pieces, (std::vector<long>{105, 105, 10, 105, 105}));
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(pulse_reg_valve_running_bool, 0);
  EXPECT_EQ(motor_reg_valve_running_bool, 0);
  // The pins: plus high for two pieces, both low for the stop, minus high for 251 ms.
  ASSERT_EQ(g_edges.size(), 4u);
  auto ms_of = [t0](sim::Nanos t) { return double(t - t0) / double(kMilli); };
  EXPECT_EQ(g_edges[0].pin, 0);
  EXPECT_EQ(g_edges[0].level, 1);
  EXPECT_EQ(g_edges[1].pin, 0);
  EXPECT_EQ(g_edges[1].level, 0);
  EXPECT_EQ(g_edges[2].pin, 1);
  EXPECT_EQ(g_edges[2].level, 1);
  EXPECT_EQ(g_edges[3].pin, 1);
  EXPECT_EQ(g_edges[3].level, 0);
  EXPECT_NEAR(ms_of(g_edges[1].t) - ms_of(g_edges[0].t), 210.0, 2.0) << "plus: 105 + 105 ms";
  EXPECT_NEAR(ms_of(g_edges[2].t) - ms_of(g_edges[1].t), 10.0, 2.0) << "the stop between the directions";
  EXPECT_NEAR(ms_of(g_edges[3].t) - ms_of(g_edges[2].t), 251.0, 2.0) << "minus: 105 + 105 + 41 ms";
  EXPECT_NEAR(ms_of(g_edges[3].t) - ms_of(runs.back()), 41.0, 2.0) << "the last piece: 25930 units";
}

TEST_F(Regulation, ThePumpPwmReachesItsTimerPin) {
  // A proportional pump on the plus output's PWM (no pump output of its
  // own; the start-up switches the output on once, so it toggles): 60 %
  // range over a 20 % minimum, start value 50 %.
  std::string text = test::without_rows(sprayer_text(), {"0x079"});
  text = test::replace_first(text, "VALVE_REG_PLUS   port1=out:30", "VALVE_REG_PLUS   key=toggle port1=pwm:30");
  text += "function 0x419 PROPORTIONNAL_SPRAYING_PUMP\nProp_Reg_min_PWM = 20\nProp_Reg_max_PWM = 80\n"
          "Default_SprayingPump_PWM_start = 50\n";
  boot(text, false);
  const plant::Wiring w = plant::wire(machine::plant_view(machine_));
  sim::run_for(5500 * kMilli); // the 5 s step writes the PWM again
  EXPECT_EQ(SprayingPump_Idx, 0xFFFFu);
  EXPECT_EQ(SprayingPump_Is_On, 1);
  EXPECT_EQ(SprayingPump_PWMSetValue, 5000);
  // 5000 x 60 / 1000 + 10 x 20 = 500 per mille.
  EXPECT_NEAR(mcu::tim_pin_duty(w.plus.port, w.plus.pin), 0.5, 0.01);
}

} // namespace

// ---------------------------------------------------------------- closed loop on the plant

namespace {

// The checked-in machine with the pump always engaged and the sections
// always open (their outputs belong to the section switching), the pressure
// sensor on 4-20 mA at a universal input that takes it (611 uA per bar
// above the 4 mA null), the rate alarm at 10 % after 5 s. The gain
// (max_pump_performance_f) is the checked-in machine's, chosen for this
// plant (docs/regulation.md).
std::string loop_machine() {
  std::string text =
      test::without_rows(sprayer_text(), {"0x079", "0x0CA", "0x0CC", "0x0CE", "0x0D0", "0x0D2", "0x0D4"});
  text = test::replace_first(text, "port1=analog:4:0-10V", "port1=analog:5:4-20mA");
  text += "unit_per_bar_w = 611\nWater_Null_Pressure_measure_w = "
          "4000\nSetValAlarmDeviation = 10\n"
          "SetValAlarmDeviationCtrMax = 5\n";
  return text;
}

// The plant's true application rate (l/ha) over a window.
struct Window {
  double applied, area;
};
Window take() { return {plant::model().state().applied_l, plant::model().state().area_m2}; }
double rate_since(const Window& w) {
  const Window now = take();
  return now.area > w.area ? (now.applied - w.applied) / (now.area - w.area) * 10000.0 : 0.0;
}

} // namespace

TEST_F(Regulation, TheClosedLoopHoldsTheRateThroughSpeedSteps) {
  boot(loop_machine(), true);
  plant::Scenario sc;
  const sim::Nanos t0 = sim::now();
  sc.speed(0, 8.0)
      .speed(t0 + 60 * kSecond, 8.0)
      .speed(t0 + 62 * kSecond, 12.0)
      .speed(t0 + 100 * kSecond, 12.0)
      .speed(t0 + 102 * kSecond, 8.0);
  attach(sc);
  sim::run_for(3000 * kMilli);
  in_task([] {
    force_Spraying_On_event = 1;
    SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
  });
  sim::run_for(500 * kMilli);
  ASSERT_EQ(controlling_bool, 1);
  // Settled at 8 km/h.
  sim::run_until(t0 + 40 * kSecond);
  Window w = take();
  sim::run_until(t0 + 60 * kSecond);
  EXPECT_NEAR(rate_since(w), 200.0, 10.0) << "8 km/h";
  EXPECT_NEAR(facevalue_l_ha_f, 200.0f, 10.0f) << "what the regulation measures";
  // The pressure sensor read through the converter (4-20 mA).
  EXPECT_NEAR(pressure_f, plant::model().state().boom_bar, 0.1);
  // 12 km/h: settled again within 20 s.
  sim::run_until(t0 + 82 * kSecond);
  w = take();
  double task_bar = 0, plant_bar = 0; // means over the window: the task filters what it reads
  for (int i = 1; i <= 72; ++i) {
    sim::run_until(t0 + 82 * kSecond + i * 250 * kMilli);
    task_bar += pressure_f / 72.0, plant_bar += plant::model().state().boom_bar / 72.0;
  }
  EXPECT_NEAR(rate_since(w), 200.0, 10.0) << "12 km/h";
  EXPECT_NEAR(task_bar, plant_bar, 0.15) << "12 km/h";
  EXPECT_GT(task_bar, 6.0) << "the higher pressure of 12 km/h";
  // And back to 8 km/h.
  sim::run_until(t0 + 122 * kSecond);
  w = take();
  sim::run_until(t0 + 140 * kSecond);
  EXPECT_NEAR(rate_since(w), 200.0, 10.0) << "8 km/h again";
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_RATE_DEVIATION), 0);
}

class RegulationLoop : public Regulation {
protected:
  // Boots, attaches the plant with `sc` (times from t0_ on) and starts spraying.
  void start(const std::string& extra, const std::function<void(plant::Scenario&, sim::Nanos)>& plan) {
    boot(loop_machine() + extra, true);
    if (HasFatalFailure()) return;
    // The operator alarms the regulation raises, as the operator
    // interface's alarm table defines them (numbers up to 60).
    in_task([] {
      while (ALARM_Parameters.GlobalAlarmsNumber < 60)
        (void)ALARM_DefineLocalAlarm(1, uint16_t(ALARM_Parameters.GlobalAlarmsNumber + 1), 1);
    });
    t0_ = sim::now();
    plant::Scenario sc;
    sc.speed(0, 8.0);
    if (plan) plan(sc, t0_);
    attach(sc);
    sim::run_for(3000 * kMilli);
    in_task([] {
      force_Spraying_On_event = 1;
      SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
    });
    sim::run_for(500 * kMilli);
    ASSERT_EQ(controlling_bool, 1);
  }
  sim::Nanos t0_ = 0;
};

// A blocked valve: the rate falls out of its band at 10 km/h (within the
// machine's reach) and the rate alarm comes after its seconds. A dead
// flowmeter (no pulses while the pressure pushes liquid through the
// nozzles) is no rate out of reach: it is told at once (its alarm within
// two seconds) and the regulation goes on with the nozzle law's flow at
// the measured pressure, the field's rate held, no rate alarm.
TEST_F(RegulationLoop, ABlockedValveRaisesTheRateAlarmAfterItsSecondsADeadFlowmeterIsToldAndTheRateHeld) {
  const struct {
    const char* what;
    plant::Fault fault;
    double speed_after;
    bool rate_alarm;
  } cases[] = {
      {"blocked valve, then 10 km/h", plant::Fault::Valve, 10.0, true},
      {"dead flowmeter", plant::Fault::Flowmeter, 8.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start("", [&c](plant::Scenario& sc, sim::Nanos t0) {
      sc.speed(t0 + 30 * kSecond, 8.0).fault(t0 + 30 * kSecond, c.fault).speed(t0 + 31 * kSecond, c.speed_after);
    });
    sim::run_until(t0_ + 30 * kSecond);
    EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_RATE_DEVIATION), 0) << "settled";
    EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_FLOWMETER_LOST), 0);
    sim::run_until(t0_ + 32 * kSecond);
    EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_FLOWMETER_LOST), c.rate_alarm ? 0 : 1) << "the dead flowmeter told";
    // Out of the 10 % band from about 31 s on: five seconds counted, the
    // alarm in the sixth.
    sim::run_until(t0_ + 35 * kSecond);
    EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_RATE_DEVIATION), 0) << "still counting";
    if (c.rate_alarm) {
      EXPECT_EQ(Serial_Report_Alarm_State[1], 1) << "too little: the serial report's byte at once";
    }
    const Window w = take();
    sim::run_until(t0_ + 39 * kSecond);
    EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_RATE_DEVIATION), c.rate_alarm ? 1 : 0);
    EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_RATE_OVER_PUMP), 0);
    if (!c.rate_alarm) {
      EXPECT_NEAR(rate_since(w), 200.0, 10.0) << "the rate held without the flowmeter";
      EXPECT_EQ(flowmeter_defective, 1);
    }
    TearDown();
  }
}

// A flowmeter that reads twice its flow from a moment, 1.12 of it (within
// a band wider than 1.12 never found: the field gets 11 % less, counted as
// the set rate), or half: the regulation follows it until it is found
// against the nozzles' law, within seconds. What it counted meanwhile is
// taken back, down as well as up: from before the lie until the field's
// rate is held again, the counters hold what the plant sprayed (within the
// flowmeter's reading lag, the same at both ends), not the flowmeter's
// litres of those seconds (at twice the flow 1.5 l more).
TEST_F(RegulationLoop, AFlowmeterFoundReadingTooMuchOrTooLittleHasItsMiscountTakenBackInTheCounters) {
  constexpr double kCountedWithinL = 0.4;
  for (const double gain : {2.0, 1.12, 0.5}) {
    SCOPED_TRACE(gain);
    start("", [gain](plant::Scenario& sc, sim::Nanos t0) {
      sc.lie(t0 + 20 * kSecond, plant::Fault::Flowmeter, plant::Lie{gain, 0.0, false});
    });
    // The counters and the plant, at a second's count of the counters.
    const auto counted_and_sprayed = [](sim::Nanos at) {
      sim::run_until(at);
      const float before = sum_delta_volume;
      sim::run_for(1100 * kMilli, [before] { return sum_delta_volume != before; });
      return std::pair<double, double>{sum_delta_volume, plant::model().state().applied_l};
    };
    const auto [counted0, sprayed0] = counted_and_sprayed(t0_ + 15 * kSecond);
    sim::run_until(t0_ + 20 * kSecond);
    EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_FLOWMETER_WRONG), 0);
    sim::run_until(t0_ + 26 * kSecond);
    EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_FLOWMETER_WRONG), 1) << "found within seconds";
    const auto [counted1, sprayed1] = counted_and_sprayed(t0_ + 35 * kSecond);
    std::printf("flowmeter x%.2f: counted %.2f l, sprayed %.2f l\n", gain, counted1 - counted0, sprayed1 - sprayed0);
    EXPECT_NEAR(counted1 - counted0, sprayed1 - sprayed0, kCountedWithinL) << "litres counted over the lie";
    TearDown();
  }
}

TEST_F(RegulationLoop, ThePressureLimitsSwitchTheRegulationToAPressureTarget) {
  // Limits on (Pressure_Config bit 0x40) at 2.0 .. 6.0 bar; 12 km/h at
  // 200 l/ha needs about 8.3 bar on this plant.
  start("Pressure_Config = 0x41\nmin_pressure_f = 2.0\nmax_pressure_f = 6.0\n",
        [](plant::Scenario& sc, sim::Nanos t0) { sc.speed(t0 + 30 * kSecond, 8.0).speed(t0 + 32 * kSecond, 12.0); });
  sim::run_until(t0_ + 30 * kSecond);
  EXPECT_EQ(work_pressure_max_reached, 0);
  EXPECT_NEAR(plant::model().state().boom_bar, 3.7, 0.2) << "the rate rules at 8 km/h";
  sim::run_until(t0_ + 60 * kSecond);
  // Held at the cap under the maximum (its share, so that the law's band
  // stays under it), whichever of the two limits holds it.
  EXPECT_TRUE(work_pressure_max_reached || pressure_cap_reached);
  EXPECT_NEAR(plant::model().state().boom_bar, 6.0 * 0.95, 0.25) << "held under the maximum";
  EXPECT_LT(facevalue_l_ha_f, 190.0f) << "below the set rate: the limit wins";
}

TEST_F(RegulationLoop, ADivisorOfZeroHoldsTheRegulationAndRaisesItsAlarm) {
  const struct {
    const char* what;
    void (*zero)();
  } cases[] = {
      {"flowmeter calibration 0", [] { cal_impulse_l_main_flowmeter_f = 0.0f; }},
      {"no effective width", [] { eff_width_SU_f = 0.0f; }}, // the open spraying units' width
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start("", nullptr);
    sim::run_until(t0_ + 30 * kSecond);
    in_task(c.zero);
    const double position = plant::model().state().valve_position;
    sim::run_for(5000 * kMilli);
    EXPECT_EQ(facevalue_l_ha_f, 0.0f);
    EXPECT_EQ(regulation_divisor_missing, 1);
    EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_INVALID_DIVISOR), 1);
    EXPECT_NEAR(plant::model().state().valve_position, position, 0.002) << "the valve is held, not opened";
    EXPECT_TRUE(std::isfinite(surface_per_second_f) && std::isfinite(delta_application_f));
    TearDown();
  }
}

// ---------------------------------------------------------------- the spraying task on the plant

TEST_F(RegulationLoop, TheMainKeySpraysAndTheCountersCountWhatThePlantApplied) {
  boot(loop_machine(), true);
  t0_ = sim::now();
  plant::Scenario sc;
  // 8 km/h; a stop from 70 s to 80 s (below the working speed), on again.
  sc.speed(0, 8.0)
      .speed(t0_ + 70 * kSecond, 8.0)
      .speed(t0_ + 71 * kSecond, 0.0)
      .speed(t0_ + 80 * kSecond, 0.0)
      .speed(t0_ + 81 * kSecond, 8.0);
  attach(sc);
  sim::run_for(5000 * kMilli);
  // The speed the task measures from the wheel sensor is the plant's.
  EXPECT_NEAR(speed_f, 8.0f, 0.1f);
  const float area0 = diag.area_worked_trip_f, volume0 = diag.trip_volume_f;
  const plant::State before = plant::model().state();
  in_task([] {
    Section_Operation_required = 1; // the operator interface's option: the main key switches spraying
    work_key(0x14, KEY_BEGIN);
    work_key(0x14, KEY_RELEASED);
  });
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(controlling_bool, 1) << "the main key started spraying";
  // Below the working speed the session waits; back above it, it sprays.
  sim::run_until(t0_ + 76 * kSecond);
  EXPECT_EQ(controlling_bool, 0);
  EXPECT_NE(spraying_session, SESSION_STOPPED);
  sim::run_until(t0_ + 84 * kSecond);
  EXPECT_EQ(controlling_bool, 1);
  // A forced stop ends the session.
  sim::run_until(t0_ + 120 * kSecond);
  in_task([] {
    force_Spraying_On_event = 0;
    SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
  });
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(spraying_session, SESSION_STOPPED);
  EXPECT_EQ(controlling_bool, 0);
  // (the flowmeter's lag after the close is counted for 0.5 s, its steps
  // taken at the counters' next second)
  sim::run_for(1000 * kMilli);
  // What the trip counters counted against what the plant covered and applied.
  const plant::State& after = plant::model().state();
  const double area_ha = (after.area_m2 - before.area_m2) / 10000.0, volume_l = after.applied_l - before.applied_l;
  ASSERT_GT(area_ha, 0.3);
  EXPECT_NEAR(sum_delta_area, area_ha, 0.02 * area_ha);
  EXPECT_NEAR(sum_delta_volume, volume_l, 0.02 * volume_l);
  const float area = area0 + sum_delta_area, volume = volume0 + sum_delta_volume;
  // The counters survive a restart of the image (after the staged saving).
  sim::run_for(11000 * kMilli);
  plant::detach();
  vt_.reset();
  sim::power_off();
  boot(loop_machine(), true, false);
  EXPECT_NEAR(diag.area_worked_trip_f, area, 1e-4f);
  EXPECT_NEAR(diag.trip_volume_f, volume, 1e-2f);
}

// ---------------------------------------------------------------- the other control laws

namespace {

// The proportional motor valve: plus and minus on PWM outputs of contacts
// of their own. A contact's high and low side are never on together (the
// hardware layer leaves a PWM side off while the other side is on), so
// neither may share its contact with an output the machine switches: B24
// (channels 31/32) carries section 4, B20 (23/24) the main valve. Plus takes
// B23's high side (channel 30, the checked-in machine's minus on 29 moved
// away), minus B12's low side (channel 15; the pump's channel 16 is not in
// these machines).
std::string proportional_valve_lines() { return "function 0x422 PROPORTIONNAL_REG_MOTORVALVE\n"; }
std::string proportional_valve_machine(std::string text) {
  text = test::replace_first(text, "VALVE_REG_PLUS   port1=out:30", "VALVE_REG_PLUS   port1=pwm:30");
  return test::replace_first(text, "VALVE_REG_MINUS  port1=out:29", "VALVE_REG_MINUS  port1=pwm:15");
}
// The proportional spraying pump: its PWM drives the pump's speed (0..100 %
// of the PWM range), the bypass stands nearly closed.
std::string proportional_pump_lines() {
  return "function 0x079 SPRAYING_PUMP    key=toggle port1=pwm:30\n"
         "function 0x419 PROPORTIONNAL_SPRAYING_PUMP\n"
         "enable_prop_pump_control = 1\nProp_Reg_min_PWM = 0\nProp_Reg_max_PWM = 100\nSprayingPump_PWM_Start = 40\n"
         "max_prop_pump_performance_f = 10.0\nlow_deviation_PWM_factor = 10\n"
         "plant.pump_drive = pwm\nplant.valve_start = 0.9\n";
}

// The checked-in machine's section valves, kept on their outputs.
std::string section_lines() {
  std::string text;
  const char* rows[] = {"0x0CA SECTION_1_ON     port1=out:3",  "0x0CC SECTION_2_ON     port1=out:7",
                        "0x0CE SECTION_3_ON     port1=out:9",  "0x0D0 SECTION_4_ON     port1=out:31",
                        "0x0D2 SECTION_5_ON     port1=out:39", "0x0D4 SECTION_6_ON     port1=out:40"};
  for (const char* r : rows) text += std::string("function ") + r + "\n";
  return text;
}

// The pressure variant: the regulation takes the flow from the pressure
// and the described nozzles (no flowmeter reading). Every spraying area of
// the eight units counts one nozzle of the 1.2 l/min (3 bar) class, 64 in
// all; the plant's 48 nozzles deliver the same flow, 1.6 l/min each. The
// units follow their sections (Actuator_options bit 0): the flow from the
// pressure counts only the nozzles of the sections that spray.
std::string pressure_variant_lines() {
  std::string text = "ConfigBitSet = 0x80\nActuator_options = 1\nplant.nozzle_rated_lpm = 1.6\n";
  for (int side = 0; side < 8; ++side)
    for (int area = 0; area < 8; ++area)
      text += "Side_spraying_description[" + std::to_string(area * 18 + side) + "] = 1, 1, 7, 0, 0, 0\n";
  return text;
}

enum class Law { Pulses, ProportionalValve, ProportionalPump };
const char* name_of(Law l) {
  return l == Law::Pulses              ? "motor valve pulses"
         : l == Law::ProportionalValve ? "proportional motor valve"
                                       : "proportional pump";
}

// The plant's true rate now (l/ha): boom flow over speed and width.
double true_rate() {
  const plant::State& s = plant::model().state();
  return s.speed_kmh > 0.1 ? s.boom_lpm * 600.0 / (s.speed_kmh * 24.0) : 0.0;
}

struct StepFigures {
  double settling_s = -1; // to within 2 % of the new set value
  double overshoot_pct = 0;
  double steady_pct = 0; // mean deviation over the last 10 s
};

} // namespace

class RegulationLaws : public RegulationLoop, public ::testing::WithParamInterface<Law> {
protected:
  void start_law(Law law, const std::string& more = "",
                 const std::function<void(plant::Scenario&, sim::Nanos)>& plan = nullptr) {
    std::string extra;
    if (law == Law::ProportionalValve) extra = proportional_valve_lines();
    if (law == Law::ProportionalPump) extra = proportional_pump_lines();
    std::string text = loop_machine();
    if (law == Law::ProportionalValve) text = proportional_valve_machine(text);
    if (law == Law::ProportionalPump) // the pump takes the plus output's timer pin
      text = test::replace_first(text, "VALVE_REG_PLUS   port1=out:30", "VALVE_REG_PLUS   port1=out:16");
    base_ = text;
    start_text(text + extra + more, plan);
    if (HasFatalFailure()) return;
    const plant::Wiring w = plant::wire(machine::plant_view(machine_));
    ASSERT_TRUE(w.plus.wired() && w.minus.wired()) << "the regulating valve's outputs on pins of this processor";
    if (law == Law::ProportionalPump)
      in_task([] { // the pump switched on, as the pump's own regulation does
        SprayingPump_Is_On = 1;
        HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_BEGIN, 0);
        HW_SignalOutputUpdateEvent();
      });
  }
  void start_text(const std::string& text, const std::function<void(plant::Scenario&, sim::Nanos)>& plan = nullptr) {
    boot(text, true);
    if (HasFatalFailure()) return;
    t0_ = sim::now();
    plant::Scenario sc;
    sc.speed(0, 8.0);
    if (plan) plan(sc, t0_);
    attach(sc);
    sim::run_for(3000 * kMilli);
    in_task([] {
      force_Spraying_On_event = 1;
      SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
    });
    sim::run_for(500 * kMilli);
    ASSERT_EQ(controlling_bool, 1);
  }
  // A step of the set value from 200 to `to` l/ha at 8 km/h, watched for 40 s.
  StepFigures step_to(float to) {
    in_task([to] {
      diag.ApplicationRateSet = to;
      compute_set_value_l_ha(0);
    });
    StepFigures f;
    const sim::Nanos start = sim::now();
    double worst = 0, sum = 0;
    int n = 0;
    for (int i = 1; i <= 400; ++i) {
      sim::run_until(start + i * 100 * kMilli);
      const double r = true_rate(), err = (r - to) / to * 100.0;
      if (std::fabs(err) > 2.0) f.settling_s = i * 0.1;
      if (to > 200.0f)
        worst = std::max(worst, r - to);
      else
        worst = std::max(worst, to - r);
      if (i > 300) sum += std::fabs(err), ++n;
    }
    f.overshoot_pct = worst / std::fabs(to - 200.0) * 100.0;
    f.steady_pct = sum / n;
    return f;
  }
  std::string base_;
};

TEST_P(RegulationLaws, HoldsTheRateAndFollowsASetValueStep) {
  start_law(GetParam());
  sim::run_until(t0_ + 30 * kSecond);
  const Window w = take();
  sim::run_until(t0_ + 45 * kSecond);
  EXPECT_NEAR(rate_since(w), 200.0, 10.0) << name_of(GetParam());
  const StepFigures f = step_to(250.0f);
  EXPECT_LT(f.settling_s, 30.0) << name_of(GetParam());
  EXPECT_LT(f.steady_pct, 2.0) << name_of(GetParam());
}

// The motor valve's pulses (with flowmeter and with the pressure variant),
// the proportional pump and the proportional motor valve hold 200 l/ha (the plant's rate on the sprayed
// area) through a speed step to 12 km/h and back, and through section 6
// switched off and on again (its valve on the pins). The rate at 12 km/h
// takes 2.25 times the 3.7 bar of 8 km/h, 8.3 bar: a 10 bar machine, whose
// line's cap (9.5 bar) leaves it in reach (the checked-in 8 bar machine's
// cap holds it at 7.6 bar, some 190 l/ha).
TEST_F(RegulationLaws, HoldsTheRateThroughSpeedStepsAndASection) {
  const struct {
    const char* what;
    Law law;
    bool pressure_variant;
  } machines[] = {{"motor valve pulses", Law::Pulses, false},
                  {"pressure variant", Law::Pulses, true},
                  {"proportional pump", Law::ProportionalPump, false},
                  {"proportional motor valve", Law::ProportionalValve, false}};
  for (const auto& m : machines) {
    start_law(m.law,
              section_lines() + "Regulation_Delay_On_Sections = 0x88\nmax_pressure_f = 10.0\n" +
                  (m.pressure_variant ? pressure_variant_lines() : ""),
              [](plant::Scenario& sc, sim::Nanos t0) {
                sc.speed(t0 + 40 * kSecond, 8.0)
                    .speed(t0 + 42 * kSecond, 12.0)
                    .speed(t0 + 80 * kSecond, 12.0)
                    .speed(t0 + 82 * kSecond, 8.0);
              });
    if (HasFatalFailure()) return;
    const struct {
      const char* what;
      int from_s, to_s;
      int section_change; // 0 none, 1 off before the window, 2 on again before it
    } windows[] = {{"8 km/h", 25, 40, 0},
                   {"12 km/h", 62, 80, 0},
                   {"8 km/h again", 100, 110, 0},
                   {"section 6 off", 125, 140, 1},
                   {"section 6 on again", 155, 170, 2}};
    for (const auto& win : windows) {
      SCOPED_TRACE(std::string(m.what) + ", " + win.what);
      if (win.section_change == 1) in_task([] { switch_partial_width(SECTION_OFF, KEY_RIGHT); });
      if (win.section_change == 2) in_task([] { switch_partial_width(SECTION_TOGGLE, 5); });
      sim::run_until(t0_ + win.from_s * kSecond);
      const Window w = take();
      sim::run_until(t0_ + win.to_s * kSecond);
      EXPECT_NEAR(rate_since(w), 200.0, 10.0);
    }
    EXPECT_EQ(ActiveSectionsMask & 0x3Fu, 0x3Fu) << m.what;
    TearDown();
  }
}

// The pump's PWM goes to VALVE_REG_PLUS only on a machine without a pump
// output whose plus output carries a hydraulic valve: the spraying task's
// 5 s refresh (set_Reg_PWM) leaves a proportional motor valve's plus PWM
// as the valve drive set it.
TEST_F(RegulationLaws, ThePumpRefreshLeavesTheProportionalValvesPwm) {
  start_law(Law::ProportionalValve);
  if (HasFatalFailure()) return;
  uint16_t before = 0, after = 0;
  in_task([&] {
    verstellung_kugelhahn_plus(400);
    before = uint16_t(HW_OutChannel[30 - 1].Data & 0x7FFFu);
    set_Reg_PWM();
    after = uint16_t(HW_OutChannel[30 - 1].Data & 0x7FFFu);
    verstellung_kugelhahn_stop();
  });
  EXPECT_EQ(before, 400u);
  EXPECT_EQ(after, 400u);
}

// Figures only (cmake --build build --target regulation_benchmark): per
// control law, the settling time and overshoot of a set-value step
// 200 -> 250 l/ha at 8 km/h and the steady-state deviation after it.
TEST_F(RegulationLaws, DISABLED_BenchmarkSetValueStep) {
  for (Law law : {Law::Pulses, Law::ProportionalValve, Law::ProportionalPump}) {
    start_law(law);
    sim::run_until(t0_ + 30 * kSecond);
    const StepFigures f = step_to(250.0f);
    printf("regulation benchmark: %-26s settling %5.1f s  overshoot %5.1f %%  steady-state %4.2f %%\n", name_of(law),
           f.settling_s < 0 ? 0.0 : f.settling_s, f.overshoot_pct, f.steady_pct);
    TearDown();
  }
}

INSTANTIATE_TEST_SUITE_P(, RegulationLaws,
                         ::testing::Values(Law::Pulses, Law::ProportionalValve, Law::ProportionalPump),
                         [](const ::testing::TestParamInfo<Law>& i) {
                           return i.param == Law::Pulses              ? std::string("MotorValvePulses")
                                  : i.param == Law::ProportionalValve ? std::string("ProportionalValve")
                                                                      : std::string("ProportionalPump");
                         });

// ---------------------------------------------------------------- single rules

// The converter calibration the machine generator writes reads each input
// as the board's front end presents it: a sensor value through the shunt or
// divider to the pin, the converter's counts, back through the calibration.
TEST(ProducedCalibration, ReadsEachUniversalConfigurationAndTheSupplies) {
  std::vector<uint8_t> internal, serial;
  machine::place_parameter_blocks(internal, serial);
  std::memcpy(&ad_converter_field_u, &internal[machine::kParameterSector + PARA_OFF_AD_CONVERTER],
              sizeof ad_converter_field_u);
  project_data_lib_u.calibration_valid = 1;
  auto counts = [](double pin_mv) { return uint16_t(std::min(4095.0, pin_mv * 4095.0 / mcu::kAdcVrefMv + 0.5)); };
  const struct {
    uint8_t config;
    double sensor, pin_mv, tolerance; // sensor value (uA or mV) and what reaches the pin
  } cases[] = {
      {e_input_config_4_20, 4000, 4.0 * plant::kShuntOhm, 6},
      {e_input_config_4_20, 20000, 20.0 * plant::kShuntOhm, 6},
      {e_input_config_namur, 1200, 1.2 * plant::kShuntOhm, 6},
      {e_input_config_5v, 2500, 2500 * plant::kDivider5V, 2},
      {e_input_config_10v, 10000, 10000 * plant::kDivider10V, 3},
  };
  const uint32_t channel = 6; // universal input 4
  const uint16_t uni = get_uni_channel(channel);
  ASSERT_EQ(uni, 4u);
  for (const auto& c : cases) {
    uni_channel_parameter[0][uni] = c.config;
    EXPECT_NEAR(get_ad_calibrated(counts(c.pin_mv), channel, uni), c.sensor, c.tolerance)
        << "configuration " << int(c.config) << " at " << c.sensor;
  }
  uni_channel_parameter[0][uni] = e_input_config_di; // a plain channel: pin millivolts
  EXPECT_NEAR(get_ad_calibrated(counts(1500), channel, uni), 1500, 1);
  EXPECT_NEAR(get_ad_calibrated(counts(13800 * 4096.0 / board::kSupplyGain * mcu::kAdcVrefMv / 4095.0), 13, 255), 13800,
              12)
      << "the ignition supply";
}

TEST(RegulationRules, TheBatteryCorrectionAndTheProportionalValveCharacteristic) {
  diag.Prop_MotorValve_Mini_Cont_Volt = 50; // 2500 mV reference
  const struct {
    int16_t supply_mv;
    float factor;
  } supplies[] = {{14800, (13800.0f - 2500.0f) / (14800.0f - 2500.0f)}, {3000, 13800.0f / 3000.0f}, {2500, 1.0f}};
  for (const auto& s : supplies) {
    ISO_Application.Diagnostic_Data.PS_12VL_In.value = s.supply_mv;
    EXPECT_FLOAT_EQ(PWM_SetValveControl_VBatCorrection(), s.factor) << s.supply_mv << " mV";
  }
  // The default characteristic: corrA 1.5 %, no gain change (g = 1).
  ISO_Application.Diagnostic_Data.PS_12VL_In.value = 2500;
  corrA_without_gain = 1.5f, corrB_without_gain = 20.0f, corrC_without_gain = 80.0f;
  PWM_A = 40.0f / 13.8f * 10.0f, PWM_B = PWM_A + 18.5f * 0.2f, PWM_C = PWM_B + 60.0f * 1.0f;
  reg_pwm_per_mil_theoric = 77;
  EXPECT_EQ(PWM_SetRegValveControl(0.0f, 64.0f, 3.0f, 100.0f), 0);
  EXPECT_EQ(reg_pwm_per_mil_theoric, 77) << "an error of exactly 0 leaves it";
  EXPECT_EQ(PWM_SetRegValveControl(-1.0f, 64.0f, 3.0f, 100.0f), 0) << "below corrA";
  EXPECT_EQ(reg_pwm_per_mil_theoric, 0);
  // 64 x 3 x 100 / 19200 = 1: B at 20 %, C at 80 %.
  EXPECT_EQ(PWM_SetRegValveControl(20.0f, 64.0f, 3.0f, 100.0f), int16_t(PWM_B * 10.0f));
  EXPECT_EQ(PWM_SetRegValveControl(-20.0f, 64.0f, 3.0f, 100.0f), -int16_t(PWM_B * 10.0f)) << "signed like the error";
  EXPECT_EQ(PWM_SetRegValveControl(95.0f, 64.0f, 3.0f, 100.0f), 1000) << "limited";
  // No flow or no set value: the gain term is clamped at 0.01, which
  // stretches B and C a hundredfold; nothing divides by 0.
  EXPECT_EQ(PWM_SetRegValveControl(50.0f, 64.0f, 0.0f, 0.0f), 290);
}

TEST(RegulationRules, TargetPressureAndSimulatedPressure) {
  diag.min_pressure_f = 2.0f, diag.max_pressure_f = 6.0f;
  facevalue_l_ha_f = 0.0f, pressure_f = 0.0f;
  const struct {
    uint8_t border;
    float target, expect;
  } cases[] = {{0, 0.0f, 4.0f}, {1, 1.0f, 3.5f}, {1, 7.0f, 4.0f}, {1, 3.0f, 2.5f}};
  for (const auto& c : cases) {
    work_pressure_teldrix_activated = c.border;
    work_pressure_teldrix_target = c.target;
    EXPECT_FLOAT_EQ(ComputeTargetPressure(0), c.expect) << int(c.border) << " " << c.target;
  }
  work_pressure_teldrix_activated = 0;
  facevalue_l_ha_f = 100.0f, pressure_f = 2.0f, average_set_value_l_ha_f = 200.0f;
  EXPECT_FLOAT_EQ(ComputeTargetPressure(0), 8.0f) << "(set / measured)^2 x pressure";
  diag.anz_duesen_total_i = 0;
  surface_per_second_f = 50.0f;
  EXPECT_EQ(ComputeTargetPressure(1), 0.0f) << "no nozzles: no target, no division";
  // The simulated pressure without open nozzles is 0, not a division by 0.
  Boom_nozzle_coef_current = 0;
  delta_application_f = 1.0f;
  controlling_bool = 1;
  f_pressure_filter[1] = 0.0f;
  ComputeSimulatedPressure();
  EXPECT_EQ(pressure_f, 0.0f);
  EXPECT_EQ(f_pressure_filter[1], 2.0f) << "starts from at most 2 l/min";
  controlling_bool = 0;
}

TEST_F(Regulation, TheRateKeysAndTheWorkingState) {
  boot(sprayer_text(), true);
  struct Key {
    uint8_t factor, step, key, event, expect;
  };
  static const Key keys[] = {
      {195, 10, 0xF0, KEY_BEGIN, 200},    // capped at 200
      {200, 10, 0xF0, KEY_BEGIN, 200},    // nothing above 200
      {0, 15, 0xF0, KEY_BEGIN, 10},       // from 0 with 15: 10
      {200, 15, 0xF1, KEY_BEGIN, 190},    // from 200 with 15: 190
      {100, 10, 0xF1, KEY_BEGIN, 90},     //
      {10, 15, 0xF1, KEY_BEGIN, 0},       // a step above the factor: 0
      {150, 10, 0xF0, KEY_RELEASED, 150}, // plus acts on press only
      {150, 10, 0xFE, KEY_BEGIN, 150},    // reset acts on release only
      {150, 10, 0xFE, KEY_RELEASED, 100},
  };
  std::vector<std::string> wrong;
  in_task([&] {
    for (const Key& k : keys) {
      working_state_b = working_state_b_old = 0;
      application_rate_factor_b = k.factor;
      diag.Spraying_Lha_StepsChoice = k.step;
      application_rate_adjust(k.key, k.event, 0, 0);
      if (application_rate_factor_b != k.expect)
        wrong.push_back(std::to_string(k.factor) + " key " + std::to_string(k.key) + " event " +
                        std::to_string(k.event) + " -> " + std::to_string(application_rate_factor_b));
    }
    application_rate_factor_b = 100;
    compute_set_value_l_ha(0);
  });
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
  EXPECT_FLOAT_EQ(set_value_l_ha_f, diag.ApplicationRateSet);
  // Event 20 (the manual/automatic key) in manual mode goes back to
  // automatic only when the speed class allows it, else to held.
  uint8_t states[4] = {};
  in_task([&] {
    const uint8_t keep = speed_state;
    working_state_b = working_state_b_old = 1;
    speed_state = SPEED_BEETWEEN_MAOO_MAAM;
    FlowControl(20);
    states[0] = working_state_b;
    working_state_b = working_state_b_old = 1;
    speed_state = SPEED_ABOVE_MAAM;
    FlowControl(20);
    states[1] = working_state_b;
    FlowControl(20);
    states[2] = working_state_b;
    FlowControl(15);
    states[3] = working_state_b;
    speed_state = keep;
    working_state_b = working_state_b_old = 0;
    FlowControl(15);
  });
  EXPECT_EQ(states[0], 2);
  EXPECT_EQ(states[1], 0);
  EXPECT_EQ(states[2], 1) << "automatic to manual";
  EXPECT_EQ(states[3], 1) << "event 15 changes nothing";
}

TEST_F(RegulationLoop, ABrokenPressureSensorRaisesItsAlarmAfterFiveReadings) {
  // Raw limits of the 4-20 mA input: 3500 uA and up (a broken wire gives 0).
  start("alarm_min_pressure_measure_w = 3500\n", [](plant::Scenario& sc, sim::Nanos t0) {
    sc.fault(t0 + 30 * kSecond, plant::Fault::PressureSensor)
        .fault(t0 + 40 * kSecond, plant::Fault::PressureSensor, false);
  });
  sim::run_until(t0_ + 30 * kSecond);
  EXPECT_GT(pressure_f, 3.0f);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_PRESSURE_SENSOR), 0);
  sim::run_until(t0_ + 30 * kSecond + 900 * kMilli);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_PRESSURE_SENSOR), 0) << "fewer than five readings of 250 ms";
  sim::run_until(t0_ + 32 * kSecond);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_PRESSURE_SENSOR), 1);
  EXPECT_EQ(pressure_f, 0.0f) << "below the null: 0 bar";
  sim::run_until(t0_ + 41 * kSecond);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_PRESSURE_SENSOR), 0) << "the first plausible reading clears it";
  EXPECT_NEAR(pressure_f, plant::model().state().boom_bar, 0.2);
}

namespace {} // namespace

TEST_F(RegulationLoop, ThePressureVariantHoldsTheRateThroughSpeedSteps) {
  start(pressure_variant_lines(), [](plant::Scenario& sc, sim::Nanos t0) {
    sc.speed(t0 + 40 * kSecond, 8.0)
        .speed(t0 + 42 * kSecond, 12.0)
        .speed(t0 + 80 * kSecond, 12.0)
        .speed(t0 + 82 * kSecond, 8.0);
  });
  ASSERT_EQ(PressureBasedRegulation, 1);
  sim::run_until(t0_ + 25 * kSecond);
  Window w = take();
  sim::run_until(t0_ + 40 * kSecond);
  EXPECT_NEAR(rate_since(w), 200.0, 10.0) << "8 km/h";
  EXPECT_NEAR(plant::model().state().boom_bar, 2.08, 0.2) << "the pressure that gives 64 l/min";
  sim::run_until(t0_ + 62 * kSecond);
  w = take();
  sim::run_until(t0_ + 80 * kSecond);
  EXPECT_NEAR(rate_since(w), 200.0, 10.0) << "12 km/h";
  sim::run_until(t0_ + 102 * kSecond);
  w = take();
  sim::run_until(t0_ + 120 * kSecond);
  EXPECT_NEAR(rate_since(w), 200.0, 10.0) << "8 km/h again";
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_RATE_DEVIATION), 0);
}

// A section switched off and on again while spraying: the regulating
// valve takes its pre-positioning step for the new width at once (closing
// for the narrower boom, opening for the wider one), holds for the rest of
// the sections' delay (8 steps of 250 ms), then corrects; the plant's rate
// on the sprayed area holds within 2 % and section 6 sprays only while on.
TEST_F(RegulationLoop, TheRateHoldsThroughASectionSwitchedOffAndOn) {
  start(section_lines() + "Regulation_Delay_On_Sections = 0x88\n", nullptr);
  EXPECT_EQ(Sections_RegulationDelay, 8);
  sim::run_until(t0_ + 30 * kSecond);
  ASSERT_EQ(ActiveSectionsMask & 0x3Fu, 0x3Fu);
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn == 0 ? "off" : "on again");
    uint8_t delay = 0;
    const sim::Nanos at = sim::now();
    const double before = plant::model().state().valve_position;
    if (turn == 0)
      in_task([&] {
        switch_partial_width(SECTION_OFF, KEY_RIGHT);
        delay = RegulationDelay;
      });
    else
      in_task([&] {
        switch_partial_width(SECTION_TOGGLE, 5); // 0-based: section 6
        delay = RegulationDelay;
      });
    EXPECT_EQ(ActiveSectionsMask & 0x3Fu, turn == 0 ? 0x1Fu : 0x3Fu);
    EXPECT_EQ(delay, 8);
    sim::run_until(at + 1000 * kMilli);
    const double stepped = plant::model().state().valve_position;
    if (turn == 0)
      EXPECT_LT(stepped, before - 0.01) << "closed at once for the narrower boom";
    else
      EXPECT_GT(stepped, before + 0.01) << "opened at once for the wider boom";
    sim::run_until(at + 1900 * kMilli);
    EXPECT_NEAR(plant::model().state().valve_position, stepped, 0.001) << "then held during the delay";
    sim::run_until(at + 15 * kSecond);
    const Window w = take();
    const double section6 = plant::model().state().section_l[5];
    sim::run_until(at + 30 * kSecond);
    // Settled within 2 %: the width the task divides by is the plant's.
    EXPECT_NEAR(rate_since(w), 200.0, 4.0);
    if (turn == 0)
      EXPECT_EQ(plant::model().state().section_l[5], section6) << "section 6 dry";
    else
      EXPECT_GT(plant::model().state().section_l[5] - section6, 1.0) << "section 6 sprays";
  }
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_RATE_DEVIATION), 0);
}

// ---------------------------------------------------------------- nozzles per section

namespace {
// Multi-nozzle holders of 0.4 and 0.8 l/min (types 3 and 5) on outputs of
// their own, and the single-nozzle device switching every nozzle (the
// sections' valves are the device's: the plant's sections have none).
std::string holder_lines() {
  return "function 0x064 SELECTABLE_NOZZLE_1 port1=out:1\n"
         "function 0x065 SELECTABLE_NOZZLE_2 port1=out:2\n"
         "Nozzles_combinations = 0x0F\nInstalledNozzle = 3, 5, 21, 21\n"
         "LowWorkPressure_f = 1.0\nHighWorkPressure_f = 5.0\nSectionMode = 0x08\n";
}
} // namespace

// The single-nozzle device (a member module on the implement bus) reads
// the holder positions of each nozzle from the sprayer's state frames
// (nozzle n of frame 0xD0 + k, n from 14k + 1: the high nibble of byte
// 1 + (n - 14k - 1) / 2 for odd n, the low nibble for even n) and opens
// those of each section's first nozzle on the plant's section. A section whose task-controller rate is half the others'
// gets the smaller nozzle alone and delivers a third per nozzle; back at the common rate it sprays with both positions
// again.
class SectionNozzles : public RegulationLoop {
protected:
  void TearDown() override {
    device_.reset();
    RegulationLoop::TearDown();
  }
  void start_with_device() {
    start(holder_lines(), nullptr);
    if (HasFatalFailure()) return;
    ASSERT_EQ(nozzles_selectable, 1);
    ASSERT_EQ(pnv_mode, 1);
    const double rated[plant::kHolderPositions] = {0.4, 0.8, 0, 0};
    plant::fit_holders(rated);
    for (unsigned s = 0; s < 6; ++s) plant::set_holder_positions(s, 0x3);
    device_ = std::make_unique<test::IsobusPeer>(1, test::module_name(6), 0x96);
    device_->claim();
    for (int i = 1; i <= 300 && !ADRMG_IsPartnerConnected(PNVMember_PartnerId); ++i) {
      run(100 * kMilli);
      if (i % 50 == 0 && !ADRMG_IsPartnerDetected(PNVMember_PartnerId)) device_->claim(0x96);
    }
    ASSERT_EQ(ADRMG_IsPartnerConnected(PNVMember_PartnerId), 1) << "the device is module 6";
    for (uint8_t code : {0xE3, 0xF0, 0xF1, 0xF2}) {
      device_->send_frame(0xEF00, ISO_Application.SA_Value, {code, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
      run(100 * kMilli);
    }
    ASSERT_EQ(PNV_Parameter_Requested & PNV_SENT_ALL, PNV_SENT_ALL);
    // Each section's nozzles, as many as the plant's section has.
    uint32_t full[6];
    for (unsigned s = 0; s < 6; ++s) full[s] = (1u << plant::model().geometry().nozzles[s]) - 1u;
    in_task([&] { memcpy(GPS_FullActiveNozzleMask, full, sizeof full); });
  }
  // Runs on; the device opens on the plant what each state frame asks.
  void run(sim::Nanos d) {
    const sim::Nanos end = sim::now() + d;
    while (sim::now() < end) {
      if (sim::now() >= next_alive_) {
        device_->send_frame(0xE700, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
        next_alive_ = sim::now() + 1000 * kMilli;
      }
      sim::run_until(std::min(end, sim::now() + 20 * kMilli));
      const auto all = device_->of_pgn(0xEF00);
      for (; seen_ < all.size(); ++seen_) {
        const auto& m = all[seen_];
        if (m.destination != device_->address() || m.data.size() != 8 || m.data[0] < 0xD0 || m.data[0] > 0xD9) continue;
        const unsigned first = (m.data[0] - 0xD0u) * 14u + 1u;
        for (unsigned s = 0; s < 6; ++s) {
          const unsigned n = first_nozzle(s);
          if (n < first || n >= first + 14) continue;
          const uint8_t b = m.data[1 + (n - first) / 2];
          positions_[s] = (n % 2) ? b >> 4 : b & 0x0F;
          plant::set_holder_positions(s, positions_[s]);
        }
      }
    }
  }
  // The number (from 1) of the first nozzle of section s (0-based): the
  // nozzles of the sections before it come first.
  static unsigned first_nozzle(unsigned s) {
    unsigned n = 1;
    for (unsigned i = 0; i < s; ++i) n += unsigned(__builtin_popcount(GPS_FullActiveNozzleMask[i]));
    return n;
  }
  // l/min per nozzle of a section on the plant now.
  static double per_nozzle(unsigned s) {
    return plant::model().state().section_lpm[s] / plant::model().geometry().nozzles[s];
  }
  std::unique_ptr<test::IsobusPeer> device_;
  sim::Nanos next_alive_ = 0;
  size_t seen_ = 0;
  uint8_t positions_[6] = {};
};

TEST_F(SectionNozzles, ASectionsOwnNozzleSelectionSetsWhatItsSectionDelivers) {
  start_with_device();
  if (HasFatalFailure()) return;
  const struct {
    uint16_t deviation; // per mille of the set rate, section 6 (the others 1000)
    uint8_t positions;  // section 6's holders
    double share;       // its flow per nozzle against section 1's
  } cases[] = {{500, 0x1, 1.0 / 3.0}, {1000, 0x3, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deviation);
    in_task([&] {
      SRC_by_TC_option_active = 1; // per-section rates are taken from the task controller only
      for (uint8_t s = 0; s < 6; ++s) {
        extern_section_application_rate_absolut_f[s] = 200.0f;
        extern_section_application_rate_deviation_w[s] = s == 5 ? c.deviation : 1000;
      }
      extern_section_application_rate_deviation_started = 1;
    });
    run(5 * kSecond);
    EXPECT_EQ(Vario_section_selection_mask[5], c.positions);
    EXPECT_EQ(Vario_section_selection_mask[0], 0x3);
    EXPECT_EQ(positions_[5], c.positions) << "what the device was told";
    EXPECT_EQ(positions_[0], 0x3);
    EXPECT_NEAR(per_nozzle(5) / per_nozzle(0), c.share, 0.01);
  }
}

// A section switched off goes to the device in the same pass (its state
// frame is handed over before the spraying task's next cycle), not at the
// device's next periodic refresh.
TEST_F(SectionNozzles, ASectionChangeSendsTheNozzleFramesAtOnce) {
  start_with_device();
  if (HasFatalFailure()) return;
  run(3 * kSecond);
  ASSERT_EQ(positions_[5], 0x3);
  // Section 6's first nozzle in the bytes last handed to the bridge.
  const unsigned at = first_nozzle(5) - 1;
  uint8_t sent_before = 0, sent_after = 0;
  in_task([&] {
    auto nibble = [&] { return uint8_t((at % 2) ? Pnv_data_old[at / 2] & 0x0F : Pnv_data_old[at / 2] >> 4); };
    sent_before = nibble();
    switch_partial_width(SECTION_OFF, KEY_RIGHT);
    sent_after = nibble();
  });
  EXPECT_EQ(sent_before, 0x3);
  EXPECT_EQ(sent_after, 0x0) << "section 6's nozzles handed over with the switch";
  run(200 * kMilli);
  EXPECT_EQ(positions_[5], 0x0);
  EXPECT_EQ(positions_[4], 0x3);
}

// ---------------------------------------------------------------- per-unit regulation

// Per-unit regulation (ConfigBitSet 0x20 with the actuators' function):
// the width the face values divide by is that of the open nozzles against
// the regulation's reference. Eight units of eight one-nozzle areas, but
// section 1's unit describes only four of them (60 reference nozzles);
// with the actuators following the sections, section 6 switched off leaves
// 52 of 60 (86.7 %, not the 7 of 8 units' 87.5 %; the four areas section
// 1's unit does not describe hold no nozzle), and the plant sprays the
// regulated l/ha of that width on the 7/8 of the boom still open. The
// plant's 48 nozzles give what the 60 described ones do (1.5 l/min each),
// so that the nozzles' law agrees with the flowmeter.
TEST_F(RegulationLoop, PerUnitRegulationDividesByTheOpenNozzlesWidth) {
  std::string lines =
      "function 0x43F ACT_FCT_FOR_SU\nConfigBitSet = 0x20\nActuator_options = 1\nplant.nozzle_rated_lpm = 1.5\n";
  for (int side = 0; side < 8; ++side)
    for (int area = 0; area < (side == 0 ? 4 : 8); ++area)
      lines += "Side_spraying_description[" + std::to_string(area * 18 + side) + "] = 1, 1, 7, 0, 0, 0\n";
  start(section_lines() + lines, nullptr);
  if (HasFatalFailure()) return;
  ASSERT_EQ(RegulationMode_SU_option, 1);
  EXPECT_FLOAT_EQ(Nozzle_coef_current_f, 100.0f);
  EXPECT_FLOAT_EQ(eff_width_SU_factor_f, 1.0f);
  sim::run_until(t0_ + 20 * kSecond);
  in_task([] { switch_partial_width(SECTION_OFF, KEY_RIGHT); });
  EXPECT_NEAR(Nozzle_coef_current_f, 5200.0f / 60.0f, 0.01f);
  EXPECT_NEAR(eff_width_SU_factor_f, 52.0f / 60.0f, 0.0001f);
  sim::run_until(t0_ + 40 * kSecond);
  const Window w = take();
  sim::run_until(t0_ + 55 * kSecond);
  EXPECT_NEAR(rate_since(w), 200.0 * (52.0 / 60.0) / 0.875, 5.0) << "the regulated flow on the sprayed 7/8 of the boom";
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_RATE_DEVIATION), 0);
}
