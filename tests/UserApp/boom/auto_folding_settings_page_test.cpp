// The automatic folding's settings page and the arm-angle calibration page
// on the simulated terminal, with the boom plant on the sprayer's pins; the
// operator works only on the terminal. From the work mask's menu and the
// machine menu's folding key the operator opens the settings page, picks
// the right-folding sequence, adds a step and gives its target the folded
// point of the right arm, then on the arm-angle page folds the arm in with
// the page's key and teaches that point; after a power cycle the held
// start key of the work mask runs the sequence, which folds the arm to the
// taught point, as stored. The options view's headland buttons offer the
// headland sequences in place of the sides' ones. The page's table follows
// the model: rows, brackets, step numbers and the add and remove buttons
// of each step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Auto_Folding_Sensors.h"
#include "Auto_Folding_Sequences.h"
#include "Auto_Folding_SettingsPage.h"
#include "Auto_Folding_Steps.h"
#include "Auto_Folding_Task.h"
#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "UI_Diag.h"
#include "UI_PoolNames.h"
#include "boom_machine.h"
#include "operator_routes.h"

namespace af_settings_page {

using sim::kMilli;
using sim::kSecond;

// The right arm's fold valves on the contact of sections 1 and 2 and its
// angle sensor; automatic folding configured.
const char kRightArm[] = R"(
function 0x443 AUTO_FOLDING
function 0x039 FLAP_IN_INNER_RIGHT  port1=out:3
function 0x03A FLAP_OUT_INNER_RIGHT port1=out:4
function 0x298 RIGHT_ARM_ANGLE port1=analog:16:0-10V
)";
// Positions of the soft keys (0-based) on masks 662 and 656: the key codes
// 11, 13, 15, 17, 19, 12, 14, 16, 18, 4 in that order.
constexpr size_t kKey11 = 0, kKey13 = 1, kKey15 = 2, kKey19 = 4, kKey12 = 5, kKey18 = 8, kKey4 = 9;
// The work masks' menu (602) and navigation keys, the machine menu's
// folding key (636, code 17) and the folding's start key (618, code 122).
constexpr size_t kKeyMenu = 5, kKeyNavigation = 9, kMenuFolding = 3, kStartKey = 6;
constexpr uint16_t kSettingsData = 14035, kSettingsKeys = 662, kAngleData = 14014, kAngleKeys = 656;
constexpr uint16_t kSequenceList = 1983, kRowType = 1984, kAnglePointList = 1980;
constexpr uint32_t kAngleFoldedGroup = 11; // type list value of the angle points' first group (folded)
constexpr uint16_t kFoldInRight = 57;

// A target as stored: identifier, sequence, step.
uint16_t target(uint8_t id, uint8_t sequence, uint8_t step) { return uint16_t(id | sequence << 8 | step << 12); }

// What is wrong with the page the terminal shows: a child of the mask or
// an object a shown pointer names that the pool lacks, an object placed
// outside the mask, two shown siblings on top of each other, a text cut off.
std::string page_faults(const vtpeer::VtModel& m, const vtpeer::Screen& screen) {
  constexpr uint8_t kObjectPointer = 27;
  constexpr int kMaskSide = 400;
  std::string faults;
  const auto* mask = m.object(m.active_mask());
  if (!mask) return "no mask";
  for (const auto& c : mask->children)
    if (!m.object(c.id)) faults += " missing " + std::to_string(c.id);
  for (const auto& s : m.shown()) {
    const auto* o = m.object(s.id);
    if (s.type == kObjectPointer && o && o->value != 0xFFFFu && !m.object(uint16_t(o->value)))
      faults += " " + std::to_string(s.id) + " names missing " + std::to_string(o->value);
    if (s.x < 0 || s.y < 0 || s.x >= kMaskSide || s.y >= kMaskSide) faults += " outside " + std::to_string(s.id);
  }
  for (const auto& o : vtpeer::overlapping_siblings(m))
    faults +=
        " overlap " + std::to_string(o.first) + "/" + std::to_string(o.second) + " in " + std::to_string(o.parent);
  for (const auto& c : screen.clipped) faults += " cut " + std::to_string(c.id) + " '" + c.text + "'";
  return faults;
}

class AutoFoldingSettingsPage : public boom_machine::BoomBooted {
protected:
  void boot_page(const std::function<void(_diag&)>& change = nullptr) {
    boot_boom(boom_machine::text(kRightArm, {"SECTION_1_ON", "SECTION_2_ON"}), [&change](_diag& d) {
      memset(reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), 0, 2 * MAX_TARGET);
      d.AutoFolding_stored_last_sequence = SEQUENCE_INDEX_RIGHT_FOLDING;
      d.AutoFolding_options[0] = AUTO_FOLD_OPT_START_SK;
      d.AutoFolding_starting_event_input = 0;
      if (change) change(d);
    });
  }
  // The machine menu by the work mask's menu key, then its folding key:
  // the settings page opens, as a person opens it on the terminal.
  void open_settings_page() {
    const vtpeer::VtModel& m = vt_->model();
    ASSERT_EQ(m.active_mask(), UI_MASK_WORK) << vt_->describe();
    for (int i = 0; i < 16 && m.active_soft_key_mask() != UI_SKM_WORK_MAIN; ++i) press(kKeyNavigation);
    ASSERT_EQ(m.active_soft_key_mask(), UI_SKM_WORK_MAIN) << vt_->describe();
    press(kKeyMenu);
    ASSERT_EQ(m.active_soft_key_mask(), UI_SKM_MENU_MACHINE) << vt_->describe();
    ASSERT_EQ(m.soft_keys().at(kMenuFolding), UI_SK_KEY(UI_SKM_MENU_MACHINE, kMenuFolding + 1)) << "the folding key";
    press(kMenuFolding);
  }
  // From the work mask by the navigation key to the work mask with the
  // folding's start key.
  void to_start_key() {
    const vtpeer::VtModel& m = vt_->model();
    ASSERT_EQ(m.active_mask(), UI_MASK_WORK) << vt_->describe();
    for (int i = 0; i < 16 && m.active_soft_key_mask() != UI_SKM_WORK_BOOM_SIDES; ++i) press(kKeyNavigation);
    ASSERT_EQ(m.active_soft_key_mask(), UI_SKM_WORK_BOOM_SIDES) << vt_->describe();
    ASSERT_EQ(m.soft_keys().at(kStartKey), UI_SK_KEY(UI_SKM_WORK_BOOM_SIDES, kStartKey + 1)) << "the start key";
  }
  // A power cycle: the sprayer starts again on what it stored, with the
  // terminal and the plant (the arm unfolded).
  void power_cycle() {
    vt_.reset();
    sim::power_off();
    start_image();
    if (HasFatalFailure()) return;
    power_on();
    sim::run_for(1000 * kMilli);
  }
  void press(size_t index, sim::Nanos hold = 0) {
    ASSERT_TRUE(vt_->press_soft_key(index, hold)) << vt_->describe();
    sim::run_for(hold + 1000 * kMilli);
  }
  void enter(uint16_t id, uint32_t value) {
    ASSERT_TRUE(vt_->enter_numeric(id, value)) << id;
    sim::run_for(1000 * kMilli);
  }
  // A button the page shows, pressed and released on the terminal.
  void press_button(uint16_t id) {
    ASSERT_TRUE(vt_->model().is_shown(id)) << id << " not shown: " << vt_->describe();
    ASSERT_TRUE(vt_->button(id, 1));
    sim::run_for(300 * kMilli);
    ASSERT_TRUE(vt_->button(id, 0));
    sim::run_for(1000 * kMilli);
  }
  uint16_t stored(unsigned slot) const {
    uint16_t v;
    memcpy(&v, reinterpret_cast<const uint8_t*>(&diag) + offsetof(_diag, AutoFolding_target) + 2u * slot, 2);
    return v;
  }
  uint16_t angle_point(unsigned index) const {
    uint16_t v;
    memcpy(&v, reinterpret_cast<const uint8_t*>(&diag) + offsetof(_diag, ArmAngleSensor_point) + 4u * index, 2);
    return v;
  }
  uint16_t pointer(unsigned entry) const {
    const auto* o = vt_->model().object(uint16_t(12823 + entry));
    return o ? uint16_t(o->value) : 0;
  }
};

TEST_F(AutoFoldingSettingsPage, ASequenceEditedOnThePageAndAPointTaughtOnTheAnglePageDriveTheArm) {
  boot_page();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_LT(plant_boom().fold[1], 0.05) << "the right arm starts unfolded";
  open_settings_page();
  EXPECT_EQ(vt_->model().active_mask(), kSettingsData);
  EXPECT_EQ(vt_->model().active_soft_key_mask(), kSettingsKeys);
  EXPECT_EQ(AutoFolding_parameter_mode, OPTIONS_MODE);
  EXPECT_EQ(vt_->model().text_of(3352 + SEQUENCE_INDEX_RIGHT_FOLDING - 1), "Right folding");

  // The right-folding sequence, a step added, its target the right arm's
  // folded point.
  enter(kSequenceList, SEQUENCE_INDEX_RIGHT_FOLDING - 1);
  EXPECT_EQ(AutoFolding_parameter_mode, SETTINGS_MODE);
  press(kKey15); // add a step
  EXPECT_EQ(AutoFolding_step_selected, 1);
  enter(kRowType, kAngleFoldedGroup);
  // Row 0's arm buttons on the terminal: only the right arm's is there (the
  // machine's one angle sensor); pressed, it is marked.
  const vtpeer::VtModel& vt = vt_->model();
  EXPECT_FALSE(vt.is_shown(UI_BTN_AFM_ARM + 0)) << "no left angle sensor";
  press_button(uint16_t(UI_BTN_AFM_ARM + 2)); // row 0, column 2: the right arm
  EXPECT_TRUE(vt.is_shown(UI_OBJ_AFM_ARM_SELECTED + 2)) << "its mark";
  EXPECT_EQ(stored(0), target(STEP_ID_ANGLE_FOLDED_RIGHT, SEQUENCE_INDEX_RIGHT_FOLDING, 0));
  // The row on the terminal: the selected step's bracket, its number, its
  // type, its add and remove buttons and the angle detail.
  EXPECT_EQ(pointer(1 + 0), 10707u);
  EXPECT_EQ(pointer(1 + 1), 10712u);
  EXPECT_EQ(vt_->model().object(4689)->value, 1u);
  EXPECT_EQ(pointer(1 + 2), kRowType);
  EXPECT_EQ(vt_->model().object(kRowType)->value, kAngleFoldedGroup);
  EXPECT_EQ(pointer(1 + 3), 7220u);
  EXPECT_EQ(pointer(1 + 4), 7225u);
  EXPECT_EQ(pointer(1 + 5), 10727u);
  EXPECT_EQ(pointer(1 + 6 + 2), 0xFFFFu) << "row 1 unused";
  EXPECT_EQ(AutoFoldingMaskBlock_StateTable[24 + 2] & 0x10, 0x10) << "the right arm selected";
  EXPECT_EQ(AutoFoldingMaskBlock_StateTable[24 + 0] & 0x10, 0) << "the left arm not";
  EXPECT_EQ(AutoFoldingMaskBlock_StateTable[39 + 1] & 0x10, 0) << "no middle column for an angle";
  booted::write_screen(vt_->model(), dir_ + "/settings_page.png");

  // Back to the options view, then the arm-angle page.
  press(kKey4);
  EXPECT_EQ(AutoFolding_parameter_mode, OPTIONS_MODE);
  press(kKey13);
  EXPECT_EQ(vt_->model().active_mask(), kAngleData);
  EXPECT_EQ(vt_->model().active_soft_key_mask(), kAngleKeys);
  EXPECT_EQ(ArmAngle_sensors_selection, ARM_ANGLE_SEL_RIGHT);
  press(kKey19); // the calibration view
  EXPECT_EQ(ArmAngle_mode, CAL_IDLE_MODE);
  // The arm folded in by hand with the page's key, held.
  press(kKey18, 25 * kSecond);
  EXPECT_GT(plant_boom().fold[1], 0.95) << "folded";
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0) << "released with the key";
  const uint16_t reading = ArmAngle_sensor[0].sensor_value;
  enter(kAnglePointList, ARM_ANGLE_SEL_POINT_MIN); // the folded point
  EXPECT_EQ(ArmAngle_mode, CAL_READY_MODE);
  press(kKey12); // start
  sim::run_for(4 * kSecond);
  EXPECT_EQ(ArmAngle_mode, CAL_IDLE_MODE);
  EXPECT_NEAR(angle_point(4), reading, 60) << "the right arm's folded point taught";
  booted::write_screen(vt_->model(), dir_ + "/angle_page.png");
  // Unfolded again by hand and that point taught too (the window is a
  // share of the span between the two).
  press(7, 25 * kSecond); // key 16: fold out right
  EXPECT_LT(plant_boom().fold[1], 0.05);
  const uint16_t unfolded = ArmAngle_sensor[0].sensor_value;
  enter(kAnglePointList, ARM_ANGLE_SEL_POINT_MAX);
  press(kKey12);
  sim::run_for(4 * kSecond);
  EXPECT_NEAR(angle_point(5), unfolded, 60) << "the right arm's unfolded point taught";
  // Back to the settings page and closed.
  press(kKey4);
  EXPECT_EQ(ArmAngle_mode, SETTINGS_MODE);
  press(kKey4);
  EXPECT_EQ(vt_->model().active_mask(), kSettingsData);
  EXPECT_EQ(AutoFolding_parameter_mode, OPTIONS_MODE);
  press(kKey4);
  EXPECT_EQ(AutoFolding_parameter_mode, UNDEF_MODE);
  EXPECT_EQ(DISP_GetDisplayMask(), 14003u);

  // After a power cycle, on what was stored: the start key, held, runs the
  // sequence, which folds the arm until its taught point.
  power_cycle();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_LT(plant_boom().fold[1], 0.05);
  to_start_key();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(vt_->press_soft_key(kStartKey, 26 * kSecond));
  sim::run_for(500 * kMilli);
  EXPECT_EQ(AutoFolding_State, 1) << "alarm 71: " << int(ALARM_GetAlarmRequestState(71));
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 1);
  sim::run_for(25 * kSecond);
  EXPECT_EQ(AutoFolding_State, 0) << "the sequence ended";
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  EXPECT_GT(plant_boom().fold[1], 0.9) << "at its taught point";
  sim::run_for(1000 * kMilli); // the key released
}

// Eleven targets in three steps fill three pages: page 3 holds one row,
// a one-row bracket; the step spanning rows 3 and 4 of page 1 has one
// two-row bracket in row 3, the add button in row 4 only and a remove
// button in both. The page indicator's button turns the page (the key
// reading "Back" never does); key 4, "Back" in every view, goes back to
// the options view on its release, however long it was held.
TEST_F(AutoFoldingSettingsPage, PagesBracketsAndTheBackKey) {
  boot_page([](_diag& d) {
    Target_ID t[MAX_TARGET] = {};
    const uint8_t seq = SEQUENCE_INDEX_RIGHT_FOLDING;
    const uint8_t steps[11] = {0, 0, 0, 1, 1, 2, 2, 2, 2, 2, 3};
    for (unsigned i = 0; i < 11; ++i) t[i].all = target(uint8_t(1 + i), seq, steps[i]); // delays 1..11
    memcpy(reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), t, sizeof t);
    d.AutoFolding_delay[3] = 40;
  });
  ASSERT_FALSE(HasFatalFailure());
  open_settings_page();
  enter(kSequenceList, SEQUENCE_INDEX_RIGHT_FOLDING - 1);
  EXPECT_EQ(AutoFolding_parameter_mode, ADD_SETTINGS_MODE);
  EXPECT_EQ(AutoFolding_Max_settings_page, 3);
  // Page 1: step 1 on rows 0..2, step 2 on rows 3 and 4.
  EXPECT_EQ(pointer(1 + 0), 10703u);
  EXPECT_EQ(pointer(1 + 6 * 3 + 0), 10702u);
  EXPECT_EQ(pointer(1 + 6 * 4 + 0), 0xFFFFu);
  EXPECT_EQ(pointer(1 + 6 * 3 + 3), 0xFFFFu) << "no add button above the step's last row";
  EXPECT_EQ(pointer(1 + 6 * 4 + 3), 7224u);
  EXPECT_EQ(pointer(1 + 6 * 3 + 4), 7228u);
  EXPECT_EQ(pointer(1 + 6 * 4 + 4), 7229u);
  EXPECT_EQ(pointer(1 + 6 * 3 + 5), 10720u) << "a delay's fields";
  EXPECT_EQ(vt_->model().object(4751)->value, 4u) << "row 3: delay slot 4";
  EXPECT_EQ(vt_->model().object(4756)->value, 40u) << "its time";
  EXPECT_EQ(vt_->model().object(4558)->value, 1u);
  EXPECT_EQ(vt_->model().object(4559)->value, 3u);
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_PAGE_INDICATOR));
  const vtpeer::Screen screen = booted::write_screen(vt_->model(), dir_ + "/settings_pages.png");
  EXPECT_EQ(page_faults(vt_->model(), screen), "") << "the page indicator beside the title";
  EXPECT_EQ(routes::detail::key_text(vt_->model(), vt_->model().soft_keys()[kKey4]), "Back");
  // The page indicator's button: the next page, its first step selected.
  const auto next_page = [this] {
    ASSERT_TRUE(vt_->model().is_shown(UI_BTN_NEXT_PAGE)) << vt_->describe();
    ASSERT_TRUE(vt_->button(UI_BTN_NEXT_PAGE, 1));
    ASSERT_TRUE(vt_->button(UI_BTN_NEXT_PAGE, 0));
    sim::run_for(1000 * kMilli);
  };
  next_page();
  EXPECT_EQ(AutoFolding_Current_page, 2);
  EXPECT_EQ(AutoFolding_step_selected, 3) << "step 3 starts on page 2";
  next_page();
  EXPECT_EQ(AutoFolding_Current_page, 3);
  EXPECT_EQ(pointer(0), 0xFFFFu) << "no header beyond page 1";
  EXPECT_EQ(pointer(1 + 0), 10707u) << "one row of the selected step 4";
  EXPECT_EQ(pointer(1 + 6 + 2), 0xFFFFu) << "only row 0 used";
  // The next step after the last keeps the selection.
  press(kKey18);
  EXPECT_EQ(AutoFolding_step_selected, 4);
  EXPECT_EQ(routes::detail::key_text(vt_->model(), vt_->model().soft_keys()[kKey4]), "Back");
  // Held: back to the options view on its release, no page turned.
  ASSERT_TRUE(vt_->press_soft_key(kKey4, 2000 * kMilli));
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(AutoFolding_parameter_mode, ADD_SETTINGS_MODE) << "nothing while it is held";
  EXPECT_EQ(AutoFolding_Current_page, 3);
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(AutoFolding_parameter_mode, OPTIONS_MODE);
  EXPECT_EQ(AutoFolding_step_selected, 0);
  EXPECT_EQ(vt_->model().active_mask(), kSettingsData) << "the page stays open";
}

// The three pages as the terminal draws them, on a machine with both arm
// angle sensors and three height sensors: the settings page in its options
// view and in step editing, the arm-angle and arm-height pages in their
// settings and calibration views. Each screen goes to the test's folder;
// every object the page shows is in the pool and inside the data mask, and
// no two shown fields of a page overlap.
TEST_F(AutoFoldingSettingsPage, ThePagesAsTheTerminalDrawsThem) {
  boot_boom(
      boom_machine::text(std::string("function 0x443 AUTO_FOLDING\n") + boom_machine::kAngles + boom_machine::kHeight,
                         {"SECTION_1_ON", "SECTION_2_ON", "SECTION_3_ON"}),
      [](_diag& d) {
        boom_machine::height_settings(d);
        d.AutoFolding_stored_last_sequence = SEQUENCE_INDEX_RIGHT_FOLDING;
      });
  ASSERT_FALSE(HasFatalFailure());
  const auto shot = [this](const char* name) {
    const vtpeer::VtModel& m = vt_->model();
    const vtpeer::Screen screen = booted::write_screen(m, dir_ + "/" + name + ".png");
    EXPECT_EQ(page_faults(m, screen), "") << name;
  };
  open_settings_page();
  ASSERT_EQ(vt_->model().active_soft_key_mask(), kSettingsKeys);
  const vtpeer::VtModel& m = vt_->model();
  EXPECT_TRUE(m.is_shown(UI_OBJ_AFM_OPTIONS));
  EXPECT_FALSE(m.is_shown(UI_OBJ_AFM_STEP_SETTINGS));
  shot("settings_options");
  // The headland options by their buttons: folding (then unfolding) both
  // arms together offers the headland sequence in place of the right and
  // left ones, is stored and marked on its button; pressed again, undone.
  const auto options = [] { return uint32_t(diag.AutoFolding_options[0]); };
  const auto item = [&m](uint8_t sequence) { return m.object(kSequenceList)->items.at(sequence - 1u); };
  const auto offered = [](uint8_t sequence) { return uint16_t(3352 + sequence - 1); };
  ASSERT_EQ(options() & (AUTO_FOLD_OPT_HEADLAND_FOLD_EQUAL | AUTO_FOLD_OPT_HEADLAND_UNFOLD_EQUAL), 0u);
  EXPECT_EQ(item(SEQUENCE_INDEX_HEADLAND_FOLDING), 0xFFFFu);
  press_button(UI_BTN_AFM_HEADLAND_FOLD);
  EXPECT_EQ(options() & AUTO_FOLD_OPT_HEADLAND_FOLD_EQUAL, AUTO_FOLD_OPT_HEADLAND_FOLD_EQUAL);
  EXPECT_TRUE(m.is_shown(UI_OBJ_AFM_HEADLAND_FOLD_EQUAL));
  EXPECT_FALSE(m.is_shown(UI_OBJ_AFM_HEADLAND_UNFOLD_EQUAL));
  EXPECT_EQ(item(SEQUENCE_INDEX_HEADLAND_FOLDING), offered(SEQUENCE_INDEX_HEADLAND_FOLDING));
  EXPECT_EQ(item(SEQUENCE_INDEX_RIGHT_FOLDING), 0xFFFFu);
  EXPECT_EQ(item(SEQUENCE_INDEX_LEFT_FOLDING), 0xFFFFu);
  EXPECT_EQ(item(SEQUENCE_INDEX_RIGHT_UNFOLDING), offered(SEQUENCE_INDEX_RIGHT_UNFOLDING));
  press_button(UI_BTN_AFM_HEADLAND_UNFOLD);
  EXPECT_EQ(options() & AUTO_FOLD_OPT_HEADLAND_UNFOLD_EQUAL, AUTO_FOLD_OPT_HEADLAND_UNFOLD_EQUAL);
  EXPECT_TRUE(m.is_shown(UI_OBJ_AFM_HEADLAND_UNFOLD_EQUAL));
  EXPECT_EQ(item(SEQUENCE_INDEX_HEADLAND_UNFOLDING), offered(SEQUENCE_INDEX_HEADLAND_UNFOLDING));
  EXPECT_EQ(item(SEQUENCE_INDEX_LEFT_UNFOLDING), 0xFFFFu);
  shot("settings_options_together");
  press_button(UI_BTN_AFM_HEADLAND_FOLD);
  press_button(UI_BTN_AFM_HEADLAND_UNFOLD);
  EXPECT_EQ(options() & (AUTO_FOLD_OPT_HEADLAND_FOLD_EQUAL | AUTO_FOLD_OPT_HEADLAND_UNFOLD_EQUAL), 0u);
  EXPECT_FALSE(m.is_shown(UI_OBJ_AFM_HEADLAND_FOLD_EQUAL));
  EXPECT_FALSE(m.is_shown(UI_OBJ_AFM_HEADLAND_UNFOLD_EQUAL));
  EXPECT_EQ(item(SEQUENCE_INDEX_RIGHT_FOLDING), offered(SEQUENCE_INDEX_RIGHT_FOLDING));
  EXPECT_EQ(item(SEQUENCE_INDEX_HEADLAND_FOLDING), 0xFFFFu);
  enter(kSequenceList, SEQUENCE_INDEX_RIGHT_FOLDING - 1);
  press(kKey15); // a step added
  shot("settings_steps");
  press(kKey4);
  press(kKey13);
  ASSERT_EQ(vt_->model().active_soft_key_mask(), kAngleKeys);
  shot("angle_settings");
  enter(kAnglePointList, ARM_ANGLE_SEL_POINT_MIN); // the point type fields of the folded point
  shot("angle_point");
  press(kKey19);
  shot("angle_calibration");
  press(kKey4);
  press(kKey4);
  ASSERT_EQ(vt_->model().active_soft_key_mask(), kSettingsKeys);
  press(6); // key 14: the arm-height page
  ASSERT_EQ(vt_->model().active_soft_key_mask(), 661u);
  shot("height_settings");
  enter(1982, ARM_HEIGHT_SEL_POINT_SPRAY); // its point type fields and the dead zone
  shot("height_point");
  enter(1982, ARM_HEIGHT_SEL_POINT_LOW_CAL); // the calibration height field
  shot("height_low_point");
  press(kKey19);
  shot("height_calibration");
}

} // namespace af_settings_page
