// Cross-checks of the liquid's sensors (SPR_SensorCheck.h).
//
// Every 100 ms while the boom sprays, once the open nozzles stood unchanged
// for the readings' lag: the flowmeter's flow against the nozzles' law at
// the pressure sensor's reading, a second at a time. A second whose ratio
// is outside the band (wider than nozzle wear) counts against the two;
// after kFoundAfter such seconds one of them is found wrong: the pressure
// sensor when it reads nothing under the flow (a dead 0-10 V wire reads
// 0 bar), or when its reading stood still over those seconds while the
// flow moved (stuck); the flowmeter otherwise (a worn turbine, a wrong
// pulses-per-litre entry). kTrustedAfter seconds within the band trust both
// again. Over a longer window (kTankWindowL taken out) the tank's level
// judges between them: it sides with the one whose litres it lost, and is
// itself found wrong when it follows neither while the two agree. A
// flowmeter found against the law alone is in doubt until then (a
// pressure sensor that reads an offset looks the same: the law cannot tell
// an offset from a share within its nozzles' departure from it): the
// line's cap keeps its pressure too, and should the tank side with it the
// counters take back what it read since it was found. A
// machine with recycling panels returns an unknown share to its tank: its
// level judges nothing, but it must still fall while the flow takes liquid
// out (the panels return a share, never all of it): a level that stood
// still while the flow took kStuckWindowL out is found wrong (stuck).
//
// Guards: runs in the spraying task under SPR_RESOURCE (from
// compute_face_values).
#include "SPR_SensorCheck.h"

#include <math.h>

#include "CL_Alarm.h"
#include "CL_Log.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_RecyclingPanel.h"
#include "SPR_Regulation.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"

uint8_t flowmeter_implausible, pressure_implausible, tank_level_implausible;

namespace {

constexpr float kBand = 1.15f;           // flowmeter / nozzle law beyond nozzle wear (either way)
constexpr uint8_t kSettledSteps = 6;     // 100 ms steps the open nozzles stand before a flow read belongs to them
constexpr uint8_t kWindowSteps = 10;     // steps of one comparison (a second)
constexpr uint8_t kFoundAfter = 3;       // comparisons out of the band before a sensor is found wrong
constexpr uint8_t kTrustedAfter = 3;     // comparisons within it before both are trusted again
constexpr uint8_t kUndecidedAfter = 10;  // ... out of it, the pressure and the flow still, before the flowmeter is
constexpr float kFlowSeen = 0.02f;       // l/s: less on both sides is no flow to judge by
constexpr float kDeadBar = 0.2f;         // a pressure reading under it under a flow reads nothing
constexpr float kStuckBar = 0.02f;       // a reading that moved less stood still ...
constexpr float kStuckFlowShare = 0.05f; // ... while the flow moved by this share
constexpr float kStepS = 0.1f;
// The tank: judged once the flow took this much out of it; its level may
// differ from the litres by the slack and the share (its steps, the lags).
constexpr float kTankWindowL = 30.0f, kTankSlackL = 8.0f, kTankShare = 0.05f;
// With recycling panels: a level that moved less than kStuckLevelL while the
// flow took kStuckWindowL out stood still (a level that follows falls by
// at least the share the panels do not catch: more than 1.5 l).
constexpr float kStuckWindowL = 2.5f, kStuckLevelL = 0.3f;

bool rinsing(void) { return System_State == 16 || System_State == 17 || System_State == 18; }

uint8_t settled_steps;
float open_coef; // the open nozzles' law at 1 bar (l/s): a change is a change of the open nozzles
// The open nozzles' law of the last kRecentSteps steps: a flow read now
// may still be that of the widest of them (the valves' and the readings' lag).
constexpr uint8_t kRecentSteps = 15;
float recent_coef[kRecentSteps];
uint8_t recent_next;

// One comparison: the sums of its steps.
struct Window {
  float flow, law, bar;
  uint8_t steps;
};
Window window;
uint8_t out_windows, in_windows;
// The ranges of the comparisons' means since the last one within the band.
struct Ranges {
  float bar_lo, bar_hi, flow_lo, flow_hi;
};
Ranges out_ranges;
float agree_flow, agree_bar; // the means of the last comparison within the band
float miscounted;            // litres: the law's less those counted over the comparisons out of the band
float pending;               // the same since the last comparison (every step the boom sprays)
float correction;            // litres the counters take
// The flowmeter found against the law alone: the litres it read less those
// counted since, and the correction it gave them when found.
struct Doubt {
  bool open;
  float unread, given;
};
Doubt doubt;

// The tank's window: its level at the start and what the flowmeter, the
// law and the trusted flow took out since.
struct TankWindow {
  bool open;
  float level, by_flowmeter, by_law, taken;
  bool flowmeter, law; // each read all along
};
TankWindow tank;
// The window of a machine with recycling panels: the level's range and
// what the trusted flow took out since it opened; the level found stuck.
struct StuckWindow {
  bool open;
  float lo, hi, taken;
};
StuckWindow stuck;
bool stuck_found;                           // (its level then tank_trusted_level)
float tank_trusted_level, tank_taken_since; // the content while the level is found wrong

// The flowmeter's reading is there to compare (found wrong or not).
bool flowmeter_comparable(bool lost) {
  return PressureBasedRegulation == 0 && SPR_Configured(FLOWMETER_1) && SimulateFlowRate != 1 && !lost &&
         !flowmeter_lost && !flowmeter_defective;
}
bool law_comparable(void) {
  return SPR_Configured(WATER_PRESSURE) && SPR_PressureReadable() && SPR_NozzleLawDescribed();
}

void find_flowmeter(const char* why, bool by_law) {
  flowmeter_implausible = 1;
  doubt = Doubt{by_law, 0.0f, miscounted};
  correction += miscounted;
  miscounted = 0.0f;
  (void)ALARM_SetAlarmRequestState(ALARM_FLOWMETER_WRONG, 1);
  (void)LOG_AppendText("Flowmeter implausible: %s", why);
}
void trust_flowmeter(void) {
  doubt.open = false;
  if (!flowmeter_implausible) return;
  flowmeter_implausible = 0;
  (void)ALARM_SetAlarmRequestState(ALARM_FLOWMETER_WRONG, 0);
  (void)LOG_AppendText("Flowmeter plausible again");
}
void find_pressure(const char* why) {
  pressure_implausible = 1;
  (void)ALARM_SetAlarmRequestState(ALARM_PRESSURE_SENSOR, 1);
  (void)LOG_AppendText("Pressure sensor implausible: %s", why);
}
void trust_pressure(void) {
  if (!pressure_implausible) return;
  pressure_implausible = 0;
  if (alarm_counter_defective_pressure < 5) (void)ALARM_SetAlarmRequestState(ALARM_PRESSURE_SENSOR, 0);
  (void)LOG_AppendText("Pressure sensor plausible again");
}

// One comparison's verdict.
void judge(void) {
  const float n = float(window.steps);
  const float flow = window.flow / n, law = window.law / n, bar = window.bar / n;
  const bool agree = law > 0.0f && flow <= law * kBand && flow * kBand >= law;

  if (agree) {
    out_windows = 0;
    miscounted = pending = 0.0f;
    agree_flow = flow;
    agree_bar = bar;
    if (in_windows < 0xFF) ++in_windows;
    if (in_windows >= kTrustedAfter) {
      trust_flowmeter();
      trust_pressure();
    }
    return;
  }
  in_windows = 0;
  miscounted += pending;
  pending = 0.0f;
  Ranges& r = out_ranges;
  if (out_windows == 0) r = Ranges{bar, bar, flow, flow};
  r = Ranges{fminf(r.bar_lo, bar), fmaxf(r.bar_hi, bar), fminf(r.flow_lo, flow), fmaxf(r.flow_hi, flow)};
  if (out_windows < 0xFF) ++out_windows;
  if (out_windows < kFoundAfter || flowmeter_implausible || pressure_implausible) return;
  // (a reading that stood still since the last agreement, or over the
  // comparisons out of the band, while the flow moved: stuck; while the
  // flow stands still too, the two cannot be told apart for a while)
  const bool still = r.bar_hi - r.bar_lo < kStuckBar;
  const bool flow_moved = r.flow_hi - r.flow_lo > kStuckFlowShare * r.flow_hi;
  const bool still_since_agreed = agree_flow > 0.0f && fabsf(bar - agree_bar) < kStuckBar &&
                                  fabsf(flow - agree_flow) > kStuckFlowShare * agree_flow;
  if (bar < kDeadBar)
    find_pressure("no pressure under the flowmeter's flow");
  else if (still_since_agreed || (still && flow_moved))
    find_pressure("its reading stands still while the flow moves");
  else if (!still || out_windows >= kUndecidedAfter)
    find_flowmeter("its flow is not the nozzles' at the measured pressure", true);
}

// A machine with recycling panels, each step: its level found stuck once
// it stood still while kStuckWindowL were taken out, trusted again once it
// moves.
void panels_tank_step(bool spraying) {
  float level = 0.0f;
  if (!spraying || !RPanel_activated || !SPR_TankLevelMeasured(&level)) {
    stuck.open = false;
    return;
  }
  if (stuck_found) {
    if (fabsf(level - tank_trusted_level) <= kStuckLevelL) return;
    stuck_found = false;
    tank_level_implausible = 0;
    (void)LOG_AppendText("Tank level plausible again");
  }
  if (!stuck.open) stuck = StuckWindow{true, level, level, 0.0f};
  stuck.lo = fminf(stuck.lo, level);
  stuck.hi = fmaxf(stuck.hi, level);
  stuck.taken += SPR_CountedFlow() * kStepS;
  if (!(stuck.taken >= kStuckWindowL)) return;
  if (stuck.hi - stuck.lo < kStuckLevelL && !tank_level_implausible) {
    stuck_found = true;
    tank_level_implausible = 1;
    tank_trusted_level = level;
    tank_taken_since = stuck.taken;
    (void)LOG_AppendText("Tank level implausible: it stands still while the flow takes liquid out");
  }
  stuck.open = false; // the next window starts at the next step
}

// The tank's window, each step: a verdict once kTankWindowL were taken out.
void tank_step(bool spraying, bool lost, float flow, float law) {
  float level = 0.0f;
  const bool known = spraying && !RPanel_activated && SPR_TankLevelMeasured(&level);
  if (tank_level_implausible && spraying) tank_taken_since += SPR_CountedFlow() * kStepS;
  panels_tank_step(spraying);
  if (!known) {
    tank.open = false;
    return;
  }
  if (!tank.open) tank = TankWindow{true, level, 0.0f, 0.0f, 0.0f, true, true};
  tank.flowmeter = tank.flowmeter && flowmeter_comparable(lost);
  tank.law = tank.law && law_comparable();
  tank.by_flowmeter += flow * kStepS;
  tank.by_law += law * kStepS;
  const float out = tank.by_flowmeter > tank.by_law ? tank.by_flowmeter : tank.by_law;
  if (!(out >= kTankWindowL)) return;
  const float fall = tank.level - level, slack = kTankSlackL + kTankShare * out;
  const bool by_flowmeter = tank.flowmeter && fabsf(fall - tank.by_flowmeter) <= slack;
  const bool by_law = tank.law && fabsf(fall - tank.by_law) <= slack;
  if (tank.flowmeter && tank.law) {
    if (by_flowmeter && by_law) {
      if (tank_level_implausible) (void)LOG_AppendText("Tank level plausible again");
      tank_level_implausible = 0;
    } else if (by_flowmeter && flowmeter_implausible) {
      // The tank lost the flowmeter's litres: the pressure read wrong.
      if (doubt.open) correction += doubt.unread - doubt.given;
      trust_flowmeter();
      find_pressure("the tank follows the flowmeter");
    } else if (by_law && flowmeter_implausible) {
      doubt.open = false; // the tank follows the nozzles: the flowmeter found for good
    } else if (by_law && !flowmeter_implausible) {
      trust_pressure();
      miscounted = tank.by_law - tank.by_flowmeter; // (what it counted over the tank's window)
      find_flowmeter("the tank follows the nozzles", false);
    } else if (!by_flowmeter && !by_law && fabsf(tank.by_flowmeter - tank.by_law) <= slack && !tank_level_implausible) {
      tank_level_implausible = 1;
      tank_trusted_level = tank.level;
      tank_taken_since = tank.by_flowmeter;
      (void)LOG_AppendText("Tank level implausible: it does not follow the flow");
    }
  }
  tank.open = false; // the next window starts at the next step
}

} // namespace

void SPR_SensorCheckStep(bool lost) {
  const bool spraying = controlling_bool && !rinsing() && !kalibrierung_dfm1_bool;
  const float coef = spraying ? SPR_NozzleLawFlow(1.0f) : 0.0f;
  recent_coef[recent_next] = coef;
  recent_next = uint8_t((recent_next + 1u) % kRecentSteps);
  if (!spraying || fabsf(coef - open_coef) > 0.01f * open_coef) {
    settled_steps = 0;
    open_coef = coef;
  } else if (settled_steps < 0xFF) {
    ++settled_steps;
  }
  const bool flowmeter = flowmeter_comparable(lost), law = law_comparable();
  const float qf = flowmeter ? delta_application_flow_f : 0.0f;
  const float bar = SPR_SensorBar(), qn = law ? SPR_NozzleLawFlow(bar) : 0.0f;
  tank_step(spraying, lost, qf, qn);
  // (what was counted against the law, every step: a found flowmeter's
  // miscount is corrected from the last agreement on)
  if (spraying && flowmeter && law) pending += (qn - SPR_CountedFlow()) * kStepS;
  if (spraying && flowmeter && doubt.open) doubt.unread += (qf - SPR_CountedFlow()) * kStepS;
  if (!spraying || !flowmeter || !law) {
    window = Window{}; // (nothing to hold against each other)
    return;
  }
  // (a step while the open nozzles change, or nothing flows, is no sample;
  // a vineyard's faces open and close every second or so: its samples are
  // the last part of each opening)
  if (settled_steps < kSettledSteps || (qf < kFlowSeen && qn < kFlowSeen)) return;
  window.flow += qf;
  window.law += qn;
  window.bar += bar;
  if (++window.steps < kWindowSteps) return;
  judge();
  window = Window{};
}

bool SPR_NozzlesSettled(void) { return settled_steps >= kSettledSteps; }

bool SPR_FlowmeterInDoubt(void) { return flowmeter_implausible && doubt.open; }

float SPR_RecentWidestShare(void) {
  // (against the nozzles open now: a section command changes them at once,
  // the step's own record only at the next step)
  const float now = SPR_NozzleLawFlow(1.0f);
  float widest = 0.0f;
  for (float c : recent_coef) widest = c > widest ? c : widest;
  return now > 0.0f && widest > now ? widest / now : 1.0f;
}

float SPR_SensorCheckTakeLitres(void) {
  const float l = correction;
  correction = 0.0f;
  return l;
}

bool SPR_TankLevelInPlace(float* litres) {
  if (!tank_level_implausible) return false;
  const float l = tank_trusted_level - tank_taken_since;
  *litres = l > 0.0f ? l : 0.0f;
  return true;
}

void SPR_SensorCheckStart(void) {
  flowmeter_implausible = pressure_implausible = tank_level_implausible = 0;
  settled_steps = out_windows = in_windows = 0;
  open_coef = agree_flow = agree_bar = miscounted = pending = correction = 0.0f;
  out_ranges = Ranges{};
  window = Window{};
  tank = TankWindow{};
  stuck = StuckWindow{};
  stuck_found = false;
  doubt = Doubt{};
  for (float& c : recent_coef) c = 0.0f;
}
