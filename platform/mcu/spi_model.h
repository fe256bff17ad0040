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

// CRC of the controller's hardware CRC unit over 16-bit items: polynomial
// `poly`, initial value 0, MSB first, no final inversion.
uint16_t spi_crc16(const uint16_t* items, unsigned n, uint16_t poly);

// The CRC word that follows a frame's data items on the line, as its
// sender makes it: the division of those items by `poly` with the bits of
// `bits` inverted (a sender that damages its word), or, when not
// `computed`, the word `bits` as it stands (a line nobody drives reads all
// ones). Kept as this description, it is divided only when a side needs
// its value: two words divided by the same polynomial compare by `bits`.
struct SpiCrcWord {
  bool computed = false;
  uint16_t poly = 0;
  uint16_t bits = 0;
  uint16_t value(const uint16_t* items, unsigned n) const {
    return computed ? uint16_t(spi_crc16(items, n, poly) ^ bits) : bits;
  }
};
// Whether two words over the same items have the same value.
bool spi_crc_equal(const uint16_t* items, unsigned n, const SpiCrcWord& a, const SpiCrcWord& b);

// A device that takes a whole DMA frame at once (the slave processor on the
// link): while it is selected, a transfer with both DMA streams enabled runs
// as one event. `mosi` holds the master's n data items and, with CRCEN
// (`with_crc`), `master_crc` is the CRC word the controller sends after
// them; the device fills `miso` with n items (or leaves them as the line's
// ones) and returns the CRC word it sends after its items (what the
// controller checks with CRCEN).
struct SpiFrameDevice {
  virtual ~SpiFrameDevice() = default;
  virtual void select() = 0;
  virtual void deselect() = 0;
  virtual SpiCrcWord frame(const uint16_t* mosi, uint16_t* miso, unsigned n, bool with_crc,
                           const SpiCrcWord& master_crc) = 0;
};

// Attaches `dev` to controller spi (1..6) with chip select port (0 = A) and pin.
// Devices are attached by board models at power-on.
void spi_attach_device(int spi, int port, int pin, SpiDevice* dev);
void spi_attach_frame_device(int spi, int port, int pin, SpiFrameDevice* dev);

} // namespace mcu
