// Ultrasonic distance transducers (boom-height sensors) on the board: the
// trigger's leading edge is seen through the timer model's listener (the
// processor's trigger timer has its update and compare interrupts on, so
// every edge of its output falls on one of its events), and the echo line
// is driven in virtual time: the copy from the edge on for copy_us, the
// reflection at 2 d / c after the edge for reflection_us. A reflection that
// would start before the copy has ended is lost in it. An echo pin of the
// slave processor is driven through the slave model's input levels.
#include <cmath>
#include <vector>

#include "mcu/gpio_model.h"
#include "mcu/tim_model.h"
#include "sim/sim.h"
#include "slave_cpu_testctl.h"
#include "ultrasonic_testctl.h"

namespace board {
namespace {

struct Transducer {
  UltrasonicSensor cfg;
  double distance_m;
  double (*source)(void*) = nullptr;
  void* ctx = nullptr;
  int last_trigger = 0; // trigger pin level at the last look (1 active)
  sim::Nanos busy_until = 0;
  uint64_t bursts = 0;
};
std::vector<Transducer> g_sensors;
bool g_listening = false;

void drive_echo(unsigned i, bool active) {
  const Transducer& s = g_sensors[i];
  const bool high = active == s.cfg.echo_active_high;
  if (s.cfg.echo_on_slave)
    slave_set_input(s.cfg.echo_port, s.cfg.echo_pin, high);
  else
    mcu::gpio_drive(s.cfg.echo_port, s.cfg.echo_pin, high ? 1 : 0);
}

sim::Nanos ns_of_us(double us) { return sim::Nanos(std::llround(us * 1000.0)); }

void burst(unsigned i) {
  Transducer& s = g_sensors[i];
  const sim::Nanos t0 = sim::now();
  if (t0 < s.busy_until) return; // still answering the last burst
  ++s.bursts;
  const double d = s.source ? s.source(s.ctx) : s.distance_m;
  const sim::Nanos copy = ns_of_us(s.cfg.copy_us);
  drive_echo(i, true);
  sim::schedule_at(t0 + copy, [i] { drive_echo(i, false); });
  s.busy_until = t0 + copy;
  if (!(d >= 0) || s.cfg.sound_mps <= 0) return;
  const sim::Nanos way = sim::Nanos(std::llround(2.0 * d / s.cfg.sound_mps * 1e9));
  if (way <= copy) return;
  const sim::Nanos refl = ns_of_us(s.cfg.reflection_us);
  sim::schedule_at(t0 + way, [i] { drive_echo(i, true); });
  sim::schedule_at(t0 + way + refl, [i] { drive_echo(i, false); });
  s.busy_until = t0 + way + refl;
}

void timer_looked_at(unsigned) {
  for (unsigned i = 0; i < g_sensors.size(); ++i) {
    Transducer& s = g_sensors[i];
    const int level = mcu::gpio_pin_level(s.cfg.trigger_port, s.cfg.trigger_pin);
    const int active = (level == 1) == s.cfg.trigger_active_high ? 1 : 0;
    const bool leading = active && !s.last_trigger;
    s.last_trigger = active;
    if (leading) sim::schedule_at(sim::now(), [i] { burst(i); });
  }
}

void ultrasonic_on(const sim::BoardConfig&) {
  g_sensors.clear();
  g_listening = false;
}
void ultrasonic_off() {
  g_sensors.clear();
  g_listening = false;
}

} // namespace

unsigned attach_ultrasonic(const UltrasonicSensor& cfg, double distance_m) {
  unsigned i = 0;
  while (i < g_sensors.size() &&
         !(g_sensors[i].cfg.echo_port == cfg.echo_port && g_sensors[i].cfg.echo_pin == cfg.echo_pin &&
           g_sensors[i].cfg.echo_on_slave == cfg.echo_on_slave))
    ++i;
  if (i == g_sensors.size()) g_sensors.emplace_back();
  g_sensors[i] = Transducer{cfg, distance_m};
  drive_echo(i, false);
  if (!g_listening) {
    mcu::tim_add_listener(timer_looked_at);
    g_listening = true;
  }
  return i;
}

void set_ultrasonic_distance(unsigned sensor, double distance_m) {
  if (sensor < g_sensors.size()) g_sensors[sensor].distance_m = distance_m;
}

void set_ultrasonic_distance_source(unsigned sensor, double (*fn)(void*), void* ctx) {
  if (sensor >= g_sensors.size()) return;
  g_sensors[sensor].source = fn;
  g_sensors[sensor].ctx = ctx;
}

uint64_t ultrasonic_bursts(unsigned sensor) { return sensor < g_sensors.size() ? g_sensors[sensor].bursts : 0; }

} // namespace board

SIM_REGISTER_MODEL(ultrasonic, 31, board::ultrasonic_on, board::ultrasonic_off);
