// Managed memory: a handle-based heap through which large data pass
// between tasks. A task allocates a handle (1..32), fills it, sends the
// handle number in a message block and the receiver reads the data and
// releases the handle: ownership travels with the number. The heap is cut
// into blocks of equal size; a handle owns a contiguous run of them. Small
// requests (up to 4 blocks) are placed from the top of the heap, larger ones
// from the bottom, which keeps large runs free. The heap and its two tables
// are given by the caller (main gives the runtime's BRIDGE_Buffer, 2048
// blocks of 128 bytes in SDRAM, BRIDGE_BAT and BRIDGE_Descriptor, 32
// handles). Every operation runs under the kernel's task lock (copies
// included); none blocks; interrupt handlers do not use it. Data reached
// through MEM_GetMemoryBasePointer belong to the handle's owner alone.
#pragma once

#include <stdint.h>

#include "CL_MsgPool.h"

#define MEM_FREE 0x5A5Au
#define MEM_USED 0xA5A5u
#define MEM_ID_MIN 1u
#define MEM_NO_BLOCK 0u

// One entry per heap block.
typedef struct MemoryBlockStateSt {
  uint16_t ID;         // owning handle, 0 when free
  uint16_t SubBlockID; // 1..n inside its handle, 0 when free
  uint16_t State;      // MEM_FREE / MEM_USED
} MemoryBlockState;

// One record per handle. CRC16 covers the first four fields as they lie in
// memory (10 bytes) from start value 0; it is renewed at every change.
typedef struct MemoryBlockSt {
  uint16_t FirstBlock; // 1-based, 0 when free
  uint16_t LastBlock;
  uint32_t Size;  // usable bytes: whole blocks
  uint16_t State; // MEM_FREE / MEM_USED
  uint16_t CRC16;
} MemoryBlock;
static_assert(sizeof(MemoryBlockState) == 6 && sizeof(MemoryBlock) == 12 &&
                  __builtin_offsetof(MemoryBlock, CRC16) == 10,
              "managed-memory records");

// The runtime's heap (SDRAM, behind the message pool in RW_CL_DATAZ) and tables.
#define BRIDGE_BUFFER_BLOCKS 2048u
#define BRIDGE_BUFFER_BLOCK_SIZE 128u
#define BRIDGE_BUFFER_HANDLES 32u
#define BRIDGE_BUFFER_SIZE (BRIDGE_BUFFER_BLOCKS * BRIDGE_BUFFER_BLOCK_SIZE)
#define BRIDGE_BUFFER_ADDR (MSG_POOL_ADDR + 0x2000u)
typedef uint8_t BridgeBuffer_t[BRIDGE_BUFFER_SIZE];
extern BridgeBuffer_t& BRIDGE_Buffer;
extern MemoryBlockState BRIDGE_BAT[BRIDGE_BUFFER_BLOCKS];
extern MemoryBlock BRIDGE_Descriptor[BRIDGE_BUFFER_HANDLES];

// Module state, set once by MEM_InitializeMemory.
extern uint8_t* MEM_Buffer;
extern MemoryBlockState* MEM_BAT;
extern MemoryBlock* MEM_Descriptor;
extern uint16_t MEM_Numblocks, MEM_BlockSize, MEM_NumIDs;

// 1, or 0 (Fault__BadParameterInFctCall: bit 0 heap, 1 block table, 2 handle
// table null). Frees everything and sets the RingMem_service ready bit.
int8_t MEM_InitializeMemory(uint8_t* heap, MemoryBlockState* block_table, MemoryBlock* handle_table, uint16_t blocks,
                            uint16_t block_size, uint16_t handles);
// Handle 1..32 with `size` bytes rounded up to whole blocks and cleared; 0
// when nothing was allocated (size 0 or larger than the heap: VMem_BadAlloc;
// no free handle: VMem_TooManyHandles; no run of free blocks: VMem_BadAlloc).
uint16_t MEM_AllocMemory(uint32_t size);
// 0 released; -1 handle out of range (VMem_BadBlockId) or already free.
int16_t MEM_ReleaseMemory(uint16_t handle);
// First byte of a used handle; null for a free one, or out of range (VMem_BadBlockId).
uint8_t* MEM_GetMemoryBasePointer(uint16_t handle);
// Usable bytes of a used handle, 0 otherwise (no fault).
uint32_t MEM_GetMemorySize(uint16_t handle);
// Copies clipped at the handle's size: bytes copied, or -1 bad handle, -2
// free handle, -3 offset beyond the size, -4 null pointer (each with its fault).
int32_t MEM_ReadMemory(uint16_t handle, uint32_t offset, uint32_t size, uint8_t* dest);
int32_t MEM_WriteMemory(uint16_t handle, uint32_t offset, uint32_t size, const uint8_t* src);
uint8_t MEM_ReadByte(uint16_t handle, uint32_t offset); // 0 when the read fails
int32_t MEM_WriteByte(uint16_t handle, uint32_t offset, uint8_t value);
