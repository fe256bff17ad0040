// A node that announces long messages and never sends their data, written
// from ISO 11783-3: connection-mode TP (TP.CM 0xEC00, request to send,
// byte 0 = 16, up to 1785 bytes), extended TP (ETP.CM 0xC800, byte 0 = 20,
// from 1786 bytes) to one node, or the broadcast announce (TP.CM to all,
// byte 0 = 32). Each period it announces the message again and sends no
// packet, whatever the receiver answers, so every session it opens ends in
// the receiver's time-out (or its refusal). On the ISOBUS peer for its
// address claim. A test starts it and stalls a time span; it counts the
// announcements sent, the clear-to-sends and the connection aborts (by
// reason) it got.
#pragma once

#include <cstdint>
#include <map>

#include "peers/isobus_peer.h"

namespace test {

struct StalledSenderSetup {
  enum class Kind { Tp, Etp, Broadcast };
  Kind kind = Kind::Tp;
  uint8_t address = 0xC0;
  uint32_t identity = 0x1C0;
  uint8_t target = 0x87;                  // the node announced to (not for a broadcast)
  uint32_t pgn = 0;                       // 0: proprietary A (0xEF00) to a node, DM1 (0xFECA) to all
  uint32_t size = 0;                      // 0: 1785 bytes (TP, broadcast), 7000 (extended TP)
  sim::Nanos period = 1000 * sim::kMilli; // one announcement each period
};

class StalledSender : public IsobusPeer {
public:
  explicit StalledSender(int bus, const StalledSenderSetup& setup = {});
  static IsoName name_for(const StalledSenderSetup& s);

  // Claims its address.
  void start() { claim(); }
  // Announces every period from `from` to `until` (virtual times; once claimed).
  void stall(sim::Nanos from, sim::Nanos until);

  uint32_t announcements() const { return announced_; }
  uint32_t clear_to_sends() const { return cts_; } // TP or extended TP, to it, for its PGN
  // Connection aborts to it for its PGN, by reason.
  const std::map<uint8_t, uint32_t>& aborts_by_reason() const { return aborts_; }

  void rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) override;

private:
  void tick(sim::Nanos until);
  void announce();

  StalledSenderSetup setup_;
  uint32_t pgn_, size_;
  uint32_t announced_ = 0, cts_ = 0;
  std::map<uint8_t, uint32_t> aborts_;
};

} // namespace test
