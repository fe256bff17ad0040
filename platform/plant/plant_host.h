// The simulated sprayer attached to a powered board: every step (10 ms of
// virtual time) it reads what the firmware drives on its output pins (the
// share of the step each output was on, exact to the nanosecond through the
// pin model's change listener, or the duty of a PWM output from its timer),
// moves the hydraulics on (plant_model.h) and drives the sensor inputs:
// pulses on the frequency inputs (flowmeters: pulses per litre; wheel:
// pulses per 100 m; edges placed at their exact times), currents and
// voltages on the analog inputs. It keeps a log of what really happened
// (plant.log: CSV, one header line, a line every log period). The wiring
// comes from the machine's function table (plant_wiring.h).
// With plant.level_sensor_l_per_unit it carries a CAN level sensor on its
// tank (peers/level_sensor.h), a node on the implement bus (bus 1).
//
// Outputs the machine places on a working-set member (an I/O module) are
// read from that member's reports of their levels (member_output, fed by
// the bus hub in a run of several images); the levels of sensors it places
// on a member go to that member's image (Options::member_input).
//
// One plant per process; it detaches at power-off. Runs in the simulator's
// event context only (no firmware task touches it), so it takes no lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plant_block.h"
#include "plant_boom.h"
#include "plant_model.h"
#include "plant_rotation.h"
#include "plant_scenario.h"
#include "plant_wiring.h"
#include "sim/clock.h"

namespace test {
class LevelSensor;
}

namespace plant {

// Front end of the board's analog inputs as the plant drives them: a
// 4-20 mA sensor into a shunt, a voltage sensor through a divider.
constexpr double kShuntOhm = 150.0;              // ohm: 20 mA give 3000 mV at the pin
constexpr double kDivider10V = 3000.0 / 10000.0; // pin mV per sensor mV on a 0-10 V input
constexpr double kDivider5V = 3000.0 / 5000.0;   // pin mV per sensor mV on a 0-5 V input

struct Options {
  std::string log_path;               // empty: no log
  bool append_log = false;            // a later boot of the same run goes on with the log
  sim::Nanos step = 10 * sim::kMilli; // the model's time step
  sim::Nanos log_every = 100 * sim::kMilli;
  // A sensor the machine places on a working-set member: the level the
  // plant drives at input `channel` of the member at `location` changed
  // (Frequency: Hz; Current: mA into the input's shunt; Voltage10 and
  // Voltage5: mV at the input's pin, after the divider). The member's
  // image drives it (plant_lent_inputs.h); unset: not driven.
  std::function<void(uint8_t location, uint8_t channel, Signal signal, double value)> member_input;
};

// Attaches to the powered board: wires from `machine`, starts stepping at
// the next step. False with the reason when the log cannot be written.
// `notes` (optional) receives the functions that could not be wired.
bool attach(const Machine& machine, const machine::PlantBlock& params, Scenario scenario, const Options& options,
            std::string* error, std::vector<std::string>* notes = nullptr);
void detach();
bool attached();
// Output `channel` of the member at `location` changed to `level` now.
void member_output(uint8_t location, uint8_t channel, int level);
void flush_log();

const Model& model();
// The CAN level sensor on the tank (plant.level_sensor_l_per_unit; peers/level_sensor.h): it sends the
// model's tank level on the implement bus (bus 1) every 200 ms; null when the machine has none.
test::LevelSensor* level_sensor();
const Rotation& rotation();
const Wiring& wiring();
// The field's targets now (replacing the scenario's) and the sensors' and
// the units' valves' wiring (plant_targets.h).
void set_targets(const Targets& targets);
const TargetWiring& target_wiring();
// Ultrasonic sensor n (1..18) loses its signal (0 mA) or gets it back.
void set_sensor_broken(unsigned n, bool broken);
// The air tunnel's angle from now on (percent of its travel).
void set_tunnel_angle(double pct);
// 1/min of the tractor's rear PTO as its last message on the ISOBUS said
// (0 disengaged), -1 before one; with plant.pto_source = tractor the PTO turns so.
double tractor_pto_rpm();
// The boom (plant_boom.h): null when the machine wires none of it.
const BoomModel* boom_model();
const BoomWiring& boom_wiring();
// The boom's safety switch and its sensor faults, now.
void set_boom_safety(bool closed);
void set_boom_fault(BoomFault f, bool on);
// Switches a fault now (section: 1..18 for Fault::Section).
void set_fault(Fault f, bool on, unsigned section = 0);
// A sensor (may_lie) reads wrong from now on; a truthful Lie ends it.
void set_lie(Fault sensor, const Lie& lie);
// A sensor of the boom or the fans reads wrong from now on; a truthful Lie ends it.
void set_lie(LyingPart part, const Lie& lie);
// Fan 1 or 2 turns at `share` (0..1) of the speed its drive gives from now on.
void set_fan_share(unsigned fan, double share);
// Multi-nozzle holders on the sections (Model::fit_holders) and the
// positions a section's holders open (as the single-nozzle device sets them).
void fit_holders(const double rated_lpm[kHolderPositions]);
void set_holder_positions(unsigned section, uint8_t positions);
// Rising edges the plant has put on a frequency input so far.
uint64_t pulses_sent(const Pin& p);
// The electrical signal now at an analog input (mA or sensor mV): the
// pressure sensor, the tank gauge, the air tunnel, the arms' angle sensors.
double analog_signal(const Pin& p);

} // namespace plant
