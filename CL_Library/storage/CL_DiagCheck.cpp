// Check words of the configuration sections kept in FRAM (CL_DiagCheck.h).
//
// Kernel objects: `g_checked_clean`, `g_replaced` and `g_damaged_byte` are
// written by the process task at its end-of-loading step (one section at a
// time) and only read after it; the check words are written by the PROM
// task in a checked write's turn, or synchronously by the start's
// settling (CL_DiagJournal.h) and by the load of a damaged section, under
// the section-write claim.
#include "CL_DiagCheck.h"

#include <string.h>

#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_CoreHooks.h" // CORE_SetFault
#include "Fault_Report.h"
#include "CL_Memory.h"
#include "CL_Prom.h"
#include "CL_Secrets.h"
#include "CL_StorageHooks.h"
#include "fram.h"

namespace {

constexpr uint32_t kClean = 0x4B434843u; // "CHCK"
constexpr uint32_t kOpen = 0x4E45504Fu;  // "OPEN": an older firmware's tag of a copy being written
constexpr uint16_t kChunk = 32;          // bytes read at a time for the next check

bool g_checked_clean[DIAG_CHECKED_SECTIONS + 1]; // the load's CRC held
bool g_replaced[DIAG_CHECKED_SECTIONS + 1];      // the load replaced the copy by its defaults
int32_t g_damaged_byte[DIAG_CHECKED_SECTIONS + 1];

const _DiagSection_t& section(uint8_t n) { return ISO_Application.Config_Data.arSection[n]; }

bool in_fram(uint32_t nv) { return nv >= NV_FRAM_BASE && nv - NV_FRAM_BASE < get_size_ser_fram(); }

// Section n is checked: one of 1..7, registered, its copy in FRAM.
bool checked(uint8_t n) {
  if (n < 1u || n > DIAG_CHECKED_SECTIONS) return false;
  const _DiagSection_t& s = section(n);
  return s.pWorkingMemory && s.Length > 0u && in_fram(s.NVDataAddress);
}

uint32_t check_address(uint8_t n) { return DIAG_CHECK_ADDRESS + DIAG_CHECK_WORD_SIZE * uint32_t(n - 1u); }

uint32_t word(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Every byte of `tag` is the byte of the clean tag or of an older
// firmware's open tag: a tag written whole, or torn between the two.
bool clean_or_torn(uint32_t tag) {
  for (int i = 0; i < 32; i += 8) {
    const uint32_t b = (tag >> i) & 0xFFu;
    if (b != ((kClean >> i) & 0xFFu) && b != ((kOpen >> i) & 0xFFu)) return false;
  }
  return true;
}

bool all_zero(const uint8_t* p, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// The CRC goes on over `n` zero bytes.
uint32_t over_zeros(uint32_t crc, uint32_t n) {
  static const uint8_t kZeros[kChunk] = {};
  while (n) {
    const uint32_t k = n < kChunk ? n : kChunk;
    crc = CRC32_CalculateChecksum(kZeros, k, crc);
    n -= k;
  }
  return crc;
}

// The byte of a copy of `length` bytes where one flipped bit gives the
// CRC difference `syndrome`; -1 when no single bit does. The CRC is linear
// (start 0, no final XOR): bit j of byte i gives the CRC of that byte alone
// carried over the length - 1 - i zero bytes behind it.
int32_t single_bit(uint32_t syndrome, uint16_t length) {
  if (syndrome == 0u) return -1;
  for (uint8_t j = 0; j < 8u; ++j) {
    const uint8_t bit = uint8_t(1u << j);
    uint32_t v = CRC32_CalculateChecksum(&bit, 1, 0); // the bit in the last byte
    for (int32_t i = int32_t(length) - 1; i >= 0; --i) {
      if (v == syndrome) return i;
      v = over_zeros(v, 1);
    }
  }
  return -1;
}

// The load's verdict on section n's check word over its loaded copy `ram`.
// `*located`: the byte one flipped bit damaged, -1 when not that.
bool check_holds(uint8_t n, const uint8_t* ram, uint16_t length, bool* verified, int32_t* located) {
  uint8_t w[DIAG_CHECK_WORD_SIZE];
  *verified = false;
  *located = -1;
  if (PROM_ReadNVData(check_address(n), sizeof w, w) != 0) return true; // reported by the memory's own fault
  const uint32_t tag = word(w), crc = word(w + 4);
  if (tag != kOpen && clean_or_torn(tag)) {
    const uint32_t got = CRC32_CalculateChecksum(ram, length, 0);
    *verified = got == crc;
    if (!*verified) *located = single_bit(got ^ crc, length);
    return *verified;
  }
  return tag == 0u && crc == 0u && !all_zero(ram, length); // a copy from before the check words
}

} // namespace

uint8_t DIAG_CheckLoadedSection(uint8_t n) {
  if (!checked(n)) return 1;
  const _DiagSection_t& s = section(n);
  uint8_t* ram = static_cast<uint8_t*>(s.pWorkingMemory);
  bool verified = false;
  int32_t located = -1;
  const bool ok = check_holds(n, ram, s.Length, &verified, &located);
  g_checked_clean[n] = verified;
  g_replaced[n] = !ok;
  g_damaged_byte[n] = located;
  if (ok) return 1;
  Printf("\r\n*** Section %u: stored copy damaged, defaults taken ***", unsigned(n));
  if (located >= 0) Printf("\r\n*** Section %u: one bit of byte %ld flipped ***", unsigned(n), long(located));
  CORE_SetFault(&Fault__Diag_GetConfigError, n, DIAG_CHECK_FAILED);
  // The stored secrets (the access codes) are not part of the defaults:
  // they keep their bytes, which their own keyed check decides on, so that
  // a damaged section never gives codes known outside this device.
  (void)SEC_ZeroAllButStoredSecrets(s.NVDataAddress, ram, s.Length);
  // The defaults replace the damaged copy (journalled, with their check,
  // like any whole-section write): a variable saved later can never make
  // the damaged bytes pass a check.
  if (!DIAG_CopySectionFromMemoryToNoneVolatile(n, ram, PROM_NO_TASK, PROM_NO_EVENT))
    Printf("\r\n*** Section %u: defaults not stored ***", unsigned(n));
  return 0;
}

uint8_t DIAG_SectionCheckedClean(uint8_t n) {
  return n >= 1u && n <= DIAG_CHECKED_SECTIONS && g_checked_clean[n] ? 1 : 0;
}

uint8_t DIAG_SectionReplaced(uint8_t n) { return n >= 1u && n <= DIAG_CHECKED_SECTIONS && g_replaced[n] ? 1 : 0; }

int32_t DIAG_SectionDamagedByte(uint8_t n) {
  return n >= 1u && n <= DIAG_CHECKED_SECTIONS && g_replaced[n] ? g_damaged_byte[n] : -1;
}

uint8_t DIAG_CheckedSectionOf(uint16_t offset, uint16_t length) {
  if (length == 0u) return 0;
  for (uint8_t n = 1; n <= DIAG_CHECKED_SECTIONS; ++n) {
    if (!checked(n)) continue;
    const uint32_t first = section(n).NVDataAddress - NV_FRAM_BASE;
    if (offset >= first && offset < first + section(n).Length) return n;
  }
  return 0;
}

uint8_t DIAG_NextSectionCheck(uint8_t n, uint16_t offset, const uint8_t* data, uint16_t length, uint32_t* check) {
  if (!checked(n) || !data) return DIAG_CHECK_NONE;
  const _DiagSection_t& s = section(n);
  const uint32_t first = s.NVDataAddress - NV_FRAM_BASE, end = first + s.Length;
  if (offset == first && length >= s.Length) { // the whole copy: its check is the new bytes'
    *check = CRC32_CalculateChecksum(data, s.Length, 0);
    return DIAG_CHECK_GIVEN;
  }
  uint8_t w[DIAG_CHECK_WORD_SIZE];
  if (PROM_ReadNVData(check_address(n), sizeof w, w) != 0) return DIAG_CHECK_NONE;
  if (word(w) == 0u && word(w + 4) == 0u) return DIAG_CHECK_RENEW;
  if (word(w) != kClean) return DIAG_CHECK_NONE;
  // The difference the write makes, carried to the copy's end (the bytes
  // before it change nothing of a CRC from 0).
  const uint32_t stop = uint32_t(offset) + length < end ? uint32_t(offset) + length : end;
  uint32_t delta = 0;
  for (uint32_t at = offset; at < stop;) {
    uint8_t old[kChunk];
    const uint16_t k = uint16_t(stop - at < kChunk ? stop - at : kChunk);
    if (PROM_ReadNVData(NV_FRAM_BASE + at, k, old) != 0) return DIAG_CHECK_NONE;
    for (uint16_t i = 0; i < k; ++i) old[i] = uint8_t(old[i] ^ data[at - offset + i]);
    delta = CRC32_CalculateChecksum(old, k, delta);
    at += k;
  }
  *check = word(w + 4) ^ over_zeros(delta, end - stop);
  return DIAG_CHECK_GIVEN;
}

uint8_t DIAG_WriteSectionCheck(uint8_t n, uint32_t check) {
  if (n < 1u || n > DIAG_CHECKED_SECTIONS) return 0;
  uint8_t w[DIAG_CHECK_WORD_SIZE];
  memcpy(w, &kClean, 4);
  memcpy(w + 4, &check, 4);
  return PROM_WriteNVData(check_address(n), sizeof w, w) == 0 ? 1 : 0;
}

uint8_t DIAG_RenewSectionCheck(uint8_t n) {
  if (!checked(n)) return 0;
  const _DiagSection_t& s = section(n);
  uint32_t crc = 0;
  for (uint32_t at = 0; at < s.Length;) {
    uint8_t part[kChunk];
    const uint16_t k = uint16_t(s.Length - at < kChunk ? s.Length - at : kChunk);
    if (PROM_ReadNVData(s.NVDataAddress + at, k, part) != 0) return 0;
    crc = CRC32_CalculateChecksum(part, k, crc);
    at += k;
  }
  return DIAG_WriteSectionCheck(n, crc);
}
