// Check words of the configuration sections kept in FRAM (CL_DiagCheck.h).
//
// Kernel objects: the open states (`g_open`) and every tag posted here are
// touched only by the holder of the section-write claim (CL_DiagJournal.h);
// `g_quiet` counts the diagnostic task's cycles since a section's last write
// (a hint only: a CRC is taken under the claim with the PROM queue empty,
// when the copy cannot change).
#include "CL_DiagCheck.h"

#include <string.h>

#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DiagJournal.h"
#include "CL_DiagSection.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_Prom.h"
#include "CL_Secrets.h"
#include "CL_StorageHooks.h"
#include "fram.h"

namespace {

constexpr uint32_t kClean = 0x4B434843u; // "CHCK"
constexpr uint32_t kOpen = 0x4E45504Fu;  // "OPEN"
constexpr uint8_t kQuietCycles = 20;     // 1 s of the diagnostic task's 50 ms cycle

bool g_open[DIAG_CHECKED_SECTIONS + 1];
bool g_checked_clean[DIAG_CHECKED_SECTIONS + 1]; // the load's CRC held (written at the load, read after it)
uint8_t g_quiet[DIAG_CHECKED_SECTIONS + 1];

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

// Every byte of `tag` is the byte of the clean or of the open tag: a tag
// written whole, or torn between the two states.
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

// Takes the CRC of section n's copy as it lies in FRAM and marks it clean:
// the CRC first, then the tag. True when done.
bool renew(uint8_t n) {
  const _DiagSection_t& s = section(n);
  const uint16_t handle = MEM_AllocMemory(s.Length);
  uint8_t* copy = handle ? MEM_GetMemoryBasePointer(handle) : nullptr;
  bool done = false;
  if (copy && PROM_ReadNVData(s.NVDataAddress, s.Length, copy) == 0) {
    const uint32_t crc = CRC32_CalculateChecksum(copy, s.Length, 0);
    done = PROM_WriteNVData(check_address(n) + 4u, 4, reinterpret_cast<const uint8_t*>(&crc)) == 0 &&
           PROM_WriteNVData(check_address(n), 4, reinterpret_cast<const uint8_t*>(&kClean)) == 0;
  }
  if (handle) MEM_ReleaseMemory(handle);
  return done;
}

} // namespace

uint8_t DIAG_MarkSectionsChanging(uint16_t offset, uint16_t length) {
  for (uint8_t n = 1; n <= DIAG_CHECKED_SECTIONS; ++n) {
    if (!checked(n)) continue;
    const uint32_t first = section(n).NVDataAddress - NV_FRAM_BASE, end = first + section(n).Length;
    if (uint32_t(offset) >= end || uint32_t(offset) + length <= first) continue;
    g_quiet[n] = 0;
    if (g_open[n]) continue;
    if (PROM_WriteArrayToMemory(reinterpret_cast<const uint8_t*>(&kOpen), 4, PROM_TYPE_FRAM, 0,
                                uint16_t(check_address(n) - NV_FRAM_BASE), PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT,
                                DIAG_CONFIG_RESOURCE) != 1u)
      return 0;
    g_open[n] = true;
  }
  return 1;
}

uint8_t DIAG_CheckLoadedSection(uint8_t n) {
  if (!checked(n)) return 1;
  const _DiagSection_t& s = section(n);
  uint8_t* ram = static_cast<uint8_t*>(s.pWorkingMemory);
  uint8_t w[DIAG_CHECK_WORD_SIZE];
  if (PROM_ReadNVData(check_address(n), sizeof w, w) != 0) return 1; // reported by the memory's own fault
  const uint32_t tag = word(w), crc = word(w + 4);
  bool ok, verified = false;
  if (tag == kOpen) {
    ok = true;
  } else if (clean_or_torn(tag)) {
    ok = verified = CRC32_CalculateChecksum(ram, s.Length, 0) == crc;
  } else {
    ok = tag == 0u && crc == 0u && !all_zero(ram, s.Length); // a copy from before the check words
  }
  if (ok) {
    g_checked_clean[n] = verified;
    // Not clean: taken as it is, its CRC renewed by the diagnostic task.
    if (tag != kClean) {
      g_open[n] = true;
      g_quiet[n] = 0;
    }
    return 1;
  }
  Printf("\r\n*** Section %u: stored copy damaged, defaults taken ***", unsigned(n));
  Fault_SetFault(&Fault__Diag_GetConfigError, n, DIAG_CHECK_FAILED);
  // The stored secrets (the access codes) are not part of the defaults:
  // they keep their bytes, which their own keyed check decides on, so that
  // a damaged section never gives codes known outside this device.
  (void)SEC_ZeroAllButStoredSecrets(s.NVDataAddress, ram, s.Length);
  // The defaults replace the damaged copy (journalled like any whole-section
  // write, which turns its tag open first): a variable saved later can
  // never make the damaged bytes pass a check.
  if (!DIAG_CopySectionFromMemoryToNoneVolatile(n, ram, PROM_NO_TASK, PROM_NO_EVENT))
    Printf("\r\n*** Section %u: defaults not stored ***", unsigned(n));
  return 0;
}

uint8_t DIAG_SectionCheckedClean(uint8_t n) {
  return n >= 1u && n <= DIAG_CHECKED_SECTIONS && g_checked_clean[n] ? 1 : 0;
}

void DIAG_RefreshSectionChecks(void) {
  bool due = false;
  for (uint8_t n = 1; n <= DIAG_CHECKED_SECTIONS; ++n) {
    if (!g_open[n]) continue;
    if (g_quiet[n] < kQuietCycles) ++g_quiet[n];
    due = due || g_quiet[n] >= kQuietCycles;
  }
  if (!due || PROM_CommandInProgress != 0 || !DIAG_TryClaimSectionWrites()) return;
  // Under the claim with nothing pending, no copy can change.
  for (uint8_t n = 1; n <= DIAG_CHECKED_SECTIONS && PROM_CommandInProgress == 0; ++n)
    if (g_open[n] && g_quiet[n] >= kQuietCycles && checked(n) && renew(n)) g_open[n] = false;
  DIAG_ReleaseSectionWrites();
}
