// Spraying on/off control, covered rates and trip counters
// (SPR_SprayingControl.h). Guard: runs in the spraying task under resource
// 20; the stored counter sets are written through the PROM service.
#include "SPR_SprayingControl.h"

#include <math.h>
#include <string.h>

#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_PData.h"
#include "CL_Prom.h"
#include "CL_VtServices.h"
#include "SPR_Counters.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_Inputs.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_PartnerMessages.h"
#include "SPR_RecyclingPanel.h"
#include "TDX_Task.h"
#include "UI_MaskBlocks.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_PDat.h"
#include "SPR_PumpFan.h"
#include "SPR_Regulation.h"
#include "SPR_Reports.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_SingleNozzle.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_Tank.h"
#include "SPR_TankMessages.h"
#include "SPR_Units.h"
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"
#include "UI_PoolNames.h"

// SprayingControl rewrites these flags from spraying_session at each call. The _old and _alt_
// twins hold the values of the previous call and are stored at its end, so a step acts only on a
// difference.
uint8_t SPR_IntrlCtrlBool, controlling_bool, Spraying_Expected_bool, Spraying_SC_On;
uint8_t SPR_Main_OnOff_bool_old, Spraying_Expected_bool_old, working_mode_old, Spraying_SC_On_old, controlling_alt_bool,
    IntrnlCtrl_alt_bool, suspend_state_old, speed_condition_old;
uint8_t SPR_descent_forbidden_option, CloseSectionWhenSuspendedSpraying, switch_simulation_mode;
uint8_t GPS_feedback_event_triggered;
float Display_Perf_Pres_f = 300.0f, NozzleCalPoint1_Pres_f = 300.0f, NozzleCalPoint2_Pres_f = 100.0f;
float NozzleISOCalPoint1_Pres_f = 300.0f;
float Min_LHA_covered_Multi_Nozzle_Diagram, Max_LHA_covered_Multi_Nozzle_Diagram,
    Min_LHA_covered_CW_Multi_Nozzle_Diagram, Max_LHA_covered_CW_Multi_Nozzle_Diagram,
    Min_LHA_covered_Multi_Nozzle_Vario_Diagram, Max_LHA_covered_Multi_Nozzle_Vario_Diagram,
    Min_LHA_covered_CW_Multi_Nozzle_Vario_Diagram, Max_LHA_covered_CW_Multi_Nozzle_Vario_Diagram;
float Nominal_Lmin_perf, Nominal_Lmin_CW_perf, NozzleCalPoint1_Flow, NozzleCalPoint1_CW_Flow, NozzleCalPoint2_Flow,
    NozzleCalPoint2_CW_Flow;
float Min_LHA_covered_Single_Nozzle, Max_LHA_covered_Single_Nozzle, Min_KmperH_covered_Single_Nozzle,
    Max_KmperH_covered_Single_Nozzle;
// The set that NeedsDeltaReset loads into the trip on a change of set. counter and add_counter
// must hold the new set's values before that call, since it copies them without a check.
_CounterStruct counter;
float add_counter;
uint8_t freeze_counters;
// Amounts not yet booked. NeedsDeltaReset adds them to the overall totals, to the trip as well
// where its type says so, and then zeroes them.
float sum_delta_area, sum_delta_volume, sum_delta_distance, sum_delta_time, sum_delta_real_volume_sprayed;
uint8_t Counters_page_state;
uint8_t extern_section_application_rate_deviation_started, extern_section_application_rate_absolut_started,
    SRC_by_TC_option_active;
uint16_t extern_section_application_rate_deviation_w[18];
// The neutral entry here is the negated set rate, not zero (see Set_PrescriptionControl_false).
float extern_section_application_rate_absolut_f[18];
uint8_t external_application_rate_deviation;
// 100 is the neutral factor, here as in application_rate_factor_b.
uint16_t extern_application_rate_factor_w = 100;
uint8_t application_rate_factor_b = 100;
uint8_t external_absolut_application_rate, external_absolut_application_rate_by_vote_on_sections;
uint8_t PrescriptionControl;
uint8_t set_value_deviation_counter;
float average_section_deviation_f = 1.0f;

namespace {

// One session's outcome: internal becomes SPR_IntrlCtrlBool, regulating controlling_bool, expected
// Spraying_Expected_bool and reported Spraying_SC_On. suspended only feeds the suspension marks.
struct Flags {
  uint8_t internal, regulating, expected, reported;
  bool suspended;
};

// Maps the session to its flags without changing anything. Besides the session the result depends
// on the working mode, the display state and the descent option, so the flags can change while the
// session stays the same.
Flags flags_of(uint8_t session) {
  const bool manual = working_state_b == 1;
  switch (session) {
  case SESSION_STOPPED:
    return {0, 0, 0, 0, false};
  case SESSION_RUNNING:
    // With the display state at 2 or lower a running session is still expected and reported, but
    // it does not regulate. A drop from 3 to 2 therefore ends the regulation at the next call.
    return {1, uint8_t(DISP_GetDisplayState() > 2 ? 1 : 0), 1, 1, false};
  case SESSION_WAIT_SETVAL:
  case SESSION_WAIT_SPEED:
  case SESSION_WAIT_SETVAL_SPEED:
    // In working mode 1 these waits do not hold spraying back: SESSION_WAIT_SPEED gives {1, 1, 1,
    // 1, false}. In another mode it gives {1, 0, 0, 0, true}, and SESSION_WAIT_SETVAL differs from
    // that only in being reported.
    return {1, uint8_t(manual), uint8_t(manual), uint8_t(manual || session == SESSION_WAIT_SETVAL), !manual};
  case SESSION_WAIT_HEIGHT:
  case SESSION_WAIT_HEIGHT_SPEED:
  case SESSION_WAIT_HEIGHT_SETVAL:
  case SESSION_WAIT_HEIGHT_SPEED_SETVAL: {
    // With the descent option the internal control goes off while waiting for the height, and the
    // reported state goes off with it.
    const uint8_t internal = SPR_descent_forbidden_option ? 0 : 1;
    return {internal, 0, 0, internal, true};
  }
  // A session value without a case of its own lands here, a newly added one too: expected and
  // suspended, with neither internal control nor regulation.
  default: {
    const bool quiet = session == SESSION_WAIT_TSB_SPEED || session == SESSION_WAIT_SETVAL_TSB_SPEED ||
                       session == SESSION_WAIT_HEIGHT_SPEED_TSB || session == SESSION_WAIT_HEIGHT_SPEED_SETVAL_TSB;
    // The four quiet sessions are reported as spraying only in working mode 1, the other sessions
    // of this branch in each mode.
    return {0, 0, 1, uint8_t(manual || !quiet), true};
  }
  }
}

// True when at least one section is set in the three masks together. Active 0x0F with non-null
// rates 0xF0 gives 0, so active sections alone are not enough.
bool sections_spray(void) { return (ActiveSectionsMask & NonNullRateSectionsMask & TELDRIX_SectionMask) != 0; }

void open_allowed_sections(void) {
  // Replaces the former selection instead of adding to it; callers test sections_spray() first so
  // that a selection that sprays is kept.
  ActiveSectionsMask = sections_perm_off & FoldConditionSectionsMask & SectionsFullBitMask;
  switch_partial_width(253, 254);
}

// Sends up to two element and value pairs; 0xFF fills the unused places, and a caller with one
// element passes 0xFF for the second pair as well.
void global_elements(uint8_t e1, uint8_t v1, uint8_t e2, uint8_t v2) {
  (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 2, 2, e1, v1, e2, v2, 0xFF, 0xFF, 0xFF, 0xFF);
}

// The regulating valve's time controls (headland and spraying/filling
// positioning) see the change of regulation at once, not only at their
// next 100 ms call.
void valve_time_controls(void) {
  if (Headland_TimeCtrl_RegValve_option) Control_RegValve_in_headland();
  if (TimeCtrl_RegValve_SprayingFillingMode_option) Control_RegValve_SprayingFillingMode(filling_state ? 1 : 0);
}

// Needs the pump to be fitted and one of the low six bits of the setting; the two upper bits are
// masked out and do not enable it.
bool proportional_pump_law(void) { return ProportionnalSprayingPump && (diag.enable_prop_pump_control & 0x3Fu); }

// The proportional pump's set value while the regulation starts or ends.
void pump_set_value(int16_t value, uint8_t off_level_applied) {
  SprayingPump_PWMSetValue = value > 10000 ? int16_t(10000) : value; // not an object id: the full duty
  set_Pump_PWM_Level_SprayingOff = off_level_applied;
  set_Reg_PWM();
}

// Runs once when controlling_bool goes from 0 to 1. Its steps have counterparts in
// regulation_ended (bypass 0 and 1, rinsing events 5 and 6, boom rinsing 1 and 2), so a change to
// one side usually needs the other looked at.
void regulation_started(void) {
  RPMReg_management(4);
  set_bypass(0);
  IncreasePressure_fct_management(2);
  if (RPanel_first_reference_is_needed) RPanel_create_volume_reference();
  valve_time_controls();
  // Sections are opened only when the present selection would spray nothing. It must happen before
  // follow_regulation drives the sections, which then put out the new mask.
  if (!sections_spray()) open_allowed_sections();
  RegulationDelay = Main_OnOff_RegulationDelay;
  freeze_display_l_ha = 0;
  if (rinsing_exclusive_session_enabled)
    rinsing_session(5);
  else
    (void)VT_ChangeAttribute(UI_OBJ_RINSING_FILL, 2, 3);
  if (filter_cleaning_session_enabled) filter_cleaning_session(5);
  if (filling_session_enabled) filling_session(FILLING_EV_STOP_SPRAYING);
  if (BoomRinsing_session_enabled)
    boom_rinsing_session(1);
  else
    global_elements(71, 16, 0xFF, 0xFF);
  // For the main flowmeter's calibration by tank the counter starts from zero, so that the pulses
  // taken in regulation_ended belong to this spell of regulation alone.
  if (kalibrierung_dfm1_bool == FLOW_CAL_MAIN_BY_TANK) {
    (void)HW_ResetCounter(FLOWMETER_1);
    SPR_DisableFlowPulses = 0;
  }
  AlarmOilPumpEnable = 1;
  // The pump leaves its spraying-off level; with that level's option it
  // takes again the set value it last regulated to (saved every 5 s).
  if (proportional_pump_law())
    pump_set_value(
        display_Pump_PWM_Level_SprayingOff ? int16_t(diag.SprayingPump_PWM_Start * 100) : SprayingPump_PWMSetValue, 0);
}

void regulation_ended(void) {
  // The delay stays in force after the end only with headland regulation; otherwise it is dropped
  // to 0.
  RegulationDelay = headland_regulation_b ? Main_OnOff_RegulationDelay : 0;
  freeze_display_l_ha = 0;
  set_bypass(1);
  valve_time_controls();
  if (rinsing_exclusive_session_enabled)
    rinsing_session(6);
  else
    (void)VT_ChangeAttribute(UI_OBJ_RINSING_FILL, 2, 1);
  if (filter_cleaning_session_enabled) filter_cleaning_session(6);
  if (filling_session_enabled) filling_session(FILLING_EV_SPRAYING_ENDED);
  if (BoomRinsing_session_enabled)
    boom_rinsing_session(2);
  else
    global_elements(71, 1, 0xFF, 0xFF);
  if (kalibrierung_dfm1_bool == FLOW_CAL_MAIN_BY_TANK) {
    // The pulses are added to the sum, so a calibration can span several spells: 400 and then 250
    // pulses give 650. They must be read before the counter is reset below, or the spell is lost.
    summe_impulse_dfm1_l += HW_GetCountingPulses(FLOWMETER_1);
    SPR_MainCalibrationPulsesTaken();
    // Stays set until the next start of regulation in this calibration clears it.
    SPR_DisableFlowPulses = 1;
    (void)HW_ResetCounter(FLOWMETER_1);
  }
  // Without sections to spray into, the pump must not keep the delivery of
  // the regulation: it drops to the spraying-off level.
  if (proportional_pump_law()) pump_set_value(int16_t(diag.Pump_PWM_Level_SprayingOff * 100), 1);
}

// The spraying and regulation-mode fields of the valve message, sent at
// once when they changed.
void valve_message_spraying_fields(void) {
  // None of the three lock variants present: there is no valve message to keep up to date.
  if (!(Brim_Lock_II || Brim_Lock_III_Integrated || (diag.Brim_Lock_III & 0x01u))) return;
  // A copy is needed because the refresh works on ValveMessagesSend itself; the trigger is set
  // only if a byte differs afterwards.
  uint8_t before[VALVE_MESSAGE_BYTES];
  memcpy(before, ValveMessagesSend, sizeof before);
  Brimlock_refresh_sent_states();
  if (memcmp(before, ValveMessagesSend, sizeof before) != 0) Brimlock_valve_state_trigger = 1;
}

// Flow at `p` hundredths of a bar for a nozzle of coefficient d (x 100).
float flow_at(float d, float p, bool user, float second_point) {
  // d is the coefficient times 100. A coefficient of 200 at 4 bar gives d = 20000 and p = 400, so
  // 20000 x 20 / 100000 = 4 l/min.
  float f = d * sqrtf(p) / 100000.0f;
  // A user nozzle gets a linear correction that is zero at the first calibration point. With that
  // point at 300, p = 100 adds -0.02 x second_point.
  if (user) f += (p - NozzleCalPoint1_Pres_f) * 0.0001f * second_point;
  return f;
}

// Leaves the sums as they are, since NeedsDeltaReset still has to add them to the overall totals;
// calling it twice before they are cleared would count them twice.
void add_deltas_to_trip(void) {
  diag.area_worked_trip_f += sum_delta_area;
  diag.trip_volume_f += sum_delta_volume;
  diag.trip_distance_f += sum_delta_distance;
  diag.working_hours_f += sum_delta_time;
  diag.volume_sprayed_trip_f += sum_delta_real_volume_sprayed;
}

// The 16 bytes are four floats written from the area onwards, so this counts on the trip values
// lying next to each other in diag. The sprayed volume lies apart and is saved on its own.
void save_trip(void) {
  (void)DIAG_SaveVariable(&diag.area_worked_trip_f, 16);
  (void)DIAG_SaveVariable(&diag.volume_sprayed_trip_f, 4);
}

} // namespace

// The spraying state (on, expected, working mode) reported to the bus, the
// injection system and the boom features when it changed; true then.
static bool report_spraying_state(void) {
  // Compares with the values of the previous call, which SprayingControl stores only after its
  // last step.
  if (Main_OnOff_bool == SPR_Main_OnOff_bool_old && Spraying_Expected_bool == Spraying_Expected_bool_old &&
      working_state_b == working_mode_old)
    return false;
  emit_SprayingState_on_the_bus();
  emit_SprayingStatus_to_InjectionSystem();
  SPR_Send_Data_to_TDX(11);
  // The warning sounds at each reported change while the main switch is on and the factor is not
  // 100, not only at the start of spraying; working mode 1 is left out.
  if (application_rate_factor_b != 100 && Main_OnOff_bool && working_state_b != 1)
    (void)DISP_EmitAudioWarning(1000, 2, 100, 100);
  return true;
}

// The suspension and speed condition marks, on change; true then.
static bool show_suspension_and_speed(uint8_t suspended, uint8_t speed_condition) {
  // Both marks are checked in one call, so a change of one does not hide a change of the other.
  // Elements 37 and 40 take the same value, 67 and 68 opposite ones.
  bool changed = false;
  if (suspended != suspend_state_old) {
    changed = true;
    global_elements(37, suspended ? 16 : 1, 40, suspended ? 16 : 1);
  }
  if (speed_condition != speed_condition_old) {
    changed = true;
    global_elements(67, speed_condition ? 1 : 16, 68, speed_condition ? 16 : 1);
  }
  return changed;
}

// The regulation started or ended, the sections and actuators driven anew;
// true when it changed.
static bool follow_regulation(void) {
  if (controlling_bool == controlling_alt_bool) return false;
  if (controlling_bool)
    regulation_started();
  else
    regulation_ended();
  // These calls follow the start or end handling because regulation_started may have replaced
  // ActiveSectionsMask; driving the sections earlier would put out the old selection.
  Fan_options_management(5);
  SPR_DriveSections(0, 0, 0);
  SPR_DriveActuator(0, 0, 0);
  (void)HW_SignalOutputUpdateEvent();
  return true;
}

// The internal control's change: the allowed sections opened, or the
// simulated sections closed, and the sections driven; true when it changed.
static bool follow_internal_control(void) {
  if (SPR_IntrlCtrlBool == IntrnlCtrl_alt_bool) return false;
  if (SPR_IntrlCtrlBool) {
    // Does nothing when follow_regulation, which runs before this step, has already opened
    // sections that spray.
    if (!sections_spray()) open_allowed_sections();
  } else if (switch_simulation_mode && spraying_session == SESSION_STOPPED && !External_Section_Selection) {
    // Cleared only in simulation, with the session stopped and no external section selection;
    // otherwise the selection outlives the end of the internal control.
    ActiveSectionsMask = 0;
  }
  // With this option the outputs are not driven here, though a new mask stands and the change is
  // still returned as true. The sections are then driven by follow_regulation when the regulation
  // changes.
  if (!CloseSectionWhenSuspendedSpraying) {
    SPR_DriveSections(0, 0, 0);
    SPR_DriveActuator(0, 0, 0);
    (void)HW_SignalOutputUpdateEvent();
  }
  return true;
}

// The section states mirrored to the task controller, the nozzles' states
// refreshed and the process data's thresholds checked on a change; true then.
// The boom's actual work state is the reported spraying (the main switch
// on and spraying possible, the line not gone dry), not a constant: after
// a stop, with the main key off or before spraying starts the boom does
// not work.
static bool mirror_section_states(void) {
  // Set before the mirroring and outside the change test, so it is up to date even when the
  // function returns false.
  Boom_1_Selection_bool = Spraying_SC_On && !SPR_LineDry() ? 1 : 0;
  // The result is kept so that the nozzles are refreshed at each call, before the early return.
  const bool mirrored = Mirror_SectionsState_To_TC() != 0;
  refresh_PNV_nozzles();
  if (!mirrored && Spraying_SC_On == Spraying_SC_On_old) return false;
  GPS_feedback_event_triggered = 1;
  (void)PDAT_SignalThresholdCheck();
  return true;
}

// Follows the line going dry or filling again apart from SprayingControl. The threshold check is
// repeated here because mirror_section_states returns before its own when only the boom's work
// state changed.
void SPR_FollowDryLine(void) {
  // Starts as false, so a line already dry at the first call counts as a change.
  static bool dry_old;
  const bool dry = SPR_LineDry();
  if (dry == dry_old) return;
  dry_old = dry;
  (void)mirror_section_states();
  (void)PDAT_SignalThresholdCheck();
}

// Turns the session into flags, publishes them and then runs the steps, each comparing with the
// previous call. With nothing changed it can be called again without restarting the regulation or
// repeating the reports. The flags must be published first, since the steps read the globals and
// not f.
void SprayingControl(void) {
  const Flags f = flags_of(spraying_session);
  Main_OnOff_bool = spraying_session != SESSION_STOPPED ? 1 : 0;
  SPR_IntrlCtrlBool = f.internal;
  DIAG_ProtectConfigurationFromExternalWriting(f.internal);
  controlling_bool = f.regulating;
  Spraying_Expected_bool = f.expected;
  Spraying_SC_On = f.reported;
  bool changed = false;

  // 1.
  if (report_spraying_state()) changed = true;
  // 2.
  const uint8_t speed_condition =
      (working_state_b == 2 ||
       ((spraying_session == SESSION_WAIT_TSB_SPEED || spraying_session == SESSION_WAIT_SETVAL_TSB_SPEED ||
         spraying_session == SESSION_WAIT_SPEED || spraying_session == SESSION_WAIT_SETVAL_SPEED) &&
        Main_OnOff_bool && !controlling_bool))
          ? 1
          : 0;
  const uint8_t suspended = f.suspended ? 1 : 0;
  if (show_suspension_and_speed(suspended, speed_condition)) changed = true;
  // 3. to 5.
  if (follow_regulation()) changed = true;
  // 6.
  if (follow_internal_control()) changed = true;
  // 7.
  if (mirror_section_states()) changed = true;
  // 8.
  valve_message_spraying_fields();
  // 9.
  if (changed) DISP_RequestSynchronousDisplayUpdate();
  // The old values are stored last and together: stored earlier, a later step would compare a flag
  // with itself and miss the change.
  SPR_Main_OnOff_bool_old = Main_OnOff_bool;
  Spraying_Expected_bool_old = Spraying_Expected_bool;
  working_mode_old = working_state_b;
  Spraying_SC_On_old = Spraying_SC_On;
  controlling_alt_bool = controlling_bool;
  IntrnlCtrl_alt_bool = SPR_IntrlCtrlBool;
  suspend_state_old = suspended;
  speed_condition_old = speed_condition;
}

// Works only while the nozzle mask is shown; otherwise the results keep their last values.
void compute_LHA_covered(void) {
  if (!show_nozzle_mask) return;
  // An index out of range falls back to nozzle 0, which keeps the coefficient lookup within the
  // nozzle types.
  const uint8_t n = diag.InstalledSingleNozzle < NOZZLE_TYPES ? diag.InstalledSingleNozzle : 0;
  const float d = Nozzle_coefficient(n) * 100.0f;
  const bool user = n >= FIRST_USER_NOZZLE && n <= LAST_USER_NOZZLE;
  const float second = user ? float(diag.User_Second_Point_coef[n - FIRST_USER_NOZZLE]) : 0.0f;
  Nominal_Lmin_CW_perf = flow_at(d, Display_Perf_Pres_f, user, second);
  // The density factor scales both the coefficient and the second point, so it multiplies the
  // whole flow. The CW values are the same flows without it.
  Nominal_Lmin_perf = flow_at(d * flow_density_factor, Display_Perf_Pres_f, user, second * flow_density_factor);
  // At the first calibration point the user correction is zero, so it is left out for a user
  // nozzle too.
  NozzleCalPoint1_CW_Flow = flow_at(d, NozzleCalPoint1_Pres_f, false, 0.0f);
  NozzleCalPoint1_Flow = flow_at(d * flow_density_factor, NozzleCalPoint1_Pres_f, false, 0.0f);
  // For other nozzles the second point's flows are not touched and keep their former values.
  if (user) {
    NozzleCalPoint2_CW_Flow = flow_at(d, NozzleCalPoint2_Pres_f, true, second);
    NozzleCalPoint2_Flow = flow_at(d * flow_density_factor, NozzleCalPoint2_Pres_f, true, second * flow_density_factor);
  }
  // Lowest and highest flows of every unit's active areas, l/min.
  float w = 0.0f, v = 0.0f;
  for (uint8_t u = 0; u < side_total_b && u < SU_MAX; ++u) {
    for (uint8_t a = 0; a < SU_AREAS; ++a) {
      // Bit a of the unit's state stands for area a; an inactive area adds nothing to either sum.
      if ((SU_state[u] & (1u << a)) == 0) continue;
      const SU_Area& s = SU_Areas[u][a];
      const uint8_t k = s.Nozzle_index < NOZZLE_TYPES ? s.Nozzle_index : 0;
      const float D = float(s.Nozzle_number) * flow_density_factor * Nozzle_coefficient(k) * 100.0f;
      float lo = D * sqrtf(work_pressure_low) / 1000000.0f, hi = D * sqrtf(work_pressure_high) / 1000000.0f;
      if (k >= FIRST_USER_NOZZLE && k <= LAST_USER_NOZZLE) {
        const float c = float(diag.User_Second_Point_coef[k - FIRST_USER_NOZZLE]) * float(s.Nozzle_number) *
                        flow_density_factor / 10000.0f;
        // The correction is zero at a pressure of 3 and changes sign there: at 2 it is -c, at 5 it
        // is +2c.
        lo += (work_pressure_low - 3.0f) * c;
        hi += (work_pressure_high - 3.0f) * c;
      }
      w += lo;
      v += hi;
    }
  }
  const float width = diag.working_width_f, speed = nominal_work_speed_f, rate = diag.ApplicationRateSet;
  // Keeps the divisions below away from zero, tiny or non-finite values; if one of the three
  // fails, the four results become 0.
  if (width > 0.0f && speed > 0.1f && rate > 0.1f && isfinite(width) && isfinite(speed) && isfinite(rate)) {
    // With w = 20, a width of 20 and a speed of 6 this gives 20 x 600 / 120 = 100. The speed below
    // inverts it: at a rate of 100, 12000 / 2000 = 6.
    Min_LHA_covered_Single_Nozzle = w * 600.0f / (width * speed);
    Max_LHA_covered_Single_Nozzle = v * 600.0f / (width * speed);
    Min_KmperH_covered_Single_Nozzle = w * 600.0f / (width * rate);
    Max_KmperH_covered_Single_Nozzle = v * 600.0f / (width * rate);
  } else {
    Min_LHA_covered_Single_Nozzle = Max_LHA_covered_Single_Nozzle = 0.0f;
    Min_KmperH_covered_Single_Nozzle = Max_KmperH_covered_Single_Nozzle = 0.0f;
  }
}

// Stores a set in two places, the four values in steps of 16 bytes and the additional one in steps
// of 4. With the bases named below, set 2 goes to 1040 and 1540. An index out of range is dropped
// silently.
void SPR_WriteCounterSet(uint8_t index, const _CounterStruct& values, float additional) {
  // Set 0 is "no set": 1008 + 16 x 0 and 1532 + 4 x 0 lie outside the
  // counter-set area (in the previous record and before the additional
  // values), so nothing is written for it.
  if (index == 0 || index > COUNTER_SETS) return;
  (void)PROM_WriteArrayToMemory(reinterpret_cast<const uint8_t*>(&values), sizeof values, PROM_TYPE_APP_DATA, 0,
                                uint16_t(COUNTER_SET_AREA + 16u * index), PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT,
                                PROM_NO_RESOURCE);
  (void)PROM_WriteFloatToMemory(additional, PROM_TYPE_APP_DATA, 0, uint16_t(COUNTER_SET_ADD_AREA + 4u * index),
                                PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT, PROM_NO_RESOURCE);
}

// Books the pending sums. The type decides what happens to the trip: freeze or release, change of
// set, or reset to zero for another value. In each case the overall totals then take the sums in,
// so freezing or resetting the trip loses nothing there.
void NeedsDeltaReset(uint8_t type) {
  if (type == NEEDS_DELTA_FREEZE) {
    if (freeze_counters) {
      // On release the sums gathered while frozen are not added to the trip; they go only to the
      // overall totals below.
      freeze_counters = 0;
      Counters_page_state = uint8_t(Counters_page_state & ~COUNTERS_FREEZE_MARK);
    } else {
      freeze_counters = 1;
      Counters_page_state = uint8_t(Counters_page_state | COUNTERS_FREEZE_MARK);
      // What was gathered up to the moment of freezing still belongs to the trip.
      add_deltas_to_trip();
    }
  } else if (type == NEEDS_DELTA_CHANGE_SET) {
    // While frozen, the pending sums must stay out of the set that is about to be stored.
    if (!freeze_counters) add_deltas_to_trip();
    const _CounterStruct trip = {diag.area_worked_trip_f, diag.trip_volume_f, diag.trip_distance_f,
                                 diag.working_hours_f};
    // diag.index_of_counters must still name the set being left, since the present trip is written
    // under it before the new values replace it. With index 0 the trip is not stored in a set.
    SPR_WriteCounterSet(diag.index_of_counters, trip, diag.volume_sprayed_trip_f);
    diag.area_worked_trip_f = counter.area;
    diag.trip_volume_f = counter.volume;
    diag.trip_distance_f = counter.distance;
    diag.working_hours_f = counter.time;
    diag.volume_sprayed_trip_f = add_counter;
  } else {
    diag.area_worked_trip_f = diag.trip_volume_f = diag.trip_distance_f = diag.working_hours_f = 0.0f;
    diag.volume_sprayed_trip_f = 0.0f;
  }
  diag.FixedCfg.area_worked_overall_f += sum_delta_area;
  diag.FixedCfg.overall_volume_f += sum_delta_volume;
  diag.FixedCfg.overall_distance_f += sum_delta_distance;
  diag.FixedCfg.overall_working_hours_f += sum_delta_time;
  diag.overall_volume_sprayed_f += sum_delta_real_volume_sprayed;
  (void)DIAG_SaveVariable(&diag.FixedCfg.area_worked_overall_f, 16);
  (void)DIAG_SaveVariable(&diag.overall_volume_sprayed_f, 4);
  // Cleared only after the trip and the overall totals have taken them; earlier they would be
  // lost, and left standing they would be counted again at the next call.
  sum_delta_area = sum_delta_volume = sum_delta_distance = sum_delta_time = sum_delta_real_volume_sprayed = 0.0f;
  save_trip();
  SPR_UpdateShownTotals();
  DISP_RequestSynchronousDisplayUpdate();
}

// Puts the external rate settings back to neutral and notes in changed whether one was in force,
// so that the set value is computed anew only then.
void Set_PrescriptionControl_false(void) {
  bool changed = false;
  if ((extern_section_application_rate_deviation_started || extern_section_application_rate_absolut_started) &&
      SRC_by_TC_option_active) {
    extern_section_application_rate_deviation_started = extern_section_application_rate_absolut_started = 0;
    for (uint8_t s = 0; s < 18; ++s) {
      extern_section_application_rate_deviation_w[s] = SECTION_DEVIATION_NONE;
      // The negated set rate marks a section without an absolute rate of its own, following the
      // set rate at the time of this call.
      extern_section_application_rate_absolut_f[s] = -diag.ApplicationRateSet;
    }
    average_section_deviation_f = 1.0f;
    changed = true;
  }
  if (external_application_rate_deviation) {
    external_application_rate_deviation = 0;
    extern_application_rate_factor_w = 100;
    changed = true;
  }
  // Tested before the factor is overwritten; the other way round the change would go unseen.
  if (application_rate_factor_b != 100) changed = true;
  application_rate_factor_b = 100;
  set_value_deviation_counter = 3;
  if (external_absolut_application_rate || external_absolut_application_rate_by_vote_on_sections) changed = true;
  external_absolut_application_rate = external_absolut_application_rate_by_vote_on_sections = 0;
  // Done even without a change: sections masked out for a zero rate count again in
  // sections_spray().
  NonNullRateSectionsMask = SectionsFullBitMask;
  if (changed) {
    // Comes after the resets, so that the set value is computed from the neutral factors and
    // masks.
    compute_set_value_l_ha(1);
    if (nozzles_selectable) nozzles_combination_select(255);
  }
  if (Full_AEF_Compliant_PCS) PrescriptionControl = 0;
}
