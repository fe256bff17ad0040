// The process-data task on a booted bridge, against task controllers that
// speak ISO 11783-10 process data (status, commands, acknowledgements) on
// the ISOBUS: detection and supervision from claims and status, selection
// (function instance 0, preferred NAME, boot-time countdown), the
// working-set task answer, the commands on a table of process variables,
// triggers, totals, and the refusal of commands from servers that are not
// selected.
#include "bridge_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CL_PData.h"
#include "CL_Prom.h"
#include "peers/isobus_peer.h"
#include "peers/task_controller.h"

using namespace bridge_test;

namespace {

constexpr uint8_t kUs = 0x80, kTcA = 0xF7, kTcB = 0xF6, kBus = CL_BUS_ISOBUS;
constexpr uint16_t kDdiRate = 0x0001, kDdiSections = 0x00A1, kDdiTotal = 0x0074, kDdiDensity = 0x0043, kDdiWind = 384;

// The application's variables and its table.
int32_t g_rate;
uint16_t g_sections[18];
int32_t g_total;
float g_density, g_wind;
uint32_t g_events;
uint8_t g_app_slot;
uint16_t g_app_signals;

PDAT_Description g_rows[5];
_PDatStruct g_link;

void app_task() {
  for (;;) g_app_signals |= K_Event_Wait(0xFFFF, 0, K_EVENT_CLEAR_MATCH);
}

void make_table() {
  memset(g_rows, 0, sizeof g_rows);
  g_rate = 0, g_total = 0, g_density = 0, g_wind = 0, g_events = 0, g_app_signals = 0;
  memset(g_sections, 0, sizeof g_sections);
  auto row = [](PDAT_Description& r, uint16_t ddi, uint16_t lo, uint16_t hi, uint8_t cmds, uint8_t fmt, void* v,
                int32_t factor) {
    r.DD_Ident = r.Secondary_DD_Ident = ddi;
    r.LowestElementNumber = lo, r.highestElementNumber = hi;
    r.accepted_cmd = cmds;
    r.value_format = fmt;
    r.reso_number = 20;
    r.value = v;
    r.factor = factor;
    r.task_slot = &g_app_slot;
  };
  const uint8_t all = PDAT_ACCEPT_REQUEST | PDAT_ACCEPT_VALUE | PDAT_ACCEPT_TIME | PDAT_ACCEPT_CHANGE;
  row(g_rows[0], kDdiRate, PDAT_ANY_ELEMENT, 0, all, PDAT_FORMAT_S32, &g_rate, 1);
  g_rows[0].event = 0x10;
  row(g_rows[1], kDdiSections, 10, 27, PDAT_ACCEPT_REQUEST | PDAT_ACCEPT_TIME, PDAT_FORMAT_U16, g_sections, 1);
  row(g_rows[2], kDdiTotal, PDAT_ANY_ELEMENT, 0, PDAT_ACCEPT_REQUEST | PDAT_ACCEPT_VALUE, PDAT_FORMAT_S32, &g_total, 1);
  g_rows[2].ECU_Counter = 1;
  row(g_rows[3], kDdiDensity, PDAT_ANY_ELEMENT, 0, PDAT_ACCEPT_REQUEST | PDAT_ACCEPT_VALUE, PDAT_FORMAT_FLOAT,
      &g_density, 1000);
  row(g_rows[4], kDdiWind, PDAT_ANY_ELEMENT, 0, PDAT_ACCEPT_VALUE, PDAT_FORMAT_FLOAT, &g_wind, 1);
  g_link = {g_rows, 5, &g_app_slot, 0x0100, 0x0200, 0x0400, &g_events};
}

using Bytes = std::vector<uint8_t>;

Bytes pd(uint8_t cmd, uint16_t element, uint16_t ddi, int32_t v) {
  const uint32_t u = uint32_t(v);
  return {uint8_t((element & 0xF) << 4 | cmd),
          uint8_t(element >> 4),
          uint8_t(ddi),
          uint8_t(ddi >> 8),
          uint8_t(u),
          uint8_t(u >> 8),
          uint8_t(u >> 16),
          uint8_t(u >> 24)};
}
int32_t value_of(const Bytes& d) { return int32_t(d[4] | d[5] << 8 | d[6] << 16 | uint32_t(d[7]) << 24); }
uint16_t element_of(const Bytes& d) { return uint16_t(d[0] >> 4 | d[1] << 4); }
uint16_t ddi_of(const Bytes& d) { return uint16_t(d[2] | d[3] << 8); }

class ProcessData : public BridgeBoard {
protected:
  // Boots, registers the table, brings up task controllers A (function
  // instance 0) and B (instance 1) and waits until both are connected.
  void start(BootOptions o = {}) {
    make_table();
    boot_active(kUs, o);
    ISO_Application.Global_State = GLOBAL_STATE_TERMINAL_CONNECTED;
    a_ = add(kTcA, 0, 1);
    b_ = add(kTcB, 1, 2);
    in_task([] {
      K_Task_Create_Stack(100, &g_app_slot, app_task, nullptr);
      K_Task_Start(g_app_slot);
      PDAT_InitializeLink(&g_link);
    });
    run_ms(6200);
    ASSERT_EQ(PDAT_Controller[0].state, PDAT_DEVICE_CONNECTED);
    ASSERT_EQ(PDAT_Controller[1].state, PDAT_DEVICE_CONNECTED);
  }
  std::unique_ptr<test::IsobusPeer> add(uint8_t address, uint8_t instance, uint32_t identity) {
    const test::IsoName name =
        test::IsoName::make({.function = PDAT_FUNCTION_TC, .function_instance = instance, .identity = identity});
    auto p = std::make_unique<test::IsobusPeer>(kBus, name, address);
    p->claim();
    run_ms(300);
    _NAME n;
    memcpy(n._Array, name.bytes, 8);
    in_task([&] { PDAT_CheckECUClaiming(&n, address, kBus); });
    return p;
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    BridgeBoard::TearDown();
  }
  static void status(test::IsobusPeer& p, bool active) {
    p.send_frame(CL_PROCESS_DATA_PGN, 0xFF, {0xFE, 0xFF, 0xFF, 0xFF, uint8_t(active ? 1 : 0), 0, 0, 0}, 3);
  }
  // Process-data messages the peer received from us.
  static std::vector<Bytes> got(test::IsobusPeer& p, int cmd = -1) {
    std::vector<Bytes> r;
    for (const test::IsoMessage& m : p.messages)
      if (m.pgn == CL_PROCESS_DATA_PGN && m.source == kUs && (cmd < 0 || (m.data[0] & 0x0F) == cmd))
        r.push_back(m.data);
    return r;
  }
  void command(test::IsobusPeer& p, const Bytes& d) {
    p.send_frame(CL_PROCESS_DATA_PGN, kUs, d, 3);
    run_ms(50);
  }
  // Server s holds our description active (these tests have none to
  // transfer): it may set values.
  void pool_active(uint8_t s) {
    in_task([s] { device_description[s].pool_active = 1; });
  }
  std::unique_ptr<test::IsobusPeer> a_, b_;
};

TEST_F(ProcessData, SelectsInstanceZeroAnswersItsStatusAndRefusesTheOther) {
  start();
  status(*a_, false);
  status(*b_, false);
  run_ms(100);
  EXPECT_EQ(PDAT_SelectedTC, 0u);
  EXPECT_EQ(PDAT_SelectedDL, PDAT_NO_SERVER);
  EXPECT_EQ(PDAT_GetTCIdentifier(kTcA, kBus), 0u);
  EXPECT_EQ(PDAT_GetTCIdentifier(0x33, kBus), PDAT_NO_SERVER);
  // The working-set task message answers the selected server only.
  ASSERT_EQ(got(*a_, PDAT_TASK_WS_MAINTENANCE).size(), 1u);
  EXPECT_EQ(got(*a_, PDAT_TASK_WS_MAINTENANCE)[0], (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(got(*b_, PDAT_TASK_WS_MAINTENANCE).empty());

  // The one that is not selected can neither set nor read a variable.
  command(*b_, pd(PDAT_VALUE, 0, kDdiRate, 777));
  command(*b_, pd(PDAT_REQUEST_VALUE, 0, kDdiRate, 0));
  EXPECT_EQ(g_rate, 0);
  const auto refused = got(*b_, PDAT_NAK);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0], (Bytes{0x0D, 0x00, 0x01, 0x00, PDAT_ERR_COMMAND_NOT_SUPPORTED, 0xF3, 0xFF, 0xFF}));
  EXPECT_EQ(refused[1][5], 0xF2);
  EXPECT_TRUE(got(*b_, PDAT_VALUE).empty());
  // Another implement's values to all (its tank contents every second)
  // are neither taken nor answered.
  b_->send_frame(CL_PROCESS_DATA_PGN, 0xFF, pd(PDAT_VALUE, 0, kDdiRate, 555), 3);
  run_ms(50);
  EXPECT_EQ(g_rate, 0);
  EXPECT_EQ(got(*b_, PDAT_NAK).size(), 2u);

  // The selected one sets and reads it once it holds our description
  // active; the application hears of it.
  command(*a_, pd(PDAT_VALUE, 0, kDdiRate, 777));
  EXPECT_EQ(g_rate, 0) << "no description active yet";
  ASSERT_EQ(got(*a_, PDAT_NAK).size(), 1u);
  EXPECT_EQ(got(*a_, PDAT_NAK)[0][4], PDAT_ERR_COMMAND_NOT_SUPPORTED);
  pool_active(0);
  command(*a_, pd(PDAT_VALUE, 0, kDdiRate, 777));
  EXPECT_EQ(g_rate, 777);
  EXPECT_EQ(g_events & 0x10u, 0x10u);
  EXPECT_EQ(g_app_signals & 0x0400u, 0x0400u);
  command(*a_, pd(PDAT_REQUEST_VALUE, 0, kDdiRate, 0));
  ASSERT_EQ(got(*a_, PDAT_VALUE).size(), 1u);
  EXPECT_EQ(value_of(got(*a_, PDAT_VALUE)[0]), 777);
}

TEST_F(ProcessData, CommandsOnTheTable) {
  start();
  status(*a_, true);
  run_ms(100);
  pool_active(0);
  struct Case {
    const char* what;
    Bytes cmd;
    int answer;    // command of the answer, -1 none
    int32_t value; // the value answered
    uint8_t error; // the acknowledge's error codes
  };
  g_sections[17] = 42;
  const Case cases[] = {
      {"float set with its factor", pd(PDAT_VALUE, 0, kDdiDensity, 2500), -1, 0, 0},
      {"float read back", pd(PDAT_REQUEST_VALUE, 0, kDdiDensity, 0), PDAT_VALUE, 2500, 0},
      {"last element of an array", pd(PDAT_REQUEST_VALUE, 27, kDdiSections, 0), PDAT_VALUE, 42, 0},
      {"element outside the row", pd(PDAT_REQUEST_VALUE, 28, kDdiSections, 0), PDAT_NAK, 0, 1},
      {"value on a read-only row", pd(PDAT_VALUE, 10, kDdiSections, 5), PDAT_NAK, 0, 1},
      {"unknown DDI", pd(PDAT_REQUEST_VALUE, 0, 0x1234, 0), PDAT_NAK, 0, 1},
      {"distance interval", pd(PDAT_MEASURE_CMD_DISTANCE_INTERVAL, 0, kDdiRate, 10), PDAT_NAK, 0, 1},
      {"maximum threshold", pd(PDAT_MEASURE_CMD_MAXIMUM_THRESHOLD, 0, kDdiRate, 10), PDAT_NAK, 0, 1},
      {"an acknowledge is never answered", pd(PDAT_NAK, 0, kDdiRate, 0), -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a_->messages.clear();
    command(*a_, c.cmd);
    const auto answers = got(*a_);
    if (c.answer < 0) {
      EXPECT_TRUE(answers.empty());
      continue;
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][0] & 0x0F, c.answer);
    EXPECT_EQ(element_of(answers[0]), element_of(c.cmd));
    EXPECT_EQ(ddi_of(answers[0]), ddi_of(c.cmd));
    if (c.answer == PDAT_VALUE) {
      EXPECT_EQ(value_of(answers[0]), c.value);
    }
    if (c.answer == PDAT_NAK) {
      EXPECT_EQ(answers[0][4], c.error);
      EXPECT_EQ(answers[0][5], 0xF0 | (c.cmd[0] & 0x0F));
    }
  }
  EXPECT_FLOAT_EQ(g_density, 2.5f);
}

// A process-data message is eight bytes on a single frame: a frame of
// another length is dropped before any byte of it is read (the rest of its
// block holds an earlier frame's bytes), whatever it would say: a value,
// the server's version, its structure label.
TEST_F(ProcessData, FramesOfAnotherLengthAreDroppedUnread) {
  start();
  status(*a_, true);
  run_ms(100);
  pool_active(0);
  g_events = 0;
  a_->messages.clear();
  const Bytes value = pd(PDAT_VALUE, 0, kDdiRate, 777);
  const Bytes version = {PDAT_VERSION_RESPONSE, 4, 0xFF, 0x00, 0x00, 1, 18, 1};
  const Bytes structure_label = {DCM_STRUCTURE_LABEL, 1, 2, 3, 4, 5, 6, 7};
  const size_t lengths[] = {0, 1, 4, 7};
  auto cut = [](const Bytes& d, size_t n) { return Bytes(d.begin(), d.begin() + long(n)); };
  for (size_t n : lengths) {
    SCOPED_TRACE(n);
    command(*a_, cut(value, n));
    command(*a_, cut(version, n));
  }
  EXPECT_EQ(g_rate, 0);
  EXPECT_EQ(g_events, 0u) << "no value reached the application";
  EXPECT_TRUE(got(*a_, PDAT_NAK).empty()) << "nothing answered";
  EXPECT_EQ(debug().find("Ver="), std::string::npos) << "no version taken";
  // The description sequence waits for the structure label (the version
  // and the localization label each time out after 4 s; the server stays
  // present by its status).
  for (int i = 0; i < 40 && PDAT_DDState[0] != DCM_STRUCTURE_LABEL_REQUEST_SENT; ++i) {
    status(*a_, true);
    run_ms(300);
  }
  ASSERT_EQ(PDAT_DDState[0], DCM_STRUCTURE_LABEL_REQUEST_SENT);
  for (size_t n : lengths) {
    SCOPED_TRACE(n);
    command(*a_, cut(structure_label, n));
    EXPECT_EQ(PDAT_DDState[0], DCM_STRUCTURE_LABEL_REQUEST_SENT) << "no structure label taken";
  }
  // Eight bytes are taken.
  command(*a_, value);
  EXPECT_EQ(g_rate, 777);
  command(*a_, structure_label);
  run_ms(100); // the next step of the sequence
  EXPECT_NE(PDAT_DDState[0], DCM_STRUCTURE_LABEL_REQUEST_SENT);
}

// The wind of a weather station reaches the table from that station only:
// neither the selected task controller nor another node sets it.
TEST_F(ProcessData, ADeclaredSourceAloneSetsItsValue) {
  constexpr uint8_t kStation = 0x90, kStationPartner = 2;
  start();
  set_partner(kStationPartner, kStation, kBus, PARTNER_FRIEND);
  in_task([] { ASSERT_EQ(PDAT_DeclareValueSource(kDdiWind, kStationPartner), 1u); });
  status(*a_, true);
  run_ms(100);
  auto station = std::make_unique<test::IsobusPeer>(
      kBus, test::IsoName::make({.device_class = 17, .function = 137, .function_instance = 31, .identity = 3}),
      kStation);
  station->claim();
  run_ms(300);
  command(*station, pd(PDAT_VALUE, 0, kDdiWind, 7));
  EXPECT_FLOAT_EQ(g_wind, 7.0f);
  command(*a_, pd(PDAT_VALUE, 0, kDdiWind, 30));
  EXPECT_FLOAT_EQ(g_wind, 7.0f) << "the task controller is not the station";
  ASSERT_EQ(got(*a_, PDAT_NAK).size(), 1u);
  EXPECT_EQ(got(*a_, PDAT_NAK)[0][4], PDAT_ERR_NOT_SETTABLE);
  auto other = std::make_unique<test::IsobusPeer>(kBus, test::IsoName::make({.function = 137, .identity = 4}), 0x91);
  other->claim();
  run_ms(300);
  command(*other, pd(PDAT_VALUE, 0, kDdiWind, 30));
  EXPECT_FLOAT_EQ(g_wind, 7.0f);
  EXPECT_EQ(got(*other, PDAT_NAK).size(), 1u);
}

TEST_F(ProcessData, TimeIntervalsSpreadTheElementsAndSaturate) {
  start();
  status(*a_, true);
  run_ms(100);
  // 18 elements every 1000 ms: each once per interval, one or two a tick.
  command(*a_, pd(PDAT_MEASURE_CMD_TIME_INTERVAL, 10, kDdiSections, 1000));
  a_->messages.clear();
  std::vector<size_t> per_tick;
  for (int t = 0; t < 10; ++t) {
    const size_t before = got(*a_, PDAT_VALUE).size();
    run_ms(100);
    per_tick.push_back(got(*a_, PDAT_VALUE).size() - before);
  }
  std::vector<int> seen(18);
  for (const Bytes& d : got(*a_, PDAT_VALUE)) ++seen.at(element_of(d) - 10);
  for (int e = 0; e < 18; ++e) EXPECT_EQ(seen[e], 1) << "element " << e + 10;
  for (size_t n : per_tick) EXPECT_TRUE(n == 1 || n == 2) << n;

  struct Case {
    int32_t ms;
    uint32_t ticks;
  };
  // 0 stops, below a tick is one tick, 30 s saturates at 255 ticks
  // rather than wrapping to 44.
  for (const Case& c : {Case{150, 1}, Case{50, 1}, Case{0, 0}, Case{25500, 255}, Case{30000, 255}}) {
    SCOPED_TRACE(c.ms);
    command(*a_, pd(PDAT_MEASURE_CMD_TIME_INTERVAL, 0, kDdiRate, c.ms));
    EXPECT_EQ(PDAT_TimerValue[0][0] & 0xFFFFu, c.ticks);
  }
  command(*a_, pd(PDAT_MEASURE_CMD_TIME_INTERVAL, 0, kDdiRate, 0));
  run_ms(100);
  a_->messages.clear();
  run_ms(500);
  const std::vector<Bytes> values = got(*a_, PDAT_VALUE);
  EXPECT_TRUE(std::none_of(values.begin(), values.end(), [](const Bytes& d) { return ddi_of(d) == kDdiRate; }))
      << "interval 0 sends nothing";
}

TEST_F(ProcessData, ChangeThresholdSendsOnlyLargeEnoughChanges) {
  start();
  status(*a_, true);
  run_ms(100);
  g_rate = 100;
  command(*a_, pd(PDAT_MEASURE_CMD_CHANGE_THRESHOLD, 0, kDdiRate, 5));
  ASSERT_EQ(got(*a_, PDAT_VALUE).size(), 1u) << "the current value at once";
  EXPECT_EQ(value_of(got(*a_, PDAT_VALUE)[0]), 100);
  for (int32_t v : {103, 97, 94, 120}) {
    g_rate = v;
    in_task([] { PDAT_SignalThresholdCheck(); });
    run_ms(20);
  }
  // 103 and 97 stay within 5 of 100; 94 and 120 are sent.
  const auto sent = got(*a_, PDAT_VALUE);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(value_of(sent[1]), 94);
  EXPECT_EQ(value_of(sent[2]), 120);
}

TEST_F(ProcessData, TotalsCountFromTheTaskStartAndFollowTheServersValue) {
  start();
  g_total = 500; // a total that accepts set values is reset when the first task starts
  status(*a_, true);
  run_ms(100);
  EXPECT_EQ(g_total, 0);
  EXPECT_EQ(PDAT_GetCountingFlag(), 1u);
  g_total = 150;
  pool_active(0);
  command(*a_, pd(PDAT_REQUEST_VALUE, 0, kDdiTotal, 0));
  EXPECT_EQ(value_of(got(*a_, PDAT_VALUE).back()), 150);
  command(*a_, pd(PDAT_VALUE, 0, kDdiTotal, 1000));
  EXPECT_EQ(g_total, 150) << "the variable itself is not set";
  g_total = 170;
  command(*a_, pd(PDAT_REQUEST_VALUE, 0, kDdiTotal, 0));
  EXPECT_EQ(value_of(got(*a_, PDAT_VALUE).back()), 1020);

  // Task active reported again: counted once, the totals kept.
  status(*a_, true);
  run_ms(100);
  command(*a_, pd(PDAT_REQUEST_VALUE, 0, kDdiTotal, 0));
  EXPECT_EQ(value_of(got(*a_, PDAT_VALUE).back()), 1020);

  // The task stops: the application's session ends.
  g_app_signals = 0;
  status(*a_, false);
  run_ms(100);
  EXPECT_EQ(PDAT_GetCountingFlag(), 0u);
  EXPECT_EQ(g_app_signals & 0x0100u, 0x0100u);
}

TEST_F(ProcessData, ASilentServerIsLostAndTheApplicationToldToStop) {
  start();
  status(*a_, true);
  run_ms(100);
  ASSERT_EQ(PDAT_GetCountingFlag(), 1u);
  g_app_signals = 0;
  for (int i = 0; i < 4; ++i) { // A is silent for more than 6 s, B is not
    status(*b_, false);
    run_ms(1700);
  }
  EXPECT_EQ(PDAT_Controller[0].state, PDAT_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(PDAT_Controller[1].state, PDAT_DEVICE_CONNECTED);
  EXPECT_EQ(PDAT_GetCountingFlag(), 0u);
  EXPECT_NE(g_app_signals & 0x0100u, 0u);
  // A claim of the null address by a known NAME frees its entry at once.
  _NAME n = PDAT_Controller[1].ISOName;
  in_task([&] { PDAT_CheckECUClaiming(&n, 254, kBus); });
  EXPECT_EQ(PDAT_Controller[1].address, 254u);
  EXPECT_EQ(PDAT_GetTCIdentifier(kTcB, kBus), PDAT_NO_SERVER);
}

TEST_F(ProcessData, PreferredNameFromTheStoreWinsAndTheCountdownSelectsOtherwise) {
  // B (instance 1) stored as preferred: chosen on its first frame.
  const test::IsoName b = test::IsoName::make({.function = PDAT_FUNCTION_TC, .function_instance = 1, .identity = 2});
  BootOptions o;
  o.before_start = [b] { PROM_WriteNVData(PDAT_NV_PREFERRED_TC, 8, b.bytes); };
  start(o);
  status(*a_, false);
  run_ms(100);
  EXPECT_EQ(PDAT_SelectedTC, PDAT_NO_SERVER) << "A is not the preferred one";
  status(*b_, false);
  run_ms(100);
  EXPECT_EQ(PDAT_SelectedTC, 1u);
}

TEST_F(ProcessData, WithoutAnInstanceZeroServerTheBootCountdownSelects) {
  make_table();
  boot_active(kUs);
  ISO_Application.Global_State = GLOBAL_STATE_TERMINAL_CONNECTED;
  b_ = add(kTcB, 1, 2);
  run_ms(6200);
  status(*b_, false);
  run_ms(200);
  EXPECT_EQ(PDAT_SelectedTC, PDAT_NO_SERVER);
  for (int i = 0; i < 8 && PDAT_SelectedTC == PDAT_NO_SERVER; ++i) {
    status(*b_, false);
    run_ms(2000);
  }
  EXPECT_EQ(PDAT_SelectedTC, 0u);
}

} // namespace

namespace {

// The simulated task controller (its status every 2 s) and the working set
// exchange their versions once the task controller is selected.
TEST_F(ProcessData, VersionsAreExchangedWithTheSelectedTaskController) {
  make_table();
  boot_active(kUs);
  ISO_Application.Global_State = GLOBAL_STATE_TERMINAL_CONNECTED;
  test::TaskControllerSetup setup;
  setup.address = kTcA;
  test::TaskController tc(kBus, setup);
  tc.start();
  run_ms(300);
  _NAME n;
  memcpy(n._Array, test::TaskController::name_for(setup).bytes, 8);
  in_task([&] {
    PDAT_CheckECUClaiming(&n, kTcA, kBus);
    PDAT_InitializeLink(&g_link);
  });
  run_ms(9000);
  EXPECT_EQ(PDAT_SelectedTC, 0u);
  EXPECT_EQ(PDAT_ControllerVersion[0], setup.version);
  EXPECT_EQ(tc.client().version, 3);
  EXPECT_NE(debug().find("TC=0, Ver=4, Booms=1, Sections=18"), std::string::npos);
}

} // namespace
