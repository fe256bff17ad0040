// Face values and the pressure model: what the regulation and the operator
// see of the liquid. The flow from the main flowmeter minus the return
// flowmeter (or from the pressure through the nozzle law), l/min, l/ha,
// ha/h and the worked surface per second; the pressure sensor's raw value
// with its plausibility check, filters, null and maximum calibration and
// alarms; the pressure limits that switch the regulation to a pressure
// target (with hysteresis); the simulated pressure (no sensor), the
// estimated pressure with the sections closed and the density factor.
// A divisor that is 0 (flowmeter calibration, width, open nozzles,
// pressure scale) gives face values of 0, holds the regulation
// (regulation_divisor_missing) and raises ALARM_INVALID_DIVISOR.
// A flowmeter that is not available (a member that lends it is gone, its
// readings stale), reads nothing while the pressure shows flow, or reads a
// wrong flow (SPR_SensorCheck.h) is no flow of 0: the flow is the nozzle
// law's at the measured pressure over the nozzles that spray (marked on
// the work mask as estimated, its alarm shown), or, without a usable
// pressure or described nozzles, spraying stops with the alarm that the
// rate cannot be held. A pressure sensor found wrong gives way to the
// pressure the trusted flowmeter's flow takes through the open nozzles.
// The line is kept under the maximum pressure whatever one sensor reads.
// Guards: runs in the spraying task under SPR_RESOURCE; pressure_f is
// written under SPR_PRESSURE_RESOURCE as well (the process-data task samples it).
#include "SPR_FaceValues.h"

#include <math.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Process.h"
#include "QMRIII_I.h"
#include "SPR_Counters.h"
#include "SPR_Functions.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_Rinsing.h"
#include "TDX_Task.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_RegInteraction.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_SensorCheck.h"
#include "SPR_Session.h"
#include "SPR_Tank.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Units.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "cmx_checked_locks.h"

uint8_t AdjustfilterForSpeedPressure;
float cal_facevalue_l_min_f, facevalue_true_l_min_f, effective_facevalue_l_min_f, facevalue_l_min_f;
uint8_t ReturnFlowMeasured;
float delta_application_flow_f, delta_application_pres_f, MainFlowOff, delta_application_f_main,
    delta_application_f_back;
float spraying_off_residual_l_min_f;
float facevalue_l_ha_vorsteuerung_f, facevalue_ha_h_f, facevalue_headland_l_ha_f, displayed_l_ha_f;
float surface_per_second_f;
float eff_width_f, curve_corrected_eff_width_factor_f = 1.0f;
float eff_width_SU_factor_f = 1.0f, eff_width_SU_factor_f_old = 1.0f;
float liquid_density_f = 1.0f, flow_density_factor = 1.0f;
float pressure_f, true_pressure_f, f_pressure_filter[3];
float regulation_target_pressure, EstimatedPressureOff, EstimatedPressureOffCorrected;
uint8_t work_pressure_max_reached, work_pressure_min_reached, work_pressure_teldrix_max_reached,
    work_pressure_teldrix_min_reached, headland_lha_based_pressure_max_reached, headland_lha_based_pressure_min_reached,
    headland_idle_pressure;
uint8_t simulate_min_auto_speed;
uint16_t alarm_counter_defective_pressure, alarm_counter_min_bar_int, alarm_counter_max_bar_int;
float Cumulated_PressureCalib_measures;
uint8_t true_flow_reading, SimulatedPressureDisplay, SimulateFlowRate;
float SemiContinuousCirculation_FlowFactor = 1.0f;
float ReturnFlowEquivalentFactor = 20.0f;
uint16_t WaterPressure_Measure_Min, WaterPressure_Measure_Max;
uint8_t WaterPressure_current_input;
float WaterPressure_Scale_Factor = 382.0f;
uint8_t flowmeter_lost, flowmeter_defective, flow_from_pressure, pressure_cap_reached, rate_not_held;

namespace {

void set_pressure(float p) {
  ResourceGuard g(SPR_PRESSURE_RESOURCE);
  pressure_f = p;
}

bool rinsing_state(void) { return System_State == 16 || System_State == 17 || System_State == 18; }

constexpr float kMaxPressureHysteresis = 0.2f;
constexpr float kRateKnownBar = 0.1f;      // a line under it tells no pressure the rate asks
constexpr float kPressureCapShare = 0.95f; // of the maximum pressure
// A pressure this high pushes liquid through open nozzles: a flowmeter
// that reads nothing meanwhile is defective (or its flow is not there).
constexpr float kFlowShownBar = 1.0f;
constexpr float kDryBar = 0.2f;           // a line under it with no flow measured sprays nothing
constexpr float kZeroBandBar = 0.2f;      // the pressure sensor's zero band: a line above it holds pressure
constexpr float kNozzleFlowShown = 0.01f; // l/s the nozzle law gives at least then
// Readings of 100 ms: a flowmeter reading nothing while the pressure shows
// flow for this long is defective; one that reads again for this long
// (lost or defective before) is trusted again.
constexpr uint8_t kDefectiveAfter = 10, kTrustedAfter = 10;
// Readings of 100 ms a start may take for the line to show its pressure
// (the valves opening, the pressure reading's lag); a line that shows
// none by then never carried liquid (the pump off, nothing drawn).
constexpr uint8_t kWetWithin = 10;
constexpr uint8_t kPumpDeadChecks = 2;  // pressure checks (1 s) of a dry line before the pump is told dead
constexpr uint32_t kFreshFlowMs = 600u; // a member's reports come every 200 ms
constexpr float kStepS = 0.1f;          // the face values' period (s)

float sensor_bar_f; // the pressure sensor's own filtered reading (bar)

// The pressure reading holds a value the regulation may use: there, in its
// range and not found wrong.
bool pressure_usable(void) { return SPR_PressureReadable() && !pressure_implausible; }

// The flowmeters the flow is read from have a fresh value: a reading a
// member sent more than kFreshFlowMs ago holds a flow that may be gone
// (the member dropped off the bus for a moment: its sections closed
// meanwhile); its first readings after the return may hold the gap.
bool flowmeters_available(void) {
  const auto fresh = [](uint16_t fn) {
    const uint32_t age = HW_GetInputAge(fn);
    return HW_IsInputAvailable(fn) && (age == HW_INPUT_AGE_NONE || age <= kFreshFlowMs);
  };
  return fresh(FLOWMETER_1) && (!SPR_Configured(BACKFLOW_FLOWMETER) || fresh(BACKFLOW_FLOWMETER));
}

// Flow (l/min) of `n` nozzles of type `i` at pressure p: the nozzle law
// k x sqrt(p), with the user nozzles' second point.
double nozzles_lpm(double n, uint8_t i, double p) {
  if (i >= NOZZLE_TYPES) i = 0;
  double lpm = n * flow_density_factor * double(diag.User_Nozzle_coef_uli[i]) * sqrt(p) / 10000.0;
  if (i >= FIRST_USER_NOZZLE)
    lpm += (p - 3.0) * double(diag.User_Second_Point_coef[i - FIRST_USER_NOZZLE]) * n * flow_density_factor / 10000.0;
  return lpm > 0.0 ? lpm : 0.0;
}

// The machine's spraying units describe nozzle areas.
bool areas_described(void) {
  for (uint8_t u = 0; u < side_total_b && u < SIDE_SPRAYING_SIDES; ++u)
    for (uint8_t k = 0; k < SIDE_SPRAYING_AREAS; ++k)
      if (UI_SideSprayingArea(u, k)->Distributor_type != 0) return true;
  return false;
}

// What the machine knows of its flow without the flowmeter (l/s): the
// nozzle law of the nozzles that spray at the measured pressure.
float nozzle_law_flow(void) { return SPR_NozzleLawFlow(pressure_f); }

// The pressure (bar) at which the open nozzles give `flow` (l/s) by their
// law (k sqrt(p), taken at 3 bar); 0 without a law or open nozzles. The
// widest nozzles open within the flow reading's lag give it (a pressure
// too low for a moment after sections closed, never too high).
float law_bar_of_flow(float flow) {
  constexpr float kRatedBar = 3.0f;
  const float rated = SPR_NozzleLawFlow(kRatedBar) * SPR_RecentWidestShare();
  if (!(rated > 0.0f) || !(flow > 0.0f)) return 0.0f;
  const float q = flow / rated;
  return kRatedBar * q * q;
}

// The flowmeter is read now (neither lost nor reading nothing under
// pressure), and trusted (nor found reading wrong).
bool flowmeter_read(void) {
  return PressureBasedRegulation == 0 && SPR_Configured(FLOWMETER_1) && SimulateFlowRate != 1 && !flowmeter_lost &&
         !flowmeter_defective;
}
bool flowmeter_trusted(void) { return flowmeter_read() && !flowmeter_implausible; }

// The flowmeter's trust: lost (no value), or defective (it reads nothing
// while the pressure pushes liquid through open nozzles); trusted again
// once it has read a flow for a second (its first readings after a return
// may hold the gap), a lost one also when it is back while nothing
// sprays. The operator is told while spraying, and again when it is back.
uint8_t zero_readings, flow_readings;
bool flowmeter_told; // ALARM_FLOWMETER_LOST raised
// The litres the nozzle law gave while the flowmeter read nothing under
// pressure: counted once it is judged defective (they went through), let
// go once it reads (they are in its lagging readings).
float unread_litres, confirmed_litres;
bool line_was_wet;       // the line had pressure since spraying started
uint8_t dry_start_steps; // readings since spraying started, the line not wet yet

void flowmeter_trust(bool lost) {
  const bool spraying = controlling_bool && !rinsing_state() && !kalibrierung_dfm1_bool;
  if (lost) {
    flowmeter_lost = 1;
    zero_readings = flow_readings = 0;
  } else if (MainFlowOff > 0.0f) {
    zero_readings = 0;
    unread_litres = 0.0f;
    if (flow_readings < 0xFF) ++flow_readings;
    if (flow_readings >= kTrustedAfter) flowmeter_lost = flowmeter_defective = 0;
  } else if (!controlling_bool) {
    // Back while nothing sprays: there is no reading to wait for.
    flowmeter_lost = 0;
    zero_readings = flow_readings = 0;
  } else if (spraying && pressure_usable() && pressure_f >= kFlowShownBar && nozzle_law_flow() > kNozzleFlowShown) {
    flow_readings = 0;
    if (zero_readings < 0xFF) ++zero_readings;
    if (!flowmeter_defective) unread_litres += nozzle_law_flow() * kStepS;
    if (zero_readings >= kDefectiveAfter && !flowmeter_defective) {
      flowmeter_defective = 1;
      confirmed_litres += unread_litres;
      unread_litres = 0.0f;
    }
  } else {
    zero_readings = 0; // nothing to tell a flow from no flow
  }
  const bool untrusted = flowmeter_lost || flowmeter_defective;
  if (untrusted && controlling_bool && !flowmeter_told) {
    flowmeter_told = true;
    (void)ALARM_SetAlarmRequestState(ALARM_FLOWMETER_LOST, 1);
    (void)LOG_AppendText(flowmeter_lost ? "Flowmeter not available" : "Flowmeter defective: no flow under pressure");
  } else if (!untrusted && flowmeter_told) {
    flowmeter_told = false;
    (void)ALARM_SetAlarmRequestState(ALARM_FLOWMETER_LOST, 0);
    (void)LOG_AppendText("Flowmeter available again");
  }
}

// Spraying stopped: the rate cannot be held (nothing trusted tells the flow).
void rate_cannot_be_held(void) {
  if (!rate_not_held) {
    rate_not_held = 1;
    (void)ALARM_SetAlarmRequestState(ALARM_RATE_NOT_HELD, 1);
    (void)LOG_AppendText("Spraying stopped: the rate cannot be held without the flow");
  }
  force_Spraying_On_event = 0;
  SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
}

// The maximum pressure limits the line whatever the flowmeter reads, with
// or without the operator's pressure limits: while the rate asks more
// than the cap (a share of the maximum, so that the laws' dead bands stay
// under it) the regulation takes the cap as its pressure target, from
// below as from above, and leaves it only once the rate's own target
// pressure is under it by the hysteresis. Without a rate to judge by (the
// flow held), a line above the cap is brought down to it.
// The line a cap acts on: the line the sensors tell with its rise over the
// last half second ahead (the readings lag the line, and a pump coming up
// to speed lifts it on after the valve stopped).
constexpr uint8_t kRiseSteps = 5;        // 100 ms steps: half a second
constexpr float kReadingLagShare = 1.5f; // the readings' lag in half seconds
constexpr float kRiseBar = 0.6f;         // a rise over half a second this small is the regulation's ripple
float line_steps[kRiseSteps];
uint8_t line_next;
float cap_line;

void pressure_cap(bool rate_known) {
  const bool was = pressure_cap_reached != 0;
  pressure_cap_reached = 0;
  const float now = SPR_LineBar(), rise = now - line_steps[line_next];
  line_steps[line_next] = now;
  line_next = uint8_t((line_next + 1u) % kRiseSteps);
  cap_line = now + (rise > kRiseBar ? rise * kReadingLagShare : 0.0f);
  const float line = cap_line;
  if (working_state_b != 0 || !(diag.max_pressure_f > 0.0f) || !(line > 0.0f)) return;
  const float h = was ? kMaxPressureHysteresis : 0.0f, cap = pressure_cap_bar();
  // The pressure the rate asks (the nozzle law: the square of the rate's
  // share) on the line the sensors tell; without a rate to judge by, the
  // line itself.
  const bool known = rate_known && now > kRateKnownBar;
  const float share = known ? average_set_value_l_ha_f / facevalue_l_ha_f : 0.0f;
  const bool more_needed = known ? share * share * now > cap - h : (was || line > cap);
  if (more_needed) {
    pressure_cap_reached = 1;
    headland_idle_pressure = 0;
  }
}

// The divisors of the face values; a missing one is reported once.
void divisor_check(bool missing) {
  if (missing && !regulation_divisor_missing) (void)ALARM_SetAlarmRequestState(ALARM_INVALID_DIVISOR, 1);
  regulation_divisor_missing = missing ? 1 : 0;
}

// Nozzle-law flow in l/s over the open spraying units.
float pressure_flow(void) {
  float sum = 0.0f;
  for (uint8_t s = 0; s < side_total_b && s < SIDE_SPRAYING_SIDES; ++s)
    for (uint8_t u = 0; u < SIDE_SPRAYING_AREAS; ++u) {
      const _SideSpraying_area& a = *UI_SideSprayingArea(s, u);
      const uint8_t i = a.Nozzle_index < 21 ? a.Nozzle_index : 0;
      float lpm = 0.0f;
      if ((SU_state[s] & (1u << u)) && pressure_f > 0.0f) {
        const double coef = floor(double(a.Nozzle_number) * flow_density_factor * diag.User_Nozzle_coef_uli[i]) * 100.0;
        lpm = float(coef * sqrt(double(pressure_f)) / 1000000.0);
        if (i >= 15) {
          const double c2 = floor(double(diag.User_Second_Point_coef[i - 15]) * a.Nozzle_number * flow_density_factor);
          lpm += float((double(pressure_f) - 3.0) * c2 / 10000.0);
        }
      }
      sum += lpm / 60.0f;
    }
  return sum;
}

// The pressure-limit flags while spraying, with their hysteresis.
void pressure_limits(void) {
  const float h = (work_pressure_max_reached || work_pressure_teldrix_max_reached) ? 0.2f : 0.0f;
  const float h2 = (work_pressure_min_reached || work_pressure_teldrix_min_reached) ? 0.1f : 0.0f;
  regulation_target_pressure = ComputeTargetPressure(0);
  headland_lha_based_pressure_max_reached = headland_lha_based_pressure_min_reached = 0;
  const float tp = regulation_target_pressure, mx = diag.max_pressure_f, mn = diag.min_pressure_f;
  const float tt = work_pressure_teldrix_target;
  auto above = [&](float limit) { return pressure_f > limit - h && tp > limit - h; };
  auto below = [&](float limit) { return pressure_f < limit + h2 && tp < limit + h2; };
  const bool automatic = working_state_b == 0;
  auto max_min = [&]() {
    work_pressure_max_reached = work_pressure_min_reached = 0;
    if (above(mx))
      work_pressure_max_reached = 1;
    else if (below(mn))
      work_pressure_min_reached = 1;
  };
  if (!(diag.Pressure_Config & 0x40u)) {
    work_pressure_max_reached = work_pressure_min_reached = 0;
    work_pressure_teldrix_max_reached = work_pressure_teldrix_min_reached = 0;
    if (work_pressure_teldrix_activated && automatic) work_pressure_teldrix_max_reached = above(tt) ? 1 : 0;
  } else if (!work_pressure_teldrix_activated) {
    work_pressure_max_reached = work_pressure_min_reached = 0;
    work_pressure_teldrix_max_reached = work_pressure_teldrix_min_reached = 0;
    if (automatic) max_min();
  } else if (!automatic) {
    work_pressure_max_reached = work_pressure_min_reached = 0;
    work_pressure_teldrix_max_reached = work_pressure_teldrix_min_reached = 0;
  } else if (tt > mx) {
    work_pressure_teldrix_max_reached = work_pressure_teldrix_min_reached = 0;
    max_min();
  } else if (tt < mn) {
    work_pressure_max_reached = work_pressure_min_reached = 0;
    work_pressure_teldrix_max_reached = above(tt) ? 1 : 0;
  } else {
    work_pressure_max_reached = work_pressure_teldrix_min_reached = 0;
    if (above(tt)) {
      work_pressure_teldrix_max_reached = 1;
      work_pressure_min_reached = 0;
    } else {
      work_pressure_teldrix_max_reached = 0;
      work_pressure_min_reached = below(mn) ? 1 : 0;
    }
  }
  if (work_pressure_max_reached || work_pressure_min_reached || work_pressure_teldrix_max_reached ||
      work_pressure_teldrix_min_reached)
    headland_idle_pressure = 0;
}

} // namespace

// ---------------------------------------------------------------- face values

namespace {

// Step 2 of compute_face_values: the flow from the flowmeters, main minus
// return (l/s, delta_application_flow_f); `lost`: the flowmeter is read and
// has no value; `missing`: a divisor the regulation needs is missing.
// Returns the main flowmeter's calibration flow (l/s).
float flowmeter_flow(bool& lost, bool& missing) {
  float cal_flow = 0.0f;
  const float cal = cal_impulse_l_main_flowmeter_f;
  if (!(cal >= 0.1f)) {
    delta_application_flow_f = facevalue_l_ha_f = facevalue_l_min_f = 0.0f;
    if (PressureBasedRegulation == 0 && controlling_bool && SPR_Configured(FLOWMETER_1)) missing = true;
    return 0.0f;
  }
  lost = SPR_Configured(FLOWMETER_1) && SimulateFlowRate != 1 && !flowmeters_available();
  float f = lost ? 0.0f : HW_GetFrequency(FLOWMETER_1);
  float flow = 0.0f;
  if (f >= 0.1f) {
    if (diag.FlowConfig & 0x80u) f *= SemiContinuousCirculation_FlowFactor;
    flow = Product_lib_current_factor > 0.1f ? f / (cal * Product_lib_current_factor) : 0.0f;
    cal_flow = f / cal;
  }
  MainFlowOff = flow;
  if (SPR_Configured(BACKFLOW_FLOWMETER) && cal_impulse_l_back_flowmeter_f > 0.1f) {
    delta_application_f_main = flow;
    const float fb = lost ? 0.0f : HW_GetFrequency(BACKFLOW_FLOWMETER);
    delta_application_f_back = fb < 0.1f ? 0.0f : fb / cal_impulse_l_back_flowmeter_f;
    if (flow > 0.0f) flow = flow - delta_application_f_back > 0.0f ? flow - delta_application_f_back : 0.0f;
  } else {
    delta_application_f_back = 0.0f;
  }
  ReturnFlowMeasured = delta_application_f_back > 0.01f ? 1 : 0;
  if (SimulateFlowRate == 1) {
    flow = diag.SimulatedFlowRateValue_f * speed_mpers_f * eff_width_f / 10000.0f;
    if (gleichdruck_b) flow *= eff_width_SU_factor_f;
  }
  delta_application_flow_f = flow;
  return cal_flow;
}

// Step 4: the flow the regulation uses (delta_application_f, l/s) and the
// l/min shown. Without a trusted flowmeter: the combined regulation follows
// the pressure; otherwise the flow is the nozzle law's at the measured
// pressure; without a usable pressure or described nozzles the rate cannot
// be held and spraying stops. A reading of nothing while the pressure shows
// flow (the flowmeter catching up after the nozzles opened, or dead) is
// taken as the nozzle law's until it is judged. With the pressure not to
// be trusted, a flowmeter that reads nothing after the line had flowed
// cannot be told from a dead one: nothing tells the flow, spraying stops.
uint8_t silent_readings; // readings of nothing from the flowmeter alone (the pressure not trusted)
void flow_used(bool lost, bool combined) {
  const bool flowmeter_read = PressureBasedRegulation == 0 && SPR_Configured(FLOWMETER_1) && SimulateFlowRate != 1;
  if (!controlling_bool) {
    line_was_wet = false;
    dry_start_steps = 0;
  } else if ((pressure_usable() && pressure_f >= kFlowShownBar) || (flowmeter_read && MainFlowOff > 0.0f)) {
    line_was_wet = true;
  } else if (!line_was_wet && dry_start_steps < 0xFF) {
    ++dry_start_steps;
  }
  if (flowmeter_read) {
    flowmeter_trust(lost);
  } else {
    flowmeter_trust(false);
    flowmeter_lost = flowmeter_defective = 0;
  }
  const bool untrusted = flowmeter_lost || flowmeter_defective || flowmeter_implausible;
  const bool suspect = !untrusted && !combined && zero_readings > 0;
  // (the law found the flowmeter wrong with nothing to side with either,
  // and the flowmeter is gone: the law's own reading is as much in doubt)
  const bool disputed = SPR_FlowmeterInDoubt() && (flowmeter_lost || flowmeter_defective);
  const bool estimate = (untrusted || suspect) && !combined && PressureBasedRegulation == 0 && pressure_usable() &&
                        SPR_NozzleLawDescribed() && !disputed;
  flow_from_pressure = estimate ? 1 : 0;
  // Every unit of the spraying sections held shut (the sensors see no
  // plant), or a dry line (the pump stopped, the tank empty): nothing
  // sprays, nothing to regulate (the valve stays where it was, not at its
  // stop when the liquid comes back).
  const bool nothing_open = controlling_bool && !(eff_width_SU_factor_f > 0.0f) && diag.working_width_f > 0.0f;
  regulation_flow_hold = nothing_open || SPR_LineDry() || SPR_LoneWitnessHeld() ? 1 : 0;
  const bool pressure_untold = SPR_Configured(WATER_PRESSURE) && !pressure_usable();
  const bool flowmeter_silent = flowmeter_read && !untrusted && !(MainFlowOff > 0.0f) && !nothing_open &&
                                (line_was_wet || dry_start_steps > kWetWithin);
  silent_readings = controlling_bool && pressure_untold && flowmeter_silent
                        ? uint8_t(silent_readings < 0xFF ? silent_readings + 1 : silent_readings)
                        : 0;
  const bool silent = silent_readings >= kDefectiveAfter;
  const bool held = (untrusted && !estimate && !(combined && pressure_usable() && !disputed)) || silent;
  // The alarm stays while nothing tells the flow, or after a stop for a
  // flowmeter that fell silent until spraying is tried again.
  static bool silent_stop;
  if (silent) silent_stop = true;
  if (controlling_bool && !silent) silent_stop = false;
  if (!held && !silent_stop && rate_not_held) {
    rate_not_held = 0;
    (void)ALARM_SetAlarmRequestState(ALARM_RATE_NOT_HELD, 0);
  }
  if (held) {
    regulation_flow_hold = 1;
    if (controlling_bool && working_state_b == 0) rate_cannot_be_held();
  }
  if (combined) {
    delta_application_f =
        RInter_Give_RegMode() == RINTER_MODE_FLOWMETER ? delta_application_flow_f : delta_application_pres_f;
  } else if (PressureBasedRegulation) {
    delta_application_f = delta_application_pres_f;
    facevalue_true_l_min_f = true_flow_reading ? delta_application_flow_f * 60.0f : 0.0f;
  } else if (estimate) {
    delta_application_f = controlling_bool ? nozzle_law_flow() : 0.0f;
  } else {
    delta_application_f = delta_application_flow_f;
  }
  facevalue_l_min_f = delta_application_f * 60.0f;
}

// Step 7: the values while spraying (the surface per second, the l/ha).
void spraying_values(bool combined, float width, bool missing) {
  if (simulate_min_auto_speed > 0 && speed_f < diag.MinAutoSpeed) {
    --simulate_min_auto_speed;
    surface_per_second_f = diag.MinAutoSpeed * eff_width_SU_f / 3.6f;
  } else {
    simulate_min_auto_speed = 0;
    surface_per_second_f = speed_mpers_f * width;
  }
  if (!isfinite(surface_per_second_f)) surface_per_second_f = 0.0f;
  const float flow =
      combined ? RInter_define_FaceValue(delta_application_pres_f, delta_application_flow_f) : delta_application_f;
  facevalue_l_ha_f = surface_per_second_f > 0.1f && !missing ? flow * 10000.0f / surface_per_second_f : 0.0f;
  facevalue_l_ha_vorsteuerung_f = facevalue_l_ha_f;
  pressure_limits();
  const bool rate_known = facevalue_l_ha_f > 10.0f && !missing && !regulation_flow_hold;
  pressure_cap(rate_known);
  facevalue_ha_h_f = facevalue_l_ha_f > 0.1f ? facevalue_l_min_f * 60.0f / facevalue_l_ha_f : 0.0f;
  if (!rinsing_state()) facevalue_headland_l_ha_f = facevalue_l_ha_f;
  headland_idle_pressure = 0;
}

// Step 8: the headland values (the sections closed).
void headland_values() {
  pressure_cap_reached = 0;
  cap_line = 0.0f;
  if (headland_regulation_b) ComputeEstimatedOffPressure();
  surface_per_second_f = (eff_width_f != 0.0f ? eff_width_f : diag.working_width_f) * speed_mpers_f;
  facevalue_headland_l_ha_f = average_set_value_l_ha_f;
  if (!vorsteuerung) facevalue_l_ha_f = facevalue_ha_h_f = delta_application_f = facevalue_l_ha_vorsteuerung_f = 0.0f;
}

// Step 10: the l/ha shown.
void displayed_rate() {
  if (RegulationDelay > 0 && working_state_b == 0 && speed_f > 0.0f) {
    if (!controlling_bool)
      displayed_l_ha_f = 0.0f;
    else if (!(freeze_display_l_ha && displayed_l_ha_f > 1.0f))
      displayed_l_ha_f = displayed_set_value_l_ha_f;
  } else {
    displayed_l_ha_f = facevalue_l_ha_f;
  }
}

} // namespace

void compute_face_values(void) {
  if (kalibrierfahrt_bool) {
    delta_application_pres_f = delta_application_flow_f = facevalue_l_ha_f = facevalue_l_min_f = 0.0f;
    displayed_rate();
    return;
  }
  bool missing = false;
  // 1. Flow from the pressure and the nozzle law (also for the combined regulation).
  if (PressureBasedRegulation == 1 || RInter_option_activation_value() == 1) {
    delta_application_pres_f = pressure_flow();
    if (pressure_f == 0.0f) delta_application_pres_f = facevalue_l_ha_f = facevalue_l_min_f = 0.0f;
    if (PressureBasedRegulation == 1 && controlling_bool && Nozzle_Number_w == 0 && side_total_b != 0) missing = true;
  }
  // 2. Flow from the flowmeters: main minus return.
  float cal_flow = 0.0f;
  bool lost = false; // the flowmeter is read and has no value
  if (PressureBasedRegulation == 0 || true_flow_reading == 1) cal_flow = flowmeter_flow(lost, missing);
  // 2b. What the flowmeter, the pressure with the nozzle law and the tank tell, against each other.
  SPR_SensorCheckStep(lost);
  // 3. The combined regulation's plausibility, ranges and mode.
  const bool min_speed = simulate_min_auto_speed > 0 && speed_f < diag.MinAutoSpeed;
  RInter_Flow_Range(controlling_bool, delta_application_pres_f, delta_application_flow_f, pressure_f, working_state_b);
  // (a flowmeter not trusted: the combined regulation follows the pressure)
  if (lost || flowmeter_lost || flowmeter_defective || flowmeter_implausible) RInter_FlowmeterNotAvailable();
  RInter_Projection_choice(set_value_l_ha_f, min_speed ? diag.MinAutoSpeed / 3.6f : speed_mpers_f,
                           eff_width_SU_f * curve_corrected_eff_width_factor_f, working_state_b);
  // 4. The flow used. The width of the open spraying units (in per-unit
  // regulation, of the open nozzles against the regulation's reference).
  const float width = eff_width_SU_f * curve_corrected_eff_width_factor_f;
  const bool combined = RInter_option_activation_value() == 1;
  flow_used(lost, combined);
  cal_flow *= 60.0f;
  // 5. Effective and residual flows.
  if (controlling_bool) {
    effective_facevalue_l_min_f = true_flow_reading ? facevalue_true_l_min_f : facevalue_l_min_f;
    spraying_off_residual_l_min_f = delta_application_flow_f * 60.0f;
  } else {
    effective_facevalue_l_min_f = 0.0f;
    spraying_off_residual_l_min_f = (delta_application_flow_f * 60.0f + 10.0f * spraying_off_residual_l_min_f) / 11.0f;
  }
  if (controlling_bool && !(width > 0.0f) && !regulation_flow_hold) missing = true;
  if (kalibrierung_dfm1_bool > 0) {
    // 6. Flowmeter calibration.
    delta_application_f = facevalue_l_ha_f = surface_per_second_f = 0.0f;
    facevalue_headland_l_ha_f = average_set_value_l_ha_f;
    if (controlling_bool && cal_flow > 0.0f)
      cal_facevalue_l_min_f = true_flow_reading ? facevalue_true_l_min_f : cal_flow;
  } else if (controlling_bool) {
    spraying_values(combined, width, missing); // 7
  } else {
    headland_values(); // 8
  }
  // 9. Pre-control: the present flow on the new width.
  if (vorsteuerung) {
    Printf(" vorsteuerung CFV \r\n");
    const float s = eff_width_f * speed_mpers_f;
    facevalue_l_ha_f = s > 0.1f ? delta_application_f * 10000.0f / s : 0.0f;
    facevalue_l_ha_vorsteuerung_f = facevalue_l_ha_f;
  }
  if (!controlling_bool) missing = false;
  divisor_check(missing);
  displayed_rate(); // 10
}

// ---------------------------------------------------------------- pressure

// The pressure calibration's page told that no calibration runs any more
// (its display block update).
static void pressure_calibration_ended(void) {
  (void)DISP_ComposeBlockMessage(0x37, 0, 1, 0xFF, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
}

// Calibration: the wait, then 16 raw samples.
static void pressure_calibration_step(float raw) {
  if (PressureCalibWait_timeout > 0) {
    if (--PressureCalibWait_timeout == 0 && (NullPressureCalib_timeout || MaxPressureCalib_timeout)) {
      NullPressureCalib_timeout = MaxPressureCalib_timeout = 0;
      pressure_calibration_ended();
    }
  } else if (NullPressureCalib_timeout > 0 && SPR_PressureLineLoaded()) {
    // The line went under pressure before the zero's samples were in (its
    // 4 s): the zero is cancelled, or it would hold that pressure.
    NullPressureCalib_timeout = 0;
    SPR_TellCalibrationRefused("Pressure zero cancelled: the line went under pressure");
    pressure_calibration_ended();
  } else if (NullPressureCalib_timeout > 0 || MaxPressureCalib_timeout > 0) {
    uint8_t& left = NullPressureCalib_timeout > 0 ? NullPressureCalib_timeout : MaxPressureCalib_timeout;
    const bool null = NullPressureCalib_timeout > 0;
    Cumulated_PressureCalib_measures += raw;
    if (--left == 0) {
      const uint16_t value = uint16_t(Cumulated_PressureCalib_measures / 16.0f);
      if (null) {
        diag.Water_Null_Pressure_measure_w = value;
        (void)DIAG_SaveVariable(&diag.Water_Null_Pressure_measure_w, 2);
        (void)LOG_AppendText("New null pressure cal = %u", unsigned(value));
      } else {
        diag.WaterPressure_Measure_Step_2 = value;
        (void)DIAG_SaveVariable(&diag.WaterPressure_Measure_Step_2, 2);
        (void)LOG_AppendText("Max pressure cal = %u", unsigned(value));
      }
      if (diag.Pressure_Config & 0x02u) {
        const uint16_t n = diag.Water_Null_Pressure_measure_w, m = diag.WaterPressure_Measure_Step_2;
        WaterPressure_Scale_Factor =
            diag.WaterPressure_Scale_Step_2 > 0.1f && m > n ? float(m - n) / diag.WaterPressure_Scale_Step_2 : 382.0f;
      }
      pressure_calibration_ended();
    }
  }
}

void pressure_comp(void) {
  if (!SPR_Configured(WATER_PRESSURE)) return;
  const bool frequency = (HW_GetInputPortDefinition(WATER_PRESSURE) & PORT_TYPE) == PORT_TYPE_FREQ_IN;
  const float raw = frequency ? HW_GetFrequency(WATER_PRESSURE) : float(HW_GetAnalogValue(WATER_PRESSURE));
  if (DISP_GetDisplayState() >= 3 && PROC_GetGlobalState() >= 5) {
    const bool implausible = raw < float(WaterPressure_Measure_Min) ||
                             (WaterPressure_Measure_Max != 0 && raw > float(WaterPressure_Measure_Max));
    if (implausible) {
      if (alarm_counter_defective_pressure < 5) ++alarm_counter_defective_pressure;
      if (alarm_counter_defective_pressure >= 5) (void)ALARM_SetAlarmRequestState(ALARM_PRESSURE_SENSOR, 1);
    } else {
      if (alarm_counter_defective_pressure) (void)ALARM_SetAlarmRequestState(ALARM_PRESSURE_SENSOR, 0);
      alarm_counter_defective_pressure = 0;
    }
  }
  pressure_calibration_step(raw);
  // A scale of 0 (or not a number) cannot turn raw units into bar.
  if (!(WaterPressure_Scale_Factor > 0.0f) || !isfinite(WaterPressure_Scale_Factor)) {
    true_pressure_f = 0.0f;
    set_pressure(0.0f);
    if (controlling_bool) divisor_check(true);
    return;
  }
  const float r = (raw - float(diag.Water_Null_Pressure_measure_w)) / WaterPressure_Scale_Factor;
  if (AdjustfilterForSpeedPressure) {
    const float F = float(diag.PressureFiltering);
    true_pressure_f = (F * true_pressure_f + r) / (F + 1.0f);
    if (double(r) < 0.1)
      sensor_bar_f = 0.0f;
    else if (sensor_bar_f == 0.0f)
      sensor_bar_f = r;
    else
      sensor_bar_f = (F * sensor_bar_f + r) / (F + 1.0f);
  } else {
    f_pressure_filter[0] = f_pressure_filter[1];
    f_pressure_filter[1] = f_pressure_filter[2];
    f_pressure_filter[2] = raw - float(diag.Water_Null_Pressure_measure_w);
    true_pressure_f =
        (f_pressure_filter[0] + f_pressure_filter[1] + f_pressure_filter[2]) / 3.0f / WaterPressure_Scale_Factor;
    sensor_bar_f = double(true_pressure_f) < 0.1 ? 0.0f : true_pressure_f;
  }
  // A sensor found wrong: the pressure the trusted flowmeter's flow takes
  // through the open nozzles, 0 without it.
  if (!pressure_implausible)
    set_pressure(sensor_bar_f);
  else if (!flowmeter_trusted() || !SPR_NozzleLawDescribed())
    set_pressure(0.0f);
  else
    set_pressure(law_bar_of_flow(delta_application_flow_f));
}

void pressure_control(void) {
  static uint8_t dry_checks; // consecutive checks with the line dry and the tank holding liquid
  if (!controlling_bool) {
    alarm_counter_min_bar_int = alarm_counter_max_bar_int = 0;
    dry_checks = 0;
    (void)ALARM_SetAlarmRequestState(ALARM_PRESSURE_LOW, 0);
    (void)ALARM_SetAlarmRequestState(ALARM_PRESSURE_HIGH, 0);
    return;
  }
  // A dry line while the tank holds liquid: the pump gives nothing (stopped
  // or dead; a tank run empty is the tank's own alarm). Told at once, not
  // after the low pressure's ten checks.
  const bool pump_dead = SPR_LineDry() && SPR_TankHoldsLiquid();
  dry_checks = pump_dead ? uint8_t(dry_checks < kPumpDeadChecks ? dry_checks + 1u : dry_checks) : 0u;
  const bool low = pressure_f < diag.min_pressure_f && BoomRinsing_session == 0 && !work_pressure_min_reached &&
                   !work_pressure_teldrix_min_reached;
  if (low || pump_dead) {
    if (alarm_counter_min_bar_int >= 10 || dry_checks >= kPumpDeadChecks)
      (void)ALARM_SetAlarmRequestState(ALARM_PRESSURE_LOW, 1);
    else if (low)
      ++alarm_counter_min_bar_int;
  } else {
    alarm_counter_min_bar_int = 0;
    (void)ALARM_SetAlarmRequestState(ALARM_PRESSURE_LOW, 0);
  }
  if (diag.max_pressure_f != 0.0f && pressure_f > diag.max_pressure_f && !work_pressure_max_reached &&
      !work_pressure_teldrix_max_reached) {
    if (alarm_counter_max_bar_int >= 10)
      (void)ALARM_SetAlarmRequestState(ALARM_PRESSURE_HIGH, 1);
    else
      ++alarm_counter_max_bar_int;
  } else {
    alarm_counter_max_bar_int = 0;
    (void)ALARM_SetAlarmRequestState(ALARM_PRESSURE_HIGH, 0);
  }
}

float pressure_cap_bar(void) { return diag.max_pressure_f * kPressureCapShare; }

float SPR_SensorBar(void) { return sensor_bar_f; }

float SPR_CapLineBar(void) { return cap_line; }

bool SPR_PressureReadable(void) {
  return SPR_Configured(WATER_PRESSURE) && HW_IsInputAvailable(WATER_PRESSURE) && alarm_counter_defective_pressure == 0;
}

bool SPR_NozzleLawDescribed(void) { return areas_described() || diag.InstalledSingleNozzle < NOZZLE_TYPES; }

bool SPR_PressureKnown(void) {
  if (!SPR_Configured(WATER_PRESSURE)) return true;
  return pressure_usable() || (pressure_implausible && flowmeter_trusted() && SPR_NozzleLawDescribed());
}

bool SPR_FlowKnown(void) {
  if (SimulateFlowRate == 1) return true;
  // (the law at a pressure that reads nothing cannot tell a dry line from a
  // dead sensor: without the flowmeter no estimate)
  return flowmeter_trusted() || (pressure_usable() && SPR_NozzleLawDescribed() && pressure_f >= kDryBar);
}

float SPR_NozzleLawFlow(float bar) {
  const double p = bar;
  if (!(p > 0.0)) return 0.0f;
  const uint32_t sections = SPR_SectionsSprayingMask();
  double lpm = 0.0;
  if (areas_described()) {
    for (uint8_t u = 0; u < side_total_b && u < SIDE_SPRAYING_SIDES; ++u) {
      const int section = SU_section_of_unit(u);
      if (section < 0 || !((sections >> section) & 1u)) continue;
      const uint8_t open = SU_open_areas(u);
      for (uint8_t k = 0; k < SIDE_SPRAYING_AREAS; ++k) {
        const _SideSpraying_area& a = *UI_SideSprayingArea(u, k);
        if (a.Distributor_type != 0 && (open & (1u << k))) lpm += nozzles_lpm(a.Nozzle_number, a.Nozzle_index, p);
      }
    }
  } else if (diag.InstalledSingleNozzle < NOZZLE_TYPES) {
    lpm = nozzles_lpm(double(diag.anz_duesen_total_i) * eff_width_SU_factor_f, diag.InstalledSingleNozzle, p);
  }
  return float(lpm / 60.0);
}

float SPR_RateReach(void) {
  // The flow of every nozzle at the maximum pressure, by the nozzles' law,
  // else the flowmeter's largest flow (l/min).
  const double p = diag.max_pressure_f;
  double lpm = 0.0;
  if (p > 0.0 && areas_described()) {
    for (uint8_t u = 0; u < side_total_b && u < SIDE_SPRAYING_SIDES; ++u)
      for (uint8_t k = 0; k < SIDE_SPRAYING_AREAS; ++k) {
        const _SideSpraying_area& a = *UI_SideSprayingArea(u, k);
        if (a.Distributor_type != 0) lpm += nozzles_lpm(a.Nozzle_number, a.Nozzle_index, p);
      }
  } else if (p > 0.0 && diag.InstalledSingleNozzle < NOZZLE_TYPES) {
    lpm = nozzles_lpm(diag.anz_duesen_total_i, diag.InstalledSingleNozzle, p);
  } else if (isfinite(diag.Max_MainFlow_f)) {
    lpm = diag.Max_MainFlow_f;
  }
  const double m2_per_min = double(diag.working_width_f) * double(diag.MinWorkingSpeed) / 3.6 * 60.0;
  if (!(lpm > 0.0) || !(m2_per_min > 0.0) || !isfinite(m2_per_min)) return 0.0f;
  return float(lpm / m2_per_min * 10000.0);
}

float SPR_LineBar(void) {
  // The sensor's reading, or while it is found wrong the flowmeter's
  // pressure in its place (pressure_f either way).
  float bar = pressure_usable() || pressure_implausible ? pressure_f : 0.0f;
  // The flowmeter's through the open nozzles (law_bar_of_flow), also while
  // it is found against the law and may still read true (the pressure
  // sensor reading an offset looks the same): the cap keeps both.
  const bool flowmeter = flowmeter_trusted() || (flowmeter_read() && SPR_FlowmeterInDoubt());
  const float flow_bar =
      flowmeter && SPR_NozzleLawDescribed() && controlling_bool ? law_bar_of_flow(delta_application_flow_f) : 0.0f;
  return flow_bar > bar ? flow_bar : bar;
}

float SPR_TakeConfirmedLitres(void) {
  const float l = confirmed_litres + SPR_SensorCheckTakeLitres();
  confirmed_litres = 0.0f;
  return l;
}

float SPR_ShownFlow(void) {
  // A flowmeter that reads nothing while the pressure's flow goes through
  // the nozzles (not judged yet, or the combined regulation not yet over
  // to the pressure): the pressure's flow.
  if (controlling_bool && !(MainFlowOff > 0.0f) && SPR_Configured(FLOWMETER_1) && !flowmeter_defective) {
    if (flow_from_pressure) return delta_application_f;
    if (RInter_option_activation_value() == 1 && delta_application_pres_f > kNozzleFlowShown)
      return delta_application_pres_f;
  }
  return SPR_CountedFlow();
}

namespace {
// No pressure and no flow measured on a line whose pressure is read; on a
// line that flowed, with nozzles open that stood so for the readings' lag
// (every unit held shut, or a unit just opened, says nothing of it).
bool line_empty(void) {
  return controlling_bool && pressure_usable() && pressure_f < kDryBar && !(delta_application_flow_f > 0.0f) &&
         (!line_was_wet || (SPR_NozzleLawFlow(1.0f) > 0.0f && SPR_NozzlesSettled()));
}
} // namespace

bool SPR_LineDry(void) { return line_empty() && (line_was_wet || dry_start_steps > kWetWithin); }

// Spraying, the main valve open or a flow: the line holds pressure. With
// the main key off and the main valve shut it holds pressure while the
// pump runs and the sensor reads above its zero band (a line still under
// pressure, whatever the machine's working pressures), or while it reads
// the machine's minimum working pressure or more.
bool SPR_PressureLineLoaded(void) {
  if (Main_OnOff_bool || controlling_bool || SPR_OutputOn(MAIN_VALVE) || delta_application_flow_f > 0.0f) return true;
  const bool pump_runs = !SPR_Configured(SPRAYING_PUMP) || SPR_OutputOn(SPRAYING_PUMP);
  if (pump_runs && pressure_f > kZeroBandBar) return true;
  return diag.min_pressure_f > 0.1f && pressure_f >= diag.min_pressure_f;
}

void SPR_TellCalibrationRefused(const char* why) {
  (void)ALARM_SetAlarmRequestState(ALARM_CALIBRATION_REFUSED, 1);
  (void)ALARM_SetAlarmRequestState(ALARM_CALIBRATION_REFUSED, 0); // shown once, until acknowledged
  (void)LOG_AppendText("%s", why);
}

bool SPR_LineFilling(void) { return line_empty() && !line_was_wet && dry_start_steps <= kWetWithin; }

float SPR_CountedFlow(void) {
  // (the combined regulation's too: its flow follows the pressure at low
  // rates, the flowmeter counts what it measures while it is trusted)
  return flowmeter_trusted() ? delta_application_flow_f : delta_application_f;
}

float ComputeTargetPressure(uint8_t nozzle_law) {
  const float mn = diag.min_pressure_f, mx = diag.max_pressure_f;
  if (nozzle_law) {
    const double q = double(surface_per_second_f) * average_set_value_l_ha_f / 10000.0;
    if (q <= 0.01 || diag.anz_duesen_total_i == 0) return 0.0f;
    const double f = q * 60.0 / diag.anz_duesen_total_i;
    const uint8_t i = diag.InstalledSingleNozzle < 21 ? diag.InstalledSingleNozzle : 0;
    const double k = double(diag.User_Nozzle_coef_uli[i]) * flow_density_factor / 10000.0;
    return k > 0.0 ? float(f * f / (k * k)) : 0.0f;
  }
  if (facevalue_l_ha_f > 10.0f && double(pressure_f) > 0.1) {
    const float r = average_set_value_l_ha_f / facevalue_l_ha_f;
    return r * r * pressure_f;
  }
  if (!work_pressure_teldrix_activated) return (mn + mx) / 2.0f;
  const float t = work_pressure_teldrix_target;
  if (t < mn) return (mx + t) / 2.0f;
  if (t >= mx) return (mn + mx) / 2.0f;
  return (mn + t) / 2.0f;
}

void ComputeSimulatedPressure(void) {
  if (double(delta_application_f) <= 0.01) {
    set_pressure(0.0f);
    f_pressure_filter[1] = 0.0f;
    return;
  }
  float f = 0.0f;
  if (controlling_bool) {
    const float g = f_pressure_filter[1];
    f = delta_application_f * 60.0f;
    if (g == 0.0f)
      f = f > 2.0f ? 2.0f : f;
    else if (f > g + 2.0f)
      f = (f + 30.0f * g) / 31.0f;
    else if (f > g + 0.5f)
      f = (f + 15.0f * g) / 16.0f;
    else
      f = (f + 2.0f * g) / 3.0f;
  }
  f_pressure_filter[1] = f;
  const float k = float(Boom_nozzle_coef_current) * flow_density_factor / 10000.0f;
  set_pressure(k > 0.0f ? f * f / (k * k) : 0.0f); // no open nozzle: no pressure
}

void ComputeEstimatedOffPressure(void) {
  if (double(MainFlowOff) <= 0.01) {
    EstimatedPressureOff = EstimatedPressureOffCorrected = 0.0f;
    return;
  }
  // The open nozzles' equivalent coefficient (l/min per root bar).
  float K = float(Boom_nozzle_coef_current) / 10000.0f;
  if (ReturnFlowMeasured) K += ReturnFlowEquivalentFactor;
  if (!(K > 0.0f)) {
    EstimatedPressureOff = EstimatedPressureOffCorrected = 0.0f;
    return;
  }
  const float q = MainFlowOff * 60.0f / K;
  EstimatedPressureOff = q * q;
  EstimatedPressureOffCorrected = 3.0f * sqrtf(EstimatedPressureOff / 3.0f);
}

void compute_flow_density_factor(float d) {
  liquid_density_f = d;
  if (d == 1.0f) {
    flow_density_factor = 1.0f;
  } else {
    const double x = 1.0 - double(d);
    const double div = 1.0 - 0.49 * x - 0.07 * x * x;
    flow_density_factor = div > 0.0 ? float(1.0 / div) : 1.0f;
  }
  (void)LOG_AppendText("liquid %u density = %s", unsigned(diag.NumberOfLiquidDensity), FloatToString(d));
  if (diag.Brim_Lock_III & 0x40u) QMRIII_I_Change_density_factor(0xFF, d);
}

void Pressure_calibration_clear_measures(void) { Cumulated_PressureCalib_measures = 0.0f; }
