// The plant block of a machine description (plant_block.h).
#include "plant_block.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace machine {
namespace {

// Blanks at both ends go, including the carriage return that std::getline leaves on lines ending
// in CR LF. Once a first non-blank is found, the search for the last one must succeed, so only the
// first search needs the npos check.
std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// One numeric setting: the member pointer lets the parser store any of them through the same code.
// It only fits double fields, so the bool settings and the uint32_t seed have their own branches
// in parse_plant_block.
struct Entry {
  const char* name;
  double PlantBlock::*field;
  double lo, hi; // accepted range, both ends included
};
constexpr double kBig = 1e6;
// A new numeric setting needs a row here besides its field, otherwise its line is refused as
// unknown. Names are written without the "plant." prefix.
const Entry kEntries[] = {
    {"tank_volume_l", &PlantBlock::tank_volume_l, 1.0, kBig},
    {"tank_start_l", &PlantBlock::tank_start_l, 0.0, kBig},
    {"pump_flow_lpm", &PlantBlock::pump_flow_lpm, 0.0, 10000.0},
    {"pump_max_pressure_bar", &PlantBlock::pump_max_pressure_bar, 0.1, 200.0},
    {"pto_rpm", &PlantBlock::pto_rpm, 1.0, 10000.0},
    {"nozzle_rated_lpm", &PlantBlock::nozzle_rated_lpm, 0.001, 100.0},
    {"valve_travel_s", &PlantBlock::valve_travel_s, 0.1, 600.0},
    {"section_valve_travel_s", &PlantBlock::section_valve_travel_s, 0.1, 60.0},
    {"valve_start", &PlantBlock::valve_start, 0.0, 1.0},
    {"bypass_lpm_at_1bar", &PlantBlock::bypass_lpm_at_1bar, 0.0, 10000.0},
    {"pressure_sensor_max_bar", &PlantBlock::pressure_sensor_max_bar, 0.1, 1000.0},
    {"return_pulses_per_litre", &PlantBlock::return_pulses_per_litre, 0.001, 1e5},
    {"pressure_noise_bar", &PlantBlock::pressure_noise_bar, 0.0, 100.0},
    {"fill_lpm", &PlantBlock::fill_lpm, 0.0, 10000.0},
    {"rinse_tank_l", &PlantBlock::rinse_tank_l, 0.0, kBig},
    {"rinse_start_l", &PlantBlock::rinse_start_l, 0.0, kBig},
    {"rinse_lpm", &PlantBlock::rinse_lpm, 0.0, 10000.0},
    {"level_sensor_l_per_unit", &PlantBlock::level_sensor_l_per_unit, 0.0, 1000.0},
    {"weather_station", &PlantBlock::weather_station, 0.0, 1.0},
    {"pump_rpm", &PlantBlock::pump_rpm, 1.0, 10000.0},
    {"hydraulic_rpm_max", &PlantBlock::hydraulic_rpm_max, 1.0, 20000.0},
    {"hydraulic_dead_duty", &PlantBlock::hydraulic_dead_duty, 0.0, 0.95},
    {"hydraulic_time_s", &PlantBlock::hydraulic_time_s, 0.01, 60.0},
    {"fans", &PlantBlock::fans, 0.0, 2.0},
    {"fan_rpm_max", &PlantBlock::fan_rpm_max, 1.0, 20000.0},
    {"fan_time_s", &PlantBlock::fan_time_s, 0.01, 60.0},
    {"foam_bar", &PlantBlock::foam_bar, 0.0, 100.0},
    {"foam_hz_per_bar", &PlantBlock::foam_hz_per_bar, 0.001, 1000.0},
    {"recycled_share", &PlantBlock::recycled_share, 0.0, 0.95},
    {"agent_lpm", &PlantBlock::agent_lpm, 0.0, 100.0},
    {"agent_pulses_per_litre", &PlantBlock::agent_pulses_per_litre, 0.001, 1e5},
    {"tunnel_angle_pct", &PlantBlock::tunnel_angle_pct, 0.0, 100.0},
    {"increase_return_share", &PlantBlock::increase_return_share, 0.0, 1.0},
    {"boom_fold_travel_s", &PlantBlock::boom_fold_travel_s, 0.1, 600.0},
    {"boom_lift_speed_mps", &PlantBlock::boom_lift_speed_mps, 0.001, 10.0},
    {"boom_centre_speed_mps", &PlantBlock::boom_centre_speed_mps, 0.001, 10.0},
    {"boom_start_height_m", &PlantBlock::boom_start_height_m, 0.0, 5.0},
    {"boom_height_sensor_range_m", &PlantBlock::boom_height_sensor_range_m, 0.1, 20.0},
    {"boom_tilt_travel_s", &PlantBlock::boom_tilt_travel_s, 0.1, 600.0},
    {"boom_slope_travel_s", &PlantBlock::boom_slope_travel_s, 0.1, 600.0},
    {"boom_slope_height_m", &PlantBlock::boom_slope_height_m, 0.0, 5.0},
    {"boom_lock_travel_s", &PlantBlock::boom_lock_travel_s, 0.1, 600.0},
    {"boom_lock_start", &PlantBlock::boom_lock_start, 0.0, 1.0},
    {"boom_coil_ohm", &PlantBlock::boom_coil_ohm, 0.1, 1000.0},
    {"boom_valve_threshold_ma", &PlantBlock::boom_valve_threshold_ma, 0.0, 10000.0},
    {"boom_valve_full_ma", &PlantBlock::boom_valve_full_ma, 1.0, 10000.0},
};

// Cuts at the first '#' outside double quotes: "plant.fans = 2  # two" becomes "plant.fans = 2",
// while a '#' inside quotes stays. A quote mark toggles the state; there is no escape for it.
std::string strip_comment(const std::string& raw) {
  bool quoted = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '"') quoted = !quoted;
    if (raw[i] == '#' && !quoted) return trim(raw.substr(0, i));
  }
  return trim(raw);
}

bool number(const std::string& text, double* v) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so a stale value would reject a good
  // number.
  errno = 0;
  *v = std::strtod(text.c_str(), &end);
  // The whole text must be consumed: "12 l" stops at the blank and fails. 1e999 fails through
  // errno; "inf" and "nan", which strtod accepts, fail as not finite, so the range comparisons
  // later never meet a NaN.
  return !errno && *end == '\0' && std::isfinite(*v);
}

} // namespace

// With start position 0, rfind can match only at the very beginning, so leading blanks must
// already be gone.
bool is_plant_line(const std::string& line) { return line.rfind("plant.", 0) == 0; }

bool parse_plant_block(const std::string& text, PlantBlock& out, std::string* error) {
  // Settings of an earlier parse don't survive. After a failure the lines accepted so far remain
  // in `out`.
  out = PlantBlock{};
  std::istringstream in(text);
  std::string raw;
  unsigned line = 0;
  // Captures the line counter by reference, so the message names the line being read; skipped
  // lines count too. Returning false lets callers write `return fail(...)`.
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(line) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    ++line;
    const std::string l = strip_comment(raw);
    if (!is_plant_line(l)) continue;
    const size_t eq = l.find('=');
    if (eq == std::string::npos) return fail("expected plant.name = value");
    // 6 is the length of "plant."; the prefix holds no '=', so eq is at least 6 and the length
    // can't wrap.
    const std::string name = trim(l.substr(6, eq - 6)), value = trim(l.substr(eq + 1));
    if (name == "pump_drive") {
      if (value != "pto" && value != "pwm" && value != "hydraulic")
        return fail("plant.pump_drive is pto, pwm or hydraulic, not " + value);
      // Both flags are written each time, so a later pump_drive line fully replaces an earlier
      // one; pto is the state with both false.
      out.pump_on_pwm = value == "pwm";
      out.pump_hydraulic = value == "hydraulic";
      continue;
    }
    if (name == "fan_drive") {
      if (value != "fan" && value != "rpm_regulation")
        return fail("plant.fan_drive is fan or rpm_regulation, not " + value);
      out.fan_on_rpm_regulation = value == "rpm_regulation";
      continue;
    }
    if (name == "section_valves") {
      if (value != "two_way" && value != "three_way")
        return fail("plant.section_valves is two_way or three_way, not " + value);
      out.section_returns = value == "three_way";
      continue;
    }
    if (name == "pressure_sensor_line") {
      if (value != "boom" && value != "pump") return fail("plant.pressure_sensor_line is boom or pump, not " + value);
      out.pressure_sensor_on_pump_line = value == "pump";
      continue;
    }
    if (name == "pto_source") {
      if (value != "tractor" && value != "scenario")
        return fail("plant.pto_source is tractor or scenario, not " + value);
      out.pto_from_tractor = value == "tractor";
      continue;
    }
    double v = 0;
    if (name == "seed") {
      // The range is tested before the cast below, since converting an out-of-range double to
      // uint32_t is undefined. A double holds every whole number up to 4294967295 exactly.
      if (!number(value, &v) || v < 0 || v > 4294967295.0 || v != std::floor(v))
        return fail("plant.seed must be a whole number 0..4294967295: " + value);
      out.seed = uint32_t(v);
      continue;
    }
    const Entry* e = nullptr;
    for (const Entry& c : kEntries)
      if (name == c.name) e = &c;
    if (!e) return fail("the plant has no setting " + name);
    if (!number(value, &v)) return fail("not a number: " + value);
    if (v < e->lo || v > e->hi) {
      // A stream prints the limits briefly, 0.001 rather than the 0.001000 of std::to_string.
      std::ostringstream why;
      why << "plant." << name << " must lie in " << e->lo << ".." << e->hi << ": " << value;
      return fail(why.str());
    }
    out.*(e->field) = v;
  }
  // The table's range 0..2 lets 1.5 through; this leaves just the whole numbers.
  if (out.fans != std::floor(out.fans)) {
    if (error) *error = "plant.fans is 0, 1 or 2";
    return false;
  }
  // Relations between settings wait until all lines are read, because the lines may come in any
  // order. Defaults count as well: a description giving only tank_volume_l = 2000 fails against
  // the default start of 2500.
  if (out.tank_start_l > out.tank_volume_l) {
    if (error) *error = "plant.tank_start_l is more than plant.tank_volume_l";
    return false;
  }
  // Equal currents are refused too, so the valve's opening range always has a width above zero.
  if (out.boom_valve_full_ma <= out.boom_valve_threshold_ma) {
    if (error) *error = "plant.boom_valve_full_ma is not above plant.boom_valve_threshold_ma";
    return false;
  }
  return true;
}

} // namespace machine
