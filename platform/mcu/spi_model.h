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

// A device that takes a whole DMA frame at once (the slave processor on the
// link): while it is selected, a transfer with both DMA streams enabled runs
// as one event. `mosi` holds the master's items and, with CRCEN, its CRC
// word last; the device fills `miso` with as many items (its CRC word last
// when the controller checks one). n counts the CRC word.
struct SpiFrameDevice {
  virtual ~SpiFrameDevice() = default;
  virtual void select() = 0;
  virtual void deselect() = 0;
  virtual void frame(const uint16_t* mosi, uint16_t* miso, unsigned n, bool with_crc) = 0;
};

// CRC of the controller's hardware CRC unit over 16-bit items: polynomial
// `poly`, initial value 0, MSB first, no final inversion.
uint16_t spi_crc16(const uint16_t* items, unsigned n, uint16_t poly);

// Attaches `dev` to controller spi (1..6) with chip select port (0 = A) and pin.
// Devices are attached by board models at power-on.
void spi_attach_device(int spi, int port, int pin, SpiDevice* dev);
void spi_attach_frame_device(int spi, int port, int pin, SpiFrameDevice* dev);

} // namespace mcu
