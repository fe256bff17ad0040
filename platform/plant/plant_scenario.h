// What happens around the simulated sprayer during a run: the tractor's
// speed (linear between the points given) and PTO speed (held from each
// point), faults switched on and off at given times, and the test's own
// hooks at given times (operator keys, checks). Written in code by tests,
// or as text for the image executable's --plant-scenario:
//
//   # time  what               (times: the command line's durations)
//   0s      pto 540            1/min, held until the next pto line
//   0s      speed 0            km/h, linear to the next speed point
//   20s     speed 8
//   30s     fault pressure_sensor
//   40s     clear pressure_sensor
//   10s     ground_left 0.2    m, the ground under the boom's left arm, linear
//                              between its points (also ground_middle, ground_right)
//   50s     safety on          the boom's safety switch closes (off: opens)
//   0s      row start=10 plant=1 spacing=2 count=40 missing=5,6 distance=100
//                              a row of plants (plant_targets.h), from the
//                              start; the first row line is row 0
//   0s      wind 3@90          the apparent wind: m/s from degrees clockwise
//                              off the heading (90: from the right), both
//                              linear between the wind points
//   0s      heading 90         the vehicle's heading in degrees, linear
//                              between the points (a turn through north
//                              is written past 360: 350, then 370); `none`:
//                              no heading from then on
//
//   60s     lie flowmeter gain 0.5    the flowmeter reads half its flow from then on
//   60s     lie pressure_sensor offset -1.5   bar added to what it reads
//   60s     lie tank_level_sensor stuck       holds what it read then
//
// Faults: pressure_sensor, flowmeter, wheel_sensor, return_flowmeter,
// tank_level_sensor (the sensor's signal is lost: 0 mA, 0 V or no pulses;
// a 0-10 V pressure sensor's dead wire reads 0 V, as at 0 bar),
// pump (the pump stops), valve (the regulating valve is blocked),
// section_N (section N's valve stays closed), foam (the foam marker has no
// pressure), agent_1 and agent_2 (the agent's line is blocked: no flow, no
// pulses), and of the boom height_sensor_left|middle|right,
// angle_sensor_left|right, slope_sensor (plant_boom.h), and of the tractor
// tractor_wheel_speed and tractor_ground_speed (its speed messages report
// an error in place of the speed, its distance and its direction). Lies (a
// sensor that reads wrong, not one that is gone) of the same five sensors
// and the tractor's two: `gain G` (G times the truth), `offset O` (the
// truth plus O in the sensor's own quantity: l/min of a flowmeter, bar,
// km/h of the wheel sensor and of the tractor's speeds, l of the tank's
// level) or `stuck` (what it read at that moment, from then on: a tractor
// that stops while its message goes on saying the speed it had); `clear
// SENSOR` ends a fault and a lie. The boom's and the fans' sensors lie the
// same way (LyingPart): the arms' angle sensors (angle_sensor_left|right,
// in the arm's fold: 0 unfolded .. 1 folded), the fold segments' switches
// (fold_switch_left|right: stuck only) and the fan's speed sensor
// (fan_speed_sensor, in 1/min); `clear` ends their lie too (for an angle
// sensor its fault as well). A fan slows down:
//
//   60s     fan 1 0.3          fan 1 turns at 0.3 of its drive's speed (0: stopped, 1: again)
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plant_boom.h"
#include "plant_targets.h"
#include "sim/clock.h"

namespace plant {

enum class Fault : uint8_t {
  PressureSensor,
  Flowmeter,
  WheelSensor,
  ReturnFlowmeter,
  TankLevelSensor,
  Pump,
  Valve,
  Section, // with the section's number
  Foam,    // the foam marker loses its pressure
  Agent,   // an agent's line is blocked (number 1 or 2 in `section`)
  // The tractor's own speed sensors, as its speed messages report them on
  // the ISOBUS (the simulated tractor reads them of the same scenario; the
  // plant's model has nothing of them): its wheel-based speed (from its
  // wheels) and its ground-based speed (radar or satellite).
  TractorWheelSpeed,
  TractorGroundSpeed,
};

// The boom's and the fans' sensors that may lie besides those above.
enum class LyingPart : uint8_t { AngleLeft, AngleRight, FoldSwitchLeft, FoldSwitchRight, FanSpeed };
constexpr unsigned kLyingParts = 5;

// A sensor that reads wrong: gain x the truth + offset, or stuck at what
// it read when the lie began.
struct Lie {
  double gain = 1.0, offset = 0.0;
  bool stuck = false;
  bool truthful() const { return gain == 1.0 && offset == 0.0 && !stuck; }
};

struct Scenario {
  struct Point {
    sim::Nanos at;
    double value;
  };
  struct FaultChange {
    sim::Nanos at;
    Fault fault;
    unsigned section; // 1..18 for Fault::Section
    bool on;
  };
  struct Hook {
    sim::Nanos at;
    std::function<void()> fn;
  };
  struct LieChange {
    sim::Nanos at;
    Fault sensor; // PressureSensor, Flowmeter, WheelSensor, ReturnFlowmeter, TankLevelSensor or the tractor's two
    Lie lie;
  };
  std::vector<Point> speed_kmh; // sorted by time
  std::vector<Point> pto_rpm;   // sorted by time; none: the plant's full PTO speed throughout
  std::vector<FaultChange> faults;
  std::vector<LieChange> lies;
  struct PartLieChange {
    sim::Nanos at;
    LyingPart part;
    Lie lie;
  };
  std::vector<PartLieChange> part_lies;
  struct FanShare {
    sim::Nanos at;
    unsigned fan; // 1 or 2
    double share; // of the speed its drive gives, 0..1
  };
  std::vector<FanShare> fan_shares;
  std::vector<Hook> hooks;
  BoomScenario boom; // the ground under the boom, its safety switch and sensor faults
  Targets targets;   // the field's rows of plants that the ultrasonic sensors see
  // The weather and the heading (the plant's weather station and
  // anemometer report them): wind speed (m/s) and direction (degrees off
  // the heading), heading (degrees; a negative value: none).
  std::vector<Point> wind_mps, wind_dir_deg, heading_deg;

  Scenario& speed(sim::Nanos at, double kmh);
  Scenario& pto(sim::Nanos at, double rpm);
  Scenario& fault(sim::Nanos at, Fault f, bool on = true, unsigned section = 0);
  Scenario& hook(sim::Nanos at, std::function<void()> fn);
  Scenario& lie(sim::Nanos at, Fault sensor, Lie l); // a truthful Lie ends one
  Scenario& lie(sim::Nanos at, LyingPart part, Lie l);
  Scenario& fan(sim::Nanos at, unsigned fan, double share);
  Scenario& wind(sim::Nanos at, double mps, double from_deg);
  Scenario& heading(sim::Nanos at, double deg); // negative: none from then on

  double speed_at(sim::Nanos t) const;                 // km/h
  double pto_at(sim::Nanos t, double otherwise) const; // 1/min
  double wind_at(sim::Nanos t) const;                  // m/s (0 without a wind point)
  double wind_dir_at(sim::Nanos t) const;              // degrees 0..360 off the heading
  double heading_at(sim::Nanos t) const;               // degrees 0..360, -1: none
};

// True for the sensors that may lie (Scenario::LieChange::sensor).
bool may_lie(Fault sensor);

// What a sensor reads of the truth under its lies over a run: the truth,
// gain x the truth + offset, or what it read when it got stuck.
// `since` names the lie in force (its moment): a new stuck lie holds anew.
class LyingReading {
public:
  double read(const Lie& lie, double truth, sim::Nanos since);

private:
  bool holding_ = false;
  double held_ = 0.0;
  sim::Nanos since_ = 0;
};

// The lie of `sensor` at t (the last lie line at or before t, *since its
// moment; the truth without one) and whether it is broken then (its faults
// and clears).
Lie lie_at(const Scenario& s, Fault sensor, sim::Nanos t, sim::Nanos* since = nullptr);
bool broken_at(const Scenario& s, Fault sensor, sim::Nanos t);

// Reads a scenario text (the format above); false with the line's error.
bool parse_scenario(const std::string& text, Scenario* out, std::string* error);

} // namespace plant
