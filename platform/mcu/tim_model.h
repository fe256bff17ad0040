// Timer model: the input clock of each timer (the APB2 timer clock for
// TIM1 and TIM8..TIM11, the APB1 timer clock for the others).
#pragma once

#include <cstdint>

namespace mcu {

// Input clock of timer index t (0 = TIM1 .. 13 = TIM14) in Hz.
uint32_t tim_clock_hz(unsigned t);

} // namespace mcu
