// SPI controller model: master-mode frames exchanged with the devices
// attached to a controller. A device is selected by a chip-select line (a
// port output, active low); the model follows the pin through the GPIO
// model, so that a device sees the rising chip-select edge that ends a
// command.
#pragma once

#include <cstdint>

namespace mcu {

struct SpiDevice {
  virtual ~SpiDevice() = default;
  // Clock modes (CPOL << 1 | CPHA) the device works in, one bit each; MSB first.
  virtual unsigned modes() const { return 1u << 0 | 1u << 3; }
  virtual void select() = 0;
  virtual uint8_t exchange(uint8_t mosi) = 0;
  virtual void deselect() = 0;
};

// Attaches `dev` to controller spi (1..6) with chip select port (0 = A) and pin.
// Devices are attached by board models at power-on.
void spi_attach_device(int spi, int port, int pin, SpiDevice* dev);

} // namespace mcu
