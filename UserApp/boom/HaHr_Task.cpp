// The boom height regulation task "HAHR_task" (HaHr_Task.h): every 100 ms
// it converts the arms' height readings (sent by the automatic folding
// task every 50 ms) into centimetres and, in automatic mode, holds each
// regulated arm inside the dead zone around its target (the spraying or
// the no-spraying height, or the folding height of the half folding) by
// emulating the operator's up and down keys to the hardware task: pressed
// once, still held every fifth cycle, released on target. Any manual boom
// key, a missing reading, a transport sensor, the shortcut button and the
// boom safety function end the regulation in manual mode with every
// emulated key released; while the safety input holds the boom the
// automatic modes are refused (the safety alarm shown again). It also reports to the spraying task whether the
// watched arms are inside the working area.
//
// Context: the task alone writes its variables. Other tasks only read
// `HAHR_Slot` to signal its events; the display task calls
// HAHR_WM_update, which touches only the work mask's block states. All
// other data come and go in message blocks (mailbox 16 in; the hardware
// task's and the spraying task's mailboxes out). The shared flags it sets
// (`Height_available_in_reg`, `ISB_AvailableFunctions`,
// `ISB_DeactivatedFunctions`, the output owners) are single byte writes.
#include "HaHr_Task.h"

#include <math.h>
#include <string.h>

#include "Auto_Folding_Sensors.h"
#include "Auto_Folding_Steps.h"
#include "BoomPosition.h"
#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "QMRIII_I_Sensors.h"
#include "RowSpacing_Task.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Inputs.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "ScissorPosition_Task.h"
#include "SprayingCondition_analog.h"
#include "TDX_Task.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "SecurityFunction.h"
#include "UI_Diag.h"
#include "UI_Hardware.h"
#include "UI_KeyMessage.h"
#include "UI_MaskBlocks.h"
#include "UI_Tasks.h"
#include "UI_VTEvent.h"
#include "Units.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "UI_PoolNames.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t Height_list_should_be_init, Height_available_in_reg;

_arm_height Hahr_arm_height[HAHR_ARMS];
_HAHR_State Hahr_mode_state;
uint8_t Hahr_regulation_available, Hahr_arm_number, Hahr_default_sensor, Hahr_autofolding_state,
    Hahr_height_calibration_state, Hahr_task_initialized, Hahr_update_height, Hahr_spraying, Hahr_Force_up,
    Hahr_Force_down, Hahr_working_area, Hahr_descent_forbidden_option, Hahr_half_folding, Hahr_height_state,
    Hahr_GPS_Selection_State;
// Targets and dead zones are in the sensors' own reading units, not centimetres, so the regulation
// compares raw readings directly. A target of kNone means the arm is not to be driven.
uint16_t Hahr_target_height[HAHR_ARMS], Hahr_non_regulation_height_mv[HAHR_ARMS];
// Centimetres per reading unit. It is negative when a higher arm gives a lower reading.
float Hahr_mv_to_cm_converter[HAHR_ARMS];
uint8_t BoomHydr_reduced_form_b;
uint16_t displayed_boom_angle_w = 50;

namespace {

// One sentinel with three uses: a function that is not configured, a height reading that is
// missing and an arm without a target. A real reading or target must therefore never be 0xFFFF.
constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kPeriodMs = 100;
// Covers the five event bits 0x01 to 0x10. An event added above 0x10 is not waited for until this
// mask is widened.
constexpr uint16_t kWaitMask = 0x1F;
constexpr uint8_t kSprayingMailbox = 12;
constexpr uint8_t kOpOperatorValue = 0x47, kOpSectionEvent = 0x48;
constexpr uint8_t kAlarmNotAvailable = 74, kAlarmTransport = 78, kAlarmIsb = 43;
constexpr uint16_t kArmHeightMask = UI_MASK_HEIGHT_SETTINGS; // the arm-height calibration page
constexpr uint8_t kUnitsHeightLeft = 64;                     // unit variables 64 + arm
constexpr uint16_t kDistanceControlAuto = 1081, kWorkingAreaOption = 1093, kDescentForbiddenOption = 1094,
                   kHalfFoldingOption = 1095;
// The half folding value is the plain one plus bit 0x08, so startup can OR either into the flag.
constexpr uint8_t kHeightHahr = 0x67, kHeightHahrAndHf = 0x6F, kIsbFunctionHahr = 0x02;
constexpr uint8_t kFoldingHeight = 0, kNoSprayingHeight = 2, kSprayingHeight = 3; // offsets in an arm's 5 points
constexpr uint8_t kNoKey = 255;

// {up, down, height sensor} of each arm.
struct ArmFunctions {
  uint16_t up, down, sensor;
};
const ArmFunctions kArmFunctions[HAHR_ARMS] = {{265, 266, 541}, {1, 2, 533}, {267, 268, 534}};
// Key codes of each arm: up, down, fold, spare.
const uint8_t kSkArms[HAHR_ARMS][4] = {{124, 123, 25, 255}, {34, 33, 255, 255}, {126, 125, 26, 255}};
// The arm of each bit of the boom type mask, in the order they are counted.
const uint8_t kTypeBitArm[3][2] = {
    {MIDDLE_ARM_INDEX, HAHR_MIDDLE_ARM}, {RIGHT_ARM_INDEX, HAHR_RIGHT_ARM}, {LEFT_ARM_INDEX, HAHR_LEFT_ARM}};

// What a real soft key message would carry, so that an emulated press can be built from the key
// code alone.
struct Emulation {
  uint8_t key_code;
  uint16_t function, mask;
};
// The first six rows must agree with kSkArms and kArmFunctions: arm 0's up key 124, for example,
// stands for function 265 in all three tables. The last two are the outer arms' fold keys. A code
// without a row here cannot be emulated.
const Emulation kEmulation[] = {{34, 1, UI_SKM_WORK_BOOM},          {33, 2, UI_SKM_WORK_BOOM},
                                {124, 265, UI_SKM_WORK_BOOM_SIDES}, {123, 266, UI_SKM_WORK_BOOM_SIDES},
                                {126, 267, UI_SKM_WORK_BOOM_SIDES}, {125, 268, UI_SKM_WORK_BOOM_SIDES},
                                {25, 55, UI_SKM_FOLDING_SIDES},     {26, 57, UI_SKM_FOLDING_SIDES}};

// ---- the soft key filter
enum class Action : uint8_t { OffPass, Pass, AutoManu, Anticipation, HalfFolding };
// One line of the filter: a key range within one soft key mask and what the task does with it.
struct KeyRow {
  uint16_t mask;
  uint8_t first, last;
  Action action;
  uint8_t arms; // half folding: the arms' bits
};
// A key that matches no row is not forwarded: soft_key releases its block. A boom key added
// elsewhere needs a row here to reach the next task in the chain. The half folding arms are bits
// 1u << a, so 1 is the left arm, 4 the right and 5 both.
const KeyRow kKeys[] = {
    {UI_SKM_WORK_MAIN, 26, 26, Action::AutoManu, 0},
    {UI_SKM_WORK_BOOM, 29, 29, Action::Anticipation, 0},
    {UI_SKM_WORK_BOOM, 31, 34, Action::OffPass, 0},
    {UI_SKM_WORK_TILT, 35, 38, Action::OffPass, 0},
    {UI_SKM_WORK_TILT_STIRRING, 51, 52, Action::OffPass, 0},
    {UI_SKM_FOLDING, 11, 19, Action::OffPass, 0},
    {UI_SKM_WORK_BOOM_SIDES, 123, 123, Action::OffPass, 0},
    {UI_SKM_WORK_BOOM_SIDES, 125, 125, Action::OffPass, 0},
    {UI_SKM_WORK_BOOM_SIDES, 124, 124, Action::HalfFolding, 1},
    {UI_SKM_WORK_BOOM_SIDES, 126, 126, Action::HalfFolding, 4},
    {UI_SKM_WORK_BOOM_LIFT, 129, 129, Action::OffPass, 0},
    {UI_SKM_WORK_BOOM_LIFT, 131, 132, Action::OffPass, 0},
    {UI_SKM_WORK_BOOM_LIFT, 130, 130, Action::HalfFolding, 5},
    {UI_SKM_WORK_BOOM_LIFT, 136, 136, Action::Pass, 0},
    {UI_SKM_WORK_TELESCOPIC, 11, 14, Action::OffPass, 0},
    {UI_SKM_WORK_TELESCOPIC, 16, 16, Action::OffPass, 0},
    {UI_SKM_WORK_TELESCOPIC, 18, 18, Action::OffPass, 0},
    {UI_SKM_FOLDING_INNER, 11, 19, Action::OffPass, 0},
    {UI_SKM_FOLDING_SIDES, 21, 28, Action::OffPass, 0},
    {UI_SKM_FOLDING_OUTER, 29, 36, Action::OffPass, 0},
    {UI_SKM_FOLDING_TRANSPORT, 39, 43, Action::OffPass, 0},
    {UI_SKM_FOLDING_TRANSPORT, 45, 46, Action::OffPass, 0},
    {UI_SKM_FOLDING_BOOM_IN_OUT, 49, 56, Action::OffPass, 0},
    {UI_SKM_WORK_ROW_SPACING, 11, 18, Action::Pass, 0},
    {UI_SKM_WORK_ROW_SPACING_2, 12, 12, Action::Pass, 0},
    {UI_SKM_WORK_ROW_SPACING_2, 14, 14, Action::Pass, 0},
    {UI_SKM_FOLDING_INNER_MIDDLE, 59, 64, Action::OffPass, 0},
    {UI_SKM_FOLDING_FRONT_BOOM, 70, 70, Action::OffPass, 0},
    {UI_SKM_FOLDING_FRONT_BOOM, 72, 72, Action::OffPass, 0},
    {UI_SKM_FOLDING_FRONT_BOOM, 76, 77, Action::OffPass, 0},
};

uint16_t s_cycles; // cycle events seen (the held keys are repeated every fifth)

bool configured(uint16_t f) { return HW_IsFunctionConfigured(f) != kNone; }
// Until both states are reached, a cycle does nothing but count.
bool ready() { return PROC_GetGlobalState() >= 5u && DISP_GetDisplayState() >= 3u; }
bool transport_sensor() { return RightActualtransportSensorValue || LeftActualtransportSensorValue; }
// Lists the automatic modes and negates them, so the zero that Hahr_mode_state holds before
// startup counts as manual and the first change to MANUAL sends no distance control action.
bool manual_group(uint8_t mode) {
  return mode != HAHR_STATE_AUTO && mode != HAHR_STATE_SUSPENDED && mode != HAHR_STATE_HALF_FOLDING;
}

// The calibration readings and heights of arm a (stored by the arm-height
// calibration at element 2 - a).
uint16_t p1(uint8_t a) { return diag.Height_management_1stPoint[2u - a]; }
uint16_t p2(uint8_t a) { return diag.Height_management_2ndPoint[2u - a]; }
float l1(uint8_t a) { return diag.Height_management_1stPoint_level[2u - a]; }
float l2(uint8_t a) { return diag.Height_management_2ndPoint_level[2u - a]; }
// The reading rises with the height.
bool rising(uint8_t a) { return p2(a) > p1(a); }

// The points are stored in arm order, unlike the calibration readings above, which are mirrored (2
// - a). With five points per arm, the spraying height of arm 2 is element 5 * 2 + 3 = 13.
const _Sensor_point& height_point(uint8_t a, uint8_t offset) {
  return diag.ArmHeightSensor_point[ARM_HEIGHT_MAX_CAL_POINT * a + offset];
}

void release_block(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }

// Releases every emulated key (mode changes into MANUAL, SUSPENDED or the
// half folding).
void release_all() {
  // The operator's anticipation does not outlive a mode change: after it the target follows the
  // spraying state again.
  Hahr_Force_down = Hahr_Force_up = 0;
  for (uint8_t a = 0; a < HAHR_ARMS; ++a) {
    _arm_height& arm = Hahr_arm_height[a];
    // The sign of the held movement selects the key that was pressed, so the release goes to the
    // same key: columns 0 and 1 are up and down, 2 and 3 fold and spare. The field is cleared
    // afterwards, which makes a second call send nothing.
    if (arm.hydraulic_height_movement)
      HAHR_EmulateSoftkey(KEY_RELEASED, kSkArms[a][arm.hydraulic_height_movement > 0 ? 0 : 1]);
    arm.hydraulic_height_movement = 0;
    if (arm.hydraulic_fold_movement)
      HAHR_EmulateSoftkey(KEY_RELEASED, kSkArms[a][arm.hydraulic_fold_movement > 0 ? 2 : 3]);
    arm.hydraulic_fold_movement = 0;
  }
}

// Carries out a transition already decided by HAHR_mode_state_management, which calls it only when
// the mode really differs. Key releases come first, then output ownership, the distance control
// action, the stored mode and the display.
void change_mode(_HAHR_State to) {
  const _HAHR_State from = Hahr_mode_state;
  if (to == HAHR_STATE_MANUAL || to == HAHR_STATE_SUSPENDED) {
    release_all();
    (void)HAHR_HF_step_management(HAHR_EVENT_FORCE_AUTO_OFF, 0);
  }
  // The half folding starts with no key held, so the height keys of the automatic mode do not run
  // on into it. The folding steps are left alone here; the caller selects the arms afterwards.
  if (to == HAHR_STATE_HALF_FOLDING) release_all();
  if (to == HAHR_STATE_AUTO || to == HAHR_STATE_HALF_FOLDING)
    ArmAngle_output_responsability = ArmHeight_output_responsability = HAHR;
  // Sent only when the change crosses between the manual and the automatic group. AUTO to
  // SUSPENDED, for instance, sends nothing.
  if (manual_group(from) != manual_group(to) && configured(kDistanceControlAuto))
    (void)HW_SendFunctionAction(kDistanceControlAuto, KEY_BEGIN, 0, 0);
  Hahr_mode_state = to;
  (void)DISP_ComposeBlockMessage(HAHR_WORKING_MASK, 0, UI_BLOCK_METHOD_COMMAND, to, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF);
}

// ---- arm heights from a new reading
void compute_heights() {
  // Works on the readings data_message has stored. Example with 0.05 cm per unit, a first point of
  // 1000 at 50 cm and a reading of 1400: 400 * 0.05 + 50 = 70 cm.
  for (uint8_t a = 0; a < HAHR_ARMS; ++a) {
    _arm_height& arm = Hahr_arm_height[a];
    if (!arm.sensor_available) continue;
    // One missing reading ends the regulation for the whole boom, not just for this arm. Leaving
    // the loop at once also keeps a later arm with a good reading from clearing
    // Hahr_default_sensor, which blocks a return to automatic mode.
    if (arm.height_sensor_value == kNone) {
      arm.height_in_cm = -1.0f;
      (void)HAHR_mode_state_management(HAHR_EVENT_FORCE_AUTO_OFF);
      (void)HAHR_HF_step_management(HAHR_EVENT_FORCE_AUTO_OFF, 0);
      Hahr_default_sensor = 1;
      return;
    }
    Hahr_default_sensor = 0;
    // Signed, because a reading below the first calibration point must give a negative difference.
    const int32_t delta = int32_t(int16_t(arm.height_sensor_value)) - int32_t(int16_t(p1(a)));
    arm.height_in_cm = float(delta) * Hahr_mv_to_cm_converter[a] + l1(a);
    // The display is written only while the calibration page is open and the value has changed,
    // which spares it an update for each reading.
    if (DISP_GetDisplayMask() == kArmHeightMask && arm.height_in_cm != arm.height_in_cm_old) {
      unitsChangeNumericValue(uint8_t(kUnitsHeightLeft + a), arm.height_in_cm);
      arm.height_in_cm_old = arm.height_in_cm;
    }
  }
}

// ---- targets: 1 when the arms are to be regulated
uint8_t define_targets() {
  // Only arms still on their way to the folding height get a target. Once an arm has arrived its
  // step changes, so its target becomes kNone on the next cycle and its height keys stay released
  // while it folds.
  if (Hahr_mode_state == HAHR_STATE_HALF_FOLDING) {
    for (uint8_t a = 0; a < HAHR_ARMS; ++a) {
      const _arm_height& arm = Hahr_arm_height[a];
      const _Sensor_point& p = height_point(a, kFoldingHeight);
      Hahr_target_height[a] =
          arm.sensor_available && arm.HalfFolding_state == HAHR_HF_WANT_REACH_FOLDING && p.options.bits.calibration_done
              ? p.Calibration_value
              : kNone;
    }
    return 1;
  }
  if (Hahr_mode_state != HAHR_STATE_AUTO) {
    for (uint16_t& t : Hahr_target_height) t = kNone;
    return 0;
  }
  // Chooses between the two heights. Spraying selects the spraying height, unless Hahr_Force_up is
  // set or the descent option is on while the height state is 0. Example: spraying on, option on,
  // height state 0 gives the no-spraying height, but Hahr_Force_down still lowers the arms.
  const bool s = SPR_IntrlCtrlBool != 0, df = Hahr_descent_forbidden_option != 0, hs = Hahr_height_state != 0;
  if ((s && !Hahr_Force_up && (!df || hs)) || Hahr_Force_down) {
    Hahr_spraying = 1;
    // The early descent has served its purpose once spraying runs with the arms in the working
    // area; from here the spraying state alone keeps them down.
    if (s && hs) Hahr_Force_down = 0;
  } else if (s && !Hahr_Force_up && df) {
    Hahr_spraying = 0;
    Printf("\r\n descent forbidden because of height");
  }
  // Tested after the block above, so Hahr_Force_up wins over both spraying and Hahr_Force_down. It
  // stays set until spraying stops, otherwise the arms would come down again on the next cycle.
  if ((!s && !Hahr_Force_down) || Hahr_Force_up) {
    Hahr_spraying = 0;
    if (!s) Hahr_Force_up = 0;
  }
  if (Hahr_Force_down) Printf("\r\n force DOWN");
  if (Hahr_Force_up) Printf("\r\n force UP");
  for (uint8_t a = 0; a < HAHR_ARMS; ++a) {
    if (!Hahr_arm_height[a].sensor_available) {
      Hahr_target_height[a] = kNone;
      continue;
    }
    const _Sensor_point& p = height_point(a, Hahr_spraying ? kSprayingHeight : kNoSprayingHeight);
    // An uncalibrated point leaves the arm's earlier target unchanged.
    if (p.options.bits.calibration_done) Hahr_target_height[a] = p.Calibration_value;
  }
  return 1;
}

// Presses the up (+1) or down (-1) key of arm a unless it is held; a key
// held the other way is released first.
void drive(uint8_t a, int8_t direction) {
  _arm_height& arm = Hahr_arm_height[a];
  // With no key held the movement is 0 and never equals a direction of +1 or -1. On a reversal the
  // release goes out before the new press, so up and down are not held together.
  if (arm.hydraulic_height_movement == -direction) {
    HAHR_EmulateSoftkey(KEY_RELEASED, kSkArms[a][direction > 0 ? 1 : 0]);
    arm.hydraulic_height_movement = 0;
  }
  if (arm.hydraulic_height_movement == 0) {
    HAHR_EmulateSoftkey(KEY_BEGIN, kSkArms[a][direction > 0 ? 0 : 1]);
    arm.hydraulic_height_movement = direction;
  }
}

void stop(uint8_t a) {
  _arm_height& arm = Hahr_arm_height[a];
  if (arm.hydraulic_height_movement)
    HAHR_EmulateSoftkey(KEY_RELEASED, kSkArms[a][arm.hydraulic_height_movement > 0 ? 0 : 1]);
  arm.hydraulic_height_movement = 0;
}

// One control step, in a fixed order: conditions that end the automatic modes, then the targets,
// then a press or release for each arm. The keys stay pressed between cycles; drive and stop send
// a message only on a change.
void regulate() {
  if (!manual_group(Hahr_mode_state) && SecurityFunction_boom_locked())
    (void)HAHR_mode_state_management(HAHR_EVENT_FORCE_AUTO_OFF); // the safety input holds the boom
  // Read after the safety check, so a regulation just ended by it does not raise the transport
  // alarm as well.
  const uint8_t mode = Hahr_mode_state;
  if ((mode == HAHR_STATE_AUTO || mode == HAHR_STATE_SUSPENDED || mode == HAHR_STATE_HALF_FOLDING) &&
      transport_sensor()) {
    (void)ALARM_SetAlarmRequestState(kAlarmTransport, 1);
    (void)HAHR_mode_state_management(HAHR_EVENT_FORCE_AUTO_OFF);
  }
  if (Hahr_mode_state != HAHR_STATE_AUTO && Hahr_mode_state != HAHR_STATE_HALF_FOLDING) return;
  if (!define_targets()) return;
  for (uint8_t a = 0; a < HAHR_ARMS; ++a) {
    const int32_t t = Hahr_target_height[a];
    // Only the height key is released here. An outer arm that has reached its folding height
    // passes this way on later cycles and must keep its fold key held.
    if (t == kNone) {
      stop(a);
      continue;
    }
    const int32_t d = Hahr_non_regulation_height_mv[a], r = Hahr_arm_height[a].height_sensor_value;
    // The limits themselves are inside the dead zone. With target 2000 and dead zone 100, readings
    // from 1900 to 2100 stop the arm, 1899 is low and 2101 is high. On a sensor whose reading
    // rises with height, low means up; on the other kind it means down.
    const bool low = r<t - d, high = r> t + d;
    if (rising(a) ? low : high)
      drive(a, +1);
    else if (rising(a) ? high : low)
      drive(a, -1);
    else {
      stop(a);
      // On arrival the arm's step moves on and its fold key is pressed once. It stays held until
      // release_all runs at the next change to MANUAL or SUSPENDED.
      if (Hahr_mode_state == HAHR_STATE_HALF_FOLDING) {
        (void)HAHR_HF_step_management(HAHR_EVENT_HF_TARGET_REACHED, uint8_t(1u << a));
        _arm_height& arm = Hahr_arm_height[a];
        // The middle arm has no fold key (255), so nothing is pressed for it.
        if (arm.hydraulic_fold_movement == 0 && kSkArms[a][2] != kNoKey) {
          HAHR_EmulateSoftkey(KEY_BEGIN, kSkArms[a][2]);
          arm.hydraulic_fold_movement = 1;
        }
      }
    }
  }
}

// Every fifth cycle the held keys are sent again as still held.
void repeat_held_keys() {
  for (uint8_t a = 0; a < HAHR_ARMS; ++a) {
    const _arm_height& arm = Hahr_arm_height[a];
    if (arm.hydraulic_height_movement)
      HAHR_EmulateSoftkey(KEY_HOLD, kSkArms[a][arm.hydraulic_height_movement > 0 ? 0 : 1]);
    if (arm.hydraulic_fold_movement) HAHR_EmulateSoftkey(KEY_HOLD, kSkArms[a][arm.hydraulic_fold_movement > 0 ? 2 : 3]);
  }
}

void cycle() {
  const bool go = ready();
  if (go) {
    // Done once, on the first cycle that finds the system ready, so that the alarm is not
    // requested before the display is up.
    if (!Hahr_task_initialized) {
      if (!Hahr_regulation_available) (void)ALARM_SetAlarmRequestState(kAlarmNotAvailable, 1);
      Hahr_task_initialized = 1;
    }
    // Judged before regulate, because define_targets uses the resulting height state to allow or
    // forbid the descent in this same cycle.
    if (Hahr_working_area) HAHR_Define_Working_Area(HAHR_EVENT_CYCLIC);
    if (Hahr_regulation_available) {
      // Heights are recomputed only after a new reading has come in. This must precede regulate,
      // since a missing reading switches the mode to MANUAL.
      if (Hahr_update_height) {
        compute_heights();
        Hahr_update_height = 0;
      }
      regulate();
    }
  }
  // The counter runs even while the system is not ready. Five cycles of 100 ms repeat a held key
  // every 500 ms. When the counter wraps, 65535 and 0 are both multiples of five, so one repeat
  // follows the previous one after a single cycle.
  if (++s_cycles % 5u == 0u && go && Hahr_regulation_available) repeat_held_keys();
}

// ---- the soft key filter
void off_and_pass(uint8_t* block, const _Iso_key_message& k) {
  // Only the press ends the regulation, but repeats and the release are passed on too, so the next
  // task sees the complete key sequence. k points into the block and must not be read after the
  // block has been handed on.
  if (k.event == KEY_BEGIN) (void)HAHR_mode_state_management(HAHR_EVENT_FORCE_AUTO_OFF);
  HAHR_RedirectMessageToBoomControl(block);
}

void anticipation() {
  // The key has a meaning only in automatic mode. It reverses the present target: pressed while
  // spraying it raises the arms early, otherwise it lowers them early. define_targets clears the
  // request when the spraying state has caught up.
  if (Hahr_mode_state != HAHR_STATE_AUTO) return;
  // The opposite request is cleared first, so the two are never both set.
  if (Hahr_spraying) {
    Hahr_Force_down = 0;
    Printf("\r\nHAHR reset force DOWN");
    if (!Hahr_Force_up) {
      Hahr_Force_up = 1;
      Printf("\r\nHAHR force UP");
    }
  } else {
    Hahr_Force_up = 0;
    Printf("\r\nHAHR reset force UP");
    if (!Hahr_Force_down) {
      Hahr_Force_down = 1;
      Printf("\r\nHAHR force DOWN");
    }
  }
}

void half_folding_key(uint8_t* block, const _Iso_key_message& k, uint8_t arms) {
  const uint8_t mode = Hahr_mode_state;
  // Without the option, or outside the two modes, the key is an ordinary up key: it ends any
  // regulation and goes on to the boom control.
  if (!Hahr_half_folding || (mode != HAHR_STATE_AUTO && mode != HAHR_STATE_HALF_FOLDING)) {
    off_and_pass(block, k); // a manual up key
    return;
  }
  // The half folding lasts as long as the key is held. Its release ends in MANUAL, not in the
  // automatic mode it started from. Repeats in between are only consumed.
  if (k.event == KEY_BEGIN && mode == HAHR_STATE_AUTO) {
    (void)HAHR_mode_state_management(HAHR_EVENT_START_HF);
    (void)HAHR_HF_step_management(HAHR_EVENT_START_HF, arms);
  } else if (k.event == KEY_RELEASED && mode == HAHR_STATE_HALF_FOLDING) {
    (void)HAHR_mode_state_management(HAHR_EVENT_FORCE_AUTO_OFF);
    (void)HAHR_HF_step_management(HAHR_EVENT_FORCE_AUTO_OFF, 0);
  }
  release_block(block);
}

// Each path disposes of the block exactly once: it is either handed on, after which it must not be
// touched, or released. The cases that return have done so themselves; those that break reach the
// release at the end.
void soft_key(uint8_t* block) {
  const _Iso_key_message& k = reinterpret_cast<_app_message*>(block)->msg.Iso_key_message;
  if (const KeyRow* row = BoomTask_KeyRow(kKeys, k)) {
    switch (row->action) {
    case Action::OffPass:
      off_and_pass(block, k);
      return;
    case Action::Pass:
      HAHR_RedirectMessageToBoomControl(block);
      return;
    case Action::AutoManu:
      if (k.event == KEY_BEGIN) {
        (void)HAHR_mode_state_management(HAHR_EVENT_SK_AUTO_MANU);
        // Follows the mode change, because the working area is judged by the new mode.
        HAHR_Define_Working_Area(HAHR_EVENT_SK_AUTO_MANU);
      }
      break;
    case Action::Anticipation:
      if (k.event == KEY_BEGIN) anticipation();
      break;
    case Action::HalfFolding:
      half_folding_key(block, k, row->arms);
      return;
    }
  }
  release_block(block);
}

// Low byte first, read bytewise, so the address need not be even.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void data_message(const uint8_t* m) {
  const uint16_t id = le16(m + 4), word = le16(m + 6);
  const uint8_t byte = m[6];
  switch (id) {
  case AUTO_FOLDING_STATE_FROM_AUTOFOLDING:
    Hahr_autofolding_state = byte != 0;
    Printf(byte ? "\r\n HaHr : msg from AutoFolding = ON " : "\r\n HaHr : msg from AutoFolding = OFF ");
    (void)HAHR_mode_state_management(HAHR_AUTO_FOLDING_NEW_STATE);
    break;
  case HEIGHT_CAL_STATE_FROM_AUTOFOLDING:
    Hahr_height_calibration_state = byte != 0;
    Printf(byte ? "\r\n HaHr : msg from Height Cal = ON " : "\r\n HaHr : msg from Height Cal = OFF ");
    (void)HAHR_mode_state_management(HAHR_HEIGHT_CAL_NEW_STATE);
    break;
  case HEIGHT_RIGHT_FROM_AUTOFOLDING:
  case HEIGHT_MIDDLE_FROM_AUTOFOLDING:
  case HEIGHT_LEFT_FROM_AUTOFOLDING:
    // The identifiers count down as the arm index counts up: left is 7 - 7 = 0 and middle 7 - 6 =
    // 1. Only the raw value is stored here; the conversion waits for the next cycle.
    Hahr_arm_height[HEIGHT_LEFT_FROM_AUTOFOLDING - id].height_sensor_value = word;
    Hahr_update_height = 1;
    break;
  case GPS_SELECTION_STATE:
    Hahr_GPS_Selection_State = byte;
    HAHR_Define_Working_Area(HAHR_EVENT_NEW_GPS_STATE);
    break;
  case HEIGHT_OFFSET_RIGHT:
  case HEIGHT_OFFSET_MIDDLE:
  case HEIGHT_OFFSET_LEFT:
    Hahr_arm_height[HEIGHT_OFFSET_LEFT - id].sensor_offset = word;
    break;
  default:
    break;
  }
}

void operator_value(const uint8_t* m) {
  if (le16(m + 4) != HAHR_DEAD_ZONE_OBJECT) return;
  float v;
  // Copied bytewise, because a float at byte 6 of the message need not be aligned.
  memcpy(&v, m + 6, sizeof v);
  for (uint8_t a = 0; a < HAHR_ARMS; ++a)
    if (ArmHeight_sensors_selection & (1u << a)) (void)DIAG_SaveFloat(&diag.Height_management_DeadZone[a], v);
  // The dead zones in reading units derive from the saved centimetres and would otherwise keep
  // their old values until the next calibration or restart.
  HAHR_compute_converters();
}

void other_message(uint8_t opcode, const uint8_t* block) {
  if (opcode == MSG_DATA_TO_HAHR) data_message(block);
  if (opcode == kOpOperatorValue) operator_value(block);
}

// Allocates its own block and sends the height state to the spraying task. Without a free block
// nothing is sent; if the mailbox refuses the block, it is still ours and is released.
void report_height_state() {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.app_opcode = kOpSectionEvent;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  b->data[4] = HAHR_WORKING_AREA_DATA_ID;
  b->data[6] = Hahr_height_state;
  if (K_I_Mesg_Send_Common(kSprayingMailbox, 0, b, 0) != K_OK) release_block(b->data);
}

// Counts the configured up, down and sensor functions of the arms selected by the boom type.
void availability() {
  uint8_t functions = 0;
  Hahr_arm_number = 0;
  for (_arm_height& arm : Hahr_arm_height) {
    arm.sensor_available = 0;
    arm.hydraulic_height_movement = arm.hydraulic_fold_movement = 0;
  }
  for (uint16_t& t : Hahr_target_height) t = kNone;
  for (const auto& bit_arm : kTypeBitArm) {
    if (!(diag.Height_management_boom_type & bit_arm[0])) continue;
    const uint8_t a = bit_arm[1];
    ++Hahr_arm_number;
    const ArmFunctions& f = kArmFunctions[a];
    functions = uint8_t(functions + configured(f.up) + configured(f.down));
    if (configured(f.sensor)) {
      ++functions;
      Hahr_arm_height[a].sensor_available = 1;
    }
  }
  // All or nothing: two selected arms need 6 functions, and with 5 the regulation is unavailable
  // for both.
  Hahr_regulation_available = functions == 3u * Hahr_arm_number ? 1u : 0u;
}

// The order matters. The mode is set first; the arms and options must be known before the working
// area and half folding steps are initialised from them; the timer and the mailbox event come
// last, so no event is raised before the state is complete.
void startup() {
  Printf("\r\nHAHR task active %u ", unsigned(HAHR_Slot));
  (void)HAHR_mode_state_management(HAHR_EVENT_INIT);
  Hahr_task_initialized = Hahr_default_sensor = Hahr_autofolding_state = Hahr_height_calibration_state = 0;
  availability();
  HAHR_compute_converters();
  for (_arm_height& arm : Hahr_arm_height) {
    arm.height_in_cm = arm.height_in_cm_old = -1.0f;
    // No height is known until the first reading arrives.
    arm.height_sensor_value = kNone;
    arm.sensor_offset = 0;
  }
  Hahr_update_height = Hahr_spraying = Hahr_Force_down = Hahr_Force_up = 0;
  Hahr_working_area = configured(kWorkingAreaOption) ? 1u : 0u;
  Hahr_descent_forbidden_option = configured(kDescentForbiddenOption) ? 1u : 0u;
  HAHR_Define_Working_Area(HAHR_EVENT_INIT);
  Height_available_in_reg |= kHeightHahr;
  if (!configured(kHalfFoldingOption)) {
    Hahr_half_folding = 0;
  } else if (Hahr_arm_number > 1u) {
    Hahr_half_folding = 1;
    Height_available_in_reg |= kHeightHahrAndHf;
  }
  Height_list_should_be_init = 1;
  (void)HAHR_HF_step_management(HAHR_EVENT_INIT, 0);
  ISB_AvailableFunctions |= kIsbFunctionHahr;
  if (!configured(kDistanceControlAuto)) (void)Introduce_internal_fct(kDistanceControlAuto, 1);
  (void)K_Timer_Create(HAHR_TIMER, 0, HAHR_Slot, CYCLIC_HAHR_EVENT);
  (void)K_I_Cyclic_Common(HAHR_TIMER, kPeriodMs, kPeriodMs, 3);
  (void)K_Mbox_Event_Set(UI_MAILBOX_HAHR, HAHR_Slot, HAHR_MESSAGE_EVENT);
  (void)PROC_SignalUserEvent(1);
}

} // namespace

void HAHR_ProcessTask(void) {
  startup();
  for (;;) {
    // One wake-up can bring several events, so each bit is tested separately. A cycle runs before
    // the mailbox is served, and readings that arrive together with the timer are used one cycle
    // later.
    const uint16_t ev = K_Event_Wait(kWaitMask, 0, K_EVENT_CLEAR_MATCH);
    if (ev & CYCLIC_HAHR_EVENT) cycle();
    if (ev & HAHR_ISB_EVENT) {
      // The function is marked as stopped by the button only if a mode was really ended; the alarm
      // is requested in either case.
      if (HAHR_mode_state_management(HAHR_EVENT_FORCE_AUTO_OFF))
        (void)__atomic_fetch_or(&ISB_DeactivatedFunctions, uint8_t(ISB_STOPPED_HEIGHT), __ATOMIC_RELAXED);
      (void)ALARM_SetAlarmRequestState(kAlarmIsb, 1);
    }
    if (ev & HAHR_FORCE_OFF) (void)HAHR_mode_state_management(HAHR_EVENT_FORCE_AUTO_OFF);
    if (ev & HAHR_NEW_CALIBRATION) HAHR_compute_converters();
    if (ev & HAHR_MESSAGE_EVENT) BoomTask_ServeMailbox(UI_MAILBOX_HAHR, "\r\n HaHr rum ", soft_key, other_message);
  }
}

// The single place where a mode change is decided. It returns 1 for initialisation, a forced end
// that had something to end, a folding change that switched the mode and a calibration message;
// the operator's key and the start of the half folding return 0.
uint8_t HAHR_mode_state_management(uint8_t event) {
  const _HAHR_State from = Hahr_mode_state;
  _HAHR_State to = from;
  uint8_t result = 0;
  switch (event) {
  case HAHR_EVENT_INIT:
    to = HAHR_STATE_MANUAL;
    result = 1;
    break;
  case HAHR_EVENT_SK_AUTO_MANU:
    // The key switches off from whatever other mode is active, with no conditions. Switching on
    // passes the safety input, the sensor fault and the transport sensor in that order, and the
    // first one that objects gives the only alarm. While the automatic folding runs, the result is
    // SUSPENDED.
    if (from != HAHR_STATE_MANUAL)
      to = HAHR_STATE_MANUAL;
    else if (SecurityFunction_boom_locked())
      SecurityFunction_refused();
    else if (Hahr_default_sensor)
      (void)ALARM_SetAlarmRequestState(kAlarmNotAvailable, 1);
    else if (transport_sensor())
      (void)ALARM_SetAlarmRequestState(kAlarmTransport, 1);
    else
      to = Hahr_autofolding_state ? HAHR_STATE_SUSPENDED : HAHR_STATE_AUTO;
    break;
  case HAHR_EVENT_FORCE_AUTO_OFF:
    if (from != HAHR_STATE_MANUAL) {
      to = HAHR_STATE_MANUAL;
      result = 1;
    }
    break;
  case HAHR_AUTO_FOLDING_NEW_STATE:
    if (from == HAHR_STATE_AUTO && Hahr_autofolding_state) {
      to = HAHR_STATE_SUSPENDED;
      result = 1;
    } else if (from == HAHR_STATE_SUSPENDED && !Hahr_autofolding_state) {
      // The regulation resumes by itself when the folding ends, except while the safety input
      // holds the boom; then the operator has to switch it on again.
      to = SecurityFunction_boom_locked() ? HAHR_STATE_MANUAL : HAHR_STATE_AUTO;
      result = 1;
    }
    break;
  case HAHR_HEIGHT_CAL_NEW_STATE:
    // Applies from any mode, so the end of a calibration leads to MANUAL and not to the mode that
    // was active before it.
    to = Hahr_height_calibration_state ? HAHR_STATE_CALIBRATION : HAHR_STATE_MANUAL;
    result = 1;
    break;
  case HAHR_EVENT_START_HF:
    if (SecurityFunction_boom_locked())
      SecurityFunction_refused();
    else
      to = HAHR_STATE_HALF_FOLDING;
    break;
  default:
    break;
  }
  // Repeated requests for the current mode cause no key releases and no display message.
  if (to != from) change_mode(to);
  return result;
}

// Steps run NO_MOVE, WANT_REACH_FOLDING, FOLDING_IN and back to NO_MOVE on a forced end. The
// guards ignore events that arrive out of this order, and arms is used only by the start and the
// target event.
uint8_t HAHR_HF_step_management(uint8_t event, uint8_t arms) {
  for (uint8_t a = 0; a < HAHR_ARMS; ++a) {
    _HAHR_Half_Folding_step& s = Hahr_arm_height[a].HalfFolding_state;
    const bool selected = (arms & (1u << a)) != 0u;
    switch (event) {
    case HAHR_EVENT_INIT:
      // Only the outer arms (0 and 2) with a sensor take part. The others stay UNDEFINED, a step
      // that no later event leaves.
      s = Hahr_half_folding && Hahr_arm_height[a].sensor_available && a % 2u == 0u ? HAHR_HF_NO_MOVE_STEP
                                                                                   : HAHR_HF_UNDEFINED_STEP;
      break;
    case HAHR_EVENT_FORCE_AUTO_OFF:
      if (s != HAHR_HF_UNDEFINED_STEP) s = HAHR_HF_NO_MOVE_STEP;
      break;
    case HAHR_EVENT_START_HF:
      if (selected && s == HAHR_HF_NO_MOVE_STEP) s = HAHR_HF_WANT_REACH_FOLDING;
      break;
    case HAHR_EVENT_HF_TARGET_REACHED:
      if (selected && s == HAHR_HF_WANT_REACH_FOLDING) s = HAHR_HF_FOLDING_IN_STEP;
      break;
    default:
      break;
    }
  }
  return 1;
}

// Gives the spraying task a single verdict: 0 as soon as one watched arm is idle, that is too far
// above its spraying height, otherwise 1.
void HAHR_Define_Working_Area(uint8_t event) {
  uint8_t state = 1;
  if (event == HAHR_EVENT_INIT) {
    for (uint8_t a = 0; a < HAHR_ARMS; ++a) {
      uint8_t& k = diag.Height_management_working_area_coef[a];
      // A stored percentage outside 10 to 80 is replaced by 50 in the saved settings.
      if (k > 80u || k < 10u) (void)DIAG_SaveByte(&k, 50);
      Hahr_arm_height[a].working_area_state =
          Hahr_working_area && Hahr_arm_height[a].sensor_available ? HAHR_DEFAULT_PARA : HAHR_NO_OPTION_PARA;
    }
    Hahr_height_state = 1;
    Hahr_GPS_Selection_State = 0;
    return;
  }
  if (event != HAHR_EVENT_SK_AUTO_MANU && event != HAHR_EVENT_CYCLIC && event != HAHR_EVENT_NEW_GPS_STATE) return;
  const bool judge = Hahr_mode_state != HAHR_STATE_MANUAL && Hahr_mode_state != HAHR_STATE_CALIBRATION &&
                     Hahr_GPS_Selection_State && Hahr_working_area;
  for (uint8_t a = 0; a < HAHR_ARMS; ++a) {
    _arm_height& arm = Hahr_arm_height[a];
    if (arm.working_area_state == HAHR_NO_OPTION_PARA) continue;
    // When nothing is to be judged the arms go back to the default and the verdict is 1, so an
    // earlier 0 is withdrawn.
    if (!judge) {
      arm.working_area_state = HAHR_DEFAULT_PARA;
      continue;
    }
    // The spraying height's reading, whether calibrated or not.
    const uint16_t h = height_point(a, kSprayingHeight).Calibration_value;
    // Example with a spraying reading of 2000 and 50 percent: delta is 1000. A rising sensor is
    // idle from 3000 upwards, a falling one from 1000 downwards.
    const uint32_t delta = uint32_t(double(h) * double(diag.Height_management_working_area_coef[a]) / 100.0);
    const uint16_t r = arm.height_sensor_value;
    if (rising(a)) {
      const uint16_t limit = uint16_t(h + delta);
      arm.working_area_state = r >= limit ? HAHR_IDLE_AREA : HAHR_WORKING_AREA;
    } else {
      const uint16_t limit = uint16_t(h - delta);
      arm.working_area_state = r <= limit ? HAHR_IDLE_AREA : HAHR_WORKING_AREA;
    }
    if (arm.working_area_state == HAHR_IDLE_AREA) state = 0;
  }
  // The cyclic calls send a message only when the verdict changes.
  if (state != Hahr_height_state) {
    Hahr_height_state = state;
    report_height_state();
  }
}

// Must run again after each change of the calibration points or dead zones. Example: 1000 at 50 cm
// and 3000 at 150 cm give 100 / 2000 = 0.05 cm per unit, and a dead zone of 5 cm becomes 100
// units.
void HAHR_compute_converters(void) {
  for (uint8_t a = 0; a < HAHR_ARMS; ++a) {
    const int32_t diff = int32_t(p2(a)) - int32_t(p1(a));
    // Equal readings would divide by zero; a factor of 1 is used instead.
    const float c = diff == 0 ? 1.0f : (l2(a) - l1(a)) / float(diff);
    Hahr_mv_to_cm_converter[a] = c;
    const float dz = diag.Height_management_DeadZone[a];
    // The factor's sign only tells the sensor's direction, so it is removed here: -0.05 and 5 cm
    // also give 100 units.
    const float mv = c > 0.0f ? dz / c : dz / -c;
    // The negated comparison also catches NaN, which fails every comparison. A dead zone that is
    // zero, negative or infinite becomes 0 and a too large one is capped at 65535, so the
    // conversion to 16 bits stays in range.
    Hahr_non_regulation_height_mv[a] = !(mv > 0.0f) || isinf(mv) ? 0u : mv >= 65535.0f ? 0xFFFFu : uint16_t(mv);
    Printf("\r\n mv to cm (*100) #%u = %u", unsigned(a), unsigned(int32_t(c * 100.0f)));
    Printf(", Dead Zone #%u en mV = %u", unsigned(a), unsigned(Hahr_non_regulation_height_mv[a]));
  }
}

// Sends an emulated key straight to the hardware task. It does not pass the soft key filter, where
// a press of the same key would end the regulation.
void HAHR_EmulateSoftkey(uint8_t event, uint8_t key_code) {
  const Emulation* e = nullptr;
  for (const Emulation& r : kEmulation)
    if (r.key_code == key_code) e = &r;
  // Codes without a row, such as the 255 of an absent key, are ignored, so callers need not check
  // for them.
  if (!e) return;
  uint8_t* b = UI_NewKeyMessage(e->function, HW_IsFunctionConfigured(e->function), event, e->mask, key_code);
  if (b) (void)PROC_RedirectMessageToHardware(b);
}

// Passes the block to exactly one receiver: the scissor task if its regulation is available, else
// the row spacing task, else the hardware task. The caller gives the block up.
void HAHR_RedirectMessageToBoomControl(uint8_t* block) {
  if (ScissorPosition_regulation_is_available())
    UI_RedirectMessageToScissorTask(block);
  else if (RowSpacing_regulation_is_available())
    UI_RedirectMessageToRowTask(block);
  else
    (void)PROC_RedirectMessageToHardware(block);
}

void UI_RedirectMessageToDistanceControl(uint8_t* block) {
  if (K_I_Mesg_Send_Common(UI_MAILBOX_HAHR, 0, block, 0) != K_OK) release_block(block);
}

void HAHR_WM_update(uint8_t mode) {
  const uint8_t blocks[3] = {36, 134, 40};
  // MANUAL and CALIBRATION share the first block, AUTO and HALF_FOLDING the second, SUSPENDED has
  // the third. Any other mode shows none.
  const int shown = mode == 1u || mode == 4u ? 0 : mode == 2u || mode == 5u ? 1 : mode == 3u ? 2 : -1;
  for (int i = 0; i < 3; ++i) {
    uint8_t& s = WorkMaskBlock_StateTable[blocks[i]];
    // The shown block gains bit 0x10 and keeps its other bits; the rest keep only bit 0x01. A
    // block at 0x11 that is no longer shown drops to 0x01.
    s = i == shown ? uint8_t(s | 0x10u) : uint8_t(s & 0x01u);
  }
}
