// A simulated AUX-N auxiliary input unit (ISO 11783-6): see aux_input_unit.h.
#include "peers/aux_input_unit.h"

#include "isobus_names.h"

namespace test {

namespace {
constexpr sim::Nanos kTick = 50 * sim::kMilli;                // the status scheduler's step
constexpr uint8_t kAuxInput2 = 32;                            // object type
constexpr uint8_t kWorkingSetObject = 0, kDataMaskObject = 1; // object types
// ECU to VT and VT to ECU functions (ISO 11783-6).
constexpr uint8_t kVtStatus = 0xFE, kWsMaintenance = 0xFF, kGetMemory = 0xC0, kPoolTransfer = 0x11, kEndOfPool = 0x12;
constexpr uint8_t kVtVersion = 4; // the version of ISO 11783-6 the unit follows
constexpr sim::Nanos kPoll = 50 * sim::kMilli;
} // namespace

IsoName AuxInputUnit::name_for(const AuxInputSetup& s) {
  IsoName::Fields f;
  f.industry_group = 2;
  f.device_class = 0;
  f.function = 129; // auxiliary input unit
  f.function_instance = s.function_instance;
  f.manufacturer = s.manufacturer;
  f.identity = s.identity;
  return IsoName::make(f);
}

AuxInputUnit::AuxInputUnit(int bus, const AuxInputSetup& setup)
    : IsobusPeer(bus, name_for(setup), setup.address), setup_(setup) {
  for (const AuxInputDef& d : setup.inputs) inputs_[d.id].def = d;
}

void AuxInputUnit::start() {
  claim();
  after(kClaimWait, [this] {
    if (!claimed()) return;
    running_ = true;
    maintenance_tick();
    status_tick();
  });
}

AuxInputUnit::Input* AuxInputUnit::find(uint16_t id) {
  auto it = inputs_.find(id);
  return it == inputs_.end() ? nullptr : &it->second;
}

uint16_t AuxInputUnit::value1(uint16_t id) const {
  auto it = inputs_.find(id);
  return it == inputs_.end() ? 0xFFFF : it->second.v1;
}

void AuxInputUnit::maintenance_tick() {
  after(kMaintenancePeriod, [this] { maintenance_tick(); });
  if (silent_ || !claimed()) return;
  const uint8_t model_lo = uint8_t(setup_.model_id), model_hi = uint8_t(setup_.model_id >> 8);
  send_frame(ISOBUS_PGN_ECU_TO_VT, kGlobal,
             {kMaintenance, model_lo, model_hi, uint8_t(ready_ ? 1 : 0), 0xFF, 0xFF, 0xFF, 0xFF}, 7);
  ++maintenance_sent_;
}

bool AuxInputUnit::at_rest(const Input& in) const {
  switch (in.def.type) {
  case 0: // boolean latching: its position is kept, it rests either way
  case 1: // analog, maintains position
    return true;
  default:
    return in.v1 == 0;
  }
}

// Every input: its status when its period has passed; a non-latching
// button pressed longer than the active period turns held.
void AuxInputUnit::status_tick() {
  after(kTick, [this] { status_tick(); });
  if (!claimed()) return;
  const sim::Nanos now = sim::now();
  for (auto& [id, in] : inputs_) {
    if (in.v1 == 1 && in.def.type == 2 && in.pressed && now - in.pressed_at >= kActivePeriod) in.v1 = 2;
    const sim::Nanos period = at_rest(in) ? kRestPeriod : kActivePeriod;
    if (now - in.last >= period) send_status(in);
  }
}

void AuxInputUnit::send_status(Input& in) {
  in.last = sim::now();
  if (silent_ || !claimed()) return;
  const uint8_t state = learn_ ? 0x01 : 0x00;
  send_frame(ISOBUS_PGN_VT_TO_ECU, kGlobal,
             {kStatus, uint8_t(in.def.id), uint8_t(in.def.id >> 8), uint8_t(in.v1), uint8_t(in.v1 >> 8), uint8_t(in.v2),
              uint8_t(in.v2 >> 8), state},
             kPriority);
  ++status_sent_;
}

void AuxInputUnit::press(uint16_t id) {
  Input* in = find(id);
  if (!in) return;
  if (in->v1 == 0) ++in->v2; // transitions from off
  in->v1 = 1;
  in->pressed = true;
  in->pressed_at = sim::now();
  send_status(*in);
}

void AuxInputUnit::release(uint16_t id) {
  Input* in = find(id);
  if (!in) return;
  in->v1 = 0;
  in->pressed = false;
  send_status(*in);
}

void AuxInputUnit::set_latched(uint16_t id, bool on) {
  Input* in = find(id);
  if (!in) return;
  if (on && in->v1 == 0) ++in->v2;
  in->v1 = on ? 1 : 0;
  send_status(*in);
}

void AuxInputUnit::set_value(uint16_t id, uint16_t v1, uint16_t v2) {
  Input* in = find(id);
  if (!in) return;
  in->v1 = v1;
  in->v2 = v2;
  send_status(*in);
}

// ------------------------------------------------------------ the working set
void AuxInputUnit::message(const IsoMessage& m) {
  if (!setup_.working_set || silent_ || m.data.empty() || m.pgn != ISOBUS_PGN_VT_TO_ECU) return;
  if (m.data[0] == kVtStatus && m.destination == kGlobal) {
    if (vt_ == kNull && claimed()) connect(m.source);
    return;
  }
  if (m.source != vt_ || m.destination != address()) return;
  if (m.data[0] == kGetMemory && m.data.size() >= 3) {
    if (m.data[2] != 0) return; // not enough memory: the pool stays here
    end_of_pool_when_sent(send(ISOBUS_PGN_ECU_TO_VT, vt_, pool()));
  } else if (m.data[0] == kEndOfPool && m.data.size() >= 2) {
    pool_answer_ = m.data[1];
  }
}

// Working Set Master (one member), the initiating maintenance, then the
// memory the pool needs.
void AuxInputUnit::connect(uint8_t vt) {
  vt_ = vt;
  send_frame(ISOBUS_PGN_WORKING_SET_MASTER, kGlobal, {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  send_frame(ISOBUS_PGN_ECU_TO_VT, vt_, {kWsMaintenance, 0x01, kVtVersion, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  const uint32_t n = uint32_t(pool().size() - 1);
  send_frame(ISOBUS_PGN_ECU_TO_VT, vt_,
             {kGetMemory, 0xFF, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24), 0xFF, 0xFF});
  after(kWorkingSetPeriod, [this] { working_set_tick(); });
}

void AuxInputUnit::working_set_tick() {
  after(kWorkingSetPeriod, [this] { working_set_tick(); });
  if (silent_ || vt_ == kNull) return;
  send_frame(ISOBUS_PGN_ECU_TO_VT, vt_, {kWsMaintenance, 0x00, kVtVersion, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
}

// End of Object Pool once the transfer's session has ended well.
void AuxInputUnit::end_of_pool_when_sent(uint32_t session) {
  after(kPoll, [this, session] {
    const TxResult& r = tx(session);
    if (!r.done) {
      end_of_pool_when_sent(session);
      return;
    }
    if (r.ok) send_frame(ISOBUS_PGN_ECU_TO_VT, vt_, {kEndOfPool, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  });
}

std::vector<uint8_t> AuxInputUnit::pool() const {
  // Working Set object 0: background colour 1, selectable, its active mask
  // 1, no object, macro or language; Data Mask 1: background colour 1, no
  // soft key mask, no object or macro.
  const uint8_t working_set[] = {0, 0, kWorkingSetObject, 1, 1, 1, 0, 0, 0, 0};
  const uint8_t mask[] = {1, 0, kDataMaskObject, 1, 0xFF, 0xFF, 0, 0};
  std::vector<uint8_t> p = {kPoolTransfer};
  p.insert(p.end(), working_set, working_set + sizeof working_set);
  p.insert(p.end(), mask, mask + sizeof mask);
  for (const auto& [id, in] : inputs_) {
    const uint8_t o[] = {uint8_t(id), uint8_t(id >> 8), kAuxInput2, 1, uint8_t(in.def.type & 0x1F), 0};
    p.insert(p.end(), o, o + sizeof o);
  }
  return p;
}

} // namespace test
