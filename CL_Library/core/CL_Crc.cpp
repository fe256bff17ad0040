// CRC helpers (CL_Crc.h): constant 256-entry tables built at compile time
// from the polynomials, one table step per byte. No kernel objects, no
// registers; safe in any context.
#include "CL_Crc.h"

#include "CL_CoreHooks.h"
#include "Fault_Report.h"
#include "stm32f427.h" // CALLER_ADDRESS

namespace {

// Table of a reflected CRC: eight right shifts per entry, XOR with the
// reversed polynomial when the bit shifted out is 1.
template <typename T> constexpr std::array<T, 256> reflected_table(T reversed) {
  std::array<T, 256> t{};
  for (uint32_t i = 0; i < 256u; ++i) {
    T c = T(i);
    // The casts bring the result back to T, because C++ widens the 8- and 16-bit types to int for
    // the shift. Entry 0x80 shifts down to 1 in seven steps, and the eighth shifts that 1 out, so
    // the entry is the reversed polynomial itself.
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? T((c >> 1) ^ reversed) : T(c >> 1);
    t[i] = c;
  }
  return t;
}

// Table of 0x04C11DB7 most-significant-bit first (entry 1 is the polynomial).
constexpr std::array<uint32_t, 256> msb_first_crc32_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256u; ++i) {
    // The index starts in the top byte, so for entry 1 the set bit reaches bit 31 after seven
    // shifts and the eighth replaces it with the polynomial.
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}

// Checks the parameters; raises the fault for bad ones.
bool params_ok(const void* data, uint32_t length, uint32_t max, uint32_t caller) {
  // Both bits can be set at once: a null pointer with length 0 reports 3.
  const uint32_t bits = (data ? 0u : 1u) | ((length == 0u || length > max) ? 2u : 0u);
  if (bits) CORE_SetFault(&Fault__BadParameterInFctCall, caller, bits);
  return bits == 0u;
}

// The register is as wide as the index, so no bits are left over to shift in, unlike in the wider
// forms below.
uint8_t crc8(const uint8_t* d, uint32_t n, uint8_t crc) {
  while (n--) crc = CRC8_Table[crc ^ *d++];
  return crc;
}
// The low byte joined with the data byte picks the entry, and the remaining high byte moves down
// into the result.
uint16_t crc16(const uint8_t* d, uint32_t n, uint16_t crc) {
  while (n--) crc = uint16_t(CRC16_Table[(crc ^ *d++) & 0xFFu] ^ (crc >> 8));
  return crc;
}
// From start 0, the single byte 0x01 gives entry 1, 0x04C11DB7; the next byte is then joined with
// its low byte, 0xB7.
uint32_t crc32(const uint8_t* d, uint32_t n, uint32_t crc) {
  while (n--) crc = CRC32_Table[(crc ^ *d++) & 0xFFu] ^ (crc >> 8);
  return crc;
}

} // namespace

constinit const std::array<uint8_t, 256> CRC8_Table = reflected_table<uint8_t>(0xB2u);
constinit const std::array<uint16_t, 256> CRC16_Table = reflected_table<uint16_t>(0x8408u);
constinit const std::array<uint32_t, 256> CRC32_Table = msb_first_crc32_table();
static_assert(msb_first_crc32_table()[1] == 0x04C11DB7u, "CRC-32 table is built most-significant-bit first");

// With no final XOR, a result can be the start value of the next piece: 100 bytes go as 63 and
// then 37. Kept out of line so that CALLER_ADDRESS() refers to the code that passed the
// parameters.
__attribute__((noinline)) uint8_t CRC8_CalculateChecksum(const uint8_t* data, uint8_t length, uint8_t start) {
  if (!params_ok(data, length, CRC8_MAX_LENGTH, CALLER_ADDRESS())) return start;
  return crc8(data, length, start);
}

__attribute__((noinline)) uint16_t CRC16_CalculateChecksum(const uint8_t* data, uint16_t length, uint16_t start) {
  if (!params_ok(data, length, CRC16_MAX_LENGTH, CALLER_ADDRESS())) return start;
  return crc16(data, length, start);
}

__attribute__((noinline)) uint32_t CRC32_CalculateChecksum(const uint8_t* data, uint32_t length, uint32_t start) {
  if (!params_ok(data, length, CRC32_MAX_LENGTH, CALLER_ADDRESS())) return start;
  return crc32(data, length, start);
}

__attribute__((noinline)) int8_t CRC8_VerifyDataIntegrity(const uint8_t* data, uint8_t length, uint8_t start,
                                                          uint8_t expected) {
  // Checked here rather than through the Calculate form, whose answer to bad parameters is the
  // start value and would pass as a match whenever `expected` equals `start`.
  if (!params_ok(data, length, CRC8_MAX_LENGTH, CALLER_ADDRESS())) return -1;
  return crc8(data, length, start) == expected ? 0 : -1;
}

__attribute__((noinline)) int8_t CRC16_VerifyDataIntegrity(const uint8_t* data, uint16_t length, uint16_t start,
                                                           uint16_t expected) {
  if (!params_ok(data, length, CRC16_MAX_LENGTH, CALLER_ADDRESS())) return -1;
  return crc16(data, length, start) == expected ? 0 : -1;
}

__attribute__((noinline)) int8_t CRC32_VerifyDataIntegrity(const uint8_t* data, uint32_t length, uint32_t start,
                                                           uint32_t expected) {
  if (!params_ok(data, length, CRC32_MAX_LENGTH, CALLER_ADDRESS())) return -1;
  return crc32(data, length, start) == expected ? 0 : -1;
}
