// A discrete half-bridge output stage on two processor pins (the high-side
// and the low-side switch's inputs) with a motor valve on its contact. The
// switches follow their pins: a plain output's level, or the share of the
// period a timer's PWM output holds its pin high. With both sides on at
// once the stage shorts the supply (counted); each side going on or off is
// recorded with its time, so a test reads the dead time between them. The
// valve's position moves with the drive: opening while the high side is
// on, closing while the low side is.
#include "half_bridge_testctl.h"

#include "mcu/gpio_model.h"
#include "mcu/tim_model.h"
#include "sim/sim.h"

namespace board {
namespace {

constexpr sim::Nanos kSampleNs = 100 * sim::kMicro;

struct Stage {
  bool attached = false;
  unsigned hs_port = 0, hs_pin = 0, ls_port = 0, ls_pin = 0;
  double travel_s = 2.0;
  HalfBridgeState state{};
  sim::EventId event = 0;
};
Stage g_stage;

double side_on(unsigned port, unsigned pin) {
  const double duty = mcu::tim_pin_duty(port, pin);
  if (duty >= 0) return duty;
  return mcu::gpio_pin_level(port, pin) == 1 ? 1.0 : 0.0;
}

void sample() {
  Stage& s = g_stage;
  const double hs = side_on(s.hs_port, s.hs_pin), ls = side_on(s.ls_port, s.ls_pin);
  auto& e = s.state.edges;
  if (e.empty() || e.back().hs != hs || e.back().ls != ls) e.push_back({sim::now(), hs, ls});
  if (hs > 0 && ls > 0) ++s.state.shoot_through;
  double v = s.state.valve + (hs - ls) * (double(kSampleNs) / 1e9) / s.travel_s;
  s.state.valve = v < 0 ? 0 : v > 1 ? 1 : v;
  s.event = sim::schedule_in(kSampleNs, [] { sample(); });
}

void stage_on(const sim::BoardConfig&) { g_stage = Stage{}; }
void stage_off() { g_stage = Stage{}; }

} // namespace

void attach_half_bridge(unsigned hs_port, unsigned hs_pin, unsigned ls_port, unsigned ls_pin, double travel_s) {
  Stage& s = g_stage;
  if (s.event) sim::cancel(s.event);
  s = Stage{};
  s.attached = true;
  s.hs_port = hs_port;
  s.hs_pin = hs_pin;
  s.ls_port = ls_port;
  s.ls_pin = ls_pin;
  s.travel_s = travel_s;
  sample();
}

HalfBridgeState half_bridge_state() { return g_stage.state; }

} // namespace board

SIM_REGISTER_MODEL(half_bridge, 31, board::stage_on, board::stage_off);
