// The simulated tractor's speeds over the plant's scenario (tractor_field.h).
#include "tractor_field.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "peers/tractor.h"

namespace tractor_field {
namespace {

// A fault takes precedence over a lie: a broken sensor returns the error value before its reading
// `r` is consulted. Otherwise the scenario's true speed passes through the lie in force at t.
uint16_t reported(const plant::Scenario& s, plant::Fault sensor, plant::LyingReading& r, sim::Nanos t) {
  if (plant::broken_at(s, sensor, t)) return test::Tractor::kSpeedError;
  sim::Nanos since = 0;
  const plant::Lie lie = plant::lie_at(s, sensor, t, &since);
  const double kmh = r.read(lie, s.speed_at(t), since);
  // From km/h to whole mm/s: 9 km/h gives 2500.
  const double mm_s = std::round(kmh / 3.6 * 1000.0);
  constexpr double kLargest = 0xFAFF; // ISO 11783-7: 64.255 m/s
  // Limited before the cast, because converting a double outside uint16_t's range is undefined. A
  // negative reading becomes 0, and 300 km/h (83333 mm/s) becomes 64255.
  return uint16_t(mm_s <= 0.0 ? 0.0 : mm_s > kLargest ? kLargest : mm_s);
}

// Every fault but the wheel sensor's is named ground-based, so callers filter with tractor_sensor
// first.
const char* name_of(plant::Fault f) {
  return f == plant::Fault::TractorWheelSpeed ? "wheel-based speed" : "ground-based speed";
}

bool tractor_sensor(plant::Fault f) {
  return f == plant::Fault::TractorWheelSpeed || f == plant::Fault::TractorGroundSpeed;
}

} // namespace

bool read(const std::string& path, Field* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string why;
  if (!plant::parse_scenario(text.str(), &out->scenario, &why)) {
    *error = path + ": " + why;
    return false;
  }
  return true;
}

// The profiles keep the pointer, not a copy, so each call works on the caller's Field and its two
// readings.
void drive(test::Tractor& tractor, Field* f) {
  tractor.set_wheel_speed_profile([f](sim::Nanos t) { return wheel_speed(*f, t); });
  tractor.set_ground_speed_profile([f](sim::Nanos t) { return ground_speed(*f, t); });
}

uint16_t wheel_speed(Field& f, sim::Nanos t) {
  return reported(f.scenario, plant::Fault::TractorWheelSpeed, f.wheel, t);
}
uint16_t ground_speed(Field& f, sim::Nanos t) {
  return reported(f.scenario, plant::Fault::TractorGroundSpeed, f.ground, t);
}

// Faults come first, then lies, so the times may step back between the two groups. The result is
// empty when neither sensor has a change.
std::string sensor_lines(const Field& f) {
  std::string lines;
  char line[160];
  for (const plant::Scenario::FaultChange& c : f.scenario.faults)
    if (tractor_sensor(c.fault)) {
      std::snprintf(line, sizeof line, "%.1f s: %s %s\n", double(c.at) / double(sim::kSecond), name_of(c.fault),
                    c.on ? "broken (errors sent)" : "repaired");
      lines += line;
    }
  for (const plant::Scenario::LieChange& c : f.scenario.lies)
    if (tractor_sensor(c.sensor)) {
      // Gain and offset are printed only for a lie neither truthful nor stuck: gain 1.2 with
      // offset 0 at 55 s ends in "x1.2 +0 km/h".
      if (c.lie.truthful())
        std::snprintf(line, sizeof line, "%.1f s: %s reads true\n", double(c.at) / double(sim::kSecond),
                      name_of(c.sensor));
      else if (c.lie.stuck)
        std::snprintf(line, sizeof line, "%.1f s: %s stuck\n", double(c.at) / double(sim::kSecond), name_of(c.sensor));
      else
        std::snprintf(line, sizeof line, "%.1f s: %s x%.3g %+.3g km/h\n", double(c.at) / double(sim::kSecond),
                      name_of(c.sensor), c.lie.gain, c.lie.offset);
      lines += line;
    }
  return lines;
}

} // namespace tractor_field
