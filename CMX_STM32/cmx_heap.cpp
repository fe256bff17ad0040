// Guarded heap: malloc_s / free_s over the fixed-block pools and the heap
// region Heap_Mem (8192 bytes), with the free-memory pattern 0xA3A3A3A3, an
// end guard word in every heap block, the tracking table save_address_malloc
// (40 blocks) checked by the self-test task, and the heap counters.
// Also the heap manager of the region (first fit, split, coalescing) with
// the standard library's locking hooks _mutex_* and __rt_heap_extend.
// Kernel objects: semaphore 6 serialises the heap. Errors: board error 485
// with sub-codes 97 (no memory), 100 (untracked block freed), 102 (free
// memory written, or a freed block that is no live heap block), 0 (cleared).
//
// Heap manager layout: the first 16 bytes of the region are its descriptor
// (word 1: first free block); then blocks, each with a one-word size header
// (bytes, header included, a multiple of 8) in front of the pointer handed
// out; a free block holds its size in word 0 and the next free block (in
// address order) in word 1. Coalescing writes the pattern back over the
// header words it absorbs, so free memory holds the pattern everywhere but
// in the header words of the free blocks.
#include <string.h>

#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_memory_map.h"
#include "ptr32.h"
#include "isobus_names.h"

save_address_malloc_entry save_address_malloc[HEAP_TRACK_ENTRIES];
uint8_t malloc_id;
uint32_t size_heap;
uint32_t free_heap;
uint32_t peak_heap;
int32_t save_task_slot = -1;

namespace {

constexpr uint32_t kDescriptorBytes = 16;
const uint32_t kFirstBlock = HEAP_BASE_ADDR + kDescriptorBytes;
const uint32_t kRegionBytes = HEAP_LIMIT_ADDR - HEAP_BASE_ADDR;

uint32_t& word_at(uint32_t addr) { return *u32_to_ptr<uint32_t>(addr); }
uint32_t& free_head() { return word_at(HEAP_BASE_ADDR + 4u); }

int32_t current_slot() { return K_OS_Task_Slot_Get(); }

void report(uint32_t sub_code) { write_error_array(ERROR_CODE_HEAP, sub_code); }

// Walks the block chain from the first block; answers the header size of
// the block whose header is `header` when it is allocated, 0 otherwise (not
// a block start, a free block, or a damaged chain).
uint32_t live_block_size(uint32_t header) {
  uint32_t next_free = free_head();
  for (uint32_t h = kFirstBlock; h < HEAP_LIMIT_ADDR;) {
    const uint32_t size = word_at(h);
    if (size < 8 || (size & 7u) || size > HEAP_LIMIT_ADDR - h) return 0; // damaged chain
    const bool is_free = h == next_free;
    if (is_free) next_free = word_at(h + 4u);
    if (h == header) return is_free ? 0 : size;
    if (h > header) return 0;
    h += size;
  }
  return 0;
}

} // namespace

// ---------------------------------------------------------------- heap manager

void rt_heap_init(void) {
  word_at(HEAP_BASE_ADDR) = kDescriptorBytes;
  free_head() = kFirstBlock;
  word_at(HEAP_BASE_ADDR + 8u) = 0;
  word_at(HEAP_BASE_ADDR + 12u) = 0;
  word_at(kFirstBlock) = HEAP_LIMIT_ADDR - kFirstBlock;
  word_at(kFirstBlock + 4u) = 0;
}

void* rt_heap_alloc(uint32_t bytes) {
  if (bytes > kRegionBytes) return nullptr;
  uint32_t need = (bytes + 4u + 7u) & ~7u;
  _mutex_acquire(nullptr);
  void* result = nullptr;
  uint32_t* link = &free_head();
  for (uint32_t h = *link; h; link = &word_at(h + 4u), h = *link) {
    if (h < kFirstBlock || h >= HEAP_LIMIT_ADDR) break; // damaged list
    const uint32_t size = word_at(h);
    if (size < need) continue;
    if (size - need >= 8u) { // split: the tail stays free
      const uint32_t rest = h + need;
      word_at(rest) = size - need;
      word_at(rest + 4u) = word_at(h + 4u);
      *link = rest;
    } else {
      need = size;
      *link = word_at(h + 4u);
    }
    word_at(h) = need;
    result = u32_to_ptr<void>(h + 4u);
    break;
  }
  _mutex_release(nullptr);
  return result;
}

uint32_t rt_heap_block_size(const void* block) {
  const uint32_t a = ptr_to_u32(block);
  if (a < kFirstBlock + 4u || a >= HEAP_LIMIT_ADDR || ((a - kFirstBlock - 4u) & 7u)) return 0;
  return live_block_size(a - 4u);
}

void rt_heap_free(void* block) {
  _mutex_acquire(nullptr);
  const uint32_t h = ptr_to_u32(block) - 4u;
  const uint32_t size = rt_heap_block_size(block);
  if (!size) { // not a live block: nothing is linked
    _mutex_release(nullptr);
    return;
  }
  uint32_t prev = 0;
  uint32_t next = free_head();
  while (next && next < h) {
    prev = next;
    next = word_at(next + 4u);
  }
  word_at(h) = size;
  word_at(h + 4u) = next;
  if (prev)
    word_at(prev + 4u) = h;
  else
    free_head() = h;
  if (next && h + size == next) { // absorb the following free block
    word_at(h) = size + word_at(next);
    word_at(h + 4u) = word_at(next + 4u);
    word_at(next) = MEM_GUARD_WORD;
    word_at(next + 4u) = MEM_GUARD_WORD;
  }
  if (prev && prev + word_at(prev) == h) { // merge into the preceding free block
    word_at(prev) += word_at(h);
    word_at(prev + 4u) = word_at(h + 4u);
    word_at(h) = MEM_GUARD_WORD;
    word_at(h + 4u) = MEM_GUARD_WORD;
  }
  _mutex_release(nullptr);
}

int _mutex_initialize(uint32_t*) {
  save_task_slot = -1;
  return 1;
}

void _mutex_acquire(uint32_t*) {
  if (CMX_KernelRunning() && save_task_slot != current_slot()) K_I_Semaphore_Get_Common(HEAP_SEMAPHORE, 0, K_WAIT);
}

void _mutex_release(uint32_t*) {
  if (CMX_KernelRunning() && save_task_slot != current_slot()) K_Semaphore_Post(HEAP_SEMAPHORE);
}

void _mutex_free(uint32_t*) {}

uint32_t __rt_heap_extend(uint32_t, void** block) {
  if (block) *block = nullptr;
  return 0;
}

// ---------------------------------------------------------------- guarded heap

uint16_t save_address_malloc_index_create(void) {
  for (uint16_t i = 0; i < HEAP_TRACK_ENTRIES; ++i)
    if (save_address_malloc[i].end == 0) return i;
  return 0xFFFF;
}

uint16_t save_address_malloc_index_find(const void* block) {
  const uint32_t a = ptr_to_u32(block);
  for (uint16_t i = 0; i < HEAP_TRACK_ENTRIES; ++i)
    if (save_address_malloc[i].end != 0 && save_address_malloc[i].start == a) return i;
  return 0xFFFF;
}

void init_mem_allocation(void) {
  memset(save_address_malloc, 0, sizeof save_address_malloc);
  malloc_id = 0;
  save_task_slot = -1;
  size_heap = free_heap = (kRegionBytes - 8u) & ~7u;
  peak_heap = 0;
  rt_heap_init();
  uint32_t size = 8180;
  void* p = nullptr;
  for (; size > 8; size -= 4)
    if ((p = rt_heap_alloc(size)) != nullptr) break;
  free_heap = p ? size : 0;
  peak_heap = 0;
  if (!p) return;
  uint32_t* w = static_cast<uint32_t*>(p);
  for (uint32_t i = 0; i < size / 4u; ++i) w[i] = MEM_GUARD_WORD;
  rt_heap_free(p);
  (void)rt_heap_alloc(4); // held for the life of the system
}

void bs_init_mem_allocation(void) { init_mem_allocation(); }

void* malloc_s(uint32_t bytes) {
  if (K_I_Semaphore_Get_Common(HEAP_SEMAPHORE, 0, K_WAIT) != K_OK) return nullptr;
  save_task_slot = current_slot();
  void* blk = stl_mem_malloc_s(bytes);
  if (!blk) {
    const uint32_t n = bytes <= kRegionBytes ? ((bytes + 15u) & ~7u) - 4u : 0u;
    blk = n ? rt_heap_alloc(n) : nullptr;
    if (!blk) {
      report(HEAP_ERR_NO_MEMORY);
    } else {
      free_heap = free_heap >= n + 4u ? free_heap - (n + 4u) : 0u;
      if (peak_heap + free_heap < size_heap) peak_heap = size_heap - free_heap;
      uint32_t* w = static_cast<uint32_t*>(blk);
      const uint32_t guard_index = (n - 4u) / 4u;
      w[0] = MEM_GUARD_WORD;
      w[guard_index] = MEM_GUARD_WORD;
      const uint16_t e = save_address_malloc_index_create();
      if (e != 0xFFFF) save_address_malloc[e] = {ptr_to_u32(blk), ptr_to_u32(&w[guard_index])};
      bool clean = true;
      for (uint32_t i = 0; i < guard_index; ++i) {
        if (w[i] != MEM_GUARD_WORD) {
          clean = false;
          break;
        }
        w[i] = 0;
      }
      // A block that met written free memory keeps its report standing.
      report(clean ? HEAP_ERR_CLEARED : HEAP_ERR_WRITTEN_OR_FOREIGN);
    }
  }
  save_task_slot = -1;
  K_Semaphore_Post(HEAP_SEMAPHORE);
  return blk;
}

void free_s(void* block) {
  if (!block) return;
  if (K_I_Semaphore_Get_Common(HEAP_SEMAPHORE, 0, K_WAIT) != K_OK) return;
  save_task_slot = current_slot();
  if (stl_mem_free_s(block) != nullptr) {
    const uint32_t a = ptr_to_u32(block);
    uint32_t s = a >= HEAP_BASE_ADDR + 6u && a < HEAP_LIMIT_ADDR ? rt_heap_block_size(block) : 0u;
    if (!s) {
      // Outside the heap, not a block start, or freed already: not freed.
      report(HEAP_ERR_WRITTEN_OR_FOREIGN);
    } else {
      const uint32_t header = a - 4u;
      uint32_t end = header + s - 4u;
      const uint16_t e = save_address_malloc_index_find(block);
      if (e == 0xFFFF) {
        report(HEAP_ERR_NOT_TRACKED); // freed all the same
      } else {
        const save_address_malloc_entry& t = save_address_malloc[e];
        const uint32_t extent = t.end - t.start + 8u;
        if (extent + 7u < s) {
          s = extent;
          end = t.end;
        }
        if (word_at(t.end) != MEM_GUARD_WORD) report(HEAP_ERR_WRITTEN_OR_FOREIGN); // written past its end
      }
      for (uint32_t w = a; w <= end; w += 4u) word_at(w) = MEM_GUARD_WORD;
      rt_heap_free(block);
      free_heap += s;
      if (free_heap > kRegionBytes) free_heap = kRegionBytes;
      if (e != 0xFFFF) save_address_malloc[e] = {0, 0};
    }
  }
  save_task_slot = -1;
  K_Semaphore_Post(HEAP_SEMAPHORE);
}

void get_heap_parameter(uint32_t* free_bytes, uint32_t* peak_bytes, uint32_t* size_bytes) {
  if (free_bytes) *free_bytes = free_heap;
  if (peak_bytes) *peak_bytes = peak_heap;
  if (size_bytes) *size_bytes = size_heap;
}

uint8_t stl_check_heap(void) {
  for (malloc_id = 0; malloc_id < HEAP_TRACK_ENTRIES; ++malloc_id) {
    const save_address_malloc_entry& t = save_address_malloc[malloc_id];
    if (t.end != 0 && word_at(t.end) != MEM_GUARD_WORD) return uint8_t(HEAP_CHECK_DAMAGED | malloc_id);
  }
  malloc_id = 0;
  return 0;
}
