// Guarded fixed-block pools: blocks handed out and taken back in every pool
// with their guard words, the allocation search by size, exhaustion and
// peaks, a write into a free block, and bad releases (second release,
// foreign or misaligned pointer, damaged end guard) refused and reported
// without touching the free list.
#include "cmx_mem_fixture.h"

#include "CL_MsgPool.h"

namespace {

using Pools = cmxtest::PoolBoard;

TEST_F(Pools, EveryPoolHandsOutGuardedBlocksAndTakesThemBack) {
  run([] {
    const uint16_t sizes[] = {24, 108, 252, 24};
    const uint16_t numbers[] = {600, 70, 8, 300};
    ASSERT_EQ(cmx_memory_s.buff_index, 4);
    EXPECT_EQ(pool(3).adr, reinterpret_cast<uint8_t*>(&MSG_POOL));
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(pool(i).size, sizes[i]);
      EXPECT_EQ(pool(i).number, numbers[i]);
      const uint32_t first = ptr_to_u32(pool(i).adr) + 4;
      void* b = take(i);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(ptr_to_u32(b), first);
      EXPECT_EQ(word(b, 1), 0u) << "word 1 cleared on take";
      EXPECT_EQ(word(b, sizes[i] / 4 - 1), MEM_GUARD_WORD) << "last word stays the guard";
      EXPECT_EQ(head(i), first + sizes[i]);
      EXPECT_EQ(pool(i).counter, 1);
      k_mem_fb_release_s(pool(i).adr, b);
      EXPECT_EQ(head(i), first);
      EXPECT_EQ(word(b, 1), MEM_GUARD_WORD);
      EXPECT_EQ(pool(i).counter, 0);
      EXPECT_EQ(pool(i).peak, 1);
    }
  });
}

TEST_F(Pools, RequestGoesToTheFirstPoolWhoseUsableSizeFits) {
  run([] {
    struct Case {
      uint32_t bytes;
      int pool; // -1: no pool
    };
    const Case cases[] = {{1, 0}, {20, 0}, {21, 1}, {104, 1}, {105, 2}, {248, 2}, {249, -1}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.bytes);
      void* b = stl_mem_malloc_s(c.bytes);
      if (c.pool < 0) {
        EXPECT_EQ(b, nullptr);
        continue;
      }
      ASSERT_NE(b, nullptr);
      EXPECT_GE(b, pool(c.pool).adr);
      EXPECT_LT(b, pool(c.pool).adr + 4 + pool(c.pool).size * pool(c.pool).number);
      // The whole usable size (size - 4) belongs to the caller.
      memset(b, 0x55, pool(c.pool).size - 4);
      EXPECT_EQ(stl_mem_free_s(b), nullptr);
      EXPECT_EQ(stl_mem_malloc_s(c.bytes), b) << "taken back intact and handed out again";
      stl_mem_free_s(b);
      EXPECT_FALSE(is_set(Fault__CMX_MemoryBuffCorrupted));
    }
    int x = 0;
    EXPECT_EQ(stl_mem_free_s(&x), &x) << "a block of no pool is handed back";
  });
}

TEST_F(Pools, ExhaustedPoolRaisesFullUntilTheNextSuccessfulTake) {
  run([] {
    void* blocks[600];
    for (void*& b : blocks) ASSERT_NE(b = take(0), nullptr);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(k_mem_fb_get_s(pool(0).adr, &none), 255);
    EXPECT_EQ(none, reinterpret_cast<void*>(1)) << "nothing stored";
    EXPECT_TRUE(is_set(Fault__CMX_MemoryBuffFull));
    EXPECT_EQ(Fault__CMX_MemoryBuffFull.pValue->Env2, 0u) << "pool index";
    EXPECT_NE(Fault__CMX_MemoryBuffFull.pValue->Env1, 0u) << "report address";
    EXPECT_EQ(pool(0).counter, 600);
    EXPECT_EQ(pool(0).peak, 601) << "raised before the take is known to fail";
    uint32_t free_blocks = 9, peak = 9, size = 9;
    stl_mem_get_info(&free_blocks, &peak, &size, 0);
    EXPECT_EQ(free_blocks, 0u);
    EXPECT_EQ(peak, 601u);
    EXPECT_EQ(size, 24u);

    EXPECT_NE(take(1), nullptr) << "a take from any pool resets the fault";
    EXPECT_FALSE(is_set(Fault__CMX_MemoryBuffFull));
    for (void* b : blocks) k_mem_fb_release_s(pool(0).adr, b);
    EXPECT_EQ(pool(0).counter, 0);
  });
}

TEST_F(Pools, WriteIntoAFreeBlockMakesItsTakeFailUntilRestart) {
  for (uint32_t damaged_word : {1u, 5u}) { // word 1 or the last word of a 24-byte block
    SetUp();
    run([damaged_word] {
      void* b = take(0);
      k_mem_fb_release_s(pool(0).adr, b);
      static_cast<uint32_t*>(b)[damaged_word] = 0x12345678;
      void* got = nullptr;
      EXPECT_EQ(k_mem_fb_get_s(pool(0).adr, &got), 255) << damaged_word;
      EXPECT_TRUE(is_set(Fault__CMX_MemoryBuffCorrupted));
      EXPECT_EQ(k_mem_fb_get_s(pool(0).adr, &got), 255) << "the corrupted head stays";
      EXPECT_EQ(pool(0).counter, 0);
      EXPECT_EQ(head(0), ptr_to_u32(b));
    });
  }
}

TEST_F(Pools, SecondReleaseOfABlockIsRefusedAndReported) {
  run([] {
    void* a = take(0);
    void* b = take(0);
    k_mem_fb_release_s(pool(0).adr, a);
    const uint32_t head_before = head(0);
    k_mem_fb_release_s(pool(0).adr, a);
    EXPECT_TRUE(is_set(Fault__CMX_AlreadyReleasedMsg));
    EXPECT_EQ(Fault__CMX_AlreadyReleasedMsg.pValue->Env2, ptr_to_u32(a));
    EXPECT_EQ(head(0), head_before);
    EXPECT_EQ(pool(0).counter, 1);
    // The free list is not looped: two takes give two different blocks.
    void* c = take(0);
    void* d = take(0);
    EXPECT_EQ(c, a);
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
  });
}

TEST_F(Pools, ForeignOrMisalignedBlockIsRefusedWithoutTouchingThePool) {
  run([] {
    void* b = take(0);
    uint8_t* base = pool(0).adr;
    int local = 0;
    struct Case {
      const char* what;
      void* partition;
      void* block;
    };
    const Case cases[] = {
        {"null", base, nullptr},
        {"partition head", base, base},
        {"inside a block", base, static_cast<uint8_t*>(b) + 4},
        {"past the last block", base, base + 4 + 24 * 600},
        {"block of another pool", base, pool(1).adr + 4},
        {"host memory", base, &local},
        {"unregistered partition", &local, b},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Fault_ResetFault(&Fault__CMX_MemoryBuffNotFound);
      const uint32_t h = head(0);
      k_mem_fb_release_s(c.partition, c.block);
      EXPECT_TRUE(is_set(Fault__CMX_MemoryBuffNotFound));
      EXPECT_EQ(head(0), h);
      EXPECT_EQ(pool(0).counter, 1);
    }
    k_mem_fb_release_s(base, b);
    EXPECT_EQ(pool(0).counter, 0);
  });
}

TEST_F(Pools, WriteOverTheEndGuardIsReportedAtReleaseAndTheBlockStaysUsable) {
  run([] {
    void* b = take(2);
    memset(b, 0x77, 252); // usable size is 248: one word too many
    k_mem_fb_release_s(pool(2).adr, b);
    EXPECT_TRUE(is_set(Fault__CMX_MemoryBuffCorrupted));
    EXPECT_EQ(word(b, 252 / 4 - 1), MEM_GUARD_WORD) << "guard rewritten";
    EXPECT_EQ(take(2), b) << "taken again without a corruption";
  });
}

TEST_F(Pools, TakeFromAnUnregisteredPartitionAnswers255AndRaisesNothing) {
  run([] {
    uint32_t area[16] = {};
    void* got = nullptr;
    EXPECT_EQ(k_mem_fb_get_s(area, &got), 255);
    EXPECT_FALSE(is_set(Fault__CMX_MemoryBuffFull));
    EXPECT_FALSE(is_set(Fault__CMX_MemoryBuffCorrupted));
    EXPECT_EQ(K_Mem_FB_Create(area, 16, 4), 255) << "a fifth pool is not registered";
    EXPECT_EQ(cmx_memory_s.buff_index, 4);
    EXPECT_EQ(area[0], 0u);
  });
}

TEST_F(Pools, InfoReadersReportCountsAndIgnoreUnknownPools) {
  run([] {
    take(1);
    take(1);
    uint32_t w[3] = {7, 7, 7};
    stl_mem_get_info(&w[0], &w[1], &w[2], 1);
    EXPECT_EQ(w[0], 68u);
    EXPECT_EQ(w[1], 2u);
    EXPECT_EQ(w[2], 108u);
    uint32_t untouched[3] = {7, 7, 7};
    stl_mem_get_info(&untouched[0], &untouched[1], &untouched[2], 4);
    EXPECT_EQ(untouched[0] + untouched[1] + untouched[2], 21u);
    stl_mem_get_info_number(&w[0], &w[1], &w[2]);
    EXPECT_EQ(w[0], 4u);
    EXPECT_EQ(w[1], 0u);
    EXPECT_EQ(w[2], 0u);
  });
}

} // namespace
