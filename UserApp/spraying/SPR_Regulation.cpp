// Application-rate regulation: keeps the sprayed l/ha on its set value.
// Owns the set value (stored rate x operator's factor x external factor),
// the working state (automatic, manual, automatic held), the choice of the
// regulated quantity (l/ha, a pressure limit, a headland pressure or l/ha
// estimate) and the three control laws that turn the deviation into a
// correction: proportional spraying pump (PWM set value), proportional
// motor valve (per-mille PWM for a time) and motor valve (plus/minus
// pulses). The valve drive (SPR_ValveDrive.cpp) carries the corrections
// out; the face values (SPR_FaceValues.cpp) give the measured values.
// Guards: runs in the spraying task under resource 20; the pulse request
// is published under the scheduler lock (SPR_RequestValvePulse).
#include "SPR_Regulation.h"

#include <math.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Message.h"
#include "CL_Process.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_Messages.h"
#include "SPR_PumpFan.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Rotation.h"
#include "SprayingCondition_analog.h"
#include "TDX_Task.h"
#include "UI_MaskBlocks.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_Sections.h"
#include "SPR_SensorCheck.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_Units.h"
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"

uint8_t working_state_b, working_state_b_old;
float average_set_value_l_ha_f, set_value_l_ha_f, displayed_set_value_l_ha_f, facevalue_l_ha_f;
float nominal_work_speed_f;
uint8_t headland_regulation_b, headland_lha_based_pressure_regulation_option_active;
uint8_t headland_pressure_regulation_option_active, headland_timectrl_regvalve_option_active;
uint8_t user_boost_pressure_regulation_option_active, user_boost_pressure_regulation_phase,
    IncreasePressure_MainValve_State;
uint8_t RegulationDelay, Main_OnOff_RegulationDelay;
uint8_t freeze_display_l_ha;
uint8_t PressureBasedRegulation;
uint8_t DoubledRegulationPort, Sections_RegulationDelay, gleichdruck_b, self_adjusting_regulation;
uint8_t Headland_PressRegul_option, headland_lha_based_pressure_regulation_option;
uint8_t max_lha_setvalue_deviation, pump_alarm_for_rate_alarm;
uint8_t vorsteuerung;
uint16_t set_value_deviation;
uint16_t global_application_rate_factor_b = 10000; // not an object id: 100.00 %
uint8_t application_rate_factor_b_old = 0xFF;
uint32_t temporary_l_ha_from_partner;
uint8_t temporary_l_ha_timeout;
uint8_t RegulationMode_SU_option;
float Nozzle_coef_current_f = 100.0f;
uint32_t SU_Regulation_nozzle_coef_ref, Boom_nozzle_coef_current, Side_nozzle_coef_current[18];
uint16_t Nozzle_Number_w;
uint8_t absolut_error_mode;
int16_t alarm_counter_l_ha_int;
uint16_t control_loop_5percent_time_w, control_loop_minimum_time_w;
uint8_t regulation_divisor_missing, regulation_flow_hold;

namespace {

constexpr uint8_t kPlus = 0xF0, kMinus = 0xF1, kReset = 0xFE;
constexpr float kLargestPulse = 500000.0f;     // 800 ms in 1/625 ms
constexpr float kRegulationPeriod = 157000.0f; // one 250 ms step, in 1/625 ms
// The cap on the maximum pressure is approached at half the pressure law's
// gain: near its closed end a small move of the valve lifts the line much,
// and the reading lags the line by about two steps.
constexpr float kCapGain = 0.5f;
constexpr float kAtCapBar = 0.3f; // the line this close under the cap stands at it
// The line this close over the machine's minimum pressure stands at it; a
// rate still too much there for kAtStopSeconds (s) is below the reach.
constexpr float kAtMinimumBar = 0.2f;
constexpr int16_t kAtStopSeconds = 3;

enum class Target : uint8_t { None, Pressure, Rate };

bool rinsing_state(void) { return System_State == 16 || System_State == 17 || System_State == 18; }

void working_state_indicators(void) {
  uint8_t manual = 1, automatic = 16, held = 1;
  if (working_state_b == 1) manual = 16, automatic = 1;
  if (working_state_b == 2) held = 16;
  (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 3, 2, 5, manual, 0x4E, automatic, 0x21, held, 0xFF, 0xFF);
  (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 3, 2, 0x4F, automatic, 0x50, automatic, 0x4D, automatic, 0xFF, 0xFF);
}

// Proportional pump law (`bar`: the line's pressure a pressure target is held against).
void pump_law(Target target, float target_value, float measured, float diff_factor, float bar) {
  regelzeit_f = 0.0f;
  if (headland_idle_pressure) {
    SprayingPump_PWMSetValue = int16_t(diag.Default_SprayingPump_PWM_start * 100);
  } else {
    uint8_t direction = 0;
    float step = 0.0f, factor = 1.0f;
    if (target == Target::Pressure) {
      absolut_error_mode = 1;
      if (double(bar) + 0.05 <= double(target_value)) {
        direction = 1;
        step = target_value - bar;
      } else if (double(target_value) <= double(bar) - 0.05) {
        direction = 2;
        step = bar - target_value;
      }
      step = step * diff_factor * 64.0f * float(diag.HeadlandRegulation_gain);
    } else {
      const float s = average_set_value_l_ha_f, v = measured;
      float e = 0.0f;
      if (v > 5.0f) {
        e = s / v - 1.0f;
        absolut_error_mode = 0;
      } else {
        absolut_error_mode = 1;
      }
      if (SprayingPump_PWMSetValue < 500) absolut_error_mode = 1;
      if (absolut_error_mode) {
        const float d = v <= s ? s - v : v - s;
        direction = v <= s ? 1 : 2;
        step = float(double(d) * 0.01) * diff_factor * surface_per_second_f * diag.max_prop_pump_performance_f;
      } else if (fabs(double(e)) > 0.01) {
        float a = 0.0f, b;
        if (double(e) >= 0.06) {
          a = float(double(e) - 0.06);
          b = 0.05f;
        } else if (double(e) <= -0.06) {
          a = float(double(e) + 0.06);
          b = -0.05f;
        } else {
          b = e > 0 ? float(double(e) - 0.01) : float(double(e) + 0.01);
        }
        factor = 1.0f + (a + b * float(diag.low_deviation_PWM_factor) / 10.0f) / 4.0f *
                            diag.max_prop_pump_performance_f / 10.0f * diff_factor;
      }
    }
    if (SprayingPump_Is_On == 1) {
      int32_t v = SprayingPump_PWMSetValue;
      if (absolut_error_mode) {
        const int32_t st = step > 10000.0f ? 10000 : int32_t(step); // not an object id: the full duty
        if (direction == 1) v = v + st > 10000 ? 10000 : v + st;    // not an object id: the full duty
        if (direction == 2) v = v - st < 0 ? 0 : v - st;
      } else {
        const float f = factor < 3.0f ? factor : 3.0f;
        const float n = float(v) * f;
        v = n >= 10000.0f ? 10000 : n <= 0.0f ? 0 : int32_t(n); // not an object id: the full duty
      }
      SPR_NotePumpStep(SprayingPump_PWMSetValue, v);
      SprayingPump_PWMSetValue = int16_t(v);
    }
  }
  if (SprayingPump_Is_On == 1) set_Reg_PWM();
}

// Proportional motor valve law.
void proportional_valve_law(Target target, float target_value, float measured, float bar) {
  int16_t c;
  if (target == Target::Pressure) {
    if (!(target_value > 0.0f)) return; // a limit or boost setting of 0: no command
    const float error = (bar - target_value) / target_value * 100.0f;
    c = PWM_SetRegValveControl(-error, float(diag.HeadlandRegulation_gain), 64.0f, 100.0f);
  } else {
    const float s = average_set_value_l_ha_f;
    float error = s < 1.0f ? measured - s : (measured - s) / s;
    const float l = enlarge_l_ha_lock_range;
    if (error > 0)
      error = error > l ? error - l : 0.0f;
    else if (error < 0)
      error = error < -l ? error + l : 0.0f;
    error *= 100.0f;
    c = PWM_SetRegValveControl(-error, diag.max_pump_performance_f, surface_per_second_f, s);
  }
  if (c == 0) return;
  float time = kRegulationPeriod;
  const int16_t mag = c < 0 ? int16_t(-c) : c;
  if (mag < reg_pwm_per_mil_min_cont && reg_pwm_per_mil_min_cont > 0) {
    time = float(mag) / float(reg_pwm_per_mil_min_cont) * kRegulationPeriod;
    c = c < 0 ? int16_t(-reg_pwm_per_mil_min_cont) : reg_pwm_per_mil_min_cont;
  }
  SPR_RequestValvePulse(c > 0 ? 1 : 2, time, c);
}

// Band times of the motor valve: r is the set/measured ratio.
float band_time(double r, double lo1, double hi1, double lo2, double hi2, double lock) {
  float t = 0.0f;
  if (r < lo1 - lock || r > hi1 + lock) t = float(control_loop_minimum_time_w);
  if (r < lo2 - lock || r > hi2 + lock) t = float(control_loop_5percent_time_w);
  if (r >= 2.0) t = float(diag.stellzeit_gross_uli);
  return t;
}

// Motor valve pulse law.
void pulse_law(Target target, float target_value, float measured, float diff_factor, float bar) {
  uint8_t direction;
  float t;
  if (target == Target::Pressure) {
    float d;
    if (bar <= target_value) {
      direction = 1;
      d = (target_value - bar) * 100.0f;
    } else {
      direction = 2;
      d = (bar - target_value) * 100.0f;
    }
    t = d * diff_factor * 20.0f * float(diag.HeadlandRegulation_gain) * 6.25f;
    if (t >= float(control_loop_5percent_time_w)) {
      if (t > kLargestPulse) t = kLargestPulse;
    } else {
      const double r = double(bar) <= 0.1 ? 2.0 : double(target_value) / double(bar);
      t = band_time(r, 0.97, 1.03, 0.92, 1.08, 0.0);
    }
  } else {
    const float s = average_set_value_l_ha_f, v = measured;
    float d;
    if (v <= s) {
      direction = 1;
      d = s - v;
    } else {
      direction = 2;
      d = v - s;
    }
    t = d * diff_factor * surface_per_second_f * diag.max_pump_performance_f * 6.25f;
    if (t >= float(control_loop_5percent_time_w)) {
      if (t > kLargestPulse) t = kLargestPulse;
    } else {
      const double r = double(v) <= 1.0 ? 2.0 : double(s) / double(v);
      t = band_time(r, 0.98, 1.02, 0.95, 1.05, double(enlarge_l_ha_lock_range));
    }
  }
  SPR_RequestValvePulse(direction, t, 0);
}

} // namespace

// ---------------------------------------------------------------- set value

void compute_set_value_l_ha(uint8_t check) {
  Printf("\r\n new set value");
  if (temporary_l_ha_timeout > 0) {
    set_value_l_ha_f = float(temporary_l_ha_from_partner / 100u);
    displayed_set_value_l_ha_f = set_value_l_ha_f;
  } else {
    // The operator's factor times the task controller's, in 32 bits (a
    // 16-bit product wraps above 655 %); the reported copy saturates.
    const uint32_t factor = uint32_t(application_rate_factor_b) * uint32_t(extern_application_rate_factor_w);
    global_application_rate_factor_b = uint16_t(factor > 0xFFFFu ? 0xFFFFu : factor);
    set_value_l_ha_f = float(factor) * diag.ApplicationRateSet / 10000.0f;
    displayed_set_value_l_ha_f = set_value_l_ha_f * average_extern_section_application_rate_deviation_f;
  }
  average_set_value_l_ha_f = displayed_set_value_l_ha_f;
  if (RegulationMode_SU_option) average_set_value_l_ha_f *= Nozzle_coef_current_f / 100.0f;
  if (check) SessionControl(average_set_value_l_ha_f < 0.1f ? 2 : 3);
}

void compute_control_range(void) {
  const uint8_t f = application_rate_factor_b;
  set_value_deviation = uint16_t(f > 100 ? f - 100 : 100 - f);
  if (f == application_rate_factor_b_old) return;
  const uint8_t plus = f > 100 ? 16 : 1, minus = f < 100 ? 16 : 1;
  (void)DISP_ComposeBlockMessage(HYDRAULICS_UpdateId, 2, 2, 0x19, plus, 0x1A, minus, 0xFF, 0xFF, 0xFF, 0xFF);
  if (f != 100)
    (void)DISP_ComposeBlockMessage(HYDRAULICS_UpdateId, 3, 2, 0x50, plus, 0x51, minus, 0x52, 0x10, 0xFF, 0xFF);
  application_rate_factor_b_old = DISP_GetDisplayState() >= 3 ? f : 0xFF;
}

void application_rate_adjust(uint8_t key, uint8_t event, uint8_t level, uint8_t display) {
  if (working_state_b == 0 && temporary_l_ha_timeout == 0 && level == 0) {
    bool refresh = false;
    uint8_t& f = application_rate_factor_b;
    const uint8_t step = diag.Spraying_Lha_StepsChoice;
    if (key == kPlus && event == KEY_BEGIN) {
      if (f < 200) {
        if (f == 0 && step == 15)
          f = 10;
        else
          f = uint8_t(f + step > 200 ? 200 : f + step);
        compute_set_value_l_ha(1);
        compute_control_range();
      }
      refresh = true;
    } else if (key == kMinus && event == KEY_BEGIN) {
      if (step <= f) {
        if (f == 200 && step == 15)
          f = 190;
        else
          f = uint8_t(f - step);
        compute_set_value_l_ha(1);
      } else {
        f = 0;
        SessionControl(2);
      }
      compute_control_range();
      refresh = true;
    } else if (key == kReset && event == KEY_RELEASED) {
      f = 100;
      compute_set_value_l_ha(1);
      compute_control_range();
      refresh = true;
    }
    set_value_deviation = uint16_t(f > 100 ? f - 100 : 100 - f);
    if (refresh) {
      if (nozzles_selectable == 1) nozzles_combination_select(0xFF);
      (void)DISP_ComposeBlockMessage(0x2B, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
    }
  }
  manual_rate_adjust(key, event, level, display);
}

// ---------------------------------------------------------------- working state

void FlowControl(uint8_t event) {
  uint8_t t = working_state_b_old;
  const bool speed_ok =
      speed_state == SPEED_BELOW_MAOO || speed_state == SPEED_ABOVE_MAOO || speed_state == SPEED_ABOVE_MAAM;
  switch (event) {
  case 9:
  case 14:
    if (working_state_b == 0) t = 2;
    break;
  case 10:
  case 11:
  case 13:
    if (working_state_b == 2) t = 0;
    break;
  case 20:
    if (working_state_b == 0 || working_state_b == 2)
      t = 1;
    else if (working_state_b == 1)
      t = speed_ok ? 0 : 2;
    break;
  case 21:
    t = 1;
    break;
  case 22:
    t = speed_ok ? 0 : 2;
    break;
  default:
    break;
  }
  if (t != working_state_b_old) {
    if (application_rate_factor_b != 100 && Main_OnOff_bool && t != 1 && working_state_b_old == 1)
      (void)DISP_EmitAudioWarning(1000, 2, 100, 100);
    if (t == 0) {
      application_rate_adjust(kMinus, KEY_RELEASED, 1, 0);
      application_rate_adjust(kPlus, KEY_RELEASED, 1, 0);
    }
  }
  const bool changed = t != working_state_b;
  working_state_b = t;
  if (changed) working_state_indicators();
  working_state_b_old = working_state_b;
  SprayingControl();
}

// ---------------------------------------------------------------- nozzle reference

void Regulation_management(uint8_t event) {
  if (event == 1) {
    // The stored regulation selections keep only what exists.
    const uint32_t groups = diag.SU_Regulation_Group_State & Group_fct_available;
    if (groups != diag.SU_Regulation_Group_State) (void)DIAG_SaveDWord(&diag.SU_Regulation_Group_State, groups);
    const uint32_t acts = diag.SU_Regulation_Act_State & Act_fct_available;
    if (acts != diag.SU_Regulation_Act_State) (void)DIAG_SaveDWord(&diag.SU_Regulation_Act_State, acts);
    Nozzle_Number_w = 0;
  }
  uint32_t ref = 0, boom = 0;
  uint16_t count = 0;
  for (uint8_t s = 0; s < side_total_b && s < SIDE_SPRAYING_SIDES; ++s) {
    uint32_t side = 0;
    for (uint8_t u = 0; u < SIDE_SPRAYING_AREAS; ++u) {
      const _SideSpraying_area& a = *UI_SideSprayingArea(s, u);
      const uint8_t idx = a.Nozzle_index < 21 ? a.Nozzle_index : 0;
      const uint32_t product = uint32_t(a.Nozzle_number) * diag.User_Nozzle_coef_uli[idx];
      if (a.Distributor_type == 0) continue;                     // an area not configured holds no nozzle
      if (SU_Regulation_SU_State[s] & (1u << u)) ref += product; // the units the regulation counts
      if (SU_state[s] & (1u << u)) {
        side += product;
        count = uint16_t(count + a.Nozzle_number);
      }
    }
    Side_nozzle_coef_current[s] = side;
    boom += side;
  }
  Boom_nozzle_coef_current = boom;
  Nozzle_Number_w = count;
  SU_Regulation_nozzle_coef_ref = ref;
  Nozzle_coef_current_f = ref == 0 ? 100.0f : float(boom) * 100.0f / float(ref);
  Printf("\r\n nozzle coef : ref = %u, boom = %u", unsigned(ref), unsigned(boom));
  compute_set_value_l_ha(0);
}

void Regulation_startup_options(void) {
  regelzeit_f = 0.0f;
  control_loop_5percent_time_w = diag.stellzeit_2_5_w;
  control_loop_minimum_time_w = diag.stellzeit_minimum_w;
  working_state_b = working_state_b_old = 0;
  temporary_l_ha_timeout = 0;
  average_extern_section_application_rate_deviation_f = 1.0f;
  alarm_counter_l_ha_int = 0;
  regulation_divisor_missing = regulation_flow_hold = 0;
  flowmeter_lost = flowmeter_defective = flow_from_pressure = pressure_cap_reached = rate_not_held = 0;
  SPR_SensorCheckStart();
}

// ---------------------------------------------------------------- the law

namespace {
// What the regulation aims at in a cycle: a pressure, or the measured rate
// against the set one with the weight of its difference.
struct Goal {
  Target target = Target::None;
  float target_value = 0.0f, measured = 0.0f, diff_factor = 0.0f;
  float bar = 0.0f; // the line's pressure a pressure target is held against
  void pressure(float value, float diff = 1.0f, float line = pressure_f) {
    target = Target::Pressure;
    target_value = value;
    diff_factor = diff;
    bar = line;
  }
  void rate(float value, float diff) {
    target = Target::Rate;
    measured = value;
    diff_factor = diff;
  }
};
} // namespace

// The line a pre-control's narrower width gives at once (bar): two-way
// section valves hold the closed sections' flow back, so the same flow goes
// through fewer nozzles, the pressure up by the square of the widths'
// ratio; 0 for a wider width, or three-way valves that keep the line.
static float line_after_the_change(void) {
  const float before = eff_width_SU_factor_f_old, after = eff_width_SU_factor_f;
  if (gleichdruck_b || !(after > 0.0f) || !(before > after)) return 0.0f;
  const float r = before / after;
  return SPR_LineBar() * r * r;
}

// Regulating: none while rinsing; in work a pressure limit reached, or the
// rate once the machine moves (or is pre-controlled).
static void spraying_goal(Goal& g) {
  if (rinsing_state()) {
    RegulationDelay = 0;
  } else if (working_state_b == 0) {
    // The pre-control's rate on a narrower width is too high: it opens the
    // return with the section valves, even at the cap (closing sections
    // lifts the line at once). A narrower width that would lift the line
    // over the cap moves the valve ahead, towards the cap from the line the
    // new width gives, at the law's full gain.
    const bool narrower = vorsteuerung && facevalue_l_ha_f > average_set_value_l_ha_f;
    const float after = vorsteuerung ? line_after_the_change() : 0.0f;
    if (after > pressure_cap_bar())
      g.pressure(pressure_cap_bar(), 1.0f, after);
    else if (pressure_cap_reached && !narrower)
      g.pressure(pressure_cap_bar(), kCapGain, SPR_CapLineBar());
    else if (work_pressure_max_reached || work_pressure_min_reached)
      g.pressure(work_pressure_max_reached ? diag.max_pressure_f : diag.min_pressure_f);
    else if (work_pressure_teldrix_min_reached || work_pressure_teldrix_max_reached)
      g.pressure(work_pressure_teldrix_target);
    else if (speed_f > 0.0f || vorsteuerung || simulate_min_auto_speed > 0)
      g.rate(RegulationMode_SU_option ? facevalue_l_ha_f * Nozzle_coef_current_f / 100.0f : facevalue_l_ha_f, 1.0f);
  }
}

// Not regulating: the boost pressure, or the headland's rate or pressure,
// unless a time control, the main valve's pressure increase or the filling
// mode holds the valve.
static void headland_goal(Goal& g) {
  if (!((headland_regulation_b || headland_pressure_regulation_option_active ||
         user_boost_pressure_regulation_option_active || headland_lha_based_pressure_regulation_option_active) &&
        working_state_b != 1 && System_State != 26 && System_State != 18 && System_State != 33))
    return;
  const bool boost = user_boost_pressure_regulation_option_active != 0;
  const bool blocked = (headland_timectrl_regvalve_option_active == 1 && !boost) ||
                       (IncreasePressure_MainValve_State && !boost) || Control_RegValve_SprayingFillingMode_status > 1;
  if (!blocked) {
    if (boost) {
      if (user_boost_pressure_regulation_phase != 3 && user_boost_pressure_regulation_option_variant != 0)
        g.pressure(diag.User_Pressure_Boost);
    } else if (headland_regulation_b && surface_per_second_f > 0.1f) {
      g.rate(facevalue_headland_l_ha_f, 0.6f);
    } else if (headland_pressure_regulation_option_active) {
      g.pressure(diag.Pressure_Regulation_Spraying_Off);
    } else if (headland_lha_based_pressure_regulation_option_active) {
      if (headland_lha_based_pressure_max_reached || headland_lha_based_pressure_min_reached)
        g.pressure(headland_lha_based_pressure_max_reached ? diag.MaxPressure_Regulation_Spraying_Off
                                                           : diag.Pressure_Regulation_Spraying_Off);
      else if (surface_per_second_f > 0.1f)
        g.rate(facevalue_headland_l_ha_f, 1.0f);
      else if (headland_idle_pressure)
        g.rate(0.0f, 0.0f);
    }
  }
}

void control_appl_rate(void) {
  Goal g;
  if (set_Pump_PWM_Level_SprayingOff == 1 || headland_pressure_regulation_option_active ||
      headland_lha_based_pressure_regulation_option_active || headland_timectrl_regvalve_option_active)
    vorsteuerung = 0;
  uint8_t controlling = controlling_bool;
  if (vorsteuerung) {
    controlling = 1;
    RegulationDelay = 0;
  }
  if (PROC_GetGlobalState() < 5) return;
  if (controlling)
    spraying_goal(g);
  else
    headland_goal(g);
  if (g.target == Target::None) {
    regelzeit_f = 0.0f;
    return;
  }
  if (RegulationDelay > 0 || forced_motor_reg_valve_movement) {
    if (!forced_motor_reg_valve_movement) --RegulationDelay;
    return;
  }
  // A measured value resting on a divisor of 0, or on a flowmeter that is
  // not available, is no measurement: hold.
  if (((regulation_divisor_missing || regulation_flow_hold) && g.target == Target::Rate) || SPR_LoneRiseHeld()) {
    regelzeit_f = 0.0f;
    return;
  }
  freeze_display_l_ha = 0;
  if (ProportionnalSprayingPump && (diag.enable_prop_pump_control & 0x3Fu))
    pump_law(g.target, g.target_value, g.measured, g.diff_factor, g.bar);
  else if (Proportionnal_RegMotorValve == 1)
    proportional_valve_law(g.target, g.target_value, g.measured, g.bar);
  else
    pulse_law(g.target, g.target_value, g.measured, g.diff_factor, g.bar);
}

// ---------------------------------------------------------------- rate alarm

// ---------------------------------------------------------------- supported rates

uint8_t MN_NumberOfAppliedCombinations;

void Compute_Possible_ApplicationRateFactors(void) {
  const uint8_t n = Combination_Count_Vario < MAX_COMBINATIONS ? Combination_Count_Vario : uint8_t(MAX_COMBINATIONS);
  // The divisor rounded down first; a first coefficient below 5 (no
  // nozzle) gives no factors instead of a division by 0.
  const uint32_t divisor = n ? combinations_coef[0] / 5u : 0u;
  for (uint8_t i = 0; i < MAX_COMBINATIONS; ++i) {
    CombinationPerformanceType& r = supported_rate_table[i];
    if (i < n) {
      r.combination = Combinations_Performances[i].Nozzles_combination;
      const uint64_t f = divisor ? uint64_t(combinations_coef[i]) * 200u / divisor : 0u;
      r.supported_rate_factor_w = f < 0xFFFFu ? uint16_t(f) : uint16_t(0xFFFFu);
      r.coef = combinations_coef[i];
      Combinations_Performances[i].supported_rate_index = i;
    } else {
      r.combination = 0;
      r.supported_rate_factor_w = 0;
      r.coef = 0;
      Combinations_Performances[i].supported_rate_index = 0xFF;
    }
  }
  MN_NumberOfAppliedCombinations = n;
  for (uint8_t i = 0; i < MAX_COMBINATIONS; ++i) {
    CombinationPerformanceType& r = supported_rate_table[i];
    if (i + 1u < n) {
      r.combination = Combinations_Performances[i].Nozzles_combination;
      r.max_rate_factor_w =
          uint16_t((uint32_t(r.supported_rate_factor_w) + supported_rate_table[i + 1u].supported_rate_factor_w) / 2u);
    } else {
      r.max_rate_factor_w = 0xFFFFu;
    }
  }
}

// The rate alarm's direction the counter counts (0: none yet).
static int8_t rate_alarm_direction;

// Clears the rate alarms and their count.
static void rate_alarms_clear(void) {
  (void)ALARM_SetAlarmRequestState(ALARM_RATE_DEVIATION, 0);
  (void)ALARM_SetAlarmRequestState(ALARM_RATE_OVER, 0);
  (void)ALARM_SetAlarmRequestState(ALARM_RATE_OVER_PUMP, 0);
  Serial_Report_Alarm_State[1] = 0;
  alarm_counter_l_ha_int = 0;
  rate_alarm_direction = 0;
}

// Counts a second off the band in a direction (+1 too much, -1 too little);
// true once it lasted `seconds`. A change of direction counts afresh.
static bool rate_off_for(int8_t direction, int16_t seconds) {
  if (direction != rate_alarm_direction) alarm_counter_l_ha_int = 0;
  rate_alarm_direction = direction;
  if (alarm_counter_l_ha_int < seconds) ++alarm_counter_l_ha_int;
  return alarm_counter_l_ha_int >= seconds;
}

void face_value_control(void) {
  // Serial_Report_Alarm_State[1]: the rate's byte of the serial report.
  // A rate out of the band for its seconds is told with its direction:
  // too little (above the machine's reach: ALARM_RATE_DEVIATION), too much
  // (below it, the valve at its stop: ALARM_RATE_OVER); a second off the
  // other way ends it. The seconds nothing sprays (every unit of the
  // sections held shut, a dry line) neither count nor end it.
  if (!(controlling_bool == 1 && working_state_b == 0 && !rinsing_state())) {
    rate_alarms_clear();
    return;
  }
  if (regulation_flow_hold) return;
  const float p = displayed_set_value_l_ha_f <= 1.0f
                      ? 0.0f
                      : (facevalue_l_ha_f - displayed_set_value_l_ha_f) * 100.0f / displayed_set_value_l_ha_f;
  const float band = float(max_lha_setvalue_deviation);
  const int16_t seconds = diag.SetValAlarmDeviationCtrMax;
  if (p > band) {
    // The line down at the machine's minimum pressure and still too much:
    // the rate is below the machine's reach, told within kAtStopSeconds.
    const bool at_minimum = diag.min_pressure_f > 0.0f && SPR_LineBar() <= diag.min_pressure_f + kAtMinimumBar;
    (void)ALARM_SetAlarmRequestState(ALARM_RATE_DEVIATION, 0);
    if (!rate_off_for(1, at_minimum && seconds > kAtStopSeconds ? kAtStopSeconds : seconds)) return;
    // Too much because the pump turns too slowly (the regulation lost
    // its pump): the pump's alarm instead of the rate alarm.
    const bool pump = ROT_CheckPumpSpeed_with_condition(1) != 0;
    (void)ALARM_SetAlarmRequestState(ALARM_RATE_OVER_PUMP, pump ? 1 : 0);
    (void)ALARM_SetAlarmRequestState(ALARM_RATE_OVER, pump ? 0 : 1);
    Serial_Report_Alarm_State[1] = 1;
  } else if (p < -band) {
    (void)ALARM_SetAlarmRequestState(ALARM_RATE_OVER_PUMP, 0);
    (void)ALARM_SetAlarmRequestState(ALARM_RATE_OVER, 0);
    Serial_Report_Alarm_State[1] = 1;
    // The line held at the cap under the maximum pressure and still too
    // little: the rate is out of reach for sure, told at once.
    const bool at_cap = pressure_cap_reached && SPR_LineBar() >= pressure_cap_bar() - kAtCapBar;
    if (!rate_off_for(-1, at_cap ? 1 : seconds)) return;
    (void)ALARM_SetAlarmRequestState(ALARM_RATE_DEVIATION, 1);
  } else {
    rate_alarms_clear();
  }
}
