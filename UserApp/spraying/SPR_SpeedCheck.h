// The forward speed's witnesses judged against each other, all the time:
// the wheel sensor, the tractor's wheel-based speed (from its wheels) and
// its ground-based speed (from its radar), each a measurement of its own.
// A witness that contradicts the two others is set aside and told (alarm
// ALARM_SPEED_SOURCE_ASIDE) and its speed not used; it is taken back once
// it agrees again for a while. When no two witnesses agree, or one says
// standing while another says the tractor moves, spraying stops and is told
// (ALARM_SPEED_UNKNOWN, ALARM_SPEED_STANDSTILL), a start is refused while
// it lasts and nothing starts again by itself: the operator's main key
// does. Meanwhile a witness under the minimum working speed against one
// over it is taken as standing, so that nothing sprays on one spot and no
// area is counted that was not driven. A contradiction is judged while the
// speed holds (over a speed step the witnesses' lags set them apart). Runs in the spraying task under
// resource 20 (speed_calculator, every 500 ms).
#pragma once

#include <stdint.h>

enum : uint8_t {
  SPEED_WITNESS_SENSOR = 0,         // the wheel sensor (WHEEL_SPEED)
  SPEED_WITNESS_TRACTOR_WHEEL = 1,  // the tractor's wheel-based speed (PGN 0xFE48)
  SPEED_WITNESS_TRACTOR_GROUND = 2, // the tractor's ground-based speed (PGN 0xFE49)
  SPEED_WITNESSES = 3,
};
#define SPEED_WITNESS_BIT(w) (uint8_t(1u << (w)))

// What the witnesses read at one call: km/h of those that have a value.
struct SpeedReadings {
  bool available[SPEED_WITNESSES];
  float kmh[SPEED_WITNESSES];
};

#define ALARM_SPEED_SOURCE_ASIDE 136u // a witness set aside (spraying goes on with the others)
#define ALARM_SPEED_UNKNOWN 137u      // no two witnesses agree: spraying stopped
#define ALARM_SPEED_STANDSTILL 138u   // one says standing, another moving: spraying stopped

extern uint8_t SpeedCheck_aside;      // witnesses set aside (bits), told
extern uint8_t SpeedCheck_excluded;   // set aside, or contradicting the others now: their speed not used
extern uint8_t SpeedCheck_standstill; // 1: a witness under the minimum working speed contradicts one over it now:
                                      // the speed is taken as standing
extern uint8_t SpeedSource_unknown;   // spraying stopped: the speed cannot be known (alarm 137 or 138)

// Every 500 ms; `judged` false while no witness can be judged (a simulated
// or partner's speed, the distance calibration, the terminal not up): the
// verdicts stand, nothing new is found.
void SPR_SpeedCheck(const SpeedReadings& now, bool judged);
// Two speeds (km/h) that agree as witnesses do.
bool SPR_SpeedsAgree(float a_kmh, float b_kmh);
// A start refused while the speed is unknown: its alarm shown again.
void SPR_SpeedUnknownRefusesStart(void);
// Resets every verdict (the task's start).
void SPR_SpeedCheckInit(void);
