// What the spraying room needs of the rooms above it, as tables of
// functions that each upper room registers at the application's start
// (its <room>_RegisterHooks, called by the start-up hook before any
// application task runs). A table registered fills every row; until one is
// registered (a test linking the room alone) each row does the safe absent
// thing its comment gives. The table pointers are written once before the
// kernel runs the application's tasks and only read after: no guard.
#pragma once

#include <stdint.h>

// ---- the boom's row-spacing task (boom room)
struct SPR_BoomHooks {
  // The main key started a spraying session: the row-spacing task takes it
  // as its start key. Absent: nothing.
  void (*spraying_started)(void);
  // The working width was computed again: the row-spacing task recomputes
  // its calibration. Absent: nothing.
  void (*working_width_changed)(void);
};
void SPR_RegisterBoomHooks(const SPR_BoomHooks* hooks);
// The registered table (the absent rows until one is registered).
const SPR_BoomHooks& SPR_Boom(void);
