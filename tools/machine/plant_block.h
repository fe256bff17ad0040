// The plant block of a machine description: what the simulated sprayer
// (platform/plant/) needs to know of the machine beyond what the firmware
// stores in its settings record. Lines of the form
//
//   plant.tank_volume_l = 3000      # comment
//
// anywhere in the description; the settings record's parser skips them and
// this one reads only them. Every error names its line; a name missing
// from the description keeps its default below.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

struct PlantBlock {
  double tank_volume_l = 3000.0;             // l, the tank's capacity
  double tank_start_l = 2500.0;              // l in the tank at the start
  double pump_flow_lpm = 250.0;              // l/min delivered at 0 bar and full speed
  double pump_max_pressure_bar = 20.0;       // bar at which the pump's delivery falls to 0 (linear curve)
  double pto_rpm = 540.0;                    // 1/min, PTO speed at which the pump runs at full speed
  bool pump_on_pwm = false;                  // the pump's speed is the duty of its output, not the PTO
  double nozzle_rated_lpm = 1.2;             // l/min of one nozzle at 3 bar
  double valve_travel_s = 7.0;               // s, full travel of the regulating valve
  double section_valve_travel_s = 2.0;       // s, full run of a two-wire (motor) section valve
  bool section_returns = false;              // section_valves = three_way: calibrated returns (docs/plant.md)
  double valve_start = 0.5;                  // regulating valve position at the start, 0 (all back to the tank) .. 1
  double bypass_lpm_at_1bar = 120.0;         // l/min the regulating valve returns to the tank fully open at 1 bar
  double pressure_sensor_max_bar = 25.0;     // bar at 20 mA (or at the top of a voltage range)
  bool pressure_sensor_on_pump_line = false; // pressure_sensor_line = pump: before the main valve, not the boom's
  double return_pulses_per_litre = 600.0;    // pulses/l of the return flowmeter
  double pressure_noise_bar = 0.0;           // bar, uniform noise on the pressure sensor (seeded)
  double fill_lpm = 200.0;                   // l/min the filling line delivers while its valve or pump is open
  double rinse_tank_l = 300.0;               // l, the rinsing tank's capacity
  double rinse_start_l = 300.0;              // l in the rinsing tank at the start
  double rinse_lpm = 60.0;                   // l/min of rinse water into the main tank while a rinsing valve is open
  uint32_t seed = 1;                         // seed of the plant's noise
  // A CAN level sensor on the tank (implement bus, address 0x96, sensor id 0): litres of the tank per unit of
  // its level; 0: no such sensor.
  double level_sensor_l_per_unit = 0.0;
  // A weather station on the ISOBUS (1; 0: none) that reports the scenario's wind and heading as a
  // boom-feature flap system asks for them (peers/weather_station.h), the maker's own.
  double weather_station = 0.0;
  // Pumps, fans, PTO, foam marker, agents, pressure increase, air tunnel (platform/plant/plant_rotation.h).
  bool pump_hydraulic = false;        // pump_drive = hydraulic: a hydraulic motor on RPM_REGULATION turns the pump
  double pump_rpm = 540.0;            // 1/min of the pump at its full speed share
  double hydraulic_rpm_max = 800.0;   // 1/min of a hydraulic motor (pump or fan) at full duty
  double hydraulic_dead_duty = 0.2;   // duty up to which a hydraulic motor stands
  double hydraulic_time_s = 1.0;      // s, time constant of a hydraulic pump motor's speed
  double fans = 0.0;                  // fans of the air assistance: 0, 1 or 2
  bool fan_on_rpm_regulation = false; // fan_drive = rpm_regulation: the fans' motor valve is RPM_REGULATION, else FAN
  double fan_rpm_max = 3000.0;        // 1/min of a fan at full drive
  double fan_time_s = 2.0;            // s, time constant of a fan's speed
  bool pto_from_tractor = true;       // the PTO turns as the tractor's rear PTO messages say (else the scenario)
  double foam_bar = 0.0;              // bar of the foam marker's pressure (0: no foam marker)
  double foam_hz_per_bar = 10.0;      // Hz of the foam pressure sensor per bar
  double recycled_share = 0.0;        // share of the boom's flow the recycling panels catch back into the tank
  double agent_lpm = 0.5;             // l/min of an agent's dosing pump while its output is on
  double agent_pulses_per_litre = 1000.0;
  double tunnel_angle_pct = 50.0;     // percent of the air tunnel's travel
  double increase_return_share = 0.3; // share of the regulating valve's return left open by the pressure increase
  // The boom (plant_boom.h): used only by a machine that wires boom parts.
  double boom_fold_travel_s = 12.0;        // s, an arm's full fold travel with its valve fully open
  double boom_lift_speed_mps = 0.15;       // m/s of an arm's height cylinder
  double boom_centre_speed_mps = 0.10;     // m/s of the centre's lift
  double boom_start_height_m = 0.8;        // m, the centre's height above the reference ground at the start
  double boom_height_sensor_range_m = 3.0; // m over the height sensors' span (10 % .. 90 % of their range)
  double boom_tilt_travel_s = 3.0;         // s, a wing's tilt from level to tilted down
  double boom_slope_travel_s = 6.0;        // s, the slope from one end stop to the other
  double boom_slope_height_m = 0.5;        // m an arm tip rises or falls at a slope end stop
  double boom_lock_travel_s = 2.0;         // s, the pendulum lock's bolt from locked to unlocked
  double boom_lock_start = 0.0;            // the bolt at the start: 0 locked .. 1 unlocked
  double boom_coil_ohm = 6.0;              // ohm, a proportional fold valve's coil
  double boom_valve_threshold_ma = 400.0;  // mA at which a proportional fold valve starts to open
  double boom_valve_full_ma = 2000.0;      // mA at which it is fully open
};

// Reads the plant lines of a description into `out` (defaults first);
// false with a message naming the line on the first error (unknown name,
// not a number, value out of its range).
bool parse_plant_block(const std::string& text, PlantBlock& out, std::string* error);

// True for a line (comment and blanks removed) that belongs to the plant block.
bool is_plant_line(const std::string& line);

} // namespace machine
