// The rotating machinery of the simulated sprayer (plant_rotation.h).
#include "plant_rotation.h"

#include <algorithm>
#include <cmath>

namespace plant {

// Moves the hydraulic pump motor and the fans towards their target speeds, then sets foam
// pressure, agent flows and the return share straight from the step's drive and faults. With a
// hydraulic pump, step() comes first, hydraulic_pump_share() then feeds the hydraulics, and
// pump_turns() records the resulting speed.
Rotation::Rotation(const machine::PlantBlock& p) : p_(p) { s_.tunnel_pct = p_.tunnel_angle_pct; }

// With a dead duty of 0.2, a duty of 0.6 gives (0.6 - 0.2) / 0.8, half of rpm_max; the clamp turns
// smaller duties into standstill.
double Rotation::motor_target(double duty, double rpm_max) const {
  const double dead = p_.hydraulic_dead_duty;
  const double share = std::clamp((duty - dead) / (1.0 - dead), 0.0, 1.0);
  return share * rpm_max;
}

void Rotation::step(double dt_s, const RotationDrive& d, const RotationFaults& f) {
  if (dt_s <= 0.0) return;
  // Exact first-order lag: under a constant target the result does not depend on how the time is
  // cut into steps.
  auto follow = [dt_s](double& v, double target, double tau) { v += (target - v) * (1.0 - std::exp(-dt_s / tau)); };
  if (p_.pump_hydraulic) {
    const double target = f.pump_stopped ? 0.0 : motor_target(d.rpm_regulation, p_.hydraulic_rpm_max);
    follow(s_.motor_rpm, target, p_.hydraulic_time_s);
  }
  const unsigned fans = unsigned(p_.fans);
  const double drive = p_.fan_on_rpm_regulation ? d.rpm_regulation : d.fan_output;
  for (unsigned i = 0; i < kMaxFans; ++i) {
    const double target = i < fans ? motor_target(drive, p_.fan_rpm_max) * std::clamp(d.fan_valve[i], 0.0, 1.0) *
                                         std::clamp(f.fan_share[i], 0.0, 1.0)
                                   : 0.0;
    follow(s_.fan_rpm[i], target, p_.fan_time_s);
  }
  s_.foam_bar = f.foam_lost ? 0.0 : p_.foam_bar;
  for (unsigned a = 0; a < kAgents; ++a) {
    s_.agent_lpm[a] = f.agent[a] ? 0.0 : p_.agent_lpm * std::clamp(d.direct[a], 0.0, 1.0);
    s_.agent_l[a] += s_.agent_lpm[a] / 60.0 * dt_s;
  }
  const double inc = std::clamp(d.increase, 0.0, 1.0);
  s_.return_open = 1.0 - inc * (1.0 - p_.increase_return_share);
}

double Rotation::hydraulic_pump_share() const { return std::clamp(s_.motor_rpm / p_.pump_rpm, 0.0, 1.0); }

void Rotation::pump_turns(double share, bool stopped) {
  s_.pump_rpm = stopped ? 0.0 : p_.pump_hydraulic ? s_.motor_rpm : share * p_.pump_rpm;
}

} // namespace plant
