// Hardware function identifiers of the spraying control (the function-name
// table's numbers), and the operator alarms it raises.
#pragma once

#include <stdint.h>

enum : uint16_t {
  BYPASS_VALVE = 0x07,
  RINSING_EXCL = 42,
  TANK_FILL_1_STOP = 59,
  FILLING_PUMP = 69,
  TANK_BUZZER = 0x74,
  BIN_STIRING = 86,
  MAIN_VALVE = 62,
  SPRAYING_PUMP = 121,
  VALVE_REG_PLUS = 200,
  VALVE_REG_MINUS = 201,
  SECTION_VALVE_MOTOR_1 = 0xC6,
  SECTION_VALVE_MOTOR_2 = 0xC7,
  ACTUATOR_MOTOR_1 = 0x135,
  ACTUATOR_MOTOR_2 = 0x136,
  TELDRIX_FUNCTION = 0x15D,
  GROUP_MOTOR_1 = 0x15B,
  GROUP_MOTOR_2 = 0x15C,
  WATER_PRESSURE = 0x209,
  WHEEL_SPEED = 0x20B,
  FLOWMETER_1 = 0x20C,
  BACKFLOW_FLOWMETER = 0x20D,
  TANK_FILL_SENSOR = 526,
  EXTERNAL_SPRAYING_SWITCH = 0x247,
  REVERSED_SPEED_SENSOR = 0x24E,
  TANK_GAUGE_SENSOR_1 = 0x278, // level sensors of the integrated tank gauge
  TANK_GAUGE_SENSOR_2 = 0x279,
  SIMULATED_PRESSURE = 0x407, // the pressure shown from the flow without a pressure sensor
  SPRAYING_SWITCH_DISCARD = 0x420,
  PRESET_RATE_1 = 0x423,
  PRESET_RATE_2 = 0x424,
  FILLING_LARGE_VOLUME_DISPLAY = 0x43A,      // the tank contents in large digits
  FILLING_VERY_LARGE_VOLUME_DISPLAY = 0x43C, // the same, in the largest digits
  TELDRIX_STAND_ALONE = 0x444,
  DESCENT_FORBIDDEN = 0x446,
  LIQUID_DENSITY = 0x44A,
  HEADLAND_REGULATION = 1047,
  PROPORTIONNAL_SPRAYING_PUMP = 1049,
  PROPORTIONNAL_REG_MOTORVALVE = 1058,
  HEADLAND_PRESSURE_REGULATION = 1061,
  HEADLAND_TIME_CTRL_VALVE = 1062,
  SPRAYING_FILLING_TIME_CTRL_VALVE = 1064,
  SPEED_JUMP_START = 1090,
  USER_BOOST_PRESSURE = 1100,
};

// Operator alarms of the spraying task.
#define ALARM_ACTUATOR_CONFIGURATION 54u
#define ALARM_FAN_TRIGGER_CONFIGURATION 60u
#define ALARM_SIDE_CONFIGURATION 61u
#define ALARM_ISB_STOP 43u
#define ALARM_VARIO_TWO_NOZZLES 21u // at least two nozzles for the automatic selection
// A configured or measured divisor (pulses per 100 m, pulses per litre,
// nozzle count, width) that is 0 or not a number: the last good value is
// kept and this alarm raised.
#define ALARM_INVALID_DIVISOR 53u
// Regulation and pressure alarms.
#define ALARM_RATE_DEVIATION 2u  // less than the set rate is applied (above the machine's reach, or held off it)
#define ALARM_RATE_OVER 105u     // more than the set rate is applied (below the machine's reach)
#define ALARM_RATE_OVER_PUMP 49u // over-application with the pump speed out of its range
#define ALARM_RATE_NOT_HELD 106u // spraying stopped: nothing trusted tells the flow
// A set rate from the task controller beyond what the machine could spray:
// held at the machine's reach.
#define ALARM_SET_RATE_BEYOND_REACH 107u
#define ALARM_PRESSURE_LOW 5u
#define ALARM_PRESSURE_HIGH 6u
#define ALARM_PRESSURE_SENSOR 46u      // raw pressure reading outside its plausible range
#define ALARM_CALIBRATION_REFUSED 101u // a zero or calibration asked while what it reads is under load
#define ALARM_FLOWMETER_LOST 95u       // the flowmeter has no value (its module gone) or reads no flow under pressure
#define ALARM_FLOWMETER_WRONG 104u // the flowmeter reads a flow the nozzles and the pressure (or the tank) do not give

// True when function `id` has a configured index.
bool SPR_Configured(uint16_t id);
// True when output function `id` is configured and on.
bool SPR_OutputOn(uint16_t id);
