// The hardware-key rules of the sprayer application and its selector
// functions (UI_Hardware.h), which the hardware layer's hooks
// (hooks/UI_HardwareHooks.cpp) hand over to. Every key action on a
// configurable function passes HWK_ProcessUserAction first: while the boom safety input holds the
// boom, a press or hold of a boom output is refused; the pendulum lock keys of the folding
// masks drive the lock instead, a proportional fold function's press and
// release go to its ramp (Folding_PWM.cpp), a fold function pressed above
// its speed limit raises alarm 8 and goes on as a release (the folding running bits
// follow the fold keys), and only the hydraulic and machine functions the
// operator may drive pass the final filter. In the safe state the bypass,
// exclusive rinsing, air angle, stirring, street locking and fan keep their
// state. At most one selector function is on; the default one comes back
// when none is held. Context: the HWK_* rules in the hardware task (or the
// task asking for the safe state); the selector functions, Switch_off_fct and
// Check_sk_event in the process task. The boom state words are written
// whole, shared with the boom hooks without a lock.
#include "BOOM_Hooks.h"
#include "SPR_Hooks.h"
#include "UI_Hardware.h"
#include "UI_HwFunctions.h"

#include <string.h>

#include "BOOM_Hooks.h"
#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "SPR_Messages.h"
#include "HaHr_Task.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Tank.h"
#include "SprayingCondition_analog.h"
#include "UI_MaskBlocks.h"
#include "UI_PendulumLock.h"
#include "UI_ProcessKeyPad.h"
#include "Units.h"
#include "SPR_Speed.h"
#include "SSM_SensorTask.h"
#include "SecurityFunction.h"
#include "CL_Display.h"
#include "Folding_PWM.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_Functions.h"
#include "UI_Process.h"
#include "UI_VTChangeDeps.h"
#include "UI_VTEvent.h"
#include "SPR_Functions.h"
#include "SPR_Inputs.h"
#include "SPR_Rinsing.h"
#include "SPR_ValveDrive.h"
#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include <stddef.h>
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "UI_None.h"

// The state the start-up prepares and the key rules and the cyclic boom
// work keep (UI_Hardware.h).
_Selector_Function Selector_Functions[SELECTOR_FUNCTIONS];
_Alarm_Source_Function Alarm_Source_Function_Table[4];
uint16_t ConfigurableBuzzerIdx = 0xFFFF;
uint16_t CyclicFctIdx[5];
uint16_t FctIdxLeftUp, FctIdxRightUp, FctIdxLockUnlock, LeftTiltedDownIdx, RightTiltedDownIdx, ShaftLeftIdx,
    ShaftRightIdx;
uint8_t ActualPendUnlockValue_old, EST_alarm_count, axle_alarm_count, hang_automatik_b;
uint8_t tilting_before_fold, tilting_before_fold_in_inner, tilting_before_fold_in_outer, tilting_before_fold_out_inner,
    tilting_before_fold_out_outer;
uint8_t tilting_levelling_state, tilting_levelling_state_old;
uint32_t current_folding_in_requested, folding_in_inner_running, folding_out_inner_running, folding_in_outer_running,
    folding_out_outer_running;
uint8_t folding_in_inner_running_timeout, folding_out_inner_running_timeout, folding_in_outer_running_timeout,
    folding_out_outer_running_timeout;
uint16_t tilting_levelling_safety_timer, other_boom_action_running; // the timer counts to 320
int16_t hangspiegelung_action;                                      // 1 right side up held, -1 left side up held
uint16_t raw_angle_w;
uint8_t poti_mirror_default, steering_by_position_mode, steering_by_position_sensor;

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint8_t kProcessMailbox = 3;
constexpr uint16_t kSelectorOn = 0x4000u, kSelectorDefault = 0x8000u, kSelectorFunction = 0x3FFFu;
constexpr uint8_t kAlarmCriticalHeight = 55;

_Iso_key_message& key_of(uint8_t* block) { return reinterpret_cast<_app_message*>(block)->msg.Iso_key_message; }

// ---- folding groups: function -> bit
struct FoldBit {
  uint16_t fn;
  uint16_t bit;
};
const FoldBit kInnerIn[] = {{hwf::FLAP_IN_INNER_RIGHT, 0x001},
                            {hwf::FLAP_IN_INNER_LEFT, 0x002},
                            {hwf::FLAP_IN_INNER, 0x004},
                            {hwf::FLAP_IN, 0x008},
                            {hwf::FLAP_IN_RIGHT, 0x010},
                            {hwf::FLAP_IN_LEFT, 0x020},
                            {hwf::INNER_MIDDLE_FOLD_IN, 0x040},
                            {hwf::FLAP_IN_INNER_MIDDLE_RIGHT, 0x080},
                            {hwf::FLAP_IN_INNER_MIDDLE_LEFT, 0x100}};
const FoldBit kInnerOut[] = {{hwf::FLAP_OUT_INNER_RIGHT, 0x001},
                             {hwf::FLAP_OUT_INNER_LEFT, 0x002},
                             {hwf::FLAP_OUT_INNER, 0x004},
                             {hwf::FLAP_OUT, 0x008},
                             {hwf::FLAP_OUT_RIGHT, 0x010},
                             {hwf::FLAP_OUT_LEFT, 0x020},
                             {hwf::INNER_MIDDLE_FOLD_OUT, 0x040},
                             {hwf::FLAP_OUT_INNER_MIDDLE_RIGHT, 0x080},
                             {hwf::FLAP_OUT_INNER_MIDDLE_LEFT, 0x100}};
const FoldBit kOuterIn[] = {{hwf::SECOND_OUTER_FOLD_IN, 0x01}, {hwf::FLAP_IN_MIDDLE_RIGHT, 0x02},
                            {hwf::FLAP_IN_MIDDLE_LEFT, 0x04},  {hwf::FLAP_IN_OUTER_RIGHT, 0x08},
                            {hwf::FLAP_IN_OUTER_LEFT, 0x10},   {hwf::FLAP_IN_LEFT_RIGHT, 0x20},
                            {hwf::FLAP_IN_MIDDLE, 0x40}};
const FoldBit kOuterOut[] = {{hwf::SECOND_OUTER_FOLD_OUT, 0x01}, {hwf::FLAP_OUT_MIDDLE_RIGHT, 0x02},
                             {hwf::FLAP_OUT_MIDDLE_LEFT, 0x04},  {hwf::FLAP_OUT_OUTER_RIGHT, 0x08},
                             {hwf::FLAP_OUT_OUTER_LEFT, 0x10},   {hwf::FLAP_OUT_LEFT_RIGHT, 0x20},
                             {hwf::FLAP_OUT_MIDDLE, 0x40}};

struct FoldGroup {
  const FoldBit* bits;
  size_t count;
  uint32_t* running;
  uint8_t* timeout;
  bool inner;
};

// Stage 3: speed limit and running bits of a fold function.
void fold_group(_Iso_key_message& k) {
  const FoldGroup groups[] = {
      {kInnerIn, sizeof kInnerIn / sizeof kInnerIn[0], &folding_in_inner_running, &folding_in_inner_running_timeout,
       true},
      {kInnerOut, sizeof kInnerOut / sizeof kInnerOut[0], &folding_out_inner_running,
       &folding_out_inner_running_timeout, true},
      {kOuterIn, sizeof kOuterIn / sizeof kOuterIn[0], &folding_in_outer_running, &folding_in_outer_running_timeout,
       false},
      {kOuterOut, sizeof kOuterOut / sizeof kOuterOut[0], &folding_out_outer_running,
       &folding_out_outer_running_timeout, false},
  };
  for (const FoldGroup& g : groups)
    for (size_t i = 0; i < g.count; ++i) {
      if (g.bits[i].fn != k.HydId) continue;
      const uint8_t limit = g.inner ? diag.InnerFoldingMaxSpeed : diag.OuterFoldingMaxSpeed;
      if (limit > 0 && speed_f > float(limit) && (k.event == KEY_BEGIN || k.event == KEY_HOLD)) {
        (void)ALARM_SetAlarmRequestState(UI_ALARM_SPEED_TOO_HIGH_FOR_FOLDING, 1);
        k.event = KEY_RELEASED;
      }
      if (k.event == KEY_BEGIN) *g.running |= g.bits[i].bit;
      if (k.event == KEY_BEGIN || k.event == KEY_HOLD) {
        *g.timeout = 4;
      } else {
        *g.running &= ~uint32_t(g.bits[i].bit);
        *g.timeout = 0;
      }
      return;
    }
}

bool in(uint16_t f, uint16_t lo, uint16_t hi) { return f >= lo && f <= hi; }

// ---- tilting before folding: request bit of each fold function
struct TiltFold {
  uint16_t fn;
  uint32_t request;
  uint8_t group; // 0 in-outer, 1 out-outer, 2 in-inner, 3 out-inner
};
const TiltFold kTiltFolds[] = {{hwf::FLAP_IN_LEFT, 0x2000000, 2},     {hwf::FLAP_OUT_LEFT, 0x1000000, 3},
                               {hwf::FLAP_IN_RIGHT, 0x800000, 2},     {hwf::FLAP_OUT_RIGHT, 0x400000, 3},
                               {hwf::FLAP_IN_MIDDLE, 0x2000, 0},      {hwf::FLAP_OUT_MIDDLE, 0x1000, 1},
                               {hwf::FLAP_IN_LEFT_RIGHT, 0x80, 0},    {hwf::FLAP_OUT_LEFT_RIGHT, 0x40, 1},
                               {hwf::FLAP_IN, 0x200000, 2},           {hwf::FLAP_OUT, 0x100000, 3},
                               {hwf::FLAP_IN_OUTER_LEFT, 0x20, 0},    {hwf::FLAP_OUT_OUTER_LEFT, 0x10, 1},
                               {hwf::FLAP_IN_OUTER_RIGHT, 0x08, 0},   {hwf::FLAP_OUT_OUTER_RIGHT, 0x04, 1},
                               {hwf::FLAP_IN_MIDDLE_LEFT, 0x800, 0},  {hwf::FLAP_OUT_MIDDLE_LEFT, 0x400, 1},
                               {hwf::FLAP_IN_MIDDLE_RIGHT, 0x200, 0}, {hwf::FLAP_OUT_MIDDLE_RIGHT, 0x100, 1},
                               {hwf::FLAP_IN_INNER, 0x80000, 2},      {hwf::FLAP_OUT_INNER, 0x40000, 3},
                               {hwf::FLAP_IN_INNER_LEFT, 0x20000, 2}, {hwf::FLAP_OUT_INNER_LEFT, 0x10000, 3},
                               {hwf::FLAP_IN_INNER_RIGHT, 0x8000, 2}, {hwf::FLAP_OUT_INNER_RIGHT, 0x4000, 3},
                               {hwf::MIDDLE_OUTER_FOLD_IN, 0x02, 0},  {hwf::MIDDLE_OUTER_FOLD_OUT, 0x01, 1}};
constexpr uint8_t kTiltArmed = 0x01, kTiltDone = 0x02, kTiltDownPhase = 0x04, kTiltUpPhase = 0x08;
constexpr uint8_t kRightDown = 0x10, kLeftDown = 0x20, kRightUp = 0x40, kLeftUp = 0x80;

void tilt_display(void) {
  const uint8_t now = tilting_levelling_state & (kTiltDownPhase | kTiltUpPhase);
  const uint8_t before = tilting_levelling_state_old & (kTiltDownPhase | kTiltUpPhase);
  if (!before && now)
    (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 1, 2, 55, 16, 0, 0, 0, 0, 0, 0);
  else if (before && !now)
    (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 1, 2, 55, 1, 0, 0, 0, 0, 0, 0);
  tilting_levelling_state_old = now;
}

// Stage 4: false when the fold function must wait for the tilting.
bool tilting_before_folding(_Iso_key_message& k) {
  if (!tilting_before_fold) return true;
  const TiltFold* t = nullptr;
  for (const TiltFold& r : kTiltFolds)
    if (r.fn == k.HydId) t = &r;
  if (!t) return true;
  const uint8_t flags[4] = {tilting_before_fold_in_outer, tilting_before_fold_out_outer, tilting_before_fold_in_inner,
                            tilting_before_fold_out_inner};
  if (!flags[t->group]) return true;
  bool result = true;
  if (!(tilting_levelling_state & kTiltArmed)) {
    current_folding_in_requested = 0;
  } else {
    read_tilting_leveling_sensors(0);
    if (tilting_levelling_state & kTiltDone) {
      if (current_folding_in_requested & t->request) {
        k.event = KEY_BEGIN;
        current_folding_in_requested &= ~t->request;
        if (!current_folding_in_requested) tilting_levelling_state = 0;
      }
    } else if (!tilted_down_switches_known() && k.event != KEY_RELEASED) {
      // A tilted-down switch without a value: no tilting starts, the fold waits.
      current_folding_in_requested |= t->request;
      result = false;
    } else {
      uint8_t e = k.event;
      if (e == KEY_BEGIN) current_folding_in_requested |= t->request;
      if (e == KEY_RELEASED) {
        current_folding_in_requested &= ~t->request;
        if (current_folding_in_requested) e = KEY_HOLD;
      }
      uint8_t s = tilting_levelling_state;
      if (e == KEY_BEGIN) {
        s = uint8_t(s & ~(kLeftDown | kRightDown | kLeftUp | kRightUp));
        s = uint8_t(s | (left_tilted_down ? kLeftUp : kLeftDown) | (right_tilted_down ? kRightUp : kRightDown));
        if (s & (kLeftDown | kRightDown))
          s = uint8_t((s | kTiltDownPhase) & ~kTiltUpPhase);
        else
          s = uint8_t((s | kTiltUpPhase) & ~kTiltDownPhase);
      }
      tilting_levelling_state = s;
      // A refused tilt key ends the tilting as done (state 3).
      if (s & kTiltDownPhase)
        emulate_tilting(0, (s & kLeftDown) ? e : UI_NONE, (s & kRightDown) ? e : UI_NONE);
      else if (s & kTiltUpPhase)
        emulate_tilting(1, (s & kLeftUp) ? e : UI_NONE, (s & kRightUp) ? e : UI_NONE);
      if (e == KEY_RELEASED) tilting_levelling_state = uint8_t(tilting_levelling_state & (kTiltArmed | kTiltDone));
      result = false;
    }
  }
  tilt_display();
  return result;
}

// Stage 5: the slope automatic watches the middle and tilt keys.
uint16_t other_boom_key_mask;
void watch_boom_keys(const _Iso_key_message& k) {
  other_boom_key_mask = 1;
  uint16_t bit = 0;
  switch (k.HydId) {
  case 1:
    bit = 0x01;
    break;
  case 2:
    bit = 0x02;
    break;
  case 17:
    bit = 0x04;
    break;
  case 16:
    bit = 0x08;
    break;
  case 13:
    bit = 0x10;
    break;
  case 12:
    bit = 0x20;
    break;
  case 15:
    bit = 0x40;
    break;
  case 14:
    bit = 0x80;
    break;
  default:
    return;
  }
  other_boom_key_mask = bit;
  if (!hang_automatik_b) return;
  if (k.event == KEY_BEGIN) {
    if (hangspiegelung_action) reset_Hangspiegelung();
    other_boom_action_running = uint16_t(other_boom_action_running | bit);
  } else if (k.event == KEY_RELEASED) {
    other_boom_action_running = uint16_t(other_boom_action_running & ~bit);
  }
}

// Stage 5: the functions the operator's keys may drive.
bool allowed(uint16_t f) {
  if (f == hwf::BOOM_UP_MIDDLE || f == hwf::BOOM_DOWN_MIDDLE || in(f, hwf::TILT_RIGHT_UP, hwf::TILT_DOWN) ||
      f == hwf::BOOM_LEFT_UP || f == hwf::BOOM_RIGHT_UP || in(f, hwf::FLAP_IN_LEFT, hwf::FLAP_OUT) ||
      in(f, hwf::FLAP_IN_OUTER_LEFT, hwf::FLAP_OUT_INNER_RIGHT) ||
      in(f, hwf::BOOM_LEFT_OUT, hwf::MIDDLE_OUTER_FOLD_OUT) || f == hwf::PREPARE_BOOM ||
      in(f, hwf::TRANSPORT_ON, hwf::BOOM_STREET_MODE) || in(f, hwf::BOOM_ENTIRE_IN, hwf::SECOND_OUTER_FOLD_OUT) ||
      in(f, hwf::FLAP_IN_INNER_MIDDLE_LEFT, hwf::INNER_MIDDLE_FOLD_OUT))
    return true;
  return in(f, hwf::SPR_RIGHT, hwf::FAN_DECR) || in(f, hwf::FAN_RIGHT_ON_OFF, hwf::VALVE_RIGHT) ||
         in(f, hwf::TANK_FILL_1_STOP, hwf::FOAM_OFF) || in(f, hwf::ADD_LIGHTS, hwf::LOCK_AXLE) ||
         in(f, 96, hwf::STIRING_DECR) || in(f, UI_SELECTABLE_NOZZLE_4, hwf::TANK_BUZZER) ||
         in(f, hwf::SPRAYING_PUMP, hwf::ACTIVATE_2ND_BOOM) || in(f, hwf::EXCHANGE_SPRAYING_LINES, 139) ||
         in(f, hwf::NOZZLE_LIGHTNING, UI_CONFIGURABLE_BUZZER) || in(f, 194, hwf::RPM_REGULATION) ||
         f == hwf::VALVE_REG_PLUS || f == hwf::VALVE_REG_MINUS ||
         in(f, hwf::RINSEFLOW_PUMP, hwf::BOOM_DOWN_LEFT_MIDDLE_RIGHT) ||
         in(f, hwf::FRONT_BOOM_UP, hwf::SECOND_VARIO_SET) || in(f, hwf::TANK_2_FILL_STOP, hwf::SECOND_BIN_STIRING) ||
         in(f, hwf::MIDDLE_FAN_RIGHT_COVER_UP, hwf::RP_LEFT_MIDDLE_RIGHT_OUT) ||
         in(f, hwf::TELES_FOLD_RIGHT, hwf::TELES_UNFOLD) ||
         in(f, hwf::SELECTOR_BOOM_RIGHT_IN_OUT, hwf::SELECTOR_RIGHT_IN_OUT) ||
         in(f, hwf::ACTIVATE_CYCLIC_2, hwf::ACTIVATE_CYCLIC_5) || f == SYNCHRO_US_LINE_1 || f == SYNCHRO_US_LINE_2 ||
         f == 1080 || f == hwf::DISTANCE_CONTROL_AUTO || f == hwf::USER_BOOST_PRESSURE ||
         in(f, hwf::FREE_TIMER_1, hwf::FREE_TIMER_4);
}

// ---- selector functions
bool selector_on(const _Selector_Function& s) { return HW_IsOutFunctionActive(uint16_t(s.HydId & kSelectorFunction)); }
void selector_switch(_Selector_Function& s, uint8_t event) {
  (void)HW_SendFunctionAction(uint16_t(s.HydId & kSelectorFunction), event, 0, 0);
}
bool conditions_met(const _Selector_Function& s) { return HW_CheckFunctionCondition(s.Function_Idx) == 1; }

// ---- forced switch-off lists {function, key object, key code}
struct FunctionSwitch {
  uint16_t functionID, softkey_ID;
  uint8_t softkey_code_ID;
};
const FunctionSwitch kCertainHeight[] = {{hwf::FAN_RIGHT_ON_OFF, UI_SK_KEY(UI_SKM_WORK_AXLE_FAN, 9), 50},
                                         {hwf::FAN_LEFT_ON_OFF, UI_SK_KEY(UI_SKM_WORK_AXLE_FAN, 4), 49},
                                         {hwf::FAN_MIDDLE_ON_OFF, UI_SK_KEY(UI_SKM_WORK_AXLE_FAN, 2), 45},
                                         {hwf::CENTRAL_ELEMENT_UP, UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 4), 55},
                                         {hwf::CENTRAL_ELEMENT_DOWN, UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 9), 56}};
const FunctionSwitch kLeftTelescopic[] = {{hwf::BOOM_LEFT_OUT, UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 1), 49},
                                          {hwf::BOOM_LEFT_IN, UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 2), 51},
                                          {hwf::BOOM_ENTIRE_OUT, UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 8), 54},
                                          {hwf::BOOM_ENTIRE_IN, UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 3), 53}};
const FunctionSwitch kRightTelescopic[] = {{hwf::BOOM_RIGHT_OUT, UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 6), 50},
                                           {hwf::BOOM_RIGHT_IN, UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 7), 52},
                                           {hwf::BOOM_ENTIRE_OUT, UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 8), 54},
                                           {hwf::BOOM_ENTIRE_IN, UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 3), 53}};

bool toggling(uint16_t f) {
  for (const FunctionConfig& r : diag.FctTable)
    if ((r.FctId & FUNCTION_ID) == f && r.FctId) return (r.FctId & KEY_TYPE_TOGGLE) != 0;
  return false;
}

// A release (or a press of a toggling function) of the row's key, to PROCESS.
bool post_release(const FunctionSwitch& row, uint16_t index) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return false;
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.app_opcode = SOFTKEY_EVENT;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  _Iso_key_message& k = b->app_msg.msg.Iso_key_message;
  k.HydId = row.functionID;
  k.FctIdx = index;
  k.event = toggling(row.functionID) ? KEY_BEGIN : KEY_RELEASED;
  k.key_state2 = UI_NONE;
  k.Object_ID = row.softkey_ID;
  k.key_code = row.softkey_code_ID;
  k.alarm_hidden_index = UI_NONE;
  if (K_I_Mesg_Send_Common(kProcessMailbox, 0, b, 0) != K_OK) k_mem_fb_release_s(&MSG_POOL, b);
  return true;
}

} // namespace

// ---------------------------------------------------------------- key rules

uint8_t HWK_ProcessUserAction(uint8_t* block) {
  if (!block) return 0;
  _Iso_key_message& k = key_of(block);
  // While the safety input holds the boom no boom output is driven, whoever asks.
  if (SecurityFunction_refuses(k.HydId, k.event)) return 0;
  // Nor an output a lost member of the working set carried (the alarm comes again).
  if (BOOM_LostMembers().refuses(k.HydId, k.event)) return 0;
  if ((k.key_code == 17 || k.key_code == 18) && HW_IsFunctionConfigured(hwf::VELMOR_LOCK) != kNone &&
      (k.mask_Object_ID == UI_SKM_FOLDING || k.mask_Object_ID == UI_SKM_JOYSTICK ||
       k.mask_Object_ID == UI_SKM_FOLDING_INNER)) {
    if (k.key_code == 17 && k.event == KEY_BEGIN) run_Velmor_lock(2);
    return 0;
  }
  if (!FoldingPWM_process_user_action(k.HydId, k.event, k.key_state1, k.key_state2)) {
    // A proportional fold key's release ends its part in the tilting before
    // folding too: the wings stop with the last fold key released.
    if (k.event == KEY_RELEASED) (void)tilting_before_folding(k);
    return 0;
  }
  fold_group(k);
  if (!tilting_before_folding(k)) return 0;
  watch_boom_keys(k);
  return allowed(k.HydId) ? 1 : 0;
}

uint8_t HWK_MayDeactivateInSafeState(uint16_t id) {
  switch (id) {
  case hwf::BYPASS:
  case hwf::RINSING_EXCL:
  case hwf::AIR_ANGLE:
  case hwf::BIN_STIRING:
  case hwf::TC_STREET_LOCKING:
  case hwf::FAN:
    return 0;
  default:
    return 1;
  }
}

// ---------------------------------------------------------------- selectors

uint8_t Stop_others_SelectorFunctions(uint16_t selector) {
  _Selector_Function* s = nullptr;
  for (_Selector_Function& r : Selector_Functions)
    if (r.HydId != kNone && (r.HydId & kSelectorFunction) == selector) s = &r;
  if (!s) return 1;
  if (selector_on(*s)) {
    if (s->HydId & kSelectorDefault) return 0;
    s->HydId = uint16_t(s->HydId & ~kSelectorOn);
    selector_switch(*s, KEY_RELEASED);
    return 1;
  }
  if (!conditions_met(*s)) return 1;
  for (_Selector_Function& r : Selector_Functions) {
    if (&r == s || r.HydId == kNone || !selector_on(r)) continue;
    r.HydId = uint16_t(r.HydId & ~kSelectorOn);
    selector_switch(r, KEY_RELEASED);
  }
  s->HydId = uint16_t(s->HydId | kSelectorOn);
  selector_switch(*s, KEY_BEGIN);
  return 1;
}

void Restablish_DefaultSelectorFunction(uint8_t) {
  bool held = false;
  _Selector_Function* def = nullptr;
  for (_Selector_Function& r : Selector_Functions) {
    if (r.HydId == kNone) continue;
    if ((r.HydId & kSelectorOn) && selector_on(r)) {
      if (conditions_met(r)) {
        selector_switch(r, KEY_HOLD);
        held = true;
      } else {
        r.HydId = uint16_t(r.HydId & ~kSelectorOn);
        selector_switch(r, KEY_RELEASED);
      }
    }
    if (r.HydId & kSelectorDefault) def = &r;
  }
  if (!held && def && !selector_on(*def) && conditions_met(*def)) {
    def->HydId = uint16_t(def->HydId | kSelectorOn);
    selector_switch(*def, KEY_BEGIN);
  }
}

// ---------------------------------------------------------------- forced switch-off

uint8_t Switch_off_fct(uint8_t state, uint8_t list) {
  const FunctionSwitch* rows = list == 1 ? kCertainHeight : list == 2 ? kLeftTelescopic : kRightTelescopic;
  const size_t n = list == 1 ? sizeof kCertainHeight / sizeof kCertainHeight[0] : 4;
  if (list < 1 || list > 3) return 0;
  uint8_t switched = 0;
  if (state)
    for (size_t i = 0; i < n; ++i) {
      const uint16_t index = HW_IsOutFunctionConfigured(rows[i].functionID);
      if (index == kNone || !HW_IsFunctionActive(rows[i].functionID)) continue;
      if (post_release(rows[i], index)) switched = 1;
    }
  if (list == 1) (void)ALARM_SetAlarmRequestState(kAlarmCriticalHeight, switched);
  return switched;
}

uint8_t Check_sk_event(uint8_t at_critical_height, uint8_t key_code, uint16_t key_id, uint8_t event,
                       uint8_t key_state2) {
  if (event == KEY_RELEASED || !at_critical_height) return 0;
  for (const FunctionSwitch& r : kCertainHeight)
    if (r.softkey_code_ID == key_code && r.softkey_ID == key_id && key_state2 != UI_NONE &&
        HW_IsOutFunctionConfigured(r.functionID) != kNone)
      return 1;
  return 0;
}

// ---------------------------------------------------------------- state after an action

namespace {

constexpr uint8_t kAuxStatusFunction = 0x21; // auxiliary input status, ECU to terminal
constexpr uint8_t kPToolReady = 2;           // the PTool has sent its joystick layout

struct Forward {
  uint16_t functionID;
  uint8_t code;
};
const Forward kPToolForward[] = {{hwf::BOOM_UP_LEFT, 64},
                                 {hwf::BOOM_DOWN_LEFT, 65},
                                 {hwf::BOOM_UP_MIDDLE, 66},
                                 {hwf::BOOM_DOWN_MIDDLE, 67},
                                 {hwf::BOOM_UP_RIGHT, 68},
                                 {hwf::BOOM_DOWN_RIGHT, 69},
                                 {hwf::BOOM_UP_LEFT_RIGHT, 72},
                                 {hwf::BOOM_DOWN_LEFT_RIGHT, 73},
                                 {hwf::BOOM_UP_LEFT_MIDDLE_RIGHT, 70},
                                 {hwf::BOOM_DOWN_LEFT_MIDDLE_RIGHT, 71},
                                 {hwf::BOOM_LEFT_OUT, 74},
                                 {hwf::BOOM_LEFT_IN, 75},
                                 {hwf::BOOM_RIGHT_OUT, 77},
                                 {hwf::BOOM_RIGHT_IN, 76},
                                 {hwf::BOOM_ENTIRE_OUT, 78},
                                 {hwf::BOOM_ENTIRE_IN, 79},
                                 {hwf::FLAP_IN_LEFT, 80},
                                 {hwf::FLAP_IN_INNER_LEFT, 80},
                                 {hwf::FLAP_OUT_LEFT, 81},
                                 {hwf::FLAP_OUT_INNER_LEFT, 81},
                                 {hwf::FLAP_IN_RIGHT, 82},
                                 {hwf::FLAP_IN_INNER_RIGHT, 82},
                                 {hwf::FLAP_OUT_RIGHT, 83},
                                 {hwf::FLAP_OUT_INNER_RIGHT, 83},
                                 {hwf::FLAP_OUT_INNER, 84},
                                 {hwf::FLAP_IN_INNER, 85}};

} // namespace

void HWK_UpdateStateDuringAction(uint8_t* block) {
  if (!block) return;
  const _Iso_key_message& k = key_of(block);
  const uint16_t f = k.HydId;
  if (k.event == KEY_BEGIN && f == SPRAYING_PUMP && SprayingPump_Idx != kNone) {
    SprayingPump_Is_On = HW_IsOutFunctionActive(f) ? 1 : 0;
    if (ProportionnalSprayingPump == 1) set_Spraying_Pump_PWM();
  }
  if (SPR_OperatorKeypads().parameter_tool_state() == kPToolReady) Is_function_should_be_forward(f, k.event);
  if (ConfigurableBuzzerIdx != kNone)
    for (_Alarm_Source_Function& r : Alarm_Source_Function_Table)
      if (r.Function_Idx != kNone && r.Function_Id == f) r.On = HW_IsOutFunctionActive(f) ? 1 : 0;
  RPMReg_manage_cleaning_function(f);
}

void Is_function_should_be_forward(uint16_t function, uint8_t event) {
  for (const Forward& r : kPToolForward)
    if (r.functionID == function) {
      AuxiliaryStatusInput(r.code, event);
      return;
    }
}

void AuxiliaryStatusInput(uint8_t code, uint8_t event) {
  if (ISO_Application.SA_Value == 0xFE || SPR_OperatorKeypads().parameter_tool_state() != kPToolReady ||
      PTool_PartnerId == UI_NONE)
    return;
  const uint8_t bus = ADRMG_GetPartnerBusIdentifier(PTool_PartnerId);
  if (bus == UI_NONE) return;
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  CL_Message& m = *reinterpret_cast<CL_Message*>(b);
  memset(&m, 0, CL_MSG_SIZE);
  _iso_frame& fr = m.ISO_msg;
  fr.SourceAddress = ISO_Application.SA_Value;
  fr.PDU_Format = uint8_t(CL_VT_TO_ECU_PGN >> 8);
  fr.PDU_Specific = 0xFF;
  fr.Priority = 7;
  fr.dlc = 8;
  const uint8_t d[8] = {kAuxStatusFunction, code, 0xFF, 0xFF, 0x01, 0x00, event, 0xFF};
  memcpy(fr._data, d, 8);
  fr.Bus_ID = bus;
  fr.msg_type = EXTERNAL_MESSAGE;
  if (BRIDGE_SendMesgToTask(b) != K_OK) k_mem_fb_release_s(&MSG_POOL, b);
}

// ---------------------------------------------------------------- display blocks

namespace {

enum : uint8_t { kHyd, kFlap, kGlob, kMulti };
// The blocks of a function in its "on" picture: group, count, block numbers
// in message order, bit i set when entry i is hidden while the function is on.
struct FunctionBlocks {
  uint16_t fn;
  uint8_t group, count;
  uint8_t blocks[6];
  uint8_t hidden;
};
const FunctionBlocks kFunctionBlocks[] = {
    {hwf::BOOM_UP_MIDDLE, kHyd, 1, {4}, 0x00},
    {hwf::BOOM_DOWN_MIDDLE, kHyd, 1, {5}, 0x00},
    {hwf::BOOM_LEFT_UP, kHyd, 1, {7}, 0x00},
    {hwf::BOOM_RIGHT_UP, kHyd, 1, {6}, 0x00},
    {hwf::AXLE_FOULD_OUT, kHyd, 2, {149, 152}, 0x00},
    {hwf::AXLE_FOULD_IN, kHyd, 2, {150, 151}, 0x00},
    {hwf::FAN_INCR, kHyd, 1, {121}, 0x00},
    {hwf::FAN_DECR, kHyd, 1, {120}, 0x00},
    {hwf::TILT_RIGHT_UP, kHyd, 1, {15}, 0x00},
    {hwf::TILT_RIGHT_DOWN, kHyd, 1, {16}, 0x00},
    {hwf::TILT_LEFT_UP, kHyd, 1, {2}, 0x00},
    {hwf::TILT_LEFT_DOWN, kHyd, 1, {3}, 0x00},
    {hwf::TILT_UP, kHyd, 2, {2, 15}, 0x00},
    {hwf::TILT_DOWN, kHyd, 2, {3, 16}, 0x00},
    {hwf::FLAP_IN_LEFT, kFlap, 2, {42, 60}, 0x00},
    {hwf::FLAP_OUT_LEFT, kFlap, 2, {41, 61}, 0x00},
    {hwf::FLAP_IN_RIGHT, kFlap, 2, {44, 62}, 0x00},
    {hwf::FLAP_OUT_RIGHT, kFlap, 2, {43, 63}, 0x00},
    {hwf::FLAP_IN_MIDDLE, kFlap, 4, {19, 25, 60, 62}, 0x00},
    {hwf::FLAP_OUT_MIDDLE, kFlap, 4, {18, 24, 61, 63}, 0x00},
    {hwf::FLAP_IN_LEFT_RIGHT, kFlap, 4, {27, 17, 60, 62}, 0x00},
    {hwf::FLAP_OUT_LEFT_RIGHT, kFlap, 4, {26, 16, 61, 63}, 0x00},
    {hwf::FLAP_3_ALL, kFlap, 2, {3, 4}, 0x00},
    {hwf::FLAP_5_ALL, kFlap, 2, {2, 5}, 0x00},
    {hwf::FLAP_3_NEG, kFlap, 2, {3, 4}, 0x00},
    {hwf::FLAP_7_ALL, kFlap, 2, {1, 6}, 0x00},
    {hwf::FLAP_5_NEG, kFlap, 2, {2, 5}, 0x00},
    {hwf::FLAP_7_NEG, kFlap, 2, {1, 6}, 0x00},
    {hwf::LOCK, kGlob, 1, {58}, 0x00},
    {hwf::UNLOCK, kGlob, 1, {59}, 0x00},
    {hwf::FLAP_IN, kFlap, 4, {42, 44, 60, 62}, 0x00},
    {hwf::FLAP_OUT, kFlap, 4, {41, 43, 61, 63}, 0x00},
    {hwf::FAN_RIGHT_ON_OFF, kHyd, 1, {157}, 0x00},
    {hwf::FAN_LEFT_ON_OFF, kHyd, 1, {155}, 0x00},
    {hwf::RINSING, kHyd, 1, {12}, 0x00},
    {hwf::DIRECT_1, kHyd, 1, {13}, 0x00},
    {hwf::RINSING_EXCL, kHyd, 1, {50}, 0x00},
    {hwf::FLAP_IN_OUTER_LEFT, kFlap, 2, {17, 60}, 0x00},
    {hwf::FLAP_OUT_OUTER_LEFT, kFlap, 2, {16, 61}, 0x00},
    {hwf::FLAP_IN_OUTER_RIGHT, kFlap, 2, {27, 62}, 0x00},
    {hwf::FLAP_OUT_OUTER_RIGHT, kFlap, 2, {26, 63}, 0x00},
    {hwf::FLAP_IN_MIDDLE_LEFT, kFlap, 2, {19, 60}, 0x00},
    {hwf::FLAP_OUT_MIDDLE_LEFT, kFlap, 2, {18, 61}, 0x00},
    {hwf::FLAP_IN_MIDDLE_RIGHT, kFlap, 2, {25, 62}, 0x00},
    {hwf::FLAP_OUT_MIDDLE_RIGHT, kFlap, 2, {24, 63}, 0x00},
    {hwf::FLAP_IN_INNER, kFlap, 4, {21, 23, 60, 62}, 0x00},
    {hwf::FLAP_OUT_INNER, kFlap, 4, {20, 22, 61, 63}, 0x00},
    {hwf::FLAP_IN_INNER_LEFT, kFlap, 2, {21, 60}, 0x00},
    {hwf::FLAP_OUT_INNER_LEFT, kFlap, 2, {20, 61}, 0x00},
    {hwf::FLAP_IN_INNER_RIGHT, kFlap, 2, {23, 62}, 0x00},
    {hwf::FLAP_OUT_INNER_RIGHT, kFlap, 2, {22, 63}, 0x00},
    {hwf::TANK_FILL_1_STOP, kGlob, 2, {112, 110}, 0x00},
    {hwf::AXLE_RIGHT_UP, kHyd, 2, {141, 144}, 0x00},
    {hwf::AXLE_LEFT_UP, kHyd, 2, {143, 142}, 0x00},
    {hwf::FOAM_OFF, kHyd, 2, {33, 34}, 0x00},
    {hwf::ADD_LIGHTS, kHyd, 1, {54}, 0x00},
    {hwf::CLEANING_BIN, kHyd, 1, {52}, 0x00},
    {hwf::FRESH_WATER, kHyd, 2, {51, 106}, 0x00},
    {hwf::FILLING_PUMP, kGlob, 1, {35}, 0x00},
    {hwf::TWIN_CYLINDERS_RELEASE, kHyd, 1, {55}, 0x00},
    {hwf::ADD_SWITCH_1, kGlob, 1, {1}, 0x00},
    {hwf::ADD_SWITCH_2, kGlob, 1, {2}, 0x00},
    {hwf::ADD_SWITCH_3, kGlob, 1, {3}, 0x00},
    {hwf::ADD_SWITCH_4, kGlob, 1, {4}, 0x00},
    {hwf::FAN_MIDDLE_ON_OFF, kHyd, 1, {156}, 0x00},
    {hwf::DIRECT_2, kHyd, 1, {11}, 0x00},
    {hwf::LIFT_EST_UP, kHyd, 1, {49}, 0x00},
    {hwf::LIFT_EST_DOWN, kHyd, 1, {48}, 0x00},
    {hwf::AIR_EMPTYING, kHyd, 1, {46}, 0x00},
    {hwf::FLOW_RETURN_TO_FILTER, kHyd, 1, {130}, 0x00},
    {hwf::SUCK_FROM_FRESH_WATER_TANK, kHyd, 1, {129}, 0x00},
    {hwf::CRUTCH_UP, kHyd, 1, {139}, 0x00},
    {hwf::CRUTCH_DOWN, kHyd, 1, {140}, 0x00},
    {hwf::BRISOL_COMPRESSOR, kHyd, 2, {124, 125}, 0x02},
    {hwf::BIN_STIRING, kHyd, 1, {45}, 0x00},
    {hwf::CLEAN_PRESSURE_FILTER, kHyd, 1, {47}, 0x00},
    {hwf::LOCK_AXLE, kHyd, 5, {91, 89, 90, 93, 94}, 0x14},
    {hwf::BOOM_LEFT_OUT, kHyd, 1, {147}, 0x00},
    {hwf::BOOM_LEFT_IN, kHyd, 1, {148}, 0x00},
    {hwf::BOOM_RIGHT_OUT, kHyd, 1, {145}, 0x00},
    {hwf::BOOM_RIGHT_IN, kHyd, 1, {146}, 0x00},
    {hwf::MIDDLE_OUTER_FOLD_IN, kFlap, 6, {17, 19, 25, 27, 62, 60}, 0x00},
    {hwf::MIDDLE_OUTER_FOLD_OUT, kFlap, 6, {16, 18, 24, 26, 63, 61}, 0x00},
    {hwf::HALF_FLAPPING, kGlob, 1, {34}, 0x00},
    {UI_SELECTABLE_NOZZLE_1, kMulti, 2, {1, 39}, 0x00},
    {UI_SELECTABLE_NOZZLE_2, kMulti, 2, {2, 40}, 0x00},
    {UI_SELECTABLE_NOZZLE_3, kMulti, 2, {3, 41}, 0x00},
    {hwf::STIRING_INCR, kHyd, 1, {77}, 0x00},
    {hwf::STIRING_DECR, kHyd, 1, {78}, 0x00},
    {hwf::PREPARE_BOOM, kGlob, 1, {14}, 0x00},
    {UI_SELECTABLE_NOZZLE_4, kMulti, 2, {4, 42}, 0x00},
    {hwf::TIRE_PRESSURE, kHyd, 2, {23, 37}, 0x00},
    {hwf::SUSPENSION_HIGH, kHyd, 1, {84}, 0x00},
    {hwf::SUSPENSION_LOW, kHyd, 1, {85}, 0x00},
    {hwf::COMPRESSOR, kHyd, 3, {196, 195, 194}, 0x04},
    {hwf::LEFT_LADDER_UP, kHyd, 1, {19}, 0x00},
    {hwf::LEFT_LADDER_DOWN, kHyd, 1, {20}, 0x00},
    {hwf::RIGHT_LADDER_UP, kHyd, 1, {21}, 0x00},
    {hwf::RIGHT_LADDER_DOWN, kHyd, 1, {22}, 0x00},
    {hwf::TRANSPORT_ON, kGlob, 1, {61}, 0x00},
    {hwf::TRANSPORT_OFF, kGlob, 1, {62}, 0x00},
    {hwf::BOOM_WORK_MODE, kGlob, 1, {63}, 0x00},
    {hwf::BOOM_STREET_MODE, kGlob, 1, {64}, 0x00},
    {hwf::SPRAYING_PUMP, kHyd, 3, {96, 95, 104}, 0x02},
    {hwf::HIGH_PRESSURE_WASHER, kHyd, 1, {60}, 0x00},
    {hwf::LOW_PRESSURE_WASHER, kHyd, 1, {61}, 0x00},
    {hwf::TURNING_BEAMER_LIGHT, kHyd, 1, {62}, 0x00},
    {hwf::ACTIVATE_2ND_BOOM, kHyd, 2, {64, 63}, 0x02},
    {hwf::EXCHANGE_SPRAYING_LINES, kHyd, 1, {126}, 0x00},
    {hwf::BOOM_ENTIRE_IN, kHyd, 2, {146, 148}, 0x00},
    {hwf::CENTRAL_ELEMENT_UP, kHyd, 1, {153}, 0x00},
    {hwf::BOOM_ENTIRE_OUT, kHyd, 2, {145, 147}, 0x00},
    {hwf::CENTRAL_ELEMENT_DOWN, kHyd, 1, {154}, 0x00},
    {hwf::SECOND_OUTER_FOLD_IN, kFlap, 4, {29, 30, 60, 62}, 0x00},
    {hwf::SECOND_OUTER_FOLD_OUT, kFlap, 4, {28, 31, 61, 63}, 0x00},
    {hwf::NOZZLE_LIGHTNING, kHyd, 1, {65}, 0x00},
    {hwf::NOZZLE_LIGHTNING_AUTO, kHyd, 1, {66}, 0x00},
    {hwf::BOOM_CATCHING_HOOKS_DOWN, kHyd, 1, {74}, 0x00},
    {hwf::BOOM_CATCHING_HOOKS_UP, kHyd, 1, {75}, 0x00},
    {hwf::DRAIN_OUTLET, kHyd, 1, {79}, 0x00},
    {hwf::RINSING_LINES, kHyd, 1, {39}, 0x00},
    {hwf::PUMP_STAGE_2, kHyd, 5, {98, 100, 101, 105, 97}, 0x12},
    {hwf::PUMP_STAGE_3, kHyd, 5, {99, 102, 103, 104, 98}, 0x1A},
    {hwf::ADD_LIGHTS_2, kHyd, 1, {38}, 0x00},
    {hwf::SELECTOR_UP_DOWN, kHyd, 3, {4, 5, 127}, 0x00},
    {hwf::SELECTOR_SLANTING, kHyd, 3, {7, 6, 128}, 0x00},
    {hwf::SELECTOR_LOCKING, kGlob, 2, {65, 60}, 0x00},
    {hwf::SELECTOR_FOLDING, kFlap, 5, {41, 43, 42, 44, 32}, 0x00},
    {hwf::SELECTOR_MIDDLE_FOLDING, kFlap, 5, {18, 24, 19, 25, 33}, 0x00},
    {hwf::SELECTOR_INNER_FOLDING, kFlap, 5, {20, 22, 21, 23, 34}, 0x00},
    {hwf::SELECTOR_LEFT_FOLDING, kFlap, 3, {41, 42, 35}, 0x00},
    {hwf::SELECTOR_RIGHT_FOLDING, kFlap, 3, {43, 44, 36}, 0x00},
    {hwf::SELECTOR_LEFT_INNER_FOLDING, kFlap, 3, {20, 21, 37}, 0x00},
    {hwf::SELECTOR_RIGHT_INNER_FOLDING, kFlap, 3, {22, 23, 38}, 0x00},
    {hwf::SELECTOR_LEFT_MIDDLE_FOLDING, kFlap, 3, {18, 19, 39}, 0x00},
    {hwf::SELECTOR_RIGHT_MIDDLE_FOLDING, kFlap, 3, {24, 25, 40}, 0x00},
    {hwf::CONTINUOUS_CLEANING_BIN, kHyd, 1, {67}, 0x00},
    {hwf::FLAP_IN_INNER_MIDDLE_LEFT, kFlap, 3, {21, 19, 60}, 0x00},
    {hwf::FLAP_OUT_INNER_MIDDLE_LEFT, kFlap, 3, {20, 18, 61}, 0x00},
    {hwf::FLAP_IN_INNER_MIDDLE_RIGHT, kFlap, 3, {23, 25, 62}, 0x00},
    {hwf::FLAP_OUT_INNER_MIDDLE_RIGHT, kFlap, 3, {22, 24, 63}, 0x00},
    {hwf::INNER_MIDDLE_FOLD_IN, kFlap, 6, {21, 19, 23, 25, 60, 62}, 0x00},
    {hwf::INNER_MIDDLE_FOLD_OUT, kFlap, 6, {20, 18, 22, 24, 63, 61}, 0x00},
    {hwf::INCREASE_PRESSURE, kHyd, 1, {135}, 0x00},
    {hwf::BOOM_UP_LEFT_RIGHT, kHyd, 2, {200, 202}, 0x00},
    {hwf::BOOM_DOWN_LEFT_RIGHT, kHyd, 2, {199, 201}, 0x00},
    {hwf::BOOM_UP_LEFT_MIDDLE_RIGHT, kHyd, 3, {200, 4, 202}, 0x00},
    {hwf::BOOM_DOWN_LEFT_MIDDLE_RIGHT, kHyd, 3, {199, 5, 201}, 0x00},
    {hwf::FRONT_BOOM_UP, kFlap, 3, {58, 53, 57}, 0x02},
    {hwf::FRONT_BOOM_DOWN, kFlap, 3, {59, 53, 57}, 0x02},
    {hwf::FRONT_BOOM_RIGHT_INNER_FOLD_IN, kFlap, 3, {54, 53, 56}, 0x02},
    {hwf::FRONT_BOOM_RIGHT_INNER_FOLD_OUT, kFlap, 3, {54, 53, 55}, 0x02},
    {hwf::FAN, kHyd, 2, {117, 118}, 0x02},
    {hwf::BOOM_UP_LEFT, kHyd, 1, {200}, 0x00},
    {hwf::BOOM_DOWN_LEFT, kHyd, 1, {199}, 0x00},
    {hwf::BOOM_UP_RIGHT, kHyd, 1, {202}, 0x00},
    {hwf::BOOM_DOWN_RIGHT, kHyd, 1, {201}, 0x00},
    {hwf::SECOND_PUMP, kHyd, 2, {137, 138}, 0x02},
    {hwf::SECOND_VARIO_SET, kMulti, 2, {9, 8}, 0x02},
    {hwf::TANK_2_FILL_STOP, kGlob, 2, {113, 111}, 0x00},
    {hwf::SECOND_BIN_STIRING, kHyd, 1, {221}, 0x00},
    {hwf::MIDDLE_FAN_RIGHT_COVER_UP, kHyd, 1, {211}, 0x00},
    {hwf::MIDDLE_FAN_RIGHT_COVER_DOWN, kHyd, 1, {212}, 0x00},
    {hwf::MIDDLE_FAN_LEFT_COVER_UP, kHyd, 1, {222}, 0x00},
    {hwf::MIDDLE_FAN_LEFT_COVER_DOWN, kHyd, 1, {223}, 0x00},
    {hwf::MIDDLE_FAN_BOTH_COVER_UP, kHyd, 1, {213}, 0x00},
    {hwf::MIDDLE_FAN_BOTH_COVER_DOWN, kHyd, 1, {214}, 0x00},
    {hwf::RP_LEFT_IN, kHyd, 1, {216}, 0x00},
    {hwf::RP_LEFT_OUT, kHyd, 1, {217}, 0x00},
    {hwf::RP_RIGHT_IN, kHyd, 1, {218}, 0x00},
    {hwf::RP_RIGHT_OUT, kHyd, 1, {219}, 0x00},
    {hwf::RP_LEFT_RIGHT_IN, kHyd, 2, {218, 216}, 0x00},
    {hwf::RP_LEFT_RIGHT_OUT, kHyd, 2, {219, 217}, 0x00},
    {hwf::RP_MIDDLE_IN, kHyd, 1, {226}, 0x00},
    {hwf::RP_MIDDLE_OUT, kHyd, 1, {227}, 0x00},
    {hwf::RP_LEFT_MIDDLE_RIGHT_IN, kHyd, 3, {218, 216, 226}, 0x00},
    {hwf::RP_LEFT_MIDDLE_RIGHT_OUT, kHyd, 3, {219, 217, 227}, 0x00},
    {hwf::TELES_FOLD_RIGHT, kHyd, 1, {204}, 0x00},
    {hwf::TELES_UNFOLD_RIGHT, kHyd, 1, {205}, 0x00},
    {hwf::TELES_FOLD_LEFT, kHyd, 1, {206}, 0x00},
    {hwf::TELES_UNFOLD_LEFT, kHyd, 1, {207}, 0x00},
    {hwf::TELES_FOLD, kHyd, 2, {204, 206}, 0x00},
    {hwf::TELES_UNFOLD, kHyd, 2, {205, 207}, 0x00},
    {hwf::SELECTOR_BOOM_RIGHT_IN_OUT, kHyd, 3, {145, 146, 208}, 0x00},
    {hwf::SELECTOR_BOOM_LEFT_IN_OUT, kHyd, 3, {147, 148, 210}, 0x00},
    {hwf::SELECTOR_RIGHT_IN_OUT, kHyd, 5, {145, 146, 147, 148, 209}, 0x00},
    {hwf::DISTANCE_CONTROL_AUTO, kHyd, 2, {134, 36}, 0x02},
    {hwf::USER_BOOST_PRESSURE, kHyd, 1, {135}, 0x00},
};

constexpr uint8_t kMaxEntries = 6;
constexpr uint8_t kOn = 16, kOff = 1; // block values shown / hidden

struct BlockWriter {
  uint8_t* block;
  void add(uint8_t number, uint8_t value) {
    if (block[3] >= kMaxEntries) return;
    block[4 + 2 * block[3]] = number;
    block[5 + 2 * block[3]] = value;
    ++block[3];
  }
};

} // namespace

void HWK_UpdateUserDisplay(uint16_t number, uint8_t state, uint8_t* block) {
  if (!block || state > 1) return;
  block[2] = 0;
  block[3] = 0;
  const FunctionBlocks* row = nullptr;
  for (const FunctionBlocks& r : kFunctionBlocks)
    if (r.fn == number) {
      row = &r;
      break;
    }
  if (!row) return;
  const uint8_t groups[] = {HYDRAULICS_UpdateId, FLAPPING_UpdateId, GLOBAL_UpdateId, MULTINOZZLE_UpdateId};
  block[2] = groups[row->group];
  BlockWriter w{block};
  for (uint8_t i = 0; i < row->count; ++i) w.add(row->blocks[i], (row->hidden >> i) & 1u ? kOff : kOn);
  const bool lock_indicator = (diag.ConfigBitSet & 0x40u) != 0;
  switch (number) {
  case hwf::BOOM_UP_MIDDLE:
  case hwf::BOOM_DOWN_MIDDLE:
    if (BoomHydr_reduced_form_b) w.add(hwf::SECTION_COMMON_LINE_ON, kOn);
    break;
  case hwf::RINSING_EXCL: {
    const bool flow7 = (diag.FlowConfig & 0x80u) != 0;
    if (rinsing_exclusive_session_enabled == 1 || flow7) {
      w.add(10, kOff);
      if (flow7) w.add(42, kOn);
    } else if (diag.RinseflowProg & 0x20u) {
      w.add(42, kOn);
    }
    break;
  }
  case hwf::BIN_STIRING:
    if (display_stiring_off_logo) w.add(59, kOff);
    break;
  case hwf::CLEAN_PRESSURE_FILTER:
    if (filter_cleaning_session_enabled) block[5] = kOff;
    break;
  case hwf::LOCK:
    if (lock_indicator) ActualPendLockValue = 1;
    break;
  case hwf::UNLOCK:
    if (lock_indicator) ActualPendLockValue = 0;
    break;
  default:
    if (number >= 49 && number <= 54 && lock_indicator) ActualPendLockValue = 1;
    break;
  }
}

// ---------------------------------------------------------------- internal functions

uint8_t Introduce_internal_fct(uint16_t function, uint8_t toggle) {
  for (uint16_t i = 0; i < DIAG_FUNCTION_ROWS; ++i) {
    FunctionConfig row;
    memcpy(&row, reinterpret_cast<const uint8_t*>(&diag) + offsetof(_diag, FctTable) + i * sizeof row, sizeof row);
    if (row.FctId != 0) continue;
    memset(&row, 0, sizeof row);
    row.FctId = uint16_t(function | (toggle ? KEY_TYPE_TOGGLE : 0u));
    memcpy(reinterpret_cast<uint8_t*>(&diag) + offsetof(_diag, FctTable) + i * sizeof row, &row, sizeof row);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- configured-function cache

uint8_t AutoFolding_function_available;

namespace {
struct ChannelEntry {
  uint16_t* index;
  uint16_t fn;
  bool out;
};
// The cache of configured function indices: each index variable and its
// function (out: looked up among the outputs).
const ChannelEntry kChannels[] = {
    {&Headland_Regul_HydIdx, hwf::HEADLAND_REGULATION, false},
    {&Headland_PressRegul_HydIdx, hwf::HEADLAND_PRESSURE_REGULATION, false},
    {&UserBoostPressure_HydIdx, hwf::USER_BOOST_PRESSURE, false},
    {&Headland_TimeCtrl_RegValve_HydIdx, hwf::HEADLAND_TIME_CTRL_REG_VALVE, false},
    {&TimeCtrl_RegValve_SprayingFillingMode_HydIdx, hwf::TIME_CTRL_REG_VALVE_FILLING, false},
    {&Headland_LHa_Based_PressRegul_HydIdx, hwf::HEADLAND_LHA_PRESSURE_REGULATION, false},
    {&SpeedJumpStart_HydIdx, hwf::SPEED_JUMP_START, false},
    {&Rinsing_Exclus_HydIdx, hwf::RINSING_EXCL, false},
    {&BinStiring_HydIdx, hwf::BIN_STIRING, false},
    {&_2nd_BinStiring_HydIdx, hwf::SECOND_BIN_STIRING, false},
    {&Filter_Cleaning_HydIdx, hwf::CLEAN_PRESSURE_FILTER, false},
    {&AirEmptying_HydIdx, hwf::AIR_EMPTYING, false},
    {&InjectorSucking_HydIdx, 88, false},
    {&FillingPumpIdx, hwf::FILLING_PUMP, true},
    {&Tank1FillStopValveIdx, hwf::TANK_FILL_1_STOP, true},
    {&Tank2FillStopValveIdx, hwf::TANK_2_FILL_STOP, true},
    {&SelectTank_1_2_FillingIdx, hwf::SELECT_TANK_1_2_FILLING, true},
    {&ExternalFillingSwitchIdx, hwf::FILL_STOP_SWITCH, false},
    {&Bypass_HydIdx, hwf::BYPASS, false},
    {&SpeedIdx, hwf::WHEEL_SPEED, false},
    {&Dfm1Idx, hwf::FLOWMETER_1, false},
    {&TankFillIdx, hwf::TANK_FILL_SENSOR, false},
    {&PoleIdx, hwf::POLE, false},
    {&PumpIdx, hwf::PUMP_SPEED, false},
    {&FanIdx, hwf::FAN_SPEED, false},
    {&Direct1Idx, hwf::APPLIC1_FLOWMETER, false},
    {&Direct2Idx, hwf::APPLIC2_FLOWMETER, false},
    {&WindIdx, hwf::WIND_SPEED, false},
    {&PressureIdx, hwf::WATER_PRESSURE, false},
    {&PendLockIdx, hwf::PENDULUM_IS_LOCK, false},
    {&PumpOilAlarmIdx, hwf::PUMP_OIL, false},
    {&OilPressureAlarmIdx, hwf::OIL_PRESSURE_ALARM, false},
    {&InjectionCleaningActivationIdx, hwf::INJECTION_CLEANING_ACTIVATION, false},
    {&TransportSensorIdx, hwf::TRANSPORT, false},
    {&RightTransportSensorIdx, hwf::BOOM_RIGHT_SENSOR, false},
    {&LeftTransportSensorIdx, hwf::BOOM_LEFT_SENSOR, false},
    {&WideNozzleLeftIdx, hwf::WIDE_NOZZLE_LEFT, false},
    {&WideNozzleRightIdx, hwf::WIDE_NOZZLE_RIGHT, false},
    {&ValveLeftIdx, hwf::VALVE_LEFT, false},
    {&ValveRightIdx, hwf::VALVE_RIGHT, false},
    {&ValveLeft_2_Idx, hwf::VALVE_LEFT_2, false},
    {&ValveRight_2_Idx, hwf::VALVE_RIGHT_2, false},
    {&ValveLeft_3_Idx, hwf::VALVE_LEFT_3, true},
    {&ValveRight_3_Idx, hwf::VALVE_RIGHT_3, true},
    {&BrisolCompressorIdx, hwf::BRISOL_COMPRESSOR_INPUT, false},
    {&BrisolPressureIdx, hwf::BRISOL_PRESSURE, false},
    {&SelectableNozzle_1_Idx, UI_SELECTABLE_NOZZLE_1, false},
    {&SelectableNozzle_2_Idx, hwf::SELECTABLE_NOZZLE_2, false},
    {&SelectableNozzle_3_Idx, hwf::SELECTABLE_NOZZLE_3, false},
    {&SelectableNozzle_4_Idx, hwf::SELECTABLE_NOZZLE_4, false},
    {&_2ndVarioSet_Idx, hwf::SECOND_VARIO_SET, false},
    {&BackflowFlowmeterIdx, hwf::BACKFLOW_FLOWMETER, false},
    {&FoamPressureIdx, hwf::FOAM_PRESSURE, false},
    {&PendUnlockIdx, hwf::PENDULUM_IS_UNLOCK, false},
    {&BoomHeightForFoldingIdx, hwf::BOOM_FOLDING_HEIGHT, false},
    {&CriticalBoomHeightIdx, hwf::CRITICAL_BOOM_HEIGHT, false},
    {&LowOilLevelIdx, hwf::LOW_OIL_LEVEL, false},
    {&DrainIdx, hwf::DRAIN_OUTLET, true},
    {&LP_CleanerIdx, hwf::LOW_PRESSURE_WASHER, true},
    {&HP_CleanerIdx, hwf::HIGH_PRESSURE_WASHER, true},
    {&AirUnderpressureIdx, hwf::AIR_UNDERPRESSURE, false},
    {&Filter_Overpressure_Idx, hwf::FILTER_OVERPRESSURE, false},
    {&ReversedSpeedSignalIdx, hwf::REVERSED_SPEED_SENSOR, false},
    {&BoomGyroscopeZAxisSignalIdx, hwf::BOOM_GYROSCOPE_Z_AXIS, false},
    {&PropTractorFaclitiesMesg_Idx, hwf::TRACTOR_FACILITIES_MESSAGE, false},
    {&SuckFromFreshWater_HydIdx, hwf::SUCK_FROM_FRESH_WATER_TANK, false},
    {&FlowReturnToFilter_HydIdx, hwf::FLOW_RETURN_TO_FILTER, false},
    {&CleaningBinIdx, hwf::CLEANING_BIN, false},
    {&FreshWaterIdx, hwf::FRESH_WATER, false},
    {&MainValveIdx, hwf::MAIN_VALVE, false},
    {&Ghost1Idx, hwf::RINSEFLOW_PUMP, false},
    {&Spraying2ndPump_Idx, hwf::SECOND_PUMP, false},
    {&AutoFolding_HydIdx, hwf::AUTO_FOLDING, false},
    {&LeftSideBoomIdx, hwf::BOOM_LEFT_SIDE, false},
    {&RoadBoomIdx, hwf::BOOM_ROAD, false},
    {&RightSideBoomIdx, hwf::BOOM_RIGHT_SIDE, false},
    {&SecurityFunctionIdx, hwf::SECURITY_FUNCTION, false}};
} // namespace

uint16_t SetChannelIdentifiers(void) {
  for (const ChannelEntry& e : kChannels)
    *e.index = e.out ? HW_IsOutFunctionConfigured(e.fn) : HW_IsFunctionConfigured(e.fn);
  // The folding masks' access condition: an input function of the settings.
  FoldingMaskAccessIdx = kNone;
  const uint16_t access = uint16_t(diag.MaskAccess_ConditionFunction & 0xE7FFu);
  if (access != 0 && (access & 0x600u) == 0x200u) FoldingMaskAccessIdx = HW_IsFunctionConfigured(access);
  const uint16_t arm_sensors[] = {hwf::LEFT_ARM_ANGLE,         hwf::RIGHT_ARM_ANGLE,      hwf::BOOM_POTI_LEFT,
                                  hwf::BOOM_POTI_MIDDLE,       hwf::BOOM_POTI_RIGHT,      hwf::BOOM_SPACING_LEFT_ARM,
                                  hwf::BOOM_SPACING_RIGHT_ARM, hwf::BOOM_RP_SPACING_LEFT, hwf::BOOM_RP_SPACING_MIDDLE,
                                  hwf::BOOM_RP_SPACING_RIGHT};
  AutoFolding_function_available = AutoFolding_HydIdx != kNone ? 1 : 0;
  for (uint16_t f : arm_sensors)
    if (HW_IsFunctionConfigured(f) != kNone) AutoFolding_function_available = 1;
  return SecurityFunctionIdx;
}
