// The boom pendulum lock of the cyclic boom hook (run_Velmor_lock): the
// lock function 1029 drives the outputs LOCK (32) and UNLOCK (33). With a
// movement time the lock toggle key (folding masks, key 17) presses UNLOCK
// or LOCK for that time (held every 500 ms) and the result is judged from
// the lock inputs (515 locked, 516 unlocked; alarm 16 and back to the
// previous state when they disagree), or taken as done and remembered
// without inputs; without a movement time each toggle presses LOCK once.
// The state shows on the global blocks 15 (unlocked/unlocking) and 16
// (locked/locking).
//
// Context: the hardware task (its cyclic hook every 500 ms and its
// user-action hook for the toggle key; they never run at the same time),
// and the process task once at the configuration load, before the
// hardware task's hook runs the lock. Bytes written whole, read by the
// display and spraying tasks without a lock.
#include "CL_Alarm.h"
#include "SPR_Hooks.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "SPR_Inputs.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_FanControl.h"
#include "SPR_Tank.h"
#include "UI_MaskBlocks.h"
#include "Units.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_PendulumLock.h"
#include "UI_PoolObjects.h"
#include "UI_Hardware.h"
#include "UI_KeyMessage.h"

uint8_t VelmorLockUnlockState;
uint8_t UnLockSensorConnected, LockSensorConnected;
uint8_t lock_time;

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kLock = 32, kUnlock = 33, kPendulumIsLock = 515, kPendulumIsUnlock = 516;
constexpr uint16_t kFoldingMask = UI_SKM_FOLDING_INNER;
constexpr uint8_t kAlarmNoLocking = 16;
constexpr uint8_t kRemembered = 0x80u, kTimeBits = 0x7Fu;
constexpr uint8_t kOn = 16, kOff = 1;
enum : uint8_t { kNotStarted = 0, kLocked = 1, kUnlocking = 2, kLockingState = 3, kUnlocked = 4 };
enum : uint8_t { kStart = 1, kToggle = 2, kCycle = 3, kDisplayLost = 4 };

uint8_t movement_cycles() { return uint8_t((diag.PendulumLockUnlockToggleTime & kTimeBits) * 2u); }
bool no_inputs() { return !UnLockSensorConnected && !LockSensorConnected; }

void set_indicators(bool unlocked) {
  ActualPendUnlockValue = unlocked ? 1u : 0u;
  ActualPendLockValue = unlocked ? 0u : 1u;
}

// The end of a timed movement: the new state, or the previous one (with
// alarm 16) when the inputs disagree.
uint8_t judge(bool unlocking) {
  if (no_inputs()) {
    set_indicators(unlocking);
    const uint8_t t = diag.PendulumLockUnlockToggleTime;
    diag.PendulumLockUnlockToggleTime = unlocking ? uint8_t(t | kRemembered) : uint8_t(t & ~kRemembered);
    (void)DIAG_SaveVariable(&diag.PendulumLockUnlockToggleTime, 1);
    SPR_OperatorValues().boom_lock(unlocking ? 0u : 1u);
    return unlocking ? kUnlocked : kLocked;
  }
  read_unlock_state();
  bool failed = false, alarm = false;
  if (UnLockSensorConnected) {
    const bool bad = unlocking ? ActualPendUnlockValue == 0u : ActualPendUnlockValue == 1u;
    failed = failed || bad;
    alarm = bad;
  }
  if (LockSensorConnected) {
    const bool bad = unlocking ? ActualPendLockValue == 1u : ActualPendLockValue == 0u;
    failed = failed || bad;
    alarm = bad; // the lock input's verdict decides the alarm
  }
  if (alarm) (void)ALARM_SetAlarmRequestState(kAlarmNoLocking, 1);
  if (unlocking) return failed ? kLocked : kUnlocked;
  return failed ? kUnlocked : kLocked;
}

void show_state(uint8_t s) {
  const bool open = s == kUnlocking || s == kUnlocked, closed = s == kLocked || s == kLockingState;
  (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 2, 2, 15, open ? kOn : kOff, 16, closed ? kOn : kOff, 0, 0, 0, 0);
}

} // namespace

// An unlock input without a value (lent by a member that is lost) reads
// unlocked: the lock is never taken as closed on a switch nobody reads.
void read_unlock_state(void) {
  if (HW_IsFunctionConfigured(kPendulumIsUnlock) != kNone)
    ActualPendUnlockValue = HW_GetStaticState(kPendulumIsUnlock) || !HW_IsInputAvailable(kPendulumIsUnlock) ? 1u : 0u;
}

void send_lock_unlock(uint16_t function, uint8_t event) {
  uint8_t* b = UI_NewKeyMessage(function, 0, event, kFoldingMask, 0);
  if (b) (void)HW_ApplyFunction(b);
}

// The lock's state at start: from its inputs, or the remembered state
// without them.
static uint8_t lock_start_state(void) {
  // The lock's inputs as configured now: at the configuration load the
  // lock starts before the cache of configuration indices is filled.
  UnLockSensorConnected = HW_IsFunctionConfigured(kPendulumIsUnlock) != kNone ? 1u : 0u;
  LockSensorConnected = HW_IsFunctionConfigured(kPendulumIsLock) != kNone ? 1u : 0u;
  read_unlock_state();
  bool unlocked;
  if (LockSensorConnected) {
    // The input itself: at the configuration load the spraying control has
    // not read it into the lock mark yet.
    unlocked = HW_GetStaticState(kPendulumIsLock) == 0u;
  } else if (UnLockSensorConnected) {
    unlocked = ActualPendUnlockValue != 0u;
  } else {
    const uint8_t r = diag.PendulumLockUnlockToggleTime;
    unlocked = (r & kTimeBits) == 0u || (r & kRemembered) != 0u;
    set_indicators(unlocked);
    SPR_OperatorValues().boom_lock(unlocked ? 0u : 1u);
  }
  return unlocked ? kUnlocked : kLocked;
}

// The toggle key: the movement that starts, reverses or (without a movement
// time) is done at once.
static void lock_toggle(uint8_t& s, uint8_t t) {
  switch (s) {
  case kLocked:
    if (t == 0u) {
      send_lock_unlock(kLock, KEY_BEGIN);
      if (no_inputs()) SPR_OperatorValues().boom_lock(0);
      s = kUnlocked;
    } else {
      lock_time = t;
      send_lock_unlock(kUnlock, KEY_BEGIN);
      s = kUnlocking;
    }
    break;
  case kUnlocking:
    lock_time = t;
    send_lock_unlock(kUnlock, KEY_RELEASED);
    send_lock_unlock(kLock, KEY_BEGIN);
    s = kLockingState;
    break;
  case kLockingState:
    lock_time = t;
    send_lock_unlock(kLock, KEY_RELEASED);
    send_lock_unlock(kUnlock, KEY_BEGIN);
    s = kUnlocking;
    break;
  case kUnlocked:
    lock_time = t;
    send_lock_unlock(kLock, KEY_BEGIN);
    if (t == 0u) {
      if (no_inputs()) SPR_OperatorValues().boom_lock(1);
      s = kLocked;
    } else {
      s = kLockingState;
    }
    break;
  default:
    break;
  }
}

// The 500 ms cycle: a lock moved by hand follows its inputs; a movement is
// held until its time is up and then judged.
static void lock_cycle(uint8_t& s) {
  switch (s) {
  case kLocked:
    read_unlock_state();
    if ((UnLockSensorConnected && ActualPendUnlockValue) || (LockSensorConnected && !ActualPendLockValue))
      s = kUnlocked;
    break;
  case kUnlocked:
    read_unlock_state();
    if ((UnLockSensorConnected && !ActualPendUnlockValue) || (LockSensorConnected && ActualPendLockValue)) s = kLocked;
    break;
  case kUnlocking:
  case kLockingState: {
    const uint16_t f = s == kUnlocking ? kUnlock : kLock;
    if (lock_time > 0u) --lock_time;
    if (lock_time > 0u) {
      send_lock_unlock(f, KEY_HOLD);
    } else {
      send_lock_unlock(f, KEY_RELEASED);
      s = judge(s == kUnlocking);
    }
    break;
  }
  default:
    break;
  }
}

void run_Velmor_lock(uint8_t event) {
  uint8_t& s = VelmorLockUnlockState;
  const uint8_t t = movement_cycles();
  if (event == kDisplayLost) {
    if (s != kNotStarted) {
      s = kNotStarted;
      (void)ALARM_SetAlarmRequestState(kAlarmNoLocking, 0);
    }
  } else if (s == kNotStarted) {
    if (event == kStart) s = lock_start_state();
  } else if (event == kToggle) {
    lock_toggle(s, t);
  } else if (event == kCycle) {
    lock_cycle(s);
  }
  show_state(s);
}
