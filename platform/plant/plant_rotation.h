// The rotating machinery of the simulated sprayer and what hangs on it, as
// a pure model beside the hydraulics (plant_model.h): the pump's speed (PTO
// or PWM driven as the hydraulics say, or a hydraulic motor on the
// RPM_REGULATION output), one or two fans of the air assistance on their
// motor valve (the FAN output, or RPM_REGULATION) with their on/off
// valves, the foam marker's pressure, the two agents' dosing pumps, the
// pressure-increase valve and the air tunnel's angle. One call of step()
// moves it on by a time step.
//
// A hydraulic motor stands up to plant.hydraulic_dead_duty of its valve's
// duty and turns at plant.hydraulic_rpm_max (a fan at plant.fan_rpm_max)
// at full duty, linear between; its speed follows that target with the
// time constant plant.hydraulic_time_s (a fan plant.fan_time_s). A fan
// with an on/off valve turns only for the share of the step the valve is
// open; a fan that slows (a slipping belt, a worn motor) turns at its
// share of that speed.
#pragma once

#include "plant_block.h"

namespace plant {

constexpr unsigned kMaxFans = 2;
constexpr unsigned kAgents = 2;

// What the firmware drives during a step (shares 0..1, PWM duties).
struct RotationDrive {
  double rpm_regulation = 0.0;         // RPM_REGULATION's duty (a hydraulic motor's valve)
  double fan_output = 0.0;             // FAN's duty (the fans' motor valve)
  double fan_valve[kMaxFans] = {1, 1}; // FAN_LEFT_ON_OFF, FAN_RIGHT_ON_OFF (1 without one)
  double increase = 0.0;               // INCREASE_PRESSURE
  double direct[kAgents] = {};         // DIRECT_1, DIRECT_2 (the agents' dosing)
};

struct RotationFaults {
  bool pump_stopped = false;               // the pump does not turn
  bool foam_lost = false;                  // the foam marker has no pressure
  bool agent[kAgents] = {};                // an agent's line is blocked (no flow, no pulses)
  double fan_share[kMaxFans] = {1.0, 1.0}; // a fan turns at this share of its drive's speed (0: stopped)
};

struct RotationState {
  double pump_rpm = 0.0;          // 1/min of the spraying pump
  double motor_rpm = 0.0;         // 1/min of the hydraulic pump motor (pump_drive = hydraulic)
  double fan_rpm[kMaxFans] = {};  // 1/min of each fan
  double foam_bar = 0.0;          // the foam marker's pressure
  double agent_lpm[kAgents] = {}; // each agent's flow
  double agent_l[kAgents] = {};   // litres of each agent dosed
  double tunnel_pct = 0.0;        // the air tunnel's angle, percent of its travel
  double return_open = 1.0;       // share of the regulating valve's return the pressure increase leaves open
};

class Rotation {
public:
  explicit Rotation(const machine::PlantBlock& p);
  // Before the hydraulics' step: the hydraulic motors and fans move on.
  void step(double dt_s, const RotationDrive& d, const RotationFaults& f);
  // The pump's speed share for the hydraulics (pump_drive = hydraulic).
  double hydraulic_pump_share() const;
  // After the hydraulics' step: the pump's speed from its share.
  void pump_turns(double share, bool stopped);
  void set_tunnel_angle(double pct) { s_.tunnel_pct = pct; }
  const RotationState& state() const { return s_; }

private:
  double motor_target(double duty, double rpm_max) const;
  machine::PlantBlock p_;
  RotationState s_;
};

} // namespace plant
