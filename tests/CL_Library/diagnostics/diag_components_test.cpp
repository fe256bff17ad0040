// Components information on the kernel board with managed memory: the
// request and the one-frame answers read from the bridge's mailbox, the
// longer answers handed to the transport manager (its stand-in records
// the size; refused: "cannot respond"), and answers built here from the
// documented layout taken in for the member's instance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/firmware_spy.h"
#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_DiagComponents.h"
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

constexpr uint8_t kMe = 0x87, kMember = 0x92;

// Fixture with one connected member and real mailboxes. Calls into the library go through run(),
// which executes them in a kernel task; sent() and receive() play the bridge and the transport
// around them.
class Components : public ::testing::Test {
protected:
  void SetUp() override {
    runner_ = std::make_unique<test::TaskRunner>([] {
      init_cmx_sema(MAX_SEMAPHORES);
      init_cmx_memory_alloc(cmx_mem_address_rooms, 4);
    });
    run([] {
      test::start_runtime_memories(1);
      ISO_Application.SA_Value = kMe;
      ISO_Application.ECU_Type = 12;
      ISO_Application.ECU_Variant = 1;
      ISO_Application.LibVersion[0] = 0x12030045u; // 1.2.3.069
      // Read like the word above it: 2.1.0.007. The low digits are hex in the word and decimal in
      // the text, so 0x45 becomes 069.
      ISO_Application.LibVersion[1] = 0x21000007u;
      // Without the bridge bit the frames would be refused and sent() would find nothing.
      SERVICE_SetReady(SERVICE_PROCESS_READY | SERVICE_BRIDGE_READY);
      ADRMG_PartnerTracked = 1;
      ADRMG_Partner[0].PartnerState = PARTNER_CONNECTED;
      ADRMG_Partner[0].Address = kMember;
      ADRMG_Partner[0].BusID = 1;
      // Differs from the partner index 0 on purpose: the answer must be stored under 3.
      ADRMG_Partner[0].Instance = 3;
      // The table is global and would otherwise carry results over from the previous test.
      memset(DIAG_WSComponents, 0, sizeof DIAG_WSComponents);
    });
  }
  void run(std::function<void()> fn) { runner_->in_task(std::move(fn), 1000); }
  // Empties the bridge's mailbox. Each entry has four header bytes followed by eight data bytes,
  // so index 4 is the first data byte.
  std::vector<std::vector<uint8_t>> sent() {
    std::vector<std::vector<uint8_t>> out;
    run([&] {
      while (void* b = K_I_Mesg_Wait_Common(BRIDGE_MAILBOX, 0, K_NO_WAIT)) {
        const _iso_frame& f = static_cast<CL_Message*>(b)->ISO_msg;
        out.push_back({f.PDU_Format, f.PDU_Specific, f.Priority, f.Bus_ID});
        out.back().insert(out.back().end(), f._data, f._data + 8);
        // f refers into this block, so the bytes are copied first and the block released last.
        k_mem_fb_release_s(&MSG_POOL, static_cast<uint8_t*>(b));
      }
    });
    return out;
  }
  void receive(const std::vector<uint8_t>& answer) {
    run([&] {
      const uint16_t h = MEM_AllocMemory(uint32_t(answer.size()));
      ASSERT_NE(h, 0);
      ASSERT_EQ(MEM_WriteMemory(h, 0, uint32_t(answer.size()), answer.data()), int32_t(answer.size()));
      DIAG_ReceiveWSComponentsInfo(0, h);
      // The handle stays with the caller: the receiving function only reads from it.
      MEM_ReleaseMemory(h);
    });
  }
  std::unique_ptr<test::TaskRunner> runner_;
};

// Appends one item: a length that counts the closing zero, the characters, then the zero. "IO 2.4"
// gives 7, six characters and 0; an empty string gives 1 and 0.
void item(std::vector<uint8_t>& a, const std::string& s) {
  a.push_back(uint8_t(s.size() + 1));
  a.insert(a.end(), s.begin(), s.end());
  a.push_back(0);
}

TEST_F(Components, RequestsAndOneFrameAnswers) {
  run([] { EXPECT_EQ(DIAG_RequestWSComponentsInfo(0, 1), 1); });
  run([] { DIAG_SendWSComponentsInfo(0, 2); });
  const auto f = sent();
  ASSERT_EQ(f.size(), 2u);
  // Header first: format, destination, priority 7, bus 1. Data then starts with 0xC7 for the
  // request or 0xC6 for the answer, and unused bytes are 0xFF.
  EXPECT_EQ(f[0], (std::vector<uint8_t>{0xEF, kMember, 7, 1, 0xC7, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(f[1], (std::vector<uint8_t>{0xEF, kMember, 7, 1, 0xC6, 2, 12, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(Components, LongAnswersGoThroughTheTransport) {
  const uint32_t soft = uint32_t(strnlen(ECU_SOFT_VERSION, 25));
  test::tp_files().accept(true);
  run([] { DIAG_SendWSComponentsInfo(0, 1); });
  EXPECT_EQ(test::tp_files().last.pgn, 0xEF00u);
  EXPECT_EQ(test::tp_files().last.destination, kMember);
  // "1.2.3.069" and "2.1.0.007": the version words of a board of type 12.
  EXPECT_EQ(test::tp_files().last.size, 3 + (soft + 2) + 12 + 11 + 11);
  test::tp_files().accept(false);
  run([] { DIAG_SendWSComponentsInfo(0, 1); });
  const auto f = sent();
  // Also shows that the accepted answer left nothing in the bridge's mailbox, since both sends
  // happened before this read.
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0][0], 0xE8);
  EXPECT_EQ(f[0][4], 3) << "cannot respond";
}

TEST_F(Components, AMembersAnswerIsKeptForItsInstance) {
  std::vector<uint8_t> a = {0xC6, 1, 19};
  for (const char* s : {"IO 2.4", "1.29.29.03", "1.2.3.069", ""}) item(a, s);
  receive(a);
  // A reference, so the later answers are seen through it too.
  const DIAG_ComponentsInfo& c = DIAG_WSComponents[3];
  EXPECT_EQ(ADRMG_Partner[0].device_type, 19);
  EXPECT_EQ(c.full, 1);
  EXPECT_STREQ(c.software, "IO 2.4");
  EXPECT_STREQ(c.library, "1.29.29.03");
  EXPECT_STREQ(c.version1, "1.2.3.069");
  EXPECT_STREQ(c.version2, "");
  // Kind 0 renews the software version only; another first byte is ignored.
  a = {0xC6, 0, 19};
  item(a, "IO 2.5");
  receive(a);
  EXPECT_STREQ(c.software, "IO 2.5");
  EXPECT_STREQ(c.library, "1.29.29.03");
  a[0] = 0xC8;
  // Position 4 is the first character after the length byte, so an accepted answer would turn the
  // text into "XO 2.5".
  a[4] = 'X';
  receive(a);
  EXPECT_STREQ(c.software, "IO 2.5");
  // An item longer than the answer is not read.
  a = {0xC6, 0, 19, 200, 'A'};
  receive(a);
  EXPECT_STREQ(c.software, "IO 2.5");
}

} // namespace
