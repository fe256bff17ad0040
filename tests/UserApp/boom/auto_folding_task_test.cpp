// The AUTO_FOLDING task in the booted sprayer with a right arm-angle sensor
// and the right arm's inner fold functions: the start key (as the operator
// interface forwards it to the task's mailbox) starts the headland
// sequence, whose target drives the fold-in output until the arm reaches
// its folded point; a manual key for that output stops the sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Auto_Folding_Sensors.h"
#include "Auto_Folding_Sequences.h"
#include "Auto_Folding_Steps.h"
#include "Auto_Folding_Task.h"
#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "SPR_Messages.h"
#include "UI_Process.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"
#include "booted_sprayer.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "peers/shortcut_button.h"

namespace af_task {

const char kPressureLine[] = "function 0x209 WATER_PRESSURE   port1=analog:4:0-10V param=1";
constexpr uint16_t kFoldInRight = 57, kFoldOutRight = 58;
constexpr uint16_t kStartInput = 671; // AUTO_FOLDING_START

void set_point(_diag& d, unsigned index, uint16_t value, uint16_t options) {
  uint8_t* p = reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, ArmAngleSensor_point) + 4u * index;
  memcpy(p, &value, 2);
  memcpy(p + 2, &options, 2);
}

class AutoFoldingTask : public booted::BootedSprayer {
protected:
  // Sequence 3 (the first headland sequence) folds the right arm in to its
  // folded point (8000 mV; unfolded at 2000 mV; 2 % window). The start key
  // is required.
  void boot_machine(const std::function<void(_diag&)>& more = nullptr, const std::string& lines = "") {
    text_ = test::sprayer_alone_text();
    const size_t at = text_.find(kPressureLine);
    ASSERT_NE(at, std::string::npos);
    text_.insert(at, "function 0x298 RIGHT_ARM_ANGLE port1=analog:5:0-10V\n"
                     "function 0x039 FLAP_IN_INNER_RIGHT port1=out:13\n"
                     "function 0x03A FLAP_OUT_INNER_RIGHT port1=out:14\n"
                     "function 0x44D WORKING_POSITION\n" +
                         lines);
    HW_InjectInputFunction(RIGHT_ARM_ANGLE, 5000);
    boot([&more](_diag& d) {
      Target_ID t[MAX_TARGET] = {};
      t[0].all = uint16_t(STEP_ID_ANGLE_FOLDED_RIGHT | SEQUENCE_INDEX_RIGHT_FOLDING << 8);
      memcpy(reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), t, sizeof t);
      set_point(d, 4, 8000, 0xC000); // right min (folded): taught, fixed window
      set_point(d, 5, 2000, 0x4000); // right max (unfolded)
      d.AutoFolding_stored_last_sequence = SEQUENCE_INDEX_RIGHT_FOLDING;
      d.AutoFolding_options[0] = AUTO_FOLD_OPT_START_SK;
      d.AutoFolding_starting_event_input = 0;
      if (more) more(d);
    });
    HW_InjectInputFunction(RIGHT_ARM_ANGLE, 5000);
    sim::run_until(sim::now() + 500 * sim::kMilli);
  }
  // A soft key as the operator interface forwards it to the task.
  void key(uint16_t mask, uint8_t code, uint8_t event, uint16_t hyd = 0) {
    in_task([=] { post_key(UI_MAILBOX_AUTO_FOLDING, mask, code, event, hyd); });
  }
  void run_ms(int ms) { sim::run_until(sim::now() + ms * sim::kMilli); }
};

TEST_F(AutoFoldingTask, TheStartKeyRunsTheSequenceUntilTheArmReachesItsPoint) {
  boot_machine();
  ASSERT_NE(AUTO_FOLDING_Slot, 255);
  run_ms(200);
  EXPECT_EQ(AutoFolding_State, 0);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  key(618, 122, 1); // start
  run_ms(300);
  EXPECT_EQ(AutoFolding_State, 1);
  EXPECT_EQ(AutoFolding_step_running, 0);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 1); // folding in towards 8000 mV
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldOutRight), 0);
  // The arm folds on (4 % of its angle a cycle, as fast as an arm goes)
  // until its reading is inside 7840..8160.
  for (int mv = 5250; mv <= 7900; mv = mv + 250 > 7900 && mv < 7900 ? 7900 : mv + 250) {
    HW_InjectInputFunction(RIGHT_ARM_ANGLE, uint16_t(mv));
    run_ms(50);
  }
  run_ms(300);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  EXPECT_EQ(AutoFolding_State, 0);
  EXPECT_EQ(AutoFolding_step_running, AUTO_FOLDING_NO_STEP);
  EXPECT_EQ(AutoFolding_sequence_running, SEQUENCE_INDEX_RIGHT_UNFOLDING); // the schedule moved on
}

TEST_F(AutoFoldingTask, AManualKeyForAnOutputOfTheSequenceStopsIt) {
  boot_machine();
  key(618, 122, 1);
  run_ms(300);
  ASSERT_EQ(AutoFolding_State, 1);
  key(624, 11, 1, kFoldOutRight); // the operator folds the arm out by hand
  run_ms(300);
  EXPECT_EQ(AutoFolding_State, 0);
  EXPECT_EQ(AutoFolding_step_running, AUTO_FOLDING_NO_STEP);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  EXPECT_EQ(AutoFolding_sequence_running, SEQUENCE_INDEX_RIGHT_FOLDING); // not moved on
}

TEST_F(AutoFoldingTask, TwoABKindsInOneStepRefuseTheStartWithAlarm69) {
  boot_machine([](_diag& d) {
    Target_ID t[MAX_TARGET] = {};
    memcpy(t, reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), sizeof t);
    t[1].all = uint16_t(22 | SEQUENCE_INDEX_RIGHT_FOLDING << 8); // free height up, right arm, same step
    memcpy(reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), t, sizeof t);
    for (size_t field : {offsetof(_diag, Height_management_options), offsetof(_diag, Angle_management_options)}) {
      uint32_t o;
      memcpy(&o, reinterpret_cast<uint8_t*>(&d) + field, 4);
      o |= 0x80000000u;
      memcpy(reinterpret_cast<uint8_t*>(&d) + field, &o, 4);
    }
  });
  key(618, 122, 1);
  run_ms(300);
  EXPECT_EQ(AutoFolding_State, 0);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  EXPECT_EQ(ALARM_GetAlarmRequestState(69), 1);
  EXPECT_EQ(AutoFolding_Start_sk_value, 0); // the operator must give the start again
}

TEST_F(AutoFoldingTask, AStaticSequenceRunsWhileItsKeyIsHeldAndEndsTwoSecondsAfterTheLastRepeat) {
  boot_machine([](_diag& d) {
    Target_ID t[MAX_TARGET] = {};
    t[0].all = uint16_t(STEP_ID_ANGLE_FOLDED_RIGHT | SEQUENCE_INDEX_STATIC_FOLDING << 8);
    memcpy(reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), t, sizeof t);
  });
  key(681, 73, 1); // static fold in pressed
  run_ms(300);
  EXPECT_EQ(AutoFolding_State_static, 1);
  EXPECT_EQ(AutoFolding_sequence_running, SEQUENCE_INDEX_STATIC_FOLDING);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 1);
  key(681, 73, 2); // held
  run_ms(1500);
  EXPECT_EQ(AutoFolding_State_static, 1);
  run_ms(1000); // no repeat for more than 2 s
  EXPECT_EQ(AutoFolding_State_static, 0);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  key(681, 73, 0); // released: the headland sequence comes back
  run_ms(200);
  EXPECT_EQ(AutoFolding_sequence_running, SEQUENCE_INDEX_RIGHT_FOLDING);
}

// A machine whose headland sequence runs while its start input (a switch
// in the cab, level mode) is on, with no start key: the switch on starts
// it. A shortcut button on the ISOBUS stops it, and it stays stopped
// though the switch is still on, through the button's release too, until
// the operator switches it off and on again (a stop from outside holds the
// folding for him).
TEST_F(AutoFoldingTask, AStopFromOutsideHoldsTheFoldingThoughItsStartSwitchStaysOn) {
  boot_machine(
      [](_diag& d) {
        d.AutoFolding_options[0] = 0;
        d.AutoFolding_starting_event_input = kStartInput;
      },
      "function 0x29F AUTO_FOLDING_START port1=in:15\n");
  HW_InjectInputFunction(kStartInput, 0);
  run_ms(300);
  HW_InjectInputFunction(kStartInput, 1); // the switch on
  run_ms(300);
  ASSERT_EQ(AutoFolding_State, 1) << "the start switch starts the sequence";
  test::ShortcutButton button(0);
  button.start(test::ShortcutButton::Permit);
  run_ms(1000);
  button.press();
  for (int i = 0; i < 30; ++i) {
    run_ms(100);
    if (i >= 5) {
      ASSERT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0) << "the fold valve on " << i * 100 << " ms after the stop";
    }
  }
  EXPECT_EQ(AutoFolding_State, 0) << "the button stops the sequence";
  button.release();
  for (int i = 0; i < 30; ++i) {
    run_ms(100);
    ASSERT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0) << "the fold valve on " << i * 100 << " ms after the release";
  }
  HW_InjectInputFunction(kStartInput, 0); // the operator switches it off and on
  run_ms(300);
  HW_InjectInputFunction(kStartInput, 1);
  run_ms(300);
  EXPECT_EQ(AutoFolding_State, 1);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 1);
}

// Key 136 of mask 619: the working position's calibration of the points it
// offers (here the angle) runs while the key is pressed, and the key goes
// on down the chain (here to the hardware task: the output its HydId names
// follows the key).
TEST_F(AutoFoldingTask, TheWorkingPositionKeyCalibratesTheOfferedPointAndGoesOnDownTheChain) {
  boot_machine([](_diag& d) { d.WorkingPosition_options = 0x02; });
  const uint8_t height_mode = ArmHeight_mode;
  key(619, 136, 1, kFoldOutRight);
  run_ms(200);
  EXPECT_EQ(ArmAngle_get_mode(), CAL_RUNS_MODE_WORKING_POSITION);
  EXPECT_EQ(ArmHeight_mode, height_mode) << "the height point is not offered";
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldOutRight), 1) << "passed on";
  key(619, 136, 0, kFoldOutRight);
  run_ms(200);
  EXPECT_EQ(ArmAngle_get_mode(), CAL_IDLE_MODE);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldOutRight), 0);
}

// Key 17 of mask 636 opens the settings page: a running headland sequence
// stops, and a selected sequence that the A/B rule refuses raises alarm 69.
TEST_F(AutoFoldingTask, TheSettingsPageKeyStopsARunningSequenceAndFlagsARefusedSelection) {
  boot_machine();
  key(618, 122, 1);
  run_ms(300);
  ASSERT_EQ(AutoFolding_State, 1);
  ASSERT_EQ(HW_IsOutFunctionActive(kFoldInRight), 1);
  key(636, 17, 1);
  run_ms(300);
  EXPECT_EQ(AutoFolding_parameter_mode, OPTIONS_MODE) << "the page opens";
  EXPECT_EQ(AutoFolding_State, 0);
  EXPECT_EQ(AutoFolding_step_running, AUTO_FOLDING_NO_STEP);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  EXPECT_EQ(ALARM_GetAlarmRequestState(69), 0);
  // A sequence with two A/B kinds in one step, selected on the page.
  TearDown();
  boot_machine([](_diag& d) {
    Target_ID t[MAX_TARGET] = {};
    memcpy(t, reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), sizeof t);
    t[1].all = uint16_t(22 | SEQUENCE_INDEX_RIGHT_FOLDING << 8); // free height up, right arm, same step
    memcpy(reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), t, sizeof t);
    d.Height_management_options.all |= 0x80000000u;
    d.Angle_management_options |= 0x80000000u;
  });
  in_task([] { AutoFolding_sequence_selected = SEQUENCE_INDEX_RIGHT_FOLDING - 1; });
  EXPECT_EQ(ALARM_GetAlarmRequestState(69), 0);
  key(636, 17, 1);
  run_ms(300);
  EXPECT_EQ(ALARM_GetAlarmRequestState(69), 1);
}

// The settings page's values reach that page; the threshold entered on the
// arm-angle page is stored as the spraying condition of the selected arm.
TEST_F(AutoFoldingTask, OperatorValuesReachTheirPageAndTheThresholdTheSprayingConditions) {
  boot_machine([](_diag& d) {
    d.BoomSegment_Cond_Fn.Left_Right_arm[1].Right_Seg_In = RIGHT_ARM_ANGLE;
    d.BoomSegment_Cond_Fn.Left_Right_arm[1].Right_Seg_In_threshold = 10;
  });
  key(662, 13, 1); // the arm-angle page: the right arm, the only one
  run_ms(200);
  ASSERT_EQ(ArmAngle_get_sensor_selection(), ARM_ANGLE_SEL_RIGHT);
  // The sequence list's entry: that sequence edited on the settings page;
  // the threshold: the spraying condition of the selected arm.
  for (const uint16_t id : {uint16_t(1983), uint16_t(4745)}) {
    static uint16_t s_id;
    static uint32_t s_value;
    s_id = id, s_value = id == 1983 ? 3 : 30;
    in_task([] {
      CMXBlock* b = nullptr;
      ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0u);
      memset(b->data, 0, CL_MSG_SIZE);
      b->app_msg.app_opcode = MSG_OPERATOR_VALUE;
      b->app_msg.msg_type = APPLICATION_MESSAGE;
      SPR_DataView(&b->app_msg).Data_ID = s_id;
      SPR_DataView(&b->app_msg).int_value = s_value;
      ASSERT_EQ(K_I_Mesg_Send_Common(UI_MAILBOX_AUTO_FOLDING, 0, b, 0), K_OK);
    });
    run_ms(200);
  }
  EXPECT_EQ(AutoFolding_sequence_selected, 3);
  EXPECT_EQ(AutoFolding_parameter_mode, SETTINGS_MODE);
  uint16_t threshold;
  memcpy(&threshold,
         reinterpret_cast<const uint8_t*>(&diag) + offsetof(_diag, BoomSegment_Cond_Fn) +
             offsetof(BoomSegmentCondition_Type, Left_Right_arm) + sizeof(Left_right_SegmentCondition_Struct) +
             offsetof(Left_right_SegmentCondition_Struct, Right_Seg_In_threshold),
         2);
  EXPECT_EQ(threshold, 30);
}

} // namespace af_task
