// Numeric value entry (UI_VTChange.h): the entries are rows of the tables
// at the end (forwarded to a task, plain settings, speeds, and the entries
// with a function of their own), by the pool symbols of their inputs and
// number variables. Rules of every entry: a number input
// is converted through its units row first (a refused value stores nothing,
// logs nothing, and the field shows the stored value again); a locked parameter group stores nothing,
// shows the stored value again and raises alarm 41; a stored setting is
// saved at once and logged. The wheel index is a stored byte: only 0..3
// (no wheel, wheels 1..3) is ever used as an index. Context: the process
// task; resource 20 guards what the spraying task reads in its cycle and is
// never held across a send.
#include "UI_VTChange.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_VtServices.h"
#include "ECU_Definition.h"
#include "QMRIII_I.h"
#include "SPR_FaceValues.h"
#include "SPR_Messages.h"
#include "SPR_Sections.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_WorkMode.h"
#include "UI_Display.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "SPR_ValveDrive.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_Process.h"
#include "SPR_SettingLimits.h"
#include "UI_SoftkeyReallocation.h"
#include "UI_StoredEntries.h"
#include "UI_VTChangeDeps.h"
#include "UI_VTChangeRules.h"
#include "UI_VTEvent.h"
#include "Units.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "UI_None.h"

namespace {
constexpr uint8_t kWheels = 3;
} // namespace

namespace vtentry {

void save_float(void* field, float v, bool locked) {
  if (locked) {
    ResourceGuard lock(SPR_RESOURCE);
    memcpy(field, &v, sizeof v);
  } else {
    memcpy(field, &v, sizeof v);
  }
  (void)DIAG_SaveVariable(field, sizeof v);
}

void log_float(const char* format, float v) { (void)LOG_AppendText(format, FloatToString(v)); }

bool convert(uint16_t id, uint32_t raw, float* out) {
  const uint8_t row = unitsRowOfVariable(id);
  return row != UI_NONE && unitsGetNumericValue(row, out, raw) != 0;
}

void show_again(uint16_t id, float stored) {
  const uint8_t row = unitsRowOfVariable(id);
  if (row != UI_NONE) unitsChangeNumericValue(row, stored);
}

bool take(uint16_t id, uint32_t raw, float* out, float stored) {
  if (convert(id, raw, out)) return true;
  show_again(id, stored);
  return false;
}
float stored_float(const void* field) {
  float v;
  memcpy(&v, field, sizeof v);
  return v;
}

bool protected_group(uint16_t mask, uint16_t id, float stored) {
  if (!Is_InputParameters_Protected(mask)) return false;
  show_again(id, stored);
  (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD_FOR_VALUE, 1);
  return true;
}

void section_message(uint8_t opcode, uint8_t byte_arg, uint16_t word_arg) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.app_opcode = opcode;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  b->data[4] = byte_arg;
  b->data[6] = uint8_t(word_arg);
  b->data[7] = uint8_t(word_arg >> 8);
  if (K_I_Mesg_Send_Common(SPR_MAILBOX, 0, b, 0) != K_OK) k_mem_fb_release_s(&MSG_POOL, b);
}

bool option_bit(uint8_t& byte, uint8_t bit, bool on) {
  const uint8_t now = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
  if (now == byte) return false;
  byte = now;
  (void)DIAG_SaveVariable(&byte, 1);
  (void)ALARM_SetAlarmRequestState(kAlarmRestart, 1);
  return true;
}

} // namespace vtentry

namespace {

using namespace vtentry;

// The operator-value message (opcode 0x47) to a task's mailbox.
void forward(uint8_t mailbox, uint16_t id, uint32_t value) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.app_opcode = MSG_OPERATOR_VALUE;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  b->data[4] = uint8_t(id);
  b->data[5] = uint8_t(id >> 8);
  for (int i = 0; i < 4; ++i) b->data[6 + i] = uint8_t(value >> (8 * i));
  if (K_I_Mesg_Send_Common(mailbox, 0, b, 0) != K_OK) k_mem_fb_release_s(&MSG_POOL, b);
}
uint32_t float_bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}
void forward_converted(uint8_t mailbox, uint16_t id, uint32_t raw) {
  float v;
  if (convert(id, raw, &v)) forward(mailbox, id, float_bits(v));
}

// A plain float setting: converted, stored, saved, logged.
void plain(uint16_t id, uint32_t raw, void* field, bool locked, const char* log) {
  float v;
  if (!take(id, raw, &v, stored_float(field))) return;
  save_float(field, v, locked);
  if (log) log_float(log, v);
}

void speed_at_least(uint16_t id, uint32_t raw, void* field, const char* log) {
  float v;
  if (!take(id, raw, &v, stored_float(field))) return;
  if (v < 0.1f) v = 0.0f;
  save_float(field, v, false);
  log_float(log, v);
}

// ---- entries with more than a store
void pulses_per_100m(uint16_t, uint32_t raw) {
  if (SpeedIdx == 0xFFFF) return;
  float v;
  const bool converted = convert(UI_NV_PULSES_100M, raw, &v); // a locked group refuses even a bad value with alarm 41
  if (protected_group(1, UI_NV_PULSES_100M, diag.impulse_100m_f)) return;
  if (!converted) {
    show_again(UI_NV_PULSES_100M, diag.impulse_100m_f);
    return;
  }
  const uint8_t wheel = diag.Wheel_Index;
  if (wheel > kWheels) return; // a stored index beyond the three wheels is never used
  {
    ResourceGuard lock(SPR_RESOURCE);
    diag.impulse_100m_f = v;
    if (wheel) diag.stored_wheels_cal_f[wheel - 1] = v;
  }
  if (wheel) {
    (void)DIAG_SaveVariable(&diag.stored_wheels_cal_f[wheel - 1], 4);
    (void)LOG_AppendText("Set wheel(%u) pulses/100m = %s", wheel, FloatToString(v));
  } else {
    (void)DIAG_SaveVariable(&diag.impulse_100m_f, 4);
    log_float("Set pulses/100m = %s", v);
  }
}

void track_width(uint16_t, uint32_t raw) {
  float v;
  const bool converted = convert(UI_NV_TRACK_WIDTH, raw, &v);
  const uint8_t wheel = diag.Wheel_Index;
  if (wheel > kWheels) return;
  const uint8_t k = wheel ? uint8_t(wheel - 1) : 0;
  if (protected_group(8, UI_NV_TRACK_WIDTH, diag.stored_track_width_f[k] * 100.0f)) return;
  if (!converted) {
    show_again(UI_NV_TRACK_WIDTH, diag.stored_track_width_f[k] * 100.0f);
    return;
  }
  save_float(&diag.stored_track_width_f[k], v / 100.0f, false);
  if (wheel)
    (void)LOG_AppendText("Set track(%u) width = %s", wheel, FloatToString(v / 100.0f));
  else
    log_float("Set track width = %s", v / 100.0f);
}

// Wheel choice (list 0..2): the wheel's calibration becomes the active one.
void wheel_choice(uint16_t, uint32_t raw) {
  if (Is_InputParameters_Protected(2)) {
    (void)VT_ChangeNumericValue(UI_IN_WHEEL, diag.Wheel_Index ? uint32_t(diag.Wheel_Index - 1u) : 0u);
    (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD_FOR_VALUE, 1);
    return;
  }
  if (raw >= kWheels) {
    (void)VT_ChangeNumericValue(UI_IN_WHEEL, diag.Wheel_Index ? uint32_t(diag.Wheel_Index - 1u) : 0u);
    return;
  }
  const uint8_t wheel = uint8_t(raw + 1u);
  {
    ResourceGuard lock(SPR_RESOURCE);
    diag.Wheel_Index = wheel;
    diag.impulse_100m_f = diag.stored_wheels_cal_f[wheel - 1];
  }
  (void)DIAG_SaveVariable(&diag.Wheel_Index, 1);
  (void)LOG_AppendText("Select Wheel(%u) calib = %s", wheel, FloatToString(diag.impulse_100m_f));
}

void max_pressure(uint16_t, uint32_t raw) {
  float v;
  if (!convert(UI_NV_MAX_PRESSURE, raw, &v)) return;
  if ((diag.Pressure_Config & 0x40u) && v < diag.min_pressure_f + 2.0f) {
    v = diag.min_pressure_f + 2.0f;
    show_again(UI_NV_MAX_PRESSURE, v);
  }
  save_float(&diag.max_pressure_f, v, true);
  log_float("Max pressure = %s", v);
}

void min_pressure(uint16_t, uint32_t raw) {
  float v;
  if (!convert(UI_NV_MIN_PRESSURE, raw, &v)) return;
  save_float(&diag.min_pressure_f, v, true);
  log_float("Min pressure = %s", v);
  if ((diag.Pressure_Config & 0x40u) && diag.max_pressure_f < v + 2.0f) {
    save_float(&diag.max_pressure_f, v + 2.0f, true);
    show_again(UI_NV_MAX_PRESSURE, diag.max_pressure_f);
    log_float("Max pressure = %s", diag.max_pressure_f);
  }
}

void water_pressure_scale(uint16_t, uint32_t raw) {
  float v;
  if (!convert(UI_NV_PRESSURE_SCALE, raw, &v)) return;
  save_float(&diag.WaterPressure_Scale_Step_2, v, false);
  if (v > 0.1f && float(diag.WaterPressure_Measure_Step_2) > float(diag.Water_Null_Pressure_measure_w))
    WaterPressure_Scale_Factor =
        (float(diag.WaterPressure_Measure_Step_2) - float(diag.Water_Null_Pressure_measure_w)) / v;
  else
    WaterPressure_Scale_Factor = 382.0f;
  log_float("Pressure cal. max point = %s", v);
}

// A tank's capacity; with the integrated gauge not above what its record
// reads (its capacity): a filling stops at the capacity as far as the
// gauge reads it, and a larger one would never be reached (the valve left
// open over a full tank). The value shown again says so.
void tank_max(uint16_t id, uint32_t raw) {
  const int t = id == UI_NV_TANK1_MAX ? 0 : 1;
  void* field = t == 0 ? static_cast<void*>(&diag.tank_contents_max_f) : &diag._2nd_Tank_contents_max_f;
  float v;
  if (!convert(id, raw, &v)) return;
  if (raw == 0) { // a tank holds something: kept as it is, and told
    SPR_EntryRefused(id, 0.0f);
    show_again(id, stored_float(field));
    return;
  }
  bool clamped, lowered;
  {
    ResourceGuard lock(SPR_RESOURCE);
    const float gauge = Brim_Lock_III_Integrated ? Brim_Lock_volume_f[t].Brimlock_MaxVolume_f : 0.0f;
    clamped = gauge > 0.0f && v > gauge;
    if (clamped) v = gauge;
    memcpy(field, &v, sizeof v);
    tank_contents_max_table_f[t] = v;
    tank_contents_max_table_f[2] = tank_contents_max_table_f[0] + tank_contents_max_table_f[1];
    tank_contents_set_table_f[t] = v;
    // The contents a smaller tank holds: no more than it takes (the
    // gauge's "not known" stays).
    float& held = bins_content_table_f[t];
    lowered = held > v && held != BRIMLOCK_INVALID_VOLUME;
    if (lowered) held = v;
    if (lowered && t == 0) bin_contents_getint_f = v, memcpy(&diag.bin_contents_f, &v, sizeof v);
  }
  (void)DIAG_SaveVariable(field, sizeof v);
  if (clamped) show_again(id, v);
  if (lowered && t == 0) show_again(UI_NV_TANK_CONTENTS, v);
  if (t == (Selected_Tank_to_Fill == 1u ? 1 : 0)) show_again(UI_NV_TANK_FILL_TARGET, v); // the new fill target
  log_float(t == 0 ? "Tank 1 contents max = %s" : "Tank 2 contents max = %s", v);
  if (t == 0 && WaterMgt_PartnerId != UI_NONE && ADRMG_IsPartnerConnected(WaterMgt_PartnerId))
    emit_MachineParameter_on_the_bus();
}

void pump_set_point(uint16_t, uint32_t raw) {
  float v;
  if (!convert(UI_NV_PUMP_SET_POINT, raw, &v)) return;
  if (v > float(diag.max_pump_revolutions)) v = float(diag.max_pump_revolutions);
  save_float(&diag.RPM_SetPoint_pump_f, v, false);
  log_float("Pump setup = %s", v);
}

void working_width(uint16_t, uint32_t raw) {
  float v;
  const bool converted = convert(UI_NV_WORKING_WIDTH, raw, &v);
  if (protected_group(0x101, UI_NV_WORKING_WIDTH, diag.working_width_f)) return;
  // A width of 0 is refused too: no section could spray.
  if (!converted || v <= 0.0f) {
    show_again(UI_NV_WORKING_WIDTH, diag.working_width_f);
    return;
  }
  save_float(&diag.working_width_f, v, true);
  Compute_Y_boom_offset_b = 1;
  SPR_SignalEvent(NEW_WORKING_WIDTH);
  section_message(DUESEN_TEILBREITEN, 0, anz_teilbreiten_total_b);
  log_float("Working width = %s", v);
}

// Geometry offsets: the record holds one boom, printed as boom 1.
constexpr unsigned kBoomNumber = 1;
void geometry(uint16_t id, uint32_t raw) {
  float v;
  if (!convert(id, raw, &v)) return;
  const char* text = FloatToString(v);
  switch (id) {
  case UI_NV_BOOM_X_OFFSET:
    save_float(&diag.Booms_XOffset_f, v, true);
    reset_required_by_new_geometry_param = 1;
    (void)LOG_AppendText("Boom(%u) X offset = %s", kBoomNumber, text);
    break;
  case UI_NV_CONNECTOR_X_OFFSET:
    save_float(&diag.Connector_1_XOffset_f, v, true);
    reset_required_by_new_geometry_param = 1;
    (void)LOG_AppendText("connector nr 1, X offset = %s", text);
    break;
  case UI_NV_BOOM_Y_OFFSET:
    save_float(&diag.Booms_MostRightYOffset_f, v, true);
    Compute_Y_boom_offset_b = 0;
    SPR_SignalEvent(NEW_WORKING_WIDTH);
    (void)LOG_AppendText("Boom(%u) Y offset = %s", kBoomNumber, text);
    break;
  case UI_NV_SECTION_X_OFFSET: {
    const uint8_t s = section_under_geometry_setting;
    if (s >= sizeof diag.Section_XOffset_Booms_f / sizeof diag.Section_XOffset_Booms_f[0]) return;
    save_float(&diag.Section_XOffset_Booms_f[s], v, true);
    reset_required_by_new_geometry_param = 1;
    (void)LOG_AppendText("Boom(%u),section(%u) X offset = %s", kBoomNumber, unsigned(s), text);
    break;
  }
  default:
    break;
  }
}

void headland_time(uint16_t id, uint32_t raw) {
  if (raw < 5 || raw > 99) {
    (void)VT_ChangeNumericValue(id, diag.Headland_RegValve_CtrlTime);
    return;
  }
  diag.Headland_RegValve_CtrlTime = uint8_t(raw);
  (void)DIAG_SaveVariable(&diag.Headland_RegValve_CtrlTime, 1);
  (void)LOG_AppendText("Time to reopen the Reg Valve = %s s", FloatToString(float(raw) / 10.0f));
}

void pump_level_spraying_off(uint16_t, uint32_t raw) {
  if (raw >= 100) return;
  {
    ResourceGuard lock(SPR_RESOURCE);
    diag.Pump_PWM_Level_SprayingOff = uint8_t(raw);
  }
  (void)DIAG_SaveVariable(&diag.Pump_PWM_Level_SprayingOff, 1);
  (void)LOG_AppendText("Prop Pump level when spraying off= %u", unsigned(raw));
  const uint8_t prop = diag.enable_prop_pump_control;
  Printf("\r\n Prop reg, ");
  if ((prop & 0x3Fu) == 0) {
    SprayingPump_PWMSetValue = uint16_t(diag.Default_SprayingPump_PWM_start * SPR_PWM_STEPS_PER_PERCENT);
    set_Pump_PWM_Level_SprayingOff = 0;
    Printf("\r\n user defined PWM value is not active, ");
    Printf("\r\n then static pump level = %u", diag.Default_SprayingPump_PWM_start);
  } else {
    SprayingPump_PWMSetValue = uint16_t(diag.SprayingPump_PWM_Start * SPR_PWM_STEPS_PER_PERCENT);
    if (prop & 0x40u) {
      Printf("with user setting for PWM when spraying off;");
      if (diag.Pump_PWM_Level_SprayingOff == 0) {
        set_Pump_PWM_Level_SprayingOff = 0;
      } else {
        if (controlling_bool == 0)
          SprayingPump_PWMSetValue = uint16_t(diag.Pump_PWM_Level_SprayingOff * SPR_PWM_STEPS_PER_PERCENT);
        set_Pump_PWM_Level_SprayingOff = 1;
      }
    } else {
      set_Pump_PWM_Level_SprayingOff = 0;
    }
    if (set_Pump_PWM_Level_SprayingOff)
      Printf("\r\n user defined PWM value is active = %u", diag.Pump_PWM_Level_SprayingOff);
    else {
      Printf("\r\n user defined PWM value is not active, ");
      Printf("\r\n then dynamic pump level when spraying off, start = %u", diag.SprayingPump_PWM_Start);
    }
  }
  set_Reg_PWM();
}

// The pump's performance in tenths, up to its input's 999.9; above, the
// field shows the stored value again.
constexpr uint32_t kPumpPerformanceMax = 9999;
void pump_performance(uint16_t, uint32_t raw) {
  const bool prop = ProportionnalSprayingPump && (diag.enable_prop_pump_control & 0x3Fu);
  if (raw > kPumpPerformanceMax) {
    const float stored = prop ? diag.max_prop_pump_performance_f : diag.max_pump_performance_f;
    (void)VT_ChangeNumericValue(UI_NV_PUMP_PERFORMANCE,
                                stored >= 0.0f && stored <= 999.9f ? uint32_t(stored * 10.0f + 0.5f) : 0u);
    return;
  }
  const float v = float(raw) / 10.0f;
  if (prop) {
    save_float(&diag.max_prop_pump_performance_f, v, false);
    log_float("Spraying Reg factor (for pwm)= %s", v);
  } else {
    save_float(&diag.max_pump_performance_f, v, false);
    log_float("Spraying Reg factor = %s", v);
  }
}

bool in(uint16_t id, uint16_t lo, uint16_t hi) { return id >= lo && id <= hi; }

// ---- machine and ISOBUS configuration: option bits that take effect at
// the next start (alarm 22); nothing happens when the value is the stored one.

// Sets or clears `bit` of an option byte of the record; true when it changed
// (then saved and the restart alarm raised).
void iso_option(uint8_t bit, bool on, uint8_t& runtime, uint8_t runtime_value, const char* line) {
  if (!option_bit(diag.FixedCfg.Iso_Options, bit, on)) return;
  runtime = runtime_value;
  (void)LOG_AppendText("%s", line);
  (void)LOG_AppendText("ISO options = %u", unsigned(diag.FixedCfg.Iso_Options));
}

// 1927 reversed speed, 1942 forward speed: mode 0..2, bit 7 once configured.
void speed_source(uint16_t id, uint32_t raw) {
  uint8_t& mode = id == UI_IN_REVERSED_SPEED_SOURCE ? diag.ReversedSpeedMode : diag.ForwardSpeedMode;
  if (Is_InputParameters_Protected(4)) {
    (void)VT_ChangeNumericValue(id, mode & 0x7Fu);
    (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD_FOR_VALUE, 1);
    return;
  }
  if (raw >= 3) return;
  const uint8_t m = uint8_t(raw);
  {
    ResourceGuard lock(SPR_RESOURCE);
    mode = uint8_t(m | 0x80u);
    if (id == UI_IN_REVERSED_SPEED_SOURCE) {
      ReversedSpeed_SensorActivated = m == 2;
      ReversedSpeed_OnCAN = m == 1;
    } else {
      SpeedSource_SensorActivated = m == 0;
      SpeedSource_OnCAN = m == 1;
      SpeedSource_AutoPrioOnCAN = m == 2;
    }
  }
  (void)DIAG_SaveVariable(&mode, 1);
  (void)LOG_AppendText(id == UI_IN_REVERSED_SPEED_SOURCE ? "Reversed speed mode = %u" : "Speed source mode = %u",
                       unsigned(m));
}

void section_mode(uint16_t, uint32_t raw) {
  if (option_bit(diag.SectionMode, 0x20, raw & 1u))
    (void)LOG_AppendText("Section mode = %u", unsigned(diag.SectionMode));
}

void filling_mode(uint16_t, uint32_t raw) {
  if (option_bit(diag.container_state_b, 0x80, uint8_t(raw) == 0))
    (void)LOG_AppendText("Filling mode = %u", unsigned(diag.container_state_b));
}

void cws_mode(uint16_t, uint32_t raw) {
  const bool off = uint8_t(raw) == 0;
  iso_option(0x04, off, CWS_Mode, off ? 0 : 1, off ? "Deactivate CWS" : "Activate CWS");
}

void work_state_ddi(uint16_t, uint32_t raw) {
  iso_option(0x08, raw & 1u, New_Work_State_DDI, uint8_t(raw & 1u), (raw & 1u) ? "new SC DDIs" : "old SC DDIs");
}

void nozzles_as_units(uint16_t, uint32_t raw) {
  iso_option(0x40, raw & 1u, DDOP_with_nozzles_as_unit, uint8_t(raw & 1u),
             (raw & 1u) ? "nozzle as 'Unit' DET " : "nozzle as 'Section' DET ");
}

void rate_unit(uint16_t, uint32_t raw) {
  const uint8_t unit = uint8_t(raw & 1u);
  if (unit == diag.Rate_Unit) return;
  diag.Rate_Unit = unit;
  (void)DIAG_SaveVariable(&diag.Rate_Unit, 1);
  (void)VT_HideObject(unit ? UI_OBJ_RATE_UNIT_VOLUME : UI_OBJ_RATE_UNIT_MASS);
  (void)VT_ShowObject(unit ? UI_OBJ_RATE_UNIT_MASS : UI_OBJ_RATE_UNIT_VOLUME);
  (void)LOG_AppendText("Rate Unit = %u", unsigned(unit));
}

void first_side(uint16_t, uint32_t raw) {
  if (raw > 1) return;
  uint32_t options;
  memcpy(&options, &diag.Boom_options, sizeof options); // a word of the packed record
  options = raw ? (options | 1u) : (options & ~1u);
  memcpy(&diag.Boom_options, &options, sizeof options);
  (void)DIAG_SaveVariable(&diag.Boom_options, sizeof options);
  (void)ALARM_SetAlarmRequestState(kAlarmRestart, 1);
  (void)LOG_AppendText(raw ? "1st side = OUT" : "1st side = IN");
}

void joystick_timeout(uint16_t, uint32_t raw) {
  if (raw < 2 || raw > 9) return;
  diag.Joystick_Assistant_timeout = uint8_t(raw);
  (void)DIAG_SaveVariable(&diag.Joystick_Assistant_timeout, 1);
  (void)LOG_AppendText("Joystick assistant timeout= %u", unsigned(raw));
}

void direction_tolerance(uint16_t id, uint32_t raw) {
  if (raw < 1 || raw > 40) {
    (void)VT_ChangeNumericValue(id, diag.VehiculeDirection_tolerance_angle);
    return;
  }
  diag.VehiculeDirection_tolerance_angle = uint8_t(raw);
  (void)DIAG_SaveVariable(&diag.VehiculeDirection_tolerance_angle, 1);
}

void jump_start_time(uint16_t id, uint32_t raw) {
  if (raw >= 16) {
    (void)VT_ChangeNumericValue(id, diag.JumpStart_simulated_speed_time);
    return;
  }
  diag.JumpStart_simulated_speed_time = uint8_t(raw);
  (void)DIAG_SaveVariable(&diag.JumpStart_simulated_speed_time, 1);
}

void section_delay(uint16_t id, uint32_t raw) {
  if (id == UI_NV_SECTION_ON_DELAY) {
    diag.Section_On_delay = uint16_t(raw);
    (void)DIAG_SaveVariable(&diag.Section_On_delay, 2);
    (void)LOG_AppendText("Delay Section On = %u", unsigned(uint16_t(raw)));
  } else {
    diag.Section_Off_delay = uint16_t(raw);
    (void)DIAG_SaveVariable(&diag.Section_Off_delay, 2);
    (void)LOG_AppendText("Delay Section Off = %u", unsigned(uint16_t(raw)));
  }
}

// ---- the delegated entries: another module's receiver checks, stores and logs
void teldrix_border(uint16_t, uint32_t raw) { TDX_BorderMode_new_mode(uint8_t(raw)); }
void direction_source(uint16_t, uint32_t raw) { VehiculeDirection_new_source(uint8_t(raw)); }
void work_mode(uint16_t, uint32_t raw) { WorkMode_management(3, raw > 0xFFu ? 0xFFu : uint8_t(raw)); }
void rpm_value(uint16_t id, uint32_t raw) { RPMReg_rcv_value(raw, id); }
void rinsing_value(uint16_t id, uint32_t raw) { RInter_rcv_value(raw, id); }
void units_list(uint16_t id, uint32_t raw) { uni_ProcessNewInputList(id, raw); }
void reallocation_group_entry(uint16_t, uint32_t raw) { SKM_ProcessGroupEntry(raw > 0xFFu ? 0xFFu : uint8_t(raw)); }
void factory_parameter(uint16_t id, uint32_t raw) { Process_FactoryParam_Inputs(id, raw); }

// ---- the tables of the entries, by terminal object id

// Forwarded to the owning task as the operator-value message: the list
// index, or the value converted through the entry's units row (nothing is
// sent when the row refuses it).
enum Forward : uint8_t { LIST_INDEX, CONVERTED, CONVERTED_WITH_HEIGHT_OPTION };
struct ForwardedEntry {
  uint16_t first, last;
  Forward value;
  uint8_t mailbox;
};
const ForwardedEntry kForwarded[] = {
    {UI_IN_FOLDING_FIRST, UI_IN_FOLDING_LAST, LIST_INDEX, UI_MAILBOX_AUTO_FOLDING},
    {UI_NV_FOLDING_CHOICE, UI_NV_FOLDING_CHOICE, LIST_INDEX, UI_MAILBOX_AUTO_FOLDING},
    {UI_NV_FOLDING_FIRST, UI_NV_FOLDING_LAST, LIST_INDEX, UI_MAILBOX_AUTO_FOLDING},
    {UI_NV_FOLDING_VALUE, UI_NV_FOLDING_VALUE, CONVERTED, UI_MAILBOX_AUTO_FOLDING},
    {UI_NV_FOLDING_CHOICE_2, UI_NV_FOLDING_CHOICE_3, LIST_INDEX, UI_MAILBOX_AUTO_FOLDING},
    {UI_NV_TELDRIX_1, UI_NV_TELDRIX_2, LIST_INDEX, UI_MAILBOX_TDX},
    {UI_IN_SPRAYING_CHOICE, UI_IN_SPRAYING_CHOICE, LIST_INDEX, UI_MAILBOX_SPRAYER},
    {UI_IN_SENSOR_CHOICE, UI_IN_SENSOR_CHOICE, LIST_INDEX, UI_MAILBOX_SENSOR},
    {UI_NV_SENSOR_VALUE, UI_NV_SENSOR_VALUE, CONVERTED, UI_MAILBOX_SENSOR},
    {UI_NV_HEIGHT_VALUE, UI_NV_HEIGHT_VALUE, CONVERTED_WITH_HEIGHT_OPTION, UI_MAILBOX_HAHR},
    {UI_IN_SCISSOR_CHOICE, UI_IN_SCISSOR_CHOICE, LIST_INDEX, UI_MAILBOX_SCISSOR},
    {UI_NV_SCISSOR_POSITION_1, UI_NV_SCISSOR_POSITION_2, CONVERTED, UI_MAILBOX_SCISSOR},
    {UI_IN_ROW_CHOICE, UI_IN_ROW_CHOICE, LIST_INDEX, UI_MAILBOX_ROW},
    {UI_NV_ROW_POSITION_1, UI_NV_ROW_POSITION_2, CONVERTED, UI_MAILBOX_ROW},
};

// A float setting stored as it is entered: converted through its units row,
// written (under resource 20 when locked), saved and logged (no line when
// log is null).
struct PlainEntry {
  uint16_t id;
  void* field;
  bool locked;
  const char* log;
};
const PlainEntry kPlain[] = {
    {UI_NV_BOOST_PRESSURE, &diag.User_Pressure_Boost, true, "User boost target pressure = %s"},
    {UI_NV_HEADLAND_PRESSURE, &diag.Pressure_Regulation_Spraying_Off, false, "Headland target pressure = %s"},
    {UI_NV_MAX_HEADLAND_PRESSURE, &diag.MaxPressure_Regulation_Spraying_Off, false, nullptr},
    {UI_NV_MAX_WIND, &diag.max_wind_f, false, "Max wind speed = %s"},
    {UI_NV_TANK_ALARM_REST, &diag.container_alarm_rest_f, false, "Tank alarm remaining = %s"},
    {UI_NV_TANK2_ALARM_REST, &diag._2nd_Tank_alarm_rest_f, false, "2nd Tank Container alarm remaining = %s"},
};

// A speed setting: as a plain entry, a value below 0.1 stored as 0.
const PlainEntry kSpeeds[] = {
    {UI_NV_MIN_AUTO_SPEED, &diag.MinAutoSpeed, false, "Min auto speed = %s"},
    {UI_NV_MIN_WORKING_SPEED, &diag.MinWorkingSpeed, false, "Min working speed = %s"},
    {UI_NV_SIMULATED_SPEED, &diag.SimulatedSpeedValue_f, false, "Simulated speed value = %s"},
};

// Every other entry: its id range and the function that takes it (id, raw
// value); the rate set point alone also takes the no-conversion flag.
struct Entry {
  uint16_t first, last;
  void (*take)(uint16_t id, uint32_t raw);
};
const Entry kEntries[] = {
    // delegated to another module
    {UI_IN_TELDRIX_BORDER_MODE, UI_IN_TELDRIX_BORDER_MODE, teldrix_border},
    {UI_IN_DIRECTION_SOURCE, UI_IN_DIRECTION_SOURCE, direction_source},
    {UI_IN_WORK_MODE, UI_IN_WORK_MODE, work_mode},
    {UI_NV_RINSING_FIRST, UI_NV_RINSING_LAST, rinsing_value},
    {UI_NV_RPM_FIRST, UI_NV_RPM_LAST, rpm_value},
    {UI_NV_RPM_OTHER, UI_NV_RPM_OTHER, rpm_value},
    {UI_NV_RPM_LAST_2, UI_NV_RPM_LAST_2, rpm_value},
    {UI_IN_UNITS_FIRST, UI_IN_UNITS_LAST, units_list},
    {UI_LIST_OPTIMISATION, UI_LIST_OPTIMISATION, reallocation_group_entry},
    {UI_IN_FACTORY_FIRST, UI_IN_FACTORY_LAST, factory_parameter},
    {UI_NV_FACTORY_FIRST, UI_NV_FACTORY_LAST, factory_parameter},
    // machine and ISOBUS configuration
    {UI_IN_SECTION_MODE, UI_IN_SECTION_MODE, section_mode},
    {UI_IN_FILLING_MODE, UI_IN_FILLING_MODE, filling_mode},
    {UI_NV_CWS_MODE, UI_NV_CWS_MODE, cws_mode},
    {UI_NV_NEW_WORK_STATE, UI_NV_NEW_WORK_STATE, work_state_ddi},
    {UI_NV_NOZZLES_AS_UNITS, UI_NV_NOZZLES_AS_UNITS, nozzles_as_units},
    {UI_IN_RATE_UNIT, UI_IN_RATE_UNIT, rate_unit},
    {UI_IN_FIRST_SIDE, UI_IN_FIRST_SIDE, first_side},
    {UI_IN_REVERSED_SPEED_SOURCE, UI_IN_REVERSED_SPEED_SOURCE, speed_source},
    {UI_IN_FORWARD_SPEED_SOURCE, UI_IN_FORWARD_SPEED_SOURCE, speed_source},
    {UI_NV_JOYSTICK_TIMEOUT, UI_NV_JOYSTICK_TIMEOUT, joystick_timeout},
    // settings
    {UI_IN_WHEEL, UI_IN_WHEEL, wheel_choice},
    {UI_NV_DIRECTION_TOLERANCE, UI_NV_DIRECTION_TOLERANCE, direction_tolerance},
    {UI_NV_PRESSURE_SCALE, UI_NV_PRESSURE_SCALE, water_pressure_scale},
    {UI_NV_MAX_PRESSURE, UI_NV_MAX_PRESSURE, max_pressure},
    {UI_NV_MIN_PRESSURE, UI_NV_MIN_PRESSURE, min_pressure},
    {UI_NV_HEADLAND_VALVE_TIME, UI_NV_HEADLAND_VALVE_TIME, headland_time},
    {UI_NV_JUMP_START_TIME, UI_NV_JUMP_START_TIME, jump_start_time},
    {UI_NV_TANK1_MAX, UI_NV_TANK1_MAX, tank_max},
    {UI_NV_TANK2_MAX, UI_NV_TANK2_MAX, tank_max},
    {UI_NV_PUMP_SET_POINT, UI_NV_PUMP_SET_POINT, pump_set_point},
    {UI_NV_PUMP_LEVEL_SPRAYING_OFF, UI_NV_PUMP_LEVEL_SPRAYING_OFF, pump_level_spraying_off},
    {UI_NV_PUMP_PERFORMANCE, UI_NV_PUMP_PERFORMANCE, pump_performance},
    {UI_NV_PULSES_100M, UI_NV_PULSES_100M, pulses_per_100m},
    {UI_NV_TRACK_WIDTH, UI_NV_TRACK_WIDTH, track_width},
    {UI_NV_WORKING_WIDTH, UI_NV_WORKING_WIDTH, working_width},
    {UI_NV_BOOM_X_OFFSET, UI_NV_BOOM_X_OFFSET, geometry},
    {UI_NV_CONNECTOR_X_OFFSET, UI_NV_CONNECTOR_X_OFFSET, geometry},
    {UI_NV_BOOM_Y_OFFSET, UI_NV_BOOM_Y_OFFSET, geometry},
    {UI_NV_SECTION_X_OFFSET, UI_NV_SECTION_X_OFFSET, geometry},
    {UI_NV_SECTION_ON_DELAY, UI_NV_SECTION_OFF_DELAY, section_delay},
};

template <typename Row, size_t N> const Row* find(const Row (&rows)[N], uint16_t id) {
  for (const Row& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}
template <typename Row, size_t N> const Row* find_range(const Row (&rows)[N], uint16_t id) {
  for (const Row& r : rows)
    if (in(id, r.first, r.last)) return &r;
  return nullptr;
}

void forward_entry(const ForwardedEntry& e, uint16_t id, uint32_t raw) {
  if (e.value == LIST_INDEX) {
    forward(e.mailbox, id, uint8_t(raw));
  } else if (e.value == CONVERTED || diag.Height_management_options.bits.HaHr) {
    forward_converted(e.mailbox, id, raw);
  }
}

} // namespace

uint8_t UI_NumericalEntry(uint16_t id, uint32_t raw, uint8_t skip) {
  working_mask_counter = 0;
  if (Brim_Lock_III_Integrated) (void)QMRIII_I_Sensors_Process_NumericalValue(id, raw, skip);
  // The terminal reports the input object a person typed into: the input
  // of a number entry is its variable id - 3000 (input 1800 enters 4800).
  if (in(id, UI_ENTRY_INPUT_FIRST, UI_ENTRY_INPUT_LAST)) id = uint16_t(id + UI_ENTRY_INPUT_TO_VARIABLE);
  UI_StoredEntryTyped(id); // the terminal shows what was typed until the stored value is written again
  if (const ForwardedEntry* f = find_range(kForwarded, id)) {
    forward_entry(*f, id, raw);
  } else if (const PlainEntry* p = find(kPlain, id)) {
    plain(id, raw, p->field, p->locked, p->log);
  } else if (const PlainEntry* v = find(kSpeeds, id)) {
    speed_at_least(id, raw, v->field, v->log);
  } else if (const Entry* e = find_range(kEntries, id)) {
    e->take(id, raw);
  } else {
    const uint8_t taken =
        uint8_t(UI_HandleRateEntry(id, raw, skip) || UI_HandleLayoutEntry(id, raw) || UI_HandleNozzleEntry(id, raw));
    SPR_ApplySettingLimits(); // the limits that follow the value typed
    return taken;
  }
  SPR_ApplySettingLimits();
  return 1;
}
