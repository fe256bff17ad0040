// A simulated foreign ECU exchanging data items by PROPRIETARY A 0xCC
// messages: see foreign_ecu.h.
#include "peers/foreign_ecu.h"

#include <algorithm>

namespace test {

namespace {
constexpr uint32_t kPgnEcuToVt = 0xE700;
constexpr sim::Nanos kMaintenancePeriod = 1000 * sim::kMilli;

size_t value_bytes(uint8_t format) {
  switch (format) {
  case ForeignEcu::Boolean:
  case ForeignEcu::U8:
    return 1;
  case ForeignEcu::U16:
    return 2;
  default:
    return 4;
  }
}
} // namespace

IsoName ForeignEcu::name_for(const ForeignEcuSetup& s) {
  IsoName::Fields f;
  f.self_configurable = s.self_configurable;
  f.industry_group = 2;
  f.device_class = s.device_class;
  f.function = s.function;
  f.function_instance = s.function_instance;
  f.ecu_instance = s.ecu_instance;
  f.manufacturer = s.manufacturer;
  f.identity = s.identity;
  return IsoName::make(f);
}

ForeignEcu::ForeignEcu(int bus, const ForeignEcuSetup& setup)
    : IsobusPeer(bus, name_for(setup), setup.address), setup_(setup) {}

void ForeignEcu::start() {
  claim();
  after(kClaimWait, [this] {
    if (!claimed()) return;
    running_ = true;
    maintain();
  });
}

// Working Set Maintenance (ISO 11783-6): function 0xFF, bytes 2-8 reserved.
void ForeignEcu::maintain() {
  if (!silent_ && claimed()) send_frame(kPgnEcuToVt, kGlobal, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 6);
  after(kMaintenancePeriod, [this] { maintain(); });
}

void ForeignEcu::send_item(Op op, Format format, uint16_t id, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> d = {
      kCommand, uint8_t((format & 0x3F) | op << 6), uint8_t(id), uint8_t(id >> 8), 0xFF, 0xFF, 0xFF, 0xFF};
  for (size_t i = 0; i < value.size() && i < 4; ++i) d[4 + i] = value[i];
  send_frame(kPgn, setup_.job_computer, d, kPriority);
}

void ForeignEcu::send_u32(uint16_t id, uint32_t v) {
  send_item(Data, U32, id, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

void ForeignEcu::request_item(uint16_t id, Format format, uint8_t repeat_mode, uint16_t period_ms) {
  send_item(ReadingRequest, Repetition, id, {repeat_mode, format, uint8_t(period_ms), uint8_t(period_ms >> 8)});
}

void ForeignEcu::send_string(uint16_t id, const std::string& text) {
  if (text.size() <= 3) {
    std::vector<uint8_t> v = {uint8_t(text.size()), 0, 0, 0};
    for (size_t i = 0; i < text.size(); ++i) v[1 + i] = uint8_t(text[i]);
    send_item(Data, String, id, v);
    return;
  }
  std::vector<uint8_t> d = {kCommand, String, uint8_t(id), uint8_t(id >> 8), uint8_t(text.size())};
  d.insert(d.end(), text.begin(), text.end());
  send(kPgn, setup_.job_computer, d);
}

void ForeignEcu::serve(uint16_t id, Format format, uint32_t value) {
  Served& s = served_[id];
  s.format = format;
  s.value = value;
}

uint32_t ForeignEcu::Item::u32() const {
  uint32_t v = 0;
  for (size_t i = 0; i < value.size() && i < 4; ++i) v |= uint32_t(value[i]) << (8 * i);
  return v;
}

std::vector<ForeignEcu::Item> ForeignEcu::of(uint16_t id, Op op) const {
  std::vector<Item> v;
  for (const Item& i : items)
    if (i.id == id && i.op == op) v.push_back(i);
  return v;
}

void ForeignEcu::message(const IsoMessage& m) {
  if (m.pgn != kPgn || m.destination != address() || m.data.size() < 8 || m.data[0] != kCommand) return;
  Item it;
  it.op = Op(m.data[1] >> 6);
  it.format = Format(m.data[1] & 0x3F);
  it.id = uint16_t(m.data[2] | m.data[3] << 8);
  it.at = m.at;
  if (m.via != IsoMessage::Via::Single && it.format == String) {
    it.long_string = true;
    const size_t n = std::min<size_t>(m.data[4], m.data.size() - 5);
    it.value.assign(m.data.begin() + 5, m.data.begin() + 5 + long(n));
  } else {
    const size_t n = it.format == String ? 4 : it.format <= ErrorInfo ? 4 : value_bytes(it.format);
    it.value.assign(m.data.begin() + 4, m.data.begin() + 4 + long(n));
  }
  items.push_back(it);
  if (it.op == ReadingRequest) answer_request(it);
}

// A reading request for an item it serves: the value now, and with the
// periodic repeat mode again every period.
void ForeignEcu::answer_request(const Item& it) {
  auto s = served_.find(it.id);
  if (s == served_.end() || it.value.size() < 4) return;
  cancel_timer(s->second.timer);
  send_served(it.id);
  const uint16_t period = uint16_t(it.value[2] | it.value[3] << 8);
  if ((it.value[0] & 2) && period > 0) {
    const uint16_t id = it.id;
    struct Tick {
      ForeignEcu* self;
      uint16_t id;
      sim::Nanos period;
      void operator()() const {
        self->send_served(id);
        self->served_[id].timer = self->after(period, *this);
      }
    };
    s->second.timer = after(period * sim::kMilli, Tick{this, id, period * sim::kMilli});
  }
}

void ForeignEcu::send_served(uint16_t id) {
  if (silent_ || !claimed()) return;
  const Served& s = served_[id];
  std::vector<uint8_t> v;
  for (size_t i = 0; i < value_bytes(s.format); ++i) v.push_back(uint8_t(s.value >> (8 * i)));
  send_item(Data, s.format, id, v);
}

} // namespace test
