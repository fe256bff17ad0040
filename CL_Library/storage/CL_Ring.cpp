// Ring memories (CL_Ring.h): registration, append with erase ahead, reads
// by logical offset, emptying, and the definition record in FRAM.
// Kernel objects: resource 9 (all rings; a caller may hold it already).
// Faults: Ring_ServiceNotActive, Ring_NoFreeHandle, Ring_BadSegmentSize,
// Ring_BadDefinition, Ring_BadId, Ring_BadOperation (caller's address first).
//
// Power cuts: the definition is written before the flash commands it
// describes are posted, so it never lags behind data that reached the
// flash; a torn definition write leaves its check byte wrong but its state
// bytes those of the definition before (written last) or consistent with
// it. When a ring is taken over at registration, a definition whose check
// byte fails but whose fixed fields match the registration and whose state
// is consistent is kept (the fault is still raised), and the flash is
// checked against it: the sector erased ahead must be blank (else it is
// erased again) and so must the writing sector from the write position on
// (else the writer moves on to the next sector). A new definition is
// written in three steps (size byte 0, state, whole record) so that no torn
// step can be taken for a ring holding data.
#include "CL_Ring.h"

#include <string.h>

#include "CL_CoreHooks.h" // CORE_SetFault
#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_Memory.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "Fault_Report.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "stm32f427.h" // CALLER_ADDRESS

RingManager RING_Manager[RING_MEMORY_NUMBER];
uint8_t RING_BufferNumber;

namespace {

constexpr uint8_t kRingResource = 9;
constexpr uint32_t kHalfSector = 0x8000u;
constexpr uint16_t kServicePollMs = 10;

bool lock_ok(const ResourceGuard& g) { return g.result == K_OK || g.result == K_RESOURCE_OWNED; }

uint8_t next_sector(const RingMemory& d, uint8_t r) { return uint8_t((r + 1u) % d.Size); }
uint8_t abs_sector(const RingMemory& d, uint8_t r) { return uint8_t(d.Base + r); }

uint8_t def_crc(const RingMemory& d) {
  return CRC8_CalculateChecksum(reinterpret_cast<const uint8_t*>(&d) + 1, sizeof(RingMemory) - 1u, 0);
}

// Writes `len` bytes of definition `d` from byte `from` (its check byte
// computed first); 1 when written.
uint8_t write_def_bytes(const RingManager& e, RingMemory d, uint8_t from, uint8_t len) {
  d.CRC8 = def_crc(d);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&d) + from;
  int32_t r;
  if (e.MemType == RING_MGT_IN_NV_APP_MEM)
    r = PROM_WriteAppData(uint32_t(e.MemOffset) + from, len, bytes);
  else if (e.MemType == RING_MGT_IN_FRAM)
    r = PROM_WriteSerialFRAM(NV_FRAM_BASE + e.MemOffset + from, len, bytes);
  else
    return 0;
  return r == 0 ? 1u : 0u;
}

// Stores `d` as the ring's definition and working copy; 1 when written.
uint8_t store(uint8_t ring, const RingMemory& d) {
  RingManager& e = RING_Manager[ring];
  if (!write_def_bytes(e, d, 0, sizeof(RingMemory))) return 0;
  e.MemDef = d;
  e.MemDef.CRC8 = def_crc(d);
  return 1;
}

// The definition of an emptied ring, written so that no torn step reads as
// a ring holding data: size byte 0 first, then the state, then the whole.
uint8_t store_fresh(uint8_t ring, const RingMemory& d) {
  RingManager& e = RING_Manager[ring];
  RingMemory invalid = e.MemDef;
  invalid.Size = 0;
  if (!write_def_bytes(e, invalid, __builtin_offsetof(RingMemory, Size), 1)) return 0;
  if (!write_def_bytes(e, d, __builtin_offsetof(RingMemory, WritingSector), 5)) return 0;
  return store(ring, d);
}

RingMemory fresh_def(uint8_t config, uint8_t filling, uint8_t base, uint8_t size) {
  RingMemory d{};
  d.Config = uint8_t(config & ~RING_ERASE_PENDING);
  d.FillingChar = filling;
  d.Base = base;
  d.Size = size;
  d.WritingSector = 0;
  d.SectorOffset = 0;
  d.ReadingSector = RING_EMPTY;
  d.ErasedSector = 1;
  return d;
}

bool state_valid(const RingMemory& d) {
  if (d.Size < RING_MEMORY_SIZE_MIN || d.Size > RING_MEMORY_SIZE_MAX) return false;
  if (d.WritingSector >= d.Size || d.ErasedSector >= d.Size) return false;
  if (d.ReadingSector != RING_EMPTY && d.ReadingSector >= d.Size) return false;
  // The sector erased ahead never holds the oldest data unless it is being written.
  return d.ReadingSector == RING_EMPTY || d.ErasedSector != d.ReadingSector || d.ErasedSector == d.WritingSector;
}

bool post_erase(const RingMemory& d, uint8_t rel, uint8_t task, uint8_t event) {
  const uint8_t s = abs_sector(d, rel);
  return PROM_PostRingErase(s, s, task, event) == 1u;
}

// 1 when ring-relative sector `rel` reads 0xFF from `from` to its end.
uint8_t g_blank_buf[256]; // under resource 9
bool sector_blank(const RingMemory& d, uint8_t rel, uint32_t from) {
  const uint32_t base = NV_FLASH_BASE + uint32_t(abs_sector(d, rel)) * RING_SECTOR_SIZE;
  for (uint32_t at = from; at < RING_SECTOR_SIZE; at += sizeof g_blank_buf) {
    const uint32_t n = RING_SECTOR_SIZE - at < sizeof g_blank_buf ? RING_SECTOR_SIZE - at : sizeof g_blank_buf;
    if (PROM_ReadSerialFlash(base + at, n, g_blank_buf) != 0) return false;
    for (uint32_t i = 0; i < n; ++i)
      if (g_blank_buf[i] != 0xFFu) return false;
  }
  return true;
}

// Before the writer enters the next sector, that sector must have been
// erased ahead; when it was not, it is erased now (dropping the oldest data
// when it held them). Returns the sector to erase, or RING_EMPTY.
uint8_t erase_before_entering(RingMemory& d) {
  const uint8_t w = next_sector(d, d.WritingSector);
  if (d.ErasedSector == w) return RING_EMPTY;
  d.ErasedSector = w;
  if (d.ReadingSector == w) d.ReadingSector = next_sector(d, w);
  return w;
}

void enter_next_sector(RingMemory& d) {
  d.WritingSector = next_sector(d, d.WritingSector);
  d.SectorOffset = 0;
  d.Config |= RING_ERASE_PENDING;
}

// Checks a taken-over definition against the flash and repairs what a power
// cut left behind; posts the erases needed. True when `d` changed.
bool repair(RingMemory& d) {
  bool changed = false;
  if (d.ErasedSector != d.WritingSector && !sector_blank(d, d.ErasedSector, 0))
    (void)post_erase(d, d.ErasedSector, PROM_NO_TASK, PROM_NO_EVENT);
  if (!sector_blank(d, d.WritingSector, d.SectorOffset)) {
    if (d.ReadingSector == RING_EMPTY) {
      (void)post_erase(d, d.WritingSector, PROM_NO_TASK, PROM_NO_EVENT);
      d.SectorOffset = 0;
    } else {
      const uint8_t erase = erase_before_entering(d);
      if (erase != RING_EMPTY) (void)post_erase(d, erase, PROM_NO_TASK, PROM_NO_EVENT);
      enter_next_sector(d);
    }
    changed = true;
  }
  return changed;
}

// Empties a ring: its first two sectors erased (the PROM task reports the
// end), the definition of an empty ring written. 1 on success; else
// LastOperation -3 and Ring_BadOperation (env ring << 16 | 1 erase, | 2 definition).
uint8_t restart_ring(uint8_t ring, const RingMemory& fresh, uint32_t caller) {
  RingManager& e = RING_Manager[ring];
  e.LastOperation = RING_OP_NONE;
  uint32_t step = 0;
  if (!store_fresh(ring, fresh))
    step = 2;
  else if (PROM_PostRingErase(fresh.Base, uint8_t(fresh.Base + 1u), PROM_Slot, ring) != 1u)
    step = 1;
  if (step == 0u) return 1;
  e.LastOperation = RING_OP_ACCESS_ERROR;
  CORE_SetFault(&Fault__Ring_BadOperation, caller, uint32_t(ring) << 16 | step);
  return 0;
}

// Erase ahead of the writer (RING_EraseNextSector under resource 9).
uint8_t erase_next(uint8_t ring, uint32_t caller) {
  RingManager& e = RING_Manager[ring];
  const RingMemory old = e.MemDef;
  if (!(old.Config & RING_ERASE_PENDING)) return 0;
  RingMemory next = old;
  if (old.ErasedSector != old.WritingSector) { // the sector ahead is erased already
    next.Config = uint8_t(next.Config & ~RING_ERASE_PENDING);
    return store(ring, next);
  }
  next.ErasedSector = next_sector(next, old.ErasedSector);
  if (next.ErasedSector == old.WritingSector) return 0;
  if (next.ErasedSector == old.ReadingSector) next.ReadingSector = next_sector(next, old.ReadingSector);
  next.Config = uint8_t(next.Config & ~RING_ERASE_PENDING);
  const uint8_t sector = abs_sector(next, next.ErasedSector);
  if (!store(ring, next)) return 0;
  if (!post_erase(next, next.ErasedSector, PROM_NO_TASK, PROM_NO_EVENT)) {
    (void)store(ring, old);
    Printf("\r\nRING %u, %u not erased...", unsigned(ring), unsigned(sector));
    CORE_SetFault(&Fault__Ring_BadOperation, caller, 1u);
    return 0;
  }
  e.LastOperation = RING_OP_ERASE_SECTOR;
  Printf("\r\nRING %u, Erase %u", unsigned(ring), unsigned(sector));
  return 1;
}

// One flash command of an append.
struct Piece {
  enum Kind : uint8_t { Erase, Data, Handle } kind;
  uint8_t sector; // ring-relative
  uint16_t offset;
  uint16_t length;
  const uint8_t* data; // Data
  uint16_t handle;     // Handle
  bool last;           // carries the caller's signalling
  RingMemory after;    // definition once this piece is posted
};

struct Plan {
  Piece piece[4];
  uint8_t count = 0;
  void add(const Piece& p) { piece[count++] = p; }
};

bool post_piece(const RingMemory& d, const Piece& p, uint8_t task, uint8_t success, uint8_t failed, uint8_t res) {
  const uint8_t t = p.last ? task : PROM_NO_TASK, s = p.last ? success : PROM_NO_EVENT,
                f = p.last ? failed : PROM_NO_EVENT, r = p.last ? res : PROM_NO_RESOURCE;
  switch (p.kind) {
  case Piece::Erase:
    return post_erase(d, p.sector, PROM_NO_TASK, PROM_NO_EVENT);
  case Piece::Data:
    return PROM_PostRingWrite(p.data, 0, p.length, abs_sector(d, p.sector), p.offset, t, s, f, r) == 1u;
  case Piece::Handle:
    return PROM_PostRingWrite(nullptr, p.handle, p.length, abs_sector(d, p.sector), p.offset, t, s, f, r) == 1u;
  }
  return false;
}

// Append of `size` bytes from `data` (or handle `handle` when data is null).
uint8_t append(uint8_t ring, uint16_t size, const uint8_t* data, uint16_t handle, uint8_t task, uint8_t success,
               uint8_t failed, uint8_t resource, uint32_t caller) {
  ResourceGuard g(kRingResource);
  if (!lock_ok(g)) return 0;
  if (ring >= RING_BufferNumber || (!data && !handle) || size == 0u) {
    CORE_SetFault(&Fault__Ring_BadId, caller, ring);
    return 0;
  }
  if (handle && MEM_GetMemorySize(handle) < size) { // a record longer than its handle
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, uint32_t(handle) | uint32_t(size) << 16);
    return 0;
  }
  RingManager& e = RING_Manager[ring];
  if (e.LastOperation <= 0) return 0;
  const RingMemory old = e.MemDef;
  RingMemory d = old;
  if (d.ReadingSector == RING_EMPTY) d.ReadingSector = d.WritingSector;
  Plan plan;
  uint16_t filler = 0;
  uint8_t filler_piece = 0xFF;
  const uint32_t room = RING_SECTOR_SIZE - d.SectorOffset;
  const bool fits = size <= room;
  // A record that ends the sector or does not fit needs the next sector erased.
  if (size >= room) {
    const uint8_t erase = erase_before_entering(d);
    if (erase != RING_EMPTY) plan.add({Piece::Erase, erase, 0, 0, nullptr, 0, false, d});
  }
  const uint8_t w = d.WritingSector;
  const uint16_t at = d.SectorOffset;
  if (fits) {
    d.SectorOffset = uint16_t(at + size);
    if (size == room) enter_next_sector(d);
    plan.add(data ? Piece{Piece::Data, w, at, size, data, 0, true, d}
                  : Piece{Piece::Handle, w, at, size, nullptr, handle, true, d});
  } else if ((d.Config & RING_SPLIT_DATA) || !data) {
    filler = MEM_AllocMemory(room);
    uint8_t* f = filler ? MEM_GetMemoryBasePointer(filler) : nullptr;
    if (!f) {
      if (filler) MEM_ReleaseMemory(filler);
      return 0;
    }
    memset(f, d.FillingChar, room);
    enter_next_sector(d);
    filler_piece = plan.count;
    plan.add({Piece::Handle, w, at, uint16_t(room), nullptr, filler, false, d});
    d.SectorOffset = size;
    plan.add(data ? Piece{Piece::Data, d.WritingSector, 0, size, data, 0, true, d}
                  : Piece{Piece::Handle, d.WritingSector, 0, size, nullptr, handle, true, d});
  } else {
    enter_next_sector(d);
    plan.add({Piece::Data, w, at, uint16_t(room), data, 0, false, d});
    d.SectorOffset = uint16_t(size - room);
    plan.add({Piece::Data, d.WritingSector, 0, uint16_t(size - room), data + room, 0, true, d});
  }
  // The definition first, then the commands it describes (in flash order).
  if (!store(ring, d)) {
    if (filler) MEM_ReleaseMemory(filler);
    return 0;
  }
  for (uint8_t i = 0; i < plan.count; ++i) {
    const Piece& p = plan.piece[i];
    if (post_piece(old, p, task, success, failed, resource)) continue;
    // Keep the definition to what was posted; the caller keeps its handle.
    (void)store(ring, i ? plan.piece[i - 1u].after : old);
    if (filler && filler_piece >= i) MEM_ReleaseMemory(filler);
    return 0;
  }
  e.LastOperation = RING_OP_APPEND_DATA;
  if ((e.MemDef.Config & RING_ERASE_PENDING) && e.MemDef.SectorOffset >= kHalfSector) (void)erase_next(ring, caller);
  return 1;
}

// Reads `size` bytes at logical offset `offset`, synchronously or posted.
uint8_t read(uint8_t ring, uint32_t offset, uint16_t size, uint8_t* dest, bool direct, uint8_t task, uint8_t event,
             uint8_t failed, uint8_t resource, uint32_t caller) {
  ResourceGuard g(kRingResource);
  if (!lock_ok(g)) return 0;
  if (ring >= RING_BufferNumber || !dest) {
    CORE_SetFault(&Fault__Ring_BadId, caller, ring);
    return 0;
  }
  RingManager& e = RING_Manager[ring];
  const int32_t held = RING_GetDataSize(ring);
  if (e.LastOperation <= 0 || size == 0u || held <= 0 || offset >= uint32_t(held)) return 0;
  if (offset + size > uint32_t(held)) size = uint16_t(uint32_t(held) - offset);
  const RingMemory& d = e.MemDef;
  const uint8_t first = uint8_t((d.ReadingSector + (offset >> 16)) % d.Size);
  const uint8_t last = uint8_t((d.ReadingSector + ((offset + size - 1u) >> 16)) % d.Size);
  const uint16_t at = uint16_t(offset & 0xFFFFu);
  const uint16_t n1 = first == last ? size : uint16_t(RING_SECTOR_SIZE - at);
  const uint16_t n2 = uint16_t(size - n1);
  const uint32_t a1 = NV_FLASH_BASE + uint32_t(abs_sector(d, first)) * RING_SECTOR_SIZE + at;
  const uint32_t a2 = NV_FLASH_BASE + uint32_t(abs_sector(d, last)) * RING_SECTOR_SIZE;
  uint8_t ok;
  if (direct) {
    ok = PROM_ReadSerialFlash(a1, n1, dest) == 0 && (!n2 || PROM_ReadSerialFlash(a2, n2, dest + n1) == 0);
  } else {
    // One command also over a sector end, so that one outcome reaches the reader.
    ok = PROM_PostRingRead(dest, size, abs_sector(d, first), at, abs_sector(d, last), task, event, failed, resource);
  }
  if (n2) e.LastOperation = RING_OP_READ_DATA;
  return ok ? 1u : 0u;
}

} // namespace

void RING_InitializeManager(void) {
  for (RingManager& e : RING_Manager) {
    e.LastOperation = RING_MEMORY_UNDEFINED;
    e.MemType = 255;
    e.MemOffset = 0;
    memset(&e.MemDef, 0, sizeof e.MemDef);
    e.MemDef.Base = 255;
  }
  RING_BufferNumber = 0;
}

void RING_EraseCompleted(uint8_t ring, bool erased) {
  if (ring < RING_MEMORY_NUMBER) RING_Manager[ring].LastOperation = erased ? RING_OP_INIT : RING_OP_ACCESS_ERROR;
}

uint8_t RING_ReadMemoryDefinition(uint8_t ring) {
  if (ring >= RING_MEMORY_NUMBER) return 0;
  RingManager& e = RING_Manager[ring];
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&e.MemDef);
  int32_t r;
  if (e.MemType == RING_MGT_IN_NV_APP_MEM)
    r = PROM_ReadAppData(e.MemOffset, sizeof(RingMemory), bytes);
  else if (e.MemType == RING_MGT_IN_FRAM)
    r = PROM_ReadSerialFRAM(NV_FRAM_BASE + e.MemOffset, sizeof(RingMemory), bytes);
  else
    return 0;
  return r == 0 && e.MemDef.CRC8 == def_crc(e.MemDef) ? 1u : 0u;
}

uint8_t RING_WriteMemoryDefinition(uint8_t ring) {
  if (ring >= RING_MEMORY_NUMBER) return 0;
  return store(ring, RING_Manager[ring].MemDef);
}

__attribute__((noinline)) uint8_t RING_InitializeMemory(uint8_t mem_type, uint16_t mem_offset, uint8_t config,
                                                        uint8_t filling_char, uint8_t first_sector, uint8_t sectors) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!SERVICE_IsReady(SERVICE_RINGMEM_READY)) {
    CORE_SetFault(&Fault__Ring_ServiceNotActive, caller, CL_Services.BasicServices.Value);
    return RING_NO_RING;
  }
  while (!SERVICE_IsReady(SERVICE_PROM_READY)) K_Task_Wait(kServicePollMs);
  ResourceGuard g(kRingResource);
  if (!lock_ok(g)) return RING_NO_RING;
  if (RING_BufferNumber >= RING_MEMORY_NUMBER) {
    CORE_SetFault(&Fault__Ring_NoFreeHandle, caller, RING_MEMORY_NUMBER);
    return RING_NO_RING;
  }
  // A ring must lie in the sectors that may be erased by command.
  if (sectors < RING_MEMORY_SIZE_MIN || sectors > RING_MEMORY_SIZE_MAX || first_sector < RING_FIRST_SECTOR_MIN ||
      uint32_t(first_sector) + sectors > RING_SECTOR_LIMIT) {
    CORE_SetFault(&Fault__Ring_BadSegmentSize, caller,
                  uint32_t(sectors) << 16 | RING_MEMORY_SIZE_MAX << 8 | RING_MEMORY_SIZE_MIN);
    return RING_NO_RING;
  }
  const uint8_t ring = RING_BufferNumber;
  RingManager& e = RING_Manager[ring];
  e.LastOperation = RING_MEMORY_UNDEFINED;
  e.MemType = mem_type;
  e.MemOffset = mem_offset;
  const bool read_ok = RING_ReadMemoryDefinition(ring) == 1u;
  RingMemory d = e.MemDef;
  const bool same = ((d.Config ^ config) & 0x7Fu) == 0u && d.FillingChar == filling_char && d.Base == first_sector &&
                    d.Size == sectors;
  if (!read_ok) CORE_SetFault(&Fault__Ring_BadDefinition, caller, ring);
  if (same && state_valid(d)) {
    // Stored ring taken over (also after a torn definition write: its state bytes are kept).
    bool changed = repair(d) || !read_ok;
    if (d.SectorOffset >= kHalfSector && d.WritingSector == d.ErasedSector) {
      d.Config |= RING_ERASE_PENDING;
      changed = true;
    }
    if (changed && !store(ring, d)) {
      e.LastOperation = RING_OP_ACCESS_ERROR;
      CORE_SetFault(&Fault__Ring_BadOperation, caller, uint32_t(ring) << 16 | 2u);
      return RING_NO_RING;
    }
    e.MemDef = d;
    e.MemDef.CRC8 = def_crc(d);
    ++RING_BufferNumber;
    if ((d.Config & RING_ERASE_PENDING) && d.SectorOffset >= kHalfSector) (void)erase_next(ring, caller);
    e.LastOperation = RING_OP_CRC_OK;
    return ring;
  }
  if (!restart_ring(ring, fresh_def(config, filling_char, first_sector, sectors), caller)) return RING_NO_RING;
  ++RING_BufferNumber;
  return ring;
}

__attribute__((noinline)) uint8_t RING_AppendDataUsingSignaling(uint8_t ring, uint16_t size, const uint8_t* data,
                                                                uint8_t task, uint8_t success_event,
                                                                uint8_t failed_event, uint8_t resource) {
  return append(ring, size, data, 0, task, success_event, failed_event, resource, CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t RING_AppendData(uint8_t ring, uint16_t size, const uint8_t* data) {
  return append(ring, size, data, 0, PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT, PROM_NO_RESOURCE, CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t RING_AppendVirtualDataUsingSignaling(uint8_t ring, uint16_t size, uint16_t handle,
                                                                       uint8_t task, uint8_t success_event,
                                                                       uint8_t failed_event, uint8_t resource) {
  return append(ring, size, nullptr, handle, task, success_event, failed_event, resource, CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t RING_ReadData(uint8_t ring, uint32_t offset, uint16_t size, uint8_t* dest,
                                                uint8_t task, uint8_t ending_event, uint8_t resource,
                                                uint8_t failed_event) {
  return read(ring, offset, size, dest, false, task, ending_event, failed_event, resource, CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t RING_ReadDirectData(uint8_t ring, uint32_t offset, uint16_t size, uint8_t* dest) {
  return read(ring, offset, size, dest, true, PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT, PROM_NO_RESOURCE,
              CALLER_ADDRESS());
}

int32_t RING_GetDataSize(uint8_t ring) {
  if (ring >= RING_BufferNumber) return -1;
  const RingMemory& d = RING_Manager[ring].MemDef;
  if (d.ReadingSector == RING_EMPTY) return 0;
  const uint32_t sectors = uint32_t(d.WritingSector + d.Size - d.ReadingSector) % d.Size;
  return int32_t(sectors * RING_SECTOR_SIZE + d.SectorOffset);
}

__attribute__((noinline)) uint8_t RING_CheckIfBufferIsUseable(uint8_t ring) {
  if (ring >= RING_BufferNumber) {
    CORE_SetFault(&Fault__Ring_BadId, CALLER_ADDRESS(), ring);
    return 0;
  }
  return RING_Manager[ring].LastOperation > 0 ? 1u : 0u;
}

__attribute__((noinline)) uint8_t RING_EraseData(uint8_t ring) {
  const uint32_t caller = CALLER_ADDRESS();
  ResourceGuard g(kRingResource);
  if (!lock_ok(g)) return 0;
  if (ring >= RING_BufferNumber) {
    CORE_SetFault(&Fault__Ring_BadId, caller, ring);
    return 0;
  }
  RingManager& e = RING_Manager[ring];
  if (e.LastOperation <= 0) return 0;
  const RingMemory& d = e.MemDef;
  return restart_ring(ring, fresh_def(d.Config, d.FillingChar, d.Base, d.Size), caller);
}

__attribute__((noinline)) uint8_t RING_EraseNextSector(uint8_t ring) {
  const uint32_t caller = CALLER_ADDRESS();
  ResourceGuard g(kRingResource);
  if (!lock_ok(g) || ring >= RING_BufferNumber) return 0;
  return erase_next(ring, caller);
}
