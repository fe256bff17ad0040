// Bridge task on a booted board: the runtime tasks come up in their fixed
// order with their priorities and names and every ready bit is set; a
// service that never reports ready restarts the computer (software reset)
// with its text; operating-mode requests follow the mode table; the
// working-set maintenance message leaves every 1000 ms only while PROCESS
// marks itself alive; the local clock wraps the hour and turns the date.
#include "bridge_fixture.h"
#include "support/firmware_spy.h"

#include <vector>

#include "CL_DiagConfigPages.h"
#include "CL_ObjectPool.h"
#include "CL_Process.h"
#include "UI_Hooks_standin.h"
#include "sim/sim.h"
#include "spi_comm_master.h"
#include "startup_deps.h"

using namespace bridge_test;

namespace {

class BridgeTask : public BridgeBoard {};

TEST_F(BridgeTask, BringsUpRuntimeTasksInOrderWithTheirPrioritiesAndReadyBits) {
  boot();
  run_ms(1000);
  struct Row {
    uint8_t slot;
    uint8_t priority;
    const char* name;
  };
  const std::vector<Row> rows = {{PROM_Slot, 160, "PROM"},    {HW_Slot, 158, "Hardware"},  {DIAG_Slot, 164, "DIAG"},
                                 {MEAS_Slot, 172, "MEASURE"}, {TPMG_Slot, 196, "TP MG"},   {PDAT_Slot, 202, "PDATA"},
                                 {ADRMG_Slot, 194, "ADR MG"}, {DISP_Slot, 208, "DISPLAY"}, {PROC_Slot, 166, "PROCESS"},
                                 {TRACK_Slot, 176, "TRACKER"}};
  uint8_t previous = BRIDGE_Slot;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_NE(r.slot, 0);
    EXPECT_GT(r.slot, previous) << "created in the table's order";
    previous = r.slot;
    EXPECT_EQ(cmx_tcb[r.slot].base_priority, r.priority);
    ASSERT_NE(task_name[r.slot], nullptr);
    EXPECT_STREQ(task_name[r.slot], r.name);
  }
  EXPECT_STREQ(task_name[BRIDGE_Slot], "BRIDGE");
  const uint32_t all = SERVICE_PROM_READY | SERVICE_HW_READY | SERVICE_DIAG_READY | SERVICE_MEASURE_READY |
                       SERVICE_TP_READY | SERVICE_PDATA_READY | SERVICE_ADRMG_READY | SERVICE_DISPLAY_READY |
                       SERVICE_PROCESS_READY | SERVICE_TRACKER_READY | SERVICE_BRIDGE_READY;
  EXPECT_EQ(CL_Services.BasicServices.Value & all, all);

  const std::string d = debug();
  size_t at = 0;
  for (const char* line : {"Bridge task active", "Redirection rule 1, PGN 0xfee6: CAN0 to CAN1",
                           "Measure init:", "TP init:", "Display init:", "Add Mg task active",
                           "AdrMg init:", "Proc init:", "User task ID"}) {
    const size_t p = d.find(line, at);
    EXPECT_NE(p, std::string::npos) << line << "\n" << d;
    if (p != std::string::npos) at = p;
  }
  EXPECT_NE(d.find("PData task active"), std::string::npos);
  EXPECT_EQ(BRIDGE_TasksActivated, 1);
  EXPECT_EQ(ISO_Application.Active_OpMode, OP_MODE_NORMAL);
  EXPECT_EQ(d.find("Task startup error"), std::string::npos);
}

TEST_F(BridgeTask, ServiceNeverReadyRestartsTheComputerAfterItsTimeOut) {
  // The measurement service never comes up: a task more urgent than the
  // bridge takes its ready bit back at every tick.
  boot({.before_start = [] {
    static uint8_t slot;
    K_Task_Create_Stack(
        60, &slot,
        [] {
          for (;;) {
            __atomic_fetch_and(&CL_Services.BasicServices.Value, ~SERVICE_MEASURE_READY, __ATOMIC_RELAXED);
            K_Task_Wait(1);
          }
        },
        nullptr);
    K_Task_Start(slot);
  }});
  // The wait for MEASURE begins a little after the start; the restart is
  // asked 2000 ms later and carried out 500 cycles (2000 ms) after that.
  EXPECT_EQ(run_ms(1900), sim::Stop::TimeReached);
  EXPECT_EQ(debug().find("restart the ECU"), std::string::npos);
  EXPECT_EQ(run_ms(600), sim::Stop::TimeReached);
  const std::string text =
      "*** Measure task not started  CL(" + std::to_string(0x40 + MEAS_Slot) + "), restart the ECU ***";
  EXPECT_NE(debug().find(text), std::string::npos) << debug();
  EXPECT_EQ(BRIDGE_RequestReset, 1);
  EXPECT_EQ(ISO_Application.Request_OpMode, OP_MODE_RESTART);
  const uint64_t asked = runner_->board().now_ms();
  EXPECT_EQ(run_ms(3000), sim::Stop::Reset);
  EXPECT_GE(runner_->board().now_ms(), asked + 1500);
  EXPECT_LE(runner_->board().now_ms(), asked + 2100);
  EXPECT_NE(sim::reset_reason().find("software reset"), std::string::npos);
  EXPECT_EQ(Fault__Bridge_RestartECU.pValue->Status, SETFAULT) << "0x4040 + slot raises the restart fault";
}

TEST_F(BridgeTask, DiagnosticServerIsSetUpOnlyForACanIdentifierFrom1To253) {
  const std::pair<uint8_t, bool> cases[] = {{0, false},  {1, true},    {0x26, true},
                                            {253, true}, {254, false}, {255, false}};
  for (const auto& c : cases) {
    const uint8_t id = c.first;
    const bool served = c.second;
    SCOPED_TRACE(int(id));
    boot({.before_start = [id] { manufacturerdata.Can_id = id; }});
    run_ms(400);
    EXPECT_EQ(p_kwp_server_session == &BRIDGE_kwp_server, served);
    if (served) {
      EXPECT_EQ(BRIDGE_kwp_server.kwp_session_state, KWP_STATE_READY);
      EXPECT_EQ(BRIDGE_kwp_server.own_addr, id);
      EXPECT_EQ(BRIDGE_kwp_server.kwp_session_channel, CAN0);
    }
    EXPECT_NE(debug().rfind("Proc init:"), std::string::npos) << "start-up goes on";
  }
}

struct ModeCase {
  OpModeType active;
  OpModeType request;
  OpModeType expected;
  int reason; // the application's safe state with this reason, -1 none
};

TEST_F(BridgeTask, OperatingModeRequestsFollowTheModeTable) {
  boot();
  run_ms(1000);
  ASSERT_EQ(ISO_Application.Active_OpMode, OP_MODE_NORMAL);
  const ModeCase cases[] = {
      {OP_MODE_INIT, OP_MODE_NORMAL, OP_MODE_NORMAL, -1},
      {OP_MODE_NORMAL, OP_MODE_SAFE_STATE, OP_MODE_SAFE_STATE, 2},
      {OP_MODE_INIT, OP_MODE_SAFE_STATE, OP_MODE_SAFE_STATE, 2},
      {OP_MODE_DOWNLOAD, OP_MODE_SAFE_STATE, OP_MODE_DOWNLOAD, -1}, // stays pending
      {OP_MODE_SAFE_STATE, OP_MODE_DOWNLOAD, OP_MODE_DOWNLOAD, 21},
      {OP_MODE_NORMAL, OP_MODE_DOWNLOAD, OP_MODE_DOWNLOAD, 21},
      {OP_MODE_NORMAL, OP_MODE_RESTART, OP_MODE_RESTART, 22},
      {OP_MODE_DOWNLOAD, OP_MODE_RESTART, OP_MODE_RESTART, 22},
      {OP_MODE_INIT, OP_MODE_RESTART, OP_MODE_INIT, -1}, // accepted only from 2 or 4
      {OP_MODE_SAFE_STATE, OP_MODE_NORMAL, OP_MODE_SAFE_STATE, -1},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.active) << " -> " << int(c.request));
    UI_HookTraceClear();
    ISO_Application.Active_OpMode = c.active;
    ISO_Application.Request_OpMode = c.request;
    run_ms(52); // the table is applied every 48 ms
    EXPECT_EQ(ISO_Application.Active_OpMode, c.expected);
    EXPECT_EQ(ISO_Application.Request_OpMode, c.request) << "a request is never cleared";
    std::vector<uint32_t> reasons;
    for (uint16_t i = 0; i < UI_HookTraceCount && i < UI_HOOK_TRACE_SIZE; ++i)
      if (UI_HookTrace[i].hook == UI_HOOK_SAFE_STATE) reasons.push_back(UI_HookTrace[i].arg);
    EXPECT_EQ(reasons, c.reason < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{uint32_t(c.reason)})
        << "the application's safe state and its reason";
  }
}

TEST_F(BridgeTask, EnteringASafeModeShowsTheOperatingModePageOnTheTerminal) {
  boot();
  run_ms(1000);
  OP_DiagResourceIsActive = 1;
  ISO_Application.VT.State = 3;
  ISO_Application.VT.ActiveMask = 1000;
  ISO_Application.VT.ActiveSoftkey = 1001;
  ISO_Application.Request_OpMode = OP_MODE_SAFE_STATE;
  run_ms(52);
  EXPECT_EQ(DIAG_OpModeDisplayMask, 1000u) << "the page opened over the mask shown";
  EXPECT_EQ(DIAG_OpModeSoftkeyMask, 1001u);
  DIAG_OpModeDisplayMask = DIAG_OpModeSoftkeyMask = 0xFFFFu;
  ISO_Application.VT.ActiveMask = 60011; // already on the operating-mode page
  ISO_Application.Request_OpMode = OP_MODE_DOWNLOAD;
  run_ms(52);
  EXPECT_EQ(ISO_Application.Active_OpMode, OP_MODE_DOWNLOAD);
  EXPECT_EQ(DIAG_OpModeDisplayMask, 0xFFFFu) << "not opened again";
}

TEST_F(BridgeTask, RestartWaitsItsTimeThenResetsAndTakesTheRestartMode) {
  boot();
  run_ms(1000);
  in_task([] { BRIDGE_RestartECU(2000, "Test restart"); });
  EXPECT_EQ(BRIDGE_WaitReset, 500);
  run_ms(52);
  EXPECT_EQ(ISO_Application.Active_OpMode, OP_MODE_RESTART);
  EXPECT_NE(debug().find("*** Test restart APP(0), restart the ECU ***"), std::string::npos);
  EXPECT_EQ(run_ms(1900), sim::Stop::TimeReached);
  EXPECT_EQ(run_ms(200), sim::Stop::Reset);
}

TEST_F(BridgeTask, TheRestartMessageNamesTheApplicationsReason) {
  boot();
  run_ms(1000);
  in_task([] { BRIDGE_SoftwareRestart(2000, 0x8005u, 0, "Terminal lost"); });
  run_ms(52);
  EXPECT_NE(debug().find("*** Terminal lost APP(5), restart the ECU ***"), std::string::npos);
}

TEST_F(BridgeTask, ARestartWithAWaitUnderOneCycleStillResets) {
  for (const uint16_t wait : {0, 3}) {
    SCOPED_TRACE(wait);
    boot();
    run_ms(1000);
    in_task([wait] { BRIDGE_InternRestartECU(wait, 9, "Receive KWP command"); });
    EXPECT_EQ(BRIDGE_WaitReset, 1) << "one cycle at least";
    EXPECT_EQ(run_ms(20), sim::Stop::Reset);
  }
}

// The link as its task leaves it at the bridge's start: the slave detected,
// its link structure version and the firmware version it runs, and this
// board's own build version (the link structure version here is 6).
struct SlaveCase {
  const char* name;
  uint8_t spi;
  uint32_t own_lib, lib;
  uint16_t emergency; // UseEmergencyOP
  uint16_t present;   // SlavesPresent
};

TEST_F(BridgeTask, SlaveVersionMismatchesAddUpInTheEmergencyReasons) {
  const SlaveCase cases[] = {
      {"same versions", 6, 0x13010050, 0x13010050, 0, 0x0001},
      {"other link protocol", 5, 0x13010050, 0x13010050, 0x10, 0x0101},
      {"older firmware of another generation", 6, 0x13010050, 0x12000040, 0x20, 0x1001},
      {"both", 5, 0x13010050, 0x12000040, 0x30, 0x1101},
      {"older build of the same generation", 6, 0x13010050, 0x13010040, 0, 0x0001},
  };
  for (const SlaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    boot({.before_start = [c] {
      assembled_slaves = 1;
      spi_communication_typ = c.spi;
      installed_slave_fw[0] = c.lib;
      store_master_build_version(c.own_lib);
    }});
    run_ms(300);
    EXPECT_EQ(ISO_Application.VT.Properties.UseEmergencyOP & 0x30u, c.emergency);
    EXPECT_EQ(ISO_Application.SlavesPresent, c.present);
  }
}

// A task whose mailbox cannot be bound, or whose start the kernel refuses,
// raises one start fault: its slot with the flags of what failed (mailbox
// 0x4, start 0x2) in the second byte.
TEST_F(BridgeTask, AMailboxThatCannotBeBoundIsOneStartFaultAndTheTaskStillStarts) {
  struct Case {
    const char* name;
    bool refuse_start;
    uint32_t flags;
  };
  for (const Case c : {Case{"mailbox", false, 0x4u}, Case{"mailbox and start", true, 0x6u}}) {
    SCOPED_TRACE(c.name);
    // Mailboxes from 10 on do not exist: MEASURE (10) cannot be bound.
    test::refuse_task_start(c.refuse_start ? &MEAS_Slot : nullptr);
    boot({.before_start = [] { MAX_MAILBOXES = 10; }});
    run_ms(1000);
    test::refuse_task_start(nullptr);
    MAX_MAILBOXES = 30;
    const Fault_Value& v = *Fault__Task_StartError.pValue;
    EXPECT_EQ(v.Status, SETFAULT);
    EXPECT_EQ(v.Env1, 9u) << "MEASURE";
    EXPECT_EQ(v.Env2, uint32_t(MEAS_Slot) | c.flags << 8) << "slot | flags << 8";
    const std::string d = debug();
    EXPECT_NE(d.find("Task startup error..."), std::string::npos);
    if (!c.refuse_start) {
      EXPECT_NE(d.find("Measure init:"), std::string::npos) << "started and waited for all the same";
    }
  }
}

// Maintenance frames (PDU format 231, first byte 0xFF) the peer saw on a bus.
std::vector<uint64_t> maintenance_times(const test::CanPeer& p, uint8_t sa, uint8_t da) {
  std::vector<uint64_t> t;
  for (const auto& f : p.received)
    if (f.frame.ext && ((f.frame.id >> 16) & 0xFF) == 231 && (f.frame.id & 0xFF) == sa &&
        ((f.frame.id >> 8) & 0xFF) == da && f.frame.data[0] == 0xFF)
      t.push_back(f.end / sim::kMilli);
  return t;
}

TEST_F(BridgeTask, MaintenanceMessageEverySecondOnlyWhileProcessIsAlive) {
  boot_active(0x80);
  set_partner(0, 0x26, 0, PARTNER_VT); // the terminal, partner 0
  for (int i = 0; i < 40; ++i) {       // 4 s with PROCESS alive
    ISO_Application.Process_Alive = 1;
    run_ms(100);
  }
  const auto alive = maintenance_times(peer(0), 0x80, 0x26);
  ASSERT_GE(alive.size(), 3u);
  for (size_t i = 1; i < alive.size(); ++i) {
    EXPECT_GE(alive[i] - alive[i - 1], 990u);
    EXPECT_LE(alive[i] - alive[i - 1], 1010u);
  }
  EXPECT_EQ(maintenance_times(peer(1), 0x80, 0x26).size(), alive.size()) << "also on the implement bus";
  // PROCESS stops marking itself alive (its cycle stops): at most the
  // message already due leaves.
  in_task([] { K_Timer_Stop(PROC_TIMER); });
  ISO_Application.Process_Alive = 0;
  run_ms(4000);
  EXPECT_LE(maintenance_times(peer(0), 0x80, 0x26).size(), alive.size() + 1);
  const auto& last = peer(0).received.back().frame;
  EXPECT_EQ(last.data[2], 3) << "the sprayer declares terminal version 3";
}

TEST_F(BridgeTask, WithoutAnAliveMarkOnlyTheFirstMaintenanceMessageLeaves) {
  boot();
  hold_address_manager(); // no stack ECU: the bridge sends the maintenance on the ISOBUS itself
  run_ms(1000);
  in_task([] { K_Timer_Stop(PROC_TIMER); }); // PROCESS never marks itself alive again
  ISO_Application.Process_Alive = 0;
  set_partner(0, 0x26, 0, PARTNER_VT);
  ISO_Application.SA_Value = ISO_Application.SA_StoredValue = 0x80;
  run_ms(5000);
  EXPECT_EQ(maintenance_times(peer(0), 0x80, 0x26).size(), 1u);
}

struct ClockCase {
  DateTime before;
  uint8_t day, month, hour, minute, second;
  uint16_t year;
};

TEST(BridgeClock, OneSecondWrapsTheHourAndAdvancesTheDateByTheCalendar) {
  auto dt = [](uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s) {
    DateTime t{};
    t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
    return t;
  };
  const ClockCase cases[] = {
      {dt(2024, 5, 10, 10, 20, 30), 10, 5, 10, 20, 31, 2024},
      {dt(2024, 5, 10, 10, 59, 59), 10, 5, 11, 0, 0, 2024},
      {dt(2024, 5, 10, 23, 59, 59), 11, 5, 0, 0, 0, 2024},
      {dt(2024, 4, 30, 23, 59, 59), 1, 5, 0, 0, 0, 2024},
      {dt(2024, 2, 28, 23, 59, 59), 29, 2, 0, 0, 0, 2024}, // leap year
      {dt(2023, 2, 28, 23, 59, 59), 1, 3, 0, 0, 0, 2023},
      {dt(2100, 2, 28, 23, 59, 59), 1, 3, 0, 0, 0, 2100}, // not a leap year
      {dt(2000, 2, 28, 23, 59, 59), 29, 2, 0, 0, 0, 2000},
      {dt(2024, 12, 31, 23, 59, 59), 1, 1, 0, 0, 0, 2025},
  };
  for (const ClockCase& c : cases) {
    DateTime t = c.before;
    BRIDGE_AdvanceOneSecond(&t);
    SCOPED_TRACE(testing::Message() << c.before.year << "-" << int(c.before.month) << "-" << int(c.before.day));
    EXPECT_EQ(t.second, c.second);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.month, c.month);
    EXPECT_EQ(t.year, c.year);
  }
}

TEST_F(BridgeTask, ClockAdvancesOnceASecondOnlyAfterTheAddressClaim) {
  boot();
  hold_address_manager(); // the test sets the global state itself
  run_ms(1000);
  ISO_Application.Time.hour = 23;
  ISO_Application.Time.minute = 59;
  ISO_Application.Time.second = 58;
  run_ms(3000);
  EXPECT_EQ(ISO_Application.Time.second, 58) << "no time keeping before the address is claimed";
  const uint8_t day = ISO_Application.Time.day;
  for (int i = 0; i < 30; ++i) { // the start-up of PROCESS moves the global state on its own
    ISO_Application.Global_State = GLOBAL_STATE_ADDRESS_CLAIMED;
    run_ms(100);
  }
  EXPECT_EQ(ISO_Application.Time.hour, 0);
  EXPECT_EQ(ISO_Application.Time.minute, 0);
  EXPECT_LE(ISO_Application.Time.second, 2);
  EXPECT_NE(ISO_Application.Time.day, day);
}

} // namespace
