// The arm calibration pages' operations in the AUTO_FOLDING task of the
// booted sprayer with the boom plant on its pins: the pages opened by
// their menu keys, their soft keys pressed and their entries typed at the
// terminal.
// On the arm-angle page the operator steps through the arm selections,
// teaches both arms' unfolded point from the plant's sensors, and sets one
// window for both arms; the page's fold-out keys fall back on the
// symmetric fold-out function. On the arm-height page the selection key
// steps through the allowed arm combinations, the up key moves the
// selected arms, and the calibration heights go to the selected arms only.
// The terminal shows the selected arms' angle readings and a labelled
// column for each fitted height sensor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Auto_Folding_ArmPages.h"
#include "Auto_Folding_Sensors.h"
#include "Auto_Folding_Task.h"
#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "SPR_Messages.h"
#include "UI_Diag.h"
#include "UI_Functions.h"
#include "UI_Process.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"
#include "boom_machine.h"
#include "operator_routes.h"

namespace arm_pages {

using sim::kMilli;

constexpr uint16_t kAnglePage = 14014, kHeightPage = 14016;
constexpr uint16_t kAngleKeys = 656, kHeightKeys = 661, kSettingsKeys = 662;
constexpr uint8_t kAlarmFunctionNotDefined = 68;
constexpr uint16_t kBoomUpLeft = 265, kBoomUpRight = 267;
constexpr uint16_t kAngleLeftValue = 10345, kAngleRightValue = 10346;
constexpr uint16_t kHeightLeftValue = 10360, kHeightMiddleValue = 10275, kHeightRightValue = 10276, kUnitTitle = 12900;
const char kAutoFolding[] = "function 0x443 AUTO_FOLDING\n";
// The fold functions common to both arms only.
const char kSymmetricFold[] = R"(
function 0x035 UI_FLAP_IN_INNER  port1=out:3
function 0x036 UI_FLAP_OUT_INNER port1=out:4
)";

uint16_t point_word(unsigned field_offset, unsigned index, unsigned word) {
  uint16_t v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(&diag) + field_offset + 4u * index + 2u * word, 2);
  return v;
}
uint16_t angle_value(unsigned i) { return point_word(offsetof(_diag, ArmAngleSensor_point), i, 0); }
uint16_t angle_options(unsigned i) { return point_word(offsetof(_diag, ArmAngleSensor_point), i, 1); }

class ArmPages : public boom_machine::BoomBooted {
protected:
  void boot_pages(const std::string& lines, const std::function<void(_diag&)>& change = nullptr,
                  std::initializer_list<const char*> dropped = {}) {
    boot_boom(
        boom_machine::text(std::string(kAutoFolding) + lines, dropped), change ? change : [](_diag&) {});
  }
  // The arm-angle page by its key on the automatic folding settings (the
  // route's last key puts the task in its settings view).
  void open_angle_page() { ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "arm angle"), ""); }
  // The arm-height page by its key on the automatic folding settings.
  void open_height_page() {
    ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "auto folding settings"), "");
    ASSERT_TRUE(routes::act(*vt_, routes::press(routes::key(kSettingsKeys, 14)))) << vt_->refusals().back();
    for (int i = 0; i < 20 && vt_->model().active_mask() != kHeightPage; ++i) sim::run_for(100 * kMilli);
    ASSERT_EQ(vt_->model().active_mask(), kHeightPage) << vt_->describe();
  }
  // The key of key code `code` on the soft key mask `mask` the terminal
  // shows, pressed and released (held for `hold`).
  void press(uint16_t mask, uint8_t code, sim::Nanos hold = 0) {
    ASSERT_EQ(vt_->model().active_soft_key_mask(), mask) << vt_->describe();
    const uint16_t k = routes::detail::key_with_code(*vt_, code);
    ASSERT_NE(k, vtpeer::kNull) << "no key " << int(code) << " on " << mask;
    ASSERT_TRUE(vt_->press_key(k, hold)) << vt_->refusals().back();
    sim::run_for(hold ? 200 * kMilli : 400 * kMilli);
  }
  // A value of entry `id` straight to the task's mailbox, as the operator
  // interface forwards it: for the entries this view of the page shows no
  // input for (the point's window and type in the calibration view, the
  // height of a calibration point), which the terminal would refuse.
  void task_entry(uint16_t id, uint32_t raw) {
    in_task([=] {
      CMXBlock* b = nullptr;
      ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0u);
      memset(b->data, 0, CL_MSG_SIZE);
      b->app_msg.app_opcode = MSG_OPERATOR_VALUE;
      b->app_msg.msg_type = APPLICATION_MESSAGE;
      SPR_DataView(&b->app_msg).Data_ID = id;
      SPR_DataView(&b->app_msg).int_value = raw;
      ASSERT_EQ(K_I_Mesg_Send_Common(UI_MAILBOX_AUTO_FOLDING, 0, b, 0), K_OK);
    });
    sim::run_for(200 * kMilli);
  }
  // A value typed into the input `id` the page shows.
  void entry(uint16_t id, uint32_t value) {
    for (int i = 0; i < 30 && !vt_->model().entry_refusal(id).empty(); ++i) sim::run_for(100 * kMilli);
    ASSERT_TRUE(vt_->enter_numeric(id, value)) << vt_->refusals().back() << "\n" << vt_->describe();
    sim::run_for(400 * kMilli);
  }
};

// Both arms: the selection key steps both -> left -> right -> both; in the
// calibration view the unfolded point (2) is chosen and taught from the
// plant's readings into both arms, each keeping its own window until one
// window entered with both arms selected is written into both.
TEST_F(ArmPages, TheAnglePageTeachesBothArmsAndSetsOneWindowForBoth) {
  boot_pages(boom_machine::kAngles, [](_diag& d) {
    boom_machine::set_point(d, offsetof(_diag, ArmAngleSensor_point), 1, 0, 20); // left unfolded: window 2.0 %
    boom_machine::set_point(d, offsetof(_diag, ArmAngleSensor_point), 5, 0, 30); // right unfolded: 3.0 %
  });
  ASSERT_FALSE(HasFatalFailure());
  open_angle_page();
  EXPECT_EQ(ArmAngle_mode, SETTINGS_MODE);
  EXPECT_EQ(ArmAngle_sensors_selection, ARM_ANGLE_SEL_BOTH);
  // On the terminal each selected arm's reading is shown.
  const vtpeer::VtModel& vt = vt_->model();
  EXPECT_TRUE(vt.is_shown(kAngleLeftValue) && vt.is_shown(kAngleRightValue)) << vt_->describe();
  for (uint8_t expected : {ARM_ANGLE_SEL_LEFT, ARM_ANGLE_SEL_RIGHT, ARM_ANGLE_SEL_BOTH}) {
    press(kAngleKeys, 11);
    EXPECT_EQ(ArmAngle_sensors_selection, expected);
    EXPECT_EQ(vt.is_shown(kAngleLeftValue), expected != ARM_ANGLE_SEL_RIGHT) << int(expected);
    EXPECT_EQ(vt.is_shown(kAngleRightValue), expected != ARM_ANGLE_SEL_LEFT) << int(expected);
  }
  press(kAngleKeys, 19);
  EXPECT_EQ(ArmAngle_mode, CAL_IDLE_MODE);
  entry(1980, ARM_ANGLE_SEL_POINT_MAX);
  EXPECT_EQ(ArmAngle_mode, CAL_READY_MODE);
  EXPECT_EQ(ArmAngle_point_type, ARM_POINT_TYPE_PERCENT);
  press(kAngleKeys, 11); // the selection is locked while a calibration waits
  EXPECT_EQ(ArmAngle_sensors_selection, ARM_ANGLE_SEL_BOTH);
  const uint16_t left = ArmAngle_sensor[1].sensor_value, right = ArmAngle_sensor[0].sensor_value;
  ASSERT_NE(left, 0xFFFF);
  ASSERT_NE(right, 0xFFFF);
  press(kAngleKeys, 12);
  EXPECT_EQ(ArmAngle_mode, CAL_RUNS_MODE);
  sim::run_for(4000 * kMilli);
  EXPECT_EQ(ArmAngle_mode, CAL_IDLE_MODE);
  EXPECT_NEAR(angle_value(1), left, 100);
  EXPECT_NEAR(angle_value(5), right, 100);
  EXPECT_EQ(angle_options(1), 0x4000u | 20u) << "taught, its window kept";
  EXPECT_EQ(angle_options(5), 0x4000u | 30u);
  // One window for both arms; each keeps its calibration flag.
  entry(1980, ARM_ANGLE_SEL_POINT_MAX);
  task_entry(4761, 25);
  EXPECT_EQ(angle_options(1), 0x4000u | 25u);
  EXPECT_EQ(angle_options(5), 0x4000u | 25u);
  EXPECT_EQ(ArmAngle_point_value, 25);
  // A hold time instead, for both.
  task_entry(1981, ARM_POINT_TYPE_TIME);
  EXPECT_EQ(angle_options(1), 0xC000u | 25u);
  EXPECT_EQ(angle_options(5), 0xC000u | 25u);
  EXPECT_EQ(ArmAngle_point_type, ARM_POINT_TYPE_TIME);
  // Back, one step a press: the waiting calibration dropped, out of the
  // calibration view, then to the folding settings page.
  press(kAngleKeys, 4);
  EXPECT_EQ(ArmAngle_mode, CAL_IDLE_MODE);
  press(kAngleKeys, 4);
  EXPECT_EQ(ArmAngle_mode, SETTINGS_MODE);
  press(kAngleKeys, 4);
  EXPECT_EQ(AutoFolding_parameter_mode, OPTIONS_MODE) << "the settings page's options view";
}

// On a machine with only the fold functions common to both arms, the
// page's left and right fold-out keys both drive the common fold-out
// function (never the fold-in one), and only while held.
TEST_F(ArmPages, TheAnglePagesFoldOutKeysFallBackOnTheCommonFoldOut) {
  boot_pages(std::string(boom_machine::kAngles) + kSymmetricFold, nullptr, {"SECTION_1_ON", "SECTION_2_ON"});
  ASSERT_FALSE(HasFatalFailure());
  open_angle_page();
  for (uint8_t code : {15, 16}) {
    SCOPED_TRACE(code);
    press(kAngleKeys, code, 1000 * kMilli); // held
    EXPECT_EQ(HW_IsOutFunctionActive(UI_FLAP_OUT_INNER), 1);
    EXPECT_EQ(HW_IsOutFunctionActive(UI_FLAP_IN_INNER), 0);
    sim::run_for(1200 * kMilli); // released
    EXPECT_EQ(HW_IsOutFunctionActive(UI_FLAP_OUT_INNER), 0);
  }
}

// The right arm on proportional valves: the page's right fold-in key (18)
// folds the arm in while held and its fold-out key (16) folds it back out,
// each key naming its arm's side to the valve (a proportional channel
// drives only the sides it is given); the arm stops at the release.
TEST_F(ArmPages, TheAnglePagesRightFoldKeysMoveTheProportionalArm) {
  boot_pages(std::string(boom_machine::kRightFoldProportional) + boom_machine::kAngles, boom_machine::fold_settings,
             {"SECTION_2_ON", "SECTION_3_ON"});
  ASSERT_FALSE(HasFatalFailure());
  open_angle_page();
  constexpr unsigned kRight = 1; // the plant's right arm
  struct Case {
    uint8_t code;
    double direction; // of the arm's angle: + folds in
  };
  for (const Case& c : {Case{18, +1.0}, Case{16, -1.0}}) {
    SCOPED_TRACE(int(c.code));
    const double before = plant_boom().fold[kRight];
    ASSERT_EQ(vt_->model().active_soft_key_mask(), kAngleKeys) << vt_->describe();
    const uint16_t k = routes::detail::key_with_code(*vt_, c.code);
    ASSERT_NE(k, vtpeer::kNull);
    ASSERT_TRUE(vt_->press_key(k, 2000 * kMilli)) << vt_->refusals().back();
    sim::run_for(2000 * kMilli); // held
    const double moved = plant_boom().fold[kRight] - before;
    EXPECT_GT(c.direction * moved, 0.05) << "the arm moved " << moved;
    sim::run_for(2500 * kMilli); // released: the valve's stop ramp
    const double stopped = plant_boom().fold[kRight];
    sim::run_for(500 * kMilli);
    EXPECT_NEAR(plant_boom().fold[kRight], stopped, 0.005) << "the arm stands";
  }
}

// Three height sensors: the selection key steps 7 -> 1 -> 2 -> 4 -> 5 -> 7;
// the up key with all arms selected raises the three arms while held; a low calibration height goes to the selected
// arms only.
TEST_F(ArmPages, TheHeightPageStepsItsSelectionsMovesTheSelectedArmsAndStoresTheirHeights) {
  boot_pages(boom_machine::kHeight, [](_diag& d) { boom_machine::height_settings(d); },
             {"SECTION_1_ON", "SECTION_2_ON", "SECTION_3_ON"});
  ASSERT_FALSE(HasFatalFailure());
  open_height_page();
  EXPECT_EQ(ArmHeight_mode, SETTINGS_MODE);
  EXPECT_EQ(ArmHeight_sensors_selection, 7);
  // On the terminal: a column for each fitted sensor, labelled in the
  // sensor's unit; the unit key (with the height regulation) turns the
  // labels to cm.
  const vtpeer::VtModel& vt = vt_->model();
  const auto value = [&vt](uint16_t id) { return vt.object(id) ? vt.object(id)->value : 0xFFFFFFFFu; };
  for (uint16_t column : {kHeightLeftValue, kHeightMiddleValue, kHeightRightValue})
    EXPECT_TRUE(vt.is_shown(column)) << column;
  EXPECT_EQ(value(kUnitTitle), 3668u) << "mV";
  for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(value(uint16_t(kUnitTitle + 1 + i)), 1686u + i);
  press(kHeightKeys, 16);
  EXPECT_EQ(ArmHeight_height_displayed_in_cm, 1);
  EXPECT_EQ(value(kUnitTitle), 3711u) << "cm";
  for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(value(uint16_t(kUnitTitle + 1 + i)), 1707u + i);
  // Each selected arm named under its reading, the others' places empty.
  const auto names = [&] {
    std::string shown;
    for (uint16_t marker : {UI_PTR_HEIGHT_MARKER_LEFT_1, UI_PTR_HEIGHT_MARKER_MIDDLE_1, UI_PTR_HEIGHT_MARKER_RIGHT_1}) {
      const uint32_t o = value(marker);
      std::string t = o == 0xFFFFu ? "-" : vt.text_of(uint16_t(o));
      t.erase(t.find_last_not_of(' ') + 1);
      shown += (shown.empty() ? "" : " ") + t;
    }
    return shown;
  };
  const char* const kNames[] = {"Left - -", "- Middle -", "- - Right", "Left - Right", "Left Middle Right"};
  int n = 0;
  for (uint8_t expected : {1, 2, 4, 5, 7}) {
    press(kHeightKeys, 11);
    EXPECT_EQ(ArmHeight_sensors_selection, expected);
    EXPECT_EQ(names(), kNames[n++]) << "selection " << int(expected);
  }
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmFunctionNotDefined), 0);
  press(kHeightKeys, 13, 1000 * kMilli); // held
  EXPECT_EQ(HW_IsOutFunctionActive(kBoomUpLeft), 1);
  EXPECT_EQ(HW_IsOutFunctionActive(UI_BOOM_UP_MIDDLE), 1);
  EXPECT_EQ(HW_IsOutFunctionActive(kBoomUpRight), 1);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmFunctionNotDefined), 0) << "every arm has its function";
  sim::run_for(1200 * kMilli); // released
  EXPECT_EQ(HW_IsOutFunctionActive(kBoomUpLeft), 0);
  EXPECT_EQ(HW_IsOutFunctionActive(UI_BOOM_UP_MIDDLE), 0);
  EXPECT_EQ(HW_IsOutFunctionActive(kBoomUpRight), 0);
  // Left and right selected (5), the low calibration point: 60 cm.
  for (int i = 0; i < 4; ++i) press(kHeightKeys, 11);
  ASSERT_EQ(ArmHeight_sensors_selection, 5);
  press(kHeightKeys, 19);
  EXPECT_EQ(ArmHeight_mode, CAL_IDLE_MODE);
  entry(1982, ARM_HEIGHT_SEL_POINT_LOW_CAL);
  float cm = 60.0f;
  uint32_t raw;
  memcpy(&raw, &cm, 4);
  task_entry(4759, raw);
  float levels[3];
  memcpy(levels, reinterpret_cast<const uint8_t*>(&diag) + offsetof(_diag, Height_management_1stPoint_level),
         sizeof levels);
  EXPECT_EQ(levels[0], 60.0f) << "right";
  EXPECT_EQ(levels[1], 50.0f) << "middle, not selected";
  EXPECT_EQ(levels[2], 60.0f) << "left";
}

} // namespace arm_pages
