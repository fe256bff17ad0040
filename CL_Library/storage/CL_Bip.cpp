// Binary parameter files ("KXBP"): the active configuration sections packed
// into one CRC-protected file. Layout (little-endian): a 24-byte header (the
// identifier, the header CRC, the number of areas and two area descriptors),
// the information area (creator, build date, descriptor, writing source,
// write date) and the parameter area (its header CRC, the section mask, the
// model string, a table of the sections and their data). Every CRC is the
// system's CRC-16 from 0x1021.
//
// The module builds the current file from the sections' non-volatile
// copies, checks and takes over a received file or bare parameter area
// (every area, table entry and section inside the bytes received), blanks
// the stored secrets in every file it builds or takes over (CL_Secrets.h:
// no file carries them; the CRCs are those of the blanked form), answers
// the diagnostic reads and writes of it, stores it in the configuration
// ring and gives access to its fields. The current file and a file being
// received live in managed-memory handles.
//
// Concurrency: used by the KWP task (file services, commands), the
// diagnostic task and the process task without a lock of its own; the
// diagnostic services serialise transfers (one file open at a time) and
// BIP_KwpTransfer tells the others that a transfer is under way.
#include "CL_Bip.h"

#include <stdio.h>
#include <string.h>

#include "CL_Crc.h"
#include "CL_DiagSection.h"
#include "CL_CoreHooks.h" // CORE_SetFault
#include "Fault_Report.h"
#include "CL_Memory.h"
#include "CL_Ring.h"
#include "CL_Secrets.h"
#include "CL_StorageHooks.h"
#include "stm32f427.h"

uint16_t BIP_MemID;
uint32_t BIP_MemOffset[BIP_SECTIONS];
uint16_t BIP_MemSize[BIP_SECTIONS];
uint8_t BIP_Source;
uint16_t BIP_TempID;
uint32_t BIP_TempSize;
uint8_t BIP_KwpTransfer;
uint8_t BIP_FileSessionWrite;
uint16_t BIP_ManufacturerCode;
uint32_t BIP_ECUIdentification;
char BIP_ProfilName[11];
uint8_t BIP_ProfilVersion;
char BIP_ECUPartNumber[18];
uint16_t BIP_FileManufacturerCode;
uint32_t BIP_FileECUIdentification;
char BIP_FileProfilName[11];
uint8_t BIP_FileProfilVersion;

namespace {

constexpr uint16_t kKwpChunk = 4085; // bytes of file in one command answer
constexpr uint16_t kRequestHeader = 6;
constexpr uint8_t kDiagConfigEvent = 4;
constexpr uint8_t kConfigResource = 12;
constexpr uint8_t kNoEvent = 255;
// Fixed configuration record (section 1): the identification fields.
constexpr uint32_t kFixedSerial = 0, kFixedCustomer = 16, kFixedProfile = 45, kFixedProfileVersion = 55;
constexpr uint32_t kFixedMinLength = 56;

struct InfoItem {
  uint16_t id, offset, size;
};
constexpr InfoItem kInfoItems[BIP_INFO_SECTION_NUMBER] = {
    {BIP_INFO_CREATOR, 56, BIP_CREATOR_LENGTH},
    {BIP_INFO_BUILD_DATE, 88, 8},
    {BIP_INFO_DESCRIPTOR, 96, BIP_DESCRIPTOR_LENGTH},
    {BIP_INFO_SOURCE, 352, 2},
    {BIP_INFO_WRITE_DATE, 354, 8},
};

uint32_t g_received; // bytes of the file being received, up to the last one written
char BIP_IdentifierString[16];

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void wr16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t crc16(const uint8_t* p, uint32_t n) {
  return n ? CRC16_CalculateChecksum(p, uint16_t(n), BIP_POLYNOMIAL_INIT) : uint16_t(BIP_POLYNOMIAL_INIT);
}

const _DiagSection_t& section(uint8_t i) { return ISO_Application.Config_Data.arSection[i]; }
bool active(uint8_t i) { return i >= 1 && i < BIP_SECTIONS && section(i).pWorkingMemory && section(i).Length; }
uint8_t popcount(uint16_t m) { return uint8_t(__builtin_popcount(m)); }

uint8_t* file() { return BIP_MemID ? MEM_GetMemoryBasePointer(BIP_MemID) : nullptr; }
uint32_t file_length() { return BIP_MemOffset[0]; }

void no_file(uint32_t caller) { CORE_SetFault(&Fault__Bip_NoConfigInMemory, caller, 0); }
void bad_parameter(uint32_t caller, uint32_t env) { CORE_SetFault(&Fault__BadParameterInFctCall, caller, env); }

void forget_file() {
  SEC_ForgetToolWrites();
  BIP_MemID = 0;
  memset(BIP_MemOffset, 0, sizeof BIP_MemOffset);
  memset(BIP_MemSize, 0, sizeof BIP_MemSize);
}

void release_temp() {
  if (BIP_TempID) MEM_ReleaseMemory(BIP_TempID);
  BIP_TempID = 0;
  BIP_TempSize = 0;
  g_received = 0;
}

void now(BIP_DateTime_st* d) {
  const DateTime& t = ISO_Application.Time;
  d->day = t.day, d->month = t.month, d->year = t.year, d->hour = t.hour, d->minute = t.minute, d->second = t.second;
  d->reserved_1 = 0;
}

// Area descriptor `i` (0, 1) of a file.
uint8_t* area_descriptor(uint8_t* f, uint8_t i) { return f + 8 + 8u * i; }

// The parameter area's section table: entry k (0-based among the present sections).
uint8_t* table_entry(uint8_t* area, uint8_t k) { return area + BIP_PARAM_HEADER_SIZE + BIP_SECTION_ENTRY_SIZE * k; }

// Whether the parameter area of `n` bytes at `area` is consistent: its
// table fits, every section lies inside the area, and (with `check_crc`)
// the area header's CRC and every section's CRC match.
bool param_area_fits(uint8_t* area, uint32_t n, bool check_crc) {
  if (n < BIP_PARAM_HEADER_SIZE) return false;
  const uint16_t mask = rd16(area + 2);
  if (mask & 1u) return false;
  const uint8_t count = popcount(mask);
  const uint32_t table_end = BIP_PARAM_HEADER_SIZE + BIP_SECTION_ENTRY_SIZE * uint32_t(count);
  if (table_end > n) return false;
  if (check_crc && crc16(area + 2, table_end - 2) != rd16(area)) return false;
  for (uint8_t k = 0; k < count; ++k) {
    const uint8_t* e = table_entry(area, k);
    const uint32_t off = rd32(e), len = rd16(e + 4);
    if (off < table_end || off > n || len > n - off) return false;
    if (check_crc && crc16(area + off, len) != rd16(e + 6)) return false;
  }
  return true;
}

// Whether a file keeps the stored layout: the information area at its
// place with its five items, the parameter area after it.
bool layout_ok(const uint8_t* f) {
  const uint8_t* a = f + 8;
  const uint8_t* b = f + 16;
  if (rd16(a) != BIP_INFO_AREA || rd16(a + 4) != BIP_INFO_AREA_OFFSET || rd16(a + 6) != BIP_INFO_AREA_SIZE)
    return false;
  if (rd16(b) != BIP_PARAM_AREA || rd16(b + 4) != BIP_PARAM_AREA_OFFSET) return false;
  const uint8_t* info = f + BIP_INFO_AREA_OFFSET;
  if (rd16(info) != BIP_INFO_SECTION_NUMBER) return false;
  for (uint8_t i = 0; i < BIP_INFO_SECTION_NUMBER; ++i)
    if (rd16(info + 2 + 6 * i) != kInfoItems[i].id || rd16(info + 4 + 6 * i) != kInfoItems[i].offset ||
        rd16(info + 6 + 6 * i) != kInfoItems[i].size)
      return false;
  return true;
}

// Records where each section of the current file lies (sections active
// here and present in the file).
void record_sections(uint8_t* f) {
  const uint8_t* d = area_descriptor(f, 1);
  const uint32_t area_off = rd16(d + 4);
  uint8_t* area = f + area_off;
  const uint16_t mask = rd16(area + 2);
  uint8_t k = 0;
  for (uint8_t i = 1; i < BIP_SECTIONS; ++i) {
    BIP_MemOffset[i] = 0;
    BIP_MemSize[i] = 0;
    if (!(mask & (1u << i))) continue;
    const uint8_t* e = table_entry(area, k++);
    if (!active(i)) continue;
    BIP_MemOffset[i] = area_off + rd32(e);
    BIP_MemSize[i] = rd16(e + 4);
  }
}

int format_date_name(char* out, size_t n, const char* prefix) {
  const DateTime& t = ISO_Application.Time;
  return snprintf(out, n, "%s_DATA_%u%02u%02u_%02u%02u", prefix, unsigned(t.year), unsigned(t.month), unsigned(t.day),
                  unsigned(t.hour), unsigned(t.minute));
}

void write_creator(uint8_t* item, uint8_t source) {
  memset(item, 0, BIP_CREATOR_LENGTH);
  const char* prefix = source == BIP_CAN_APP      ? "CAN"
                       : source == BIP_KWP_SOURCE ? "KWP"
                       : source == BIP_KXC_SOURCE ? "KXC"
                                                  : nullptr;
  char* const name = STORAGE_FileServer().current_file_name();
  if (prefix) {
    format_date_name(name, 31, prefix);
    name[30] = 0;
  }
  // The item was zeroed: its terminator stays.
  if (source == BIP_ECU_SOURCE)
    memcpy(item, BIP_ECUPartNumber, strnlen(BIP_ECUPartNumber, sizeof BIP_ECUPartNumber - 1));
  else if (prefix || source == BIP_FILE_SERVER)
    memcpy(item, name, strnlen(name, BIP_CREATOR_LENGTH - 1));
}

// The stored secrets (CL_Secrets.h) of every section of the current file
// set to 0: no file carries them. True when a byte was blanked.
bool blank_stored_secrets(uint8_t* f) {
  uint32_t blanked = 0;
  for (uint8_t i = 1; i < BIP_SECTIONS; ++i) {
    if (!BIP_MemOffset[i] || !active(i)) continue;
    const uint32_t n = BIP_MemSize[i] < section(i).Length ? BIP_MemSize[i] : section(i).Length;
    blanked += SEC_BlankStoredSecrets(section(i).NVDataAddress, f + BIP_MemOffset[i], n);
  }
  return blanked != 0;
}

// Whether every section of the current file that is active here has the
// length of its section: a shorter or longer one would leave part of the
// section (its stored secrets among it) blank or unwritten, so such a file
// is refused whole.
bool sections_whole() {
  for (uint8_t i = 1; i < BIP_SECTIONS; ++i)
    if (BIP_MemOffset[i] && active(i) && BIP_MemSize[i] != section(i).Length) return false;
  return true;
}

// Closes the parameter-file page if it is shown for a new transfer (the
// diagnostics' apply page; it deletes the memory file).
void close_parameter_page() { STORAGE_Diagnostics().close_apply_page(); }

// A handle of `n` zeroed bytes, 0 when none is free.
uint16_t alloc_zeroed(uint32_t n) {
  const uint16_t h = n ? MEM_AllocMemory(n) : 0;
  uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!p) {
    if (h) MEM_ReleaseMemory(h);
    return 0;
  }
  memset(p, 0, n);
  return h;
}

} // namespace

// ---------------------------------------------------------------- bookkeeping
uint16_t BIP_GetBinaryMaskOfParameterSections(void) {
  uint16_t m = 0;
  for (uint8_t i = 1; i < BIP_SECTIONS; ++i)
    if (active(i)) m = uint16_t(m | 1u << i);
  return m;
}

uint8_t BIP_GetNumberOfParameterSections(uint16_t mask) {
  return popcount(uint16_t((mask ? mask : BIP_GetBinaryMaskOfParameterSections()) & 0xFFFEu));
}

uint8_t BIP_IsSectionActive(uint8_t i) { return active(i) ? 1 : 0; }

uint32_t BIP_CalculateConfigurationFileLength(const uint8_t* f) {
  if (f) {
    if (memcmp(f, BIP_STARTUP_STRING, 4) != 0) return 0;
    const uint16_t areas = rd16(f + 6);
    if (areas == 0 || areas > BIP_DATA_AREA_NUMBER) return 0;
    if (crc16(f + 6, 2u + 8u * areas) != rd16(f + 4)) return 0;
    uint32_t n = 8u + 8u * areas;
    for (uint16_t i = 0; i < areas; ++i) n += rd16(f + 8 + 8 * i + 6);
    return n;
  }
  uint32_t n = BIP_PARAM_AREA_OFFSET + BIP_PARAM_HEADER_SIZE;
  for (uint8_t i = 1; i < BIP_SECTIONS; ++i)
    if (active(i)) n += BIP_SECTION_ENTRY_SIZE + section(i).Length;
  return n;
}

// ---------------------------------------------------------------- protection
int32_t BIP_UpdateFileHeaderProtection(void) {
  uint8_t* f = file();
  if (!f) {
    no_file(CALLER_ADDRESS());
    return 0;
  }
  if (memcmp(f, BIP_STARTUP_STRING, 4) != 0) return -1;
  wr16(f + 4, crc16(f + 6, 2u + 8u * BIP_DATA_AREA_NUMBER));
  return 1;
}

int32_t BIP_UpdateInformationAreaProtection(void) {
  uint8_t* f = file();
  if (!f) {
    no_file(CALLER_ADDRESS());
    return 0;
  }
  if (memcmp(f, BIP_STARTUP_STRING, 4) != 0) return -1;
  uint8_t* d = area_descriptor(f, 0);
  wr16(d + 2, crc16(f + rd16(d + 4), rd16(d + 6)));
  return BIP_UpdateFileHeaderProtection();
}

int32_t BIP_UpdateParametersAreaProtection(void) {
  uint8_t* f = file();
  if (!f) {
    no_file(CALLER_ADDRESS());
    return 0;
  }
  if (memcmp(f, BIP_STARTUP_STRING, 4) != 0) return -1;
  uint8_t* d = area_descriptor(f, 1);
  const uint32_t off = rd16(d + 4), size = rd16(d + 6);
  if (uint64_t(off) + size > file_length() || !param_area_fits(f + off, size, false)) return -2;
  uint8_t* area = f + off;
  const uint8_t count = popcount(rd16(area + 2));
  for (uint8_t k = 0; k < count; ++k) {
    uint8_t* e = table_entry(area, k);
    wr16(e + 6, crc16(area + rd32(e), rd16(e + 4)));
  }
  wr16(area, crc16(area + 2, BIP_PARAM_HEADER_SIZE - 2u + BIP_SECTION_ENTRY_SIZE * count));
  wr16(d + 2, crc16(area, size));
  return BIP_UpdateFileHeaderProtection();
}

int32_t BIP_UpdateFileIntegrity(void) {
  if (!file()) {
    no_file(CALLER_ADDRESS());
    return 0;
  }
  int32_t r = BIP_UpdateInformationAreaProtection();
  if (r != 1) return r;
  r = BIP_UpdateParametersAreaProtection();
  return r == 1 ? 1 : r - 3;
}

int32_t BIP_CheckFileIntegrity(uint32_t* p_len) {
  uint8_t* f = file();
  if (!f) {
    no_file(CALLER_ADDRESS());
    return 0;
  }
  const uint32_t n = file_length();
  if (n < BIP_HEADER_SIZE || memcmp(f, BIP_STARTUP_STRING, 4) != 0) return -1;
  if (rd16(f + 6) != BIP_DATA_AREA_NUMBER || crc16(f + 6, 2u + 8u * BIP_DATA_AREA_NUMBER) != rd16(f + 4)) return -2;
  for (uint8_t i = 0; i < BIP_DATA_AREA_NUMBER; ++i) {
    const uint8_t* d = area_descriptor(f, i);
    const uint32_t off = rd16(d + 4), size = rd16(d + 6), end = off + size;
    if (p_len) *p_len = end;
    // An area outside the bytes held, or in the header, fails like a wrong CRC.
    if (off < BIP_HEADER_SIZE || end > n || crc16(f + off, size) != rd16(d + 2)) return -(3 + i);
  }
  return 1;
}

// ---------------------------------------------------------------- description
uint8_t BIP_UpdateDescriptionField(void) {
  uint8_t* f = file();
  if (!f) {
    no_file(CALLER_ADDRESS());
    return 0;
  }
  uint8_t* desc = f + kInfoItems[2].offset;
  if (desc[0] != 0 && BIP_Source != BIP_CAN_APP) return 1;
  // The identification of the file: its fixed configuration record (section 1).
  if (BIP_MemOffset[1] == 0 || BIP_MemSize[1] < kFixedMinLength) return 0;
  const uint8_t* fixed = f + BIP_MemOffset[1];
  BIP_FileECUIdentification = rd32(fixed + kFixedSerial);
  BIP_FileManufacturerCode = uint16_t(fixed[kFixedCustomer] << 8 | fixed[kFixedCustomer + 1]);
  memcpy(BIP_FileProfilName, fixed + kFixedProfile, 10);
  BIP_FileProfilName[10] = 0;
  BIP_FileProfilVersion = fixed[kFixedProfileVersion];
  char text[BIP_DESCRIPTOR_LENGTH];
  snprintf(text, sizeof text, "%c%c_%lu, %.10s Is %u", char(BIP_FileManufacturerCode >> 8),
           char(BIP_FileManufacturerCode), (unsigned long)BIP_FileECUIdentification, BIP_FileProfilName,
           unsigned(BIP_FileProfilVersion));
  memset(desc, 0, BIP_DESCRIPTOR_LENGTH);
  memcpy(desc, text, strlen(text));
  return BIP_UpdateFileIntegrity() == 1 ? 1 : 0;
}

// ---------------------------------------------------------------- building
uint8_t BIP_CreateConfigurationMemoryFile(uint8_t source) {
  if (BIP_MemID) return 0;
  SEC_ForgetToolWrites();
  BIP_Source = source;
  const uint32_t length = BIP_CalculateConfigurationFileLength(nullptr);
  if (length > 0xFFFFu) return 0; // areas are described with 16-bit sizes
  const uint16_t h = alloc_zeroed(length);
  if (!h) return 0;
  BIP_MemID = h;
  BIP_MemOffset[0] = length;
  uint8_t* f = file();
  memcpy(f, BIP_STARTUP_STRING, 4);
  wr16(f + 6, BIP_DATA_AREA_NUMBER);
  const uint32_t param_size = length - BIP_PARAM_AREA_OFFSET;
  const uint16_t descriptors[2][4] = {{BIP_INFO_AREA, 0, BIP_INFO_AREA_OFFSET, BIP_INFO_AREA_SIZE},
                                      {BIP_PARAM_AREA, 0, BIP_PARAM_AREA_OFFSET, uint16_t(param_size)}};
  for (uint8_t i = 0; i < 2; ++i)
    for (uint8_t w = 0; w < 4; ++w) wr16(area_descriptor(f, i) + 2 * w, descriptors[i][w]);
  uint8_t* info = f + BIP_INFO_AREA_OFFSET;
  wr16(info, BIP_INFO_SECTION_NUMBER);
  for (uint8_t i = 0; i < BIP_INFO_SECTION_NUMBER; ++i) {
    wr16(info + 2 + 6 * i, kInfoItems[i].id);
    wr16(info + 4 + 6 * i, kInfoItems[i].offset);
    wr16(info + 6 + 6 * i, kInfoItems[i].size);
  }
  write_creator(f + kInfoItems[0].offset, source);
  BIP_DateTime_st t;
  now(&t);
  memcpy(f + kInfoItems[1].offset, &t, sizeof t);
  memcpy(f + kInfoItems[4].offset, &t, sizeof t);
  wr16(f + kInfoItems[3].offset, source);
  uint8_t* area = f + BIP_PARAM_AREA_OFFSET;
  const uint16_t mask = BIP_GetBinaryMaskOfParameterSections();
  wr16(area + 2, mask);
  snprintf(reinterpret_cast<char*>(area + 4), BIP_MODEL_LENGTH, "%.10s%s", BIP_ProfilName, BIP_MODEL_TAG);
  uint32_t data_off = BIP_PARAM_HEADER_SIZE + BIP_SECTION_ENTRY_SIZE * uint32_t(popcount(mask));
  uint8_t k = 0;
  bool ok = true;
  for (uint8_t i = 1; i < BIP_SECTIONS && ok; ++i) {
    if (!active(i)) continue;
    const _DiagSection_t& s = section(i);
    uint8_t* e = table_entry(area, k++);
    wr32(e, data_off);
    wr16(e + 4, s.Length);
    ok = DIAG_ReadConfigurationData(s.NVDataAddress, s.Length, area + data_off) == 0;
    BIP_MemOffset[i] = BIP_PARAM_AREA_OFFSET + data_off;
    BIP_MemSize[i] = s.Length;
    data_off += s.Length;
  }
  if (ok) (void)blank_stored_secrets(f);
  if (ok && BIP_UpdateDescriptionField() == 1 && BIP_UpdateFileIntegrity() == 1) return 1;
  BIP_DeleteConfigurationMemoryFile();
  return 0;
}

uint8_t BIP_DeleteConfigurationMemoryFile(void) {
  if (!BIP_MemID) return 0;
  MEM_ReleaseMemory(BIP_MemID);
  forget_file();
  return 1;
}

uint8_t BIP_CreateConfigurationMemoryFromFile(uint16_t length, const uint8_t* data) {
  if (length == 0 || !data || BIP_MemID) return 0;
  if (length >= 4 && memcmp(data, BIP_STARTUP_STRING, 4) == 0) {
    const uint16_t h = alloc_zeroed(length);
    if (!h) return 0;
    BIP_MemID = h;
    BIP_MemOffset[0] = length;
    uint8_t* f = file();
    memcpy(f, data, length);
    uint32_t found = 0;
    bool ok = BIP_CheckFileIntegrity(&found) == 1 && found <= length;
    if (ok) {
      // The stored layout, and the parameter area's table and sections inside it.
      ok = layout_ok(f) && param_area_fits(f + BIP_PARAM_AREA_OFFSET, rd16(area_descriptor(f, 1) + 6), true);
    }
    if (!ok) {
      BIP_DeleteConfigurationMemoryFile();
      return 0;
    }
    BIP_MemOffset[0] = found < length ? found : length;
    record_sections(f);
    if (!sections_whole()) {
      BIP_DeleteConfigurationMemoryFile();
      return 0;
    }
    // A file written elsewhere (another computer, an older firmware, a
    // tool) may carry stored secrets: they are blanked and the file's CRCs
    // renewed over the blanked form.
    if (blank_stored_secrets(f) && BIP_UpdateFileIntegrity() != 1) {
      BIP_DeleteConfigurationMemoryFile();
      return 0;
    }
    return 1;
  }
  // A bare parameter area: the active sections only, each within its
  // section here, every part inside the bytes received.
  uint8_t* area = const_cast<uint8_t*>(data);
  const uint16_t mask = length >= 4 ? rd16(area + 2) : 0;
  if (mask != BIP_GetBinaryMaskOfParameterSections() || !param_area_fits(area, length, true)) return 0;
  uint8_t k = 0;
  for (uint8_t i = 1; i < BIP_SECTIONS; ++i) {
    if (!(mask & (1u << i))) continue;
    if (rd16(table_entry(area, k++) + 4) != section(i).Length) return 0;
  }
  if (BIP_CreateConfigurationMemoryFile(BIP_FILE_SERVER) != 1) return 0;
  uint8_t* f = file();
  const uint32_t room = file_length() - BIP_PARAM_AREA_OFFSET;
  if (!f || length > room) { // longer than the parameter area it would be copied into
    BIP_DeleteConfigurationMemoryFile();
    return 0;
  }
  memcpy(f + BIP_PARAM_AREA_OFFSET, data, length);
  wr16(area_descriptor(f, 1) + 6, length);
  BIP_MemOffset[0] = BIP_PARAM_AREA_OFFSET + length;
  record_sections(f);
  (void)blank_stored_secrets(f);
  if (BIP_UpdateFileIntegrity() != 1 || BIP_UpdateDescriptionField() != 1) {
    BIP_DeleteConfigurationMemoryFile();
    return 0;
  }
  return 1;
}

void BIP_SaveConfigurationMemoryFile(void) {
  if (!BIP_MemID) {
    no_file(CALLER_ADDRESS());
    return;
  }
  if (BIP_Source == BIP_CAN_APP) BIP_UpdateDescriptionField();
  // The configuration tool's own codes, written into the file, stay out of the ring.
  if (blank_stored_secrets(file())) (void)BIP_UpdateFileIntegrity();
  const uint16_t h = BIP_MemID;
  const uint32_t n = file_length();
  if (n > 0xFFFFu) return;
  if (RING_AppendVirtualDataUsingSignaling(DIAG_ConfigFile, uint16_t(n), h, STORAGE_Diagnostics().task_slot(),
                                           kDiagConfigEvent, kNoEvent, kConfigResource) == 1)
    forget_file(); // the handle belongs to the PROM task now, which releases it once written
}

// ---------------------------------------------------------------- diagnostic transfers
uint8_t BIP_ProcessKWPReadFile(uint32_t offset, uint8_t* data, uint32_t size) {
  if (!data) {
    bad_parameter(CALLER_ADDRESS(), 2);
    return BIP_KWP_READ_REFUSED;
  }
  if (offset == 0 && STORAGE_Diagnostics().is_applying())
    return BIP_KWP_READ_REFUSED;                                              // its file is written to the sections
  if (offset == 0 && BIP_MemID && !BIP_KwpTransfer) return BIP_KWP_READ_BUSY; // another's file, for a moment
  if (offset == 0 && !BIP_MemID) {
    if (BIP_CreateConfigurationMemoryFile(BIP_ECU_SOURCE) != 1) return BIP_KWP_READ_REFUSED;
    BIP_KwpTransfer = 1;
  }
  // Only a file built for this transfer is read (and deleted after its last
  // byte): a received configuration waiting to be decided is not the reader's.
  if (!BIP_KwpTransfer) return BIP_KWP_READ_REFUSED;
  const uint32_t n = file_length();
  if (!BIP_MemID || offset >= n || size > n - offset) return BIP_KWP_READ_REFUSED; // nothing past the end
  memcpy(data, file() + offset, size);
  if (offset + size == n) {
    BIP_DeleteConfigurationMemoryFile();
    BIP_KwpTransfer = 0;
  }
  return BIP_KWP_READ_DONE;
}

uint8_t BIP_ProcessKWPWriteFile(uint32_t offset, const uint8_t* data, uint32_t size) {
  if (!data) {
    bad_parameter(CALLER_ADDRESS(), 2);
    return 0;
  }
  if (offset == 0) {
    if (BIP_TempID || STORAGE_Diagnostics().is_applying()) return 0; // a reception or an apply is under way
    BIP_FileSessionWrite = 1;
    close_parameter_page();
    BIP_DeleteConfigurationMemoryFile();
    BIP_TempSize = BIP_CalculateConfigurationFileLength(nullptr);
    BIP_TempID = BIP_TempSize <= 0xFFFFu ? alloc_zeroed(BIP_TempSize) : 0;
    if (!BIP_TempID) {
      BIP_TempSize = 0;
      return 0;
    }
    g_received = 0;
    BIP_KwpTransfer = 1;
  }
  uint8_t* temp = BIP_TempID ? MEM_GetMemoryBasePointer(BIP_TempID) : nullptr;
  if (!temp || offset > BIP_TempSize || size > BIP_TempSize - offset) return 0; // longer than this computer's file
  memcpy(temp + offset, data, size);
  if (offset + size > g_received) g_received = offset + size;
  return 1;
}

void BIP_ProcessKWPCloseFile(void) {
  if (BIP_FileSessionWrite) {
    uint8_t* temp = BIP_TempID ? MEM_GetMemoryBasePointer(BIP_TempID) : nullptr;
    BIP_DeleteConfigurationMemoryFile();
    if (temp && BIP_CreateConfigurationMemoryFromFile(uint16_t(g_received), temp) == 1)
      STORAGE_Diagnostics().new_configuration_file(BIP_KXC_SOURCE);
    else
      BIP_DeleteConfigurationMemoryFile();
    release_temp();
    BIP_KwpTransfer = 0;
    BIP_FileSessionWrite = 0;
    return;
  }
  if (BIP_MemID && BIP_KwpTransfer) {
    BIP_DeleteConfigurationMemoryFile();
    BIP_KwpTransfer = 0;
  }
}

void BIP_DropKwpTransfer(void) {
  if (BIP_TempID)
    release_temp();
  else
    BIP_DeleteConfigurationMemoryFile();
  BIP_FileSessionWrite = 0;
  BIP_KwpTransfer = 0;
}

uint8_t BIP_ReadConfigurationFileUsingKWP(uint8_t* p, uint16_t in, uint16_t max, uint16_t* out) {
  if (!p || !out || in < 4) return 0;
  const uint32_t offset = rd16(p), want = rd16(p + 2);
  if (offset == 0 && STORAGE_Diagnostics().is_applying()) return 0;
  if (offset == 0 && !BIP_MemID) {
    if (BIP_CreateConfigurationMemoryFile(BIP_ECU_SOURCE) != 1) return 0;
    BIP_KwpTransfer = 1;
  }
  const uint32_t n = file_length();
  if (!BIP_MemID || offset >= n) return 0;
  uint32_t len = want < n - offset ? want : n - offset;
  if (len > kKwpChunk) len = kKwpChunk;
  if (max < kRequestHeader || len > uint32_t(max - kRequestHeader))
    len = max > kRequestHeader ? max - kRequestHeader : 0;
  wr16(p, n);
  wr16(p + 2, offset);
  wr16(p + 4, len);
  memcpy(p + kRequestHeader, file() + offset, len);
  *out = uint16_t(len + kRequestHeader);
  if (offset + len == n) {
    BIP_DeleteConfigurationMemoryFile();
    BIP_KwpTransfer = 0;
  }
  return 1;
}

uint8_t BIP_WriteConfigurationFileUsingKWP(uint8_t* p, uint16_t in, uint16_t, uint16_t* out) {
  if (!p || !out || in < kRequestHeader) return 0;
  const uint32_t total = rd16(p), offset = rd16(p + 2);
  uint32_t len = rd16(p + 4);
  if (len > uint32_t(in - kRequestHeader)) return 0; // announces more than it carries
  if (offset == 0) {
    if (BIP_TempID || total == 0 || STORAGE_Diagnostics().is_applying()) return 0;
    close_parameter_page();
    BIP_DeleteConfigurationMemoryFile();
    BIP_TempID = alloc_zeroed(total);
    if (!BIP_TempID) return 0;
    BIP_TempSize = total;
    g_received = 0;
    BIP_KwpTransfer = 1;
  }
  uint8_t* temp = BIP_TempID ? MEM_GetMemoryBasePointer(BIP_TempID) : nullptr;
  if (!temp || total != BIP_TempSize || offset >= BIP_TempSize) return 0;
  if (len > kKwpChunk) len = kKwpChunk;
  if (len > BIP_TempSize - offset) len = BIP_TempSize - offset;
  memcpy(temp + offset, p + kRequestHeader, len);
  if (offset + len > g_received) g_received = offset + len;
  wr16(p, total);
  wr16(p + 2, offset);
  wr16(p + 4, len);
  *out = kRequestHeader;
  if (g_received < BIP_TempSize) return 1;
  const uint8_t ok = BIP_CreateConfigurationMemoryFromFile(uint16_t(BIP_TempSize), temp);
  if (ok)
    STORAGE_Diagnostics().new_configuration_file(BIP_KWP_SOURCE);
  else
    BIP_DeleteConfigurationMemoryFile();
  release_temp();
  BIP_KwpTransfer = 0;
  return ok;
}

// ---------------------------------------------------------------- field access
uint8_t* BIP_GetFilePointer(void) { return file(); }

uint8_t* BIP_GetAreaPointer(uint8_t* f, uint16_t id) {
  if (!f) {
    bad_parameter(CALLER_ADDRESS(), 1);
    return nullptr;
  }
  for (uint8_t i = 0; i < BIP_DATA_AREA_NUMBER; ++i) {
    const uint8_t* d = area_descriptor(f, i);
    if (rd16(d) == id) return f + rd16(d + 4);
  }
  bad_parameter(CALLER_ADDRESS(), 2);
  return nullptr;
}

uint8_t* BIP_GetInformationPointer(uint8_t* f, uint8_t* info, uint16_t id) {
  if (!f || !info) {
    bad_parameter(CALLER_ADDRESS(), f ? 2 : 1);
    return nullptr;
  }
  const uint16_t n = rd16(info);
  for (uint16_t i = 0; i < n && i < BIP_INFO_SECTION_NUMBER; ++i)
    if (rd16(info + 2 + 6 * i) == id) return f + rd16(info + 4 + 6 * i);
  bad_parameter(CALLER_ADDRESS(), 3);
  return nullptr;
}

uint8_t* BIP_GetParametersSectionPointer(uint8_t* area, uint8_t sec) {
  if (!area || sec < 1 || sec >= BIP_SECTIONS) {
    bad_parameter(CALLER_ADDRESS(), area ? 2 : 1);
    return nullptr;
  }
  const uint16_t mask = rd16(area + 2);
  if (!(mask & (1u << sec))) return nullptr;
  return table_entry(area, popcount(uint16_t(mask & ((1u << sec) - 1u) & 0xFFFEu)));
}

uint8_t* BIP_GetDataField(uint16_t area_id, uint16_t id) {
  uint8_t* f = file();
  if (!f) {
    no_file(CALLER_ADDRESS());
    return nullptr;
  }
  uint8_t* area = BIP_GetAreaPointer(f, area_id);
  if (!area) return nullptr;
  if (area_id == BIP_INFO_AREA) return BIP_GetInformationPointer(f, area, id);
  uint8_t* e = BIP_GetParametersSectionPointer(area, uint8_t(id));
  return e ? area + rd32(e) : nullptr;
}

uint8_t BIP_GetCreatorIdentifier(char* text, uint16_t limit) {
  const uint8_t* item = BIP_GetDataField(BIP_INFO_AREA, BIP_INFO_CREATOR);
  if (!item || !text || limit == 0) return 0;
  const uint16_t n = limit < BIP_CREATOR_LENGTH ? limit : BIP_CREATOR_LENGTH;
  memcpy(text, item, n - 1u);
  text[n - 1u] = 0;
  return 1;
}

uint8_t BIP_GetFileDescriptor(char* text, uint16_t limit) {
  const uint8_t* item = BIP_GetDataField(BIP_INFO_AREA, BIP_INFO_DESCRIPTOR);
  if (!item || !text || limit == 0) return 0;
  const uint16_t n = limit < BIP_DESCRIPTOR_LENGTH ? limit : BIP_DESCRIPTOR_LENGTH;
  memcpy(text, item, n - 1u);
  text[n - 1u] = 0;
  return 1;
}

static uint8_t date_of(uint16_t item_id, DateTime* out) {
  const uint8_t* item = BIP_GetDataField(BIP_INFO_AREA, item_id);
  if (!item || !out) return 0;
  BIP_DateTime_st d;
  memcpy(&d, item, sizeof d);
  memset(out, 0, sizeof *out);
  out->day = d.day, out->month = d.month, out->year = d.year, out->hour = d.hour, out->minute = d.minute;
  out->second = d.second;
  return 1;
}
uint8_t BIP_GetBuildingDateAndTime(DateTime* out) { return date_of(BIP_INFO_BUILD_DATE, out); }
uint8_t BIP_GetWritingDateAndTime(DateTime* out) { return date_of(BIP_INFO_WRITE_DATE, out); }

uint16_t BIP_GetWritingSource(void) {
  const uint8_t* item = BIP_GetDataField(BIP_INFO_AREA, BIP_INFO_SOURCE);
  return item ? rd16(item) : 0;
}

// ---------------------------------------------------------------- identification
void BIP_SetBinaryDataIdentifications(uint16_t code, uint32_t ecu_id, const char* profile, uint8_t version,
                                      const char* part_number) {
  BIP_ManufacturerCode = code;
  BIP_ECUIdentification = ecu_id;
  memset(BIP_ProfilName, 0, sizeof BIP_ProfilName);
  if (profile) strncpy(BIP_ProfilName, profile, sizeof BIP_ProfilName - 1);
  BIP_ProfilVersion = version;
  memset(BIP_ECUPartNumber, 0, sizeof BIP_ECUPartNumber);
  if (part_number) strncpy(BIP_ECUPartNumber, part_number, sizeof BIP_ECUPartNumber - 1);
}

uint8_t BIP_IsFileAndEcuDataMatching(uint16_t code, uint32_t ecu_id, const char* profile, uint8_t version) {
  return code == BIP_ManufacturerCode && ecu_id == BIP_ECUIdentification && profile &&
                 strncmp(profile, BIP_ProfilName, 10) == 0 && version == BIP_ProfilVersion
             ? 1
             : 0;
}

static const char* identifier_string(uint16_t code, uint32_t id) {
  snprintf(BIP_IdentifierString, sizeof BIP_IdentifierString, "%c%c_%lu", char(code >> 8), char(code),
           (unsigned long)id);
  return BIP_IdentifierString;
}

const char* BIP_GetCurrentIdentifierString(void) {
  identifier_string(BIP_ManufacturerCode, BIP_ECUIdentification);
  if (BIP_IdentifierString[0] == 0) {
    strncpy(BIP_IdentifierString, ISO_Application.SerialNumber, sizeof BIP_IdentifierString - 1);
    BIP_IdentifierString[sizeof BIP_IdentifierString - 1] = 0;
  }
  return BIP_IdentifierString;
}

const char* BIP_GetCurrentFileIdentifierString(void) {
  return identifier_string(BIP_FileManufacturerCode, BIP_FileECUIdentification);
}
