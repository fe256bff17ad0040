// Journal of whole-section writes to FRAM (CL_DiagJournal.h).
//
// A journalled write is four steps, posted in this order to the PROM task,
// which carries them out in order: (1) the new image, without its trailing
// zeros, appended to the journal ring; (2) the marker (FRAM offset and
// length of the write, bytes journalled, their CRC-32, the hardware
// section's reference, its own CRC-32) written to FRAM; (3) the caller's
// write of the section; (4) the marker cleared. A cut before (2) is done
// leaves no valid marker and the section untouched (old); a cut in (3)
// leaves the marker, and the next start writes the journalled image again
// (new); a cut in (4) finds the marker torn, the section written (new).
//
// The ring (definition at FRAM 0x9D0, serial-flash sectors 121-122) is
// registered the first time it is needed: at the first journalled write,
// or at a start that finds a valid marker. One write is open at a time:
// the claim is taken under the kernel's task lock; the marker and the
// ring are touched only by the claim's holder. A variable save waits while
// a write is open, so that it is posted behind the marker's clearing: it
// then lands after the section's write, and a later replay of the image
// cannot undo it. A variable save never waits for another task's write:
// while one is open its bytes are queued (under the task lock) and the
// claim's holder posts them as it releases the claim, behind the marker's
// clearing.
//
// Variable saves are whole-or-nothing too: one is three FRAM writes posted
// together by the claim's holder, (1) a record holding the variable's new
// bytes, its FRAM offset and length and a CRC-32 to FRAM 0x800, (2) the
// variable's write, (3) the record's magic word cleared. A cut before (1) is
// done leaves the variable old; a cut in (2) leaves the record, and the next
// start writes its bytes again (new); a cut in (3) finds the record torn,
// the variable written. A variable longer than the record's room goes
// through the section journal instead (ring, marker, write, clearing).
#include "CL_DiagJournal.h"

#include <stddef.h>
#include <string.h>

#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DiagCheck.h"
#include "CL_DiagSection.h"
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
// Commands of one journalled write: an erase and two pieces of the ring
// record, the marker, the section, the reference, the clearing.
constexpr int8_t kCommandsOfAWrite = 8; // and the sections' check tags (CL_DiagCheck.h)
constexpr uint16_t kPollTicks = 10;
constexpr uint16_t kRoomPolls = 200;   // 2 s for the PROM queue to make room
constexpr uint16_t kUsablePolls = 500; // 5 s for a new ring's sectors to be erased

struct Marker {
  uint32_t magic;
  uint16_t offset; // FRAM offset of the section's copy
  uint16_t length; // bytes written there
  uint16_t data;   // bytes journalled; the rest of `length` is zeros
  uint8_t section; //
  uint8_t flags;   // kFlagHwReference
  uint32_t data_crc;
  uint32_t ref; // the hardware section's CRC-32 reference
  uint32_t crc; // over the bytes above
};
static_assert(sizeof(Marker) == DIAG_JOURNAL_MARKER_SIZE, "marker layout");
static_assert(offsetof(Marker, crc) == 20u, "marker layout");

const uint8_t kCleared[DIAG_JOURNAL_MARKER_SIZE] = {};

// The record of the variable write in progress (FRAM 0x800).
constexpr uint32_t kVariableMagic = 0x5641524Cu; // "VARL"
constexpr uint16_t kVariableOffset = uint16_t(DIAG_VARIABLE_RECORD_ADDRESS - NV_FRAM_BASE);
struct VariableRecord {
  uint32_t magic;
  uint32_t crc;    // over offset, length and the `length` bytes
  uint16_t offset; // FRAM offset of the variable's copy
  uint16_t length;
  uint8_t bytes[DIAG_VARIABLE_RECORD_BYTES];
};
constexpr uint16_t kVariableHead = uint16_t(offsetof(VariableRecord, bytes));
static_assert(sizeof(VariableRecord) == kVariableHead + DIAG_VARIABLE_RECORD_BYTES, "record layout");
static_assert(sizeof(VariableRecord) == DIAG_VARIABLE_RECORD_SIZE, "record layout");
static_assert(offsetof(VariableRecord, offset) == 8u, "record layout");
constexpr int8_t kCommandsOfAVariable = 4; // with the section's check tag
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
  return device_secret_seal(DEVICE_SEAL_VARIABLE, reinterpret_cast<const uint8_t*>(&r.offset), uint32_t(4u + r.length));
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

bool open_claimed(uint8_t section, uint16_t offset, const uint8_t* image, uint16_t length, uint8_t hw_reference,
                  uint32_t ref);
bool close_claimed();

// Posts a variable's write whole-or-nothing (the claim's holder only): its
// record, the write, the record's clearing, as three commands in a row; a
// variable longer than the record's room goes through the section journal.
// True when its write was posted.
bool post_variable(uint16_t offset, const uint8_t* bytes, uint16_t length, uint16_t room_polls) {
  if (length > DIAG_VARIABLE_RECORD_BYTES) {
    const bool journalled = open_claimed(0, offset, bytes, length, 0, 0);
    const bool posted = PROM_WriteArrayToMemory(bytes, length, PROM_TYPE_FRAM, 0, offset, PROM_NO_TASK, PROM_NO_EVENT,
                                                PROM_NO_EVENT, DIAG_CONFIG_RESOURCE) == 1u;
    if (journalled) close_claimed();
    return posted;
  }
  for (uint16_t i = 0; i < room_polls && PROM_CommandInProgress > PROM_MAX_SIMULTANEOUS_COMMANDS - kCommandsOfAVariable;
       ++i)
    K_Task_Wait(kPollTicks);
  if (PROM_CommandInProgress > PROM_MAX_SIMULTANEOUS_COMMANDS - kCommandsOfAVariable ||
      !DIAG_MarkSectionsChanging(offset, length))
    return false;
  VariableRecord r{};
  r.magic = kVariableMagic;
  r.offset = offset;
  r.length = length;
  memcpy(r.bytes, bytes, length);
  r.crc = variable_crc(r);
  if (PROM_WriteArrayToMemory(reinterpret_cast<const uint8_t*>(&r), uint16_t(kVariableHead + length), PROM_TYPE_FRAM, 0,
                              kVariableOffset, PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT, DIAG_CONFIG_RESOURCE) != 1u)
    return false;
  const bool posted = PROM_WriteArrayToMemory(bytes, length, PROM_TYPE_FRAM, 0, offset, PROM_NO_TASK, PROM_NO_EVENT,
                                              PROM_NO_EVENT, DIAG_CONFIG_RESOURCE) == 1u;
  // Cleared even when the write was refused: the record then names a write
  // that never happened, which a start must not make.
  const uint32_t none = 0;
  if (PROM_WriteArrayToMemory(reinterpret_cast<const uint8_t*>(&none), 4, PROM_TYPE_FRAM, 0, kVariableOffset,
                              PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT, DIAG_CONFIG_RESOURCE) != 1u)
    Printf("\r\n*** Variable record at FRAM 0x%x not cleared ***", unsigned(kVariableOffset));
  return posted;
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

// Writes the journalled image of `m` again; true when done (or nothing
// can be done: the record is not there).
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
            PROM_WriteNVData(DIAG_HW_SECTION_CRC_ADDRESS, 4, reinterpret_cast<const uint8_t*>(&m.ref)) == 0);
    if (done) Printf("\r\n*** Section %u: last save completed from its journal ***", unsigned(m.section));
  }
  MEM_ReleaseMemory(handle);
  return done;
}

// Journals a write (the claim's holder only); true when journalled.
bool open_claimed(uint8_t section, uint16_t offset, const uint8_t* image, uint16_t length, uint8_t hw_reference,
                  uint32_t ref) {
  if (!ring_ready(true)) {
    Printf("\r\n*** Section %u: saved without its journal ***", unsigned(section));
    return false;
  }
  // The journal's flash opens to reads below the level of the stored
  // secrets: their bytes go there blank, and a replay leaves them as they
  // lie in FRAM (the section's own write carries them).
  uint16_t blanked = 0;
  if (!blank_copy(offset, image, length, &blanked)) {
    Printf("\r\n*** Section %u: saved without its journal ***", unsigned(section));
    return false;
  }
  const uint8_t* journalled = blanked ? MEM_GetMemoryBasePointer(blanked) : image;
  uint16_t data = length;
  while (data > 1u && journalled[data - 1u] == 0u) --data;
  Marker m{};
  m.magic = kMagic;
  m.offset = offset;
  m.length = length;
  m.data = data;
  m.section = section;
  m.flags = hw_reference ? kFlagHwReference : 0u;
  m.data_crc = CRC32_CalculateChecksum(journalled, data, 0);
  m.ref = ref;
  m.crc = marker_crc(m);
  wait_for_room(kCommandsOfAWrite);
  (void)DIAG_MarkSectionsChanging(offset, length); // its write follows even when this fails
  const bool appended = RING_AppendDataUsingSignaling(DIAG_JournalRing, data, journalled, PROM_NO_TASK, PROM_NO_EVENT,
                                                      PROM_NO_EVENT, DIAG_CONFIG_RESOURCE) == 1u;
  if (blanked) MEM_ReleaseMemory(blanked);
  if (!appended ||
      PROM_WriteArrayToMemory(reinterpret_cast<const uint8_t*>(&m), sizeof m, PROM_TYPE_FRAM, 0, kMarkerOffset,
                              PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT, DIAG_CONFIG_RESOURCE) != 1u) {
    Printf("\r\n*** Section %u: saved without its journal ***", unsigned(section));
    return false;
  }
  return true;
}

// Posts the marker's clearing (the claim's holder only). A marker left valid
// would write its image again at a later start, over the variable saves made
// since: the clearing waits (bounded) for room in the queue.
bool close_claimed() {
  bool posted = false;
  for (uint16_t i = 0; i < kRoomPolls && !posted; ++i) {
    posted = PROM_CommandInProgress < PROM_MAX_SIMULTANEOUS_COMMANDS &&
             PROM_WriteArrayToMemory(kCleared, sizeof kCleared, PROM_TYPE_FRAM, 0, kMarkerOffset, PROM_NO_TASK,
                                     PROM_NO_EVENT, PROM_NO_EVENT, DIAG_CONFIG_RESOURCE) == 1u;
    if (!posted) K_Task_Wait(kPollTicks);
  }
  if (!posted) Printf("\r\n*** Section journal: marker not cleared ***");
  return posted;
}

// What a cut left (the claim's holder only): a journalled section write is
// completed, then a variable write. True when done (or nothing to do).
bool settle_claimed() {
  Marker m{};
  if (PROM_ReadNVData(DIAG_JOURNAL_MARKER_ADDRESS, sizeof m, reinterpret_cast<uint8_t*>(&m)) != 0)
    return false; // FRAM not readable now: asked again later
  const bool marker = m.magic == kMagic && m.crc == marker_crc(m) && m.data > 0u && m.data <= m.length;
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
  if (r.length == 0u || r.length > DIAG_VARIABLE_RECORD_BYTES || r.crc != variable_crc(r)) {
    Printf("\r\n*** Variable record unreadable ***");
  } else if (!replay_allowed(r.offset, r.length)) {
    Printf("\r\n*** Variable record names protected memory, not replayed ***");
  } else {
    if (PROM_WriteNVData(NV_FRAM_BASE + r.offset, r.length, r.bytes) != 0) return false;
    Printf("\r\n*** Variable at FRAM 0x%x: last save completed from its record ***", unsigned(r.offset));
  }
  const uint32_t none = 0;
  return PROM_WriteNVData(DIAG_VARIABLE_RECORD_ADDRESS, 4, reinterpret_cast<const uint8_t*>(&none)) == 0;
}

} // namespace

uint8_t DIAG_OpenSectionJournal(uint8_t section, uint16_t offset, const uint8_t* image, uint16_t length,
                                uint8_t hw_reference, uint32_t ref) {
  if (!image || length == 0u) return 0;
  DIAG_SettleSectionJournal(); // a marker left by a cut is dealt with before it is overwritten
  claim();
  if (open_claimed(section, offset, image, length, hw_reference, ref)) return 1;
  release();
  return 0;
}

void DIAG_CloseSectionJournal(void) {
  close_claimed();
  release();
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
