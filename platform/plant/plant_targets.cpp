// The field's spray targets and the ultrasonic sensors (plant_targets.h).
#include "plant_targets.h"

#include <algorithm>
#include <cmath>

namespace plant {

// Models the rows of plants beside the travel path and what a sideways cone sees of them, and ties
// the sensors and actuators to the machine's table. `canopy` and `seen_cm` place plant i at the
// same stretch, from start_m + i * spacing_m for plant_m metres, and both skip the indices in
// `missing`. The distance from `seen_cm` is what `sensor_share` takes, together with the type that
// `wire_targets` stores in the wiring.
std::vector<std::pair<double, double>> Targets::canopy(unsigned r) const {
  std::vector<std::pair<double, double>> out;
  if (r >= rows.size()) return out;
  const TargetRow& row = rows[r];
  for (unsigned i = 0; i < row.count; ++i) {
    if (std::find(row.missing.begin(), row.missing.end(), i) != row.missing.end()) continue;
    const double b = row.start_m + i * row.spacing_m, e = b + row.plant_m;
    // With a plant_m of 1 and a spacing of 0.5, [0, 1) and [0.5, 1.5) become [0, 1.5).
    if (!out.empty() && b <= out.back().second)
      out.back().second = std::max(out.back().second, e);
    else
      out.emplace_back(b, e);
  }
  return out;
}

double Targets::seen_cm(unsigned r, double x, double half) const {
  if (r >= rows.size()) return -1.0;
  const TargetRow& row = rows[r];
  if (row.count == 0 || row.plant_m <= 0.0) return -1.0;
  // Candidate plants around x (a spacing of 0 stacks all plants on the first).
  unsigned first = 0, last = row.count - 1;
  if (row.spacing_m > 0.0) {
    // These bounds may take in a plant too many, and the overlap test in the loop decides. With
    // start 0, plant 1, spacing 2, x 4.2 and half 0.1, lo is 1 and hi is 2; plant 1 [2, 3) fails
    // and plant 2 [4, 5) is seen.
    const double lo = std::floor((x - half - row.start_m - row.plant_m) / row.spacing_m);
    const double hi = std::floor((x + half - row.start_m) / row.spacing_m);
    // Must come before the casts below: a negative hi has no unsigned value.
    if (hi < 0.0 || lo > double(row.count - 1)) return -1.0;
    first = unsigned(std::max(0.0, lo));
    last = unsigned(std::min(double(row.count - 1), hi));
  }
  for (unsigned i = first; i <= last; ++i) {
    if (std::find(row.missing.begin(), row.missing.end(), i) != row.missing.end()) continue;
    const double b = row.start_m + i * row.spacing_m, e = b + row.plant_m;
    if (x + half >= b && x - half < e) return row.distance_cm;
    // Without spacing the plants share one stretch, so the first that is not missing answers for
    // the rest.
    if (row.spacing_m <= 0.0) break;
  }
  return -1.0;
}

SensorType sensor_type(uint8_t selected) {
  switch (selected) {
  case 1:
    return {20.0, 130.0, 10.0, 0.092};
  case 2:
    return {35.0, 340.0, 20.0, 0.172};
  case 3:
    return {35.0, 600.0, 20.0, 0.240};
  default:
    return {};
  }
}

double sensor_share(const SensorType& t, double seen_cm) {
  if (!t.known()) return 1.0;
  const double d = seen_cm < 0.0 ? t.far_cm : seen_cm;
  // For type 1, 75 cm gives (75 - 20) / 110 = 0.5, which is 12 mA.
  return std::clamp((d - t.near_cm) / (t.far_cm - t.near_cm), 0.0, 1.0);
}

TargetWiring wire_targets(const Machine& d, std::vector<std::string>& notes) {
  TargetWiring w;
  w.type = sensor_type(d.condition_sensor_type);
  for (unsigned i = 0; i < kSensorInputs; ++i) {
    w.sensor[i] = wire_input(d, uint16_t(FN_COND_INPUT_1 + i), false, notes);
    const double ahead = d.condition_sensor_ahead_cm[i];
    w.ahead_m[i] = std::isfinite(ahead) && ahead > 0.0 ? ahead / 100.0 : 0.0;
    w.present = w.present || w.sensor[i].wired();
  }
  for (unsigned n = 0; n < kActuators; ++n) {
    w.actuator[n] = wire_output(d, uint16_t(FN_ACTUATOR_1_ON + 2 * n), notes);
    w.present = w.present || w.actuator[n].wired();
  }
  // The units of each section (in order) and the actuators their areas name.
  const unsigned sections = std::min<unsigned>(d.sections, kMaxSections);
  unsigned unit = 0;
  for (unsigned s = 0; s < sections; ++s) {
    // `unit` runs on across sections: with 2 and 3 units, section 0 owns units 0 and 1, section 1
    // owns 2 to 4.
    for (unsigned k = 0; k < d.section_units[s] && unit < kSideUnits; ++k, ++unit)
      for (unsigned a = 0; a < kSideAreas; ++a) {
        const SideArea& r = d.areas[a][unit];
        const unsigned n = r.actuator;
        if (r.distributor != 0 && n >= 1 && n <= kActuators && w.actuator[n - 1].wired())
          w.section_actuators[s] |= 1u << (n - 1);
      }
  }
  return w;
}

} // namespace plant
