// A simulated PTool of the sprayer's maker: see ptool.h.
#include "peers/ptool.h"

namespace test {

IsoName PTool::name_for(const PToolSetup& s) {
  IsoName::Fields f;
  f.self_configurable = false;
  f.industry_group = 2;
  f.device_class = 1;
  f.function = 34;
  f.manufacturer = s.manufacturer;
  f.identity = s.identity;
  return IsoName::make(f);
}

PTool::PTool(int bus, const PToolSetup& setup) : IsobusPeer(bus, name_for(setup), setup.address), setup_(setup) {}

void PTool::start() {
  claim();
  after(kClaimWait, [this] {
    if (!claimed()) return;
    maintain();
    after(kLayoutPeriod, [this] { send_layout(); });
  });
}

void PTool::maintain() {
  send_frame(kMaintenancePgn, kGlobal, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
  after(kMaintenancePeriod, [this] { maintain(); });
}

void PTool::send_layout() {
  // The sprayer as its latest claim gives it (it may have moved): its
  // function and device class with function and ECU instance 0 (the
  // sprayer's I/O modules share its function and class).
  sprayer_ = kNull;
  for (const auto& o : others())
    if (o.second.function() == setup_.sprayer_function &&
        ((o.second.value() >> 49) & 0x7Fu) == setup_.sprayer_device_class && o.second.bytes[4] == 0)
      sprayer_ = o.first;
  if (sprayer_ != kNull) {
    std::vector<uint8_t> d(8, 0xFF);
    d[0] = kLayoutCommand;
    d[1] = setup_.layout;
    for (size_t i = 0; i < setup_.buttons.size() && i + 2 < d.size(); ++i) d[i + 2] = setup_.buttons[i];
    send_frame(kLayoutPgn, sprayer_, d, 7);
    ++layouts_;
  }
  after(kLayoutPeriod, [this] { send_layout(); });
}

} // namespace test
