// The work modes on the booted sprayer with WORK_MODE configured and a
// terminal: the operator renames the active mode (which stores it with the
// settings in use), chooses another mode on the work-mode page and confirms
// it; the sprayer loads it and restarts on the way back to the work mask,
// and after the restart the settings and names are those of the modes. A
// mode damaged in the ring (its own checksum broken, the record's intact)
// is refused with its alarm, `diag` unchanged and no restart. A mode
// confirmed at any moment (at rest, while the configuration's file is saved
// to the file server, straight back to the work mask) comes back whole
// after the restart, every field of it; while the sprayer sprays none is
// chosen nor confirmed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CL_Alarm.h"
#include "CL_Crc.h"
#include "CL_Display.h"
#include "CL_DiagSection.h"
#include "CL_FileClient.h"
#include "CL_Ring.h"
#include "SPR_SprayingControl.h"
#include "SPR_WorkMode.h"
#include "UI_Display.h"
#include "UI_PoolObjects.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "peers/file_server.h"

namespace {

using sim::kMilli;
using sim::kSecond;

const std::string kWmFunction = "function 0x448 WORK_MODE\n";

float wm_max_pressure() {
  float v;
  std::memcpy(&v, &diag.max_pressure_f, sizeof v);
  return v;
}

std::string wm_name_of(uint8_t mode) {
  const auto* m = reinterpret_cast<const _Work_Mode_Content*>(WorkMode_active.Mode[mode].Definition);
  return std::string(m->Name, WORKMODE_NAME_LENGTH);
}

class WorkModes : public booted::BootedSprayer {
protected:
  void boot_with_modes() {
    boot(nullptr, {}, kWmFunction);
    sim::run_for(1 * kSecond);
  }
  // The work-mode page by its keys: the machine menus' second page.
  void open_page() { ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "work modes"), ""); }
  // The operator leaves the page for the work mask: an alarm shown (the
  // restart that a new mode asks for) acknowledged with its key, else the
  // page's back key held; how the last step's run stopped (Stop::Reset:
  // the sprayer restarted on the way).
  sim::Stop leave_for_work_mask() {
    sim::Stop stop = sim::Stop::TimeReached;
    for (int step = 0; step < 4 && stop != sim::Stop::Reset; ++step) {
      const vtpeer::VtModel& m = vt_->model();
      if (m.active_mask() == UI_WORK_MASK) break;
      const vtpeer::VtObject* mask = m.object(m.active_mask());
      const bool alarm = mask && mask->type == vtpeer::kAlarmMask;
      const uint16_t key = alarm ? m.soft_keys().front() : routes::detail::key_with_code(*vt_, 4);
      EXPECT_TRUE(vt_->press_key(key, alarm ? 0 : 1500 * kMilli)) << vt_->describe();
      stop = sim::run_for(2000 * kMilli);
    }
    return stop;
  }
  // The operator picks mode `index` in the list and presses OK.
  void choose_and_confirm(uint8_t index) {
    ASSERT_TRUE(vt_->enter_numeric(UI_IN_WORK_MODE, index));
    sim::run_for(1 * kSecond);
    ASSERT_TRUE(vt_->button(UI_BTN_WORK_MODE_CONFIRM, 1));
    sim::run_for(2 * kSecond);
  }
  // Back to the work mask, where the sprayer restarts; then powered again.
  void back_to_work_mask_restarts() {
    sim::Stop stop = leave_for_work_mask();
    if (stop != sim::Stop::Reset) stop = sim::run_for(5 * kSecond);
    ASSERT_EQ(stop, sim::Stop::Reset) << "restarted for the new mode";
    restart();
    sim::run_for(1 * kSecond);
  }
  // The active mode's number as the page holds it: its number variable
  // and the picture (the two-digit one only for mode 10).
  std::string page_mode_number() const {
    const auto* ptr = vt_->model().object(UI_PTR_WORK_MODE_PICTURE);
    const auto* number = vt_->model().object(UI_NV_WORK_MODE_NUMBER);
    if (!ptr || !number) return "none";
    const bool wide = ptr->value == UI_OBJ_WORK_MODE_PICTURE_TWO_DIGITS;
    if (wide != (number->value == 10u)) return "wrong picture";
    return std::to_string(number->value);
  }
  void set_max_pressure(float v) {
    in_task([v] {
      std::memcpy(&diag.max_pressure_f, &v, sizeof v);
      (void)DIAG_SaveVariable(&diag.max_pressure_f, sizeof v);
    });
  }
};

// A first start creates the ten modes from the settings; mode 1, renamed
// with a changed setting, stored; mode 2 chosen and confirmed loads the
// settings of the first start; mode 1 chosen again after the restart
// brings its name and setting back.
TEST_F(WorkModes, ACreatedEditedChosenModeBringsBackItsSettingsAfterARestart) {
  boot_with_modes();
  ASSERT_EQ(WorkMode_is_available(), 1);
  EXPECT_EQ(WorkMode_give_index(), 0);
  EXPECT_EQ(WorkMode_stored, WORKMODE_COUNT);
  EXPECT_EQ(wm_name_of(0), "WORK MODE 01   ");
  EXPECT_EQ(wm_name_of(9), "WORK MODE 10   ");
  const float first = wm_max_pressure();
  const float changed = first + 1.5f;

  open_page();
  EXPECT_EQ(vt_->model().text_of(UI_SV_WORK_MODE_NAME_10), "WORK MODE 10");
  EXPECT_EQ(page_mode_number(), "1");
  EXPECT_EQ(vt_->model().text_of(UI_OBJ_WORK_MODE_PICTURE), "1") << "shown in its picture";
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_WORK_MODE_PICTURE));
  set_max_pressure(changed);
  ASSERT_TRUE(vt_->enter_string(UI_IN_WORK_MODE_NAME, "BEANS"));
  sim::run_for(1 * kSecond);
  EXPECT_EQ(wm_name_of(0), "BEANS          ");
  EXPECT_EQ(vt_->model().text_of(UI_SV_WORK_MODE_NAME_1), "BEANS") << "the list shows the new name";

  choose_and_confirm(1);
  EXPECT_EQ(uint8_t(diag.Work_mode_index), 1);
  EXPECT_EQ(page_mode_number(), "2") << "the page holds the mode now in use";
  EXPECT_EQ(wm_max_pressure(), first) << "mode 2 holds the first start's settings";
  EXPECT_EQ(WorkMode_reset_ECU_because_of_work_mode, 1);
  back_to_work_mask_restarts();
  ASSERT_EQ(WorkMode_is_available(), 1);
  EXPECT_EQ(WorkMode_give_index(), 1);
  EXPECT_EQ(wm_max_pressure(), first);
  EXPECT_EQ(wm_name_of(0), "BEANS          ") << "the ring kept the renamed mode";

  open_page();
  choose_and_confirm(0);
  back_to_work_mask_restarts();
  EXPECT_EQ(WorkMode_give_index(), 0);
  EXPECT_EQ(uint8_t(diag.Work_mode_index), 0);
  EXPECT_EQ(wm_max_pressure(), changed);
}

// A choice not confirmed within 5 s lapses, and cancel drops it: OK then
// takes the mode in use again (its settings stay), never the dropped one.
TEST_F(WorkModes, AChoiceLapsesAfterFiveSecondsAndCancelDropsIt) {
  boot_with_modes();
  open_page();
  ASSERT_TRUE(vt_->enter_numeric(UI_IN_WORK_MODE, 3));
  sim::run_for(1 * kSecond);
  EXPECT_EQ(WorkMode_index_to_valid, 3);
  sim::run_for(5 * kSecond);
  EXPECT_EQ(WorkMode_index_to_valid, 0) << "lapsed";
  EXPECT_EQ(WorkMode_selection_timeout, 255);
  ASSERT_TRUE(vt_->enter_numeric(UI_IN_WORK_MODE, 3));
  sim::run_for(1 * kSecond);
  ASSERT_TRUE(vt_->button(UI_BTN_WORK_MODE_CANCEL, 1));
  sim::run_for(1 * kSecond);
  EXPECT_EQ(WorkMode_index_to_valid, 0) << "cancelled";
  _diag before;
  std::memcpy(&before, &diag, sizeof before);
  ASSERT_TRUE(vt_->button(UI_BTN_WORK_MODE_CONFIRM, 1));
  sim::run_for(2 * kSecond);
  EXPECT_EQ(uint8_t(diag.Work_mode_index), 0);
  EXPECT_EQ(std::memcmp(&before, &diag, sizeof before), 0) << "the mode in use, reloaded";
}

// Mode 3 damaged in the ring (a snapshot byte changed, the record's CRC
// renewed, as a flash fault or a faulty tool would leave it): after the
// restart it is counted out; chosen and confirmed, it is refused with its
// alarm, `diag` keeps every byte, nothing restarts and the stored index
// stays.
TEST_F(WorkModes, AModeWhoseStoredChecksumFailsIsRefusedWithItsAlarmAndTheSettingsStay) {
  boot_with_modes();
  ASSERT_EQ(WorkMode_is_available(), 1);
  in_task([] {
    _Work_Mode_Complete_Definition r = WorkMode_active;
    auto* m = reinterpret_cast<_Work_Mode_Content*>(r.Mode[2].Definition);
    const float wrong = 99.0f;
    std::memcpy(&m->Work_mode_definition.max_pressure_f, &wrong, sizeof wrong);
    r.Checksum_data = CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(&r), sizeof r - 2, 0);
    ASSERT_EQ(RING_AppendData(WorkMode_RingBuffer, sizeof r, reinterpret_cast<const uint8_t*>(&r)), 1);
  });
  sim::run_for(2 * kSecond);
  restart();
  sim::run_for(1 * kSecond);
  ASSERT_EQ(WorkMode_is_available(), 1);
  EXPECT_EQ(WorkMode_stored, WORKMODE_COUNT - 1) << "the damaged mode is counted out";
  EXPECT_EQ(WorkMode_mode_is_valid(2), 0);

  open_page();
  _diag before;
  std::memcpy(&before, &diag, sizeof before);
  choose_and_confirm(2);
  EXPECT_EQ(std::memcmp(&before, &diag, sizeof before), 0) << "diag unchanged";
  EXPECT_NE(wm_max_pressure(), 99.0f);
  EXPECT_EQ(ALARM_GetAlarmRequestState(WORKMODE_ALARM_DAMAGED), 1);
  EXPECT_EQ(WorkMode_reset_ECU_because_of_work_mode, 0);
  EXPECT_EQ(WorkMode_give_index(), 0);
  EXPECT_EQ(leave_for_work_mask(), sim::Stop::TimeReached);
  EXPECT_EQ(sim::run_for(3 * kSecond), sim::Stop::TimeReached) << "no restart";
  EXPECT_EQ(vt_->model().active_mask(), UI_MASK_WORK);
  restart();
  EXPECT_EQ(uint8_t(diag.Work_mode_index), 0);
  EXPECT_NE(wm_max_pressure(), 99.0f) << "nothing of the damaged mode was saved";
}

// The machine parameters mask, when it opens, writes the ten names again
// (a name changed since shows) and its values; the work-mode page shows
// its two lines (the choice and the name) through its line pointers, the
// other three empty.
TEST_F(WorkModes, TheParametersMaskWritesTheNamesAndThePageShowsItsLines) {
  boot_with_modes();
  ASSERT_EQ(WorkMode_is_available(), 1);
  in_task([] {
    const uint8_t name[] = "BEANS";
    WorkMode_rename(name, 5);
    diag.Spraying_Lha_StepsChoice = 15;
    diag.ConfigBitSet = uint8_t(diag.ConfigBitSet | 0x01u);
  });
  ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "machine menu"), "");
  sim::run_for(1 * kSecond);
  EXPECT_EQ(vt_->model().active_soft_key_mask(), UI_SKM_MENU_MACHINE) << "the opening key's menu stays";
  EXPECT_EQ(vt_->model().text_of(UI_SV_WORK_MODE_NAME_1), "BEANS") << "the list written by the parameters mask";
  EXPECT_EQ(vt_->model().object(UI_IN_RATE_STEP)->value, 2u) << "steps of 15: the third choice";
  EXPECT_EQ(vt_->model().object(UI_IN_CIRCULATION)->value, 1u);
  float performance;
  std::memcpy(&performance, &diag.max_pump_performance_f, sizeof performance);
  EXPECT_EQ(vt_->model().object(UI_NV_PUMP_PERFORMANCE)->value, uint32_t(int32_t(performance * 10.0f + 0.1f)));

  open_page();
  const auto line = [this](unsigned l) { return vt_->model().object(uint16_t(UI_PTR_WORK_MODE_LINE + l))->value; };
  EXPECT_EQ(line(0), UI_OBJ_WORK_MODE_CHOICE_LINE);
  EXPECT_EQ(line(1), UI_OBJ_WORK_MODE_NAME_LINE);
  for (unsigned l = 2; l < WORKMODE_PARAMETER_LINES; ++l) EXPECT_EQ(line(l), 0xFFFFu) << l;
  EXPECT_TRUE(vt_->model().is_shown(UI_IN_WORK_MODE));
  EXPECT_TRUE(vt_->model().is_shown(UI_IN_WORK_MODE_NAME));
}

// The fields of mode `mode`'s snapshot that `diag` does not hold: their
// names, "" when every one matches.
std::string fields_unlike_mode(const _Work_Mode_Diag& mode) {
  std::string unlike;
#define WORKMODE_COMPARE(f)                                                                                            \
  if (std::memcmp(&diag.f, &mode.f, sizeof diag.f) != 0) unlike += std::string(#f) + " ";
  WORKMODE_SNAPSHOT_FIELDS(WORKMODE_COMPARE)
#undef WORKMODE_COMPARE
  return unlike;
}

// The fields the modes hold, as `diag` has them now.
_Work_Mode_Diag snapshot_of_diag() {
  _Work_Mode_Diag m;
  std::memset(&m, 0, sizeof m);
#define WORKMODE_TAKE(f) std::memcpy(&m.f, &diag.f, sizeof m.f);
  WORKMODE_SNAPSHOT_FIELDS(WORKMODE_TAKE)
#undef WORKMODE_TAKE
  return m;
}

// The settings the operator changes in the mode in use (each saved):
// floats, a float of an array, a byte, a word, the sensors' manual state
// kept over a restart.
void change_settings(float step) {
  diag.max_pressure_f = diag.max_pressure_f + step;
  diag.MinWorkingSpeed = diag.MinWorkingSpeed + step;
  diag.Connector_1_XOffset_f = diag.Connector_1_XOffset_f + step;
  diag.Height_management_DeadZone[1] = diag.Height_management_DeadZone[1] + step;
  diag.Headland_RegValve_CtrlTime = uint8_t(diag.Headland_RegValve_CtrlTime + 1u);
  diag.Section_On_delay = uint16_t(diag.Section_On_delay + 100u);
  diag.Cond_Sensors_options[0] ^= 0x8u;
  (void)DIAG_SaveVariable(&diag.max_pressure_f, 4);
  (void)DIAG_SaveVariable(&diag.MinWorkingSpeed, 4);
  (void)DIAG_SaveVariable(&diag.Connector_1_XOffset_f, 4);
  (void)DIAG_SaveVariable(&diag.Height_management_DeadZone[1], 4);
  (void)DIAG_SaveVariable(&diag.Headland_RegValve_CtrlTime, 1);
  (void)DIAG_SaveVariable(&diag.Section_On_delay, 2);
  (void)DIAG_SaveVariable(&diag.Cond_Sensors_options[0], 4);
}

class WorkModeMoments : public WorkModes {
protected:
  void TearDown() override {
    server_.reset();
    WorkModes::TearDown();
  }
  std::unique_ptr<test::FileServer> server_;
};

// A table of moments at which the operator confirms the other mode, the
// mode in use having its settings changed first: after the restart every
// field of `diag` the modes hold is the chosen mode's. At rest; while the
// configuration's file is being saved to the file server; straight back to
// the work mask after OK. While
// the sprayer sprays the choice is refused with alarm 48 and nothing
// changes.
TEST_F(WorkModeMoments, AConfirmedModeComesBackWholeAfterTheRestartAtEveryMoment) {
  boot_with_modes();
  ASSERT_EQ(WorkMode_is_available(), 1);
  // Once to mode 2 and back: each mode then holds the settings as the
  // start-up checks left them (the modes made at the first start hold them
  // as they were read).
  for (uint8_t mode : {1, 0}) {
    open_page();
    choose_and_confirm(mode);
    back_to_work_mask_restarts();
    if (HasFatalFailure()) return;
  }
  enum class Moment { AtRest, WhileTheConfigurationIsSaved, StraightBack };
  const struct {
    Moment moment;
    const char* name;
  } moments[] = {{Moment::AtRest, "at rest"},
                 {Moment::WhileTheConfigurationIsSaved, "while the configuration is saved to the file server"},
                 {Moment::StraightBack, "straight back to the work mask"}};
  float step = 0.5f;
  for (const auto& m : moments) {
    SCOPED_TRACE(m.name);
    const uint8_t active = WorkMode_give_index(), chosen = uint8_t(1u - active);
    in_task([step] { change_settings(step); });
    step += 0.5f;
    _Work_Mode_Diag expected;
    std::memcpy(
        &expected,
        &reinterpret_cast<const _Work_Mode_Content*>(WorkMode_active.Mode[chosen].Definition)->Work_mode_definition,
        sizeof expected);
    ASSERT_NE(fields_unlike_mode(expected), "") << "the mode in use differs from the chosen one";
    if (m.moment == Moment::WhileTheConfigurationIsSaved) {
      // The file server joins: 15 s later the sprayer saves its
      // configuration there (its image built from the stored copy first).
      test::FileServerSetup setup;
      setup.root = dir_ + "/fs";
      server_ = std::make_unique<test::FileServer>(0, setup);
      server_->start();
      sim::run_for(30 * kSecond, [] { return FC_CurrentCommand == MC_SaveConfigurationFile; });
      ASSERT_EQ(FC_CurrentCommand, MC_SaveConfigurationFile);
    }
    open_page();
    ASSERT_TRUE(vt_->enter_numeric(UI_IN_WORK_MODE, chosen));
    sim::run_for(300 * kMilli);
    ASSERT_TRUE(vt_->button(UI_BTN_WORK_MODE_CONFIRM, 1));
    if (m.moment == Moment::WhileTheConfigurationIsSaved) {
      EXPECT_EQ(FC_CurrentCommand, MC_SaveConfigurationFile) << "confirmed while the file is saved";
    }
    if (m.moment != Moment::StraightBack) sim::run_for(2 * kSecond);
    back_to_work_mask_restarts();
    if (HasFatalFailure()) return;
    EXPECT_EQ(WorkMode_give_index(), chosen);
    EXPECT_EQ(uint8_t(diag.Work_mode_index), chosen);
    EXPECT_EQ(fields_unlike_mode(expected), "") << "fields not loaded";
    server_.reset();
  }

  // While spraying: the choice is refused with alarm 48 (its mask covers
  // the page); nothing loaded, no restart.
  page_keys_to(UI_SKM_WORK_SECTIONS);
  press_key(6); // the main spraying key
  sim::run_for(1 * kSecond);
  ASSERT_EQ(SPR_IntrlCtrlBool, 1) << "spraying";
  in_task([step] { change_settings(step); });
  const _Work_Mode_Diag before = snapshot_of_diag();
  const uint8_t active = WorkMode_give_index();
  open_page();
  ASSERT_TRUE(vt_->enter_numeric(UI_IN_WORK_MODE, uint8_t(1u - active)));
  sim::run_for(1 * kSecond);
  EXPECT_EQ(ALARM_GetAlarmRequestState(WORKMODE_ALARM_SPRAYING), 1);
  EXPECT_EQ(WorkMode_index_to_valid, active) << "no choice pending";
  EXPECT_EQ(WorkMode_give_index(), active);
  EXPECT_EQ(fields_unlike_mode(before), "") << "nothing loaded";
  EXPECT_EQ(leave_for_work_mask(), sim::Stop::TimeReached);
  EXPECT_EQ(sim::run_for(3 * kSecond), sim::Stop::TimeReached) << "no restart";
}

} // namespace
