// Object-pool store: "$IOP" containers indexed into descriptors, the
// configured version's container, the versions signature, version queries,
// descriptor searches by label suffix, the part generator that chooses the
// pool for a terminal, memory reads by address and the memory check of the
// diagnostic server. See CL_ObjectPool.h. The store has no lock of its
// own: it is rebuilt only while no upload runs (single writer, readers
// afterwards). The containers' checks are read by the display task and by
// the upload's handlers (bridge task or address manager): the damaged
// container's note (OP_DamagedContainer, OP_DamagedLabel) and the
// checks-read flag are written under the kernel's task lock
// (K_Task_Lock), the flash reads themselves outside it; the build clears
// the note while no handler runs.
#include "CL_ObjectPool.h"

#include <string.h>

#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Service.h"
#include "Faults_Def.h"
#include "iflash.h"
#include "memory_map_board.h"
#include "ptr32.h"
#include "ser_flash.h"
#include "stm32f427.h"
#include "time_base.h"
#include "watchdog.h"
#include "cmx_kernel.h"

OP_MemDescriptor OP_DataDescriptor;
char OP_VersionInFlash[OP_LABEL_SIZE + 1];
uint16_t OP_IOPSignature;
uint8_t OP_DiagResourceIsActive;
uint32_t OP_DamagedContainer;
char OP_DamagedLabel[OP_LABEL_SIZE + 1];
char AUX_PoolName[OP_LABEL_SIZE + 1];
char AUX_ColoredPoolName[OP_LABEL_SIZE + 1];
OPManage_st OPManage;
const uint8_t* const EmergencyPool[1] = {_IOP_EMER_RAW_DATA__};

namespace {

OP_MemDescriptor& store() { return OP_DataDescriptor; }

// Serial-flash window the pools may lie in, and the other memories.
constexpr uint32_t kSerFlashFrom = 0x0C080000u, kSerFlashTo = 0x0D000000u;
const uint32_t kFlashImageEnd = FLASH_BASE_ADDR + FLASH_SIZE_BYTES; // 0x08200000
const uint32_t kSdramEnd = SDRAM_BASE_ADDR + SDRAM_SIZE_BYTES;
const uint32_t kSramEnd = SRAM_BASE_ADDR + SRAM_SIZE_BYTES;
const uint32_t kCcmEnd = CCMRAM_BASE_ADDR + CCMRAM_SIZE_BYTES;

bool within(uint32_t from, uint32_t length, uint32_t lo, uint32_t hi) {
  return from >= lo && uint64_t(from) + length <= hi;
}

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Suffix (label characters 6 and 7) against a wanted two-character code,
// both folded to lower case; "X#" matches "X" and any digit.
bool suffix_matches(const char* name, const char* code) {
  const char a = lower(name[5]), b = lower(name[6]);
  if (code[1] == '#') return a == lower(code[0]) && is_digit(b);
  return a == lower(code[0]) && b == lower(code[1]);
}

bool in_serial_flash(uint32_t address) { return address >= kSerFlashFrom && address < kSerFlashTo; }

// A container's header: "$IOP" and two lengths that agree (the container's
// own length bounds every descriptor).
bool header_holds(const uint8_t* h) {
  const uint32_t end = le32(h + 8), data_size = le32(h + 12);
  return memcmp(h + 4, "$IOP", 4) == 0 && end >= OP_CONTAINER_HEADER_SIZE &&
         data_size == end - OP_CONTAINER_HEADER_SIZE;
}

// Reads of the container check: a block at a time (on the caller's stack:
// the display task and the address manager's both check), the watchdog
// reloaded after each and the processor given up every kCheckYieldBytes.
constexpr uint32_t kCheckBlock = 64u, kCheckYieldBytes = 10240u;
constexpr uint32_t kCheckStart = 0xFFFFFFFFu; // the check's CRC-32 start value
constexpr uint32_t kCheckSize = 4u;           // the check's bytes after the container
// What of a location's erase unit is sampled to tell a damaged container
// from a location that holds none: the word after the header, one word
// every kBlankFineStep bytes of the first kBlankFineSpan, then one every
// kBlankStep bytes.
constexpr uint32_t kBlankSpan = 0x10000u, kBlankStep = 0x1000u;
constexpr uint32_t kBlankFineSpan = 0x1000u, kBlankFineStep = 0x100u;

// The container's check in the serial flash: the CRC-32 of its `end`
// bytes from kCheckStart, stored little-endian right after them.
bool check_holds(uint32_t base, uint32_t end) {
  uint8_t block[kCheckBlock];
  if (end > UINT32_MAX - kCheckSize || !within(base, end + kCheckSize, kSerFlashFrom, kSerFlashTo)) return false;
  uint32_t crc = kCheckStart, since_yield = 0;
  for (uint32_t done = 0; done < end;) {
    const uint32_t n = end - done < kCheckBlock ? end - done : kCheckBlock;
    if (OP_ReadMemory(block, u32_to_ptr<const uint8_t>(base + done), n) != n) return false;
    crc = CRC32_CalculateChecksum(block, n, crc);
    done += n;
    reload_watchdog();
    if ((since_yield += n) >= kCheckYieldBytes) {
      since_yield = 0;
      K_Task_Wait(1);
    }
  }
  uint8_t stored[kCheckSize];
  return OP_ReadMemory(stored, u32_to_ptr<const uint8_t>(base + end), kCheckSize) == kCheckSize && le32(stored) == crc;
}

// A location without a container header: erased flash holds none; anything
// else written there is a container whose header was lost.
bool location_blank(uint32_t base, const uint8_t* header) {
  for (uint32_t i = 0; i < OP_CONTAINER_HEADER_SIZE; ++i)
    if (header[i] != 0xFFu) return false;
  for (uint32_t at = OP_CONTAINER_HEADER_SIZE; at < kBlankSpan;
       at = at < kBlankFineStep ? kBlankFineStep : at + (at < kBlankFineSpan ? kBlankFineStep : kBlankStep)) {
    uint8_t w[4];
    if (OP_ReadMemory(w, u32_to_ptr<const uint8_t>(base + at), sizeof w) != sizeof w || le32(w) != 0xFFFFFFFFu)
      return false;
  }
  return true;
}

// The container at `base` found damaged: the fault tells where; the first
// one of a build is kept for the emergency page (note_damaged).
bool s_damaged;  // the last container the build examined was damaged (the build's own)
bool s_verified; // the registered containers' checks were read since the store's build (task lock)
void damaged(uint32_t base, uint32_t end) {
  Fault_SetFault(&Fault__OP_DamagedPool, base, end);
  Printf("\r\n*** OP container at 0x%08lX damaged ***", static_cast<unsigned long>(base));
}

// The first damaged container of the application's list, for the
// emergency page: its address and the label its first part still carries
// (printable characters only; blank when that was lost too).
// The label is read first; the note is written under the task lock and
// only while none is noted (the first one found stays).
void note_damaged(const uint8_t* container) {
  uint8_t d[OP_DESCRIPTOR_SIZE];
  bool labelled =
      OP_ReadMemory(d, container + OP_CONTAINER_HEADER_SIZE, sizeof d) == sizeof d && d[0] == OP_DESCRIPTOR_MAGIC;
  for (uint8_t i = 0; labelled && i < OP_LABEL_SIZE; ++i) labelled = d[1 + i] >= 0x20u && d[1 + i] <= 0x7Eu;
  K_Task_Lock();
  if (OP_DamagedContainer == 0u) {
    if (labelled) memcpy(OP_DamagedLabel, d + 1, OP_LABEL_SIZE);
    OP_DamagedContainer = ptr_to_u32(container);
  }
  K_Task_Unlock();
}

// A language code (first letter in the low byte) as two characters.
void language_code(uint16_t language, char code[3]) {
  code[0] = char(language & 0xFFu);
  code[1] = char(language >> 8);
  code[2] = 0;
}

bool same_language(uint16_t a, uint16_t b) {
  return lower(char(a & 0xFFu)) == lower(char(b & 0xFFu)) && lower(char(a >> 8)) == lower(char(b >> 8));
}

constexpr uint16_t lang(char a, char b) { return uint16_t(uint8_t(a) | uint8_t(b) << 8); }

// Languages and their fallbacks, tried in this order (0 ends a row).
const uint16_t kPreferedLanguage[22][4] = {
    {lang('d', 'e'), lang('e', 'n'), lang('f', 'r'), 0},
    {lang('i', 't'), lang('e', 'n'), lang('f', 'r'), lang('e', 's')},
    {lang('s', 'v'), lang('e', 'n'), lang('d', 'e'), lang('f', 'r')},
    {lang('h', 'u'), lang('e', 'n'), lang('d', 'e'), lang('f', 'r')},
    {lang('s', 'l'), lang('h', 'r'), lang('e', 'n'), lang('d', 'e')},
    {lang('h', 'r'), lang('d', 'e'), lang('e', 'n'), lang('i', 't')},
    {lang('s', 'k'), lang('c', 's'), lang('e', 'n'), lang('d', 'e')},
    {lang('f', 'r'), lang('e', 'n'), lang('e', 's'), lang('d', 'e')},
    {lang('r', 'u'), lang('e', 'n'), lang('d', 'e'), 0},
    {lang('f', 'i'), lang('e', 'n'), lang('s', 'v'), lang('d', 'e')},
    {lang('r', 'o'), lang('e', 'n'), lang('f', 'r'), lang('i', 't')},
    {lang('e', 't'), lang('r', 'u'), lang('e', 'n'), lang('f', 'i')},
    {lang('p', 't'), lang('e', 'n'), lang('f', 'r'), lang('e', 's')},
    {lang('e', 's'), lang('e', 'n'), 0, 0},
    {lang('p', 'l'), lang('e', 'n'), lang('d', 'e'), lang('r', 'u')},
    {lang('e', 'n'), lang('f', 'r'), lang('d', 'e'), 0},
    {lang('n', 'l'), lang('e', 'n'), lang('d', 'e'), lang('f', 'r')},
    {lang('d', 'a'), lang('e', 'n'), lang('d', 'e'), lang('s', 'v')},
    {lang('l', 'v'), lang('r', 'u'), lang('e', 'n'), lang('d', 'e')},
    {lang('c', 's'), lang('e', 'n'), lang('s', 'k'), lang('d', 'e')},
    {lang('l', 't'), lang('r', 'u'), lang('e', 'n'), lang('d', 'e')},
    {lang('b', 'g'), lang('e', 'n'), lang('r', 'u'), lang('d', 'e')},
};

const OP_Descriptor* descriptor(uint16_t n) {
  return n >= 1u && n <= store().NumOfElement ? &store().arDescriptor[n - 1u] : nullptr;
}

bool find_label(const char* label, uint16_t* index = nullptr) {
  for (uint16_t i = 0; i < store().NumOfElement; ++i)
    if (strncmp(store().arDescriptor[i].name, label, OP_LABEL_SIZE) == 0) {
      if (index) *index = i;
      return true;
    }
  return false;
}

bool find_prefix(const char* prefix) {
  const size_t n = strlen(prefix);
  for (uint16_t i = 0; i < store().NumOfElement; ++i)
    if (strncmp(store().arDescriptor[i].name, prefix, n) == 0) return true;
  return false;
}

// Search after *start for one code (the common form of the wrappers):
// *start is written only when a part was found.
const OP_Descriptor* search_after(uint16_t* start, const uint8_t* base, const char* code) {
  if (!start) return nullptr;
  uint16_t i = uint16_t(*start + 1u);
  if (i > store().NumOfElement) return nullptr;
  const OP_Descriptor* d = OP_SearchDescriptor(&i, base, code);
  if (d) *start = i;
  return d;
}

// Search after *start without a base; *start always written, 0 once the
// end is passed.
const OP_Descriptor* search_own_base(uint16_t* start, const char* code) {
  if (!start) return nullptr;
  uint16_t i = uint16_t(*start + 1u);
  if (i > store().NumOfElement) {
    *start = 0;
    return nullptr;
  }
  const OP_Descriptor* d = OP_SearchDescriptor(&i, nullptr, code);
  *start = i > store().NumOfElement ? 0u : i;
  return d;
}

// The language variant of a base: the language, then its fallbacks, each
// searched after *start. A language equal to `own` (the suffix of the
// base's own part) needs no variant: the search ends there with none.
const OP_Descriptor* search_language(uint16_t* start, const uint8_t* base, uint16_t language, uint16_t own) {
  if (!start || !base || language == 0u) return nullptr;
  if (*start == 0u || *start > store().NumOfElement) return nullptr;
  for (uint8_t n = 0; n <= 3u; ++n) {
    const uint16_t candidate = n == 0u ? language : OP_GetPreferedLanguage(language, n);
    if (candidate == 0u) return nullptr;
    if (own != 0u && same_language(candidate, own)) return nullptr;
    char code[3];
    language_code(candidate, code);
    if (const OP_Descriptor* d = search_after(start, base, code)) return d;
  }
  return nullptr;
}

uint16_t suffix_word(const OP_Descriptor* d) { return d ? lang(d->name[5], d->name[6]) : 0u; }

void set_base(uint8_t* base, const OP_Descriptor* d) {
  memcpy(base, d->name, 5);
  base[5] = 0;
}

bool no_emergency(void) { return ISO_Application.VT.Properties.UseEmergencyOP == 0u; }

bool is_aux_pool(const char* name) {
  return (AUX_PoolName[0] && strncmp(name, AUX_PoolName, OP_LABEL_SIZE) == 0) ||
         (AUX_ColoredPoolName[0] && strncmp(name, AUX_ColoredPoolName, OP_LABEL_SIZE) == 0);
}

bool accept_additional(uint16_t index, const OP_Descriptor* d) {
  if (is_aux_pool(d->name)) return false;
  return UI_ValidateAdditionalObjectPool(index, d->name) == 1u ||
         (strncmp(d->name, OP_DIAG_POOL_LABEL, OP_LABEL_SIZE) == 0 && no_emergency());
}

bool accept_additional_complement(uint16_t index, const OP_Descriptor* d, uint8_t physical_softkeys) {
  if (UI_ValidateAdditionalObjectPool(index, d->name) == 1u) return true;
  if (strncmp(d->name, "DIAG_X", 6) != 0 || !is_digit(d->name[6]) || !no_emergency()) return false;
  const uint16_t best = ISO_Application.VT.BestDMSize;
  return (d->name[6] == '0' && best == 272u) || (d->name[6] == '1' && best == 400u) ||
         (d->name[6] == '2' && physical_softkeys == 8u);
}

bool accept_replacement(uint16_t index, const OP_Descriptor* d, uint16_t language) {
  if (UI_ValidateAdditionalObjectPool(index, d->name) == 1u) return true;
  if (strncmp(d->name, "DIAG", 4) != 0 || !no_emergency()) return false;
  const bool large = ISO_Application.VT.BestDMSize == 400u;
  const char v = d->name[4];
  if (same_language(language, lang('b', 'g')) || same_language(language, lang('r', 'u')) ||
      same_language(language, lang('s', 'r')) || same_language(language, lang('u', 'k')))
    return (v == '0' && !large) || (v == '1' && large);
  if (same_language(language, lang('e', 'l'))) return (v == '2' && !large) || (v == '3' && large);
  return false;
}

// Where the generator's variant steps search: the part whose base is
// followed (1 for the main part, the additional pool's own number).
uint16_t g_base_index;
uint16_t g_additional_index;

// Next step after a language (from = 5) or colour (6) or soft-key (7)
// step of the main part (offset 0) or of an additional pool (offset 5).
uint8_t branch(uint8_t from, uint8_t offset, uint8_t graphic_type, uint8_t physical_softkeys, uint8_t unit_index) {
  if (from < OP_STEP_COLOUR && graphic_type == 2u) return uint8_t(OP_STEP_COLOUR + offset);
  if (from < OP_STEP_SOFTKEY && physical_softkeys == 12u) return uint8_t(OP_STEP_SOFTKEY + offset);
  if (unit_index >= 1u) return uint8_t(OP_STEP_UNIT + offset);
  return OP_STEP_ADDITIONAL_VARIANTS;
}

} // namespace

// ------------------------------------------------------------ memory
uint32_t OP_ReadMemory(uint8_t* dest, const uint8_t* source, uint32_t length) {
  if (!dest || !source || length == 0u) return 0;
  const uint32_t from = ptr_to_u32(source);
  // The emergency pool is a constant of the program image (in the internal
  // flash on the board; wherever the host keeps the image's constants here).
  const uint32_t image = ptr_to_u32(_IOP_EMER_RAW_DATA__);
  if (within(from, length, image, image + _IOP_EMER_RAW_DATA__Length)) {
    memcpy(dest, source, length);
    return length;
  }
  if (within(from, length, APP_IMAGE_ADDR, kFlashImageEnd)) return read_flash(from, length, dest) == 0 ? length : 0u;
  if (within(from, length, kSerFlashFrom, kSerFlashTo)) {
    if (read_ser_flash(from, length, dest) == 0) return length;
    Printf("\r\n OP reading error...");
    return 0;
  }
  if (within(from, length, SAVE_SECTOR_ADDR, kSdramEnd) || within(from, length, SRAM_BASE_ADDR, kSramEnd) ||
      within(from, length, CCMRAM_BASE_ADDR, kCcmEnd)) {
    memcpy(dest, source, length);
    return length;
  }
  return 0;
}

// ------------------------------------------------------------ building
uint16_t OP_InitializeGroupAccess(const uint8_t* container, const char* version) {
  OP_MemDescriptor& s = store();
  uint8_t h[OP_CONTAINER_HEADER_SIZE];
  s_damaged = false;
  const uint32_t base = ptr_to_u32(container);
  const bool checked = in_serial_flash(base);
  if (s.NumOfGroup >= OP_MAX_GROUPS || OP_ReadMemory(h, container, sizeof h) != sizeof h) return s.NumOfElement;
  const uint32_t end = le32(h + 8);
  if (!header_holds(h)) {
    if (checked && !location_blank(base, h)) {
      s_damaged = true;
      damaged(base, 0);
    }
    return s.NumOfElement;
  }
  OP_PoolsGroup& g = s.arGroup[s.NumOfGroup];
  g.Version = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
  g.Start = s.NumOfElement;
  uint16_t registered = 0;
  bool broken = false; // the walk ended inside the container
  for (uint32_t pos = OP_CONTAINER_HEADER_SIZE; pos < end;) {
    uint8_t d[OP_DESCRIPTOR_SIZE];
    broken = true;
    if (pos + OP_DESCRIPTOR_SIZE > end ||
        OP_ReadMemory(d, u32_to_ptr<const uint8_t>(base + pos), sizeof d) != sizeof d || d[0] != OP_DESCRIPTOR_MAGIC)
      break;
    const uint32_t size = le32(d + 8) & 0xFFFFFFu, area = le32(d + 12);
    // A part whose data run past the container, or larger than its area, ends the walk.
    if (area > end - pos - OP_DESCRIPTOR_SIZE || size > area) break;
    broken = false;
    const char* label = reinterpret_cast<const char*>(d + 1);
    if (s.NumOfElement == 0u) {
      if (version && strncmp(label, version, OP_LABEL_SIZE) == 0) {
        s.pBaseAddress = container;
        memcpy(s.Version, label, OP_LABEL_SIZE);
        s.Version[OP_LABEL_SIZE] = 0;
      } else {
        if (OP_VersionInFlash[0] == 0) {
          memcpy(OP_VersionInFlash, label, OP_LABEL_SIZE);
          OP_VersionInFlash[OP_LABEL_SIZE] = 0;
        }
        break;
      }
    }
    if (s.NumOfElement >= OP_MAX_DESCRIPTORS) break;
    OP_Descriptor& e = s.arDescriptor[s.NumOfElement];
    memcpy(e.name, label, OP_LABEL_SIZE);
    e.name[OP_LABEL_SIZE] = 0;
    e.size = size;
    e.pDataRaw = u32_to_ptr<const uint8_t>(base + pos + OP_DESCRIPTOR_SIZE);
    g.Stop = s.NumOfElement++;
    ++registered;
    pos += OP_DESCRIPTOR_SIZE + area;
  }
  // In the serial flash a container's parts fill it to its end; its check
  // is read once the start has passed (OP_VerifyRegisteredContainers).
  if (checked && broken) {
    s_damaged = true;
    damaged(base, end);
  }
  if (registered) ++s.NumOfGroup;
  return s.NumOfElement;
}

__attribute__((noinline)) uint16_t OP_InitializeDataAccess(uint8_t count, const uint8_t* const* containers,
                                                           const char* version) {
  const uint32_t caller = CALLER_ADDRESS();
  const ISO_Descriptor& a = ISO_Application;
  if (containers != EmergencyPool && (a.Request_OpMode != OP_MODE_NORMAL || a.Active_OpMode != OP_MODE_NORMAL))
    return 0;
  OP_ResetDataAccess();
  OP_MemDescriptor& s = store();
  s.State = OP_STORE_BUILDING;
  if (containers != EmergencyPool) { // no handler runs during a build: no lock
    OP_DamagedContainer = 0;
    memset(OP_DamagedLabel, 0, sizeof OP_DamagedLabel);
  }
  for (uint8_t i = 0; containers && i < count; ++i) {
    OP_InitializeGroupAccess(containers[i], version);
    if (s_damaged) note_damaged(containers[i]);
    if (s.NumOfElement == 0u) break; // the first container decides
  }
  if (s.NumOfElement) {
    bool diag = find_label(OP_DIAG_POOL_LABEL);
    if (!diag) {
      OP_InitializeGroupAccess(u32_to_ptr<const uint8_t>(OP_DIAG_POOL_ADDRESS), version);
      diag = find_prefix("DIAG_");
    }
    if (!diag) Fault_SetFault(&Fault__OP_NoDiagPool, caller, 0);
    OP_DiagResourceIsActive = diag ? 1u : 0u;
    s.State = OP_STORE_BUILT;
  }
  uint16_t crc = 0x1021u;
  for (uint8_t i = 0; i < s.NumOfGroup; ++i) {
    const OP_PoolsGroup& g = s.arGroup[i];
    crc = CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(s.arDescriptor[g.Start].name), OP_LABEL_SIZE, crc);
    crc = CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(&g.Version), sizeof g.Version, crc);
  }
  OP_IOPSignature = crc;
  Printf("\r\nIOP Versions signature = 0x%4.0X", unsigned(crc));
  return s.NumOfElement;
}

// A terminal connected on a computer whose stack has no terminal client:
// nothing is asked of it yet (the eight technical-data requests) and no
// technical answer is awaited.
void OP_ClearTechnicalDataRequests(void) {
  VT_Data& p = ISO_Application.VT.Properties;
  p.GetMemoryInfo = p.GetNoSoftkeysInfo = p.GetTextFontInfo = p.GetHardwareInfo = 0;
  p.GetSupportedWideCharsInfo = p.GetWindowMaskData = p.GetSupportedObjects = p.GetLanguageCommand = 0;
  OPManage.GetTechnicalData = 0;
}

void OP_ResetDataAccess(void) {
  memset(&OP_DataDescriptor, 0, sizeof OP_DataDescriptor);
  OP_DiagResourceIsActive = 0;
  s_verified = false;
}

void OP_VerifyRegisteredContainers(void) {
  if (s_verified) return; // one word, read alone: taken again under the lock
  K_Task_Lock();
  const bool first = !s_verified;
  s_verified = true;
  K_Task_Unlock();
  if (first) (void)OP_RegisteredContainersHold();
}

bool OP_RegisteredContainersHold(void) {
  const OP_MemDescriptor& s = store();
  for (uint8_t i = 0; i < s.NumOfGroup; ++i) {
    const uint32_t base =
        ptr_to_u32(s.arDescriptor[s.arGroup[i].Start].pDataRaw) - OP_DESCRIPTOR_SIZE - OP_CONTAINER_HEADER_SIZE;
    if (!in_serial_flash(base)) continue;
    uint8_t h[OP_CONTAINER_HEADER_SIZE];
    const bool read = OP_ReadMemory(h, u32_to_ptr<const uint8_t>(base), sizeof h) == sizeof h;
    const uint32_t end = read ? le32(h + 8) : 0u;
    if (read && header_holds(h) && check_holds(base, end)) continue;
    damaged(base, end);
    note_damaged(u32_to_ptr<const uint8_t>(base));
    return false;
  }
  return true;
}

// ------------------------------------------------------------ queries
uint16_t OP_GetNumberOfDescriptor(void) { return store().NumOfElement; }

const OP_Descriptor* OP_GetDescriptor(uint16_t index) { return descriptor(index); }

void OP_RetrieveObjectPoolName(uint16_t index, char* name) {
  if (!name) return;
  const OP_Descriptor* d = descriptor(index);
  if (!d) {
    name[0] = 0;
    return;
  }
  memcpy(name, d->name, OP_LABEL_SIZE);
  name[OP_LABEL_SIZE] = 0;
}

__attribute__((noinline)) uint32_t OP_GetVersion(const char* label) {
  if (!label) {
    Fault_SetFault(&Fault__BadParameterInFctCall, CALLER_ADDRESS(), 1);
    return 0xFFFFFFFFu;
  }
  uint16_t i = 0;
  if (!find_label(label, &i)) return 0xFFFFFFFFu;
  for (uint8_t g = 0; g < store().NumOfGroup; ++g)
    if (i >= store().arGroup[g].Start && i <= store().arGroup[g].Stop) return store().arGroup[g].Version;
  return 0xFFFFFFFFu;
}

uint16_t OP_GetSignatureOfIOPVersions(void) { return OP_IOPSignature; }

uint32_t OP_ObjectBytes(const OP_Descriptor* d) {
  const uint32_t size = d ? d->size & 0xFFFFFFu : 0u;
  return size ? size - 1u : 0u;
}

uint16_t OP_GetDescriptorNumber(const OP_Descriptor* d) {
  const OP_Descriptor* first = store().arDescriptor;
  return d && d >= first && d < first + store().NumOfElement ? uint16_t(d - first + 1) : 0u;
}

// ------------------------------------------------------------ searches
const OP_Descriptor* OP_SearchDescriptor(uint16_t* start, const uint8_t* base, const char* code) {
  if (!start || !code) return nullptr;
  const uint16_t n = store().NumOfElement;
  uint16_t i = *start;
  if (i == 0u || i > n) return nullptr;
  for (; i <= n; ++i) {
    const OP_Descriptor& d = store().arDescriptor[i - 1u];
    if (base && memcmp(d.name, base, 5) != 0) {
      *start = i; // the parts of one base lie together
      return nullptr;
    }
    if (suffix_matches(d.name, code)) {
      *start = i;
      return &d;
    }
  }
  *start = uint16_t(n + 1u);
  return nullptr;
}

const OP_Descriptor* OP_SearchComplementDescriptor(uint16_t* start, const uint8_t* base) {
  return search_after(start, base, "X#");
}
const OP_Descriptor* OP_SearchAdditionalDescriptor(uint16_t* start) { return search_own_base(start, "XA"); }
const OP_Descriptor* OP_SearchReplacementDescriptor(uint16_t* start) { return search_own_base(start, "XR"); }
const OP_Descriptor* OP_SearchColoredDescriptor(uint16_t* start, const uint8_t* base) {
  return search_after(start, base, "XC");
}
const OP_Descriptor* OP_SearchSoftkeyMaskDescriptor(uint16_t* start, const uint8_t* base) {
  return search_after(start, base, "XK");
}
const OP_Descriptor* OP_SearchUnitDescriptor(uint16_t* start, const uint8_t* base, uint8_t unit_index) {
  if (unit_index == 1u) return search_after(start, base, "XI");
  if (unit_index == 2u) return search_after(start, base, "XU");
  return nullptr;
}

const OP_Descriptor* OP_SearchLanguageDescriptor(uint16_t* start, const uint8_t* base, uint16_t language) {
  return search_language(start, base, language, 0);
}

uint16_t OP_GetPreferedLanguage(uint16_t language, uint8_t n) {
  if (n < 1u || n > 3u) return 0;
  for (const auto& row : kPreferedLanguage)
    if (same_language(row[0], language)) return row[n];
  return 0;
}

// ------------------------------------------------------------ the part generator
namespace {
// One call of the generator: its place (step, start, base), what it
// searches for, and the answer a step gives when it ends the call.
struct Generator {
  uint8_t* step;
  uint16_t* start;
  uint8_t* base;
  uint16_t language;
  uint8_t graphic_type;
  uint8_t physical_softkeys;
  uint8_t unit_index;
  uint8_t* found_step;
  bool answered;
  const OP_Descriptor* part;

  void answer(const OP_Descriptor* d) {
    answered = true;
    part = d;
  }
  void found(uint8_t s, uint16_t index, const OP_Descriptor* d) {
    if (found_step) *found_step = s;
    *start = index;
    answer(d);
  }
  void end() {
    *step = OP_STEP_END;
    *start = 0;
    answer(nullptr);
  }
};

// The main part (the first of the store), the base of what follows.
void step_main(Generator& g, uint16_t parts) {
  if (parts == 0u) {
    g.end();
    return;
  }
  set_base(g.base, descriptor(1));
  g_base_index = 1;
  *g.step = OP_STEP_COMPLEMENT;
  g.found(OP_STEP_MAIN, 1, descriptor(1));
}

// The complements of the main part (the application accepts them) or of
// an additional pool; then the additional pools.
void step_complement(Generator& g, uint8_t s) {
  uint16_t i = *g.start;
  while (const OP_Descriptor* d = OP_SearchComplementDescriptor(&i, g.base)) {
    const bool ok = s == OP_STEP_COMPLEMENT ? UI_ValidateAdditionalObjectPool(i, d->name) == 1u
                                            : accept_additional_complement(i, d, g.physical_softkeys);
    if (ok) {
      g.found(s, i, d);
      return;
    }
  }
  *g.step = OP_STEP_ADDITIONAL;
  *g.start = s == OP_STEP_COMPLEMENT ? 1u : g_additional_index;
}

// The next accepted additional pool: sent with its complements (first
// pass), or the base of its variants (second pass, which sends nothing
// itself); none left: the main part's variants, or the replacements.
void step_additional(Generator& g, uint8_t s) {
  uint16_t i = *g.start;
  const OP_Descriptor* d = nullptr;
  while ((d = OP_SearchAdditionalDescriptor(&i)) != nullptr && !accept_additional(i, d)) {
  }
  if (d) {
    set_base(g.base, d);
    g_additional_index = g_base_index = i;
    *g.start = i;
    if (s == OP_STEP_ADDITIONAL) {
      *g.step = OP_STEP_ADDITIONAL_COMPLEMENT;
      g.found(s, i, d);
      return;
    }
    *g.step = OP_STEP_ADDITIONAL_LANGUAGE;
    return;
  }
  if (s == OP_STEP_ADDITIONAL) {
    set_base(g.base, descriptor(1));
    g_base_index = 1;
    *g.step = OP_STEP_LANGUAGE;
  } else {
    *g.step = OP_STEP_REPLACEMENT;
  }
  *g.start = 1;
}

// A variant of the base (language, colours, soft-key masks, units), of the
// main part or of an additional pool (`offset` 5).
void step_variant(Generator& g, uint8_t s, uint8_t offset) {
  const uint8_t kind = uint8_t(s - offset);
  uint16_t i = g_base_index;
  const OP_Descriptor* d = nullptr;
  if (kind == OP_STEP_LANGUAGE)
    d = search_language(&i, g.base, g.language, suffix_word(descriptor(g_base_index)));
  else if (kind == OP_STEP_COLOUR)
    d = OP_SearchColoredDescriptor(&i, g.base);
  else if (kind == OP_STEP_SOFTKEY)
    d = OP_SearchSoftkeyMaskDescriptor(&i, g.base);
  else
    d = OP_SearchUnitDescriptor(&i, g.base, g.unit_index);
  const uint8_t next = kind == OP_STEP_UNIT ? OP_STEP_ADDITIONAL_VARIANTS
                                            : branch(kind, offset, g.graphic_type, g.physical_softkeys, g.unit_index);
  *g.step = next;
  // Variant steps search from the base's own part; the additional-pool
  // pass goes on after this additional pool (second pass) or from the start.
  *g.start = next == OP_STEP_ADDITIONAL_VARIANTS ? (offset ? g_additional_index : 1u) : g_base_index;
  if (d) {
    if (g.found_step) *g.found_step = s;
    g.answer(d);
  }
}

// The replacement parts the terminal's language accepts; then the end.
void step_replacement(Generator& g, uint8_t s) {
  uint16_t i = *g.start;
  while (const OP_Descriptor* d = OP_SearchReplacementDescriptor(&i)) {
    if (accept_replacement(i, d, g.language)) {
      g.found(s, i, d);
      return;
    }
  }
  g.end();
}
} // namespace

const OP_Descriptor* OP_SearchMatchingDescriptor(uint8_t* step, uint16_t* start, uint8_t* base, uint16_t language,
                                                 uint8_t graphic_type, uint8_t physical_softkeys, uint8_t unit_index,
                                                 uint8_t* found_step) {
  if (!step || !start || !base) return nullptr;
  const uint16_t n = store().NumOfElement;
  Generator g{step, start, base, language, graphic_type, physical_softkeys, unit_index, found_step, false, nullptr};
  // Every pass of the loop moves the generator on; the bound only guards
  // against a store changed under a running collection.
  for (uint32_t guard = 0; guard < 8u * (n + 4u); ++guard) {
    const uint8_t s = *step;
    const uint8_t offset = s >= OP_STEP_ADDITIONAL_LANGUAGE && s <= OP_STEP_ADDITIONAL_UNIT ? 5u : 0u;
    switch (s) {
    case OP_STEP_START:
    case OP_STEP_MAIN:
      step_main(g, n);
      break;
    case OP_STEP_COMPLEMENT:
    case OP_STEP_ADDITIONAL_COMPLEMENT:
      step_complement(g, s);
      break;
    case OP_STEP_ADDITIONAL:
    case OP_STEP_ADDITIONAL_VARIANTS:
      step_additional(g, s);
      break;
    case OP_STEP_LANGUAGE:
    case OP_STEP_ADDITIONAL_LANGUAGE:
    case OP_STEP_COLOUR:
    case OP_STEP_ADDITIONAL_COLOUR:
    case OP_STEP_SOFTKEY:
    case OP_STEP_ADDITIONAL_SOFTKEY:
    case OP_STEP_UNIT:
    case OP_STEP_ADDITIONAL_UNIT:
      step_variant(g, s, offset);
      break;
    case OP_STEP_REPLACEMENT:
      step_replacement(g, s);
      break;
    default:
      return nullptr;
    }
    if (g.answered) return g.part;
  }
  *step = OP_STEP_END;
  return nullptr;
}

// ------------------------------------------------------------ memory check
namespace {
// Hexadecimal or decimal digits at *p (at most `max`): value and digit count.
uint8_t digits(const char*& p, uint8_t radix, uint8_t max, uint32_t* value) {
  uint8_t count = 0;
  uint32_t v = 0;
  for (;; ++p) {
    const char c = *p;
    uint8_t d;
    if (c >= '0' && c <= '9')
      d = uint8_t(c - '0');
    else if (radix == 16u && lower(c) >= 'a' && lower(c) <= 'f')
      d = uint8_t(lower(c) - 'a' + 10);
    else
      break;
    if (++count > max) return 0;
    v = v * radix + d;
  }
  *value = v;
  return count;
}
void skip_blanks(const char*& p) {
  while (*p == ' ') ++p;
}
bool hex_prefix(const char*& p) {
  if (p[0] != '0' || lower(p[1]) != 'x') return false;
  p += 2;
  return true;
}
} // namespace

uint8_t OP_CheckMemoryData(const char* parameters) {
  if (!parameters) return 0;
  const char* p = parameters;
  uint32_t address = 0, length = 0, expected = 0;
  skip_blanks(p);
  if (!hex_prefix(p) || !digits(p, 16, 8, &address)) return 0;
  skip_blanks(p);
  if (!digits(p, 10, 8, &length)) return 0;
  skip_blanks(p);
  if (!hex_prefix(p)) return 0;
  const uint8_t width = digits(p, 16, 8, &expected);
  if (width != 2u && width != 4u && width != 8u) return 0;
  const uint32_t t0 = time_ms();
  uint32_t crc = 0, done = 0, since_yield = 0;
  bool ok = length > 0u;
  static uint8_t block[2048];
  while (ok && done < length) {
    const uint32_t n = length - done < sizeof block ? length - done : uint32_t(sizeof block);
    if (OP_ReadMemory(block, u32_to_ptr<const uint8_t>(address + done), n) != n) {
      ok = false;
      break;
    }
    if (width == 2u) {
      for (uint32_t i = 0; i < n; i += CRC8_MAX_LENGTH) {
        const uint32_t k = n - i < CRC8_MAX_LENGTH ? n - i : CRC8_MAX_LENGTH;
        crc = CRC8_CalculateChecksum(block + i, uint8_t(k), uint8_t(crc));
      }
    } else if (width == 4u) {
      crc = CRC16_CalculateChecksum(block, uint16_t(n), uint16_t(crc));
    } else {
      crc = CRC32_CalculateChecksum(block, n, crc);
    }
    done += n;
    reload_watchdog();
    if ((since_yield += n) >= 10240u) {
      since_yield = 0;
      K_Task_Wait(1);
    }
  }
  const uint8_t result = ok && done == length && crc == expected ? 1u : 0u;
  Printf("\n\rdT = %lu, result %u", static_cast<unsigned long>(time_ms() - t0), unsigned(result));
  return result;
}
