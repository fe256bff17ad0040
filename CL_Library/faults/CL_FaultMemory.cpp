// Fault memory, fault task and fault file (CL_FaultMemory.h).
//
// Kernel objects: task "FAULT" (FAULT_Slot, priority 174, started by main
// from the board task table), its cyclic timer 10 on event 2 (100 ms), the
// task lock with interrupts off around the clear and the KWP read of the
// image, the task lock around the claim that serialises the writes of the
// two FRAM copies, the PROM service's synchronous FRAM access (resource 14)
// and the event ring (ring service, resource 9). Registers: the image's vector
// table word 7 (application checksum), analog channel 13 (supply).
#include "CL_FaultMemory.h"

#include <string.h>

#include "CL_Alarm.h"
#include "CL_AppIdentity.h"
#include "CL_Prom.h"
#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_FaultsHooks.h"
#include "CL_Ring.h"
#include "CL_Section.h"
#include "CL_Service.h"
#include "adc.h"
#include "backup_reg.h"
#include "board_hooks.h" // backup_application_context
#include "cmx_kernel.h"
#include "memory_map_board.h"
#include "ptr32.h"
#include "time_base.h"

Fault_Entries Faults;
const Fault_Instance* FaultsEntryLink[NUMBER_OF_FAULT_ENTRIES];
char FAULT_Name[NUMBER_OF_FAULT_ENTRIES][FAULT_NAME_SIZE];
uint32_t StartupCounter;
uint8_t StartupCounterCRC;
uint32_t AppCRC;
uint8_t Fault_FRAM_Access;
uint8_t Fault_Flash_Access;
uint8_t Fault_RingBuffer = RING_NO_RING;
uint32_t Fault_Time;
uint32_t Fault_TimeStamp;
uint8_t Fault_TimeFlags;
uint16_t Fault_NeedResyncFirst;
uint16_t Fault_NeedResyncLast;
Fault_Header Fault_HeaderFile;
uint32_t Fault_LastPosition;
uint8_t FAULT_Slot;

namespace {

constexpr uint32_t kNoWeight = 0xFFFFu;
constexpr uint8_t kRingConfig = RING_SPLIT_DATA;
constexpr uint16_t kCopyAt[2] = {FAULT_FRAM_COPY_A, FAULT_FRAM_COPY_B};
bool g_changed;    // the image differs from the FRAM
uint8_t g_newest;  // the copy holding the newest records
uint16_t g_seq;    // its sequence number
bool g_copy_claim; // a copy is being written (task lock)
uint16_t g_supply;
uint32_t g_cycles;

Fault_Entry& entry(uint8_t i) { return Faults.Entries[i]; }
uint16_t entries_crc(const Fault_Entries& f) {
  return CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(f.Entries), FAULT_ENTRIES_BYTES, 0);
}
uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
bool date_valid() { return (Fault_TimeFlags & 1u) != 0u; }

// ---- the two FRAM copies
struct CopyClaim {
  CopyClaim() {
    for (;;) {
      K_Task_Lock();
      const bool free = !g_copy_claim;
      g_copy_claim = true;
      K_Task_Unlock();
      if (free) return;
      K_Task_Wait(1);
    }
  }
  ~CopyClaim() { g_copy_claim = false; }
  CopyClaim(const CopyClaim&) = delete;
  CopyClaim& operator=(const CopyClaim&) = delete;
};

uint8_t tag_crc(const uint8_t* seq) { return CRC8_CalculateChecksum(seq, 2, 0); }

// Writes `f` (entries and checksum) over the older copy with the next
// sequence number; under the claim. True when written.
bool write_copy(const Fault_Entries& f) {
  uint8_t buf[FAULT_COPY_BYTES];
  memcpy(buf, &f, FAULT_MEMORY_BYTES);
  const uint16_t seq = uint16_t(g_seq + 1u);
  buf[FAULT_MEMORY_BYTES] = uint8_t(seq);
  buf[FAULT_MEMORY_BYTES + 1u] = uint8_t(seq >> 8);
  buf[FAULT_MEMORY_BYTES + 2u] = tag_crc(buf + FAULT_MEMORY_BYTES);
  const uint8_t target = uint8_t(g_newest ^ 1u);
  if (PROM_WriteSerialFRAM(kCopyAt[target], FAULT_COPY_BYTES, buf) != 0) return false;
  g_newest = target;
  g_seq = seq;
  return true;
}

// Reads both copies; the valid one of the higher sequence number (the
// first on a tie: an image written before there were two copies) into
// `out`. False when neither is valid or the FRAM cannot be read.
bool read_copies(Fault_Entries* out, bool* read_error) {
  bool found = false;
  *read_error = false;
  for (uint8_t c = 0; c < 2; ++c) {
    uint8_t buf[FAULT_COPY_BYTES];
    if (PROM_ReadSerialFRAM(kCopyAt[c], FAULT_COPY_BYTES, buf) != 0) {
      *read_error = true;
      continue;
    }
    Fault_Entries f{};
    memcpy(&f, buf, FAULT_MEMORY_BYTES);
    if (entries_crc(f) != f.Checksum) continue;
    const uint8_t* tag = buf + FAULT_MEMORY_BYTES;
    const uint16_t seq = tag_crc(tag) == tag[2] ? uint16_t(tag[0] | tag[1] << 8) : 0u;
    if (found && int16_t(uint16_t(seq - g_seq)) <= 0) continue;
    found = true;
    *out = f;
    g_newest = c;
    g_seq = seq;
  }
  return found;
}

uint8_t weight_for(const Fault_Parameters* p, uint8_t status) {
  const uint8_t s = p->Severity;
  switch (status) {
  case FAULT_ENTRY_SET:
  case FAULT_ENTRY_RESTORED:
    return uint8_t((s & 0xE0u) >> 2);
  case FAULT_ENTRY_SET_AND_RESET:
    return uint8_t((s & 0x1Cu) << 1);
  default:
    return uint8_t((s >> 2) & 7u);
  }
}

int8_t first_empty() {
  for (uint8_t i = 0; i < NUMBER_OF_FAULT_ENTRIES; ++i)
    if (entry(i).ID == 0u) return int8_t(i);
  return -1;
}

// The entry of lowest weight when it weighs less than `limit`; -1 otherwise.
int8_t evictable(uint8_t limit) {
  const uint32_t r = Fault_GetLowestPrioValueAndIndex_I();
  if ((r & 0xFFFFu) == kNoWeight || (r & 0xFFFFu) >= limit) return -1;
  return int8_t((r >> 16) & 0xFFu);
}

void fill_fresh(uint8_t i, const Fault_Instance* f, uint8_t status, bool evicted, bool env) {
  Fault_Entry& e = entry(i);
  const uint32_t now = time_ms();
  Fault_UpdateFaultNameBuffer(f, i);
  e.ID = f->pParameters->ID;
  e.Version = FAULT_VERSION;
  e.StartupCounter = StartupCounter;
  e.Occurence = 1;
  e.TimeStampFirst = e.TimeStampLast = now;
  e.TimeFirst = e.TimeLast = Fault_Time;
  e.TimeFlags = uint8_t(Fault_TimeFlags * 5u);
  if (env) {
    e.Env1 = f->pValue->Env1;
    e.Env2 = f->pValue->Env2;
  }
  e.SupplyVoltage = g_supply;
  e.Status = status;
  const uint16_t bit = uint16_t(1u << i);
  Fault_NeedResyncFirst &= uint16_t(~bit);
  Fault_NeedResyncLast &= uint16_t(~bit);
  if (!date_valid()) {
    Fault_NeedResyncLast |= bit;
    if (!evicted) Fault_NeedResyncFirst |= bit;
  }
  FaultsEntryLink[i] = f;
  if (evicted) {
    e.Occurence = f->pValue->Occurence;
    e.TimeStampFirst = e.TimeFirst = 0;
  }
}

void update_last(uint8_t i, const Fault_Instance* f, bool env) {
  Fault_Entry& e = entry(i);
  if (e.Occurence < 255u) ++e.Occurence;
  e.StartupCounter = StartupCounter;
  e.TimeStampLast = time_ms();
  e.TimeLast = Fault_Time;
  e.TimeFlags = uint8_t((e.TimeFlags & 0x03u) | (Fault_TimeFlags << 2));
  e.SupplyVoltage = g_supply;
  if (env) {
    e.Env1 = f->pValue->Env1;
    e.Env2 = f->pValue->Env2;
  }
  if (!date_valid()) Fault_NeedResyncLast |= uint16_t(1u << i);
}

void apply_set(const Fault_Instance* f) {
  const uint16_t id = f->pParameters->ID;
  for (uint8_t i = 0; i < NUMBER_OF_FAULT_ENTRIES && entry(i).ID != 0u; ++i) {
    Fault_Entry& e = entry(i);
    if (e.ID != id || e.Status == FAULT_ENTRY_RESET_RECORD) continue;
    e.Status = FAULT_ENTRY_SET;
    update_last(i, f, true);
    g_changed = true;
    return;
  }
  int8_t target = first_empty();
  bool evicted = false;
  if (target < 0) {
    target = evictable(weight_for(f->pParameters, FAULT_ENTRY_SET));
    evicted = target >= 0;
  }
  if (target < 0) return; // only logged
  fill_fresh(uint8_t(target), f, FAULT_ENTRY_SET, evicted, true);
  g_changed = true;
}

void apply_reset(const Fault_Instance* f) {
  const uint16_t id = f->pParameters->ID;
  bool had = false, reset_record = false;
  int8_t free_slot = -1;
  for (uint8_t i = 0; i < NUMBER_OF_FAULT_ENTRIES; ++i) {
    Fault_Entry& e = entry(i);
    if (e.ID == 0u) {
      if (!reset_record) free_slot = int8_t(i);
      break;
    }
    if (e.ID != id) continue;
    if (e.Status == FAULT_ENTRY_SET || e.Status == FAULT_ENTRY_RESTORED) {
      e.Status = FAULT_ENTRY_SET_AND_RESET;
      had = true;
      g_changed = true;
    } else if (e.Status == FAULT_ENTRY_RESET_RECORD) {
      update_last(i, f, false);
      reset_record = true;
      g_changed = true;
    } else if (e.Status == FAULT_ENTRY_SET_AND_RESET) {
      Printf("\r\n*** Fault - already SETFAULT RESET... ***");
      had = true;
    }
  }
  if (!had) {
    int8_t t = first_empty();
    if (t < 0) t = evictable(weight_for(f->pParameters, FAULT_ENTRY_SET_AND_RESET));
    if (t >= 0) {
      Fault_Entry& e = entry(uint8_t(t));
      Fault_UpdateFaultNameBuffer(f, uint8_t(t));
      e.ID = id;
      e.Version = FAULT_VERSION;
      e.Status = FAULT_ENTRY_SET_AND_RESET;
      e.StartupCounter = 0;
      e.Occurence = f->pValue->Occurence;
      e.TimeFirst = e.TimeStampFirst = e.TimeLast = e.TimeStampLast = 0;
      e.TimeFlags = 0;
      e.SupplyVoltage = g_supply;
      FaultsEntryLink[t] = f;
      g_changed = true;
    }
  }
  if (reset_record) return;
  int8_t t = free_slot;
  bool evicted = false;
  if (t < 0) {
    t = evictable(weight_for(f->pParameters, FAULT_ENTRY_RESET_RECORD));
    evicted = t >= 0;
  }
  if (t < 0) return;
  const uint8_t old_flags = entry(uint8_t(t)).TimeFlags;
  fill_fresh(uint8_t(t), f, FAULT_ENTRY_RESET_RECORD, evicted, false);
  if (evicted) entry(uint8_t(t)).TimeFlags = uint8_t(old_flags & 0xC0u);
  g_changed = true;
}

// Records of transitions logged before the event ring existed (or could
// take records), handed to the ring once it can, in order (fault task only).
constexpr uint8_t kEarlyRecords = 8;
Fault_Entry_Ring g_early[kEarlyRecords];
uint8_t g_early_count;

bool ring_takes_records() { return Fault_Flash_Access && RING_CheckIfBufferIsUseable(Fault_RingBuffer); }

void log_transition(const Fault_Instance* f, uint8_t state) {
  const Fault_Parameters* p = f->pParameters;
  const bool direct = ring_takes_records() && g_early_count == 0;
  if (direct || g_early_count < kEarlyRecords) {
    Fault_Entry_Ring r{};
    r.ID = p->ID;
    r.Version = FAULT_VERSION;
    r.TimeFlags = Fault_TimeFlags;
    r.Time = Fault_Time;
    r.TimeStamp = time_ms();
    r.AppCRC = AppCRC;
    r.Env1 = f->pValue->Env1;
    r.Env2 = f->pValue->Env2;
    r.StartupCounter = StartupCounter;
    r.SupplyVoltage = g_supply;
    r.Status = state;
    r.Checksum = CRC8_CalculateChecksum(reinterpret_cast<const uint8_t*>(&r), 36, 0);
    if (direct)
      RING_AppendData(Fault_RingBuffer, sizeof r, reinterpret_cast<const uint8_t*>(&r));
    else
      g_early[g_early_count++] = r;
  }
  Printf("\r\n*** Fault %s %u: %u 0x%x 0x%x ***", p->Name ? p->Name : "", unsigned(p->ID), unsigned(state),
         unsigned(f->pValue->Env1), unsigned(f->pValue->Env2));
}

void redate() {
  if ((Fault_NeedResyncFirst == 0u && Fault_NeedResyncLast == 0u) || !date_valid()) return;
  const uint32_t base = Fault_Time - Fault_TimeStamp / 1000u;
  for (uint8_t i = 0; i < NUMBER_OF_FAULT_ENTRIES; ++i) {
    Fault_Entry& e = entry(i);
    if (Fault_NeedResyncFirst & (1u << i)) {
      e.TimeFirst = base + e.TimeStampFirst / 1000u;
      e.TimeFlags = uint8_t((e.TimeFlags & 0x0Cu) + Fault_TimeFlags);
    }
    if (Fault_NeedResyncLast & (1u << i)) {
      e.TimeLast = base + e.TimeStampLast / 1000u;
      e.TimeFlags = uint8_t((e.TimeFlags & 0xF3u) | (Fault_TimeFlags << 2));
    }
  }
  Fault_NeedResyncFirst = Fault_NeedResyncLast = 0;
  g_changed = true;
}

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

} // namespace

uint32_t Fault_MakeTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second) {
  // As the standard library's mktime would normalise the date: month 0 is
  // January, day 0 the last day of the month before.
  const int64_t y = year > 1900u ? int64_t(year) : 1900;
  const int64_t m = month ? int64_t(month) - 1 : 0; // 0-based, may carry into years
  const int64_t days = days_from_civil(y + m / 12, m % 12 + 1, 1) + int64_t(day) - 1;
  const int64_t t = days * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + int64_t(second);
  return t < 0 || t > int64_t(0xFFFFFFFFu) ? 0u : uint32_t(t);
}

void Fault_CalculateDate(void) {
  K_Task_Lock();
  const DateTime& d = ISO_Application.Time;
  Fault_TimeFlags = uint8_t(((d.is_utc & 1u) << 1) + ((d.sync >> 1) & 1u));
  Fault_Time = Fault_MakeTime(d.year, d.month, d.day, d.hour, d.minute, d.second);
  Fault_TimeStamp = time_ms();
  K_Task_Unlock();
}

void Fault_UpdateFaultNameBuffer(const Fault_Instance* p_Fault, uint8_t p_Index) {
  if (p_Index >= NUMBER_OF_FAULT_ENTRIES) return;
  char* n = FAULT_Name[p_Index];
  memset(n, 0, FAULT_NAME_SIZE);
  if (p_Fault && p_Fault->pParameters && p_Fault->pParameters->Name)
    strncpy(n, p_Fault->pParameters->Name, FAULT_NAME_SIZE - 1u);
}

// Of two entries of the lowest weight the older gives way: the one whose
// last occurrence came in the earlier start (StartupCounter), then earlier
// in that start (TimeStampLast); the first entry on a full tie.
uint32_t Fault_GetLowestPrioValueAndIndex_I(void) {
  uint32_t best = kNoWeight, index = 0;
  auto older = [](const Fault_Entry& a, const Fault_Entry& b) {
    return a.StartupCounter != b.StartupCounter ? a.StartupCounter < b.StartupCounter
                                                : a.TimeStampLast < b.TimeStampLast;
  };
  for (uint8_t i = 0; i < NUMBER_OF_FAULT_ENTRIES; ++i) {
    const Fault_Entry& e = entry(i);
    const Fault_Instance* f = FaultsEntryLink[i];
    if (e.ID == 0u || !f || !f->pParameters) continue;
    const uint32_t w = weight_for(f->pParameters, e.Status);
    if (w < best || (w == best && older(e, entry(uint8_t(index))))) best = w, index = i;
  }
  return best | index << 16;
}

void Fault_InitFaultMemory(void) {
  if (Fault_FRAM_Access) return;
  uint8_t counter[4], crc = 0;
  if (PROM_ReadSerialFRAM(FAULT_FRAM_COUNTER, 4, counter) != 0 ||
      PROM_ReadSerialFRAM(FAULT_FRAM_COUNTER_CRC, 1, &crc) != 0) {
    Printf("\r\n*** Fault InitStartupCounter - FRAM Read Access ERROR ***");
    return;
  }
  Fault_FRAM_Access = 1;
  if (CRC8_CalculateChecksum(counter, 4, 0) == crc) {
    StartupCounter = read_u32(counter) + 1u;
  } else {
    StartupCounter = 1;
    Printf("\r\n*** Fault InitStartupCounter - Bad CRC ***");
  }
  StartupCounterCRC = CRC8_CalculateChecksum(reinterpret_cast<const uint8_t*>(&StartupCounter), 4, 0);
  if (PROM_WriteSerialFRAM(FAULT_FRAM_COUNTER, 4, reinterpret_cast<const uint8_t*>(&StartupCounter)) != 0 ||
      PROM_WriteSerialFRAM(FAULT_FRAM_COUNTER_CRC, 1, &StartupCounterCRC) != 0)
    Printf("\r\n*** Fault InitStartupCounter - FRAM Write Access ERROR ***");

  Fault_Entries stored{};
  bool read_error = false;
  const bool have_copy = read_copies(&stored, &read_error);

  uint8_t stored_app[4];
  if (PROM_ReadSerialFRAM(FAULT_FRAM_APP_CRC, 4, stored_app) != 0) {
    Printf("\r\n*** Fault InitStartupCounter - FRAM Read Access ERROR CRC App ***");
  } else {
    AppCRC = *u32_to_ptr<const volatile uint32_t>(APP_IMAGE_CRC_SLOT_ADDR);
    if (read_u32(stored_app) != AppCRC) {
      if (Fault_ClearFaultMemory() == 0u &&
          PROM_WriteSerialFRAM(FAULT_FRAM_APP_CRC, 4, reinterpret_cast<const uint8_t*>(&AppCRC)) != 0)
        Printf("\r\n*** Fault InitStartupCounter - FRAM Write Access ERROR CRC***");
      return; // a new image starts with an empty memory
    }
  }

  if (read_error) Printf("\r\n*** Fault Read Fault Memory - FRAM Read Access ERROR ***");
  if (!have_copy) {
    // Neither copy is valid: the memory starts empty; the next write goes
    // to the second copy, the first keeps its bytes.
    if (!read_error) Printf("\r\n*** Fault - Checksum from FRAM is CORRUPTED ***");
    g_newest = 0;
    return;
  }
  if (Faults.Entries[0].ID == 0u && stored.Entries[0].ID != 0u) Faults = stored;
  for (uint8_t i = 0; i < NUMBER_OF_FAULT_ENTRIES; ++i) {
    Fault_Entry& e = entry(i);
    FaultsEntryLink[i] = nullptr;
    if (e.ID == 0u) continue;
    for (uint16_t k = 0; k < NumberOfFaults; ++k) {
      const Fault_Instance* f = Fault_Dict[k];
      if (f && f->pParameters && f->pParameters->ID == e.ID) {
        FaultsEntryLink[i] = f;
        Fault_UpdateFaultNameBuffer(f, i);
        break;
      }
    }
    if (e.Status == FAULT_ENTRY_SET || e.Status == FAULT_ENTRY_RESTORED) {
      e.Status = FAULT_ENTRY_RESTORED;
      if (FaultsEntryLink[i] && FaultsEntryLink[i]->pValue) FaultsEntryLink[i]->pValue->Status = 3;
    }
  }
  Faults.Checksum = entries_crc(Faults);
}

// Both copies become empty, the newer first: a cut in between leaves the
// cleared copy as the newest. The re-dating masks go with the records (a
// later valid date must not write times into empty entries).
uint8_t Fault_ClearFaultMemory(void) {
  CopyClaim claim;
  {
    IrqTaskSection section;
    memset(&Faults, 0, sizeof Faults);
    Fault_NeedResyncFirst = Fault_NeedResyncLast = 0;
  }
  static const Fault_Entries empty{}; // zero entries; 0 is the CRC-16 of 360 zero bytes
  const bool ok = write_copy(empty) && write_copy(empty);
  if (ok) g_changed = false;
  return ok ? 0u : 1u;
}

uint8_t Fault_DefineMemoryAccess(void) {
  Fault_RingBuffer = RING_InitializeMemory(RING_MGT_IN_FRAM, FAULT_RING_OFFSET, kRingConfig, 0, FAULT_RING_FIRST_SECTOR,
                                           FAULT_RING_SECTORS);
  return Fault_RingBuffer != RING_NO_RING ? 1u : 0u;
}

void Fault_ProcessTask(void) {
  SERVICE_SetReady(SERVICE_FAULT_READY);
  K_Timer_Create(FAULT_TIMER, 0, FAULT_Slot, FAULT_TIMER_EVENT);
  K_I_Cyclic_Common(FAULT_TIMER, 1, 100, 3);
  for (;;) {
    if (!(K_Event_Wait(0x0001u | FAULT_TIMER_EVENT, 0, K_EVENT_CLEAR_MATCH) & FAULT_TIMER_EVENT)) continue;
    FAULTS_Tracker().timer_stats(FAULT_TIMER);
    if (g_cycles % 10u == 0u) Fault_CalculateDate();
    g_supply = uint16_t(get_adc(FAULT_SUPPLY_CHANNEL));
    const Fault_Instance* f = nullptr;
    uint8_t state = 0;
    while (Fault_GetNextTransition(&f, &state)) {
      if (!f || !f->pParameters || !f->pValue) continue;
      if (state)
        apply_set(f);
      else
        apply_reset(f);
      log_transition(f, state);
    }
    redate();
    if (g_changed) {
      Faults.Checksum = entries_crc(Faults);
      if (Fault_FRAM_Access) {
        CopyClaim claim;
        Fault_Entries image;
        {
          IrqTaskSection section; // a clear may have emptied the image meanwhile
          image = Faults;
        }
        if (write_copy(image))
          g_changed = false;
        else
          Printf("\r\n*** Fault Memory- FRAM WRITE ACCESS ERRROR ***");
      }
    }
    if (ISO_Application.Global_State >= GLOBAL_STATE_TERMINAL_CONNECTED) Fault_DrainAlarmQueue();
    ALARM_ProcessRequests(); // alarm requests queued while resource 16 was busy or interrupts were off
    if (!Fault_Flash_Access && SERVICE_IsReady(SERVICE_PROM_READY) && SERVICE_IsReady(SERVICE_RINGMEM_READY) &&
        Fault_DefineMemoryAccess())
      Fault_Flash_Access = 1;
    if (g_early_count && ring_takes_records()) {
      for (uint8_t i = 0; i < g_early_count; ++i) // the early transitions enter the ring now
        RING_AppendData(Fault_RingBuffer, sizeof g_early[i], reinterpret_cast<const uint8_t*>(&g_early[i]));
      g_early_count = 0;
    }
    ++g_cycles;
  }
}

// ------------------------------------------------------------ readers

uint16_t Fault_ReadFaultMemory(uint8_t* p_Dest) {
  if (!p_Dest) return 0;
  IrqTaskSection section;
  if (SERVICE_IsReady(SERVICE_FAULT_READY)) {
    memcpy(p_Dest, &Faults, sizeof Faults);
  } else {
    Fault_Entries e{};
    Fault_Entry& x = e.Entries[0];
    x.ID = Fault__Fault_ServiceNotStarted.pParameters->ID;
    x.Version = FAULT_VERSION;
    x.Status = FAULT_ENTRY_SET;
    x.Occurence = 1;
    x.TimeStampFirst = x.TimeStampLast = time_ms();
    x.SupplyVoltage = uint16_t(ISO_Application.Diagnostic_Data.PS_12VE_In.value);
    e.Checksum = entries_crc(e);
    memcpy(p_Dest, &e, sizeof e);
  }
  memcpy(p_Dest + FAULT_MEMORY_BYTES, &StartupCounter, 4);
  return FAULT_READ_ANSWER_BYTES;
}

uint8_t Fault_GetNumberOfInternalActiveMemoryFaults(void) {
  uint8_t n = 0;
  for (const Fault_Entry& e : Faults.Entries) n += e.ID != 0u;
  return n;
}

uint16_t Fault_CopyActiveFaults(uint8_t* p_Dest, uint16_t p_Size) {
  uint16_t n = 0;
  for (uint16_t k = NumberOfFaults; k-- > 0;) {
    const Fault_Instance* f = Fault_Dict[k];
    if (!f || !f->pParameters || !f->pValue || f->pValue->Status != SETFAULT) continue;
    if (n + 10u > p_Size) break;
    if (p_Dest) {
      const uint16_t id = f->pParameters->ID;
      const uint32_t e1 = f->pValue->Env1, e2 = f->pValue->Env2;
      memcpy(p_Dest + n, &id, 2);
      memcpy(p_Dest + n + 2, &e1, 4);
      memcpy(p_Dest + n + 6, &e2, 4);
    }
    n = uint16_t(n + 10u);
  }
  return n;
}

uint16_t Fault_CopyFaultEntriesAndCalculateCRC16(uint8_t* p_Dest, uint16_t p_Size) {
  if (!p_Dest || p_Size < FAULT_ENTRIES_BYTES) return 0;
  memcpy(p_Dest, Faults.Entries, FAULT_ENTRIES_BYTES);
  return CRC16_CalculateChecksum(p_Dest, FAULT_ENTRIES_BYTES, 0);
}

// ------------------------------------------------------------ fault file

kwp_ret_e Fault_ProcessKWPGetFileLength(uint32_t* p_Length) {
  if (!p_Length) return KWP_ERROR;
  Fault_Header& h = Fault_HeaderFile;
  const size_t version = ECU_SOFT_VERSION ? strlen(ECU_SOFT_VERSION) : 0u;
  h.VersionOffset = 32;
  h.VersionSize = uint32_t(version > 255u ? 255u : version) + 1u;
  h.EntriesOffset = 32u + h.VersionSize;
  h.EntriesSize = FAULT_MEMORY_BYTES;
  h.ActiveOffset = h.EntriesOffset + FAULT_MEMORY_BYTES;
  const uint16_t active = Fault_CopyActiveFaults(nullptr, 1200);
  h.ActiveSize = active ? active + 2u : 0u;
  h.EventsOffset = h.ActiveOffset + h.ActiveSize;
  const int32_t ring = Fault_RingBuffer != RING_NO_RING ? RING_GetDataSize(Fault_RingBuffer) : 0;
  h.EventsSize = uint32_t(ring > 0 ? ring : 0) + 4u;
  h.EventsCRC = 0;
  Fault_LastPosition = 0;
  *p_Length = h.EventsOffset + h.EventsSize;
  return KWP_OK;
}

// Parts are delivered in file order from the requested offset on: the
// header, version, entries and active records only whole, the events part
// (ring bytes, then their CRC-32) in any slice; the window is never
// exceeded. The ring's size is the one of the header.
kwp_ret_e Fault_ProcessKWPReadFile(uint32_t p_Offset, uint8_t* p_Dest, uint32_t p_Size) {
  if (!p_Dest || p_Size == 0u || p_Offset != Fault_LastPosition) return KWP_ERROR;
  Fault_Header& h = Fault_HeaderFile;
  if (p_Offset == 0u) {
    uint32_t length = 0;
    Fault_ProcessKWPGetFileLength(&length);
  }
  const uint64_t end = uint64_t(p_Offset) + p_Size;
  uint32_t pos = p_Offset;
  auto out = [&](uint32_t at) { return p_Dest + (at - p_Offset); };
  auto whole = [&](uint32_t off, uint32_t size, auto fill) {
    if (pos != off || uint64_t(off) + size > end || size == 0u) return pos >= off + size;
    fill(out(off));
    pos = off + size;
    return true;
  };
  bool go = whole(0, 32, [&](uint8_t* d) { memcpy(d, &h, 32); });
  go = go && whole(h.VersionOffset, h.VersionSize, [&](uint8_t* d) {
         d[0] = uint8_t(h.VersionSize - 1u);
         memcpy(d + 1, ECU_SOFT_VERSION, h.VersionSize - 1u);
       });
  go = go && whole(h.EntriesOffset, h.EntriesSize, [&](uint8_t* d) {
         h.EntriesCRC = Fault_CopyFaultEntriesAndCalculateCRC16(d, FAULT_ENTRIES_BYTES);
         memcpy(d + FAULT_ENTRIES_BYTES, &h.EntriesCRC, 2);
       });
  go = go && (h.ActiveSize == 0u || whole(h.ActiveOffset, h.ActiveSize, [&](uint8_t* d) {
                const uint16_t n = Fault_CopyActiveFaults(d, uint16_t(h.ActiveSize - 2u));
                memset(d + n, 0, h.ActiveSize - 2u - n); // faults reset since the header was built
                h.ActiveCRC = CRC16_CalculateChecksum(d, uint16_t(h.ActiveSize - 2u), 0);
                memcpy(d + h.ActiveSize - 2u, &h.ActiveCRC, 2);
              }));
  if (go && pos >= h.EventsOffset && pos < h.EventsOffset + h.EventsSize) {
    const uint32_t ring_size = h.EventsSize - 4u;
    while (pos < end && pos < h.EventsOffset + ring_size) {
      const uint32_t at = pos - h.EventsOffset;
      uint32_t n = ring_size - at;
      if (n > end - pos) n = uint32_t(end - pos);
      if (n > 0xFFFFu) n = 0xFFFFu;
      if (at == 0u) h.EventsCRC = 0;
      if (RING_ReadDirectData(Fault_RingBuffer, at, uint16_t(n), out(pos)) != 1u) break;
      h.EventsCRC = CRC32_CalculateChecksum(out(pos), n, h.EventsCRC);
      pos += n;
    }
    while (pos < end && pos >= h.EventsOffset + ring_size && pos < h.EventsOffset + h.EventsSize) {
      *out(pos) = uint8_t(h.EventsCRC >> (8u * (pos - h.EventsOffset - ring_size)));
      ++pos;
    }
  }
  Fault_LastPosition = pos;
  return KWP_OK;
}

kwp_ret_e Fault_ReadFaultFile(uint8_t* p_Buffer, uint16_t p_DataLength, uint16_t p_SizeLimit, uint16_t* p_AnswerSize) {
  if (!p_Buffer || !p_AnswerSize || p_DataLength < 5u || p_SizeLimit < 8u) return KWP_ERROR;
  const uint32_t offset = uint32_t(p_Buffer[0]) | uint32_t(p_Buffer[1]) << 8 | uint32_t(p_Buffer[2]) << 16;
  uint32_t size = uint32_t(p_Buffer[3]) | uint32_t(p_Buffer[4]) << 8;
  if (size > FAULT_FILE_MAX_READ) size = FAULT_FILE_MAX_READ;
  if (size > p_SizeLimit - 8u) size = p_SizeLimit - 8u;
  uint32_t length = Fault_HeaderFile.EventsOffset + Fault_HeaderFile.EventsSize;
  if (offset == 0u) Fault_ProcessKWPGetFileLength(&length);
  if (offset != Fault_LastPosition) return KWP_ERROR;
  uint32_t delivered = 0;
  if (size > 0u) {
    if (Fault_ProcessKWPReadFile(offset, p_Buffer + 8, size) != KWP_OK) return KWP_ERROR;
    delivered = Fault_LastPosition - offset;
  }
  const uint8_t head[8] = {uint8_t(length),      uint8_t(length >> 8),  uint8_t(length >> 16), uint8_t(offset),
                           uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(delivered),    uint8_t(delivered >> 8)};
  memcpy(p_Buffer, head, 8);
  *p_AnswerSize = uint16_t(8u + delivered);
  return KWP_OK;
}

// ------------------------------------------------------------ crash record
// The start count, the application checksum and the time of the crash into
// the RTC backup registers (SERVICE_ReadLastContext reads them back).
// Seconds since 1970-01-01 00:00:00 of a calendar date taken as UTC, with
// the field normalisation of the standard calendar conversion (day 0 is the
// last day of the previous month, seconds/minutes/hours may overflow).
namespace {
int64_t calendar_seconds(int year_since_1900, int month0, int day, int hour, int minute, int second) {
  int64_t y = 1900 + year_since_1900 + month0 / 12;
  int64_t m = month0 % 12;
  if (m < 0) {
    m += 12;
    --y;
  }
  // days from civil (proleptic Gregorian), month m+1, day 1
  const int64_t yy = m < 2 ? y - 1 : y;
  const int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  const int64_t yoe = yy - era * 400;
  const int64_t mp = (m + 10) % 12; // month index from March (m is 0 for January)
  const int64_t doy = (153 * mp + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468 + (day - 1);
  return days * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
}
} // namespace

void backup_application_context(void) {
  const DateTime* t = &ISO_Application.Time;
  const int year = t->year > 1900u ? int(t->year) - 1900 : 0;
  const int month = t->month > 0u ? int(t->month) - 1 : 0;
  const int64_t secs = calendar_seconds(year, month, t->day, t->hour, t->minute, t->second);
  write_backup_register(BKP_CTX_TIME, uint32_t(secs));
  write_backup_register(BKP_CTX_APP_COUNTER, StartupCounter);
  write_backup_register(BKP_CTX_APP_CRC, AppCRC);
}
