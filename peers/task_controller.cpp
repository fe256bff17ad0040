// Simulated task controller (see task_controller.h), from ISO 11783-10.
#include "peers/task_controller.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

namespace test {

namespace {

uint16_t rd16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t rd32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Error bits of the Object-pool Activate response (byte 2) and object-pool
// error codes (byte 7).
constexpr uint8_t kErrorsInPool = 0x01, kOtherError = 0x04;
constexpr uint8_t kPoolAttributeNotSupported = 0x01, kPoolUnknownReference = 0x02, kPoolOtherError = 0x04;
// Error bits of the Change Designator response (byte 4): the object is not
// in the active pool, the designator is longer than the version allows,
// any other error (no pool active, a message cut short).
constexpr uint8_t kDesignatorUnknownObject = 0x01, kDesignatorTooLong = 0x02, kDesignatorOtherError = 0x04;
// Work-state DDIs (ISO 11783-11): individual actual and setpoint, and the
// condensed blocks of 16.
constexpr uint16_t kDdiActualWorkState = 141, kDdiSetpointWorkState = 289, kDdiActualCondensedFirst = 161,
                   kDdiActualCondensedLast = 176, kDdiSetpointCondensedFirst = 290, kDdiSetpointCondensedLast = 305;

struct Reader {
  const std::vector<uint8_t>& b;
  size_t at = 0;
  bool bad = false;
  bool need(size_t n) {
    if (at + n > b.size()) bad = true;
    return !bad;
  }
  uint8_t u8() { return need(1) ? b[at++] : 0; }
  uint16_t u16() {
    if (!need(2)) return 0;
    at += 2;
    return rd16(b, at - 2);
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    at += 4;
    return rd32(b, at - 4);
  }
  std::vector<uint8_t> bytes(size_t n) {
    if (!need(n)) return {};
    at += n;
    return std::vector<uint8_t>(b.begin() + long(at - n), b.begin() + long(at));
  }
  std::string text(size_t n) {
    const auto v = bytes(n);
    return std::string(v.begin(), v.end());
  }
};

// The check failed: why, as the activation response and the log give it;
// false.
bool fail(DdopCheck* r, uint8_t bits, uint8_t pool_error, uint16_t parent, uint16_t faulty, std::string what) {
  r->ok = false;
  r->error_bits = bits;
  r->pool_error = pool_error;
  r->parent = parent;
  r->faulty = faulty;
  r->what = std::move(what);
  return false;
}

using ById = std::map<uint16_t, const DdopObject*>;

void read_designator(Reader& in, DdopObject& o, size_t max_designator) {
  const uint8_t n = in.u8();
  if (n > max_designator) in.bad = true;
  o.designator = in.text(n);
}

// One object's attributes after its type and identifier; false (after
// `fail`) for an unknown type or a bad element.
bool read_attributes(Reader& in, DdopObject& o, uint8_t version, DdopCheck* r) {
  const size_t max_designator = version >= 4 ? 128 : 32;
  if (o.type == "DVC") {
    read_designator(in, o, max_designator);
    in.text(in.u8()); // software version
    in.bytes(8);      // working-set master NAME
    in.text(in.u8()); // serial number
    o.structure_label = in.bytes(7);
    o.localization_label = in.bytes(7);
    if (version >= 4) in.bytes(in.u8()); // extended structure label
  } else if (o.type == "DET") {
    o.element_type = in.u8();
    read_designator(in, o, max_designator);
    o.element_number = in.u16();
    o.parent = in.u16();
    const uint16_t n = in.u16();
    for (uint16_t i = 0; i < n && !in.bad; ++i) o.children.push_back(in.u16());
    if (o.element_type < 1 || o.element_type > 7 || o.element_number > 4095)
      return fail(r, kErrorsInPool, kPoolAttributeNotSupported, o.parent, o.id, "bad element type or number");
  } else if (o.type == "DPD") {
    o.ddi = in.u16();
    o.properties = in.u8();
    o.triggers = in.u8();
    read_designator(in, o, max_designator);
    o.presentation = in.u16();
  } else if (o.type == "DPT") {
    o.ddi = in.u16();
    o.value = int32_t(in.u32());
    read_designator(in, o, max_designator);
    o.presentation = in.u16();
  } else if (o.type == "DVP") {
    o.offset = int32_t(in.u32());
    const uint32_t bits = in.u32(); // IEEE 754 single precision
    std::memcpy(&o.scale, &bits, 4);
    o.decimals = in.u8();
    read_designator(in, o, max_designator);
  } else {
    return fail(r, kErrorsInPool, kPoolAttributeNotSupported, 0xFFFF, o.id, "unknown object type '" + o.type + "'");
  }
  return true;
}

// Every object of the pool into r->objects, each whole and its identifier
// once; false after `fail`.
bool read_objects(const std::vector<uint8_t>& pool, uint8_t version, DdopCheck* r) {
  Reader in{pool};
  std::set<uint16_t> ids;
  while (in.at < pool.size()) {
    DdopObject o;
    o.type = in.text(3);
    o.id = in.u16();
    if (in.bad) return fail(r, kErrorsInPool, kPoolOtherError, 0xFFFF, 0xFFFF, "pool cut short");
    if (!read_attributes(in, o, version, r)) return false;
    if (in.bad)
      return fail(r, kErrorsInPool, kPoolOtherError, 0xFFFF, o.id, "object " + o.type + " cut short or too long");
    if (!ids.insert(o.id).second || o.id == 0xFFFF)
      return fail(r, kErrorsInPool, kPoolOtherError, 0xFFFF, o.id, "object id used twice");
    r->objects.push_back(std::move(o));
  }
  return true;
}

// Whether `id` is an object of one of `types`.
bool is(const ById& by_id, uint16_t id, std::initializer_list<const char*> types) {
  const auto it = by_id.find(id);
  if (it == by_id.end()) return false;
  for (const char* t : types)
    if (it->second->type == t) return true;
  return false;
}

// One device and one device element; every reference to an object of the
// kind it names. The objects by identifier into *by_id.
bool check_references(DdopCheck* r, ById* by_id) {
  size_t devices = 0, device_elements = 0;
  for (const DdopObject& o : r->objects) {
    (*by_id)[o.id] = &o;
    devices += o.type == "DVC";
    device_elements += o.type == "DET" && o.element_type == 1;
  }
  if (devices != 1) return fail(r, kErrorsInPool, kPoolOtherError, 0xFFFF, 0xFFFF, "not exactly one device object");
  if (device_elements != 1)
    return fail(r, kErrorsInPool, kPoolOtherError, 0xFFFF, 0xFFFF, "not exactly one device element");
  for (const DdopObject& o : r->objects) {
    if (o.type == "DET") {
      if (!is(*by_id, o.parent, {"DVC", "DET"}))
        return fail(r, kErrorsInPool, kPoolUnknownReference, o.id, o.parent, "element parent unknown");
      for (const uint16_t c : o.children)
        if (!is(*by_id, c, {"DPD", "DPT"}))
          return fail(r, kErrorsInPool, kPoolUnknownReference, o.id, c, "element child unknown");
    }
    if ((o.type == "DPD" || o.type == "DPT") && o.presentation != 0xFFFF && !is(*by_id, o.presentation, {"DVP"}))
      return fail(r, kErrorsInPool, kPoolUnknownReference, o.id, o.presentation, "presentation unknown");
  }
  return true;
}

// What a strict task controller checks beyond the references: each
// element number once; each DDI once in an element (its process data
// and properties together); every process-data object, property and
// presentation referenced.
bool check_each_once(DdopCheck* r, ById& by_id) {
  std::map<uint16_t, uint16_t> element_numbers;
  std::set<uint16_t> referenced;
  for (const DdopObject& o : r->objects) {
    if (o.type == "DET") {
      if (!element_numbers.emplace(o.element_number, o.id).second)
        return fail(r, kErrorsInPool, kPoolOtherError, o.parent, o.id,
                    "element number " + std::to_string(o.element_number) + " used twice");
      std::set<uint16_t> ddis;
      for (const uint16_t c : o.children) {
        const DdopObject& child = *by_id[c];
        if (!ddis.insert(child.ddi).second)
          return fail(r, kErrorsInPool, kPoolOtherError, o.id, c,
                      "DDI " + std::to_string(child.ddi) + " twice in element " + std::to_string(o.element_number));
        referenced.insert(c);
      }
    }
    if ((o.type == "DPD" || o.type == "DPT") && o.presentation != 0xFFFF) referenced.insert(o.presentation);
  }
  for (const DdopObject& o : r->objects)
    if ((o.type == "DPD" || o.type == "DPT" || o.type == "DVP") && !referenced.count(o.id))
      return fail(r, kErrorsInPool, kPoolOtherError, 0xFFFF, o.id,
                  o.type + " " + std::to_string(o.id) + " not referenced");
  return true;
}

// No individual work state (DDI 141, 289) in an element whose parent
// carries the condensed one (161-176, 290-305), as ISO 11783-11 defines
// them.
bool check_work_states(DdopCheck* r, ById& by_id) {
  auto carries = [&](const DdopObject& element, uint16_t first, uint16_t last) {
    for (const uint16_t c : element.children)
      if (by_id[c]->type == "DPD" && by_id[c]->ddi >= first && by_id[c]->ddi <= last) return true;
    return false;
  };
  for (const DdopObject& o : r->objects) {
    if (o.type != "DET" || !is(by_id, o.parent, {"DET"})) continue;
    const DdopObject& parent = *by_id[o.parent];
    if ((carries(parent, kDdiActualCondensedFirst, kDdiActualCondensedLast) &&
         carries(o, kDdiActualWorkState, kDdiActualWorkState)) ||
        (carries(parent, kDdiSetpointCondensedFirst, kDdiSetpointCondensedLast) &&
         carries(o, kDdiSetpointWorkState, kDdiSetpointWorkState)))
      return fail(r, kErrorsInPool, kPoolOtherError, o.parent, o.id,
                  "element " + std::to_string(o.element_number) + " has a work state its parent carries condensed");
  }
  return true;
}

} // namespace

DdopCheck parse_ddop(const std::vector<uint8_t>& pool, uint8_t version) {
  DdopCheck r;
  ById by_id;
  if (!read_objects(pool, version, &r) || !check_references(&r, &by_id) || !check_each_once(&r, by_id) ||
      !check_work_states(&r, by_id))
    return r;
  r.ok = true;
  return r;
}

// ------------------------------------------------------------ the peer
IsoName TaskController::name_for(const TaskControllerSetup& s) {
  return IsoName::make({.self_configurable = true,
                        .industry_group = 2,
                        .device_class = 0,
                        .function = 130,
                        .manufacturer = 0x0077,
                        .identity = s.identity});
}

TaskController::TaskController(int bus, const TaskControllerSetup& setup)
    : IsobusPeer(bus, name_for(setup), setup.address), setup_(setup) {}

void TaskController::say(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (log) log(line);
}

void TaskController::start() {
  claim();
  if (ticking_) return;
  ticking_ = true;
  after(setup_.status_period, [this] { status_tick(); });
}

void TaskController::sendpd(const std::vector<uint8_t>& d) {
  if (client_.address >= 0xFE) return;
  send(kPgnProcessData, client_.address, d);
}

void TaskController::send_process_data(uint8_t command, uint16_t element, uint16_t ddi, int32_t value) {
  const uint32_t v = uint32_t(value);
  sendpd({uint8_t((command & 0x0F) | (element & 0x0F) << 4), uint8_t(element >> 4), uint8_t(ddi), uint8_t(ddi >> 8),
          uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

uint16_t TaskController::element_with(uint16_t ddi, bool settable) const {
  for (const DdopObject& e : client_.pool.objects) {
    if (e.type != "DET") continue;
    for (const uint16_t c : e.children)
      for (const DdopObject& p : client_.pool.objects)
        if (p.id == c && p.type == "DPD" && p.ddi == ddi && (!settable || (p.properties & 0x02)))
          return e.element_number;
  }
  return 0xFFFF;
}

void TaskController::send_value_at(sim::Nanos at, uint16_t ddi, int32_t value) {
  after(at > sim::now() ? at - sim::now() : 0, [this, ddi, value] {
    const uint16_t element = element_with(ddi, true);
    if (client_.address >= kNull || element == 0xFFFF) {
      say("value for DDI 0x%04X not sent: no client holds it settable", ddi);
      return;
    }
    send_process_data(kCmdValue, element, ddi, value);
    say("value sent: element %u DDI 0x%04X = %d", element, ddi, int(value));
  });
}

void TaskController::read_value_at(sim::Nanos at, uint16_t ddi) {
  after(at > sim::now() ? at - sim::now() : 0, [this, ddi] {
    const uint16_t element = element_with(ddi, false);
    if (client_.address >= kNull || element == 0xFFFF) {
      say("value of DDI 0x%04X not asked: no client holds it", ddi);
      return;
    }
    reads_.push_back({element, ddi});
    send_process_data(kCmdRequestValue, element, ddi, -1); // value bytes not used
    say("value asked: element %u DDI 0x%04X", element, ddi);
  });
}

void TaskController::send_status() {
  const uint8_t status = task_ ? 0x01 : 0x00;
  send(kPgnProcessData, kGlobal, {0xFE, 0xFF, 0xFF, 0xFF, status, 0xFF, 0x00, 0xFF});
}

void TaskController::status_tick() {
  if (claimed() && !status_paused_) send_status();
  after(setup_.status_period, [this] { status_tick(); });
}

uint32_t TaskController::prescribed_rate(double metres) const {
  if (setup_.rates.empty()) return 0;
  const size_t zone = size_t(metres / 50.0) % setup_.rates.size(); // 50 m each
  return setup_.rates[zone] * 100u;                                // mm^3/m^2
}

uint32_t TaskController::prescribed_sections(double metres) const {
  const double at = metres - 150.0 * int(metres / 150.0);
  size_t sections = 0;
  for (const DdopObject& o : client_.pool.objects) sections += o.type == "DET" && o.element_type == 4;
  if (sections > 16) sections = 16;
  uint32_t v = 0xFFFFFFFFu; // 11: not available
  for (size_t i = 0; i < 16; ++i) {
    bool on = i < sections && at >= 10.0;                          // headland: all off
    if (at >= 100.0 && at < 110.0 && i < sections / 2) on = false; // a wedge: the left half off
    if (i < sections) v = (v & ~(3u << (2 * i))) | (on ? 1u : 0u) << (2 * i);
  }
  return v;
}

void TaskController::start_task() {
  // A client whose connection had ended takes the running task up where
  // the field has got to: the prescription and the sections are sent afresh.
  const bool resumed = task_ && resume_;
  resume_ = false;
  task_ = true;
  if (!resumed) task_start_ = sim::now();
  last_zone_ = -1;
  last_sections_ = 0xFFFFFFFF;
  reported_rate_ = -1;
  rate_element_ = sections_element_ = section_control_element_ = 0xFFFF;
  sections_ddi_ = 0;
  // The task's start is told at once, before its measurement requests: a
  // client sets its triggers up afresh when it sees a task start.
  if (!status_paused_) send_status();
  // The client's default set first: the measurement requests that follow
  // replace the defaults of the variables they name.
  for (const DdopObject& e : client_.pool.objects)
    if (e.type == "DET" && e.element_type == 1) {
      send_process_data(kCmdRequestValue, e.element_number, kDdiRequestDefaults, -1); // value bytes not used
      say("default process data requested: element %u DDI 0x%04X", e.element_number, kDdiRequestDefaults);
    }
  for (const DdopObject& e : client_.pool.objects) {
    if (e.type != "DET") continue;
    for (const uint16_t c : e.children)
      for (const DdopObject& p : client_.pool.objects) {
        if (p.id != c || p.type != "DPD") continue;
        if (p.ddi == kDdiSetpointRate && rate_element_ == 0xFFFF) rate_element_ = e.element_number;
        if (p.ddi == kDdiSectionControlState && (p.properties & 0x02) && section_control_element_ == 0xFFFF)
          section_control_element_ = e.element_number;
        if (p.ddi == kDdiCondensedSetpoint1) sections_element_ = e.element_number, sections_ddi_ = p.ddi;
        if (p.ddi == kDdiCondensedActual1 && (p.properties & 0x02) && sections_ddi_ != kDdiCondensedSetpoint1)
          sections_element_ = e.element_number, sections_ddi_ = p.ddi;
        if (p.triggers & 0x01) {
          send_process_data(kCmdTimeInterval, e.element_number, p.ddi, 1000);
          say("measurement by time: element %u DDI 0x%04X every 1000 ms", e.element_number, p.ddi);
        }
        if (p.triggers & 0x02) {
          send_process_data(kCmdDistanceInterval, e.element_number, p.ddi, 10000);
          say("measurement by distance: element %u DDI 0x%04X every 10000 mm", e.element_number, p.ddi);
        }
      }
  }
  if (section_control_element_ != 0xFFFF) { // section control: automatic
    send_process_data(kCmdValue, section_control_element_, kDdiSectionControlState, 1);
    say("section control on: element %u", section_control_element_);
  }
  say("task %s for the client at 0x%02X (rate on element %d, sections on element %d)", resumed ? "resumed" : "started",
      client_.address, rate_element_ == 0xFFFF ? -1 : int(rate_element_),
      sections_element_ == 0xFFFF ? -1 : int(sections_element_));
  if (!resumed) after(200 * sim::kMilli, [this] { task_tick(); });
}

// The client's connection ends when its NAME claims another address, or
// when another NAME still holds its address once the contention's time is
// over (the client may defend it); its pool is kept as a real task
// controller stores its clients' pools.
void TaskController::claim_seen(uint8_t address, const IsoName& name) {
  if (client_.address >= 0xFE || client_name_.value() == 0) return;
  if (name == client_name_ && address != client_.address) {
    end_client("its NAME now claims another address");
  } else if (address == client_.address && name != client_name_) {
    after(kClaimWait, [this, address] {
      const auto holder = others().find(address);
      if (client_.address == address && holder != others().end() && holder->second != client_name_)
        end_client("another control function holds its address");
    });
  }
}

void TaskController::end_client(const char* why) {
  say("client at 0x%02X: connection ended, %s", client_.address, why);
  if (client_.pool_parsed) held_ = client_;
  held_.active = false;
  client_ = {};
  client_name_ = {};
  resume_ = task_;
}

void TaskController::task_tick() {
  if (!task_) return;
  const double metres = double(sim::now() - task_start_) / double(sim::kSecond) * setup_.speed_m_s;
  const int zone = int(metres / 50.0);
  if (client_.address >= 0xFE) { // no client while it connects again: the field goes on
    after(200 * sim::kMilli, [this] { task_tick(); });
    return;
  }
  if (zone != last_zone_ && rate_element_ != 0xFFFF) {
    last_zone_ = zone;
    const uint32_t rate = prescribed_rate(metres);
    // DDI 1 is in mm^3/m^2 at a resolution of 0.01: 1 l/ha is 10000 on the
    // wire; a rate beyond its range goes as its largest value (0x7FFFFFFF).
    const int64_t wire = int64_t(rate) * 100;
    send_process_data(kCmdValue, rate_element_, kDdiSetpointRate, int32_t(std::min<int64_t>(wire, INT32_MAX)));
    say("prescription at %.0f m: rate %u l/ha", metres, rate / 100u);
  }
  const uint32_t sections = prescribed_sections(metres);
  if (sections != last_sections_ && sections_element_ != 0xFFFF) {
    last_sections_ = sections;
    send_process_data(kCmdValue, sections_element_, sections_ddi_, int32_t(sections));
    say("sections at %.0f m: condensed work state 0x%08X", metres, sections);
  }
  after(200 * sim::kMilli, [this] { task_tick(); });
}

void TaskController::device_descriptor(const IsoMessage& m) {
  const std::vector<uint8_t>& d = m.data;
  switch (d[0] >> 4) {
  case 0x0: // request structure label
    say("structure label asked");
    if (client_.pool_parsed)
      sendpd({0x11, client_.structure_label[0], client_.structure_label[1], client_.structure_label[2],
              client_.structure_label[3], client_.structure_label[4], client_.structure_label[5],
              client_.structure_label[6]});
    else
      sendpd({0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    break;
  case 0x2: // request localization label
    say("localization label asked");
    if (client_.pool_parsed)
      sendpd({0x31, client_.localization_label[0], client_.localization_label[1], client_.localization_label[2],
              client_.localization_label[3], client_.localization_label[4], client_.localization_label[5],
              client_.localization_label[6]});
    else
      sendpd({0x31, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    break;
  case 0x4: { // request object-pool transfer
    const uint32_t size = d.size() >= 5 ? rd32(d, 1) : 0;
    if (!setup_.accepts_pools) {
      say("object-pool transfer of %u bytes offered: refused, not enough memory", size);
      sendpd({0x51, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
      break;
    }
    say("object-pool transfer of %u bytes offered: accepted", size);
    sendpd({0x51, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    break;
  }
  case 0x6: { // object-pool transfer: one part of the pool, checked whole at activation
    client_.pending.insert(client_.pending.end(), d.begin() + 1, d.end());
    ++client_.transfers;
    const uint32_t size = uint32_t(d.size() - 1);
    say("object-pool part received by %s: %u bytes", m.via == IsoMessage::Via::Etp ? "extended TP" : "TP", size);
    sendpd({0x71, 0x00, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24), 0xFF, 0xFF});
    break;
  }
  case 0x8: // activate / deactivate
    activate_pool(d[1] == 0xFF);
    break;
  case 0xC: // change designator
    change_designator(d);
    break;
  case 0xA: // delete object pool
    say("object pool deleted");
    client_.pool = {};
    client_.pending.clear();
    client_.structure_label.clear();
    client_.localization_label.clear();
    ++client_.deletions;
    client_.pool_parsed = client_.active = task_ = false;
    sendpd({0xB1, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    break;
  default:
    break;
  }
}

// Activate (the pool transferred since parsed whole first) or deactivate.
void TaskController::activate_pool(bool activate) {
  if (!activate) {
    say("object pool deactivated");
    client_.active = task_ = false;
    sendpd({0x91, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF});
    return;
  }
  if (!client_.pending.empty()) take_new_pool();
  const DdopCheck& c = client_.pool;
  if (!client_.pool_parsed) {
    const uint8_t bits = c.objects.empty() && c.error_bits == 0 ? kOtherError : c.error_bits;
    say("object pool activation refused: %s", c.what.empty() ? "no pool" : c.what.c_str());
    sendpd({0x91, bits, uint8_t(c.parent), uint8_t(c.parent >> 8), uint8_t(c.faulty), uint8_t(c.faulty >> 8),
            c.pool_error, 0xFF});
    return;
  }
  ++client_.activations;
  client_.active = true;
  say("object pool activated");
  sendpd({0x91, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF});
  start_task();
}

// The pool transferred since the last activation, parsed whole: its labels
// and what it holds (or why not) in the log.
void TaskController::take_new_pool() {
  const std::vector<uint8_t> pool = std::move(client_.pending);
  client_.pending.clear();
  client_.pool = parse_ddop(pool, uint8_t(client_.version < 0 ? setup_.version : client_.version));
  client_.pool_parsed = client_.pool.ok;
  if (!client_.pool.ok) {
    say("device description received: %zu bytes, error: %s (object %u)", pool.size(), client_.pool.what.c_str(),
        client_.pool.faulty);
    return;
  }
  for (const DdopObject& o : client_.pool.objects)
    if (o.type == "DVC") {
      client_.structure_label = o.structure_label;
      client_.localization_label = o.localization_label;
    }
  size_t dets = 0, dpds = 0, dpts = 0, dvps = 0;
  for (const DdopObject& o : client_.pool.objects) {
    dets += o.type == "DET";
    dpds += o.type == "DPD";
    dpts += o.type == "DPT";
    dvps += o.type == "DVP";
  }
  say("device description received: %zu bytes, %zu objects (%zu elements, %zu process data, %zu "
      "properties, %zu presentations), parsed without error",
      pool.size(), client_.pool.objects.size(), dets, dpds, dpts, dvps);
}

// Change Designator: object identifier, designator length n, n bytes of
// UTF-8 (a single frame is padded with 0xFF).
void TaskController::change_designator(const std::vector<uint8_t>& d) {
  client_.designator_frames.push_back(d);
  if (!setup_.answers_designators) return;
  const uint16_t id = d.size() >= 3 ? rd16(d, 1) : 0xFFFF;
  const size_t n = d.size() >= 4 ? d[3] : 0;
  const size_t max_designator = (client_.version < 0 ? setup_.version : client_.version) >= 4 ? 128 : 32;
  DdopObject* object = nullptr;
  for (DdopObject& o : client_.pool.objects)
    if (o.id == id) object = &o;
  uint8_t error = 0;
  if (!client_.active || d.size() < 4 || 4 + n > d.size())
    error = kDesignatorOtherError;
  else if (!object)
    error = kDesignatorUnknownObject;
  else if (n > max_designator)
    error = kDesignatorTooLong;
  if (error) {
    ++client_.designator_refusals;
    say("designator of object %u refused: error 0x%02X", id, error);
  } else {
    object->designator.assign(d.begin() + 4, d.begin() + long(4 + n));
    ++client_.designator_changes;
    say("designator of object %u changed to \"%s\"", id, object->designator.c_str());
  }
  sendpd({0xD1, uint8_t(id), uint8_t(id >> 8), error, 0xFF, 0xFF, 0xFF, 0xFF});
}

void TaskController::message(const IsoMessage& m) {
  if (m.pgn != kPgnProcessData || m.data.size() < 8) return;
  const std::vector<uint8_t>& d = m.data;
  const uint8_t command = d[0] & 0x0F;
  if (m.destination == kGlobal) return; // other task controllers' status, clients' task messages to all
  if (client_.address != m.source) {
    if (client_.address < 0xFE) return; // one client at a time
    client_ = {};
    client_.address = m.source;
    const auto known = others().find(m.source);
    client_name_ = known != others().end() ? known->second : IsoName{};
    say("client at 0x%02X", m.source);
    if (held_.pool_parsed) {
      client_.pool = std::move(held_.pool);
      client_.pool_parsed = true;
      client_.structure_label = held_.structure_label;
      client_.localization_label = held_.localization_label;
      held_ = {};
      say("pool kept from an earlier connection");
    }
  }
  const uint16_t element = uint16_t(d[0] >> 4 | d[1] << 4);
  const uint16_t ddi = rd16(d, 2);
  const int32_t value = int32_t(rd32(d, 4));
  switch (command) {
  case kCmdTechnical:
    if (d[0] == 0x00) { // version request
      say("version asked");
      sendpd({0x10, setup_.version, 0xFF, 0x1F, 0x00, setup_.booms, setup_.sections, setup_.channels});
      sendpd({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); // and the client's
    } else if (d[0] == 0x10) {
      client_.version = d[1];
      say("client version %u", d[1]);
    }
    break;
  case kCmdDeviceDescriptor:
    device_descriptor(m);
    break;
  case kCmdValue: {
    const auto key = std::make_pair(element, ddi);
    const auto before = client_.values.find(key);
    const bool changed = before == client_.values.end() || before->second != value;
    client_.values[key] = value;
    if (recording()) client_.reports.push_back({sim::now(), element, ddi, value});
    for (auto it = reads_.begin(); it != reads_.end(); ++it)
      if (*it == key) {
        say("value read back: element %u DDI 0x%04X = %d", element, ddi, int(value));
        reads_.erase(it);
        break;
      }
    // What the sprayer reports of the task, as it changes: the actual rate
    // (DDI 2, 0.01 mm^3/m^2: 10000 a l/ha) to the whole l/ha, the actual
    // condensed work state of the sections, and the working width (mm) of
    // each section element (element type 4).
    if (ddi == kDdiActualRate && element == rate_element_) {
      const int32_t lha = (value + 5000) / 10000;
      if (lha != reported_rate_) say("sprayer reports: actual rate %d l/ha", int(lha));
      reported_rate_ = lha;
    } else if (ddi == kDdiCondensedActual1 && changed) {
      say("sprayer reports: sections' condensed work state 0x%08X", uint32_t(value));
    } else if (ddi == kDdiActualWorkingWidth && changed) {
      for (const DdopObject& o : client_.pool.objects)
        if (o.type == "DET" && o.element_type == 4 && o.element_number == element)
          say("sprayer reports: section element %u working width %d mm", element, int(value));
    }
    break;
  }
  case kCmdAcknowledge:
    client_.acknowledgements.push_back(d);
    say("acknowledgement: element %u DDI 0x%04X errors 0x%02X command %u", element, ddi, d[4], d[5] & 0x0F);
    break;
  case kCmdClientTask:
    break;
  default:
    break;
  }
}

} // namespace test
