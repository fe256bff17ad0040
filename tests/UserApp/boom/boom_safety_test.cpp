// The boom safety function and the fold segments' spraying conditions in
// the booted sprayer with the simulated boom on its pins: the safety input
// stops every boom output at once, whichever task drives it (the height
// regulation, the automatic folding with its proportional fold valves, a
// static folding sequence; a held fold key's proportional valve in the
// cycle that reads the input), drives its output for the set time and raises
// its alarm; an input closed at power-up does nothing until it has been
// open; with the option not to stop the other processes the height
// regulation and the automatic folding go on; a folded segment's sections
// close on the field, and so do those of an arm whose angle is unknown
// (told). While the input is held, an operator who presses every key the
// terminal shows moves no boom valve (the safety alarm shown again), and
// once it is released the keys drive the boom again.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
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
  // The boom with its right arm on proportional valves, its angle sensors
  // and the safety function, its fold and safety settings and `more`.
  void boot_right_proportional(const std::function<void(_diag&)>& more = nullptr,
                               const std::function<void(plant::Scenario&)>& scenario = nullptr) {
    boot_boom(
        boom_machine::text(std::string(boom_machine::kRightFoldProportional) + boom_machine::kAngles +
                               boom_machine::kSafety,
                           {"SECTION_2_ON", "SECTION_3_ON"}),
        [more](_diag& d) {
          boom_machine::fold_settings(d);
          safety_settings(d);
          if (more) more(d);
        },
        scenario);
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

// A toggle-type boom output (the centre's lift) switched on before the
// safety input closes goes off at the input's edge, within 200 ms, and
// the centre stands while the input stays closed; a press meanwhile does
// not switch it on again.
TEST_F(BoomSafety, AToggledBoomOutputGoesOffAtTheSafetyEdge) {
  boot_boom(boom_machine::text(std::string("function 0x001 BOOM_UP_MIDDLE key=toggle port1=out:9\n"
                                           "function 0x215 BOOM_POTI_MIDDLE port1=analog:6:0-10V\n") +
                                   boom_machine::kSafety,
                               {"SECTION_1_ON", "SECTION_2_ON", "SECTION_3_ON"}),
            [](_diag& d) { safety_settings(d); });
  constexpr uint16_t kCentreUp = 1;
  in_task([] { (void)HW_SendFunctionAction(kCentreUp, KEY_BEGIN, 34, 603); });
  sim::run_for(500 * kMilli);
  ASSERT_EQ(HW_IsOutFunctionActive(kCentreUp), 1) << "toggled on";
  ASSERT_GT(plant_boom().valves_on, 0u);
  plant::set_boom_safety(true);
  const sim::Nanos edge = sim::now();
  while (plant_boom().valves_on != 0u && sim::now() - edge < 1000 * kMilli) sim::run_for(10 * kMilli);
  EXPECT_EQ(plant_boom().valves_on, 0u) << "the toggled lift released";
  EXPECT_LE(sim::now() - edge, 200 * kMilli) << "within 200 ms of the edge";
  EXPECT_EQ(HW_IsOutFunctionActive(kCentreUp), 0);
  const double centre = plant_boom().centre_m;
  in_task([] { (void)HW_SendFunctionAction(kCentreUp, KEY_BEGIN, 34, 603); });
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(kCentreUp), 0) << "refused while the input is closed";
  EXPECT_EQ(plant_boom().centre_m, centre) << "the centre stands";
}

// A headland sequence folds the right arm in on its proportional valves;
// the safety input ends the sequence and cuts the valve at once.
TEST_F(BoomSafety, TheSafetyInputStopsTheAutomaticFoldingAndItsProportionalValve) {
  boot_right_proportional([](_diag& d) { boom_machine::fold_right_sequence(d, SEQUENCE_INDEX_RIGHT_FOLDING); });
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

// A fold key held on the proportional valve: the hardware cycle that first
// reads the input closed cuts the valve, before the safety output that the
// process task's reading switches on or within the cycle after it (never a
// whole cycle later), wherever the edge falls in the cycle; a new press
// while the input is held leaves the valve cut.
TEST_F(BoomSafety, AHeldFoldKeysValveIsCutInTheCycleThatReadsTheInput) {
  boot_right_proportional();
  const auto send = [this](uint8_t event) {
    static uint8_t s_event;
    s_event = event;
    in_task([] { (void)HW_SendFunctionAction(kFoldInRight, s_event, 0, 0); });
  };
  for (unsigned offset_ms : {0u, 35u, 70u}) { // the edge's place in the 100 ms cycle
    SCOPED_TRACE(offset_ms);
    send(KEY_BEGIN);
    sim::run_for(500 * kMilli);
    send(KEY_HOLD); // held (a key not heard of for long is let go)
    sim::run_for(400 * kMilli);
    ASSERT_GT(plant_boom().fold_ma[kRight], 1000.0) << "the valve is open";
    send(KEY_HOLD);
    while (sim::now() / kMilli % 100u != offset_ms) sim::run_for(1 * kMilli);
    plant::set_boom_safety(true);
    int output_on = -1, cut = -1;
    for (int t = 1; t <= 250; ++t) {
      sim::run_for(1 * kMilli);
      if (output_on < 0 && safety_output_on()) output_on = t;
      if (cut < 0 && plant_boom().fold_ma[kRight] == 0.0) cut = t;
    }
    ASSERT_GT(output_on, 0) << "the safety output is driven";
    ASSERT_GT(cut, 0) << "the valve is cut";
    // The fold check cuts at the hardware cycle that first reads the input
    // closed; the output follows the process task's reading of the same
    // image. Which of the two comes first in the millisecond depends on
    // the tasks' phases of the boot (a larger pool moves them), so the cut
    // comes before the output or within the cycle after it, never the whole
    // cycle later that the process task's stop alone would take.
    EXPECT_LT(cut, output_on + 99) << "cut in the cycle that read the input";
    send(KEY_RELEASED);
    send(KEY_BEGIN); // pressed again while the input is held
    sim::run_for(500 * kMilli);
    EXPECT_EQ(plant_boom().fold_ma[kRight], 0.0) << "the press is refused";
    send(KEY_RELEASED);
    plant::set_boom_safety(false);
    sim::run_for(1000 * kMilli);
  }
}

// A static (hold-to-run) sequence stops too, although the operator still
// holds its key.
TEST_F(BoomSafety, TheSafetyInputStopsAStaticSequenceWhoseKeyIsStillHeld) {
  boot_right_proportional(
      [](_diag& d) {
        Target_ID t[MAX_TARGET] = {};
        t[0].all = uint16_t(STEP_ID_ANGLE_FOLDED_RIGHT | SEQUENCE_INDEX_STATIC_FOLDING << 8);
        memcpy(reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), t, sizeof t);
        d.AutoFolding_options[0] = AUTO_FOLD_OPT_START_SK; // no headland sequence without its key
        d.AutoFolding_starting_event_input = 0;
      },
      [](plant::Scenario& sc) {
        sc.speed_kmh = {{0, 0.0}};
      });                                           // standing: static sequences run up to 2 km/h
  key(UI_MAILBOX_AUTO_FOLDING, 681, 73, KEY_BEGIN); // static fold in
  sim::run_for(1000 * kMilli);

  ASSERT_EQ(AutoFolding_State_static, 1);
  ASSERT_GT(plant_boom().fold_ma[kRight], 400.0);
  plant::set_boom_safety(true);
  for (int i = 0; i < 5; ++i) {
    key(UI_MAILBOX_AUTO_FOLDING, 681, 73, KEY_HOLD); // the operator keeps holding it
    sim::run_for(200 * kMilli);
  }
  EXPECT_EQ(AutoFolding_State_static, 0);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  EXPECT_EQ(plant_boom().fold_ma[kRight], 0.0);
}

// The option "do not stop the other processes" (option bit 0): the input
// drives its output and raises its alarm, and the boom's automatic work
// goes on: the height regulation keeps regulating, the automatic folding
// keeps its proportional valve open (on each machine; nothing locks the
// boom while the input is held).
TEST_F(BoomSafety, WithTheOptionNotToStopTheOtherProcessesTheAutomaticWorkGoesOn) {
  struct Machine {
    const char* name;
    bool height; // else the proportional folding
  };
  for (const Machine m : {Machine{"height regulation", true}, Machine{"automatic folding", false}}) {
    SCOPED_TRACE(m.name);
    if (m.height) {
      boot_boom(boom_machine::text(std::string(boom_machine::kHeight) + boom_machine::kSafety,
                                   {"SECTION_1_ON", "SECTION_2_ON", "SECTION_3_ON"}),
                [](_diag& d) {
                  boom_machine::height_settings(d);
                  safety_settings(d);
                  d.SecurityFunction_option = SECURITYFUNCTON_OPTION_NOT_STOP_OTHER_PROCESS;
                });
      key(UI_MAILBOX_HAHR, 602, 26, KEY_BEGIN); // automatic
      sim::run_for(1600 * kMilli);
      ASSERT_EQ(Hahr_mode_state, HAHR_STATE_AUTO);
      ASSERT_GT(plant_boom().valves_on, 0u) << "the regulation drives";
    } else {
      boot_right_proportional([](_diag& d) {
        d.SecurityFunction_option = SECURITYFUNCTON_OPTION_NOT_STOP_OTHER_PROCESS;
        boom_machine::fold_right_sequence(d, SEQUENCE_INDEX_RIGHT_FOLDING);
      });
      key(UI_MAILBOX_AUTO_FOLDING, 618, 122, KEY_BEGIN); // the start key
      sim::run_for(1500 * kMilli);
      ASSERT_EQ(AutoFolding_State, 1);
      ASSERT_GT(plant_boom().fold_ma[kRight], 1000.0) << "the valve is open";
    }
    ASSERT_FALSE(HasFatalFailure());
    plant::set_boom_safety(true);
    const double fold = plant_boom().fold[kRight];
    unsigned most_valves = 0;
    double least_ma = 1e9;
    for (int t = 0; t < 50; ++t) { // 500 ms
      sim::run_for(10 * kMilli);
      most_valves = std::max(most_valves, plant_boom().valves_on);
      least_ma = std::min(least_ma, plant_boom().fold_ma[kRight]);
    }
    EXPECT_TRUE(safety_output_on()) << "the safety output is driven";
    EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmSafety), 1);
    EXPECT_EQ(SecurityFunction_boom_locked(), 0) << "nothing locks the boom";
    if (m.height) {
      EXPECT_EQ(Hahr_mode_state, HAHR_STATE_AUTO) << "still regulating";
      EXPECT_GT(most_valves, 0u);
    } else {
      EXPECT_EQ(AutoFolding_State, 1) << "the sequence goes on";
      EXPECT_GT(least_ma, 1000.0) << "the valve stayed open";
      EXPECT_GT(plant_boom().fold[kRight], fold) << "the arm kept folding";
    }
    plant::set_boom_safety(false);
    TearDown();
  }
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

TEST_F(FoldSegments, AFoldedSegmentsSectionsCloseOnTheFieldAndSoDoThoseOfAnUnknownAngle) {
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
  // segment holds its section shut all the same, and says so.
  plant::set_boom_fault(plant::BoomFault::AngleLeft, true);
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(::boom._table[1].state, 0);
  EXPECT_LT(sprayed_over(2000)[0], 0.01) << "section 1 stays closed";
  EXPECT_EQ(ALARM_GetAlarmRequestState(SPRAYING_CONDITION_ALARM), 1);
  plant::set_boom_fault(plant::BoomFault::AngleLeft, false);
  sim::run_for(1000 * kMilli);
  EXPECT_LT(sprayed_over(2000)[0], 0.01) << "known folded: closed";
  EXPECT_EQ(ALARM_GetAlarmRequestState(SPRAYING_CONDITION_ALARM), 0);
  // Unfolded, the segment's section sprays again; with its angle unknown
  // there, it closes.
  spray(false);
  fold(kFoldOutLeft, 9000);
  ASSERT_LT(plant_boom().fold[0], 0.1);
  EXPECT_EQ(::boom._table[1].state, 1);
  spray(true);
  EXPECT_GT(sprayed_over(2000)[0], 0.1) << "section 1 sprays";
  plant::set_boom_fault(plant::BoomFault::AngleLeft, true);
  sim::run_for(500 * kMilli);
  EXPECT_LT(sprayed_over(2000)[0], 0.01) << "an unfolded arm whose angle is unknown: closed";
  for (unsigned s = 2; s < 6; ++s) EXPECT_GT(sprayed_over(1000)[s], 0.05) << "section " << s + 1 << " sprays on";
}

// ---------------------------------------------------------------- the held input

constexpr uint16_t kWorkMask = 14001, kWorkKeys = UI_SKM_WORK_MAIN;
constexpr uint16_t kAlarmMaskFirst = 14050, kAlarmMaskLast = 14052, kAlarmDescription = 12801;
constexpr uint32_t kCodeBack = 4, kCodeNavigation = 2;
// The diagnostics pages (data masks from 60000) go back by their key 5.
constexpr uint16_t kDiagMaskFirst = 60000;
constexpr uint32_t kCodeDiagBack = 5;
constexpr uint32_t kCodeHeightAuto = 26;                         // work mask 602
constexpr uint32_t kCodeFoldingPage = 22, kCodeFoldInRight = 26; // work mask 602; folding mask 631
constexpr size_t kMaxStates = 40;

// The operator on the terminal: walks every key the terminal shows, breadth
// first over the masks the keys lead to (each reached again from the work
// mask by the keys that led there), holding each key 0.5 s, and
// acknowledges every alarm the terminal shows; the plant's boom is watched
// every 10 ms of the walk.
class HeldSafetyInput : public boom_machine::BoomBooted {
protected:
  using State = std::pair<uint16_t, uint16_t>; // data mask, soft key mask
  unsigned most_valves_ = 0;                   // boom outputs on in one plant step
  double most_ma_ = 0;                         // coil current of a proportional fold valve
  std::string drove_;                          // where the boom moved first
  std::vector<std::string> alarms_;            // the descriptions of the alarms shown, in order
  unsigned presses_ = 0;

  State state() const { return {vt_->model().active_mask(), vt_->model().active_soft_key_mask()}; }
  uint32_t code_of(size_t j) const {
    const std::vector<uint16_t> keys = vt_->model().soft_keys();
    const vtpeer::VtObject* o = j < keys.size() ? vt_->model().object(keys[j]) : nullptr;
    return o ? o->get(2) : 0xFFFFFFFFu;
  }
  size_t index_of(uint32_t code) const {
    for (size_t j = 0; j < vt_->model().soft_keys().size(); ++j)
      if (code_of(j) == code) return j;
    return SIZE_MAX;
  }
  // A page's back key: the last key of the back code (a page's own key
  // before it may carry the same code, as the ISB settings key does); the
  // diagnostics pages' own back key.
  size_t back_index() const {
    if (state().first >= kDiagMaskFirst) return index_of(kCodeDiagBack);
    for (size_t j = vt_->model().soft_keys().size(); j-- > 0;)
      if (code_of(j) == kCodeBack) return j;
    return SIZE_MAX;
  }
  void watch(sim::Nanos span) {
    for (sim::Nanos t = 0; t < span; t += 10 * kMilli) {
      sim::run_for(10 * kMilli);
      const plant::BoomState& b = plant_boom();
      const double ma = std::max(b.fold_ma[0], b.fold_ma[1]);
      if ((b.valves_on || ma > 0.0) && drove_.empty())
        drove_ = std::to_string(state().second) + " " + std::to_string(b.valves_on) + " valves " + std::to_string(ma) +
                 " mA";
      most_valves_ = std::max(most_valves_, b.valves_on);
      most_ma_ = std::max(most_ma_, ma);
    }
  }
  // Every alarm shown is read and acknowledged.
  void acknowledge() {
    for (int i = 0; i < 5 && state().first >= kAlarmMaskFirst && state().first <= kAlarmMaskLast; ++i) {
      const vtpeer::VtObject* p = vt_->model().object(kAlarmDescription);
      alarms_.push_back(p ? vt_->model().text_of(uint16_t(p->value)) : "");
      ASSERT_TRUE(vt_->press_soft_key(0)); // its only key: acknowledge
      watch(500 * kMilli);
    }
  }
  void press(size_t index, sim::Nanos hold) {
    ++presses_;
    ASSERT_TRUE(vt_->press_soft_key(index, hold)) << vt_->describe();
    watch(hold + 400 * kMilli);
    acknowledge();
  }
  // Back to the work mask's first soft key mask: a page's back key held
  // (its long press), the navigation key pressed, or held to leave a group
  // of masks.
  bool home() {
    int short_presses = 0;
    for (int i = 0; i < 24; ++i) {
      acknowledge();
      if (state() == State{kWorkMask, kWorkKeys}) return true;
      const size_t back = back_index(), nav = index_of(kCodeNavigation);
      const bool on_work = state().first == kWorkMask;
      if (!on_work && back != SIZE_MAX && state().first >= kDiagMaskFirst) { // one page back
        (void)vt_->press_soft_key(back);
        watch(500 * kMilli);
      } else if (!on_work && back != SIZE_MAX) {
        (void)vt_->press_soft_key(back, 2500 * kMilli);
        watch(2700 * kMilli);
      } else if (nav != SIZE_MAX && on_work && short_presses < 6) {
        ++short_presses;
        (void)vt_->press_soft_key(nav);
        watch(500 * kMilli);
      } else if (nav != SIZE_MAX) {
        short_presses = 0;
        (void)vt_->press_soft_key(nav, 2500 * kMilli);
        watch(2700 * kMilli);
      } else {
        return false;
      }
    }
    return false;
  }
  bool reach(const std::vector<size_t>& path, State st) {
    if (!home()) return false;
    for (size_t k : path) press(k, 100 * kMilli);
    return state() == st;
  }
  // Every key of every mask the keys lead to; the number of masks seen.
  size_t walk() {
    std::map<State, std::vector<size_t>> paths;
    std::vector<State> queue;
    if (!home()) return 0;
    paths[state()] = {};
    queue.push_back(state());
    for (size_t q = 0; q < queue.size() && q < kMaxStates; ++q) {
      const State st = queue[q];
      const std::vector<size_t> path = paths[st];
      for (size_t k = 0; k < vt_->model().soft_keys().size() || state() != st; ++k) {
        if (state() != st && !reach(path, st)) {
          ADD_FAILURE() << "mask " << st.first << "/" << st.second << " not reached again";
          break;
        }
        if (k >= vt_->model().soft_keys().size()) break;
        press(k, 500 * kMilli);
        const State to = state();
        if (to != st && !paths.count(to)) {
          std::vector<size_t> next = path;
          next.push_back(k);
          paths[to] = next;
          queue.push_back(to);
        }
      }
    }
    return paths.size();
  }
  // The safety input closed (after the boot it has been read open), its
  // alarm shown and acknowledged: the description the terminal showed.
  std::string close_safety_input() {
    plant::set_boom_safety(true);
    watch(1000 * kMilli);
    EXPECT_GE(state().first, kAlarmMaskFirst) << "the safety alarm is shown: " << vt_->describe();
    acknowledge();
    return alarms_.empty() ? "" : alarms_.back();
  }
  // After the walk: the safety alarm was shown again for refused presses.
  size_t safety_alarms_after(size_t from, const std::string& safety) const {
    size_t n = 0;
    for (size_t i = from; i < alarms_.size(); ++i) n += alarms_[i] == safety ? 1u : 0u;
    return n;
  }
};

// The height machine: nothing the operator presses drives a boom valve
// while the input is held (the height AUTO key among them); released, the
// height AUTO key regulates again.
TEST_F(HeldSafetyInput, NoKeyDrivesTheHeightValvesUntilTheInputIsReleased) {
  boot_boom(boom_machine::text(std::string(boom_machine::kHeight) + boom_machine::kSafety,
                               {"SECTION_1_ON", "SECTION_2_ON", "SECTION_3_ON"}),
            [](_diag& d) {
              boom_machine::height_settings(d);
              safety_settings(d);
            });
  ASSERT_FALSE(HasFatalFailure());
  const std::string safety = close_safety_input();
  ASSERT_FALSE(safety.empty());
  const size_t before = alarms_.size();
  const double centre = plant_boom().centre_m;
  EXPECT_GE(walk(), 15u) << "the masks the work mask's keys lead to";
  EXPECT_EQ(most_valves_, 0u) << drove_;
  EXPECT_EQ(plant_boom().centre_m, centre) << "the boom stood";
  EXPECT_GT(safety_alarms_after(before, safety), 0u) << "refused presses show the safety alarm again";
  // Released: the height AUTO key drives the valves again.
  plant::set_boom_safety(false);
  watch(500 * kMilli);
  ASSERT_TRUE(home());
  press(index_of(kCodeHeightAuto), 100 * kMilli);
  watch(3000 * kMilli);
  EXPECT_GT(most_valves_, 0u) << "the regulation drives";
}

// The proportional folding machine: no current on the fold valves while
// the input is held (the folding page's keys, the start key, the arm
// pages); released, a fold key drives the valve again.
TEST_F(HeldSafetyInput, NoKeyPutsCurrentOnTheFoldValvesUntilTheInputIsReleased) {
  boot_boom(boom_machine::text(std::string("function 0x443 AUTO_FOLDING\n") + boom_machine::kRightFoldProportional +
                                   boom_machine::kAngles + boom_machine::kSafety,
                               {"SECTION_2_ON", "SECTION_3_ON"}),
            [](_diag& d) {
              boom_machine::fold_settings(d);
              safety_settings(d);
              boom_machine::fold_right_sequence(d, SEQUENCE_INDEX_RIGHT_FOLDING);
            });
  ASSERT_FALSE(HasFatalFailure());
  const std::string safety = close_safety_input();
  const size_t before = alarms_.size();
  EXPECT_GE(walk(), 15u);
  EXPECT_EQ(most_ma_, 0.0) << drove_;
  EXPECT_EQ(most_valves_, 0u) << drove_;
  EXPECT_GT(safety_alarms_after(before, safety), 0u);
  // Released: the folding page's fold key puts current on the valve.
  plant::set_boom_safety(false);
  watch(500 * kMilli);
  ASSERT_TRUE(home());
  press(index_of(kCodeFoldingPage), 100 * kMilli);
  ASSERT_NE(index_of(kCodeFoldInRight), SIZE_MAX) << vt_->describe();
  press(index_of(kCodeFoldInRight), 2000 * kMilli);
  EXPECT_GT(most_ma_, 400.0) << "the valve opens";
}

} // namespace boom_safety
