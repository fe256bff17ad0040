// Display task on the kernel board, without a terminal: the task runs with
// its mailbox, the test plays the other tasks. Block groups: their
// definition and its refusals, block messages of every method (runs
// clipped to the group, blocks without object or out of the group left
// alone, groups the display does not own handed to the application), the
// messages composed and posted to the task. A working-set member on the
// display: its Change Active Mask taken when the application allows it and
// passed on to the terminal as ours, refused while another member has the
// display, the control ended by mask 0xFFFF, and ended again when the
// bridge refuses the hand-over. Messages for a display that is not
// running are dropped.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Partners.h"
#include "CL_Bridge.h"
#include "CL_Display.h"
#include "CL_Fault.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "Faults_Def.h"
#include "UI_Hooks_standin.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_memory_map.h"
#include "cmx_tasks.h"
#include "support/task_runner.h"

namespace {

constexpr uint8_t kSa = 0x87, kVtAddress = 0x26, kMemberAddress = 0x90, kOtherMemberAddress = 0x92;

class Display : public ::testing::Test {
protected:
  void SetUp() override {
    runner_ = std::make_unique<test::TaskRunner>([] {
      init_cmx_sema(MAX_SEMAPHORES);
      init_cmx_memory_alloc(cmx_mem_address_rooms, 4); // the message pool
    });
    run([] {
      WORKING_SET = 1, MASTER_ECU = 1, VT_DISPLAY = 1;
      ISO_Application.SA_Value = kSa;
      ISO_Application.VT.Address = kVtAddress;
      DISP_InitializeDisplayContext();
      DISP_ResetBlockListDefinition();
      UI_HookTraceClear();
      ADRMG_PartnerTracked = 2;
      for (uint8_t i = 0; i < 2; ++i) {
        ADRMG_Partner[i].Address = i == 0 ? kMemberAddress : kOtherMemberAddress;
        ADRMG_Partner[i].BusID = CL_BUS_IMPLEMENT;
        ADRMG_Partner[i].PartnerState = PARTNER_CONNECTED;
        ADRMG_Partner[i].PartnerType = PARTNER_WORKING_SET_MEMBER;
      }
    });
  }
  void run(std::function<void()> fn) { runner_->in_task(std::move(fn)); }
  // Starts the display task as the bridge does (mailbox 8 raising event 4).
  void start_display() {
    run([] {
      K_Task_Create_Stack(DISP_PRIORITY, &DISP_Slot, DISP_ProcessTask, nullptr);
      K_Mbox_Event_Set(DISP_MAILBOX, DISP_Slot, DISP_MAILBOX_EVENT);
      K_Task_Start(DISP_Slot);
      K_Task_Wait(5);
    });
    ASSERT_TRUE(SERVICE_IsReady(SERVICE_DISPLAY_READY));
  }
  // A member's terminal command (ECU to VT, on the implement bus, to the terminal) posted to the display task.
  void member_command(uint8_t source, std::vector<uint8_t> data) {
    run([&] {
      uint8_t* b = nullptr;
      ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0);
      CL_Message& m = *reinterpret_cast<CL_Message*>(b);
      memset(&m, 0, CL_MSG_SIZE);
      _iso_frame& f = m.ISO_msg;
      f.SourceAddress = source;
      f.PDU_Format = 0xE7;
      f.PDU_Specific = kVtAddress;
      f.Priority = 5;
      f.dlc = 8;
      data.resize(8, 0xFF);
      memcpy(f._data, data.data(), 8);
      f.Bus_ID = CL_BUS_IMPLEMENT;
      f.msg_type = EXTERNAL_MESSAGE;
      ASSERT_EQ(DISP_SendMesgToTask(b), K_OK);
      K_Task_Wait(5);
    });
  }
  // Frames handed to the bridge: source, bus, then the 8 data bytes.
  std::vector<std::vector<uint8_t>> to_bridge() {
    std::vector<std::vector<uint8_t>> out;
    run([&] {
      while (void* b = K_I_Mesg_Wait_Common(BRIDGE_MAILBOX, 0, K_NO_WAIT)) {
        const _iso_frame& f = static_cast<CL_Message*>(b)->ISO_msg;
        std::vector<uint8_t> v = {f.SourceAddress, f.Bus_ID};
        v.insert(v.end(), f._data, f._data + 8);
        out.push_back(v);
        k_mem_fb_release_s(&MSG_POOL, static_cast<uint8_t*>(b));
      }
    });
    return out;
  }
  static int32_t blocks_in_use() { return cmx_memory_s.buf[0].counter; }

  std::unique_ptr<test::TaskRunner> runner_;
};

// A block message of `method` for `group`: pairs of block number and event.
std::vector<uint8_t> block_message(uint8_t group, uint8_t count, uint8_t method,
                                   std::initializer_list<std::pair<uint8_t, uint8_t>> pairs) {
  std::vector<uint8_t> b(CL_MSG_SIZE, 0);
  CL_Message& m = *reinterpret_cast<CL_Message*>(b.data());
  m.app_msg.app_opcode = BLOCK_UPDATE;
  m.app_msg.msg_type = APPLICATION_MESSAGE;
  _Block_update& u = m.app_msg.msg.Block_update;
  u.block_group = group, u.block_count = count, u.block_method = method;
  size_t at = size_t(reinterpret_cast<uint8_t*>(&u) - b.data()) + offsetof(_Block_update, block_number_1);
  for (const auto& [n, e] : pairs) b[at++] = n, b[at++] = e;
  return b;
}

TEST_F(Display, BlockGroupsAreDefinedOnlyWithWhatTheirMethodNeeds) {
  static const uint16_t ids[4] = {10, 11, 12, 13};
  static uint8_t states[4], current[4];
  struct Case {
    uint8_t method, count;
    const uint16_t* ids;
    uint8_t *states, *current;
    uint32_t word; // BadParameterInFctCall's second word, 0 = accepted
  };
  const Case cases[] = {
      {2, 4, ids, states, nullptr, 0},       {1, 4, ids, states, nullptr, 1},  {7, 0, ids, states, nullptr, 3},
      {2, 4, nullptr, nullptr, nullptr, 12}, {4, 4, ids, states, nullptr, 16}, {5, 4, ids, states, current, 0},
  };
  uint8_t expected_group = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.method));
    uint8_t got = 0xEE;
    run([&] {
      Fault_ResetFault(&Fault__BadParameterInFctCall);
      got = DISP_DefineBlockGroup(c.method, c.count, c.ids, c.states, c.current);
    });
    if (c.word == 0) {
      EXPECT_EQ(got, ++expected_group);
    } else {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(Fault__BadParameterInFctCall.pValue->Env2, c.word);
    }
  }
  run([] {
    while (DISP_NumOfBlockGroup < DISP_MAX_BLOCK_GROUPS) DISP_DefineBlockGroup(2, 4, ids, states, nullptr);
  });
  uint8_t got = 0xEE;
  run([&] { got = DISP_DefineBlockGroup(2, 4, ids, states, nullptr); });
  EXPECT_EQ(got, 0) << "a 33rd group";
  EXPECT_EQ(Fault__Disp_TooManyBlocks.pValue->Env2, DISP_MAX_BLOCK_GROUPS);
}

TEST_F(Display, BlockMessagesChangeOnlyTheBlocksOfTheirGroup) {
  static uint16_t ids[12];
  static uint8_t states[12];
  static uint16_t ptr_ids[3] = {30, 0xFFFF, 32};
  static uint8_t ptr_states[3], ptr_current[3];
  for (uint16_t i = 0; i < 12; ++i) ids[i] = uint16_t(100 + i);
  ids[3] = 0xFFFF; // no object: a toggle leaves it alone
  run([] {
    ASSERT_EQ(DISP_DefineBlockGroup(2, 12, ids, states, nullptr), 1);
    ASSERT_EQ(DISP_DefineBlockGroup(4, 3, ptr_ids, ptr_states, ptr_current), 2);
  });
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
    uint8_t result;
    std::vector<uint8_t> states; // of group 1 afterwards
  };
  std::vector<uint8_t> s(12, 0);
  auto with = [&](std::initializer_list<std::pair<int, uint8_t>> set) {
    for (auto [k, v] : set) s[size_t(k)] = v;
    return s;
  };
  const Case cases[] = {
      {"show requests", block_message(1, 2, 2, {{0, 16}, {5, 16}}), 1, with({{0, 16}, {5, 16}})},
      {"a run clipped to the group", block_message(1, 8, 3, {{10, 16}}), 1, with({{10, 16}, {11, 16}})},
      {"no object, out of the group", block_message(1, 2, 2, {{3, 16}, {200, 16}}), 0, s},
      {"wrong method", block_message(1, 1, 5, {{0, 1}}), 0, s},
      {"group 0", block_message(0, 1, 2, {{0, 1}}), 0, s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t got = 0xEE;
    run([&] { got = DISP_ProcessBlockMessage(c.message.data()); });
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(std::vector<uint8_t>(states, states + 12), c.states);
  }
  // A shown block (17) given event 1 waits to be hidden (1).
  states[0] = DISP_BLOCK_SHOWN;
  const auto hide = block_message(1, 1, 2, {{0, 1}});
  run([&] { DISP_ProcessBlockMessage(hide.data()); });
  EXPECT_EQ(states[0], DISP_BLOCK_HIDE_REQUESTED);

  // Method 4: entries of 4 bytes, the low byte of the value is the state.
  std::vector<uint8_t> ptr(CL_MSG_SIZE, 0);
  {
    CL_Message& m = *reinterpret_cast<CL_Message*>(ptr.data());
    m.app_msg.app_opcode = BLOCK_UPDATE, m.app_msg.msg_type = APPLICATION_MESSAGE;
    _Block_update& u = m.app_msg.msg.Block_update;
    u.block_group = 2, u.block_count = 2, u.block_method = 4;
    const uint8_t e[8] = {1, 0, 0x21, 0x01, 2, 0, 0x05, 0x00};
    memcpy(&u.block_number_1, e, 8);
  }
  run([&] { DISP_ProcessBlockMessage(ptr.data()); });
  EXPECT_EQ(ptr_states[1], 0) << "no object";
  EXPECT_EQ(ptr_states[2], 5);

  // Group 3 and above are the application's.
  const auto foreign = block_message(3, 1, 2, {{0, 16}});
  run([&] { DISP_ProcessBlockMessage(foreign.data()); });
  EXPECT_EQ(UI_DisplayHooks.block_lists, 1u);
}

TEST_F(Display, ComposedMessagesArePostedOnlyToARunningDisplay) {
  const int32_t idle = blocks_in_use();
  uint8_t got = 0xEE;
  run([&] { got = DISP_ComposeBlockMessage(1, 2, 2, 0, 16, 1, 1, 0, 0, 0, 0); });
  EXPECT_EQ(got, 0) << "the display task does not run";
  EXPECT_EQ(Fault__Msg_AppToDisplayError.pValue->Env2, 0x0130u | 2u << 16) << "group 1, opcode 0x30, method 2";
  EXPECT_EQ(blocks_in_use(), idle) << "the refused block went back";
  run([&] {
    Fault_ResetFault(&Fault__BadParameterInFctCall);
    got = DISP_ComposeBlockMessage(1, 5, 2, 0, 16, 1, 1, 0, 0, 0, 0);
  });
  EXPECT_EQ(got, 0) << "five pairs only with method 3";
  EXPECT_EQ(Fault__BadParameterInFctCall.pValue->Env2, 4u);
  run([&] { got = DISP_ComposePointerBlockMessage(1, 3, 0, 0, 0, 0); });
  EXPECT_EQ(got, 0);

  static uint16_t ids[2] = {100, 101};
  static uint8_t states[2];
  run([] { DISP_DefineBlockGroup(2, 2, ids, states, nullptr); });
  start_display();
  run([&] { got = DISP_ComposeBlockMessage(1, 2, 2, 0, 16, 1, 16, 0, 0, 0, 0); });
  EXPECT_EQ(got, 1);
  runner_->board().run_ms(10);
  EXPECT_EQ(states[0], DISP_BLOCK_SHOW_REQUESTED) << "applied by the display task";
  EXPECT_EQ(states[1], DISP_BLOCK_SHOW_REQUESTED);
  EXPECT_EQ(blocks_in_use(), idle) << "the display task released the block";
}

TEST_F(Display, AMemberTakesTheDisplayWhenAllowedAndGivesItBack) {
  SERVICE_SetReady(SERVICE_BRIDGE_READY);
  start_display();
  run([] {
    DISP_Mask = 14001, DISP_SoftkeyMask = 602;
    DISP_NewMask = 14001, DISP_NewSKMask = 602;
  });
  // Not allowed by the application: nothing passed on.
  member_command(kMemberAddress, {0xAD, 0, 0, 0x50, 0xC3});
  EXPECT_TRUE(to_bridge().empty());
  EXPECT_EQ(DISP_ExternalControl, 0);
  // A declared partner that is no member of the working set, or a member
  // that is not connected, has no soft-key mask passed on under our address.
  run([] { ADRMG_Partner[1].PartnerType = PARTNER_FRIEND; });
  member_command(kOtherMemberAddress, {0xAE, 1, 0x50, 0xC3, 0x52, 0xC3});
  EXPECT_TRUE(to_bridge().empty());
  run([] {
    ADRMG_Partner[1].PartnerType = PARTNER_WORKING_SET_MEMBER;
    ADRMG_Partner[1].PartnerState = PARTNER_NOT_CONNECTED;
  });
  member_command(kOtherMemberAddress, {0xAE, 1, 0x50, 0xC3, 0x52, 0xC3});
  EXPECT_TRUE(to_bridge().empty());
  run([] { ADRMG_Partner[1].PartnerState = PARTNER_CONNECTED; });

  UI_StandinPartnerMaskAnswer = 1;
  member_command(kMemberAddress, {0xAD, 0, 0, 0x50, 0xC3}); // mask 50000
  const auto passed = to_bridge();
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(passed[0][0], kSa) << "sent as ours";
  EXPECT_EQ(passed[0][1], CL_BUS_ISOBUS);
  EXPECT_EQ(DISP_ExternalControl, 1);
  EXPECT_EQ(DISP_PartnerActive, 0);
  EXPECT_EQ(DISP_NewMask, 50000);
  EXPECT_EQ(DISP_LastDisplayMask, 14001) << "our mask remembered";

  // Another member while the first has the display: dropped.
  member_command(kOtherMemberAddress, {0xAD, 0, 0, 0x51, 0xC3});
  EXPECT_TRUE(to_bridge().empty());
  EXPECT_EQ(DISP_PartnerActive, 0);
  EXPECT_EQ(DISP_NewMask, 50000);

  // The member's soft-key mask for its own mask is taken and passed on.
  run([] { DISP_Mask = 50000; });
  member_command(kMemberAddress, {0xAE, 1, 0x50, 0xC3, 0x52, 0xC3});
  EXPECT_EQ(to_bridge().size(), 1u);
  EXPECT_EQ(DISP_NewSKMask, 50002);

  // Mask 0xFFFF ends the control: our masks come back.
  member_command(kMemberAddress, {0xAD, 0, 0, 0xFF, 0xFF});
  EXPECT_EQ(DISP_ExternalControl, 0);
  EXPECT_EQ(DISP_PartnerActive, 255);
  EXPECT_EQ(DISP_NewMask, 14001);
  EXPECT_EQ(DISP_NewSKMask, 602);
}

TEST_F(Display, AHandOverTheBridgeRefusesEndsTheControlAgain) {
  start_display(); // the bridge is not ready: it takes nothing
  UI_StandinPartnerMaskAnswer = 1;
  run([] { DISP_Mask = DISP_NewMask = 14001; });
  const int32_t idle = blocks_in_use();
  member_command(kMemberAddress, {0xAD, 0, 0, 0x50, 0xC3});
  EXPECT_EQ(DISP_ExternalControl, 0);
  EXPECT_EQ(DISP_NewMask, 14001) << "our mask again";
  EXPECT_EQ(Fault__Msg_ExtToBridgeError.pValue->Status, SETFAULT);
  EXPECT_EQ(Fault__Msg_ExtToBridgeError.pValue->Env2, uint32_t(kVtAddress) | 0xE7u << 8 | 0xADu << 16);
  EXPECT_EQ(blocks_in_use(), idle);
}

// The application refuses a display state for a while: the state is
// offered again each timer period, and the tasks below the display keep
// running meanwhile; once taken, the state is stored.
TEST_F(Display, ARefusedDisplayStateIsOfferedAgainWithoutStarvingLowerTasks) {
  static uint32_t low_runs;
  low_runs = 0;
  start_display();
  run([] {
    static uint8_t low;
    K_Task_Create_Stack(
        250, &low,
        [] {
          for (;;) {
            ++low_runs;
            K_Task_Wait(10);
          }
        },
        nullptr);
    K_Task_Start(low);
    ISO_Application.VT.State = DISP_STATE_EMPTY;
  });
  UI_StandinDisplayStateAnswer = 0;
  run([] { DISP_SetDisplayState(DISP_STATE_LOADING); });
  runner_->board().run_ms(500);
  EXPECT_EQ(ISO_Application.VT.State, DISP_STATE_EMPTY);
  EXPECT_GT(low_runs, 20u) << "the lower task ran while the state was refused";
  uint32_t offers = 0;
  for (uint16_t i = 0; i < UI_HookTraceCount && i < UI_HOOK_TRACE_SIZE; ++i)
    offers += UI_HookTrace[i].hook == UI_HOOK_DISPLAY_NOTIFICATION;
  EXPECT_GE(offers, 5u);
  EXPECT_LE(offers, 11u) << "once a timer period";
  UI_StandinDisplayStateAnswer = 1;
  runner_->board().run_ms(100);
  EXPECT_EQ(ISO_Application.VT.State, DISP_STATE_LOADING);
}

} // namespace
