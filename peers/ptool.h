// A simulated PTool of the sprayer's maker on a virtual ISOBUS: the maker's
// unit that tells the sprayer how the buttons of the stack joystick in the
// cab are laid out. It claims an address with its NAME (industry group 2,
// device class 1, instance 0, function 34, function and ECU instance 0,
// not self-configurable, the maker's manufacturer code), keeps itself
// present with the working-set maintenance message (PGN 0xE700, function
// 0xFF, to all, every second) and, once it knows the sprayer (the control
// function of function 128 and device class 6, function and ECU instance 0,
// among the address claims), sends it the
// joystick layout every 2 s (a sprayer that starts again asks for it
// anew): PROPRIETARY A (PGN 0xEF00, priority 7) to the sprayer, byte 1
// 0xE2, byte 2 the layout number, then one byte per button of the layout:
// bits 4..7 its position, bits 2..3 its switch, bits 0..1 its selector.
#pragma once

#include <cstdint>
#include <vector>

#include "peers/isobus_peer.h"

namespace test {

struct PToolSetup {
  uint8_t address = 0x95;
  uint32_t identity = 0x3401;
  uint16_t manufacturer = 0x0171; // the sprayer maker's code
  uint8_t sprayer_function = 128, sprayer_device_class = 6;
  uint8_t layout = 5;
  std::vector<uint8_t> buttons; // one byte per button of the layout
};

class PTool : public IsobusPeer {
public:
  static constexpr uint32_t kLayoutPgn = 0xEF00, kMaintenancePgn = 0xE700;
  static constexpr uint8_t kLayoutCommand = 0xE2;
  static constexpr sim::Nanos kMaintenancePeriod = 1000 * sim::kMilli, kLayoutPeriod = 2000 * sim::kMilli;

  explicit PTool(int bus, const PToolSetup& setup = {});
  static IsoName name_for(const PToolSetup& s);

  void start(); // claims; maintenance and layouts follow
  uint32_t layouts_sent() const { return layouts_; }
  uint8_t sprayer() const { return sprayer_; } // kNull: not known yet

private:
  void maintain();
  void send_layout();

  PToolSetup setup_;
  uint8_t sprayer_ = kNull;
  uint32_t layouts_ = 0;
};

} // namespace test
