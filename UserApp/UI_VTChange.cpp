// Numeric value entry (UI_VTChange.h). Rules of every entry: a number input
// is converted through its units row first (a refused value stores nothing,
// logs nothing, sends nothing); a locked parameter group stores nothing,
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
#include "SPR_Neighbours.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "SPR_ValveDrive.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_Process.h"
#include "UI_VTChangeDeps.h"
#include "UI_VTEvent.h"
#include "Units.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

namespace {

constexpr uint8_t kWheels = 3;

// ---- helpers
// `field` is a float of the packed settings record, perhaps unaligned: it
// is written by copy, never through a float reference.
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

// The row of a number input; converts its raw value. False: refused.
bool convert(uint16_t id, uint32_t raw, float* out) {
  const uint8_t row = unitsRowOfVariable(id);
  return row != 255 && unitsGetNumericValue(row, out, raw) != 0;
}

void show_again(uint16_t id, float stored) {
  const uint8_t row = unitsRowOfVariable(id);
  if (row != 255) unitsChangeNumericValue(row, stored);
}

bool protected_group(uint16_t mask, uint16_t id, float stored) {
  if (!Is_InputParameters_Protected(mask)) return false;
  show_again(id, stored);
  (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD_FOR_VALUE, 1);
  return true;
}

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

void section_message(uint8_t byte_arg, uint16_t word_arg) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.app_opcode = DUESEN_TEILBREITEN;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  b->data[4] = byte_arg;
  b->data[6] = uint8_t(word_arg);
  b->data[7] = uint8_t(word_arg >> 8);
  if (K_I_Mesg_Send_Common(SPR_MAILBOX, 0, b, 0) != K_OK) k_mem_fb_release_s(&MSG_POOL, b);
}

// A plain float setting: converted, stored, saved, logged.
void plain(uint16_t id, uint32_t raw, void* field, bool locked, const char* log) {
  float v;
  if (!convert(id, raw, &v)) return;
  save_float(field, v, locked);
  if (log) log_float(log, v);
}

void speed_at_least(uint16_t id, uint32_t raw, void* field, const char* log) {
  float v;
  if (!convert(id, raw, &v)) return;
  if (v < 0.1f) v = 0.0f;
  save_float(field, v, false);
  log_float(log, v);
}

// ---- entries with more than a store
void rate_set_point(uint32_t raw, uint8_t skip) {
  float v;
  if (skip) {
    if (raw == 0) return;
    v = float(raw);
  } else if (!convert(4800, raw, &v)) {
    return;
  }
  if (extern_section_application_rate_absolut_started) {
    update_ApplicationRateSet(1);
    return;
  }
  {
    ResourceGuard lock(SPR_RESOURCE);
    diag.ApplicationRateSet = v;
  }
  Printf("\r\n receives l/ha set_value= %s", FloatToString(v));
  TriggerUserSetValueEvent();
  (void)DIAG_SaveVariable(&diag.ApplicationRateSet, sizeof diag.ApplicationRateSet);
  log_float("Setpoint rate l/ha = %s", v);
}

void pulses_per_100m(uint32_t raw) {
  if (SpeedIdx == 0xFFFF) return;
  float v;
  if (!convert(4804, raw, &v)) return;
  if (protected_group(1, 4804, diag.impulse_100m_f)) return;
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

void track_width(uint32_t raw) {
  float v;
  if (!convert(4869, raw, &v)) return;
  const uint8_t wheel = diag.Wheel_Index;
  if (wheel > kWheels) return;
  const uint8_t k = wheel ? uint8_t(wheel - 1) : 0;
  if (protected_group(8, 4869, diag.stored_track_width_f[k] * 100.0f)) return;
  save_float(&diag.stored_track_width_f[k], v / 100.0f, false);
  if (wheel)
    (void)LOG_AppendText("Set track(%u) width = %s", wheel, FloatToString(v / 100.0f));
  else
    log_float("Set track width = %s", v / 100.0f);
}

// Wheel choice (list 0..2): the wheel's calibration becomes the active one.
void wheel_choice(uint32_t raw) {
  if (Is_InputParameters_Protected(2)) {
    (void)VT_ChangeNumericValue(1920, diag.Wheel_Index ? uint32_t(diag.Wheel_Index - 1u) : 0u);
    (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD_FOR_VALUE, 1);
    return;
  }
  if (raw >= kWheels) {
    (void)VT_ChangeNumericValue(1920, diag.Wheel_Index ? uint32_t(diag.Wheel_Index - 1u) : 0u);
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

void max_pressure(uint32_t raw) {
  float v;
  if (!convert(4801, raw, &v)) return;
  if ((diag.Pressure_Config & 0x40u) && v < diag.min_pressure_f + 2.0f) {
    v = diag.min_pressure_f + 2.0f;
    show_again(4801, v);
  }
  save_float(&diag.max_pressure_f, v, true);
  log_float("Max pressure = %s", v);
}

void min_pressure(uint32_t raw) {
  float v;
  if (!convert(4802, raw, &v)) return;
  save_float(&diag.min_pressure_f, v, true);
  log_float("Min pressure = %s", v);
  if ((diag.Pressure_Config & 0x40u) && diag.max_pressure_f < v + 2.0f) {
    save_float(&diag.max_pressure_f, v + 2.0f, true);
    show_again(4801, diag.max_pressure_f);
    log_float("Max pressure = %s", diag.max_pressure_f);
  }
}

void water_pressure_scale(uint32_t raw) {
  float v;
  if (!convert(4833, raw, &v)) return;
  save_float(&diag.WaterPressure_Scale_Step_2, v, false);
  if (v > 0.1f && float(diag.WaterPressure_Measure_Step_2) > float(diag.Water_Null_Pressure_measure_w))
    WaterPressure_Scale_Factor =
        (float(diag.WaterPressure_Measure_Step_2) - float(diag.Water_Null_Pressure_measure_w)) / v;
  else
    WaterPressure_Scale_Factor = 382.0f;
  log_float("Pressure cal. max point = %s", v);
}

void tank_max(uint16_t id, uint32_t raw) {
  if (raw == 0) return;
  float v;
  if (!convert(id, raw, &v)) return;
  const int t = id == 4808 ? 0 : 1;
  void* field = t == 0 ? static_cast<void*>(&diag.tank_contents_max_f) : &diag._2nd_Tank_contents_max_f;
  {
    ResourceGuard lock(SPR_RESOURCE);
    memcpy(field, &v, sizeof v);
    tank_contents_max_table_f[t] = v;
    tank_contents_max_table_f[2] = tank_contents_max_table_f[0] + tank_contents_max_table_f[1];
    tank_contents_set_table_f[t] = v;
  }
  (void)DIAG_SaveVariable(field, sizeof v);
  log_float(t == 0 ? "Tank 1 contents max = %s" : "Tank 2 contents max = %s", v);
  if (t == 0 && WaterMgt_PartnerId != 255 && ADRMG_IsPartnerConnected(WaterMgt_PartnerId))
    emit_MachineParameter_on_the_bus();
}

void pump_set_point(uint32_t raw) {
  float v;
  if (!convert(4811, raw, &v)) return;
  if (v > float(diag.max_pump_revolutions)) v = float(diag.max_pump_revolutions);
  save_float(&diag.RPM_SetPoint_pump_f, v, false);
  log_float("Pump setup = %s", v);
}

void working_width(uint32_t raw) {
  float v;
  if (!convert(4805, raw, &v)) return;
  if (protected_group(0x101, 4805, diag.working_width_f)) return;
  save_float(&diag.working_width_f, v, true);
  Compute_Y_boom_offset_b = 1;
  SPR_SignalEvent(NEW_WORKING_WIDTH);
  section_message(0, anz_teilbreiten_total_b);
  log_float("Working width = %s", v);
}

// Geometry offsets: the record holds one boom, printed as boom 1.
constexpr unsigned kBoomNumber = 1;
void geometry(uint16_t id, uint32_t raw) {
  float v;
  if (!convert(id, raw, &v)) return;
  const char* text = FloatToString(v);
  switch (id) {
  case 4890:
    save_float(&diag.Booms_XOffset_f, v, true);
    reset_required_by_new_geometry_param = 1;
    (void)LOG_AppendText("Boom(%u) X offset = %s", kBoomNumber, text);
    break;
  case 4787:
    save_float(&diag.Connector_1_XOffset_f, v, true);
    reset_required_by_new_geometry_param = 1;
    (void)LOG_AppendText("connector nr 1, X offset = %s", text);
    break;
  case 4889:
    save_float(&diag.Booms_MostRightYOffset_f, v, true);
    Compute_Y_boom_offset_b = 0;
    SPR_SignalEvent(NEW_WORKING_WIDTH);
    (void)LOG_AppendText("Boom(%u) Y offset = %s", kBoomNumber, text);
    break;
  case 4891: {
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

void headland_time(uint32_t raw) {
  if (raw < 5 || raw > 99) {
    (void)VT_ChangeNumericValue(4792, diag.Headland_RegValve_CtrlTime);
    return;
  }
  diag.Headland_RegValve_CtrlTime = uint8_t(raw);
  (void)DIAG_SaveVariable(&diag.Headland_RegValve_CtrlTime, 1);
  (void)LOG_AppendText("Time to reopen the Reg Valve = %s s", FloatToString(float(raw) / 10.0f));
}

void pump_level_spraying_off(uint32_t raw) {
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
    SprayingPump_PWMSetValue = uint16_t(diag.Default_SprayingPump_PWM_start * 100u);
    set_Pump_PWM_Level_SprayingOff = 0;
    Printf("\r\n user defined PWM value is not active, ");
    Printf("\r\n then static pump level = %u", diag.Default_SprayingPump_PWM_start);
  } else {
    SprayingPump_PWMSetValue = uint16_t(diag.SprayingPump_PWM_Start * 100u);
    if (prop & 0x40u) {
      Printf("with user setting for PWM when spraying off;");
      if (diag.Pump_PWM_Level_SprayingOff == 0) {
        set_Pump_PWM_Level_SprayingOff = 0;
      } else {
        if (controlling_bool == 0) SprayingPump_PWMSetValue = uint16_t(diag.Pump_PWM_Level_SprayingOff * 100u);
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

void pump_performance(uint32_t raw) {
  const float v = float(raw) / 10.0f;
  if (ProportionnalSprayingPump && (diag.enable_prop_pump_control & 0x3Fu)) {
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
constexpr uint8_t kAlarmRestart = 22;

// Sets or clears `bit` of an option byte of the record; true when it changed
// (then saved and the restart alarm raised).
bool option_bit(uint8_t& byte, uint8_t bit, bool on) {
  const uint8_t now = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
  if (now == byte) return false;
  byte = now;
  (void)DIAG_SaveVariable(&byte, 1);
  (void)ALARM_SetAlarmRequestState(kAlarmRestart, 1);
  return true;
}

void iso_option(uint8_t bit, bool on, uint8_t& runtime, uint8_t runtime_value, const char* line) {
  if (!option_bit(diag.FixedCfg.Iso_Options, bit, on)) return;
  runtime = runtime_value;
  (void)LOG_AppendText("%s", line);
  (void)LOG_AppendText("ISO options = %u", unsigned(diag.FixedCfg.Iso_Options));
}

// 1927 reversed speed, 1942 forward speed: mode 0..2, bit 7 once configured.
void speed_source(uint16_t id, uint32_t raw) {
  uint8_t& mode = id == 1927 ? diag.ReversedSpeedMode : diag.ForwardSpeedMode;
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
    if (id == 1927) {
      ReversedSpeed_SensorActivated = m == 2;
      ReversedSpeed_OnCAN = m == 1;
    } else {
      SpeedSource_SensorActivated = m == 0;
      SpeedSource_OnCAN = m == 1;
      SpeedSource_AutoPrioOnCAN = m == 2;
    }
  }
  (void)DIAG_SaveVariable(&mode, 1);
  (void)LOG_AppendText(id == 1927 ? "Reversed speed mode = %u" : "Speed source mode = %u", unsigned(m));
}

// Returns false for an id that is not a configuration entry.
bool configuration(uint16_t id, uint32_t raw) {
  const uint8_t list = uint8_t(raw);
  switch (id) {
  case 1900:
    if (option_bit(diag.SectionMode, 0x20, raw & 1u))
      (void)LOG_AppendText("Section mode = %u", unsigned(diag.SectionMode));
    return true;
  case 1901:
    if (option_bit(diag.container_state_b, 0x80, list == 0))
      (void)LOG_AppendText("Filling mode = %u", unsigned(diag.container_state_b));
    return true;
  case 1930:
    iso_option(0x04, list == 0, CWS_Mode, list == 0 ? 0 : 1, list == 0 ? "Deactivate CWS" : "Activate CWS");
    return true;
  case 1932:
    iso_option(0x08, raw & 1u, New_Work_State_DDI, uint8_t(raw & 1u), (raw & 1u) ? "new SC DDIs" : "old SC DDIs");
    return true;
  case 1941:
    iso_option(0x40, raw & 1u, DDOP_with_nozzles_as_unit, uint8_t(raw & 1u),
               (raw & 1u) ? "nozzle as 'Unit' DET " : "nozzle as 'Section' DET ");
    return true;
  case 1934: {
    const uint8_t unit = uint8_t(raw & 1u);
    if (unit == diag.Rate_Unit) return true;
    diag.Rate_Unit = unit;
    (void)DIAG_SaveVariable(&diag.Rate_Unit, 1);
    (void)VT_HideObject(unit ? 1111 : 1112);
    (void)VT_ShowObject(unit ? 1112 : 1111);
    (void)LOG_AppendText("Rate Unit = %u", unsigned(unit));
    return true;
  }
  case 1946: {
    if (raw > 1) return true;
    uint32_t options;
    memcpy(&options, &diag.Boom_options, sizeof options); // a word of the packed record
    options = raw ? (options | 1u) : (options & ~1u);
    memcpy(&diag.Boom_options, &options, sizeof options);
    (void)DIAG_SaveVariable(&diag.Boom_options, sizeof options);
    (void)ALARM_SetAlarmRequestState(kAlarmRestart, 1);
    (void)LOG_AppendText(raw ? "1st side = OUT" : "1st side = IN");
    return true;
  }
  case 1927:
  case 1942:
    speed_source(id, raw);
    return true;
  case 4851:
    if (raw >= 2 && raw <= 9) {
      diag.Joystick_Assistant_timeout = uint8_t(raw);
      (void)DIAG_SaveVariable(&diag.Joystick_Assistant_timeout, 1);
      (void)LOG_AppendText("Joystick assistant timeout= %u", unsigned(raw));
    }
    return true;
  default:
    return false;
  }
}

} // namespace

uint8_t UI_HandleNumericalValue(uint16_t id, uint32_t raw, uint8_t skip) {
  working_mask_counter = 0;
  // The terminal reports the input object a person typed into: the input
  // of a number entry is its variable id - 3000 (input 1800 enters 4800).
  if (in(id, UI_ENTRY_INPUT_FIRST, UI_ENTRY_INPUT_LAST)) id = uint16_t(id + UI_ENTRY_INPUT_TO_VARIABLE);
  const uint8_t list = uint8_t(raw);
  // ---- forwarded to the owning task
  if (in(id, 1980, 1988) || id == 4745 || in(id, 4748, 4757) || id == 4760 || id == 4761) {
    forward(UI_MAILBOX_AUTO_FOLDING, id, list);
    return 1;
  }
  switch (id) {
  case 4759:
    forward_converted(UI_MAILBOX_AUTO_FOLDING, id, raw);
    return 1;
  case 4743:
  case 4744:
    forward(UI_MAILBOX_TDX, id, list);
    return 1;
  case 1949:
    forward(UI_MAILBOX_SPRAYER, id, list);
    return 1;
  case 1968:
    forward(UI_MAILBOX_SENSOR, id, list);
    return 1;
  case 4855:
    forward_converted(UI_MAILBOX_SENSOR, id, raw);
    return 1;
  case 4845:
    if (diag.Height_management_options.bits.HaHr) forward_converted(UI_MAILBOX_HAHR, id, raw);
    return 1;
  case 1993:
    forward(UI_MAILBOX_SCISSOR, id, list);
    return 1;
  case 4741:
  case 4742:
    forward_converted(UI_MAILBOX_SCISSOR, id, raw);
    return 1;
  case 1994:
    forward(UI_MAILBOX_ROW, id, list);
    return 1;
  case 4739:
  case 4740:
    forward_converted(UI_MAILBOX_ROW, id, raw);
    return 1;
  // ---- delegated
  case 1991:
    TDX_BorderMode_new_mode(list);
    return 1;
  case 1969:
    VehiculeDirection_new_source(list);
    return 1;
  case 1989:
    WorkMode_management(3, 255);
    return 1;
  case 4898:
  case 4899:
    RInter_rcv_value(raw, id);
    return 1;
  default:
    break;
  }
  if (in(id, 4773, 4779) || id == 4892 || id == 4896) {
    RPMReg_rcv_value(raw, id);
    return 1;
  }
  if (in(id, 1950, 1954)) {
    uni_ProcessNewInputList(id, raw);
    return 1;
  }
  if (in(id, 1955, 1957) || in(id, 4788, 4791)) {
    Process_FactoryParam_Inputs(id, raw);
    return 1;
  }
  if (configuration(id, raw)) return 1;
  // ---- settings
  switch (id) {
  case 4800:
    rate_set_point(raw, skip);
    return 1;
  case 1920:
    wheel_choice(raw);
    return 1;
  case 4823:
    plain(id, raw, &diag.User_Pressure_Boost, true, "User boost target pressure = %s");
    return 1;
  case 4747:
    if (raw >= 1 && raw <= 40) {
      diag.VehiculeDirection_tolerance_angle = list;
      (void)DIAG_SaveVariable(&diag.VehiculeDirection_tolerance_angle, 1);
    } else {
      (void)VT_ChangeNumericValue(4747, diag.VehiculeDirection_tolerance_angle);
    }
    return 1;
  case 4833:
    water_pressure_scale(raw);
    return 1;
  case 4793:
    plain(id, raw, &diag.Pressure_Regulation_Spraying_Off, false, "Headland target pressure = %s");
    return 1;
  case 4801:
    max_pressure(raw);
    return 1;
  case 4802:
    min_pressure(raw);
    return 1;
  case 4827:
    plain(id, raw, &diag.MaxPressure_Regulation_Spraying_Off, false, nullptr);
    return 1;
  case 4792:
    headland_time(raw);
    return 1;
  case 4799:
    if (raw < 16) {
      diag.JumpStart_simulated_speed_time = list;
      (void)DIAG_SaveVariable(&diag.JumpStart_simulated_speed_time, 1);
    } else {
      (void)VT_ChangeNumericValue(4799, diag.JumpStart_simulated_speed_time);
    }
    return 1;
  case 4803:
    plain(id, raw, &diag.max_wind_f, false, "Max wind speed = %s");
    return 1;
  case 4806:
    plain(id, raw, &diag.container_alarm_rest_f, false, "Tank alarm remaining = %s");
    return 1;
  case 4847:
    plain(id, raw, &diag._2nd_Tank_alarm_rest_f, false, "2nd Tank Container alarm remaining = %s");
    return 1;
  case 4808:
  case 4746:
    tank_max(id, raw);
    return 1;
  case 4811:
    pump_set_point(raw);
    return 1;
  case 4798:
    pump_level_spraying_off(raw);
    return 1;
  case 4807:
    pump_performance(raw);
    return 1;
  case 4814:
    speed_at_least(id, raw, &diag.MinAutoSpeed, "Min auto speed = %s");
    return 1;
  case 4815:
    speed_at_least(id, raw, &diag.MinWorkingSpeed, "Min working speed = %s");
    return 1;
  case 4853:
    speed_at_least(id, raw, &diag.SimulatedSpeedValue_f, "Simulated speed value = %s");
    return 1;
  case 4804:
    pulses_per_100m(raw);
    return 1;
  case 4869:
    track_width(raw);
    return 1;
  case 4805:
    working_width(raw);
    return 1;
  case 4890:
  case 4787:
  case 4889:
  case 4891:
    geometry(id, raw);
    return 1;
  case 4785:
    diag.Section_On_delay = uint16_t(raw);
    (void)DIAG_SaveVariable(&diag.Section_On_delay, 2);
    (void)LOG_AppendText("Delay Section On = %u", unsigned(uint16_t(raw)));
    return 1;
  case 4786:
    diag.Section_Off_delay = uint16_t(raw);
    (void)DIAG_SaveVariable(&diag.Section_Off_delay, 2);
    (void)LOG_AppendText("Delay Section Off = %u", unsigned(uint16_t(raw)));
    return 1;
  default:
    return 0;
  }
}
