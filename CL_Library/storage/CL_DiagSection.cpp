// Configuration sections and persistent variables (CL_DiagSection.h): the
// section table's registration, whole-section loads and saves through the
// PROM task and the rings of the diagnostic service, the per-variable saves,
// the configuration lock and the virtual-memory mirror of all sections. A
// section written from the configuration memory file keeps its stored
// secrets (CL_Secrets.h) unless the configuration tool wrote them.
//
// Kernel objects: resource 12 (configuration lock; named in every PROM and
// ring command posted here, so that the PROM task holds it while it copies),
// events DIAG_SECTION_WRITTEN_EVENT and DIAG_VMEM_CONFIG of the diagnostic
// task, managed-memory handles (section images, the mirror). The section
// table is written by the application before the process task loads it and
// read without a lock afterwards; the mirror's state is changed by the
// requesting task while IDLE/AVAILABLE/UPDATED and by the diagnostic task
// while it copies. The list of saves held while the configuration is frozen
// is written by every saving task and emptied by the diagnostic task, under
// the kernel's task lock (never held across a write).
//
// Section 8 kept in the function ring: its CRC-32 reference (FRAM 0x7A0) is
// posted behind the record, so the reference is renewed only once the record
// is in the flash. When the ring is registered at start, a save torn by a
// power cut is settled: a torn newest record is replaced by a copy of the
// previous one, a torn reference is completed. The section reads back as
// before or after the save, never as a mix.
#include "CL_DiagSection.h"

#include <string.h>

#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DiagJournal.h"
#include "CL_CoreHooks.h" // CORE_SetFault
#include "Fault_Report.h"
#include "CL_Memory.h"
#include "CL_Prom.h"
#include "CL_Ring.h"
#include "CL_Secrets.h"
#include "CL_StorageHooks.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "fram.h"
#include "ser_flash.h" // SER_FLASH_BASE
#include "ptr32.h"
#include "stm32f427.h" // CALLER_ADDRESS

uint8_t DIAG_FunctionRingBuffer = DIAG_NO_RING;
uint8_t DIAG_SectionRingBuffer[DIAG_SECTION_RINGS] = {DIAG_NO_RING, DIAG_NO_RING, DIAG_NO_RING,
                                                      DIAG_NO_RING, DIAG_NO_RING, DIAG_NO_RING};
uint8_t DIAG_ConfigFile = DIAG_NO_RING;
uint16_t DIAG_VMemConfig;
uint8_t* DIAG_VMemSource;
DIAG_VMemMode DIAG_VMemState;
uint8_t DIAG_VMemCounter;
uint8_t DIAG_VMemSlot = 255;
uint16_t DIAG_VMemEvent = 255;

namespace {

constexpr uint32_t kImageFirst = 0x0C000000u, kImageLast = 0x0CFFFFFFu;
constexpr uint16_t kFunctionRingOffset = 552, kConfigFileOffset = 666, kSectionRingOffset = 1850;
constexpr uint8_t kFunctionRingFirst = 117, kConfigFileFirst = 112, kConfigFileSectors = 3;

_DiagSection_t& section(uint8_t n) { return ISO_Application.Config_Data.arSection[n]; }
uint8_t* working(uint8_t n) { return static_cast<uint8_t*>(section(n).pWorkingMemory); }
bool valid_id(uint8_t n) { return n >= DIAG_SECTION_FIRST && n <= DIAG_SECTION_LAST; }

bool in_fram(uint32_t nv) { return nv >= NV_FRAM_BASE && nv - NV_FRAM_BASE < get_size_ser_fram(); }
bool in_image(uint32_t nv) { return nv >= kImageFirst && nv <= kImageLast; }
uint16_t fram_offset(uint32_t nv) { return uint16_t(nv & 0xFFFFu); }

// The ring that keeps section n and its record size; DIAG_NO_RING when none.
uint8_t ring_of(uint8_t n, uint16_t* record) {
  const _DiagSection_t& s = section(n);
  if (!in_image(s.NVDataAddress)) return DIAG_NO_RING;
  if (s.NVDataAddress == section(DIAG_HW_SECTION).NVDataAddress && DIAG_FunctionRingBuffer != DIAG_NO_RING) {
    *record = section(DIAG_HW_SECTION).MaxLength;
    return DIAG_FunctionRingBuffer;
  }
  if (n >= DIAG_FIRST_RING_SECTION && n < DIAG_FIRST_RING_SECTION + DIAG_SECTION_RINGS &&
      DIAG_SectionRingBuffer[n - DIAG_FIRST_RING_SECTION] != DIAG_NO_RING) {
    *record = s.MaxLength;
    return DIAG_SectionRingBuffer[n - DIAG_FIRST_RING_SECTION];
  }
  return DIAG_NO_RING;
}

// Start of the newest record of `ring` (records of `record` bytes); -1 when
// the ring holds none.
int32_t newest_record(uint8_t ring, uint16_t record) {
  const int32_t size = RING_GetDataSize(ring);
  if (record == 0u || size < int32_t(record)) return -1;
  return size - int32_t(record);
}

bool is_function_ring(uint8_t ring) { return ring != DIAG_NO_RING && ring == DIAG_FunctionRingBuffer; }

// Posts the CRC-32 reference of section 8 behind what was posted before it.
uint8_t post_hw_reference(const uint8_t* image, uint16_t length) {
  const uint32_t crc = CRC32_CalculateChecksum(image, length, 0);
  return PROM_WriteDWordToMemory(crc, PROM_TYPE_FRAM, 0, fram_offset(DIAG_HW_SECTION_CRC_ADDRESS), PROM_NO_TASK,
                                 PROM_NO_EVENT, PROM_NO_EVENT, DIAG_CONFIG_RESOURCE);
}

// Writes a section image of MaxLength bytes (zero-padded behind Length) to
// section n's copy. 1 posted, 0 not (with the fault of `code_base` + 0x300
// for a location that is neither FRAM nor a ring).
uint8_t write_image(uint8_t n, uint16_t handle, uint16_t fram_length, uint8_t task, uint16_t ok_event,
                    uint16_t failed_event, const Fault_Instance* fault, uint32_t caller) {
  const _DiagSection_t& s = section(n);
  uint8_t* image = MEM_GetMemoryBasePointer(handle);
  if (in_fram(s.NVDataAddress)) {
    // Written in place by one checked FRAM write (the section's check and,
    // for the hardware section, its reference with it), behind its
    // journal (CL_DiagJournal.h).
    const uint16_t offset = fram_offset(s.NVDataAddress);
    const uint8_t journalled = DIAG_OpenSectionJournal(n, offset, image, fram_length);
    const uint8_t r = PROM_PostCheckedWrite(image, fram_length, offset, journalled, task, uint8_t(ok_event),
                                            uint8_t(failed_event), DIAG_CONFIG_RESOURCE);
    DIAG_CloseSectionJournal();
    return r;
  }
  uint16_t record = 0;
  const uint8_t ring = ring_of(n, &record);
  if (ring != DIAG_NO_RING) {
    if (is_function_ring(ring)) STORAGE_Hardware().store_restore_data(image);
    const uint8_t r = RING_AppendDataUsingSignaling(ring, record, image, task, uint8_t(ok_event), uint8_t(failed_event),
                                                    DIAG_CONFIG_RESOURCE);
    if (r && is_function_ring(ring)) post_hw_reference(image, s.Length);
    return r;
  }
  if (!in_image(s.NVDataAddress)) CORE_SetFault(fault, caller, uint32_t(n) + 0x300u);
  return 0; // a serial-flash section without its ring is not written
}

// A zeroed managed-memory image of section n's MaxLength (at least Length)
// holding `length` bytes of `src`; 0 when none could be had.
uint16_t make_image(uint8_t n, const uint8_t* src, uint16_t length) {
  const _DiagSection_t& s = section(n);
  const uint16_t room = s.MaxLength > s.Length ? s.MaxLength : s.Length;
  const uint16_t handle = MEM_AllocMemory(room);
  if (!handle) return 0;
  uint8_t* image = MEM_GetMemoryBasePointer(handle);
  if (!image) {
    MEM_ReleaseMemory(handle);
    return 0;
  }
  memset(image, 0, room);
  memcpy(image, src, length);
  return handle;
}

// The section holding [v, v + length); 0 when none holds all of it.
uint8_t find_section(const void* v, uint16_t length) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(v);
  for (uint8_t n = DIAG_SECTION_FIRST; n <= DIAG_SECTION_LAST; ++n) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(section(n).pWorkingMemory);
    if (!base || a < base || a - base >= section(n).Length) continue;
    return a - base + length <= section(n).Length ? n : 0;
  }
  return 0;
}

// Saves held while the configuration is frozen (its file being saved to
// the file server), in the order they were made: the FRAM offset and
// length of each, the bytes saved when they fit here, else the variable in
// RAM (whose bytes are posted when the freeze ends). A variable saved again
// moves to the end with its new bytes. Should the list be full, the
// variable's section is written whole from RAM when the freeze ends.
// Task lock.
constexpr uint8_t kHeldWrites = 32, kHeldInline = 4;
struct HeldWrite {
  uint16_t offset, length;
  const uint8_t* ram;
  uint8_t bytes[kHeldInline];
};
HeldWrite g_held[kHeldWrites];
uint8_t g_held_count;
uint16_t g_held_sections; // bit n: section n written whole
bool g_thawing;           // the diagnostic task posts the held saves: later saves queue behind them

bool pending() { return g_thawing || g_held_count || g_held_sections; }
bool holding() { return ISO_Application.Config_Data.ConfigurationFreezed || pending(); }

// Holds a save while the configuration is frozen or earlier held saves
// still wait; false when it is to be posted now.
bool hold(uint8_t n, uint16_t offset, const uint8_t* bytes, uint16_t length, const void* v) {
  K_Task_Lock();
  const bool held = holding();
  if (held) {
    for (uint8_t i = 0; i < g_held_count; ++i)
      if (g_held[i].offset == offset && g_held[i].length == length) {
        memmove(&g_held[i], &g_held[i + 1], sizeof g_held[0] * (g_held_count - i - 1u));
        --g_held_count;
        break;
      }
    if (g_held_count < kHeldWrites) {
      HeldWrite& w = g_held[g_held_count++];
      w.offset = offset;
      w.length = length;
      w.ram = static_cast<const uint8_t*>(v);
      if (length <= kHeldInline) memcpy(w.bytes, bytes, length);
    } else {
      g_held_sections = uint16_t(g_held_sections | 1u << n);
    }
  }
  K_Task_Unlock();
  return held;
}

// Writes section n whole from its RAM (a held save that found the list full).
void write_section_from_ram(uint8_t n) {
  const _DiagSection_t& s = section(n);
  const uint16_t handle = s.pWorkingMemory && s.Length ? make_image(n, working(n), s.Length) : 0;
  if (!handle) {
    Printf("\r\n*** Section %u: held saves not written ***", unsigned(n));
    return;
  }
  (void)write_image(n, handle, s.Length, PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT, &Fault__Diag_SaveSectionError, 0);
  MEM_ReleaseMemory(handle);
}

// Posts the write of `bytes` (the variable's own, or a value given) to the
// variable's FRAM copy, whole-or-nothing (CL_DiagJournal.h); held while the
// configuration is frozen.
int8_t save(const void* v, const uint8_t* bytes, uint16_t length, uint32_t caller) {
  const uint8_t n = find_section(v, length);
  if (!n) {
    CORE_SetFault(&Fault__Diag_NoMatchingSection, caller, ptr_to_u32(v));
    return 0;
  }
  const _DiagSection_t& s = section(n);
  const uint32_t nv = s.NVDataAddress + uint32_t(static_cast<const uint8_t*>(v) - working(n));
  if (!in_fram(s.NVDataAddress)) return int8_t(n); // ring copies are written with the whole section
  if (hold(n, fram_offset(nv), bytes, length, v)) return int8_t(n);
  // Never waits for another task's section write: while one is open the
  // bytes are taken and posted behind it by its task (no replay undoes them).
  const int8_t way = DIAG_PostVariableWrite(fram_offset(nv), bytes, length);
  return way >= 0 ? int8_t(n) : int8_t(DIAG_SAVE_NOT_POSTED);
}

template <typename T> int8_t save_value(T* v, T value, uint8_t all, uint32_t caller) {
  if (!v) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, 1);
    return 0;
  }
  if (all == 1u && find_section(v, sizeof(T))) memcpy(v, &value, sizeof(T)); // the record is packed
  uint8_t bytes[sizeof(T)]; // the value given is what is saved, taken or not
  memcpy(bytes, &value, sizeof(T));
  return save(v, bytes, sizeof(T), caller);
}

void signal_requester() {
  if (DIAG_VMemSlot != 255u && DIAG_VMemEvent != 255u) K_Event_Signal(0, DIAG_VMemSlot, DIAG_VMemEvent);
}

void free_mirror() {
  if (DIAG_VMemConfig) MEM_ReleaseMemory(DIAG_VMemConfig);
  DIAG_VMemConfig = 0;
  DIAG_VMemSource = nullptr;
  DIAG_VMemState = DIAG_CFG_IDLE;
  DIAG_VMemCounter = 0;
  DIAG_VMemSlot = 255;
  DIAG_VMemEvent = 255;
}

// Start-up check of section 8 in the function ring. The record is written
// before its reference, so after a power cut during a save either the
// newest record is torn (the reference still belongs to the previous one:
// a copy of the previous record becomes the newest again) or the reference
// write was torn (its bytes are a prefix of the new CRC over the rest of the
// old one: the reference is completed).
void repair_function_ring() {
  const _DiagSection_t& s = section(DIAG_HW_SECTION);
  const uint16_t record = s.MaxLength;
  const int32_t newest = newest_record(DIAG_FunctionRingBuffer, record);
  uint8_t ref[4];
  if (newest < 0 || s.Length == 0u || s.Length > record || PROM_ReadNVData(DIAG_HW_SECTION_CRC_ADDRESS, 4, ref) != 0)
    return;
  const uint16_t handle = MEM_AllocMemory(record);
  uint8_t* image = MEM_GetMemoryBasePointer(handle);
  if (!image) return;
  auto crc_at = [&](int32_t at, uint32_t* crc) {
    if (at < 0 || RING_ReadDirectData(DIAG_FunctionRingBuffer, uint32_t(at), record, image) != 1u) return false;
    *crc = CRC32_CalculateChecksum(image, s.Length, 0);
    return true;
  };
  const uint32_t reference = uint32_t(ref[0]) | uint32_t(ref[1]) << 8 | uint32_t(ref[2]) << 16 | uint32_t(ref[3]) << 24;
  uint32_t crc_new = 0, crc_old = 0;
  const bool have_new = crc_at(newest, &crc_new);
  if (have_new && crc_new != reference && crc_at(newest - int32_t(record), &crc_old)) {
    bool torn_reference = false;
    for (int k = 1; k < 4 && !torn_reference; ++k) {
      const uint32_t low = (1u << (8 * k)) - 1u;
      torn_reference = ((crc_new & low) | (crc_old & ~low)) == reference;
    }
    if (crc_old == reference) {
      Printf("\r\n*** Section 8: last save incomplete, previous record restored ***");
      RING_AppendData(DIAG_FunctionRingBuffer, record, image);
    } else if (torn_reference) {
      Printf("\r\n*** Section 8: reference of the last save completed ***");
      PROM_WriteNVData(DIAG_HW_SECTION_CRC_ADDRESS, 4,
                       reinterpret_cast<const uint8_t*>(&crc_new)); // little-endian as stored
    }
  }
  MEM_ReleaseMemory(handle);
}

} // namespace

namespace {

bool g_rings_started; // the diagnostic task has registered its rings

// Registers the ring that keeps section n when its address lies in the
// serial-flash range (section 8: the function ring; 9..14: their own).
void create_ring_of(uint8_t n) {
  const uint32_t nv = section(n).NVDataAddress;
  if (!in_image(nv)) return;
  if (n == DIAG_HW_SECTION && DIAG_FunctionRingBuffer == DIAG_NO_RING) {
    DIAG_FunctionRingBuffer =
        RING_InitializeMemory(RING_MGT_IN_FRAM, kFunctionRingOffset, RING_EMPTY_CONFIG, 0, kFunctionRingFirst, 2);
    if (DIAG_FunctionRingBuffer != DIAG_NO_RING) repair_function_ring();
  } else if (n >= DIAG_FIRST_RING_SECTION && n < DIAG_FIRST_RING_SECTION + DIAG_SECTION_RINGS) {
    uint8_t& ring = DIAG_SectionRingBuffer[n - DIAG_FIRST_RING_SECTION];
    if (ring == DIAG_NO_RING)
      ring = RING_InitializeMemory(RING_MGT_IN_FRAM, uint16_t(kSectionRingOffset + 10u * (n - DIAG_FIRST_RING_SECTION)),
                                   RING_EMPTY_CONFIG, 0, uint8_t(nv >> 16), 2);
  }
}

} // namespace

void DIAG_CreateSectionRings(void) {
  g_rings_started = true;
  DIAG_SettleSectionJournal();
  create_ring_of(DIAG_HW_SECTION);
  DIAG_ConfigFile = RING_InitializeMemory(RING_MGT_IN_FRAM, kConfigFileOffset, RING_EMPTY_CONFIG, 0, kConfigFileFirst,
                                          kConfigFileSectors);
  // Files an older firmware stored there carry the access codes in the
  // clear: the ring's flash opens to a tester's reads by address at
  // access level 5 only (its readers by name blank them: CL_DiagStored.h).
  SEC_ProtectStoredRange(SER_FLASH_BASE + (uint32_t(kConfigFileFirst) << 16), uint32_t(kConfigFileSectors) << 16);
  for (uint8_t i = 0; i < DIAG_SECTION_RINGS; ++i) create_ring_of(uint8_t(DIAG_FIRST_RING_SECTION + i));
}

// ------------------------------------------------------------ registration

__attribute__((noinline)) int8_t DIAG_SetReferenceToSection(uint8_t p_SectionID, void* p_WorkingAdr,
                                                            uint32_t p_NVDataLocation, uint16_t p_SectionLen,
                                                            uint16_t p_SectionMaxLen, uint8_t p_InternalOnly) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!valid_id(p_SectionID)) {
    CORE_SetFault(&Fault__Diag_BadSectionId, caller, p_SectionID);
    return DIAG_SECTION_BAD_ID;
  }
  if (!p_WorkingAdr) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, 2);
    return DIAG_SECTION_BAD_ID;
  }
  if (!STORAGE_Hardware().is_nv_address(p_NVDataLocation))
    CORE_SetFault(&Fault__BadNoneVolatileAdr, caller, p_NVDataLocation);
  _DiagSection_t& s = section(p_SectionID);
  s.pWorkingMemory = p_WorkingAdr;
  s.NVDataAddress = p_NVDataLocation;
  s.Length = p_SectionLen;
  s.MaxLength = p_SectionMaxLen;
  s.InternalUsageOnly = p_InternalOnly;
  const bool cut = s.MaxLength < s.Length;
  if (cut) s.Length = s.MaxLength;
  // A section registered after the diagnostic task's start (the application
  // registers from the process task) gets its ring now.
  if (g_rings_started) create_ring_of(p_SectionID);
  return cut ? DIAG_SECTION_CUT : DIAG_SECTION_REGISTERED;
}

// ------------------------------------------------------------ whole sections

__attribute__((noinline)) uint8_t DIAG_CopySectionFromNoneVolatileToMemory(uint8_t p_Section, uint8_t* p_Dest,
                                                                           uint8_t p_RequestingTask,
                                                                           uint16_t p_EndingEvt, uint16_t p_FailedEvt) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!valid_id(p_Section)) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, 1);
    return 0;
  }
  const _DiagSection_t& s = section(p_Section);
  if (!s.pWorkingMemory || !p_Dest || s.Length == 0u) {
    CORE_SetFault(&Fault__Diag_EmptySection, caller, p_Section);
    return 0;
  }
  if (in_fram(s.NVDataAddress)) {
    DIAG_SettleSectionJournal();
    return PROM_ReadArrayFromMemory(p_Dest, s.Length, PROM_TYPE_FRAM, 0, fram_offset(s.NVDataAddress), p_RequestingTask,
                                    uint8_t(p_EndingEvt), DIAG_CONFIG_RESOURCE, uint8_t(p_FailedEvt));
  }
  uint16_t record = 0;
  const uint8_t ring = ring_of(p_Section, &record);
  const int32_t at = ring == DIAG_NO_RING ? -1 : newest_record(ring, record);
  if (at < 0) return 0;
  const uint16_t length = s.Length < record ? s.Length : record;
  return RING_ReadData(ring, uint32_t(at), length, p_Dest, p_RequestingTask, uint8_t(p_EndingEvt), DIAG_CONFIG_RESOURCE,
                       uint8_t(p_FailedEvt));
}

__attribute__((noinline)) uint8_t DIAG_LoadSection(uint8_t p_SectorID, uint8_t p_RequestingTask, uint16_t p_EndingEvt,
                                                   uint16_t p_FailedEvt) {
  if (!valid_id(p_SectorID)) {
    CORE_SetFault(&Fault__BadParameterInFctCall, CALLER_ADDRESS(), 1);
    return 0;
  }
  return DIAG_CopySectionFromNoneVolatileToMemory(p_SectorID, working(p_SectorID), p_RequestingTask, p_EndingEvt,
                                                  p_FailedEvt);
}

__attribute__((noinline)) uint8_t DIAG_CopySectionFromMemoryToNoneVolatile(uint8_t p_Section, const uint8_t* p_Source,
                                                                           uint8_t p_RequestingTask,
                                                                           uint16_t p_EndingEvt) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!valid_id(p_Section)) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, 1);
    return 0;
  }
  const _DiagSection_t& s = section(p_Section);
  if (!p_Source || s.Length == 0u) {
    CORE_SetFault(&Fault__Diag_SaveSectionError, caller, uint32_t(p_Section) + 0x200u);
    return 0;
  }
  // Only the section's own Length bytes are taken from the source; a ring
  // record is padded with zeros to its size.
  const uint16_t handle = make_image(p_Section, p_Source, s.Length);
  if (!handle) {
    CORE_SetFault(&Fault__Diag_SaveSectionError, caller, uint32_t(p_Section) + 0x200u);
    return 0;
  }
  const uint8_t r = write_image(p_Section, handle, s.Length, p_RequestingTask, p_EndingEvt, p_EndingEvt,
                                &Fault__Diag_SaveSectionError, caller);
  MEM_ReleaseMemory(handle);
  return r;
}

__attribute__((noinline)) void DIAG_SaveSection(uint8_t p_Section) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!valid_id(p_Section)) {
    CORE_SetFault(&Fault__Diag_BadSectionId, caller, p_Section);
    return;
  }
  const _DiagSection_t& s = section(p_Section);
  const uint8_t* file = BIP_MemID ? MEM_GetMemoryBasePointer(BIP_MemID) : nullptr;
  const uint32_t file_size = BIP_MemID ? MEM_GetMemorySize(BIP_MemID) : 0u;
  const uint16_t part = BIP_MemSize[p_Section];
  if (!file || s.Length == 0u || part == 0u || !s.pWorkingMemory) {
    CORE_SetFault(&Fault__Diag_SaveSectionError, caller, uint32_t(p_Section) + 0x100u);
    return;
  }
  const uint16_t n = part < s.Length ? part : s.Length;
  if (uint64_t(BIP_MemOffset[p_Section]) + n > file_size) { // the part lies outside the file
    CORE_SetFault(&Fault__Diag_SaveSectionError, caller, uint32_t(p_Section) + 0x100u);
    return;
  }
  const uint16_t handle = make_image(p_Section, file + BIP_MemOffset[p_Section], n);
  uint8_t* image = handle ? MEM_GetMemoryBasePointer(handle) : nullptr;
  if (!image) {
    if (handle) MEM_ReleaseMemory(handle);
    CORE_SetFault(&Fault__Diag_SaveSectionError, caller, uint32_t(p_Section) + 0x200u);
    return;
  }
  // The stored secrets stay as they are, unless the tool wrote them
  // (CL_Secrets.h), over the whole section: a part shorter than the section
  // never blanks them.
  (void)SEC_KeepStoredSecrets(s.NVDataAddress, image, working(p_Section), s.Length);
  memcpy(working(p_Section), image, n);
  const uint16_t fram_length = s.MaxLength > s.Length ? s.MaxLength : s.Length;
  write_image(p_Section, handle, fram_length, STORAGE_Diagnostics().task_slot(), DIAG_SECTION_WRITTEN_EVENT,
              PROM_NO_EVENT, &Fault__Diag_SaveSectionError, caller);
  MEM_ReleaseMemory(handle);
}

uint8_t DIAG_CheckSectionWriting(uint8_t p_Section) {
  K_Task_Wait(10);
  if (!valid_id(p_Section) || !BIP_MemID) return 1;
  const _DiagSection_t& s = section(p_Section);
  const uint8_t* file = MEM_GetMemoryBasePointer(BIP_MemID);
  uint16_t n = s.Length < 32u ? s.Length : 32u;
  if (BIP_MemSize[p_Section] < n) n = BIP_MemSize[p_Section];
  if (!file || n == 0u || uint64_t(BIP_MemOffset[p_Section]) + n > MEM_GetMemorySize(BIP_MemID)) return 1;
  uint8_t back[32], expected[32];
  memcpy(expected, file + BIP_MemOffset[p_Section], n);
  if (s.pWorkingMemory) (void)SEC_KeepStoredSecrets(s.NVDataAddress, expected, working(p_Section), n);
  if (in_fram(s.NVDataAddress)) {
    if (PROM_ReadNVData(s.NVDataAddress, n, back) != 0) return 0;
  } else {
    uint16_t record = 0;
    const uint8_t ring = ring_of(p_Section, &record);
    const int32_t at = ring == DIAG_NO_RING ? -1 : newest_record(ring, record);
    if (at < 0) return 1;
    if (RING_ReadDirectData(ring, uint32_t(at), n, back) != 1u) return 0;
  }
  return memcmp(back, expected, n) == 0 ? 1 : 0;
}

// ------------------------------------------------------------ variables

int8_t DIAG_SearchMatchingSector(const void* p_Variable, uint32_t* p_NVAddress) {
  const uint8_t n = p_Variable ? find_section(p_Variable, 1) : 0;
  if (n && p_NVAddress)
    *p_NVAddress = section(n).NVDataAddress + uint32_t(reinterpret_cast<const uint8_t*>(p_Variable) - working(n));
  return int8_t(n);
}

__attribute__((noinline)) int8_t DIAG_SaveVariable(const void* p_Variable, uint16_t p_Length) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!p_Variable || p_Length == 0u) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, p_Variable ? 2 : 1);
    return 0;
  }
  return save(p_Variable, static_cast<const uint8_t*>(p_Variable), p_Length, caller);
}

__attribute__((noinline)) int8_t DIAG_SaveByteToAllMemories(uint8_t* p_Variable, uint8_t p_Value, uint8_t bAllChange) {
  return save_value<uint8_t>(p_Variable, p_Value, bAllChange, CALLER_ADDRESS());
}
__attribute__((noinline)) int8_t DIAG_SaveWordToAllMemories(uint16_t* p_Variable, uint16_t p_Value,
                                                            uint8_t bAllChange) {
  return save_value<uint16_t>(p_Variable, p_Value, bAllChange, CALLER_ADDRESS());
}
__attribute__((noinline)) int8_t DIAG_SaveDWordToAllMemories(uint32_t* p_Variable, uint32_t p_Value,
                                                             uint8_t bAllChange) {
  return save_value<uint32_t>(p_Variable, p_Value, bAllChange, CALLER_ADDRESS());
}
__attribute__((noinline)) int8_t DIAG_SaveFloatToAllMemories(float* p_Variable, float p_Value, uint8_t bAllChange) {
  return save_value<float>(p_Variable, p_Value, bAllChange, CALLER_ADDRESS());
}
int8_t DIAG_SaveByte(uint8_t* p_Variable, uint8_t p_Value) {
  return DIAG_SaveByteToAllMemories(p_Variable, p_Value, 1);
}
int8_t DIAG_SaveWord(uint16_t* p_Variable, uint16_t p_Value) {
  return DIAG_SaveWordToAllMemories(p_Variable, p_Value, 1);
}
int8_t DIAG_SaveDWord(uint32_t* p_Variable, uint32_t p_Value) {
  return DIAG_SaveDWordToAllMemories(p_Variable, p_Value, 1);
}
int8_t DIAG_SaveFloat(float* p_Variable, float p_Value) { return DIAG_SaveFloatToAllMemories(p_Variable, p_Value, 1); }

void DIAG_PostHeldVariableWrites(void) {
  K_Task_Lock();
  const bool go = !ISO_Application.Config_Data.ConfigurationFreezed && (g_held_count || g_held_sections);
  const uint16_t whole = go ? g_held_sections : 0u;
  if (go) {
    g_thawing = true;
    g_held_sections = 0;
  }
  K_Task_Unlock();
  if (!go) return;
  // Sections whose saves found the list full first, from RAM; the listed
  // saves after them (a value saved apart from its RAM keeps its bytes).
  for (uint8_t n = DIAG_SECTION_FIRST; n <= DIAG_SECTION_LAST; ++n)
    if (whole & (1u << n)) write_section_from_ram(n);
  for (;;) {
    K_Task_Lock();
    const bool any = g_held_count != 0u;
    HeldWrite w{};
    if (any) {
      w = g_held[0];
      memmove(&g_held[0], &g_held[1], sizeof g_held[0] * (g_held_count - 1u));
      --g_held_count;
    } else {
      g_thawing = false;
    }
    K_Task_Unlock();
    if (!any) return;
    if (DIAG_PostVariableWrite(w.offset, w.length <= kHeldInline ? w.bytes : w.ram, w.length) >= 0) continue;
    // No room now: it goes first again, the next cycle tries once more.
    K_Task_Lock();
    if (g_held_count < kHeldWrites) {
      memmove(&g_held[1], &g_held[0], sizeof g_held[0] * g_held_count);
      g_held[0] = w;
      ++g_held_count;
    } else {
      g_held_sections = uint16_t(g_held_sections | 1u << find_section(w.ram, w.length));
    }
    K_Task_Unlock();
    return;
  }
}

uint8_t DIAG_VariableWritesHeld(void) {
  K_Task_Lock();
  const bool held = pending();
  K_Task_Unlock();
  return held ? 1u : 0u;
}

__attribute__((noinline)) int8_t DIAG_LoadConfigurationDataToVariable(const void* p_Variable, uint16_t p_Length,
                                                                      void* p_Dest) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!p_Variable || p_Length == 0u || !p_Dest) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, !p_Variable ? 1 : p_Length == 0u ? 2 : 3);
    return 0;
  }
  const uint8_t n = find_section(p_Variable, p_Length);
  if (!n) {
    CORE_SetFault(&Fault__Diag_NoMatchingSection, caller, ptr_to_u32(p_Variable));
    return 0;
  }
  const _DiagSection_t& s = section(n);
  const uint32_t offset = uint32_t(static_cast<const uint8_t*>(p_Variable) - working(n));
  uint8_t* dest = static_cast<uint8_t*>(p_Dest);
  if (in_fram(s.NVDataAddress)) {
    DIAG_SettleSectionJournal();
    return PROM_ReadSerialFRAM(s.NVDataAddress + offset - NV_FRAM_BASE, p_Length, dest) == 0 ? int8_t(n) : 0;
  }
  uint16_t record = 0;
  const uint8_t ring = ring_of(n, &record);
  const int32_t at = ring == DIAG_NO_RING ? -1 : newest_record(ring, record);
  if (at < 0 || offset + p_Length > record) return 0;
  return RING_ReadDirectData(ring, uint32_t(at) + offset, p_Length, dest) == 1u ? int8_t(n) : 0;
}

int8_t DIAG_LoadVariable(void* p_Variable, uint16_t p_Length) {
  return DIAG_LoadConfigurationDataToVariable(p_Variable, p_Length, p_Variable);
}

int32_t DIAG_ReadConfigurationData(uint32_t p_NVAddress, uint16_t p_Length, uint8_t* p_Dest) {
  if (!p_Dest || p_Length == 0u) return -1;
  if (in_fram(p_NVAddress)) {
    DIAG_SettleSectionJournal();
    return PROM_ReadSerialFRAM(p_NVAddress - NV_FRAM_BASE, p_Length, p_Dest);
  }
  for (uint8_t n = DIAG_HW_SECTION; n < DIAG_FIRST_RING_SECTION + DIAG_SECTION_RINGS; ++n) {
    const _DiagSection_t& s = section(n);
    uint16_t record = 0;
    const uint8_t ring = ring_of(n, &record);
    if (ring == DIAG_NO_RING || p_NVAddress < s.NVDataAddress || p_NVAddress - s.NVDataAddress >= record) continue;
    if (n == DIAG_HW_SECTION && p_NVAddress != DIAG_FUNCTION_RING_ADDRESS) continue;
    const uint32_t offset = p_NVAddress - s.NVDataAddress;
    const int32_t at = newest_record(ring, record);
    if (at < 0 || offset + p_Length > record) return -1;
    if (RING_ReadDirectData(ring, uint32_t(at) + offset, p_Length, p_Dest) != 1u) return -1;
    if (is_function_ring(ring)) STORAGE_Hardware().retrieve_restore_data(p_Dest);
    return 0;
  }
  return -1;
}

uint8_t DIAG_IsFileAndEcuDataMatching(void) {
  if (!BIP_MemID) return 0;
  const uint8_t* file = MEM_GetMemoryBasePointer(BIP_MemID);
  const uint32_t at = BIP_MemOffset[1];
  if (!file || BIP_MemSize[1] < 56u || uint64_t(at) + 56u > MEM_GetMemorySize(BIP_MemID)) return 0;
  const uint8_t* f = file + at;
  const uint16_t customer = uint16_t(f[16] | f[17] << 8);
  const uint32_t serial = uint32_t(f[0]) | uint32_t(f[1]) << 8 | uint32_t(f[2]) << 16 | uint32_t(f[3]) << 24;
  char name[11];
  memcpy(name, f + 45, 10);
  name[10] = '\0';
  return BIP_IsFileAndEcuDataMatching(customer, serial, name, f[55]);
}

// ------------------------------------------------------------ configuration lock

uint8_t DIAG_WaitAccessToConfigurationData(uint8_t p_TimeMS) {
  return get_wait_resource(DIAG_CONFIG_RESOURCE, p_TimeMS, p_TimeMS ? K_WAIT : K_NO_WAIT);
}

void DIAG_ReleaseAccessToConfigurationData(void) { K_Resource_Release(DIAG_CONFIG_RESOURCE); }

void DIAG_ProtectConfigurationFromExternalWriting(uint8_t p_Active) {
  ResourceGuard lock(DIAG_CONFIG_RESOURCE, 0, K_NO_WAIT);
  if (lock.result == K_OK || lock.result == K_RESOURCE_OWNED) ISO_Application.Config_Data.WritingProtection = p_Active;
}

// ------------------------------------------------------------ virtual memory

uint8_t DIAG_ReadVirtualMemoryConfiguration(void* p_Base, uint32_t p_Size, uint8_t p_Task, uint16_t p_Event) {
  if (DIAG_VMemConfig || DIAG_VMemState != DIAG_CFG_IDLE || !p_Base) return 0;
  const uintptr_t base = reinterpret_cast<uintptr_t>(p_Base);
  uint32_t total = 0;
  for (uint8_t n = DIAG_SECTION_FIRST; n <= DIAG_SECTION_LAST; ++n) {
    const _DiagSection_t& s = section(n);
    if (!s.pWorkingMemory) continue;
    total += s.Length;
    // Every section must lie inside the mirrored structure.
    const uintptr_t a = reinterpret_cast<uintptr_t>(s.pWorkingMemory);
    if (s.Length && (a < base || a - base + s.Length > p_Size)) return 0;
  }
  if (p_Size < total) return 0;
  const uint16_t handle = MEM_AllocMemory(p_Size);
  if (!handle) return 0;
  DIAG_VMemConfig = handle;
  DIAG_VMemSource = static_cast<uint8_t*>(p_Base);
  DIAG_VMemCounter = 0;
  DIAG_VMemState = DIAG_CFG_READ;
  const bool notify = p_Task != 255u && p_Event != 255u;
  DIAG_VMemSlot = notify ? p_Task : 255;
  DIAG_VMemEvent = notify ? p_Event : 255;
  if (K_Event_Signal(0, STORAGE_Diagnostics().task_slot(), DIAG_VMEM_CONFIG) != K_OK) {
    free_mirror();
    return 0;
  }
  return 1;
}

uint8_t DIAG_WriteVirtualMemoryConfiguration(uint8_t p_ReleaseVMem, uint8_t p_Task, uint16_t p_Event) {
  if (!DIAG_VMemConfig || (DIAG_VMemState != DIAG_CFG_AVAILABLE && DIAG_VMemState != DIAG_CFG_UPDATED)) return 0;
  const DIAG_VMemMode before = DIAG_VMemState;
  DIAG_VMemCounter = 0;
  DIAG_VMemState = p_ReleaseVMem == 1u ? DIAG_CFG_WRITE_RELEASE : DIAG_CFG_WRITE;
  const bool notify = p_Task != 255u && p_Event != 255u;
  DIAG_VMemSlot = notify ? p_Task : 255;
  DIAG_VMemEvent = notify ? p_Event : 255;
  if (K_Event_Signal(0, STORAGE_Diagnostics().task_slot(), DIAG_VMEM_CONFIG) != K_OK) {
    DIAG_VMemState = before;
    return 0;
  }
  return 1;
}

void DIAG_ProcessVirtualMemoryEvent(void) {
  const bool reading = DIAG_VMemState == DIAG_CFG_READ;
  const bool writing = DIAG_VMemState == DIAG_CFG_WRITE || DIAG_VMemState == DIAG_CFG_WRITE_RELEASE;
  uint8_t* buffer = DIAG_VMemConfig ? MEM_GetMemoryBasePointer(DIAG_VMemConfig) : nullptr;
  if ((!reading && !writing) || !buffer) return;
  ++DIAG_VMemCounter;
  if (DIAG_VMemCounter <= DIAG_SECTION_LAST) {
    const uint8_t n = DIAG_VMemCounter;
    const _DiagSection_t& s = section(n);
    uint8_t started = 0;
    if (s.pWorkingMemory && s.Length > 0u) {
      uint8_t* mirror = buffer + (working(n) - DIAG_VMemSource);
      if (reading) {
        Printf("\r\n=> Section %u: Load NV parameters to memory", unsigned(n));
        started = DIAG_CopySectionFromNoneVolatileToMemory(n, mirror, STORAGE_Diagnostics().task_slot(),
                                                           DIAG_VMEM_CONFIG, DIAG_VMEM_READ_FAILED);
      } else {
        Printf("\r\n=> Section %u: Save memory to NV parameters", unsigned(n));
        started =
            DIAG_CopySectionFromMemoryToNoneVolatile(n, mirror, STORAGE_Diagnostics().task_slot(), DIAG_VMEM_CONFIG);
      }
    }
    // Nothing posted (no section, or nothing stored yet): go on at once.
    if (!started) K_Event_Signal(0, STORAGE_Diagnostics().task_slot(), DIAG_VMEM_CONFIG);
    return;
  }
  if (reading) {
    DIAG_VMemState = DIAG_CFG_AVAILABLE;
    signal_requester();
    return;
  }
  const bool release = DIAG_VMemState == DIAG_CFG_WRITE_RELEASE;
  DIAG_VMemState = DIAG_CFG_UPDATED;
  if (release) {
    MEM_ReleaseMemory(DIAG_VMemConfig);
    DIAG_VMemConfig = 0;
  }
  signal_requester();
  STORAGE_Diagnostics().force_apply_and_reset();
}

void DIAG_VirtualMemoryReadFailed(void) {
  if (DIAG_VMemState != DIAG_CFG_READ) return;
  // A mirror with a section missing is never offered: written back, it
  // would store what was not read into every section.
  Printf("\r\n*** Section %u: not read, configuration mirror dropped ***", unsigned(DIAG_VMemCounter));
  CORE_SetFault(&Fault__Diag_GetConfigError, DIAG_VMemCounter, 0x400u);
  const uint8_t slot = DIAG_VMemSlot;
  const uint16_t event = DIAG_VMemEvent;
  free_mirror(); // state IDLE: the requester finds no mirror available
  if (slot != 255u && event != 255u) K_Event_Signal(0, slot, event);
}

uint8_t DIAG_RemoveVirtualMemoryConfiguration(void) {
  const DIAG_VMemMode s = DIAG_VMemState;
  if (!DIAG_VMemConfig || (s != DIAG_CFG_IDLE && s != DIAG_CFG_AVAILABLE && s != DIAG_CFG_UPDATED)) return 0;
  free_mirror();
  return 1;
}

uint8_t* DIAG_GetPointerToVirtualMemoryConfiguration(void) {
  return DIAG_IsVirtualMemoryConfigurationAvailable() ? MEM_GetMemoryBasePointer(DIAG_VMemConfig) : nullptr;
}

uint8_t DIAG_IsVirtualMemoryConfigurationAvailable(void) {
  return DIAG_VMemConfig && (DIAG_VMemState == DIAG_CFG_AVAILABLE || DIAG_VMemState == DIAG_CFG_UPDATED);
}

// ------------------------------------------------------------ parameter numbers

namespace {
uint8_t type_size(uint8_t t) { return t == PARA_TYPE_BYTE ? 1 : t == PARA_TYPE_INTEGER ? 2 : 4; }
} // namespace

__attribute__((noinline)) void DIAG_TransferParameterNumber(uint8_t* p_Dest, const uint8_t* p_Source, uint8_t p_Type) {
  if (!p_Dest || !p_Source) {
    CORE_SetFault(&Fault__BadParameterInFctCall, CALLER_ADDRESS(), p_Dest ? 2 : 1);
    return;
  }
  memset(p_Dest, 0, 4);
  memcpy(p_Dest, p_Source, type_size(p_Type));
}

__attribute__((noinline)) void DIAG_WriteParameterNumber(const uint8_t* p_Source, uint8_t* p_Dest, uint8_t p_Type) {
  if (!p_Dest || !p_Source) {
    CORE_SetFault(&Fault__BadParameterInFctCall, CALLER_ADDRESS(), p_Source ? 2 : 1);
    return;
  }
  memcpy(p_Dest, p_Source, type_size(p_Type));
}
