// The row-crop boom's position tasks in the booted sprayer with the boom
// plant on its pins: the row-spacing task ("Row_task") calibrated on its
// settings page and regulated to the selected row spacing, the scissor task
// ("Scissor_task") held inside its calibrated range, and the working
// position teaching the scissor's work position with the held key, reached
// again after a restart. The plant's parts slide 0 (in) .. 1 (out) in 20 s;
// their sensors read 1000 mV in and 9000 mV out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "RowSpacing_Task.h"
#include "SPR_Messages.h"
#include "ScissorPosition_Task.h"
#include "UI_Process.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"
#include "WorkingPosition.h"
#include "boom_machine.h"
#include "booted_sprayer.h"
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
function 0x2A6 BOOM_RP_SPACING_LEFT   port1=analog:11:0-10V
function 0x2A7 BOOM_RP_SPACING_MIDDLE port1=analog:18:0-10V
function 0x2A8 BOOM_RP_SPACING_RIGHT  port1=analog:20:0-10V
function 0x44D WORKING_POSITION
)";

constexpr double mv(double position) { return 1000.0 + 8000.0 * position; }
constexpr uint8_t kAlarmScissorLeft = 80, kAlarmScissorNotAvailable = 83, kAlarmRowNotAvailable = 87,
                  kAlarmPlacement = 89, kAlarmOutsideRange = 90;
constexpr uint16_t kPointEntry = 1994;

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

// The row task's state set from the test (the task's object is built
// without run-time type information, which the sanitizer's type check of a
// member access would look for).
__attribute__((no_sanitize("vptr"))) void set_row_state(uint8_t state) { RowSpacing.state = state; }

class BoomRowScissor : public boom_machine::BoomBooted {
protected:
  void boot_parts(const std::string& lines, const std::function<void(_diag&)>& change,
                  std::initializer_list<const char*> dropped = {"SECTION_4_ON", "SECTION_5_ON", "SECTION_6_ON",
                                                                "VALVE_REG_PLUS", "VALVE_REG_MINUS"}) {
    boot_boom(boom_machine::text(lines, dropped), change);
  }
  // Power cycle with the plant attached again (its parts back in).
  void restart_with_plant() {
    vt_.reset();
    plant::detach();
    sim::power_off();
    start_image();
    if (HasFatalFailure()) return;
    power_on();
  }
  // The operator's key of function `fn` straight to the hardware task.
  void drive(uint16_t fn, uint8_t event) {
    in_task([=] {
      CMXBlock* b = key_message(0, 0, event, fn);
      ASSERT_NE(b, nullptr);
      b->app_msg.msg.Iso_key_message.FctIdx = HW_IsFunctionConfigured(fn);
      ASSERT_EQ(PROC_RedirectMessageToHardware(b->data), 0);
    });
  }
  // Holds the keys of `fns` together; each is released after its time.
  void hold(std::vector<std::pair<uint16_t, unsigned>> fns) {
    for (auto& f : fns) drive(f.first, KEY_BEGIN);
    for (unsigned t = 0;; t += 200) {
      bool any = false;
      for (auto& f : fns) {
        if (f.second == 0) continue;
        if (t >= f.second) {
          drive(f.first, KEY_RELEASED);
          f.second = 0;
        } else {
          drive(f.first, KEY_HOLD);
          any = true;
        }
      }
      if (!any) break;
      sim::run_for(200 * kMilli);
    }
  }
  // An entered value as the operator interface forwards it.
  void entry(uint8_t mailbox, uint16_t id, uint32_t raw) {
    in_task([=] {
      CMXBlock* b = nullptr;
      ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0u);
      memset(b->data, 0, CL_MSG_SIZE);
      b->app_msg.app_opcode = MSG_OPERATOR_VALUE;
      b->app_msg.msg_type = APPLICATION_MESSAGE;
      SPR_DataView(&b->app_msg).Data_ID = id;
      SPR_DataView(&b->app_msg).int_value = raw;
      ASSERT_EQ(K_I_Mesg_Send_Common(mailbox, 0, b, 0), K_OK);
    });
  }
  void press(uint8_t mailbox, uint16_t mask, uint8_t code) {
    key(mailbox, mask, code, KEY_BEGIN);
    key(mailbox, mask, code, KEY_RELEASED);
    sim::run_for(200 * kMilli);
  }
  // The calibration of point `point` on the row page: point chosen, key 12
  // within the 5 s, 3 s of measurement.
  void calibrate_row_point(uint8_t point) {
    entry(UI_MAILBOX_ROW, kPointEntry, point);
    sim::run_for(200 * kMilli);
    ASSERT_EQ(RowSpacing.mode, POSITION_MASK_CAL_READY);
    press(UI_MAILBOX_ROW, 669, 12);
    ASSERT_EQ(RowSpacing.mode, POSITION_MASK_CAL_RUNS);
    sim::run_for(3500 * kMilli);
    ASSERT_EQ(RowSpacing.mode, POSITION_MASK_CAL_IDLE);
  }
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
  press(UI_MAILBOX_ROW, 639, 16); // the page opens on both parts
  EXPECT_EQ(RowSpacing.mode, POSITION_MASK_SETTINGS);
  EXPECT_EQ(RowSpacing.selection_mask, 3);
  press(UI_MAILBOX_ROW, 669, 19);
  ASSERT_EQ(RowSpacing.mode, POSITION_MASK_CAL_IDLE);
  calibrate_row_point(ROW_POINT_MIN);
  hold({{90, 5000}, {92, 5000}}); // both parts out
  const double left = plant_boom().row[0], right = plant_boom().row[1];
  ASSERT_GT(left, 0.4);
  calibrate_row_point(ROW_POINT_MAX);
  for (unsigned p = 0; p < 2; ++p) {
    EXPECT_NEAR(diag.RowSpacing_1stPoint[p], mv(0), 20) << p;
    EXPECT_NEAR(diag.RowSpacing_2ndPoint[p], mv(p ? right : left), 20) << p;
  }
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmPlacement), 0);
  press(UI_MAILBOX_ROW, 618, 119); // AUTO
  EXPECT_EQ(RowSpacing.state, POSITION_STATE_AUTO);
  sim::run_for(20 * kSecond);
  EXPECT_EQ(RowSpacing.state, POSITION_STATE_MANUAL) << "AUTO ended by itself with both parts placed";
  EXPECT_EQ(plant_boom().valves_on, 0u);
  for (unsigned p = 0; p < 2; ++p) {
    const double cm = 50.0 + (mv(plant_boom().row[p]) - diag.RowSpacing_1stPoint[p]) * 100.0 /
                                 (diag.RowSpacing_2ndPoint[p] - diag.RowSpacing_1stPoint[p]);
    EXPECT_NEAR(cm, 75.0, 3.0 + 2.0) << "part " << p << " within the dead zone (and one cycle's travel)";
  }
  in_task([] { EXPECT_EQ(RowSpacing_space_target_reached(), 1); });
}

// A selected spacing beyond the calibrated range (200 cm, the range 50 to
// 150 cm): alarm 90 on entering AUTO, the parts stop at the MAX point and
// the task completes.
TEST_F(BoomRowScissor, RowSpacingBeyondTheCalibratedRangeStopsAtTheEndPoint) {
  boot_parts(kRow, [](_diag& d) {
    d.Boom_spacing[0] = 200.0f;
    CALIBRATE(d, RowSpacing, 50.0f, 150.0f, 3.0f);
  });
  press(UI_MAILBOX_ROW, 618, 119);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmOutsideRange), 1);
  sim::run_for(14 * kSecond);
  EXPECT_EQ(RowSpacing.state, POSITION_STATE_MANUAL);
  for (unsigned p = 0; p < 2; ++p) EXPECT_NEAR(mv(plant_boom().row[p]), 5000, 3 * 40 + 60) << p;
  // A sensor fault: AUTO refused.
  plant::set_boom_fault(plant::BoomFault::RowLeft, true);
  sim::run_for(4 * kSecond);
  press(UI_MAILBOX_ROW, 618, 119);
  EXPECT_EQ(RowSpacing.state, POSITION_STATE_MANUAL);
  EXPECT_EQ(ALARM_GetAlarmRequestState(85), 1);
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
  press(UI_MAILBOX_ROW, 618, 119);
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
  press(UI_MAILBOX_ROW, 662, 17);
  EXPECT_EQ(RowSpacing.selection, 2);
  EXPECT_EQ(RowSpacing.selection_mask, 2);
  press(UI_MAILBOX_ROW, 669, 19);
  hold({{92, 3000}});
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
  hold({{92, 3000}}); // off its place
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
  press(UI_MAILBOX_SCISSOR, 611, 116);
  EXPECT_EQ(ScissorPosition.state, POSITION_STATE_AUTO);
  sim::run_for(14 * kSecond);
  EXPECT_EQ(ScissorPosition.state, POSITION_STATE_MANUAL) << "completed";
  EXPECT_EQ(plant_boom().valves_on, 0u);
  for (unsigned p = 0; p < 3; ++p) EXPECT_NEAR(mv(plant_boom().scissor[p]), 5000, 2 * 40 + 60) << "part " << p;
  plant::set_boom_fault(plant::BoomFault::ScissorLeft, true);
  sim::run_for(4 * kSecond);
  press(UI_MAILBOX_SCISSOR, 611, 116);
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
  hold({{377, 2000}, {383, 4000}, {379, 3000}}); // left, middle, right out
  const double taught[3] = {plant_boom().scissor[0], plant_boom().scissor[1], plant_boom().scissor[2]};
  in_task([] { WorkingPosition_manage_state(WORKING_POSITION_EVENT_START); });
  EXPECT_EQ(WorkingPosition_state, WORKING_POSITION_STATE_WAITING);
  for (int i = 0; i < 4; ++i) {
    sim::run_for(200 * kMilli);
    in_task([] { WorkingPosition_manage_state(WORKING_POSITION_EVENT_HOLD); });
  }
  EXPECT_EQ(WorkingPosition_state, WORKING_POSITION_STATE_WAITING) << "four held messages";
  sim::run_for(200 * kMilli);
  in_task([] { WorkingPosition_manage_state(WORKING_POSITION_EVENT_HOLD); });
  EXPECT_EQ(WorkingPosition_state, WORKING_POSITION_STATE_CALIBRATION) << "the fifth opens the phase";
  sim::run_for(300 * kMilli);
  EXPECT_EQ(ScissorPosition.mode, POSITION_MASK_CAL_RUNS_WORK) << "the pressed message reached the scissor task";
  in_task([] { WorkingPosition_manage_state(WORKING_POSITION_EVENT_STOP); }); // a release changes nothing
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
  press(UI_MAILBOX_SCISSOR, 611, 116);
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
  in_task([] {
    WorkingPosition_manage_state(WORKING_POSITION_EVENT_START);
    for (int i = 0; i < 15; ++i) WorkingPosition_manage_state(WORKING_POSITION_EVENT_HOLD);
  });
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(ScissorPosition.mode, POSITION_MASK_CAL_RUNS_WORK);
  in_task([] { WorkingPosition_manage_state(WORKING_POSITION_EVENT_START); });
  sim::run_for(300 * kMilli);
  EXPECT_EQ(WorkingPosition_state, WORKING_POSITION_STATE_IDLE);
  EXPECT_EQ(ScissorPosition.mode, POSITION_MASK_CAL_IDLE) << "the teach-in is abandoned";
  sim::run_for(3 * kSecond);
  EXPECT_EQ(+diag.ScissorSpacingSensor_point[7].Calibration_value, 4321) << "nothing stored";
  uint16_t dial[4] = {};
  in_task([&] {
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

} // namespace boom_row_scissor
