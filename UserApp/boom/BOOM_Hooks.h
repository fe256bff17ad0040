// The boom room's rows in the hook tables of the rooms below it
// (BOOM_Hooks.cpp), registered once at the application's start; and what
// the boom room needs of the rooms above it, as tables of functions that
// each upper room registers at the application's start (its
// <room>_RegisterHooks, called by the start-up hook before any application
// task runs). A table registered fills every row; until one is registered
// (a test linking the room alone) each row does the absent thing its
// comment gives. The table pointers are written once before the kernel
// runs the application's tasks and only read after: no guard. The
// operator interface's soft keys, parameter tool, values shown and alarm
// texts the boom asks through the spraying room's tables (SPR_Hooks.h).
#pragma once

#include <stdint.h>

// Registers the boom room's tables with the lower rooms (the start-up hook,
// before any application task runs).
void BOOM_RegisterHooks(void);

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
