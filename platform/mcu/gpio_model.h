// GPIO port model, board side: what the board's circuits do to the pins
// (drive a level from outside) and what they see of them (the level at a
// pin, changes of it). Ports A..K, 16 pins each.
#pragma once

#include <cstdint>

namespace mcu {

// Level driven onto a pin by the board (0 or 1); -1 releases the pin (then
// the pull resistor or the processor's own output decides).
void gpio_drive(unsigned port, unsigned pin, int level);
// Level at the pin now: an output pin shows its latch, an alternate-function
// output pin its peripheral's output, an input pin the driven level or its pull.
int gpio_pin_level(unsigned port, unsigned pin);
unsigned gpio_pin_mode(unsigned port, unsigned pin); // GPIO_MODE_*
unsigned gpio_pin_af(unsigned port, unsigned pin);
unsigned gpio_pin_pull(unsigned port, unsigned pin);

// Called whenever the level at a pin may have changed (driven from outside
// or written by the processor), with the new level.
using PinListener = void (*)(unsigned port, unsigned pin, int level);
void gpio_add_listener(PinListener fn);

// A peripheral's output on an alternate-function pin: returns 0/1, or -1
// when the peripheral does not drive that pin with that function.
using AfOutput = int (*)(unsigned port, unsigned pin, unsigned af);
// Whether the peripheral may ever drive that pin with that function (for
// the others the answer is always -1, so the port's level need not ask).
using AfDriven = bool (*)(unsigned port, unsigned pin, unsigned af);
void gpio_set_af_output(AfOutput fn, AfDriven driven = nullptr);
// A peripheral tells that its output on alternate-function pins changed.
void gpio_af_output_changed();

} // namespace mcu
