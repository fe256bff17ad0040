// Plant wiring from the machine's function table (plant_wiring.h).
#include "plant_wiring.h"

#include <cmath>
#include <cstdio>

#include "CL_Hard.h"
#include "CL_DistControl.h"
#include "connector.h"
#include "plant_boom.h"

namespace plant {
namespace {

// The table row of a function on this computer (location 0), null when absent.
const FunctionConfig* row_of(const _diag& d, uint16_t fn) {
  for (const FunctionConfig& r : d.FctTable)
    if (r.FctId != 0 && (r.FctId & 0x07FFu) == fn && GET_ECU_LOCATION(r.FctId) == 0) return &r;
  return nullptr;
}

std::string hex(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%03X", v);
  return b;
}

// `slave_ok`: a pin of the slave processor (processor field 1) is taken too.
bool processor_pin(uint32_t code, Pin* p, bool slave_ok = false) {
  if (code == 0xFFFFFFFFu) return false;
  const uint32_t processor = code >> 16;
  if (processor > 1 || (processor == 1 && !slave_ok)) return false;
  p->slave = processor == 1;
  p->port = uint8_t((code >> 4) & 0xFu);
  p->pin = uint8_t(code & 0xFu);
  return true;
}

// `own`: the location whose channels are this computer's pins (0 on the
// sprayer; a member's own location in its image).
Pin output(const _diag& d, uint16_t fn, std::vector<std::string>& notes, uint8_t own = 0) {
  Pin p;
  const FunctionConfig* r = row_of(d, fn);
  if (!r) return p;
  const uint16_t port = r->PortDef1;
  const uint8_t ch = uint8_t(port & PORT_OUTPUT_ID);
  const uint8_t location = uint8_t((port & PORT_LOCATION) >> PORT_LOCATION_SHIFT);
  if (location != own) {
    if (own == 0 && (port & PORT_TYPE) == PORT_TYPE_STATIC_OUT) { // a member's switched output
      p.signal = Signal::Output;
      p.channel = ch;
      p.location = location;
    } else {
      notes.push_back("function " + hex(fn) + ": output channel " + std::to_string(ch) + " is not on this computer");
    }
    return p;
  }
  const HW_ChannelAccess* c = HW_LocalOutputRow(ch);
  if (!c || !c->Func) {
    notes.push_back("function " + hex(fn) + ": output channel " + std::to_string(ch) + " is not on this computer");
    return p;
  }
  if (c->Func & HW_BRIDGE) {
    notes.push_back("function " + hex(fn) + ": output channel " + std::to_string(ch) + " is a half-bridge pin");
    return p;
  }
  const bool pwm = (port & PORT_TYPE) == PORT_TYPE_PWM_OUT || (port & PORT_TYPE) == PORT_TYPE_CURRENT_OUT;
  const bool low_side = pwm ? (c->Func & HW_LS_PWM_OUT) : (c->Func & HW_LS_STATIC_OUT);
  if (own == 0 && pwm) { // a PWM channel of the slave processor
    const uint32_t code =
        convert_contact2portpin(c->Conn, c->Pin, low_side ? e_connector_func_ls_pwm : e_connector_func_hs_pwm);
    if (code != 0xFFFFFFFFu && (code >> 16) == 1u) {
      p.signal = Signal::Output;
      p.channel = ch;
      p.slave = p.slave_pwm = true;
      p.slave_channel = uint8_t(code & 0xFFu);
      return p;
    }
  }
  // The PWM channel of a contact drives the same processor pin as its switch.
  if (!processor_pin(
          convert_contact2portpin(c->Conn, c->Pin, low_side ? e_connector_func_ls_do : e_connector_func_hs_do), &p,
          own == 0 && !pwm)) {
    notes.push_back("function " + hex(fn) + ": output channel " + std::to_string(ch) + " has no pin of this processor");
    return p;
  }
  p.signal = Signal::Output;
  p.channel = ch;
  return p;
}

// `own` as for output(); on the sprayer (own 0) a frequency or analog
// input on a member is wired by its location and channel: the plant drives
// it through the member's image (member_inputs).
Pin input(const _diag& d, uint16_t fn, bool frequency, std::vector<std::string>& notes, uint8_t own = 0) {
  Pin p;
  const FunctionConfig* r = row_of(d, fn);
  if (!r) return p;
  const uint16_t port = r->PortDef1;
  const uint8_t ch = uint8_t(port & PORT_INPUT_ID);
  const uint8_t location = uint8_t((port & PORT_LOCATION) >> PORT_LOCATION_SHIFT);
  const uint16_t type = port & PORT_TYPE;
  const bool is_switch = type == PORT_TYPE_STATIC_IN;
  if (!is_switch && frequency != (type == PORT_TYPE_FREQ_IN)) {
    notes.push_back("function " + hex(fn) + ": the plant drives it as a " + (frequency ? "frequency" : "analog") +
                    " input, the table says otherwise");
    return p;
  }
  const HW_ChannelAccess* c = location == own ? HW_LocalInputRow(ch) : nullptr;
  if (location != own && own == 0 && !is_switch && location < ECU_LOCATION_EXTERNAL) {
    p.channel = ch;
    p.location = location;
    const uint16_t range = port & PORT_SUB_TYPE;
    p.signal = frequency                 ? Signal::Frequency
               : range == PORT_AI_4_20MA ? Signal::Current
               : range == PORT_AI_0_5V   ? Signal::Voltage5
                                         : Signal::Voltage10;
    return p;
  }
  if (!c || !c->Func) {
    notes.push_back("function " + hex(fn) + ": input channel " + std::to_string(ch) + " is not on this computer");
    return p;
  }
  // The contact's processor pin (the one its digital and frequency
  // functions sample and its converter channel measures).
  const uint32_t slave_freq = convert_contact2portpin(c->Conn, c->Pin, e_connector_func_freq);
  const uint32_t slave_ai = convert_contact2portpin(c->Conn, c->Pin, e_connector_func_ai);
  if (own == 0 && frequency && slave_freq != 0xFFFFFFFFu && (slave_freq >> 16) == 1u) {
    p.slave = true; // the slave measures it on its frequency channel
    p.slave_channel = uint8_t(slave_freq & 0xFFu);
  } else if (own == 0 && !frequency && !is_switch && slave_ai != 0xFFFFFFFFu && (slave_ai >> 16) == 1u) {
    if ((slave_ai & 0xFFFFu) >= 32u) { // a multiplexed input: not modelled
      notes.push_back("function " + hex(fn) + ": input channel " + std::to_string(ch) +
                      " is a multiplexed input of the slave");
      return p;
    }
    p.slave = true; // the slave converts it on its direct converter input
    p.slave_channel = uint8_t(slave_ai & 0xFFu);
  } else if (!processor_pin(convert_contact2portpin(c->Conn, c->Pin, e_connector_func_di), &p, own == 0 && is_switch)) {
    notes.push_back("function " + hex(fn) + ": input channel " + std::to_string(ch) + " has no pin of this processor");
    return p;
  }
  p.channel = ch;
  if (is_switch) {
    p.signal = Signal::Switch;
    p.high_on = (port & PORT_LOGIC_NEG) != 0;
  } else if (frequency) {
    p.signal = Signal::Frequency;
  } else {
    const uint16_t range = port & PORT_SUB_TYPE;
    p.signal = range == PORT_AI_4_20MA ? Signal::Current : range == PORT_AI_0_5V ? Signal::Voltage5 : Signal::Voltage10;
  }
  return p;
}

} // namespace

std::vector<DistanceSensor> distance_sensors(const _diag& d, uint8_t own, std::vector<std::string>& notes) {
  std::vector<DistanceSensor> r;
  for (uint8_t n = 0; n < 5; ++n) {
    const uint16_t trig_fn = uint16_t(FUNCTION_DIRECT_FIRST + n), echo_fn = uint16_t(trig_fn | FUNCTION_TYPE_INPUT);
    const FunctionConfig* t = row_of(d, trig_fn);
    const FunctionConfig* e = row_of(d, echo_fn);
    if (!t || !e) continue;
    const uint8_t t_loc = uint8_t((t->PortDef1 & PORT_LOCATION) >> PORT_LOCATION_SHIFT);
    const uint8_t e_loc = uint8_t((e->PortDef1 & PORT_LOCATION) >> PORT_LOCATION_SHIFT);
    const uint8_t t_ch = uint8_t(t->PortDef1 & PORT_OUTPUT_ID), e_ch = uint8_t(e->PortDef1 & PORT_INPUT_ID);
    const std::string what = "distance sensor " + std::to_string(n);
    if (t_loc != e_loc) {
      notes.push_back(what + ": trigger and echo on different computers");
      continue;
    }
    DistanceSensor s;
    s.sensor = n;
    s.echo_active_high = !(e->PortDef1 & DC_ECHO_POLARITY);
    if (t_loc != own) {
      if (own != 0 || t_loc >= ECU_LOCATION_EXTERNAL) continue; // another member's, or not ours to drive
      s.trigger = Pin{Signal::Output, 0, 0, t_ch};
      s.trigger.location = t_loc;
      s.echo = Pin{Signal::Distance, 0, 0, e_ch};
      s.echo.location = e_loc;
      r.push_back(s);
      continue;
    }
    const HW_ChannelAccess* tc = HW_LocalOutputRow(t_ch);
    const HW_ChannelAccess* ec = HW_LocalInputRow(e_ch);
    if (!tc || !tc->Func || !ec || !ec->Func) {
      notes.push_back(what + ": a channel is not on this computer");
      continue;
    }
    // An echo contact the slave measures (its frequency channel is the
    // slave's) is its pin of the slave's table.
    const uint32_t freq = convert_contact2portpin(ec->Conn, ec->Pin, e_connector_func_freq);
    const bool echo_on_slave = freq != 0xFFFFFFFFu && (freq >> 16) == 1u;
    const uint32_t echo_pin = convert_contact2portpin(ec->Conn, ec->Pin, e_connector_func_di);
    if (!processor_pin(convert_contact2portpin(tc->Conn, tc->Pin, e_connector_func_ls_do), &s.trigger) ||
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

unsigned distance_part(uint8_t sensor) { return sensor == 0 ? 0u : sensor == 1 ? 2u : 1u; }

const FunctionConfig* machine_row(const _diag& d, uint16_t fn) { return row_of(d, fn); }
Pin wire_output(const _diag& d, uint16_t fn, std::vector<std::string>& notes) { return output(d, fn, notes); }
Pin wire_input(const _diag& d, uint16_t fn, bool frequency, std::vector<std::string>& notes) {
  return input(d, fn, frequency, notes);
}

Pin output_pin(const _diag& d, uint16_t fn) {
  std::vector<std::string> notes;
  return output(d, fn, notes);
}

std::vector<Pin> member_outputs(const _diag& d, uint8_t location) {
  std::vector<Pin> r;
  std::vector<std::string> notes;
  std::vector<uint16_t> fns = {FN_SPRAYING_PUMP,     FN_MAIN_VALVE,      FN_VALVE_REG_PLUS,   FN_VALVE_REG_MINUS,
                               FN_COMMON_LINE_ON,    FN_COMMON_LINE_OFF, FN_TANK_FILL_1_STOP, FN_FILLING_PUMP,
                               FN_RINSING_EXCL,      FN_FRESH_WATER,     FN_FAN_LEFT_ON_OFF,  FN_FAN_RIGHT_ON_OFF,
                               FN_INCREASE_PRESSURE, FN_DIRECT_1,        FN_DIRECT_2};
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

std::vector<Pin> member_inputs(const _diag& d, uint8_t location) {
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
    const FunctionConfig* row = row_of(d, fn);
    if (!row || (row->PortDef1 & PORT_LOCATION) >> PORT_LOCATION_SHIFT != location) continue;
    const Pin p = input(d, fn, frequency, notes, location);
    if (p.wired() && p.signal != Signal::Switch) r.push_back(p);
  }
  return r;
}

std::string pin_name(const Pin& p) {
  if (!p.wired()) return "-";
  if (p.location)
    return "member " + std::to_string(p.location) + (p.signal == Signal::Output ? " out " : " in ") +
           std::to_string(p.channel);
  if (p.slave && p.signal == Signal::Frequency) return "slave freq " + std::to_string(p.slave_channel);
  if (p.slave_pwm) return "slave pwm " + std::to_string(p.slave_channel);
  if (p.slave && p.signal != Signal::Output && p.signal != Signal::Switch && p.signal != Signal::Distance)
    return "slave analog " + std::to_string(p.slave_channel);
  return (p.slave ? "slave " : "") + std::string(1, char('A' + p.port)) + std::to_string(p.pin);
}

Wiring wire(const _diag& d) {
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
  w.anemometer_pulses_per_mps = d.impulse_pro_windmesser_w / 10.0;
  w.pump_pulses_per_rev = d.impulse_pro_umdrehung_pumpe_w;
  w.fan_pulses_per_rev = d.impulse_pro_umdrehung_geblaese_w;
  w.rpm_pulses_per_rev = d.RPM_reg_sensor_definition;

  // Sections and nozzles: the configured sections, each with its share of
  // the spraying units (Side_Table, as the firmware measures its widths),
  // or an even share when the table is empty; the nozzles spread by that
  // share (the first sections take the rest), the working width likewise.
  unsigned n = d.anz_teilbreiten_total_b_conf;
  if (n > kMaxSections) n = kMaxSections;
  w.geometry.sections = n;
  unsigned units = 0;
  for (unsigned i = 0; i < n; ++i) units += d.Side_Table[i];
  unsigned share[kMaxSections], given = 0;
  for (unsigned i = 0; i < n; ++i) {
    share[i] = units ? d.Side_Table[i] : 1u;
    w.geometry.nozzles[i] = d.anz_duesen_total_i * share[i] / (units ? units : n);
    given += w.geometry.nozzles[i];
  }
  for (unsigned i = 0; i < n && given < d.anz_duesen_total_i; ++i, ++given) ++w.geometry.nozzles[i];
  for (unsigned i = 0; i < n; ++i) {
    w.section[i] = output(d, uint16_t(FN_SECTION_1_ON + 2 * i), w.notes);
    // With a closing output too the section valve is a motor valve.
    w.section_off[i] = output(d, uint16_t(FN_SECTION_1_OFF + 2 * i), w.notes);
    w.geometry.motor_valve[i] = w.section[i].wired() && w.section_off[i].wired();
    w.geometry.width_m[i] = std::isfinite(d.working_width_f) && d.working_width_f > 0
                                ? d.working_width_f * share[i] / (units ? units : n)
                                : 0.0;
  }
  w.common_on = output(d, FN_COMMON_LINE_ON, w.notes);
  w.common_off = output(d, FN_COMMON_LINE_OFF, w.notes);
  w.geometry.common_line = w.common_on.wired() && w.common_off.wired();
  w.flow_pulses_per_litre = std::isfinite(d.impulse_l_dfm1_f) && d.impulse_l_dfm1_f > 0 ? d.impulse_l_dfm1_f : 0.0;
  w.wheel_pulses_per_100m = std::isfinite(d.impulse_100m_f) && d.impulse_100m_f > 0 ? d.impulse_100m_f : 0.0;
  // The level sensor's litres per pulse as the firmware takes them: below
  // 0.2 the sensor's usual 2.6212, twice that on a tank above 9999.9 l.
  w.fill_sensor_is_level = (d.container_state_b & 0x8Fu) == 2u;
  double lpp = std::isfinite(d.l_pro_impuls_brim_lock_f) && d.l_pro_impuls_brim_lock_f >= 0.2f
                   ? d.l_pro_impuls_brim_lock_f
                   : 2.6212;
  if (d.tank_contents_max_f > 9999.9f) lpp *= 2.0;
  w.level_litres_per_pulse = lpp;
  w.fill_pulses_per_litre =
      std::isfinite(d.impulse_l_filling_f) && d.impulse_l_filling_f > 0.1f ? d.impulse_l_filling_f : 0.0;
  return w;
}

} // namespace plant
