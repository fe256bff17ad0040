// The simulated tractor's speeds over the field the simulated sprayer
// drives (the plant's scenario, docs/plant.md): the speed its speed lines
// give at each moment, as the tractor's own two sensors read it, each
// under the scenario's lies and faults of its name: the wheel-based speed
// (tractor_wheel_speed, from the tractor's wheels) and the ground-based
// speed (tractor_ground_speed, from its radar). A broken sensor reads the
// error indicator (peers/tractor.h).
#pragma once

#include <cstdint>
#include <string>

#include "peers/tractor.h"
#include "plant_scenario.h"

namespace tractor_field {

struct Field {
  plant::Scenario scenario;
  plant::LyingReading wheel, ground;
};

// Reads the scenario text at `path`; false with the reason.
bool read(const std::string& path, Field* out, std::string* error);
// The tractor's two speed messages report the field's speed as its
// sensors read it (`f` outlives the tractor's run).
void drive(test::Tractor& tractor, Field* f);
// What each sensor reports at t: mm/s (0..0xFAFF) or test::Tractor::kSpeedError.
uint16_t wheel_speed(Field& f, sim::Nanos t);
uint16_t ground_speed(Field& f, sim::Nanos t);
// The scenario's lines of the tractor's sensors, one a line ("55 s: wheel-based
// speed gain 1.2"), for the tractor's log.
std::string sensor_lines(const Field& f);

} // namespace tractor_field
