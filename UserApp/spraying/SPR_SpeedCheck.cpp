// The forward speed's witnesses judged against each other (SPR_SpeedCheck.h):
// each witness is judged over its last readings (the same window for each,
// so that a speed step's lags meet), a contradiction must last before it is
// judged, an agreement before a witness is taken back. The alarms' texts
// name the witnesses. Guard: everything runs in the spraying task under
// resource 20 (speed_calculator); the texts go to the terminal from there.
#include "SPR_SpeedCheck.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Log.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "SPR_Session.h"
#include "UI_Diag.h"
#include "UI_PoolNames.h"

uint8_t SpeedCheck_aside, SpeedCheck_excluded, SpeedCheck_standstill, SpeedSource_unknown;

namespace {

constexpr float kStandingKmh = 0.5f;    // a witness below reads standing
constexpr float kMovingKmh = 1.0f;      // at least this, and the minimum working speed, reads moving
constexpr float kAgreeShare = 0.08f;    // two witnesses agree within this share of the larger (a lie that
                                        // moves the dose more than that is found)...
constexpr float kAgreeFloorKmh = 0.5f;  // ...or within this much (a slow speed's few pulses)
constexpr float kSteadyShare = 0.2f;    // a witness reads steadily while its last readings stay within this
constexpr float kSteadyFloorKmh = 1.0f; // share of their mean, or this much (a reading's few pulses)
constexpr uint8_t kMeanCalls = 3;       // a witness is judged over its last readings (1.5 s)
constexpr uint8_t kJudgeCalls = 4;      // 2 s of a contradiction while the speed holds before it is judged
constexpr uint8_t kTakeBackCalls = 10;  // 5 s of agreement while moving take a witness back
constexpr uint8_t kReleaseCalls = 2;    // 1 s without a contradiction ends an unknown speed
constexpr uint8_t kNone = 0xFF;
constexpr size_t kTextLength = 160; // the pool's output strings of the three alarms

struct Witness {
  float readings[kMeanCalls];
  uint8_t count, next;
  uint8_t odd_calls, agree_calls;
};
Witness s_w[SPEED_WITNESSES];
uint8_t s_conflict_calls, s_clear_calls;
uint8_t s_shown;   // the unknown speed's alarm shown (ALARM_SPEED_UNKNOWN or _STANDSTILL), 0 none
uint8_t s_reshow;  // its alarm to be requested again at the next call (a refused start)
uint8_t s_display; // the terminal was up at the last call

const char* const kNames[SPEED_WITNESSES] = {"the wheel sensor", "the tractor's wheel-based speed",
                                             "the tractor's ground-based speed"};

struct Text {
  uint16_t object;
  char text[kTextLength];
  bool pending;
};
Text s_texts[3] = {{UI_TXT_ALARM_136, "", false}, {UI_TXT_ALARM_137, "", false}, {UI_TXT_ALARM_138, "", false}};

Text& text_of(uint8_t alarm) { return s_texts[alarm - ALARM_SPEED_SOURCE_ASIDE]; }

uint8_t bits(uint8_t mask) { return uint8_t((mask & 1u) + ((mask >> 1) & 1u) + ((mask >> 2) & 1u)); }

float mean(const Witness& w) {
  float sum = 0.0f;
  for (uint8_t i = 0; i < w.count; ++i) sum += w.readings[i];
  return w.count ? sum / float(w.count) : 0.0f;
}
float latest(const Witness& w) { return w.readings[(w.next + kMeanCalls - 1u) % kMeanCalls]; }

float moving_kmh(void) { return diag.MinWorkingSpeed > kMovingKmh ? diag.MinWorkingSpeed : kMovingKmh; }

// A witness whose speed holds over its readings: a contradiction is judged
// only while every witness's does (a speed step's readings lag apart).
bool steady(const Witness& w) {
  if (w.count < kMeanCalls) return false;
  float lo = w.readings[0], hi = w.readings[0];
  for (float r : w.readings) lo = r < lo ? r : lo, hi = r > hi ? r : hi;
  const float m = mean(w) * kSteadyShare;
  return hi - lo <= (m > kSteadyFloorKmh ? m : kSteadyFloorKmh);
}
bool all_steady(uint8_t mask) {
  for (uint8_t w = 0; w < SPEED_WITNESSES; ++w)
    if ((mask & SPEED_WITNESS_BIT(w)) && !steady(s_w[w])) return false;
  return true;
}

bool agree(float a, float b) {
  const float band = (a > b ? a : b) * kAgreeShare;
  return fabsf(a - b) <= (band > kAgreeFloorKmh ? band : kAgreeFloorKmh);
}

// Appends the witnesses of `mask` ("A", "A and B", "A, B and C").
void put_names(char* out, size_t size, uint8_t mask) {
  uint8_t left = bits(mask);
  for (uint8_t w = 0; w < SPEED_WITNESSES; ++w) {
    if (!(mask & SPEED_WITNESS_BIT(w))) continue;
    const size_t at = strlen(out);
    --left;
    snprintf(out + at, size - at, "%s%s", kNames[w], left > 1 ? ", " : left == 1 ? " and " : "");
  }
}

void send_texts(void) {
  const uint8_t up = PROC_GetGlobalState() >= GLOBAL_STATE_TERMINAL_CONNECTED && DISP_GetDisplayState() >= 3;
  for (Text& t : s_texts) {
    if (up && !s_display && t.text[0]) t.pending = true; // what was sent before the pool was there is not there
    if (up && t.pending) t.pending = VT_ChangeStringValue(t.object, t.text, uint16_t(strlen(t.text))) != VT_RESULT_SENT;
  }
  s_display = up;
}

void compose(uint8_t alarm, const char* first, uint8_t a, const char* middle, uint8_t b, const char* last) {
  Text& t = text_of(alarm);
  t.text[0] = '\0';
  snprintf(t.text, sizeof t.text, "%s", first);
  put_names(t.text, sizeof t.text, a);
  snprintf(t.text + strlen(t.text), sizeof t.text - strlen(t.text), "%s", middle);
  put_names(t.text, sizeof t.text, b);
  snprintf(t.text + strlen(t.text), sizeof t.text - strlen(t.text), "%s", last);
  if (t.text[0] >= 'a' && t.text[0] <= 'z') t.text[0] = char(t.text[0] - 'a' + 'A');
  t.pending = true;
}

// The readings of this call into each witness's window; a witness without
// a value has no window.
uint8_t take(const SpeedReadings& now) {
  uint8_t available = 0;
  for (uint8_t w = 0; w < SPEED_WITNESSES; ++w) {
    Witness& s = s_w[w];
    if (!now.available[w] || !isfinite(now.kmh[w])) {
      s.count = s.next = s.odd_calls = s.agree_calls = 0;
      continue;
    }
    s.readings[s.next] = now.kmh[w] < 0.0f ? 0.0f : now.kmh[w];
    s.next = uint8_t((s.next + 1u) % kMeanCalls);
    if (s.count < kMeanCalls) ++s.count;
    available |= SPEED_WITNESS_BIT(w);
  }
  return available;
}

// What the witnesses of `active` say against each other while one of them
// reads the tractor moving: the one that contradicts the two others
// (kNone), or that no two agree.
struct Disagreement {
  uint8_t odd = kNone;
  bool none_agree = false;
};
Disagreement disagreement(uint8_t active) {
  Disagreement d;
  uint8_t w[SPEED_WITNESSES], n = 0;
  float top = 0.0f;
  for (uint8_t i = 0; i < SPEED_WITNESSES; ++i)
    if (active & SPEED_WITNESS_BIT(i)) {
      w[n++] = i;
      top = mean(s_w[i]) > top ? mean(s_w[i]) : top;
    }
  if (n < 2 || top < moving_kmh()) return d;
  if (n == 2) {
    d.none_agree = !agree(mean(s_w[w[0]]), mean(s_w[w[1]]));
    return d;
  }
  const bool a01 = agree(mean(s_w[w[0]]), mean(s_w[w[1]])), a02 = agree(mean(s_w[w[0]]), mean(s_w[w[2]])),
             a12 = agree(mean(s_w[w[1]]), mean(s_w[w[2]]));
  if (a12 && !a01 && !a02) d.odd = w[0];
  if (a02 && !a01 && !a12) d.odd = w[1];
  if (a01 && !a02 && !a12) d.odd = w[2];
  d.none_agree = !a01 && !a02 && !a12;
  return d;
}

void show_aside(uint8_t available) {
  if (!SpeedCheck_aside) {
    (void)ALARM_SetAlarmRequestState(ALARM_SPEED_SOURCE_ASIDE, 0);
    return;
  }
  compose(ALARM_SPEED_SOURCE_ASIDE, "Speed source set aside: ", SpeedCheck_aside,
          bits(SpeedCheck_aside) > 1 ? " disagree with " : " disagrees with ", available & ~SpeedCheck_aside,
          ". The others give the speed.");
  (void)ALARM_SetAlarmRequestState(ALARM_SPEED_SOURCE_ASIDE, 1);
}

// A witness set aside for contradicting the two others; one set aside is
// judged on and taken back once it agrees with every other while moving.
void judge_witnesses(uint8_t available, const Disagreement& d, bool holds) {
  const uint8_t before = SpeedCheck_aside;
  for (uint8_t w = 0; w < SPEED_WITNESSES; ++w) {
    Witness& s = s_w[w];
    const uint8_t bit = SPEED_WITNESS_BIT(w);
    s.odd_calls = d.odd == w && holds ? uint8_t(s.odd_calls < kJudgeCalls ? s.odd_calls + 1u : s.odd_calls) : 0u;
    if (!(SpeedCheck_aside & bit) && s.odd_calls >= kJudgeCalls) {
      SpeedCheck_aside |= bit;
      (void)LOG_AppendText("Speed source set aside: %s", kNames[w]);
    }
    const uint8_t others = uint8_t(available & ~SpeedCheck_aside);
    if (!(SpeedCheck_aside & bit) || !(available & bit) || !others) continue;
    bool all = true, moving = mean(s) >= moving_kmh();
    for (uint8_t o = 0; o < SPEED_WITNESSES; ++o)
      if (others & SPEED_WITNESS_BIT(o)) {
        all = all && agree(mean(s), mean(s_w[o]));
        moving = moving || mean(s_w[o]) >= moving_kmh();
      }
    if (!moving || !holds) continue; // standing, or a speed step, tells nothing
    s.agree_calls = all ? uint8_t(s.agree_calls < kTakeBackCalls ? s.agree_calls + 1u : s.agree_calls) : 0u;
    if (s.agree_calls >= kTakeBackCalls) {
      SpeedCheck_aside = uint8_t(SpeedCheck_aside & ~bit);
      s.agree_calls = 0;
      (void)LOG_AppendText("Speed source taken back: %s", kNames[w]);
    }
  }
  if (SpeedCheck_aside != before) show_aside(available);
}

void withdraw_unknown(void) {
  if (s_shown) (void)ALARM_SetAlarmRequestState(s_shown, 0);
  s_shown = 0;
}

// The speed cannot be known: no two witnesses agree, or one reads
// standing while another reads the tractor moving. Told, spraying stopped;
// its end withdraws the alarm and starts nothing.
void judge_speed(bool none_agree, uint8_t standing, uint8_t moving, uint8_t named, bool holds) {
  const bool standstill = standing && moving;
  if ((standstill || none_agree) && holds) {
    s_clear_calls = 0;
    if (s_conflict_calls < kJudgeCalls) ++s_conflict_calls;
  } else if (!standstill && !none_agree) {
    s_conflict_calls = 0;
    if (s_clear_calls < kReleaseCalls) ++s_clear_calls;
  } else {
    s_conflict_calls = s_clear_calls = 0; // a contradiction while the speed changes: judged once it holds
  }
  const uint8_t alarm = standstill ? ALARM_SPEED_STANDSTILL : ALARM_SPEED_UNKNOWN;
  if (s_conflict_calls >= kJudgeCalls && s_shown != alarm) {
    withdraw_unknown();
    if (standstill)
      compose(alarm, "", standing, bits(standing) > 1 ? " say standing, " : " says standing, ", moving,
              " moving: spraying stopped.");
    else
      compose(alarm, "Speed unknown: ", named,
              bits(named) > 1 ? " disagree. Spraying stopped."
                              : " was set aside and no other speed is left. Spraying stopped.",
              0, "");
    (void)ALARM_SetAlarmRequestState(alarm, 1);
    s_shown = alarm;
    if (!SpeedSource_unknown) {
      SpeedSource_unknown = 1;
      (void)LOG_AppendText(standstill ? "Spraying stopped: a speed source says standing, another moving"
                                      : "Spraying stopped: the speed sources disagree");
      if (spraying_session != SESSION_STOPPED) SessionControl(CTRL_FORCE_OFF);
    }
  } else if (SpeedSource_unknown && s_clear_calls >= kReleaseCalls) {
    SpeedSource_unknown = 0;
    withdraw_unknown();
    (void)LOG_AppendText("Speed sources agree again");
  }
}

} // namespace

void SPR_SpeedCheck(const SpeedReadings& now, bool judged) {
  const uint8_t available = take(now);
  send_texts();
  if (s_reshow) {
    s_reshow = 0;
    if (s_shown) (void)ALARM_SetAlarmRequestState(s_shown, 1);
  }
  SpeedCheck_standstill = 0;
  SpeedCheck_excluded = SpeedCheck_aside;
  if (!judged) {
    // A speed the operator or a partner gives: nothing to judge.
    s_conflict_calls = s_clear_calls = 0;
    for (Witness& w : s_w) w.odd_calls = w.agree_calls = 0;
    if (SpeedSource_unknown) (void)LOG_AppendText("Speed sources not judged: the speed is given");
    SpeedSource_unknown = 0;
    withdraw_unknown();
    return;
  }
  const uint8_t active = uint8_t(available & ~SpeedCheck_aside);
  // Standing against moving: a witness under the minimum working speed that
  // disagrees with one over it makes the speed standing at once (nothing
  // sprays on one spot meanwhile); one that reads standing is judged.
  uint8_t low = 0, standing = 0, moving = 0;
  for (uint8_t w = 0; w < SPEED_WITNESSES; ++w) {
    if (!(active & SPEED_WITNESS_BIT(w))) continue;
    if (latest(s_w[w]) < moving_kmh()) low |= SPEED_WITNESS_BIT(w);
    if (latest(s_w[w]) < kStandingKmh) standing |= SPEED_WITNESS_BIT(w);
    if (latest(s_w[w]) >= moving_kmh()) moving |= SPEED_WITNESS_BIT(w);
  }
  for (uint8_t a = 0; a < SPEED_WITNESSES; ++a)
    for (uint8_t b = 0; b < SPEED_WITNESSES; ++b)
      if ((low & SPEED_WITNESS_BIT(a)) && (moving & SPEED_WITNESS_BIT(b)) && !agree(latest(s_w[a]), latest(s_w[b])))
        SpeedCheck_standstill = 1;
  const bool standstill = standing && moving;
  const bool holds = all_steady(active);
  const Disagreement d = SpeedCheck_standstill ? Disagreement{} : disagreement(active);
  judge_witnesses(available, d, holds);
  SpeedCheck_excluded =
      d.odd != kNone && holds ? uint8_t(SpeedCheck_aside | SPEED_WITNESS_BIT(d.odd)) : SpeedCheck_aside;
  // (every witness left set aside: none tells the speed)
  const uint8_t left = uint8_t(available & ~SpeedCheck_aside);
  const bool none = d.none_agree || (available && !left);
  judge_speed(none, standstill ? standing : 0u, standstill ? moving : 0u, left ? left : available, holds);
}

bool SPR_SpeedsAgree(float a_kmh, float b_kmh) { return agree(a_kmh, b_kmh); }

void SPR_SpeedUnknownRefusesStart(void) {
  // Withdrawn now, requested again at the next call: an acknowledged alarm shows again.
  if (s_shown) (void)ALARM_SetAlarmRequestState(s_shown, 0);
  s_reshow = 1;
}

void SPR_SpeedCheckInit(void) {
  memset(s_w, 0, sizeof s_w);
  SpeedCheck_aside = SpeedCheck_excluded = SpeedCheck_standstill = SpeedSource_unknown = 0;
  s_conflict_calls = s_clear_calls = s_shown = s_reshow = s_display = 0;
  for (Text& t : s_texts) t.text[0] = '\0', t.pending = false;
}
