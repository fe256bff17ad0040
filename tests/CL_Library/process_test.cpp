// Process task: a board with the real PROCESS task on the kernel, its
// mailbox and timer, the 1 ms tick and the sprayer's stand-in hooks (which
// record every call). Drives a boot to the running phase, user events and
// real-time timers, the safe state, the period rules and the dispatch of
// mailbox blocks to the hooks (with the pool checked for leaks).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CL_Bridge.h"
#include "CL_BridgeDeps.h"
#include "CL_Bridge_standin.h"
#include "CL_Fault.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "CL_ProcessDeps.h"
#include "CL_Service.h"
#include "UI_Hooks_standin.h"
#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_memory_map.h"
#include "cmx_tasks.h"
#include "fram.h"
#include "stm32f427.h"
#include "connector.h"
#include "digital_io.h"
#include "freq.h"
#include "mcu/gpio_model.h"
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

class ProcessTask : public ::testing::Test {
 protected:
  ProcessTask()
      : runner_(
            [] {
              SCB->VTOR = FLASH_BASE_ADDR + 0x8000u;
              init_cmx_sema(MAX_SEMAPHORES);
              init_mem_allocation();
              init_cmx_memory_alloc(cmx_mem_address_rooms, 4);
              board_callbacks_init();
              call_active_error_messages(1); // as after the start-up: no test-fail frames
              UI_HookTraceClear();
              BridgeStandin_Clear();
              std::memset(&ISO_Application.ISO_Function, 0, sizeof ISO_Application.ISO_Function);
              ISO_Application.Active_OpMode = OP_MODE_NORMAL;
              ISO_Application.Global_State = 0;
              CL_Services.BasicServices.Value = 0;
              BRIDGE_SlaveCPUsAreReady = 1;
              fram_init = 1; // a FRAM that answers with its size
              init_fram_number = 1;
              init_fram_size = 0x8000;
              K_Task_Create_Stack(PROC_PRIORITY, &PROC_Slot, PROC_ProcessTask, g_stack + sizeof g_stack);
              K_Mbox_Event_Set(PROC_MAILBOX, PROC_Slot, PROC_MAILBOX_EVENT);
            },
            test::BoardOptions{vectors()}) {
    runner_.in_task([] {
      Fault_InitFaultManager();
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
    PROC_SetRealTimeTimer(2, 3);   // below 5 ms: 5 ms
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
    init_connector_state();
    enable_gpio();
    HW_InitializeState();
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
  uint16_t period, max, refresh;
  uint16_t want_period, want_max, want_refresh;
};

TEST(ProcessPeriods, AreCutToTheTickAndTheCycle) {
  const Periods cases[] = {
      {120, 10000, 50, 100, 10000, 50}, {30, 10000, 5, 50, 10000, 10},
      {300, 1000, 55, 300, 900, 50},    {0, 20, 10, 50, 50, 10},
  };
  for (const Periods& c : cases) {
    PROC_PeriodMs = c.period;
    PROC_MaxPeriodMs = c.max;
    HW_RefreshMs = c.refresh;
    PROC_NormalizePeriods();
    EXPECT_EQ(PROC_PeriodMs, c.want_period) << c.period;
    EXPECT_EQ(PROC_MaxPeriodMs, c.want_max) << c.max;
    EXPECT_EQ(HW_RefreshMs, c.want_refresh) << c.refresh;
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
  BridgeStandin_Partners[1] = {0x26, 0, PARTNER_WORKING_SET_MEMBER};
  _DiagSection_t& s1 = ISO_Application.Config_Data.arSection[1];
  s1.pWorkingMemory = g_section_1;
  s1.Length = sizeof g_section_1;
  for (const bool accepts : {false, true}) {
    SCOPED_TRACE(accepts ? "accepted" : "refused");
    PROC_ConfigInProgress = 0;
    BridgeStandin_TpmgAccepts = accepts;
    const int16_t base = pool_in_use();
    post(fill_section_request);
    EXPECT_EQ(BridgeStandin_Log.last_tp_file.pgn, CL_PROPRIETARY_A_PGN);
    EXPECT_EQ(BridgeStandin_Log.last_tp_file.destination, 0x26);
    EXPECT_EQ(BridgeStandin_Log.last_tp_file.size, sizeof g_section_1);
    EXPECT_EQ(PROC_ConfigInProgress, accepts ? 1u : 0u);
    EXPECT_EQ(pool_in_use(), base);
  }
  s1.pWorkingMemory = nullptr;
  s1.Length = 0;
}

} // namespace
