// The field's spray targets and what the sprayer's ultrasonic sensors see
// of them, as a pure model, and their wiring from the machine's function
// table:
//
// - rows of plants (or trees) along the travel path: a row's first canopy
//   begins where the nozzle line has travelled `start_m`, each canopy is
//   `plant_m` long, one starts every `spacing_m`, `count` are planted and
//   the ones listed in `missing` are not (gaps); past the last plant lies
//   the headland, where nothing stands;
// - the ultrasonic sensor of conditional input n (COND_INPUT_1..18, 4-20 mA)
//   looks sideways at row n-1 (row 0 when there are fewer rows) from
//   `Cond_Sensors_chain_dist_sens_nozzle[n-1]` cm ahead of the nozzle line;
//   its cone (10 cm wide for the 130 cm type, 20 cm for the 340 and 600 cm
//   types) sees a canopy from half a cone before it to half a cone after
//   it, at `distance_cm`; with nothing in the cone it reads its far end;
//   its current runs from 4 mA at its near end to 20 mA at its far end
//   and follows what it saw its response time ago (92, 172 or 240 ms by
//   type, the selected type of the machine's settings);
// - the valves of the spraying units: actuator n (ACTUATOR_n_ON, an output)
//   sits in the line of the sections whose units name it in one of their
//   spraying areas; a section whose units name wired actuators sprays only
//   through the share of them that is open.
//
// The same inputs give the same readings. The pin side is plant_host.h.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plant_wiring.h"

namespace plant {

constexpr unsigned kSensorInputs = 18, kActuators = 18;

enum : uint16_t {
  FN_COND_INPUT_1 = 636,  // input: ultrasonic sensor n at 636 + n - 1 (analog, 4-20 mA)
  FN_ACTUATOR_1_ON = 273, // output: actuator n at 273 + 2 (n - 1)
};

struct TargetRow {
  double start_m = 0.0;          // travelled distance at which the first canopy begins
  double plant_m = 1.0;          // canopy length along the row
  double spacing_m = 2.0;        // from one canopy's start to the next
  unsigned count = 0;            // plants of the row
  std::vector<unsigned> missing; // indices (0-based) of plants left out
  double distance_cm = 100.0;    // from the sensor to the canopy
};

struct Targets {
  std::vector<TargetRow> rows;
  // The canopies of row `r` as [begin, end) in travelled metres, in order,
  // neighbours that touch merged.
  std::vector<std::pair<double, double>> canopy(unsigned r) const;
  // What a sensor whose cone spans [x - half_m, x + half_m] (travelled
  // metres) sees of row `r`: the canopy's distance in cm, or -1 for nothing.
  double seen_cm(unsigned r, double x_m, double half_m) const;
};

// A sensor type's reach and timing (the selected type of the settings).
struct SensorType {
  double near_cm = 0.0, far_cm = 0.0, cone_cm = 0.0, response_s = 0.0;
  bool known() const { return far_cm > near_cm; }
};
SensorType sensor_type(uint8_t selected); // 1 = 130 cm, 2 = 340 cm, 3 = 600 cm, else unknown

struct TargetWiring {
  Pin sensor[kSensorInputs];
  double ahead_m[kSensorInputs] = {}; // sensor ahead of the nozzle line
  Pin actuator[kActuators];
  uint32_t section_actuators[kMaxSections] = {}; // bit n-1: the section's units name actuator n
  SensorType type;
  bool present = false; // any sensor or actuator wired
};

TargetWiring wire_targets(const Machine& machine, std::vector<std::string>& notes);

// The share of a 4-20 mA range (0 at 4 mA .. 1 at 20 mA) a sensor of
// `type` drives for `seen_cm` (-1: nothing in its cone: its far end).
double sensor_share(const SensorType& type, double seen_cm);

} // namespace plant
