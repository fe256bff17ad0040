// Regulating-valve drive: moves the actuator that sets the spray rate.
// - Motor regulating valve: VALVE_REG_PLUS / VALVE_REG_MINUS switched on
//   for a pulse time; with PROPORTIONNAL_REG_MOTORVALVE the moving output
//   also gets a per-mille PWM corrected for the supply voltage.
// - Proportional spraying pump (or hydraulic valve on VALVE_REG_PLUS):
//   SprayingPump_PWMSetValue (0..10000) to a per-mille PWM.
// - The operator's manual plus/minus, forced movements of other functions,
//   the timed positioning while filling and in the headland, the bypass and
//   main valves.
// Guards: everything runs in the spraying task under resource 20 except
// verstellung_kugelhahn_plus/_minus/_stop, which the process task's
// real-time timer 1 handler calls (SPR_ValvePulseTimerExpired). The pulse
// request (requested_motor_reg_valve_direction, regelzeit_f,
// reg_pwm_per_mil, pulse_reg_valve_running_bool) is written under the
// scheduler lock (K_Task_Lock) so the handler never sees half of it;
// motor_reg_valve_running_bool and actual_motor_reg_valve_direction are
// written by the drive calls only; the regulation's asked moves
// (SPR_RegulationMovedMs) are counted and read in the spraying task. Output
// images are written by the hardware layer under its own resources.
#include "SPR_ValveDrive.h"

#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Tank.h"
#include "TDX_Task.h"
#include "UI_MaskBlocks.h"
#include "Units.h"
#include "SPR_PumpFan.h"
#include "SPR_Regulation.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "UI_Diag.h"
#include "cmx_kernel.h"

uint16_t SprayingPump_Idx = 0xFFFFu;
uint8_t ProportionnalSprayingPump, Proportionnal_RegMotorValve;
uint8_t PropReg_Range = 100;
int16_t SprayingPump_PWMSetValue;
uint8_t SprayingPump_Is_On;
uint8_t set_Pump_PWM_Level_SprayingOff, display_Pump_PWM_Level_SprayingOff;

int16_t reg_pwm_per_mil_manual_voltage_normed, reg_pwm_per_mil_min_cont_voltage_normed,
    reg_pwm_per_mil_sliced_voltage_normed;
float corrA_without_gain, corrB_without_gain, corrC_without_gain, slopeAB_without_gain, slopeBC_without_gain;
float PWM_A, PWM_B, PWM_C;
float corrA, corrB, corrC, slopeAB, slopeBC;
int16_t reg_pwm_per_mil_min_cont, reg_pwm_per_mil_sliced, reg_pwm_per_mil_theoric, reg_pwm_per_mil_manual;

float regelzeit_f;
uint8_t requested_motor_reg_valve_direction, actual_motor_reg_valve_direction;
int16_t reg_pwm_per_mil;
uint8_t motor_reg_valve_running_bool, pulse_reg_valve_running_bool;
int16_t reg_valve_pwm_driven;

uint8_t current_incr_decr_action = 0xFF, current_incr_decr_action_level;
uint16_t speed_factor;
uint8_t forced_motor_reg_valve_movement;
uint8_t requested_forced_motor_reg_valve_movement, requested_forced_motor_reg_valve_movement_priority_level,
    request_display_of_forced_motor_reg_valve_movement;
uint8_t force_regulation_valve_movement_request;

uint8_t Headland_TimeCtrl_RegValve_option, TimeCtrl_RegValve_SprayingFillingMode_option;
uint8_t Control_RegValve_SprayingFillingMode_status;
uint8_t regvalve_center_position_timer, regvalve_preset_position_timer;
// QmR2_controlled_RegValve, QmR2_RegValve_State: the valve message's (SPR_TankMessages.cpp)
uint8_t bypass_old = 0xFF;

namespace {

constexpr float kRefMillivolt = 13800.0f; // the characteristic's reference supply
constexpr uint8_t kPlus = 0xF0, kMinus = 0xF1, kNone = 0xFF;
// The pulse timer: the process task's real-time timer 1, counting 1 ms
// ticks; a pulse time is in 1/625 ms and runs in slices of at most 65535
// units (105 ticks); a rest under 1250 units (2 ms) is dropped.
constexpr uint8_t kPulseTimer = 1;
constexpr float kUnitsPerTick = 625.0f, kSliceUnits = 65535.0f, kLeastRestUnits = 1250.0f;
constexpr uint16_t kSliceTicks = 105, kStopTicks = 10;
constexpr int16_t kPerMilFull = 1000; // a PWM duty of 100 %

uint8_t QmR2_controlled_RegValve_old, QmR2_RegValve_State_old = 0xFF;
uint8_t filling_mode_old = 0xFF, filling_on_old = 0xFF;
uint8_t headland_on_old = 0xFF, headland_was_active;

void output(uint16_t fct, bool on) { HW_ApplySoftkeyByFunction(fct, on ? KEY_BEGIN : KEY_RELEASED, 0); }
void pwm(uint16_t fct, int16_t value) { (void)HW_SetPWMValue(fct, uint16_t(value < 0 ? 0 : value), 0); }

int16_t normed(uint8_t tenth_volt) { return int16_t(float(tenth_volt) / 13.8f * 100.0f); }

void drive(uint16_t own, uint16_t other, uint8_t direction, int16_t value) {
  motor_reg_valve_running_bool = 1;
  actual_motor_reg_valve_direction = direction;
  if (!SPR_IsRegulationChannelCoherent()) return;
  output(other, false);
  output(own, true);
  if (Proportionnal_RegMotorValve) {
    pwm(other, 0);
    pwm(own, value);
  }
  reg_valve_pwm_driven = direction == 1 ? value : int16_t(-value);
  HW_SignalOutputUpdateEvent();
}

void refresh_action_indicator(uint8_t display) {
  uint8_t a = 1, b = 1;
  if (display && current_incr_decr_action == kPlus) a = 16;
  if (display && current_incr_decr_action == kMinus) b = 16;
  (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 2, 2, 0x0C, a, 0x0D, b, 0xFF, 0xFF, 0xFF, 0xFF);
}

void force(uint8_t m) { force_regulation_valve_movement(m, 2, 0); }

} // namespace

// ---------------------------------------------------------------- set-up

void SprayingPump_startup(void) {
  SprayingPump_Idx = HW_IsOutFunctionConfigured(SPRAYING_PUMP);
  if (SprayingPump_Idx == FCT_TABLE_NOT_FOUND) SprayingPump_Idx = 0xFFFFu;
  SprayingPump_Is_On = SprayingPump_Idx == 0xFFFFu ? 1 : 0;
  ProportionnalSprayingPump = SPR_Configured(PROPORTIONNAL_SPRAYING_PUMP) ? 1 : 0;
  Proportionnal_RegMotorValve = (!ProportionnalSprayingPump && SPR_Configured(PROPORTIONNAL_REG_MOTORVALVE)) ? 1 : 0;
  if (ProportionnalSprayingPump && SprayingPump_Idx == 0xFFFFu) HW_SendFunctionAction(VALVE_REG_PLUS, 1, 0, 0);
  PropReg_Range = diag.Prop_Reg_min_PWM + 31u < diag.Prop_Reg_max_PWM
                      ? uint8_t(diag.Prop_Reg_max_PWM - diag.Prop_Reg_min_PWM)
                      : 100;
  if (diag.Pump_PWM_Level_SprayingOff > 100) diag.Pump_PWM_Level_SprayingOff = 100;
  set_Pump_PWM_Level_SprayingOff = display_Pump_PWM_Level_SprayingOff = 0;
  if ((diag.enable_prop_pump_control & 0x3Fu) == 0) {
    SprayingPump_PWMSetValue = int16_t(diag.Default_SprayingPump_PWM_start * 100);
  } else if ((diag.enable_prop_pump_control & 0xC0u) == 0xC0u) {
    display_Pump_PWM_Level_SprayingOff = 1;
    if (diag.Pump_PWM_Level_SprayingOff) {
      SprayingPump_PWMSetValue = int16_t(diag.Pump_PWM_Level_SprayingOff * 100);
      set_Pump_PWM_Level_SprayingOff = 1;
    } else {
      SprayingPump_PWMSetValue = int16_t(diag.SprayingPump_PWM_Start * 100);
    }
  } else {
    SprayingPump_PWMSetValue = int16_t(diag.SprayingPump_PWM_Start * 100);
  }
  if (SprayingPump_PWMSetValue > 10000) SprayingPump_PWMSetValue = 10000; // not an object id: the full duty

  // The proportional valve's characteristic; settings out of range take
  // their defaults (written back).
  bool changed = false;
  auto fix = [&changed](uint8_t& v, uint8_t value) {
    v = value;
    changed = true;
  };
  uint8_t& sliced = diag.Prop_MotorValve_Mini_Sliced_Voltage;
  uint8_t& cont = diag.Prop_MotorValve_Mini_Cont_Volt;
  uint8_t& manual = diag.Prop_MotorValve_Manual_Voltage;
  if (sliced < 10 || sliced > 100) fix(sliced, 40);
  if (cont < 30 || cont > 100) fix(cont, 50);
  if (sliced > cont) fix(sliced, uint8_t(cont - 10));
  if (cont < manual) {
    reg_pwm_per_mil_manual_voltage_normed = normed(manual);
  } else {
    fix(manual, uint8_t(cont + 20));
    reg_pwm_per_mil_manual_voltage_normed = normed(manual);
  }
  if (reg_pwm_per_mil_manual_voltage_normed > 950) // not an object id: per mille
    reg_pwm_per_mil_manual_voltage_normed = 1000;
  reg_pwm_per_mil_min_cont_voltage_normed = normed(cont);
  reg_pwm_per_mil_sliced_voltage_normed = normed(sliced);
  if (diag.Prop_MotorValve_CorrA < 10 || diag.Prop_MotorValve_CorrA > 80) fix(diag.Prop_MotorValve_CorrA, 15);
  if (diag.Prop_MotorValve_CorrB < 10 || diag.Prop_MotorValve_CorrB > 70) fix(diag.Prop_MotorValve_CorrB, 20);
  if (diag.Prop_MotorValve_SlopeAB < 1) fix(diag.Prop_MotorValve_SlopeAB, 20);
  if (diag.Prop_MotorValve_SlopeBC < 1) fix(diag.Prop_MotorValve_SlopeBC, 100);
  if (changed && Proportionnal_RegMotorValve) {
    (void)DIAG_SaveVariable(&diag.Prop_MotorValve_Mini_Sliced_Voltage, 1);
    (void)DIAG_SaveVariable(&diag.Prop_MotorValve_Mini_Cont_Volt, 1);
    (void)DIAG_SaveVariable(&diag.Prop_MotorValve_Manual_Voltage, 1);
  }
  corrA_without_gain = float(diag.Prop_MotorValve_CorrA) / 10.0f;
  corrB_without_gain = float(diag.Prop_MotorValve_CorrB);
  corrC_without_gain = 80.0f;
  slopeAB_without_gain = float(diag.Prop_MotorValve_SlopeAB) / 100.0f;
  slopeBC_without_gain = float(diag.Prop_MotorValve_SlopeBC) / 100.0f;
  PWM_A = float(sliced) / 13.8f * 10.0f;
  PWM_B = PWM_A + (corrB_without_gain - corrA_without_gain) * slopeAB_without_gain;
  PWM_C = PWM_B + (corrC_without_gain - corrB_without_gain) * slopeBC_without_gain;
  corrA = corrA_without_gain;
  corrB = corrB_without_gain;
  corrC = corrC_without_gain;
  slopeAB = slopeAB_without_gain;
  slopeBC = slopeBC_without_gain;
  reg_pwm_per_mil_min_cont = reg_pwm_per_mil_min_cont_voltage_normed;
  reg_pwm_per_mil_sliced = reg_pwm_per_mil_sliced_voltage_normed;
  current_incr_decr_action = kNone;
  current_incr_decr_action_level = 0;
  forced_motor_reg_valve_movement = requested_forced_motor_reg_valve_movement = 0;
  set_Reg_PWM();
}

void SprayingPump_save_start_pwm(void) {
  if (!ProportionnalSprayingPump || !(diag.enable_prop_pump_control & 0x3Fu)) return;
  if (!controlling_bool || !SprayingPump_Is_On || set_Pump_PWM_Level_SprayingOff) return;
  const uint8_t start = uint8_t(SprayingPump_PWMSetValue / 100);
  if (start != diag.SprayingPump_PWM_Start) {
    diag.SprayingPump_PWM_Start = start;
    (void)DIAG_SaveVariable(&diag.SprayingPump_PWM_Start, 1);
  }
}

// ---------------------------------------------------------------- PWM

float PWM_SetValveControl_VBatCorrection(void) {
  const float ref = float(diag.Prop_MotorValve_Mini_Cont_Volt) * 50.0f;
  const float v = float(ISO_Application.Diagnostic_Data.PS_12VL_In.value);
  if (v > ref + 1000.0f) return (kRefMillivolt - ref) / (v - ref);
  if (v > ref) return kRefMillivolt / v;
  return 1.0f;
}

int16_t PWM_SetRegValveControl(float errorPercent, float gain_factor, float m2_per_second, float set_value) {
  const float f = PWM_SetValveControl_VBatCorrection();
  reg_pwm_per_mil_min_cont = int16_t(float(reg_pwm_per_mil_min_cont_voltage_normed) * f);
  reg_pwm_per_mil_sliced = int16_t(float(reg_pwm_per_mil_sliced_voltage_normed) * f);
  float g = m2_per_second * gain_factor * set_value / 19200.0f;
  if (!(g >= 0.01f)) g = 0.01f; // also a gain that is not a number
  if (g > 100.0f) g = 100.0f;
  g = 1.0f / g;
  corrA = corrA_without_gain;
  if (corrA_without_gain < corrB_without_gain && corrB_without_gain < corrC_without_gain) {
    corrB = corrA + (corrB_without_gain - corrA) * g;
    slopeAB = (PWM_B - PWM_A) / (corrB - corrA);
    corrC = corrA + (corrC_without_gain - corrA) * g;
    slopeBC = (PWM_C - PWM_B) / (corrC - corrB);
  }
  if (errorPercent == 0.0f) return 0;
  const float e = errorPercent < 0 ? -errorPercent : errorPercent;
  float p;
  if (e < corrA) {
    reg_pwm_per_mil_theoric = 0;
    return 0;
  }
  if (e < corrB)
    p = PWM_A + (e - corrA) * slopeAB;
  else
    p = PWM_A + (corrB - corrA) * slopeAB + (e - corrB) * slopeBC;
  p *= 10.0f;
  reg_pwm_per_mil_theoric = int16_t(p > 32767.0f ? 32767.0f : p);
  p *= f;
  int32_t r = int32_t(p);
  if (r > 1000) r = 1000;
  return int16_t(errorPercent < 0 ? -r : r);
}

namespace {
uint16_t pump_pwm(void) {
  if (SprayingPump_Is_On != 1) return 0;
  const uint32_t v = uint32_t(SprayingPump_PWMSetValue < 0 ? 0 : SprayingPump_PWMSetValue);
  uint32_t p = v * PropReg_Range / 1000u + 10u * diag.Prop_Reg_min_PWM;
  return uint16_t(p > 1000u ? 1000u : p);
}
} // namespace

void set_HydRegValve_PWM(void) {
  (void)HW_SetPWMValue(VALVE_REG_PLUS, pump_pwm(), 0);
  HW_SignalOutputUpdateEvent();
}

void set_Spraying_Pump_PWM(void) {
  (void)HW_SetPWMValue(SPRAYING_PUMP, pump_pwm(), 0);
  HW_SignalOutputUpdateEvent();
}

void set_Reg_PWM(void) {
  if (SprayingPump_Idx != 0xFFFFu)
    set_Spraying_Pump_PWM();
  else if (!Proportionnal_RegMotorValve) // a proportional motor valve's plus output is the valve drive's
    set_HydRegValve_PWM();
}

// ---------------------------------------------------------------- movement

uint8_t SPR_IsRegulationChannelCoherent(void) { return 1; }

void verstellung_kugelhahn_plus(int16_t value) { drive(VALVE_REG_PLUS, VALVE_REG_MINUS, 1, value); }
void verstellung_kugelhahn_minus(int16_t value) { drive(VALVE_REG_MINUS, VALVE_REG_PLUS, 2, value); }

void verstellung_kugelhahn_stop(void) {
  motor_reg_valve_running_bool = 0;
  reg_valve_pwm_driven = 0;
  if (!SPR_IsRegulationChannelCoherent()) return;
  output(VALVE_REG_PLUS, false);
  output(VALVE_REG_MINUS, false);
  if (Proportionnal_RegMotorValve) {
    pwm(VALVE_REG_PLUS, 0);
    pwm(VALVE_REG_MINUS, 0);
  }
  HW_SignalOutputUpdateEvent();
}

namespace {
// The regulation's asked moves (ms, + towards more liquid): the spraying task's.
constexpr float kUnitsPerMs = 625.0f, kPeriodMs = 250.0f; // a request lasts until the next one
constexpr float kTravelMs = 7000.0f;                      // a valve's travel, for the pump's PWM
constexpr float kPwmFull = 10000.0f;
float moved_ms;
} // namespace

float SPR_RegulationMovedMs(void) { return moved_ms; }

void SPR_NotePumpStep(int32_t from, int32_t to) { moved_ms += float(to - from) / kPwmFull * kTravelMs; }

void SPR_RequestValvePulse(uint8_t direction, float time_units, int16_t value) {
  const float ms = time_units / kUnitsPerMs;
  moved_ms += (direction == 1 ? 1.0f : -1.0f) * (ms < kPeriodMs ? ms : kPeriodMs);
  K_Task_Lock();
  requested_motor_reg_valve_direction = direction;
  regelzeit_f = time_units;
  reg_pwm_per_mil = value;
  const bool start = pulse_reg_valve_running_bool == 0;
  if (start) pulse_reg_valve_running_bool = 1;
  K_Task_Unlock();
  if (start) PROC_SetRealTimeTimer(kPulseTimer, 2);
}

// The pulse timer (the process task's real-time timer 1): a request of no
// time stops the valve and ends the pulse; a running movement the other way
// (or a proportional one) stops first and the timer comes back in 10 ticks;
// otherwise the valve moves the requested way (a proportional valve from
// rest at no more than half-way between its least continuous PWM and full)
// for the requested time, in slices of at most 65535 units (105 ticks), a
// rest under 2 ms dropped.
void SPR_ValvePulseTimerExpired(void) {
  if (regelzeit_f == 0.0f) {
    verstellung_kugelhahn_stop();
    pulse_reg_valve_running_bool = 0;
    return;
  }
  if (motor_reg_valve_running_bool &&
      (motor_reg_valve_running_bool != 1 || requested_motor_reg_valve_direction != actual_motor_reg_valve_direction)) {
    verstellung_kugelhahn_stop();
    PROC_SetRealTimeTimer(kPulseTimer, kStopTicks); // the direction changes only after a stop
    return;
  }
  int16_t pwm = reg_pwm_per_mil;
  if (Proportionnal_RegMotorValve == 1 && !motor_reg_valve_running_bool) {
    const int16_t limit = int16_t((reg_pwm_per_mil_min_cont + kPerMilFull) / 2);
    if (pwm > limit) pwm = limit;
    if (pwm < -limit) pwm = int16_t(-limit);
  }
  if (requested_motor_reg_valve_direction == 1)
    verstellung_kugelhahn_plus(pwm);
  else
    verstellung_kugelhahn_minus(int16_t(-pwm));
  if (regelzeit_f <= kSliceUnits) {
    PROC_SetRealTimeTimer(kPulseTimer, uint16_t(regelzeit_f / kUnitsPerTick));
    regelzeit_f = 0.0f;
  } else {
    PROC_SetRealTimeTimer(kPulseTimer, kSliceTicks);
    regelzeit_f -= kSliceUnits;
    if (regelzeit_f < kLeastRestUnits) regelzeit_f = 0.0f;
  }
}

void vorsteuerung_kugelhahn(void) {
  if (self_adjusting_regulation) return;
  vorsteuerung = 1;
  const float kept = facevalue_l_ha_f;
  if (facevalue_l_ha_vorsteuerung_f == 0.0f) facevalue_l_ha_vorsteuerung_f = average_set_value_l_ha_f;
  if (eff_width_SU_factor_f != 0.0f && eff_width_SU_factor_f_old != 0.0f) {
    facevalue_l_ha_f = facevalue_l_ha_vorsteuerung_f * eff_width_SU_factor_f_old / eff_width_SU_factor_f;
    control_appl_rate();
  }
  vorsteuerung = 0;
  facevalue_l_ha_f = kept;
}

// ---------------------------------------------------------------- manual and forced

// By hand too the line stays under the machine's maximum: at the cap
// (pressure_cap_bar) the plus key raises it no further. The reading lags
// the line (its filter, about 0.75 s): the line's rise over the last
// half second goes on for that long after the valve stops. A press of
// plus on a line that stands near the cap shows no rise until the reading
// follows, while near its closed end the motor valve lifts the line by
// some 2.8 bar a second (a second press at 6.9 bar took the line of an
// 8 bar machine to 8.27 bar): there the plus key moves the motor valve in
// pulses of one cycle (100 ms), the next once the reading shows all of
// the last, none that could lift the line over the cap.
namespace {
constexpr uint8_t kRiseSamples = 5;      // 100 ms samples: the last half second
constexpr float kReadingLagShare = 1.5f; // the reading's lag in half seconds
constexpr float kPulseBandBar = 1.5f;    // under the cap: the line's rise before the reading shows it
constexpr float kPulseRiseBar = 0.3f;    // the line's rise in one cycle of the valve at its closed end
constexpr uint8_t kPulseRestCycles = 8;  // cycles after a pulse until the reading shows all of it
float pressure_samples[kRiseSamples];
uint8_t pressure_next;
bool plus_pulse;         // the plus output ran for this cycle
uint8_t plus_pulse_rest; // cycles before the next pulse
} // namespace
// The line is the one the sensors not found wrong tell (SPR_LineBar: the
// pressure sensor's, or the flowmeter's through the open nozzles).
static bool plus_capped(void) {
  const float line = SPR_LineBar();
  if (!(diag.max_pressure_f > 0.0f) || !(line > 0.0f)) return false;
  const float rise = line - pressure_samples[pressure_next]; // over the last half second
  return line + (rise > 0.0f ? rise * kReadingLagShare : 0.0f) >= pressure_cap_bar();
}
// The motor valve's plus moves in pulses: the line near the cap.
static bool plus_in_pulses(void) {
  return !(ProportionnalSprayingPump && (diag.enable_prop_pump_control & 0x3Fu)) && diag.max_pressure_f > 0.0f &&
         SPR_LineBar() >= pressure_cap_bar() - kPulseBandBar;
}
static void plus_output(bool on) {
  output(VALVE_REG_PLUS, on);
  if (Proportionnal_RegMotorValve) {
    reg_pwm_per_mil_manual =
        int16_t(float(reg_pwm_per_mil_manual_voltage_normed) * PWM_SetValveControl_VBatCorrection());
    pwm(VALVE_REG_PLUS, on ? reg_pwm_per_mil_manual : 0);
  }
  HW_SignalOutputUpdateEvent();
}
// Every cycle while the plus key is held near the cap: a pulse that ran
// ends, the rest after it runs out, and the next pulse starts when it
// cannot lift the line over the cap; between pulses the valve stands.
static void plus_pulses(void) {
  const bool start = !plus_pulse && plus_pulse_rest == 0 && SPR_LineBar() + kPulseRiseBar < pressure_cap_bar();
  if (plus_pulse)
    plus_pulse_rest = kPulseRestCycles;
  else if (plus_pulse_rest)
    --plus_pulse_rest;
  plus_pulse = start;
  if (start || HW_IsOutFunctionActive(VALVE_REG_PLUS)) plus_output(start);
}

void manual_rate_adjust(uint8_t key, uint8_t event, uint8_t level, uint8_t display) {
  if (!(working_state_b == 1 || working_state_b == 2 || level == 2)) return;
  if (level < current_incr_decr_action_level) return;
  if (key != kPlus && key != kMinus) return;
  if (key == kPlus && event == KEY_BEGIN && plus_capped()) return;
  const uint8_t other = key == kPlus ? kMinus : kPlus;
  const uint8_t before = current_incr_decr_action;
  if (event == KEY_BEGIN) {
    current_incr_decr_action = key;
    current_incr_decr_action_level = level;
    speed_factor = 100;
  } else if (current_incr_decr_action == other) {
    event = KEY_RELEASED;
  } else if (event == KEY_RELEASED) {
    current_incr_decr_action = kNone;
    current_incr_decr_action_level = 0;
  }
  const bool moving = (event == KEY_BEGIN || event == KEY_HOLD) && current_incr_decr_action == key;
  if (ProportionnalSprayingPump && (diag.enable_prop_pump_control & 0x3Fu)) {
    if (moving && SprayingPump_Is_On && ProportionnalSprayingPump) {
      speed_factor = uint16_t(speed_factor + diag.Manual_Pump_Control_Acceleration);
      const int32_t step = int32_t(diag.Manual_Pump_Control_Step) * (speed_factor / 100);
      int32_t v = SprayingPump_PWMSetValue + (key == kPlus ? step : -step);
      if (v > 10000) v = 10000; // not an object id: the full duty
      if (v < 0) v = 0;
      SprayingPump_PWMSetValue = int16_t(v);
      set_Reg_PWM();
    }
  } else {
    const uint16_t own = key == kPlus ? VALVE_REG_PLUS : VALVE_REG_MINUS;
    const uint16_t opp = key == kPlus ? VALVE_REG_MINUS : VALVE_REG_PLUS;
    if (moving && key == kPlus && plus_in_pulses()) {
      if (event == KEY_BEGIN) output(opp, false); // the pulses start at the next cycle
    } else if (moving) {
      if (event == KEY_BEGIN) output(opp, false);
      HW_ApplySoftkeyByFunction(own, event, 0);
      if (Proportionnal_RegMotorValve) {
        reg_pwm_per_mil_manual =
            int16_t(float(reg_pwm_per_mil_manual_voltage_normed) * PWM_SetValveControl_VBatCorrection());
        if (event == KEY_BEGIN) pwm(opp, 0);
        pwm(own, reg_pwm_per_mil_manual);
      }
      HW_SignalOutputUpdateEvent();
    } else if (event == KEY_RELEASED) {
      output(own, false);
      if (Proportionnal_RegMotorValve) pwm(own, 0);
      HW_SignalOutputUpdateEvent();
    }
  }
  if (current_incr_decr_action != before) refresh_action_indicator(display);
}

void manual_plus_cap(void) {
  if (current_incr_decr_action == kPlus && plus_capped())
    manual_rate_adjust(kPlus, KEY_RELEASED, current_incr_decr_action_level, 1);
  if (current_incr_decr_action == kPlus && plus_in_pulses())
    plus_pulses();
  else if (plus_pulse_rest)
    --plus_pulse_rest;
  if (current_incr_decr_action != kPlus) plus_pulse = false;
  pressure_samples[pressure_next] = SPR_LineBar();
  pressure_next = uint8_t((pressure_next + 1u) % kRiseSamples);
}

void force_regulation_valve_movement(uint8_t m, uint8_t level, uint8_t display) {
  if (m == 0xFF) { // the spraying task's 200 ms pass
    if (pulse_reg_valve_running_bool) return;
    const uint8_t want = requested_forced_motor_reg_valve_movement;
    if (want != forced_motor_reg_valve_movement) {
      force_regulation_valve_movement(want, requested_forced_motor_reg_valve_movement_priority_level,
                                      request_display_of_forced_motor_reg_valve_movement);
    } else if (forced_motor_reg_valve_movement == 1) {
      application_rate_adjust(kPlus, KEY_HOLD, current_incr_decr_action_level, display);
    } else if (forced_motor_reg_valve_movement == 2) {
      application_rate_adjust(kMinus, KEY_HOLD, current_incr_decr_action_level, display);
    } else {
      force_regulation_valve_movement_request = 0;
    }
    return;
  }
  if (level < current_incr_decr_action_level) return;
  requested_forced_motor_reg_valve_movement = m;
  requested_forced_motor_reg_valve_movement_priority_level = level;
  request_display_of_forced_motor_reg_valve_movement = display;
  force_regulation_valve_movement_request = 1;
  if (pulse_reg_valve_running_bool) return; // parked for the next 200 ms pass
  if (m == 1 && forced_motor_reg_valve_movement != 1) {
    if (forced_motor_reg_valve_movement == 2) application_rate_adjust(kMinus, KEY_RELEASED, level, display);
    forced_motor_reg_valve_movement = 1;
    application_rate_adjust(kPlus, KEY_BEGIN, level, display);
  } else if (m == 2 && forced_motor_reg_valve_movement != 2) {
    if (forced_motor_reg_valve_movement == 1) application_rate_adjust(kPlus, KEY_RELEASED, level, display);
    forced_motor_reg_valve_movement = 2;
    application_rate_adjust(kMinus, KEY_BEGIN, level, display);
  } else if (m == 0) {
    application_rate_adjust(kPlus, KEY_RELEASED, level, display);
    application_rate_adjust(kMinus, KEY_RELEASED, level, display);
    forced_motor_reg_valve_movement = 0;
    force_regulation_valve_movement_request = 0;
  }
}

// ---------------------------------------------------------------- timed positioning

void Control_RegValve_SprayingFillingMode(uint8_t mode) {
  const uint8_t on = controlling_bool;
  const bool active =
      TimeCtrl_RegValve_SprayingFillingMode_option == 1 && DISP_GetDisplayState() >= 3 && PROC_GetGlobalState() >= 5;
  if (active) {
    const uint8_t t = diag.Total_Valve_Travel_time;
    const bool mode_changed = mode != filling_mode_old, on_changed = on != filling_on_old;
    uint8_t& s = Control_RegValve_SprayingFillingMode_status;
    switch (s) {
    case 0:
      regvalve_center_position_timer = t;
      force(2);
      s = 2;
      break;
    case 1:
      if (mode_changed) {
        regvalve_preset_position_timer = 0;
        regvalve_center_position_timer = t;
        force(2);
        s = 2;
      }
      break;
    case 2:
      if (on_changed) {
        force(0);
        regvalve_center_position_timer = 0;
        s = 1;
      } else if (regvalve_center_position_timer > 0 && --regvalve_center_position_timer == 0) {
        force(0);
        if (mode == 1) {
          force(1);
          regvalve_center_position_timer = uint8_t(t / 2);
          s = 3;
        } else {
          s = 4;
        }
      }
      break;
    case 3:
      if (mode == 0) {
        regvalve_center_position_timer = t;
        force(2);
        s = 2;
      } else if (on_changed) {
        force(0);
        regvalve_center_position_timer = 0;
        s = 1;
      } else if (regvalve_center_position_timer > 0 && --regvalve_center_position_timer == 0) {
        force(0);
        s = 1;
      }
      break;
    default: // 4
      if (mode_changed && mode != 0) {
        force(1);
        regvalve_center_position_timer = uint8_t(t / 2);
        s = 3;
      }
      break;
    }
  }
  filling_mode_old = mode;
  filling_on_old = on;
}

void Control_RegValve_in_headland(void) {
  const uint8_t on = controlling_bool;
  const bool close_in_headland = (diag.Spraying_config_bits & 0x08u) != 0;
  const bool active = Headland_TimeCtrl_RegValve_option == 1 && !user_boost_pressure_regulation_option &&
                      DISP_GetDisplayState() >= 3 && PROC_GetGlobalState() >= 5;
  if (!active) {
    if (headland_was_active) {
      regvalve_preset_position_timer = 0;
      force(0);
    }
    headland_was_active = 0;
    headland_on_old = close_in_headland ? 0xFF : 1;
    return;
  }
  headland_was_active = 1;
  const uint8_t t = diag.Headland_RegValve_CtrlTime;
  if (on != headland_on_old) {
    const bool first = headland_on_old == 0xFF;
    if (close_in_headland) {
      if (!on && !first) {
        force(2);
        regvalve_preset_position_timer = t;
      } else if (on) {
        regvalve_preset_position_timer = 0;
        force(0);
      }
    } else if (on) {
      regvalve_preset_position_timer = t;
      force(1);
    } else {
      force(2);
      regvalve_preset_position_timer = 0;
    }
  } else if (regvalve_preset_position_timer > 0 && --regvalve_preset_position_timer == 0) {
    force(0);
  }
  headland_on_old = on;
}

void QmR2_drive_RegValve(void) {
  if (QmR2_controlled_RegValve != QmR2_controlled_RegValve_old && QmR2_controlled_RegValve == 1)
    force_regulation_valve_movement(0, 1, 1);
  if (QmR2_RegValve_State != QmR2_RegValve_State_old) {
    if (QmR2_RegValve_State == 0xFF)
      force_regulation_valve_movement(0, 1, 1);
    else if (working_state_b == 1 && QmR2_RegValve_State == 0)
      force_regulation_valve_movement(2, 1, 1);
    else if (working_state_b == 1 && QmR2_RegValve_State == 2)
      force_regulation_valve_movement(1, 1, 1);
  }
  QmR2_controlled_RegValve_old = QmR2_controlled_RegValve;
  QmR2_RegValve_State_old = QmR2_RegValve_State;
}

// ---------------------------------------------------------------- bypass

void set_bypass(uint8_t mode) {
  if (mode == bypass_old) return;
  if (SPR_Configured(BYPASS_VALVE)) {
    const bool active = HW_IsFunctionActive(BYPASS_VALVE) != 0;
    if ((active && mode == 0) || (!active && mode == 1)) HW_SendFunctionAction(BYPASS_VALVE, 1, 0, 0);
  }
  if (SPR_Configured(MAIN_VALVE)) {
    const bool active = HW_IsFunctionActive(MAIN_VALVE) != 0;
    if ((active && mode == 1) || (!active && mode == 0)) HW_SendFunctionAction(MAIN_VALVE, 1, 0, 0);
  }
  Fan_options_management(mode == 0 ? 2 : 3);
  bypass_old = mode;
}
