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
  int8_t driven[16];                 // -1 not driven
  uint16_t driven_mask, driven_high; // the same as bits: pins driven, and of those the ones driven high
  uint16_t last_level;
  // The levels as `levels` found them last, kept while nothing they come
  // from changes (`fresh`: cleared by every register write, every drive
  // and a new peripheral answer), except the alternate-function pins a
  // peripheral may drive (`af_live`, with their functions): their output
  // follows the peripheral's time, so they are asked at every look.
  bool fresh;
  uint16_t fixed;
  // Found again only when the modes or functions change (`af_fresh`).
  bool af_fresh;
  uint16_t af_live;
  uint8_t af_of[16];
};
PortState g_port[kPorts];
std::vector<PinListener> g_listeners;
AfOutput g_af_output = nullptr;
AfDriven g_af_driven = nullptr;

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

// The even bits of v (the low bits of the 2-bit fields of a mode or pull
// register), one a pin.
uint16_t even_bits(uint32_t v) {
  v &= 0x55555555u;
  v = (v | v >> 1) & 0x33333333u;
  v = (v | v >> 2) & 0x0F0F0F0Fu;
  v = (v | v >> 4) & 0x00FF00FFu;
  v = (v | v >> 8) & 0x0000FFFFu;
  return uint16_t(v);
}

// The levels of the port's pins that stay as they are until a register
// write or a drive changes them, as level_of gives each: the modes, output
// types, latches, pulls and the board's drive as bit masks; an
// alternate-function pin as an input (its peripheral's output is asked by
// `levels`). Also finds the alternate-function pins a peripheral may drive.
void refresh(unsigned port) {
  PortState& ps = g_port[port];
  const uint32_t moder = reg(port, offsetof(GPIO_TypeDef, MODER));
  const uint32_t pupdr = reg(port, offsetof(GPIO_TypeDef, PUPDR));
  const uint16_t odr = uint16_t(reg(port, offsetof(GPIO_TypeDef, ODR)));
  const uint16_t od = uint16_t(reg(port, offsetof(GPIO_TypeDef, OTYPER)));
  const uint16_t mode_lo = even_bits(moder), mode_hi = even_bits(moder >> 1);
  const uint16_t output = uint16_t(mode_lo & ~mode_hi), af = uint16_t(mode_hi & ~mode_lo);
  static_assert(GPIO_PULL_UP == 1, "pull-up is the field's value 1");
  const uint16_t pull_up = uint16_t(even_bits(pupdr) & ~even_bits(pupdr >> 1));
  // Inputs (and alternate functions whose peripheral does not drive the pin):
  // the board's drive, else the pull.
  const uint16_t in = uint16_t((ps.driven_mask & ps.driven_high) | (~ps.driven_mask & pull_up));
  // Outputs: the latch; a released open-drain line reads the board's drive or 1.
  const uint16_t out = uint16_t((odr & ~od) | (odr & od & (~ps.driven_mask | ps.driven_high)));
  ps.fixed = uint16_t((output & out) | (~output & in));
  ps.fresh = true;
  if (ps.af_fresh) return;
  ps.af_fresh = true;
  ps.af_live = 0;
  if (g_af_output && af) {
    const uint32_t afr[2] = {reg(port, offsetof(GPIO_TypeDef, AFR)), reg(port, offsetof(GPIO_TypeDef, AFR) + 4)};
    for (unsigned pin = 0; pin < 16; ++pin) {
      if (!((af >> pin) & 1u)) continue;
      const unsigned f = (afr[pin / 8] >> (4 * (pin % 8))) & 0xFu;
      if (g_af_driven && !g_af_driven(port, pin, f)) continue;
      ps.af_live = uint16_t(ps.af_live | 1u << pin);
      ps.af_of[pin] = uint8_t(f);
    }
  }
}

// The level of every pin of the port at once, as level_of gives each: the
// kept levels, and the alternate-function pins whose peripheral may drive
// them asked one by one.
uint16_t levels(unsigned port) {
  PortState& ps = g_port[port];
  if (!ps.fresh) refresh(port);
  uint16_t v = ps.fixed;
  for (uint16_t live = ps.af_live; live; live = uint16_t(live & (live - 1))) {
    const unsigned pin = unsigned(__builtin_ctz(live));
    const int o = g_af_output(port, pin, ps.af_of[pin]);
    if (o >= 0) v = uint16_t(o ? (v | 1u << pin) : (v & ~(1u << pin)));
  }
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
    if (off < offsetof(GPIO_TypeDef, MODER) + 4 ||
        (off >= offsetof(GPIO_TypeDef, AFR) && off < offsetof(GPIO_TypeDef, AFR) + 8))
      g_port[port].af_fresh = false; // modes or functions
  }
  g_port[port].fresh = false;
  publish(port);
}

void gpio_on(const sim::BoardConfig&) {
  g_listeners.clear();
  g_af_output = nullptr;
  g_af_driven = nullptr;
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
    g_port[p].driven_mask = g_port[p].driven_high = 0;
    g_port[p].last_level = 0;
    g_port[p].fresh = g_port[p].af_fresh = false;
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
  g_af_driven = nullptr;
}

void check(unsigned port, unsigned pin) {
  if (port >= kPorts || pin >= 16) fatal("GPIO pin %u.%u does not exist", port, pin);
}

} // namespace

void gpio_drive(unsigned port, unsigned pin, int level) {
  check(port, pin);
  PortState& ps = g_port[port];
  ps.driven[pin] = int8_t(level < 0 ? -1 : (level ? 1 : 0));
  const uint16_t bit = uint16_t(1u << pin);
  ps.driven_mask = uint16_t(level < 0 ? ps.driven_mask & ~bit : ps.driven_mask | bit);
  ps.driven_high = uint16_t(level > 0 ? ps.driven_high | bit : ps.driven_high & ~bit);
  ps.fresh = false;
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
void gpio_set_af_output(AfOutput fn, AfDriven driven) {
  g_af_output = fn;
  g_af_driven = driven;
  for (PortState& ps : g_port) ps.fresh = ps.af_fresh = false;
}
void gpio_af_output_changed() {
  for (unsigned p = 0; p < kPorts; ++p) publish(p);
}

} // namespace mcu

SIM_REGISTER_MODEL(gpio, 20, mcu::gpio_on, mcu::gpio_off);
