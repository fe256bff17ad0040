// Plant wiring from the machine's function table (plant_wiring.h).
#include "plant_wiring.h"

#include <cmath>
#include <cstdio>

#include "board/netlist.h"
#include "plant_boom.h"

namespace plant {
namespace {

// Turns function numbers of the machine's table into pins the plant can drive or read. A
// function's row gives a port word, whose location and channel select a board contact, and the
// contact's ends give the processor pin or the slave's channel. A function without a row gives an
// unwired pin without a note, while a row that cannot be resolved leaves its reason in `notes`.
// `wire` builds the sprayer's view with own location 0; `member_outputs` and `member_inputs` send
// the same table through the same two resolvers with the member's location as `own`.
uint8_t location_of_port(uint16_t port) { return uint8_t((port & port::kLocation) >> kLocationShift); }

// The table row of a function on this computer (location 0), null when absent.
const MachineRow* row_of(const Machine& d, uint16_t fn) {
  // The location tested here is that of the function word. The port word carries its own, so a row
  // found here may still point to a member's channel, and callers must check location_of_port. The
  // first matching row wins.
  for (const MachineRow& r : d.rows)
    if (r.function != 0 && (r.function & kFunctionNumberMask) == fn && (r.function >> kLocationShift) == 0) return &r;
  return nullptr;
}

std::string hex(uint16_t v) {
  // The longest result, "0xFFFF", takes 7 bytes with its terminator.
  char b[8];
  std::snprintf(b, sizeof b, "0x%03X", v);
  return b;
}

// A pin of a contact's end: `slave_ok`, a pin of the slave processor is
// taken too.
bool processor_pin(const board::ContactEnd& e, Pin* p, bool slave_ok = false) {
  // On false `*p` is left untouched, so a caller can return it as an unwired pin.
  if (!e.wired || (e.slave && !slave_ok)) return false;
  p->slave = e.slave;
  // The code packs the port in its high nibble and the pin in its low one: 0x25 is port 2, pin 5,
  // which pin_name prints as "C5".
  p->port = uint8_t((e.code >> 4) & 0xFu);
  p->pin = uint8_t(e.code & 0xFu);
  return true;
}

board::ContactEnd end_of(const board::Channel& c, board::Net net) {
  return board::contact_end(c.connector, c.contact, net);
}

// `own`: the location whose channels are this computer's pins (0 on the
// sprayer; a member's own location in its image).
Pin output(const Machine& d, uint16_t fn, std::vector<std::string>& notes, uint8_t own = 0) {
  Pin p;
  const MachineRow* r = row_of(d, fn);
  if (!r) return p;
  const uint16_t port = r->port;
  const uint8_t ch = uint8_t(port & port::kChannel);
  const uint8_t location = location_of_port(port);
  // A channel number means a contact of this board only when the location matches, so this test
  // has to come before the channel lookup.
  if (location != own) {
    // Only a switched output is passed on to a member, by location and channel without a processor
    // pin. A member's PWM or current output ends in the note below.
    if (own == 0 && (port & port::kType) == port::kSwitchedOut) { // a member's switched output
      p.signal = Signal::Output;
      p.channel = ch;
      p.location = location;
    } else {
      notes.push_back("function " + hex(fn) + ": output channel " + std::to_string(ch) + " is not on this computer");
    }
    return p;
  }
  const board::Channel* c = board::output_channel(ch);
  if (!c) {
    notes.push_back("function " + hex(fn) + ": output channel " + std::to_string(ch) + " is not on this computer");
    return p;
  }
  if (c->caps & board::kHalfBridge) {
    notes.push_back("function " + hex(fn) + ": output channel " + std::to_string(ch) + " is a half-bridge pin");
    return p;
  }
  const bool pwm = (port & port::kType) == port::kPwmOut || (port & port::kType) == port::kCurrentOut;
  // A contact that can do both is taken on its low side; the high side is the fallback when the
  // matching low-side capability is missing.
  const bool low_side = pwm ? (c->caps & board::kLowPwm) : (c->caps & board::kLowSwitch);
  if (own == 0 && pwm) { // a PWM channel of the slave processor
    // Tried before the general lookup, which refuses slave pins for PWM. A slave PWM output is
    // known by its channel, the low byte of the code, not by port and pin.
    const board::ContactEnd e = end_of(*c, low_side ? board::Net::LowSidePwm : board::Net::HighSidePwm);
    if (e.wired && e.slave) {
      p.signal = Signal::Output;
      p.channel = ch;
      p.slave = p.slave_pwm = true;
      p.slave_channel = uint8_t(e.code & 0xFFu);
      return p;
    }
  }
  // The PWM channel of a contact drives the same processor pin as its switch.
  if (!processor_pin(end_of(*c, low_side ? board::Net::LowSide : board::Net::HighSide), &p, own == 0 && !pwm)) {
    notes.push_back("function " + hex(fn) + ": output channel " + std::to_string(ch) + " has no pin of this processor");
    return p;
  }
  // The signal is set last, so the failure returns above hand back a pin without one.
  p.signal = Signal::Output;
  p.channel = ch;
  return p;
}

Signal analog_signal_of(uint16_t port) {
  // Any range other than 4-20 mA and 0-5 V is treated as 0-10 V.
  const uint16_t range = port & port::kRange;
  return range == port::kRange4To20mA ? Signal::Current
         : range == port::kRange0To5V ? Signal::Voltage5
                                      : Signal::Voltage10;
}

// `own` as for output(); on the sprayer (own 0) a frequency or analog
// input on a member is wired by its location and channel: the plant drives
// it through the member's image (member_inputs).
Pin input(const Machine& d, uint16_t fn, bool frequency, std::vector<std::string>& notes, uint8_t own = 0) {
  Pin p;
  const MachineRow* r = row_of(d, fn);
  if (!r) return p;
  const uint16_t port = r->port;
  const uint8_t ch = uint8_t(port & port::kChannel);
  const uint8_t location = location_of_port(port);
  const uint16_t type = port & port::kType;
  const bool is_switch = type == port::kSwitchIn;
  // A switch passes whatever the caller asked for, so callers that want a measured value have to
  // look at the returned signal, as member_inputs does. For the other types the caller's
  // `frequency` must agree with the table.
  if (!is_switch && frequency != (type == port::kFrequencyIn)) {
    notes.push_back("function " + hex(fn) + ": the plant drives it as a " + (frequency ? "frequency" : "analog") +
                    " input, the table says otherwise");
    return p;
  }
  // Left null for another location, so that a member's channel number is not looked up on this
  // board. What the member branch below does not take then ends in the "not on this computer"
  // note.
  const board::Channel* c = location == own ? board::input_channel(ch) : nullptr;
  // Switches on a member and locations from kExternalLocation up are not passed on.
  if (location != own && own == 0 && !is_switch && location < kExternalLocation) {
    p.channel = ch;
    p.location = location;
    p.signal = frequency ? Signal::Frequency : analog_signal_of(port);
    return p;
  }
  if (!c) {
    notes.push_back("function " + hex(fn) + ": input channel " + std::to_string(ch) + " is not on this computer");
    return p;
  }
  // The contact's processor pin (the one its digital and frequency
  // functions sample and its converter channel measures).
  const board::ContactEnd slave_freq = end_of(*c, board::Net::Frequency);
  const board::ContactEnd slave_ai = end_of(*c, board::Net::Analog);
  // The slave cases come before the plain pin lookup because they are addressed by the slave's
  // channel. A member's own image (own not 0) skips both and needs a pin of the main processor.
  if (own == 0 && frequency && slave_freq.wired && slave_freq.slave) {
    p.slave = true; // the slave measures it on its frequency channel
    p.slave_channel = uint8_t(slave_freq.code & 0xFFu);
  } else if (own == 0 && !frequency && !is_switch && slave_ai.wired && slave_ai.slave) {
    // Direct converter inputs have codes 0 to 31. Returning before p.slave is set keeps the pin
    // unwired.
    if (slave_ai.code >= 32u) { // a multiplexed input: not modelled
      notes.push_back("function " + hex(fn) + ": input channel " + std::to_string(ch) +
                      " is a multiplexed input of the slave");
      return p;
    }
    p.slave = true; // the slave converts it on its direct converter input
    // Reached by switches, and by measured inputs that the slave does not take. Only a switch on
    // the sprayer may land on a slave pin here.
    p.slave_channel = uint8_t(slave_ai.code & 0xFFu);
  } else if (!processor_pin(end_of(*c, board::Net::Input), &p, own == 0 && is_switch)) {
    notes.push_back("function " + hex(fn) + ": input channel " + std::to_string(ch) + " has no pin of this processor");
    return p;
  }
  p.channel = ch;
  if (is_switch) {
    p.signal = Signal::Switch;
    p.high_on = (port & port::kNegativeLogic) != 0;
  } else if (frequency) {
    p.signal = Signal::Frequency;
  } else {
    p.signal = analog_signal_of(port);
  }
  return p;
}

} // namespace

// Lists the distance sensors whose trigger and echo the caller at location `own` can reach. The
// sprayer (own 0) also gets those on members, by location and channel; a member gets just its own.
// A sensor that lacks either row is skipped without a note, and one that cannot be resolved is
// skipped with one.
std::vector<DistanceSensor> distance_sensors(const Machine& d, uint8_t own, std::vector<std::string>& notes) {
  std::vector<DistanceSensor> r;
  for (uint8_t n = 0; n < 5; ++n) {
    // The echo has the trigger's function number with the input bit set, so one index finds both
    // rows.
    const uint16_t trig_fn = uint16_t(kDistanceTriggerFirst + n), echo_fn = uint16_t(trig_fn | kInputFunction);
    const MachineRow* t = row_of(d, trig_fn);
    const MachineRow* e = row_of(d, echo_fn);
    if (!t || !e) continue;
    const uint8_t t_loc = location_of_port(t->port);
    const uint8_t e_loc = location_of_port(e->port);
    const uint8_t t_ch = uint8_t(t->port & port::kChannel), e_ch = uint8_t(e->port & port::kChannel);
    const std::string what = "distance sensor " + std::to_string(n);
    if (t_loc != e_loc) {
      notes.push_back(what + ": trigger and echo on different computers");
      continue;
    }
    DistanceSensor s;
    s.sensor = n;
    // The falling-edge bit in the echo's port word means that the echo pulse is active low.
    s.echo_active_high = !(e->port & port::kEchoFallingEdge);
    if (t_loc != own) {
      if (own != 0 || t_loc >= kExternalLocation) continue; // another member's, or not ours to drive
      // The channels of a member's sensor are not checked against the board here; the pins carry
      // just channel and location.
      s.trigger = Pin{Signal::Output, 0, 0, t_ch};
      s.trigger.location = t_loc;
      s.echo = Pin{Signal::Distance, 0, 0, e_ch};
      s.echo.location = e_loc;
      r.push_back(s);
      continue;
    }
    const board::Channel* tc = board::output_channel(t_ch);
    const board::Channel* ec = board::input_channel(e_ch);
    if (!tc || !ec) {
      notes.push_back(what + ": a channel is not on this computer");
      continue;
    }
    // An echo contact the slave measures (its frequency channel is the
    // slave's) is its pin of the slave's table.
    const board::ContactEnd freq = end_of(*ec, board::Net::Frequency);
    const bool echo_on_slave = freq.wired && freq.slave;
    const board::ContactEnd echo_pin = end_of(*ec, board::Net::Input);
    // The trigger must be a pin of the main processor. The echo may be the slave's, but only on
    // the sprayer and only if the slave also measures its frequency. The last comparison rejects a
    // contact whose input and frequency ends lie on different processors. A half-filled `s` is
    // dropped by the `continue`.
    if (!processor_pin(end_of(*tc, board::Net::LowSide), &s.trigger) ||
        !processor_pin(echo_pin, &s.echo, own == 0 && echo_on_slave) || s.echo.slave != echo_on_slave) {
      notes.push_back(what + ": a contact has no pin the plant can reach");
      continue;
    }
    s.trigger.signal = Signal::Output;
    s.trigger.channel = t_ch;
    s.echo.signal = Signal::Distance;
    s.echo.channel = e_ch;
    r.push_back(s);
  }
  return r;
}

// Sensors 0, 1 and 2 give parts 0, 2 and 1; a higher number also gives part 1.
unsigned distance_part(uint8_t sensor) { return sensor == 0 ? 0u : sensor == 1 ? 2u : 1u; }

const MachineRow* machine_row(const Machine& d, uint16_t fn) { return row_of(d, fn); }
Pin wire_output(const Machine& d, uint16_t fn, std::vector<std::string>& notes) { return output(d, fn, notes); }
Pin wire_input(const Machine& d, uint16_t fn, bool frequency, std::vector<std::string>& notes) {
  return input(d, fn, frequency, notes);
}

// For callers that need one pin and not the reason it is missing: the notes are dropped.
Pin output_pin(const Machine& d, uint16_t fn) {
  std::vector<std::string> notes;
  return output(d, fn, notes);
}

// Passing the member's location as `own` makes the rows on that member resolve to processor pins,
// while rows elsewhere come back unwired and are left out. The notes are dropped, since most
// functions are normally not on a given member.
std::vector<Pin> member_outputs(const Machine& d, uint8_t location) {
  std::vector<Pin> r;
  std::vector<std::string> notes;
  std::vector<uint16_t> fns = {FN_SPRAYING_PUMP,     FN_MAIN_VALVE,      FN_VALVE_REG_PLUS,   FN_VALVE_REG_MINUS,
                               FN_COMMON_LINE_ON,    FN_COMMON_LINE_OFF, FN_TANK_FILL_1_STOP, FN_FILLING_PUMP,
                               FN_RINSING_EXCL,      FN_FRESH_WATER,     FN_FAN_LEFT_ON_OFF,  FN_FAN_RIGHT_ON_OFF,
                               FN_INCREASE_PRESSURE, FN_DIRECT_1,        FN_DIRECT_2};
  // On and off functions alternate, hence the step of 2: the fourth section (i = 3) lies 6 above
  // the first for both.
  for (unsigned i = 0; i < kMaxSections; ++i) {
    fns.push_back(uint16_t(FN_SECTION_1_ON + 2 * i));
    fns.push_back(uint16_t(FN_SECTION_1_OFF + 2 * i));
  }
  fns.insert(fns.end(), boom_output_functions().begin(), boom_output_functions().end());
  for (uint16_t fn : fns) {
    const Pin p = output(d, fn, notes, location);
    if (p.wired()) r.push_back(p);
  }
  return r;
}

// The flag beside each function must match the type in the table, or input() returns an unwired
// pin and the function is left out. An input read by wire() that is to work on a member has to be
// listed here as well.
std::vector<Pin> member_inputs(const Machine& d, uint8_t location) {
  std::vector<Pin> r;
  std::vector<std::string> notes;
  static const std::pair<uint16_t, bool> kInputs[] = {
      {FN_FLOWMETER_1, true},        {FN_WHEEL_SPEED, true},       {FN_BACKFLOW, true},
      {FN_TANK_FILL_SENSOR, true},   {FN_WATER_PRESSURE, false},   {FN_TANK_GAUGE_1, false},
      {FN_PUMP_SPEED, true},         {FN_FAN_SPEED, true},         {FN_RPM_SPEED, true},
      {FN_APPLIC1_FLOWMETER, true},  {FN_APPLIC2_FLOWMETER, true}, {FN_FOAM_PRESSURE, true},
      {FN_WIND_TUNNEL_ANGLE, false}, {FN_WIND_SPEED, true}};
  std::vector<std::pair<uint16_t, bool>> inputs(std::begin(kInputs), std::end(kInputs));
  for (uint16_t fn : boom_analog_functions()) inputs.emplace_back(fn, false);
  for (const auto& [fn, frequency] : inputs) {
    const MachineRow* row = row_of(d, fn);
    // Rows of other locations are passed over before input() is asked.
    if (!row || location_of_port(row->port) != location) continue;
    const Pin p = input(d, fn, frequency, notes, location);
    // input() lets a switch through under either flag, so switches are filtered out here; the
    // sprayer does not pass them on to members either.
    if (p.wired() && p.signal != Signal::Switch) r.push_back(p);
  }
  return r;
}

// The order of the tests matters. A member's pin has no port and pin of its own, so it is named
// first, by channel; then come the slave's channels, which are numbers too. The rest are port
// letter and pin: port 3, pin 7 on the slave is "slave D7".
std::string pin_name(const Pin& p) {
  if (!p.wired()) return "-";
  if (p.location)
    return "member " + std::to_string(p.location) + (p.signal == Signal::Output ? " out " : " in ") +
           std::to_string(p.channel);
  if (p.slave && p.signal == Signal::Frequency) return "slave freq " + std::to_string(p.slave_channel);
  if (p.slave_pwm) return "slave pwm " + std::to_string(p.slave_channel);
  // Slave outputs, switches and echoes are excluded because they were resolved to a port and pin,
  // not to a converter channel.
  if (p.slave && p.signal != Signal::Output && p.signal != Signal::Switch && p.signal != Signal::Distance)
    return "slave analog " + std::to_string(p.slave_channel);
  return (p.slave ? "slave " : "") + std::string(1, char('A' + p.port)) + std::to_string(p.pin);
}

// Resolves the functions the plant models, then derives the geometry and the sensor constants. The
// notes gather in the order of these calls. A constant that is not usable becomes 0 or a default
// here, so that NaN or a negative value from the settings does not get into the flow, wheel, width
// and level figures.
Wiring wire(const Machine& d) {
  Wiring w;
  w.pump = output(d, FN_SPRAYING_PUMP, w.notes);
  w.main_valve = output(d, FN_MAIN_VALVE, w.notes);
  w.plus = output(d, FN_VALVE_REG_PLUS, w.notes);
  w.minus = output(d, FN_VALVE_REG_MINUS, w.notes);
  w.flowmeter = input(d, FN_FLOWMETER_1, true, w.notes);
  w.wheel = input(d, FN_WHEEL_SPEED, true, w.notes);
  w.backflow = input(d, FN_BACKFLOW, true, w.notes);
  w.pressure = input(d, FN_WATER_PRESSURE, false, w.notes);
  w.tank_level = input(d, FN_TANK_GAUGE_1, false, w.notes);
  w.fill_sensor = input(d, FN_TANK_FILL_SENSOR, true, w.notes);
  w.fill_valve = output(d, FN_TANK_FILL_1_STOP, w.notes);
  w.fill_pump = output(d, FN_FILLING_PUMP, w.notes);
  w.rinsing_valve = output(d, FN_RINSING_EXCL, w.notes);
  w.fresh_water = output(d, FN_FRESH_WATER, w.notes);
  // Asked for as not a frequency, which accepts a switch as well as an analog input.
  w.main_not_empty = input(d, FN_MAINTANK_NOT_EMPTY, false, w.notes);
  w.rinse_empty = input(d, FN_ADDTANK_EMPTY, false, w.notes);
  w.rpm_regulation = output(d, FN_RPM_REGULATION, w.notes);
  w.fan_power = output(d, FN_FAN, w.notes);
  w.fan_valve[0] = output(d, FN_FAN_LEFT_ON_OFF, w.notes);
  w.fan_valve[1] = output(d, FN_FAN_RIGHT_ON_OFF, w.notes);
  w.increase = output(d, FN_INCREASE_PRESSURE, w.notes);
  w.direct[0] = output(d, FN_DIRECT_1, w.notes);
  w.direct[1] = output(d, FN_DIRECT_2, w.notes);
  w.pump_speed = input(d, FN_PUMP_SPEED, true, w.notes);
  w.fan_speed = input(d, FN_FAN_SPEED, true, w.notes);
  w.rpm_speed = input(d, FN_RPM_SPEED, true, w.notes);
  w.agent_flow[0] = input(d, FN_APPLIC1_FLOWMETER, true, w.notes);
  w.agent_flow[1] = input(d, FN_APPLIC2_FLOWMETER, true, w.notes);
  w.foam = input(d, FN_FOAM_PRESSURE, true, w.notes);
  w.tunnel_angle = input(d, FN_WIND_TUNNEL_ANGLE, false, w.notes);
  w.anemometer = input(d, FN_WIND_SPEED, true, w.notes);
  // The firmware's wind speed is the mean frequency x 10 / the pulse constant.
  w.anemometer_pulses_per_mps = d.anemometer_pulses / 10.0;
  w.pump_pulses_per_rev = d.pump_pulses_per_rev;
  w.fan_pulses_per_rev = d.fan_pulses_per_rev;
  w.rpm_pulses_per_rev = d.rpm_pulses_per_rev;

  // Sections and nozzles: the configured sections, each with its share of
  // the spraying units (their spraying units, as the firmware measures its widths),
  // or an even share when the table is empty; the nozzles spread by that
  // share (the first sections take the rest), the working width likewise.
  unsigned n = d.sections;
  // The arrays below hold kMaxSections entries, so a larger configured count is cut here before
  // any of them is indexed.
  if (n > kMaxSections) n = kMaxSections;
  w.geometry.sections = n;
  unsigned units = 0;
  for (unsigned i = 0; i < n; ++i) units += d.section_units[i];
  unsigned share[kMaxSections], given = 0;
  for (unsigned i = 0; i < n; ++i) {
    share[i] = units ? d.section_units[i] : 1u;
    // The division rounds down, so the sum may fall short of the total. 50 nozzles over 3 sections
    // without units give 16 each, 48 in all. The divisor is not 0, as n is at least 1 inside the
    // loop.
    w.geometry.nozzles[i] = d.nozzles * share[i] / (units ? units : n);
    given += w.geometry.nozzles[i];
  }
  // Rounding loses less than one nozzle a section, so one pass is enough: the 2 left over make 17,
  // 17 and 16.
  for (unsigned i = 0; i < n && given < d.nozzles; ++i, ++given) ++w.geometry.nozzles[i];
  for (unsigned i = 0; i < n; ++i) {
    w.section[i] = output(d, uint16_t(FN_SECTION_1_ON + 2 * i), w.notes);
    // With a closing output too the section valve is a motor valve.
    w.section_off[i] = output(d, uint16_t(FN_SECTION_1_OFF + 2 * i), w.notes);
    w.geometry.motor_valve[i] = w.section[i].wired() && w.section_off[i].wired();
    // Widths are fractions and need no remainder step: 18 m over units 2, 1 and 3 gives 6, 3 and 9
    // m.
    w.geometry.width_m[i] = std::isfinite(d.working_width_m) && d.working_width_m > 0
                                ? d.working_width_m * share[i] / (units ? units : n)
                                : 0.0;
  }
  w.common_on = output(d, FN_COMMON_LINE_ON, w.notes);
  w.common_off = output(d, FN_COMMON_LINE_OFF, w.notes);
  // Both outputs are needed; with one alone the common line is not modelled.
  w.geometry.common_line = w.common_on.wired() && w.common_off.wired();
  w.flow_pulses_per_litre =
      std::isfinite(d.flow_pulses_per_litre) && d.flow_pulses_per_litre > 0 ? d.flow_pulses_per_litre : 0.0;
  w.wheel_pulses_per_100m =
      std::isfinite(d.wheel_pulses_per_100m) && d.wheel_pulses_per_100m > 0 ? d.wheel_pulses_per_100m : 0.0;
  // The level sensor's litres per pulse as the firmware takes them: below
  // 0.2 the sensor's usual 2.6212, twice that on a tank above 9999.9 l.
  w.fill_sensor_is_level = (d.container_mode & 0x8Fu) == 2u;
  double lpp =
      std::isfinite(d.level_litres_per_pulse) && d.level_litres_per_pulse >= 0.2f ? d.level_litres_per_pulse : 2.6212;
  // A configured value is doubled as well as the default: 3.0 on a 12000 l tank becomes 6.0.
  if (d.tank_max_l > 9999.9f) lpp *= 2.0;
  w.level_litres_per_pulse = lpp;
  // Values up to 0.1 count as not configured and give 0.
  w.fill_pulses_per_litre =
      std::isfinite(d.filling_pulses_per_litre) && d.filling_pulses_per_litre > 0.1f ? d.filling_pulses_per_litre : 0.0;
  return w;
}

} // namespace plant
