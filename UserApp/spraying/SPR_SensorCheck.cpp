// Cross-checks of the liquid's sensors (SPR_SensorCheck.h).
//
// Every 100 ms while the boom sprays, once the open nozzles stood unchanged
// for the readings' lag: the flowmeter's flow against the nozzles' law at
// the pressure sensor's reading, a second at a time. A second whose ratio
// is outside the band (this plant's nozzles follow their described law; the
// band leaves the readings' lags and steps) counts against the two; after
// kFoundAfter such seconds one of them is found wrong: the pressure sensor
// when it reads nothing under the flow (a dead 0-10 V wire reads 0 bar; also
// at once over kDeadSteps settled steps), or when its reading stood still
// while the flow moved and the regulation followed the flowmeter (stuck);
// the flowmeter otherwise (a worn turbine, a wrong pulses-per-litre entry).
// The comparisons go on once one is found: the other may still be found (a
// pressure sensor dead after the flowmeter was found reading a share), and
// kTrustedAfter seconds well within the band (kAgainBand, narrower: one lie
// does not turn a verdict back and forth) trust both again. A flowmeter
// found against the law alone is in doubt (a pressure sensor that reads a
// share of the line looks the same): the line's cap keeps its pressure too,
// the nozzles' law may carry the flow only while it still reads, and the
// steady seconds at the pressures the line takes tell an offset of the
// pressure sensor (it holds still where a flowmeter's share would move it):
// the pressure sensor found wrong, the flowmeter trusted again. Over a
// longer window the tank's level judges them: it sides with the one whose
// litres it lost (a verdict turned round), judges the one that is left when
// the other is lost or found wrong, and is itself found wrong only when it
// follows neither while the two trusted ones agree. Should the tank or the
// offset side with a flowmeter in doubt, the counters take back what it
// read since it was found.
//
// One witness left (the other lost or found wrong): the regulating valve's
// moves judge it. Its line (the pressure read, or the one the flowmeter's
// flow takes through the open nozzles) changing while the valve did not
// move that way is not believed: the regulation holds the valve at once,
// and a change that lasts finds the witness wrong; a reading that stands
// still while the valve moves one way for kStuckMoveMs is stuck. Either
// way nothing is left that tells the flow: spraying stops (SPR_FaceValues.h).
//
// A machine with recycling panels returns an unknown share to its tank: its
// level judges no flow, but it must still fall while the flow takes liquid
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
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"

uint8_t flowmeter_implausible, pressure_implausible, tank_level_implausible;

namespace {

// Flowmeter / nozzle law beyond kBand (either way): out of the band. A
// flowmeter reading a share that moves the dose by more than 10 % (under
// 1/1.1, over 1.1) lies beyond it; a pressure sensor reading up to 15 %
// off the line moves the law's flow by less (its square root) and stays
// within it: against the law alone it would be taken for the flowmeter's
// share. The readings' lags and steps keep honest ones within 2 %.
constexpr float kBand = 1.09f;
constexpr float kAgainBand = 1.04f;      // within it: agreeing again
constexpr uint8_t kSettledSteps = 6;     // 100 ms steps the open nozzles stand before a flow read belongs to them
constexpr uint8_t kWindowSteps = 10;     // steps of one comparison (a second)
constexpr uint8_t kFoundAfter = 3;       // comparisons out of the band before a sensor is found wrong
constexpr uint8_t kTrustedAfter = 3;     // comparisons within kAgainBand before both are trusted again
constexpr uint8_t kUndecidedAfter = 10;  // ... out of it, the pressure and the flow still, before the flowmeter is
constexpr float kFlowSeen = 0.02f;       // l/s: less on both sides is no flow to judge by
constexpr float kDeadBar = 0.2f;         // a pressure reading under it under a flow reads nothing ...
constexpr uint8_t kDeadSteps = 8;        // ... over this many settled steps: dead
constexpr float kStuckBar = 0.02f;       // a reading that moved less stood still ...
constexpr float kStuckFlowShare = 0.05f; // ... while the flow moved by this share
constexpr float kStepS = 0.1f;
constexpr float kRatedBar = 3.0f; // the nozzles' law is taken at it
// The tank: judged once the flow took this much out of it; its level may
// differ from the litres by the slack and the share (its steps, the lags).
// Two witnesses whose litres lie closer than that cannot be told apart by
// it: the window goes on up to kTankLongWindowL.
constexpr float kTankWindowL = 30.0f, kTankLongWindowL = 120.0f, kTankSlackL = 8.0f, kTankShare = 0.05f;
// With recycling panels: a level that moved less than kStuckLevelL while the
// flow took kStuckWindowL out stood still (a level that follows falls by
// at least the share the panels do not catch: more than 1.5 l).
constexpr float kStuckWindowL = 2.5f, kStuckLevelL = 0.3f;

bool rinsing(void) { return System_State == 16 || System_State == 17 || System_State == 18; }

uint8_t settled_steps;
bool was_spraying; // the last step's
float open_coef;   // the open nozzles' law at 1 bar (l/s): a change is a change of the open nozzles
// The open nozzles' law of the last kRecentSteps steps: a flow read now
// may still be that of the widest of them (the valves' and the readings' lag).
constexpr uint8_t kRecentSteps = 15;
float recent_coef[kRecentSteps];
uint8_t recent_next;

// One comparison: the sums of its steps, and the range of the pressure read.
struct Window {
  float flow, law, bar, bar_lo, bar_hi;
  uint8_t steps;
};
Window window;
uint8_t out_windows, in_windows;
// The ranges of the last kFoundAfter comparisons out of the band (the
// pressure read at every step: a stuck reading stands still over the last
// two), and the flow's means since the first of them (it moved, or not yet).
struct Ranges {
  float bar_lo, bar_hi, flow_lo, flow_hi;
};
Ranges out_flow;
Ranges out_ranges[kFoundAfter];
uint8_t out_next;
float agree_flow, agree_bar; // the means of the last comparison within the band
float miscounted;            // litres: the law's less those counted over the comparisons out of the band
float pending;               // the same since the last comparison (every step the boom sprays)
float correction;            // litres the counters take (either sign)
// The flowmeter found against the law alone: the litres it read less those
// counted since, and the correction it gave them when found.
struct Doubt {
  bool open;
  float unread, given;
};
Doubt doubt;
// While the flowmeter is in doubt: the ranges, over the steady comparisons,
// of the pressure read, of the flowmeter's share of the law's flow (a
// flowmeter's share holds it) and of the pressure read less the one the
// flowmeter's flow takes through the nozzles (a pressure sensor's offset
// holds that).
struct Offsets {
  float p_lo, p_hi, g_lo, g_hi, o_lo, o_hi;
  bool any;
  float last_bar, last_share; // the comparison before (0: not steady)
};
Offsets offsets;
constexpr float kSteadyBarShare = 0.05f, kSteadyBar = 0.1f; // a comparison's pressure range under it: steady
constexpr float kSettledShare = 0.02f;                      // two steady ones whose shares lie this close: settled
constexpr float kOffsetSpanBar = 1.0f;                      // the pressures it spans before it is judged
constexpr float kOffsetTellsBar = 0.3f;   // a share of the flowmeter would spread the offset this much at least ...
constexpr float kOffsetHeldShare = 0.35f; // ... and it spread less than this share of that: an offset of the pressure

// The tank's window: its level at the start and what the flowmeter, the
// law and the counters took out since.
struct TankWindow {
  bool open;
  float level, by_flowmeter, by_law, counted;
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
// The law at the pressure read is there for the tank to judge (a pressure
// sensor found wrong stays so: the tank turns round a flowmeter's verdict only).
bool law_for_tank(void) { return law_comparable() && !pressure_implausible; }

void find_flowmeter(const char* why, bool by_law) {
  if (flowmeter_implausible) return;
  flowmeter_implausible = 1;
  doubt = Doubt{by_law, 0.0f, miscounted};
  offsets = Offsets{};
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
  if (pressure_implausible) return;
  pressure_implausible = 1;
  miscounted = pending = 0.0f; // (what the law told against the counters was the pressure's lie)
  (void)ALARM_SetAlarmRequestState(ALARM_PRESSURE_SENSOR, 1);
  (void)LOG_AppendText("Pressure sensor implausible: %s", why);
}
void trust_pressure(void) {
  if (!pressure_implausible) return;
  pressure_implausible = 0;
  if (alarm_counter_defective_pressure < 5) (void)ALARM_SetAlarmRequestState(ALARM_PRESSURE_SENSOR, 0);
  (void)LOG_AppendText("Pressure sensor plausible again");
}
// The tank's level sides with the flowmeter: the pressure read wrong, and
// a flowmeter found against it reads true (the counters take the litres it
// read since in place of the law's).
void tank_sides_with_flowmeter_by(const char* why) {
  if (flowmeter_implausible) {
    if (doubt.open) correction += doubt.unread - doubt.given;
    trust_flowmeter();
  }
  find_pressure(why);
}
void tank_sides_with_flowmeter(void) { tank_sides_with_flowmeter_by("the tank follows the flowmeter"); }

// A steady comparison out of the band while the flowmeter is in doubt: over
// the pressures the line took, the pressure read less the flowmeter's held
// still where a flowmeter's share would have moved it: the pressure sensor
// reads an offset (the flowmeter read true).
void judge_offset(float flow, float law, float bar) {
  if (!SPR_FlowmeterInDoubt() || pressure_implausible || !(law > 0.0f) || !(bar > 0.0f)) return;
  Offsets& r = offsets;
  const float g = flow / law;
  const bool steady = window.bar_hi - window.bar_lo <= fmaxf(kSteadyBarShare * bar, kSteadyBar);
  // (two steady comparisons alike in a row: the line settled)
  const bool settled = steady && r.last_bar > 0.0f && fabsf(bar - r.last_bar) <= kSteadyBar &&
                       fabsf(g - r.last_share) <= kSettledShare * g;
  r.last_bar = steady ? bar : 0.0f;
  r.last_share = g;
  if (!settled) return;
  const float o = bar * (1.0f - g * g);
  if (!r.any) r = Offsets{bar, bar, g, g, o, o, true, r.last_bar, r.last_share};
  r = Offsets{fminf(r.p_lo, bar),
              fmaxf(r.p_hi, bar),
              fminf(r.g_lo, g),
              fmaxf(r.g_hi, g),
              fminf(r.o_lo, o),
              fmaxf(r.o_hi, o),
              true,
              r.last_bar,
              r.last_share};
  if (r.p_hi - r.p_lo < kOffsetSpanBar) return;
  const float g_mean = sqrtf(r.g_lo * r.g_hi);
  const float by_share = (r.p_hi - r.p_lo) * fabsf(1.0f - g_mean * g_mean);
  if (by_share >= kOffsetTellsBar && r.o_hi - r.o_lo < kOffsetHeldShare * by_share)
    tank_sides_with_flowmeter_by("its reading is off by an offset: the flowmeter's flow follows the nozzles less it");
}

// The comparisons out of the band: which sensor is found wrong, if one is
// not yet (a sensor found wrong is left as it is; the other still may be).
void find_out_of_band(float flow, float bar) {
  // (a reading that stood still since the last agreement, over the last two
  // comparisons at least, or over the comparisons out of the band, while
  // the flow moved: stuck; one mean that meets the last agreement's by
  // chance, the line's pressure moving between, is no stuck reading; while
  // the flow stands still too, the two cannot be told apart for a while)
  // (the last two: the first may hold the reading before it stuck)
  const Ranges& a = out_ranges[(out_next + kFoundAfter - 1u) % kFoundAfter];
  const Ranges& b = out_ranges[(out_next + kFoundAfter - 2u) % kFoundAfter];
  const float lo = fminf(a.bar_lo, b.bar_lo), hi = fmaxf(a.bar_hi, b.bar_hi);
  const bool still = hi - lo < kStuckBar;
  const bool flow_moved = out_flow.flow_hi - out_flow.flow_lo > kStuckFlowShare * out_flow.flow_hi;
  const bool still_since_agreed = still && agree_flow > 0.0f && fabsf(bar - agree_bar) < kStuckBar &&
                                  fabsf(flow - agree_flow) > kStuckFlowShare * agree_flow;
  // (a flowmeter found wrong: the regulation holds the pressure read on
  // its target, a reading that stands still tells nothing then)
  if (bar < kDeadBar && flow >= kFlowSeen)
    find_pressure("no pressure under the flowmeter's flow");
  else if (!flowmeter_implausible && (still_since_agreed || (still && flow_moved)))
    find_pressure("its reading stands still while the flow moves");
  else if (!pressure_implausible && (!still || out_windows >= kUndecidedAfter))
    find_flowmeter("its flow is not the nozzles' at the measured pressure", true);
}

// One comparison's verdict.
void judge(void) {
  const float n = float(window.steps);
  const float flow = window.flow / n, law = window.law / n, bar = window.bar / n;
  const bool in_band = law > 0.0f && flow <= law * kBand && flow * kBand >= law;
  judge_offset(flow, law, bar); // (in or out of the band: the pressures the line takes)
  if (in_band) {
    out_windows = 0;
    miscounted = pending = 0.0f;
    agree_flow = flow;
    agree_bar = bar;
    const bool close = flow <= law * kAgainBand && flow * kAgainBand >= law;
    in_windows = close ? uint8_t(in_windows < 0xFF ? in_windows + 1 : in_windows) : 0;
    if (in_windows >= kTrustedAfter) {
      trust_flowmeter();
      trust_pressure();
    }
    return;
  }
  in_windows = 0;
  miscounted += pending;
  pending = 0.0f;
  if (out_windows == 0) out_flow = Ranges{0.0f, 0.0f, flow, flow};
  out_flow.flow_lo = fminf(out_flow.flow_lo, flow);
  out_flow.flow_hi = fmaxf(out_flow.flow_hi, flow);
  out_ranges[out_next] = Ranges{window.bar_lo, window.bar_hi, flow, flow};
  out_next = uint8_t((out_next + 1u) % kFoundAfter);
  if (out_windows < 0xFF) ++out_windows;
  if (out_windows >= kFoundAfter) find_out_of_band(flow, bar);
}

// ---------------------------------------------------------------- one witness left

// The witness whose flow is used while the other is lost or found wrong.
// Its samples: the steps the open nozzles stood settled (a vineyard's faces
// open for a second at a time: the last part of each opening), each with
// its step, its open nozzles and the valve's moves since the sample before.
enum class Lone : uint8_t { None, Flowmeter, Pressure };
constexpr uint8_t kLoneSamples = 32;     // samples kept
constexpr uint8_t kLoneSettledSteps = 8; // steps the open nozzles stand before a sample (the pressure read lags most)
constexpr uint16_t kChangeSteps = 10;    // a change against the latest sample this old at least ...
constexpr uint16_t kChangeOldestSteps = 60; // ... (and no older), of the same open nozzles ...
constexpr uint16_t kMovedSteps = 20; // ... against the valve's moves since, or over this many steps (the readings' lag)
constexpr float kChangeShare = 0.12f; // of the line (bar: twice the flow's share) ...
constexpr float kChangeBar = 0.25f;   // ... and at least this much is a change
constexpr float kMovedMs = 40.0f;     // moves (ms) that way explain a change ...
constexpr float kMovedMsPerShare =
    500.0f; // ... as many for its share of the line (a valve's travel moves it several times)
constexpr uint16_t kChangeFoundSteps = 10; // steps an unexplained change lasts, over ...
constexpr uint8_t kChangeFoundSamples = 3; // ... samples at least, before its witness is found wrong
constexpr uint16_t kStuckSteps = 15;       // a reading that stood still over its samples of this many steps ...
constexpr uint16_t kLagSteps = 5;      // ... while the valve moved one way before the last ones (the reading's lag) ...
constexpr float kStuckMoveMs = 750.0f; // ... this long (ms): stuck
constexpr uint8_t kStuckLeastSamples = 3;
constexpr uint8_t kRiseSteps = 30;           // the last 3 s of the valve's moves and the reading ...
constexpr float kRiseUnfollowedMs = 1000.0f; // ... moves towards more liquid (net) the reading did not follow ...
constexpr uint8_t kRiseHeldSteps = 10;       // ... hold the valve; held this long, still not followed: found wrong
struct LoneSample {
  float bar[2];     // the line each witness tells: the flowmeter's, the pressure's
  float counted;    // the flow counted (l/s)
  float more, less; // the valve's moves (ms) since the sample before
  float coef;       // the open nozzles (their law at 1 bar)
  uint16_t step;
};
struct LoneWatch {
  Lone who;
  LoneSample sample[kLoneSamples];
  uint8_t next, filled;
  uint16_t step;                 // steps since the samples started
  float moved_total, more, less; // SPR_RegulationMovedMs at the last step; the moves since the last sample
  float held_from, held_flow;    // the line and the flow before an unexplained change (0: none pending)
  float unread;                  // the litres the flow before it would have given since
  uint8_t change_samples;        // samples it lasted, since this step:
  uint16_t held_step;
  uint16_t alone_from; // the step the witness was left alone at (a change is judged after it)
  float rise_moves[kRiseSteps], rise_bar[kRiseSteps]; // each step's moves (ms) and reading (bar), since alone
  uint8_t rise_next, rise_filled, rise_held_steps;
};
LoneWatch lone;

Lone lone_witness(bool lost) {
  const bool pressure = SPR_Configured(WATER_PRESSURE);
  if (!pressure || !SPR_Configured(FLOWMETER_1) || PressureBasedRegulation) return Lone::None;
  const bool flowmeter_trusted = flowmeter_comparable(lost) && !flowmeter_implausible;
  const bool pressure_trusted = SPR_PressureReadable() && !pressure_implausible;
  if (flowmeter_trusted && !pressure_trusted) return Lone::Flowmeter;
  if (!flowmeter_trusted && pressure_trusted) return Lone::Pressure;
  return Lone::None;
}

// The line (bar) a witness tells: the pressure it reads, or the one the
// flowmeter's flow takes through the open nozzles by their law.
float flowmeter_bar(float flow) {
  const float rated = SPR_NozzleLawFlow(kRatedBar);
  if (!(rated > 0.0f) || !(flow > 0.0f)) return 0.0f;
  const float q = flow / rated;
  return kRatedBar * q * q;
}

const LoneSample& lone_sample(uint8_t back) { // 0: the newest
  return lone.sample[(lone.next + kLoneSamples - 1u - back) % kLoneSamples];
}
float lone_bar(const LoneSample& s) { return s.bar[lone.who == Lone::Pressure ? 1 : 0]; }
uint16_t lone_age(const LoneSample& s) { return uint16_t(lone.step - s.step); }

void lone_found(const char* why) {
  // (the valve held meanwhile: the flow before the change went on)
  correction += lone.unread;
  miscounted = 0.0f;
  if (lone.who == Lone::Flowmeter)
    find_flowmeter(why, false);
  else
    find_pressure(why);
  lone.who = Lone::None; // (it is watched no more: nothing is left)
}

// The sample a change is judged against (the latest of the same open
// nozzles at least kChangeSteps old, taken while the witness was alone),
// and the valve's moves since it (or over kMovedSteps); null: none.
const LoneSample* lone_then(float* more, float* less) {
  const LoneSample& now = lone_sample(0);
  const LoneSample* then = nullptr;
  *more = *less = 0.0f;
  for (uint8_t k = 0; k < lone.filled; ++k) {
    const LoneSample& s = lone_sample(k);
    const uint16_t age = lone_age(s);
    if (age > kChangeOldestSteps || uint16_t(s.step - lone.alone_from) > 0x8000u) break;
    if (then == nullptr || age <= kMovedSteps) {
      *more += s.more;
      *less += s.less;
    }
    if (then == nullptr && age >= kChangeSteps && fabsf(s.coef - now.coef) <= 0.01f * now.coef) then = &s;
  }
  return then;
}

// A change of the witness's line that the valve's moves do not explain
// (too few that way for it) holds the regulation; one that lasts finds the
// witness wrong, one gone back (or explained by the moves before it, the
// readings lagging them) lets the regulation go on.
void lone_change(void) {
  float more = 0.0f, less = 0.0f;
  const LoneSample* then = lone_then(&more, &less);
  if (then == nullptr && lone.held_from == 0.0f) return;
  const float now = lone_bar(lone_sample(0));
  const float from = lone.held_from > 0.0f ? lone.held_from : lone_bar(*then);
  const float change = now - from;
  const float that_way = change > 0.0f ? more : less;
  const bool changed = fabsf(change) > fmaxf(kChangeShare * from, kChangeBar);
  const bool explained = that_way >= fmaxf(kMovedMs, kMovedMsPerShare * fabsf(change) / from);
  if (!changed || explained) {
    lone.held_from = lone.unread = 0.0f;
    lone.change_samples = 0;
    return;
  }
  if (lone.held_from == 0.0f) {
    lone.held_from = from;
    lone.held_flow = then->counted;
    lone.held_step = lone.step;
  }
  if (lone.change_samples < 0xFF) ++lone.change_samples;
  if (lone.change_samples >= kChangeFoundSamples && uint16_t(lone.step - lone.held_step) >= kChangeFoundSteps)
    lone_found("the one sensor left changed while the valve did not move so");
}

// A reading that stood still over its samples of the last kStuckSteps
// while the valve moved one way before their last kLagSteps.
void lone_stuck(void) {
  const float first = lone_bar(lone_sample(0));
  float lo = first, hi = first, moved = 0.0f;
  uint8_t n = 0;
  uint16_t span = 0;
  for (uint8_t k = 0; k < lone.filled; ++k) {
    const LoneSample& s = lone_sample(k);
    const uint16_t age = lone_age(s);
    if (age > kStuckSteps) break;
    lo = fminf(lo, lone_bar(s));
    hi = fmaxf(hi, lone_bar(s));
    if (age >= kLagSteps) moved += s.more - s.less;
    span = age;
    ++n;
  }
  if (n >= kStuckLeastSamples && span + kLagSteps >= kStuckSteps && hi - lo < kStuckBar && fabsf(moved) >= kStuckMoveMs)
    lone_found("its reading stands still while the valve moves");
}

// The valve's moves towards more liquid over the last kRiseSteps (net)
// that the one witness left did not follow (its reading rose by less than
// kChangeBar over them): past kRiseUnfollowedMs the regulation holds the
// valve, since a witness stuck low would let it open the line past the
// machine's maximum while its samples are judged; held kRiseHeldSteps
// without the reading following, the witness is found wrong.
// True when it found the witness wrong.
bool lone_rise(float moved, float flow) {
  if (lone.who == Lone::None) {
    lone.rise_filled = lone.rise_held_steps = 0;
    return false;
  }
  lone.rise_moves[lone.rise_next] = moved;
  lone.rise_bar[lone.rise_next] = lone.who == Lone::Pressure ? SPR_SensorBar() : flowmeter_bar(flow);
  lone.rise_next = uint8_t((lone.rise_next + 1u) % kRiseSteps);
  if (lone.rise_filled < kRiseSteps) ++lone.rise_filled;
  float net = 0.0f, lo = 1e9f, hi = -1e9f;
  for (uint8_t k = 0; k < lone.rise_filled; ++k) {
    net += lone.rise_moves[k];
    lo = fminf(lo, lone.rise_bar[k]);
    hi = fmaxf(hi, lone.rise_bar[k]);
  }
  if (!(net >= kRiseUnfollowedMs) || hi - lo >= kChangeBar) {
    lone.rise_held_steps = 0;
    return false;
  }
  if (++lone.rise_held_steps < kRiseHeldSteps) return false;
  lone_found("its reading stands still while the valve moves");
  return true;
}

// Each step: a sample of both witnesses' lines while the boom sprays (the
// one left judged on those taken before it was left alone too).
void lone_step(bool spraying, bool lost, float flow) {
  const Lone who = spraying && working_state_b == 0 ? lone_witness(lost) : Lone::None;
  const float total = SPR_RegulationMovedMs(), moved = total - lone.moved_total;
  lone.moved_total = total;
  if (moved > 0.0f) lone.more += moved;
  if (moved < 0.0f) lone.less -= moved;
  ++lone.step;
  if (!spraying) {
    lone = LoneWatch{};
    lone.moved_total = total;
  }
  if (who != lone.who) {
    lone.who = who;
    lone.held_from = lone.unread = 0.0f;
    lone.change_samples = 0;
    lone.alone_from = lone.step;
    lone.rise_filled = lone.rise_held_steps = 0;
  }
  if (lone.held_from > 0.0f) lone.unread += (lone.held_flow - SPR_CountedFlow()) * kStepS;
  if (lone_rise(moved, flow)) return;
  if (settled_steps < kLoneSettledSteps || !(open_coef > 0.0f)) return; // (no sample; the moves gather)
  lone.sample[lone.next] =
      LoneSample{{flowmeter_bar(flow), SPR_SensorBar()}, SPR_CountedFlow(), lone.more, lone.less, open_coef, lone.step};
  lone.next = uint8_t((lone.next + 1u) % kLoneSamples);
  if (lone.filled < kLoneSamples) ++lone.filled;
  lone.more = lone.less = 0.0f;
  if (lone.who == Lone::None) return;
  lone_stuck();
  if (lone.who != Lone::None) lone_change();
}

// ---------------------------------------------------------------- the tank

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

void tank_level_found(void) {
  if (tank_level_implausible) return;
  tank_level_implausible = 1;
  tank_trusted_level = tank.level;
  tank_taken_since = tank.counted;
  (void)LOG_AppendText("Tank level implausible: it does not follow the flow");
}
void tank_level_trusted(void) {
  if (!tank_level_implausible || stuck_found) return;
  tank_level_implausible = 0;
  (void)LOG_AppendText("Tank level plausible again");
}

// One witness left to hold against the level: it follows, or is found wrong.
void tank_judges_one(bool flowmeter, bool follows) {
  if (follows) {
    tank_level_trusted();
    if (flowmeter && flowmeter_implausible) { // (the law lost or found wrong meanwhile)
      if (doubt.open) correction += doubt.unread - doubt.given;
      trust_flowmeter();
    }
    return;
  }
  if (flowmeter)
    find_flowmeter("the tank does not follow it", false);
  else
    find_pressure("the tank does not follow the nozzles' flow at its reading");
}

// The tank's verdict over its window: `fall` what the level lost. Returns
// false while the window goes on (the two witnesses too close to be told
// apart by the level yet).
bool tank_verdict(float fall, float out) {
  const float slack = kTankSlackL + kTankShare * out;
  const float e_f = fabsf(fall - tank.by_flowmeter), e_l = fabsf(fall - tank.by_law);
  if (tank.flowmeter != tank.law) {
    tank_judges_one(tank.flowmeter, (tank.flowmeter ? e_f : e_l) <= slack);
    return true;
  }
  if (!tank.flowmeter) return true;
  const bool apart = fabsf(tank.by_flowmeter - tank.by_law) > slack;
  if (!apart) {
    // (both trusted and agreeing: a level that follows neither is wrong;
    // with one found wrong the window goes on until the two come apart)
    const bool trusted = !flowmeter_implausible && !pressure_implausible;
    if (e_f <= slack || e_l <= slack)
      tank_level_trusted();
    else if (trusted)
      tank_level_found();
    return trusted;
  }
  // The two apart: the level sides with the one whose litres it lost.
  if (e_f <= slack && e_f < e_l) {
    tank_level_trusted();
    tank_sides_with_flowmeter();
  } else if (e_l <= slack && e_l < e_f) {
    tank_level_trusted();
    if (flowmeter_implausible) {
      doubt.open = false; // the tank follows the nozzles: the flowmeter found for good
    } else {
      trust_pressure();
      miscounted = tank.by_law - tank.counted; // (what it counted over the tank's window)
      find_flowmeter("the tank follows the nozzles", false);
    }
  }
  return true;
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
  tank.law = tank.law && law_for_tank();
  tank.by_flowmeter += flow * kStepS;
  tank.by_law += law * kStepS;
  tank.counted += SPR_CountedFlow() * kStepS;
  const float out = fmaxf(fmaxf(tank.by_flowmeter, tank.by_law), tank.counted);
  if (!(out >= kTankWindowL)) return;
  if (tank_verdict(tank.level - level, out) || out >= kTankLongWindowL)
    tank.open = false; // the next window starts at the next step
}

// A pressure sensor that reads nothing under the flowmeter's flow, the
// nozzles settled open, for kDeadSteps: dead (a 0-10 V wire reads 0 bar);
// no comparison needed (a vineyard's faces open a second at a time).
uint8_t dead_steps;
void dead_step(bool judged, float flow, float bar) {
  if (!judged || flow < kFlowSeen) return;
  dead_steps = bar < kDeadBar ? uint8_t(dead_steps < 0xFF ? dead_steps + 1u : dead_steps) : 0u;
  if (dead_steps >= kDeadSteps) find_pressure("no pressure under the flowmeter's flow");
}

} // namespace

void SPR_SensorCheckStep(bool lost) {
  const bool spraying = controlling_bool && !rinsing() && !kalibrierung_dfm1_bool;
  // Spraying tried again with neither trusted (it stopped for it): both
  // judged afresh (what still lies is found again).
  if (spraying && !was_spraying && flowmeter_implausible && pressure_implausible) {
    (void)LOG_AppendText("Flowmeter and pressure sensor judged afresh: spraying tried again");
    trust_flowmeter();
    trust_pressure();
  }
  was_spraying = spraying;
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
  dead_step(spraying && flowmeter && law && settled_steps >= kSettledSteps, qf, bar);
  lone_step(spraying && !regulation_divisor_missing, lost, qf);
  // (what was counted against the law, every step: a found flowmeter's
  // miscount is corrected from the last agreement on)
  if (spraying && flowmeter && law && !flowmeter_implausible && !pressure_implausible)
    pending += (qn - SPR_CountedFlow()) * kStepS;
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
  window.bar_lo = window.steps == 0 ? bar : fminf(window.bar_lo, bar);
  window.bar_hi = window.steps == 0 ? bar : fmaxf(window.bar_hi, bar);
  if (++window.steps < kWindowSteps) return;
  judge();
  window = Window{};
}

bool SPR_NozzlesSettled(void) { return settled_steps >= kSettledSteps; }

bool SPR_FlowmeterInDoubt(void) { return flowmeter_implausible && doubt.open; }

bool SPR_LoneWitnessHeld(void) { return lone.who != Lone::None && lone.held_from > 0.0f; }

bool SPR_LoneRiseHeld(void) { return lone.who != Lone::None && lone.rise_held_steps > 0; }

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
  settled_steps = out_windows = in_windows = out_next = dead_steps = 0;
  was_spraying = false;
  open_coef = agree_flow = agree_bar = miscounted = pending = correction = 0.0f;
  for (Ranges& r : out_ranges) r = Ranges{};
  out_flow = Ranges{};
  window = Window{};
  tank = TankWindow{};
  stuck = StuckWindow{};
  stuck_found = false;
  doubt = Doubt{};
  offsets = Offsets{};
  lone = LoneWatch{};
  lone.moved_total = SPR_RegulationMovedMs();
  for (float& c : recent_coef) c = 0.0f;
}
