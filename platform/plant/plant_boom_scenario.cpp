// The boom's scenario lines (plant_boom.h): the ground under each part, the
// safety switch and the boom's sensor faults, apart from the boom's model
// and wiring so that a program that reads a scenario without a board (the
// simulated tractor) takes them alone.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "plant_boom.h"

namespace plant {

// Builds up the boom's timed scenario and answers for the ground height at a given moment. Text
// lines go through parse_boom_line into sorted ground points or the list of changes, which
// attach() later schedules one by one, so that list needs no order. Points of equal time keep
// their order of insertion, which makes a step in the ground.
BoomScenario& BoomScenario::ground_point(unsigned part, sim::Nanos at, double m) {
  if (part >= kBoomParts) return *this;
  std::vector<Point>& v = ground[part];
  v.insert(std::upper_bound(v.begin(), v.end(), at, [](sim::Nanos t, const Point& q) { return t < q.at; }), {at, m});
  return *this;
}
BoomScenario& BoomScenario::safety(sim::Nanos at, bool closed) {
  // The fault field is only a filler here: attach() reads it just when the safety flag is false.
  changes.push_back({at, true, BoomFault::HeightLeft, closed});
  return *this;
}
BoomScenario& BoomScenario::fault(sim::Nanos at, BoomFault f, bool on) {
  changes.push_back({at, false, f, on});
  return *this;
}
double BoomScenario::ground_at(unsigned part, sim::Nanos t) const {
  const std::vector<Point>& v = ground[part];
  if (v.empty()) return 0.0;
  if (t <= v.front().at) return v.front().m;
  // With 0 m at 10 s and 0.4 m at 20 s, 15 s gives 0.2 m. The strict comparison skips points of
  // equal time, so the divisor is never zero.
  for (size_t i = 1; i < v.size(); ++i)
    if (t < v[i].at)
      return v[i - 1].m + (v[i].m - v[i - 1].m) * double(t - v[i - 1].at) / double(v[i].at - v[i - 1].at);
  return v.back().m;
}

bool parse_boom_line(const std::string& what, const std::string& arg, sim::Nanos at, BoomScenario* out,
                     std::string* error) {
  static const char* const kGround[kBoomParts] = {"ground_left", "ground_middle", "ground_right"};
  for (unsigned i = 0; i < kBoomParts; ++i) {
    if (what != kGround[i]) continue;
    char* end = nullptr;
    errno = 0;
    const double m = std::strtod(arg.c_str(), &end);
    // An empty text needs its own test, as strtod leaves *end at the terminator there too; *end
    // refuses trailing text such as "0.5m".
    if (arg.empty() || errno || *end || !std::isfinite(m) || m < -5.0 || m > 5.0)
      *error = what + " needs a height -5..5 (m): '" + arg + "'";
    else
      out->ground_point(i, at, m);
    // True even after an error: the line was the boom's. *error is not cleared on success, so the
    // caller passes it in empty.
    return true;
  }
  if (what == "safety") {
    if (arg == "on" || arg == "off")
      out->safety(at, arg == "on");
    else
      *error = "safety is on or off, not '" + arg + "'";
    return true;
  }
  return false;
}

bool boom_fault_named(const std::string& name, BoomFault* out) {
  static const std::pair<const char*, BoomFault> kNames[] = {
      {"height_sensor_left", BoomFault::HeightLeft},    {"height_sensor_middle", BoomFault::HeightMiddle},
      {"height_sensor_right", BoomFault::HeightRight},  {"angle_sensor_left", BoomFault::AngleLeft},
      {"angle_sensor_right", BoomFault::AngleRight},    {"slope_sensor", BoomFault::Slope},
      {"row_sensor_left", BoomFault::RowLeft},          {"row_sensor_right", BoomFault::RowRight},
      {"scissor_sensor_left", BoomFault::ScissorLeft},  {"scissor_sensor_middle", BoomFault::ScissorMiddle},
      {"scissor_sensor_right", BoomFault::ScissorRight}};
  for (const auto& [n, f] : kNames)
    if (name == n) {
      *out = f;
      return true;
    }
  // *out stays untouched for an unknown name.
  return false;
}

} // namespace plant
