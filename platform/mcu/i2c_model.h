// I2C controller model, board side: devices on the buses of I2C1..I2C3 that
// the controllers address as master.
#pragma once

#include <cstdint>

namespace mcu {

// A device on a bus, by its 7-bit address. The model calls it as the
// master's transfer goes: an address phase (ack or not), bytes written to
// it, bytes read from it (the master acknowledges each but the last), and
// the stop.
struct I2cDevice {
  virtual ~I2cDevice() = default;
  virtual bool i2c_address(bool read) = 0; // true: acknowledged
  virtual void i2c_write(uint8_t byte) = 0;
  virtual uint8_t i2c_read() = 0;
  virtual void i2c_stop() {}
};

// Puts `dev` on bus `bus` (0 = I2C1) at 7-bit address `addr` (nullptr
// takes it away). Devices stay over power cycles; the board's models
// attach theirs at power-on.
void i2c_attach(unsigned bus, uint8_t addr, I2cDevice* dev);

struct I2cStats {
  uint32_t transfers; // address phases acknowledged
  uint32_t nacks;     // address phases nobody acknowledged
  uint32_t ccr;       // the last CCR written
  uint32_t trise;     // the last TRISE written
};
I2cStats i2c_stats(unsigned bus);

} // namespace mcu
