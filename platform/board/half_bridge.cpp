// A discrete half-bridge output stage on two processor pins (the high-side
// and the low-side switch's inputs) with a motor valve on its contact. The
// switches follow their pins: a plain output's level, or the share of the
// period a timer's PWM output holds its pin high. With both sides on at
// once the stage shorts the supply (counted); each side going on or off is
// recorded with its time, so a test reads the dead time between them. The
// valve's position moves with the drive: opening while the high side is
// on, closing while the low side is.
// An integrated half-bridge chip on the slave processor's pins (input and
// inhibit line): event-driven from the slave model's pin listener, its own
// dead time between the sides, the same valve.
#include "half_bridge_testctl.h"

#include "slave_cpu_testctl.h"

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

constexpr sim::Nanos kChipDeadNs = sim::kMicro;

struct Chip {
  bool attached = false, listening = false;
  unsigned in_port = 0, in_pin = 0, inh_port = 0, inh_pin = 0;
  double travel_s = 2.0;
  double hs = 0, ls = 0;   // the sides now
  sim::Nanos moved_at = 0; // the valve's position is up to this time
  HalfBridgeState state{};
  sim::EventId event = 0;
};
Chip g_chip;

void chip_move_valve() {
  Chip& c = g_chip;
  const double dt = double(sim::now() - c.moved_at) / 1e9;
  c.moved_at = sim::now();
  const double v = c.state.valve + (c.hs - c.ls) * dt / c.travel_s;
  c.state.valve = v < 0 ? 0 : v > 1 ? 1 : v;
}

void chip_sides(double hs, double ls) {
  Chip& c = g_chip;
  chip_move_valve();
  c.hs = hs;
  c.ls = ls;
  auto& e = c.state.edges;
  if (e.empty() || e.back().hs != hs || e.back().ls != ls) e.push_back({sim::now(), hs, ls});
}

void chip_follow() {
  Chip& c = g_chip;
  if (!c.attached) return;
  const bool on = slave_pin_level(c.inh_port, c.inh_pin) == 1;
  const bool in = slave_pin_level(c.in_port, c.in_pin) == 1;
  const double hs = on && in ? 1 : 0, ls = on && !in ? 1 : 0;
  if (hs == c.hs && ls == c.ls) return;
  if (c.event) sim::cancel(c.event);
  c.event = 0;
  if ((hs > 0 && c.ls > 0) || (ls > 0 && c.hs > 0)) { // a side change: both off for the dead time
    chip_sides(0, 0);
    c.event = sim::schedule_in(kChipDeadNs, [hs, ls] {
      g_chip.event = 0;
      chip_sides(hs, ls);
    });
    return;
  }
  chip_sides(hs, ls);
}

void chip_pin_changed(unsigned port, unsigned pin, int) {
  const Chip& c = g_chip;
  if ((port == c.in_port && pin == c.in_pin) || (port == c.inh_port && pin == c.inh_pin)) chip_follow();
}

void stage_on(const sim::BoardConfig&) {
  g_stage = Stage{};
  g_chip = Chip{};
}
void stage_off() {
  g_stage = Stage{};
  g_chip = Chip{};
}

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

void attach_integrated_half_bridge(unsigned in_port, unsigned in_pin, unsigned inh_port, unsigned inh_pin,
                                   double travel_s) {
  Chip& c = g_chip;
  if (c.event) sim::cancel(c.event);
  const bool listening = c.listening;
  c = Chip{};
  c.attached = true;
  c.in_port = in_port;
  c.in_pin = in_pin;
  c.inh_port = inh_port;
  c.inh_pin = inh_pin;
  c.travel_s = travel_s;
  c.moved_at = sim::now();
  c.listening = true;
  if (!listening) slave_add_pin_listener(chip_pin_changed); // the listeners go with the power
  c.state.edges.push_back({sim::now(), 0, 0});
  chip_follow();
}

HalfBridgeState integrated_half_bridge_state() {
  chip_move_valve();
  return g_chip.state;
}

} // namespace board

SIM_REGISTER_MODEL(half_bridge, 31, board::stage_on, board::stage_off);
