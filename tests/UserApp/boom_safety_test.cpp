// The boom safety function and the fold segments' spraying conditions in
// the booted sprayer with the simulated boom on its pins: the safety input
// stops every boom output at once, whichever task drives it (the height
// regulation, the automatic folding with its proportional fold valves, a
// static folding sequence), drives its output for the set time and raises
// its alarm; an input closed at power-up does nothing until it has been
// open; a folded segment's sections close on the field, and an arm whose
// angle is unknown lets its segment spray.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Auto_Folding_Sequences.h"
#include "Auto_Folding_Task.h"
#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "Folding_PWM.h"
#include "HaHr_Task.h"
#include "SPR_Functions.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SecurityFunction.h"
#include "SprayingCondition_analog.h"
#include "UI_Process.h"
#include "UI_VTEvent.h"
#include "boom_machine.h"
#include "mcu/gpio_model.h"
#include "plant_view.h"

namespace boom_safety {

using sim::kMilli;

constexpr uint16_t kSafetyOutput = 70, kFoldInRight = 57, kFoldInLeft = 55, kFoldOutLeft = 56, kMainValve = 62;
constexpr uint8_t kAlarmSafety = 79;
constexpr unsigned kRight = 1;

void safety_settings(_diag& d) {
  d.SecurityFunction_temporisation_value = 300; // ms
  d.SecurityFunction_alarm_temporisation = 0;   // the alarm stays until acknowledged
  d.SecurityFunction_option = 0;
}

class BoomSafety : public boom_machine::BoomBooted {
protected:
  bool safety_output_on() const {
    const plant::Pin p = plant::output_pin(machine::plant_view(diag), kSafetyOutput);
    return p.wired() && mcu::gpio_pin_level(p.port, p.pin) == 1;
  }
  // How long the safety output is on within the next `ms`.
  unsigned output_on_ms(unsigned ms) {
    unsigned on = 0;
    for (unsigned t = 0; t < ms; t += 10) {
      sim::run_for(10 * kMilli);
      if (safety_output_on()) on += 10;
    }
    return on;
  }
};

TEST_F(BoomSafety, TheSafetyInputStopsTheHeightRegulationsCylindersAtOnce) {
  boot_boom(boom_machine::text(std::string(boom_machine::kHeight) + boom_machine::kSafety,
                               {"SECTION_1_ON", "SECTION_2_ON", "SECTION_3_ON"}),
            [](_diag& d) {
              boom_machine::height_settings(d);
              safety_settings(d);
            });
  ASSERT_EQ(SecurityFunction_activated, 1);
  key(UI_MAILBOX_HAHR, 602, 26, KEY_BEGIN); // automatic
  sim::run_for(100 * kMilli);
  ASSERT_EQ(Hahr_mode_state, HAHR_STATE_AUTO);
  sim::run_for(1500 * kMilli); // the parts rise towards 1.2 m
  ASSERT_GT(plant_boom().valves_on, 0u) << "the regulation drives";
  EXPECT_FALSE(safety_output_on());
  plant::set_boom_safety(true);
  sim::run_for(200 * kMilli);
  EXPECT_EQ(plant_boom().valves_on, 0u) << "every cylinder stopped";
  EXPECT_EQ(Hahr_mode_state, HAHR_STATE_MANUAL);
  EXPECT_TRUE(safety_output_on()) << "the safety output is driven";
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmSafety), 1);
  const double centre = plant_boom().centre_m;
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(plant_boom().centre_m, centre) << "nothing moves while the input is closed";
  EXPECT_TRUE(safety_output_on()) << "held while the input stays closed";
  plant::set_boom_safety(false);
  sim::run_for(300 * kMilli);
  EXPECT_FALSE(safety_output_on()) << "released once the set time is over and the input open";
}

// A headland sequence folds the right arm in on its proportional valves;
// the safety input ends the sequence and cuts the valve at once.
TEST_F(BoomSafety, TheSafetyInputStopsTheAutomaticFoldingAndItsProportionalValve) {
  boot_boom(boom_machine::text(std::string(boom_machine::kRightFoldProportional) + boom_machine::kAngles +
                                   boom_machine::kSafety,
                               {"SECTION_2_ON", "SECTION_3_ON"}),
            [](_diag& d) {
              boom_machine::fold_settings(d);
              safety_settings(d);
              Target_ID t[MAX_TARGET] = {};
              t[0].all = uint16_t(STEP_ID_ANGLE_FOLDED_RIGHT | SEQUENCE_INDEX_RIGHT_FOLDING << 8);
              memcpy(reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), t, sizeof t);
              d.AutoFolding_stored_last_sequence = SEQUENCE_INDEX_RIGHT_FOLDING;
              d.AutoFolding_options[0] = AUTO_FOLD_OPT_START_SK;
              d.AutoFolding_starting_event_input = 0;
            });
  key(UI_MAILBOX_AUTO_FOLDING, 618, 122, KEY_BEGIN); // the start key
  sim::run_for(1500 * kMilli);
  ASSERT_EQ(AutoFolding_State, 1);
  ASSERT_EQ(FoldingPWM_channels[FOLDING_PWM_RIGHT_IN].fct_state, FOLDING_PWM_STATE_AUTO_ON);
  ASSERT_GT(plant_boom().fold_ma[kRight], 1000.0) << "the valve is open";
  plant::set_boom_safety(true);
  sim::run_for(200 * kMilli);
  EXPECT_EQ(AutoFolding_State, 0);
  EXPECT_EQ(FoldingPWM_channels[FOLDING_PWM_RIGHT_IN].fct_state, FOLDING_PWM_STATE_OFF);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  EXPECT_EQ(plant_boom().fold_ma[kRight], 0.0) << "cut, not ramped down";
  const double fold = plant_boom().fold[kRight];
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(plant_boom().fold[kRight], fold) << "the arm stands";
}

// A static (hold-to-run) sequence stops too, although the operator still
// holds its key.
TEST_F(BoomSafety, TheSafetyInputStopsAStaticSequenceWhoseKeyIsStillHeld) {
  boot_boom(
      boom_machine::text(std::string(boom_machine::kRightFoldProportional) + boom_machine::kAngles +
                             boom_machine::kSafety,
                         {"SECTION_2_ON", "SECTION_3_ON"}),
      [](_diag& d) {
        boom_machine::fold_settings(d);
        safety_settings(d);
        Target_ID t[MAX_TARGET] = {};
        t[0].all = uint16_t(STEP_ID_ANGLE_FOLDED_RIGHT | SEQUENCE_INDEX_STATIC_FOLDING << 8);
        memcpy(reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), t, sizeof t);
        d.AutoFolding_options[0] = AUTO_FOLD_OPT_START_SK; // no headland sequence without its key
        d.AutoFolding_starting_event_input = 0;
      },
      [](plant::Scenario& sc) {
        sc.speed_kmh = {{0, 0.0}};
      });                                           // standing: static sequences run up to 2 km/h
  key(UI_MAILBOX_AUTO_FOLDING, 681, 75, KEY_BEGIN); // static fold in
  sim::run_for(1000 * kMilli);

  ASSERT_EQ(AutoFolding_State_static, 1);
  ASSERT_GT(plant_boom().fold_ma[kRight], 400.0);
  plant::set_boom_safety(true);
  for (int i = 0; i < 5; ++i) {
    key(UI_MAILBOX_AUTO_FOLDING, 681, 75, KEY_HOLD); // the operator keeps holding it
    sim::run_for(200 * kMilli);
  }
  EXPECT_EQ(AutoFolding_State_static, 0);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  EXPECT_EQ(plant_boom().fold_ma[kRight], 0.0);
}

// An input closed at power-up drives nothing until it has been open; then
// a 100 ms pulse with a set time of 300 ms drives the output from the
// press to the fourth cycle after it (press, three held, release), and an
// alarm time of 50 withdraws the alarm four cycles after its request.
TEST_F(BoomSafety, TheSafetyCycleFollowsTheInputTheSetTimeAndTheAlarmTime) {
  boot_boom(
      boom_machine::text(boom_machine::kSafety),
      [](_diag& d) {
        safety_settings(d);
        d.SecurityFunction_alarm_temporisation = 50;
      },
      [](plant::Scenario& sc) { sc.boom.safety(0, true); });
  ASSERT_EQ(SecurityFunction_activated, 1);
  EXPECT_EQ(SecurityFunction_input_state, 0xFF) << "never read open yet";
  EXPECT_EQ(output_on_ms(1000), 0u);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmSafety), 0);
  plant::set_boom_safety(false);
  sim::run_for(300 * kMilli);
  EXPECT_EQ(SecurityFunction_input_state, 0);
  plant::set_boom_safety(true);
  sim::run_for(100 * kMilli);
  plant::set_boom_safety(false);
  std::vector<int> alarm;
  unsigned on = 0;
  for (unsigned t = 0; t < 1000; t += 10) {
    sim::run_for(10 * kMilli);
    if (safety_output_on()) on += 10;
    alarm.push_back(ALARM_GetAlarmRequestState(kAlarmSafety));
  }
  EXPECT_GE(on, 330u);
  EXPECT_LE(on, 470u) << "press, three held messages, release in the fourth cycle";
  size_t raised = 0;
  while (raised < alarm.size() && !alarm[raised]) ++raised;
  size_t withdrawn = raised;
  while (withdrawn < alarm.size() && alarm[withdrawn]) ++withdrawn;
  ASSERT_LT(raised, alarm.size()) << "the alarm is requested";
  EXPECT_NEAR(double(withdrawn - raised) * 10.0, 400.0, 110.0) << "withdrawn four cycles later";
}

// ---------------------------------------------------------------- fold segments

// The left arm's fold valves beside sections 1 and 2 (driven only while the
// sections are closed), its angle sensor; fold segment 2 (the left arm of
// pair 0) is the left angle above 50 %, with the analog conditions on;
// section 1 belongs to it.
const char kLeftFold[] = R"(
function 0x037 FLAP_IN_INNER_LEFT   port1=out:4
function 0x038 FLAP_OUT_INNER_LEFT  port1=out:8
function 0x297 LEFT_ARM_ANGLE       port1=analog:2:0-10V
)";

class FoldSegments : public boom_machine::BoomBooted {
protected:
  void boot_segments() {
    boot_boom(boom_machine::text(kLeftFold), [](_diag& d) {
      boom_machine::set_point(d, offsetof(_diag, ArmAngleSensor_point), 0, 8000); // left folded
      boom_machine::set_point(d, offsetof(_diag, ArmAngleSensor_point), 1, 2000); // left unfolded
      d.BoomSegment_Cond_Fn.Middle_Seg_In = 0x8000;
      d.BoomSegment_Cond_Fn.Left_Right_arm[0].Left_Seg_In = 663;
      d.BoomSegment_Cond_Fn.Left_Right_arm[0].Left_Seg_In_threshold = 50;
      d.Sections_AssociatedFoldSegment[0] = 2;
    });
  }
  // The operator holds a fold key for `ms`.
  void fold(uint16_t fn, unsigned ms) {
    static uint16_t s_fn;
    s_fn = fn;
    in_task([] { (void)HW_SendFunctionAction(s_fn, KEY_BEGIN, 0, 0); });
    for (unsigned t = 0; t < ms; t += 300) {
      sim::run_for(300 * kMilli);
      in_task([] { (void)HW_SendFunctionAction(s_fn, KEY_HOLD, 0, 0); });
    }
    in_task([] { (void)HW_SendFunctionAction(s_fn, KEY_RELEASED, 0, 0); });
    sim::run_for(200 * kMilli);
  }
  // The pump and the main valve on, every section requested open; or all
  // closed again.
  void spray(bool on) {
    static bool s_on;
    s_on = on;
    in_task([] {
      HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_OPPOSITE, KEY_TYPE_SET);
      HW_ApplySoftkeyByFunction(kMainValve, KEY_OPPOSITE, KEY_TYPE_SET);
      LetSectionPermanentlyOpen = s_on;
      sections_perm_off = 0x3F;
      ExternalActiveSectionsMask = s_on ? 0x3F : 0;
      switch_partial_width(EXTERNAL_REQUEST_UPDATE, ALL_KEYS); // the requested sections that may open
    });
    sim::run_for(3000 * kMilli);
  }
  // Litres each section gave over the next `ms`.
  std::vector<double> sprayed_over(unsigned ms) {
    std::vector<double> v(6);
    for (unsigned s = 0; s < 6; ++s) v[s] = plant::model().state().section_l[s];
    sim::run_for(ms * kMilli);
    for (unsigned s = 0; s < 6; ++s) v[s] = plant::model().state().section_l[s] - v[s];
    return v;
  }
};

TEST_F(FoldSegments, AFoldedSegmentsSectionsCloseOnTheFieldAndAnUnknownAngleLetsThemSpray) {
  boot_segments();
  ASSERT_EQ(SprayingCondition_get_available_state(), 1);
  ASSERT_EQ(SprayingCondition_get_activated_state(), 1);
  ASSERT_EQ(::boom.spraying_condition_arm[0].Fn_In, 663);
  EXPECT_EQ(::boom._table[1].state, 1) << "unfolded";
  fold(kFoldInLeft, 9000); // 9 s of the 12 s travel: 75 %
  ASSERT_GT(plant_boom().fold[0], 0.6);
  EXPECT_EQ(::boom._table[1].state, 0) << "folded beyond 50 %";
  spray(true);
  std::vector<double> l = sprayed_over(2000);
  EXPECT_LT(l[0], 0.01) << "section 1 of the folded segment stays closed";
  for (unsigned s = 1; s < 6; ++s) EXPECT_GT(l[s], 0.1) << "section " << s + 1 << " sprays";
  // The angle sensor broken: the arm's angle is unknown (-100 %), the
  // segment may spray.
  plant::set_boom_fault(plant::BoomFault::AngleLeft, true);
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(::boom._table[1].state, 1);
  EXPECT_GT(sprayed_over(2000)[0], 0.1) << "section 1 sprays";
  plant::set_boom_fault(plant::BoomFault::AngleLeft, false);
  sim::run_for(1000 * kMilli);
  EXPECT_LT(sprayed_over(2000)[0], 0.01) << "closed again";
  // Unfolded, the segment's section sprays again.
  spray(false);
  fold(kFoldOutLeft, 9000);
  ASSERT_LT(plant_boom().fold[0], 0.1);
  EXPECT_EQ(::boom._table[1].state, 1);
  spray(true);
  EXPECT_GT(sprayed_over(2000)[0], 0.1) << "section 1 sprays";
}

} // namespace boom_safety
