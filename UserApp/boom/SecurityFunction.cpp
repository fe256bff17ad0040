// The boom safety function (SecurityFunction.h). Every 100 ms the process
// task's cyclic operations read the safety input; its rising edge presses
// the output function's key (then still held every 100 ms for the set time
// and as long as the input stays active, released in the first cycle after
// both), requests the alarm (withdrawn by itself after its time when one is
// set) and stops the automatic work of the boom: the height regulation,
// the automatic folding, the row spacing and scissor tasks (their force-off
// events; the two are signalled once they exist) and the proportional
// folding (its stop counter, read by the hardware task). An input that is
// active at start-up does nothing until it has been read inactive once.
// While the input reads active (at start-up too) the boom is locked: the
// hardware layer refuses every press of a boom output (the alarm is shown
// again), the boom tasks refuse their automatic modes, the proportional
// folding cuts its valves, and every 100 ms a boom output still on goes
// off (a momentary one released, a toggle, set or reset one switched off);
// the lock ends when the input is released. The automatic work's stop is
// the one every cause of a stop takes (SecurityFunction_stop_boom_work: a
// lost member, the application's safe state, the shortcut button). An
// input without value (its
// I/O module lost or not there yet) locks the boom as a held one does,
// and its loss stops the automatic work and raises the alarm as an edge
// does; but it is no edge of the input: the output is not driven (nothing
// of the boom moves that the operator did not ask for), and once a value
// is back it is taken as at power-up (an active input triggers nothing
// until it has been read inactive).
//
// Context: the process task alone runs these operations and writes these
// variables; the other tasks are reached by kernel events and the
// proportional folding's stop counter (a byte counted up atomically by
// whichever task stops the boom's work).
// The lock's questions are asked by any task: they read the settings and
// the input; a refusal counts up a byte (atomic) the process task reads.
#include "SecurityFunction.h"

#include "CL_Alarm.h"
#include "CL_DiagSection.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "Folding_PWM.h"
#include "HaHr_Task.h"
#include "UI_Diag.h"
#include "UI_KeyMessage.h"
#include "UI_Tasks.h"
#include "cmx_kernel.h"

uint8_t SecurityFunction_activated;
uint16_t SecurityFunction_input_idx = 0xFFFF, SecurityFunction_output_idx = 0xFFFF, SecurityFunction_alarm_idx;
uint8_t SecurityFunction_input_state = 0xFF, SecurityFunction_input_state_old = 0xFF, SecurityFunction_state;
uint16_t SecurityFunction_tempo_counter;
uint8_t SecurityFuntion_must_inform_other_task, SecurityFuntion_should_not_trigger_the_alarm,
    SecurityFuntion_alarm_temporisation_activated;
uint16_t SecurityFuntion_alarm_temp_counter;

namespace {

volatile uint8_t s_refusals; // refusals counted by any task
uint8_t s_refusals_seen;     // those the process task has shown
uint8_t s_input_lost;        // the input had no value at the last cycle

constexpr uint16_t kNone = 0xFFFF;
constexpr uint8_t kNeverInactive = 0xFF;
constexpr uint16_t kMinTime = 100, kMaxTime = 20000, kTimeReplacement = 5000, kMaxAlarmTime = 5000;
constexpr uint16_t kAutoFoldingForceOff = 0x0004;

// The configuration row of a function the hardware layer found (a group
// member, 0x1000 and above, has none: the function stays off).
const FunctionConfig* row_of(uint16_t idx) { return idx < DIAG_FUNCTION_ROWS ? &diag.FctTable[idx] : nullptr; }

struct Range {
  uint16_t first, last;
};
// The outputs that move the boom (the names of the function table).
const Range kBoomOutputs[] = {
    {1, 4},     // the centre's lift, the slope
    {12, 35},   // tilt, folding, the pendulum lock
    {45, 58},   // outer, middle and inner folding
    {90, 95},   // row spacing, middle outer folding
    {98, 99},   // full and half flapping
    {105, 105}, // preparing the boom
    {117, 120}, // transport, work and street modes
    {140, 145}, // whole boom in/out, central element, second outer folding
    {150, 151}, // catching hooks
    {180, 180}, // slant control
    {188, 193}, // inner middle folding
    {255, 258}, // height of the arms together
    {260, 263}, // front boom
    {265, 268}, // the arms' height cylinders
    {376, 385}, // scissor
    {400, 405}, // telescopes
};

bool key_type_toggle(uint16_t function) {
  const uint16_t idx = HW_IsFunctionConfigured(function);
  const FunctionConfig* row = row_of(idx);
  return row && (row->FctId & KEY_TYPE) == KEY_TYPE_TOGGLE;
}

// The boom outputs still on go off: a momentary one is released (the
// hardware task applies it), a toggle, set or reset one is switched off
// here at once (a press would toggle it); every 100 ms while the boom is
// locked, from the input's edge on.
void release_boom_outputs() {
  bool switched = false;
  for (const FunctionConfig& row : diag.FctTable) {
    const uint16_t id = uint16_t(row.FctId & FUNCTION_ID);
    if (row.FctId == 0u || !SecurityFunction_is_boom_output(id) || !HW_IsOutFunctionActive(id)) continue;
    if ((row.FctId & KEY_TYPE) == KEY_TYPE_NORMAL) {
      (void)HW_SendFunctionAction(id, KEY_RELEASED, 0, 0);
    } else {
      HW_ApplySoftkeyByFunction(id, KEY_OPPOSITE, KEY_TYPE_RESET);
      switched = true;
    }
  }
  if (switched) (void)HW_SignalOutputUpdateEvent();
}

// A refusal shows the alarm again and restarts its self-withdrawal.
void show_refusals() {
  const uint8_t n = s_refusals;
  if (n == s_refusals_seen) return;
  s_refusals_seen = n;
  if (SecurityFunction_alarm_idx == 0u || SecurityFuntion_should_not_trigger_the_alarm) return;
  (void)ALARM_SetAlarmRequestState(uint8_t(SecurityFunction_alarm_idx), 1);
  if (SecurityFuntion_alarm_temporisation_activated)
    SecurityFuntion_alarm_temp_counter = uint16_t(diag.SecurityFunction_alarm_temporisation / 10u);
}

} // namespace

void SecurityFunction_stop_boom_work(uint8_t height) {
  if (height && diag.Height_management_options.bits.HaHr && HAHR_Slot != 255u)
    (void)K_Event_Signal(0, HAHR_Slot, HAHR_FORCE_OFF);
  if (AUTO_FOLDING_Slot != 255u) (void)K_Event_Signal(0, AUTO_FOLDING_Slot, kAutoFoldingForceOff);
  if (Row_Slot != 255u) (void)K_Event_Signal(0, Row_Slot, ROW_FORCE_OFF);
  if (Scissor_Slot != 255u) (void)K_Event_Signal(0, Scissor_Slot, SCISSOR_FORCE_OFF);
  (void)__atomic_fetch_add(&FoldingPWM_safety_stops, uint8_t(1), __ATOMIC_RELAXED);
}

uint8_t SecurityFunction_is_boom_output(uint16_t function) {
  const uint16_t id = uint16_t(function & FUNCTION_ID);
  if (function == diag.SecurityFunction_output_FctId) return 0;
  for (const Range& r : kBoomOutputs)
    if (id >= r.first && id <= r.last) return 1;
  return 0;
}

uint8_t SecurityFunction_input_lost(void) {
  return SecurityFunction_activated && SecurityFunction_input_idx != kNone &&
                 !HW_IsInputAvailable(diag.SecurityFunction_input_FctId)
             ? 1u
             : 0u;
}

uint8_t SecurityFunction_boom_locked(void) {
  if (!SecurityFunction_activated || (diag.SecurityFunction_option & SECURITYFUNCTON_OPTION_NOT_STOP_OTHER_PROCESS))
    return 0;
  return SecurityFunction_read_input() || SecurityFunction_input_lost() ? 1u : 0u;
}

void SecurityFunction_refused(void) { (void)__atomic_fetch_add(&s_refusals, uint8_t(1), __ATOMIC_RELAXED); }

uint8_t SecurityFunction_refuses(uint16_t function, uint8_t event) {
  if (event != KEY_BEGIN && event != KEY_HOLD) return 0;
  if (!SecurityFunction_is_boom_output(function) || !SecurityFunction_boom_locked()) return 0;
  if (event == KEY_BEGIN && key_type_toggle(function) && HW_IsOutFunctionActive(uint16_t(function & FUNCTION_ID)))
    return 0; // a toggled output switched off
  if (event == KEY_BEGIN) SecurityFunction_refused();
  return 1;
}

void SecurityFunction_init(uint8_t alarm) {
  SecurityFunction_activated = 0;
  SecurityFunction_input_idx = HW_IsFunctionConfigured(diag.SecurityFunction_input_FctId);
  SecurityFunction_output_idx = HW_IsFunctionConfigured(diag.SecurityFunction_output_FctId);
  SecurityFunction_input_state = SecurityFunction_input_state_old = kNeverInactive;
  s_input_lost = 0;
  SecurityFunction_state = 0;
  SecurityFunction_tempo_counter = 0;
  SecurityFunction_alarm_idx = alarm;
  const uint16_t options = diag.SecurityFunction_option;
  SecurityFuntion_must_inform_other_task = (options & SECURITYFUNCTON_OPTION_NOT_STOP_OTHER_PROCESS) ? 0u : 1u;
  SecurityFuntion_should_not_trigger_the_alarm = (options & SECURITYFUNCTON_OPTION_ALARM_DEACTIVATED) ? 1u : 0u;
  SecurityFuntion_alarm_temporisation_activated = 0;
  if (!SecurityFuntion_should_not_trigger_the_alarm && diag.SecurityFunction_alarm_temporisation > 0u) {
    if (diag.SecurityFunction_alarm_temporisation > kMaxAlarmTime)
      (void)DIAG_SaveWord(&diag.SecurityFunction_alarm_temporisation, kMaxAlarmTime);
    SecurityFuntion_alarm_temporisation_activated = 1;
  }
  SecurityFuntion_alarm_temp_counter = 0;
  const FunctionConfig* out = row_of(SecurityFunction_output_idx);
  const FunctionConfig* in = row_of(SecurityFunction_input_idx);
  if (out && (out->FctId & KEY_TYPE) == KEY_TYPE_NORMAL && in && (in->PortDef1 & PORT_TYPE) == PORT_TYPE_STATIC_IN &&
      diag.SecurityFunction_temporisation_value >= kMinTime) {
    SecurityFunction_activated = 1;
    if (diag.SecurityFunction_temporisation_value > kMaxTime)
      (void)DIAG_SaveWord(&diag.SecurityFunction_temporisation_value, kTimeReplacement);
  }
}

uint8_t SecurityFunction_is_activated(void) { return SecurityFunction_activated; }

uint8_t SecurityFunction_read_input(void) {
  if (SecurityFunction_input_idx == kNone) return 0;
  return HW_GetStaticState(diag.SecurityFunction_input_FctId) ? 1u : 0u;
}

void SecurityFunction_manage_output_function(uint8_t event) {
  if (!SecurityFunction_activated) return;
  uint8_t key;
  switch (event) {
  case SECURITY_FUNCTION_EVENT_START:
    key = KEY_BEGIN;
    break;
  case SECURITY_FUNCTION_EVENT_STOP:
    key = KEY_RELEASED;
    break;
  case SECURITY_FUNCTION_EVENT_HOLD:
    key = KEY_HOLD;
    break;
  default:
    return;
  }
  uint8_t* b = UI_NewKeyMessage(diag.SecurityFunction_output_FctId, SecurityFunction_output_idx, key, 0xFFFF, 0);
  if (b) (void)PROC_RedirectMessageToHardware(b);
}

// The alarm of an edge (or of the input's loss), unless the settings switch it off.
static void raise_alarm() {
  if (SecurityFunction_alarm_idx == 0u || SecurityFuntion_should_not_trigger_the_alarm) return;
  (void)ALARM_SetAlarmRequestState(uint8_t(SecurityFunction_alarm_idx), 1);
  if (SecurityFuntion_alarm_temporisation_activated)
    SecurityFuntion_alarm_temp_counter = uint16_t(diag.SecurityFunction_alarm_temporisation / 10u);
}

void SecurityFunction_cyclic(void) {
  if (!SecurityFunction_activated) return;
  uint8_t event = SECURITY_FUNCTION_EVENT_DEFAULT;
  const uint8_t lost = SecurityFunction_input_lost();
  if (lost && !s_input_lost) {
    // Lost: the boom locks as for a held input; the output is not driven
    // (a driven one runs out its set time), and a value that comes back is
    // taken as at power-up.
    if (SecurityFunction_input_state != kNeverInactive) {
      if (SecurityFuntion_must_inform_other_task) SecurityFunction_stop_boom_work(1);
      raise_alarm();
    }
    SecurityFunction_input_state = SecurityFunction_input_state_old = kNeverInactive;
  }
  s_input_lost = lost;
  const uint8_t input = lost ? 0u : SecurityFunction_read_input();
  if (!lost && input != SecurityFunction_input_state_old) {
    if (SecurityFunction_input_state == kNeverInactive) {
      if (input == 0) SecurityFunction_input_state = SecurityFunction_input_state_old = 0;
    } else {
      SecurityFunction_input_state = input;
      if (input) {
        SecurityFunction_state = 1;
        SecurityFunction_tempo_counter = uint16_t(diag.SecurityFunction_temporisation_value / 100u);
        event = SECURITY_FUNCTION_EVENT_START;
        if (SecurityFuntion_must_inform_other_task) SecurityFunction_stop_boom_work(1);
        raise_alarm();
      }
      SecurityFunction_input_state_old = SecurityFunction_input_state;
    }
  }
  if (SecurityFuntion_alarm_temp_counter != 0u && SecurityFunction_alarm_idx != 0u &&
      --SecurityFuntion_alarm_temp_counter == 0u)
    (void)ALARM_SetAlarmRequestState(uint8_t(SecurityFunction_alarm_idx), 0);
  if (SecurityFunction_state == 1u && event != SECURITY_FUNCTION_EVENT_START) {
    if (SecurityFunction_tempo_counter > 0u) {
      --SecurityFunction_tempo_counter;
      event = SECURITY_FUNCTION_EVENT_HOLD;
    } else if (SecurityFunction_input_state == 1u) {
      event = SECURITY_FUNCTION_EVENT_HOLD;
    } else {
      SecurityFunction_state = 0;
      event = SECURITY_FUNCTION_EVENT_STOP;
    }
  }
  SecurityFunction_manage_output_function(event);
  show_refusals();
  if (SecurityFunction_boom_locked()) release_boom_outputs();
}

uint8_t SecurityFunction_ack_dedicated_alarm(uint8_t alarm) {
  return SecurityFunction_alarm_idx != 0u && alarm == SecurityFunction_alarm_idx ? 1u : 0u;
}
