// Timer model: the input clock of each timer (the APB2 timer clock for
// TIM1 and TIM8..TIM11, the APB1 timer clock for the others) and the duty
// a PWM output drives at its pin.
#pragma once

#include <cstdint>

namespace mcu {

// Input clock of timer index t (0 = TIM1 .. 13 = TIM14) in Hz.
uint32_t tim_clock_hz(unsigned t);

// Board side: the share of each period (0..1) that a timer channel's PWM
// output holds an alternate-function pin high, from its mode, compare
// value, reload and polarity; -1 when no timer output drives the pin.
double tim_pin_duty(unsigned port, unsigned pin);

// Whether channel ch (0..3) of timer index t reaches the pin as one of its
// alternate functions (the chip's pin map).
bool tim_channel_on_pin(unsigned t, unsigned ch, unsigned port, unsigned pin);

// Board side: called with the timer index after each of its scheduled
// events (an enabled interrupt flag rising) and register writes, the moments
// its outputs can change when its update and compare interrupts are on (a
// circuit reading an output pin then sees every edge). Cleared at power-on.
using TimListener = void (*)(unsigned t);
void tim_add_listener(TimListener fn);

} // namespace mcu
