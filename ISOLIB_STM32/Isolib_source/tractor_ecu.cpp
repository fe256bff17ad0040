// The stack's tractor object: decodes the tractor messages of ISO 11783-7
// (speeds and distances, hitches, PTOs, implement operating state,
// facilities, control responses, repetition rate, auxiliary-valve flows,
// machine selected speed, lighting, guidance, time and date), keeps the
// values of the one bound tractor ECU (NAME industry group 2, device class
// 0, function 134; bound on its first storing message, unbound after a
// watch period of 1000 ms without any speed message) and hands every
// decoded message to its observer, whatever the sender.
// Runs in the bridge task only (the stack's receive dispatch and time
// cycle), so the object needs no lock of its own.
#include "tractor_ecu.h"

#include <string.h>

namespace {

// Reset values are all ones in the width of the field: 3 for a two-bit state, 255 for a byte.
constexpr uint8_t kNotKnown2 = 3, kNotKnown8 = 255;

// Least significant byte first: bytes 0x34, 0x12 give 0x1234.
uint16_t u16(const uint8_t* d) { return uint16_t(d[0] | d[1] << 8); }
uint32_t u32(const uint8_t* d) {
  // Each byte is widened before its shift; a plain `d[3] << 24` would work on a signed int and
  // overflow from 0x80 up.
  return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
}

// Every tractor message is 8 bytes long; shorter frames are not read.
bool whole(const ISOBUS_PDU* p) { return p && p->data && p->len >= 8u; }
// Stricter than `whole`: a frame longer than 8 bytes is refused as well.
bool exactly8(const ISOBUS_PDU* p) { return p && p->data && p->len == 8u; }

// All three NAME fields must match. A message without a bus record is never a tractor's, so it
// cannot cause a binding.
bool is_tractor(const nlx_ECU_Bus* b) {
  return b && b->name.industry_group == TRACTOR_INDUSTRY_GROUP && b->name.device_class == TRACTOR_DEVICE_CLASS &&
         b->name.function == TRACTOR_FUNCTION;
}

// Starts a new watch period: no message seen yet, 0 ms elapsed.
void watch_reset(Tractor_ecu* t) {
  memset(t->watch.set, 0, sizeof t->watch.set);
  t->watch.time = 0;
}

// Binds the first tractor ECU heard; true when the message is the bound one's.
bool Tractor_ecu_check_connection(Tractor_ecu* t, const ISOBUS_PDU* p) {
  if (!t) return false;
  // A second tractor ECU heard while one is bound does not take over; its messages are still
  // decoded, but into scratch records.
  if (!t->ecu_bus && is_tractor(p->ecu_bus)) {
    t->ecu_bus = p->ecu_bus;
    // The new binding gets a full period. Callers set their watch flag only after this check,
    // otherwise this reset would wipe the flag of the very message that caused the binding.
    watch_reset(t);
  }
  return t->ecu_bus && t->ecu_bus == p->ecu_bus;
}

// Puts back everything learned from the bound ECU. The date, the binding and the watch are left
// alone, so the date outlives an unbinding.
void reset_values(Tractor_ecu* t) {
  Facilities_reset(&t->facilities);
  Hitch_reset(&t->hitch_front);
  Hitch_reset(&t->hitch_rear);
  PTO_reset(&t->pto_front);
  PTO_reset(&t->pto_rear);
  Speed_reset(&t->speed_ground);
  Speed_reset(&t->speed_wheel);
  t->operating_state = kNotKnown2;
  // With all bits set, the key switch and start/stop fields both read 3, not known.
  t->states_wheel_based = kNotKnown8;
  t->time_of_tractor_power_maximum = kNotKnown8;
}

// Facilities response: byte, bit (7..0) -> flag index; -1 none.
constexpr int8_t kFacilityBit[6][8] = {
    {-1, -1, 21, 23, 22, 30, 27, 24}, // byte 0: bits 7-6 are the class
    {8, 10, 37, 35, 13, 11, -1, -1},  {39, 26, 25, 29, 28, 7, 12, 1}, {9, 38, 36, 0, 15, -1, -1, -1},
    {19, 18, 20, -1, 14, 16, 17, 2},  {4, 6, 33, 31, 3, 5, 34, 32},
};

} // namespace

// ------------------------------------------------------------ records
void Date_reset(Date* d) {
  memset(d, 0, sizeof *d);
  d->day = 1;
  d->month = 1;
  d->year = 1900;
}
// Each field gets the all-ones value of its width (3 for two bits, 7 for three). Clearing
// bHitchTimeout marks the record as holding no received data.
void Hitch_reset(Hitch* h) {
  h->draft = 0xFFFF;
  h->in_work = 3;
  h->lower_link_force = 255;
  h->position = 255;
  h->position_limit_status = 7;
  h->bHitchTimeout = 0;
}
void PTO_reset(PTO* p) {
  p->speed = p->speed_set_point = 0xFFFF;
  p->state_a = p->state_b = 255;
}
void Speed_reset(Speed* s) {
  s->is_active = 0;
  s->machine_direction = 3;
  s->distance = 0xFFFFFFFFu;
  // 0xFFFF lies above the 0xFB00 limit of Signal_is_valid_2, so a reset ground speed makes
  // Tractor_ecu_get_speed fall back to the wheel speed.
  s->speed = 0xFFFF;
}
void Facilities_reset(Facilities* f) {
  f->clazz = kNotKnown2;
  memset(f->values, 0, sizeof f->values);
}

Tractor_ecu* tractor_ecu__Tractor_ecu_constructor(ISOBUS*) {
  Tractor_ecu* t = static_cast<Tractor_ecu*>(isobus_alloc(sizeof(Tractor_ecu)));
  if (!t) return nullptr;
  memset(t, 0, sizeof *t);
  Date_reset(&t->date);
  // Zero would be a valid reading for many fields, so the zeroed object still needs its not-known
  // values.
  reset_values(t);
  t->watch.time = Tractor_ecu_Watch_timeout; // idle until a tractor ECU is bound
  return t;
}

void tractor_ecu__Tractor_ecu_destructor(Tractor_ecu** t) {
  // Clearing the caller's pointer below makes a second call do nothing.
  if (!t || !*t) return;
  isobus_free(*t);
  *t = nullptr;
}

// ------------------------------------------------------------ decoders
void Tractor_ecu_process_speed_distance(Tractor_ecu* t, const ISOBUS_PDU* p) {
  // Wheel and ground speed share one layout: speed in bytes 0-1, distance in 2-5, direction in the
  // low two bits of byte 7. Only the wheel message has its byte 6 and the other bits of byte 7
  // used.
  if (!whole(p)) return;
  const bool wheel = p->pgn == ISOBUS_PGN_WHEEL_SPEED;
  const bool bound = Tractor_ecu_check_connection(t, p);
  Speed scratch{};
  // Messages of other senders are decoded into a scratch record: the observer still gets them,
  // while the stored values stay those of the bound ECU.
  Speed* s = bound ? (wheel ? &t->speed_wheel : &t->speed_ground) : &scratch;
  s->speed = u16(p->data);
  s->distance = u32(p->data + 2);
  s->machine_direction = uint8_t(p->data[7] & 3u);
  s->is_active = 1;
  if (bound) {
    t->watch.set[wheel ? Tractor_ecu_Watch_speed_dist_wheel : Tractor_ecu_Watch_speed_dist_ground] = 1;
    if (wheel) {
      // The old byte is kept before it is overwritten, since the change tests need both.
      const uint8_t before = t->states_wheel_based;
      t->time_of_tractor_power_maximum = p->data[6];
      t->states_wheel_based = p->data[7];
      // XOR leaves only the changed bits. From 0xFF to 0xF7 it gives 0x08: inside 0x0C, so the key
      // switch is reported with state 1, and outside 0x30, so start/stop is not. After a reset the
      // old byte is 255, so a first state of 3 reports no change.
      if (((before ^ p->data[7]) & 0x0Cu) != 0u) ECU_observer_key_switch_state_changed(uint8_t((p->data[7] >> 2) & 3u));
      if (((before ^ p->data[7]) & 0x30u) != 0u) ECU_observer_start_stop_state_changed(uint8_t((p->data[7] >> 4) & 3u));
    }
  }
  if (wheel) ECU_observer_states_wheel_based(p->ecu_bus, p->data[7], p->data[6]);
  ECU_observer_speed_distance(p->ecu_bus, s, wheel ? 1 : 0);
}

void Tractor_ecu_process_hitch_status(Tractor_ecu* t, const ISOBUS_PDU* p) {
  if (!whole(p)) return;
  const bool rear = p->pgn == ISOBUS_PGN_REAR_HITCH;
  const bool bound = Tractor_ecu_check_connection(t, p);
  Hitch scratch{};
  Hitch* h = bound ? (rear ? &t->hitch_rear : &t->hitch_front) : &scratch;
  h->position = p->data[0];
  // Byte 1 packs two fields: 0x48 gives in_work 1 (bits 7-6) and position_limit_status 1 (bits
  // 5-3).
  h->in_work = uint8_t(p->data[1] >> 6);
  h->position_limit_status = uint8_t((p->data[1] >> 3) & 7u);
  h->lower_link_force = p->data[2];
  h->draft = u16(p->data + 3);
  // Despite its name, 1 means data has been received; the time cycle uses it to report a loss only
  // once.
  h->bHitchTimeout = 1;
  if (bound) t->watch.set[rear ? Tractor_ecu_Watch_hitch_status_rear : Tractor_ecu_Watch_hitch_status_front] = 1;
  ECU_observer_hitch_status(p->ecu_bus, h, rear ? 1 : 0);
}

void Tractor_ecu_process_pto(Tractor_ecu* t, const ISOBUS_PDU* p) {
  if (!whole(p)) return;
  const bool rear = p->pgn == ISOBUS_PGN_REAR_PTO;
  const bool bound = Tractor_ecu_check_connection(t, p);
  PTO scratch{};
  PTO* o = bound ? (rear ? &t->pto_rear : &t->pto_front) : &scratch;
  o->speed = u16(p->data);
  o->speed_set_point = u16(p->data + 2);
  o->state_a = p->data[4];
  o->state_b = p->data[5];
  // The flag covers the current watch period only; without it the time cycle resets this PTO at
  // the period's end.
  if (bound) t->watch.set[rear ? Tractor_ecu_Watch_pto_rear : Tractor_ecu_Watch_pto_front] = 1;
  ECU_observer_pto(p->ecu_bus, o, rear ? 1 : 0);
}

void Tractor_ecu_process_implement_operating_state(Tractor_ecu* t, const ISOBUS_PDU* p) {
  if (!whole(p)) return;
  const uint8_t state = uint8_t(p->data[7] & 3u);
  // The connection check stands first so that it runs, and can bind, even when the state is
  // unchanged. No watch flag is set here: this message can bind a tractor ECU but does not keep it
  // bound, which takes speed messages.
  if (Tractor_ecu_check_connection(t, p) && state != t->operating_state) {
    t->operating_state = state;
    ECU_observer_implement_operating_state_changed(state);
  }
  ECU_observer_implement_operating_state(p->ecu_bus, state);
}

void Tractor_ecu_process_tractor_facility_response(Tractor_ecu* t, const ISOBUS_PDU* p) {
  if (!whole(p)) return;
  Facilities scratch{};
  Facilities* f = Tractor_ecu_check_connection(t, p) ? &t->facilities : &scratch;
  // The loop below only sets flags, so those of an earlier response must be cleared first.
  Facilities_reset(f);
  f->clazz = uint8_t(p->data[0] >> 6);
  for (uint8_t byte = 0; byte < 6u; ++byte)
    for (uint8_t bit = 0; bit < 8u; ++bit) {
      // The table lists bit 7 first, hence the mirrored index: byte 0, bit 5 is column 2, flag 21.
      // Entries of -1 are skipped.
      const int8_t flag = kFacilityBit[byte][7 - bit];
      if (flag >= 0 && (p->data[byte] >> bit) & 1u) f->values[flag] = 1;
    }
  // Bit 0 of byte 7 overrides five flags (byte 3 bit 3 and byte 4 bits 3-0): they end as 0 even
  // when their own bits are set, so this must follow the loop.
  if (p->data[7] & 1u) {
    static const uint8_t kNotReported[] = {15, 14, 16, 17, 2};
    for (uint8_t flag : kNotReported) f->values[flag] = 0;
  }
  ECU_observer_tractor_facility_response(p->ecu_bus, f);
}

void Tractor_ecu_process_time_date(Tractor_ecu* t, const ISOBUS_PDU* p) {
  // Does not go through the connection check: a time and date message neither needs a binding nor
  // causes one, and the last one received wins.
  if (!whole(p)) return;
  Date d{};
  Date_read_message_data(&d, p->data);
  if (t) t->date = d; // whatever the sender
  ECU_observer_time_date(p->ecu_bus, p->sa, &d);
}

void Tractor_ecu_process_tractor_control_response(const ISOBUS_PDU* p) {
  // Two blocks of mode, limit status, value and limit. The mode is the upper five bits of its byte
  // and the limit status the lower three: 0x2A gives mode 5, status 2.
  if (!exactly8(p)) return;
  Control_Response r{};
  r.mode_0 = uint8_t(p->data[0] >> 3);
  r.limit_status_0 = uint8_t(p->data[0] & 7u);
  r.mode_1 = uint8_t(p->data[1] >> 3);
  r.limit_status_1 = uint8_t(p->data[1] & 7u);
  r.value_0 = u16(p->data + 2);
  r.limit_0 = p->data[4];
  r.value_1 = u16(p->data + 5);
  r.limit_1 = p->data[7];
  // In these modes only the low byte of the value counts; the high byte is masked off, so 0xFF7F
  // becomes 0x7F.
  auto one_byte = [](uint8_t mode) { return mode == 4u || mode == 5u || mode == 19u || mode == 20u; };
  if (one_byte(r.mode_0)) r.value_0 &= 0xFFu;
  if (one_byte(r.mode_1)) r.value_1 &= 0xFFu;
  ECU_observer_tractor_control_response(p->ecu_bus, &r);
}

void Tractor_ecu_process_repetition_rate_response(const ISOBUS_PDU* p) {
  if (!exactly8(p)) return;
  // The PGN concerned takes three bytes, lowest first: 0x48, 0xFE, 0x00 give 0x00FE48. The rate
  // follows in bytes 3-4.
  const uint32_t pgn = uint32_t(p->data[0]) | uint32_t(p->data[1]) << 8 | uint32_t(p->data[2]) << 16;
  ECU_observer_repetition_rate_response(p->ecu_bus, pgn, u16(p->data + 3));
}

void Tractor_ecu_process_auxiliary_estimated_flow(const ISOBUS_PDU* p) {
  if (!exactly8(p)) return;
  Auxiliary_valve_Flow_Estimated f{};
  f.flow_extend_port = p->data[0];
  f.flow_retract_port = p->data[1];
  f.fail_safe_mode = uint8_t(p->data[2] >> 6);
  f.state = uint8_t(p->data[2] & 0x0Fu);
  f.limit_status = uint8_t(p->data[3] >> 5);
  // The valve number is the PGN's distance from the first of its 16, thus 0 to 15.
  // Tractor_ecu_decode checks that range; a direct caller must keep to it.
  ECU_observer_auxiliary_valve_estimated_flow(p->ecu_bus, uint8_t(p->pgn - ISOBUS_PGN_VALVE_ESTIMATED_FLOW), &f);
}

void Tractor_ecu_process_auxiliary_measured_flow(const ISOBUS_PDU* p) {
  // Unlike the estimated flow, this carries pressures: two bytes each for the extend and retract
  // ports, one for the return port.
  if (!exactly8(p)) return;
  Auxiliary_valve_Flow_Measured f{};
  f.flow_extend_port = p->data[0];
  f.flow_retract_port = p->data[1];
  f.pressure_extend_port = u16(p->data + 2);
  f.pressure_retract_port = u16(p->data + 4);
  f.pressure_return_port = p->data[6];
  f.limit_status = uint8_t(p->data[7] >> 5);
  ECU_observer_auxiliary_valve_measured_flow(p->ecu_bus, uint8_t(p->pgn - ISOBUS_PGN_VALVE_MEASURED_FLOW), &f);
}

void Tractor_ecu_process_machine_selected_speed(const ISOBUS_PDU* p) {
  if (!exactly8(p)) return;
  Speed_Machine_selected s{};
  s.speed = u16(p->data);
  s.distance = u32(p->data + 2);
  // Byte 7 holds three fields: 0x2D gives limit status 1 (bits 7-5), source 3 (bits 4-2) and
  // direction 1 (bits 1-0).
  s.limit_status = uint8_t(p->data[7] >> 5);
  s.source = uint8_t((p->data[7] >> 2) & 7u);
  s.machine_direction = uint8_t(p->data[7] & 3u);
  ECU_observer_machine_selected_speed(p->ecu_bus, &s);
}

void Tractor_ecu_process_ligthing_command(const ISOBUS_PDU* p) {
  if (!exactly8(p)) return;
  // The 8 raw bytes are handed on undecoded.
  ECU_observer_lighting_command(p->ecu_bus, p->data);
}

void Tractor_ecu_process_guidance_machine_status(const ISOBUS_PDU* p) {
  // Any length but zero is accepted, so the observer has to check the frame's `len` before reading
  // past byte 0.
  if (!p || !p->data || p->len == 0u) return;
  ECU_observer_guidance_machine_status(p->ecu_bus, p, p->data);
}

void Tractor_ecu_decode(Tractor_ecu* t, const ISOBUS_PDU* p) {
  // Only the pointer is checked here; each decoder checks data and length itself. `t` may be null,
  // in which case the messages are still decoded for the observers and nothing is stored.
  if (!p) return;
  const uint32_t pgn = p->pgn;
  switch (pgn) {
  case ISOBUS_PGN_WHEEL_SPEED:
  case ISOBUS_PGN_GROUND_SPEED:
    Tractor_ecu_process_speed_distance(t, p);
    return;
  case ISOBUS_PGN_REAR_HITCH:
  case ISOBUS_PGN_FRONT_HITCH:
    Tractor_ecu_process_hitch_status(t, p);
    return;
  case ISOBUS_PGN_REAR_PTO:
  case ISOBUS_PGN_FRONT_PTO:
    Tractor_ecu_process_pto(t, p);
    return;
  case ISOBUS_PGN_TRACTOR_OPERATING_STATE:
    Tractor_ecu_process_implement_operating_state(t, p);
    return;
  case ISOBUS_PGN_TRACTOR_FACILITIES:
    Tractor_ecu_process_tractor_facility_response(t, p);
    return;
  case ISOBUS_PGN_TIME_DATE:
    Tractor_ecu_process_time_date(t, p);
    return;
  case ISOBUS_PGN_TRACTOR_CONTROL_RESPONSE:
    Tractor_ecu_process_tractor_control_response(p);
    return;
  case ISOBUS_PGN_REPETITION_RATE_RESPONSE:
    Tractor_ecu_process_repetition_rate_response(p);
    return;
  case ISOBUS_PGN_MACHINE_SELECTED_SPEED:
    Tractor_ecu_process_machine_selected_speed(p);
    return;
  case ISOBUS_PGN_LIGHTING:
    Tractor_ecu_process_ligthing_command(p);
    return;
  case ISOBUS_PGN_GUIDANCE_MACHINE_STATUS:
    Tractor_ecu_process_guidance_machine_status(p);
    return;
  default:
    break;
  }
  // The valve messages use one PGN per valve, 16 in a row for each kind, so they are matched by
  // range. Any other PGN is ignored.
  if (pgn >= ISOBUS_PGN_VALVE_ESTIMATED_FLOW && pgn < ISOBUS_PGN_VALVE_ESTIMATED_FLOW + 16u)
    Tractor_ecu_process_auxiliary_estimated_flow(p);
  else if (pgn >= ISOBUS_PGN_VALVE_MEASURED_FLOW && pgn < ISOBUS_PGN_VALVE_MEASURED_FLOW + 16u)
    Tractor_ecu_process_auxiliary_measured_flow(p);
}

// ------------------------------------------------------------ queries
const Speed* Tractor_ecu_get_speed(const Tractor_ecu* t) {
  if (!t) return nullptr;
  // The wheel-based record is returned without a validity check of its own, so the caller still
  // has to test its speed.
  return Signal_is_valid_2(t->speed_ground.speed) ? &t->speed_ground : &t->speed_wheel;
}

cbool Tractor_ecu_is_connected(const Tractor_ecu* t, const nlx_ECU_Bus* ecu_bus) {
  return t && ecu_bus && t->ecu_bus == ecu_bus ? 1 : 0;
}

uint8_t Tractor_ecu_get_key_switch_state_a(const Tractor_ecu* t) {
  // Without a bound ECU the stored byte is 255, so this gives 3, the same as for a null object.
  return t ? uint8_t((t->states_wheel_based >> 2) & 3u) : kNotKnown2;
}

uint8_t Tractor_ecu_get_start_stop_state_a(const Tractor_ecu* t) {
  return t ? uint8_t((t->states_wheel_based >> 4) & 3u) : kNotKnown2;
}

// ------------------------------------------------------------ watch
void Tractor_ecu_time_cycle(Tractor_ecu* t, int32_t elapsed_ms) {
  if (!t) return;
  // The time stops growing once the limit is reached, so it cannot wrap while no ECU is bound.
  if (t->watch.time < uint32_t(Tractor_ecu_Watch_timeout) && elapsed_ms > 0) t->watch.time += uint32_t(elapsed_ms);
  // The values are checked once per period, not per message. One received 10 ms into a period
  // survives that period's end and is reset at the end of the next, about 1990 ms after it
  // arrived.
  if (t->watch.time < uint32_t(Tractor_ecu_Watch_timeout) || !t->ecu_bus) return;
  // This points into the watch itself, so the flags must not be cleared before the last test
  // below.
  const cbool* got = t->watch.set;
  nlx_ECU_Bus* sender = t->ecu_bus;
  struct {
    Hitch* hitch;
    uint8_t flag;
    cbool rear;
  } hitches[2] = {{&t->hitch_front, Tractor_ecu_Watch_hitch_status_front, 0},
                  {&t->hitch_rear, Tractor_ecu_Watch_hitch_status_rear, 1}};
  for (auto& h : hitches) {
    if (got[h.flag]) continue;
    // Read before the reset clears it: the observer hears of the loss once, not at the end of
    // every silent period.
    const bool had = h.hitch->bHitchTimeout != 0;
    Hitch_reset(h.hitch);
    if (had) ECU_observer_hitch_status(sender, h.hitch, h.rear);
  }
  // A PTO falls back to not known without an observer call, unlike the hitches and speeds.
  if (!got[Tractor_ecu_Watch_pto_front]) PTO_reset(&t->pto_front);
  if (!got[Tractor_ecu_Watch_pto_rear]) PTO_reset(&t->pto_rear);
  struct {
    Speed* speed;
    uint8_t flag;
    cbool wheel;
  } speeds[2] = {{&t->speed_ground, Tractor_ecu_Watch_speed_dist_ground, 0},
                 {&t->speed_wheel, Tractor_ecu_Watch_speed_dist_wheel, 1}};
  for (auto& s : speeds) {
    if (got[s.flag]) continue;
    // As with the hitches, only a record that was active is reported as lost.
    const bool was_active = s.speed->is_active != 0;
    Speed_reset(s.speed);
    if (was_active) ECU_observer_speed_distance(sender, s.speed, s.wheel);
  }
  // One of the two speed messages is enough to stay bound. When both are missing everything is
  // reset, even a hitch or PTO heard in this period, and the next tractor ECU heard can bind.
  if (!got[Tractor_ecu_Watch_speed_dist_ground] && !got[Tractor_ecu_Watch_speed_dist_wheel]) {
    reset_values(t);
    t->ecu_bus = nullptr; // silent: unbound
  }
  watch_reset(t);
}
