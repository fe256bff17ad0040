// Test controls of the reset and clock control model: a crystal that never
// starts (holds until changed or until the board is powered off). The reset
// flags a boot starts with are part of sim::BoardConfig.
#pragma once

#include <cstdint>

#include "sim/clock.h"

namespace mcu {

// Start-up time of the 25 MHz crystal oscillator and lock time of the PLL.
constexpr sim::Nanos kHseStartupNs = 200 * sim::kMicro;
constexpr sim::Nanos kPllLockNs = 100 * sim::kMicro;

void rcc_crystal_fails(bool fails);

} // namespace mcu
