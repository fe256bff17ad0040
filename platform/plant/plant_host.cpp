// The simulated sprayer on the board's pins (plant_host.h).
#include "plant_host.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

#include "board/board_io_testctl.h"
#include "board/can_bus.h"
#include "board/slave_cpu_testctl.h"
#include "board/ultrasonic_testctl.h"
#include "mcu/gpio_model.h"
#include "mcu/tim_model.h"
#include "peers/level_sensor.h"
#include "peers/weather_station.h"
#include "sim/sim.h"

namespace plant {
namespace {

constexpr uint32_t kRearPtoPgn = 0xFE43;   // the tractor's rear PTO output shaft (ISO 11783-7)
constexpr uint16_t kStationMaker = 0x0171; // the maker whose weather station the sprayer declares

// An output pin: its level and the time it has been high in this step.
struct Watch {
  const Pin* pin = nullptr;
  int level = 0;
  sim::Nanos since = 0, high_ns = 0;
};

// A pulse sensor on a frequency input.
struct Pulses {
  const Pin* pin = nullptr;
  double phase = 0; // part of the next pulse already travelled, 0..1
  uint64_t edges = 0;
  double member_hz = -1; // on a member's input: the frequency last sent
};

struct Analog {
  const Pin* pin = nullptr;
  double signal = -1; // mA or sensor mV last driven
};

struct Plant {
  Wiring wiring;
  std::unique_ptr<Model> model;
  std::unique_ptr<Rotation> rotation; // pumps, fans, foam, agents, pressure increase, air tunnel
  RotationFaults rotation_faults;
  Pulses pump_speed, fan_speed, rpm_speed, agent_flow[kAgents], foam;
  Analog tunnel;
  double tractor_pto = -1.0; // 1/min of the tractor's rear PTO as its last message said, -1 before one
  int pto_observer = 0;
  Scenario scenario;
  Options options;
  std::FILE* log = nullptr;
  sim::Nanos last_step = 0, next_log = 0;
  MachineFaults machine_faults;
  bool broken[5] = {}; // pressure, flowmeter, wheel, return flowmeter, tank level
  Lie lies[5];         // the same sensors' lies
  double held[5] = {}; // what a stuck sensor holds
  bool holding[5] = {};
  Lie part_lies[kLyingParts]; // the boom's and the fans' sensors (LyingPart)
  double part_held[kLyingParts] = {};
  bool part_holding[kLyingParts] = {};
  std::vector<Watch> watches;
  Pulses flow, wheel, backflow, fill;
  Analog pressure, level;
  uint32_t noise = 1;
  // The boom (plant_boom.h), when the machine wires any of it.
  BoomWiring boom_wiring;
  std::unique_ptr<BoomModel> boom;
  Analog boom_height[kBoomParts], boom_angle[kArms], boom_slant, boom_row[kRowParts], boom_scissor[kScissorParts],
      boom_flap[kFlaps];
  bool boom_broken[kBoomFaults] = {}; // BoomFault order
  bool boom_safety = false;
  std::vector<double> distance_sent; // the last height sent for each member's distance sensor (boom_wiring.distance)
  // The field's targets and the ultrasonic sensors (plant_targets.h).
  TargetWiring targets_wiring;
  Analog us_sensor[kSensorInputs];
  bool us_broken[kSensorInputs] = {};
  std::deque<std::pair<sim::Nanos, double>> travel; // (time, distance_m) of the last second, oldest first
  // The CAN level sensor on the tank (plant.level_sensor_l_per_unit), when the machine has one.
  std::unique_ptr<test::LevelSensor> level_sensor;
  // The weather station on the ISOBUS (plant.weather_station) and the
  // anemometer on WIND_SPEED: the scenario's wind and heading.
  std::unique_ptr<test::WeatherStation> weather_station;
  Pulses anemometer;
};

std::unique_ptr<Plant> g;
unsigned g_generation = 0; // events of an earlier attachment do nothing
bool g_listening = false;  // the pin listener is registered in this power cycle

Watch* watch_of(unsigned port, unsigned pin, bool slave = false) {
  for (Watch& w : g->watches)
    if (w.pin->location == 0 && w.pin->slave == slave && w.pin->port == port && w.pin->pin == pin) return &w;
  return nullptr;
}

Watch* member_watch_of(uint8_t location, uint8_t channel) {
  for (Watch& w : g->watches)
    if (location && w.pin->location == location && w.pin->channel == channel) return &w;
  return nullptr;
}

void level_changed(Watch* w, int level) {
  if (!w || w->level == level) return;
  const sim::Nanos now = sim::now();
  if (w->level) w->high_ns += now - w->since;
  w->level = level;
  w->since = now;
}

void pin_changed(unsigned port, unsigned pin, int level) {
  if (g) level_changed(watch_of(port, pin), level);
}
void slave_pin_changed(unsigned port, unsigned pin, int level) {
  if (g) level_changed(watch_of(port, pin, true), level);
}

// The share of the step since `from` that an output was on (or its PWM duty).
double share(const Pin& p, sim::Nanos from) {
  if (!p.wired()) return -1.0;
  // A member's output comes as its switched level (it offers no PWM).
  const double duty = p.slave_pwm             ? board::slave_pwm_duty(p.slave_channel)
                      : p.location || p.slave ? -1.0
                                              : mcu::tim_pin_duty(p.port, p.pin);
  Watch* w = p.location ? member_watch_of(p.location, p.channel) : watch_of(p.port, p.pin, p.slave);
  const sim::Nanos now = sim::now();
  double on = 0.0;
  if (w) {
    sim::Nanos high = w->high_ns + (w->level ? now - w->since : 0);
    w->high_ns = 0;
    w->since = now;
    on = now > from ? double(high) / double(now - from) : double(w->level);
  }
  return duty >= 0.0 ? duty : on;
}

void drive_pin(unsigned port, unsigned pin, int level, unsigned generation) {
  if (g && generation == g_generation) mcu::gpio_drive(port, pin, level);
}

// A sensor on a member's input: its level goes to the member's image
// (Options::member_input) when it changes.
void member_level(const Pin& p, double& last, double value) {
  if (value == last) return;
  last = value;
  if (g->options.member_input) g->options.member_input(p.location, p.channel, p.signal, value);
}

// Places the rising edges of `hz` over the step [t0, t0 + dt).
void pulse(Pulses& s, double hz, bool is_broken, sim::Nanos t0, sim::Nanos dt) {
  if (s.pin && s.pin->location) {
    member_level(*s.pin, s.member_hz, is_broken || !(hz > 0.0) ? 0.0 : hz);
    return;
  }
  if (s.pin && s.pin->slave) { // the slave processor measures it: its frequency is enough
    const double f = is_broken || !(hz > 0.0) ? 0.0 : hz;
    if (f != s.member_hz) board::slave_set_frequency(s.pin->slave_channel, f);
    s.member_hz = f;
    return;
  }
  if (!s.pin || !s.pin->wired() || is_broken || !(hz > 0.0)) return;
  const unsigned gen = g_generation, port = s.pin->port, pin = s.pin->pin;
  const double period_s = 1.0 / hz;
  double to_edge = (1.0 - s.phase) * period_s; // s from t0
  const double dt_s = double(dt) / 1e9;
  while (to_edge < dt_s) {
    const sim::Nanos rise = t0 + sim::Nanos(std::llround(to_edge * 1e9));
    const sim::Nanos high = std::max<sim::Nanos>(1, sim::Nanos(std::llround(period_s * 0.5e9)));
    Pulses* ps = &s;
    sim::schedule_at(rise, [ps, port, pin, gen] {
      if (!g || gen != g_generation) return;
      if (mcu::gpio_pin_level(port, pin) == 1) mcu::gpio_drive(port, pin, 0); // a new pulse before the old one ended
      mcu::gpio_drive(port, pin, 1);
      ++ps->edges;
    });
    sim::schedule_at(rise + high, [port, pin, gen] { drive_pin(port, pin, 0, gen); });
    to_edge += period_s;
  }
  s.phase = 1.0 - (to_edge - dt_s) / period_s;
}

void drive_analog(Analog& a, double share_of_range, bool is_broken) {
  if (!a.pin || !a.pin->wired()) return;
  share_of_range = std::clamp(share_of_range, 0.0, 1.1);
  double signal;
  switch (a.pin->signal) {
  case Signal::Current:
    signal = is_broken ? 0.0 : std::clamp(4.0 + 16.0 * share_of_range, 3.8, 20.5);
    break;
  case Signal::Voltage5:
    signal = is_broken ? 0.0 : 5000.0 * share_of_range;
    break;
  default:
    signal = is_broken ? 0.0 : 10000.0 * share_of_range;
    break;
  }
  if (std::fabs(signal - a.signal) < (a.pin->signal == Signal::Current ? 0.001 : 0.5)) return;
  a.signal = signal;
  if (a.pin->location) { // mA into the member's shunt, else mV at its pin
    double last = -1;
    member_level(*a.pin, last,
                 a.pin->signal == Signal::Current
                     ? signal
                     : signal * (a.pin->signal == Signal::Voltage5 ? kDivider5V : kDivider10V));
  } else if (a.pin->slave) { // the slave's calibrated value: uA of a current, mV of the sensor's voltage
    const double v = a.pin->signal == Signal::Current ? signal * 1000.0 : signal;
    board::slave_set_analog(a.pin->slave_channel, uint16_t(std::lround(std::clamp(v, 0.0, 65534.0))));
  } else if (a.pin->signal == Signal::Current)
    board::set_pin_current_ma(a.pin->port, a.pin->pin, signal, kShuntOhm);
  else
    board::set_pin_mv(a.pin->port, a.pin->pin, signal * (a.pin->signal == Signal::Voltage5 ? kDivider5V : kDivider10V));
}

double next_noise() { // xorshift32, uniform in [-1, 1)
  uint32_t x = g->noise;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  g->noise = x;
  return double(x) / 2147483648.0 - 1.0;
}

// ---- the boom: valve openings from the outputs, the model, its sensors

// A proportional valve's coil current (mA) at a duty of its output.
double coil_ma(double duty) {
  return duty > 0.0 ? duty * board::supply_mv(board::Supply::POW_12V_E) / g->model->params().boom_coil_ohm : 0.0;
}
double valve_opening(double ma) {
  const machine::PlantBlock& p = g->model->params();
  return std::clamp((ma - p.boom_valve_threshold_ma) / (p.boom_valve_full_ma - p.boom_valve_threshold_ma), 0.0, 1.0);
}

void drive_switch(const Pin& p, bool on);
double reads(LyingPart part, double truth);

void step_boom(sim::Nanos now, sim::Nanos from, double dt_s) {
  BoomWiring& w = g->boom_wiring;
  BoomDrive d;
  auto on = [&](const Pin& p) {
    const double s = share(p, from);
    if (s > 0.0) ++d.valves_on;
    return s > 0.0 ? s : 0.0;
  };
  for (unsigned i = 0; i < kBoomParts; ++i) {
    d.up[i] = on(w.up[i]);
    d.down[i] = on(w.down[i]);
  }
  d.lift_on = d.valves_on;
  d.slope_left_up = on(w.slope_left_up);
  d.slope_right_up = on(w.slope_right_up);
  unsigned before_fold = d.valves_on;
  const double both_in = on(w.fold_in_both), both_out = on(w.fold_out_both);
  d.fold_on += d.valves_on - before_fold;
  for (unsigned a = 0; a < kArms; ++a) {
    before_fold = d.valves_on;
    double in = on(w.fold_in[a]), out = on(w.fold_out[a]);
    d.fold_on += d.valves_on - before_fold;
    if (w.fold_in_current[a]) {
      d.fold_ma[a] = coil_ma(in);
      in = valve_opening(d.fold_ma[a]);
    }
    if (w.fold_out_current[a]) {
      const double ma = coil_ma(out);
      d.fold_ma[a] = std::max(d.fold_ma[a], ma);
      out = valve_opening(ma);
    }
    d.fold_in[a] = std::min(1.0, in + both_in);
    d.fold_out[a] = std::min(1.0, out + both_out);
    d.tilt_up[a] = on(w.tilt_up[a]);
    d.tilt_down[a] = on(w.tilt_down[a]);
  }
  d.lock = on(w.lock);
  d.unlock = on(w.unlock);
  for (unsigned i = 0; i < kRowParts; ++i) {
    d.row_out[i] = on(w.row_out[i]);
    d.row_in[i] = on(w.row_in[i]);
  }
  for (unsigned i = 0; i < kScissorParts; ++i) {
    d.scissor_out[i] = on(w.scissor_out[i]);
    d.scissor_in[i] = on(w.scissor_in[i]);
  }
  for (unsigned i = 0; i < kFlaps; ++i) {
    d.flap_plus[i] = on(w.flap_plus[i]);
    d.flap_minus[i] = on(w.flap_minus[i]);
  }
  double ground[kBoomParts];
  for (unsigned i = 0; i < kBoomParts; ++i) ground[i] = g->scenario.boom.ground_at(i, now);
  g->boom->step(dt_s, d, ground, g->boom_safety);
  const BoomState& s = g->boom->state();
  const double range = g->model->params().boom_height_sensor_range_m;
  for (unsigned i = 0; i < kBoomParts; ++i)
    drive_analog(g->boom_height[i], s.height_share(i, range), g->boom_broken[i]);
  for (unsigned a = 0; a < kArms; ++a) {
    // A lying angle sensor reads its lie of the arm's fold (0 .. 1), within its range.
    const double fold = reads(a ? LyingPart::AngleRight : LyingPart::AngleLeft, s.fold[a]);
    const double share = kAngleShareUnfolded + (kAngleShareFolded - kAngleShareUnfolded) * fold;
    drive_analog(g->boom_angle[a], std::clamp(share, 0.0, 1.0), g->boom_broken[3 + a]);
    drive_switch(w.tilted_down[a], s.tilted_down(a));
    const bool closed = s.fold_switch(a);
    drive_switch(w.fold_switch[a],
                 reads(a ? LyingPart::FoldSwitchRight : LyingPart::FoldSwitchLeft, closed ? 1.0 : 0.0) > 0.5);
  }
  drive_analog(g->boom_slant, s.slope_share(), g->boom_broken[5]);
  for (unsigned i = 0; i < kRowParts; ++i)
    drive_analog(g->boom_row[i], BoomState::position_share(s.row[i]), g->boom_broken[6 + i]);
  for (unsigned i = 0; i < kScissorParts; ++i)
    drive_analog(g->boom_scissor[i], BoomState::position_share(s.scissor[i]), g->boom_broken[8 + i]);
  for (unsigned i = 0; i < kFlaps; ++i) drive_analog(g->boom_flap[i], BoomState::position_share(s.flap[i]), false);
  drive_switch(w.is_lock, s.locked());
  drive_switch(w.is_unlock, s.unlocked());
  drive_switch(w.safety, g->boom_safety);
  // A member's distance sensors get the height to the member's image in
  // steps of 0.1 mm; the transducers on this board ask at each burst.
  for (size_t i = 0; i < w.distance.size(); ++i)
    if (w.distance[i].echo.location)
      member_level(w.distance[i].echo, g->distance_sent[i],
                   std::round(s.height_m[distance_part(w.distance[i].sensor)] * 1e4) / 1e4);
}

// The height over the ground under the boom part `ctx` points at, for a
// transducer on this board (negative: no plant).
double boom_part_height(void* ctx) {
  if (!g || !g->boom) return -1.0;
  return g->boom->state().height_m[*static_cast<const unsigned*>(ctx)];
}

// ---- the field's targets: the units' valves, the ultrasonic sensors

// The share of each section's nozzles that its units' actuators leave open
// (the mean of their outputs' shares over the step).
void units_open(Drive& d, sim::Nanos from) {
  const TargetWiring& w = g->targets_wiring;
  double actuator[kActuators];
  for (unsigned n = 0; n < kActuators; ++n) actuator[n] = w.actuator[n].wired() ? share(w.actuator[n], from) : 1.0;
  for (unsigned s = 0; s < g->wiring.geometry.sections && s < kMaxSections; ++s) {
    const uint32_t m = w.section_actuators[s];
    if (!m) continue;
    double sum = 0.0;
    unsigned count = 0;
    for (unsigned n = 0; n < kActuators; ++n)
      if (m & (1u << n)) sum += actuator[n], ++count;
    d.units_open[s] = sum / count;
  }
}

// What each sensor saw its response time ago, as its current.
void step_targets(sim::Nanos now) {
  const TargetWiring& w = g->targets_wiring;
  const double travelled = g->model->state().distance_m;
  g->travel.emplace_back(now, travelled);
  while (g->travel.size() > 2 && g->travel[1].first <= now - sim::kSecond) g->travel.pop_front();
  const sim::Nanos seen_at = now - sim::Nanos(std::llround(w.type.response_s * 1e9));
  double x = g->travel.front().second;
  for (const auto& p : g->travel)
    if (p.first <= seen_at) x = p.second;
  const size_t rows = g->scenario.targets.rows.size();
  for (unsigned i = 0; i < kSensorInputs; ++i) {
    if (!w.sensor[i].wired()) continue;
    const unsigned row = rows > i ? i : 0;
    const double seen = g->scenario.targets.seen_cm(row, x + w.ahead_m[i], w.type.cone_cm / 200.0);
    drive_analog(g->us_sensor[i], sensor_share(w.type, seen), g->us_broken[i]);
  }
}

// The log's weather columns: with a weather station or an anemometer.
bool has_weather() { return g->weather_station || g->wiring.anemometer.wired(); }

void write_header() {
  std::fprintf(g->log,
               "time_s,speed_kmh,pto_rpm,pump_share,valve_position,pressure_bar,boom_bar,pressure_signal,pump_lpm,"
               "boom_lpm,return_lpm,tank_l,distance_m,area_m2,applied_l,fill_lpm,filled_l");
  for (unsigned i = 1; i <= g->wiring.geometry.sections; ++i)
    std::fprintf(g->log, ",s%u_open,s%u_lpm,s%u_l,s%u_m2", i, i, i, i);
  std::fprintf(g->log, ",pump_rpm,fan1_rpm,fan2_rpm,foam_bar,agent1_lpm,agent2_lpm,tunnel_pct,return_open");
  if (g->model->params().section_returns) std::fprintf(g->log, ",section_return_lpm");
  if (g->boom)
    std::fprintf(g->log, ",l_height_m,m_height_m,r_height_m,l_ground_m,m_ground_m,r_ground_m,l_fold,r_fold,"
                         "l_fold_ma,r_fold_ma,slope,l_tilt,r_tilt,lock,safety,boom_valves,l_row,r_row,l_scissor,"
                         "m_scissor,r_scissor,flap1,flap2,flap3,flap4,flap5,flap6,lift_valves,fold_valves");
  if (has_weather()) std::fprintf(g->log, ",wind_mps,wind_dir_deg,heading_deg");
  std::fprintf(g->log, "\n");
}

void write_line() {
  const State& s = g->model->state();
  const double signal = g->pressure.signal < 0 ? 0.0 : g->pressure.signal; // mA or sensor mV
  std::fprintf(g->log, "%.3f,%.3f,%.1f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.3f,%.3f,%.3f,%.4f,%.4f,%.3f",
               double(sim::now()) / 1e9, s.speed_kmh, s.pto_rpm, s.pump_share, s.valve_position, s.pressure_bar,
               s.boom_bar, signal, s.pump_lpm, s.boom_lpm, s.return_lpm, s.tank_l, s.distance_m, s.area_m2, s.applied_l,
               s.fill_lpm, s.filled_l);
  for (unsigned i = 0; i < g->wiring.geometry.sections; ++i)
    std::fprintf(g->log, ",%.2f,%.4f,%.4f,%.3f", s.section_open[i], s.section_lpm[i], s.section_l[i], s.section_m2[i]);
  const RotationState& r = g->rotation->state();
  std::fprintf(g->log, ",%.1f,%.1f,%.1f,%.3f,%.4f,%.4f,%.1f,%.2f", r.pump_rpm, r.fan_rpm[0], r.fan_rpm[1], r.foam_bar,
               r.agent_lpm[0], r.agent_lpm[1], r.tunnel_pct, r.return_open);
  if (g->model->params().section_returns) std::fprintf(g->log, ",%.4f", s.section_return_lpm);
  if (g->boom) {
    const BoomState& b = g->boom->state();
    std::fprintf(g->log, ",%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.1f,%.1f,%.4f,%.4f,%.4f,%.4f,%d,%u", b.height_m[0],
                 b.height_m[1], b.height_m[2], b.ground_m[0], b.ground_m[1], b.ground_m[2], b.fold[0], b.fold[1],
                 b.fold_ma[0], b.fold_ma[1], b.slope, b.tilt[0], b.tilt[1], b.lock, b.safety ? 1 : 0, b.valves_on);
    std::fprintf(g->log, ",%.4f,%.4f,%.4f,%.4f,%.4f", b.row[0], b.row[1], b.scissor[0], b.scissor[1], b.scissor[2]);
    for (double f : b.flap) std::fprintf(g->log, ",%.4f", f);
    std::fprintf(g->log, ",%u,%u", b.lift_on, b.fold_on);
  }
  if (has_weather()) {
    const sim::Nanos t = sim::now();
    std::fprintf(g->log, ",%.2f,%.1f,%.1f", g->scenario.wind_at(t), g->scenario.wind_dir_at(t),
                 g->scenario.heading_at(t));
  }
  std::fprintf(g->log, "\n");
  std::fflush(g->log); // a boot ends without running the C library's exit
}

// A tank switch: closed while its condition holds; the input reads a
// closed switch at a low pin unless its row asks for negative logic.
constexpr double kSwitchLitres = 0.5;
void drive_switch(const Pin& p, bool on) {
  if (!p.wired()) return;
  const int level = on == p.high_on ? 1 : 0;
  if (p.slave)
    board::slave_set_input(p.port, p.pin, level == 1);
  else if (mcu::gpio_pin_level(p.port, p.pin) != level)
    mcu::gpio_drive(p.port, p.pin, level);
}

// The index of a sensor that may lie in Plant::broken and Plant::lies.
int sensor_index(Fault f) {
  switch (f) {
  case Fault::PressureSensor:
    return 0;
  case Fault::Flowmeter:
    return 1;
  case Fault::WheelSensor:
    return 2;
  case Fault::ReturnFlowmeter:
    return 3;
  case Fault::TankLevelSensor:
    return 4;
  default:
    return -1;
  }
}

// What a sensor reads of `truth` (in its own quantity) under its lie.
double lied(const Lie& l, double& held, bool& holding, double truth) {
  if (l.stuck) {
    if (!holding) held = truth;
    holding = true;
    return held;
  }
  holding = false;
  return l.gain * truth + l.offset;
}

// What sensor i reads of `truth` (in its own quantity): the truth, or its lie.
double reads(int i, double truth) { return lied(g->lies[i], g->held[i], g->holding[i], truth); }

// What a sensor of the boom or the fans reads of `truth`.
double reads(LyingPart part, double truth) {
  const unsigned i = unsigned(part);
  return lied(g->part_lies[i], g->part_held[i], g->part_holding[i], truth);
}

void step(unsigned gen);

void schedule_step(unsigned gen) {
  sim::schedule_at(sim::now() + g->options.step, [gen] { step(gen); });
}

void step(unsigned gen) {
  if (!g || gen != g_generation) return;
  const sim::Nanos now = sim::now(), from = g->last_step, dt = now - from;
  const Wiring& w = g->wiring;
  Drive d;
  auto out = [&](const Pin& p, double otherwise) {
    const double s = share(p, from);
    return s < 0.0 ? otherwise : s;
  };
  d.pump = out(w.pump, 1.0);
  d.main_valve = out(w.main_valve, 1.0);
  d.plus = out(w.plus, 0.0);
  d.minus = out(w.minus, 0.0);
  for (unsigned i = 0; i < w.geometry.sections; ++i) {
    d.section[i] = out(w.section[i], 1.0); // no valve: always open
    d.section_off[i] = out(w.section_off[i], 0.0);
  }
  d.common_on = out(w.common_on, 0.0);
  d.common_off = out(w.common_off, 0.0);
  // The filling line: open while its valve and its pump are (a missing one
  // does not hold it; without either there is no filling line).
  d.fill = w.fill_valve.wired() || w.fill_pump.wired() ? out(w.fill_valve, 1.0) * out(w.fill_pump, 1.0) : 0.0;
  d.rinse = std::max(out(w.rinsing_valve, 0.0), out(w.fresh_water, 0.0));
  // Pumps and fans first: a hydraulic pump's speed and the pressure increase reach the hydraulics.
  RotationDrive rd;
  rd.rpm_regulation = out(w.rpm_regulation, 0.0);
  rd.fan_output = out(w.fan_power, 0.0);
  for (unsigned i = 0; i < kMaxFans; ++i) rd.fan_valve[i] = out(w.fan_valve[i], 1.0);
  rd.increase = out(w.increase, 0.0);
  for (unsigned a = 0; a < kAgents; ++a) rd.direct[a] = out(w.direct[a], 0.0);
  g->rotation_faults.pump_stopped = g->machine_faults.pump_stopped;
  g->rotation->step(double(dt) / 1e9, rd, g->rotation_faults);
  const machine::PlantBlock& p = g->model->params();
  if (p.pump_hydraulic) d.pump *= g->rotation->hydraulic_pump_share();
  d.return_open = g->rotation->state().return_open;
  if (g->targets_wiring.present) units_open(d, from);
  Travel t;
  t.speed_kmh = g->scenario.speed_at(now);
  t.pto_rpm = p.pto_from_tractor && g->tractor_pto >= 0.0 ? g->tractor_pto : g->scenario.pto_at(now, p.pto_rpm);
  g->model->step(double(dt) / 1e9, d, t, g->machine_faults);
  const State& s = g->model->state();
  g->rotation->pump_turns(s.pump_share, g->machine_faults.pump_stopped);
  const RotationState& r = g->rotation->state();

  // The sensors over the next step.
  // The flowmeter sits in the line to the section valves, before their
  // calibrated returns; the return flowmeter in the line those returns
  // take back to the tank.
  // A lying sensor reads its lie of the truth.
  pulse(g->flow, reads(1, s.boom_lpm + s.section_return_lpm) / 60.0 * w.flow_pulses_per_litre, g->broken[1], now,
        g->options.step);
  pulse(g->wheel, reads(2, s.speed_kmh) / 3.6 * w.wheel_pulses_per_100m / 100.0, g->broken[2], now, g->options.step);
  pulse(g->backflow, reads(3, s.section_return_lpm) / 60.0 * p.return_pulses_per_litre, g->broken[3], now,
        g->options.step);
  const double noise = p.pressure_noise_bar > 0.0 ? p.pressure_noise_bar * next_noise() : 0.0;
  const double sensed_bar = p.pressure_sensor_on_pump_line ? s.pressure_bar : s.boom_bar;
  drive_analog(g->pressure, reads(0, sensed_bar + noise) / p.pressure_sensor_max_bar, g->broken[0]);
  const double level_l = reads(4, s.tank_l);
  drive_analog(g->level, level_l / p.tank_volume_l, g->broken[4]);
  pulse(g->fill,
        w.fill_sensor_is_level ? level_l / w.level_litres_per_pulse : s.fill_lpm / 60.0 * w.fill_pulses_per_litre,
        g->broken[4], now, g->options.step);
  // What RPM_SPEED measures: the hydraulic pump, or fan 1 on the speed regulation's valve.
  const double regulated_rpm = p.pump_hydraulic ? r.pump_rpm : p.fan_on_rpm_regulation ? r.fan_rpm[0] : 0.0;
  pulse(g->pump_speed, r.pump_rpm / 60.0 * w.pump_pulses_per_rev, false, now, g->options.step);
  pulse(g->fan_speed, std::max(0.0, reads(LyingPart::FanSpeed, r.fan_rpm[0])) / 60.0 * w.fan_pulses_per_rev, false, now,
        g->options.step);
  pulse(g->rpm_speed, regulated_rpm / 60.0 * w.rpm_pulses_per_rev, false, now, g->options.step);
  for (unsigned a = 0; a < kAgents; ++a)
    pulse(g->agent_flow[a], r.agent_lpm[a] / 60.0 * p.agent_pulses_per_litre, false, now, g->options.step);
  pulse(g->foam, r.foam_bar * p.foam_hz_per_bar, false, now, g->options.step);
  pulse(g->anemometer, g->scenario.wind_at(now) * w.anemometer_pulses_per_mps, false, now, g->options.step);
  drive_analog(g->tunnel, r.tunnel_pct / 100.0, false);
  drive_switch(w.main_not_empty, s.tank_l > kSwitchLitres);
  drive_switch(w.rinse_empty, s.rinse_l < kSwitchLitres);
  if (g->boom) step_boom(now, from, double(dt) / 1e9);
  if (g->targets_wiring.present) step_targets(now);

  if (g->log && now >= g->next_log) {
    write_line();
    g->next_log += g->options.log_every;
  }
  g->last_step = now;
  schedule_step(gen);
}

// The boom's pins: its outputs watched, the proportional valves' coils on
// their outputs with the current sensed where the firmware reads it, its
// analog sensors.
void attach_boom() {
  if (!g->boom) return;
  BoomWiring& b = g->boom_wiring;
  for (Pin* o : b.outputs()) g->watches.push_back({o});
  for (unsigned a = 0; a < kArms; ++a)
    for (unsigned k = 0; k < 2; ++k) {
      const Pin& p = k ? b.fold_out[a] : b.fold_in[a];
      const bool current = k ? b.fold_out_current[a] : b.fold_in_current[a];
      if (current && !p.location && !p.slave && b.sense_port[k][a] != 0xFF)
        board::attach_output_load(p.port, p.pin, g->model->params().boom_coil_ohm, b.sense_port[k][a],
                                  b.sense_pin[k][a], 1.0);
    }
  for (unsigned i = 0; i < kBoomParts; ++i) g->boom_height[i].pin = &b.height[i];
  for (unsigned a = 0; a < kArms; ++a) g->boom_angle[a].pin = &b.angle[a];
  g->boom_slant.pin = &b.slant;
  for (unsigned i = 0; i < kRowParts; ++i) g->boom_row[i].pin = &b.row[i];
  for (unsigned i = 0; i < kScissorParts; ++i) g->boom_scissor[i].pin = &b.scissor[i];
  for (unsigned i = 0; i < kFlaps; ++i) g->boom_flap[i].pin = &b.flap[i];
  static const unsigned kParts[kBoomParts] = {0, 1, 2};
  g->distance_sent.assign(b.distance.size(), -1.0);
  for (const DistanceSensor& d : b.distance) {
    if (d.echo.location) continue;
    board::UltrasonicSensor u{d.trigger.port, d.trigger.pin, d.echo.port, d.echo.pin};
    u.echo_active_high = d.echo_active_high;
    u.echo_on_slave = d.echo.slave;
    const unsigned t = board::attach_ultrasonic(u, -1.0);
    board::set_ultrasonic_distance_source(t, boom_part_height, const_cast<unsigned*>(&kParts[distance_part(d.sensor)]));
  }
}

void board_on(const sim::BoardConfig&) { g_listening = false; }
void board_off() { detach(); }

} // namespace

bool attach(const Machine& machine, const machine::PlantBlock& params, Scenario scenario, const Options& options,
            std::string* error, std::vector<std::string>* notes) {
  detach();
  auto p = std::make_unique<Plant>();
  p->wiring = wire(machine);
  p->boom_wiring = wire_boom(machine, p->wiring.notes);
  p->targets_wiring = wire_targets(machine, p->wiring.notes);
  p->model = std::make_unique<Model>(params, p->wiring.geometry);
  p->rotation = std::make_unique<Rotation>(params);
  p->scenario = std::move(scenario);
  p->options = options;
  if (p->options.step <= 0) p->options.step = 10 * sim::kMilli;
  p->noise = params.seed ? params.seed : 1u;
  if (!options.log_path.empty()) {
    p->log = std::fopen(options.log_path.c_str(), options.append_log ? "a" : "w");
    if (!p->log) {
      if (error) *error = "cannot write " + options.log_path + ": " + std::strerror(errno);
      return false;
    }
  }
  if (notes) *notes = p->wiring.notes;
  if (p->boom_wiring.present) p->boom = std::make_unique<BoomModel>(params);
  g = std::move(p);
  const unsigned gen = ++g_generation;
  Wiring& w = g->wiring;
  for (Pin* o :
       {&w.pump, &w.main_valve, &w.plus, &w.minus, &w.fill_valve, &w.fill_pump, &w.rinsing_valve, &w.fresh_water,
        &w.rpm_regulation, &w.fan_power, &w.fan_valve[0], &w.fan_valve[1], &w.increase, &w.direct[0], &w.direct[1]})
    if (o->wired()) g->watches.push_back({o});
  for (unsigned i = 0; i < w.geometry.sections; ++i)
    for (Pin* o : {&w.section[i], &w.section_off[i]})
      if (o->wired()) g->watches.push_back({o});
  for (Pin* o : {&w.common_on, &w.common_off})
    if (o->wired()) g->watches.push_back({o});
  attach_boom();
  for (unsigned n = 0; n < kActuators; ++n)
    if (g->targets_wiring.actuator[n].wired()) g->watches.push_back({&g->targets_wiring.actuator[n]});
  for (unsigned i = 0; i < kSensorInputs; ++i) g->us_sensor[i].pin = &g->targets_wiring.sensor[i];
  const sim::Nanos now = sim::now();
  for (Watch& x : g->watches) {
    // A member's output is off until the member reports it.
    x.level = x.pin->location == 0 && (x.pin->slave ? board::slave_pin_level(x.pin->port, x.pin->pin) == 1
                                                    : mcu::gpio_pin_level(x.pin->port, x.pin->pin) == 1);
    x.since = now;
  }
  g->flow.pin = &w.flowmeter;
  g->wheel.pin = &w.wheel;
  g->backflow.pin = &w.backflow;
  g->fill.pin = &w.fill_sensor;
  g->pump_speed.pin = &w.pump_speed;
  g->fan_speed.pin = &w.fan_speed;
  g->rpm_speed.pin = &w.rpm_speed;
  g->agent_flow[0].pin = &w.agent_flow[0];
  g->agent_flow[1].pin = &w.agent_flow[1];
  g->foam.pin = &w.foam;
  g->anemometer.pin = &w.anemometer;
  for (Pulses* s : {&g->flow, &g->wheel, &g->backflow, &g->fill, &g->pump_speed, &g->fan_speed, &g->rpm_speed,
                    &g->agent_flow[0], &g->agent_flow[1], &g->foam, &g->anemometer})
    if (s->pin->wired() && !s->pin->location && !s->pin->slave) mcu::gpio_drive(s->pin->port, s->pin->pin, 0);
  g->pressure.pin = &w.pressure;
  g->level.pin = &w.tank_level;
  g->tunnel.pin = &w.tunnel_angle;
  // The tractor's rear PTO output shaft messages on the ISOBUS (bus 0): the
  // PTO turns at the speed they give while engaged and stands while not.
  g->pto_observer = canbus::bus(0).observe([gen](const canbus::Completed& c) {
    if (!g || gen != g_generation || !c.frame.ext || c.frame.dlc != 8) return;
    if (((c.frame.id >> 8) & 0x3FFFFu) != kRearPtoPgn) return;
    const uint8_t engagement = uint8_t(c.frame.data[4] >> 6);
    const uint16_t speed = uint16_t(c.frame.data[0] | c.frame.data[1] << 8);
    if (engagement == 0)
      g->tractor_pto = 0.0;
    else if (engagement == 1 && speed < 0xFB00u)
      g->tractor_pto = speed * 0.125;
  });
  if (!g_listening) {
    mcu::gpio_add_listener(pin_changed);
    board::slave_add_pin_listener(slave_pin_changed);
  }
  g_listening = true;
  for (const BoomScenario::Change& c : g->scenario.boom.changes)
    sim::schedule_at(std::max(c.at, now), [c, gen] {
      if (!g || gen != g_generation) return;
      if (c.safety)
        g->boom_safety = c.on;
      else
        g->boom_broken[unsigned(c.fault)] = c.on;
    });
  for (const Scenario::FaultChange& f : g->scenario.faults)
    sim::schedule_at(std::max(f.at, now), [f, gen] {
      if (g && gen == g_generation) set_fault(f.fault, f.on, f.section);
    });
  for (const Scenario::LieChange& l : g->scenario.lies)
    sim::schedule_at(std::max(l.at, now), [l, gen] {
      if (g && gen == g_generation) set_lie(l.sensor, l.lie);
    });
  for (const Scenario::PartLieChange& l : g->scenario.part_lies)
    sim::schedule_at(std::max(l.at, now), [l, gen] {
      if (g && gen == g_generation) set_lie(l.part, l.lie);
    });
  for (const Scenario::FanShare& f : g->scenario.fan_shares)
    sim::schedule_at(std::max(f.at, now), [f, gen] {
      if (g && gen == g_generation) set_fan_share(f.fan, f.share);
    });
  for (size_t i = 0; i < g->scenario.hooks.size(); ++i)
    sim::schedule_at(std::max(g->scenario.hooks[i].at, now), [i, gen] {
      if (g && gen == g_generation) g->scenario.hooks[i].fn();
    });
  if (params.level_sensor_l_per_unit > 0.0) {
    const double l_per_unit = params.level_sensor_l_per_unit;
    // (it reads the tank as the tank level sensor does, its lie too)
    g->level_sensor = std::make_unique<test::LevelSensor>(
        1, [l_per_unit] { return g ? reads(4, g->model->state().tank_l) / l_per_unit : 0.0; });
    g->level_sensor->start();
  }
  if (params.weather_station > 0.0) {
    test::WeatherStationSetup ws;
    ws.manufacturer = kStationMaker;
    g->weather_station = std::make_unique<test::WeatherStation>(
        0,
        [gen] {
          test::Weather w;
          if (!g || gen != g_generation) return w;
          const sim::Nanos t = sim::now();
          w.wind_mps = g->scenario.wind_at(t);
          w.wind_dir_deg = g->scenario.wind_dir_at(t);
          w.heading_deg = g->scenario.heading_at(t);
          return w;
        },
        ws);
    g->weather_station->claim();
  }
  g->last_step = now;
  g->next_log = now + g->options.log_every;
  if (g->log && !options.append_log) write_header();
  schedule_step(gen);
  return true;
}

void detach() {
  if (!g) return;
  ++g_generation;
  canbus::bus(0).unobserve(g->pto_observer);
  if (g->log) std::fclose(g->log);
  g.reset(); // the pin listener stays registered until the board's power-off and ignores the pins
}

bool attached() { return g != nullptr; }

void member_output(uint8_t location, uint8_t channel, int level) {
  if (g) level_changed(member_watch_of(location, channel), level ? 1 : 0);
}

void flush_log() {
  if (g && g->log) std::fflush(g->log);
}

const Model& model() { return *g->model; }

test::LevelSensor* level_sensor() { return g ? g->level_sensor.get() : nullptr; }
const Rotation& rotation() { return *g->rotation; }
void set_tunnel_angle(double pct) {
  if (g) g->rotation->set_tunnel_angle(pct);
}
double tractor_pto_rpm() { return g ? g->tractor_pto : -1.0; }
const BoomModel* boom_model() { return g ? g->boom.get() : nullptr; }
const BoomWiring& boom_wiring() { return g->boom_wiring; }
void set_boom_safety(bool closed) {
  if (g) g->boom_safety = closed;
}
void set_boom_fault(BoomFault f, bool on) {
  if (g) g->boom_broken[unsigned(f)] = on;
}
const Wiring& wiring() { return g->wiring; }
void set_targets(const Targets& targets) {
  if (g) g->scenario.targets = targets;
}
const TargetWiring& target_wiring() { return g->targets_wiring; }
void set_sensor_broken(unsigned n, bool broken) {
  if (g && n >= 1 && n <= kSensorInputs) g->us_broken[n - 1] = broken;
}

void fit_holders(const double rated_lpm[kHolderPositions]) {
  if (g) g->model->fit_holders(rated_lpm);
}
void set_holder_positions(unsigned section, uint8_t positions) {
  if (g) g->model->set_holder_positions(section, positions);
}

void set_lie(Fault sensor, const Lie& lie) {
  const int i = g ? sensor_index(sensor) : -1;
  if (i < 0) return;
  g->lies[i] = lie;
  g->holding[i] = false; // a stuck sensor holds what it reads next
}

void set_lie(LyingPart part, const Lie& lie) {
  if (!g || unsigned(part) >= kLyingParts) return;
  g->part_lies[unsigned(part)] = lie;
  g->part_holding[unsigned(part)] = false;
}

void set_fan_share(unsigned fan, double share) {
  if (g && fan >= 1 && fan <= kMaxFans) g->rotation_faults.fan_share[fan - 1] = std::clamp(share, 0.0, 1.0);
}

void set_fault(Fault f, bool on, unsigned section) {
  if (!g) return;
  switch (f) {
  case Fault::PressureSensor:
    g->broken[0] = on;
    break;
  case Fault::Flowmeter:
    g->broken[1] = on;
    break;
  case Fault::WheelSensor:
    g->broken[2] = on;
    break;
  case Fault::ReturnFlowmeter:
    g->broken[3] = on;
    break;
  case Fault::TankLevelSensor:
    g->broken[4] = on;
    if (g->level_sensor) g->level_sensor->set_silent(on); // the CAN level sensor sends nothing
    break;
  case Fault::Pump:
    g->machine_faults.pump_stopped = on;
    break;
  case Fault::Valve:
    g->machine_faults.valve_blocked = on;
    break;
  case Fault::Foam:
    g->rotation_faults.foam_lost = on;
    break;
  case Fault::Agent:
    if (section >= 1 && section <= kAgents) g->rotation_faults.agent[section - 1] = on;
    break;
  case Fault::Section:
    if (section >= 1 && section <= kMaxSections) {
      const uint32_t bit = 1u << (section - 1);
      g->machine_faults.sections_blocked =
          on ? g->machine_faults.sections_blocked | bit : g->machine_faults.sections_blocked & ~bit;
    }
    break;
  case Fault::TractorWheelSpeed:
  case Fault::TractorGroundSpeed:
    break; // the tractor's own sensors: the simulated tractor reports them
  }
}

uint64_t pulses_sent(const Pin& p) {
  if (!g) return 0;
  for (const Pulses* s : {&g->flow, &g->wheel, &g->backflow, &g->fill, &g->pump_speed, &g->fan_speed, &g->rpm_speed,
                          &g->agent_flow[0], &g->agent_flow[1], &g->foam, &g->anemometer})
    if (s->pin == &p) return s->edges;
  return 0;
}

double analog_signal(const Pin& p) {
  if (!g) return 0;
  for (const Analog* a : {&g->pressure, &g->level, &g->tunnel, &g->boom_angle[0], &g->boom_angle[1]})
    if (a->pin == &p) return a->signal < 0 ? 0.0 : a->signal;
  return 0;
}

} // namespace plant

SIM_REGISTER_MODEL(plant, 90, plant::board_on, plant::board_off);
