// Proportional folding in the booted sprayer with the simulated boom on its
// pins: the right arm's fold valves on current outputs whose coils the
// plant measures (the valve opens from 400 mA, fully at 2000 mA). An arm
// driven to an angle target along the ramps and ranges; a folding step on
// the proportional valve ends at its point whatever the dead zone and the
// point's window; every ramp setting 0..9 brings a released channel back
// to level 0 and releases it; the upper current's correction; a fold
// function without a current port is switched as its key says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Auto_Folding_Sequences.h"
#include "Auto_Folding_Task.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "Folding_PWM.h"
#include "HaHr_Task.h"
#include "UI_Diag.h"
#include "UI_Process.h"
#include "UI_VTEvent.h"
#include "boom_machine.h"
#include "booted_sprayer.h"
#include "cmx_mem.h"

namespace boom_folding_pwm {

using sim::kMilli;

constexpr uint16_t kFoldInRight = 57, kFoldOutRight = 58;
constexpr unsigned kRight = 1; // the plant's right arm

const auto proportional = boom_machine::fold_settings;

class FoldingPwm : public boom_machine::BoomBooted {
protected:
  void boot_folds(const std::string& lines) {
    boot_boom(boom_machine::text(lines, {"SECTION_2_ON", "SECTION_3_ON"}), proportional);
  }
  // A key of fold function `fn` as the hardware task receives it, with the
  // right arm's angle target in percent (255: none).
  void fold_key(uint16_t fn, uint8_t event, uint8_t right_target = 255) {
    in_task([=] {
      CMXBlock* b = key_message(0, 0, event, fn);
      ASSERT_NE(b, nullptr);
      _Iso_key_message& k = b->app_msg.msg.Iso_key_message;
      k.FctIdx = HW_IsFunctionConfigured(fn);
      k.key_state2 = right_target == 255 ? 0 : uint8_t(right_target + 1);
      ASSERT_EQ(PROC_RedirectMessageToHardware(b->data), 0);
    });
  }
  // The operator holds the key for `ms` (a held event every 300 ms).
  void hold(uint16_t fn, unsigned ms) {
    for (unsigned t = 0; t < ms; t += 300) {
      sim::run_for(300 * kMilli);
      fold_key(fn, KEY_HOLD);
    }
  }
  const FoldingPWM_fct_details& right_in() const { return FoldingPWM_channels[FOLDING_PWM_RIGHT_IN]; }
};

// Folding in to 60 %: the current ramps up to range 3 (1680 mA), falls to
// range 2 (1200 mA) within 25 % of the target and to range 1 (800 mA)
// within 10 %, and inside the dead zone the channel ramps down, the valve
// closes and the function is released; the arm stands at the target.
TEST_F(FoldingPwm, AnArmIsDrivenToItsAngleTargetAlongTheRampsAndRanges) {
  boot_folds(std::string(boom_machine::kRightFoldProportional) + boom_machine::kAngles);
  ASSERT_EQ(FoldingPWM_is_available(), 1);
  ASSERT_EQ(right_in().fct_state, FOLDING_PWM_STATE_OFF);
  ASSERT_NEAR(plant_boom().fold[kRight], 0.0, 1e-9);
  fold_key(kFoldInRight, KEY_BEGIN, 60);
  EXPECT_EQ(right_in().fct_state, FOLDING_PWM_STATE_AUTO_ON);
  std::vector<double> ma;    // the coil's current every 100 ms
  std::vector<double> angle; // the arm's angle in percent
  for (int i = 0; i < 250 && right_in().fct_state != FOLDING_PWM_STATE_OFF; ++i) {
    sim::run_for(100 * kMilli);
    ma.push_back(plant_boom().fold_ma[kRight]);
    angle.push_back(100.0 * plant_boom().fold[kRight]);
    if (i % 3 == 2) fold_key(kFoldInRight, KEY_HOLD);
  }
  ASSERT_EQ(right_in().fct_state, FOLDING_PWM_STATE_OFF) << "the channel ends by itself";
  sim::run_for(300 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  EXPECT_EQ(plant_boom().fold_ma[kRight], 0.0) << "no current";
  EXPECT_NEAR(100.0 * plant_boom().fold[kRight], 60.0, 2.5) << "the arm stands at its target";
  // The current rose along the start ramp (10 % of the range a cycle).
  ASSERT_GT(ma.size(), 20u);
  EXPECT_LT(ma[0], 700.0);
  double top = 0;
  for (double m : ma) top = std::max(top, m);
  EXPECT_NEAR(top, 1680.0, 40.0) << "range 3";
  // Far from the target range 3, then range 2, then range 1.
  auto current_at = [&](double lo, double hi) {
    for (size_t i = 2; i < angle.size(); ++i)
      if (angle[i] > lo && angle[i] < hi) return ma[i];
    return -1.0;
  };
  EXPECT_NEAR(current_at(20, 30), 1680.0, 60.0);
  EXPECT_NEAR(current_at(41, 45), 1200.0, 60.0);
  EXPECT_NEAR(current_at(53, 56), 800.0, 60.0);
}

// A folding sequence drives the right arm to its folded point and the
// next one back to its unfolded point on the proportional valve. Whatever
// the dead zone (1 % to 10 % of the angle) and however narrow the point's
// window (2 % of the point, or 0.5 %: 10 mV at the unfolded point), the
// valve stops the arm where the step counts the point reached and each
// sequence ends: the dead zone never lies outside the window.
TEST_F(FoldingPwm, AFoldingStepOnTheProportionalValveEndsAtItsPointWhateverTheDeadZoneAndWindow) {
  constexpr uint16_t kFixedWindow = boom_machine::kTaughtFixedWindow, kTolerance5 = boom_machine::kTaught | 5u;
  boot_boom(boom_machine::text(std::string(boom_machine::kRightFoldProportional) + boom_machine::kAngles,
                               {"SECTION_2_ON", "SECTION_3_ON"}),
            [](_diag& d) {
              proportional(d);
              Target_ID t[MAX_TARGET] = {};
              t[0].all = uint16_t(STEP_ID_ANGLE_FOLDED_RIGHT | SEQUENCE_INDEX_HEADLAND_FOLDING << 8);
              t[1].all = uint16_t(STEP_ID_ANGLE_UNFOLDED_RIGHT | SEQUENCE_INDEX_HEADLAND_UNFOLDING << 8);
              memcpy(reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), t, sizeof t);
              d.AutoFolding_stored_last_sequence = SEQUENCE_INDEX_HEADLAND_FOLDING;
              d.AutoFolding_options[0] = AUTO_FOLD_OPT_HEADLAND_FOLD_EQUAL | AUTO_FOLD_OPT_HEADLAND_UNFOLD_EQUAL |
                                         AUTO_FOLD_OPT_START_SK | AUTO_FOLD_OPT_START_SK_EDGE;
              d.AutoFolding_starting_event_input = 0;
            });
  ASSERT_NE(AUTO_FOLDING_Slot, 255);
  struct Case {
    uint8_t dead_zone; // 0.1 % of the angle
    uint16_t options;  // of both points
  } cases[] = {{10, kFixedWindow}, {100, kFixedWindow}, {10, kTolerance5}, {100, kTolerance5}};
  for (const Case& c : cases) {
    static Case s_case;
    s_case = c;
    in_task([] {
      diag.Folding_PWM_auto_dead_zone = s_case.dead_zone;
      diag.Folding_PWM_auto_limit_1 = 10; // the limits stay valid above the dead zone
      FoldingPWM_init();
      for (unsigned point : {4u, 5u}) {
        uint8_t* p = reinterpret_cast<uint8_t*>(&diag) + offsetof(_diag, ArmAngleSensor_point) + 4u * point + 2u;
        memcpy(p, &s_case.options, 2);
      }
    });
    for (const bool fold : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "dead zone " << int(c.dead_zone) << ", point options 0x" << std::hex
                                        << c.options << (fold ? ", folding" : ", unfolding"));
      const double point = fold ? 8000.0 : 2000.0;
      const double half = (c.options & 0x8000u) ? 0.02 * point : point * (c.options & 0xFFu) / 1000.0;
      key(UI_MAILBOX_AUTO_FOLDING, 618, 122, KEY_BEGIN); // the start key
      key(UI_MAILBOX_AUTO_FOLDING, 618, 122, KEY_RELEASED);
      sim::run_for(500 * kMilli);
      ASSERT_EQ(AutoFolding_State, 1) << "the sequence started";
      for (int i = 0; i < 400 && AutoFolding_State; ++i) sim::run_for(100 * kMilli);
      EXPECT_EQ(AutoFolding_State, 0) << "the sequence ended";
      sim::run_for(1000 * kMilli);
      EXPECT_EQ(plant_boom().fold_ma[kRight], 0.0) << "the valve closed";
      // The angle sensor reads 2000 mV unfolded to 8000 mV folded: reached
      // from below when folding, from above when unfolding.
      const double mv = 2000.0 + 6000.0 * plant_boom().fold[kRight];
      if (fold)
        EXPECT_GE(mv, point - half) << "the arm stands at its folded point";
      else
        EXPECT_LE(mv, point + half) << "the arm stands at its unfolded point";
    }
  }
}

// Each stop ramp setting 0..9, manual (no angle: the sensor broken) and
// automatic (no target): after the release the level falls to 0 and the
// function is released. Settings below 5 are replaced by 10 and saved; 5
// to 9 move by tenths of a percent a cycle, carried.
TEST_F(FoldingPwm, EveryRampSettingBringsAReleasedChannelBackToLevelZero) {
  boot_folds(std::string(boom_machine::kRightFoldProportional) + boom_machine::kAngles);
  for (const bool manual : {true, false}) {
    plant::set_boom_fault(plant::BoomFault::AngleRight, manual);
    sim::run_for(3000 * kMilli); // the angle's state settles
    for (uint8_t n = 0; n <= 9; ++n) {
      SCOPED_TRACE(::testing::Message() << (manual ? "manual" : "automatic") << " stop ramp " << int(n));
      static uint8_t s_n, s_saved;
      s_n = n;
      in_task([] {
        diag.Folding_PWM_manual_stop_ramp = diag.Folding_PWM_auto_stop_ramp = s_n;
        FoldingPWM_init();
        s_saved = diag.Folding_PWM_manual_stop_ramp;
      });
      EXPECT_EQ(s_saved, n < 5 ? 10 : n);
      fold_key(kFoldInRight, KEY_BEGIN);
      EXPECT_EQ(right_in().fct_state, manual ? FOLDING_PWM_STATE_MANU_ON : FOLDING_PWM_STATE_AUTO_ON);
      hold(kFoldInRight, 1200); // up to range 3 (80 %)
      EXPECT_EQ(right_in().RightChannel_current_PWM_value, 80);
      fold_key(kFoldInRight, KEY_RELEASED);
      EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 1) << "held while the level falls";
      // 80 % at the setting's step, plus two cycles.
      const unsigned step_tenths = s_saved < 10 ? s_saved : s_saved / 10 * 10;
      sim::run_for((800 / step_tenths + 3) * 100 * kMilli);
      EXPECT_EQ(right_in().fct_state, FOLDING_PWM_STATE_OFF);
      EXPECT_EQ(right_in().RightChannel_current_PWM_value, 0);
      EXPECT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0) << "the function released";
      EXPECT_EQ(plant_boom().fold_ma[kRight], 0.0);
    }
  }
}

// An upper current out of its window [min + 40, 240] (in 25 mA) is
// brought into it; a lower current that leaves no window takes the
// defaults 4 and 96. Each correction is saved.
TEST_F(FoldingPwm, TheUpperCurrentIsClampedIntoItsWindow) {
  boot_folds(std::string(boom_machine::kRightFoldProportional) + boom_machine::kAngles);
  struct Case {
    uint8_t min, max, min_after, max_after;
  };
  static const Case cases[] = {
      {4, 250, 4, 240},     // raised by 30 in 8 bits it would be 24, below the minimum
      {20, 50, 20, 60},     // below min + 40
      {10, 200, 10, 200},   // valid
      {100, 140, 100, 140}, // min + 40 exactly
      {210, 250, 4, 96},    // min + 40 above 240: no window
      {90, 60, 4, 96},      // min above max: both defaults
  };
  static std::vector<std::vector<float>> got;
  got.clear();
  in_task([] {
    for (const Case& c : cases) {
      diag.Folding_current_min = c.min;
      diag.Folding_current_max = c.max;
      FoldingPWM_init();
      got.push_back({float(diag.Folding_current_min), float(diag.Folding_current_max), Folding_current_max_in_mA});
    }
  });
  ASSERT_EQ(got.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i][0], cases[i].min_after) << "case " << i;
    EXPECT_EQ(got[i][1], cases[i].max_after) << "case " << i;
    EXPECT_EQ(got[i][2], cases[i].max_after * 25.0f) << "case " << i;
  }
  restart();
  EXPECT_EQ(+diag.Folding_current_min, 4);
  EXPECT_EQ(+diag.Folding_current_max, 96) << "the last correction was saved";
}

// With proportional folding on, a fold function that has no current port
// (the right arm's fold out here, a switched output) goes off at its
// release like any key: its release is not held back for a ramp.
TEST_F(FoldingPwm, AFoldFunctionWithoutACurrentPortIsReleasedAtOnce) {
  boot_folds("function 0x039 FLAP_IN_INNER_RIGHT  port1=current:8\n"
             "function 0x03A FLAP_OUT_INNER_RIGHT port1=out:10\n" +
             std::string(boom_machine::kAngles));
  ASSERT_EQ(FoldingPWM_is_available(), 1);
  ASSERT_EQ(FoldingPWM_channels[FOLDING_PWM_RIGHT_OUT].fct_state, FOLDING_PWM_STATE_UNDEF);
  fold_key(kFoldOutRight, KEY_BEGIN);
  sim::run_for(200 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldOutRight), 1);
  fold_key(kFoldOutRight, KEY_RELEASED);
  sim::run_for(100 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(kFoldOutRight), 0);
  EXPECT_EQ(FoldingPWM_channels[FOLDING_PWM_RIGHT_OUT].fct_state, FOLDING_PWM_STATE_UNDEF);
}

} // namespace boom_folding_pwm

namespace boom_folding_pwm {

// An intermediate point whose set-point is rounded down by most of a
// percent: 5590 mV reads 59.8 %, the set-point is 59 %, and the point's
// window (0.5 %: 5562..5618 mV, 59.4 .. 60.3 %) lies wholly above it. The
// headland folding sequence drives the arm to it from below (from 0 %),
// the unfolding one to the folded point, and the folding one back to it
// from above: each way the valve stops the arm inside the window and the
// sequence ends.
TEST_F(FoldingPwm, AnOffCentreWindowIsReachedFromBothSides) {
  constexpr uint16_t kPointMv = 5590, kHalfWindowMv = 28;
  constexpr uint8_t kRightIntermediate = MIN_STEP_ID_ANGLE_TARGET + 4u * 4u + 1u; // group 4, right arm
  boot_boom(boom_machine::text(std::string(boom_machine::kRightFoldProportional) + boom_machine::kAngles,
                               {"SECTION_2_ON", "SECTION_3_ON"}),
            [](_diag& d) {
              proportional(d);
              boom_machine::set_point(d, offsetof(_diag, ArmAngleSensor_point), 6, kPointMv,
                                      boom_machine::kTaught | 5u);
              Target_ID t[MAX_TARGET] = {};
              t[0].all = uint16_t(kRightIntermediate | SEQUENCE_INDEX_HEADLAND_FOLDING << 8);
              t[1].all = uint16_t(STEP_ID_ANGLE_FOLDED_RIGHT | SEQUENCE_INDEX_HEADLAND_UNFOLDING << 8);
              memcpy(reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), t, sizeof t);
              d.AutoFolding_stored_last_sequence = SEQUENCE_INDEX_HEADLAND_FOLDING;
              d.AutoFolding_options[0] = AUTO_FOLD_OPT_HEADLAND_FOLD_EQUAL | AUTO_FOLD_OPT_HEADLAND_UNFOLD_EQUAL |
                                         AUTO_FOLD_OPT_START_SK | AUTO_FOLD_OPT_START_SK_EDGE;
              d.AutoFolding_starting_event_input = 0;
            });
  ASSERT_NE(AUTO_FOLDING_Slot, 255);
  const double low = kPointMv - kHalfWindowMv, high = kPointMv + kHalfWindowMv;
  const char* runs[] = {"from below", "to the folded point", "from above"};
  for (const char* run : runs) {
    SCOPED_TRACE(run);
    key(UI_MAILBOX_AUTO_FOLDING, 618, 122, KEY_BEGIN); // the start key
    key(UI_MAILBOX_AUTO_FOLDING, 618, 122, KEY_RELEASED);
    sim::run_for(500 * kMilli);
    ASSERT_EQ(AutoFolding_State, 1) << "the sequence started";
    for (int i = 0; i < 400 && AutoFolding_State; ++i) sim::run_for(100 * kMilli);
    EXPECT_EQ(AutoFolding_State, 0) << "the sequence ended";
    sim::run_for(1000 * kMilli);
    EXPECT_EQ(plant_boom().fold_ma[kRight], 0.0) << "the valve closed";
    const double mv = 2000.0 + 6000.0 * plant_boom().fold[kRight];
    if (run == runs[1]) {
      EXPECT_GT(mv, 7800.0);
      continue;
    }
    EXPECT_GE(mv, low) << "the arm stands inside the point's window";
    EXPECT_LE(mv, high) << "the arm stands inside the point's window";
  }
}

// The height regulation in automatic mode is suspended from the first step
// of a static (hold-to-run) folding sequence until the arm's proportional
// fold valve has ramped down after the sequence ended, then resumes.
TEST_F(FoldingPwm, AStaticSequenceSuspendsTheHeightRegulationUntilTheFoldOutputsAreOff) {
  // The fold valves on current outputs beside the height valves' contacts.
  const std::string folds = "function 0x039 FLAP_IN_INNER_RIGHT  port1=current:13\n"
                            "function 0x03A FLAP_OUT_INNER_RIGHT port1=current:14\n";
  boot_boom(
      boom_machine::text(std::string(boom_machine::kHeight) + folds + boom_machine::kAngles,
                         {"SECTION_1_ON", "SECTION_2_ON", "SECTION_3_ON"}),
      [](_diag& d) {
        boom_machine::height_settings(d);
        proportional(d);
        d.Folding_PWM_manual_stop_ramp = d.Folding_PWM_auto_stop_ramp = 20; // a slower ramp down
        Target_ID t[MAX_TARGET] = {};
        t[0].all = uint16_t(STEP_ID_ANGLE_FOLDED_RIGHT | SEQUENCE_INDEX_STATIC_FOLDING << 8);
        memcpy(reinterpret_cast<uint8_t*>(&d) + offsetof(_diag, AutoFolding_target), t, sizeof t);
        d.AutoFolding_stored_last_sequence = SEQUENCE_INDEX_HEADLAND_FOLDING;
        d.AutoFolding_starting_event_input = 0;
      },
      [](plant::Scenario& sc) {
        sc.speed_kmh = {{0, 0.0}};
      }); // standing: static folding is allowed
  ASSERT_NE(AUTO_FOLDING_Slot, 255);
  key(UI_MAILBOX_HAHR, 602, 26, KEY_BEGIN); // the height regulation's auto/manual key
  key(UI_MAILBOX_HAHR, 602, 26, KEY_RELEASED);
  sim::run_for(300 * kMilli);
  ASSERT_EQ(Hahr_mode_state, HAHR_STATE_AUTO);
  key(UI_MAILBOX_AUTO_FOLDING, 681, 73, KEY_BEGIN); // static fold in
  sim::run_for(100 * kMilli);
  EXPECT_EQ(AutoFolding_State_static, 1);
  EXPECT_EQ(Hahr_mode_state, HAHR_STATE_SUSPENDED) << "from the first step";
  for (int i = 0; i < 5; ++i) {
    key(UI_MAILBOX_AUTO_FOLDING, 681, 73, KEY_HOLD);
    sim::run_for(300 * kMilli);
    EXPECT_EQ(Hahr_mode_state, HAHR_STATE_SUSPENDED);
  }
  key(UI_MAILBOX_AUTO_FOLDING, 681, 73, KEY_RELEASED);
  // The sequence ends 2 s after the last repeat; the valve ramps down
  // after it: suspended for as long as the output is on.
  int after_end = 0;
  for (int i = 0; i < 400 && (AutoFolding_State_static || HW_IsOutFunctionActive(kFoldInRight)); ++i) {
    if (!AutoFolding_State_static) ++after_end;
    EXPECT_EQ(Hahr_mode_state, HAHR_STATE_SUSPENDED) << "at " << i * 50 << " ms after the release";
    sim::run_for(50 * kMilli);
  }
  EXPECT_GT(after_end, 2) << "the fold output outlived the sequence";
  ASSERT_EQ(HW_IsOutFunctionActive(kFoldInRight), 0);
  sim::run_for(200 * kMilli);
  EXPECT_EQ(Hahr_mode_state, HAHR_STATE_AUTO) << "resumed once the outputs are off";
}

} // namespace boom_folding_pwm
