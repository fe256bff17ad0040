// The sprayer image booted in this process with the rig's object pools and
// the simulated virtual terminal on its ISOBUS, with the runtime's
// recording hooks (which ask for the work masks once the display is ready).
// Expected: once the pool is on the terminal the display is ready, the
// global state is 5 and the work data mask with its soft-key mask is
// active on the terminal; when the terminal is switched to another mask of
// ours the display task puts the work mask back; a block message hides a
// panel of the work mask at the next toggle update; an alarm raised before the
// terminal came is shown on its level's alarm mask (source, group and
// description, audio) once the display runs, the operator acknowledges it
// with the alarm mask's key, and the work mask comes back; a terminal that
// is lost empties the display and stops the alarm display; on the
// emergency pool the page says why our pool is not shown. An alarm that an
// I/O module of the working set raises with its 0xED message is shown on
// the alarm mask of its level with the module as source; the operator's
// acknowledgement goes back to the module in an 0xED message that the bus
// log holds. Every run logs its buses to "bus.candump.log" beside the
// non-volatile folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "CL_Alarm.h"
#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_Display.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "Lib_Interface/image_boot.h"
#include "UI_Hooks_standin.h"
#include "board/can_log_host.h"
#include "peers/isobus_peer.h"
#include "peers/vt_terminal.h"
#include "vt_client.h"
#include "working_set_names.h"
#include "support/test_build.h"

namespace {

using sim::kMilli;

constexpr uint16_t kWorkMask = 14001, kWorkKeys = 602, kStartMask = 14049;
constexpr uint16_t kAlarmMaskLevel1 = 14051, kAlarmKeys = 698;
constexpr uint16_t kGroupSpr = 3801, kLowTank = 812, kSourceSprayer = 800;

// A non-volatile folder whose serial flash holds the pools of `set` ("rig", "empty").
std::string with_pools(const std::string& dir, const char* set = "rig") {
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(std::string(POOL_BUILD_DIR) + "/" + set + "/serial_flash0.bin", dir + "/serial_flash0.bin",
                             std::filesystem::copy_options::overwrite_existing);
  return dir;
}

size_t count(const std::vector<uint8_t>& commands, uint8_t function) {
  size_t n = 0;
  for (uint8_t c : commands) n += c == function;
  return n;
}

// Runs `fn` once in the process task at its next cycle.
void in_process_task(void (*fn)(void)) { UI_StandinCyclicCall = fn; }

class SprayerDisplay : public ::testing::Test {
protected:
  void TearDown() override { sim::power_off(); }
  // Boots with the rig's pools; `before_terminal` runs in the process task
  // before the terminal is switched on at 500 ms; the pool is then loaded.
  // With `until`, the run stops as soon as it holds (checked every 100 ms).
  void boot(const char* name, void (*before_terminal)(void) = nullptr, bool (*until)(const vtpeer::VtModel&) = nullptr,
            const char* pools = "rig", const test::VtSetup& setup = {}) {
    const std::string nv = with_pools(test::fresh_nv_dir(name), pools);
    test::boot_image(nv);
    bus_log_ = std::filesystem::path(nv).parent_path() / "bus";
    log_ = std::make_unique<canlog::Writer>(bus_log_.string());
    canlog::attach_buses(log_.get());
    if (before_terminal) in_process_task(before_terminal);
    vt_ = std::make_unique<test::VirtualTerminal>(0, setup);
    sim::run_until(500 * kMilli);
    vt_->start();
    // Without `until`: 31 s, or longer until the pool is loaded.
    for (sim::Nanos t = 600 * kMilli; t <= 61000 * kMilli; t += 100 * kMilli) {
      sim::run_until(t);
      if (until ? until(vt_->model()) : t >= 31000 * kMilli && vt_->model().pool_loaded()) break;
    }
    ASSERT_TRUE(vt_->model().pool_loaded()) << vt_->describe();
  }
  // The frames of the bus log so far.
  std::vector<test::LogFrame> bus_log() {
    log_->flush();
    return test::read_candump(bus_log_.string() + ".candump.log");
  }
  std::unique_ptr<canlog::Writer> log_;
  std::filesystem::path bus_log_;
  std::unique_ptr<test::VirtualTerminal> vt_;
};

TEST_F(SprayerDisplay, ShowsTheWorkMasksAndPutsThemBackWhenTheTerminalShowsAnotherMask) {
  boot("sprayer_display_masks");
  const uint32_t updates_before = UI_DisplayHooks.updates;
  sim::run_for(3000 * kMilli); // the refresh runs for at least 12 s after the pool's upload
  const auto& vt = vt_->model();
  EXPECT_EQ(ISO_Application.VT.State, DISP_STATE_READY);
  EXPECT_EQ(ISO_Application.Global_State, GLOBAL_STATE_TERMINAL_CONNECTED);
  EXPECT_EQ(vt.active_mask(), kWorkMask) << vt_->describe();
  EXPECT_EQ(vt.active_soft_key_mask(), kWorkKeys);
  EXPECT_EQ(DISP_GetDisplayMask(), kWorkMask);
  EXPECT_EQ(DISP_GetSoftkeyMask(), kWorkKeys);
  EXPECT_EQ(DISP_FirstUpdate, 1);
  EXPECT_GE(UI_DisplayHooks.first_updates, 1u);
  EXPECT_GE(UI_DisplayHooks.updates - updates_before, 10u) << "refreshed at least every 300 ms";
  EXPECT_EQ(UI_DisplayHooks.mask, kWorkMask);
  EXPECT_EQ(count(vt.commands(), 0xAD), 1u) << "the work mask asked once";
  EXPECT_EQ(ALARM_ExternalAlarmEnabled, 1) << "a real mask is shown";

  // Something else switches the terminal to the start-up mask: the display
  // task sees it in the terminal's answer and puts the work mask back at
  // its next refresh, once four VT Status have come since it asked for its
  // own mask (the first page follows the pool's upload, whose end moves
  // with the pool's size).
  for (int step = 0; step < 50 && DISP_VTStatusAge <= 3u; ++step) sim::run_for(100 * kMilli);
  ASSERT_GT(DISP_VTStatusAge, 3u);
  in_process_task([] { (void)VT_ChangeActiveMask(0xFFFFu, kStartMask); });
  sim::run_for(2000 * kMilli);
  EXPECT_EQ(vt.active_mask(), kWorkMask) << vt_->describe();
  const auto changes = vt_->with_function(0xAD);
  ASSERT_EQ(changes.size(), 3u) << "the other mask, then ours once more";
  EXPECT_EQ(changes[1].data[3] | changes[1].data[4] << 8, kStartMask);
  EXPECT_EQ(changes[2].data[3] | changes[2].data[4] << 8, kWorkMask);
  EXPECT_LT((changes[2].at - changes[1].at) / kMilli, 400u) << "put back at the next refresh";
  EXPECT_EQ(DISP_GetDisplayMask(), kWorkMask) << "our mask in force did not change";
  EXPECT_EQ(DISP_MaskDefaultCounter, -1) << "the terminal shows our mask";

  // A block group toggles the work mask's "Ready" panel: a block message
  // asks to hide the shown block, the application's toggle update hides it
  // on the terminal and is told.
  static const uint16_t panel[1] = {14120};
  static uint8_t panel_state[1] = {DISP_BLOCK_SHOWN};
  static uint8_t group;
  in_process_task([] {
    group = DISP_DefineBlockGroup(2, 1, panel, panel_state, nullptr);
    (void)DISP_ComposeBlockMessage(group, 1, 2, 0, DISP_BLOCK_HIDE_REQUESTED, 0, 0, 0, 0, 0, 0);
  });
  sim::run_for(300 * kMilli);
  ASSERT_NE(group, 0);
  EXPECT_EQ(panel_state[0], DISP_BLOCK_HIDE_REQUESTED);
  EXPECT_TRUE(vt.is_shown(14122));
  in_process_task([] { DISP_UpdateToggleBlockList(group); });
  sim::run_for(300 * kMilli);
  EXPECT_EQ(panel_state[0], DISP_BLOCK_HIDDEN);
  EXPECT_FALSE(vt.is_shown(14122)) << "the panel's text went with it";
  EXPECT_EQ(UI_DisplayHooks.toggles, 1u);
  EXPECT_EQ(UI_DisplayHooks.toggle_object, 14120);
  EXPECT_EQ(UI_DisplayHooks.toggle_state, DISP_BLOCK_HIDDEN);
}

TEST_F(SprayerDisplay, AnAlarmRaisedBeforeTheTerminalIsShownThenAcknowledgedAndTheWorkMaskReturns) {
  boot(
      "sprayer_display_alarm",
      [] {
        const uint8_t i = ALARM_DefineLocalAlarmWithLogString(kGroupSpr, kLowTank, 1, "1-SPR-Low tank content.");
        (void)ALARM_SetAlarmRequestState(i, 1);
      },
      [](const vtpeer::VtModel& m) { return m.active_mask() == kAlarmMaskLevel1; });
  sim::run_for(500 * kMilli);
  const auto& vt = vt_->model();
  ASSERT_EQ(ALARM_Parameters.LocalAlarmsNumber, 1);
  EXPECT_EQ(DISP_FirstUpdate, 1) << "shown once the display runs";
  EXPECT_EQ(vt.active_mask(), kAlarmMaskLevel1) << vt_->describe();
  EXPECT_EQ(vt.active_soft_key_mask(), kAlarmKeys);
  EXPECT_TRUE(vt.is_shown(kSourceSprayer)) << "the alarm's source";
  EXPECT_TRUE(vt.is_shown(kGroupSpr)) << "the group through the mask's pointer";
  EXPECT_TRUE(vt.is_shown(kLowTank)) << "the description through the mask's pointer";
  ASSERT_GE(vt.last_audio().size(), 3u);
  EXPECT_EQ(vt.last_audio()[0], 3u) << "three beeps";
  EXPECT_EQ(vt.last_audio()[1] | vt.last_audio()[2] << 8, 400) << "of 400 Hz";
  EXPECT_EQ(ALARM_StateTable[1].current_state, ALARM_MASK_IS_ACTIVE_TEMPORARY_ON) << "the terminal took the mask";
  EXPECT_EQ(DISP_GetDisplayMask(), kWorkMask) << "the alarm mask is not our mask in force";

  // The operator acknowledges with the alarm mask's key (key code 0).
  UI_HookTraceCount = 0;
  ASSERT_TRUE(vt_->press_soft_key(0));
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(ALARM_StateTable[1].current_state, ALARM_MASK_IS_ACKNOWLEDGED);
  EXPECT_EQ(ALARM_MaskID, 0xFFFFu);
  EXPECT_EQ(vt.active_mask(), kWorkMask) << vt_->describe();
  EXPECT_EQ(vt.active_soft_key_mask(), kWorkKeys);
  bool acked = false;
  for (uint16_t i = 0; i < UI_HookTraceCount && i < UI_HOOK_TRACE_SIZE; ++i)
    acked = acked || (UI_HookTrace[i].hook == UI_HOOK_ALARM_ACK && UI_HookTrace[i].arg == 1u);
  EXPECT_TRUE(acked) << "the application is told which alarm was acknowledged";

  // The terminal is lost: the display empties and the alarm display stops.
  vt_->vanish();
  sim::run_for(5000 * kMilli);
  EXPECT_EQ(ISO_Application.VT.State, DISP_STATE_EMPTY);
  EXPECT_EQ(DISP_GetDisplayMask(), 0xFFFFu);
  EXPECT_EQ(ALARM_ExternalAlarmEnabled, 0);
  EXPECT_EQ(ALARM_StateTable[1].current_state, ALARM_IDLE);
}

// Runs for `ms` with the module's working-set maintenance every second, so
// that it stays connected.
void run_with_maintenance(test::IsobusPeer& module, int ms) {
  for (int t = 0; t < ms; t += 500) {
    if (t % 1000 == 0) module.send_frame(0xE700, 0x87, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
    sim::run_for(500 * kMilli);
  }
}

TEST_F(SprayerDisplay, AModulesAlarmIsShownAndTheOperatorsAcknowledgementGoesBackToTheModule) {
  boot("sprayer_display_member_alarm", nullptr, [](const vtpeer::VtModel& m) { return m.active_mask() == kWorkMask; });
  const auto& vt = vt_->model();
  ASSERT_EQ(vt.active_mask(), kWorkMask) << vt_->describe();
  test::IsobusPeer module(1, test::module_name(1), 0x90);
  module.claim();
  run_with_maintenance(module, 2000);
  const uint8_t sa = ISO_Application.SA_Value;
  ASSERT_EQ(ALARM_ExternalAlarmEnabled, 1);
  const uint8_t locals = ALARM_Parameters.LocalAlarmsNumber;

  // Its alarm 4, level 1, raised: group and description objects of the pool.
  const std::vector<uint8_t> raised = {0xED,         0x50, 4, 0xFF, kGroupSpr & 0xFF, kGroupSpr >> 8, kLowTank & 0xFF,
                                       kLowTank >> 8};
  module.send_frame(0xEF00, sa, raised, 7);
  run_with_maintenance(module, 1000);
  ASSERT_EQ(ALARM_Parameters.GlobalAlarmsNumber, locals + 1) << "one external alarm";
  const uint8_t index = uint8_t(locals + 1);
  EXPECT_EQ(ALARM_Parameters.Definition[index].Instance, 1);
  EXPECT_EQ(ALARM_Parameters.Definition[index].Identifier, 4);
  EXPECT_EQ(vt.active_mask(), kAlarmMaskLevel1) << vt_->describe();
  EXPECT_EQ(vt.active_soft_key_mask(), kAlarmKeys);
  EXPECT_TRUE(vt.is_shown(kSourceSprayer)) << "the module's source object";
  EXPECT_TRUE(vt.is_shown(kGroupSpr));
  EXPECT_TRUE(vt.is_shown(kLowTank));
  EXPECT_EQ(ALARM_StateTable[index].current_state, ALARM_MASK_IS_ACTIVE_TEMPORARY_ON);

  // The operator acknowledges it on the terminal.
  ASSERT_TRUE(vt_->press_soft_key(0));
  run_with_maintenance(module, 1500);
  EXPECT_EQ(ALARM_StateTable[index].current_state, ALARM_MASK_IS_ACKNOWLEDGED);
  EXPECT_EQ(vt.active_mask(), kWorkMask) << vt_->describe();

  // The bus log holds the module's alarm and, after it, our acknowledgement
  // to the module on its bus: PROPRIETARY A, priority 7, byte 1 with the
  // acknowledgement and request bits and the level.
  char alarm_id[9], ack_id[9];
  std::snprintf(alarm_id, sizeof alarm_id, "%08X", 0x1CEF0000u | sa << 8 | 0x90u);
  std::snprintf(ack_id, sizeof ack_id, "%08X", 0x1CEF9000u | uint32_t(sa));
  int alarm_at = -1, acks = 0;
  double alarm_t = 0, ack_t = 0;
  const auto frames = bus_log();
  for (size_t i = 0; i < frames.size(); ++i) {
    const test::LogFrame& f = frames[i];
    char id[9];
    std::snprintf(id, sizeof id, "%08X", f.id);
    if (f.bus == 1 && id == std::string(alarm_id) && f.data == "ED5004FFD90E2C03") {
      alarm_at = int(i);
      alarm_t = f.t;
    }
    if (id == std::string(ack_id) && f.data.substr(0, 2) == "ED") {
      ++acks;
      ack_t = f.t;
      EXPECT_EQ(f.bus, 1) << "on the module's bus";
      EXPECT_EQ(f.data, "EDD004FFD90E2C03");
    }
  }
  ASSERT_GE(alarm_at, 0) << "the module's alarm on the bus log";
  EXPECT_EQ(acks, 1) << "one acknowledgement to the module";
  EXPECT_GT(ack_t, alarm_t);
  bool module_got_it = false;
  for (const auto& m : module.of_pgn(0xEF00))
    module_got_it = module_got_it || (m.source == sa && m.data.size() == 8 && m.data[0] == 0xED && m.data[1] == 0xD0);
  EXPECT_TRUE(module_got_it) << "the module received the acknowledgement";
}

// The emergency pool's pages say why our pool is not shown: a terminal
// with too few soft keys, or a serial flash without our pool (the labels of
// the pool wanted and found, and the moving disk).
TEST_F(SprayerDisplay, TheEmergencyPageSaysWhyThePoolIsNotShown) {
  test::VtSetup few_keys;
  few_keys.properties.virtual_keys = 8;
  boot("sprayer_display_emergency_keys", nullptr, nullptr, "rig", few_keys);
  {
    const auto& vt = vt_->model();
    EXPECT_EQ(vt.active_mask(), 1u) << vt_->describe();
    EXPECT_TRUE(vt.is_shown(902)) << "terminal not suitable";
    EXPECT_TRUE(vt.is_shown(903)) << "for its soft keys";
    EXPECT_FALSE(vt.is_shown(904)) << "its colours are enough";
    EXPECT_EQ(vt.object(14000)->value, 8u);
    EXPECT_FALSE(vt.is_shown(900));
    EXPECT_LT(ISO_Application.VT.State, DISP_STATE_READY) << "no application display on the emergency pool";
  }
  sim::power_off();

  boot("sprayer_display_emergency_empty", nullptr, nullptr, "empty");
  const auto& vt = vt_->model();
  EXPECT_EQ(ISO_Application.VT.Properties.UseEmergencyOP & 0x01u, 0x01u);
  EXPECT_TRUE(vt.is_shown(900)) << vt_->describe();
  EXPECT_TRUE(vt.is_shown(901)) << "pool not available";
  EXPECT_FALSE(vt.is_shown(902));
  EXPECT_EQ(vt.text_of(13501), std::string(POOL_VERSION_LABEL)) << "the pool this software wants";
  // The disk moves on each refresh and comes back to its place.
  std::vector<std::pair<int, int>> places;
  for (int i = 0; i < 12; ++i) {
    sim::run_for(300 * kMilli);
    for (const auto& c : vt.object(901)->children)
      if (c.id == 915) places.emplace_back(c.x, c.y);
  }
  ASSERT_EQ(places.size(), 12u);
  std::set<std::pair<int, int>> distinct(places.begin(), places.end());
  EXPECT_GE(distinct.size(), 5u) << "it moves";
  EXPECT_LE(distinct.size(), 6u) << "through six places";
}

} // namespace
