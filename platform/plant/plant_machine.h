// The machine as the simulated sprayer reads it: the rows of its function
// table (function number with its location, port word) and the settings the
// plant takes (geometry, sensor constants). The machine tool fills it from
// a machine's settings record (machine::plant_view, tools/machine/plant_view.h);
// the plant includes no firmware header and reads the words with the names
// below, which follow the function table's stored format.
#pragma once

#include <cstdint>
#include <vector>

namespace plant {

// A function id: the function number (outputs below kFunctionNumbers,
// inputs with kInputFunction set) and the location of the computer that
// owns the function in the top three bits.
constexpr uint16_t kFunctionNumberMask = 0x07FF;
constexpr uint16_t kInputFunction = 0x0200;
constexpr uint16_t kFunctionNumbers = 512;
constexpr unsigned kLocationShift = 13;
constexpr uint8_t kExternalLocation = 7; // an external control function, not a working-set member
// 507..511: the ultrasonic sensors' triggers (their echoes with kInputFunction)
constexpr uint16_t kDistanceTriggerFirst = 507;

// A port word: the channel on its computer, the signal type, the analog
// range or the logic, the computer's location.
namespace port {
constexpr uint16_t kChannel = 0x007F;
constexpr uint16_t kRange = 0x0180;
constexpr uint16_t kType = 0x0600;
constexpr uint16_t kLocation = 0xE000;
// kType of an output
constexpr uint16_t kSwitchedOut = 0x0000, kPwmOut = 0x0200, kCurrentOut = 0x0400;
// kType of an input
constexpr uint16_t kSwitchIn = 0x0000, kFrequencyIn = 0x0200;
// kRange of an analog input (others: 0..10 V)
constexpr uint16_t kRange0To5V = 0x0080, kRange4To20mA = 0x0180;
constexpr uint16_t kNegativeLogic = 0x0100;   // a switch input that reads on at a high pin
constexpr uint16_t kEchoFallingEdge = 0x0800; // an echo input that counts its falling edge
} // namespace port

struct MachineRow {
  uint16_t function = 0; // function id
  uint16_t port = 0;     // the first port word
};

// The spraying units of the sections and the areas that name an actuator.
constexpr unsigned kSideUnits = 18, kSideAreas = 8;
struct SideArea {
  uint8_t distributor = 0; // 0: area not configured
  uint8_t actuator = 0;    // actuator n (1..) of the area, 0: none
};
constexpr unsigned kConditionSensors = 20;

struct Machine {
  std::vector<MachineRow> rows; // the table's rows with a function, in table order
  uint8_t sections = 0;
  uint8_t section_units[kSideUnits] = {}; // spraying units per section, in order
  uint16_t nozzles = 0;
  float working_width_m = 0;
  SideArea areas[kSideAreas][kSideUnits] = {}; // [area][unit]
  float wheel_pulses_per_100m = 0, flow_pulses_per_litre = 0, filling_pulses_per_litre = 0;
  float level_litres_per_pulse = 0; // of the tank's level sensor, as set
  float tank_max_l = 0;
  uint8_t container_mode = 0; // the tank's container state byte
  uint16_t pump_pulses_per_rev = 0, fan_pulses_per_rev = 0, rpm_pulses_per_rev = 0;
  uint16_t anemometer_pulses = 0;    // the wind-speed sensor's pulse constant (pulses x 10 per m/s)
  uint16_t safety_input = 0;         // the boom's safety switch: an input function id
  uint16_t fold_switch[2] = {};      // the arms' fold segment conditions (left, right): input function ids
  uint8_t condition_sensor_type = 0; // the ultrasonic canopy sensors' type
  float condition_sensor_ahead_cm[kConditionSensors] = {};
};

} // namespace plant
