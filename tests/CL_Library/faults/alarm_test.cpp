// Alarm service on the kernel board: the sprayer's working-set master with
// three alarm masks and four local alarms (1 permanent, 2 and 3 temporary
// of level 1, 4 of level 2). The display task's part is played by the test:
// a cyclic event every display cycle, the terminal's mask acknowledgement,
// the acknowledging key. Alarm events reach the process task's mailbox and
// partner frames the bridge's, where the test reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Partners.h"
#include "CL_Alarm.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "cmx_checked_locks.h"
#include "cmx_mem.h"
#include "cmx_memory_map.h"
#include "cmx_tasks.h"
#include "support/task_runner.h"

namespace {

const _AlarmMask kMasks[3] = {{1000, 1100, 1101, 1102}, {1001, 1110, 1111, 1112}, {1002, 1120, 1121, 1122}};
const uint16_t kSources[8] = {2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007};

struct Event {
  uint8_t partner, ack, state, id;
  bool operator==(const Event&) const = default;
};

class Alarms : public ::testing::Test {
protected:
  void SetUp() override {
    runner_ = std::make_unique<test::TaskRunner>([] {
      init_cmx_sema(MAX_SEMAPHORES);
      init_cmx_memory_alloc(cmx_mem_address_rooms, 4); // the message pool
    });
    run([] {
      WORKING_SET = 1, MASTER_ECU = 1, VT_DISPLAY = 1;
      ISO_Application.Active_OpMode = OP_MODE_NORMAL;
      ISO_Application.SA_Value = 0x87;
      SERVICE_SetReady(SERVICE_PROCESS_READY | SERVICE_BRIDGE_READY);
      ALARM_InitializeResources();
      ALARM_DefineAlarmMasks(&kMasks[0], &kMasks[1], &kMasks[2], kSources, ALARM_SET_SOURCE_AND_DESCRIPTORS);
      ASSERT_EQ(ALARM_DefineLocalAlarmWithLogString(3000, 3100, 0, "Tank empty"), 1);
      ASSERT_EQ(ALARM_DefineLocalAlarm(3001, 3101, 1), 2);
      ASSERT_EQ(ALARM_DefineLocalAlarm(3002, 3102, 1), 3);
      ASSERT_EQ(ALARM_DefineLocalAlarm(3003, 3103, 2), 4);
      ALARM_ManageAlarm(ALARM_CYCLIC_EVENT, 0); // the display machine runs (nothing to show yet)
    });
  }
  void run(std::function<void()> fn) { runner_->in_task(std::move(fn)); }
  // `n` display cycles.
  void cycles(int n) {
    run([n] {
      for (int i = 0; i < n; ++i) ALARM_ManageAlarm(ALARM_CYCLIC_EVENT, 0);
    });
  }
  // The terminal shows the requested mask.
  void mask_shown() {
    run([] { ALARM_ManageAlarm(ALARM_CHANGE_MASK_ACK, ALARM_MaskID); });
  }
  // Alarm events posted to the process task since the last call.
  std::vector<Event> events() {
    std::vector<Event> out;
    run([&] {
      while (void* b = K_I_Mesg_Wait_Common(PROC_MAILBOX, 0, K_NO_WAIT)) {
        const CL_Message& m = *static_cast<CL_Message*>(b);
        EXPECT_EQ(m.app_msg.app_opcode, ALARM_DATA);
        EXPECT_EQ(m.app_msg.msg_type, APPLICATION_MESSAGE);
        const _Alarm_data& a = m.app_msg.msg.Alarm_data;
        out.push_back({a.Partner_Idx, a.alarm_acknowledge, a.alarm_state, a.alarm_identifier});
        k_mem_fb_release_s(&MSG_POOL, static_cast<uint8_t*>(b));
      }
    });
    return out;
  }
  std::vector<std::vector<uint8_t>> frames() {
    std::vector<std::vector<uint8_t>> out;
    run([&] {
      while (void* b = K_I_Mesg_Wait_Common(BRIDGE_MAILBOX, 0, K_NO_WAIT)) {
        const _iso_frame& f = static_cast<CL_Message*>(b)->ISO_msg;
        std::vector<uint8_t> v = {f.PDU_Format, f.PDU_Specific, f.Priority, f.Bus_ID};
        v.insert(v.end(), f._data, f._data + 8);
        out.push_back(v);
        k_mem_fb_release_s(&MSG_POOL, static_cast<uint8_t*>(b));
      }
    });
    return out;
  }
  static uint8_t state(uint8_t i) { return ALARM_StateTable[i].current_state; }
  static uint8_t shown() { return ALARM_GlobalState.CurrentAlarmIndex; }

  std::unique_ptr<test::TaskRunner> runner_;
};

TEST_F(Alarms, RequestQueueShowAcknowledgeAndWithdrawInOrder) {
  uint8_t first = 0, again = 0, bad = 1, acked = 0;
  run([&] {
    first = ALARM_SetAlarmRequestState(2, 1);
    again = ALARM_SetAlarmRequestState(2, 1);
    bad = ALARM_SetAlarmRequestState(5, 1);
  });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(again, 0) << "an alarm already raised changes nothing";
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(Fault__Alarm_InvalidId.pValue->Env2, 5u + 4u * 256u);
  EXPECT_EQ(events(), (std::vector<Event>{{255, 0, 1, 2}}));

  cycles(1);
  EXPECT_EQ(shown(), 2);
  EXPECT_EQ(ALARM_MaskID, 1001) << "the level-1 mask is requested";
  EXPECT_EQ(state(2), ALARM_MASK_IS_CALLED_TEMPORARY);
  EXPECT_EQ(ALARM_GlobalState.CurrentTimeCounter, ALARM_DISPLAY_TIME);
  mask_shown();
  EXPECT_EQ(state(2), ALARM_MASK_IS_ACTIVE_TEMPORARY_ON);

  run([&] { acked = ALARM_ManageAlarm(ALARM_ACK_KEY, 0); });
  EXPECT_EQ(acked, 2);
  EXPECT_EQ(state(2), ALARM_MASK_IS_ACKNOWLEDGED);
  EXPECT_EQ(shown(), ALARM_NONE);
  EXPECT_EQ(ALARM_MaskID, 0xFFFF) << "nothing left to show: the mask goes";
  EXPECT_EQ(ALARM_QueueLength, 0);

  run([] { ALARM_SetAlarmRequestState(2, 0); });
  EXPECT_EQ(events(), (std::vector<Event>{{255, 1, 0, 2}})) << "withdrawn after the acknowledgement";
  cycles(1);
  EXPECT_EQ(state(2), ALARM_IDLE);
}

TEST_F(Alarms, TwoTemporaryAlarmsAlternateWithAPauseAfterTheLast) {
  run([] {
    ALARM_SetAlarmRequestState(3, 1);
    ALARM_SetAlarmRequestState(2, 1);
  });
  cycles(1);
  mask_shown();
  EXPECT_EQ(shown(), 2) << "the lower index first";
  cycles(24);
  EXPECT_EQ(shown(), 2);
  cycles(1);
  EXPECT_EQ(shown(), 3) << "after 25 cycles the next queued alarm";
  EXPECT_EQ(state(2), ALARM_MASK_IS_ACTIVE_TEMPORARY_OFF);
  cycles(25);
  EXPECT_EQ(shown(), ALARM_NONE) << "the end of the queue: a pause";
  EXPECT_EQ(ALARM_GlobalState.State, ALARM_CYCLIC_DISPLAY_OFF);
  cycles(49);
  EXPECT_EQ(shown(), ALARM_NONE);
  cycles(1);
  EXPECT_EQ(shown(), 2) << "after 50 cycles the queue starts again";
  EXPECT_EQ(ALARM_MaskID, 1001);
}

TEST_F(Alarms, APermanentAlarmPreemptsAndStaysUntilAcknowledgedOrItsCauseGoes) {
  uint8_t acked = 0;
  run([] { ALARM_SetAlarmRequestState(2, 1); });
  cycles(1);
  mask_shown();
  run([] { ALARM_SetAlarmRequestState(1, 1); });
  cycles(1);
  EXPECT_EQ(shown(), 1);
  EXPECT_EQ(ALARM_MaskID, 1000) << "the permanent alarm's mask";
  EXPECT_EQ(state(2), ALARM_IS_REQUESTED) << "the temporary one waits";
  mask_shown();
  cycles(200);
  EXPECT_EQ(shown(), 1) << "while its cause stands";
  EXPECT_EQ(state(1), ALARM_MASK_IS_ACTIVE_PERMANENT);
  run([&] { acked = ALARM_ManageAlarm(ALARM_ACK_KEY, 0); });
  EXPECT_EQ(acked, 1);
  EXPECT_EQ(shown(), 2) << "then the temporary alarm comes back";
  cycles(1);
  EXPECT_EQ(state(1), ALARM_MASK_IS_ACKNOWLEDGED) << "acknowledged while it stands";
  run([] { ALARM_SetAlarmRequestState(1, 0); });
  cycles(1);
  EXPECT_EQ(state(1), ALARM_IDLE);

  // Raised again and withdrawn unacknowledged: its mask goes with its cause.
  run([] { ALARM_SetAlarmRequestState(1, 1); });
  cycles(1);
  mask_shown();
  EXPECT_EQ(shown(), 1);
  run([] { ALARM_SetAlarmRequestState(1, 0); });
  cycles(1);
  EXPECT_EQ(state(1), ALARM_IDLE) << "no alarm mask outlives its cause";
  EXPECT_EQ(shown(), 2) << "the temporary alarm again";
}

// Several causes at once, two and three: each is shown in turn and none is
// lost; a cause of a stop (alarm 5, temporary, put first) is shown before
// the others, a permanent alarm it passed once its display time ends, and
// a permanent alarm stays until the operator acknowledges it (here after
// 30 cycles, longer than a temporary alarm's 25). Without a cause of a stop
// the order is the level's, then the number's.
struct AtOnceRow {
  const char* what;
  std::vector<uint8_t> raised; // at once
  uint8_t later;               // raised after 5 cycles (0: none)
  std::vector<int> shown;      // in turn, 0 a pause
};
const AtOnceRow kAtOnce[] = {
    {"two temporary alarms, the stop first", {2, 5}, 0, {5, 2, 0, 5}},
    {"a stop and a permanent alarm", {1, 5}, 0, {5, 1, 5, 0, 5}},
    {"a stop, a permanent and a temporary alarm", {1, 2, 5}, 0, {5, 1, 5, 2, 0, 5}},
    {"three without a stop: by level", {1, 3, 4}, 0, {1, 3, 4, 0, 3}},
    {"a stop while a permanent alarm is shown", {1}, 5, {1, 5, 1, 5, 0, 5}},
    {"a temporary alarm while a stop is shown", {5}, 2, {5, 2, 0, 5}},
};

class AlarmsAtOnce : public Alarms, public ::testing::WithParamInterface<AtOnceRow> {};
INSTANTIATE_TEST_SUITE_P(Causes, AlarmsAtOnce, ::testing::ValuesIn(kAtOnce),
                         [](const ::testing::TestParamInfo<AtOnceRow>& i) { return std::to_string(i.index); });

TEST_P(AlarmsAtOnce, EachIsShownInTurnTheStopFirst) {
  const AtOnceRow& row = GetParam();
  SCOPED_TRACE(row.what);
  run([&] {
    ASSERT_EQ(ALARM_DefineLocalAlarm(3004, 3104, 1), 5);
    ALARM_PutFirst(5);
    for (uint8_t a : row.raised) ALARM_SetAlarmRequestState(a, 1);
  });
  std::vector<int> seen;
  int permanent_for = 0;
  for (int c = 0; c < 300 && seen.size() < row.shown.size(); ++c) {
    if (c == 5 && row.later) run([&] { ALARM_SetAlarmRequestState(row.later, 1); });
    cycles(1);
    mask_shown();
    const int now = shown() == ALARM_NONE ? 0 : shown();
    if (seen.empty() || seen.back() != now) {
      if (!(seen.empty() && now == 0)) seen.push_back(now);
      permanent_for = 0;
    }
    if (now == 5) {
      EXPECT_EQ(ALARM_MaskID, 1001) << "the stop's own level's mask";
    }
    if (now == 1) {
      EXPECT_EQ(ALARM_MaskID, 1000);
    }
    if (now != 0 && ALARM_Parameters.Definition[now].AlarmLevel == 0 && ++permanent_for == 30)
      run([] { ALARM_ManageAlarm(ALARM_ACK_KEY, 0); });
  }
  EXPECT_EQ(seen, row.shown);
}

// A permanent alarm raised and withdrawn between two cycles is shown and
// stays until acknowledged, so that the operator sees it.
TEST_F(Alarms, APermanentAlarmRaisedAndWithdrawnWithinOneCycleStaysUntilAcknowledged) {
  uint8_t acked = 0;
  run([] {
    ALARM_SetAlarmRequestState(1, 1);
    ALARM_SetAlarmRequestState(1, 0);
  });
  cycles(1);
  mask_shown();
  cycles(200);
  EXPECT_EQ(shown(), 1);
  EXPECT_EQ(state(1), ALARM_MASK_IS_ACTIVE_PERMANENT);
  run([&] { acked = ALARM_ManageAlarm(ALARM_ACK_KEY, 0); });
  EXPECT_EQ(acked, 1);
  cycles(1);
  EXPECT_EQ(state(1), ALARM_IDLE);
  EXPECT_EQ(ALARM_MaskID, 0xFFFF);
}

TEST_F(Alarms, AnAlarmRaisedAndWithdrawnWithinOneCycleIsShownOnce) {
  run([] {
    ALARM_SetAlarmRequestState(4, 1);
    ALARM_SetAlarmRequestState(4, 0);
  });
  cycles(1);
  EXPECT_EQ(shown(), 4);
  EXPECT_EQ(ALARM_MaskID, 1002) << "level 2 has the third mask";
  cycles(1);
  EXPECT_EQ(shown(), ALARM_NONE);
  EXPECT_EQ(state(4), ALARM_IDLE);
}

// Alarms raised and withdrawn while no display ran (before the pool was on
// the terminal, or while it was away: the display state reset) are not
// shown when it starts again; one still raised is.
TEST_F(Alarms, AlarmsWithdrawnBeforeTheDisplayRunsAreNotFlashedWhenItStarts) {
  run([] {
    ALARM_ResetResources(); // the terminal lost
    ALARM_SetAlarmRequestState(4, 1);
    ALARM_SetAlarmRequestState(4, 0);
    ALARM_SetAlarmRequestState(1, 1);
    ALARM_SetAlarmRequestState(1, 0);
    ALARM_SetAlarmRequestState(2, 1);
  });
  cycles(1);
  EXPECT_EQ(shown(), 2) << "the one still raised";
  EXPECT_EQ(state(4), ALARM_IDLE);
  EXPECT_EQ(state(1), ALARM_IDLE);
  EXPECT_EQ(ALARM_MaskID, 1001);
}

TEST_F(Alarms, AMembersAlarmsComeByMessageAndAreFreedWhenItIsLost) {
  run([] {
    ADRMG_PartnerTracked = 1;
    _Partner& p = ADRMG_Partner[0];
    p.PartnerType = PARTNER_WORKING_SET_MEMBER, p.Instance = 1, p.Address = 0x90, p.BusID = 0;
    p.PartnerState = PARTNER_CONNECTED;
    ALARM_ExternalAlarmEnabled = 1;
    const uint8_t raise[8] = {0xED, 0x10 | 0x40, 7, 0xFF, 0x34, 0x12, 0x78, 0x56};
    ALARM_ReceiveExternalMessage(0, 0, raise);
  });
  ASSERT_EQ(ALARM_Parameters.GlobalAlarmsNumber, 5);
  const _AlarmDefinition& d = ALARM_Parameters.Definition[5];
  EXPECT_EQ(d.Instance, 1);
  EXPECT_EQ(d.Identifier, 7);
  EXPECT_EQ(d.AlarmLevel, 1);
  EXPECT_EQ(d.AlarmObjectID_Group, 0x1234);
  EXPECT_EQ(d.AlarmObjectID_Desc, 0x5678);
  EXPECT_EQ(ALARM_GetAlarmRequestState(5), 1);
  cycles(1);
  mask_shown();
  EXPECT_EQ(shown(), 5);

  // The operator acknowledges: the member hears it.
  uint8_t acked = 0;
  run([&] {
    acked = ALARM_ManageAlarm(ALARM_ACK_KEY, 0);
    ALARM_EmitMessage(acked, 1);
  });
  EXPECT_EQ(acked, 5);
  EXPECT_EQ(frames(), (std::vector<std::vector<uint8_t>>{
                          {0xEF, 0x90, 7, 0, 0xED, 0x80 | 0x40 | 0x10, 7, 0xFF, 0x34, 0x12, 0x78, 0x56}}));
  (void)events();

  // The member is lost: its alarm is withdrawn and its entry freed at the next scan.
  run([] { ALARM_DeactivateExternalAlarms(0); });
  EXPECT_EQ(ALARM_GetAlarmRequestState(5), 0);
  cycles(1);
  EXPECT_EQ(d.Instance, 0);
  EXPECT_EQ(d.Identifier, 0);
  EXPECT_EQ(d.AlarmObjectID_Group, 0xFFFF);
  // A new alarm of a member takes the freed entry.
  run([] {
    const uint8_t raise[8] = {0xED, 0x20 | 0x40, 9, 0xFF, 1, 0, 2, 0};
    ALARM_ReceiveExternalMessage(0, 0, raise);
  });
  EXPECT_EQ(ALARM_Parameters.GlobalAlarmsNumber, 5);
  EXPECT_EQ(d.Identifier, 9);
  // Nothing is taken while external alarms are not accepted.
  run([] {
    ALARM_ExternalAlarmEnabled = 0;
    const uint8_t raise[8] = {0xED, 0x10 | 0x40, 11, 0xFF, 1, 0, 2, 0};
    ALARM_ReceiveExternalMessage(0, 0, raise);
  });
  EXPECT_EQ(ALARM_Parameters.GlobalAlarmsNumber, 5);
}

// A task of the test that holds resource 16 until released.
volatile bool g_hold, g_holding;
void lock_holder() {
  get_wait_resource(ALARM_RESOURCE, 0, K_WAIT);
  g_holding = true;
  while (g_hold) K_Task_Wait(1);
  K_Resource_Release(ALARM_RESOURCE);
  g_holding = false;
  for (;;) K_Task_Wait(1000);
}

TEST_F(Alarms, RequestsWhileTheLockIsBusyOrInterruptsAreOffAreTakenAndAppliedLater) {
  uint8_t raised = 0, withdrawn = 0, off = 0, requested = 0;
  run([&] {
    g_hold = true;
    uint8_t slot = 0;
    ASSERT_EQ(K_Task_Create_Stack(200, &slot, lock_holder, nullptr), K_OK); // less urgent than the test's task
    K_Task_Start(slot);
    while (!g_holding) K_Task_Wait(1);
    raised = ALARM_SetAlarmRequestState(2, 1);
    requested = ALARM_GetAlarmRequestState(2);
    __disable_irq(); // as the fault manager's section
    off = ALARM_SetAlarmRequestState(4, 1);
    __enable_irq();
    withdrawn = ALARM_SetAlarmRequestState(2, 0); // raised and withdrawn while the lock is held
  });
  EXPECT_EQ(raised, 1) << "taken";
  EXPECT_EQ(requested, 1);
  EXPECT_EQ(off, 1);
  EXPECT_EQ(withdrawn, 1);
  EXPECT_TRUE(events().empty()) << "nothing applied while another task holds the lock";
  run([] {
    g_hold = false;
    while (g_holding) K_Task_Wait(1);
    ALARM_ProcessRequests(); // the fault task's cycle
  });
  EXPECT_EQ(events(), (std::vector<Event>{{255, 0, 1, 2}, {255, 0, 1, 4}, {255, 0, 0, 2}}))
      << "every request applied, in order";
  cycles(1);
  EXPECT_EQ(shown(), 2) << "the alarm raised and withdrawn meanwhile is still shown once";
}

TEST_F(Alarms, DisplayMethodsShowOrPointAtTheAlarmsObjects) {
  struct Case {
    uint8_t method;
    std::vector<std::vector<uint8_t>> commands; // terminal commands after the mask change: code, object, value
  };
  // alarm 2 (level 1): group 3001, description 3101; source object of instance 0: 2000
  const Case cases[] = {
      {ALARM_SHOW_DESCRIPTORS, {{0xA0, 0xB9, 0x0B, 1}, {0xA0, 0x1D, 0x0C, 1}}},
      {ALARM_SHOW_SOURCE_SET_DESCRIPTORS,
       {{0xA0, 0xD0, 0x07, 1}, {0xA8, 0x57, 0x04, 0xFF, 0xB9, 0x0B, 0, 0}, {0xA8, 0x58, 0x04, 0xFF, 0x1D, 0x0C, 0, 0}}},
      {ALARM_SET_SOURCE_AND_DESCRIPTORS,
       {{0xA8, 0x56, 0x04, 0xFF, 0xD0, 0x07, 0, 0},
        {0xA8, 0x57, 0x04, 0xFF, 0xB9, 0x0B, 0, 0},
        {0xA8, 0x58, 0x04, 0xFF, 0x1D, 0x0C, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.method));
    run([&] {
      ADRMG_PartnerTracked = 1;
      _Partner& p = ADRMG_Partner[0];
      p.PartnerType = PARTNER_VT, p.Address = 0x26, p.BusID = 0, p.PartnerState = PARTNER_CONNECTED;
      ADRMG_VTIdentifier = 0;
      ISO_Application.VT.State = 3;
      ALARM_ResetResources();
      ALARM_ResetRequestAndState();
      ALARM_DefineAlarmMasks(&kMasks[0], &kMasks[1], &kMasks[2], kSources, c.method);
      ALARM_SetAlarmRequestState(2, 1);
    });
    (void)frames();
    cycles(1);
    std::vector<std::vector<uint8_t>> got;
    for (const auto& f : frames()) {
      if (f[0] != 0xE7) continue; // ECU to terminal
      const uint8_t code = f[4];
      if (code == 0xA0) got.push_back({code, f[5], f[6], f[7]});
      if (code == 0xA8) got.push_back({code, f[5], f[6], f[7], f[8], f[9], f[10], f[11]});
    }
    EXPECT_EQ(got, c.commands);
  }
}

TEST_F(Alarms, AMemberForwardsItsAlarmsToTheMaster) {
  run([] {
    WORKING_SET = 1, MASTER_ECU = 0, VT_DISPLAY = 1;
    ADRMG_PartnerTracked = 1;
    _Partner& p = ADRMG_Partner[0];
    p.PartnerType = PARTNER_WORKING_SET_MASTER, p.Instance = 0, p.Address = 0x87, p.BusID = 1;
    p.PartnerState = PARTNER_CONNECTED;
    ALARM_SetAlarmRequestState(3, 1);
  });
  EXPECT_EQ(frames(), (std::vector<std::vector<uint8_t>>{
                          {0xEF, 0x87, 7, 1, 0xED, 0x10 | 0x40, 3, 0xFF, 0xBA, 0x0B, 0x1E, 0x0C}}));
  EXPECT_EQ(state(3), ALARM_IS_MEMORIZED);
}

} // namespace
