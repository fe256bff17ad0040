// Process task: a board with the real PROCESS task on the kernel, its
// mailbox and timer, the 1 ms tick and the sprayer's stand-in hooks (which
// record every call). Drives a boot to the running phase, user events and
// real-time timers, the safe state, the period rules and the dispatch of
// mailbox blocks to the hooks (with the pool checked for leaks).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Partners.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_BoardIdent.h"
#include "support/board_ident_testctl.h"
#include "CL_Fault.h"
#include "CL_Hard.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "CL_Prom.h"
#include "CL_ProcessDeps.h"
#include "CL_Service.h"
#include "UI_Hooks_standin.h"
#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_memory_map.h"
#include "cmx_tasks.h"
#include "board/spi_memories_testctl.h"
#include "fram.h"
#include "spi.h"
#include "stm32f427.h"
#include "connector.h"
#include "digital_io.h"
#include "freq.h"
#include "mcu/gpio_model.h"
#include "support/firmware_spy.h"
#include "support/runtime_memories.h"
#include "support/hard_seed.h"
#include "support/task_runner.h"
#include "time_base.h"

extern "C" void CMXPendSVHandler(void);
extern "C" void SysTickHandler(void);

namespace {

const cortex_vector_table* vectors() {
  static cortex_vector_table v = [] {
    cortex_vector_table t{};
    t.core[13] = CMXPendSVHandler;
    t.core[14] = SysTickHandler;
    t.irq[29] = [] { freq_TIM3_IRQ_callback(29); }; // the seeded frequency input's timer
    return t;
  }();
  return &v;
}

uint8_t g_stack[8192];

// The image's debug output, kept in memory.
struct DebugOut {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  ~DebugOut() {
    fclose(f);
    free(buf);
  }
  std::string text() {
    fflush(f);
    return std::string(buf, len);
  }
};

class ProcessTask : public ::testing::Test {
protected:
  DebugOut debug_; // before the runner: it outlives the board
  // `before_start` runs in the set-up, after the defaults, before the task starts.
  explicit ProcessTask(std::function<void()> before_start = nullptr)
      : runner_(
            [before_start] {
              SCB->VTOR = FLASH_BASE_ADDR + 0x8000u;
              init_cmx_sema(MAX_SEMAPHORES);
              init_mem_allocation();
              init_cmx_memory_alloc(cmx_mem_address_rooms, 4);
              call_active_error_messages(1); // as after the start-up: no test-fail frames
              ISO_Application.Active_OpMode = OP_MODE_NORMAL;
              BRIDGE_SlaveCPUsAreReady = 1;
              // Managed memory, and the board's FRAM: one 8 KiB chip.
              test::start_runtime_memories(1);
              if (before_start) before_start();
              K_Task_Create_Stack(PROC_PRIORITY, &PROC_Slot, PROC_ProcessTask, g_stack + sizeof g_stack);
              K_Mbox_Event_Set(PROC_MAILBOX, PROC_Slot, PROC_MAILBOX_EVENT);
            },
            [this] {
              test::BoardOptions o{vectors()};
              o.debug_out = debug_.f;
              return o;
            }()) {
    runner_.in_task([] {
      Fault_InitFaultManager();
      PROM_StartService(); // the process task loads its sections through PROM
      K_Task_Start(PROC_Slot);
    });
    t0_ = now();
  }
  uint64_t now() { return runner_.board().now_ms(); }
  void run_ms(uint64_t ms) { runner_.board().run_ms(ms); }
  std::vector<UI_HookCall> calls(uint8_t hook) const {
    std::vector<UI_HookCall> out;
    for (uint16_t i = 0; i < UI_HookTraceCount && i < UI_HOOK_TRACE_SIZE; ++i)
      if (UI_HookTrace[i].hook == hook) out.push_back(UI_HookTrace[i]);
    return out;
  }
  static int16_t pool_in_use() { return cmx_memory_s.buf[3].counter; }
  // Posts a block filled by `fill` to mailbox 3 from the test task.
  void post(void (*fill)(CL_Message&)) {
    runner_.in_task([&] {
      uint8_t* b = nullptr;
      ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0);
      CL_Message& m = *reinterpret_cast<CL_Message*>(b);
      std::memset(&m, 0, CL_MSG_SIZE);
      fill(m);
      ASSERT_EQ(PROC_SendMesgToTask(b), 0);
    });
    run_ms(5);
  }

  test::TaskRunner runner_;
  uint64_t t0_ = 0;
};

TEST_F(ProcessTask, BootCallsTheHooksInOrderAndRunsTheCycle) {
  run_ms(1000);
  ASSERT_GE(UI_HookTraceCount, 3u);
  EXPECT_EQ(UI_HookTrace[0].hook, UI_HOOK_INITIALIZE);
  EXPECT_EQ(UI_HookTrace[1].hook, UI_HOOK_CONFIG_LOADED) << "no function table: only the loaded event";
  EXPECT_EQ(UI_HookTrace[2].hook, UI_HOOK_CYCLIC);
  EXPECT_TRUE(SERVICE_IsReady(SERVICE_PROCESS_READY));
  EXPECT_EQ(PROC_PeriodMs, 100u);
  EXPECT_EQ(HW_RefreshMs, 50u);
  EXPECT_EQ(PROC_Continue, 4u);
  EXPECT_EQ(ISO_Application.Global_State, 2u);
  EXPECT_EQ(ISO_Application.Process_Alive, 1u);
  // Sections are read from the first timer expiry (500 ms) on; the cycle
  // then runs every 100 ms with the elapsed time of the super-cycle.
  const auto loaded = calls(UI_HOOK_CONFIG_LOADED);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_GE(loaded[0].time_ms - calls(UI_HOOK_INITIALIZE)[0].time_ms, 500u);
  const auto cyc = calls(UI_HOOK_CYCLIC);
  ASSERT_GE(cyc.size(), 3u);
  EXPECT_EQ(cyc[0].arg, 0u);
  EXPECT_EQ(cyc[1].arg, 100u);
  EXPECT_EQ(cyc[1].time_ms - cyc[0].time_ms, 100u);
  EXPECT_EQ(cyc[2].time_ms - cyc[1].time_ms, 100u);
}

TEST_F(ProcessTask, UserEventsAndRealTimeTimersFireAtTheirTimes) {
  run_ms(700);
  uint64_t armed = 0;
  runner_.in_task([&] {
    EXPECT_EQ(PROC_SignalUserEvent(0), 0u);
    EXPECT_EQ(PROC_SignalUserEvent(5), 0u);
    EXPECT_EQ(PROC_SignalUserEvent(3), 1u);
    armed = time_ms();
    PROC_SetRealTimeTimer(2, 3); // below 5 ms: 5 ms
    PROC_SetRealTimeTimer(4, 40);
    PROC_SetRealTimeTimer(5, 100); // no such timer
  });
  run_ms(100);
  const auto user = calls(UI_HOOK_USER_EVENT);
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(user[0].arg, 3u);
  const auto rt = calls(UI_HOOK_REAL_TIMER);
  ASSERT_EQ(rt.size(), 2u) << "each timer fires once per arming";
  EXPECT_EQ(rt[0].arg, 2u);
  EXPECT_EQ(rt[0].time_ms - armed, 5u);
  EXPECT_EQ(rt[1].arg, 4u);
  EXPECT_EQ(rt[1].time_ms - armed, 40u);
  // Without the slave processors the timers do not count.
  BRIDGE_SlaveCPUsAreReady = 0;
  runner_.in_task([] { PROC_SetRealTimeTimer(1, 10); });
  run_ms(50);
  EXPECT_EQ(calls(UI_HOOK_REAL_TIMER).size(), 2u);
  BRIDGE_SlaveCPUsAreReady = 1;
  run_ms(20);
  ASSERT_EQ(calls(UI_HOOK_REAL_TIMER).size(), 3u);
  EXPECT_EQ(calls(UI_HOOK_REAL_TIMER)[2].arg, 1u);
}

TEST_F(ProcessTask, SafeStateReachesTheApplicationBeforeTheOutputsAreWritten) {
  run_ms(700);
  // A hardware layer with the seeded table and one output switched on.
  runner_.in_task([] {
    enable_gpio();
    HW_InitializeState(); // the layer as the image starts with it, before the seeded table
    HW_SetHardwareConfiguration(seed::kCount, seed::fresh(), HW_STORED_CONFIGURATION, nullptr, nullptr);
    HW_InitializeHardware(0);
    HW_ApplySoftkey(seed::X_TOGGLE, KEY_BEGIN, 0);
    HW_WriteInWSOutputChannels();
  });
  ASSERT_EQ(mcu::gpio_pin_level(seed::kTogglePin.port, seed::kTogglePin.pin), 1);
  // In the safe state the layer's own writes are refused, so the pin falls
  // only through the forced write that follows the application's hook.
  ISO_Application.Active_OpMode = OP_MODE_SAFE_STATE;
  runner_.in_task([] { PROC_ExecuteApplicationSafeState(2); });
  const auto safe = calls(UI_HOOK_SAFE_STATE);
  ASSERT_EQ(safe.size(), 1u);
  EXPECT_EQ(safe[0].arg, 2u);
  EXPECT_EQ(HW_IsFunctionActive(seed::num(seed::F_TOGGLE)), 0u) << "the application's hook switched it off";
  EXPECT_EQ(mcu::gpio_pin_level(seed::kTogglePin.port, seed::kTogglePin.pin), 0) << "written after the hook";
}

TEST_F(ProcessTask, ControlFunctionsStopAtEight) {
  runner_.in_task([] {
    for (uint8_t i = 0; i < 8; ++i) EXPECT_EQ(PROC_DefineControlFunction(i, 1, 2, 0x11, 0x22, 0x33, 0x44), 1u);
    EXPECT_EQ(PROC_DefineControlFunction(9, 1, 0, 0, 0, 0, 0), 0u);
  });
  const Function_Descriptor& f = ISO_Application.ISO_Function;
  EXPECT_EQ(f.NumOfFunctions, 8u);
  EXPECT_EQ(f.Functions[7].option, 0x44332211u);
  EXPECT_EQ(f.Functions[7].option_byte_count, 2u);
}

struct Periods {
  uint16_t period, max, refresh, safety;
  uint16_t want_period, want_max, want_refresh, want_safety;
};

// The hardware periods are divisors of the hardware task's schedule: below
// one 10 ms tick they count as one tick.
TEST(ProcessPeriods, AreCutToTheTickAndTheCycle) {
  const Periods cases[] = {
      {120, 10000, 50, 500, 100, 10000, 50, 500}, {30, 10000, 5, 5, 50, 10000, 10, 10},
      {300, 1000, 55, 1005, 300, 900, 50, 1000},  {0, 20, 10, 0, 50, 50, 10, 10},
      {100, 10000, 50, 9, 100, 10000, 50, 10},
  };
  for (const Periods& c : cases) {
    PROC_PeriodMs = c.period;
    PROC_MaxPeriodMs = c.max;
    HW_RefreshMs = c.refresh;
    HW_SafetyMs = c.safety;
    PROC_NormalizePeriods();
    EXPECT_EQ(PROC_PeriodMs, c.want_period) << c.period;
    EXPECT_EQ(PROC_MaxPeriodMs, c.want_max) << c.max;
    EXPECT_EQ(HW_RefreshMs, c.want_refresh) << c.refresh;
    EXPECT_EQ(HW_SafetyMs, c.want_safety) << c.safety;
  }
}

TEST_F(ProcessTask, MailboxBlocksReachTheirHooksAndNoneIsLeaked) {
  run_ms(700);
  const int16_t base = pool_in_use();
  const uint16_t before = UI_HookTraceCount;
  // Alarm acknowledgement soft key (code 0, event 1) and the same with event 2.
  post([](CL_Message& m) {
    m.app_msg.msg_type = APPLICATION_MESSAGE;
    m.app_msg.app_opcode = SOFTKEY_EVENT;
    m.app_msg.msg.Iso_key_message.event = 1;
    m.app_msg.msg.Iso_key_message.alarm_hidden_index = 17;
  });
  post([](CL_Message& m) {
    m.app_msg.msg_type = APPLICATION_MESSAGE;
    m.app_msg.app_opcode = SOFTKEY_EVENT;
    m.app_msg.msg.Iso_key_message.event = 2;
  });
  // Working-set command 0xE5: released, nothing else.
  post([](CL_Message& m) {
    m.ISO_msg.msg_type = EXTERNAL_MESSAGE;
    m.ISO_msg.Entry_type = CL_ISO_PROPRIETARY_A_WS;
    m.ISO_msg.Entry_info = 0;
    m.ISO_msg._data[0] = WS_CMD_IGNORED;
  });
  // Unprocessed 29-bit frame: the PGN from PDU format and specific.
  post([](CL_Message& m) {
    m.ISO_msg.msg_type = EXTERNAL_MESSAGE;
    m.ISO_msg.Entry_type = CL_EXTENDED_CAN_MESSAGE;
    m.ISO_msg.PDU_Format = 0xB5;
    m.ISO_msg.PDU_Specific = 0x87;
  });
  // Partner connected (partner 4) and an unknown application opcode.
  post([](CL_Message& m) {
    m.int_msg.msg_type = INTERNAL_MESSAGE;
    m.int_msg.int_opcode = PARTNER_CONNECTION;
    m.int_msg.msg.data[0] = 4;
  });
  post([](CL_Message& m) {
    m.app_msg.msg_type = APPLICATION_MESSAGE;
    m.app_msg.app_opcode = 0x6E;
  });
  // A received DM2 file that was aborted goes to the application, not the
  // fault-code service.
  post([](CL_Message& m) {
    m.int_msg.msg_type = INTERNAL_MESSAGE;
    m.int_msg.int_opcode = TP_ABORTED_RECEIVING;
    m.int_msg.msg.TP_achieved.pgn = 0xFECB;
  });
  std::vector<std::pair<uint8_t, uint32_t>> got;
  for (uint16_t i = before; i < UI_HookTraceCount; ++i)
    if (UI_HookTrace[i].hook != UI_HOOK_CYCLIC) got.push_back({UI_HookTrace[i].hook, UI_HookTrace[i].arg});
  const std::vector<std::pair<uint8_t, uint32_t>> want = {{UI_HOOK_ALARM_ACK, 17},
                                                          {UI_HOOK_UNPROCESSED_GLOBAL, 0xB587},
                                                          {UI_HOOK_PARTNER_CONNECTION, 4u << 8 | 1},
                                                          {UI_HOOK_TP_EVENT, TP_ABORTED_RECEIVING}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(pool_in_use(), base) << "every block went back to the pool";
}

} // namespace

namespace {

uint8_t g_code;
void fill_button(CL_Message& m) {
  m.app_msg.msg_type = APPLICATION_MESSAGE;
  m.app_msg.app_opcode = BUTTON_EVENT;
  m.app_msg.msg.Iso_button_message.event = 0; // released
  m.app_msg.msg.Iso_button_message.button_code = g_code;
}

TEST_F(ProcessTask, StoredConfigurationDialogueMovesThroughTheListAndCancels) {
  run_ms(700);
  ISO_Application.VT.Properties.UseEmergencyOP = EMERGENCY_OP_CONFIG_SELECTION;
  DIAG_NumStoredConfig = 3;
  DIAG_CurStoredConfig = 0;
  BRIDGE_StartingOp = 1;
  const int16_t base = pool_in_use();
  for (char c : {'=', '=', '=', '<'}) {
    g_code = uint8_t(c);
    post(fill_button);
  }
  EXPECT_EQ(DIAG_CurStoredConfig, 1u) << "stops at the last entry, then one back";
  g_code = '6';
  post(fill_button);
  EXPECT_EQ(BRIDGE_StartingOp & 1u, 0u) << "the start option no longer asks for a stored configuration";
  EXPECT_TRUE(calls(UI_HOOK_BUTTON).empty()) << "dialogue buttons never reach the application";
  EXPECT_EQ(pool_in_use(), base);
  // Without a start-up reason the button is the application's.
  ISO_Application.VT.Properties.UseEmergencyOP = 0;
  post(fill_button);
  EXPECT_EQ(calls(UI_HOOK_BUTTON).size(), 1u);
  EXPECT_EQ(pool_in_use(), base);
}

} // namespace

namespace {

uint8_t g_section_1[64];

void fill_section_request(CL_Message& m) {
  m.ISO_msg.msg_type = EXTERNAL_MESSAGE;
  m.ISO_msg.Entry_type = CL_ISO_PROPRIETARY_A_WS;
  m.ISO_msg.Entry_info = 1; // the member
  const uint8_t d[8] = {WS_CMD_CONFIGURATION, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(m.ISO_msg._data, d, 8);
}

TEST_F(ProcessTask, SectionTransferToAMemberRunsOnlyWhenTheTransportTakesTheSection) {
  run_ms(700);
  WORKING_SET = 1;
  MASTER_ECU = 1;
  ADRMG_InitialisePartnerList();
  ASSERT_EQ(ADRMG_SetPartner(0, 0, ~0u, ~0u, PARTNER_VT, 0, 1, 0, 30), 0);
  ASSERT_EQ(ADRMG_SetPartner(0, 0, ~0u, ~0u, PARTNER_WORKING_SET_MEMBER, 1, 1, 0, 30), 1);
  ADRMG_Partner[1].Address = 0x26; // connected at 0x26 on the ISOBUS
  ADRMG_Partner[1].PartnerState = PARTNER_CONNECTED;
  _DiagSection_t& s1 = ISO_Application.Config_Data.arSection[1];
  s1.pWorkingMemory = g_section_1;
  s1.Length = sizeof g_section_1;
  for (const bool accepts : {false, true}) {
    SCOPED_TRACE(accepts ? "accepted" : "refused");
    PROC_ConfigInProgress = 0;
    test::tp_files().accept(accepts);
    const int16_t base = pool_in_use();
    post(fill_section_request);
    EXPECT_EQ(test::tp_files().last.pgn, CL_PROPRIETARY_A_PGN);
    EXPECT_EQ(test::tp_files().last.destination, 0x26);
    EXPECT_EQ(test::tp_files().last.size, sizeof g_section_1);
    EXPECT_EQ(PROC_ConfigInProgress, accepts ? 1u : 0u);
    EXPECT_EQ(pool_in_use(), base);
  }
  // The transfer is under way (section 1 went out); the next section is
  // refused: no completion will come, so the transfer ends.
  static uint8_t section_2[16];
  ISO_Application.Config_Data.arSection[2] = {section_2, 0, sizeof section_2, sizeof section_2, 0};
  test::tp_files().accept(false);
  post([](CL_Message& m) {
    m.int_msg.msg_type = INTERNAL_MESSAGE;
    m.int_msg.int_opcode = TP_ACHIEVED_EMITING;
    m.int_msg.msg.TP_achieved.pgn = CL_PROPRIETARY_A_PGN;
    m.int_msg.msg.TP_achieved.service_ID = 1;
  });
  EXPECT_EQ(test::tp_files().last.size, sizeof section_2) << "the next section was offered";
  EXPECT_EQ(PROC_ConfigInProgress, 0u) << "and its refusal ends the transfer";
  ISO_Application.Config_Data.arSection[2] = {};
  s1.pWorkingMemory = nullptr;
  s1.Length = 0;
}

// Two members ask for their configuration file one right after the other:
// the second request, come while the first file is under way, is served as
// soon as that transfer ends (not left to the member's next retry).
TEST_F(ProcessTask, AConfigurationRequestDuringATransferIsServedWhenItEnds) {
  run_ms(700);
  WORKING_SET = 1;
  MASTER_ECU = 1;
  HW_ConfigId = 0x11223344u;
  ADRMG_InitialisePartnerList();
  ASSERT_EQ(ADRMG_SetPartner(0, 0, ~0u, ~0u, PARTNER_VT, 0, 1, 0, 30), 0);
  for (uint8_t p : {1, 2}) {
    ASSERT_EQ(ADRMG_SetPartner(0, 0, ~0u, ~0u, PARTNER_WORKING_SET_MEMBER, p, 1, 0, 30), p);
    ADRMG_Partner[p].Address = uint8_t(0x25 + p); // 0x26 and 0x27 on the ISOBUS
    ADRMG_Partner[p].PartnerState = PARTNER_CONNECTED;
  }
  PROC_ConfigInProgress = 0;
  // the master's own function table installed (no file goes out before)
  static FunctionConfig table[2] = {};
  table[0].FctId = 0x0CA;
  table[1].FctId = 0xFFFF;
  HW_pAppFunctions = table;
  HW_NumOfAppFunctions = 2;
  HW_ConfigInitialized = uint8_t(HW_ConfigInitialized | HW_INIT_LOCAL_FCT);
  struct Restore {
    ~Restore() {
      HW_pAppFunctions = nullptr;
      HW_NumOfAppFunctions = 0;
      HW_ConfigInitialized = uint8_t(HW_ConfigInitialized & ~HW_INIT_LOCAL_FCT);
    }
  } restore;
  test::tp_files().accept(true);
  static uint8_t from;
  auto request = [](CL_Message& m) {
    m.ISO_msg.msg_type = EXTERNAL_MESSAGE;
    m.ISO_msg.Entry_type = CL_ISO_PROPRIETARY_A_WS;
    m.ISO_msg.Entry_info = from;
    const uint8_t d[8] = {WS_CMD_CONFIGURATION, 2, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11};
    std::memcpy(m.ISO_msg._data, d, 8);
  };
  const uint32_t files0 = test::tp_files().files;
  from = 1;
  post(request);
  ASSERT_EQ(test::tp_files().files, files0 + 1);
  EXPECT_EQ(test::tp_files().last.destination, 0x26);
  from = 2;
  post(request);
  EXPECT_EQ(test::tp_files().files, files0 + 1) << "one file at a time";
  post([](CL_Message& m) {
    m.int_msg.msg_type = INTERNAL_MESSAGE;
    m.int_msg.int_opcode = TP_ACHIEVED_EMITING;
    m.int_msg.msg.TP_achieved.pgn = CL_PROPRIETARY_A_PGN;
    m.int_msg.msg.TP_achieved.service_ID = 1;
    m.int_msg.msg.TP_achieved.prop_cmd = WS_CMD_CONFIGURATION;
  });
  ASSERT_EQ(test::tp_files().files, files0 + 2) << "the waiting member's file followed";
  EXPECT_EQ(test::tp_files().last.destination, 0x27);
  EXPECT_EQ(PROC_ConfigInProgress, 1u);
  PROC_ConfigInProgress = 0;
}

} // namespace

// ------------------------------------------------------------ working-set commands by role

namespace {

struct WsCase {
  const char* name;
  uint8_t master;       // 1: working-set master, 0: member
  uint8_t partner_type; // type of the sender (partner 1)
  uint8_t d[8];
  bool hook;         // handed to the application
  bool tp_file;      // a section went to the transport-protocol manager
  bool restart;      // the member restarts
  bool profile_sent; // the 0xC0 answer was built (its post fails: no bridge here)
};

WsCase g_ws;
void fill_ws(CL_Message& m) {
  m.ISO_msg.msg_type = EXTERNAL_MESSAGE;
  m.ISO_msg.Entry_type = CL_ISO_PROPRIETARY_A_WS;
  m.ISO_msg.Entry_info = 1;
  std::memcpy(m.ISO_msg._data, g_ws.d, 8);
}

uint8_t g_section_1b[32];

TEST_F(ProcessTask, WorkingSetCommandsAreServedByRole) {
  constexpr uint8_t M = PARTNER_WORKING_SET_MASTER, W = PARTNER_WORKING_SET_MEMBER, F = PARTNER_FRIEND;
  const WsCase cases[] = {
      {"profile identifier to a member from its master: the hardware layer's", 0, M, {0xC0, 1, 2, 3, 4, 1, 29, 29}},
      {"profile identifier to a member from another partner", 0, F, {0xC0}, true},
      {"profile identifier to a master", 1, W, {0xC0}, true},
      {"profile request to the master from a member: answered", 1, W, {0xC1}, false, false, false, true},
      {"profile request to a member", 0, M, {0xC1}, true},
      {"section request to the master from a member: sent",
       1,
       W,
       {0xC3, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       false,
       true},
      {"configuration request to a member", 0, M, {0xC3, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, true},
      {"shared data to a member that nobody takes, marked for the application", 0, M, {0xC4, 0xFF, 0xFF}, true},
      {"shared data to a member that nobody takes", 0, M, {0xC4, 1, 2}},
      {"shared data of a master to a master", 1, W, {0xC4, 0xFF, 0xFF}},
      {"new configuration to a member from its master: restart", 0, M, {0xFF, 1, 2, 3, 4}, false, false, true},
      {"new configuration to a member from another member", 0, W, {0xFF, 1, 2, 3, 4}},
      {"new configuration to a master", 1, W, {0xFF, 1, 2, 3, 4}},
  };
  run_ms(700);
  ISO_Application.Config_Data.arSection[1].pWorkingMemory = g_section_1b;
  ISO_Application.Config_Data.arSection[1].Length = sizeof g_section_1b;
  for (const WsCase& c : cases) {
    SCOPED_TRACE(c.name);
    HW_ConfigId = 0x11223344u; // a member takes the identifier its master sends
    g_ws = c;
    WORKING_SET = 1;
    MASTER_ECU = c.master;
    _Partner& sender = ADRMG_Partner[1]; // connected at 0x26 on the ISOBUS
    sender.Address = 0x26;
    sender.BusID = 0;
    sender.PartnerType = c.partner_type;
    sender.PartnerState = PARTNER_CONNECTED;
    sender.connexion_checked = CL_NO_CONNEXION_CHECK;
    if (ADRMG_PartnerTracked < 2) ADRMG_PartnerTracked = 2;
    BRIDGE_RequestReset = 0;
    PROC_ConfigInProgress = 0;
    runner_.in_task([] { Fault_ResetFault(&Fault__Msg_ExtToBridgeError); });
    const uint16_t hooks_before = uint16_t(calls(UI_HOOK_PROPRIETARY_SPECIFIC).size());
    const uint32_t files_before = test::tp_files().files;
    const int16_t base = pool_in_use();
    post(fill_ws);
    EXPECT_EQ(calls(UI_HOOK_PROPRIETARY_SPECIFIC).size() - hooks_before, c.hook ? 1u : 0u);
    EXPECT_EQ(test::tp_files().files - files_before, c.tp_file ? 1u : 0u);
    EXPECT_EQ(BRIDGE_RequestReset, c.restart ? 1 : 0);
    if (c.restart) {
      EXPECT_EQ(BRIDGE_WaitReset, 2500 / 4);
    }
    EXPECT_EQ(Fault__Msg_ExtToBridgeError.pValue->Status == SETFAULT, c.profile_sent);
    if (c.profile_sent) {
      EXPECT_EQ(Fault__Msg_ExtToBridgeError.pValue->Env2, 0x26u | 239u << 8 | 0xC0u << 16 | 0x44u << 24);
    }
    EXPECT_EQ(pool_in_use(), base) << "the block went back to the pool, whoever took it";
  }
  ISO_Application.Config_Data.arSection[1].pWorkingMemory = nullptr;
  ISO_Application.Config_Data.arSection[1].Length = 0;
  BRIDGE_RequestReset = 0;
}

} // namespace

// ------------------------------------------------------------ start-up phases

namespace {

uint8_t g_section1[64], g_section8[128];
constexpr uint32_t kSection1Fram = 0x100, kSection8Fram = 0x200;

struct PhaseOptions {
  uint32_t reference; // stored CRC of the hardware section (FRAM 0x7A0)
  bool unreadable;    // the stored reference cannot be read
  bool last_file;     // the last hardware configuration file can be restored
};

// Sections 1 and 8 are kept in the board's FRAM, the others are not
// defined; their RAM starts cleared and their copies hold patterns.
void with_sections(const PhaseOptions& o) {
  test::answer_hardware_recovery(o.last_file ? 1 : 0); // the diagnostic task's answer
  for (auto& s : ISO_Application.Config_Data.arSection) s.pWorkingMemory = nullptr, s.Length = 0;
  std::memset(g_section1, 0, sizeof g_section1);
  std::memset(g_section8, 0, sizeof g_section8);
  std::memset(spi_mem_test::fram_content(0) + kSection1Fram, 0x31, sizeof g_section1);
  std::memset(spi_mem_test::fram_content(0) + kSection8Fram, 0x5A, sizeof g_section8);
  ISO_Application.Config_Data.arSection[1] = {g_section1, NV_FRAM_BASE + kSection1Fram, sizeof g_section1,
                                              sizeof g_section1, 0};
  ISO_Application.Config_Data.arSection[8] = {g_section8, NV_FRAM_BASE + kSection8Fram, sizeof g_section8,
                                              sizeof g_section8, 0};
}

// The stored reference in the board's FRAM; an unreadable one lies beyond a
// FRAM that answers with a size too small to hold it.
void store_reference(const PhaseOptions& o) {
  std::memcpy(spi_mem_test::fram_content(0) + (PROC_HW_SECTION_CRC_ADDRESS - NV_FRAM_BASE), &o.reference, 4);
  if (o.unreadable) init_fram_size = 1024;
}

uint32_t section8_crc() {
  std::vector<uint8_t> stored(sizeof g_section8, 0x5A);
  return CRC32_CalculateChecksum(stored.data(), uint32_t(stored.size()), 0);
}

struct PhaseCase {
  const char* name;
  PhaseOptions options;
  uint8_t corrupted;   // PROC_HardwareSectionCorrupted at the end
  uint8_t fault;       // Fault__Diag_HwSectionError status at the end
  uint32_t fault_word; // its second word when set (the first set's: 1, the check)
  bool reference_written;
};

TEST(ProcessPhases, HardwareSectionIsCheckedAgainstItsStoredReference) {
  const uint32_t good = section8_crc();
  const PhaseCase cases[] = {
      {"reference never set: taken from the section", {0, false, false}, 0, RESETFAULT, 0, true},
      {"matching reference", {good, false, false}, 0, RESETFAULT, 0, false},
      {"mismatch, the last file restores the configuration", {good ^ 0x10u, false, true}, 0, RESETFAULT, 0, false},
      {"mismatch, no file to restore: no function table", {good ^ 0x10u, false, false}, 2, SETFAULT, 1, false},
      {"reference unreadable: a failed check, not one never set", {0, true, false}, 2, SETFAULT, 1, false},
  };
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    struct Fixture : ProcessTask {
      explicit Fixture(const PhaseOptions& o)
          : ProcessTask([o] {
              with_sections(o);
              store_reference(o);
            }) {}
      void TestBody() override {}
      using ProcessTask::run_ms;
    } f(c.options);
    f.run_ms(1200);
    EXPECT_EQ(std::vector<uint8_t>(g_section1, g_section1 + sizeof g_section1),
              std::vector<uint8_t>(sizeof g_section1, 0x31))
        << "section 1 loaded from its FRAM copy";
    EXPECT_EQ(std::vector<uint8_t>(g_section8, g_section8 + sizeof g_section8),
              std::vector<uint8_t>(sizeof g_section8, 0x5A))
        << "section 8 loaded from its FRAM copy";
    EXPECT_EQ(PROC_Continue, 4u) << "running";
    EXPECT_EQ(ISO_Application.Global_State, 2u);
    EXPECT_EQ(PROC_HardwareSectionCorrupted, c.corrupted);
    EXPECT_EQ(Fault__Diag_HwSectionError.pValue->Status, c.fault);
    if (c.fault == SETFAULT) {
      EXPECT_EQ(Fault__Diag_HwSectionError.pValue->Env2, c.fault_word);
      EXPECT_EQ(HW_pAppFunctions, nullptr);
    }
    uint32_t stored = 0;
    std::memcpy(&stored, spi_mem_test::fram_content(0) + (PROC_HW_SECTION_CRC_ADDRESS - NV_FRAM_BASE), 4);
    if (c.reference_written) {
      EXPECT_EQ(stored, good);
    }
    ISO_Application.Config_Data.arSection[1] = {};
    ISO_Application.Config_Data.arSection[8] = {};
  }
}

// Sections whose stored copies cannot be read (they run past the FRAM's
// end): the start goes on, the failures are reported, and section 8 counts
// as corrupted rather than checked against what was never read.
TEST(ProcessPhases, ASectionWhoseReadFailsIsReportedNotTakenAsLoaded) {
  struct Fixture : ProcessTask {
    Fixture()
        : ProcessTask([] {
            for (auto& s : ISO_Application.Config_Data.arSection) s.pWorkingMemory = nullptr, s.Length = 0;
            test::answer_hardware_recovery(0);
            std::memset(g_section1, 0, sizeof g_section1);
            std::memset(g_section8, 0, sizeof g_section8);
            const uint32_t end = NV_FRAM_BASE + 8192u; // one 8 KiB chip
            ISO_Application.Config_Data.arSection[1] = {g_section1, end - 16u, sizeof g_section1, sizeof g_section1, 0};
            ISO_Application.Config_Data.arSection[8] = {g_section8, end - 32u, sizeof g_section8, sizeof g_section8, 0};
          }) {}
    void TestBody() override {}
    using ProcessTask::run_ms;
  } f;
  f.run_ms(1200);
  EXPECT_EQ(PROC_Continue, 4u) << "running";
  EXPECT_EQ(Fault__Diag_GetConfigError.pValue->Status, SETFAULT);
  EXPECT_EQ(Fault__Diag_GetConfigError.pValue->Env2, 0x500u);
  EXPECT_EQ(PROC_HardwareSectionCorrupted, 2u) << "section 8 unread, no file to restore";
  EXPECT_EQ(Fault__Diag_HwSectionError.pValue->Status, SETFAULT);
  ISO_Application.Config_Data.arSection[1] = {};
  ISO_Application.Config_Data.arSection[8] = {};
}

struct StartFailure : ProcessTask {
  StartFailure() : ProcessTask([] { UI_InitializeResult = 0; }) {}
};

TEST_F(StartFailure, ARefusedApplicationRestartsTheComputer) {
  run_ms(100);
  EXPECT_EQ(BRIDGE_RequestReset, 1);
  EXPECT_EQ(BRIDGE_WaitReset, 2000 / 4);
  EXPECT_EQ(Fault__Bridge_RestartECU.pValue->Env2, 0x4001u | 2000u << 16);
  EXPECT_NE(debug_.text().find("*** Application initialization failure CL(1), restart the ECU ***"), std::string::npos)
      << debug_.text();
  BRIDGE_RequestReset = 0;
}

TEST_F(ProcessTask, NoFramRestartsTheComputerAndShowsTheApplication) {
  fram_init = 0; // the FRAM does not answer with a size
  run_ms(700);
  EXPECT_EQ(PROC_Continue, 4u);
  EXPECT_EQ(BRIDGE_RequestReset, 1);
  EXPECT_EQ(BRIDGE_WaitReset, 4000 / 4);
  EXPECT_EQ(Fault__Bridge_RestartECU.pValue->Env2, 0x4002u | 4000u << 16);
  EXPECT_TRUE(calls(UI_HOOK_CONFIG_LOADED).empty()) << "the application is not started";
  BRIDGE_RequestReset = 0;
  fram_init = 1;
}

} // namespace
