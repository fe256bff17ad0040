// The work modes on the booted sprayer with WORK_MODE configured and a
// terminal: the operator renames the active mode (which stores it with the
// settings in use), chooses another mode on the work-mode page and confirms
// it; the sprayer loads it and restarts on the way back to the work mask,
// and after the restart the settings and names are those of the modes. A
// mode damaged in the ring (its own checksum broken, the record's intact)
// is refused with its alarm, `diag` unchanged and no restart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CL_Alarm.h"
#include "CL_Crc.h"
#include "CL_Display.h"
#include "CL_DiagSection.h"
#include "CL_Ring.h"
#include "SPR_WorkMode.h"
#include "UI_Display.h"
#include "UI_PoolObjects.h"
#include "booted_sprayer.h"
#include "operator_routes.h"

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

} // namespace
