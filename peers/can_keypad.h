// Simulated hand-held controls of the sprayer's maker on a virtual CAN bus,
// both at fixed addresses without address claim, sending PROPRIETARY A
// (PGN 0xEF00) frames to all:
//  - a CAN keypad (addresses 0x21..0x24, keypad numbers 33..36) with up to
//    12 keys and a lamp per key. Its frames start 0xD3 0x98; byte 3 0x01
//    with byte 4 the key number 1..12 and byte 5 its state (0 released,
//    1 pressed) on every key change; byte 3 0xF9 its connection
//    announcement. The sprayer's frames to it: byte 3 0x01 sets the lamp of
//    key byte 4 to command byte 5 (0 no function, 1 on, 4 off, 7 keypad not
//    active); byte 3 0x75 (byte 4 = 1) asks for its heartbeat every
//    byte 5 x 10 ms, which it then keeps sending as announcements.
//  - the stack joystick (address 0xD1): byte 1 0xE0, bytes 2..5 its
//    buttons, two bits each (button j of a byte in bits 2j..2j+1: 0
//    released, 1 pressed, 2 held; a button pressed for longer than 500 ms
//    turns held), the first two buttons of byte 5 the selector rockers;
//    sent every 100 ms and at once on a change.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "peers/can_peer.h"

namespace test {

// Timers of a peer, cancelled with it.
class PeerTimers {
public:
  ~PeerTimers();
  void after(sim::Nanos delay, std::function<void()> fn);

private:
  sim::EventId pending_ = 0;
};

class CanKeypad : public CanPeer {
public:
  static constexpr uint8_t kTag0 = 0xD3, kTag1 = 0x98;
  CanKeypad(int bus, uint8_t address);
  void press(uint8_t key);
  void release(uint8_t key);
  void set_silent(bool silent) { silent_ = silent; } // no frame at all: a lost keypad
  uint8_t lamp(uint8_t key) const;                   // 0xFF: never set
  uint32_t lamp_commands() const { return lamp_commands_; }
  uint32_t heartbeat_requests() const { return requests_; }
  void rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) override;

private:
  void send_data(std::initializer_list<uint8_t> d);
  void beat();
  uint8_t address_;
  bool silent_ = false, beating_ = false;
  sim::Nanos period_ = 500 * sim::kMilli;
  std::map<uint8_t, uint8_t> lamps_;
  uint32_t lamp_commands_ = 0, requests_ = 0;
  PeerTimers timer_;
};

class StackJoystick : public CanPeer {
public:
  explicit StackJoystick(int bus, uint8_t address = 0xD1);
  void start();
  // byte 1..4 of the button bytes, button 0..3.
  void press(uint8_t byte, uint8_t button);
  void release(uint8_t byte, uint8_t button);
  void set_silent(bool silent) { silent_ = silent; }

private:
  void send_state();
  void tick();
  uint8_t address_;
  bool silent_ = false, running_ = false;
  uint8_t state_[4] = {};
  sim::Nanos pressed_at_[4][4] = {};
  PeerTimers timer_;
};

} // namespace test
