// Test controls of the reset and clock control model: a crystal that never
// starts, and the reset flags the next power-on shows in RCC_CSR. Settings
// hold until changed or until the board is powered off.
#pragma once

#include <cstdint>

#include "sim/clock.h"

namespace mcu {

// Start-up time of the 25 MHz crystal oscillator and lock time of the PLL.
constexpr sim::Nanos kHseStartupNs = 200 * sim::kMicro;
constexpr sim::Nanos kPllLockNs = 100 * sim::kMicro;

void rcc_crystal_fails(bool fails);
// Reset flags (RCC_CSR bits 24..31) at the next power-on; default: power-on,
// pin and brown-out reset (0x0E000000).
void rcc_set_reset_flags(uint32_t csr_flags);

} // namespace mcu
