// Test controls of the non-volatile devices: cut the board's power during
// the N-th non-volatile write step (internal-flash half-word program or
// sector erase, serial-flash page program or sector erase, FRAM write). The
// step in progress is torn as a real chip would leave it (a program writes
// only its first half, an erase erases only part of the sector); the run
// stops with sim::Stop::Reset and nothing else is written until the next
// power-on.
#pragma once

#include <cstdint>

namespace board_test {

void cut_power_at_nv_step(uint32_t n); // 1-based; 0 disarms
uint32_t nv_steps_counted();           // steps since the last arming / power-on
bool nv_power_was_cut();
// Counting mode: counts steps without cutting (to find the number of steps of an update).
void count_nv_steps();

} // namespace board_test
