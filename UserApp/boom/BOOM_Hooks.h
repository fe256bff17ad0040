// The boom room's rows in the hook tables of the rooms below it
// (BOOM_Hooks.cpp), registered once at the application's start; and what
// the boom room needs of the rooms above it, as tables of functions that
// each upper room registers at the application's start (its
// <room>_RegisterHooks, called by the start-up hook before any application
// task runs). A table registered fills every row; until one is registered
// (a test linking the room alone) each row does the absent thing its
// comment gives. The table pointers are written once before the kernel
// runs the application's tasks and only read after: no guard.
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

// ---- the operator interface's block groups (operator room)
struct BOOM_OperatorBlockHooks {
  // Pushes the auto-folding group's pending show and hide requests
  // (AutoFoldingMaskBlock_StateTable, UI_MaskBlocks.h) to the terminal.
  // Absent: nothing (they stay pending for the display's next push).
  void (*push_autofolding_blocks)(void);
};
void BOOM_RegisterOperatorBlockHooks(const BOOM_OperatorBlockHooks* hooks);
// The registered table (the absent rows until one is registered).
const BOOM_OperatorBlockHooks& BOOM_OperatorBlocks(void);

// ---- the operator interface's soft keys (operator room)
struct BOOM_OperatorKeyHooks {
  // A key of a soft key mask's table (position 1..) shown with its look
  // (1 or 2) or emptied; occupy 1 marks the position taken. Absent: nothing.
  void (*key_active)(uint16_t mask, uint8_t position, uint8_t look, uint8_t occupy);
  void (*key_inactive)(uint16_t mask, uint8_t position, uint8_t look, uint8_t occupy);
  // The terminal's key layout: 0 the eight-key layout, 1 or 2 the full
  // layout. Absent: 1 (the full layout, as before a terminal is known).
  uint8_t (*key_layout)(void);
};
void BOOM_RegisterOperatorKeyHooks(const BOOM_OperatorKeyHooks* hooks);
// The registered table (the absent rows until one is registered).
const BOOM_OperatorKeyHooks& BOOM_OperatorKeys(void);

// ---- the operator interface's keypads and parameter tool (operator room)
struct BOOM_OperatorKeypadHooks {
  // The parameter tool's state: 0 not connected, 1 connected, 2 its
  // joystick layout received. Absent: 0.
  uint8_t (*parameter_tool_state)(void);
};
void BOOM_RegisterOperatorKeypadHooks(const BOOM_OperatorKeypadHooks* hooks);
// The registered table (the absent rows until one is registered).
const BOOM_OperatorKeypadHooks& BOOM_OperatorKeypads(void);

// ---- the values the operator interface shows (operator room)
struct BOOM_OperatorValueHooks {
  // The boom's pendulum lock shown locked (1) or unlocked (0). Absent:
  // nothing.
  void (*boom_lock)(uint8_t locked);
  // The calibration pages' blue count-up and red count-down bars: started
  // again, ended, set to a step (0..8). Absent: nothing.
  void (*reload_count_up)(void);
  void (*reload_count_down)(void);
  void (*finish_count_up)(void);
  void (*finish_count_down)(void);
  void (*count_up_step)(uint8_t step);
  void (*count_down_step)(uint8_t step);
};
void BOOM_RegisterOperatorValueHooks(const BOOM_OperatorValueHooks* hooks);
// The registered table (the absent rows until one is registered).
const BOOM_OperatorValueHooks& BOOM_OperatorValues(void);
