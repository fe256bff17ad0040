// Scenarios around the simulated sprayer (plant_scenario.h).
#include "plant_scenario.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "command_line_host.h"

namespace plant {
namespace {

// Builds a scenario, through chained calls or from text, and answers what holds at a given moment.
// The text parser ends in the same calls and lists as code does. Speed, PTO, wind and heading
// points are kept sorted by time because their lookups walk them in order; faults and lies stay in
// the order given, and their lookups search for the latest change. A new point goes behind those
// of the same time, so two points at one moment make a jump.
void insert_sorted(std::vector<Scenario::Point>& v, Scenario::Point p) {
  auto it = std::upper_bound(v.begin(), v.end(), p.at, [](sim::Nanos t, const Scenario::Point& q) { return t < q.at; });
  v.insert(it, p);
}

struct FaultName {
  const char* name;
  Fault fault;
};
// Section and agent faults are not listed because they carry a number; parse_scenario() matches
// them, and the boom's faults, after this table.
constexpr FaultName kFaults[] = {{"pressure_sensor", Fault::PressureSensor},
                                 {"flowmeter", Fault::Flowmeter},
                                 {"wheel_sensor", Fault::WheelSensor},
                                 {"return_flowmeter", Fault::ReturnFlowmeter},
                                 {"tank_level_sensor", Fault::TankLevelSensor},
                                 {"pump", Fault::Pump},
                                 {"valve", Fault::Valve},
                                 {"foam", Fault::Foam},
                                 {"tractor_wheel_speed", Fault::TractorWheelSpeed},
                                 {"tractor_ground_speed", Fault::TractorGroundSpeed}};

struct PartName {
  const char* name;
  LyingPart part;
  bool analog; // a switch only sticks
};
constexpr PartName kLyingPartNames[] = {{"angle_sensor_left", LyingPart::AngleLeft, true},
                                        {"angle_sensor_right", LyingPart::AngleRight, true},
                                        {"fold_switch_left", LyingPart::FoldSwitchLeft, false},
                                        {"fold_switch_right", LyingPart::FoldSwitchRight, false},
                                        {"fan_speed_sensor", LyingPart::FanSpeed, true}};

// Null for an unknown name; otherwise a pointer into the constant table, so it stays valid.
const PartName* lying_part(const std::string& name) {
  for (const PartName& n : kLyingPartNames)
    if (name == n.name) return &n;
  return nullptr;
}

} // namespace

Scenario& Scenario::speed(sim::Nanos at, double kmh) {
  insert_sorted(speed_kmh, {at, kmh});
  return *this;
}
Scenario& Scenario::pto(sim::Nanos at, double rpm) {
  insert_sorted(pto_rpm, {at, rpm});
  return *this;
}
// Appended unsorted, since broken_at() picks the latest change itself. For Fault::Agent, `section`
// carries the agent's number.
Scenario& Scenario::fault(sim::Nanos at, Fault f, bool on, unsigned section) {
  faults.push_back({at, f, section, on});
  return *this;
}
Scenario& Scenario::hook(sim::Nanos at, std::function<void()> fn) {
  hooks.push_back({at, std::move(fn)});
  return *this;
}
Scenario& Scenario::lie(sim::Nanos at, Fault sensor, Lie l) {
  lies.push_back({at, sensor, l});
  return *this;
}

Scenario& Scenario::lie(sim::Nanos at, LyingPart part, Lie l) {
  part_lies.push_back({at, part, l});
  return *this;
}
Scenario& Scenario::fan(sim::Nanos at, unsigned n, double share) {
  fan_shares.push_back({at, n, share});
  return *this;
}

// The faults that name a sensor with a reading to falsify. parse_lie() refuses the others, and a
// clear line adds a truthful lie for these alone.
bool may_lie(Fault sensor) {
  return sensor == Fault::PressureSensor || sensor == Fault::Flowmeter || sensor == Fault::WheelSensor ||
         sensor == Fault::ReturnFlowmeter || sensor == Fault::TankLevelSensor || sensor == Fault::TractorWheelSpeed ||
         sensor == Fault::TractorGroundSpeed;
}

double LyingReading::read(const Lie& lie, double truth, sim::Nanos since) {
  if (lie.stuck) {
    // Freezes the truth of the first read under this lie, not the truth at the moment it began.
    // `since` identifies the lie: a second stuck lie with a later start takes a fresh value.
    if (!holding_ || since != since_) held_ = truth;
    holding_ = true;
    since_ = since;
    return held_;
  }
  // Forgets the frozen value, so a later stuck lie latches anew. With gain 1.1 and offset 0.2 a
  // truth of 3.0 reads 3.5.
  holding_ = false;
  return lie.gain * truth + lie.offset;
}

// (the lines in their order: of two at one moment the later holds)
Lie lie_at(const Scenario& s, Fault sensor, sim::Nanos t, sim::Nanos* since) {
  // A change replaces the whole lie and does not add to it: gain at 5 s and offset at 8 s leave
  // just the offset at 9 s, with *since at 8 s. Before the first change the default lie holds and
  // *since is 0.
  Lie l;
  sim::Nanos latest = 0;
  for (const Scenario::LieChange& c : s.lies)
    if (c.sensor == sensor && c.at <= t && c.at >= latest) l = c.lie, latest = c.at;
  if (since) *since = latest;
  return l;
}

// Compares the fault but not its section number, so it answers for faults that have no number.
// Without a change up to t the fault is off.
bool broken_at(const Scenario& s, Fault sensor, sim::Nanos t) {
  bool on = false;
  sim::Nanos latest = 0;
  for (const Scenario::FaultChange& c : s.faults)
    if (c.fault == sensor && c.at <= t && c.at >= latest) on = c.on, latest = c.at;
  return on;
}

namespace {

// The value of points linear between them, held before the first and after
// the last; `otherwise` without points.
double linear_at(const std::vector<Scenario::Point>& v, sim::Nanos t, double otherwise) {
  if (v.empty()) return otherwise;
  if (t <= v.front().at) return v.front().value;
  for (size_t i = 1; i < v.size(); ++i) {
    const Scenario::Point &a = v[i - 1], &b = v[i];
    // Here a.at <= t < b.at, so the divisor is above zero even when the list has two points at one
    // time. Points of 4 at 10 s and 8 at 20 s give 6 at 15 s.
    if (t < b.at) return a.value + (b.value - a.value) * double(t - a.at) / double(b.at - a.at);
  }
  return v.back().value;
}

// fmod keeps the sign of its argument, so a negative remainder is moved up one turn: -90 becomes
// 270, and 720 becomes 0.
double within_circle(double deg) {
  const double d = std::fmod(deg, 360.0);
  return d < 0.0 ? d + 360.0 : d;
}

} // namespace

double Scenario::speed_at(sim::Nanos t) const { return linear_at(speed_kmh, t, 0.0); }

Scenario& Scenario::wind(sim::Nanos at, double mps, double from_deg) {
  insert_sorted(wind_mps, {at, mps});
  insert_sorted(wind_dir_deg, {at, from_deg});
  return *this;
}
Scenario& Scenario::heading(sim::Nanos at, double deg) {
  insert_sorted(heading_deg, {at, deg});
  return *this;
}
double Scenario::wind_at(sim::Nanos t) const { return linear_at(wind_mps, t, 0.0); }
// Interpolates first and wraps afterwards: 350 to 370 turns through 0 over 20 degrees, while 350
// to 10 runs back through 180. The parser's range up to 720 leaves room for the first form.
double Scenario::wind_dir_at(sim::Nanos t) const { return within_circle(linear_at(wind_dir_deg, t, 0.0)); }
double Scenario::heading_at(sim::Nanos t) const {
  // A point without a heading holds until the next point (no line to or from it).
  for (size_t i = heading_deg.size(); i-- > 0;)
    if (heading_deg[i].at <= t) {
      // A negative value marks "no heading"; callers get exactly -1.
      if (heading_deg[i].value < 0.0) return -1.0;
      // Interpolating towards the -1 of a point without heading would swing the machine round.
      // With 90 at 0 s and none at 10 s, 5 s still gives 90.
      if (i + 1 < heading_deg.size() && heading_deg[i + 1].value < 0.0) return within_circle(heading_deg[i].value);
      break;
    }
  // Reached between two real headings, after the last one, before the first point (whose value
  // then holds already) and without points, where -1 comes back.
  const double h = linear_at(heading_deg, t, -1.0);
  return h < 0.0 ? -1.0 : within_circle(h);
}

// A step function, unlike the speed: 500 at 10 s and 540 at 20 s give 500 at 15 s. `otherwise`
// holds until the first point.
double Scenario::pto_at(sim::Nanos t, double otherwise) const {
  double v = otherwise;
  for (const Point& p : pto_rpm)
    if (p.at <= t) v = p.value;
  return v;
}

namespace {

// A finite number from `text` within [lo, hi].
bool number_in(const std::string& text, double lo, double hi, double* out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // errno catches values out of double's range, *end trailing characters such as "5x", and
  // isfinite the "inf" and "nan" that strtod accepts. *out is written only on success.
  if (text.empty() || errno || *end || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The fields of a row line: key=value words (start, plant, spacing, count,
// missing, distance); a row stands on the field from the start (0s).
bool parse_row(std::istringstream& words, sim::Nanos at, TargetRow* row, std::string* why) {
  if (at != 0) {
    *why = "a row stands on the field from the start: give it at 0s";
    return false;
  }
  std::string word;
  // Collected here and checked after the loop, because count may follow missing on the line.
  std::vector<unsigned> missing;
  bool count_given = false;
  while (words >> word) {
    const size_t eq = word.find('=');
    // A word without '=' becomes a key with an empty value, which each branch below refuses.
    const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
    double v = 0.0;
    // Key and value are tested together, so a known key with a bad value also falls through to the
    // last branch and its message.
    if (key == "start" && number_in(value, 0.0, 100000.0, &v)) {
      row->start_m = v;
    } else if (key == "plant" && number_in(value, 0.01, 1000.0, &v)) {
      row->plant_m = v;
    } else if (key == "spacing" && number_in(value, 0.01, 1000.0, &v)) {
      row->spacing_m = v;
    } else if (key == "count" && number_in(value, 0.0, 100000.0, &v) && v == std::floor(v)) {
      row->count = unsigned(v);
      count_given = true;
    } else if (key == "distance" && number_in(value, 1.0, 1000.0, &v)) {
      row->distance_cm = v;
    } else if (key == "missing" && !value.empty()) {
      std::istringstream list(value);
      std::string item;
      // An empty item, as in "1,,2", fails number_in; a trailing comma yields no further item and
      // passes.
      while (std::getline(list, item, ',')) {
        if (!number_in(item, 0.0, 100000.0, &v) || v != std::floor(v)) {
          *why = "row: missing takes plant indices from 0, separated by commas: '" + value + "'";
          return false;
        }
        missing.push_back(unsigned(v));
      }
    } else {
      *why = "row: '" + word +
             "' is not one of start=M, plant=M, spacing=M (0.01..1000), count=N, missing=I,J,.., distance=CM (1..1000)";
      return false;
    }
  }
  if (!count_given) {
    *why = "row: give its count=N of plants";
    return false;
  }
  // Indices count from 0: with count=5 the plants are 0 to 4, and with count=0 any missing index
  // is refused.
  for (unsigned i : missing)
    if (i >= row->count) {
      *why = "row: missing plant " + std::to_string(i) + " beyond its " + std::to_string(row->count) + " plants";
      return false;
    }
  row->missing = std::move(missing);
  return true;
}

// A lie line's words after `lie`: the sensor, then `gain G`, `offset O`
// or `stuck`.
bool parse_lie(std::istringstream& words, sim::Nanos at, Scenario* out, std::string* why) {
  std::string sensor, kind, value, extra;
  // Words that are not there leave their strings empty, which is how `stuck`, the kind without a
  // value, is told from the others.
  words >> sensor >> kind >> value;
  const FaultName* f = nullptr;
  // Faults that may not lie are left out, so `lie pump stuck` is answered with "no such sensor".
  for (const FaultName& n : kFaults)
    if (sensor == n.name && may_lie(n.fault)) f = &n;
  const PartName* part = lying_part(sensor);
  if (!f && !part) {
    *why = "lie: no such sensor '" + sensor +
           "' (pressure_sensor, flowmeter, wheel_sensor, return_flowmeter, tank_level_sensor, tractor_wheel_speed, "
           "tractor_ground_speed, angle_sensor_left, angle_sensor_right, fold_switch_left, fold_switch_right, "
           "fan_speed_sensor)";
    return false;
  }
  Lie l;
  double v = 0.0;
  // `stuck` followed by a value does not match here and ends in one of the error branches below.
  if (kind == "stuck" && value.empty()) {
    l.stuck = true;
  } else if (part && !part->analog) {
    *why = "lie " + sensor + ": a switch only sticks (stuck), not '" + kind + (value.empty() ? "" : " " + value) + "'";
    return false;
  } else if (kind == "gain" && number_in(value, 0.0, 100.0, &v)) {
    l.gain = v;
  } else if (kind == "offset" && number_in(value, -10000.0, 10000.0, &v)) {
    l.offset = v;
  } else {
    *why = "lie " + sensor + ": expected gain G (0..100), offset O (in the sensor's quantity) or stuck, not '" + kind +
           (value.empty() ? "" : " " + value) + "'";
    return false;
  }
  if (words >> extra) {
    *why = "unexpected '" + extra + "'";
    return false;
  }
  if (part)
    out->lie(at, part->part, l);
  else
    out->lie(at, f->fault, l);
  return true;
}

// A fan line's words after `fan`: the fan (1 or 2) and the share of its
// drive's speed it turns at (0..1).
bool parse_fan(std::istringstream& words, sim::Nanos at, Scenario* out, std::string* why) {
  std::string fan, share, extra;
  words >> fan >> share;
  double v = 0.0;
  if ((fan != "1" && fan != "2") || !number_in(share, 0.0, 1.0, &v)) {
    *why = "fan needs the fan (1 or 2) and the share of its speed it turns at (0..1): '" + fan + " " + share + "'";
    return false;
  }
  if (words >> extra) {
    *why = "unexpected '" + extra + "'";
    return false;
  }
  // The fan's number stays 1-based, as written on the line.
  out->fan(at, unsigned(fan[0] - '0'), v);
  return true;
}

} // namespace

// Stops at the first bad line. *out is emptied at the start and filled line by line, so after a
// false it holds the lines before the bad one; `error` may be null.
bool parse_scenario(const std::string& text, Scenario* out, std::string* error) {
  *out = Scenario{};
  std::istringstream in(text);
  std::string raw;
  unsigned line = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(line) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    ++line;
    const size_t hash = raw.find('#');
    std::istringstream words(hash == std::string::npos ? raw : raw.substr(0, hash));
    std::string when, what, arg, extra;
    // Blank and comment-only lines are skipped but already counted, so the number in an error
    // matches the text.
    if (!(words >> when)) continue;
    words >> what;
    sim::Nanos at = 0;
    std::string why;
    if (!cli::parse_duration(when.c_str(), 0, cli::kMaxDuration, &at, &why)) return fail(why);
    // lie, fan and row lines have their own word counts and must branch off before the single
    // argument is read; their parsers refuse surplus words themselves.
    if (what == "lie") {
      if (!parse_lie(words, at, out, &why)) return fail(why);
      continue;
    }
    if (what == "fan") {
      if (!parse_fan(words, at, out, &why)) return fail(why);
      continue;
    }
    if (what == "row") {
      TargetRow row;
      if (!parse_row(words, at, &row, &why)) return fail(why);
      out->targets.rows.push_back(std::move(row));
      continue;
    }
    words >> arg;
    if (words >> extra) return fail("unexpected '" + extra + "'");
    if (what == "speed" || what == "pto") {
      char* end = nullptr;
      errno = 0;
      const double v = std::strtod(arg.c_str(), &end);
      if (arg.empty() || errno || *end || !std::isfinite(v) || v < 0 || v > (what == "speed" ? 100.0 : 3000.0))
        return fail(what + " needs a number " + (what == "speed" ? "0..100 (km/h)" : "0..3000 (1/min)") + ": '" + arg +
                    "'");
      if (what == "speed")
        out->speed(at, v);
      else
        out->pto(at, v);
      continue;
    }
    if (what == "fault" || what == "clear") {
      const bool on = what == "fault";
      bool found = false;
      for (const FaultName& f : kFaults)
        if (arg == f.name) {
          out->fault(at, f.fault, on);
          // A clear line ends both the fault and a lie of the same sensor.
          if (!on && may_lie(f.fault)) out->lie(at, f.fault, Lie{}); // the truth again
          found = true;
        }
      if (!found && arg.rfind("section_", 0) == 0) {
        char* end = nullptr;
        const long n = std::strtol(arg.c_str() + 8, &end, 10);
        // A bare "section_" converts to 0 and is refused by the range, "section_3x" by its
        // leftover characters. The number passed on is 1-based.
        if (*end || n < 1 || n > 18) return fail("no such section: " + arg + " (section_1..section_18)");
        out->fault(at, Fault::Section, on, unsigned(n));
        found = true;
      }
      if (!found && (arg == "agent_1" || arg == "agent_2")) {
        out->fault(at, Fault::Agent, on, unsigned(arg[6] - '0'));
        found = true;
      }
      BoomFault boom_fault;
      if (!found && boom_fault_named(arg, &boom_fault)) {
        out->boom.fault(at, boom_fault, on);
        found = true;
      }
      // clear is accepted for each lying part, as it must end the lie; fault is accepted for one
      // only if a lookup above already knew the name.
      if (const PartName* part = lying_part(arg); part && (found || !on)) {
        if (!on) out->lie(at, part->part, Lie{}); // the truth again
        found = true;
      }
      if (!found) return fail("no such fault: '" + arg + "'");
      continue;
    }
    if (what == "wind") {
      // "3@90" is 3 m/s from 90 degrees; without the '@' the line is refused.
      const size_t sep = arg.find('@');
      double mps = 0.0, deg = 0.0;
      if (sep == std::string::npos || !number_in(arg.substr(0, sep), 0.0, 100.0, &mps) ||
          !number_in(arg.substr(sep + 1), 0.0, 720.0, &deg))
        return fail("wind needs M_S@DEGREES, 0..100 m/s from 0..720 degrees off the heading: '" + arg + "'");
      out->wind(at, mps, deg);
      continue;
    }
    if (what == "heading") {
      // `none` keeps the -1 that heading_at() takes as no heading.
      double deg = -1.0;
      if (arg != "none" && !number_in(arg, 0.0, 720.0, &deg))
        return fail("heading needs 0..720 degrees or none: '" + arg + "'");
      out->heading(at, deg);
      continue;
    }
    // True means that the line's first word was recognised, not that the line was good: a filled
    // `why` still makes it an error. False leads to the general message below.
    if (parse_boom_line(what, arg, at, &out->boom, &why)) {
      if (!why.empty()) return fail(why);
      continue;
    }
    return fail("expected speed, pto, fault, clear, lie, ground_left, ground_middle, ground_right, safety, row, "
                "wind, heading or fan, "
                "not '" +
                what + "'");
  }
  return true;
}

} // namespace plant
