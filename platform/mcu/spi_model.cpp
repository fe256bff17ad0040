// SPI controller model (SPI2 of the slave link, SPI6 of the memory bus):
// control registers stored; with the controller enabled as master, a write
// to DR exchanges one frame (8 or 16 bits, DFF) with the selected device
// (none selected or no device: the input line reads 1s), sets RXNE, and
// keeps TXE set; a read of DR clears RXNE. Chip-select lines are port
// outputs whose changes the GPIO model reports.
#include "spi_model.h"

#include <vector>

#include "bus.h"
#include "gpio_model.h"
#include "sim/sim.h"
#include "stm32f4/gpio.h"
#include "stm32f4/spi.h"

namespace mcu {
namespace {

struct Attached {
  int port, pin;
  SpiDevice* dev;
  bool selected;
};

struct Ctrl {
  uint32_t base;
  uint16_t cr1, cr2, sr, rx, crcpr;
  std::vector<Attached> devs;
};

Ctrl g_ctrl[7];

bool cs_low(const Attached& a) {
  uint32_t odr = raw32(GPIO_PORT_BASE(a.port) + 0x14u);
  return !((odr >> a.pin) & 1u);
}

// Delivers chip-select edges to the devices.
void scan(Ctrl& c) {
  for (auto& a : c.devs) {
    bool low = cs_low(a);
    if (a.selected && !low) {
      a.selected = false;
      a.dev->deselect();
    } else if (!a.selected && low) {
      a.selected = true;
      a.dev->select();
    }
  }
}

void pin_changed(unsigned port, unsigned, int) {
  for (auto& c : g_ctrl)
    for (auto& a : c.devs)
      if (unsigned(a.port) == port) {
        scan(c);
        break;
      }
}

uint32_t rd(Ctrl& c, uint32_t off) {
  switch (off) {
  case 0x00: return c.cr1;
  case 0x04: return c.cr2;
  case 0x08: return c.sr;
  case 0x0C: c.sr &= ~SPI_SR_RXNE; return c.rx;
  case 0x10: return c.crcpr;
  default: return 0;
  }
}

void wr(Ctrl& c, uint32_t off, uint32_t v) {
  switch (off) {
  case 0x00: c.cr1 = uint16_t(v); break;
  case 0x04: c.cr2 = uint16_t(v); break;
  case 0x08: break; // flags are cleared by the hardware sequences
  case 0x0C: {
    if (!(c.cr1 & SPI_CR1_SPE) || !(c.cr1 & SPI_CR1_MSTR)) break; // slave mode is driven by the link model
    scan(c);
    uint16_t in;
    if (c.cr1 & SPI_CR1_DFF) {
      uint16_t hi = 0xFF, lo = 0xFF;
      for (auto& a : c.devs)
        if (a.selected) {
          hi = a.dev->exchange(uint8_t(v >> 8));
          lo = a.dev->exchange(uint8_t(v));
        }
      in = uint16_t(hi << 8 | lo);
    } else {
      uint8_t b = 0xFF;
      for (auto& a : c.devs)
        if (a.selected) b = a.dev->exchange(uint8_t(v));
      in = b;
    }
    if (c.sr & SPI_SR_RXNE) c.sr |= SPI_SR_OVR;
    c.rx = in;
    c.sr |= SPI_SR_RXNE | SPI_SR_TXE;
    break;
  }
  case 0x10: c.crcpr = uint16_t(v); break;
  default: break;
  }
}

void attach_ctrl(int n, uint32_t base, const char* name) {
  Ctrl& c = g_ctrl[n];
  c = Ctrl{};
  c.base = base;
  c.sr = SPI_SR_TXE;
  c.crcpr = 7;
  attach({name, base, sizeof(SPI_TypeDef), [&c](uint32_t off, unsigned) { return rd(c, off); },
          [&c](uint32_t off, unsigned, uint32_t v) { wr(c, off, v); }});
}

void spi_on(const sim::BoardConfig&) {
  gpio_add_listener(pin_changed);
  attach_ctrl(2, SPI2_BASE, "SPI2");
  attach_ctrl(6, SPI6_BASE, "SPI6");
}

void spi_off() {
  // a device still selected at power-off sees its chip select go away unpowered: nothing completes
  for (auto& c : g_ctrl) c.devs.clear();
}

} // namespace

void spi_attach_device(int spi, int port, int pin, SpiDevice* dev) {
  if (spi != 2 && spi != 6) fatal("SPI%d is not modelled", spi);
  g_ctrl[spi].devs.push_back({port, pin, dev, false});
}

} // namespace mcu

SIM_REGISTER_MODEL(spi, 25, mcu::spi_on, mcu::spi_off);
