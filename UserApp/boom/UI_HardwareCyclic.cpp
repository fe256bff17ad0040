// The sprayer application's cyclic boom work in the hardware task
// (HWK_CyclicAction, every 50 ms from the hardware layer's cyclic hook) and the boom work it schedules: the
// slope potentiometer and the displayed boom slope, the cyclic-activation
// functions (a press every 200 ms, held 100 ms later), the tilted-down
// inputs and emulated tilt keys of the tilting before folding (a switch
// without a value, lent by a lost member, stops it at once), and the
// unlocked indicator of the pendulum lock without a lock function. The
// pendulum lock's state machine (run_Velmor_lock), proportional folding and
// the fold segment sensors are their modules' own. Context: the hardware
// task only (it also runs HWK_ProcessUserAction, which shares the boom
// state); every variable is a byte or word written whole and read by the
// display and spraying tasks without a lock; terminal blocks go to the
// display task by message.
#include <initializer_list>
#include <string.h>

#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "Folding_PWM.h"
#include "HaHr_Task.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SprayingCondition_analog.h"
#include "TDX_Task.h"
#include "UI_MaskBlocks.h"
#include "UI_PendulumLock.h"
#include "Units.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_Hardware.h"
#include "UI_Process.h"
#include "cmx_mem.h"
#include "UI_HwFunctions.h"
#include "UI_None.h"

uint16_t HW_TimeStep_50ms, HW_TimeStep;
uint8_t reversed_poti;
uint8_t left_tilted_down, right_tilted_down, left_tilted_down_old, right_tilted_down_old;
uint8_t ActualPendUnlockValue;

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kSlantAngle = 517, kLeftTiltedDown = 577, kRightTiltedDown = 578, kPendulumIsLock = 515;
constexpr uint16_t kVelmorLock = 1029; // a function number, not an object id
constexpr uint16_t kStepWrap = 50000;
constexpr uint16_t kTiltSafetyLimit = 320; // 16 s of 50 ms calls
constexpr uint8_t kTiltDone = 0x02, kTiltDownPhase = 0x04, kTiltUpPhase = 0x08;
constexpr uint8_t kRightDown = 0x10, kLeftDown = 0x20, kRightUp = 0x40, kLeftUp = 0x80;
constexpr uint8_t kOn = 16, kOff = 1;
constexpr uint16_t kCyclicFunctions[5] = {hwf::ACTIVATE_CYCLIC_1, hwf::ACTIVATE_CYCLIC_2, hwf::ACTIVATE_CYCLIC_3,
                                          hwf::ACTIVATE_CYCLIC_4, hwf::ACTIVATE_CYCLIC_5};
constexpr uint16_t kTiltMask = UI_SKM_WORK_TILT; // the boom soft key mask the tilt keys belong to

bool configured(uint16_t f) { return HW_IsFunctionConfigured(f) != kNone; }

// An emulated key action applied at once; false when the hardware layer
// refused it, true when applied or when no block was free (skipped).
bool apply_key(uint16_t function, uint16_t index, uint8_t event, uint16_t mask, uint8_t key_code) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return true;
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.app_opcode = 0;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  _Iso_key_message& k = b->app_msg.msg.Iso_key_message;
  k.HydId = function;
  k.FctIdx = index;
  k.event = event;
  k.mask_Object_ID = mask;
  k.key_code = key_code;
  k.alarm_hidden_index = 0xFF;
  return HW_ApplyFunction(b->data) != 0;
}

void show(uint8_t group, uint8_t block1, uint8_t on1, uint8_t block2, uint8_t on2, uint8_t count) {
  (void)DISP_ComposeBlockMessage(group, count, 2, block1, on1 ? kOn : kOff, block2, on2 ? kOn : kOff, 0, 0, 0, 0);
}

// A potentiometer reading outside these (raw counts) is a fault.
constexpr uint16_t kPotiLow = 500, kPotiHigh = 4500; // not an object id

void read_hang_poti(void) {
  raw_angle_w = uint16_t(HW_GetAnalogValue(kSlantAngle));
  poti_mirror_default = (raw_angle_w > kPotiHigh || raw_angle_w < kPotiLow) && PROC_GetGlobalState() >= 5 ? 1 : 0;
}

} // namespace

// The slope for the working mask: 0 at the left end stop, 50 level, 100 at
// the right end stop; inconsistent settings show level.
void update_hang_winkel(void) {
  const int32_t m = diag.digits_hang_mitte, r = diag.endanschlag_rechts, l = diag.endanschlag_links,
                d = diag.HANGWINKEL_DELTA;
  int32_t v = raw_angle_w;
  int32_t shown = 50;
  if (r < m && m < l) {
    reversed_poti = 1;
    v = v < r ? r : v > l ? l : v;
    int32_t a = 50;
    if (v <= m - d)
      a = 50 * (v - r) / (m - r);
    else if (v >= m + d)
      a = 50 * (v - m) / (l - m) + 50;
    shown = 100 - a;
  } else if (l < m && m < r) {
    reversed_poti = 0;
    v = v < l ? l : v > r ? r : v;
    if (v <= m - d)
      shown = 50 * (v - l) / (m - l);
    else if (v >= m + d)
      shown = 50 * (v - m) / (r - m) + 50;
  }
  displayed_boom_angle_w = uint16_t(shown);
}

void emulate_tilting(uint8_t direction, uint8_t left_event, uint8_t right_event) {
  struct Wing {
    uint8_t event;
    uint16_t up, down;
    uint8_t code_up, code_down;
  } wings[2] = {{left_event, 14, 15, 35, 37}, {right_event, 12, 13, 36, 38}};
  for (const Wing& w : wings) {
    if (w.event == UI_NONE) continue;
    const uint16_t f = direction ? w.up : w.down;
    if (!apply_key(f, HW_IsFunctionConfigured(f), w.event, kTiltMask, direction ? w.code_up : w.code_down))
      tilting_levelling_state = 3; // refused: the tilting ends as done, the fold may run
  }
}

namespace {

// One step of the tilting phases. A refused tilt key (state 3) ends it.
void advance_tilting(uint8_t timer_event) {
  if (tilting_levelling_safety_timer < kTiltSafetyLimit && timer_event) ++tilting_levelling_safety_timer;
  const bool timed_out = tilting_levelling_safety_timer >= kTiltSafetyLimit;
  uint8_t& st = tilting_levelling_state;
  auto refused = [&] { return st == 3; };
  if (st & kTiltDownPhase) {
    if (!(st & (kLeftDown | kRightDown))) {
      st = uint8_t((st & ~kTiltDownPhase) | kTiltUpPhase);
      emulate_tilting(1, 1, 1);
      if (refused()) return;
    }
  } else if (!(st & (kLeftUp | kRightUp))) {
    st = uint8_t((st & ~kTiltUpPhase) | kTiltDone);
    if (!timed_out) tilting_levelling_safety_timer = 0;
  }
  struct Wing {
    uint8_t mark, phase, next;
    bool moved;
    uint8_t direction, left, right;
  } wings[] = {
      {kLeftDown, kTiltDownPhase, kLeftUp, left_tilted_down != 0, 0, 0, UI_NONE},
      {kLeftUp, kTiltUpPhase, 0, left_tilted_down == 0, 1, 0, UI_NONE},
      {kRightDown, kTiltDownPhase, kRightUp, right_tilted_down != 0, 0, UI_NONE, 0},
      {kRightUp, kTiltUpPhase, 0, right_tilted_down == 0, 1, UI_NONE, 0},
  };
  for (const Wing& w : wings) {
    if (!(st & w.mark) || !(st & w.phase) || !(w.moved || timed_out)) continue;
    emulate_tilting(w.direction, w.left, w.right);
    if (refused()) return;
    st = uint8_t((st & ~w.mark) | w.next);
  }
}

} // namespace

bool tilted_down_switches_known(void) {
  for (uint16_t f : {kLeftTiltedDown, kRightTiltedDown})
    if (configured(f) && !HW_IsInputAvailable(f)) return false;
  return true;
}

namespace {

// A tilted-down switch without a value (lent by a member that is lost):
// the tilting running stops, both wings' keys released; its phase ends
// without being done, so the fold it holds back stays held back.
void stop_tilting(void) {
  uint8_t& st = tilting_levelling_state;
  if (st & kTiltDownPhase)
    emulate_tilting(0, (st & kLeftDown) ? KEY_RELEASED : UI_NONE, (st & kRightDown) ? KEY_RELEASED : UI_NONE);
  else
    emulate_tilting(1, (st & kLeftUp) ? KEY_RELEASED : UI_NONE, (st & kRightUp) ? KEY_RELEASED : UI_NONE);
  st = uint8_t(st & 0x01u); // armed, no phase, not done
}

} // namespace

void read_tilting_leveling_sensors(uint8_t timer_event) {
  const bool ready = DISP_GetDisplayState() >= 3;
  left_tilted_down = ready && HW_GetStaticState(kLeftTiltedDown) ? 1 : 0;
  right_tilted_down = ready && HW_GetStaticState(kRightTiltedDown) ? 1 : 0;
  if ((tilting_levelling_state & (kTiltDownPhase | kTiltUpPhase)) && !tilted_down_switches_known()) stop_tilting();
  if (tilting_levelling_state & (kTiltDownPhase | kTiltUpPhase)) advance_tilting(timer_event);
  if (left_tilted_down != left_tilted_down_old || right_tilted_down != right_tilted_down_old) {
    show(HYDRAULICS_UpdateId, 56, left_tilted_down, 57, right_tilted_down, 2);
    left_tilted_down_old = left_tilted_down;
    right_tilted_down_old = right_tilted_down;
  }
}

void reset_Hangspiegelung(void) {
  if (hangspiegelung_action > 0)
    (void)HW_SendFunctionAction(hwf::BOOM_RIGHT_UP, KEY_RELEASED, 0, 0); // BOOM_RIGHT_UP
  else if (hangspiegelung_action < 0)
    (void)HW_SendFunctionAction(hwf::BOOM_LEFT_UP, KEY_RELEASED, 0, 0); // BOOM_LEFT_UP
  hangspiegelung_action = 0;
}

void HWK_CyclicAction(void) {
  if (++HW_TimeStep_50ms >= kStepWrap) HW_TimeStep_50ms = 0;
  const uint16_t t = HW_TimeStep_50ms;
  const bool display = DISP_GetDisplayState() >= 3;
  if (t % 2 == 0) {
    if (display && PROC_GetGlobalState() >= 5)
      FoldingPWM_cyclic();
    else
      (void)FoldingPWM_safety_check(); // the safety stop needs no terminal
    if (configured(kSlantAngle)) {
      if (hang_automatik_b) {
        read_hang_poti();
        if (t % 5 == 0) update_hang_winkel();
      } else if (t % 5 == 0) {
        read_hang_poti();
        update_hang_winkel();
      }
    }
    read_boom_segment_folding_sensors();
    if (display)
      for (uint8_t i = 0; i < 5; ++i)
        if (CyclicFctIdx[i] != kNone) (void)apply_key(kCyclicFunctions[i], 0, t % 4 == 0 ? KEY_BEGIN : KEY_HOLD, 0, 0);
  }
  if (t % 5 == 0) {
    if (display) {
      if (LeftTiltedDownIdx != kNone && RightTiltedDownIdx != kNone &&
          !(tilting_levelling_state & (kTiltDownPhase | kTiltUpPhase)))
        read_tilting_leveling_sensors(1);
      if (HW_TimeStep % 2 == 0) {
        if (configured(kVelmorLock)) {
          run_Velmor_lock(VelmorLockUnlockState == 0 ? 1 : 3);
        } else if (PendUnlockIdx != kNone) {
          ActualPendUnlockValue = HW_GetStaticState(hwf::PENDULUM_IS_UNLOCK) ? 1 : 0;
          if (ActualPendUnlockValue != ActualPendUnlockValue_old) {
            const bool lock_block = !configured(kPendulumIsLock) && (diag.Locking_Config & 0x01u);
            show(GLOBAL_UpdateId, 44, ActualPendUnlockValue, 36, !ActualPendUnlockValue, lock_block ? 2 : 1);
            ActualPendUnlockValue_old = ActualPendUnlockValue;
          }
        }
      }
    } else if (HW_TimeStep % 2 == 0) {
      if (configured(kVelmorLock) && VelmorLockUnlockState != 0) run_Velmor_lock(4);
      ActualPendUnlockValue_old = 0xFF;
    }
    ++HW_TimeStep;
  }
  if (tilting_levelling_state & (kTiltDownPhase | kTiltUpPhase)) read_tilting_leveling_sensors(1);
}
