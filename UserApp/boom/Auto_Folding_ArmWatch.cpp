// The arms' angle judged against their fold valves (Auto_Folding_ArmWatch.h).
// Every 50 ms cycle of the folding task, for each arm with a taught angle:
// the direction its fold valves drive it (its own fold-in and fold-out
// outputs and the common ones of both arms; a proportional valve's output
// stays on while its current ramps down) and its angle in percent (0 its
// unfolded point, 100 its folded point). While a valve drives the arm and
// the arm is off the end it is driven to, the angle must move its way by
// ARM_WATCH_FOLLOW_PERCENT within ARM_WATCH_FOLLOW_CYCLES (a sensor stuck
// while the arm folds would hold the valve, or a proportional coil, against
// the end stop for good); and in any cycle a reading may move neither when
// no valve moves the arm, nor against its valve, nor faster than an arm
// can (a sensor that reports its end when the valves say otherwise). Such
// an arm does not follow: told at once, its angle unknown to the folding
// and to its fold segment, until its reading is seen following a valve
// again (the operator's fold key).
//
// All state here is the AUTO_FOLDING task's; the verdicts are bytes the
// other tasks read, written whole.
#include "Auto_Folding_ArmWatch.h"

#include <stdio.h>

#include "Auto_Folding_Sensors.h"
#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "SPR_Hooks.h"

namespace {

constexpr float kNoAngle = -100.0f;
constexpr float kFull = 100.0f;
const char* const kArmName[ARM_ANGLE_SENSORS] = {"Right", "Left"};

struct Watch {
  float last = kNoAngle; // the angle at the last cycle (kNoAngle: none to judge against)
  float from = 0.0f;     // where the present drive's progress is counted from
  int8_t drive = 0;      // the valves' direction at the last cycle: +1 fold in, -1 fold out, 0 none
  uint16_t cycles = 0;   // cycles driven without progress
  volatile uint8_t lying = 0;
};

Watch s_watch[ARM_ANGLE_SENSORS];
// Cycles (50 ms) from a refusal's withdrawal of the alarm to its request
// again: two display cycles at least, so an acknowledged alarm shows again.
constexpr uint8_t kReshowCycles = 10;
uint8_t s_reshow;

bool on(uint16_t function) { return HW_IsFunctionConfigured(function) != 0xFFFFu && HW_IsOutFunctionActive(function); }

// The direction the valves drive arm c: +1 in, -1 out, 0 none (or both).
int8_t drive_of(uint8_t c) {
  const Height_hydr_fct& own = AutoFolding_Angle_hydr_fct_configuration[c];
  const Height_hydr_fct& both = AutoFolding_Angle_hydr_fct_symmetric_configuration;
  const bool in = on(own.up_fct) || on(both.up_fct), out = on(own.down_fct) || on(both.down_fct);
  return in == out ? 0 : in ? 1 : -1;
}

float angle_of(uint8_t c) {
  const uint16_t r = ArmAngle_sensor[c].sensor_value;
  return c == 0u ? ArmAngle_get_arm_angle_right_in_percent(r) : ArmAngle_get_arm_angle_left_in_percent(r);
}

void tell(uint8_t c, float angle, int8_t drive, const char* what) {
  char text[161];
  snprintf(text, sizeof text,
           "%s arm's angle does not follow its fold valve (%s at %d %% while it %s): folding stopped, its sections "
           "shut until it follows a fold key again.",
           kArmName[c], what, int(angle),
           drive > 0   ? "folds in"
           : drive < 0 ? "folds out"
                       : "stands");
  SPR_AlarmTexts().arm_angle(text);
  (void)ALARM_SetAlarmRequestState(ALARM_ARM_ANGLE_NOT_FOLLOWING, 1);
  (void)LOG_AppendText("%s arm's angle does not follow its fold valve: %s", kArmName[c], what);
}

void not_following(uint8_t c, float angle, int8_t drive, const char* what) {
  Watch& w = s_watch[c];
  w.cycles = 0;
  w.from = angle;
  if (w.lying) return;
  w.lying = 1;
  tell(c, angle, drive, what);
}

void following(uint8_t c) {
  Watch& w = s_watch[c];
  if (!w.lying) return;
  w.lying = 0;
  (void)LOG_AppendText("%s arm's angle follows its fold valve again", kArmName[c]);
  if (!s_watch[0].lying && !s_watch[1].lying) (void)ALARM_SetAlarmRequestState(ALARM_ARM_ANGLE_NOT_FOLLOWING, 0);
}

// A reading that moved this cycle more than the valves let it.
const char* step_lie(const Watch& w, float angle, int8_t drive) {
  if (w.last <= kNoAngle) return nullptr;
  const float step = angle - w.last;
  if (drive == 0) return step > ARM_WATCH_STILL_PERCENT || step < -ARM_WATCH_STILL_PERCENT ? "moved" : nullptr;
  const float along = step * float(drive);
  if (along < -ARM_WATCH_STILL_PERCENT) return "moved back";
  return along > ARM_WATCH_JUMP_PERCENT ? "jumped" : nullptr;
}

bool at_its_end(float angle, int8_t drive) {
  return drive > 0 ? angle >= kFull - ARM_WATCH_END_PERCENT : angle <= ARM_WATCH_END_PERCENT;
}

void judge(uint8_t c) {
  Watch& w = s_watch[c];
  const float angle = angle_of(c);
  if (angle <= kNoAngle || ArmAngle_calibration_mask_active) {
    // Nothing to judge against (no reading, untaught points) or its points taught now.
    w.last = kNoAngle;
    w.drive = 0;
    w.cycles = 0;
    return;
  }
  const int8_t drive = drive_of(c);
  const char* lie = step_lie(w, angle, drive);
  if (lie) not_following(c, angle, drive, lie);
  if (drive != w.drive) {
    w.drive = drive;
    w.from = angle;
    w.cycles = 0;
  }
  if (drive != 0) {
    if ((angle - w.from) * float(drive) >= ARM_WATCH_FOLLOW_PERCENT) {
      w.from = angle;
      w.cycles = 0;
      if (!lie) following(c);
    } else if (at_its_end(angle, drive)) {
      w.from = angle; // on its end stop
      w.cycles = 0;
    } else if (++w.cycles >= ARM_WATCH_FOLLOW_CYCLES) {
      not_following(c, angle, drive, "stood still");
    }
  }
  w.last = angle;
}

} // namespace

void ArmWatch_init(void) {
  for (Watch& w : s_watch) {
    w.last = kNoAngle;
    w.drive = 0;
    w.cycles = 0;
    w.lying = 0;
  }
  s_reshow = 0;
}

void ArmWatch_cyclic(void) {
  for (uint8_t c = 0; c < ARM_ANGLE_SENSORS; ++c) judge(c);
  if (s_reshow && --s_reshow == 0u && (s_watch[0].lying || s_watch[1].lying))
    (void)ALARM_SetAlarmRequestState(ALARM_ARM_ANGLE_NOT_FOLLOWING, 1);
}

void ArmWatch_refused(void) {
  (void)ALARM_SetAlarmRequestState(ALARM_ARM_ANGLE_NOT_FOLLOWING, 0);
  s_reshow = kReshowCycles;
}

uint8_t ArmWatch_not_following(uint8_t c) { return c < ARM_ANGLE_SENSORS ? s_watch[c].lying : 0u; }
