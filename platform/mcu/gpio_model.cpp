// GPIO port model: ports A..K with mode, output type, speed, pull, input
// and output data, bit set/reset, lock and alternate-function registers.
// The input register shows the level at each pin: the output latch for
// output pins, the peripheral's output for alternate-function outputs, the
// level the board drives or the pull resistor for inputs. Board circuits
// drive pins and watch them through gpio_model.h.
#include "gpio_model.h"

#include <vector>

#include "bus.h"
#include "sim/sim.h"
#include "stm32f4/gpio.h"

namespace mcu {
namespace {

constexpr unsigned kPorts = GPIO_PORT_COUNT;

struct PortState {
  int8_t driven[16]; // -1 not driven
  uint16_t last_level;
};
PortState g_port[kPorts];
std::vector<PinListener> g_listeners;
AfOutput g_af_output = nullptr;

uint32_t reg(unsigned port, uint32_t off) { return raw32(GPIO_PORT_BASE(port) + off); }

int level_of(unsigned port, unsigned pin) {
  uint32_t mode = (reg(port, offsetof(GPIO_TypeDef, MODER)) >> (2 * pin)) & 3u;
  uint32_t odr = (reg(port, offsetof(GPIO_TypeDef, ODR)) >> pin) & 1u;
  int drv = g_port[port].driven[pin];
  if (mode == GPIO_MODE_OUTPUT) {
    bool open_drain = (reg(port, offsetof(GPIO_TypeDef, OTYPER)) >> pin) & 1u;
    if (open_drain && odr) return drv >= 0 ? drv : 1; // released line: external or pull-up
    return int(odr);
  }
  if (mode == GPIO_MODE_AF && g_af_output) {
    uint32_t af = (reg(port, offsetof(GPIO_TypeDef, AFR) + 4 * (pin / 8)) >> (4 * (pin % 8))) & 0xFu;
    int out = g_af_output(port, pin, af);
    if (out >= 0) return out;
  }
  if (drv >= 0) return drv;
  uint32_t pull = (reg(port, offsetof(GPIO_TypeDef, PUPDR)) >> (2 * pin)) & 3u;
  return pull == GPIO_PULL_UP ? 1 : 0;
}

uint16_t levels(unsigned port) {
  uint16_t v = 0;
  for (unsigned pin = 0; pin < 16; ++pin)
    if (level_of(port, pin)) v |= uint16_t(1u << pin);
  return v;
}

// Tells the listeners about every pin of the port whose level changed.
void publish(unsigned port) {
  uint16_t now = levels(port);
  uint16_t diff = now ^ g_port[port].last_level;
  g_port[port].last_level = now;
  if (!diff) return;
  for (unsigned pin = 0; pin < 16; ++pin)
    if (diff & (1u << pin))
      for (PinListener fn : g_listeners) fn(port, pin, (now >> pin) & 1);
}

uint32_t port_read(unsigned port, uint32_t off, unsigned bytes) {
  if (off == offsetof(GPIO_TypeDef, IDR)) return levels(port);
  if (off == offsetof(GPIO_TypeDef, BSRR)) return 0; // write-only
  return raw_read(GPIO_PORT_BASE(port) + off, bytes);
}

void port_write(unsigned port, uint32_t off, unsigned bytes, uint32_t v) {
  uint32_t base = GPIO_PORT_BASE(port);
  if (off == offsetof(GPIO_TypeDef, IDR)) return; // read-only
  if (off >= offsetof(GPIO_TypeDef, BSRR) && off < offsetof(GPIO_TypeDef, LCKR)) {
    // Bit set/reset: byte and half-word writes reach their own part of the register.
    uint32_t shifted = v << (8 * (off - offsetof(GPIO_TypeDef, BSRR)));
    uint32_t odr = raw32(base + offsetof(GPIO_TypeDef, ODR));
    odr &= ~(shifted >> 16);
    odr |= shifted & 0xFFFFu;
    set_raw32(base + offsetof(GPIO_TypeDef, ODR), odr & 0xFFFFu);
  } else if (off == offsetof(GPIO_TypeDef, ODR)) {
    raw_write(base + off, v & 0xFFFFu, bytes);
  } else {
    raw_write(base + off, v, bytes);
  }
  publish(port);
}

void gpio_on(const sim::BoardConfig&) {
  g_listeners.clear();
  g_af_output = nullptr;
  for (unsigned p = 0; p < kPorts; ++p) {
    uint32_t base = GPIO_PORT_BASE(p);
    for (uint32_t off = 0; off < sizeof(GPIO_TypeDef); off += 4) set_raw32(base + off, 0);
    // Reset values: the debug pins PA13..PA15, PB3, PB4 start in their alternate function.
    if (p == 0) {
      set_raw32(base + offsetof(GPIO_TypeDef, MODER), 0xA8000000u);
      set_raw32(base + offsetof(GPIO_TypeDef, PUPDR), 0x64000000u);
      set_raw32(base + offsetof(GPIO_TypeDef, OSPEEDR), 0x0C000000u);
    } else if (p == 1) {
      set_raw32(base + offsetof(GPIO_TypeDef, MODER), 0x00000280u);
      set_raw32(base + offsetof(GPIO_TypeDef, PUPDR), 0x00000100u);
      set_raw32(base + offsetof(GPIO_TypeDef, OSPEEDR), 0x000000C0u);
    }
    for (int8_t& d : g_port[p].driven) d = -1;
    g_port[p].last_level = 0;
  }
  for (unsigned p = 0; p < kPorts; ++p) {
    g_port[p].last_level = levels(p);
    attach({"GPIO" + std::string(1, char('A' + p)), GPIO_PORT_BASE(p), GPIO_PORT_STRIDE,
            [p](uint32_t off, unsigned bytes) { return port_read(p, off, bytes); },
            [p](uint32_t off, unsigned bytes, uint32_t v) { port_write(p, off, bytes, v); }});
  }
}

void gpio_off() {
  g_listeners.clear();
  g_af_output = nullptr;
}

void check(unsigned port, unsigned pin) {
  if (port >= kPorts || pin >= 16) fatal("GPIO pin %u.%u does not exist", port, pin);
}

} // namespace

void gpio_drive(unsigned port, unsigned pin, int level) {
  check(port, pin);
  g_port[port].driven[pin] = int8_t(level < 0 ? -1 : (level ? 1 : 0));
  publish(port);
}

int gpio_pin_level(unsigned port, unsigned pin) {
  check(port, pin);
  return level_of(port, pin);
}

unsigned gpio_pin_mode(unsigned port, unsigned pin) {
  check(port, pin);
  return (reg(port, offsetof(GPIO_TypeDef, MODER)) >> (2 * pin)) & 3u;
}

unsigned gpio_pin_af(unsigned port, unsigned pin) {
  check(port, pin);
  return (reg(port, offsetof(GPIO_TypeDef, AFR) + 4 * (pin / 8)) >> (4 * (pin % 8))) & 0xFu;
}

unsigned gpio_pin_pull(unsigned port, unsigned pin) {
  check(port, pin);
  return (reg(port, offsetof(GPIO_TypeDef, PUPDR)) >> (2 * pin)) & 3u;
}

void gpio_add_listener(PinListener fn) { g_listeners.push_back(fn); }
void gpio_set_af_output(AfOutput fn) { g_af_output = fn; }
void gpio_af_output_changed() {
  for (unsigned p = 0; p < kPorts; ++p) publish(p);
}

} // namespace mcu

SIM_REGISTER_MODEL(gpio, 20, mcu::gpio_on, mcu::gpio_off);
