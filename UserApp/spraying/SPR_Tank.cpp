// Tank contents, filling and tank alarms (SPR_Tank.h). Guard: everything
// runs in the spraying task under resource 20 (Handle_all_volumes also from
// the system-state arbitration, which takes resource 20 for any other
// requester).
#include "SPR_Tank.h"

#include <math.h>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "QMRIII_I.h"
#include "SPR_Counters.h"
#include "SPR_FaceValues.h"
#include "SPR_FillCheck.h"
#include "SPR_RecyclingPanel.h"
#include "SPR_Functions.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_PartnerMessages.h"
#include "TDX_Task.h"
#include "UI_MaskBlocks.h"
#include "Units.h"
#include "SPR_Regulation.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_SensorCheck.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_TankMessages.h"
#include "SPR_Task.h"
#include "SPR_Units.h"
#include "UI_Diag.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t filling_state;

float bins_content_table_f[3], tank_contents_max_table_f[3], tank_contents_set_table_f[2];
float _2nd_limit_tank_contents_set_table_f[2];
uint8_t higher_level_limit;
float manual_refill_offset_f, corrected_l_pro_impuls_brim_lock_f;
float filling_l_s, f_old, rot_field_tank[3], delta_filling_f, BinFillAdd, bin_contents_getint_f;
float stirring_restart_hysteresis, stirring_restart_2nd_hysteresis;
uint8_t Stiring_level_too_low, Stiring_2nd_level_too_low;
uint8_t filling_session_enabled, filling_session_manual_enabled, filling_session_Brimlock_II,
    filling_pump_session_enabled, filling_pump_session_with_auto_restart_enabled,
    filling_pump_session_auto_restart_timer;
float filling_pump_session_auto_restart_volume;
uint8_t _2_step_filling_mode_active, volume_too_high_for_filling;
uint8_t filling_session_large_volume_display, filling_session_very_large_volume_display;
uint8_t FillingStop_option, FillingStop_time_s;
uint16_t FillingStop_countdown;
uint8_t Selected_Tank_to_Fill, Request_Selected_Tank_to_Fill = 0xFF;
uint8_t _2Tanks_Filling_with_separate_actuators, _2Tanks_Filling_with_selection_actuator;
uint8_t Selected_Tank_to_Compute_Remainings, Selected_Tank_to_Display;
uint8_t TriStateSwitch = FILL_SWITCH_NEUTRAL, old_switch_state = FILL_SWITCH_NEUTRAL, ExternalFillSwitch_single_state;
uint8_t Brimlock_fill_request;
uint8_t tank1_alarm_counter, tank2_alarm_counter, Tank_Full_Alarm_Counter;
uint8_t Tank_Is_Full, Tank_Is_Full_CanBus, Enable_Full_Alarm, Tank_Is_Empty;
float ha_to_go_with_set_value_f, ha_to_go_with_face_value_f, ha_to_go_f, meters_to_go_f;
float transfer_volume, cumulated_transfer_volume, delta_volume_CANIO;
uint8_t Spr_to_Rinsing_CANIO_count_state, System_State_old;
uint8_t Brim_Lock_II, Brim_Lock_III_Integrated, reject_Brim_Lock_II_measure;
uint8_t actual_stiring_level;

namespace {

constexpr float TANK_LOW_REARM_L = 30.0f;    // above the threshold: the low-content count starts again
constexpr uint16_t MAINTANK_NOT_EMPTY = 581; // a switch that tells the main tank's liquid (the rinsing sessions)
constexpr uint8_t ALARM_TANK_EMPTY = 26;
constexpr float TANK_EMPTY_L = 0.5f;      // a content read below it is none
constexpr float TANK_DRY_BAR = 0.2f;      // a line below it with no flow: the pump gets no liquid
constexpr uint8_t TANK_EMPTY_SECONDS = 2; // the dry line's confirmation
constexpr uint16_t TANK_2_FILL_STOP = 362;
constexpr uint16_t SELECT_TANK_1_2_FILLING = 363;
constexpr uint16_t PUMP_STAGE_2 = 156;
constexpr uint16_t PUMP_STAGE_3 = 157;
constexpr uint16_t FILL_STOP_SWITCH = 567;
constexpr uint16_t STIRING_LEVEL = 568;
constexpr uint16_t FILLING_FORCES_STIRING = 1085;
constexpr uint8_t STIRING_EV_TOO_LOW = 3, STIRING_EV_RECOVERED = 4, STIRING_EV_2ND_TOO_LOW = 6,
                  STIRING_EV_2ND_RECOVERED = 7, STIRING_EV_FILLING_START = 16, STIRING_EV_FILLING_STOP = 18;

bool measured(void) { return (diag.container_state_b & 0x8Fu) == 2u; }
bool counted_by_flowmeter(void) { return (diag.container_state_b & 0x8Fu) == 1u; }
bool two_tanks(void) { return (diag._2_Tanks_Display_Options & 0x01u) != 0; }
bool display_and_global_ready(void) {
  return DISP_GetDisplayState() >= 3 && ISO_Application.Global_State >= GLOBAL_STATE_TERMINAL_CONNECTED;
}

void set_output(uint16_t fn, bool on) {
  HW_ApplySoftkeyByFunction(fn, 1, on ? KEY_TYPE_SET : KEY_TYPE_RESET);
  (void)HW_SignalOutputUpdateEvent();
}

float clamp_content(float v, float max) {
  if (!(v > 0.1f)) return 0.0f; // also a value that is not a number
  return max > 0.0f && v > max ? max : v;
}

// The tank that is filled (0 or 1).
uint8_t fill_tank(void) { return Selected_Tank_to_Fill == 1 ? 1 : 0; }
float fill_target(void) {
  const uint8_t t = fill_tank();
  return higher_level_limit ? _2nd_limit_tank_contents_set_table_f[t] : tank_contents_set_table_f[t];
}

// The fill-stop valve of the tank being filled, toggled through the hardware task.
uint16_t fill_valve(void) {
  return fill_tank() == 1 && _2Tanks_Filling_with_separate_actuators ? TANK_2_FILL_STOP : uint16_t(TANK_FILL_1_STOP);
}

void toggle_fill_valve(void) { (void)HW_SendFunctionAction(fill_valve(), KEY_BEGIN, 0, 0); }

bool filling_forces_stirring(void) { return fill_tank() == 0 && SPR_Configured(FILLING_FORCES_STIRING); }

// Step 3 of the main tank: the frequency level sensor (once a second).
void level_sensor_step(void) {
  const float c = SPR_Configured(TANK_FILL_SENSOR) ? HW_GetFrequency(TANK_FILL_SENSOR) : 0.0f;
  const float lpp = corrected_l_pro_impuls_brim_lock_f;
  const bool filling = filling_state == FILLING_RUNNING;
  filling_l_s = filling && c > f_old ? (filling_l_s + (c - f_old) * lpp) / 2.0f : 0.0f;
  f_old = c;
  rot_field_tank[1] = rot_field_tank[0];
  rot_field_tank[0] = c >= 1.0f ? (rot_field_tank[1] + c) / 2.0f : 0.0f;
  if (rot_field_tank[0] < 0.1f) rot_field_tank[0] = rot_field_tank[1] = 0.0f;
  const float sum = filling ? 2.0f * c : rot_field_tank[0] + rot_field_tank[1];
  bins_content_table_f[0] = clamp_content(sum * lpp / 2.0f, tank_contents_max_table_f[0]);
}

// The measured level of the tank being filled has no value (the gauge's
// sensor lost or in error).
bool fill_level_unknown(void) {
  const float content = bins_content_table_f[fill_tank()];
  return measured() && !(isfinite(content) && content < BRIMLOCK_INVALID_VOLUME);
}

// A filling stopped, or a start refused, for its level: told by its alarm
// (shown until acknowledged; a next stop shows it again).
void tell_fill_level_unknown(const char* what) {
  (void)ALARM_SetAlarmRequestState(ALARM_FILLING_LEVEL_UNKNOWN, 1);
  (void)ALARM_SetAlarmRequestState(ALARM_FILLING_LEVEL_UNKNOWN, 0);
  (void)LOG_AppendText("%s", what);
}

// Step 5: the filling target of a measured tank. A level without a value
// reaches no target: the filling stops with its own alarm (the full tank's
// is for a tank that is full) and none starts until the operator's key.
void filling_target_check(void) {
  if (!filling_session_enabled) return;
  if (fill_level_unknown()) {
    if (filling_state == FILLING_RUNNING) {
      filling_session(FILLING_EV_STOP);
      tell_fill_level_unknown("Filling stopped: the tank's level is not known");
    }
    return;
  }
  const float content = bins_content_table_f[fill_tank()];
  if (content + filling_l_s >= fill_target()) {
    if (!volume_too_high_for_filling) {
      volume_too_high_for_filling = 1;
      filling_session(FILLING_EV_TARGET_REACHED);
    }
  } else if (volume_too_high_for_filling) {
    volume_too_high_for_filling = 0;
    filling_session(FILLING_EV_BELOW_TARGET);
  }
}

// Step 6: the spraying pump runs dry below diag.LevelPumpStopped.
void SprayingPumpSurvey(void) {
  if (!(bins_content_table_f[0] < float(diag.LevelPumpStopped))) return;
  if (SPR_OutputOn(SPRAYING_PUMP)) {
    HW_ApplySoftkeyByFunction(SPRAYING_PUMP, 1, KEY_TYPE_RESET);
    if (SPR_OutputOn(PUMP_STAGE_3)) HW_ApplySoftkeyByFunction(PUMP_STAGE_3, 1, KEY_TYPE_RESET);
    if (SPR_OutputOn(PUMP_STAGE_2)) HW_ApplySoftkeyByFunction(PUMP_STAGE_2, 1, KEY_TYPE_RESET);
    (void)HW_SignalOutputUpdateEvent();
    (void)ALARM_SetAlarmRequestState(ALARM_SPRAYING_PUMP_LEVEL, 1);
  } else {
    (void)ALARM_SetAlarmRequestState(ALARM_SPRAYING_PUMP_LEVEL, 0);
  }
}

// Step 7: the stirring levels (too low: content below the level plus the
// restart hysteresis, no hysteresis while that level's stirring runs).
void stirring_thresholds(void) {
  const float content = bins_content_table_f[0];
  const float h1 = stiring_exclusive_state == STIRING_RUNNING ? 0.0f : stirring_restart_hysteresis;
  const bool low1 = content < diag.minimum_bin_contents_for_stiring_f + h1;
  if (low1 != (Stiring_level_too_low != 0)) {
    Stiring_level_too_low = low1;
    if (stiring_exclusive_session_enabled) stiring_session(low1 ? STIRING_EV_TOO_LOW : STIRING_EV_RECOVERED);
  }
  const float h2 = stiring_exclusive_state == STIRING_2ND_RUNNING ? 0.0f : stirring_restart_2nd_hysteresis;
  const bool low2 = content < diag.minimum_bin_contents_for_2nd_stiring_f + h2;
  if (low2 != (Stiring_2nd_level_too_low != 0)) {
    Stiring_2nd_level_too_low = low2;
    if (stiring_exclusive_session_enabled) stiring_session(low2 ? STIRING_EV_2ND_TOO_LOW : STIRING_EV_2ND_RECOVERED);
  }
}

// Step 8: the area and distance the selected tank's content still covers.
void remaining_area(void) {
  uint8_t t = two_tanks() ? Selected_Tank_to_Compute_Remainings : 0;
  if (t > 2) t = 0;
  const float a = bins_content_table_f[t] * (1.0f + RPanel_GetTripPerformance_rate());
  ha_to_go_with_set_value_f = set_value_l_ha_f >= 1.0f ? a / set_value_l_ha_f : 0.0f;
  ha_to_go_with_face_value_f = facevalue_l_ha_f >= 1.0f ? a / facevalue_l_ha_f : 0.0f;
  ha_to_go_f = controlling_bool && working_state_b != 0 ? ha_to_go_with_face_value_f : ha_to_go_with_set_value_f;
  const float width = eff_width_SU_f > 0.0f ? eff_width_SU_f : diag.working_width_f;
  meters_to_go_f = width > 0.0f ? ha_to_go_f * 10000.0f / width : 0.0f;
}

// The filling flowmeter's input counts pulses (set by the first pulse).
bool s_counts_pulses;
// The filling pump was stopped for a measurement without value: its
// automatic restart waits until the operator has started it again.
bool s_restart_held;

// The filling flowmeter's pulses since the previous call (the counter
// restarts at 0 when the filling calibration resets it). The count is read
// also with the main switch on, so that pulses of that time are not added
// later.
uint32_t filling_pulses_since_last(void) {
  static uint32_t s_last;
  const uint32_t now = SPR_Configured(TANK_FILL_SENSOR) ? HW_GetCountingPulses(TANK_FILL_SENSOR) : 0u;
  const uint32_t n = now >= s_last ? now - s_last : now;
  s_last = now;
  return n;
}

// The filling flowmeter (container mode 1), every 500 ms with the main switch off.
void filling_flowmeter(void) {
  const uint32_t pulses = filling_pulses_since_last();
  if (Main_OnOff_bool) return;
  const float c = SPR_Configured(TANK_FILL_SENSOR) ? HW_GetFrequency(TANK_FILL_SENSOR) : 0.0f;
  const bool pump = SPR_Configured(FILLING_PUMP), valve = SPR_Configured(TANK_FILL_1_STOP);
  const bool open =
      (!pump && !valve) || (valve && SPR_OutputOn(TANK_FILL_1_STOP)) || (pump && SPR_OutputOn(FILLING_PUMP));
  // An input that counts the flowmeter's pulses (a local one) gives the
  // litres of each half second exactly, whenever the flow started: its
  // frequency is measured only a window after the first pulse, so a
  // line opened shortly before a reading would lose that half second.
  // An input that only reports its frequency (another ECU's) counts the
  // mean of three readings: it takes in half a second less than went in
  // while the flow starts, and still holds those litres when the valve or
  // pump closes. A reading of no flow shifts in as 0, so they count until
  // the readings are out of it; only a line closed for three readings has
  // its readings cleared. Pulses or readings that come in while the line
  // is closed count for four calls after it closed (the output's delay).
  if (pulses > 0) s_counts_pulses = true;
  static uint8_t s_tail;
  if (open)
    s_tail = 4;
  else if (s_tail > 0)
    --s_tail;
  rot_field_tank[2] = rot_field_tank[1];
  rot_field_tank[1] = rot_field_tank[0];
  rot_field_tank[0] = c < 0.1f ? 0.0f : c;
  if (c < 0.1f && !open && s_tail == 0) rot_field_tank[0] = rot_field_tank[1] = rot_field_tank[2] = 0.0f;
  const float sum = rot_field_tank[0] + rot_field_tank[1] + rot_field_tank[2];
  const float ppl = diag.impulse_l_filling_f;
  const bool off = !(ppl > 0.1f) || kalibrierung_dfm1_bool == FLOW_CAL_FILLING_BY_TANK;
  const float mean_l_s = off || sum < 0.1f ? 0.0f : sum / (3.0f * ppl); // the mean frequency in l/s
  delta_filling_f = s_counts_pulses ? (off ? 0.0f : float(pulses) / ppl) : mean_l_s / 2.0f;
  filling_l_s = mean_l_s;
  if (delta_filling_f > 0.0f && (open || s_tail > 0)) {
    BinFillAdd += delta_filling_f;
    bins_content_table_f[0] += delta_filling_f;
    if (tank_contents_max_table_f[0] > 0.0f && bins_content_table_f[0] > tank_contents_max_table_f[0])
      bins_content_table_f[0] = tank_contents_max_table_f[0];
  }
}

// Step 1 of the external fill switch: one event per press.
void read_fill_switch(uint8_t simulation) {
  if (simulation != FILL_SWITCH_NEUTRAL) {
    TriStateSwitch = simulation;
    return;
  }
  uint8_t now = FILL_SWITCH_NEUTRAL;
  if (SPR_Configured(FILL_STOP_SWITCH)) {
    if (ExternalFillSwitch_single_state) {
      now = HW_GetStaticState(FILL_STOP_SWITCH) ? FILL_SWITCH_START : FILL_SWITCH_NEUTRAL;
    } else {
      const int32_t v = HW_GetAnalogValue(FILL_STOP_SWITCH);
      const int32_t start_from = 9001, stop_below = 2500; // not an object id: the switch's readings
      now = v >= start_from ? FILL_SWITCH_START : v < stop_below ? FILL_SWITCH_STOP : FILL_SWITCH_NEUTRAL;
    }
  }
  TriStateSwitch = now != FILL_SWITCH_NEUTRAL && old_switch_state == FILL_SWITCH_NEUTRAL ? now : FILL_SWITCH_NEUTRAL;
  old_switch_state = now;
}

// Step 4: the filling pump stops at the target and restarts after 40 calls below target - restart volume.
// This check runs before the flowmeter's count of the same half second
// and the next check comes half a second later. Where the flowmeter's
// pulses are counted, the input takes them in every 200 ms (up to 0.2 s
// behind): 1.25 s of filling at the mean rate are anticipated, so the
// pump stops at most 0.75 s of filling below the target and never above
// it. Where the mean of three frequency readings is counted it lies
// another half second behind the flow: one and a half seconds are
// anticipated (with one the pump runs half a second past the target, 5 l
// at 600 l/min, which the trim below would then take out of the count).
void filling_pump_step(void) {
  const float target = tank_contents_set_table_f[0];
  const float content = bins_content_table_f[0];
  const bool running = SPR_OutputOn(FILLING_PUMP);
  if (fill_level_unknown()) {
    if (running) {
      set_output(FILLING_PUMP, false);
      tell_fill_level_unknown("Filling pump stopped: the tank's level is not known");
    }
    filling_state = FILLING_IDLE;
    filling_pump_session_auto_restart_timer = 0;
    s_restart_held = true;
    return;
  }
  if (running) s_restart_held = false; // the operator started it again
  const float ahead_s = counted_by_flowmeter() && s_counts_pulses ? 1.25f : 1.5f;
  if (content + ahead_s * filling_l_s >= target && kalibrierung_dfm1_bool != FLOW_CAL_FILLING_BY_TANK) {
    if (running) set_output(FILLING_PUMP, false);
    bin_contents_getint_f = target;
    if (counted_by_flowmeter() && content > target) {
      BinFillAdd -= content - target;
      bins_content_table_f[0] = target;
    }
    filling_state = FILLING_IDLE;
    filling_pump_session_auto_restart_timer = 0;
    return;
  }
  filling_state = running ? FILLING_RUNNING : FILLING_IDLE;
  if (!filling_pump_session_with_auto_restart_enabled || running || s_restart_held) return;
  if (content < target - filling_pump_session_auto_restart_volume) {
    if (++filling_pump_session_auto_restart_timer >= 40) {
      filling_pump_session_auto_restart_timer = 0;
      set_output(FILLING_PUMP, true);
      SPR_FillCheckStart();
      filling_state = FILLING_RUNNING;
    }
  } else {
    filling_pump_session_auto_restart_timer = 0;
  }
}

// An input the filling stops by without value (its I/O module lost or not
// there yet): the level sensor or filling flowmeter that tells the target
// is reached (it would read an empty tank, or nothing filled, for ever),
// or the external switch the operator stops the filling with.
bool filling_input_lost(void) {
  const bool by_sensor = (measured() && !Brim_Lock_II && !Brim_Lock_III_Integrated) || counted_by_flowmeter();
  return (by_sensor && SPR_Configured(TANK_FILL_SENSOR) && !HW_IsInputAvailable(TANK_FILL_SENSOR)) ||
         (SPR_Configured(FILL_STOP_SWITCH) && !HW_IsInputAvailable(FILL_STOP_SWITCH));
}

// Such an input lost: a running filling stops (the fill-stop valve
// closed, the filling pump off) and none starts until it is back.
void stop_filling_without_input(void) {
  (void)SPR_StopFilling("Filling stopped: its sensor or switch is not available");
}

// The level the tank being filled reads (l): its gauge's, or the content
// measured otherwise; not a number without a value.
float fill_level(void) {
  const uint8_t t = fill_tank();
  if (Brim_Lock_III_Integrated)
    return Brim_Lock_volume_f[t].Brimlock_default ? NAN : Brim_Lock_volume_f[t].Brimlock_CurrentVolume_f;
  const float content = bins_content_table_f[t];
  return content < BRIMLOCK_INVALID_VOLUME ? content : NAN;
}

// Once a second: the level judged while the tank fills
// (SPR_FillCheck.h); a level not believed stops the filling with the
// filling's alarm.
void fill_level_check(void) {
  const bool valve = SPR_OutputOn(fill_valve()), pump = SPR_Configured(FILLING_PUMP) && SPR_OutputOn(FILLING_PUMP);
  const bool filling = filling_state == FILLING_RUNNING && (valve || pump);
  const char* why = SPR_FillCheckStep(filling, fill_level(), tank_contents_max_table_f[fill_tank()]);
  if (why == nullptr) return;
  if (valve) filling_session(FILLING_EV_STOP);
  if (pump) {
    set_output(FILLING_PUMP, false);
    s_restart_held = true;
  }
  filling_state = FILLING_IDLE;
  tell_fill_level_unknown(why);
}

void fill_switch_and_sessions(uint8_t simulation) {
  if (filling_input_lost()) {
    stop_filling_without_input();
    return;
  }
  read_fill_switch(simulation);
  if (SPR_IntrlCtrlBool) return;
  if (display_and_global_ready() && Request_Selected_Tank_to_Fill != 0xFF) {
    filling_session(FILLING_EV_STOP);
    if (_2Tanks_Filling_with_selection_actuator)
      set_output(SELECT_TANK_1_2_FILLING, Request_Selected_Tank_to_Fill == 1);
    Selected_Tank_to_Fill = Request_Selected_Tank_to_Fill == 1 ? 1 : 0;
    Request_Selected_Tank_to_Fill = 0xFF;
    DISP_UpdateToggleBlockList(GLOBAL_UpdateId);
  }
  if (filling_session_enabled) {
    if (TriStateSwitch == FILL_SWITCH_STOP) filling_session(FILLING_EV_STOP);
    if (TriStateSwitch == FILL_SWITCH_START) filling_session(FILLING_EV_START);
  }
  if (filling_session_Brimlock_II) {
    if (TriStateSwitch != FILL_SWITCH_NEUTRAL) Brimlock_valve_state_trigger = 1;
    if (SPR_CustomerCode() == CUSTOMER_KR)
      Brimlock_fill_request = TriStateSwitch == FILL_SWITCH_STOP ? 2 : TriStateSwitch == FILL_SWITCH_START ? 1 : 0;
  }
  if (filling_pump_session_enabled) filling_pump_step();
}

bool boom_rinsing_state(uint8_t s) { return (s >= 16 && s <= 18) || s == 32 || s == 33; }
// States whose transfer starts at 0 (opening) or goes on from the cumulated one (16-18).
bool fresh_transfer_state(uint8_t s) { return s == 11 || s == 13 || s == 19 || (s >= 22 && s <= 26); }
bool transfer_state(uint8_t s) { return fresh_transfer_state(s) || (s >= 16 && s <= 18); }
bool closing_state(uint8_t s) { return s == 15 || s == 31 || (s >= 249 && s <= 253) || s == 255; }

void subtract_applied(void) {
  if (measured()) return;
  const float half = delta_application_f / 2.0f;
  if (bins_content_table_f[0] > 0.0f && isfinite(half))
    bins_content_table_f[0] = bins_content_table_f[0] - half > 0.0f ? bins_content_table_f[0] - half : 0.0f;
}

// The rinsing tank's transfer of state `s` is closed: the rinsing tank
// loses what the module moved, a computed main tank gains it where the
// water went into the main tank.
void move_transfer(uint8_t s) {
  transfer_volume += delta_volume_CANIO;
  if (s >= 16 && s <= 18) cumulated_transfer_volume = transfer_volume;
  if (s == 11 || (s >= 16 && s <= 19) || (s >= 22 && s <= 26))
    diag.add_bin_contents_f =
        diag.add_bin_contents_f > delta_volume_CANIO ? diag.add_bin_contents_f - delta_volume_CANIO : 0.0f;
  if (!measured() && (s == 11 || s == 13 || s == 19 || (s >= 24 && s <= 26))) {
    bins_content_table_f[0] += delta_volume_CANIO;
    if (bins_content_table_f[0] > tank_contents_max_table_f[0]) bins_content_table_f[0] = tank_contents_max_table_f[0];
  }
}

} // namespace

void Handle_all_volumes(uint8_t count) {
  if (SPR_CustomerCode() != CUSTOMER_SV || !Brim_Lock_III_Integrated) {
    if (count) subtract_applied();
    return;
  }
  const uint8_t s = System_State;
  if (s != System_State_old) {
    if (fresh_transfer_state(s)) {
      transfer_volume = 0.0f;
      Spr_to_Rinsing_CANIO_count_state = 1;
    } else if (s >= 16 && s <= 18) {
      transfer_volume = cumulated_transfer_volume;
      Spr_to_Rinsing_CANIO_count_state = 1;
    } else if (closing_state(s)) {
      if (Spr_to_Rinsing_CANIO_count_state) move_transfer(System_State_old);
      transfer_volume = delta_volume_CANIO = 0.0f;
      Spr_to_Rinsing_CANIO_count_state = 0;
    } else if (s == 32 || s == 33 || s == 254) {
      transfer_volume = cumulated_transfer_volume = delta_volume_CANIO = 0.0f;
      Spr_to_Rinsing_CANIO_count_state = 0;
    } else {
      transfer_volume = 0.0f;
      Spr_to_Rinsing_CANIO_count_state = 0;
    }
  } else if (transfer_state(s) && Spr_to_Rinsing_CANIO_count_state) {
    move_transfer(s);
    delta_volume_CANIO = 0.0f;
  } else if (closing_state(s) || s == 32 || s == 33 || s == 254) {
    transfer_volume = delta_volume_CANIO = 0.0f;
    Spr_to_Rinsing_CANIO_count_state = 0;
    if (count) subtract_applied();
  }
  System_State_old = s;
}

void container_comp(uint8_t _1_second_tic) {
  if (measured()) {
    const uint8_t sel = fill_tank();
    if (Brim_Lock_II) {
      // The tank-control unit's messages write the content (SPR_TankMessages).
    } else if (Brim_Lock_III_Integrated) {
      const bool bad0 = Brim_Lock_volume_f[0].Brimlock_default != 0;
      bins_content_table_f[0] = bad0 ? BRIMLOCK_INVALID_VOLUME : Brim_Lock_volume_f[0].Brimlock_CurrentVolume_f;
      // (a level found wrong: its last trusted level less what the flow took since)
      float in_place = 0.0f;
      if (SPR_TankLevelInPlace(&in_place)) bins_content_table_f[0] = in_place;
      if (two_tanks()) {
        const bool bad1 = Brim_Lock_volume_f[1].Brimlock_default != 0;
        bins_content_table_f[1] = bad1 ? BRIMLOCK_INVALID_VOLUME : Brim_Lock_volume_f[1].Brimlock_CurrentVolume_f;
        bins_content_table_f[2] =
            bad0 || bad1 ? BRIMLOCK_INVALID_VOLUME : bins_content_table_f[0] + bins_content_table_f[1];
      }
    } else if (_1_second_tic != 0) {
      level_sensor_step();
    }
    if (Brim_Lock_II || Brim_Lock_III_Integrated) {
      const bool filling = filling_state == FILLING_RUNNING || (Rinseflow_running && Rinseflow_volume_Mode == 3);
      const float content = bins_content_table_f[sel];
      const bool known =
          content < BRIMLOCK_INVALID_VOLUME && f_old < BRIMLOCK_INVALID_VOLUME; // (a rise from or to no value is none)
      filling_l_s = filling && known && content > f_old ? (filling_l_s + 2.0f * (content - f_old)) / 2.0f : 0.0f;
      f_old = content;
    }
  }
  Handle_all_volumes(1);
  if (measured()) {
    filling_target_check();
    if (_1_second_tic != 0) fill_level_check();
    SprayingPumpSurvey();
  }
  if (display_and_global_ready()) {
    stirring_thresholds();
    remaining_area();
  } else {
    Stiring_level_too_low = Stiring_2nd_level_too_low = 1;
  }
}

void container_filling(uint8_t mode, uint8_t ExternalSwitchSimulation) {
  if (mode == 1)
    filling_flowmeter();
  else if (mode == 2)
    fill_switch_and_sessions(ExternalSwitchSimulation);
}

void filling_session(uint8_t event) {
  const bool single = ExternalFillSwitch_single_state && SPR_Configured(567);
  switch (filling_state) {
  case FILLING_IDLE:
    if (event == FILLING_EV_START && filling_session_enabled &&
        (fill_level_unknown() || SPR_FillLevelDoubted(fill_level()))) {
      tell_fill_level_unknown("Filling not started: the tank's level is not known");
    } else if (event == FILLING_EV_START && !filling_input_lost()) {
      filling_state = FILLING_RUNNING;
      SPR_FillCheckStart();
      if (filling_forces_stirring()) stiring_session(STIRING_EV_FILLING_START);
      toggle_fill_valve();
    } else if (event == FILLING_EV_TARGET_REACHED) {
      filling_state = FILLING_STOPPED_AT_TARGET;
    }
    break;
  case FILLING_RUNNING:
    if ((event == FILLING_EV_START && single) || event == FILLING_EV_STOP || event == FILLING_EV_STOP_SPRAYING) {
      filling_state = FILLING_IDLE;
      if (filling_forces_stirring()) stiring_session(STIRING_EV_FILLING_STOP);
      toggle_fill_valve();
    } else if (event == FILLING_EV_TARGET_REACHED) {
      filling_state = FILLING_STOPPED_AT_TARGET;
      if (filling_forces_stirring()) stiring_session(STIRING_EV_FILLING_STOP);
      if (_2_step_filling_mode_active) {
        higher_level_limit = !higher_level_limit;
        DISP_UpdateToggleBlockList(GLOBAL_UpdateId);
      }
      if (FillingStop_option) {
        (void)ALARM_SetAlarmRequestState(ALARM_TANK_FULL, 1);
        FillingStop_countdown = uint16_t(FillingStop_time_s * 20u);
      }
      toggle_fill_valve();
    }
    break;
  case FILLING_STOPPED_AT_TARGET:
    if (event == FILLING_EV_BELOW_TARGET) filling_state = FILLING_IDLE;
    break;
  default:
    filling_state = FILLING_IDLE;
    break;
  }
}

// The main tank running empty while spraying (unless a switch tells its
// liquid, the rinsing sessions' MAINTANK_NOT_EMPTY): its content read as
// nothing, or the line dry (no pressure and no flow while the pump runs)
// for two seconds with the content under the low-content threshold or not
// known. The operator is told (alarm 26), spraying stops and with it the
// counting (nothing reaches the boom any more); a content above the
// threshold again (refilled) ends it.
static uint8_t dry_seconds;
static void empty_tank_check(void) {
  if (SPR_Configured(MAINTANK_NOT_EMPTY)) return;
  const float content = bins_content_table_f[0];
  const bool known = content < BRIMLOCK_INVALID_VOLUME;
  const float low = diag.container_alarm_rest_f;
  if (Tank_Is_Empty && known && content > (low > TANK_EMPTY_L ? low : TANK_EMPTY_L)) {
    Tank_Is_Empty = 0;
    (void)ALARM_SetAlarmRequestState(ALARM_TANK_EMPTY, 0);
  }
  const bool pump_runs = !SPR_Configured(SPRAYING_PUMP) || SPR_OutputOn(SPRAYING_PUMP);
  const bool dry = controlling_bool && pump_runs && SPR_Configured(WATER_PRESSURE) && pressure_f < TANK_DRY_BAR &&
                   !(delta_application_flow_f > 0.0f) && (!known || content < low);
  dry_seconds = dry ? uint8_t(dry_seconds < 0xFF ? dry_seconds + 1 : dry_seconds) : 0;
  const bool read_empty = known && content < TANK_EMPTY_L;
  // Spraying started again on the empty tank stops again.
  if (!Main_OnOff_bool || !(Tank_Is_Empty || read_empty || dry_seconds >= TANK_EMPTY_SECONDS)) return;
  if (!Tank_Is_Empty) (void)LOG_AppendText("Spraying stopped: the tank is empty");
  Tank_Is_Empty = 1;
  dry_seconds = 0;
  (void)ALARM_SetAlarmRequestState(ALARM_TANK_EMPTY, 1);
  force_Spraying_On_event = 0;
  SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
}

bool SPR_TankLevelMeasured(float* litres) {
  // The integrated tank gauge's single main tank, while nothing fills it.
  const bool filling = filling_state == FILLING_RUNNING || Rinseflow_running;
  if (!measured() || !Brim_Lock_III_Integrated || two_tanks() || filling || Brim_Lock_volume_f[0].Brimlock_default)
    return false;
  *litres = Brim_Lock_volume_f[0].Brimlock_CurrentVolume_f;
  return isfinite(*litres) != 0;
}

bool SPR_StopFilling(const char* why) {
  bool stopped = false;
  if (filling_state == FILLING_RUNNING && (filling_session_enabled || filling_session_manual_enabled)) {
    // The stop turns the valve over: only an open one (a running filling
    // pump leaves the state running with the valve shut).
    if (SPR_OutputOn(fill_valve())) {
      filling_session(FILLING_EV_STOP);
    } else {
      filling_state = FILLING_IDLE;
      if (filling_forces_stirring()) stiring_session(STIRING_EV_FILLING_STOP);
    }
    stopped = true;
  }
  if (SPR_OutputOn(FILLING_PUMP)) {
    set_output(FILLING_PUMP, false);
    filling_state = FILLING_IDLE;
    stopped = true;
  }
  filling_pump_session_auto_restart_timer = 0;
  if (filling_pump_session_enabled) s_restart_held = true; // its automatic restart waits for the operator
  if (stopped) (void)LOG_AppendText("%s", why);
  return stopped;
}

bool SPR_TankHoldsLiquid(void) {
  const float content = bins_content_table_f[0];
  const float low = diag.container_alarm_rest_f;
  return !Tank_Is_Empty && content < BRIMLOCK_INVALID_VOLUME && content > (low > TANK_EMPTY_L ? low : TANK_EMPTY_L);
}

void container_control(void) {
  empty_tank_check();
  // Low content: four seconds below the threshold with the main switch on.
  // Only a content above the threshold + 30 l re-arms the count, so a level
  // that bounces at the threshold raises the alarm once.
  auto low = [](float content, float threshold, uint8_t& counter) {
    const bool watched = threshold > 0.1f && Main_OnOff_bool && !Tank_Is_Empty && !boom_rinsing_state(System_State);
    if (watched && content < threshold) {
      if (counter < 4) {
        ++counter;
        if (counter == 1) (void)ALARM_SetAlarmRequestState(ALARM_TANK_LOW, 0);
        if (counter == 4) {
          (void)ALARM_SetAlarmRequestState(ALARM_TANK_LOW, 1);
          Serial_Report_Alarm_State[0] = 1;
        }
      }
    } else if (!watched || !(content <= threshold + TANK_LOW_REARM_L)) {
      counter = 0;
    }
  };
  low(bins_content_table_f[0], diag.container_alarm_rest_f, tank1_alarm_counter);
  if (two_tanks())
    low(bins_content_table_f[1], diag._2nd_Tank_alarm_rest_f, tank2_alarm_counter);
  else
    tank2_alarm_counter = 0;
  if (tank1_alarm_counter == 0 && tank2_alarm_counter == 0) {
    Serial_Report_Alarm_State[0] = 0;
    (void)ALARM_SetAlarmRequestState(ALARM_TANK_LOW, 0);
  }
  // Full tank: the alarm and the buzzer after three seconds. Cleared only
  // when this raised it: alarm 27 also marks a filling stop for its own time.
  if (Enable_Full_Alarm && Tank_Is_Full) {
    if (Tank_Full_Alarm_Counter < 5) ++Tank_Full_Alarm_Counter;
    if (Tank_Full_Alarm_Counter == 3) {
      (void)ALARM_SetAlarmRequestState(ALARM_TANK_FULL, 1);
      Alarm_Request_Tank_Buzzer = 1;
    }
  } else if (Tank_Full_Alarm_Counter != 0) {
    if (Tank_Full_Alarm_Counter >= 3) {
      (void)ALARM_SetAlarmRequestState(ALARM_TANK_FULL, 0);
      Alarm_Request_Tank_Buzzer = 0;
    }
    Tank_Full_Alarm_Counter = 0;
  }
}

void Filling_sessions_startup(void) {
  BinFillAdd = 0.0f;
  _2nd_limit_tank_contents_set_table_f[0] = _2nd_limit_tank_contents_set_table_f[1] = 0.0f;
  // The filling displays: the tank contents in large or the largest digits.
  filling_session_large_volume_display = SPR_Configured(FILLING_LARGE_VOLUME_DISPLAY) ? 1u : 0u;
  filling_session_very_large_volume_display = SPR_Configured(FILLING_VERY_LARGE_VOLUME_DISPLAY) ? 1u : 0u;
  Selected_Tank_to_Fill = 0;
  Selected_Tank_to_Compute_Remainings = Selected_Tank_to_Display = 0;
  Request_Selected_Tank_to_Fill = 0xFF;
  filling_state = FILLING_IDLE;
  filling_session_enabled = filling_session_manual_enabled = filling_session_Brimlock_II = 0;
  _2Tanks_Filling_with_separate_actuators = _2Tanks_Filling_with_selection_actuator = 0;
  if (SPR_Configured(TANK_FILL_1_STOP)) {
    if (measured() && SPR_CustomerCode() == CUSTOMER_KR && Brim_Lock_II)
      filling_session_Brimlock_II = 1;
    else if (measured())
      filling_session_enabled = filling_session_manual_enabled = 1;
    else
      filling_session_manual_enabled = 1;
    if (two_tanks()) {
      _2Tanks_Filling_with_separate_actuators = SPR_Configured(TANK_2_FILL_STOP);
      _2Tanks_Filling_with_selection_actuator = SPR_Configured(SELECT_TANK_1_2_FILLING);
    } else {
      diag._2_Tanks_Filling_Options = 0;
    }
  }
  volume_too_high_for_filling = 0;
  // A filling session that stops by itself at the target tells the
  // operator with the tank-full alarm, shown for the stored seconds (0:
  // until it is acknowledged).
  FillingStop_option = 1;
  FillingStop_time_s = diag.FillStop_alarm_settings;
  // Two-tank display with a tank gauge: the tank shown and the tank of the remainder.
  if ((Brim_Lock_III_Integrated || (diag.Brim_Lock_III & 0x01u)) && two_tanks()) {
    if (!(diag._2_Tanks_Display_Options & 0x0Eu)) diag._2_Tanks_Display_Options |= 0x02u;
    Selected_Tank_to_Display = (diag._2_Tanks_Display_Options & 0x02u)   ? 0
                               : (diag._2_Tanks_Display_Options & 0x04u) ? 1
                                                                         : 2;
    if (!(diag._2_Tanks_Display_Options & 0x70u)) diag._2_Tanks_Display_Options |= 0x10u;
    Selected_Tank_to_Compute_Remainings = (diag._2_Tanks_Display_Options & 0x10u)   ? 0
                                          : (diag._2_Tanks_Display_Options & 0x20u) ? 1
                                                                                    : 2;
  }
  ExternalFillSwitch_single_state =
      SPR_Configured(FILL_STOP_SWITCH) && (HW_GetInputPortDefinition(FILL_STOP_SWITCH) & 0x600u) == 0;
  TriStateSwitch = old_switch_state = FILL_SWITCH_NEUTRAL;
  const uint8_t mode = uint8_t(diag.container_state_b & 0x8Fu);
  filling_pump_session_enabled =
      (diag.container_state_b & 0x10u) && (mode == 1 || mode == 2) && SPR_Configured(FILLING_PUMP) ? 1 : 0;
  filling_pump_session_with_auto_restart_enabled = filling_pump_session_enabled && (diag.container_state_b & 0x20u);
  filling_pump_session_auto_restart_timer = 0;
  filling_pump_session_auto_restart_volume = diag.tank_contents_max_f / 80.0f;
  higher_level_limit = 0;
  _2_step_filling_mode_active = 0;
}

void Compute_Stiring_Level(void) {
  const int32_t v = HW_GetAnalogValue(STIRING_LEVEL);
  int32_t lo = diag.stiring_level_min, hi = diag.stiring_level_max;
  if (lo == hi) {
    actual_stiring_level = 0;
    return;
  }
  const bool rising = hi > lo;
  if (!rising) {
    const int32_t t = lo;
    lo = hi;
    hi = t;
  }
  const int32_t c = v < lo ? lo : v > hi ? hi : v;
  const int32_t pct = (c - lo) * 100 / (hi - lo);
  actual_stiring_level = uint8_t(rising ? pct : 100 - pct);
}

void Tank_mark_full_or_reference(void) {
  if (RPanel_sk_option_is_active()) {
    // The recycling panels' reference key: the consumption since the last
    // reference counts as sprayed (the applied volume when none is measured).
    const float d = RPanel_compute_volume_sprayed(RPANEL_BY_SOFT_KEY);
    sum_delta_real_volume_sprayed += d > 0.0f ? d : delta_application_f;
    RPanel_first_reference_is_needed = 0;
    return;
  }
  if (Brim_Lock_II) return; // the tank-control unit measures the tank
  bins_content_table_f[0] = tank_contents_max_table_f[0];
}

void Tank_content_to_zero(void) {
  if (Brim_Lock_II || measured()) return;
  bins_content_table_f[0] = 0.0f;
}

void Tank_limit_to_maximum(void) {
  if (!Brim_Lock_II) {
    BinFillAdd = 0.0f; // tank-meter mode: the filled volume starts again
    return;
  }
  const uint8_t t = fill_tank();
  if (higher_level_limit)
    _2nd_limit_tank_contents_set_table_f[t] = tank_contents_max_table_f[t];
  else
    tank_contents_set_table_f[t] = tank_contents_max_table_f[t];
}
