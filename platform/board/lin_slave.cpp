// LIN slave node on the board's LIN bus: header decoding, published
// responses with their checksum, subscribed responses checked.
#include "lin_slave.h"

namespace board {

namespace {
constexpr int kLinPort = 6; // USART6 behind the LIN transceiver
constexpr uint8_t kSync = 0x55;
bool bit(uint8_t v, unsigned n) { return (v >> n) & 1u; }
} // namespace

LinSlave::LinSlave() { mcu::usart_attach_line(kLinPort, this); }
LinSlave::~LinSlave() { mcu::usart_attach_line(kLinPort, nullptr); }

uint8_t LinSlave::protected_id(uint8_t id) {
  id &= 0x3Fu;
  const bool p0 = bit(id, 0) ^ bit(id, 1) ^ bit(id, 2) ^ bit(id, 4);
  const bool p1 = !(bit(id, 1) ^ bit(id, 3) ^ bit(id, 4) ^ bit(id, 5));
  return uint8_t(id | unsigned(p0) << 6 | unsigned(p1) << 7);
}

uint8_t LinSlave::checksum(uint8_t pid, const uint8_t* data, unsigned n, Checksum cs) {
  const uint8_t id = pid & 0x3Fu;
  unsigned sum = (cs == Checksum::Enhanced && id != 0x3C && id != 0x3D) ? pid : 0u;
  for (unsigned i = 0; i < n; ++i) {
    sum += data[i];
    if (sum > 0xFF) sum -= 0xFF;
  }
  return uint8_t(~sum);
}

void LinSlave::publish(uint8_t id, std::vector<uint8_t> data, Checksum cs) {
  table_[id & 0x3Fu] = Entry{true, std::move(data), 0, cs};
}

void LinSlave::subscribe(uint8_t id, unsigned len, Checksum cs) { table_[id & 0x3Fu] = Entry{false, {}, len, cs}; }

void LinSlave::break_from_port() {
  state_ = State::Sync;
  taking_ = nullptr;
}

void LinSlave::byte_from_port(uint8_t b) {
  if (mcu::usart_line_pending(kLinPort)) ++collisions;
  switch (state_) {
  case State::Idle:
    return;
  case State::Sync:
    state_ = b == kSync ? State::Pid : State::Idle;
    return;
  case State::Pid: {
    state_ = State::Idle;
    if (protected_id(b) != b) {
      ++parity_errors;
      return;
    }
    ++headers;
    pid_ = b;
    auto it = table_.find(uint8_t(b & 0x3Fu));
    if (it == table_.end() || silent_) return;
    const Entry& e = it->second;
    if (e.publish) {
      std::vector<uint8_t> out = e.data;
      out.push_back(checksum(pid_, e.data.data(), unsigned(e.data.size()), e.cs));
      mcu::usart_line_send(kLinPort, out.data(), unsigned(out.size()));
    } else {
      taking_ = &e;
      collected_.clear();
      state_ = State::Response;
    }
    return;
  }
  case State::Response:
    collected_.push_back(b);
    if (collected_.size() == taking_->len + 1) {
      const uint8_t want = checksum(pid_, collected_.data(), taking_->len, taking_->cs);
      received.push_back({uint8_t(pid_ & 0x3Fu), std::vector<uint8_t>(collected_.begin(), collected_.end() - 1),
                          collected_.back() == want});
      state_ = State::Idle;
      taking_ = nullptr;
    }
    return;
  }
}

} // namespace board
