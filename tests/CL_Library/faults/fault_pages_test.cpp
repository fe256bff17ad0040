// Working-set faults on the kernel board with managed memory: the master's
// request (0xCB) read from the bridge's mailbox; a member's answer (0xCA)
// handed to the transport manager (its stand-in records the size; refused:
// "cannot respond"); answers built here from the documented layout taken
// in (a block length other than 364 keeps the cleared entries).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/firmware_spy.h"
#include "CL_AddressManager.h"
#include "CL_FaultMemory.h"
#include "CL_FaultPages.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_memory_map.h"
#include "cmx_tasks.h"
#include "support/runtime_memories.h"
#include "support/task_runner.h"

namespace {

// Exercises both directions of the working-set fault exchange against a single connected partner
// in slot 0. Kernel calls are wrapped in run(), which executes them inside a task. Outgoing frames
// are read back by emptying the bridge mailbox, while incoming answers are built as byte vectors
// and passed to the receiver through a memory handle. The fault tables and the partner selection
// are globals, so the tests put back what they change there.
constexpr uint8_t kMe = 0x87, kMember = 0x90;

class WsFaults : public ::testing::Test {
protected:
  void SetUp() override {
    runner_ = std::make_unique<test::TaskRunner>([] {
      init_cmx_sema(MAX_SEMAPHORES);
      init_cmx_memory_alloc(cmx_mem_address_rooms, 4);
    });
    run([] {
      test::start_runtime_memories(1);
      ISO_Application.SA_Value = kMe;
      SERVICE_SetReady(SERVICE_PROCESS_READY | SERVICE_BRIDGE_READY);
      // Slot 0 is the index the tests pass to the fault calls; its address and bus reappear in the
      // expected request frame.
      ADRMG_PartnerTracked = 1;
      ADRMG_Partner[0].PartnerState = PARTNER_CONNECTED;
      ADRMG_Partner[0].Address = kMember;
      ADRMG_Partner[0].BusID = 1;
      FAULT_ClearWSFaults();
    });
  }
  void run(std::function<void()> fn) { runner_->in_task(std::move(fn), 1000); }
  // Empties the mailbox, so a second call shows only frames sent since the first. Each result has
  // 12 bytes: four header fields, then the eight data bytes, which puts the first data byte at
  // index 4.
  std::vector<std::vector<uint8_t>> sent() {
    std::vector<std::vector<uint8_t>> out;
    run([&] {
      while (void* b = K_I_Mesg_Wait_Common(BRIDGE_MAILBOX, 0, K_NO_WAIT)) {
        const _iso_frame& f = static_cast<CL_Message*>(b)->ISO_msg;
        out.push_back({f.PDU_Format, f.PDU_Specific, f.Priority, f.Bus_ID});
        out.back().insert(out.back().end(), f._data, f._data + 8);
        // Must follow the copying, because f refers into this block.
        k_mem_fb_release_s(&MSG_POOL, static_cast<uint8_t*>(b));
      }
    });
    return out;
  }
  // Hands an answer to the receiver as the process task does (it releases the memory).
  void receive(const std::vector<uint8_t>& answer) {
    run([&] {
      const uint16_t h = MEM_AllocMemory(uint32_t(answer.size()));
      ASSERT_NE(h, 0);
      ASSERT_EQ(MEM_WriteMemory(h, 0, uint32_t(answer.size()), answer.data()), int32_t(answer.size()));
      FAULT_ReceiveWSFaults(0, h);
      MEM_ReleaseMemory(h);
    });
  }
  std::unique_ptr<test::TaskRunner> runner_;
};

// Byte 0 is the command, 1 the version length, 2 to 11 the version, 12 to 15 the counter, 16 and
// 17 the block length, low byte first. The fault block, the name count and the length-prefixed
// names follow.
std::vector<uint8_t> answer(uint16_t block_length, const Fault_Entries& block, std::vector<std::string> names) {
  std::vector<uint8_t> a = {0xCA, 10};
  for (char c : std::string("1.29.29.03")) a.push_back(uint8_t(c));
  for (uint8_t b : {0x39, 0x30, 0, 0}) a.push_back(b); // start-up counter 12345
  a.push_back(uint8_t(block_length));
  a.push_back(uint8_t(block_length >> 8));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&block);
  // The whole structure is copied whatever block_length says, so passing 360 changes only the
  // announced length, not the position of the names.
  a.insert(a.end(), p, p + sizeof block);
  a.push_back(uint8_t(names.size()));
  for (auto& n : names) {
    a.push_back(uint8_t(n.size()));
    a.insert(a.end(), n.begin(), n.end());
  }
  return a;
}

TEST_F(WsFaults, TheMasterAsksAndKeepsAMembersAnswer) {
  run([] { EXPECT_EQ(FAULT_RequestWSFaults(0), 1); });
  auto f = sent();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], (std::vector<uint8_t>{0xEF, kMember, 7, 1, 0xCB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  Fault_Entries block = {};
  block.Entries[0].ID = 0xC00A;
  block.Entries[0].Status = 1;
  block.Entries[1].ID = 0xE001;
  receive(answer(364, block, {"Msg_ExtToBridgeError", std::string(25, 'N')}));
  EXPECT_STREQ(FAULT_WSLibraryVersion, "1.29.29.03");
  EXPECT_EQ(FAULT_WSStartupCounter, 12345u);
  EXPECT_EQ(FAULT_WSFaults.Entries[0].ID, 0xC00A);
  EXPECT_STREQ(FAULT_WSName[0], "Msg_ExtToBridgeError");
  // Compares exactly 25 characters and so does not depend on a terminator after them.
  EXPECT_EQ(std::string(FAULT_WSName[1], 25), std::string(25, 'N'));
  FAULT_WSPartnerSelected = 1;
  // Entry 1 counts too, although its Status is 0.
  EXPECT_EQ(FAULT_GetNumberOfActiveMemoryFaults(), 2);

  // A block length other than 364: the cleared entries stay, the rest is taken.
  run([] { FAULT_ClearWSFaults(); });
  auto bad = answer(360, block, {"Other"});
  receive(bad);
  EXPECT_EQ(FAULT_GetNumberOfActiveMemoryFaults(), 0);
  EXPECT_EQ(FAULT_WSStartupCounter, 12345u);
  // Another first byte is ignored.
  bad[0] = 0xC6;
  // Low byte of the start-up counter: had this answer been taken, the counter would read 0x3011,
  // that is 12305, instead of 12345.
  bad[12] = 0x11;
  receive(bad);
  EXPECT_EQ(FAULT_WSStartupCounter, 12345u);
  FAULT_WSPartnerSelected = 0;
}

TEST_F(WsFaults, AMemberAnswersThroughTheTransportOrAcknowledges) {
  run([] {
    FAULT_Name[0][0] = 'A', FAULT_Name[0][1] = 0;
    Faults.Entries[0].ID = 0xC002;
  });
  test::tp_files().accept(true);
  const uint32_t files_before = test::tp_files().files;
  run([] { FAULT_SendWSFaults(0); });
  EXPECT_EQ(test::tp_files().files, files_before + 1);
  EXPECT_EQ(test::tp_files().last.pgn, 0xEF00u);
  EXPECT_EQ(test::tp_files().last.destination, kMember);
  // 385 bytes: command and version length, version, counter, block length, block, name count, then
  // one length byte and one character.
  EXPECT_EQ(test::tp_files().last.size, 2u + 10 + 4 + 2 + 364 + 1 + 2) << "one name of one character";
  EXPECT_TRUE(sent().empty());

  test::tp_files().accept(false);
  run([] { FAULT_SendWSFaults(0); });
  auto f = sent();
  ASSERT_EQ(f.size(), 1u);
  // 0xE8 is the PDU format of the ISO 11783 acknowledgement message; index 4 holds its control
  // byte.
  EXPECT_EQ(f[0][0], 0xE8);
  EXPECT_EQ(f[0][4], 3) << "cannot respond";
  run([] {
    Faults.Entries[0].ID = 0;
    FAULT_Name[0][0] = 0;
  });
}

} // namespace
