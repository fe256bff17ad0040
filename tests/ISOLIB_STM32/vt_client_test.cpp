// The stack's terminal client against the simulated virtual terminal on the
// virtual bus: a client for the terminal as soon as it claims, the
// connection on the first VT Status three seconds after that (address
// claim, working-set master, initiating maintenance), maintenance every
// second, the loss after three seconds without VT Status and the
// reconnection; one command in flight with the response time-outs of the
// commands (a parsing terminal stops the clock), the repeated technical
// data requests and the error score; soft keys, buttons and pointing
// events echoed, reported to the process task and aborted after 600 ms of
// silence; an object pool streamed over extended TP that the terminal
// parses; malformed and unexpected terminal messages; the terminal's long
// message while strangers hold every reception they may; a second terminal;
// and the capture of the commands decoded by tshark as ISO 11783-6.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CL_BridgeDeps.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_PoolUpload.h"
#include "CL_VtCallbacks.h"
#include "CL_WorkingSet.h"
#include "memory_map_board.h"
#include "ptr32.h"
#include "board/can_log_host.h"
#include "peers/stalled_sender.h"
#include "peers/vt_terminal.h"
#include "support/pool_parts.h"
#include "stack_fixture.h"
#include "support/processes.h"
#include "support/shell.h"
#include "vt_client.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::kMilli;
constexpr uint8_t kClientUs = stacktest::kPreferred;

using test::read_part;

uint64_t ms(sim::Nanos t) { return t / kMilli; }

// Free memory of the guarded heap: blocks of the three small pools and the
// bytes of the heap region.
uint32_t heap_free() {
  uint32_t total = free_heap;
  for (uint8_t pool = 0; pool < 3; ++pool) {
    uint32_t blocks = 0, peak = 0, size = 0;
    stl_mem_get_info(&blocks, &peak, &size, pool);
    total += blocks * 1000u;
  }
  return total;
}

// What the process task would receive.
struct Event {
  uint8_t opcode;
  CL_Message m;
  std::string text; // of a string value (its managed memory is released)
};

class VtClient : public stacktest::StackBoard {
protected:
  explicit VtClient(const test::VtSetup& setup = {}) {
    ECU_VTCompliance = 4; // the working set follows VT version 4
    ISOLIB_EcuVT = nullptr;
    ISOLIB_ResponseErrorCounter = 0;
    MVT_RequestGetVersion = 0;
    bus_->properties.timeout.vt_activation = 600; // as the runtime sets it
    in_task([&] {
      SERVICE_SetReady(SERVICE_PROCESS_READY); // events are posted to the process task's mailbox
      ASSERT_EQ(ecu_create_vt_client_manager(ecu_), 1);
      ecu_startAddressClaim(ecu_);
    });
    vt_ = std::make_unique<test::VirtualTerminal>(0, setup);
    vt_->start();
    pump(600);
  }
  ~VtClient() override {
    take_events();
    vt_.reset();
    vt2_.reset();
    ECU_VTCompliance = 255;
    ISOLIB_EcuVT = nullptr;
    vt_client_maker_manufacturer_code = 0x7FF;
  }

  VT_client_manager* manager() { return ecu_->vt_client_manager; }
  VT_client* client_of(const test::VirtualTerminal& vt) {
    VT_client* c = nullptr;
    in_task([&] { c = vt_client_list_get_client(manager(), isobus_ecu_bus_get_b(bus_, vt.address())); });
    return c;
  }
  VT_client* client() { return client_of(*vt_); }

  // Runs until the client of `vt` is connected (at most `limit_ms`).
  bool connect(const test::VirtualTerminal& vt, uint32_t limit_ms = 5000) {
    for (uint32_t t = 0; t < limit_ms; t += 100) {
      VT_client* c = client_of(vt);
      if (c && c->connected) return true;
      pump(100);
    }
    return false;
  }

  // Loads the rig's main pool into the terminal's model and shows the work
  // mask with its soft keys.
  void show_work_mask() {
    vtpeer::VtModel& m = vt_->model();
    m.on_ecu_to_vt(read_part("NB72QKT"));
    ASSERT_EQ(m.on_ecu_to_vt({0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})[1], 0);
    m.on_ecu_to_vt({0xAD, 0x00, 0x00, uint8_t(14001 & 0xFF), uint8_t(14001 >> 8), 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(m.active_mask(), 14001);
    ASSERT_EQ(m.active_soft_key_mask(), 602);
  }

  cbool run(const std::function<cbool(VT_client*)>& fn, VT_client* c = nullptr) {
    cbool r = 0;
    VT_client* target = c ? c : client();
    in_task([&] { r = fn(target); });
    return r;
  }

  // Events posted to the process task since the last call (user-layout
  // events, which follow every VT Status that shows another mask, only when asked).
  std::vector<Event> take_events(bool with_user_layout = false) {
    std::vector<Event> out;
    in_task([&] {
      while (auto* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(PROC_MAILBOX, 0, K_NO_WAIT))) {
        Event e{};
        memcpy(&e.m, b, CL_MSG_SIZE);
        e.opcode = e.m.app_msg.app_opcode;
        if (e.opcode == STRING_VALUE) {
          const _Iso_string_message& str = e.m.app_msg.msg.Iso_string_message;
          e.text.assign(reinterpret_cast<const char*>(MEM_GetMemoryBasePointer(str.Mem_ID)), str.Length);
          MEM_ReleaseMemory(str.Mem_ID);
        }
        k_mem_fb_release_s(&MSG_POOL, b);
        if (with_user_layout || e.opcode != USER_LAYOUT_EVENT) out.push_back(e);
      }
    });
    return out;
  }

  // The terminal's messages of one function code: times in ms.
  std::vector<uint64_t> times_of(uint8_t function) const {
    std::vector<uint64_t> t;
    for (const auto& m : vt_->with_function(function)) t.push_back(ms(m.at));
    return t;
  }

  std::unique_ptr<test::VirtualTerminal> vt_, vt2_;
};

// ------------------------------------------------------------ connection
TEST_F(VtClient, ConnectsOnTheFirstStatusThreeSecondsAfterTheTerminalClaimedThenMaintainsEverySecond) {
  VT_client* c = client();
  ASSERT_NE(c, nullptr) << "a client as soon as the terminal claimed";
  EXPECT_EQ(manager()->client_function_instance_zero, c);
  EXPECT_FALSE(c->connected);
  pump(5400);
  ASSERT_TRUE(c->connected);
  EXPECT_EQ(ISOLIB_EcuVT, c);

  const auto& status = vt_->status_times();
  ASSERT_GE(status.size(), 5u);
  const auto maint = vt_->with_function(0xFF);
  ASSERT_GE(maint.size(), 2u);
  // Statuses at 0.25, 1.25, 2.25 s after the claim leave it waiting; the one
  // at 3.25 s connects.
  EXPECT_GT(maint[0].at, status[3]);
  EXPECT_LT(ms(maint[0].at - status[3]), 10u);
  // On connecting: our claim again, the working-set master message, then the
  // initiating maintenance message with our VT version.
  ASSERT_EQ(vt_->working_set_master_times().size(), 1u);
  EXPECT_LE(vt_->working_set_master_times()[0], maint[0].at);
  EXPECT_GT(vt_->working_set_master_times()[0], status[3]);
  uint32_t claims_at_connection = 0;
  for (const auto& f : vt_->received)
    if (f.frame.id == (0x18EEFF00u | kClientUs) && f.end > status[3] && f.end <= maint[0].at) ++claims_at_connection;
  EXPECT_EQ(claims_at_connection, 1u);
  EXPECT_EQ(maint[0].data, (Bytes{0xFF, 0x01, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(maint[0].priority, 7);
  EXPECT_TRUE(vt_->model().first_maintenance_initiating());
  for (size_t i = 1; i < maint.size(); ++i) {
    EXPECT_EQ(maint[i].data, (Bytes{0xFF, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_NEAR(double(maint[i].at - maint[i - 1].at) / double(kMilli), 1000.0, 6.0) << i; // one 4 ms cycle
  }
  EXPECT_EQ(vt_->working_set_address(), kClientUs);
}

TEST_F(VtClient, WorkingSetOfVersionTwoSendsMaintenanceWithoutInitiatingBit) {
  ECU_VTCompliance = 255; // not set: version 2
  ASSERT_TRUE(connect(*vt_));
  pump(1100);
  const auto maint = vt_->with_function(0xFF);
  ASSERT_GE(maint.size(), 2u);
  for (const auto& m : maint) EXPECT_EQ(m.data, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(VtClient, TerminalSilentForThreeSecondsIsLostAndComesBackThreeSecondsLater) {
  ASSERT_TRUE(connect(*vt_));
  VT_client* c = client();
  vt_->ignore(0xA0); // a command waits for its answer when the terminal goes
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_show_container(x, 1, 1); }));
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_show_container(x, 2, 1); }));
  pump(100);
  const uint64_t silent_from = ms(vt_->status_times().back());
  vt_->vanish();
  pump(uint32_t(silent_from + 2980 - ms(sim::now())));
  EXPECT_TRUE(c->connected) << "still within the time-out";
  pump(40);
  EXPECT_FALSE(c->connected);
  EXPECT_EQ(ISOLIB_EcuVT, nullptr);
  EXPECT_EQ(c->message_buffer->message_list, nullptr) << "queued commands discarded";
  EXPECT_EQ(c->message_buffer->transmitted_command, vt_command_invalid);
  // Taken while the client waits for the terminal, but never sent: the
  // queue starts empty on the next connection.
  EXPECT_EQ(run([](VT_client* x) { return vt_transmitter_show_container(x, 3, 1); }), 1);
  auto sent_show_3 = [&] {
    for (const auto& f : sent(ISOBUS_PGN_ECU_TO_VT))
      if (f.data[0] == 0xA0 && f.data[1] == 3) return true;
    return false;
  };
  auto maintenance_times = [&] { // as on the bus (the silent terminal hears nothing)
    std::vector<uint64_t> t;
    for (const auto& f : sent(ISOBUS_PGN_ECU_TO_VT))
      if (f.data[0] == 0xFF) t.push_back(f.at_ms);
    return t;
  };
  const uint64_t last_maint = maintenance_times().back();
  EXPECT_GE(last_maint, silent_from + 2000);
  EXPECT_LE(last_maint, silent_from + 3000);
  pump(1000);
  EXPECT_EQ(maintenance_times().back(), last_maint) << "no maintenance to a lost terminal";

  // Back on the bus: the client waits a full status time-out again.
  const uint64_t lost_at = ms(sim::now());
  vt_->reappear();
  pump(1500);
  EXPECT_FALSE(c->connected);
  ASSERT_TRUE(connect(*vt_));
  const auto maint = vt_->with_function(0xFF);
  EXPECT_GE(ms(maint.back().at), lost_at + 1500);
  EXPECT_EQ(maint.back().data[1], 0x01) << "initiating again";
  EXPECT_EQ(vt_->working_set_master_times().size(), 2u);
  EXPECT_EQ(ISOLIB_EcuVT, c);
  pump(100);
  EXPECT_FALSE(sent_show_3());
}

// The terminal serves a working set from its connection on (Working Set
// Master, then the initiating maintenance) and drops one that stops
// maintaining; a client that lets the terminal go stops maintaining and
// connects afresh a full status time-out later, after the terminal dropped it.
TEST_F(VtClient, OnlyAConnectedWorkingSetIsServedAndALetGoClientConnectsAfresh) {
  // A node that never connected is not answered, not even after its
  // Working Set Master with a maintenance that does not initiate.
  test::IsoName::Fields f;
  f.function = 60;
  f.identity = 0x777;
  test::IsobusPeer stranger(0, test::IsoName::make(f), 0x50);
  stranger.claim();
  pump(300);
  stranger.send_frame(0xE700, vt_->address(), {0xC0, 0xFF, 0, 0x10, 0, 0, 0xFF, 0xFF}, 7); // Get Memory
  stranger.send_frame(0xFE0D, 0xFF, {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
  stranger.send_frame(0xE700, vt_->address(), {0xFF, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
  stranger.send_frame(0xE700, vt_->address(), {0xC7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7); // Get Hardware
  pump(200);
  EXPECT_TRUE(stranger.messages.empty()) << "no answer to a working set that is not connected";
  EXPECT_EQ(vt_->unconnected_messages(), 3u);
  EXPECT_FALSE(vt_->working_set_connected());

  ASSERT_TRUE(connect(*vt_));
  EXPECT_EQ(vt_->working_set_address(), kClientUs);
  EXPECT_EQ(vt_->connections(), 1u);
  show_work_mask();

  // We let the terminal go: no more maintenance, and the terminal drops us
  // three seconds after the last one, pool and all.
  VT_client* c = client();
  in_task([&] { vt_client_drop_connection(c); });
  pump(8);
  EXPECT_FALSE(c->connected);
  EXPECT_EQ(ISOLIB_EcuVT, nullptr);
  const sim::Nanos last = vt_->with_function(0xFF).back().at;
  pump(uint32_t(ms(last + 2950 * kMilli - sim::now())));
  EXPECT_TRUE(vt_->working_set_connected());
  pump(100);
  EXPECT_FALSE(vt_->working_set_connected());
  EXPECT_EQ(vt_->working_sets_lost(), 1u);
  EXPECT_EQ(vt_->model().active_mask(), 0xFFFF) << "the pool went with the working set";

  // A full status time-out after the drop the client connects again.
  ASSERT_TRUE(connect(*vt_));
  EXPECT_EQ(vt_->connections(), 2u);
  EXPECT_GE(vt_->with_function(0xFF).back().at, last + 3000 * kMilli);
  EXPECT_EQ(ISOLIB_EcuVT, c);
}

// ------------------------------------------------------------ one command in flight
TEST_F(VtClient, TheNextCommandWaitsForTheAnswerOrTheTimeOutOfTheOneInFlight) {
  ASSERT_TRUE(connect(*vt_));
  VT_client* c = client();
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::function<cbool(VT_client*)> first;
    uint8_t first_code;
    uint64_t gap_min, gap_max; // from the first command to the second
  };
  const Case cases[] = {
      {"answered at once", [] {}, [](VT_client* x) { return vt_transmitter_change_numeric_value(x, 1501, 5); }, 0xA8, 0,
       10},
      {"slow terminal", [&] { vt_->set_answer_delay(700 * kMilli); },
       [](VT_client* x) { return vt_transmitter_change_numeric_value(x, 1501, 6); }, 0xA8, 700, 712},
      {"no answer: 1500 ms", [&] { vt_->ignore(0xA8); },
       [](VT_client* x) { return vt_transmitter_change_numeric_value(x, 1501, 7); }, 0xA8, 1496, 1508},
      {"no answer to a version command: 10 s", [&] { vt_->ignore(0xD0); },
       [](VT_client* x) { return vt_transmitter_store_version(x, "NB72QKT"); }, 0xD0, 9996, 10008},
      {"no answer to End of Object Pool: 4 s", [&] { vt_->ignore(0x12); },
       [](VT_client* x) { return vt_transmitter_end_of_object_pool(x); }, 0x12, 3996, 4008},
      {"End of Object Pool while the terminal parses: no time-out", [&] { vt_->set_parse_time(6000 * kMilli); },
       [](VT_client* x) { return vt_transmitter_end_of_object_pool(x); }, 0x12, 5996, 6012},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    vt_->set_answer_delay(0);
    vt_->set_parse_time(0);
    vt_->ignore(0xA8, false);
    vt_->ignore(0xD0, false);
    vt_->ignore(0x12, false);
    k.setup();
    const size_t before_first = vt_->with_function(k.first_code).size();
    const size_t before_second = vt_->with_function(0xA0).size();
    ASSERT_TRUE(run(k.first, c));
    ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_show_container(x, 14120, 1); }, c));
    pump(uint32_t(k.gap_max + 200));
    const auto first = vt_->with_function(k.first_code);
    const auto second = vt_->with_function(0xA0);
    ASSERT_EQ(first.size(), before_first + 1);
    ASSERT_EQ(second.size(), before_second + 1);
    const uint64_t gap = ms(second.back().at - first.back().at);
    EXPECT_GE(gap, k.gap_min);
    EXPECT_LE(gap, k.gap_max);
    for (int i = 0; i < 20 && c->message_buffer->transmitted_command != vt_command_invalid; ++i) pump(100);
    pump(800); // late answers of a slow terminal
  }
}

TEST_F(VtClient, UnansweredTechnicalDataIsAskedAgainAndErrorsCountTowardsDroppingTheTerminal) {
  ASSERT_TRUE(connect(*vt_));
  VT_client* c = client();
  vt_->ignore(0xC7);
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_get_hardware(x); }));
  pump(1000);
  vt_->ignore(0xC7, false);
  pump(600);
  const auto hw = times_of(0xC7);
  ASSERT_EQ(hw.size(), 2u);
  EXPECT_NEAR(double(hw[1] - hw[0]), 1500.0, 6.0);
  EXPECT_EQ(c->properties.mask_width, 480);
  EXPECT_EQ(c->properties.graphic_type, 2);
  EXPECT_EQ(ISOLIB_ResponseErrorCounter, 0u) << "a repeated request is no error";

  // Get Versions unanswered: terminal selection is told to ask again.
  vt_->ignore(0xDF);
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_get_versions(x); }));
  pump(1600);
  EXPECT_EQ(MVT_RequestGetVersion, 1);

  // Other time-outs and answers with "any other error" count up, good answers down.
  vt_->ignore(0xA8);
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_change_numeric_value(x, 1501, 1); }));
  pump(1600);
  EXPECT_EQ(ISOLIB_ResponseErrorCounter, 1u);
  vt_->refuse(0xA0, 0x10);
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_show_container(x, 14120, 1); }));
  pump(50);
  EXPECT_EQ(ISOLIB_ResponseErrorCounter, 2u);
  vt_->accept(0xA0);
  show_work_mask();
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_show_container(x, 14120, 1); }));
  pump(50);
  EXPECT_EQ(ISOLIB_ResponseErrorCounter, 1u);
}

TEST_F(VtClient, TheMakersOwnTerminalsTakeOneCommandPerCycleWithoutWaiting) {
  vt_.reset();
  vt_client_maker_manufacturer_code = 0x0020;
  test::VtSetup px;
  px.address = 0x28;
  px.identity = 45u << 12 | 0x123; // device type 45: PX420
  vt_ = std::make_unique<test::VirtualTerminal>(0, px);
  vt_->start();
  vt_->ignore(0xA8);
  ASSERT_TRUE(connect(*vt_));
  VT_client* c = client();
  EXPECT_EQ(vt_client_get_vt_type(c), ECUVT_VT_TYPE_NLX_PX420);
  EXPECT_TRUE(c->vt_type_is_px42x);
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_change_numeric_value(x, 1, 1); }));
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_change_numeric_value(x, 2, 2); }));
  pump(40);
  const auto sent = times_of(0xA8);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_LE(sent[1] - sent[0], 5u);
}

TEST_F(VtClient, AMessageOutsideTheMemoryOfMessagesIsRefusedWithAFault) {
  ASSERT_TRUE(connect(*vt_));
  static uint8_t data[8] = {0xA0, 1, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
  static VT_message outside{data, 8, nullptr}; // in the program's data, not in SRAM or SDRAM
  const uint16_t before = Fault__Isolib_MsgListCorrupted.pValue->Occurence;
  VT_client* c = client();
  in_task([&] { (void)vt_client_transmit_ecu_to_vt_buffered_message(c, &outside); });
  EXPECT_EQ(Fault__Isolib_MsgListCorrupted.pValue->Occurence, before + 1);
  EXPECT_EQ(c->message_buffer->message_list, nullptr);
  pump(20);
  EXPECT_TRUE(vt_->with_function(0xA0).empty());
}

// ------------------------------------------------------------ keys, buttons, pointing
TEST_F(VtClient, SoftKeysAreEchoedReportedAndAbortedAfter600MsOfSilence) {
  ASSERT_TRUE(connect(*vt_));
  show_work_mask();
  take_events();
  const size_t echoed_before = vt_->answers_from_working_set().size();

  // Pressed, held five times, released: seven echoes and seven events.
  ASSERT_TRUE(vt_->press_soft_key(0, 1000 * kMilli));
  pump(1200);
  const auto& echoes = vt_->answers_from_working_set();
  ASSERT_EQ(echoes.size(), echoed_before + 7);
  EXPECT_EQ(echoes[echoed_before], vt_->model().soft_key_activation(0, 1));
  auto ev = take_events();
  std::vector<uint8_t> codes;
  for (const Event& e : ev) {
    ASSERT_EQ(e.opcode, SOFTKEY_EVENT);
    const _Iso_key_message& k = e.m.app_msg.msg.Iso_key_message;
    EXPECT_EQ(k.Object_ID, 6020);
    EXPECT_EQ(k.mask_Object_ID, 14001);
    EXPECT_EQ(k.key_code, 19); // the key's own code in the pool
    EXPECT_EQ(e.m.app_msg.msg_type, APPLICATION_MESSAGE);
    codes.push_back(k.event);
  }
  EXPECT_EQ(codes, (std::vector<uint8_t>{1, 2, 2, 2, 2, 2, 0}));

  // Pressed, then silence: aborted after 600 ms, a late "held" is refused.
  ASSERT_TRUE(vt_->soft_key(1, 1));
  pump(580);
  ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].m.app_msg.msg.Iso_key_message.event, 1);
  pump(40);
  ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].m.app_msg.msg.Iso_key_message.event, 3);
  EXPECT_EQ(ev[0].m.app_msg.msg.Iso_key_message.Object_ID, 6021);
  const size_t echoed = vt_->answers_from_working_set().size();
  ASSERT_TRUE(vt_->soft_key(1, 2));
  pump(20);
  EXPECT_EQ(vt_->answers_from_working_set().size(), echoed + 1) << "echoed all the same";
  EXPECT_TRUE(take_events().empty());
}

TEST_F(VtClient, PointingEventsAndButtonsAreEchoedAndTimedOut) {
  ASSERT_TRUE(connect(*vt_));
  take_events();
  // A terminal before version 4 gives no touch state (0xFF): a press.
  vt_->pointing(200, 100, 0xFF);
  pump(20);
  auto ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].opcode, POINTING_EVENT);
  const _Iso_pointing_message& p = ev[0].m.app_msg.msg.Iso_pointing_message;
  EXPECT_EQ(p.event, 1);
  EXPECT_EQ(p.X_Position, 200);
  EXPECT_EQ(p.Y_Position, 100);
  pump(600);
  ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].m.app_msg.msg.Iso_pointing_message.event, 3);

  // Buttons are answered and followed, but reach the application elsewhere.
  const Bytes press{0x01, 0x01, 0x34, 0x12, 0xB1, 0x36, 0x07, 0xFF};
  vt_->send_to_working_set(press);
  pump(20);
  EXPECT_EQ(vt_->answers_from_working_set().back(), press);
  EXPECT_EQ(client()->activation.button.id, 0x1234);
  pump(600);
  EXPECT_EQ(client()->activation.button.id, 0xFFFF) << "released after 600 ms of silence";
  EXPECT_TRUE(take_events().empty());
}

// ------------------------------------------------------------ object pool
TEST_F(VtClient, APoolStreamedOverExtendedTpIsParsedWithoutError) {
  ASSERT_TRUE(connect(*vt_));
  VT_client* c = client();
  const Bytes pool = read_part("NB72QKT");
  ASSERT_GT(pool.size(), 1785u) << "a part for extended TP";
  // The part in SDRAM, where the runtime reads pool bytes from (as from flash).
  uint8_t* at = u32_to_ptr<uint8_t>(SDRAM_ADDR(0x00F00000u));
  memcpy(at, pool.data(), pool.size());
  uint32_t heap_before = 0;
  in_task([&] {
    heap_before = heap_free();
    ISO_Application.Request_OpMode = ISO_Application.Active_OpMode = OP_MODE_NORMAL; // pool bytes flow
  });
  ASSERT_TRUE(run(
      [&](VT_client* x) { return vt_transmitter_object_pool_transfer_user_scale(x, at, uint32_t(pool.size()), 0); }));
  // Extended TP at three packets a cycle moves about 4 kB a second.
  pump(uint32_t(pool.size() / 4u) + 3000u);
  const auto transfers = vt_->with_function(0x11);
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].via, test::IsoMessage::Via::Etp);
  EXPECT_EQ(transfers[0].data, pool);
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_end_of_object_pool(x); }));
  pump(50);
  EXPECT_TRUE(vt_->model().pool_loaded()) << "object " << vt_->model().last_pool_fault().object;
  EXPECT_TRUE(c->pool_is_connected);
  EXPECT_EQ(vt_->model().active_mask(), 14049);
  uint32_t heap_after = 0;
  in_task([&] { heap_after = heap_free(); });
  EXPECT_EQ(heap_after, heap_before) << "window and transfer freed";
  pump(1100);
  EXPECT_EQ(c->properties.active_mask_id, 14049) << "the VT Status shows our start-up mask";

  // A part that does not stand on its own is refused with the standard's
  // error bits: the pool stays disconnected.
  const Bytes lonely = read_part("DIAG_XA");
  memcpy(at, lonely.data(), lonely.size());
  ASSERT_TRUE(run(
      [&](VT_client* x) { return vt_transmitter_object_pool_transfer_user_scale(x, at, uint32_t(lonely.size()), 0); }));
  pump(4000); // the whole diagnostic part
  ASSERT_EQ(vt_->with_function(0x11).size(), 2u);
  EXPECT_EQ(vt_->with_function(0x11)[1].via,
            lonely.size() > 1785u ? test::IsoMessage::Via::Etp : test::IsoMessage::Via::Tp);
  vt_->model().reset_working_set();
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_end_of_object_pool(x); }));
  pump(50);
  EXPECT_FALSE(vt_->model().pool_loaded());
  EXPECT_FALSE(c->pool_is_connected);

  // A part of one frame (a number variable) is read through the runtime's
  // pool data as a transfer is, and its end is reported to the upload.
  const Bytes tiny{0x11, 0x34, 0x12, 21, 7, 0, 0, 0};
  memcpy(at, tiny.data(), tiny.size());
  ISO_Application.VT.OP_State = VT_OP_MNG_UPLOADING;
  OP_NumOfPart = 1;
  OP_PartIndex = 0;
  OP_LoadAuxOP = 0;
  ASSERT_TRUE(run([&](VT_client* x) { return vt_transmitter_object_pool_transfer_user_scale(x, at, 8, 0); }));
  EXPECT_EQ(ISO_Application.VT.OP_State, VT_OP_MNG_COMPLETE_UPLOADING) << "reported sent: End of Object Pool next";
  pump(100);
  ASSERT_EQ(vt_->with_function(0x11).size(), 3u);
  EXPECT_EQ(vt_->with_function(0x11)[2].data, tiny);
  ISO_Application.VT.OP_State = 0;
}

// ------------------------------------------------------------ bad input
TEST_F(VtClient, MalformedAndUnexpectedTerminalMessagesReadNothingOutsideTheMessage) {
  ASSERT_TRUE(connect(*vt_));
  take_events();
  struct Case {
    const char* what;
    Bytes message;
    Bytes answer; // what the working set sends back (empty: nothing)
    int opcode;   // event posted (-1: none)
    std::string text;
  };
  Bytes long_string{0x08, 0x22, 0x37, 0xFF};
  for (int i = 0; i < 16; ++i) long_string.push_back(uint8_t('a' + i));
  const Case cases[] = {
      {"string length beyond the frame",
       {0x08, 0x22, 0x37, 200, 'a', 'b', 'c', 'd'},
       {0x08, 0xFF, 0xFF, 0x22, 0x37, 0xFF, 0xFF, 0xFF},
       STRING_VALUE,
       "abcd"},
      {"string length beyond a TP message",
       long_string,
       {0x08, 0xFF, 0xFF, 0x22, 0x37, 0xFF, 0xFF, 0xFF},
       STRING_VALUE,
       "abcdefghijklmnop"},
      {"string shorter than its frame",
       {0x08, 0x22, 0x37, 2, 'o', 'k', 0xFF, 0xFF},
       {0x08, 0xFF, 0xFF, 0x22, 0x37, 0xFF, 0xFF, 0xFF},
       STRING_VALUE,
       "ok"},
      {"unknown function", {0x55, 1, 2, 3, 4, 5, 6, 7}, {}, -1, ""},
      {"proprietary function", {0x70, 1, 2, 3, 4, 5, 6, 7}, {}, -1, ""},
      {"answer to a command never sent", {0xA8, 0x1F, 0x37, 0x00, 1, 0, 0, 0}, {}, -1, ""},
      {"short frame", {0x05, 0x1F}, {}, -1, ""},
      {"versions listed short of their count", {0xE0, 3, 'N', 'B', '7', '2', 'Q', 'K'}, {}, -1, ""},
      {"value for an object that does not exist",
       {0x05, 0x99, 0x99, 0xFF, 1, 2, 3, 4},
       {0x05, 0x99, 0x99, 0xFF, 1, 2, 3, 4},
       NUMERIC_VALUE,
       ""},
      {"select of an object that does not exist",
       {0x03, 0x99, 0x99, 1, 1, 0xFF, 0xFF, 0xFF},
       {0x03, 0x99, 0x99, 1, 0xFF, 0xFF, 0xFF, 0xFF},
       SELECT_EVENT,
       ""},
      {"escape",
       {0x04, 0x99, 0x99, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
       {0x04, 0x99, 0x99, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       VT_ESCAPE,
       ""},
      // The answer names the mask only; the error and its objects are reserved.
      {"active mask changed with an error",
       {0x06, 0xB1, 0x36, 0x04, 0x12, 0x34, 0x56, 0x78},
       {0x06, 0xB1, 0x36, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       -1,
       ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const size_t answers = vt_->answers_from_working_set().size();
    const size_t from_ws = vt_->from_working_set().size();
    vt_->send_to_working_set(k.message);
    pump(k.message.size() > 8 ? 200 : 20);
    const auto& got = vt_->answers_from_working_set();
    if (k.answer.empty()) {
      EXPECT_EQ(got.size(), answers);
      for (size_t i = from_ws; i < vt_->from_working_set().size(); ++i)
        EXPECT_EQ(vt_->from_working_set()[i].data[0], 0xFF) << "only maintenance";
    } else {
      ASSERT_EQ(got.size(), answers + 1);
      EXPECT_EQ(got.back(), k.answer);
    }
    const std::vector<Event> ev = take_events();
    if (k.opcode < 0) {
      EXPECT_TRUE(ev.empty());
    } else {
      ASSERT_EQ(ev.size(), 1u);
      EXPECT_EQ(ev[0].opcode, k.opcode);
      EXPECT_EQ(ev[0].text, k.text);
    }
  }
  EXPECT_EQ(client()->message_buffer->transmitted_command, vt_command_invalid);
}

// Nodes that announce messages to the working set and never send them
// hold what strangers may of the reception slots: the terminal's long
// message (a Change String Value by TP) still arrives whole.
TEST_F(VtClient, TheTerminalsLongMessageArrivesWhileStrangersHoldTheirReceptions) {
  ASSERT_TRUE(connect(*vt_));
  take_events();
  std::vector<std::unique_ptr<test::StalledSender>> nodes;
  for (uint8_t i = 0; i < 6; ++i) {
    test::StalledSenderSetup setup;
    setup.kind = i < 5 ? test::StalledSenderSetup::Kind::Tp : test::StalledSenderSetup::Kind::Broadcast;
    setup.address = uint8_t(0xC0 + i);
    setup.identity = 0x400u + i;
    setup.target = sa();
    nodes.push_back(std::make_unique<test::StalledSender>(0, setup));
    nodes.back()->start();
  }
  pump(300);
  for (auto& n : nodes) n->stall(0, sim::now() + 3000 * sim::kMilli);
  pump(1500);
  Bytes text{0x08, 0x22, 0x37, 100};
  for (int i = 0; i < 100; ++i) text.push_back(uint8_t('a' + i % 26));
  vt_->send_to_working_set(text);
  pump(300);
  const std::vector<Event> ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].opcode, STRING_VALUE);
  EXPECT_EQ(ev[0].text, std::string(reinterpret_cast<const char*>(text.data() + 4), 100));
  uint32_t refused = 0;
  for (auto& n : nodes) refused += n->aborts_by_reason().count(tp_cm_conn_abort_reason_no_more_sessions_supported);
  EXPECT_GT(refused, 0u) << "the strangers beyond their slots are refused";
}

TEST_F(VtClient, ASecondTerminalGetsItsOwnClientButCannotPressTheSprayersKeys) {
  test::VtSetup second;
  second.address = 0x27;
  second.function_instance = 1;
  second.identity = 0x777;
  vt2_ = std::make_unique<test::VirtualTerminal>(0, second);
  vt2_->start();
  ASSERT_TRUE(connect(*vt_));
  ASSERT_TRUE(connect(*vt2_));
  VT_client* first = client();
  VT_client* other = client_of(*vt2_);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_EQ(ISOLIB_EcuVT, first) << "the terminal in use";
  EXPECT_EQ(manager()->client_function_instance_zero, first);
  EXPECT_FALSE(vt_client_has_function_instance_conflict(first));
  EXPECT_FALSE(vt2_->with_function(0xFF).empty()) << "both are maintained";
  take_events();

  // The second terminal's operator events are answered as the protocol
  // asks, but none reaches the application.
  const Bytes key{0x00, 0x01, 0x84, 0x17, 0xB1, 0x36, 0x01, 0xFF};
  vt2_->send_to_working_set(key);
  vt2_->send_to_working_set({0x05, 0x1F, 0x37, 0xFF, 9, 0, 0, 0});
  vt2_->send_to_working_set({0x08, 0x22, 0x37, 2, 'x', 'y', 0xFF, 0xFF});
  vt2_->pointing(1, 1, 1);
  pump(30);
  EXPECT_EQ(vt2_->answers_from_working_set().size(), 4u);
  EXPECT_TRUE(take_events().empty());
  // The same key from the terminal in use does.
  vt_->send_to_working_set(key);
  pump(30);
  const auto ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].opcode, SOFTKEY_EVENT);
  EXPECT_EQ(ev[0].m.app_msg.msg.Iso_key_message.Object_ID, 0x1784);
}

TEST_F(VtClient, TwoTerminalsWithTheSameFunctionInstanceAreAConflict) {
  test::VtSetup twin;
  twin.address = 0x29;
  twin.identity = 0x999;
  vt2_ = std::make_unique<test::VirtualTerminal>(0, twin);
  vt2_->start();
  ASSERT_TRUE(connect(*vt_));
  ASSERT_TRUE(connect(*vt2_));
  EXPECT_TRUE(vt_client_has_function_instance_conflict(client()));
  EXPECT_TRUE(vt_client_has_function_instance_conflict(client_of(*vt2_)));
}

// ------------------------------------------------------------ a standard tool reads the commands

TEST_F(VtClient, TsharkDecodesTheCommandsAsEcuToVirtualTerminalMessages) {
  ASSERT_TRUE(connect(*vt_));
  show_work_mask();
  const std::string base = (test::test_scratch("vt_capture") / "bus").string();
  // The log stays attached until the board powers off: it outlives the test.
  auto* w = new canlog::Writer(base);
  canlog::attach_buses(w);
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_show_container(x, 14120, 0); }));
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_change_numeric_value(x, 1501, 0x1234); }));
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_change_active_mask_ex(x, 0, 14001); }));
  ASSERT_TRUE(run([](VT_client* x) { return vt_transmitter_change_string_value(x, 14122, "Go", 2); }));
  pump(1100);
  w->flush();
  const std::string out =
      test::tshark(base + "-can0.pcap",
                   "-d can.subdissector,isobus -Y 'isobus.pdu_format == 231' -T fields -E separator=, "
                   "-e isobus.src_addr -e isobus.dst_addr -e isobus.priority -e isobus.vt.command "
                   "-e isobus.vt.hide_show_object.action -e isobus.vt.change_numeric_value.val "
                   "-e isobus.vt.chg_active_mask.new_active_mask_object_id -e isobus.vt.change_string_value.length "
                   "-e isobus.vt.change_string_value.value -e isobus.vt.working_set_maintenance.version "
                   "-e isobus.vt.object_id");
  ASSERT_FALSE(out.empty()) << "tshark read nothing";
  // From us to the terminal at priority 7: function code, then the fields
  // tshark decodes from the command's bytes, then the object ids it names.
  const std::string head = std::to_string(kClientUs) + "," + std::to_string(vt_->address()) + ",0x00000007,";
  for (const std::string row : {"160,0,,,,,,14120",       // Hide/Show: hide
                                "168,,4660,,,,,1501",     // Change Numeric Value
                                "173,,,14001,,,,0,14001", // Change Active Mask of working set 0
                                "179,,,,2,Go,,14122",     // Change String Value
                                "255,,,,,,4,"})           // Working Set Maintenance, VT version 4
    EXPECT_NE(out.find(head + row + "\n"), std::string::npos) << head + row << "\n" << out;
}

} // namespace
