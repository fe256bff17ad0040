// The row-crop boom's position tasks in the booted sprayer with the boom
// plant on its pins: the row-spacing task ("Row_task") calibrated on its
// settings page (its levels from 50 cm up, on metric and US terminals) and
// regulated to the selected row spacing, the scissor task
// ("Scissor_task") held inside its calibrated range and calibrated on its
// page on the simulated terminal, and the working position teaching the
// scissor's work position with the held key, reached again after a
// restart. The plant's parts slide 0 (in) .. 1 (out) in 20 s;
// their sensors read 1000 mV in and 9000 mV out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "RowSpacing_Task.h"
#include "SPR_Messages.h"
#include "ScissorPosition_Task.h"
#include "UI_PoolNames.h"
#include "UI_PoolObjects.h"
#include "UI_Process.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"
#include "WorkingPosition.h"
#include "boom_machine.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

namespace boom_row_scissor {

using sim::kMilli;
using sim::kSecond;

// Row spacing: the left part's cylinder on the contact of section 4, the
// right one's on sections 5 and 6; the position sensors on inputs 18, 20.
const char kRow[] = R"(
function 0x05A BOOM_LEFT_OUT  port1=out:31
function 0x05B BOOM_LEFT_IN   port1=out:32
function 0x05C BOOM_RIGHT_OUT port1=out:39
function 0x05D BOOM_RIGHT_IN  port1=out:40
function 0x2A4 BOOM_SPACING_LEFT_ARM  port1=analog:18:0-10V
function 0x2A5 BOOM_SPACING_RIGHT_ARM port1=analog:20:0-10V
)";
const char kRowRightOnly[] = R"(
function 0x05C BOOM_RIGHT_OUT port1=out:39
function 0x05D BOOM_RIGHT_IN  port1=out:40
function 0x2A5 BOOM_SPACING_RIGHT_ARM port1=analog:20:0-10V
)";
// Scissor: left on section 4's contact, middle on sections 5/6, right on
// the regulating valve's contact; the working position's function.
const char kScissor[] = R"(
function 0x178 RP_LEFT_IN    port1=out:32
function 0x179 RP_LEFT_OUT   port1=out:31
function 0x17E RP_MIDDLE_IN  port1=out:40
function 0x17F RP_MIDDLE_OUT port1=out:39
function 0x17A RP_RIGHT_IN   port1=out:30
function 0x17B RP_RIGHT_OUT  port1=out:29
function 0x2A6 BOOM_RP_SPACING_LEFT   port1=analog:15:0-10V
function 0x2A7 BOOM_RP_SPACING_MIDDLE port1=analog:18:0-10V
function 0x2A8 BOOM_RP_SPACING_RIGHT  port1=analog:20:0-10V
function 0x44D WORKING_POSITION
)";

constexpr double mv(double position) { return 1000.0 + 8000.0 * position; }
constexpr uint8_t kAlarmScissorLeft = 80, kAlarmScissorNotAvailable = 83, kAlarmRowSensorLeft = 85,
                  kAlarmRowSensorRight = 86, kAlarmRowNotAvailable = 87, kAlarmPlacement = 89, kAlarmOutsideRange = 90;
constexpr uint16_t kPointEntry = 1994;
constexpr uint8_t kWorkPositionKey = 136; // the working position's key code on 619

// The calibration of every part of PREFIX (the settings' RowSpacing or
// ScissorSpacing rows): 1000 mV at `a` cm, 5000 mV at `b` cm, a dead zone
// of `zone` cm. Written member by member: the settings are packed, so no
// reference to their floats is taken.
#define CALIBRATE(d, PREFIX, a, b, zone)                                                                               \
  for (size_t i = 0; i < sizeof((d).PREFIX##_1stPoint) / sizeof(uint16_t); ++i) {                                      \
    (d).PREFIX##_1stPoint_level[i] = (a);                                                                              \
    (d).PREFIX##_2ndPoint_level[i] = (b);                                                                              \
    (d).PREFIX##_1stPoint[i] = 1000;                                                                                   \
    (d).PREFIX##_2ndPoint[i] = 5000;                                                                                   \
    (d).PREFIX##_Dead_zone[i] = (zone);                                                                                \
  }

// The row task's state set and the scissor task's selection read from the
// test (the tasks' objects are built without run-time type information,
// which the sanitizer's type check of a member access would look for).
__attribute__((no_sanitize("vptr"))) void set_row_state(uint8_t state) { RowSpacing.state = state; }
__attribute__((no_sanitize("vptr"))) uint8_t scissor_selection() { return ScissorPosition.selection; }

// The overlaps on the shown mask in which one of `ids` takes part.
std::string overlaps_of(std::initializer_list<uint16_t> ids, const vtpeer::VtModel& vt) {
  std::string out;
  for (const vtpeer::Overlap& o : vtpeer::overlapping_siblings(vt))
    for (uint16_t id : ids)
      if (o.first == id || o.second == id)
        out += std::to_string(o.first) + " (" + std::to_string(o.x1) + "," + std::to_string(o.y1) + ") and " +
               std::to_string(o.second) + " (" + std::to_string(o.x2) + "," + std::to_string(o.y2) + ")\n";
  return out;
}

class BoomRowScissor : public boom_machine::BoomBooted {
protected:
  void boot_parts(const std::string& lines, const std::function<void(_diag&)>& change,
                  std::initializer_list<const char*> dropped = {"SECTION_4_ON", "SECTION_5_ON", "SECTION_6_ON",
                                                                "VALVE_REG_PLUS", "VALVE_REG_MINUS"}) {
    boot_boom(boom_machine::text(lines, dropped), change);
  }
  // Power cycle with the plant attached again (its parts back in), the
  // terminal started with `setup`. (The base's restart() leaves the plant
  // off at the power cut: the sensors' inputs then read 0 V, a broken wire.)
  void restart_with_plant(const test::VtSetup& setup = {}) {
    vt_.reset();
    plant::detach();
    sim::power_off();
    start_image();
    if (HasFatalFailure()) return;
    power_on(setup);
  }
  // The operator's key of key code `code` on soft key mask `mask`, pressed
  // on the terminal and held for `held`: the work keys are turned to `mask`
  // first by their navigation key; a page's keys must be the ones shown.
  void press(uint16_t mask, uint8_t code, sim::Nanos held = 0) {
    const vtpeer::VtModel& m = vt_->model();
    for (int i = 0; i < 4 && routes::detail::alarm_shown(*vt_); ++i) { // acknowledged first, as a person does
      ASSERT_TRUE(vt_->press_key(m.soft_keys().front())) << vt_->describe();
      sim::run_for(700 * kMilli);
    }
    if (m.active_mask() == UI_MASK_WORK && m.active_soft_key_mask() != mask) page_keys_to(mask);
    ASSERT_EQ(m.active_soft_key_mask(), mask) << vt_->describe();
    const uint16_t key = routes::detail::key_with_code(*vt_, code);
    ASSERT_TRUE(vt_->press_key(key, held)) << "key code " << int(code) << "\n" << vt_->describe();
    sim::run_for(held + 400 * kMilli);
  }
  // A value typed into an input the page shows.
  void type(uint16_t input, uint32_t value) {
    ASSERT_TRUE(vt_->enter_numeric(input, value)) << input << "\n" << vt_->describe();
    sim::run_for(600 * kMilli);
  }
  // The row page (its key 16 on the second settings menu, position 8).
  void open_row_page() {
    ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "settings menu 2"), "");
    ASSERT_TRUE(vt_->press_soft_key(7, 0)) << vt_->describe();
    sim::run_for(600 * kMilli);
    ASSERT_EQ(vt_->model().active_mask(), 14043u) << vt_->describe();
  }
  // The row page's parts `mask` (3 both, 1 left, 2 right) chosen with its
  // selection key (11), then driven out (its out key, position 3, code 54,
  // 50 or 49 by the selection) for `held`.
  void row_parts(uint8_t mask) {
    for (int i = 0; i < 3 && RowSpacing.selection_mask != mask; ++i) press(kRowPage, 11);
    ASSERT_EQ(RowSpacing.selection_mask, mask);
  }
  void row_out(uint8_t mask, sim::Nanos held) {
    row_parts(mask);
    ASSERT_TRUE(vt_->press_soft_key(2, held)) << vt_->describe();
    sim::run_for(held + 400 * kMilli);
  }
  // The calibration of point `point` on the row page: point chosen, key 12
  // within the 5 s, 3 s of measurement.
  void calibrate_row_point(uint8_t point) {
    type(kPointEntry, point);
    ASSERT_EQ(RowSpacing.mode, POSITION_MASK_CAL_READY);
    press(kRowPage, 12);
    ASSERT_EQ(RowSpacing.mode, POSITION_MASK_CAL_RUNS);
    sim::run_for(3500 * kMilli);
    ASSERT_EQ(RowSpacing.mode, POSITION_MASK_CAL_IDLE);
  }
  static constexpr uint16_t kRowPage = 669;
};

// Calibrated on the page (MIN with both parts in, MAX after a while out), the
// regulation brings both parts to the selected 75 cm and ends by itself.
TEST_F(BoomRowScissor, RowSpacingCalibratedOnItsPageReachesTheSelectedSpacing) {
  boot_parts(kRow, [](_diag& d) {
    d.Boom_spacing_selection = 0;
    d.Boom_spacing[0] = 75.0f;
    d.RowSpacing_Dead_zone[0] = d.RowSpacing_Dead_zone[1] = 3.0f;
  });
  ASSERT_NE(Row_Slot, 255);
  EXPECT_EQ(RowSpacing.selection_available,
            ROW_SENSOR_SELECTION_ALL | ROW_SENSOR_SELECTION_LEFT | ROW_SENSOR_SELECTION_RIGHT);
  EXPECT_EQ(+diag.RowSpacing_1stPoint_level[0], 50.0f) << "levels defaulted at start";
  EXPECT_EQ(+diag.RowSpacing_2ndPoint_level[1], 150.0f);
  // The page from the second settings menu on the terminal (its key 16,
  // position 7): it opens on both parts with the settings label, no field
  // before a point is chosen, each part's column and the readings in mV.
  const vtpeer::VtModel& vt = vt_->model();
  const auto value = [&vt](uint16_t id) {
    const vtpeer::VtObject* o = vt.object(id);
    return o ? o->value : 0xFFFFFFFFu;
  };
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "settings menu 2"), "");
  ASSERT_TRUE(vt_->press_soft_key(7, 0)) << vt_->describe();
  sim::run_for(600 * kMilli);
  ASSERT_EQ(vt.active_mask(), 14043u) << vt_->describe();
  EXPECT_EQ(RowSpacing.mode, POSITION_MASK_SETTINGS);
  EXPECT_EQ(RowSpacing.selection_mask, 3);
  EXPECT_EQ(value(12295), 10508u);
  EXPECT_TRUE(vt.is_shown(UI_OBJ_ROW_SETTINGS_LABEL));
  EXPECT_FALSE(vt.is_shown(UI_OBJ_ROW_CAL_LABEL));
  EXPECT_EQ(value(12297), 10505u);
  EXPECT_FALSE(vt.is_shown(UI_OBJ_ROW_LEVEL));
  EXPECT_FALSE(vt.is_shown(UI_OBJ_ROW_DEAD_ZONE));
  EXPECT_TRUE(vt.is_shown(UI_OBJ_ROW_LEFT_COLUMN));
  EXPECT_TRUE(vt.is_shown(UI_OBJ_ROW_RIGHT_COLUMN));
  EXPECT_EQ(value(12957), UI_TXT_ARM_CHOSEN_LEFT) << "each selected part named under its reading";
  EXPECT_EQ(value(12958), UI_TXT_ARM_CHOSEN_RIGHT);
  EXPECT_EQ(value(12959), 1729u) << "the left part's reading";
  EXPECT_EQ(value(UI_PTR_ROW_RIGHT_VALUE), 1730u) << "the right part's";
  EXPECT_EQ(value(12900), 3668u) << "mV";
  const auto work_item = [&vt] { return vt.object(kPointEntry)->items.at(ROW_POINT_WORK); };
  EXPECT_EQ(work_item(), 4032u) << "the work point offered for its dead zone";
  press(kRowPage, 19);
  ASSERT_EQ(RowSpacing.mode, POSITION_MASK_CAL_IDLE);
  EXPECT_EQ(work_item(), 0xFFFFu) << "the work point is taught by the working position, not here";
  EXPECT_TRUE(vt.is_shown(UI_OBJ_ROW_CAL_LABEL)) << "the point to teach";
  EXPECT_FALSE(vt.is_shown(UI_OBJ_ROW_SETTINGS_LABEL));
  EXPECT_FALSE(vt.is_shown(1739)) << "no fields while calibrating";
  calibrate_row_point(ROW_POINT_MIN);
  row_out(1, 9000 * kMilli); // the left part out, then the right
  row_out(2, 9000 * kMilli);
  row_parts(3); // both again
  const double left = plant_boom().row[0], right = plant_boom().row[1];
  ASSERT_GT(left, 0.4);
  calibrate_row_point(ROW_POINT_MAX);
  for (unsigned p = 0; p < 2; ++p) {
    EXPECT_NEAR(diag.RowSpacing_1stPoint[p], mv(0), 20) << p;
    EXPECT_NEAR(diag.RowSpacing_2ndPoint[p], mv(p ? right : left), 20) << p;
    EXPECT_NEAR(value(uint16_t(4729 + p)), mv(p ? right : left), 20) << "the reading on the page";
  }
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmPlacement), 0);
  // AUTO from the work screen (the page left by its back key), which marks
  // it while it runs.
  ASSERT_EQ(routes::back_to_work_mask(*vt_), "") << vt_->describe();
  sim::run_for(1000 * kMilli);
  EXPECT_FALSE(vt.is_shown(UI_OBJ_ROW_AUTO_MARK));
  press(UI_SKM_WORK_BOOM_SIDES, 119);
  EXPECT_EQ(RowSpacing.state, POSITION_STATE_AUTO);
  EXPECT_TRUE(vt.is_shown(UI_OBJ_ROW_AUTO_MARK)) << vt_->describe();
  EXPECT_FALSE(vt.is_shown(UI_OBJ_SCISSOR_AUTO_MARK)) << "no scissor regulation";
  EXPECT_EQ(overlaps_of({UI_OBJ_ROW_AUTO_MARK}, vt), "");
  sim::run_for(20 * kSecond);
  EXPECT_EQ(RowSpacing.state, POSITION_STATE_MANUAL) << "AUTO ended by itself with both parts placed";
  EXPECT_FALSE(vt.is_shown(UI_OBJ_ROW_AUTO_MARK));
  EXPECT_EQ(plant_boom().valves_on, 0u);
  for (unsigned p = 0; p < 2; ++p) {
    const double cm = 50.0 + (mv(plant_boom().row[p]) - diag.RowSpacing_1stPoint[p]) * 100.0 /
                                 (diag.RowSpacing_2ndPoint[p] - diag.RowSpacing_1stPoint[p]);
    EXPECT_NEAR(cm, 75.0, 3.0 + 2.0) << "part " << p << " within the dead zone (and one cycle's travel)";
  }
  in_task([] { EXPECT_EQ(RowSpacing_space_target_reached(), 1); });
  // The page opened again, in its settings view: the left part's dead
  // zone typed in alone (the work point's field), then both parts selected
  // show that their dead zones differ.
  ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "row spacing settings"), "") << vt_->describe();
  ASSERT_EQ(RowSpacing.mode, POSITION_MASK_SETTINGS);
  ASSERT_EQ(RowSpacing.selection_mask, 3) << "both parts";
  press(kRowPage, 11);
  ASSERT_EQ(RowSpacing.selection_mask, 1) << "left";
  ASSERT_TRUE(vt_->enter_numeric(kPointEntry, ROW_POINT_WORK));
  sim::run_for(600 * kMilli);
  ASSERT_TRUE(vt.is_shown(1740)) << vt_->describe();
  EXPECT_FALSE(vt.is_shown(UI_OBJ_ROW_LEVEL));
  ASSERT_TRUE(vt_->enter_numeric(1740, 5));
  sim::run_for(600 * kMilli);
  EXPECT_EQ(+diag.RowSpacing_Dead_zone[0], 5.0f);
  EXPECT_EQ(+diag.RowSpacing_Dead_zone[1], 3.0f);
  EXPECT_FALSE(vt.is_shown(UI_OBJ_ROW_DEAD_ZONES_DIFFER));
  press(kRowPage, 11);
  press(kRowPage, 11);
  ASSERT_EQ(RowSpacing.selection_mask, 3) << "both";
  EXPECT_TRUE(vt.is_shown(UI_OBJ_ROW_DEAD_ZONES_DIFFER));
  EXPECT_EQ(value(12957), UI_TXT_ARM_CHOSEN_LEFT);
  EXPECT_FALSE(vt.is_shown(UI_OBJ_ROW_WORK_DIFFERS)) << "no work position taught";
  // A work position taught at the left part's MAX point (150 cm, the
  // selected spacing 75 cm): the page tells that it differs.
  in_task([] {
    boom_machine::set_point(diag, offsetof(_diag, ArmTelSensor_point), 10, diag.RowSpacing_2ndPoint[0], 0x6000);
    EXPECT_EQ(RowSpacing_compare_work_target(), 1);
  });
  sim::run_for(300 * kMilli);
  EXPECT_TRUE(vt.is_shown(UI_OBJ_ROW_WORK_DIFFERS));
  const vtpeer::Screen screen = booted::write_screen(vt, dir_ + "/row_page.png");
  EXPECT_EQ(screen.clipped.size(), 0u) << vt_->describe();
  EXPECT_TRUE(vtpeer::overlapping_siblings(vt).empty()) << vt_->describe();
}

// The lowest level of a row-spacing calibration point is 50 cm, typed into
// the MIN point's level for both parts on a metric terminal (whole
// centimetres) and on a US one (tenths of an inch): 50 cm and 19.7 in
// (50.04 cm) are stored, 49 cm and 19.6 in (49.78 cm) refused, and the
// field shows the stored level again. The parts' sensors stay wired over
// the restart: no sensor alarm comes.
TEST_F(BoomRowScissor, TheLowestRowSpacingLevelIs50Cm) {
  struct Entry {
    bool us;
    uint32_t typed;  // in the field's unit and decimals
    float stored_cm; // the level of both parts after the entry
    uint32_t shown;  // the field afterwards
  };
  constexpr double kInch = 2.54;
  const Entry kEntries[] = {
      {false, 50, 50.0f, 50},
      {false, 49, 50.0f, 50},
      {true, 197, float(19.7 * kInch), 197},
      {true, 196, float(19.7 * kInch), 197},
  };
  boot_parts(kRow, [](_diag& d) {
    for (unsigned p = 0; p < 2; ++p) d.RowSpacing_1stPoint_level[p] = 60.0f;
  });
  ASSERT_FALSE(HasFatalFailure());
  bool us = false;
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(testing::Message() << (e.us ? "US " : "metric ") << e.typed);
    if (e.us != us || vt_->model().active_mask() != 14043u) {
      test::VtSetup setup;
      if (e.us) setup.language[4] = 0x5A; // distance imperial/US
      if (e.us != us) restart_with_plant(setup);
      us = e.us;
      open_row_page();
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_EQ(RowSpacing.selection_mask, 3) << "both parts";
      type(kPointEntry, ROW_POINT_MIN);
      ASSERT_TRUE(vt_->model().is_shown(UI_OBJ_ROW_LEVEL)) << vt_->describe();
      ASSERT_EQ(vt_->model().object(1739)->get(11), e.us ? 1u : 0u) << "the field's decimals";
    }
    type(1739, e.typed);
    for (unsigned p = 0; p < 2; ++p) EXPECT_NEAR(+diag.RowSpacing_1stPoint_level[p], e.stored_cm, 0.001f) << p;
    EXPECT_EQ(vt_->model().object(4739)->value, e.shown);
  }
  for (uint8_t alarm : {kAlarmRowSensorLeft, kAlarmRowSensorRight})
    EXPECT_EQ(ALARM_GetAlarmRequestState(alarm), 0) << "alarm " << int(alarm) << " at " << sim::now() / kMilli << " ms";
}

// A selected spacing beyond the calibrated range (200 cm, the range 50 to
// 150 cm): alarm 90 on entering AUTO, the parts stop at the MAX point and
// the task completes.
TEST_F(BoomRowScissor, RowSpacingBeyondTheCalibratedRangeStopsAtTheEndPoint) {
  boot_parts(kRow, [](_diag& d) {
    d.Boom_spacing[0] = 200.0f;
    CALIBRATE(d, RowSpacing, 50.0f, 150.0f, 3.0f);
  });
  press(UI_SKM_WORK_BOOM_SIDES, 119);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmOutsideRange), 1);
  sim::run_for(14 * kSecond);
  EXPECT_EQ(RowSpacing.state, POSITION_STATE_MANUAL);
  for (unsigned p = 0; p < 2; ++p) EXPECT_NEAR(mv(plant_boom().row[p]), 5000, 3 * 40 + 60) << p;
  // A sensor fault: AUTO refused.
  plant::set_boom_fault(plant::BoomFault::RowLeft, true);
  sim::run_for(4 * kSecond);
  press(UI_SKM_WORK_BOOM_SIDES, 119);
  EXPECT_EQ(RowSpacing.state, POSITION_STATE_MANUAL);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmRowSensorLeft), 1);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmRowNotAvailable), 1);
}

// The boom safety input stops both regulations (their force-off event):
// AUTO ends with every emulated key released.
TEST_F(BoomRowScissor, TheSafetyInputStopsTheRowRegulation) {
  boot_parts(std::string(kRow) + boom_machine::kSafety, [](_diag& d) {
    d.Boom_spacing[0] = 150.0f;
    CALIBRATE(d, RowSpacing, 50.0f, 150.0f, 3.0f);
    d.SecurityFunction_temporisation_value = 300;
    d.SecurityFunction_option = 0;
  });
  press(UI_SKM_WORK_BOOM_SIDES, 119);
  sim::run_for(2 * kSecond);
  ASSERT_EQ(RowSpacing.state, POSITION_STATE_AUTO);
  const double moving = plant_boom().row[0];
  ASSERT_GT(moving, 0.05);
  plant::set_boom_safety(true);
  sim::run_for(300 * kMilli);
  EXPECT_EQ(RowSpacing.state, POSITION_STATE_MANUAL);
  const double stopped = plant_boom().row[0];
  sim::run_for(2 * kSecond);
  EXPECT_EQ(plant_boom().row[0], stopped) << "the keys are released";
}

// A machine with the right part only offers the right selection and
// calibrates the right sensor; the placement check counts the placed part
// whatever the state, and a part off its place raises alarm 89 at the
// start of spraying.
TEST_F(BoomRowScissor, ARightOnlyRowBoomCalibratesItsSensorAndChecksItsPlacement) {
  boot_parts(kRowRightOnly, [](_diag& d) {
    d.Boom_spacing[0] = 50.0f; // the part's place: in
    CALIBRATE(d, RowSpacing, 50.0f, 150.0f, 3.0f);
    d.RowSpacing_1stPoint[0] = d.RowSpacing_2ndPoint[0] = 7777; // the absent left part's
  });
  EXPECT_EQ(RowSpacing.selection_available, ROW_SENSOR_SELECTION_RIGHT);
  open_row_page();
  EXPECT_EQ(RowSpacing.selection, 2);
  EXPECT_EQ(RowSpacing.selection_mask, 2);
  press(kRowPage, 19);
  row_out(2, 3000 * kMilli);
  calibrate_row_point(ROW_POINT_MIN); // 50 cm here: the part's place
  EXPECT_NEAR(diag.RowSpacing_1stPoint[1], mv(plant_boom().row[1]), 20);
  EXPECT_EQ(+diag.RowSpacing_1stPoint[0], 7777) << "the left part's point untouched";
  uint8_t reached[2] = {};
  in_task([&] {
    reached[0] = RowSpacing_space_target_reached();
    set_row_state(POSITION_STATE_AUTO); // counted in any state
    reached[1] = RowSpacing_space_target_reached();
    set_row_state(POSITION_STATE_MANUAL);
  });
  EXPECT_EQ(reached[0], 1);
  EXPECT_EQ(reached[1], 1);
  in_task([] { RowSpacing_send_start_spraying(); });
  sim::run_for(300 * kMilli);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmPlacement), 0);
  row_out(2, 3000 * kMilli); // off its place
  in_task([] { RowSpacing_send_start_spraying(); });
  sim::run_for(300 * kMilli);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmPlacement), 1);
}

// A scissor work position beyond the calibrated range (MAX 5000 mV, work
// 8000 mV): each part stops at the MAX point and AUTO completes.
TEST_F(BoomRowScissor, ScissorWorkPointBeyondTheCalibratedRangeStopsAtTheEndPointAndCompletes) {
  boot_parts(kScissor, [](_diag& d) {
    CALIBRATE(d, ScissorSpacing, 0.0f, 100.0f, 2.0f);
    for (unsigned p = 0; p < 3; ++p)
      boom_machine::set_point(d, offsetof(_diag, ScissorSpacingSensor_point), 6 + p, 8000, 0x6000);
  });
  ASSERT_NE(Scissor_Slot, 255);
  EXPECT_EQ(ScissorPosition.selection_available, 0x1F);
  press(UI_SKM_WORK_RATES, 116);
  EXPECT_EQ(ScissorPosition.state, POSITION_STATE_AUTO);
  sim::run_for(14 * kSecond);
  EXPECT_EQ(ScissorPosition.state, POSITION_STATE_MANUAL) << "completed";
  EXPECT_EQ(plant_boom().valves_on, 0u);
  for (unsigned p = 0; p < 3; ++p) EXPECT_NEAR(mv(plant_boom().scissor[p]), 5000, 2 * 40 + 60) << "part " << p;
  plant::set_boom_fault(plant::BoomFault::ScissorLeft, true);
  sim::run_for(4 * kSecond);
  press(UI_SKM_WORK_RATES, 116);
  EXPECT_EQ(ScissorPosition.state, POSITION_STATE_MANUAL);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmScissorLeft), 1);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmScissorNotAvailable), 1);
}

// The working position (one second of holding, the scissor offered): the
// held key opens the 3 s phase, the scissor task teaches each part's work
// position, and after a restart AUTO brings the parts back to it.
TEST_F(BoomRowScissor, TheHeldKeyTeachesTheScissorWorkPositionReachedAgainAfterARestart) {
  boot_parts(kScissor, [](_diag& d) {
    CALIBRATE(d, ScissorSpacing, 0.0f, 100.0f, 2.0f);
    d.WorkingPosition_sk_time = 1;
    d.WorkingPosition_options = WORKING_POSITION_SCISSOR_CALIBRATION;
  });
  ASSERT_EQ(WorkingPosition_state, WORKING_POSITION_STATE_IDLE);
  // Each part out by its key of the scissor's work keys (663): left (13),
  // middle (18), right (14).
  press(UI_SKM_WORK_ROW_SPACING, 13, 2000 * kMilli);
  press(UI_SKM_WORK_ROW_SPACING, 18, 4000 * kMilli);
  press(UI_SKM_WORK_ROW_SPACING, 14, 3000 * kMilli);
  const double taught[3] = {plant_boom().scissor[0], plant_boom().scissor[1], plant_boom().scissor[2]};
  // The working position's key (619, code 136) held for a second: it waits
  // through four held messages, the fifth opens the phase; the release
  // that follows changes nothing.
  page_keys_to(UI_SKM_WORK_BOOM_LIFT);
  ASSERT_TRUE(vt_->press_key(routes::detail::key_with_code(*vt_, kWorkPositionKey), 1000 * kMilli)) << vt_->describe();
  sim::run_for(100 * kMilli);
  EXPECT_EQ(WorkingPosition_state, WORKING_POSITION_STATE_WAITING);
  sim::run_for(800 * kMilli);
  EXPECT_EQ(WorkingPosition_state, WORKING_POSITION_STATE_WAITING) << "four held messages";
  sim::run_for(400 * kMilli);
  EXPECT_EQ(WorkingPosition_state, WORKING_POSITION_STATE_CALIBRATION) << "the fifth opens the phase";
  EXPECT_EQ(ScissorPosition.mode, POSITION_MASK_CAL_RUNS_WORK) << "the pressed message reached the scissor task";
  sim::run_for(3500 * kMilli);
  EXPECT_EQ(WorkingPosition_state, WORKING_POSITION_STATE_IDLE);
  EXPECT_EQ(ScissorPosition.mode, POSITION_MASK_CAL_IDLE);
  for (unsigned p = 0; p < 3; ++p) {
    const _Sensor_point& w = diag.ScissorSpacingSensor_point[6 + p];
    EXPECT_NEAR(w.Calibration_value, mv(taught[p]), 20) << p;
    EXPECT_EQ(w.options.bits.calibration_done, 1u);
    EXPECT_EQ(w.options.bits.row_overlapping, 1u);
  }
  restart_with_plant();
  ASSERT_NE(plant::boom_model(), nullptr);
  sim::run_for(1 * kSecond);
  for (unsigned p = 0; p < 3; ++p) EXPECT_EQ(plant_boom().scissor[p], 0.0) << "in after the restart";
  press(UI_SKM_WORK_RATES, 116);
  sim::run_for(20 * kSecond);
  EXPECT_EQ(ScissorPosition.state, POSITION_STATE_MANUAL);
  for (unsigned p = 0; p < 3; ++p)
    EXPECT_NEAR(plant_boom().scissor[p], taught[p], (2.0 * 40 + 60) / 8000.0) << "part " << p;
}

// A second press during the phase cancels it: the released message makes
// the scissor task abandon its teach-in; the set time is corrected and the
// dials step as the operator sees them.
TEST_F(BoomRowScissor, ASecondPressCancelsTheTeachInAndTheSetTimeIsCorrected) {
  boot_parts(kScissor, [](_diag& d) {
    d.WorkingPosition_sk_time = 7;
    d.WorkingPosition_options = WORKING_POSITION_SCISSOR_CALIBRATION | WORKING_POSITION_ROW_CALIBRATION;
    boom_machine::set_point(d, offsetof(_diag, ScissorSpacingSensor_point), 7, 4321, 0x4000);
  });
  EXPECT_EQ(+diag.WorkingPosition_sk_time, 3) << "above 5: 3, saved";
  EXPECT_EQ(WorkingPosition_waiting_counter_max_value, 15);
  EXPECT_EQ(WorkingPosition_scissor_calibration_is_available(), 1);
  EXPECT_EQ(WorkingPosition_angle_calibration_is_available(), 0);
  // The working position's key held for three seconds (fifteen held
  // messages) opens the phase; a second press cancels it.
  page_keys_to(UI_SKM_WORK_BOOM_LIFT);
  const uint16_t work_key = routes::detail::key_with_code(*vt_, kWorkPositionKey);
  ASSERT_TRUE(vt_->press_key(work_key, 3000 * kMilli)) << vt_->describe();
  sim::run_for(3400 * kMilli);
  ASSERT_EQ(ScissorPosition.mode, POSITION_MASK_CAL_RUNS_WORK);
  ASSERT_TRUE(vt_->press_key(work_key)) << vt_->describe();
  sim::run_for(400 * kMilli);
  EXPECT_EQ(WorkingPosition_state, WORKING_POSITION_STATE_IDLE);
  EXPECT_EQ(ScissorPosition.mode, POSITION_MASK_CAL_IDLE) << "the teach-in is abandoned";
  sim::run_for(3 * kSecond);
  EXPECT_EQ(+diag.ScissorSpacingSensor_point[7].Calibration_value, 4321) << "nothing stored";
  uint16_t dial[4] = {};
  in_task([&] { // the dials' own functions
    WorkingPosition_setvalue_redcountdown(0);
    dial[0] = WorkingPosition_Countdown_Value;
    WorkingPosition_setvalue_redcountdown(9);
    dial[1] = WorkingPosition_Countdown_Value;
    WorkingPosition_setvalue_bluecountup(8);
    dial[2] = WorkingPosition_Countup_Value;
    WorkingPosition_setvalue_bluecountup(4);
    dial[3] = WorkingPosition_Countup_Value;
    WorkingPosition_finish_redcountdown();
    WorkingPosition_finish_bluecountup();
  });
  EXPECT_EQ(dial[0], 1);
  EXPECT_EQ(dial[1], 1);
  EXPECT_EQ(dial[2], 1);
  EXPECT_EQ(dial[3], 180);
}

// The scissor's calibration page on the simulated terminal, as a person
// works it: opened from the second settings menu, the levels and the dead
// zone typed in, the page's selection key and hydraulic keys moving each
// part, and the MIN, WORK and MAX points taught by list and start key with
// all three parts selected. The terminal shows the selected parts, the
// calibration's steps, the readings and the unit; after that AUTO (its key
// on the work screen) brings every part back to its taught work position
// within the dead zone and ends by itself.
TEST_F(BoomRowScissor, TheScissorCalibratedOnItsPageOnTheTerminalReachesItsWorkPosition) {
  boot_parts(kScissor, [](_diag& d) {
    for (unsigned p = 0; p < 3; ++p) {
      d.ScissorSpacing_1stPoint_level[p] = d.ScissorSpacing_2ndPoint_level[p] = 0.0f;
      d.ScissorSpacing_Dead_zone[p] = 0.0f;
    }
    d.ScissorSpacing_1stPoint_level[1] = 5.0f; // the parts differ until typed in for all
    d.ScissorSpacing_Dead_zone[2] = 1.0f;
  });
  ASSERT_FALSE(HasFatalFailure());
  const vtpeer::VtModel& vt = vt_->model();
  const auto value = [&vt](uint16_t id) {
    const vtpeer::VtObject* o = vt.object(id);
    return o ? o->value : 0xFFFFFFFFu;
  };
  // Positions of mask 668 (0-based): 0 selection (key 11), 1 and 2 the
  // selection's in and out keys, 4 calibration view (19), 5 start (12),
  // 7 unit (16), 9 back (4).
  constexpr size_t kSelect = 0, kOut = 2, kCalView = 4, kStart = 5, kUnit = 7, kBack = 9;
  constexpr uint16_t kPage = 14042, kPageKeys = 668, kPointList = 1993, kLevel = 1741, kDeadZone = 1742;
  constexpr uint16_t kCalText = 12298, kColumns = 36301, kMarks = 12951, kShownValues = 12954, kReadings = 4724;
  // The page frame's point line and field lines, and what they show.
  constexpr uint16_t kPointLine = 12295, kFieldLines = 12297, kPointLabels = 10492, kFields = 10432;
  const auto tap = [this](size_t position, sim::Nanos hold = 0) {
    ASSERT_TRUE(vt_->press_soft_key(position, hold)) << vt_->describe();
    sim::run_for(hold + 600 * kMilli);
  };
  // A value typed into a field the page shows.
  const auto type = [this, &vt](uint16_t id, uint32_t v) {
    ASSERT_TRUE(vt.is_shown(id)) << id << vt_->describe();
    ASSERT_TRUE(vt_->enter_numeric(id, v)) << id;
    sim::run_for(600 * kMilli);
  };
  // One point taught with the list and the start key: ready (5 s to start),
  // then 3 s of measurement; the page tells each step.
  const auto teach = [&](uint8_t point) {
    type(kPointList, point);
    ASSERT_EQ(ScissorPosition.mode, POSITION_MASK_CAL_READY) << int(point);
    EXPECT_EQ(value(kCalText), UI_OBJ_CAL_READY);
    EXPECT_EQ(vt.object(kPointList)->enabled, 0) << "the list waits for the measurement";
    EXPECT_EQ(value(UI_SK_POINTER(kPageKeys, 3)), UI_KEY_EMPTY) << "no hydraulic keys while it waits";
    tap(kStart);
    ASSERT_EQ(ScissorPosition.mode, POSITION_MASK_CAL_RUNS);
    EXPECT_EQ(value(kCalText), UI_OBJ_CAL_RUNNING);
    sim::run_for(3 * kSecond);
    ASSERT_EQ(ScissorPosition.mode, POSITION_MASK_CAL_IDLE);
    EXPECT_EQ(value(kCalText), UI_OBJ_CAL_CHOOSE);
    EXPECT_EQ(vt.object(kPointList)->enabled, 1) << "the next point can be chosen";
    EXPECT_EQ(value(kPointList), SCISSOR_POINT_NULL);
  };
  // The selection key steps all -> outside -> left -> middle -> right;
  // each part driven out with the page's out key, held.
  const auto select = [&](uint8_t selection) {
    for (int i = 0; i < 5 && scissor_selection() != selection; ++i) tap(kSelect);
    ASSERT_EQ(scissor_selection(), selection);
  };
  const auto out = [&](const sim::Nanos(&held)[3]) {
    for (uint8_t p = 0; p < 3; ++p) {
      select(uint8_t(2 + p));
      for (uint8_t q = 0; q < 3; ++q)
        EXPECT_EQ(value(uint16_t(kMarks + q)), q == p ? UI_TXT_ARM_CHOSEN_LEFT + q : 0xFFFFu) << int(p);
      tap(kOut, held[p]);
    }
    select(0);
  };

  // The page from the second settings menu (its key 14).
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "settings menu 2"), "");
  tap(6);
  ASSERT_EQ(vt.active_mask(), kPage) << vt_->describe();
  ASSERT_EQ(vt.active_soft_key_mask(), kPageKeys);
  EXPECT_EQ(ScissorPosition.mode, POSITION_MASK_SETTINGS);
  EXPECT_EQ(ScissorPosition.selection, 0) << "all parts";
  for (uint8_t p = 0; p < 3; ++p) {
    EXPECT_TRUE(vt.is_shown(uint16_t(kColumns + p))) << "the column of part " << int(p);
    EXPECT_EQ(value(uint16_t(kMarks + p)), UI_TXT_ARM_CHOSEN_LEFT + p) << "part " << int(p) << " named";
    EXPECT_EQ(value(uint16_t(kShownValues + p)), 1724u + p) << "the reading in the sensor's unit";
  }
  EXPECT_EQ(value(12900), 3668u) << "mV";
  // The machine drives each part on its own: no all-parts function, no
  // all-parts keys; the left part's keys once it is selected.
  EXPECT_EQ(value(UI_SK_POINTER(kPageKeys, 2)), UI_KEY_EMPTY) << "no all parts in";
  EXPECT_EQ(value(UI_SK_POINTER(kPageKeys, 3)), UI_KEY_EMPTY) << "no all parts out";
  select(2);
  EXPECT_EQ(value(UI_SK_POINTER(kPageKeys, 2)), 6630u) << "left part in";
  EXPECT_EQ(value(UI_SK_POINTER(kPageKeys, 3)), 6631u) << "left part out";
  select(0);
  // The point line's settings label; the fields wait for a point.
  EXPECT_EQ(value(kPointLine), kPointLabels);
  EXPECT_TRUE(vt.is_shown(UI_OBJ_SCISSOR_SETTINGS_LABEL));
  EXPECT_FALSE(vt.is_shown(UI_OBJ_SCISSOR_CAL_LABEL));
  EXPECT_EQ(value(kFieldLines), kFields);
  EXPECT_FALSE(vt.is_shown(kLevel));
  EXPECT_FALSE(vt.is_shown(kDeadZone));
  // The levels of both calibration points (10.0 cm is taken) and the dead
  // zone, for all three parts: each point shows its field, and the warning
  // while the selected parts' values differ.
  const auto fields = [&](bool level, bool levels_differ, bool zone, bool zones_differ) {
    EXPECT_EQ(vt.is_shown(UI_OBJ_SCISSOR_LEVEL), level);
    EXPECT_EQ(vt.is_shown(UI_OBJ_SCISSOR_LEVELS_DIFFER), levels_differ);
    EXPECT_EQ(vt.is_shown(UI_OBJ_SCISSOR_DEAD_ZONE), zone);
    EXPECT_EQ(vt.is_shown(UI_OBJ_SCISSOR_DEAD_ZONES_DIFFER), zones_differ);
  };
  type(kPointList, SCISSOR_POINT_MIN);
  fields(true, true, false, false);
  type(kLevel, 10);
  type(kPointList, SCISSOR_POINT_MAX);
  fields(true, false, false, false);
  type(kLevel, 90);
  type(kPointList, SCISSOR_POINT_WORK);
  fields(false, false, true, true);
  type(kDeadZone, 2);
  type(kPointList, SCISSOR_POINT_WORK);
  fields(false, false, true, false);
  type(kPointList, SCISSOR_POINT_MIN);
  fields(true, false, false, false);
  const vtpeer::Screen settings = booted::write_screen(vt, dir_ + "/scissor_settings.png");
  EXPECT_EQ(settings.clipped.size(), 0u) << vt_->describe();
  EXPECT_TRUE(vtpeer::overlapping_siblings(vt).empty()) << vt_->describe();
  for (unsigned p = 0; p < 3; ++p) {
    EXPECT_EQ(+diag.ScissorSpacing_1stPoint_level[p], 10.0f) << p;
    EXPECT_EQ(+diag.ScissorSpacing_2ndPoint_level[p], 90.0f) << p;
    EXPECT_EQ(+diag.ScissorSpacing_Dead_zone[p], 2.0f) << p;
  }
  // The calibration view: MIN with the parts in, WORK after a first
  // stretch out, MAX after a second.
  tap(kCalView);
  ASSERT_EQ(ScissorPosition.mode, POSITION_MASK_CAL_IDLE);
  EXPECT_EQ(value(kCalText), UI_OBJ_CAL_CHOOSE);
  EXPECT_TRUE(vt.is_shown(UI_OBJ_SCISSOR_CAL_LABEL)) << "the point to teach";
  EXPECT_FALSE(vt.is_shown(UI_OBJ_SCISSOR_SETTINGS_LABEL));
  EXPECT_FALSE(vt.is_shown(kLevel)) << "no fields while calibrating";
  teach(SCISSOR_POINT_MIN);
  out({6 * kSecond, 10 * kSecond, 4 * kSecond});
  double work[3];
  for (unsigned p = 0; p < 3; ++p) work[p] = plant_boom().scissor[p];
  EXPECT_GT(work[1], work[0] + 0.1);
  EXPECT_GT(work[0], work[2] + 0.05) << "held 2 s longer"; // a second's travel of margin
  teach(SCISSOR_POINT_WORK);
  out({6 * kSecond, 4 * kSecond, 8 * kSecond});
  double max[3];
  for (unsigned p = 0; p < 3; ++p) {
    max[p] = plant_boom().scissor[p];
    ASSERT_GT(max[p], work[p] + 0.15) << p;
  }
  teach(SCISSOR_POINT_MAX);
  for (unsigned p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(diag.ScissorSpacing_1stPoint[p], mv(0), 20);
    EXPECT_NEAR(diag.ScissorSpacing_2ndPoint[p], mv(max[p]), 20);
    const _Sensor_point w = diag.ScissorSpacingSensor_point[6 + p];
    EXPECT_NEAR(w.Calibration_value, mv(work[p]), 20);
    EXPECT_EQ(w.options.bits.calibration_done, 1u);
    EXPECT_NEAR(value(uint16_t(kReadings + p)), mv(max[p]), 20) << "the reading on the page";
  }
  // The unit key: the positions in cm, each part at its MAX level.
  tap(kUnit);
  EXPECT_EQ(value(12900), 3711u);
  for (uint16_t p = 0; p < 3; ++p) {
    EXPECT_EQ(value(uint16_t(kShownValues + p)), 1721u + p);
    EXPECT_NEAR(std::atof(vt.text_of(uint16_t(1721 + p)).c_str()), 90.0, 1.0) << p;
  }
  const vtpeer::Screen screen = booted::write_screen(vt, dir_ + "/scissor_page.png");
  EXPECT_EQ(screen.clipped.size(), 0u) << vt_->describe();
  EXPECT_TRUE(vtpeer::overlapping_siblings(vt).empty()) << vt_->describe();

  // Back (calibration view, settings, menu), then AUTO by its key on the
  // work screen's rate keys (mask 611, position 8).
  tap(kBack);
  EXPECT_EQ(ScissorPosition.mode, POSITION_MASK_SETTINGS);
  tap(kBack);
  EXPECT_EQ(vt.active_soft_key_mask(), UI_SKM_MENU_SETTINGS_2);
  ASSERT_EQ(routes::back_to_work_mask(*vt_), "");
  page_keys_to(UI_SKM_WORK_RATES);
  tap(7);
  EXPECT_EQ(ScissorPosition.state, POSITION_STATE_AUTO);
  // The work mask marks the running regulation, beside nothing it shows.
  EXPECT_TRUE(vt.is_shown(UI_OBJ_SCISSOR_MARK)) << vt_->describe();
  EXPECT_TRUE(vt.is_shown(UI_OBJ_SCISSOR_AUTO_MARK));
  EXPECT_FALSE(vt.is_shown(UI_OBJ_ROW_AUTO_MARK)) << "no row spacing regulation";
  const vtpeer::Screen work_screen = booted::write_screen(vt, dir_ + "/work_scissor_auto.png");
  EXPECT_EQ(work_screen.clipped.size(), 0u) << vt_->describe();
  EXPECT_EQ(overlaps_of({UI_OBJ_SCISSOR_MARK, UI_OBJ_SCISSOR_AUTO_MARK}, vt), "");
  sim::run_for(20 * kSecond);
  EXPECT_EQ(ScissorPosition.state, POSITION_STATE_MANUAL) << "AUTO ended by itself";
  EXPECT_FALSE(vt.is_shown(UI_OBJ_SCISSOR_MARK));
  EXPECT_FALSE(vt.is_shown(UI_OBJ_SCISSOR_AUTO_MARK));
  EXPECT_EQ(plant_boom().valves_on, 0u);
  for (unsigned p = 0; p < 3; ++p) {
    // The dead zone in mV: 2 cm at (90 - 10) cm over the part's MIN..MAX.
    const double zone = 2.0 * (diag.ScissorSpacing_2ndPoint[p] - diag.ScissorSpacing_1stPoint[p]) / 80.0;
    EXPECT_NEAR(mv(plant_boom().scissor[p]), diag.ScissorSpacingSensor_point[6 + p].Calibration_value, zone + 60)
        << "part " << p << " at its work position (one cycle's travel beside the dead zone)";
  }
}

// The row spacing regulation's buttons on the sections page (its
// regulation line, opened from the machine menu by its keys): a chosen
// spacing shows "Regulated"; AUTO (233) and MANUAL (234) show the
// regulation's line, the chosen spacing's picture on the spacings view,
// and reach the row task.
TEST_F(BoomRowScissor, TheRowSpacingButtonsShowTheRegulationAndReachTheRowTask) {
  boot_parts(kRow, [](_diag& d) {
    d.Boom_spacing_selection = 0;
    d.Boom_spacing[0] = 75.0f;
    d.Boom_spacing[1] = 150.0f;
    CALIBRATE(d, RowSpacing, 50.0f, 150.0f, 3.0f);
  });
  ASSERT_FALSE(HasFatalFailure());
  const vtpeer::VtModel& vt = vt_->model();
  const auto value = [&vt](uint16_t id) {
    const vtpeer::VtObject* o = vt.object(id);
    return o ? o->value : 0xFFFFFFFFu;
  };
  const auto tap = [this](size_t position) {
    ASSERT_TRUE(vt_->press_soft_key(position - 1u)) << vt_->describe();
    sim::run_for(700 * kMilli);
  };
  const auto button = [this](uint16_t id) {
    ASSERT_TRUE(vt_->button(id, 1)) << id << vt_->describe();
    ASSERT_TRUE(vt_->button(id, 0)) << id;
    sim::run_for(700 * kMilli);
  };
  for (int i = 0; i < 40 && vt.active_mask() != UI_MASK_WORK; ++i) sim::run_for(100 * kMilli);
  for (int i = 0; i < 6 && vt.active_soft_key_mask() != UI_SKM_WORK_MAIN; ++i) tap(10);
  tap(6); // the machine menu
  tap(2); // the sections page
  ASSERT_EQ(vt.active_mask(), UI_MASK_BOOM_SECTIONS) << vt_->describe();
  ASSERT_TRUE(vt_->enter_numeric(UI_IN_ROW_SPACING_CHOICE, 1));
  sim::run_for(700 * kMilli);
  EXPECT_EQ(value(UI_PTR_ROW_SPACING_REGULATED), UI_OBJ_ROW_SPACING_REGULATED) << "a spacing chosen";
  button(UI_BTN_ROW_SPACING_AUTO);
  EXPECT_EQ(value(UI_PTR_ROW_SPACING_REGULATED), UI_OBJ_ROW_SPACING_REGULATION);
  EXPECT_EQ(value(uint16_t(UI_PTR_ROW_SPACING_FIRST + 1)), uint16_t(UI_OBJ_ROW_SPACING_LINE_FIRST + 1))
      << "the chosen spacing's line";
  EXPECT_EQ(RowSpacing.state, POSITION_STATE_AUTO) << "the row task drives to the spacing";
  button(UI_BTN_ROW_SPACING_MANUAL);
  EXPECT_EQ(RowSpacing.state, POSITION_STATE_MANUAL);
  EXPECT_EQ(value(UI_PTR_ROW_SPACING_REGULATED), UI_OBJ_ROW_SPACING_REGULATION);
}

// The scissor page's point list shows the chosen point's type value (the
// hold time or window of the selected parts' first part) in its field.
TEST_F(BoomRowScissor, TheScissorPageShowsTheChosenPointsTypeValue) {
  boot_parts(kScissor, [](_diag& d) {
    const uint16_t kMin = 25, kMax = 40, kWork = 15; // left part's MIN, MAX and WORK points
    d.ScissorSpacingSensor_point[0].options.bits.point_type_value = kMin;
    d.ScissorSpacingSensor_point[3].options.bits.point_type_value = kMax;
    d.ScissorSpacingSensor_point[6].options.bits.point_type_value = kWork;
  });
  ASSERT_FALSE(HasFatalFailure());
  const vtpeer::VtModel& vt = vt_->model();
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "settings menu 2"), "");
  ASSERT_TRUE(vt_->press_soft_key(6, 0)) << vt_->describe(); // the scissor page (key 14, position 7)
  sim::run_for(600 * kMilli);
  ASSERT_EQ(vt.active_mask(), 14042u) << vt_->describe();
  constexpr uint16_t kPointList = 1993, kTypeValue = 4760;
  const struct {
    uint8_t point;
    uint32_t shown;
  } points[] = {{SCISSOR_POINT_MIN, 25}, {SCISSOR_POINT_WORK, 15}, {SCISSOR_POINT_MAX, 40}};
  for (const auto& p : points) {
    ASSERT_TRUE(vt_->enter_numeric(kPointList, p.point)) << vt_->describe();
    sim::run_for(700 * kMilli);
    EXPECT_EQ(vt.object(kTypeValue)->value, p.shown) << "point " << int(p.point);
  }
}

#undef CALIBRATE

} // namespace boom_row_scissor
