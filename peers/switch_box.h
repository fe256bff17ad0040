// A simulated section switch box of the sprayer's maker on a virtual ISOBUS.
// It claims an address with its NAME (industry group 2, device class 13,
// instance 0, function 128, function and ECU instance 0, not
// self-configurable, the maker's manufacturer code) and sends its state as
// an Auxiliary Input Type 1 Status (ISO 11783-6, PGN 0xE600 to all, byte 1
// 0x21) whose other bytes carry the box's own layout: byte 2 the message
// type (0xFA basic, 0xFB extended), bytes 3-4 the section switches 1..15
// (bit 0 = section 1) with bit 7 of byte 4 the main switch, byte 5
// (extended) section 16 in bit 0 and sections 17, 18 in bits 1-2, byte 6
// (extended) bit 7 the box drives the rate keys, bit 5 plus, bit 6 minus,
// byte 7 bit 0 the box selects the sections, byte 8 its number of sections.
// Sent every 200 ms and at once on every change. A test flips switches,
// presses the rate keys, silences the box or sends a frame of its choice.
#pragma once

#include <cstdint>
#include <vector>

#include "peers/isobus_peer.h"

namespace test {

struct SwitchBoxSetup {
  uint8_t address = 0x2E;
  uint32_t identity = 0x2B1;
  uint16_t manufacturer = 0x0171; // the sprayer maker's code
  uint8_t function = 128;
  uint8_t sections = 18; // the box's number of sections
  bool extended = true;
};

class SwitchBox : public IsobusPeer {
public:
  static constexpr uint32_t kPgn = 0xE600; // VT to ECU
  static constexpr uint8_t kAuxStatus = 0x21;
  static constexpr uint8_t kBasic = 0xFA, kExtended = 0xFB;
  static constexpr sim::Nanos kPeriod = 200 * sim::kMilli;

  explicit SwitchBox(int bus, const SwitchBoxSetup& setup = {});
  static IsoName name_for(const SwitchBoxSetup& s);

  void start(); // claims; messages follow once claimed
  // ---- the operator (each change is sent at once)
  void set_section(int section, bool on); // 1-based
  void set_sections(uint32_t mask);       // bit 0 = section 1
  void set_main(bool on);
  void set_selects(bool on);
  void set_drives_rate_keys(bool on);
  void set_plus(bool pressed);
  void set_minus(bool pressed);
  void set_silent(bool silent) { silent_ = silent; }
  // The eight data bytes of the box's current state.
  std::vector<uint8_t> frame() const;
  uint32_t frames_sent() const { return frames_; }

private:
  void send_state();
  void tick();

  SwitchBoxSetup setup_;
  uint32_t sections_ = 0;
  bool main_ = false, selects_ = true, drives_keys_ = true, plus_ = false, minus_ = false;
  bool running_ = false, silent_ = false;
  uint32_t frames_ = 0;
};

} // namespace test
