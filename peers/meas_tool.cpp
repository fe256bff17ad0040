// The measurement tool on the bus (see meas_tool.h).
#include "peers/meas_tool.h"

#include <cmath>
#include <cstring>

namespace test {

namespace {

constexpr uint32_t kPgnProprietaryA = 0xEF00;
constexpr uint8_t kPriority = 6;
constexpr sim::Nanos kAnswerWait = 1000 * sim::kMilli;

enum : uint8_t {
  kConnect = 0xA0,
  kGetSeed = 0xA3,
  kUnlock = 0xA4,
  kSetList = 0xA5,
  kSetElement = 0xA6,
  kSendAll = 0xA9,
  kResetAllGroups = 0xB0,
  kDebugLine = 0xB1,
  kPositive = 0x40,
  kNegative = 0xFF,
  kTimeStamp = 0xE9,
  kDebugText = 0xFE,
  kLastGroup = 223,
};

void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

IsoName tool_name(const MeasToolConfig& c) {
  IsoName::Fields f;
  f.self_configurable = true;
  f.industry_group = 2;
  f.device_class = 0;
  f.function = 33;
  f.function_instance = 16;
  f.manufacturer = c.manufacturer;
  f.identity = c.identity;
  return IsoName::make(f);
}

std::string hex(uint8_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v);
  return b;
}

} // namespace

uint32_t meas_key_of(uint32_t seed, uint32_t secret) {
  uint32_t k = seed ^ secret;
  for (uint32_t i = 1; i <= 4; ++i) k = ((k << 9) | (k >> 23)) ^ (secret + 0x9E3779B9u * i);
  return k;
}

uint8_t MeasVariable::size() const {
  switch (type) {
  case Type::U8:
  case Type::I8:
    return 1;
  case Type::U16:
  case Type::I16:
    return 2;
  default:
    return 4;
  }
}

double MeasVariable::decode(const uint8_t* b) const {
  switch (type) {
  case Type::U8:
    return b[0];
  case Type::I8:
    return int8_t(b[0]);
  case Type::U16:
    return uint16_t(b[0] | b[1] << 8);
  case Type::I16:
    return int16_t(b[0] | b[1] << 8);
  case Type::U32:
    return le32(b);
  case Type::I32:
    return int32_t(le32(b));
  case Type::F32: {
    const uint32_t bits = le32(b);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  }
  return NAN;
}

bool parse_meas_type(const std::string& t, MeasVariable::Type* type) {
  static const std::pair<const char*, MeasVariable::Type> kTypes[] = {
      {"u8", MeasVariable::Type::U8},   {"i8", MeasVariable::Type::I8},   {"u16", MeasVariable::Type::U16},
      {"i16", MeasVariable::Type::I16}, {"u32", MeasVariable::Type::U32}, {"i32", MeasVariable::Type::I32},
      {"f32", MeasVariable::Type::F32}};
  for (const auto& [name, ty] : kTypes)
    if (t == name) {
      *type = ty;
      return true;
    }
  return false;
}

MeasTool::MeasTool(const MeasToolConfig& cfg) : IsobusPeer(cfg.bus, tool_name(cfg), cfg.address), cfg_(cfg) {}

double MeasTool::value(size_t i) const { return i < last_.size() ? last_[i] : NAN; }

void MeasTool::start(std::vector<MeasVariable> variables) {
  vars_ = std::move(variables);
  if (vars_.size() > kLastGroup + 1u) vars_.resize(kLastGroup + 1u);
  last_.assign(vars_.size(), NAN);
  plan_.clear();
  plan_.push_back({kConnect});
  plan_.push_back({kGetSeed, 0, 1}); // a seed for measuring
  plan_.push_back({kResetAllGroups});
  for (size_t i = 0; i < vars_.size(); ++i) {
    std::vector<uint8_t> r = {kSetElement, uint8_t(i), 0, vars_[i].size()};
    put32(r, vars_[i].address);
    plan_.push_back(r);
  }
  if (!vars_.empty())
    plan_.push_back(
        {kSetList, 0, 0, uint8_t(vars_.size() - 1u), uint8_t(cfg_.cycle_ms), uint8_t(cfg_.cycle_ms >> 8), 0, 0});
  plan_.push_back(cfg_.explicit_time_stamps ? std::vector<uint8_t>{kSendAll, 1} : std::vector<uint8_t>{kSendAll});
  if (cfg_.debug_text) plan_.push_back({kDebugLine});
  next_ = 0;
  waiting_ = false;
  running_ = false;
  claim();
  const sim::Nanos claim_wait = 300 * sim::kMilli; // the address claim's own wait (ISO 11783-5: 250 ms)
  after(claim_wait, [this] { next_step(); });
}

void MeasTool::command(std::vector<uint8_t> request) {
  send_frame(kPgnProprietaryA, cfg_.computer, request, kPriority);
}

void MeasTool::send_request(std::vector<uint8_t> request) {
  waiting_ = true;
  command(request);
  cancel_timer(retry_);
  // No answer: the computer may not know the tool yet; the step goes again.
  retry_ = after(kAnswerWait, [this] {
    retry_ = 0;
    waiting_ = false;
    next_step();
  });
}

void MeasTool::next_step() {
  if (waiting_ || next_ >= plan_.size() || !claimed()) return;
  send_request(plan_[next_]);
}

void MeasTool::step(const std::string& what) {
  if (on_step) on_step(what);
}

void MeasTool::message(const IsoMessage& m) {
  if (m.pgn != kPgnProprietaryA || m.source != cfg_.computer || m.data.empty()) return;
  frame_from_computer(m.data, m.at);
}

void MeasTool::frame_from_computer(const std::vector<uint8_t>& d, sim::Nanos at) {
  const uint8_t first = d[0];
  if (first <= kLastGroup) { // group data: number, 10 ms time byte, the sampled bytes
    if (d.size() < 2) return;
    Sample s{at, 0, first, std::vector<uint8_t>(d.begin() + 2, d.end())};
    if (base_ms_) {
      const uint32_t base_slot = base_ms_ / 10u % 256u;
      s.time_ms = base_ms_ / 10u * 10u + (uint32_t(d[1]) + 256u - base_slot) % 256u * 10u;
    }
    if (first < vars_.size() && s.bytes.size() >= vars_[first].size())
      last_[first] = vars_[first].decode(s.bytes.data());
    ++sample_count;
    if (on_sample) on_sample(s);
    if (recording()) samples.push_back(std::move(s));
    return;
  }
  if (first == kDebugText) {
    const std::string text(d.begin() + 1, d.end());
    debug_chars += text.size();
    if (recording()) debug_text += text;
    if (on_debug) on_debug(text);
    return;
  }
  if (first == kTimeStamp && d.size() >= 8) base_ms_ = le32(&d[4]); // the time stamp, or the answer to "send"
  Answer a{at, d};
  if (recording()) answers.push_back(a);
  if (!waiting_ || next_ >= plan_.size()) return;
  const uint8_t asked = plan_[next_][0];
  const bool ours = (first == kNegative && d.size() >= 2 && d[1] == asked) || first == uint8_t(asked | kPositive);
  if (!ours) return;
  cancel_timer(retry_);
  waiting_ = false;
  const std::vector<uint8_t> req = plan_[next_++];
  if (asked == kConnect) {
    step(a.positive() ? "connected" : "connection refused");
  } else if (asked == kGetSeed && a.positive() && d.size() >= 6) {
    std::vector<uint8_t> r = {kUnlock, 4};
    put32(r, meas_key_of(le32(&d[2]), cfg_.secret));
    plan_.insert(plan_.begin() + long(next_), r);
  } else if (asked == kUnlock) {
    step(a.positive() ? "unlocked" : "unlock refused (" + hex(a.code()) + ")");
  } else if (asked == kSetElement) {
    const size_t i = req[1];
    if (!a.positive() && i < vars_.size()) step("element " + vars_[i].name + " refused (" + hex(a.code()) + ")");
  } else if (asked == kSendAll) {
    running_ = a.positive();
    step(a.positive() ? "sampling" : "sampling refused (" + hex(a.code()) + ")");
  } else if (asked == kDebugLine) {
    step(a.positive() ? "debug line open" : "debug line refused");
  }
  next_step();
}

} // namespace test
