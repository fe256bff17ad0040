// The boom's automatic folding: the AUTO_FOLDING task. It initialises the
// arm sensors, the sequence model and the step engine, runs them every
// 50 ms, decides when a headland sequence starts and stops (start input,
// start soft key, speed, faults) and runs the static hold-to-run
// sequences, suspending the height regulation for the whole of each
// sequence. It is the first link of the boom keys' chain: a key for an
// output of the running sequence stops it, and every boom key then goes on
// to the height, scissor or row task or to the hardware task. While the
// boom safety input holds the boom no sequence starts (the safety alarm is
// shown again) and a running one stops. A stop from outside (the safety
// input, a lost member, the application's safe state, the shortcut button:
// the force-off event) ends the headland and the hold-to-run sequence and
// holds the folding until the operator's own key: a start condition still
// given starts nothing, only the start key's press, a new edge of the start
// input or the next-sequence key does (a held static key that began before
// the stop starts nothing either: its held repeats only keep a running
// static sequence).
//
// All state here is this task's: it is written only by the task (its
// cycle, its mailbox 13 and its force-off event); other tasks only read
// `AutoFolding_State` and signal events, so no lock is taken.
#include "Auto_Folding_Task.h"

#include "Auto_Folding_ArmWatch.h"
#include "Auto_Folding_Sensors.h"
#include "Auto_Folding_SettingsPage.h"
#include "Auto_Folding_Sequences.h"
#include "Auto_Folding_Steps.h"

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "SPR_Messages.h"
#include "HaHr_Task.h"
#include "RowSpacing_Task.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Tank.h"
#include "ScissorPosition_Task.h"
#include "UI_Process.h"
#include "Units.h"
#include "WorkingPosition.h"
#include "SPR_Speed.h"
#include "SprayingCondition_analog.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_Functions.h"
#include "UI_Tasks.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"
#include "SecurityFunction.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

#include <stddef.h>
#include <string.h>
#include "UI_PoolNames.h"

uint8_t AUTO_FOLDING_Status;
uint8_t AutoFolding_State, AutoFolding_State_static;
uint8_t AutoFolding_State_requested = AUTO_FOLDING_REQUEST_NONE;
uint8_t AutoFolding_hold_counter;
uint8_t AutoFolding_max_speed_option;
uint8_t AutoFolding_first_update = 1;
uint16_t AutoFolding_return_mask = 0xFFFF;
uint16_t AutoFolding_Start_HydIdx = 0xFFFF;
uint8_t AutoFolding_Start_input_value, AutoFolding_Start_input_value_old = 0xFF;
uint8_t AutoFolding_Start_sk_value, AutoFolding_Start_sk_value_old = 0xFF;
uint16_t AutoFolding_Teldrix_option_HydIdx = 0xFFFF;

namespace {

constexpr uint16_t kNone = 0xFFFFu;
constexpr uint8_t kTimer = 24;
constexpr uint16_t kPeriodMs = 50;
constexpr uint16_t kWaitMask = 0x17u;
constexpr uint8_t kHoldCycles = 40; // 2 s of hold-to-run
constexpr uint8_t kRefreshCycles = 10;
constexpr uint16_t kAnglePage14014 = UI_MASK_PLAIN_1, kHeightPage14016 = UI_MASK_HEIGHT_SETTINGS;
constexpr float kStaticMaxSpeed = 2.0f;
constexpr uint8_t kAlarmAB = 69, kAlarmCalibration = 71, kAlarmFirstStep = 72, kAlarmSpeed = 73;
constexpr uint16_t kWorkMask618 = UI_SKM_WORK_BOOM_SIDES, kSettingsMask662 = UI_SKM_AUTO_FOLDING_SETTINGS,
                   kStaticMask681 = UI_SKM_FOLDING_FRONT_BOOM;
constexpr uint16_t kWorkMask619 = UI_SKM_WORK_BOOM_LIFT, kSettingsMask636 = UI_SKM_MENU_MACHINE,
                   kScissorPage668 = UI_SKM_SCISSOR_SETTINGS, kRowPage669 = UI_SKM_ROW_SETTINGS;
constexpr uint8_t kKeyWorkingPosition = 136, kKeyHeightPage = 15, kKeySettingsPage = 17, kKeyPageBack = 4;
constexpr uint16_t kValueThreshold = UI_NV_FOLDING_CHOICE; // spraying-condition threshold of the selected angle sensor
constexpr uint8_t kPageModeOpen = 2;
constexpr uint8_t kKeyNext = 120, kKeyStart = 122, kKeyStaticOut = 74,
                  kKeyStaticIn = 73; // the keys under the pictures of the static folding (looks 8 and 3)
constexpr uint8_t kKeyRequestStatic = 251, kKeyRequestStart = 253; // 252 between them: the other static request
constexpr uint8_t kCodeWmSk = 11, kCodeWmObjects = 12;
constexpr uint16_t kAutoFoldingStateToHeight = 3;
constexpr uint8_t kEventPressed = 1, kEventHeld = 2;
constexpr uint32_t kHaHr = 0x1u;

void execute_request();

uint32_t options0() {
  uint32_t o;
  memcpy(&o, reinterpret_cast<const uint8_t*>(&diag) + offsetof(_diag, AutoFolding_options), 4);
  return o;
}
bool settings_open() { return AutoFolding_parameter_mode != UNDEF_MODE; }
bool sk_required() { return (options0() & AUTO_FOLD_OPT_START_SK) != 0u; }
bool sk_edge() { return (options0() & AUTO_FOLD_OPT_START_SK_EDGE) != 0u; }
bool input_edge() { return (options0() & AUTO_FOLD_OPT_START_INPUT_EDGE) != 0u; }
bool height_task() {
  uint32_t o;
  memcpy(&o, reinterpret_cast<const uint8_t*>(&diag) + offsetof(_diag, Height_management_options), 4);
  return (o & kHaHr) != 0u;
}
bool ready() { return ISO_Application.Global_State >= 5u && DISP_GetDisplayState() >= 3u; }
float max_speed() { return diag.AutoFolding_max_speed; }

uint8_t ab_flag(size_t field) {
  uint32_t o;
  memcpy(&o, reinterpret_cast<const uint8_t*>(&diag) + field, 4);
  return uint8_t(o >> 31);
}

// What the height task was last told: a folding sequence runs.
bool height_told;

// A stop from outside holds the headland folding until the operator's
// own key (the start key pressed, a new edge of the start input, the
// next-sequence key).
bool s_held_for_operator;

bool fold_outputs_on() {
  for (uint16_t f : AutoFolding_Fold_output)
    if (HW_IsOutFunctionActive(f)) return true;
  return false;
}

// The height regulation is suspended for the whole of every folding
// sequence, headland or static (hold-to-run): the height task is told
// when one starts, and when it has ended and the arms' fold outputs are
// off (a proportional valve still ramps down after a static key's
// release). Run at each change of a state and every cycle.
void tell_height_task() {
  const bool running = AutoFolding_State || AutoFolding_State_static || (height_told && fold_outputs_on());
  if (running == height_told) return;
  height_told = running;
  if (height_task()) Emit_Message_to_mail_box(kAutoFoldingStateToHeight, running ? 1u : 0u, HAHR_MAILBOX);
}

void set_state(uint8_t state) {
  if (state == AutoFolding_State) return;
  AutoFolding_State = state;
  (void)DISP_ComposeBlockMessage(AUTO_FOLDING_WORKING_MASKS, 0, UI_BLOCK_METHOD_COMMAND, state, kCodeWmObjects, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
  tell_height_task();
  if (state)
    ArmHeight_output_responsability = ArmAngle_output_responsability = ArmRow_output_responsability =
        ArmScissor_output_responsability = AUTOFOLDING;
}

void show_start_key() {
  (void)DISP_ComposeBlockMessage(AUTO_FOLDING_WORKING_MASKS, 0, UI_BLOCK_METHOD_COMMAND, AutoFolding_Start_sk_value,
                                 kCodeWmSk, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
}

// The checks common to both starts; a refusal raises its reasons.
bool start_allowed(float speed_limit, bool limit_on) {
  if (SecurityFunction_boom_locked()) {
    SecurityFunction_refused(); // the safety input holds the boom
    return false;
  }
  const uint8_t list = uint8_t(AutoFolding_sequence_running - 1u);
  const bool outputs_free = AutoFolding_check_the_sequence(0xFFFF, START_SEQUENCE) == 0u;
  const bool ab = AutoFolding_is_hydraulic_config_ok(list) != 0u;
  const bool model = AutoFolding_sequence_default == 0u;
  const bool speed = !limit_on || troncated_speed_f <= speed_limit;
  const bool readings = AutoFolding_step_state_management(CHECK_FIRST_STEP) == 0u;
  if (outputs_free && ab && model && speed && readings && !AutoFolding_State_static) return true;
  if (!ab) (void)ALARM_SetAlarmRequestState(kAlarmAB, 1);
  if (!model && AutoFolding_sequence_default_cal) (void)ALARM_SetAlarmRequestState(kAlarmCalibration, 1);
  if (!readings && (ArmWatch_not_following(0) || ArmWatch_not_following(1))) {
    ArmWatch_refused(); // an arm whose angle does not follow its valves: its own alarm again
  } else if (!readings) {
    (void)ALARM_SetAlarmRequestState(kAlarmFirstStep, 1);
  }
  if (!speed) (void)ALARM_SetAlarmRequestState(kAlarmSpeed, 1);
  return false;
}

// A headland sequence without targets does not start: it would end at
// once and, with a start condition that stays given (no start input, no
// start key required), start again every cycle, suspending the height
// regulation each time.
bool headland_sequence_to_run() { return AutoFolding_target_number != 0u; }

void reevaluate() {
  if (AutoFolding_Start_input_value == 1u && AutoFolding_Start_sk_value == 1u) {
    if (AutoFolding_State || !headland_sequence_to_run() || s_held_for_operator) return;
    if (start_allowed(max_speed(), AutoFolding_max_speed_option != 0u)) {
      (void)AutoFolding_management(AUTO_FOLDING_REQUEST_START);
      return;
    }
    if (settings_open()) return;
    if (sk_required()) AutoFolding_Start_sk_value = AutoFolding_Start_sk_value_old = 0, show_start_key();
    if (AutoFolding_Start_HydIdx != kNone) AutoFolding_Start_input_value = AutoFolding_Start_input_value_old = 0;
    return;
  }
  (void)AutoFolding_management(AUTO_FOLDING_REQUEST_STOP);
  (void)AutoFolding_step_state_management(STOP_SEQUENCE);
  (void)ALARM_SetAlarmRequestState(kAlarmSpeed, 0);
}

// The safety function's force-off: the headland sequence and a static
// (hold-to-run) one both stop.
void force_stop_headland() {
  if (AutoFolding_State) AutoFolding_Start_event_management(AUTO_FOLDING_FORCE_OFF, 0);
  if (AutoFolding_State_static)
    (void)AutoFolding_Start_event_static_management(AutoFolding_sequence_running == SEQUENCE_INDEX_STATIC_FOLDING
                                                        ? AUTO_FOLDING_STATIC_STOP_FOLD_IN
                                                        : AUTO_FOLDING_STATIC_STOP_FOLD_OUT,
                                                    0);
}

// A stop from outside: both sequences end and the folding waits for the
// operator's own key.
void stop_from_outside() {
  s_held_for_operator = true;
  force_stop_headland();
}

// Every tenth cycle the readings of the calibration page shown are refreshed.
void refresh_page_readings() {
  static uint8_t cycles;
  if (++cycles < kRefreshCycles) return;
  cycles = 0;
  const uint16_t page = DISP_GetDisplayMask();
  if (page == kAnglePage14014) ArmAngle_manage_sensor(NEW_VALUE);
  if (page == kHeightPage14016) ArmHeight_manage_sensor(NEW_VALUE);
}

void cycle() {
  if (!ready()) return;
  refresh_page_readings();
  if (AutoFolding_first_update) {
    AutoFolding_first_update = 0;
    (void)AutoFolding_sequence_running_management(AUTO_FOLDING_SEQ_FIRST_REFRESH);
    AutoFolding_build_orderly_table();
    AutoFolding_compute_target_and_step_number();
  }
  ArmAngle_manage_sensor(CYCLIC_EVENT);
  (void)ArmAngle_sensor_mode_management(CYCLIC_EVENT);
  ArmHeight_manage_sensor(CYCLIC_EVENT);
  (void)ArmHeight_sensor_mode_management(CYCLIC_EVENT);
  ArmRow_manage_sensor(CYCLIC_EVENT);
  ArmScissor_manage_sensor(CYCLIC_EVENT);
  AutoFolding_Start_event_management(CYCLIC_EVENT, 0);
  if ((AutoFolding_State || AutoFolding_State_static) && SecurityFunction_boom_locked()) stop_from_outside();
  if (AutoFolding_State) {
    if (AutoFolding_max_speed_option && troncated_speed_f > max_speed()) {
      (void)ALARM_SetAlarmRequestState(kAlarmSpeed, 1);
      AutoFolding_Start_event_management(AUTO_FOLDING_FORCE_OFF, 0);
    } else {
      (void)ALARM_SetAlarmRequestState(kAlarmSpeed, 0);
      (void)AutoFolding_step_state_management(CYCLIC_EVENT);
    }
  }
  if (AutoFolding_State_static) {
    if (AutoFolding_hold_counter > 0u) --AutoFolding_hold_counter;
    if (troncated_speed_f > kStaticMaxSpeed || AutoFolding_hold_counter == 0u) {
      if (troncated_speed_f > kStaticMaxSpeed) (void)ALARM_SetAlarmRequestState(kAlarmSpeed, 1);
      (void)AutoFolding_Start_event_static_management(AutoFolding_sequence_running == SEQUENCE_INDEX_STATIC_FOLDING
                                                          ? AUTO_FOLDING_STATIC_STOP_FOLD_IN
                                                          : AUTO_FOLDING_STATIC_STOP_FOLD_OUT,
                                                      0);
    } else {
      (void)ALARM_SetAlarmRequestState(kAlarmSpeed, 0);
      (void)AutoFolding_step_state_management(CYCLIC_EVENT);
    }
  }
  tell_height_task();
}

// A manual boom key: a press for an output of the running headland
// sequence stops it; the key goes on down the chain.
void manual_key(uint8_t* block, const _Iso_key_message& k) {
  if (k.event == kEventPressed && AutoFolding_State && AutoFolding_check_the_sequence(k.HydId, SK_HYDR))
    AutoFolding_Start_event_management(AUTO_FOLDING_FORCE_OFF, 0);
  AutoFolding_RedirectMessageToBoomControl(block);
}

struct KeyRange {
  uint16_t mask;
  uint8_t first, last;
};
// The boom keys of the work and folding masks that pass the stop test.
const KeyRange kManualKeys[] = {
    {UI_SKM_WORK_BOOM, 31, 34},
    {UI_SKM_WORK_TILT, 35, 38},
    {UI_SKM_WORK_TILT, 41, 42},
    {UI_SKM_WORK_TILT_STIRRING, 51, 52},
    {UI_SKM_FOLDING, 11, 19},
    {UI_SKM_FOLDING_INNER, 11, 19},
    {UI_SKM_WORK_BOOM_SIDES, 123, 126},
    {UI_SKM_WORK_BOOM_LIFT, 129, 132},
    {UI_SKM_WORK_TELESCOPIC, 11, 14},
    {UI_SKM_WORK_TELESCOPIC, 16, 16},
    {UI_SKM_WORK_TELESCOPIC, 18, 18},
    {UI_SKM_FOLDING_SIDES, 21, 28},
    {UI_SKM_FOLDING_OUTER, 29, 36},
    {UI_SKM_FOLDING_TRANSPORT, 39, 43},
    {UI_SKM_FOLDING_TRANSPORT, 45, 46},
    {UI_SKM_FOLDING_BOOM_IN_OUT, 49, 56},
    {UI_SKM_FOLDING_INNER_MIDDLE, 59, 64},
    {UI_SKM_FOLDING_FRONT_BOOM, 70, 70},
    {UI_SKM_FOLDING_FRONT_BOOM, 72, 72},
    {UI_SKM_FOLDING_FRONT_BOOM, 76, 77},
};
const KeyRange kPassedKeys[] = {
    {UI_SKM_WORK_ROW_SPACING, 11, 18}, {UI_SKM_WORK_ROW_SPACING_2, 12, 12}, {UI_SKM_WORK_ROW_SPACING_2, 14, 14}};

bool in(const KeyRange* table, size_t n, uint16_t mask, uint8_t key) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].mask == mask && key >= table[i].first && key <= table[i].last) return true;
  return false;
}

void release(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }

void static_key(uint8_t key, uint8_t event) {
  const bool fold_in = key == kKeyStaticIn;
  if (event == 0u) {
    AutoFolding_hold_counter = 0;
    (void)AutoFolding_Start_event_static_management(
        fold_in ? AUTO_FOLDING_STATIC_STOP_FOLD_IN : AUTO_FOLDING_STATIC_STOP_FOLD_OUT, 0);
    (void)AutoFolding_sequence_running_management(AUTO_FOLDING_SEQ_STATIC_END);
  } else if (event == kEventPressed && !AutoFolding_State) {
    (void)AutoFolding_sequence_running_management(fold_in ? AUTO_FOLDING_SEQ_STATIC_FOLD_IN
                                                          : AUTO_FOLDING_SEQ_STATIC_FOLD_OUT);
    if (AutoFolding_Start_event_static_management(
            fold_in ? AUTO_FOLDING_SEQ_STATIC_FOLD_IN : AUTO_FOLDING_SEQ_STATIC_FOLD_OUT, 1))
      AutoFolding_hold_counter = kHoldCycles;
  } else if (event == kEventHeld && AutoFolding_State_static) {
    AutoFolding_hold_counter = kHoldCycles;
  }
}

// Key 136 of mask 619: the working position's calibration of the angle
// and height points starts while the key is pressed and ends when it is
// released; the key goes on down the chain.
void working_position_key(uint8_t* block, uint8_t event) {
  if (event == kEventPressed || event == 0u) {
    const uint8_t e = event == kEventPressed ? SK_START_CAL_WORKING_POSITION : SK_ABORT_CAL_WORKING_POSITION;
    if (WorkingPosition_angle_calibration_is_available()) (void)ArmAngle_sensor_mode_management(e);
    if (WorkingPosition_height_calibration_is_available()) (void)ArmHeight_sensor_mode_management(e);
  }
  AutoFolding_RedirectMessageToBoomControl(block);
}

// Key 17 of mask 636: the settings page opens; a running headland sequence
// stops, the sequences are counted again and a selected sequence that the
// A/B rule refuses is flagged.
void settings_page_key() {
  AutoFolding_mode_management(kPageModeOpen, 0);
  AutoFolding_step_selected_management(INIT_MASK);
  AutoFolding_AFM_mask_management(INIT_MASK);
  force_stop_headland();
  AutoFolding_build_orderly_table();
  AutoFolding_compute_target_and_step_number();
  // The sequence list drawn whole.
  (void)DISP_ComposeBlockMessage(AUTO_FOLDING_SETTINGS_PAGE, 0, UI_BLOCK_METHOD_COMMAND, AutoFolding_available_sequence,
                                 AUTO_FOLDING_SEQ_LIST, uint8_t(~AutoFolding_available_sequence), 0xFF,
                                 AutoFolding_sequence_selected, 0xFF, 0xFF, 0xFF);
  if (!AutoFolding_is_hydraulic_config_ok(AutoFolding_sequence_selected)) (void)ALARM_SetAlarmRequestState(kAlarmAB, 1);
}

// Key 15 of mask 636: the arm-height calibration page opens and returns to 636.
void height_page_key() {
  AutoFolding_return_mask = kSettingsMask636;
  (void)ArmHeight_sensor_mode_management(INIT_MASK);
  ArmHeight_point_selection_management(INIT_MASK, 255);
  ArmHeight_sensor_selection_management(INIT_MASK);
  ArmHeight_point_type_management(INIT_MASK);
}

void softkey(uint8_t* block) {
  const _Iso_key_message k = reinterpret_cast<_app_message*>(block)->msg.Iso_key_message;
  const uint16_t mask = k.mask_Object_ID;
  const uint8_t key = k.key_code;
  if (in(kManualKeys, sizeof kManualKeys / sizeof kManualKeys[0], mask, key)) return manual_key(block, k);
  if (in(kPassedKeys, sizeof kPassedKeys / sizeof kPassedKeys[0], mask, key))
    return AutoFolding_RedirectMessageToBoomControl(block);
  if (AutoFolding_arm_page_key(block, mask, key, k.event)) return;
  if (AutoFolding_settings_key(block, mask, key, k.event)) return;
  if (mask == kWorkMask619 && key == kKeyWorkingPosition) return working_position_key(block, k.event);
  if ((mask == kScissorPage668 || mask == kRowPage669) && key == kKeyPageBack) {
    AutoFolding_mode_management(kPageModeOpen, 0);
    if (mask == kScissorPage668) return AutoFolding_RedirectMessageToScissor(block);
    return UI_RedirectMessageToRowTask(block);
  }
  if (mask == kWorkMask618 && key == kKeyNext) {
    if (k.event == kEventPressed) s_held_for_operator = false;
    if (k.event == kEventPressed && !AutoFolding_State)
      (void)AutoFolding_sequence_running_management(AUTO_FOLDING_SEQ_NEXT);
  } else if (mask == kWorkMask618 && key == kKeyStart) {
    if (k.event == kEventPressed) s_held_for_operator = false; // the operator's own key
    AutoFolding_Start_event_management(SK_EVENT, k.event);
  } else if (mask == kStaticMask681 && (key == kKeyStaticIn || key == kKeyStaticOut)) {
    static_key(key, k.event);
  } else if (mask == kSettingsMask662 && key >= kKeyRequestStatic && key <= kKeyRequestStart &&
             k.event == kEventPressed) {
    execute_request();
  } else if (mask == kSettingsMask636 && key == kKeySettingsPage) {
    settings_page_key();
  } else if (mask == kSettingsMask636 && key == kKeyHeightPage) {
    height_page_key();
  }
  release(block);
}

// An operator value (MSG_OPERATOR_VALUE) for the pages of this task: the
// arm calibration pages' entries, the settings page's entries and the
// spraying-condition threshold of the selected angle sensor.
void operator_value(uint8_t* block) {
  const Data_To_task& d = SPR_DataView(reinterpret_cast<_app_message*>(block));
  const uint16_t id = d.Data_ID;
  const uint32_t value = d.int_value;
  if ((id >= UI_IN_FOLDING_FIRST && id <= UI_IN_HEIGHT_LIST) ||
      (id >= UI_NV_FOLDING_VALUE && id <= UI_NV_FOLDING_CHOICE_3))
    return ArmCalibration_value(block, id, value);
  if ((id >= UI_IN_AFM_SEQUENCE_LIST && id <= UI_IN_FOLDING_LAST) ||
      (id >= UI_NV_FOLDING_FIRST && id <= UI_NV_FOLDING_LAST)) {
    AutoFolding_settings_value(id, value);
  } else if (id == kValueThreshold) {
    SprayingCondition_store_threshold_value(ArmAngle_get_sensor_selection(), uint16_t(value & 0xFFu));
    ArmAngle_point_type_management(INIT_MASK);
    SprayingCondition_init_folding_condition();
  }
  release(block);
}

void button(uint8_t* block) {
  uint16_t code;
  memcpy(&code, block + 4, 2);
  const uint32_t bit = code == 83u   ? AUTO_FOLD_OPT_HEADLAND_FOLD_EQUAL
                       : code == 84u ? AUTO_FOLD_OPT_HEADLAND_UNFOLD_EQUAL
                                     : 0u;
  if (AutoFolding_settings_button(code)) return release(block);
  if (bit) {
    const uint32_t o = options0() ^ bit;
    (void)DIAG_SaveDWord(
        reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&diag) + offsetof(_diag, AutoFolding_options)), o);
    const bool equal = (o & bit) != 0u;
    (void)LOG_AppendText("Auto-Folding : options %s right and left are %s", code == 83u ? "folding" : "unfolding",
                         equal ? "equal" : "different");
    (void)AutoFolding_sequence_management(AUTO_FOLDING_SEQ_OPTIONS_CHANGED, 0);
    (void)AutoFolding_sequence_running_management(AUTO_FOLDING_SEQ_INIT);
  }
  release(block);
}

void message() {
  uint8_t* block = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(UI_MAILBOX_AUTO_FOLDING, 0, K_NO_WAIT));
  if (!block) return;
  const _app_message* m = reinterpret_cast<const _app_message*>(block);
  if (m->msg_type != APPLICATION_MESSAGE) return release(block);
  if (m->app_opcode == SOFTKEY_EVENT) return softkey(block);
  if (m->app_opcode == BUTTON_EVENT) return button(block);
  if (m->app_opcode == MSG_OPERATOR_VALUE) return operator_value(block);
  release(block);
}

void startup() {
  ArmAngle_RightAngle_in_percent = ArmAngle_LeftAngle_in_percent = -100.0f;
  if (diag.AutoFolding_stored_last_sequence < SEQUENCE_INDEX_RIGHT_FOLDING ||
      diag.AutoFolding_stored_last_sequence > SEQUENCE_INDEX_HEADLAND_UNFOLDING) {
    diag.AutoFolding_stored_last_sequence = SEQUENCE_INDEX_RIGHT_FOLDING;
    (void)DIAG_SaveVariable(&diag.AutoFolding_stored_last_sequence, 1);
  }
  ArmAngle_manage_sensor(INIT_VALUE);
  ArmHeight_manage_sensor(INIT_VALUE);
  ArmRow_manage_sensor(INIT_VALUE);
  ArmScissor_manage_sensor(INIT_VALUE);
  ArmAngle_sensor_selection_management(INIT_VALUE);
  ArmHeight_sensor_selection_management(INIT_VALUE);
  ArmAngle_point_selection_management(INIT_VALUE, 0);
  ArmHeight_point_selection_management(INIT_VALUE, 0);
  ArmAngle_point_type_management(INIT_VALUE);
  ArmHeight_point_type_management(INIT_VALUE);
  (void)AutoFolding_sequence_management(AUTO_FOLDING_SEQ_INIT, 0);
  AutoFolding_mode_management(INIT_VALUE, 0);
  AutoFolding_AFM_mask_management(INIT_VALUE);
  AutoFolding_Start_event_management(INIT_VALUE, 0);
  AutoFolding_State_requested = AUTO_FOLDING_REQUEST_NONE;
  (void)AutoFolding_sequence_running_management(AUTO_FOLDING_SEQ_INIT);
  (void)AutoFolding_build_local(AUTO_FOLDING_BUILD_INIT, 0, 0);
  (void)AutoFolding_step_state_management(AUTO_FOLDING_BUILD_INIT);
  ArmHeight_AB_mode = ab_flag(offsetof(_diag, Height_management_options));
  ArmAngle_AB_mode = ab_flag(offsetof(_diag, Angle_management_options));
  ArmRow_AB_mode = ab_flag(offsetof(_diag, RowSpacing_options));
  ArmScissor_AB_mode = ab_flag(offsetof(_diag, ScissorSpacing_options));
  AutoFolding_max_speed_option = max_speed() > 0.0f ? 1u : 0u;
  AutoFolding_hold_counter = 0;
  AutoFolding_return_mask = 0xFFFF;
  ArmHeight_output_responsability = ArmAngle_output_responsability = ArmRow_output_responsability = AUTOFOLDING;
  if (HW_IsFunctionConfigured(UI_AUTO_FOLDING) != kNone) {
    Height_available_in_reg |= 0xFFu;
    Height_list_should_be_init = 1;
  }
  AutoFolding_Teldrix_option_HydIdx = HW_IsFunctionConfigured(UI_TELDRIX_OUT);
  AUTO_FOLDING_Status = K_Timer_Create(kTimer, 0, AUTO_FOLDING_Slot, CYCLIC_AUTO_FOLDING_EVENT);
  AUTO_FOLDING_Status = uint8_t(AUTO_FOLDING_Status | K_I_Cyclic_Common(kTimer, kPeriodMs, kPeriodMs, 3));
  AUTO_FOLDING_Status = uint8_t(
      AUTO_FOLDING_Status | K_Mbox_Event_Set(UI_MAILBOX_AUTO_FOLDING, AUTO_FOLDING_Slot, AUTO_FOLDING_MESSAGE_EVENT));
  (void)PROC_SignalUserEvent(1);
  Printf("\r\nAuto-folding task active %u ", unsigned(AUTO_FOLDING_Slot));
}

} // namespace

void Auto_FoldingTask(void) {
  startup();
  for (;;) {
    const uint16_t ev = K_Event_Wait(kWaitMask, 0, K_EVENT_CLEAR_MATCH);
    if (ev & CYCLIC_AUTO_FOLDING_EVENT) cycle();
    if (ev & AUTO_FOLDING_MESSAGE_EVENT) message();
    if (ev & AUTO_FOLDING_EVENT_FORCE_OFF) stop_from_outside();
  }
}

void AutoFolding_Start_event_management(uint8_t event, uint8_t value) {
  switch (event) {
  case INIT_VALUE:
    AutoFolding_Start_HydIdx = HW_IsInputFunctionConfigured(diag.AutoFolding_starting_event_input, 0);
    AutoFolding_Start_input_value = 0;
    AutoFolding_Start_input_value_old =
        AutoFolding_Start_HydIdx != kNone && !input_edge() && sk_required() ? 0u : 0xFFu;
    AutoFolding_Start_sk_value = sk_required() ? 0u : 1u;
    AutoFolding_Start_sk_value_old = 0xFF;
    break;
  case CYCLIC_EVENT: {
    const uint8_t before = AutoFolding_Start_input_value;
    if (AutoFolding_Start_HydIdx == kNone) {
      AutoFolding_Start_input_value = 1;
    } else if (!settings_open()) {
      const uint8_t level = HW_GetStaticState(diag.AutoFolding_starting_event_input) ? 1u : 0u;
      if (AutoFolding_Start_input_value_old != 0xFFu && level != AutoFolding_Start_input_value_old) {
        if (level) s_held_for_operator = false; // a new edge of the start input
        if (level)
          AutoFolding_Start_input_value = input_edge() ? uint8_t(!AutoFolding_Start_input_value) : 1u;
        else if (!input_edge())
          AutoFolding_Start_input_value = 0;
      }
      AutoFolding_Start_input_value_old = level;
    }
    if (before != AutoFolding_Start_input_value) reevaluate();
    break;
  }
  case SK_EVENT: {
    if (!sk_required() || settings_open()) break;
    const uint8_t before = AutoFolding_Start_sk_value;
    if (value == 0u) {
      if (!sk_edge()) AutoFolding_Start_sk_value = 0;
    } else if (value == kEventPressed) {
      if (AutoFolding_Start_sk_value_old != 1u)
        AutoFolding_Start_sk_value = 1;
      else if (sk_edge())
        AutoFolding_Start_sk_value = 0;
    }
    if (before != AutoFolding_Start_sk_value) {
      reevaluate();
      show_start_key();
    }
    AutoFolding_Start_sk_value_old = AutoFolding_Start_sk_value;
    break;
  }
  case AUTO_FOLDING_FORCE_OFF:
    if (input_edge()) AutoFolding_Start_input_value = 0;
    if (sk_required()) {
      AutoFolding_Start_sk_value = AutoFolding_Start_sk_value_old = 0;
      show_start_key();
    }
    (void)AutoFolding_management(AUTO_FOLDING_REQUEST_STOP);
    (void)AutoFolding_step_state_management(STOP_SEQUENCE);
    reevaluate();
    break;
  default:
    break;
  }
}

uint8_t AutoFolding_Start_event_static_management(uint8_t event, uint8_t value) {
  if ((event == AUTO_FOLDING_SEQ_STATIC_FOLD_IN || event == AUTO_FOLDING_SEQ_STATIC_FOLD_OUT) && value == 1u) {
    if (AutoFolding_State || !start_allowed(kStaticMaxSpeed, true)) return 0;
    return AutoFolding_management(event == AUTO_FOLDING_SEQ_STATIC_FOLD_IN ? AUTO_FOLDING_REQUEST_STATIC_IN
                                                                           : AUTO_FOLDING_REQUEST_STATIC_OUT);
  }
  if (event == AUTO_FOLDING_STATIC_STOP_FOLD_IN || event == AUTO_FOLDING_STATIC_STOP_FOLD_OUT) {
    (void)AutoFolding_management(event == AUTO_FOLDING_STATIC_STOP_FOLD_IN ? AUTO_FOLDING_REQUEST_STOP_STATIC_IN
                                                                           : AUTO_FOLDING_REQUEST_STOP_STATIC_OUT);
    (void)AutoFolding_step_state_management(STOP_SEQUENCE);
    (void)ALARM_SetAlarmRequestState(kAlarmSpeed, 0);
  }
  return 0;
}

// The state request is executed here at once, in this task, in the order
// the operator interface would pass its key back.
uint8_t AutoFolding_management(uint8_t request) {
  if (request == AutoFolding_State_requested) return 0;
  if (request == AUTO_FOLDING_REQUEST_STOP) {
    AutoFolding_State_requested = AUTO_FOLDING_REQUEST_NONE;
    set_state(0);
    return 1;
  }
  if (request == AUTO_FOLDING_REQUEST_STOP_STATIC_IN || request == AUTO_FOLDING_REQUEST_STOP_STATIC_OUT) {
    AutoFolding_State_static = 0;
    AutoFolding_State_requested = AUTO_FOLDING_REQUEST_NONE;
    tell_height_task();
    return 1;
  }
  AutoFolding_State_requested = request;
  execute_request();
  return 1;
}

namespace {
void execute_request() {
  const uint8_t request = AutoFolding_State_requested;
  AutoFolding_State_requested = AUTO_FOLDING_REQUEST_NONE;
  if (request == AUTO_FOLDING_REQUEST_START)
    set_state(1);
  else if (request == AUTO_FOLDING_REQUEST_STATIC_IN || request == AUTO_FOLDING_REQUEST_STATIC_OUT) {
    AutoFolding_State_static = 1;
    tell_height_task();
    ArmHeight_output_responsability = ArmAngle_output_responsability = ArmRow_output_responsability =
        ArmScissor_output_responsability = AUTOFOLDING;
  } else
    return;
  (void)AutoFolding_step_state_management(START_SEQUENCE);
}
} // namespace

void AutoFolding_RedirectMessageToBoomControl(uint8_t* block) {
  if (height_task())
    UI_RedirectMessageToDistanceControl(block);
  else if (ScissorPosition_regulation_is_available())
    UI_RedirectMessageToScissorTask(block);
  else if (RowSpacing_regulation_is_available())
    UI_RedirectMessageToRowTask(block);
  else
    (void)PROC_RedirectMessageToHardware(block);
}

void AutoFolding_RedirectMessageToScissor(uint8_t* block) {
  if (ScissorPosition_regulation_is_available())
    UI_RedirectMessageToScissorTask(block);
  else
    (void)PROC_RedirectMessageToHardware(block);
}

void UI_SetInnerFoldSides(uint8_t* block) {
  _Iso_key_message& k = reinterpret_cast<_app_message*>(block)->msg.Iso_key_message;
  struct Inner {
    uint16_t id;
    uint8_t left, right;
  };
  static const Inner kInner[] = {
      {UI_FLAP_IN_INNER, UI_FOLD_IN, UI_FOLD_IN}, {UI_FLAP_OUT_INNER, UI_FOLD_OUT, UI_FOLD_OUT},
      {UI_FLAP_IN_INNER_LEFT, UI_FOLD_IN, 0},     {UI_FLAP_OUT_INNER_LEFT, UI_FOLD_OUT, 0},
      {UI_FLAP_IN_INNER_RIGHT, 0, UI_FOLD_IN},    {UI_FLAP_OUT_INNER_RIGHT, 0, UI_FOLD_OUT},
  };
  for (const Inner& i : kInner)
    if (k.HydId == i.id) {
      k.key_state1 = i.left;
      k.key_state2 = i.right;
    }
}
