// The booted sprayer with the simulated sprayer on its pins, for the
// spraying control's plant tests: a machine text (the checked-in machine's
// alone copy as the test changes it), the produced board's parameter blocks
// (the converter calibration: the task reads the plant's pressure), a
// terminal on the bus (global state 5) and the test's own scenario of
// speeds and faults. The truth is the plant's: litres and area on the
// field, pressures, the valve and the pump.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "SPR_Functions.h"
#include "SPR_Messages.h"
#include "SPR_SprayingControl.h"
#include "SPR_ValveDrive.h"
#include "booted_sprayer.h"
#include "plant_host.h"
#include "support/sprayer_machine.h"
#include "plant_view.h"

namespace plantsprayer {

using sim::kMilli;
using sim::kSecond;

using test::replace_first;
using test::without_rows;

// The checked-in machine on the sprayer's own pins: motor regulating valve,
// main valve, six sections on their outputs, the flowmeter, the pressure
// sensor; the pump always engaged (its clutch output dropped).
inline std::string motor_valve_machine() { return without_rows(test::sprayer_alone_text(), {"0x079"}); }

// The same machine with a proportional spraying pump: its PWM (on the
// regulating valve's plus channel, whose output moves aside) drives the
// pump's speed, the bypass stands nearly closed.
inline std::string proportional_pump_machine() {
  std::string text =
      replace_first(motor_valve_machine(), "VALVE_REG_PLUS   port1=out:30", "VALVE_REG_PLUS   port1=out:16");
  return text + "function 0x079 SPRAYING_PUMP    key=toggle port1=pwm:30\n"
                "function 0x419 PROPORTIONNAL_SPRAYING_PUMP\n"
                "enable_prop_pump_control = 1\nProp_Reg_min_PWM = 0\nProp_Reg_max_PWM = 100\n"
                "SprayingPump_PWM_Start = 40\nmax_prop_pump_performance_f = 10.0\nlow_deviation_PWM_factor = 10\n"
                "plant.pump_drive = pwm\nplant.valve_start = 0.9\n";
}

// What reached the field since a take: litres over the sprayed area.
struct FieldWindow {
  double litres, area_m2;
};

class PlantSprayer : public booted::BootedSprayer {
protected:
  // Seeds `text` with the produced board's parameter blocks, boots with a
  // terminal until the sprayer is up, then attaches the plant driving
  // `plan` (times from t0_, the attach; 8 km/h unless the plan says else;
  // with plant_options_ besides its log) and returns 3 s later.
  void start(const std::string& text, const std::function<void(plant::Scenario&, sim::Nanos)>& plan = nullptr) {
    text_ = text;
    produced_board_ = true;
    boot();
    if (HasFatalFailure()) return;
    t0_ = sim::now();
    plant::Scenario sc;
    sc.speed(0, 8.0);
    if (plan) plan(sc, t0_);
    plant::Options o = plant_options_;
    o.log_path = dir_ + "/plant.log";
    std::string error;
    ASSERT_TRUE(plant::attach(machine::plant_view(machine_), block_, std::move(sc), o, &error)) << error;
    for (const std::string& n : plant::wiring().notes) ADD_FAILURE() << n;
    sim::run_for(3000 * kMilli); // the task has measured the plant's speed
  }
  // The pump on, as its own regulation switches it (machines with a pump output).
  void pump_on() {
    in_task([] {
      SprayingPump_Is_On = 1;
      HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_BEGIN, 0);
      HW_SignalOutputUpdateEvent();
    });
  }
  // Spraying started as a forced start does, and regulating half a second later.
  void spray() {
    in_task([] {
      force_Spraying_On_event = 1;
      SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
    });
    sim::run_for(500 * kMilli);
    ASSERT_EQ(controlling_bool, 1);
  }
  // An operator key of the work mask as the terminal's soft key reaches
  // the spraying task.
  void key(uint8_t code, uint8_t event) {
    in_task([=] { work_key(code, event); });
  }
  static const plant::State& truth() { return plant::model().state(); }
  static FieldWindow take() { return {truth().applied_l, truth().area_m2}; }
  // l/ha on the sprayed area since the take (0 when nothing was sprayed).
  static double rate_since(const FieldWindow& w) {
    const double area = truth().area_m2 - w.area_m2;
    return area > 0.5 ? (truth().applied_l - w.litres) * 10000.0 / area : 0.0;
  }
  // The field's rate in consecutive half-second windows over `seconds`.
  static std::vector<double> half_second_rates(double seconds) {
    std::vector<double> rates;
    for (int i = 0; i < int(seconds * 2.0 + 0.5); ++i) {
      const FieldWindow w = take();
      sim::run_for(500 * kMilli);
      rates.push_back(rate_since(w));
    }
    return rates;
  }
  sim::Nanos t0_ = 0;
};

} // namespace plantsprayer
