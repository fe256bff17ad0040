// What the operator room needs of the rooms above it, as tables of
// functions that each upper room registers at the application's start (its
// <room>_RegisterHooks, called by the start-up hook before the display
// runs). A table registered fills every row; until one is registered (a
// test linking the rooms alone) each row does the absent thing its comment
// gives. The table pointer is written once before the kernel runs the
// application's tasks and only read after: no guard. And the operator
// room's own rows in the hook tables of the rooms below it (UI_Hooks.cpp).
#pragma once

#include <stdint.h>

// ---- the application as a whole (application room)
struct UI_ApplicationHooks {
  // The application's safe state (spraying stopped, sessions and alarms
  // reset, every configurable function and the bridge's valves off), asked
  // when the display is told the terminal went away. Absent: nothing.
  void (*safe_state)(void);
};
void UI_RegisterApplicationHooks(const UI_ApplicationHooks* hooks);
// The registered table (the absent rows until one is registered).
const UI_ApplicationHooks& UI_Application(void);

// ---- the operator room's own rows for the rooms below it (UI_Hooks.cpp)
// Registers the operator room's tables with the lower rooms (the start-up
// hook, before any application task runs).
void UI_RegisterHooks(void);
