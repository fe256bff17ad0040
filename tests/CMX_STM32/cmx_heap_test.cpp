// Guarded heap: malloc_s falls back to the heap with zeroed, end-guarded
// blocks; free_s restores the free-memory pattern (also over the headers
// that coalescing absorbs); writes into free memory, bad frees (foreign,
// interior, second free) and untracked blocks are reported with the heap
// error code; stl_check_heap finds a damaged end guard, entry 0 included.
#include "cmx_mem_fixture.h"

#include <vector>

namespace {

using Heap = cmxtest::PoolBoard;

const uint32_t kFirstBlock = HEAP_BASE_ADDR + 16;

bool in_heap(const void* p) { return ptr_to_u32(p) >= kFirstBlock && ptr_to_u32(p) < HEAP_LIMIT_ADDR; }

// Every word of every free block except its two header words holds the
// pattern; answers the free bytes (headers included).
uint32_t check_free_pattern() {
  uint32_t total = 0;
  for (uint32_t h = *u32_to_ptr<uint32_t>(HEAP_BASE_ADDR + 4); h; h = *u32_to_ptr<uint32_t>(h + 4)) {
    const uint32_t size = *u32_to_ptr<uint32_t>(h);
    for (uint32_t a = h + 8; a < h + size; a += 4)
      EXPECT_EQ(*u32_to_ptr<uint32_t>(a), MEM_GUARD_WORD) << std::hex << "free word at 0x" << a;
    total += size;
  }
  return total;
}

// Takes every block of pool 1 so that 21..104 bytes come from the heap.
std::vector<void*> exhaust_pool1() {
  std::vector<void*> v;
  void* b;
  while ((b = stl_mem_malloc_s(100)) != nullptr) v.push_back(b);
  return v;
}

TEST_F(Heap, StartsWithThePatternEverywhereAndItsCounters) {
  run([] {
    uint32_t f, p, s;
    get_heap_parameter(&f, &p, &s);
    EXPECT_EQ(s, 8184u);
    EXPECT_EQ(f, 8172u);
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(check_free_pattern(), 8192u - 16u - 8u) << "all but the descriptor and the held 4-byte block";
    void* none = nullptr;
    EXPECT_EQ(__rt_heap_extend(64, &none), 0u);
  });
}

TEST_F(Heap, MallocWithPoolExhaustedComesFromTheHeapZeroedWithItsEndGuard) {
  run([] {
    exhaust_pool1();
    uint8_t* b = static_cast<uint8_t*>(malloc_s(21));
    ASSERT_TRUE(in_heap(b));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(b[i], 0) << i; // n = 28: 24 usable bytes
    EXPECT_EQ(word(b, 6), MEM_GUARD_WORD);
    EXPECT_EQ(heap_error(), 0u);
    const uint16_t e = save_address_malloc_index_find(b);
    ASSERT_NE(e, 0xFFFF);
    EXPECT_EQ(save_address_malloc[e].end, ptr_to_u32(b + 24));
    uint32_t f, p, s;
    get_heap_parameter(&f, &p, &s);
    EXPECT_EQ(f, 8172u - 32u);
    EXPECT_EQ(p, s - f);
  });
}

TEST_F(Heap, FreeRestoresThePatternAcrossCoalescingSoTheNextMallocPassesItsCheck) {
  run([] {
    exhaust_pool1();
    void* b[5];
    for (auto& p : b) {
      p = malloc_s(60);
      ASSERT_TRUE(in_heap(p));
      memset(p, 0x5A, 60);
    }
    // Free in an order that merges with the following, the preceding and
    // both neighbours.
    for (int i : {1, 3, 2, 0, 4}) {
      free_s(b[i]);
      EXPECT_EQ(heap_error(), 0u) << i;
    }
    EXPECT_EQ(check_free_pattern(), 8192u - 16u - 8u);
    uint32_t f, p, s;
    get_heap_parameter(&f, &p, &s);
    EXPECT_EQ(f, 8172u);
    void* again = malloc_s(60);
    EXPECT_EQ(again, b[0]);
    EXPECT_EQ(heap_error(), 0u) << "the pattern check passed";
  });
}

TEST_F(Heap, WriteIntoFreeHeapMemoryIsReportedByTheNextMalloc) {
  run([] {
    exhaust_pool1();
    void* b = malloc_s(40);
    free_s(b);
    static_cast<uint32_t*>(b)[3] = 0; // a freed block written
    malloc_s(40);
    EXPECT_EQ(heap_error(), HEAP_ERR_WRITTEN_OR_FOREIGN);
  });
}

TEST_F(Heap, BadFreesAreRefusedAndLeaveTheHeapIntact) {
  run([] {
    exhaust_pool1();
    uint8_t* b = static_cast<uint8_t*>(malloc_s(40));
    uint8_t* keep = static_cast<uint8_t*>(malloc_s(40));
    free_s(b);
    int local = 0;
    struct Case {
      const char* what;
      void* p;
    };
    const Case cases[] = {{"second free", b},
                          {"inside a live block", keep + 8},
                          {"heap descriptor", u32_to_ptr<void>(HEAP_BASE_ADDR + 8)},
                          {"host memory", &local},
                          {"SDRAM", u32_to_ptr<void>(SDRAM_ADDR(0x200000))}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      write_error_array(ERROR_CODE_HEAP, 0);
      const uint32_t head = *u32_to_ptr<uint32_t>(HEAP_BASE_ADDR + 4);
      uint32_t f, p, s;
      get_heap_parameter(&f, &p, &s);
      free_s(c.p);
      EXPECT_EQ(heap_error(), HEAP_ERR_WRITTEN_OR_FOREIGN);
      EXPECT_EQ(*u32_to_ptr<uint32_t>(HEAP_BASE_ADDR + 4), head);
      uint32_t f2;
      get_heap_parameter(&f2, &p, &s);
      EXPECT_EQ(f2, f);
    }
    EXPECT_EQ(word(keep, 0), 0u) << "the live block is untouched";
    EXPECT_EQ(check_free_pattern(), 8192u - 16u - 8u - 48u);
  });
}

TEST_F(Heap, BeyondFortyLiveBlocksTheRestAreUntrackedAndTheirFreeSays100) {
  run([] {
    exhaust_pool1();
    std::vector<void*> blocks;
    for (int i = 0; i < 41; ++i) blocks.push_back(malloc_s(40));
    EXPECT_EQ(save_address_malloc_index_create(), 0xFFFF);
    EXPECT_EQ(save_address_malloc_index_find(blocks[40]), 0xFFFF);
    free_s(blocks[40]);
    EXPECT_EQ(heap_error(), HEAP_ERR_NOT_TRACKED);
    for (int i = 0; i < 40; ++i) free_s(blocks[i]);
    EXPECT_EQ(check_free_pattern(), 8192u - 16u - 8u) << "the untracked block was freed all the same";
  });
}

TEST_F(Heap, ExhaustedHeapAnswersNullWithNoMemory) {
  run([] {
    exhaust_pool1();
    EXPECT_EQ(malloc_s(9000), nullptr);
    EXPECT_EQ(heap_error(), HEAP_ERR_NO_MEMORY);
    void* big = malloc_s(8000);
    EXPECT_TRUE(in_heap(big));
    EXPECT_EQ(malloc_s(300), nullptr) << "too large for pool 2, no room left in the heap";
    EXPECT_EQ(heap_error(), HEAP_ERR_NO_MEMORY);
  });
}

TEST_F(Heap, CheckFindsADamagedEndGuardAndTellsEntryZeroFromAllGood) {
  run([] {
    exhaust_pool1();
    uint32_t* b[4];
    for (auto& p : b) p = static_cast<uint32_t*>(malloc_s(40));
    EXPECT_EQ(stl_check_heap(), 0u);
    b[0][10] = 0; // one word past the 40 usable bytes: entry 0's end guard
    EXPECT_EQ(stl_check_heap(), HEAP_CHECK_DAMAGED | 0u);
    b[0][10] = MEM_GUARD_WORD;
    b[3][10] = 1;
    EXPECT_EQ(stl_check_heap(), HEAP_CHECK_DAMAGED | 3u);
    free_s(b[3]);
    EXPECT_EQ(heap_error(), HEAP_ERR_WRITTEN_OR_FOREIGN) << "overrun reported at free";
  });
}

} // namespace
