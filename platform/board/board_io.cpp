// Board analog front end and signal sources: the voltages the converter
// inputs see (the supplies and the board's 5 V and 8.5 V rails through
// their dividers, values set by tests at pins
// or converter channels) and square-wave sensors at the frequency inputs,
// which drive pin edges in virtual time through the GPIO model. Inputs can
// be a voltage, a current into a shunt or a resistance in a divider; an
// output pin can drive a load whose current shows on a current-sense input
// while the pin is high; on a pin its timer drives with PWM the load is a
// coil, whose inductance smooths the current to its mean over the period
// (the duty times the full current).
#include <cmath>
#include <map>

#include "board_io_testctl.h"
#include "mcu/adc_model.h"
#include "mcu/gpio_model.h"
#include "mcu/tim_model.h"
#include "sim/sim.h"

namespace board {
namespace {

constexpr unsigned kSupplies = 4;
double g_supply[kSupplies];
double g_pin_mv[11][16];

struct Source {
  double hz = 0, duty = 0.5;
  uint64_t period_ns = 0, high_ns = 0;
  sim::Nanos next_rise = 0;
  sim::EventId event = 0;
  uint64_t edges = 0;
};
std::map<unsigned, Source> g_sources; // key port << 4 | pin

enum class Kind : uint8_t { Voltage, Current, Resistance };
struct PinInput {
  Kind kind = Kind::Voltage;
  double a = 0, b = 0, c = 0; // current: mA, shunt ohm; resistance: ohm, pull-up ohm, pull-up mV
};
std::map<unsigned, PinInput> g_inputs; // key port << 4 | pin, non-voltage inputs

struct Load {
  unsigned out_key;
  double load_ohm, mv_per_ma;
};
std::map<unsigned, Load> g_loads; // key: the current-sense pin

constexpr uint8_t kSupplyPin[kSupplies] = {0x23, 0x22, 0x24, 0x20}; // PC3, PC2, PC4, PC0

double supply_pin_mv(double supply) {
  // raw = supply * 4096 / gain; pin = raw * Vref / 4095
  return supply * 4096.0 / kSupplyGain * mcu::kAdcVrefMv / 4095.0;
}

double clamp_pin(double mv) { return mv < 0 ? 0 : mv > mcu::kAdcVrefMv ? mcu::kAdcVrefMv : mv; }

// Every change of what source() gives goes through here; while an output
// drives a load, a current-sense input follows that pin's level.
void inputs_changed() { mcu::adc_source_changed(g_loads.empty()); }

double source(unsigned port, unsigned pin) {
  unsigned key = port << 4 | pin;
  for (unsigned s = 0; s < kSupplies; ++s)
    if (kSupplyPin[s] == key) return supply_pin_mv(g_supply[s]);
  auto load = g_loads.empty() ? g_loads.end() : g_loads.find(key);
  if (load != g_loads.end()) {
    const Load& l = load->second;
    if (l.load_ohm <= 0) return 0.0;
    const double duty = mcu::tim_pin_duty(l.out_key >> 4, l.out_key & 0xF);
    const double on = duty >= 0.0 ? duty : mcu::gpio_pin_level(l.out_key >> 4, l.out_key & 0xF) == 1 ? 1.0 : 0.0;
    return clamp_pin(on * g_supply[0] / l.load_ohm * l.mv_per_ma); // mA = mV / ohm
  }
  auto in = g_inputs.empty() ? g_inputs.end() : g_inputs.find(key);
  if (in != g_inputs.end()) {
    const PinInput& i = in->second;
    if (i.kind == Kind::Current) return clamp_pin(i.a * i.b);
    if (i.kind == Kind::Resistance) return i.a + i.b <= 0 ? 0.0 : clamp_pin(i.c * i.a / (i.a + i.b));
  }
  return port < 11 && pin < 16 ? g_pin_mv[port][pin] : 0.0;
}

void rise(unsigned key);
void fall(unsigned key) {
  Source& s = g_sources[key];
  mcu::gpio_drive(key >> 4, key & 0xF, 0);
  s.event = sim::schedule_at(s.next_rise, [key] { rise(key); });
}
void rise(unsigned key) {
  Source& s = g_sources[key];
  ++s.edges;
  mcu::gpio_drive(key >> 4, key & 0xF, 1);
  sim::Nanos rise_at = s.next_rise;
  s.next_rise = rise_at + s.period_ns;
  s.event = sim::schedule_at(rise_at + s.high_ns, [key] { fall(key); });
}

void board_on(const sim::BoardConfig&) {
  g_supply[0] = kSupplyDefaultMv;
  g_supply[1] = 0;
  g_supply[2] = kSupply5VDefaultMv;
  g_supply[3] = kSupply8V5DefaultMv;
  for (auto& port : g_pin_mv)
    for (double& v : port) v = 0;
  g_sources.clear();
  g_inputs.clear();
  g_loads.clear();
  mcu::adc_set_source(source);
  inputs_changed();
}

void board_off() { g_sources.clear(); }

} // namespace

void set_supply_mv(Supply s, double mv) {
  g_supply[unsigned(s)] = mv;
  inputs_changed();
}
double supply_mv(Supply s) { return g_supply[unsigned(s)]; }
void set_pin_current_ma(unsigned port, unsigned pin, double ma, double shunt_ohm) {
  if (port < 11 && pin < 16) g_inputs[port << 4 | pin] = {Kind::Current, ma, shunt_ohm, 0};
  inputs_changed();
}
void set_pin_resistance(unsigned port, unsigned pin, double ohm, double pullup_ohm, double pullup_mv) {
  if (port < 11 && pin < 16) g_inputs[port << 4 | pin] = {Kind::Resistance, ohm, pullup_ohm, pullup_mv};
  inputs_changed();
}
void attach_output_load(unsigned out_port, unsigned out_pin, double load_ohm, unsigned sense_port, unsigned sense_pin,
                        double sense_mv_per_ma) {
  if (out_port < 11 && out_pin < 16 && sense_port < 11 && sense_pin < 16)
    g_loads[sense_port << 4 | sense_pin] = {out_port << 4 | out_pin, load_ohm, sense_mv_per_ma};
  inputs_changed();
}
void set_pin_mv(unsigned port, unsigned pin, double mv) {
  g_inputs.erase(port << 4 | pin);
  if (port < 11 && pin < 16) g_pin_mv[port][pin] = mv;
  inputs_changed();
}
void set_adc_input_mv(unsigned converter, unsigned channel, double mv) {
  uint8_t pp = mcu::adc_channel_pin(converter, channel);
  if (pp != 0xFF) set_pin_mv(pp >> 4, pp & 0xF, mv);
}

void stop_pin_signal(unsigned port, unsigned pin, int level_after_stop) {
  unsigned key = port << 4 | pin;
  auto it = g_sources.find(key);
  if (it != g_sources.end() && it->second.event) sim::cancel(it->second.event);
  if (it != g_sources.end()) {
    it->second.event = 0;
    it->second.hz = 0;
  }
  mcu::gpio_drive(port, pin, level_after_stop);
}

void set_pin_frequency(unsigned port, unsigned pin, double hz, double duty, uint64_t phase_ns) {
  stop_pin_signal(port, pin, 0);
  if (hz <= 0) return;
  unsigned key = port << 4 | pin;
  Source& s = g_sources[key];
  s.hz = hz;
  s.duty = duty;
  s.period_ns = uint64_t(std::llround(1e9 / hz));
  s.high_ns = uint64_t(std::llround(double(s.period_ns) * duty));
  if (s.high_ns == 0) s.high_ns = 1;
  if (s.high_ns >= s.period_ns) s.high_ns = s.period_ns - 1;
  s.next_rise = sim::now() + phase_ns + 1;
  s.event = sim::schedule_at(s.next_rise, [key] { rise(key); });
}

double pin_input_mv(unsigned port, unsigned pin) { return source(port, pin); }

uint64_t pin_edges(unsigned port, unsigned pin) {
  auto it = g_sources.find(port << 4 | pin);
  return it == g_sources.end() ? 0 : it->second.edges;
}

} // namespace board

SIM_REGISTER_MODEL(board_io, 30, board::board_on, board::board_off);
