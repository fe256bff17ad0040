// Timer model, board side: what the timers present at their pins.
#pragma once

#include <cstdint>

namespace mcu {

// Input clock of timer index t (0 = TIM1 .. 13 = TIM14) in Hz.
uint32_t tim_clock_hz(unsigned t);

} // namespace mcu
