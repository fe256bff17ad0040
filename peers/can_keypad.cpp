// Simulated CAN keypad and stack joystick: see can_keypad.h.
#include "peers/can_keypad.h"

#include "sim.h"
#include "sim/clock.h"

namespace test {

namespace {
constexpr uint32_t kProprietaryA = 0xEF00;
uint32_t id_of(uint8_t priority, uint8_t to, uint8_t from) {
  return uint32_t(priority) << 26 | (kProprietaryA | to) << 8 | from;
}
} // namespace

PeerTimers::~PeerTimers() {
  if (pending_) sim::cancel(pending_);
}

// One timer at a time (each peer's periodic chain).
void PeerTimers::after(sim::Nanos delay, std::function<void()> fn) {
  pending_ = sim::schedule_in(delay, [this, fn = std::move(fn)] {
    pending_ = 0;
    fn();
  });
}

CanKeypad::CanKeypad(int bus, uint8_t address) : CanPeer(bus), address_(address) {}

void CanKeypad::send_data(std::initializer_list<uint8_t> d) {
  if (!silent_) send(ext(id_of(6, 0xFF, address_), d));
}

void CanKeypad::press(uint8_t key) { send_data({kTag0, kTag1, 0x01, key, 1, 0xFF, 0xFF, 0xFF}); }
void CanKeypad::release(uint8_t key) { send_data({kTag0, kTag1, 0x01, key, 0, 0xFF, 0xFF, 0xFF}); }

uint8_t CanKeypad::lamp(uint8_t key) const {
  const auto it = lamps_.find(key);
  return it == lamps_.end() ? 0xFF : it->second;
}

void CanKeypad::beat() {
  send_data({kTag0, kTag1, 0xF9, address_, 0xFF, 0xFF, 0xFF, 0xFF});
  timer_.after(period_, [this] { beat(); });
}

void CanKeypad::rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) {
  CanPeer::rx_frame(f, start, end);
  if (!f.ext || f.dlc < 8 || ((f.id >> 8) & 0xFFFFu) != (kProprietaryA | address_)) return;
  if (f.data[0] != kTag0 || f.data[1] != kTag1) return;
  if (f.data[2] == 0x01) {
    lamps_[f.data[3]] = f.data[4];
    ++lamp_commands_;
  } else if (f.data[2] == 0x75 && f.data[3] == 1) {
    ++requests_;
    if (f.data[4]) period_ = sim::Nanos(f.data[4]) * 10 * sim::kMilli;
    if (!beating_) {
      beating_ = true;
      beat();
    }
  }
}

StackJoystick::StackJoystick(int bus, uint8_t address) : CanPeer(bus), address_(address) {}

void StackJoystick::start() {
  if (running_) return;
  running_ = true;
  tick();
}

void StackJoystick::tick() {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (((state_[i] >> (2 * j)) & 3u) == 1 && sim::now() - pressed_at_[i][j] > 500 * sim::kMilli)
        state_[i] = uint8_t((state_[i] & ~(3u << (2 * j))) | 2u << (2 * j));
  send_state();
  timer_.after(100 * sim::kMilli, [this] { tick(); });
}

void StackJoystick::send_state() {
  if (!silent_)
    send(ext(id_of(6, 0xFF, address_), {0xE0, state_[0], state_[1], state_[2], state_[3], 0xFF, 0xFF, 0xFF}));
}

void StackJoystick::press(uint8_t byte, uint8_t button) {
  uint8_t& s = state_[byte - 1];
  s = uint8_t((s & ~(3u << (2 * button))) | 1u << (2 * button));
  pressed_at_[byte - 1][button] = sim::now();
  send_state();
}

void StackJoystick::release(uint8_t byte, uint8_t button) {
  state_[byte - 1] = uint8_t(state_[byte - 1] & ~(3u << (2 * button)));
  send_state();
}

} // namespace test
