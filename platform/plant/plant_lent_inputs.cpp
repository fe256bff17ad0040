// A member's inputs driven from the plant of the run (plant_lent_inputs.h).
#include "plant_lent_inputs.h"

#include <algorithm>
#include <cmath>

#include "board/board_io_testctl.h"
#include "board/ultrasonic_testctl.h"
#include "mcu/gpio_model.h"
#include "plant_host.h"
#include "sim/sim.h"

namespace plant {
namespace {

struct Lent {
  Pin pin;
  double hz = 0;        // frequency now
  double phase = 0;     // share of the period travelled since the last rising edge, 0..1
  sim::Nanos since = 0; // time the phase was taken
  unsigned edge = 0;    // the pending edge's number: a later change replaces it
  uint64_t edges = 0;
  unsigned transducer = 0; // a distance sensor's transducer on the board
};

std::vector<Lent> g_lent;
unsigned g_power = 0; // events of an earlier power cycle do nothing

void schedule_edge(size_t i);

void rise(size_t i, unsigned power, unsigned edge) {
  if (power != g_power || i >= g_lent.size() || g_lent[i].edge != edge) return;
  Lent& l = g_lent[i];
  const unsigned port = l.pin.port, pin = l.pin.pin;
  if (mcu::gpio_pin_level(port, pin) == 1) mcu::gpio_drive(port, pin, 0); // a new pulse before the old one ended
  mcu::gpio_drive(port, pin, 1);
  ++l.edges;
  l.phase = 0;
  l.since = sim::now();
  const sim::Nanos high = std::max<sim::Nanos>(1, sim::Nanos(std::llround(0.5e9 / l.hz)));
  sim::schedule_at(sim::now() + high, [port, pin, power] {
    if (power == g_power) mcu::gpio_drive(port, pin, 0);
  });
  schedule_edge(i);
}

void schedule_edge(size_t i) {
  Lent& l = g_lent[i];
  const unsigned edge = ++l.edge, power = g_power;
  if (!(l.hz > 0.0)) return;
  const double to_edge_s = std::max(0.0, 1.0 - l.phase) / l.hz;
  sim::schedule_at(l.since + sim::Nanos(std::llround(to_edge_s * 1e9)), [i, power, edge] { rise(i, power, edge); });
}

void board_on(const sim::BoardConfig&) {}
void board_off() {
  ++g_power;
  g_lent.clear();
}

} // namespace

void lend_inputs(const std::vector<Pin>& pins) {
  ++g_power;
  g_lent.clear();
  for (const Pin& p : pins) {
    Lent l;
    l.pin = p;
    l.since = sim::now();
    g_lent.push_back(l);
    if (p.signal == Signal::Frequency) mcu::gpio_drive(p.port, p.pin, 0);
  }
}

void lend_distance_sensors(const std::vector<DistanceSensor>& sensors) {
  for (const DistanceSensor& d : sensors) {
    if (d.echo.slave) continue; // the slave processor measures its own echo inputs
    board::UltrasonicSensor u{d.trigger.port, d.trigger.pin, d.echo.port, d.echo.pin};
    u.echo_active_high = d.echo_active_high;
    Lent l;
    l.pin = d.echo;
    l.since = sim::now();
    l.transducer = board::attach_ultrasonic(u, -1.0);
    g_lent.push_back(l);
  }
}

void lent_input_level(uint8_t channel, double value) {
  for (size_t i = 0; i < g_lent.size(); ++i) {
    Lent& l = g_lent[i];
    if (l.pin.channel != channel) continue;
    switch (l.pin.signal) {
    case Signal::Frequency: {
      const sim::Nanos now = sim::now();
      l.phase = std::min(1.0, l.phase + double(now - l.since) / 1e9 * l.hz);
      l.since = now;
      l.hz = value;
      schedule_edge(i);
      break;
    }
    case Signal::Current:
      board::set_pin_current_ma(l.pin.port, l.pin.pin, value, kShuntOhm);
      break;
    case Signal::Voltage10:
    case Signal::Voltage5:
      board::set_pin_mv(l.pin.port, l.pin.pin, value);
      break;
    case Signal::Distance:
      board::set_ultrasonic_distance(l.transducer, value);
      break;
    default:
      break;
    }
  }
}

uint64_t lent_pulses(uint8_t channel) {
  for (const Lent& l : g_lent)
    if (l.pin.channel == channel) return l.edges;
  return 0;
}

} // namespace plant

SIM_REGISTER_MODEL(plant_lent_inputs, 91, plant::board_on, plant::board_off);
