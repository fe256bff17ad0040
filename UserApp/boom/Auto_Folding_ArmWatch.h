// The arms' angle judged against their fold valves
// (UserApp/boom/Auto_Folding_ArmWatch.cpp): an arm's angle has two
// witnesses, its sensor and the valves that move it. An arm whose reading
// does not follow its valve (no progress within the move's time while a
// fold valve drives it and it is off its end, or a reading that moves when
// no valve moves it, against its valve, or faster than an arm can) is
// told (alarm 116, naming the arm) and its angle counts as unknown: the
// folding's running step fails, no step starts on it, its fold segment's
// sections are held shut, until the arm is seen following a valve again.
// State of the AUTO_FOLDING task (its 50 ms cycle); other tasks read the
// arms' verdicts, a byte each.
#pragma once

#include <stdint.h>

#define ALARM_ARM_ANGLE_NOT_FOLLOWING 116u

// The move's time and the progress an arm shows within it, the band of a
// reading that stands still and the largest step an arm makes in a cycle
// (percent of its angle between its unfolded and its folded point; cycles
// of 50 ms).
#define ARM_WATCH_FOLLOW_PERCENT 3.0f
#define ARM_WATCH_FOLLOW_CYCLES 60u
#define ARM_WATCH_STILL_PERCENT 3.0f
#define ARM_WATCH_JUMP_PERCENT 10.0f
#define ARM_WATCH_END_PERCENT 3.0f

// Every cycle of the folding task, after the angle sensors were read.
void ArmWatch_cyclic(void);
// Start: nothing judged yet, every arm trusted.
void ArmWatch_init(void);
// A start refused for it: its alarm withdrawn now and requested again a
// few cycles later (an acknowledged alarm shows again).
void ArmWatch_refused(void);
// 1 while arm c's (0 right, 1 left) angle does not follow its valves.
uint8_t ArmWatch_not_following(uint8_t c);
