// Guarded fixed-block pools (pool registry, guard words 0xA3A3A3A3, use
// counters and peaks) and the guarded heap (malloc_s / free_s).
#pragma once

#include <stdint.h>

#define MEM_GUARD_WORD 0xA3A3A3A3u

uint8_t k_mem_fb_get_s(void* partition, void* where);  // where: address of a block pointer
void k_mem_fb_release_s(void* partition, void* block);
void* malloc_s(uint32_t bytes);
void free_s(void* block);
