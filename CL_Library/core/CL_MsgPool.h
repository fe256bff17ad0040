// Message pool: the fixed-block partition MSG_POOL (300 blocks of 24 bytes,
// 20 usable bytes each) from which every 20-byte message block of the
// runtime is taken. It lies in SDRAM at the start of the runtime's buffer
// area RW_CL_DATAZ. The pool mechanics (guard words, free list, counters)
// belong to the guarded pools of the kernel port; this header only places
// the partition and names its shape.
#pragma once

#include <stdint.h>

#include "cmx_memory_map.h" // MSG_POOL_ADDR, MSG_POOL_BLOCK_SIZE, MSG_POOL_BLOCKS

// Partition layout: word 0 is the head of the free list, then the blocks.
typedef struct {
  uint32_t pHeapMsgPool;                                   // free-list head (4-byte address slot)
  uint8_t PoolArea[MSG_POOL_BLOCKS * MSG_POOL_BLOCK_SIZE]; // 300 blocks of 24 bytes
} poolSt;
static_assert(sizeof(poolSt) == 4u + MSG_POOL_BLOCKS * MSG_POOL_BLOCK_SIZE, "poolSt layout");
static_assert(__builtin_offsetof(poolSt, PoolArea) == 4u, "poolSt layout");

// The message pool, bound to its fixed SDRAM address (RW_CL_DATAZ).
extern poolSt& MSG_POOL;
