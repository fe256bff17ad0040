// A node that sends frames under another node's source address: a forged
// sender, as a faulty or hostile node on the bus would be. It has no NAME
// and claims nothing (ISO 11783-5 would give it an address of its own); it
// only puts frames on the bus whose source byte is the address it forges.
// Its default frames, all to the node whose address it forges, are the
// ones a job computer takes from its partners without a second look:
//  - a diagnostic request (ISO 15765-2 physical addressing, PDU format
//    0xDA, priority 3 as a tester sends it: the single frame "02 10 81",
//    start the default diagnostic session),
//  - a Request (PGN 0xEA00) for the software identification (0xFEDA), whose
//    answer is a transport session to the forged address,
//  - a Request for Address Claimed (0xEE00), which every claimed node answers.
// Each goes once a period from a start to an end of virtual time.
#pragma once

#include <cstdint>
#include <vector>

#include "peers/can_peer.h"
#include "sim/clock.h"

namespace test {

struct ForgedSenderSetup {
  uint8_t forged = 0x87;                 // the source address it gives its frames
  sim::Nanos period = 200 * sim::kMilli; // each frame once a period
  // The frames' 29-bit identifiers without their source byte (priority,
  // PGN, destination) and data; empty: the defaults above, to `forged`.
  struct Frame {
    uint32_t id_without_source;
    std::vector<uint8_t> data;
  };
  std::vector<Frame> frames;
};

class ForgedSender : public CanPeer {
public:
  explicit ForgedSender(int bus, const ForgedSenderSetup& setup = {});
  ~ForgedSender() override;

  // Sends its frames every period from `from` until `until` (virtual times).
  void forge(sim::Nanos from, sim::Nanos until);
  uint32_t frames_sent() const { return sent_; }

private:
  void tick(sim::Nanos until);

  ForgedSenderSetup setup_;
  uint32_t sent_ = 0;
  sim::EventId timer_ = 0;
};

} // namespace test
