// What the boom room needs of the rooms above it, as tables of functions
// that each upper room registers at the application's start (its
// <room>_RegisterHooks, called by the start-up hook before any application
// task runs); a table registered fills every row, and until one is
// registered (a test linking the rooms alone) each row does the safe absent
// thing its comment gives. And the boom room's own rows in the hook tables
// of the rooms below it (BOOM_Hooks.cpp), registered once at the
// application's start. The table pointers are written once before the
// kernel runs the application's tasks and only read after: no guard.
#pragma once

#include <stdint.h>

// ---- the operator interface's alarm texts (operator room)
struct BOOM_AlarmTextHooks {
  // The arm-angle alarm's text from now on (naming the arm and what its
  // angle did; cut at the alarm's text length), written to the terminal by
  // the operator interface. Any task. Absent: nothing (the alarm shows the
  // text it has).
  void (*arm_angle)(const char* text);
};
void BOOM_RegisterAlarmTextHooks(const BOOM_AlarmTextHooks* hooks);
// The registered table (the absent rows until one is registered).
const BOOM_AlarmTextHooks& BOOM_AlarmTexts(void);

// ---- the lost members of the working set (operator room)
struct BOOM_LostMemberHooks {
  // Whether a press or hold of output function `function` (key event
  // `event`) is refused because its output is on a lost member; a refusal
  // is counted and shows the member's alarm again. Hardware task. Absent: 0
  // (not refused).
  uint8_t (*refuses)(uint16_t function, uint8_t event);
  // Whether input function `function` is on a member whose loss (or
  // absence) its alarm tells now: the input has no value and its own
  // sensor alarm stays silent. Any task. Absent: 0 (not told: the sensor's
  // own alarm tells).
  uint8_t (*input_told)(uint16_t function);
};
void BOOM_RegisterLostMemberHooks(const BOOM_LostMemberHooks* hooks);
// The registered table (the absent rows until one is registered).
const BOOM_LostMemberHooks& BOOM_LostMembers(void);

// ---- the operator interface's hydraulic events (operator room)
struct BOOM_HydraulicEventHooks {
  // A key message `block` the boom emulates, for hydraulic function
  // `hyd_id`: refused (the block released) when the function is not
  // configured, else sent down the boom keys' chain (`redirect` 1) or to
  // the hardware task (0). The block is consumed. Absent: the block is
  // released (nothing moves).
  void (*propagate)(uint8_t* block, uint16_t hyd_id, uint8_t redirect);
};
void BOOM_RegisterHydraulicEventHooks(const BOOM_HydraulicEventHooks* hooks);
// The registered table (the absent rows until one is registered).
const BOOM_HydraulicEventHooks& BOOM_HydraulicEvents(void);

// Registers the boom room's tables with the lower rooms (the start-up hook,
// before any application task runs).
void BOOM_RegisterHooks(void);
