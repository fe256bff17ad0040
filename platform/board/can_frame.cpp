// Frame length and arbitration order on a CAN bus (see can_bus.h); shared
// by the image's buses and the bus hub.
#include <algorithm>

#include "can_bus.h"

namespace canbus {

uint32_t frame_bits(const Frame& f) {
  uint32_t data = f.rtr ? 0u : 8u * std::min<uint32_t>(f.dlc, 8u);
  return (f.ext ? 67u : 47u) + data;
}

uint64_t arbitration_key(const Frame& f) {
  // Bits in bus order: 11 base identifier bits, then RTR (standard) or SRR
  // (extended, recessive), IDE, 18 identifier extension bits, RTR.
  if (!f.ext) return (uint64_t(f.id & 0x7FFu) << 21) | (uint64_t(f.rtr) << 20);
  uint32_t base = (f.id >> 18) & 0x7FFu;
  return (uint64_t(base) << 21) | (1ull << 20) | (1ull << 19) | (uint64_t(f.id & 0x3FFFFu) << 1) | uint64_t(f.rtr);
}

} // namespace canbus
