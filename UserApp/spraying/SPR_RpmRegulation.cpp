// Pump and fan speed regulation (SPR_RpmRegulation.h): the option and its
// settings corrected at start, the target from the selected preset, the
// speed from RPM_SPEED with its alarms 50 (deviation) and 51 (above the
// maximum), the ramped PWM step toward the target on RPM_REGULATION, the
// events that start, stop and select presets, the cleaning and filling
// follow-up, the operator's buttons, entries and display. A speed input
// without value (its I/O module lost or not there yet) is not a standing
// machine: the regulation holds its output where it is (it neither drives
// it up towards the target nor down; a start takes the minimum) and alarm
// 50 is raised at once while it regulates. Guard: the
// spraying task's calls run under resource 20; the process task's handlers
// take resource 20 around every change of the module's state or settings.
#include "SPR_RpmRegulation.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_VtServices.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Hooks.h"
#include "SPR_Tank.h"
#include "SprayingCondition_analog.h"
#include "SPR_Rotation.h"
#include "SPR_Task.h"
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"
#include "UI_MaskBlocks.h"
#include "UI_PoolNames.h"
#include "SPR_SettingLimits.h"
#include "UI_SoftkeyMasks.h"
#include "Units.h"
#include "cmx_checked_locks.h"

uint16_t RPMReg_input_channel_idx = 0xFFFFu, RPMReg_output_channel_idx = 0xFFFFu;
uint8_t RPMReg_option_bool, RPMReg_headland_option_bool, RPMReg_headland_activation_bool, RPMReg_cleaning_option_bool,
    RPMReg_cleaning_activation_bool, RPMReg_filling_option_bool, RPMReg_filling_activation_bool,
    RPMReg_manual_option_bool, RPMReg_manual_activation_bool;
uint8_t RPMReg_headland_preset_selected, RPMReg_cleaning_preset_selected, RPMReg_filling_preset_selected,
    RPMReg_manual_preset_selected, RPMReg_cleaning_preset_requested, RPMReg_spraying_headland;
uint8_t RPMReg_selected_preset = RPMREG_PRESET_NONE, RPMReg_selected_preset_old = RPMREG_PRESET_NONE;
uint8_t RPMReg_state = RPMREG_STOPPED, RPMReg_start_requested, RPMReg_stop_requested, RPMReg_regulation_on;
float RPMReg_current_target_f, RPMReg_speed_f, RPMReg_error, RPMReg_dead_zone, RPMReg_regulation_gain;
uint16_t RPMReg_PWM_rate, RPMReg_Min_PWM, RPMReg_Max_PWM;
uint16_t RPMReg_alarm_counter_max_speed, RPMReg_alarm_counter_deviation;
RPMReg_CleaningFunction RPMReg_Associated_Cleaning_Function_Table[4];
uint8_t RPMReg_Settings_Page_is_ready, RPMReg_Page_Index_Settings, RPMReg_Max_Page_Index_Settings;
uint8_t RPMReg_cleaning_or_filling_pump_option;

namespace {

constexpr uint16_t kNone = 0xFFFFu;
constexpr uint16_t RPM_SPEED = 629, RPM_REGULATION = 197; // hardware functions
bool s_speed_known = true;                                // RPM_SPEED had a value at the last measurement
// RPM_reg_options bits.
constexpr int32_t kPerMilleToPump = 10; // the output's per mille to the pump's PWM of the regulation's moves
constexpr uint16_t kPump = 0x01, kHeadlandAvailable = 0x02, kHeadlandOn = 0x04, kCleaningAvailable = 0x08,
                   kCleaningOn = 0x10, kFillingAvailable = 0x40, kFillingOn = 0x80, kManual = 0x100;
constexpr uint8_t kMaxSpeedAfter = 20; // checks above the maximum before alarm 51
constexpr uint8_t kRotationSubcategory = 34;
constexpr uint16_t kShownUnits = 26, kTargetUnits = 36;
// The operator's buttons and their indicators.
constexpr uint8_t kButtonHeadland = 76, kButtonCleaning = 77, kButtonFilling = 247;
constexpr uint16_t kHeadlandIndicator = UI_OBJ_RPM_HEADLAND_INDICATOR,
                   kCleaningIndicator = UI_OBJ_RPM_CLEANING_INDICATOR, kFillingIndicator = UI_OBJ_RPM_FILLING_INDICATOR;
// The preset highlights in the global block table (1, 2, headland, cleaning, filling, manual).
constexpr uint8_t kHighlight[6] = {84, 85, 86, 87, 88, 89};
// The start/stop and selection keys: mask 611 positions 1 (start/stop) and 2 (preset), 618 position 5 (manual).
constexpr uint16_t kKeyMask = UI_SKM_WORK_RATES, kManualKeyMask = UI_SKM_WORK_BOOM_SIDES;

uint8_t filling_state_old;
uint8_t key_state = RPMREG_STOPPED; // the start/stop key's look last drawn

void show(uint16_t object, bool shown) {
  if (shown)
    (void)VT_ShowObject(object);
  else
    (void)VT_HideObject(object);
}

struct Entry {
  uint16_t id;
  uint8_t units; // units variable
  uint16_t* field;
  const char* log;
};

uint16_t preset_of(uint8_t selected) {
  switch (selected) {
  case RPMREG_PRESET_1:
    return diag.RPM_reg_preset_1;
  case RPMREG_PRESET_2:
    return diag.RPM_reg_preset_2;
  case RPMREG_PRESET_HEADLAND:
    return diag.RPM_reg_preset_headland;
  case RPMREG_PRESET_CLEANING:
    return diag.RPM_reg_preset_cleaning;
  case RPMREG_PRESET_FILLING:
    return diag.RPM_reg_preset_filling;
  case RPMREG_PRESET_MANUAL:
    return diag.RPM_reg_preset_manual;
  default:
    return 0;
  }
}

bool stopped() { return RPMReg_stop_requested || RPMReg_state == RPMREG_STOPPED; }
bool running() { return RPMReg_start_requested || RPMReg_state == RPMREG_RUNNING; }

void request_start() {
  RPMReg_start_requested = 1;
  RPMReg_stop_requested = 0;
  RPMReg_toggle_state(RPMREG_RUNNING);
}
void request_stop() {
  RPMReg_stop_requested = 1;
  RPMReg_start_requested = 0;
  RPMReg_toggle_state(RPMREG_STOPPED);
}

void set_index(uint8_t index) {
  if (diag.RPM_reg_selected_preset_index == index) return;
  (void)DIAG_SaveByte(&diag.RPM_reg_selected_preset_index, index);
  RPMReg_toggle_sel_sk(index == 2 ? 1 : 2);
}

void save_word(uint16_t& field, uint16_t v) { (void)DIAG_SaveWord(&field, v); }
void save_byte(uint8_t& field, uint8_t v) { (void)DIAG_SaveByte(&field, v); }

// The speeds, by their entries' limits (SPR_SettingLimits.cpp): each value
// outside them is replaced, saved and told; the highest speed first (its
// own range), then the presets up to it (half of it taken).
struct Preset {
  uint16_t* field;
  uint16_t variable;
  const char* name;
};
void correct_speeds() {
  constexpr uint16_t kDefaultMaxSpeed = 1500; // rpm (not an object id)
  uint16_t max;
  memcpy(&max, &diag.RPM_MaxSpeed, sizeof max);
  if (!SPR_KeptAtStart(UI_NV_RPM_LAST, float(max), float(kDefaultMaxSpeed), "RPMReg Max Speed"))
    save_word(diag.RPM_MaxSpeed, max = kDefaultMaxSpeed);
  const Preset kPresets[] = {{&diag.RPM_reg_preset_1, UI_NV_RPM_FIRST, "RPMReg Preset 1"},
                             {&diag.RPM_reg_preset_2, UI_NV_RPM_PRESET_2, "RPMReg Preset 2"},
                             {&diag.RPM_reg_preset_headland, UI_NV_RPM_HEADLAND, "RPMReg Headland Preset"},
                             {&diag.RPM_reg_preset_cleaning, UI_NV_RPM_CLEANING, "RPMReg Cleaning Preset"},
                             {&diag.RPM_reg_preset_filling, UI_NV_RPM_LAST_2, "RPMReg Filling Preset"},
                             {&diag.RPM_reg_preset_manual, UI_NV_RPM_OTHER, "RPMReg Manual Preset"}};
  const uint16_t half = uint16_t(max / 2u);
  for (const Preset& p : kPresets) {
    uint16_t v;
    memcpy(&v, p.field, sizeof v);
    if (!SPR_KeptAtStart(p.variable, float(v), float(half), p.name)) (void)DIAG_SaveWord(p.field, half);
  }
}

// The settings brought into range (each corrected value saved).
void correct_settings() {
  correct_speeds();
  if (diag.RPM_reg_max_PWM < 30 || diag.RPM_reg_max_PWM > 100) save_byte(diag.RPM_reg_max_PWM, 70);
  if (diag.RPM_reg_min_PWM < 10 || diag.RPM_reg_min_PWM > diag.RPM_reg_max_PWM) save_byte(diag.RPM_reg_min_PWM, 30);
  if (diag.RPM_reg_sensor_definition == 0) save_word(diag.RPM_reg_sensor_definition, 1);
  if (diag.RPM_reg_no_regulation_zone < 10 || diag.RPM_reg_no_regulation_zone > 100)
    save_byte(diag.RPM_reg_no_regulation_zone, 20);
  if (diag.RPM_reg_ramp < 1 || diag.RPM_reg_ramp > 30) save_byte(diag.RPM_reg_ramp, 10);
  if (diag.RPM_reg_regulation_gain < 1 || diag.RPM_reg_regulation_gain > 30)
    save_byte(diag.RPM_reg_regulation_gain, 10);
  if (diag.RPM_reg_selected_preset_index != 1 && diag.RPM_reg_selected_preset_index != 2)
    save_byte(diag.RPM_reg_selected_preset_index, 1);
  if (diag.RPM_SetValAlarmDeviation > 100) save_byte(diag.RPM_SetValAlarmDeviation, 100);
}

void read_options() {
  const uint16_t o = diag.RPM_reg_options;
  RPMReg_headland_option_bool = (o & kHeadlandAvailable) ? 1 : 0;
  RPMReg_headland_activation_bool = (o & kHeadlandAvailable) && (o & kHeadlandOn) ? 1 : 0;
  RPMReg_cleaning_option_bool = (o & kCleaningAvailable) ? 1 : 0;
  RPMReg_cleaning_activation_bool = (o & kCleaningAvailable) && (o & kCleaningOn) ? 1 : 0;
  RPMReg_filling_option_bool = (o & kFillingAvailable) ? 1 : 0;
  RPMReg_filling_activation_bool = (o & kFillingAvailable) && (o & kFillingOn) ? 1 : 0;
  RPMReg_manual_option_bool = RPMReg_manual_activation_bool = (o & kManual) ? 1 : 0;
  RPMReg_cleaning_or_filling_pump_option = RPMReg_cleaning_option_bool || RPMReg_filling_option_bool ? 1 : 0;
}

bool pwm_port(uint16_t config_index) {
  if (config_index >= DIAG_FUNCTION_ROWS) return false;
  FunctionConfig row;
  memcpy(&row, &diag.FctTable[config_index], sizeof row);
  return ((row.PortDef1 | row.PortDef2 | row.PortDef3) & 0x200u) != 0;
}

void highlight(uint8_t selected) {
  static const uint8_t kPresets[6] = {RPMREG_PRESET_1,        RPMREG_PRESET_2,       RPMREG_PRESET_HEADLAND,
                                      RPMREG_PRESET_CLEANING, RPMREG_PRESET_FILLING, RPMREG_PRESET_MANUAL};
  for (uint8_t i = 0; i < 6; ++i) {
    uint8_t& b = GlobalMaskBlock_StateTable[kHighlight[i]];
    b = kPresets[i] == selected ? uint8_t(b | 0x10u) : uint8_t(b & 0x01u);
  }
}

} // namespace

// ---------------------------------------------------------------- start and target

void RPMReg_init(void) {
  RPMReg_Settings_Page_is_ready = 0;
  RPMReg_selected_preset = RPMReg_selected_preset_old = RPMREG_PRESET_NONE;
  RPMReg_start_requested = RPMReg_stop_requested = 0;
  RPMReg_state = key_state = RPMREG_STOPPED;
  RPMReg_alarm_counter_max_speed = RPMReg_alarm_counter_deviation = 0;
  RPMReg_PWM_rate = 0;
  RPMReg_regulation_on = 0;
  RPMReg_error = 0.0f;
  for (RPMReg_CleaningFunction& c : RPMReg_Associated_Cleaning_Function_Table) c = {kNone, kNone, 0};
  RPMReg_input_channel_idx = HW_IsFunctionConfigured(RPM_SPEED);
  RPMReg_output_channel_idx = HW_IsOutFunctionConfigured(RPM_REGULATION);
  const uint16_t cfg = HW_IsFunctionConfigured(RPM_REGULATION);
  RPMReg_option_bool = RPMReg_input_channel_idx != kNone && RPMReg_output_channel_idx != kNone && pwm_port(cfg);
  filling_state_old = 0;
  if (!RPMReg_option_bool) {
    RPMReg_headland_option_bool = RPMReg_headland_activation_bool = RPMReg_cleaning_option_bool =
        RPMReg_cleaning_activation_bool = RPMReg_filling_option_bool = RPMReg_filling_activation_bool =
            RPMReg_manual_option_bool = RPMReg_manual_activation_bool = 0;
    RPMReg_headland_preset_selected = RPMReg_cleaning_preset_selected = RPMReg_filling_preset_selected =
        RPMReg_manual_preset_selected = RPMReg_cleaning_preset_requested = RPMReg_spraying_headland = 0;
    RPMReg_Page_Index_Settings = RPMReg_Max_Page_Index_Settings = 0;
    RPMReg_Min_PWM = RPMReg_Max_PWM = 0;
    RPMReg_cleaning_or_filling_pump_option = 0;
    RPMReg_current_target_f = RPMReg_speed_f = 0.0f;
    return;
  }
  read_options();
  correct_settings();
  RPMReg_dead_zone = float(diag.RPM_reg_no_regulation_zone) / 10.0f;
  RPMReg_regulation_gain = float(diag.RPM_reg_regulation_gain) / 10.0f;
  RPMReg_Min_PWM = uint16_t(diag.RPM_reg_min_PWM * 10u);
  RPMReg_Max_PWM = uint16_t(diag.RPM_reg_max_PWM * 10u);
  RPMReg_Page_Index_Settings = 1;
  RPMReg_Max_Page_Index_Settings = 1;
  RPMReg_speed_f = 0.0f;
  RPMReg_define_target();
  if (RPMReg_cleaning_option_bool) {
    for (uint8_t i = 0; i < 4; ++i) {
      uint16_t f;
      memcpy(&f, &diag.RPM_reg_listed_cleaning_function[i], sizeof f);
      const uint16_t index = HW_IsOutFunctionConfigured(f);
      if (index != kNone) RPMReg_Associated_Cleaning_Function_Table[i] = {f, index, 0};
    }
  }
}

uint8_t RPMReg_option_value(void) { return RPMReg_option_bool ? 1 : 0; }
uint8_t RPMReg_is_pump_display_and_configured(void) {
  return RPMReg_option_bool && (diag.RPM_reg_options & kPump) ? 1 : 0;
}
uint8_t RPMReg_is_fan_display_and_configured(void) {
  return RPMReg_option_bool && !(diag.RPM_reg_options & kPump) ? 1 : 0;
}

void RPMReg_define_target(void) {
  uint8_t selected;
  if (RPMReg_manual_preset_selected)
    selected = RPMREG_PRESET_MANUAL;
  else if (RPMReg_filling_preset_selected)
    selected = RPMREG_PRESET_FILLING;
  else if (RPMReg_cleaning_preset_selected)
    selected = RPMREG_PRESET_CLEANING;
  else if (RPMReg_headland_preset_selected)
    selected = RPMREG_PRESET_HEADLAND;
  else if (diag.RPM_reg_selected_preset_index == 1 || diag.RPM_reg_selected_preset_index == 2)
    selected = diag.RPM_reg_selected_preset_index;
  else
    selected = RPMREG_PRESET_NONE;
  RPMReg_selected_preset = selected;
  RPMReg_current_target_f = float(preset_of(selected));
}

// ---------------------------------------------------------------- events

void RPMReg_management(uint8_t event) {
  if (!RPMReg_option_bool) return;
  switch (event) {
  case RPMREG_EV_TOGGLE:
    if (stopped())
      request_start();
    else if (running())
      request_stop();
    break;
  case RPMREG_EV_SWAP_PRESET: {
    const uint8_t index = diag.RPM_reg_selected_preset_index == 2 ? 1 : 2;
    (void)DIAG_SaveByte(&diag.RPM_reg_selected_preset_index, index);
    RPMReg_toggle_sel_sk(index == 2 ? 1 : 2);
    break;
  }
  case RPMREG_EV_HEADLAND:
    RPMReg_spraying_headland = RPMReg_spraying_headland ? 0 : 1;
    RPMReg_headland_preset_selected =
        RPMReg_headland_activation_bool ? uint8_t(RPMReg_headland_preset_selected ? 0 : 1) : 0;
    break;
  case RPMREG_EV_PUMP_ON:
    if (stopped()) request_start();
    break;
  case RPMREG_EV_PUMP_OFF:
    if (running()) request_stop();
    break;
  case RPMREG_EV_PRESET_1:
    set_index(1);
    break;
  case RPMREG_EV_PRESET_2:
    set_index(2);
    break;
  case RPMREG_EV_LEVEL_4:
    if (RPMReg_cleaning_activation_bool) RPMReg_cleaning_preset_selected = 1;
    break;
  case RPMREG_EV_LEVEL:
    RPMReg_cleaning_preset_selected = 0;
    break;
  case RPMREG_EV_FILLING:
    if (RPMReg_filling_activation_bool) RPMReg_filling_preset_selected = 1;
    break;
  case RPMREG_EV_FILLING_END:
    RPMReg_filling_preset_selected = 0;
    break;
  case RPMREG_EV_MANUAL:
    if (RPMReg_manual_activation_bool) RPMReg_manual_preset_selected = RPMReg_manual_preset_selected ? 0 : 1;
    break;
  default:
    return;
  }
  RPMReg_define_target();
}

void RPMReg_management_cyclic(void) {
  if (!RPMReg_option_bool) return;
  if (RPMReg_cleaning_activation_bool) {
    uint8_t requested = 0;
    for (RPMReg_CleaningFunction& c : RPMReg_Associated_Cleaning_Function_Table) {
      if (c.index == kNone) continue;
      if (c.active) requested = 1;
      if (!HW_IsOutFunctionActive(c.function)) c.active = 0;
    }
    if (requested != RPMReg_cleaning_preset_requested) {
      RPMReg_cleaning_preset_requested = requested;
      RPMReg_management(requested ? RPMREG_EV_LEVEL_4 : RPMREG_EV_LEVEL);
    }
  }
  if (RPMReg_filling_activation_bool) {
    const uint8_t f = filling_state;
    if (f != filling_state_old) {
      filling_state_old = f;
      RPMReg_management(f == 1 ? RPMREG_EV_FILLING : RPMREG_EV_FILLING_END);
    }
  }
}

void RPMReg_manage_cleaning_function(uint16_t temp_hydraulic_function) {
  if (!RPMReg_option_bool || !RPMReg_cleaning_activation_bool) return;
  ResourceGuard lock(SPR_RESOURCE); // called by the hardware layer's hook in the process task
  for (RPMReg_CleaningFunction& c : RPMReg_Associated_Cleaning_Function_Table)
    if (c.index != kNone && c.function == temp_hydraulic_function)
      c.active = HW_IsOutFunctionActive(temp_hydraulic_function) ? 1 : 0;
}

uint8_t RPMReg_get_preset_qmr_sel(void) {
  if (!RPMReg_option_bool) return 3;
  return diag.RPM_reg_selected_preset_index == 1 ? 0 : diag.RPM_reg_selected_preset_index == 2 ? 1 : 3;
}

uint8_t RPMReg_get_selected_preset_qmr_sel(void) {
  if (!RPMReg_option_bool) return 0x0F;
  switch (RPMReg_selected_preset) {
  case RPMREG_PRESET_1:
    return 0;
  case RPMREG_PRESET_2:
    return 1;
  case RPMREG_PRESET_HEADLAND:
    return 2;
  case RPMREG_PRESET_CLEANING:
    return 4;
  default:
    return 0x0F;
  }
}

// ---------------------------------------------------------------- measurement and control

void RPMReg_CalculateSpeed(void) {
  if (!RPMReg_option_bool) return;
  s_speed_known = HW_IsInputAvailable(RPM_SPEED) != 0u;
  const float f = HW_GetFrequency(RPM_SPEED);
  // The pulse constant is never 0 here (corrected at start); kept as a guard.
  const uint16_t ppr = diag.RPM_reg_sensor_definition ? diag.RPM_reg_sensor_definition : 1u;
  RPMReg_speed_f = f <= 0.1f ? 0.0f : f * 60.0f / float(ppr);
  // The front PTO output describes one shaft: the regulated machine's
  // speed goes there only while no fan speed sensor sends it.
  if ((diag.Fan_PTO_Config & 0x0Cu) && !ROT_FanSensorSendsFrontPTO())
    ROT_EmitFanSpeed_OnFrontPTO_Msg(RPMReg_speed_f, running() ? 1 : 0);
  // Alarm 51: above the maximum on the 21st consecutive check (kept as it
  // is while the speed is not known).
  if (s_speed_known && RPMReg_speed_f > float(diag.RPM_MaxSpeed)) {
    if (RPMReg_alarm_counter_max_speed >= kMaxSpeedAfter)
      (void)ALARM_SetAlarmRequestState(ALARM_RPM_MAX_SPEED, 1);
    else
      ++RPMReg_alarm_counter_max_speed;
  } else if (s_speed_known) {
    RPMReg_alarm_counter_max_speed = 0;
    (void)ALARM_SetAlarmRequestState(ALARM_RPM_MAX_SPEED, 0);
  }
  // Alarm 50: off the target while regulating (at once when the speed is
  // not known).
  if (RPMReg_regulation_on && (!s_speed_known || fabsf(RPMReg_error) > float(diag.RPM_SetValAlarmDeviation))) {
    if (!s_speed_known || RPMReg_alarm_counter_deviation >= 4u * diag.RPM_SetValAlarmDeviationCtrMax)
      (void)ALARM_SetAlarmRequestState(ALARM_RPM_DEVIATION, 1);
    else
      ++RPMReg_alarm_counter_deviation;
  } else {
    RPMReg_alarm_counter_deviation = 0;
    (void)ALARM_SetAlarmRequestState(ALARM_RPM_DEVIATION, 0);
  }
}

void RPMReg_regulation(void) {
  if (!RPMReg_option_bool) return;
  const int32_t s0 = int32_t(diag.RPM_reg_ramp) * 10 / 4;
  int32_t pwm = RPMReg_PWM_rate;
  bool stop = false;
  if (RPMReg_stop_requested) {
    RPMReg_regulation_on = 0;
    pwm = pwm > s0 ? pwm - s0 : 0;
    if (pwm < int32_t(RPMReg_Min_PWM)) {
      pwm = 0;
      RPMReg_stop_requested = 0;
      stop = true;
    }
  } else if (RPMReg_start_requested || RPMReg_state == RPMREG_RUNNING) {
    RPMReg_regulation_on = 1;
    RPMReg_state = RPMREG_RUNNING;
    RPMReg_start_requested = 0;
    const float target = RPMReg_current_target_f;
    if (s_speed_known) RPMReg_error = target > 0.1f ? (target - RPMReg_speed_f) * 100.0f / target : 0.0f;
    const float e = RPMReg_error;
    if (s_speed_known && fabsf(e) > RPMReg_dead_zone) {
      float s = e / 100.0f * float(s0) * RPMReg_regulation_gain;
      const float ramp = float(diag.RPM_reg_ramp);
      if (e < 0.0f) {
        if (s < -ramp) s = -ramp;
        s -= 0.5f;
        if (s > -1.0f) s = -1.0f;
      } else {
        if (s > ramp) s = ramp;
        s += 0.5f;
        if (s < 1.0f) s = 1.0f;
      }
      pwm = int32_t(float(pwm) + s);
    }
    if (pwm < int32_t(RPMReg_Min_PWM)) pwm = RPMReg_Min_PWM;
    if (pwm > int32_t(RPMReg_Max_PWM)) pwm = RPMReg_Max_PWM;
  } else {
    return;
  }
  if (RPMReg_state != RPMREG_RUNNING) return;
  if (stop) {
    (void)HW_SendFunctionAction(RPM_REGULATION, 0, 0, 0);
    RPMReg_state = RPMREG_STOPPED;
  } else {
    (void)HW_SendFunctionAction(RPM_REGULATION, 1, 0, 0);
  }
  // (the pump's speed moves the line as the regulating valve does: its
  // steps count as the regulation's moves, which the sensors' checks read)
  if (diag.RPM_reg_options & kPump) SPR_NotePumpStep(int32_t(RPMReg_PWM_rate) * kPerMilleToPump, pwm * kPerMilleToPump);
  (void)HW_SetPWMValue(RPM_REGULATION, uint16_t(pwm), 0);
  (void)HW_SignalOutputUpdateEvent();
  RPMReg_PWM_rate = uint16_t(pwm);
}

// ---------------------------------------------------------------- operator interface

void RPMReg_ProcessButton(uint8_t key, uint8_t) {
  if (!RPMReg_option_bool) return;
  uint16_t bit;
  uint8_t* activation;
  const char *on, *off;
  uint16_t indicator;
  if (key == kButtonHeadland) {
    bit = kHeadlandOn, activation = &RPMReg_headland_activation_bool, indicator = kHeadlandIndicator;
    on = "Activates headland rpm reg", off = "Deactivates headland rpm reg";
  } else if (key == kButtonCleaning) {
    bit = kCleaningOn, activation = &RPMReg_cleaning_activation_bool, indicator = kCleaningIndicator;
    on = "Activates cleaning rpm reg", off = "Deactivates cleaning rpm reg";
  } else if (key == kButtonFilling) {
    bit = kFillingOn, activation = &RPMReg_filling_activation_bool, indicator = kFillingIndicator;
    on = "Activates filling rpm reg", off = "Deactivates filling rpm reg";
  } else {
    return;
  }
  uint16_t options;
  {
    ResourceGuard lock(SPR_RESOURCE);
    *activation = *activation ? 0 : 1;
    options = uint16_t(*activation ? diag.RPM_reg_options | bit : diag.RPM_reg_options & ~bit);
    if (key == kButtonHeadland) RPMReg_headland_preset_selected = *activation && RPMReg_spraying_headland ? 1 : 0;
    RPMReg_cleaning_or_filling_pump_option = RPMReg_cleaning_option_bool || RPMReg_filling_option_bool ? 1 : 0;
  }
  (void)DIAG_SaveWord(&diag.RPM_reg_options, options);
  (void)LOG_AppendText("%s", *activation ? on : off);
  (void)(*activation ? VT_ShowObject(indicator) : VT_HideObject(indicator));
  ResourceGuard lock(SPR_RESOURCE);
  RPMReg_define_target();
}

void RPMReg_rcv_value(uint32_t p_Value, uint16_t p_Value_ID) {
  if (p_Value_ID == UI_NV_RPM_RAMP || p_Value_ID == UI_NV_RPM_GAIN) {
    if (p_Value < 1 || p_Value > 30) {
      (void)VT_ChangeNumericValue(p_Value_ID,
                                  p_Value_ID == UI_NV_RPM_RAMP ? diag.RPM_reg_ramp : diag.RPM_reg_regulation_gain);
      return;
    }
    {
      ResourceGuard lock(SPR_RESOURCE);
      if (p_Value_ID == UI_NV_RPM_GAIN) RPMReg_regulation_gain = float(p_Value) / 10.0f;
    }
    (void)DIAG_SaveByte(p_Value_ID == UI_NV_RPM_RAMP ? &diag.RPM_reg_ramp : &diag.RPM_reg_regulation_gain,
                        uint8_t(p_Value));
    return;
  }
  static const Entry kEntries[] = {
      {UI_NV_RPM_FIRST, 82, &diag.RPM_reg_preset_1, "RPMReg Preset 1= %s"},
      {UI_NV_RPM_PRESET_2, 83, &diag.RPM_reg_preset_2, "RPMReg Preset 2= %s"},
      {UI_NV_RPM_HEADLAND, 84, &diag.RPM_reg_preset_headland, "RPMReg Headland Preset= %s"},
      {UI_NV_RPM_CLEANING, 85, &diag.RPM_reg_preset_cleaning, "RPMReg Cleaning Preset= %s"},
      {UI_NV_RPM_LAST_2, 80, &diag.RPM_reg_preset_filling, "RPMReg Filling Preset= %s"},
      {UI_NV_RPM_OTHER, 81, &diag.RPM_reg_preset_manual, "RPMReg Manual Preset= %s"},
      {UI_NV_RPM_LAST, 86, &diag.RPM_MaxSpeed, "RPMReg Max Speed= %s"},
  };
  for (const Entry& e : kEntries) {
    if (e.id != p_Value_ID) continue;
    uint16_t old;
    memcpy(&old, e.field, sizeof old);
    float v = float(old);
    // (the units engine refuses, and tells, a value outside the limits the
    // start keeps: the presets up to the highest speed, which stays above them)
    const bool converted = unitsGetNumericValue(e.units, &v, p_Value) != 0;
    float low = 0.0f, high = 0.0f;
    if (!converted || !SPR_SettingLimitsOf(e.id, &low, &high) || !(v >= low && v <= high)) {
      unitsChangeNumericValue(e.units, float(old));
      return;
    }
    const uint16_t w = uint16_t(lroundf(v));
    (void)DIAG_SaveWord(e.field, w);
    (void)LOG_AppendText(e.log, FloatToString(float(w)));
    if (e.id != UI_NV_RPM_LAST) {
      ResourceGuard lock(SPR_RESOURCE);
      RPMReg_define_target();
    }
    return;
  }
}

void RPMReg_display_update(void) {
  if (!RPMReg_option_bool) return;
  float shown = RPMReg_regulation_on && fabsf(RPMReg_error) < 4.0f ? RPMReg_current_target_f : RPMReg_speed_f;
  if (diag.UnitSubcatDgnTable[kRotationSubcategory].unit2 == UNIT_MIN)
    shown = float(uint32_t((RPMReg_speed_f + 5.0f) / 10.0f) * 10u);
  unitsChangeNumericValue(kShownUnits, shown);
  unitsChangeNumericValue(kTargetUnits, RPMReg_current_target_f);
  if (RPMReg_selected_preset != RPMReg_selected_preset_old) {
    RPMReg_selected_preset_old = RPMReg_selected_preset;
    highlight(RPMReg_selected_preset);
  }
}

// The settings page (14040) shows its nine settings on one page, their
// values written by the page's stored entries (UI_StoredEntries.cpp); its
// title names the machine regulated.
void RPMReg_Manage_SettingsParametersDisplay(uint8_t page) {
  if (!RPMReg_option_bool) return;
  if (page == 0) {
    RPMReg_Settings_Page_is_ready = 1;
    return;
  }
  static const char kPump[] = "Pump speed control", kFan[] = "Fan speed control";
  const bool pump = RPMReg_is_pump_display_and_configured() != 0u;
  (void)VT_ChangeStringValue(UI_TXT_RPM_SETTINGS_TITLE, pump ? kPump : kFan,
                             uint16_t(pump ? sizeof kPump - 1u : sizeof kFan - 1u));
}

void RPMReg_init_dpy(void) { RPMReg_selected_preset_old = RPMREG_PRESET_NONE; }

void RPMReg_init_sk(void) {
  if (!RPMReg_option_bool) return;
  const uint8_t look = RPMReg_is_pump_display_and_configured() ? 2 : 1;
  SPR_OperatorKeys().key_active(kKeyMask, 1, look, 1);
  SPR_OperatorKeys().key_active(kKeyMask, 2, look, 1);
  if (RPMReg_manual_option_bool) SPR_OperatorKeys().key_active(kManualKeyMask, 5, look, 1);
  RPMReg_toggle_state(key_state); // a new pool draws the state the regulation is in
  RPMReg_toggle_sel_sk(diag.RPM_reg_selected_preset_index == 2 ? 1 : 2);
}

// The start/stop key's look: running (1) or stopped (2), in both its fan
// and its pump variant (the variant shown is the one RPMReg_init_sk chose).
void RPMReg_toggle_state(uint8_t state) {
  key_state = state;
  const bool running = state == RPMREG_RUNNING;
  show(UI_LOOK_RPM_FAN_RUNNING, running);
  show(UI_LOOK_RPM_PUMP_RUNNING, running);
  show(UI_LOOK_RPM_FAN_STOPPED, !running);
  show(UI_LOOK_RPM_PUMP_STOPPED, !running);
}

// The preset key's look: 1 draws preset 2 chosen, 2 preset 1.
void RPMReg_toggle_sel_sk(uint8_t sk_state) {
  const bool second = sk_state == 1u;
  show(UI_LOOK_RPM_FAN_PRESET_2, second);
  show(UI_LOOK_RPM_PUMP_PRESET_2, second);
  show(UI_LOOK_RPM_FAN_PRESET_1, !second);
  show(UI_LOOK_RPM_PUMP_PRESET_1, !second);
}
