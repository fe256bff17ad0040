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
