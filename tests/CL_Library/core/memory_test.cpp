// Managed memory on the runtime's heap (2048 blocks of 128 bytes, 32
// handles): a handle filled by one task and passed in a message block to
// another, which reads and releases it; placement of small and large
// requests; exhaustion of handles and blocks; refused sizes and handles;
// copies clipped at the handle's size.
#include <gtest/gtest.h>

#include <cstring>

#include "storage_fixture.h"

namespace {

using namespace storage_test;

constexpr uint8_t kReceiverMailbox = 20;

// Filled by the receiver task and read by the test afterwards. The start value 99 of released
// differs from the expected 0, so a release that never ran is noticed.
struct Received {
  uint16_t handle = 0;
  bool data_ok = false;
  int16_t released = 99;
  bool done = false;
};
Received g_rx;

// A receiving task: takes the block, reads the handle's data, releases both.
void receiver_task() {
  for (;;) {
    // The mailbox is tied to this event by K_Mbox_Event_Set in the test. The task sleeps here and
    // then takes the message without waiting; if there is none, it goes back to sleep.
    K_Event_Wait(0x0001, 0, K_EVENT_CLEAR_MATCH);
    auto* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(kReceiverMailbox, 0, K_NO_WAIT));
    if (!b) continue;
    const CL_Message* m = reinterpret_cast<const CL_Message*>(b);
    uint16_t h;
    // The message carries the handle in its first two bytes and the length in the next four. The
    // length starts at offset 2, so memcpy is used rather than a cast to a 32-bit pointer.
    memcpy(&h, m->app_msg.msg.data, 2);
    uint32_t n;
    memcpy(&n, m->app_msg.msg.data + 2, 4);
    const uint8_t* p = MEM_GetMemoryBasePointer(h);
    const auto expected = pattern(n, 9);
    g_rx.handle = h;
    // The pointer is tested first, so a handle without memory yields false instead of a comparison
    // through null.
    g_rx.data_ok = p && memcmp(p, expected.data(), n) == 0;
    // Ownership has passed to the receiver with the message. It has two things to give back: the
    // managed memory behind the handle and the pool block that carried it.
    g_rx.released = MEM_ReleaseMemory(h);
    k_mem_fb_release_s(&MSG_POOL, b);
    // Set last, because the test stops waiting as soon as it is true and then checks the other
    // fields and the release.
    g_rx.done = true;
  }
}

class ManagedMemory : public StorageBoard {
protected:
  void SetUp() override {
    StorageBoard::SetUp();
    power_on();
  }
};

TEST_F(ManagedMemory, HandlePassedInABlockIsReadAndReleasedByTheReceiver) {
  uint8_t rx_slot{};
  g_rx = {};
  uint16_t h = 0;
  uint8_t sent = 255;
  ASSERT_EQ(run([&] {
              K_Task_Create_Stack(120, &rx_slot, receiver_task, nullptr);
              K_Task_Start(rx_slot);
              // The event is attached before the message is sent; otherwise the receiver would not
              // be woken for it.
              K_Mbox_Event_Set(kReceiverMailbox, rx_slot, 0x0001);
              const uint32_t n = 1000;
              h = MEM_AllocMemory(n);
              const auto data = pattern(n, 9);
              // Only the handle and the length travel in the message; the 1000 bytes stay where
              // they are. The receiver rebuilds the same pattern from the length and the seed 9.
              memcpy(MEM_GetMemoryBasePointer(h), data.data(), n);
              uint8_t* b = nullptr;
              k_mem_fb_get_s(&MSG_POOL, &b);
              CL_Message* m = reinterpret_cast<CL_Message*>(b);
              m->app_msg.msg_type = APPLICATION_MESSAGE;
              memcpy(m->app_msg.msg.data, &h, 2);
              memcpy(m->app_msg.msg.data + 2, &n, 4);
              sent = K_I_Mesg_Send_Common(kReceiverMailbox, 0, b, 0);
            }),
            sim::Stop::Condition);
  run_ms(10, [] { return g_rx.done; });
  EXPECT_EQ(sent, K_OK);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(g_rx.handle, h);
  EXPECT_TRUE(g_rx.data_ok);
  EXPECT_EQ(g_rx.released, 0);
  EXPECT_EQ(BRIDGE_Descriptor[h - 1].State, MEM_FREE);
  // Checks the whole block table, so a block left allocated by either task fails the test even
  // though the handle itself is free.
  for (uint16_t b = 0; b < BRIDGE_BUFFER_BLOCKS; ++b) ASSERT_EQ(BRIDGE_BAT[b].State, MEM_FREE) << b;
}

TEST_F(ManagedMemory, SmallRequestsFromTheTopLargeOnesFromTheBottom) {
  uint16_t small = 0, large = 0, one = 0;
  int32_t w = -9, r = -9;
  ASSERT_EQ(run([&] {
              // 512 bytes is the largest request served from the top and takes four blocks, 2045
              // to 2048. 513 bytes needs five, taken from block 1 up, and its size is rounded to 5
              // * 128 = 640. The single byte gets block 2044, right below the first request.
              small = MEM_AllocMemory(512);
              large = MEM_AllocMemory(513);
              one = MEM_AllocMemory(1);
              const auto data = pattern(128, 3);
              w = MEM_WriteMemory(one, 0, 128, data.data());
              uint8_t back[128];
              // The request of 200 bytes is larger than both the handle and the local buffer;
              // clipping to the 128 bytes of the handle is what keeps the copy inside back.
              r = MEM_ReadMemory(one, 0, 200, back);
            }),
            sim::Stop::Condition);
  const MemoryBlock& s = BRIDGE_Descriptor[small - 1];
  const MemoryBlock& l = BRIDGE_Descriptor[large - 1];
  const MemoryBlock& o = BRIDGE_Descriptor[one - 1];
  EXPECT_EQ(s.FirstBlock, 2045);
  EXPECT_EQ(s.LastBlock, 2048);
  EXPECT_EQ(l.FirstBlock, 1);
  EXPECT_EQ(l.LastBlock, 5);
  EXPECT_EQ(l.Size, 640u);
  EXPECT_EQ(o.FirstBlock, 2044);
  EXPECT_EQ(o.Size, 128u);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(r, 128) << "a read is clipped at the handle's 128 bytes";
  for (uint16_t b = 1; b <= 5; ++b) {
    // Block numbers start at 1 while the table starts at 0, hence b - 1. SubBlockID counts the
    // blocks within the handle, which here equals the block number because the run begins at block
    // 1.
    EXPECT_EQ(BRIDGE_BAT[b - 1].ID, large);
    EXPECT_EQ(BRIDGE_BAT[b - 1].SubBlockID, b);
  }
  EXPECT_EQ(MEM_GetMemoryBasePointer(small), &BRIDGE_Buffer[2044u * 128u]);
}

TEST_F(ManagedMemory, HandlesAndRunsRunOut) {
  uint16_t last = 0, over = 99, too_big = 99, fragmented = 99, fits = 0, zero = 99;
  uint32_t handles_env = 0, alloc_env = 0, zero_env = 99;
  ASSERT_EQ(run([&] {
              uint16_t h[32];
              // One byte each uses up the 32 handles while nearly all blocks stay free, so the
              // next refusal is due to the handles alone. They are released again before the
              // second part, which exhausts the blocks instead.
              for (auto& x : h) x = MEM_AllocMemory(1);
              last = h[31];
              over = MEM_AllocMemory(1);
              handles_env = fault_env2(Fault__VMem_TooManyHandles);
              for (auto x : h) MEM_ReleaseMemory(x);
              // four large runs from the bottom; the first and third freed:
              // 1200 blocks free, but no run of 700
              const uint16_t a = MEM_AllocMemory(600u * 128u), b = MEM_AllocMemory(600u * 128u);
              // Together the four runs take 600 * 3 + 248 = 2048 blocks, so no free space is left
              // beside the gaps made by the two releases.
              const uint16_t c = MEM_AllocMemory(600u * 128u), d = MEM_AllocMemory(248u * 128u);
              (void)b, (void)d;
              MEM_ReleaseMemory(a);
              MEM_ReleaseMemory(c);
              fragmented = MEM_AllocMemory(700u * 128u);
              // For a failed allocation Env2 holds the requested size in bytes, here 700 * 128 =
              // 89600, not the number of blocks.
              alloc_env = fault_env2(Fault__VMem_BadAlloc);
              fits = MEM_AllocMemory(600u * 128u);
              too_big = MEM_AllocMemory(BRIDGE_BUFFER_SIZE + 1u);
              // Clears the fault left by the oversized request, so that the value read below
              // belongs to the request for 0 bytes.
              Fault_InitValues();
              zero = MEM_AllocMemory(0);
              zero_env = fault_env2(Fault__VMem_BadAlloc);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(last, 32);
  EXPECT_EQ(over, 0);
  EXPECT_EQ(handles_env, 32u);
  EXPECT_EQ(fragmented, 0);
  EXPECT_EQ(alloc_env, 700u * 128u);
  EXPECT_NE(fits, 0);
  EXPECT_EQ(BRIDGE_Descriptor[fits - 1].FirstBlock, 1) << "the lowest blocks of the first long-enough run";
  EXPECT_EQ(too_big, 0);
  EXPECT_EQ(zero, 0) << "a request of 0 bytes is refused";
  EXPECT_EQ(zero_env, 0u);
}

TEST_F(ManagedMemory, BadHandlesAndCopiesBeyondTheSize) {
  struct Result {
    int32_t v;
    const Fault_Instance* fault; // raised by this step, or null for none
  };
  std::vector<std::pair<const char*, Result>> got;
  uint8_t byte_after_release = 0xAA;
  ASSERT_EQ(
      run([&] {
        auto step = [&](const char* name, const Fault_Instance* expected, std::function<int32_t()> f) {
          // Each step starts without faults, so a status found set after f was raised by that
          // step.
          Fault_InitValues();
          const int32_t v = f();
          const Fault_Instance* raised = nullptr;
          for (const Fault_Instance* x :
               {&Fault__VMem_BadBlockId, &Fault__VMem_EmptyBlockAccess, &Fault__VMem_OutOfBoundAccess,
                &Fault__VMem_InvalidDestPointer, &Fault__VMem_InvalidSrcPointer})
            if (fault_status(*x) == SETFAULT) raised = x;
          got.push_back({name, {v, raised == expected ? nullptr : raised}});
        };
        const uint16_t h = MEM_AllocMemory(256);
        const auto data = pattern(300, 1);
        uint8_t buf[300];
        // The handle has 256 bytes. From offset 100 there is room for 156, which is the count
        // returned. An offset equal to the size is still accepted and copies 0 bytes; 257 is the
        // first one refused.
        step("write 200 at 100 copies 156", nullptr, [&] { return MEM_WriteMemory(h, 100, 200, data.data()); });
        step("write at 257 is out of bounds", &Fault__VMem_OutOfBoundAccess,
             [&] { return MEM_WriteMemory(h, 257, 1, data.data()); });
        step("read at the size copies nothing", nullptr, [&] { return MEM_ReadMemory(h, 256, 4, buf); });
        step("read into null", &Fault__VMem_InvalidDestPointer, [&] { return MEM_ReadMemory(h, 0, 4, nullptr); });
        step("write from null", &Fault__VMem_InvalidSrcPointer, [&] { return MEM_WriteMemory(h, 0, 4, nullptr); });
        step("handle 0", &Fault__VMem_BadBlockId, [&] { return MEM_ReadMemory(0, 0, 4, buf); });
        // Valid handles run from 1 to 32, so 0 and 33 test both ends.
        step("handle 33", &Fault__VMem_BadBlockId, [&] { return int32_t(MEM_ReleaseMemory(33)); });
        step("release", nullptr, [&] { return int32_t(MEM_ReleaseMemory(h)); });
        step("release again: no fault", nullptr, [&] { return int32_t(MEM_ReleaseMemory(h)); });
        step("base pointer of a free handle: null, no fault", nullptr,
             [&] { return MEM_GetMemoryBasePointer(h) ? 1 : 0; });
        step("read of a released handle", &Fault__VMem_EmptyBlockAccess, [&] { return MEM_ReadMemory(h, 0, 4, buf); });
        // MEM_ReadByte returns the data itself and has no room for an error code. The byte is
        // therefore kept aside, starting from 0xAA to show that it became 0, and the step returns
        // a fixed 0.
        step("byte of a released handle", &Fault__VMem_EmptyBlockAccess, [&] {
          byte_after_release = MEM_ReadByte(h, 0);
          return 0;
        });
      }),
      sim::Stop::Condition);
  // One value per step, in the order of the calls above, so a new step needs an entry at the same
  // position. As the steps show, -1 is a bad or already released handle, -2 access to a released
  // one, -3 an offset out of bounds and -4 a null pointer.
  const int32_t expected[] = {156, -3, 0, -4, -4, -1, -1, 0, -1, 0, -2, 0};
  ASSERT_EQ(got.size(), std::size(expected));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i].first);
    EXPECT_EQ(got[i].second.v, expected[i]);
    // The message follows the fault pointer, which is null when the check passes. This works
    // because the streamed part is evaluated on failure only.
    EXPECT_EQ(got[i].second.fault, nullptr) << "unexpected fault " << got[i].second.fault->pParameters->Name;
  }
  EXPECT_EQ(byte_after_release, 0);
}

TEST_F(ManagedMemory, HandleRecordsCarryTheirCrcAndNullTablesAreRefused) {
  int8_t init = 9;
  uint32_t bits = 0;
  uint16_t h = 0;
  ASSERT_EQ(run([&] {
              h = MEM_AllocMemory(300);
              // The second and third arguments are null, which sets bits 1 and 2 of the fault word
              // and gives 6. The refused call must leave the running memory alone, since the
              // record of h is checked afterwards.
              init = MEM_InitializeMemory(BRIDGE_Buffer, nullptr, nullptr, 2048, 128, 32);
              bits = fault_env2(Fault__BadParameterInFctCall);
            }),
            sim::Stop::Condition);
  const MemoryBlock& r = BRIDGE_Descriptor[h - 1];
  // CRC-16 (reflected 0x1021, from 0) over FirstBlock, LastBlock, Size, State, computed here bit by bit
  uint8_t b[10];
  // Takes the first 10 bytes of the record as they lie in memory. The fields covered by the
  // checksum must therefore stay at the front, in this order and without gaps.
  memcpy(b, &r, 10);
  uint16_t crc = 0;
  for (uint8_t x : b) {
    crc ^= x;
    // 0x8408 is 0x1021 with its bits reversed, which is why the register shifts right and tests
    // its lowest bit.
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? uint16_t((crc >> 1) ^ 0x8408u) : uint16_t(crc >> 1);
  }
  EXPECT_EQ(r.CRC16, crc);
  EXPECT_EQ(init, 0);
  EXPECT_EQ(bits, 6u);
}

} // namespace
