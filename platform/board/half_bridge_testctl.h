// Test controls of a half-bridge output stage with a motor valve on it
// (platform/board/half_bridge.cpp). Firmware never includes this.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/clock.h"

namespace board {

// A discrete half-bridge: its high-side switch driven by pin hs, its
// low-side switch by pin ls (a plain output or a timer's PWM output), and
// a motor valve between the contact and half the supply: the high side
// opens it, the low side closes it, at `travel_s` seconds from end to end
// at full drive. Sampled every 100 us while attached.
void attach_half_bridge(unsigned hs_port, unsigned hs_pin, unsigned ls_port, unsigned ls_pin, double travel_s = 2.0);

struct HalfBridgeEdge {
  sim::Nanos at;
  double hs, ls; // share of the period each side is on (0..1)
};
struct HalfBridgeState {
  std::vector<HalfBridgeEdge> edges; // every change of either side
  uint32_t shoot_through;            // samples with both sides on
  double valve;                      // 0 closed .. 1 open
};
HalfBridgeState half_bridge_state();

// An integrated half-bridge chip on two output pins of the slave processor
// (the board wires the chips' input and inhibit lines to the slave): with
// the inhibit line low the chip sleeps (both sides off); with it high, the
// input line high switches the high side on, low the low side, each change
// passing through the chip's own dead time (both sides off for 1 us). A
// motor valve on its contact moves as on the discrete stage. The chip
// follows the slave's pin levels (a PWM on the input is not modelled).
void attach_integrated_half_bridge(unsigned in_port, unsigned in_pin, unsigned inh_port, unsigned inh_pin,
                                   double travel_s = 2.0);
HalfBridgeState integrated_half_bridge_state();

} // namespace board
