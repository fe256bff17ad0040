// The spraying task in the booted sprayer with a terminal on its bus (so
// the display is up and the global state is 5): the 50 ms cycle's order
// and sub-rates and the loop's order of events, the session table, the liquid-system
// arbitration and its ready lists, every mailbox-12 message reaching its
// handler and every waiting block taken in one wake-up, the speed from the
// wheel sensor's frequency pin, the trip counters counting area and volume
// and surviving a restart, the stored counter sets and the divisors that
// can be zero. Code that must run in the spraying task runs there through
// the task's test job hook (support/spraying_task_job.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CL_Display.h"
#include "CL_Message.h"
#include "CL_TractorData.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_Counters.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_Task.h"
#include "SprayingCondition_analog.h"
#include "TDX_Task.h"
#include "UI_Process.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_Regulation.h"
#include "SPR_Rinsing.h"
#include "SPR_PumpFan.h"
#include "SPR_Sections.h"
#include "SPR_Startup.h"
#include "SPR_SwitchBox.h"
#include "SPR_Units.h"
#include "UI_Diag.h"
#include "booted_sprayer.h"
#include "UI_Hardware.h"
#include "SPR_Wind.h"
#include "CL_Alarm.h"
#include "SPR_SprayingControl.h"
#include "peers/can_peer.h"
#include "board/board_io_testctl.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "plant_wiring.h"
#include "SPR_TcCoupling.h"
#include "plant_view.h"
#include "support/spraying_task_job.h"

namespace {

using sim::kMilli;

// The tractor's speed messages as the tractor data service keeps them: the
// receive containers the sprayer defines at start (a test writes into them
// and keeps their ages fresh; untouched, they were never received).
uint8_t* ground_message() { return PART78_GetReference_GroundBasedSpeedAndDistance(); }
uint8_t* wheel_message() { return PART78_GetReference_WheelBasedSpeedAndDistance(); }

// A speed message: mm/s and the direction bits (0 reverse, 1 forward, 3 not available).
void tractor_message(uint8_t* data, uint8_t* age, uint16_t mm_s, uint8_t direction) {
  memset(data, 0xFF, 8);
  data[0] = uint8_t(mm_s);
  data[1] = uint8_t(mm_s >> 8);
  data[7] = uint8_t(0xFC | direction);
  *age = 0;
}

// Takes a function out of the machine's table, closing the gap.
void drop_function(_diag& d, uint16_t id) {
  auto& t = d.FctTable;
  auto end = std::remove_if(std::begin(t), std::end(t), [id](const FunctionConfig& f) { return f.FctId == id; });
  std::fill(end, std::end(t), FunctionConfig{});
}

// The checked-in machine's flowmeter input (frequency input 10, PB0)
// becomes the wheel-speed sensor in place of its own.
void wheel_sensor_on_freq10(_diag& d) {
  drop_function(d, WHEEL_SPEED);
  for (FunctionConfig& f : d.FctTable)
    if (f.FctId == FLOWMETER_1) f.FctId = WHEEL_SPEED;
}
constexpr unsigned kFreqPort = 1, kFreqPin = 0; // PB0

uint32_t pool_free() {
  uint32_t free_blocks = 0, peak = 0, size = 0;
  stl_mem_get_info(&free_blocks, &peak, &size, 3);
  return free_blocks;
}

class SprayingTask : public booted::BootedSprayer {
protected:
  // Seeds the checked-in machine (changed by `change`) beside the rig's
  // object pools, boots and puts the terminal on the bus; returns once the
  // display is up. `seed` false boots again on the kept memories.
  void boot(const std::function<void(_diag&)>& change = nullptr, bool seed = true) {
    if (seed) {
      BootedSprayer::boot(change);
      return;
    }
    test::boot_image(dir_);
    power_on();
  }
  // Posts an application block to mailbox 12 from the spraying task.
  static void post(const std::function<void(_app_message&)>& fill) {
    CMXBlock* b = nullptr;
    ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0u);
    memset(b->data, 0, CL_MSG_SIZE);
    b->app_msg.msg_type = APPLICATION_MESSAGE;
    fill(b->app_msg);
    ASSERT_EQ(K_I_Mesg_Send_Common(SPR_MAILBOX, 0, b, 0), K_OK);
  }
};

// ---------------------------------------------------------------- the cycle

// The cycle's 100 ms and 250 ms steps seen on the bus: with the diagnostic
// frames asked for and the boom gyroscope signal configured, the boom
// frames come every 100 ms and the regulation frames every 250 ms, the
// boom frames first in a cycle where both are due.
TEST_F(SprayingTask, TheCycleRunsItsStepsInOrderAtTheirRates) {
  boot();
  ASSERT_FALSE(HasFatalFailure());
  in_task([] {
    diag.Nozzles_combinations = uint8_t(diag.Nozzles_combinations | 0x20u);
    BoomGyroscopeZAxisSignalIdx = 0;
  });
  test::CanPeer listener(0);
  sim::run_for(500 * kMilli);
  listener.received.clear();
  sim::run_for(10000 * kMilli);
  // Proprietary B from the sprayer, by group extension, with their times.
  std::map<uint8_t, std::vector<sim::Nanos>> at;
  std::map<uint8_t, std::vector<uint8_t>> last;
  std::vector<uint8_t> order;
  for (const test::PeerFrame& f : listener.received) {
    if (!f.frame.ext || ((f.frame.id >> 16) & 0xFFu) != 0xFF) continue;
    const uint8_t ge = uint8_t(f.frame.id >> 8);
    at[ge].push_back(f.start);
    last[ge].assign(f.frame.data, f.frame.data + f.frame.dlc);
    order.push_back(ge);
  }
  EXPECT_NEAR(double(at[0xD8].size()), 100.0, 1.0);
  EXPECT_EQ(at[0xD9].size(), at[0xD8].size()) << "the rotation frame goes with the motion frame";
  // The standing sprayer's speed (0 m/s); what no sensor of this computer
  // measures (the boom's acceleration, speeds, angular speeds and radius)
  // is not available, never 0.
  EXPECT_EQ(last[0xD8], (std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(last[0xD9], std::vector<uint8_t>(8, 0xFF));
  EXPECT_NEAR(double(at[0xD2].size()), 40.0, 1.0);
  EXPECT_EQ(at[0xD3].size(), at[0xD2].size());
  EXPECT_TRUE(at[0xD4].empty()) << "no headland regulation";
  for (size_t i = 1; i < at[0xD8].size(); ++i)
    EXPECT_NEAR(double(at[0xD8][i] - at[0xD8][i - 1]) / double(kMilli), 100.0, 3.0) << "step " << i;
  for (size_t i = 1; i < at[0xD2].size(); ++i)
    EXPECT_NEAR(double(at[0xD2][i] - at[0xD2][i - 1]) / double(kMilli), 250.0, 3.0) << "step " << i;
  // In a cycle where both steps are due (every 500 ms) the boom frames go first.
  size_t shared = 0;
  for (sim::Nanos d2 : at[0xD2])
    for (sim::Nanos d8 : at[0xD8])
      if (d8 > d2 - 20 * kMilli && d8 < d2 + 20 * kMilli) {
        ++shared;
        EXPECT_LT(d8, d2);
      }
  EXPECT_NEAR(double(shared), 20.0, 1.0);

  // Asked for no longer: nothing more.
  in_task([] { diag.Nozzles_combinations = uint8_t(diag.Nozzles_combinations & ~0x20u); });
  sim::run_for(300 * kMilli);
  listener.received.clear();
  sim::run_for(1000 * kMilli);
  size_t diagnostic = 0;
  for (const test::PeerFrame& f : listener.received)
    if (f.frame.ext && ((f.frame.id >> 16) & 0xFFu) == 0xFF && ((f.frame.id >> 8) & 0xF0u) == 0xD0u) ++diagnostic;
  EXPECT_EQ(diagnostic, 0u);
}

TEST_F(SprayingTask, TheCounterRunsOneToTwoHundred) {
  boot();
  std::vector<uint16_t> counts;
  for (int i = 0; i < 420; ++i) {
    sim::run_for(50 * kMilli);
    counts.push_back(SPR_int_count);
  }
  EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), 199u) << "200 is reset in its own cycle";
  // Consecutive cycles: +1, and after 199 comes 0 (the cycle that counted
  // 200), then 1.
  for (size_t i = 1; i < counts.size(); ++i)
    EXPECT_TRUE(counts[i] == uint16_t(counts[i - 1] + 1) || (counts[i - 1] == 199 && counts[i] == 0) ||
                (counts[i - 1] == 0 && counts[i] == 1) || counts[i] == counts[i - 1])
        << counts[i - 1] << " -> " << counts[i];
}

TEST_F(SprayingTask, EventsAreHandledInTheLoopsOrderAndSelfSignalsInTheNextWakeUp) {
  boot();
  // Every event of the wake-up is handled: the session stop accepts the
  // task controller's remaining area again.
  in_task([&] {
    Accept_RemainingArea_from_pdat = 0;
    SPR_HandleEvents(TASK_SESSION_STOP | REORDER_NOZZLE_MN | NEW_WORKING_WIDTH | RECOMPUTE_WORK_RANGE_MN |
                     RECOMPUTE_TRANSITIONS_MN | REFRESH_SEMI_CONTINUOUS_FLOW_COMPUTATION | REFRESH_FOLD_CONDITION |
                     NEW_PROCESS_DATA_EVENT);
  });
  EXPECT_EQ(Accept_RemainingArea_from_pdat, 1);

  // The session stop alone (the other events re-derive the flags on their
  // own): it signals 0x0080 to the task itself, so the forced stop reaches
  // the regulation only in a later wake-up.
  sim::run_for(100 * kMilli);
  uint8_t flags_in_job{};
  in_task([&] {
    Main_OnOff_bool = 0xEE; // re-derived by the regulation's FlowControl on a session event
    SPR_HandleEvents(TASK_SESSION_STOP);
    flags_in_job = Main_OnOff_bool;
  });
  EXPECT_EQ(flags_in_job, 0xEE) << "not in the same wake-up";
  EXPECT_EQ(request_TaskSessionStop_actions, 10);
  sim::run_for(20 * kMilli);
  EXPECT_LE(Main_OnOff_bool, 1) << "the flags were derived again";
}

// ---------------------------------------------------------------- sessions

TEST_F(SprayingTask, SessionTransitionsFollowTheirTable) {
  boot();
  struct Row {
    uint8_t from, event, to;
  };
  static const Row rows[] = {
      // set rate zero / not zero
      {1, CTRL_SETVAL_ZERO, 6},
      {2, CTRL_SETVAL_ZERO, 3},
      {4, CTRL_SETVAL_ZERO, 5},
      {7, CTRL_SETVAL_ZERO, 8},
      {9, CTRL_SETVAL_ZERO, 11},
      {10, CTRL_SETVAL_ZERO, 13},
      {12, CTRL_SETVAL_ZERO, 15},
      {14, CTRL_SETVAL_ZERO, 16},
      {6, CTRL_SETVAL_NOT_ZERO, 1},
      {16, CTRL_SETVAL_NOT_ZERO, 14},
      // no section can open
      {1, CTRL_TSB_ZERO, 2},
      {6, CTRL_TSB_ZERO, 3},
      {7, CTRL_TSB_ZERO, 4},
      {8, CTRL_TSB_ZERO, 5},
      {9, CTRL_TSB_ZERO, 12},
      {10, CTRL_TSB_ZERO, 14},
      {11, CTRL_TSB_ZERO, 15},
      {13, CTRL_TSB_ZERO, 16},
      {5, CTRL_TSB_NOT_ZERO, 8},
      // speed below minimum (events 10, 12 set; 9, 11, 13 clear)
      {1, 10, 7},
      {2, 12, 4},
      {3, 10, 5},
      {6, 12, 8},
      {9, 10, 10},
      {11, 12, 13},
      {12, 10, 14},
      {15, 12, 16},
      {7, 9, 1},
      {16, 11, 15},
      {4, 13, 2},
      // outside working height
      {1, CTRL_WAIT_HEIGHT_WORKING, 9},
      {2, CTRL_WAIT_HEIGHT_WORKING, 12},
      {3, CTRL_WAIT_HEIGHT_WORKING, 15},
      {4, CTRL_WAIT_HEIGHT_WORKING, 14},
      {5, CTRL_WAIT_HEIGHT_WORKING, 16},
      {6, CTRL_WAIT_HEIGHT_WORKING, 11},
      {7, CTRL_WAIT_HEIGHT_WORKING, 10},
      {8, CTRL_WAIT_HEIGHT_WORKING, 13},
      {13, CTRL_HEIGHT_WORKING, 8},
      // no change: event 14, 0, 0xFF; a condition while stopped
      {7, ABOVE_MAAM_TO_BEETWEEN_MAOO_MAAM, 7},
      {3, SPRAYING_NO_EVENT, 3},
      {3, SPRAYING_INITIALIZE, 3},
      {0, CTRL_SETVAL_ZERO, 0},
      {0, CTRL_WAIT_HEIGHT_WORKING, 0},
      {0, 10, 0},
      // stops
      {16, CTRL_FORCE_OFF, 0},
      {1, CTRL_NO_MORE_TB, 0},
      {9, CTRL_KEY_ON_OFF, 0},
  };
  std::vector<std::string> failures{};
  size_t flow_before{}, flow_after{};
  in_task([&] {
    flow_before = flow_after = 0;
    for (const Row& r : rows) {
      spraying_session = r.from;
      Main_OnOff_bool = 0xEE; // the regulation's FlowControl derives the flags again
      SessionControl(r.event);
      flow_before += Main_OnOff_bool <= 1 ? 1 : 0;
      if (spraying_session != r.to)
        failures.push_back(std::to_string(r.from) + " --" + std::to_string(r.event) + "--> " +
                           std::to_string(spraying_session) + ", expected " + std::to_string(r.to));
    }
    spraying_session = SESSION_WAIT_SPEED;
    Main_OnOff_bool = 0xEE;
    SessionControl(ABOVE_MAAM_TO_BEETWEEN_MAOO_MAAM);
    flow_after = flow_before + (Main_OnOff_bool <= 1 ? 1 : 0);
    spraying_session = SESSION_STOPPED;
  });
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  EXPECT_EQ(flow_before, std::size(rows)) << "every event reaches the regulation";
  EXPECT_EQ(flow_after, flow_before + 1) << "event 14 changes nothing but still reaches it";
}

TEST_F(SprayingTask, AStartTakesTheFourConditionsAndTheWeatherStopKeepsItStopped) {
  boot();
  uint8_t all_four{}, running{}, weather{}, weather_alarm{};
  in_task([&] {
    // Speed 0 (below 2 km/h), set rate 0, no section allowed, boom out of its height.
    const float rate = average_set_value_l_ha_f;
    const uint32_t perm = sections_perm_off;
    average_set_value_l_ha_f = 0.0f;
    sections_perm_off = 0;
    SPR_height_working_area = 0;
    spraying_session = SESSION_STOPPED;
    SessionControl(CTRL_FORCE_ON);
    all_four = spraying_session;
    SessionControl(CTRL_FORCE_OFF);
    average_set_value_l_ha_f = rate;
    sections_perm_off = perm;
    SPR_height_working_area = 1;
    troncated_speed_f = 8.0f; // above the minimum working speed
    SessionControl(CTRL_KEY_ON_OFF);
    running = spraying_session;
    SessionControl(CTRL_KEY_ON_OFF);
    weather_stops_spray = 1;
    SessionControl(CTRL_FORCE_ON);
    weather = spraying_session;
    weather_alarm = enable_spray_off_weather_alarm;
    weather_stops_spray = 0;
  });
  EXPECT_EQ(all_four, SESSION_WAIT_HEIGHT_SPEED_SETVAL_TSB);
  EXPECT_EQ(running, SESSION_RUNNING);
  EXPECT_EQ(weather, SESSION_STOPPED);
  EXPECT_EQ(weather_alarm, 1) << "only the weather alarm is enabled";
}

TEST_F(SprayingTask, TheLiquidSystemStateHasOneOwnerUntilTheMachineIsReady) {
  boot();
  std::vector<std::string> log{};
  in_task([&] {
    auto note = [&](const char* what) {
      log.push_back(std::string(what) + ": state " + std::to_string(System_State) + " owner " +
                    std::to_string(System_State_Owner));
    };
    // Default lists: ready in state 1 (and 253..255).
    System_State_Arbitration(5, 3, 0); // from undefined (ready): taken, owner 3
    note("5 by 3");
    System_State_Arbitration(6, 4, 0); // 5 is not ready: a non-owner is ignored
    note("6 by 4");
    System_State_Arbitration(6, 3, 0); // the owner: applied, stays owner
    note("6 by 3");
    System_State_Arbitration(0x81, 3, 0); // 0x81 is state 1 (ready): owner released
    note("0x81 by 3");
    System_State_Arbitration(0x85, 7, 0);
    note("0x85 by 7");
    System_State_Arbitration(0xFA, 7, 0); // a stop state keeps its value
    note("0xFA by 7");
    System_State_Arbitration(0xFF, 7, 0); // refused from a partner
    note("0xFF by 7");
    System_State_Arbitration(UNDEFINED_STATE, SPR_OWN_REQUESTER, 0);
    // A partner raises the full-main-tank stop; the task acknowledges it.
    System_Alarm_Arbitration(0xFC, 5, 1);
    log.push_back("raised: to ack " + std::to_string(System_Alarm_to_ack) + " buzzer " +
                  std::to_string(Alarm_Request_Tank_Buzzer) + " alarm " + std::to_string(System_Alarm));
    System_Alarm_Arbitration(0x7C, SPR_OWN_REQUESTER, 0);
    log.push_back("acknowledged: to ack " + std::to_string(System_Alarm_to_ack) + " buzzer " +
                  std::to_string(Alarm_Request_Tank_Buzzer) + " alarm " + std::to_string(System_Alarm));
  });
  const std::vector<std::string> expected = {
      "5 by 3: state 5 owner 3",
      "6 by 4: state 5 owner 3",
      "6 by 3: state 6 owner 3",
      "0x81 by 3: state 1 owner 254",
      "0x85 by 7: state 5 owner 7",
      "0xFA by 7: state 250 owner 7",
      "0xFF by 7: state 250 owner 7",
      "raised: to ack 252 buzzer 1 alarm 255", // the alarm rides only on the messages of that call
      "acknowledged: to ack 255 buzzer 0 alarm 255"};
  EXPECT_EQ(log, expected);
}

TEST_F(SprayingTask, TheReadyListsFollowTheCustomerCode) {
  boot();
  struct Case {
    char a, b;
    uint8_t brim_lock;
    uint8_t ready, not_ready, spray, not_spray;
  };
  static const Case cases[] = {
      {'K', 'R', 0, 1, 2, 10, 2},      {'T', 'V', 0, 2, 3, 2, 3},    {'S', 'V', 0, 28, 1, 33, 28},
      {'S', 'V', 1, 254, 28, 253, 15}, {'9', '9', 0, 253, 28, 1, 2},
  };
  std::vector<std::string> failures{};
  in_task([&] {
    const uint16_t saved = diag.FixedCfg.customer_id_machine;
    const uint8_t brim = diag.Brim_Lock_III;
    const uint8_t state = System_State;
    for (const Case& c : cases) {
      diag.FixedCfg.customer_id_machine = CUSTOMER_CODE(c.a, c.b);
      diag.Brim_Lock_III = c.brim_lock;
      SPR_ChooseReadyLists();
      const std::string k = std::string{c.a, c.b} + (c.brim_lock ? "+" : "");
      System_State = c.ready;
      if (!Is_Machine_Ready()) failures.push_back(k + " ready in " + std::to_string(c.ready));
      System_State = c.not_ready;
      if (Is_Machine_Ready()) failures.push_back(k + " not ready in " + std::to_string(c.not_ready));
      if (!Is_it_a_Ready_to_Spray_function(c.spray)) failures.push_back(k + " sprays in " + std::to_string(c.spray));
      if (Is_it_a_Ready_to_Spray_function(c.not_spray))
        failures.push_back(k + " does not spray in " + std::to_string(c.not_spray));
      System_State = UNDEFINED_STATE;
      if (!Is_Machine_Ready() || !Is_Machine_Ready_to_Spray()) failures.push_back(k + " ready while undefined");
    }
    diag.FixedCfg.customer_id_machine = saved;
    diag.Brim_Lock_III = brim;
    System_State = state;
    SPR_ChooseReadyLists();
  });
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// ---------------------------------------------------------------- mailbox 12

TEST_F(SprayingTask, EveryMailboxMessageReachesItsHandler) {
  boot();
  sim::run_for(1000 * kMilli); // the start's own messages are delivered before the blocks are counted
  struct Case {
    const char* what;
    std::function<void(_app_message&)> fill;
    std::function<bool()> effect; // the handler's effect
  };
  auto key = [](uint16_t mask, uint8_t code, uint8_t event) {
    return [=](_app_message& m) {
      m.app_opcode = SOFTKEY_EVENT;
      m.msg.Iso_key_message.mask_Object_ID = mask;
      m.msg.Iso_key_message.key_code = code;
      m.msg.Iso_key_message.event = event;
    };
  };
  auto data = [](uint8_t opcode, uint16_t id, uint32_t value) {
    return [=](_app_message& m) {
      m.app_opcode = opcode;
      SPR_DataView(&m).Data_ID = id;
      SPR_DataView(&m).int_value = value;
    };
  };
  static const std::vector<Case> cases = {
      {"soft key", key(605, 0x31, KEY_BEGIN), [] { return (Fan_options_state[2] & 0x01u) != 0; }},
      {"auxiliary input", [](_app_message& m) { m.app_opcode = AUXILIARY_INPUT_EVENT; },
       [] { return Tastor_Sections_timeout > 0; }}, // the switch box's message decoded
      {"button",
       [](_app_message& m) {
         m.app_opcode = BUTTON_EVENT;
         m.msg.Iso_button_message.event = 1;
         m.msg.Iso_button_message.Object_ID = 1087;
       },
       [] { return (Actuator_CB_state & 0x01u) != 0; }},
      {"0x40",
       [](_app_message& m) {
         m.app_opcode = DUESEN_TEILBREITEN;
         m.msg.data[2] = 3; // units of section 2
         m.msg.data[4] = 1;
       },
       [] { return diag.Side_Table[1] == 3; }},
      {"0x42",
       [](_app_message& m) {
         m.app_opcode = DUESEN_TEILBREITEN_REINIT;
         m.msg.data[2] = 2;
         m.msg.data[4] = 1;
       },
       [] { return diag.Side_Table[1] == 2; }},
      {"0x43",
       [](_app_message& m) {
         m.app_opcode = TOGGLE_SECTION_PERMANENT_OFF;
         m.msg.data[4] = 2;
       },
       [] { return (sections_perm_off & 0x04u) == 0; }},
      {"0x45",
       [](_app_message& m) {
         m.app_opcode = MSG_FROM_MSR_FOR_SPRAYING;
         m.msg.data[2] = RINSING_EV_REGULATION_START;
         rinsing_exclusive_state = RINSING_RUNNING;
       },
       [] { return rinsing_exclusive_state == RINSING_HELD; }},
      {"0x46",
       [](_app_message& m) {
         m.app_opcode = MSG_FROM_UI_PROCESS_FOR_SPRAYING;
         SPR_CyclicView(&m).Data_Id = QMR3_SPRAYED_VOLUME;
         SPR_CyclicView(&m).event = 1;
       },
       [] { return Qmr3_Data_Sprayed_Volume_Counting == 1; }},
      {"0x47", data(MSG_CAL_POINT_ID, CAL_POINT_CONDITION_FUNCTION, 3),
       [] { return Selected_condition_function == 2; }},
      {"0x48 kind 1", data(MSG_SECTION_EVENT, SECTION_EVENT_TELDRIX_MASK, 0x15),
       [] { return TELDRIX_SectionMask == 0x15u; }},
      {"0x48 kind 8",
       [](_app_message& m) {
         m.app_opcode = MSG_SECTION_EVENT;
         SPR_DataView(&m).Data_ID = SECTION_EVENT_HEIGHT_AREA;
         m.msg.data[4] = 0;
       },
       [] { return SPR_height_working_area == 0; }},
      {"0x4A",
       [](_app_message& m) {
         m.app_opcode = MSG_PRESSURE_BORDERS;
         SPR_DataView(&m).Data_ID = PRESSURE_BORDERS_ID;
         SPR_DataView(&m).float_data = 4.5f;
         m.msg.data[8] = 1;
       },
       [] { return work_pressure_teldrix_activated == 1 && work_pressure_teldrix_target == 4.5f; }},
  };
  rinsing_exclusive_session_enabled = 1;
  // Counted once the blocks in flight at this moment (a terminal command,
  // a cyclic message) are back.
  uint32_t free_before = pool_free();
  for (int i = 0; i < 100; ++i) {
    sim::run_for(1 * kMilli);
    free_before = std::max(free_before, pool_free());
  }
  for (const Case& c : cases) {
    in_task([&] { post(c.fill); });
    sim::run_for(20 * kMilli);
    EXPECT_TRUE(c.effect()) << c.what;
  }
  // Unknown opcodes and blocks that are not application messages are
  // returned; so is every block a handler does not pass on.
  in_task([&] {
    post([](_app_message& m) { m.app_opcode = 0x41; });
    post([](_app_message& m) { m.app_opcode = 0x49; });
    post([](_app_message& m) {
      m.app_opcode = SOFTKEY_EVENT;
      m.msg_type = INTERNAL_MESSAGE;
    });
  });
  sim::run_for(50 * kMilli);
  // A block of other traffic may have been on its way when the count was
  // taken: none fewer, then.
  EXPECT_GE(pool_free(), free_before) << "no block kept";
}

TEST_F(SprayingTask, EveryBlockWaitingAtAWakeUpIsTaken) {
  boot();
  // Three presses of the work mask's key that switches a section off from
  // the left: each taken block closes one more section.
  uint16_t during_job{};
  in_task([&] {
    Section_Operation_required = 1;
    switch_partial_width(1, 254); // all on
    for (int i = 0; i < 3; ++i)
      post([](_app_message& m) {
        m.app_opcode = SOFTKEY_EVENT;
        m.msg.Iso_key_message.mask_Object_ID = 601;
        m.msg.Iso_key_message.key_code = 0x0F;
        m.msg.Iso_key_message.event = KEY_BEGIN;
      });
    during_job = uint16_t(__builtin_popcount(ActiveSectionsMask & SectionsFullBitMask));
  });
  // The three posts raised the mailbox event while the task ran; its next
  // wake-up takes all three (one wake-up per waiting block would leave two
  // waiting until another post).
  sim::run_for(2 * kMilli);
  EXPECT_EQ(during_job, 6u) << "all six sections on while the job ran";
  EXPECT_EQ(__builtin_popcount(ActiveSectionsMask & SectionsFullBitMask), 3) << "three switched off";
}

TEST_F(SprayingTask, NozzleKeysKeepTwoNozzlesForTheAutomaticSelectionAndStepTheDropSize) {
  boot();
  auto key = [](uint16_t mask, uint8_t code) {
    post([mask, code](_app_message& m) {
      m.app_opcode = SOFTKEY_EVENT;
      m.msg.Iso_key_message.mask_Object_ID = mask;
      m.msg.Iso_key_message.key_code = code;
      m.msg.Iso_key_message.event = KEY_BEGIN;
    });
  };
  uint8_t refused[4]{}, allowed[4]{}, cleared[4]{};
  in_task([&] {
    nozzles_selectable = 1;
    nozzles_locked_in_manual = 0;
    nozzle_manual_mask = 0;
    Page_Index_MultiNozzle = 2;
    const uint8_t two[4] = {2, 3, NO_NOZZLE, NO_NOZZLE};
    memcpy(diag.InstalledNozzle, two, 4);
  });
  in_task([key] { key(635, 0x0D); });
  in_task([&] {
    memcpy(refused, diag.InstalledNozzle, 4);
    const uint8_t three[4] = {2, 3, 4, NO_NOZZLE};
    memcpy(diag.InstalledNozzle, three, 4);
  });
  in_task([key] { key(635, 0x0D); });
  in_task([&] { memcpy(allowed, diag.InstalledNozzle, 4); });
  in_task([key] { key(635, 0x0D); });
  in_task([&] { memcpy(cleared, diag.InstalledNozzle, 4); });
  EXPECT_EQ(refused[0], 2) << "two available: refused (alarm 21), nothing changed";
  EXPECT_EQ(allowed[0], 2 | NOZZLE_ONLY_MANUAL) << "three available: position 1 becomes manual-only";
  EXPECT_EQ(cleared[0], 2) << "a set mark is cleared";

  std::vector<uint8_t> sizes{};
  in_task([&] {
    diag.MN_Total_Drop_Sizes = 3;
    diag.MN_Actual_Drop_Size = 1;
  });
  for (uint8_t code : {0x37, 0x37, 0x38, 0x38, 0x38}) {
    in_task([key, code] { key(606, code); });
    in_task([&] { sizes.push_back(diag.MN_Actual_Drop_Size); });
  }
  EXPECT_EQ(sizes, (std::vector<uint8_t>{0, 0, 1, 2, 2}));
}

// ---------------------------------------------------------------- speed

TEST_F(SprayingTask, SpeedComesFromTheWheelSensorFrequency) {
  boot(wheel_sensor_on_freq10);
  EXPECT_EQ(SpeedSource_SensorActivated, 1);
  EXPECT_NE(SpeedIdx, 0xFFFF);
  // 1200 pulses per 100 m: 30 Hz is 2.5 m/s, 9 km/h.
  board::set_pin_frequency(kFreqPort, kFreqPin, 30.0);
  sim::run_for(3000 * kMilli);
  EXPECT_NEAR(speed_mpers_f, 2.5f, 0.03f);
  EXPECT_NEAR(speed_f, 9.0f, 0.1f);
  EXPECT_NEAR(troncated_speed_f, 9.0f, 0.1f);
  EXPECT_EQ(SpeedSource_uses_sensor, 1);
  EXPECT_EQ(speed_state, SPEED_ABOVE_MAOO) << "minimum automatic speed not above the working speed";
  board::set_pin_frequency(kFreqPort, kFreqPin, 60.0);
  sim::run_for(3000 * kMilli);
  EXPECT_NEAR(speed_f, 18.0f, 0.2f);
  board::stop_pin_signal(kFreqPort, kFreqPin);
  sim::run_for(3000 * kMilli);
  EXPECT_EQ(speed_f, 0.0f);
  EXPECT_EQ(speed_state, SPEED_BELOW_MAOO);
}

// The anemometer on frequency input 10 in place of the flowmeter: the
// wind speed is the mean of the last three readings over the pulse
// constant, a calm below 0.5 m/s reads 0, a measured wind gets the offset;
// a pulse constant of 0 reads no wind.
TEST_F(SprayingTask, TheWindSpeedComesFromTheAnemometerAndTheAlarmAfterTenSecondsAbove) {
  boot([](_diag& d) {
    for (FunctionConfig& f : d.FctTable)
      if (f.FctId == FLOWMETER_1) f.FctId = 522; // the anemometer
    d.impulse_pro_windmesser_w = 100;            // 10 Hz: 1 m/s
    d.wind_offset_cm_per_second = 30;
    d.max_wind_f = 5.0f;
  });
  ASSERT_FALSE(HasFatalFailure());
  const struct {
    double hz;
    float expected;
  } cases[] = {{40.0, 4.3f}, {3.0, 0.0f}, {80.0, 8.3f}};
  for (const auto& c : cases) {
    board::set_pin_frequency(kFreqPort, kFreqPin, c.hz);
    sim::run_for(4000 * kMilli); // three readings of the new frequency
    EXPECT_NEAR(drift_speed_f, c.expected, 0.05f) << c.hz << " Hz";
  }
  in_task([] { diag.impulse_pro_windmesser_w = 0; });
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(drift_speed_f, 0.0f) << "no pulse constant";

  // The check, as the cyclic hook calls it once a second, while regulating
  // with 6 m/s against the limit of 5: the eleventh check raises alarm 7.
  std::vector<uint8_t> raised;
  in_task([&] {
    const uint8_t regulating = controlling_bool;
    controlling_bool = 1;
    WIND_AlarmCounter = 0;
    for (int i = 0; i < 12; ++i) {
      drift_speed_f = 6.0f;
      WIND_CheckAlarm();
      raised.push_back(ALARM_GetAlarmRequestState(7));
    }
    drift_speed_f = 5.0f; // at the limit: cleared
    WIND_CheckAlarm();
    raised.push_back(ALARM_GetAlarmRequestState(7));
    controlling_bool = regulating;
  });
  ASSERT_EQ(raised.size(), 13u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(raised[size_t(i)], 0) << "check " << i + 1;
  EXPECT_NE(raised[10], 0) << "the eleventh check";
  EXPECT_NE(raised[11], 0);
  EXPECT_EQ(raised[12], 0);
  EXPECT_EQ(WIND_AlarmCounter, 0u);
}

TEST_F(SprayingTask, WithoutPulsesPer100mTheSensorGivesNoSpeedAndNoNumberError) {
  boot([](_diag& d) {
    wheel_sensor_on_freq10(d);
    d.impulse_100m_f = 0.0f;
  });
  board::set_pin_frequency(kFreqPort, kFreqPin, 30.0);
  sim::run_for(2000 * kMilli);
  EXPECT_EQ(speed_f, 0.0f) << "no usable sensor and no tractor speed";
  EXPECT_TRUE(std::isfinite(speed_mpers_f));
}

TEST_F(SprayingTask, TheTractorSpeedIsMarkedDefectiveAfterFourCallsOfZeroAgainstTheSensor) {
  boot([](_diag& d) {
    wheel_sensor_on_freq10(d);
    d.ForwardSpeedMode = 2; // automatic priority
  });
  ASSERT_EQ(SpeedSource_AutoPrioOnCAN, 1);
  // The tractor drives first (its own speed restarts the count, whenever
  // the first 500 ms step after the start ran), then reports 0.
  board::set_pin_frequency(kFreqPort, kFreqPin, 6.0); // 0.5 m/s
  for (int i = 0; i < 3; ++i) {
    tractor_message(ground_message(), &PART78_DataAge.GroundSpeed, 500, 1);
    sim::run_for(500 * kMilli);
  }
  ASSERT_EQ(SpeedSource_CAN_to_Sensor_timer, 0u);
  tractor_message(ground_message(), &PART78_DataAge.GroundSpeed, 0, 1);
  struct Sample {
    uint8_t defect, timer;
    float speed;
  };
  std::vector<Sample> samples;
  for (int i = 0; i < 16; ++i) {
    PART78_DataAge.GroundSpeed = 0; // the tractor keeps sending 0
    sim::run_for(500 * kMilli);
    samples.push_back({SpeedSource_CAN_defect, SpeedSource_CAN_to_Sensor_timer, speed_mpers_f});
  }
  // The sensor stands in for the tractor while the count runs, then the
  // tractor speed is defective and the sensor is used.
  size_t standing_in = 0;
  for (const Sample& x : samples)
    if (!x.defect && x.speed > 0.4f) ++standing_in;
  EXPECT_GE(standing_in, 3u);
  EXPECT_LE(standing_in, 4u);
  EXPECT_EQ(samples.back().defect, 1);
  EXPECT_EQ(samples.back().timer, SPEED_CAN_TO_SENSOR_CALLS);
  EXPECT_NEAR(samples.back().speed, 0.5f, 0.02f);
  EXPECT_EQ(SpeedSource_uses_sensor, 1);
  // The sensor at 0.2 m/s: the mark goes, the count stays.
  board::set_pin_frequency(kFreqPort, kFreqPin, 2.4);
  for (int i = 0; i < 8; ++i) {
    PART78_DataAge.GroundSpeed = 0;
    sim::run_for(500 * kMilli);
  }
  EXPECT_EQ(SpeedSource_CAN_defect, 0);
  EXPECT_EQ(SpeedSource_CAN_to_Sensor_timer, SPEED_CAN_TO_SENSOR_CALLS);
  EXPECT_EQ(speed_f, 0.0f) << "the tractor's 0";
}

// (without a wheel sensor: the tractor's two speeds are the witnesses, and
// they agree)
TEST_F(SprayingTask, SpeedFromTheGroundMessageAndDirectionFromTheWheelMessage) {
  boot([](_diag& d) {
    drop_function(d, WHEEL_SPEED);
    d.ForwardSpeedMode = 1;  // tractor speed
    d.ReversedSpeedMode = 1; // reverse from the tractor's message
  });
  ASSERT_EQ(SpeedSource_OnCAN, 1);
  ASSERT_EQ(ReversedSpeed_OnCAN, 1);
  tractor_message(ground_message(), &PART78_DataAge.GroundSpeed, 2000, 3); // no direction
  tractor_message(wheel_message(), &PART78_DataAge.WheelSpeed, 1950, 0);   // reverse
  for (int i = 0; i < 4; ++i) {
    PART78_DataAge.GroundSpeed = PART78_DataAge.WheelSpeed = 0;
    sim::run_for(500 * kMilli);
  }
  EXPECT_NEAR(speed_f, 7.2f, 0.01f) << "2000 mm/s from the ground-based speed";
  EXPECT_EQ(Remote_Direction_Valid, 1);
  EXPECT_EQ(SpeedIsReversed, 1) << "the wheel-based message's direction";
  EXPECT_EQ(troncated_speed_f, 0.0f);
  // Stale data (1.6 s and older) is no speed.
  PART78_DataAge.GroundSpeed = PART78_DataAge.WheelSpeed = 16;
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(speed_f, 0.0f);
}

TEST_F(SprayingTask, ALongPressOfTheMainKeyUnderGpsSectionControlLocksEverySectionOn) {
  boot();
  uint8_t locked_countdown{}, session_after_long{}, session_short_0x14{}, session_short_0x0C{};
  uint32_t locked_mask{};
  auto main_key = [](uint8_t code, uint8_t event) {
    post([code, event](_app_message& m) {
      m.app_opcode = SOFTKEY_EVENT;
      m.msg.Iso_key_message.mask_Object_ID = 601;
      m.msg.Iso_key_message.key_code = code;
      m.msg.Iso_key_message.event = event;
    });
  };
  in_task([&] {
    Section_Operation_required = 1;
    GPS_Sections_Selection = 1;
    diag.JumpStart_simulated_speed_time = 0;
    spraying_session = SESSION_STOPPED;
  });
  in_task([main_key] { main_key(0x0C, KEY_BEGIN); });
  for (int i = 0; i < 6; ++i) in_task([main_key] { main_key(0x0C, KEY_HOLD); });
  in_task([&] {
    locked_countdown = CountDown_AllSectionsLockedOn;
    locked_mask = LockedOn_SectionsMask;
    session_after_long = spraying_session;
  });
  // 6.25 s in 250 ms steps; the job may run after one step of the count-down
  // (where the cycle falls against the key messages depends on the boot).
  EXPECT_GE(locked_countdown, 24) << "6.25 s in 250 ms steps";
  EXPECT_LE(locked_countdown, 25) << "6.25 s in 250 ms steps";
  EXPECT_EQ(locked_mask, SectionsFullBitMask & sections_perm_off);
  EXPECT_NE(session_after_long, SESSION_STOPPED);
  sim::run_for(6500 * kMilli);
  EXPECT_EQ(CountDown_AllSectionsLockedOn, 0);
  EXPECT_EQ(LockedOn_SectionsMask, 0u) << "released after 6.25 s";
  // Short presses with the session waiting only for open sections.
  in_task([&] { spraying_session = SESSION_WAIT_TSB; });
  in_task([main_key] { main_key(0x14, KEY_BEGIN); });
  in_task([main_key] { main_key(0x14, KEY_RELEASED); });
  in_task([&] { session_short_0x14 = spraying_session; });
  in_task([main_key] { main_key(0x0C, KEY_BEGIN); });
  in_task([main_key] { main_key(0x0C, KEY_RELEASED); });
  in_task([&] { session_short_0x0C = spraying_session; });
  EXPECT_NE(session_short_0x14, SESSION_STOPPED) << "0x14 only starts";
  EXPECT_EQ(session_short_0x0C, SESSION_STOPPED) << "0x0C stops";
}

// ---------------------------------------------------------------- counters

TEST_F(SprayingTask, TripCountersCountAreaAndVolumeAndSurviveARestart) {
  boot();
  const plant::Wiring w = plant::wire(machine::plant_view(machine_));
  board::set_pin_frequency(w.wheel.port, w.wheel.pin, 30.0); // 2.5 m/s
  sim::run_for(2000 * kMilli);
  const float area0 = diag.area_worked_trip_f, volume0 = diag.trip_volume_f;
  in_task([&] {
    force_Spraying_On_event = 1;
    SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
  });
  // The boom opened: 1.2 l/s go through the flowmeter (600 pulses a
  // litre), the set 200 l/ha at 2.5 m/s over the 24 m: the regulating valve
  // stands (the pressure sensor reads nothing, dead: a flowmeter left alone
  // that stood still while the valve moved would not be believed).
  board::set_pin_frequency(w.flowmeter.port, w.flowmeter.pin, 720.0);
  sim::run_for(200 * kMilli);
  ASSERT_EQ(spraying_session, SESSION_RUNNING);
  ASSERT_EQ(controlling_bool, 1);
  sim::run_for(20000 * kMilli);
  in_task([&] {
    force_Spraying_On_event = 0;
    SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
  });
  // The boom closed: nothing goes through the flowmeter any more.
  board::set_pin_frequency(w.flowmeter.port, w.flowmeter.pin, 0.0);
  sim::run_for(200 * kMilli);
  ASSERT_EQ(controlling_bool, 0);
  // The flowmeter's lag read after the boom closed, then the last
  // second's steps counted at the next second.
  sim::run_for(2000 * kMilli);
  // 24 m x 2.5 m/s = 0.006 ha and 1.2 l in each counted second, to a 100 ms
  // step and the flowmeter's lag: its reading shows a flow only after two
  // measuring windows of pulses and drops to 0 a zero time after the last
  // one, so that the lag tail counted after the close makes up the start's
  // lag to 0.2 s of flow, by where the windows fall against the steps (the
  // tail left out: 0.4 s and more). The litres against what went through
  // the flowmeter (1.2 l/s for 20.2 s) to the counters' own accuracy, their
  // litre and 1 %.
  constexpr float kStepS = 0.1f, kLagLeftS = 0.2f, kFlowingS = 20.2f, kLps = 1.2f;
  const float seconds = sum_delta_volume / kLps;
  EXPECT_NEAR(seconds, 20.0f, 1.0f);
  EXPECT_NEAR(sum_delta_area, 0.006f * seconds, 0.006f * (kStepS + kLagLeftS) + 1e-4f);
  EXPECT_NEAR(sum_delta_volume, kLps * kFlowingS, 1.0f + 0.01f * kLps * kFlowingS);
  EXPECT_NEAR(effective_area_worked_overall_f, diag.FixedCfg.area_worked_overall_f + sum_delta_area, 1e-5f);
  const float area = area0 + sum_delta_area, volume = volume0 + sum_delta_volume;
  // The staged saving runs once more after spraying stopped (the round
  // under way, then a whole one: at most ten seconds).
  sim::run_for(11000 * kMilli);
  vt_.reset();
  sim::power_off();
  boot(nullptr, false);
  EXPECT_NEAR(diag.area_worked_trip_f, area, 1e-4f);
  EXPECT_NEAR(diag.trip_volume_f, volume, 1e-3f);
  EXPECT_NEAR(diag.FixedCfg.area_worked_overall_f, area, 1e-4f);
  EXPECT_NEAR(diag.FixedCfg.overall_volume_f, volume, 1e-3f);
  EXPECT_EQ(sum_delta_area, 0.0f) << "the sums start again";
}

TEST_F(SprayingTask, ChangingTheCounterSetWritesOnlyARealSet) {
  boot();
  // A pattern over the bytes before set 1 and around its additional value.
  static const uint8_t pattern[16] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5,
                                      0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
  in_task([&] {
    ASSERT_EQ(PROM_WriteAppData(COUNTER_SET_AREA, 16, pattern), 0);
    ASSERT_EQ(PROM_WriteAppData(COUNTER_SET_ADD_AREA, 4, pattern), 0);
    diag.index_of_counters = 0; // no set
    diag.area_worked_trip_f = 1.5f;
    NeedsDeltaReset(NEEDS_DELTA_CHANGE_SET);
    diag.index_of_counters = 2;
    diag.area_worked_trip_f = 2.5f;
    diag.trip_volume_f = 30.0f;
    diag.volume_sprayed_trip_f = 29.0f;
    NeedsDeltaReset(NEEDS_DELTA_CHANGE_SET);
  });
  sim::run_for(500 * kMilli);
  uint8_t before_sets[16]{}, add[4]{};
  float set2[4]{}, add2{};
  in_task([&] {
    ASSERT_EQ(PROM_ReadAppData(COUNTER_SET_AREA, 16, before_sets), 0);
    ASSERT_EQ(PROM_ReadAppData(COUNTER_SET_ADD_AREA, 4, add), 0);
    ASSERT_EQ(PROM_ReadAppData(COUNTER_SET_AREA + 32, 16, reinterpret_cast<uint8_t*>(set2)), 0);
    ASSERT_EQ(PROM_ReadAppData(COUNTER_SET_ADD_AREA + 8, 4, reinterpret_cast<uint8_t*>(&add2)), 0);
  });
  EXPECT_EQ(0, memcmp(before_sets, pattern, 16)) << "set 0 wrote into the record before the sets";
  EXPECT_EQ(0, memcmp(add, pattern, 4)) << "set 0 wrote before the additional values";
  EXPECT_EQ(set2[0], 2.5f);
  EXPECT_EQ(set2[1], 30.0f);
  EXPECT_EQ(add2, 29.0f);
}

TEST_F(SprayingTask, StepsWithAWidthThatIsNotANumberAreLeftOut) {
  boot(wheel_sensor_on_freq10);
  board::set_pin_frequency(kFreqPort, kFreqPin, 30.0);
  sim::run_for(2000 * kMilli);
  in_task([&] {
    force_Spraying_On_event = 1;
    SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
  });
  sim::run_for(3000 * kMilli);
  ASSERT_EQ(controlling_bool, 1);
  ASSERT_GT(sum_delta_area, 0.0f);
  float area{}; // read in the same job, so that no second is counted in between
  in_task([&] {
    area = sum_delta_area;
    sprayed_width_f = NAN; // the width that sprays, which the counters count
  });
  // The steps of the second under way before the width went bad still
  // count (less than a second's 0.006 ha at 2.5 m/s over 24 m); none after.
  sim::run_for(1500 * kMilli);
  const float counted = sum_delta_area;
  EXPECT_LT(counted - area, 0.006f);
  sim::run_for(3000 * kMilli);
  EXPECT_EQ(sum_delta_area, counted) << "not counted";
  EXPECT_TRUE(std::isfinite(effective_area_worked_overall_f));
}

// ---------------------------------------------------------------- divisors and start-up

TEST_F(SprayingTask, AStoredFlowmeterFactorThatIsNotANumberStartsAs200) {
  boot([](_diag& d) {
    drop_function(d, WHEEL_SPEED);
    d.impulse_l_dfm1_f = NAN;
    d.impulse_l_transfert_f = 0.05f;
    d.ApplicationRateSet = 0.5f;
    d.ForwardSpeedMode = 7;
    d.ReversedSpeedMode = 5;
  });
  EXPECT_EQ(diag.impulse_l_dfm1_f, 200.0f);
  EXPECT_EQ(cal_impulse_l_main_flowmeter_f, 200.0f);
  EXPECT_EQ(diag.impulse_l_transfert_f, 200.0f);
  EXPECT_EQ(diag.ApplicationRateSet, 100.0f);
  EXPECT_EQ(diag.ForwardSpeedMode, 1) << "no speed sensor: the tractor speed";
  EXPECT_EQ(SpeedSource_OnCAN, 1);
  EXPECT_EQ(diag.ReversedSpeedMode, 0x80) << "a reversed-driving mode above 2 becomes 0x80";
}

TEST_F(SprayingTask, StoredSettingsOutOfRangeAreReplaced) {
  boot([](_diag& d) {
    d.SetValAlarmDeviation = 0x80 | 101;
    d.HeadlandRegulation_gain = 0;
    d.WaterPressure_Scale_Step_2 = 0.5f;
    d.User_Pressure_Boost = NAN;
    d.l_ha_lock_range = 70;
    d.Spraying_Lha_StepsChoice = 7;
    d.Pressure_Config = 0x41; // pressure limits checked, scale from the units per bar
    d.min_pressure_f = 12.0f;
    d.max_pressure_f = 100.0f;
    d.Rate_Unit = 3;
    d.Spraying_config_bits = 0x16; // headland options without their functions
  });
  EXPECT_EQ(diag.SetValAlarmDeviation, 0xE4) << "100 %, the pump alarm bit kept";
  EXPECT_EQ(max_lha_setvalue_deviation, 100);
  EXPECT_EQ(pump_alarm_for_rate_alarm, 1);
  EXPECT_EQ(diag.HeadlandRegulation_gain, 10);
  EXPECT_EQ(diag.WaterPressure_Scale_Step_2, 1.0f);
  EXPECT_EQ(diag.User_Pressure_Boost, 5.0f);
  EXPECT_EQ(diag.l_ha_lock_range, 25);
  EXPECT_EQ(diag.Spraying_Lha_StepsChoice, 10);
  EXPECT_EQ(diag.min_pressure_f, 1.5f);
  EXPECT_EQ(diag.max_pressure_f, 5.5f);
  EXPECT_EQ(diag.Rate_Unit, 0);
  EXPECT_EQ(diag.Spraying_config_bits, 0x00) << "options without their functions are cleared";
  EXPECT_FLOAT_EQ(delta_display_facevalue_l_ha_f, 25.0f * 200.0f / 1000.0f);
  EXPECT_EQ(WaterPressure_Scale_Factor, 382.0f);
}

TEST_F(SprayingTask, ADistanceCalibrationWithoutPulsesKeepsTheStoredValue) {
  boot(wheel_sensor_on_freq10);
  // The distance calibration runs (as if started on its mask) and ends
  // with no pulse driven.
  in_task([&] {
    kalibrierfahrt_bool = 1;
    post([](_app_message& m) {
      m.app_opcode = SOFTKEY_EVENT;
      m.msg.Iso_key_message.mask_Object_ID = 644;
      m.msg.Iso_key_message.key_code = 0x0E;
      m.msg.Iso_key_message.event = KEY_BEGIN;
    });
  });
  sim::run_for(100 * kMilli);
  EXPECT_EQ(kalibrierfahrt_bool, 0);
  EXPECT_EQ(diag.impulse_100m_f, 1200.0f) << "0 pulses per 100 m would divide by zero";
  board::set_pin_frequency(kFreqPort, kFreqPin, 30.0);
  sim::run_for(2000 * kMilli);
  EXPECT_NEAR(speed_f, 9.0f, 0.1f);
}

} // namespace
