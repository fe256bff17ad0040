// Test controls of the board's digital temperature sensor
// (platform/board/temp_sensor.cpp): its temperature, its kind and its
// alarm thresholds. Firmware never includes this.
#pragma once

#include <cstdint>

namespace board {

enum class TempSensorKind : uint8_t {
  Bits12, // 12-bit result, 0.0625 degrees Celsius a step
  Bits11, // 11-bit result, 0.125 degrees Celsius a step
};

// The sensor's temperature in degrees Celsius (default 25; the devices
// measure -55 to 125).
void set_board_temperature(double celsius);
double board_temperature();
void set_temp_sensor_kind(TempSensorKind kind); // default Bits12
// Over-temperature alarm: the line goes high at `high` and low again below
// `low` (defaults 80 and 75, the devices' power-on values).
void set_temp_sensor_limits(double high, double low);
// A sensor that is not fitted answers nobody on the bus and the slave
// reports no value (default: fitted).
void set_temp_sensor_fitted(bool fitted);

// The sensor's temperature register (left-justified two's complement) and
// the result as the slave processor reports it in its data frames (the
// register shifted down to the kind's width; 0xFFFF without a sensor).
uint16_t temp_sensor_register();
uint16_t temp_sensor_slave_raw();

} // namespace board
