// The working position (WorkingPosition.h): a state machine over key 136
// of soft key mask 619 (pressed, still held, released) and the 100 ms
// cyclic operations: holding the key WorkingPosition_sk_time seconds
// (x 5 held messages) opens a calibration phase of 30 cycles, at whose
// start the key's pressed message with function 1101 goes down the boom
// keys' chain (the operator interface's hydraulic event row, BOOM_Hooks.h);
// a press during the phase cancels it with the released message. A red
// dial counts the held messages, a blue one the phase; position 9 of mask
// 619 shows the key's two looks.
//
// Context: every variable is written in the process task (configuration
// load, soft keys, cyclic operations), except the dials' drawn values,
// which the display task alone writes when it draws them; it reads the
// dial values, single 16-bit words. The boom tasks read the availability
// flags, set at the configuration load only.
#include "WorkingPosition.h"

#include <string.h>

#include "BOOM_Hooks.h"
#include "SPR_Hooks.h"
#include "CL_DiagSection.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_VtServices.h"
#include "UI_Diag.h"
#include "BOOM_Hooks.h"
#include "UI_KeyMessage.h"
#include "UI_PoolNames.h"
#include "UI_SoftkeyMasks.h"

uint8_t WorkingPosition_activated;
_WorkingPosition_state WorkingPosition_state = WORKING_POSITION_STATE_UNDEFINED;
uint16_t WorkingPosition_waiting_counter_max_value, WorkingPosition_waiting_counter, WorkingPosition_calib_counter;
uint8_t WorkingPosition_height_calibration_available, WorkingPosition_angle_calibration_available,
    WorkingPosition_scissor_calibration_available, WorkingPosition_row_calibration_available;
uint16_t WorkingPosition_Countdown_Value, WorkingPosition_Countup_Value, WorkingPosition_Countdown_Value_old,
    WorkingPosition_Countup_Value_old;

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kFunction = 1101; // WORKING_POSITION
constexpr uint16_t kWorkMask = UI_SKM_WORK_BOOM_LIFT;
constexpr uint8_t kKey = 136, kKeyPosition = 9;
constexpr uint8_t kMaxSkTime = 5, kDefaultSkTime = 3, kHeldPerSecond = 5;
constexpr uint16_t kPhaseLast = 29; // 30 cycles of 100 ms
constexpr uint16_t kRedVariable = UI_NV_WORKING_POSITION_COUNTDOWN, kRedObject = UI_OBJ_WORKING_POSITION_COUNTDOWN_DIAL,
                   kBlueVariable = UI_NV_WORKING_POSITION_COUNTUP, kBlueObject = UI_OBJ_WORKING_POSITION_COUNTUP_DIAL;

void send_key(uint8_t event) {
  uint8_t* b = UI_NewKeyMessage(kFunction, HW_IsFunctionConfigured(kFunction), event, kWorkMask, kKey);
  if (!b) return; // no block: the boom tasks measure nothing for this phase
  BOOM_HydraulicEvents().propagate(b, kFunction, 1);
}

void look(uint8_t n, bool active) {
  if (active)
    SPR_OperatorKeys().key_active(kWorkMask, kKeyPosition, n, 0);
  else
    SPR_OperatorKeys().key_inactive(kWorkMask, kKeyPosition, n, 0);
}

void draw(uint16_t value, uint16_t& drawn, uint16_t variable, uint16_t object) {
  if (value == drawn) return;
  (void)VT_ChangeNumericValue(variable, value);
  if (value >= 1u && value <= 360u && drawn == kNone) (void)VT_ShowObject(object);
  if (value == 0u) (void)VT_HideObject(object);
  drawn = value;
}

} // namespace

void WorkingPosition_init(void) {
  WorkingPosition_activated = 0;
  WorkingPosition_state = WORKING_POSITION_STATE_UNDEFINED;
  WorkingPosition_calib_counter = 0;
  if (diag.WorkingPosition_sk_time > kMaxSkTime) (void)DIAG_SaveByte(&diag.WorkingPosition_sk_time, kDefaultSkTime);
  WorkingPosition_waiting_counter_max_value =
      diag.WorkingPosition_sk_time ? uint16_t(diag.WorkingPosition_sk_time * kHeldPerSecond) : kNone;
  WorkingPosition_height_calibration_available = WorkingPosition_angle_calibration_available =
      WorkingPosition_scissor_calibration_available = WorkingPosition_row_calibration_available = 0;
  const uint32_t o = diag.WorkingPosition_options;
  if (HW_IsFunctionConfigured(kFunction) == kNone || o == 0u) return;
  WorkingPosition_activated = 1;
  WorkingPosition_state = WORKING_POSITION_STATE_IDLE;
  WorkingPosition_height_calibration_available = (o & WORKING_POSITION_HEIGHT_CALIBRATION) ? 1u : 0u;
  WorkingPosition_angle_calibration_available = (o & WORKING_POSITION_ANGLE_CALIBRATION) ? 1u : 0u;
  WorkingPosition_scissor_calibration_available = (o & WORKING_POSITION_SCISSOR_CALIBRATION) ? 1u : 0u;
  WorkingPosition_row_calibration_available = (o & WORKING_POSITION_ROW_CALIBRATION) ? 1u : 0u;
}

uint8_t WorkingPosition_is_activated(void) { return WorkingPosition_activated ? 1u : 0u; }
uint8_t WorkingPosition_height_calibration_is_available(void) { return WorkingPosition_height_calibration_available; }
uint8_t WorkingPosition_angle_calibration_is_available(void) { return WorkingPosition_angle_calibration_available; }
uint8_t WorkingPosition_scissor_calibration_is_available(void) { return WorkingPosition_scissor_calibration_available; }
uint8_t WorkingPosition_row_calibration_is_available(void) { return WorkingPosition_row_calibration_available; }

void WorkingPosition_manage_state(uint8_t event) {
  const _WorkingPosition_state from = WorkingPosition_state;
  _WorkingPosition_state to = from;
  switch (from) {
  case WORKING_POSITION_STATE_IDLE:
    if (event == WORKING_POSITION_EVENT_START) {
      WorkingPosition_waiting_counter = WorkingPosition_waiting_counter_max_value;
      to = WorkingPosition_waiting_counter_max_value == kNone ? WORKING_POSITION_STATE_CALIBRATION
                                                              : WORKING_POSITION_STATE_WAITING;
    }
    break;
  case WORKING_POSITION_STATE_WAITING:
    if (event == WORKING_POSITION_EVENT_STOP) {
      to = WORKING_POSITION_STATE_IDLE;
    } else if (event == WORKING_POSITION_EVENT_HOLD) {
      if (WorkingPosition_waiting_counter) --WorkingPosition_waiting_counter;
      if (WorkingPosition_waiting_counter == 0u) to = WORKING_POSITION_STATE_CALIBRATION;
    }
    break;
  case WORKING_POSITION_STATE_CALIBRATION:
    if (event == WORKING_POSITION_EVENT_START) to = WORKING_POSITION_STATE_IDLE;
    if (event == WORKING_POSITION_EVENT_VALID_CAL) to = WORKING_POSITION_STATE_STORAGE;
    break;
  case WORKING_POSITION_STATE_STORAGE:
    if (event == WORKING_POSITION_EVENT_STOP || event == WORKING_POSITION_EVENT_CYCLIC)
      to = WORKING_POSITION_STATE_IDLE;
    break;
  default:
    return; // UNDEFINED: not in use
  }
  if (to == from) return;
  if (to == WORKING_POSITION_STATE_IDLE) {
    WorkingPosition_state = to;
    WorkingPosition_manage_calibration(from == WORKING_POSITION_STATE_CALIBRATION ? WORKING_POSITION_EVENT_STOP_CAL
                                                                                  : WORKING_POSITION_EVENT_CANCEL_CAL);
  } else if (to == WORKING_POSITION_STATE_CALIBRATION) {
    WorkingPosition_state = to;
    WorkingPosition_manage_calibration(WORKING_POSITION_EVENT_START_CAL);
  }
  WorkingPosition_state = to;
  WorkingPosition_manage_display();
}

void WorkingPosition_manage_calibration(uint8_t event) {
  switch (event) {
  case WORKING_POSITION_EVENT_STOP_CAL:
    send_key(KEY_RELEASED);
    break;
  case WORKING_POSITION_EVENT_START_CAL:
    if (WorkingPosition_state != WORKING_POSITION_STATE_CALIBRATION) break;
    WorkingPosition_calib_counter = 0;
    send_key(KEY_BEGIN);
    break;
  case WORKING_POSITION_EVENT_CYCLIC:
    if (WorkingPosition_state == WORKING_POSITION_STATE_WAITING) {
      WorkingPosition_setvalue_redcountdown(
          uint8_t(WorkingPosition_waiting_counter_max_value - WorkingPosition_waiting_counter));
    } else if (WorkingPosition_state == WORKING_POSITION_STATE_CALIBRATION) {
      WorkingPosition_setvalue_bluecountup(uint8_t(WorkingPosition_calib_counter * 8u / 26u));
      if (WorkingPosition_calib_counter == kPhaseLast) WorkingPosition_manage_state(WORKING_POSITION_EVENT_VALID_CAL);
      ++WorkingPosition_calib_counter;
    }
    break;
  default:
    break;
  }
}

void WorkingPosition_manage_display(void) {
  switch (WorkingPosition_state) {
  case WORKING_POSITION_STATE_IDLE:
  case WORKING_POSITION_STATE_WAITING:
    look(1, true);
    look(2, false);
    if (WorkingPosition_state == WORKING_POSITION_STATE_WAITING)
      WorkingPosition_reload_redcountdown();
    else
      WorkingPosition_finish_redcountdown();
    WorkingPosition_finish_bluecountup();
    break;
  case WORKING_POSITION_STATE_CALIBRATION:
  case WORKING_POSITION_STATE_STORAGE:
    look(1, false);
    look(2, true);
    WorkingPosition_finish_redcountdown();
    if (WorkingPosition_state == WORKING_POSITION_STATE_CALIBRATION)
      WorkingPosition_reload_bluecountup();
    else
      WorkingPosition_finish_bluecountup();
    break;
  default:
    break;
  }
}

void WorkingPosition_reload_redcountdown(void) {
  WorkingPosition_Countdown_Value = 359;
  WorkingPosition_Countdown_Value_old = kNone;
}
void WorkingPosition_reload_bluecountup(void) {
  WorkingPosition_Countup_Value = 359;
  WorkingPosition_Countup_Value_old = kNone;
}
void WorkingPosition_finish_redcountdown(void) { WorkingPosition_Countdown_Value = 0; }
void WorkingPosition_finish_bluecountup(void) { WorkingPosition_Countup_Value = 0; }

void WorkingPosition_setvalue_redcountdown(uint8_t step) {
  const uint8_t k = step % 9u;
  WorkingPosition_Countdown_Value = k == 0 ? 1u : uint16_t(45u * k);
}
void WorkingPosition_setvalue_bluecountup(uint8_t step) {
  const uint8_t k = step % 9u;
  WorkingPosition_Countup_Value = k == 8 ? 1u : uint16_t(45u * (8u - k));
}

void WorkingPosition_display_red_countdown(void) {
  draw(WorkingPosition_Countdown_Value, WorkingPosition_Countdown_Value_old, kRedVariable, kRedObject);
}
void WorkingPosition_display_blue_countup(void) {
  draw(WorkingPosition_Countup_Value, WorkingPosition_Countup_Value_old, kBlueVariable, kBlueObject);
}
