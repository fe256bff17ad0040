// A node that announces long messages and never sends their data: see
// stalled_sender.h.
#include "peers/stalled_sender.h"

namespace test {

namespace {
constexpr uint32_t kPgnTpCm = 0xEC00, kPgnEtpCm = 0xC800;
constexpr uint32_t kProprietaryA = 0xEF00, kDm1 = 0xFECA;
constexpr uint8_t kRts = 16, kCts = 17, kBam = 32, kERts = 20, kECts = 21, kAbort = 255;
constexpr uint32_t kTpMax = 1785, kEtpDefault = 7000;
} // namespace

IsoName StalledSender::name_for(const StalledSenderSetup& s) {
  IsoName::Fields f;
  f.industry_group = 2;
  f.device_class = 0;
  f.function = 131;
  f.manufacturer = 0x0046;
  f.identity = s.identity;
  return IsoName::make(f);
}

StalledSender::StalledSender(int bus, const StalledSenderSetup& setup)
    : IsobusPeer(bus, name_for(setup), setup.address), setup_(setup) {
  const bool broadcast = setup.kind == StalledSenderSetup::Kind::Broadcast;
  pgn_ = setup.pgn ? setup.pgn : broadcast ? kDm1 : kProprietaryA;
  size_ = setup.size ? setup.size : setup.kind == StalledSenderSetup::Kind::Etp ? kEtpDefault : kTpMax;
}

void StalledSender::stall(sim::Nanos from, sim::Nanos until) {
  after(from > sim::now() ? from - sim::now() : 0, [this, until] { tick(until); });
}

void StalledSender::tick(sim::Nanos until) {
  if (sim::now() >= until) return;
  if (claimed()) announce();
  after(setup_.period, [this, until] { tick(until); });
}

void StalledSender::announce() {
  const uint8_t pgn[3] = {uint8_t(pgn_), uint8_t(pgn_ >> 8), uint8_t(pgn_ >> 16)};
  switch (setup_.kind) {
  case StalledSenderSetup::Kind::Tp: {
    const uint8_t packets = uint8_t((size_ + 6u) / 7u);
    send_frame(kPgnTpCm, setup_.target,
               {kRts, uint8_t(size_), uint8_t(size_ >> 8), packets, 0xFF, pgn[0], pgn[1], pgn[2]}, 7);
    break;
  }
  case StalledSenderSetup::Kind::Etp:
    send_frame(kPgnEtpCm, setup_.target,
               {kERts, uint8_t(size_), uint8_t(size_ >> 8), uint8_t(size_ >> 16), uint8_t(size_ >> 24), pgn[0], pgn[1],
                pgn[2]},
               7);
    break;
  case StalledSenderSetup::Kind::Broadcast: {
    const uint8_t packets = uint8_t((size_ + 6u) / 7u);
    send_frame(kPgnTpCm, kGlobal, {kBam, uint8_t(size_), uint8_t(size_ >> 8), packets, 0xFF, pgn[0], pgn[1], pgn[2]},
               7);
    break;
  }
  }
  ++announced_;
}

void StalledSender::rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) {
  const uint32_t pf = (f.id >> 16) & 0xFFu, ps = (f.id >> 8) & 0xFFu;
  const uint32_t pgn = f.dlc == 8 ? uint32_t(f.data[5]) | uint32_t(f.data[6]) << 8 | uint32_t(f.data[7]) << 16 : 0;
  if (f.ext && claimed() && ps == address() && f.dlc == 8 && pgn == pgn_ &&
      ((pf << 8) == kPgnTpCm || (pf << 8) == kPgnEtpCm)) {
    if (f.data[0] == kCts || f.data[0] == kECts) ++cts_;
    if (f.data[0] == kAbort) ++aborts_[f.data[1]];
  }
  IsobusPeer::rx_frame(f, start, end);
}

} // namespace test
