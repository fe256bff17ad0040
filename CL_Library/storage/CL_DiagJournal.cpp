// Journal of whole-section writes to FRAM (CL_DiagJournal.h).
//
// A journalled write is two commands, posted in this order to the PROM
// task, which carries them out in order: (1) the new image, without its
// trailing zeros, appended to the journal ring; (2) the checked write
// (DIAG_CarryOutCheckedWrite, in the PROM task): (a) the marker (FRAM
// offset and length of the write, bytes journalled, their CRC-32, the
// hardware section's reference, the section's next check, its own seal)
// written to FRAM; (b) the section's bytes; (c) the reference; (d) the
// section's check word; (e) the marker cleared. A cut before (a) is done
// leaves no valid marker and the section untouched with its old check
// (old); a cut in (b)-(d) leaves the marker, and the next start writes the
// journalled image, the reference and the check again (new); a cut in (e)
// finds the marker torn, all written (new).
//
// The ring (definition at FRAM 0x9D0, serial-flash sectors 121-122) is
// registered the first time it is needed: at the first journalled write,
// or at a start that finds a valid marker. One write is open at a time:
// the claim is taken under the kernel's task lock; the ring is appended
// to only by the claim's holder, and the marker written only in the PROM
// task's turn of that holder's checked write, right behind its append. A
// variable save never waits for another task's write: while one is open
// its bytes are queued (under the task lock) and the claim's holder posts
// them as it releases the claim, behind its write.
//
// Variable saves are whole-or-nothing too: one is a checked write of the
// PROM task, four FRAM writes in a row, (1) a record holding the variable's
// new bytes, its FRAM offset and length, its section's next check and a
// seal to FRAM 0x800, (2) the variable's write, (3) the section's check
// word, (4) the record's magic word cleared. A cut before (1) is done
// leaves the variable old with its old check; a cut in (2) or (3) leaves
// the record, and the next start writes its bytes and the check again
// (new); a cut in (4) finds the record torn, all written. A variable longer
// than the record's room goes through the section journal instead (ring,
// then the checked write with its marker).
#include "CL_DiagJournal.h"

#include <stddef.h>
#include <string.h>

#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DiagCheck.h"
#include "CL_DiagSection.h"
#include "CL_CoreHooks.h" // CORE_SetFault
#include "Fault_Report.h"
#include "CL_Memory.h"
#include "CL_Prom.h"
#include "CL_Ring.h"
#include "CL_Secrets.h"
#include "cmx_kernel.h"
#include "device_secret.h"
#include "memory_map_board.h"

uint8_t DIAG_JournalRing = DIAG_NO_RING;

namespace {

constexpr uint32_t kMagic = 0x4C4E524Au; // "JRNL"
constexpr uint16_t kMarkerOffset = uint16_t(DIAG_JOURNAL_MARKER_ADDRESS - NV_FRAM_BASE);
constexpr uint8_t kFlagHwReference = 0x01u;
constexpr uint8_t kFlagCheck = 0x02u; // `check` is the next check of section `section`
// Commands of one journalled write: an erase and two pieces of the ring
// record, the checked write.
constexpr int8_t kCommandsOfAWrite = 4;
constexpr uint16_t kPollTicks = 10;
constexpr uint16_t kRoomPolls = 200;   // 2 s for the PROM queue to make room
constexpr uint16_t kUsablePolls = 500; // 5 s for a new ring's sectors to be erased

struct Marker {
  uint32_t magic;
  uint16_t offset; // FRAM offset of the section's copy
  uint16_t length; // bytes written there
  uint16_t data;   // bytes journalled; the rest of `length` is zeros
  uint8_t section; // the checked section written (0: none)
  uint8_t flags;   // kFlagHwReference, kFlagCheck
  uint32_t data_crc;
  uint32_t ref;   // the hardware section's CRC-32 reference
  uint32_t check; // the section's check once written
  uint32_t crc;   // the seal over the bytes above
};
static_assert(sizeof(Marker) == DIAG_JOURNAL_MARKER_SIZE, "marker layout");
static_assert(offsetof(Marker, crc) == 24u, "marker layout");

const uint8_t kCleared[DIAG_JOURNAL_MARKER_SIZE] = {};

// The record of the variable write in progress (FRAM 0x800).
constexpr uint32_t kVariableMagic = 0x5641524Cu; // "VARL"
constexpr uint16_t kVariableOffset = uint16_t(DIAG_VARIABLE_RECORD_ADDRESS - NV_FRAM_BASE);
struct VariableRecord {
  uint32_t magic;
  uint32_t crc;    // the seal over offset .. the `length` bytes
  uint16_t offset; // FRAM offset of the variable's copy
  uint16_t length;
  uint32_t check;  // the section's check once written
  uint8_t section; // the checked section written (0: none, no check)
  uint8_t reserved[3];
  uint8_t bytes[DIAG_VARIABLE_RECORD_BYTES];
};
constexpr uint16_t kVariableHead = uint16_t(offsetof(VariableRecord, bytes));
static_assert(sizeof(VariableRecord) == kVariableHead + DIAG_VARIABLE_RECORD_BYTES, "record layout");
static_assert(sizeof(VariableRecord) == DIAG_VARIABLE_RECORD_SIZE, "record layout");
static_assert(offsetof(VariableRecord, offset) == 8u, "record layout");
constexpr int8_t kCommandsOfAVariable = 1; // one checked write
// A variable save may run under its caller's settings lock: it waits one
// poll at most for room in the PROM queue, and without room its write
// waits in the queue below for the diagnostic task (never for its caller).
constexpr uint16_t kVariableRoomPolls = 1;

bool g_claimed;  // a write is open (or the start-up check runs); task lock
uint8_t g_owner; // the task that holds the claim
bool g_settled;  // the start-up check is done

// Variable writes taken while another task holds the claim (task lock).
constexpr uint8_t kWaitingWrites = 16;
constexpr uint8_t kInlineBytes = 4;
struct WaitingWrite {
  uint16_t offset;
  uint16_t length;
  uint8_t bytes[kInlineBytes]; // up to 4 bytes
  uint16_t handle;             // longer ones: a managed-memory copy
};
WaitingWrite g_waiting[kWaitingWrites];
uint8_t g_waiting_read, g_waiting_count;

// The marker and the record decide what a start writes into FRAM, the
// memory of stored secrets included: their checks are keyed (the device's
// seal), so that no one who can write FRAM bytes but holds no device
// secret can forge one.
uint32_t marker_crc(const Marker& m) {
  return device_secret_seal(DEVICE_SEAL_JOURNAL, reinterpret_cast<const uint8_t*>(&m), offsetof(Marker, crc));
}

uint32_t variable_crc(const VariableRecord& r) {
  return device_secret_seal(DEVICE_SEAL_VARIABLE, reinterpret_cast<const uint8_t*>(&r.offset),
                            uint32_t(kVariableHead - offsetof(VariableRecord, offset) + r.length));
}

// Whether a start may write [offset, offset + length) of FRAM from a record
// or the journal: never into the runtime's security records, nor into the
// records that decide a start's writes and the sections' checks themselves.
bool replay_allowed(uint16_t offset, uint32_t length) {
  const uint32_t first = NV_FRAM_BASE + offset;
  const uint64_t end = uint64_t(first) + length;
  const auto overlaps = [&](uint32_t lo, uint32_t size) { return first < uint64_t(lo) + size && lo < end; };
  return !overlaps(SECURITY_SETTINGS_FRAM_ADDR, SECURITY_SETTINGS_FRAM_SIZE) &&
         !overlaps(DIAG_VARIABLE_RECORD_ADDRESS, DIAG_VARIABLE_RECORD_SIZE) &&
         !overlaps(DIAG_CHECK_ADDRESS, DIAG_CHECK_WORD_SIZE * DIAG_CHECKED_SECTIONS) &&
         !overlaps(DIAG_JOURNAL_MARKER_ADDRESS, DIAG_JOURNAL_MARKER_SIZE);
}

void claim() {
  for (;;) {
    K_Task_Lock();
    const bool free = !g_claimed;
    g_claimed = true;
    if (free) g_owner = K_OS_Task_Slot_Get();
    K_Task_Unlock();
    if (free) return;
    K_Task_Wait(kPollTicks);
  }
}

bool open_claimed(uint8_t section, uint16_t offset, const uint8_t* image, uint16_t length);

// Posts a variable's write whole-or-nothing (the claim's holder only): one
// checked write, which the PROM task carries out with its record; a
// variable longer than the record's room goes through the section journal.
// True when its write was posted.
bool post_variable(uint16_t offset, const uint8_t* bytes, uint16_t length, uint16_t room_polls) {
  if (length > DIAG_VARIABLE_RECORD_BYTES) {
    const bool journalled = open_claimed(0, offset, bytes, length);
    return PROM_PostCheckedWrite(bytes, length, offset, journalled ? 1u : 0u, PROM_NO_TASK, PROM_NO_EVENT,
                                 PROM_NO_EVENT, DIAG_CONFIG_RESOURCE) == 1u;
  }
  for (uint16_t i = 0; i < room_polls && PROM_CommandInProgress > PROM_MAX_SIMULTANEOUS_COMMANDS - kCommandsOfAVariable;
       ++i)
    K_Task_Wait(kPollTicks);
  if (PROM_CommandInProgress > PROM_MAX_SIMULTANEOUS_COMMANDS - kCommandsOfAVariable) return false;
  return PROM_PostCheckedWrite(bytes, length, offset, 0, PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT,
                               DIAG_CONFIG_RESOURCE) == 1u;
}

// Whether the PROM queue has room for a variable's commands now.
bool room_for_variable() { return PROM_CommandInProgress <= PROM_MAX_SIMULTANEOUS_COMMANDS - kCommandsOfAVariable; }

// Posts a waiting variable write (the claim's holder, as it releases it).
void post_waiting(const WaitingWrite& w) {
  const uint8_t* bytes = w.handle ? MEM_GetMemoryBasePointer(w.handle) : w.bytes;
  const bool posted = bytes && post_variable(w.offset, bytes, w.length, kRoomPolls);
  if (w.handle) MEM_ReleaseMemory(w.handle);
  if (!posted) Printf("\r\n*** Variable at FRAM 0x%x not saved ***", unsigned(w.offset));
}

// Ends the claim after posting the variable writes taken meanwhile. With
// `wait` 0 (a variable save's caller, which may hold its settings lock) it
// posts them only while the PROM queue has room now; the rest stay queued
// for the diagnostic task (DIAG_PostWaitingVariableWrites).
void release(bool wait = true) {
  for (;;) {
    WaitingWrite w{};
    K_Task_Lock();
    const bool any = g_waiting_count != 0u && (wait || room_for_variable());
    if (any) {
      w = g_waiting[g_waiting_read];
      g_waiting_read = uint8_t((g_waiting_read + 1u) % kWaitingWrites);
      --g_waiting_count;
    } else {
      g_claimed = false;
    }
    K_Task_Unlock();
    if (!any) return;
    post_waiting(w);
  }
}

// Queues a variable write in the waiting list (task lock); false when the
// list is full. `handle`: the write's copy in managed memory (0: the bytes,
// at most kInlineBytes, are copied here).
bool queue_waiting(uint16_t offset, const uint8_t* bytes, uint16_t length, uint16_t handle) {
  if (g_waiting_count >= kWaitingWrites) return false;
  WaitingWrite& w = g_waiting[(g_waiting_read + g_waiting_count) % kWaitingWrites];
  w.offset = offset;
  w.length = length;
  w.handle = handle;
  if (!handle) memcpy(w.bytes, bytes, length);
  ++g_waiting_count;
  return true;
}

// A copy of `image` (FRAM offset `offset`) with the stored secrets blank
// (CL_Secrets.h), in managed memory at `*handle` (0: the image holds none).
// False when it holds some and no memory is free.
bool blank_copy(uint16_t offset, const uint8_t* image, uint16_t length, uint16_t* handle) {
  *handle = 0;
  uint8_t probe = 0;
  bool any = false;
  for (uint16_t i = 0; i < length && !any; ++i) any = SEC_BlankStoredSecrets(NV_FRAM_BASE + offset + i, &probe, 1) != 0;
  if (!any) return true;
  *handle = MEM_AllocMemory(length);
  uint8_t* copy = *handle ? MEM_GetMemoryBasePointer(*handle) : nullptr;
  if (!copy) {
    if (*handle) MEM_ReleaseMemory(*handle);
    *handle = 0;
    return false;
  }
  memcpy(copy, image, length);
  (void)SEC_BlankStoredSecrets(NV_FRAM_BASE + offset, copy, length);
  return true;
}

// Registers the ring when it is not yet; `wait_usable`: waits until a new
// ring's sectors are erased. True when the ring takes records.
bool ring_ready(bool wait_usable) {
  if (DIAG_JournalRing == DIAG_NO_RING)
    DIAG_JournalRing = RING_InitializeMemory(RING_MGT_IN_FRAM, DIAG_JOURNAL_RING_OFFSET, RING_EMPTY_CONFIG, 0,
                                             DIAG_JOURNAL_FIRST_SECTOR, DIAG_JOURNAL_SECTORS);
  if (DIAG_JournalRing == DIAG_NO_RING) return false;
  for (uint16_t i = 0; wait_usable && i < kUsablePolls && !RING_CheckIfBufferIsUseable(DIAG_JournalRing); ++i)
    K_Task_Wait(kPollTicks);
  return RING_CheckIfBufferIsUseable(DIAG_JournalRing) == 1u;
}

// Waits (bounded) until the PROM queue has room for `n` more commands.
void wait_for_room(int8_t n) {
  for (uint16_t i = 0; i < kRoomPolls && PROM_CommandInProgress > PROM_MAX_SIMULTANEOUS_COMMANDS - n; ++i)
    K_Task_Wait(kPollTicks);
}

// The stored secrets of `image` (FRAM offset `offset`) as they lie in FRAM:
// the journal holds them blank. False when FRAM was not readable.
bool keep_stored_secrets(uint16_t offset, uint8_t* image, uint16_t length) {
  uint16_t handle = 0;
  if (!blank_copy(offset, image, length, &handle)) return false;
  if (!handle) return true; // none in the image
  uint8_t* current = MEM_GetMemoryBasePointer(handle);
  const bool read = current && PROM_ReadNVData(NV_FRAM_BASE + offset, length, current) == 0;
  if (read) (void)SEC_KeepStoredSecrets(NV_FRAM_BASE + offset, image, current, length);
  MEM_ReleaseMemory(handle);
  return read;
}

// The form of `image` (FRAM offset `offset`) in the journal: with the
// stored secrets blank (`*handle`: its copy in managed memory, 0 when the
// image holds none and is journalled as it is), `*data` bytes without the
// trailing zeros and their CRC-32. False when no memory is free.
bool journal_form(uint16_t offset, const uint8_t* image, uint16_t length, uint16_t* handle, const uint8_t** form,
                  uint16_t* data, uint32_t* crc) {
  if (!blank_copy(offset, image, length, handle)) return false;
  *form = *handle ? MEM_GetMemoryBasePointer(*handle) : image;
  *data = length;
  while (*data > 1u && (*form)[*data - 1u] == 0u) --*data;
  *crc = CRC32_CalculateChecksum(*form, *data, 0);
  return true;
}

// Writes the journalled image of `m` again, with the reference and the
// section's check it names; true when done (or nothing can be done: the
// record is not there).
bool replay(const Marker& m) {
  const int32_t held = ring_ready(false) ? RING_GetDataSize(DIAG_JournalRing) : -1;
  const uint16_t handle = MEM_AllocMemory(m.length);
  uint8_t* image = handle ? MEM_GetMemoryBasePointer(handle) : nullptr;
  if (!image) {
    if (handle) MEM_ReleaseMemory(handle);
    return false; // tried again at the next start
  }
  bool done = true;
  if (held < int32_t(m.data) ||
      RING_ReadDirectData(DIAG_JournalRing, uint32_t(held - int32_t(m.data)), m.data, image) != 1u ||
      CRC32_CalculateChecksum(image, m.data, 0) != m.data_crc) {
    Printf("\r\n*** Section %u: journal of the last save unreadable ***", unsigned(m.section));
  } else {
    memset(image + m.data, 0, size_t(m.length - m.data));
    done = keep_stored_secrets(m.offset, image, m.length) &&
           PROM_WriteNVData(NV_FRAM_BASE + m.offset, m.length, image) == 0 &&
           (!(m.flags & kFlagHwReference) ||
            PROM_WriteNVData(DIAG_HW_SECTION_CRC_ADDRESS, 4, reinterpret_cast<const uint8_t*>(&m.ref)) == 0) &&
           (!(m.flags & kFlagCheck) || DIAG_WriteSectionCheck(m.section, m.check) == 1u);
    if (done) Printf("\r\n*** Section %u: last save completed from its journal ***", unsigned(m.section));
  }
  MEM_ReleaseMemory(handle);
  return done;
}

// Appends the image of a coming write to the journal ring (the claim's
// holder only); true when appended: its checked write may name it.
bool open_claimed(uint8_t section, uint16_t offset, const uint8_t* image, uint16_t length) {
  // The journal's flash opens to reads below the level of the stored
  // secrets: their bytes go there blank, and a replay leaves them as they
  // lie in FRAM (the section's own write carries them).
  uint16_t blanked = 0, data = 0;
  const uint8_t* journalled = nullptr;
  uint32_t crc = 0;
  if (!ring_ready(true) || !journal_form(offset, image, length, &blanked, &journalled, &data, &crc)) {
    Printf("\r\n*** Section %u: saved without its journal ***", unsigned(section));
    return false;
  }
  wait_for_room(kCommandsOfAWrite);
  const bool appended = RING_AppendDataUsingSignaling(DIAG_JournalRing, data, journalled, PROM_NO_TASK, PROM_NO_EVENT,
                                                      PROM_NO_EVENT, DIAG_CONFIG_RESOURCE) == 1u;
  if (blanked) MEM_ReleaseMemory(blanked);
  if (!appended) Printf("\r\n*** Section %u: saved without its journal ***", unsigned(section));
  return appended;
}

// The hardware section's copy is [offset, offset + length) whole: its
// reference follows its bytes.
bool hw_section_whole(uint16_t offset, uint16_t length) {
  const _DiagSection_t& s = ISO_Application.Config_Data.arSection[DIAG_HW_SECTION];
  return s.pWorkingMemory && s.NVDataAddress == NV_FRAM_BASE + offset && length >= s.Length && s.Length > 0u;
}

// The sealed record of a checked write of up to 128 bytes.
VariableRecord variable_record(uint16_t offset, const uint8_t* data, uint16_t length, uint8_t section, uint32_t check) {
  VariableRecord r{};
  r.magic = kVariableMagic;
  r.offset = offset;
  r.length = length;
  r.check = check;
  r.section = section;
  memcpy(r.bytes, data, length);
  r.crc = variable_crc(r);
  return r;
}

// The sealed marker of a journalled checked write; false when the journal's
// form could not be taken (no memory).
bool journal_marker(uint16_t offset, const uint8_t* data, uint16_t length, uint8_t section, uint32_t check, Marker* m) {
  uint16_t blanked = 0;
  const uint8_t* form = nullptr;
  *m = Marker{};
  if (!journal_form(offset, data, length, &blanked, &form, &m->data, &m->data_crc)) return false;
  if (blanked) MEM_ReleaseMemory(blanked);
  m->magic = kMagic;
  m->offset = offset;
  m->length = length;
  m->section = section;
  if (hw_section_whole(offset, length)) {
    m->flags = kFlagHwReference;
    m->ref = CRC32_CalculateChecksum(data, ISO_Application.Config_Data.arSection[DIAG_HW_SECTION].Length, 0);
  }
  if (section) m->flags = uint8_t(m->flags | kFlagCheck);
  m->check = check;
  m->crc = marker_crc(*m);
  return true;
}

// What a cut left (the claim's holder only): a journalled section write is
// completed, then a variable write. True when done (or nothing to do).
bool settle_claimed() {
  Marker m{};
  if (PROM_ReadNVData(DIAG_JOURNAL_MARKER_ADDRESS, sizeof m, reinterpret_cast<uint8_t*>(&m)) != 0)
    return false; // FRAM not readable now: asked again later
  // (The sections are not registered yet at a start's settling: the
  // section a record names is taken from its sealed bytes.)
  const bool marker = m.magic == kMagic && m.crc == marker_crc(m) && m.data > 0u && m.data <= m.length &&
                      (!(m.flags & kFlagCheck) || (m.section >= 1u && m.section <= DIAG_CHECKED_SECTIONS));
  if (marker && !replay_allowed(m.offset, m.length)) {
    Printf("\r\n*** Section journal: marker names protected memory, not replayed ***");
    if (PROM_WriteNVData(DIAG_JOURNAL_MARKER_ADDRESS, sizeof kCleared, kCleared) != 0) return false;
  } else if (marker && !(replay(m) && PROM_WriteNVData(DIAG_JOURNAL_MARKER_ADDRESS, sizeof kCleared, kCleared) == 0)) {
    return false;
  } else if (m.magic == kMagic && !marker) {
    Printf("\r\n*** Section journal: marker unreadable, not replayed ***");
  }
  VariableRecord r{};
  if (PROM_ReadNVData(DIAG_VARIABLE_RECORD_ADDRESS, sizeof r, reinterpret_cast<uint8_t*>(&r)) != 0) return false;
  if (r.magic != kVariableMagic) return true;
  if (r.length == 0u || r.length > DIAG_VARIABLE_RECORD_BYTES || r.crc != variable_crc(r) ||
      r.section > DIAG_CHECKED_SECTIONS) {
    Printf("\r\n*** Variable record unreadable ***");
  } else if (!replay_allowed(r.offset, r.length)) {
    Printf("\r\n*** Variable record names protected memory, not replayed ***");
  } else {
    if (PROM_WriteNVData(NV_FRAM_BASE + r.offset, r.length, r.bytes) != 0) return false;
    if (r.section && DIAG_WriteSectionCheck(r.section, r.check) != 1u) return false;
    Printf("\r\n*** Variable at FRAM 0x%x: last save completed from its record ***", unsigned(r.offset));
  }
  const uint32_t none = 0;
  return PROM_WriteNVData(DIAG_VARIABLE_RECORD_ADDRESS, 4, reinterpret_cast<const uint8_t*>(&none)) == 0;
}

} // namespace

uint8_t DIAG_OpenSectionJournal(uint8_t section, uint16_t offset, const uint8_t* image, uint16_t length) {
  DIAG_SettleSectionJournal(); // a marker left by a cut is dealt with before it is overwritten
  claim();
  return image && length && open_claimed(section, offset, image, length) ? 1u : 0u;
}

void DIAG_CloseSectionJournal(void) { release(); }

uint8_t DIAG_CarryOutCheckedWrite(uint16_t offset, const uint8_t* data, uint16_t length, uint8_t journalled) {
  const uint8_t n = DIAG_CheckedSectionOf(offset, length);
  uint32_t check = 0;
  const uint8_t next = n ? DIAG_NextSectionCheck(n, offset, data, length, &check) : DIAG_CHECK_NONE;
  const uint8_t named = next == DIAG_CHECK_GIVEN ? n : 0u; // the section whose check the record names
  // (1) the record or the marker: what a start completes after a cut.
  uint16_t guard = 0; // FRAM offset of the record or marker to clear, 0 none
  if (length <= DIAG_VARIABLE_RECORD_BYTES) {
    const VariableRecord r = variable_record(offset, data, length, named, check);
    if (PROM_WriteNVData(DIAG_VARIABLE_RECORD_ADDRESS, uint16_t(kVariableHead + length),
                         reinterpret_cast<const uint8_t*>(&r)) != 0)
      return 0; // nothing written: the old bytes and their check stay
    guard = kVariableOffset;
  } else if (journalled) {
    Marker m{};
    if (journal_marker(offset, data, length, named, check, &m) &&
        PROM_WriteNVData(DIAG_JOURNAL_MARKER_ADDRESS, sizeof m, reinterpret_cast<const uint8_t*>(&m)) == 0)
      guard = kMarkerOffset; // else written unprotected (the memory's fault tells)
  }
  // (2) the bytes, (3) the reference, (4) the check.
  const bool written = PROM_WriteNVData(NV_FRAM_BASE + offset, length, data) == 0;
  if (written && length > DIAG_VARIABLE_RECORD_BYTES && hw_section_whole(offset, length)) {
    const uint32_t ref =
        CRC32_CalculateChecksum(data, ISO_Application.Config_Data.arSection[DIAG_HW_SECTION].Length, 0);
    (void)PROM_WriteNVData(DIAG_HW_SECTION_CRC_ADDRESS, 4, reinterpret_cast<const uint8_t*>(&ref));
  }
  if (written && next == DIAG_CHECK_GIVEN) (void)DIAG_WriteSectionCheck(n, check);
  if (written && next == DIAG_CHECK_RENEW) (void)DIAG_RenewSectionCheck(n);
  // (5) the clearing, even when the write failed: a record or marker left
  // would make a later start write what never was. (The PROM task prints
  // nothing here: it holds the command's resource; a failed FRAM write
  // raises the memory's fault.)
  const uint32_t none = 0;
  if (guard == kVariableOffset)
    (void)PROM_WriteNVData(DIAG_VARIABLE_RECORD_ADDRESS, 4, reinterpret_cast<const uint8_t*>(&none));
  else if (guard == kMarkerOffset)
    (void)PROM_WriteNVData(DIAG_JOURNAL_MARKER_ADDRESS, sizeof kCleared, kCleared);
  return written ? 1u : 0u;
}

int8_t DIAG_PostVariableWrite(uint16_t offset, const uint8_t* bytes, uint16_t length) {
  if (!bytes || length == 0u) return -1;
  const uint8_t me = K_OS_Task_Slot_Get();
  // A longer variable is copied before the lock (managed memory takes it too).
  uint16_t handle = 0;
  if (length > kInlineBytes) {
    handle = MEM_AllocMemory(length);
    uint8_t* copy = handle ? MEM_GetMemoryBasePointer(handle) : nullptr;
    if (!copy) {
      if (handle) MEM_ReleaseMemory(handle);
      return -1;
    }
    memcpy(copy, bytes, length);
  }
  K_Task_Lock();
  const bool other = g_claimed && g_owner != me;
  const bool took = !g_claimed;
  const bool queued = other && queue_waiting(offset, bytes, length, handle);
  if (took) {
    g_claimed = true;
    g_owner = me;
  }
  K_Task_Unlock();
  if (queued) return 0;
  if (other) {
    if (handle) MEM_ReleaseMemory(handle);
    return -1;
  }
  if (took && !g_settled) g_settled = settle_claimed(); // once per start, before the first write
  // Room within one poll, else the write waits in the list (its caller
  // does not): the diagnostic task posts it once the queue has room. Behind
  // writes already waiting it waits too, so that saves land in their order.
  const bool fits_record = length <= DIAG_VARIABLE_RECORD_BYTES;
  for (uint16_t i = 0; i < kVariableRoomPolls && fits_record && g_waiting_count == 0u && !room_for_variable(); ++i)
    K_Task_Wait(kPollTicks);
  int8_t way = -1;
  K_Task_Lock();
  const bool behind = fits_record && (g_waiting_count != 0u || !room_for_variable());
  if (behind && queue_waiting(offset, bytes, length, handle)) way = 0;
  K_Task_Unlock();
  if (!behind || way < 0) {
    if (handle) MEM_ReleaseMemory(handle);
    if (!behind) way = post_variable(offset, bytes, length, 0) ? 1 : -1;
  }
  if (took) release(false);
  return way;
}

void DIAG_PostWaitingVariableWrites(void) {
  if (g_waiting_count == 0u || !DIAG_TryClaimSectionWrites()) return;
  release(); // the diagnostic task holds no settings lock: it waits for room
}

uint8_t DIAG_TryClaimSectionWrites(void) {
  K_Task_Lock();
  const bool free = !g_claimed;
  if (free) {
    g_claimed = true;
    g_owner = K_OS_Task_Slot_Get();
  }
  K_Task_Unlock();
  return free ? 1u : 0u;
}

void DIAG_ReleaseSectionWrites(void) { release(); }

void DIAG_WaitForSectionJournal(void) {
  if (!g_claimed || g_owner == K_OS_Task_Slot_Get()) return;
  claim();
  release();
}

void DIAG_SettleSectionJournal(void) {
  if (g_settled) return;
  claim();
  if (!g_settled) g_settled = settle_claimed();
  release();
}
