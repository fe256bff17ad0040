// A node that sends frames under another node's source address: see
// forged_sender.h.
#include "peers/forged_sender.h"

namespace test {

namespace {
constexpr uint32_t kPriority6 = 6u << 26, kPriority3 = 3u << 26; // the testers' diagnostic frames: 3
constexpr uint32_t kDiagnostic = 0xDA, kRequest = 0xEA;
constexpr uint8_t kSoftwareIdentification[3] = {0xDA, 0xFE, 0x00}, kAddressClaimed[3] = {0x00, 0xEE, 0x00};

uint32_t pdu1(uint32_t format, uint8_t destination, uint32_t priority = kPriority6) {
  return priority | format << 16 | uint32_t(destination) << 8;
}
} // namespace

ForgedSender::ForgedSender(int bus, const ForgedSenderSetup& setup) : CanPeer(bus), setup_(setup) {
  if (!setup_.frames.empty()) return;
  const uint8_t to = setup_.forged;
  setup_.frames = {
      {pdu1(kDiagnostic, to, kPriority3), {0x02, 0x10, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {pdu1(kRequest, to), {kSoftwareIdentification[0], kSoftwareIdentification[1], kSoftwareIdentification[2]}},
      {pdu1(kRequest, to), {kAddressClaimed[0], kAddressClaimed[1], kAddressClaimed[2]}},
  };
}

ForgedSender::~ForgedSender() { sim::cancel(timer_); }

void ForgedSender::forge(sim::Nanos from, sim::Nanos until) {
  sim::cancel(timer_);
  timer_ = sim::schedule_at(from > sim::now() ? from : sim::now(), [this, until] { tick(until); });
}

void ForgedSender::tick(sim::Nanos until) {
  timer_ = 0;
  if (sim::now() >= until) return;
  for (const ForgedSenderSetup::Frame& f : setup_.frames) {
    canbus::Frame c{};
    c.id = f.id_without_source | setup_.forged;
    c.ext = true;
    c.dlc = uint8_t(f.data.size() > 8 ? 8 : f.data.size());
    for (uint8_t i = 0; i < c.dlc; ++i) c.data[i] = f.data[i];
    send(c);
    ++sent_;
  }
  timer_ = sim::schedule_in(setup_.period, [this, until] { tick(until); });
}

} // namespace test
