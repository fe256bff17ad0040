// Which pin of the job computer each part of the simulated sprayer is
// wired to, found from the machine's own function table (the rows the
// firmware's hardware layer claims), never from a list of its own: a row's
// port word names a channel, the board's data sheet its connector contact
// and the board's netlist the processor pin behind that contact
// (platform/board/netlist.h), never the firmware's own tables. An output the table
// places on a working-set member (an I/O module) is wired by its location
// and channel: the member's image offers it over the bus hub
// (member_outputs), and the plant takes its changes from there. A sensor
// input the table places on a member is wired the same way: the plant
// sends the level it drives there to the member's image (member_inputs).
// A switched or PWM output, or a switch, frequency or analog input on a
// contact that the board's slave processor serves (the module connector's
// contact wired to it, or a contact its own connector table names, the
// table it reports over the link) is wired to the slave processor model's
// pin, PWM channel, frequency channel or converter input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plant_machine.h"
#include "plant_model.h"

namespace plant {

// Hardware functions the plant takes part in (function numbers of the
// function table, type bits included).
enum : uint16_t {
  FN_MAIN_VALVE = 62,          // output: main valve to the boom
  FN_SPRAYING_PUMP = 121,      // output: pump clutch or pump PWM
  FN_VALVE_REG_PLUS = 200,     // output: regulating valve towards the boom
  FN_VALVE_REG_MINUS = 201,    // output: regulating valve towards the tank
  FN_SECTION_1_ON = 202,       // output: section n at 202 + 2 (n - 1)
  FN_SECTION_1_OFF = 203,      // output: closing of section n's motor valve at 203 + 2 (n - 1)
  FN_COMMON_LINE_ON = 198,     // output: opening of the sections' common-line motor valve
  FN_COMMON_LINE_OFF = 199,    // output: its closing
  FN_WATER_PRESSURE = 0x209,   // input: pressure sensor (analog)
  FN_WHEEL_SPEED = 0x20B,      // input: wheel-speed sensor (frequency)
  FN_FLOWMETER_1 = 0x20C,      // input: main flowmeter (frequency)
  FN_BACKFLOW = 0x20D,         // input: return flowmeter (frequency)
  FN_TANK_GAUGE_1 = 0x278,     // input: tank level sensor (analog)
  FN_TANK_FILL_SENSOR = 0x20E, // input: filling flowmeter or tank level sensor (frequency)
  FN_TANK_FILL_1_STOP = 59,    // output: fill-stop valve of the filling line
  FN_FILLING_PUMP = 69,        // output: filling pump
  FN_RINSING_EXCL = 42,        // output: exclusive rinsing valve
  FN_FRESH_WATER = 68,         // output: fresh (rinse) water into the main tank
  FN_MAINTANK_NOT_EMPTY = 581, // input: the main tank holds liquid (switch)
  FN_ADDTANK_EMPTY = 582,      // input: the rinsing tank is empty (switch)
  // pumps, fans and what hangs on them (plant_rotation.h)
  FN_RPM_REGULATION = 197,    // output: PWM of a hydraulic motor's valve (the pump's, or the fans')
  FN_FAN = 264,               // output: PWM of the fans' motor valve
  FN_FAN_LEFT_ON_OFF = 37,    // output: fan 1's on/off valve
  FN_FAN_RIGHT_ON_OFF = 36,   // output: fan 2's on/off valve
  FN_INCREASE_PRESSURE = 196, // output: the pressure-increase valve
  FN_DIRECT_1 = 39,           // output: agent 1's dosing pump
  FN_DIRECT_2 = 77,           // output: agent 2's dosing pump
  FN_PUMP_SPEED = 518,        // input: the pump's speed sensor (frequency)
  FN_FAN_SPEED = 519,         // input: fan 1's speed sensor (frequency)
  FN_RPM_SPEED = 629,         // input: the speed sensor of what RPM_REGULATION drives (frequency)
  FN_APPLIC1_FLOWMETER = 520, // input: agent 1's flowmeter (frequency)
  FN_APPLIC2_FLOWMETER = 550, // input: agent 2's flowmeter (frequency)
  FN_FOAM_PRESSURE = 563,     // input: the foam marker's pressure (frequency)
  FN_WIND_TUNNEL_ANGLE = 569, // input: the air tunnel's angle (analog)
  FN_WIND_SPEED = 522,        // input: the anemometer (frequency)
};

// Distance: the echo input of an ultrasonic distance sensor (metres to
// what reflects, negative: nothing).
enum class Signal : uint8_t { None, Output, Frequency, Current, Voltage10, Voltage5, Switch, Distance };

struct Pin {
  Signal signal = Signal::None;
  uint8_t port = 0, pin = 0; // processor port (A = 0) and pin
  uint8_t channel = 0;       // the function's channel in its port word
  bool high_on = false;      // a switch input reads on at a high pin (negative logic), else at a low one
  uint8_t location = 0;      // 0: this computer's pin; 1..7: output or input `channel` of that working-set member
  // On the sprayer: a pin of its slave processor (port and pin of the slave;
  // a frequency input by the slave's frequency channel `slave_channel`, an
  // analog input by its direct converter input, a PWM output (`slave_pwm`)
  // by its PWM channel).
  bool slave = false;
  uint8_t slave_channel = 0;
  bool slave_pwm = false;
  bool wired() const { return signal != Signal::None; }
};

struct Wiring {
  Pin pump, main_valve, plus, minus, section[kMaxSections];
  Pin section_off[kMaxSections], common_on, common_off; // two-wire motor valves
  Pin flowmeter, pressure, wheel, backflow, tank_level;
  Pin fill_sensor, fill_valve, fill_pump;
  Pin rinsing_valve, fresh_water, main_not_empty, rinse_empty; // the rinsing tank's valves and switches
  // pumps and fans: the motor valves, fan valves, pressure increase, agents' outputs, their sensors
  Pin rpm_regulation, fan_power, fan_valve[2], increase, direct[2];
  Pin pump_speed, fan_speed, rpm_speed, agent_flow[2], foam, tunnel_angle;
  Pin anemometer; // WIND_SPEED: `anemometer_pulses_per_mps` Hz for each m/s of the wind
  double anemometer_pulses_per_mps = 0;
  // pulses per revolution of the pump's, fan 1's and the speed regulation's sensors, per litre of
  // the agents' flowmeters (the machine's settings; 0: no pulses)
  double pump_pulses_per_rev = 0, fan_pulses_per_rev = 0, rpm_pulses_per_rev = 0;
  Geometry geometry;
  double flow_pulses_per_litre = 0; // pulses/l of the main flowmeter (the machine's setting)
  double wheel_pulses_per_100m = 0; // pulses/100 m of the wheel sensor (the machine's setting)
  // The frequency input 0x20E is a level sensor (a frequency of the tank's
  // content: `level_litres_per_pulse` l per Hz) on a machine whose main
  // tank is measured (container mode 2), else the filling flowmeter
  // (`fill_pulses_per_litre`).
  bool fill_sensor_is_level = false;
  double level_litres_per_pulse = 0, fill_pulses_per_litre = 0;
  std::vector<std::string> notes; // functions of the plant that could not be wired, and why
};

// Wires the plant to the functions of `machine`'s table on this computer's
// pins and takes the geometry and sensor constants from its settings.
Wiring wire(const Machine& machine);

// The processor pin of output function `fn` of `machine`'s table (not
// wired when it is not on this computer's own pins).
Pin output_pin(const Machine& machine, uint16_t fn);

// On the member at `location` (in its own image, with its own board's
// tables): the processor pins of the plant's outputs that `machine`'s
// table places on that member, each with its channel.
std::vector<Pin> member_outputs(const Machine& machine, uint8_t location);
// Likewise the processor pins of the plant's frequency and analog inputs
// that `machine`'s table places on that member (the plant in the master's
// image drives their levels through the member's image, plant_lent_inputs.h).
std::vector<Pin> member_inputs(const Machine& machine, uint8_t location);

// Ultrasonic distance sensors 0..4 (boom height): the trigger function
// 507 + n and its echo function (type bit 0x200) of the master's table,
// both on the pins of one computer. On that computer's own pins
// (`location` = its own): the trigger's processor pin (the contact's
// low-side switch pin, where its PWM comes out) and the echo's (Signal
// Distance); on a member seen from the master (own 0): that member's
// location and channels. The plant gives sensor 0 the left boom part's
// height over the ground, sensor 1 the right part's and the others the
// middle's (distance_part).
struct DistanceSensor {
  uint8_t sensor = 0;
  Pin trigger, echo;
  bool echo_active_high = true; // the echo's falling edge counts when its function asks for it
};
std::vector<DistanceSensor> distance_sensors(const Machine& machine, uint8_t own, std::vector<std::string>& notes);
// The boom part (plant_boom.h: 0 left, 1 middle, 2 right) under sensor n.
unsigned distance_part(uint8_t sensor);

// The pieces the wiring of the boom (plant_boom.h) shares: the table row of
// a function on this computer (null when absent), and the pin of an output
// or an input function on this computer's pins (a frequency input, or an
// analog or switch input), each unwired with a note when it is elsewhere.
const MachineRow* machine_row(const Machine& machine, uint16_t fn);
Pin wire_output(const Machine& machine, uint16_t fn, std::vector<std::string>& notes);
Pin wire_input(const Machine& machine, uint16_t fn, bool frequency, std::vector<std::string>& notes);

// Text of a pin for logs and errors, e.g. "PD12", or "member 1 out 3".
std::string pin_name(const Pin& p);

} // namespace plant
