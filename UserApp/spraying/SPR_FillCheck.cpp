// The tank's level judged while the tank fills (SPR_FillCheck.h).
//
// A filling starts from the level read at its start. Within kRiseWithinS
// the level must have risen by kRiseL (a level sensor's steps are a few
// litres; a gauge's reading lags); then the rate it rose at over the next
// kLearnS seconds is the filling's. From then on, every second, the level's
// rise over the last seconds (as many as the filling needs for kJudgeL,
// within kJudgeMinS..kJudgeMaxS) must lie within kLowShare..kHighShare of
// what that rate gives, give or take kSlackL: a level that stuck, fell (an
// offset from a moment on) or jumped is not believed. And the level at the
// first rise plus what the rate filled since says when the tank is full,
// whatever the level reads. A tank full by the filling's time, or a level
// found wrong, stops the filling; a start is refused while the level reads
// what it read at such a stop.
//
// Guards: runs in the spraying task under SPR_RESOURCE (from container_comp).
#include "SPR_FillCheck.h"

#include <math.h>
#include <stdint.h>

namespace {

constexpr float kRiseL = 8.0f;       // a rise of the level (two steps of a CAN level sensor's 4 l)
constexpr uint16_t kRiseWithinS = 8; // s from the start the level has to rise
constexpr uint16_t kLearnS = 4;      // s of rising the filling's rate is taken over
constexpr float kJudgeL = 16.0f;     // the level is judged over the seconds the filling takes for this
constexpr uint8_t kJudgeMinS = 3, kJudgeMaxS = 20;
constexpr float kLowShare = 0.5f, kHighShare = 1.5f, kSlackL = 5.0f;
constexpr float kStoodL = 1.0f; // a level that moved less since a stop stood still

struct Fill {
  bool on;
  uint16_t seconds;            // since the start
  float start;                 // the level at the start
  uint16_t rose_at;            // the second of its first rise (0: not yet)
  float rose_level;            // the level then
  float rate;                  // l/s the filling gives (0: not taken yet)
  float level[kJudgeMaxS + 1]; // the level of the last seconds
  uint8_t next;
};
Fill fill;
bool stopped;     // a filling was stopped for its level ...
float stopped_at; // ... which read this then

float level_back(uint8_t s) { return fill.level[(fill.next + kJudgeMaxS - s) % (kJudgeMaxS + 1u)]; }

const char* stop(float level, const char* why) {
  stopped = true;
  stopped_at = level;
  fill.on = false;
  return why;
}

// The level against the filling's rate, once taken.
const char* judge(float level, float capacity) {
  const uint16_t since = uint16_t(fill.seconds - fill.rose_at);
  if (capacity > 0.0f && fill.rose_level + fill.rate * float(since) >= capacity + kSlackL)
    return stop(level, "Filling stopped: by the filling's time the tank is full, its level reads less");
  float judged = ceilf(kJudgeL / fill.rate);
  judged = judged < kJudgeMinS ? kJudgeMinS : judged > kJudgeMaxS ? kJudgeMaxS : judged;
  const uint8_t s = uint8_t(judged <= float(since) ? judged : float(since));
  if (s < kJudgeMinS) return nullptr;
  const float rise = level - level_back(s), expected = fill.rate * float(s);
  if (rise < kLowShare * expected - kSlackL || rise > kHighShare * expected + kSlackL)
    return stop(level, "Filling stopped: the tank's level does not follow the filling");
  return nullptr;
}

} // namespace

const char* SPR_FillCheckStep(bool filling, float level, float capacity) {
  if (!filling || !isfinite(level)) {
    fill.on = false;
    return nullptr;
  }
  if (!fill.on) {
    fill = Fill{};
    fill.on = true;
    fill.start = level;
    stopped = false;
  }
  ++fill.seconds;
  fill.level[fill.next] = level;
  fill.next = uint8_t((fill.next + 1u) % (kJudgeMaxS + 1u));
  if (fill.rose_at == 0) {
    if (level - fill.start >= kRiseL) {
      fill.rose_at = fill.seconds;
      fill.rose_level = level;
    } else if (fill.seconds >= kRiseWithinS) {
      return stop(level, "Filling stopped: the tank's level does not rise while the tank fills");
    }
    return nullptr;
  }
  if (fill.rate > 0.0f) return judge(level, capacity);
  const uint16_t since = uint16_t(fill.seconds - fill.rose_at);
  if (since < kLearnS) return nullptr;
  fill.rate = (level - fill.rose_level) / float(since);
  if (!(fill.rate > 0.0f)) return stop(level, "Filling stopped: the tank's level does not rise while the tank fills");
  return nullptr;
}

void SPR_FillCheckStart(void) { fill.on = false; }

bool SPR_FillLevelDoubted(float level) {
  if (stopped && !(fabsf(level - stopped_at) < kStoodL)) stopped = false;
  return stopped;
}
