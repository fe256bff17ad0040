// A simulated AUX-N auxiliary input unit (ISO 11783-6): see aux_input_unit.h.
#include "peers/aux_input_unit.h"

#include "isobus_names.h"

namespace test {

namespace {
constexpr sim::Nanos kTick = 50 * sim::kMilli; // the status scheduler's step
constexpr uint8_t kAuxInput2 = 32;             // object type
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

std::vector<uint8_t> AuxInputUnit::pool() const {
  std::vector<uint8_t> p = {0x11};
  for (const auto& [id, in] : inputs_) {
    const uint8_t o[] = {uint8_t(id), uint8_t(id >> 8), kAuxInput2, 1, uint8_t(in.def.type & 0x1F), 0};
    p.insert(p.end(), o, o + sizeof o);
  }
  return p;
}

} // namespace test
