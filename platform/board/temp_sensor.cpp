// The board's digital temperature sensor: an I2C device on the master's
// I2C1 at address 0x48 (0x90 as the bus's first byte) that the slave
// processor also reads and reports in its data frames, and whose
// over-temperature output drives the master's alarm line PI7 (high while
// the temperature is too high).
//
// As the devices' public data give it: a pointer register (written as the
// first byte of a write) selects the temperature (0), configuration (1),
// low limit (2) or high limit (3) register, each read as two bytes, most
// significant first. The temperature is a two's complement number,
// left-justified in 16 bits: 12 bits of 0.0625 degrees or 11 bits of 0.125
// degrees. The alarm output works as a comparator with hysteresis: active
// from the high limit on until the temperature falls below the low limit.
#include <cmath>

#include "mcu/exti_testctl.h"
#include "mcu/gpio_model.h"
#include "mcu/i2c_model.h"
#include "sim/sim.h"
#include "temp_sensor_testctl.h"

namespace board {
namespace {

constexpr unsigned kPortI = 8, kPinAlarm = 7;
constexpr uint8_t kAddress = 0x48;

struct Sensor final : mcu::I2cDevice {
  double celsius = 25.0, high = 80.0, low = 75.0;
  TempSensorKind kind = TempSensorKind::Bits12;
  bool fitted = true, alarm = false;
  uint8_t pointer = 0;
  bool first_write = false;
  unsigned read_index = 0;

  unsigned shift() const { return kind == TempSensorKind::Bits12 ? 4u : 5u; }
  double step() const { return kind == TempSensorKind::Bits12 ? 0.0625 : 0.125; }
  uint16_t encode(double c) const {
    const double bits = kind == TempSensorKind::Bits12 ? 12 : 11;
    const double top = std::ldexp(1.0, int(bits) - 1);
    double n = std::floor(c / step());
    n = n < -top ? -top : n > top - 1 ? top - 1 : n;
    return uint16_t(uint16_t(int32_t(n)) << shift());
  }
  uint16_t reg(uint8_t r) const {
    switch (r & 3u) {
    case 0:
      return encode(celsius);
    case 1:
      return 0x60A0; // comparator mode, alarm active high
    case 2:
      return encode(low);
    default:
      return encode(high);
    }
  }
  int line = -1; // level driven on the alarm line
  void update_alarm() {
    if (!alarm && celsius >= high)
      alarm = true;
    else if (alarm && celsius < low)
      alarm = false;
    const int level = fitted && alarm ? 1 : 0;
    if (level == line) return;
    const bool edge = line >= 0;
    line = level;
    mcu::gpio_drive(kPortI, kPinAlarm, level);
    if (edge && mcu::exti_port_of_line(kPinAlarm) == kPortI) mcu::exti_edge(kPinAlarm, level == 1);
  }

  bool i2c_address(bool read) override {
    if (!fitted) return false;
    first_write = !read;
    read_index = 0;
    return true;
  }
  void i2c_write(uint8_t byte) override {
    if (first_write) pointer = byte & 3u;
    first_write = false;
  }
  uint8_t i2c_read() override {
    const uint16_t v = reg(pointer);
    return uint8_t(read_index++ % 2 == 0 ? v >> 8 : v);
  }
};

Sensor g_sensor;

void sensor_on(const sim::BoardConfig&) {
  g_sensor = Sensor{};
  mcu::i2c_attach(0, kAddress, &g_sensor);
  g_sensor.update_alarm();
}
void sensor_off() { mcu::i2c_attach(0, kAddress, nullptr); }

} // namespace

void set_board_temperature(double celsius) {
  g_sensor.celsius = celsius;
  g_sensor.update_alarm();
}
double board_temperature() { return g_sensor.celsius; }
void set_temp_sensor_kind(TempSensorKind kind) { g_sensor.kind = kind; }
void set_temp_sensor_limits(double high, double low) {
  g_sensor.high = high;
  g_sensor.low = low;
  g_sensor.update_alarm();
}
void set_temp_sensor_fitted(bool fitted) {
  g_sensor.fitted = fitted;
  g_sensor.update_alarm();
}
uint16_t temp_sensor_register() { return g_sensor.reg(0); }
uint16_t temp_sensor_slave_raw() {
  return g_sensor.fitted ? uint16_t(g_sensor.reg(0) >> g_sensor.shift()) : uint16_t(0xFFFF);
}

} // namespace board

SIM_REGISTER_MODEL(temp_sensor, 28, board::sensor_on, board::sensor_off);
