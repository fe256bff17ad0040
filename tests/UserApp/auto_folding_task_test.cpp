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
#include "UI_Process.h"
#include "UI_VTEvent.h"
#include "booted_sprayer.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

namespace af_task {

const char kPressureLine[] = "function 0x209 WATER_PRESSURE   port1=analog:4:0-10V param=1";
constexpr uint16_t kFoldInRight = 57, kFoldOutRight = 58;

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
  void boot_machine(const std::function<void(_diag&)>& more = nullptr) {
    text_ = test::sprayer_alone_text();
    const size_t at = text_.find(kPressureLine);
    ASSERT_NE(at, std::string::npos);
    text_.insert(at, "function 0x298 RIGHT_ARM_ANGLE port1=analog:5:0-10V\n"
                     "function 0x039 FLAP_IN_INNER_RIGHT port1=out:13\n"
                     "function 0x03A FLAP_OUT_INNER_RIGHT port1=out:14\n");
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
    static uint16_t s_mask, s_hyd;
    static uint8_t s_code, s_event;
    s_mask = mask, s_code = code, s_event = event, s_hyd = hyd;
    in_task([] {
      CMXBlock* b = nullptr;
      ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0u);
      memset(b->data, 0, CL_MSG_SIZE);
      b->app_msg.app_opcode = SOFTKEY_EVENT;
      b->app_msg.msg_type = APPLICATION_MESSAGE;
      _Iso_key_message& k = b->app_msg.msg.Iso_key_message;
      k.mask_Object_ID = s_mask;
      k.key_code = s_code;
      k.event = s_event;
      k.HydId = s_hyd;
      k.alarm_hidden_index = 255;
      ASSERT_EQ(K_I_Mesg_Send_Common(UI_MAILBOX_AUTO_FOLDING, 0, b, 0), K_OK);
    });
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
  HW_InjectInputFunction(RIGHT_ARM_ANGLE, 7900); // inside 7840..8160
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
  key(681, 75, 1); // static fold in pressed
  run_ms(300);
  EXPECT_EQ(AutoFolding_State_static, 1);
  EXPECT_EQ(AutoFolding_sequence_running, SEQUENCE_INDEX_STATIC_FOLDING);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 1);
  key(681, 75, 2); // held
  run_ms(1500);
  EXPECT_EQ(AutoFolding_State_static, 1);
  run_ms(1000); // no repeat for more than 2 s
  EXPECT_EQ(AutoFolding_State_static, 0);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  key(681, 75, 0); // released: the headland sequence comes back
  run_ms(200);
  EXPECT_EQ(AutoFolding_sequence_running, SEQUENCE_INDEX_RIGHT_FOLDING);
}

} // namespace af_task
