// The booted sprayer with a terminal on its bus (and, with `with_plant_` set
// before boot(), the simulated sprayer on its pins), seeded with the
// checked-in machine (changed by a test), for the application's tests: code
// that must run in an application task runs in the spraying task through
// the cycle stand-in's job hook (in_task). boot() is seed() (the machine
// into a fresh non-volatile folder), start_image() and power_on() (the
// terminal, then the wait until the sprayer is up); a test that needs a
// step between them calls them itself. A fixture whose peers must keep
// talking while the sprayer starts runs them in run_to(), and one that waits
// for more than the display and the application says so in started().
// With `produced_board_` the board has its parameter blocks with the
// converter calibration, so that the analog inputs read the plant's signals.
// write_screen() draws the terminal's screen into a PNG. The sprayer's
// debug output is kept (sprayer_log()); page_findings() tells what does not
// read right on the page the terminal shows and what went wrong behind it
// (support/page_check.h).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "Lib_Interface/image_boot.h"
#include "SPR_Nozzles.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "UI_PoolNames.h"
#include "UI_PoolObjects.h"
#include "Units.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "connector.h"
#include "machine_description.h"
#include "mcu/gpio_model.h"
#include "nv_images.h"
#include "parameter_images.h"
#include "peers/vt_screen.h"
#include "peers/vt_terminal.h"
#include "plant_block.h"
#include "plant_host.h"
#include "support/page_check.h"
#include "support/processes.h"
#include "support/sprayer_machine.h"
#include "support/spraying_task_job.h"
#include "support/task_runner.h"
#include "plant_view.h"
#include "support/test_build.h"

namespace booted {

inline std::string sprayer_text() { return test::sprayer_alone_text(); }

// A seed's nozzle tables as the factory leaves them, with their checksum,
// so that the start keeps them (the checksum is taken of the global record:
// the seed stands in it for a moment, before the image runs).
inline void factory_nozzle_tables(_diag& d) {
  for (uint8_t t = 0; t < NOZZLE_TYPES; ++t) d.User_Nozzle_coef_uli[t] = Standard_Nozzle_coef[t] / 100u;
  for (uint8_t u = 0; u < MAX_USER_NOZZLE; ++u) {
    d.User_Second_Point_coef[u] = 0;
    d.User_Second_Point_Press_f[u] = 100.0f;
    d.Pressure_ref_Nozzle_no_ISO[u] = 3.0f;
  }
  d.Calibrated_FirstPoint_Nozzles = d.Calibrated_SecondPoint_Nozzles = 0;
  static _diag kept;
  kept = diag;
  diag = d;
  d.UserNozzleChecksum = ComputeNozzlesChecksum();
  diag = kept;
}

// Draws what the terminal shows now and writes it as a PNG at `path`.
inline vtpeer::Screen write_screen(const vtpeer::VtModel& m, const std::string& path) {
  const vtpeer::Screen screen = vtpeer::render_screen(m, m.properties());
  EXPECT_TRUE(vtpeer::write_png(screen, path)) << path;
  std::ifstream in(path, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG") << path;
  return screen;
}

// Runs `fn` once in the spraying task (its 100 ms step, resource 20 held),
// at most `max` of virtual time: false when the task did not run it.
inline bool run_in_spraying_task(std::function<void()> fn, sim::Nanos max = 300 * sim::kMilli) {
  return test::run_in_task(SPR_StandinRunInTask, std::move(fn), max);
}

class BootedSprayer : public ::testing::Test {
protected:
  BootedSprayer() { plant_scenario_.speed(0, 0).speed(1 * sim::kSecond, 7.2); }
  void TearDown() override {
    vt_.reset();
    if (plant::attached()) plant::detach();
    sim::power_off();
    if (debug_) std::fclose(debug_);
    debug_ = nullptr;
    std::free(debug_text_);
    debug_text_ = nullptr;
  }
  // Seeds the machine (text_, else the checked-in one; `extra` adds lines),
  // its record changed by `change`, beside the rig's pools into a fresh
  // non-volatile folder dir_; machine_ and block_ hold what it seeded.
  void seed(const std::function<void(_diag&)>& change = nullptr, const std::string& extra = "") {
    dir_ = test::fresh_nv_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::filesystem::copy_file(std::string(POOL_BUILD_DIR) + "/rig/serial_flash0.bin", dir_ + "/serial_flash0.bin",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string text = (text_.empty() ? sprayer_text() : text_) + extra;
    std::string error;
    machine_ = _diag{};
    ASSERT_TRUE(machine::parse(text, machine_, &error)) << error;
    ASSERT_TRUE(machine::parse_plant_block(text, block_, &error)) << error;
    if (change) change(machine_);
    ASSERT_TRUE(machine::write_into(dir_, machine_, &error)) << error;
    if (produced_board_) {
      ASSERT_TRUE(machine::write_parameter_blocks_into(dir_, &error)) << error;
    }
  }
  // Boots the image on dir_, the simulated sprayer on its pins with
  // `with_plant_` (plant_scenario_ drives it).
  void start_image() {
    test::boot_image(dir_, 0, nullptr, debug_out());
    if (with_plant_) {
      std::string error;
      ASSERT_TRUE(plant::attach(machine::plant_view(machine_), block_, plant_scenario_, plant_options_, &error))
          << error;
    }
  }
  // Seeds, boots and waits with the terminal until the sprayer is up.
  void boot(const std::function<void(_diag&)>& change = nullptr, const test::VtSetup& setup = {},
            const std::string& extra = "") {
    seed(change, extra);
    if (HasFatalFailure()) return;
    start_image();
    if (HasFatalFailure()) return;
    power_on(setup);
  }
  // Power cycle: the same image boots again on what it stored.
  void restart(const test::VtSetup& setup = {}) {
    vt_.reset();
    sim::power_off();
    test::boot_image(dir_, 0, nullptr, debug_out());
    power_on(setup);
  }
  // What the sprayer has written to its debug output since the test began
  // (over restarts).
  std::string sprayer_log() {
    if (!debug_) return std::string();
    std::fflush(debug_);
    return std::string(debug_text_, debug_size_);
  }
  // What does not read right on the page the terminal shows now, and the
  // terminal's error answers and the sprayer's lines of a memory pool, the
  // fault queue or the heap run out so far (test::check_page); each shown
  // value that has a unit label in the units engine with one beside it.
  std::string page_findings(test::PageCheck check = {}) {
    if (!vt_) return "no terminal\n";
    return test::check_page(*vt_, sprayer_log(), page_defaults(std::move(check)));
  }
  // `check` with what every page stacks on purpose and the units engine's
  // unit labels.
  static test::PageCheck page_defaults(test::PageCheck check) {
    // What the pool stacks on purpose: a box and its text (the "Ready" box
    // 14120, the task-controller mark 935), the section strip's layers
    // (11700: frame, state and condition of each section), the spraying
    // area's frame, separators and overlays over its pictures. The work
    // mask's target rate entry 1800 is captioned by the external rate's
    // block only while a task controller sets the rate. The combinations'
    // diagram stacks its rectangles, markers and window on its frame.
    check.layered.insert({14120, 935, 11700, UI_OBJ_SPRAYING_AREA, UI_OBJ_DIAGRAM});
    // The flaps' grid cell: each flap's bar graph inside its frame.
    check.layered.insert(11165);
    // The filling page's cleaning and transfer windows: a box and its lines.
    check.layered.insert({UI_OBJ_CLEANING_WINDOW, UI_OBJ_TRANSFER_WINDOW});
    // The fans' preset box: its frames around the preset's name.
    check.layered.insert(UI_OBJ_FAN_PRESET_BOX);
    check.uncaptioned.insert(1800);
    // The machine's geometry drawing (1349) and its category pictures stack
    // their parts; the offsets in it stand under their captions.
    check.uncaptioned.insert({1787, 1890});
    check.layered.insert({1349, 9747, 9748, 9749, 9750, 9751, 9798});
    uint16_t field = 0;
    for (unsigned i = 0; uint16_t label = unitsLabelAt(i, &field); ++i) check.units[field].insert(label);
    return check;
  }
  // The terminal starts; waits (at most `limit` after its start) until the
  // sprayer is up.
  void power_on(const test::VtSetup& setup = {}, sim::Nanos limit = 60000 * sim::kMilli) {
    start_terminal(setup, limit);
    ASSERT_GE(DISP_GetDisplayState(), 3) << vt_->describe();
    ASSERT_NE(SPR_Slot, 255);
    // The display is up while the last of the pool may still be on its way:
    // the first page follows the start page once the terminal has it all.
    for (int step = 0; step < 50 && vt_->model().active_mask() == UI_MASK_START; ++step)
      (void)run_to(sim::now() + 100 * sim::kMilli);
  }
  // The terminal on bus 0, started 500 ms from now; then runs in 100 ms
  // steps (run_to) until started() or `limit` after the terminal's start. Returns how
  // the last run stopped: Stop::Reset when the board was reset on the way
  // (a power cut), else Stop::TimeReached.
  sim::Stop start_terminal(const test::VtSetup& setup = {}, sim::Nanos limit = 60000 * sim::kMilli) {
    vt_ = std::make_unique<test::VirtualTerminal>(0, setup);
    sim::Stop stop = sim::run_until(sim::now() + 500 * sim::kMilli);
    if (stop == sim::Stop::Reset) return stop;
    vt_->start();
    const sim::Nanos t0 = sim::now();
    int step = 0;
    for (sim::Nanos t = t0 + 100 * sim::kMilli; t <= t0 + limit; t += 100 * sim::kMilli) {
      stop = run_to(t);
      if (stop == sim::Stop::Reset || started()) break;
      waiting(++step);
    }
    return stop;
  }
  // The simulation runs to `t` (while the sprayer starts).
  virtual sim::Stop run_to(sim::Nanos t) { return sim::run_until(t); }
  // The sprayer is up: its display runs, the application has started and
  // the terminal has left the start-up page (the display initialisation
  // has sent its layout and asked for the first page).
  virtual bool started() {
    return DISP_GetDisplayState() >= 3 && ISO_Application.Global_State >= 5 && vt_ &&
           vt_->model().active_mask() != UI_MASK_START;
  }
  // Called after the `step`-th 100 ms step that found it not started yet.
  virtual void waiting(int step) { (void)step; }
  // The operator presses the soft key at `position` (1 at the top) of the
  // soft key mask the terminal shows, held for `hold`; the screen settles.
  void press_key(size_t position, sim::Nanos hold = 0) {
    ASSERT_TRUE(vt_->press_soft_key(position - 1u, hold)) << vt_->describe();
    sim::run_for(700 * sim::kMilli);
  }
  // The navigation key (the tenth) turns the work keys until `mask` shows.
  void page_keys_to(uint16_t mask) {
    for (int i = 0; i < 10 && vt_->model().active_soft_key_mask() != mask; ++i) press_key(10);
    ASSERT_EQ(vt_->model().active_soft_key_mask(), mask) << vt_->describe();
  }
  // The next boot seeds the options machine (test::options_alone_text: the
  // pages of its options offered), its sensors on the simulated sprayer,
  // which stands.
  void with_options_machine() {
    text_ = test::options_alone_text();
    with_plant_ = produced_board_ = true;
    plant_scenario_ = plant::Scenario{};
    plant_scenario_.speed(0, 0);
  }
  // The operator acknowledges the alarms the terminal shows (each with the
  // first key of its alarm mask) once those of the start (`settle`) came.
  void acknowledge_alarms(sim::Nanos settle = 3000 * sim::kMilli) {
    sim::run_for(settle);
    for (int i = 0; i < 8; ++i) {
      const vtpeer::VtModel& m = vt_->model();
      const vtpeer::VtObject* mask = m.object(m.active_mask());
      if (!mask || mask->type != vtpeer::kAlarmMask || m.soft_keys().empty()) return;
      ASSERT_TRUE(vt_->press_key(m.soft_keys().front())) << vt_->describe();
      sim::run_for(700 * sim::kMilli);
    }
  }
  // The operator touches a button the page shows (pressed, released).
  void touch(uint16_t id) {
    ASSERT_TRUE(vt_->model().is_shown(id)) << id << "\n" << vt_->describe();
    ASSERT_TRUE(vt_->button(id, 1)) << id;
    ASSERT_TRUE(vt_->button(id, 0)) << id;
    sim::run_for(700 * sim::kMilli);
  }
  // Runs `fn` once in the spraying task.
  void in_task(std::function<void()> fn) {
    ASSERT_TRUE(run_in_spraying_task(std::move(fn))) << "the spraying task did not run the job";
  }
  // A soft-key message as the operator interface builds it (mask `mask`'s
  // key `code`, `event`, hydraulic function `function`, no alarm hidden),
  // taken from the message pool: in a task; nullptr (the test fails) when
  // the pool is empty.
  static CMXBlock* key_message(uint16_t mask, uint8_t code, uint8_t event, uint16_t function = 0) {
    CMXBlock* b = nullptr;
    EXPECT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0u) << "no free message block";
    if (!b) return nullptr;
    memset(b->data, 0, CL_MSG_SIZE);
    b->app_msg.msg_type = APPLICATION_MESSAGE;
    b->app_msg.app_opcode = SOFTKEY_EVENT;
    _Iso_key_message& k = b->app_msg.msg.Iso_key_message;
    k.mask_Object_ID = mask;
    k.key_code = code;
    k.event = event;
    k.HydId = function;
    k.alarm_hidden_index = 255;
    return b;
  }
  // Posts a key message to the task of mailbox `mailbox` (in a task).
  static void post_key(uint8_t mailbox, uint16_t mask, uint8_t code, uint8_t event, uint16_t function = 0) {
    if (CMXBlock* b = key_message(mask, code, event, function)) {
      EXPECT_EQ(K_I_Mesg_Send_Common(mailbox, 0, b, 0), K_OK);
    }
  }
  // An operator key of the work mask, as the terminal's soft key reaches
  // the spraying task (in a task).
  static void work_key(uint8_t code, uint8_t event) { post_key(SPR_MAILBOX, 601, code, event); }
  // Drives input channel `ch` to the level the hardware layer reads as `on`
  // for function `fn`.
  void set_input(uint8_t ch, uint16_t fn, bool on) {
    const uint32_t code = HW_InputPinCode(ch, e_connector_func_di);
    const unsigned port = (code >> 4) & 0xFu, pin = code & 0xFu;
    for (int level : {0, 1}) {
      mcu::gpio_drive(port, pin, level);
      sim::run_for(100 * sim::kMilli);
      if ((HW_GetStaticState(fn) != 0) == on) return;
    }
    FAIL() << "input channel " << int(ch) << " does not read " << on;
  }
  // The terminal commands of one function code received since `from`.
  std::vector<std::vector<uint8_t>> commands(uint8_t function, size_t from = 0) const {
    std::vector<std::vector<uint8_t>> v;
    const auto& all = vt_->from_working_set();
    for (size_t i = from; i < all.size(); ++i)
      if (!all[i].data.empty() && all[i].data[0] == function) v.push_back(all[i].data);
    return v;
  }
  // The sprayer's debug output, kept in memory over the test's boots.
  std::FILE* debug_out() {
    if (!debug_) debug_ = open_memstream(&debug_text_, &debug_size_);
    return debug_;
  }
  std::FILE* debug_ = nullptr;
  char* debug_text_ = nullptr;
  size_t debug_size_ = 0;
  std::string text_; // the machine's text; empty: the checked-in machine
  bool with_plant_ = false;
  bool produced_board_ = false;    // the board's parameter blocks seeded too
  plant::Scenario plant_scenario_; // standing, then 7.2 km/h from 1 s on
  plant::Options plant_options_;
  _diag machine_{}; // the record seed() wrote
  machine::PlantBlock block_;
  std::string dir_;
  std::unique_ptr<test::VirtualTerminal> vt_;
};

} // namespace booted
