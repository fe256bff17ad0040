// The sprayer's hydraulics and travel (plant_model.h).
#include "plant_model.h"

#include <algorithm>
#include <cmath>

namespace plant {

double balance_pressure(double qmax_lpm, double pmax_bar, double c) {
  if (qmax_lpm <= 0.0) return 0.0;
  if (c <= 0.0) return pmax_bar;
  // qmax (1 - x^2 / pmax) = c x  ->  (qmax / pmax) x^2 + c x - qmax = 0
  const double a = qmax_lpm / pmax_bar;
  const double x = (-c + std::sqrt(c * c + 4.0 * a * qmax_lpm)) / (2.0 * a);
  return x * x;
}

Model::Model(const machine::PlantBlock& p, const Geometry& g) : p_(p), g_(g) {
  g_.sections = std::min(g_.sections, kMaxSections);
  k_ = p_.nozzle_rated_lpm / std::sqrt(3.0);
  s_.tank_l = p_.tank_start_l;
  s_.rinse_l = std::min(p_.rinse_start_l, p_.rinse_tank_l);
  s_.valve_position = p_.valve_start;
}

double Model::section_k(unsigned section) const {
  if (!holders_) return k_;
  const uint8_t open = section < kMaxSections ? s_.holder_positions[section] : 0;
  double k = 0.0;
  for (unsigned p = 0; p < kHolderPositions; ++p)
    if (open & (1u << p)) k += holder_k_[p];
  return k;
}

double Model::nozzle_lpm(double p_bar, unsigned section) const {
  return p_bar > 0.0 ? section_k(section) * std::sqrt(p_bar) : 0.0;
}

void Model::fit_holders(const double rated_lpm[kHolderPositions]) {
  holders_ = false;
  for (unsigned p = 0; p < kHolderPositions; ++p) {
    holder_k_[p] = rated_lpm[p] > 0.0 ? rated_lpm[p] / std::sqrt(3.0) : 0.0;
    holders_ = holders_ || holder_k_[p] > 0.0;
  }
}

void Model::set_holder_positions(unsigned section, uint8_t positions) {
  if (section < kMaxSections) s_.holder_positions[section] = uint8_t(positions & 0x0Fu);
}

void Model::step(double dt_s, const Drive& d, const Travel& t, const MachineFaults& f) {
  if (dt_s <= 0.0) return;
  auto share = [](double v) { return std::clamp(v, 0.0, 1.0); };
  s_.time_s += dt_s;
  s_.speed_kmh = std::max(0.0, t.speed_kmh);
  s_.pto_rpm = std::max(0.0, t.pto_rpm);

  // Regulating valve: moves while plus or minus is on, full travel in valve_travel_s.
  if (!f.valve_blocked)
    s_.valve_position = share(s_.valve_position + (share(d.plus) - share(d.minus)) * dt_s / p_.valve_travel_s);

  // Pump speed.
  double speed = share(d.pump);
  // (a hydraulically driven pump's share is its motor's speed: plant_rotation.h)
  if (!p_.pump_on_pwm && !p_.pump_hydraulic) speed *= std::min(s_.pto_rpm / p_.pto_rpm, 1.5);
  if (f.pump_stopped || s_.tank_l <= 0.0) speed = 0.0;
  s_.pump_share = speed;

  // Open nozzles behind the main valve.
  const double main = share(d.main_valve);
  double nozzles = 0.0; // l/min per sqrt(bar) of the open nozzles
  double returns = 0.0; // l/min per sqrt(bar) of the section valves' calibrated returns
  for (unsigned i = 0; i < g_.sections; ++i) {
    // A motor valve runs while one of its outputs is on and stands
    // where it is when both are off; a plain valve follows its output.
    double& v = s_.section_valve[i];
    if (g_.motor_valve[i])
      v = share(v + (share(d.section[i]) - share(d.section_off[i])) * dt_s / p_.section_valve_travel_s);
    else
      v = share(d.section[i]);
    const bool blocked = (f.sections_blocked >> i) & 1u;
    s_.section_open[i] = blocked ? 0.0 : v * main * share(d.units_open[i]);
    nozzles += s_.section_open[i] * g_.nozzles[i] * section_k(i);
    // A three-way valve returns what it does not let through, through a
    // return calibrated to the section's nozzles.
    if (p_.section_returns) returns += (blocked ? 1.0 : 1.0 - v) * main * g_.nozzles[i] * k_;
  }
  if (g_.common_line)
    s_.common_line_valve =
        share(s_.common_line_valve + (share(d.common_on) - share(d.common_off)) * dt_s / p_.section_valve_travel_s);
  // The main valve is a three-way valve: what it does not let through to
  // the boom it sends back to the tank, through a return as wide as the
  // regulating valve's full opening (closing it is opening the bypass).
  const double bypass =
      (1.0 - s_.valve_position) * p_.bypass_lpm_at_1bar * share(d.return_open) + (1.0 - main) * p_.bypass_lpm_at_1bar;
  const double qmax = p_.pump_flow_lpm * speed;
  const double p = balance_pressure(qmax, p_.pump_max_pressure_bar, nozzles + bypass + returns);
  s_.pressure_bar = p;
  s_.boom_bar = main > 0.0 ? p : 0.0;
  s_.pump_lpm = qmax > 0.0 ? qmax * (1.0 - p / p_.pump_max_pressure_bar) : 0.0;
  s_.section_return_lpm = returns * std::sqrt(p);
  s_.return_lpm = (bypass + returns) * std::sqrt(p);

  // Travel, then what each section puts on the field in this step.
  const double metres = s_.speed_kmh / 3.6 * dt_s;
  s_.distance_m += metres;
  double boom = 0.0;
  for (unsigned i = 0; i < g_.sections; ++i) {
    const double q = s_.section_open[i] * g_.nozzles[i] * nozzle_lpm(p, i);
    s_.section_lpm[i] = q;
    boom += q;
    const double litres = q / 60.0 * dt_s;
    s_.section_l[i] += litres;
    s_.applied_l += litres;
    if (q > 0.0) {
      const double m2 = g_.width_m[i] * metres * s_.section_open[i];
      s_.section_m2[i] += m2;
      s_.area_m2 += m2;
    }
  }
  s_.boom_lpm = boom;
  // The recycling panels catch their share of the spray and return it to the tank.
  const double caught = boom / 60.0 * dt_s * p_.recycled_share;
  s_.recycled_l += caught;
  s_.tank_l = std::max(0.0, s_.tank_l - boom / 60.0 * dt_s + caught);

  // Filling: at most up to the tank's capacity.
  s_.fill_lpm = p_.fill_lpm * share(d.fill);
  const double in = std::min(s_.fill_lpm / 60.0 * dt_s, std::max(0.0, p_.tank_volume_l - s_.tank_l));
  s_.tank_l += in;
  s_.filled_l += in;

  // Rinse water: what the rinsing tank holds, at most up to the main tank's capacity.
  const double rinse =
      std::min({p_.rinse_lpm * share(d.rinse) / 60.0 * dt_s, s_.rinse_l, std::max(0.0, p_.tank_volume_l - s_.tank_l)});
  s_.rinse_lpm = dt_s > 0.0 ? rinse / dt_s * 60.0 : 0.0;
  s_.rinse_l -= rinse;
  s_.tank_l += rinse;
  s_.rinsed_l += rinse;
}

} // namespace plant
