// Managed memory (CL_Memory.h): block table scans, handle records with
// their CRC-16, clipped copies. Also places the runtime's heap
// BRIDGE_Buffer (256 KiB of SDRAM behind the message pool) and its tables.
// Kernel objects: the task lock around every operation. Faults: VMem_*,
// BadParameterInFctCall, each with the caller's return address first.
#include "CL_Memory.h"

#include <string.h>

#include "CL_Crc.h"
#include "CL_Service.h"
#include "CL_CoreHooks.h"
#include "Fault_Report.h"
#include "cmx_kernel.h"
#include "stm32f427.h" // CALLER_ADDRESS

// Hands out contiguous runs of heap blocks under small handle numbers and copies data in and out
// of them. MEM_InitializeMemory must come first, as it sets the table pointers and limits that the
// other operations test. An allocation pairs a free handle record with a free run, and the block
// table and the record must then agree until MEM_ReleaseMemory clears both. Reads and writes,
// single bytes included, go through one checked copy routine. Handles and block numbers both count
// from 1, so 0 can mean none, and table indexes are one lower.
BridgeBuffer_t& BRIDGE_Buffer = *reinterpret_cast<BridgeBuffer_t*>(static_cast<uintptr_t>(BRIDGE_BUFFER_ADDR));
MemoryBlockState BRIDGE_BAT[BRIDGE_BUFFER_BLOCKS];
MemoryBlock BRIDGE_Descriptor[BRIDGE_BUFFER_HANDLES];

uint8_t* MEM_Buffer;
MemoryBlockState* MEM_BAT;
MemoryBlock* MEM_Descriptor;
uint16_t MEM_Numblocks, MEM_BlockSize, MEM_NumIDs;

namespace {

// The kernel's task lock for the life of the object.
struct TaskLock {
  TaskLock() { K_Task_Lock(); }
  ~TaskLock() { K_Task_Unlock(); }
  // A copy would call K_Task_Unlock a second time for a single K_Task_Lock.
  TaskLock(const TaskLock&) = delete;
  TaskLock& operator=(const TaskLock&) = delete;
};

void set_record(MemoryBlock& r, uint16_t first, uint16_t last, uint32_t size, uint16_t state) {
  r.FirstBlock = first;
  r.LastBlock = last;
  r.Size = size;
  r.State = state;
  // Computed last because it covers the four fields stored above; a field changed without going
  // through here would leave the checksum stale.
  r.CRC16 = CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(&r), 10, 0);
}

void mark_blocks(uint16_t first, uint16_t last, uint16_t handle, uint16_t state) {
  for (uint16_t b = first; b <= last; ++b) {
    MemoryBlockState& e = MEM_BAT[b - 1u];
    e.ID = handle;
    // Blocks 5 to 7 given to one handle are numbered 1, 2, 3; handle 0 marks a release and clears
    // the number.
    e.SubBlockID = handle ? uint16_t(b - first + 1u) : 0u;
    e.State = state;
  }
}

bool block_free(uint16_t b) { return MEM_BAT[b - 1u].State == MEM_FREE; }

// First block of the lowest (upwards) or highest (downwards) run of n free
// blocks within the first long-enough free run met; 0 when none.
uint16_t find_run(uint32_t n, bool upwards) {
  // Length of the free run met so far; a used block sets it back to 0.
  uint32_t count = 0;
  uint16_t start = 0;
  for (uint32_t i = 0; i < MEM_Numblocks; ++i) {
    const uint16_t b = upwards ? uint16_t(i + 1u) : uint16_t(MEM_Numblocks - i);
    if (!block_free(b)) {
      count = 0;
      continue;
    }
    if (count == 0) start = b;
    // The lowest block of the run is returned in both directions. With 2048 free blocks, n = 5
    // upwards returns the start, 1; n = 3 downwards meets 2048, 2047, 2046 and returns the current
    // block, 2046.
    if (++count == n) return upwards ? start : b;
  }
  return 0;
}

// Before initialization MEM_NumIDs is 0, so no handle passes.
bool handle_in_range(uint16_t handle) { return handle >= MEM_ID_MIN && handle <= MEM_NumIDs && MEM_Descriptor; }

// The copy operations: checks (faults raised after the lock), then the
// copy clipped at the handle's size. Result as MEM_ReadMemory.
int32_t copy(uint16_t handle, uint32_t offset, uint32_t size, uint8_t* dest, const uint8_t* src, bool read,
             uint32_t caller) {
  const Fault_Instance* fault = nullptr;
  // The fault's second word is the handle number, except for an offset beyond the size.
  uint32_t env = handle;
  int32_t r;
  {
    TaskLock lock;
    const MemoryBlock* rec = handle_in_range(handle) ? &MEM_Descriptor[handle - 1u] : nullptr;
    if (!rec) {
      fault = &Fault__VMem_BadBlockId, r = -1;
    } else if (rec->State != MEM_USED) {
      fault = &Fault__VMem_EmptyBlockAccess, r = -2;
    } else if (offset > rec->Size) {
      fault = &Fault__VMem_OutOfBoundAccess, r = -3;
      // Low half the size, high half the offset, each cut to 16 bits: size 256 and offset 300 give
      // 0x012C0100.
      env = (rec->Size & 0xFFFFu) | offset << 16;
    } else if (read ? !dest : !src) {
      fault = read ? &Fault__VMem_InvalidDestPointer : &Fault__VMem_InvalidSrcPointer, r = -4;
    } else {
      // The offset is at most the size here, so the subtraction cannot wrap, whereas offset + size
      // could. With 256 bytes, offset 250 and a request of 10, 6 bytes are copied; an offset equal
      // to the size copies 0 and raises no fault.
      if (size > rec->Size - offset) size = rec->Size - offset;
      uint8_t* mem = MEM_Buffer + uint32_t(rec->FirstBlock - 1u) * MEM_BlockSize + offset;
      if (read)
        memcpy(dest, mem, size);
      else
        memcpy(mem, src, size);
      r = int32_t(size);
    }
  }
  if (fault) CORE_SetFault(fault, caller, env);
  return r;
}

} // namespace

__attribute__((noinline)) int8_t MEM_InitializeMemory(uint8_t* heap, MemoryBlockState* block_table,
                                                      MemoryBlock* handle_table, uint16_t blocks, uint16_t block_size,
                                                      uint16_t handles) {
  const uint32_t caller = CALLER_ADDRESS();
  MEM_Buffer = heap;
  MEM_BAT = block_table;
  MEM_Descriptor = handle_table;
  MEM_Numblocks = blocks;
  MEM_BlockSize = block_size;
  MEM_NumIDs = handles;
  const uint32_t bits = (heap ? 0u : 1u) | (block_table ? 0u : 2u) | (handle_table ? 0u : 4u);
  if (bits) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, bits);
    return 0;
  }
  {
    TaskLock lock;
    for (uint16_t b = 0; b < blocks; ++b) block_table[b] = {0, 0, MEM_FREE};
    for (uint16_t h = 0; h < handles; ++h) set_record(handle_table[h], 0, 0, 0, MEM_FREE);
  }
  // Set only once both tables are filled, so the ready bit never announces a half-built heap.
  SERVICE_SetReady(SERVICE_RINGMEM_READY);
  return 1;
}

__attribute__((noinline)) uint16_t MEM_AllocMemory(uint32_t size) {
  const uint32_t caller = CALLER_ADDRESS();
  // Without a complete set of tables and heap the request fails without a fault.
  if (!MEM_Descriptor || !MEM_BAT || !MEM_Buffer) return MEM_NO_BLOCK;
  // A request of 0 bytes is refused (it would record a handle without blocks).
  if (size == 0u || size > uint32_t(MEM_Numblocks) * MEM_BlockSize) {
    CORE_SetFault(&Fault__VMem_BadAlloc, caller, size);
    return MEM_NO_BLOCK;
  }
  // Rounds up to whole blocks: 130 bytes with blocks of 128 take 2 blocks, and the handle's
  // recorded size becomes 256.
  const uint32_t n = size / MEM_BlockSize + (size % MEM_BlockSize ? 1u : 0u);
  const Fault_Instance* fault = nullptr;
  uint32_t env = 0;
  uint16_t handle = MEM_NO_BLOCK;
  {
    TaskLock lock;
    // The handle and the run are both found before either table is changed, so a failed request
    // has nothing to undo.
    uint16_t h = 0;
    while (h < MEM_NumIDs && MEM_Descriptor[h].State != MEM_FREE) ++h;
    if (h == MEM_NumIDs) {
      fault = &Fault__VMem_TooManyHandles;
      env = MEM_NumIDs;
    } else if (const uint16_t first = find_run(n, n > 4u); first == 0u) {
      // Also raised when enough blocks are free in total but no single run is long enough.
      fault = &Fault__VMem_BadAlloc;
      env = size;
    } else {
      handle = uint16_t(h + 1u);
      const uint16_t last = uint16_t(first + n - 1u);
      mark_blocks(first, last, handle, MEM_USED);
      set_record(MEM_Descriptor[h], first, last, n * MEM_BlockSize, MEM_USED);
      memset(MEM_Buffer + uint32_t(first - 1u) * MEM_BlockSize, 0, size);
    }
  }
  if (fault) CORE_SetFault(fault, caller, env);
  return handle;
}

__attribute__((noinline)) int16_t MEM_ReleaseMemory(uint16_t handle) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!handle_in_range(handle)) {
    CORE_SetFault(&Fault__VMem_BadBlockId, caller, handle);
    return -1;
  }
  TaskLock lock;
  MemoryBlock& r = MEM_Descriptor[handle - 1u];
  // A second release of the same handle ends here without a fault. If the number has been
  // allocated again meanwhile, the release hits the new owner's memory.
  if (r.State == MEM_FREE) return -1;
  // Keeps mark_blocks inside the block table if the record's range makes no sense; the handle
  // itself is freed in either case.
  if (r.FirstBlock >= 1u && r.LastBlock <= MEM_Numblocks && r.FirstBlock <= r.LastBlock)
    mark_blocks(r.FirstBlock, r.LastBlock, 0, MEM_FREE);
  set_record(r, 0, 0, 0, MEM_FREE);
  return 0;
}

__attribute__((noinline)) uint8_t* MEM_GetMemoryBasePointer(uint16_t handle) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!handle_in_range(handle)) {
    CORE_SetFault(&Fault__VMem_BadBlockId, caller, handle);
    return nullptr;
  }
  // The lock covers only the lookup. The returned pointer is good until the handle is released,
  // after which the same blocks can go to another handle.
  TaskLock lock;
  const MemoryBlock& r = MEM_Descriptor[handle - 1u];
  if (r.State != MEM_USED) return nullptr;
  return MEM_Buffer + uint32_t(r.FirstBlock - 1u) * MEM_BlockSize;
}

uint32_t MEM_GetMemorySize(uint16_t handle) {
  if (!handle_in_range(handle)) return 0;
  TaskLock lock;
  const MemoryBlock& r = MEM_Descriptor[handle - 1u];
  return r.State == MEM_USED ? r.Size : 0u;
}

__attribute__((noinline)) int32_t MEM_ReadMemory(uint16_t handle, uint32_t offset, uint32_t size, uint8_t* dest) {
  // The caller's address is taken here, not in copy, where it would point into this wrapper
  // instead of the code that asked.
  return copy(handle, offset, size, dest, nullptr, true, CALLER_ADDRESS());
}

__attribute__((noinline)) int32_t MEM_WriteMemory(uint16_t handle, uint32_t offset, uint32_t size, const uint8_t* src) {
  return copy(handle, offset, size, nullptr, src, false, CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t MEM_ReadByte(uint16_t handle, uint32_t offset) {
  uint8_t b = 0;
  // At an offset equal to the size copy returns 0, so the result is 0 without a fault and cannot
  // be told from a stored 0.
  return copy(handle, offset, 1, &b, nullptr, true, CALLER_ADDRESS()) == 1 ? b : 0u;
}

__attribute__((noinline)) int32_t MEM_WriteByte(uint16_t handle, uint32_t offset, uint8_t value) {
  // Gives 1 when the byte was stored, 0 at an offset equal to the size, and otherwise copy's
  // negative code.
  return copy(handle, offset, 1, nullptr, &value, false, CALLER_ADDRESS());
}
