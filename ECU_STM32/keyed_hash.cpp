// The keyed hash of the device secrets and keyed checks (keyed_hash.h).
#include "keyed_hash.h"

namespace {

// Hashes a byte buffer under a 128-bit key: device_keyed_hash seeds the four state words of Sip
// from the key, feeds the data through block eight bytes at a time, and folds the state into one
// value after the final rounds. device_seal_under builds its key from a word and a label and keeps
// the low half.
constexpr uint32_t kSipRoundsPerBlock = 2, kSipFinalRounds = 4;
// SipHash's initialisation constants ("somepseudorandomlygeneratedbytes").
constexpr uint64_t kSipInit0 = 0x736F6D6570736575ull, kSipInit1 = 0x646F72616E646F6Dull;
constexpr uint64_t kSipInit2 = 0x6C7967656E657261ull, kSipInit3 = 0x7465646279746573ull;
constexpr uint64_t kSipFinal = 0xFFu;

uint64_t rotl(uint64_t x, unsigned r) { return (x << r) | (x >> (64u - r)); }

struct Sip {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13) ^ v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotl(v1, 17) ^ v2;
    v2 = rotl(v2, 32);
  }
  void block(uint64_t m, uint32_t rounds) {
    v3 ^= m;
    for (uint32_t i = 0; i < rounds; ++i) round();
    v0 ^= m;
  }
};

uint64_t le64(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  // Built byte by byte, so p needs no alignment; n may be 0 to 8, and 0 gives 0.
  for (size_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8u * i);
  return v;
}

} // namespace

uint64_t device_keyed_hash(const uint32_t key[DEVICE_KEY_WORDS], const uint8_t* data, size_t length) {
  const uint64_t k0 = uint64_t(key[0]) | uint64_t(key[1]) << 32, k1 = uint64_t(key[2]) | uint64_t(key[3]) << 32;
  Sip s{k0 ^ kSipInit0, k1 ^ kSipInit1, k0 ^ kSipInit2, k1 ^ kSipInit3};
  size_t at = 0;
  for (; at + 8u <= length; at += 8u) s.block(le64(data + at, 8), kSipRoundsPerBlock);
  // This block is run even without leftover bytes. For length 10, two bytes fill bits 0 to 15 and
  // 0x0A the top byte; at most seven remain, so they never overlap.
  s.block(le64(data + at, length - at) | uint64_t(length & 0xFFu) << 56, kSipRoundsPerBlock);
  s.v2 ^= kSipFinal;
  for (uint32_t i = 0; i < kSipFinalRounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint32_t device_seal_under(uint32_t word, uint32_t label, const uint8_t* data, size_t length) {
  const uint32_t key[DEVICE_KEY_WORDS] = {word, 0u, 0u, label}; // one key a label
  return uint32_t(device_keyed_hash(key, data, length));
}
