// The boom features' rows in the hook tables of the rooms below them
// (FEAT_Hooks.cpp), registered once at the application's start; and what
// the boom features need of the rooms above them, as tables of functions
// that each upper room registers at the application's start (its
// <room>_RegisterHooks, called by the start-up hook before any application
// task runs). A table registered fills every row; until one is registered
// (a test linking the room alone) each row does the absent thing its
// comment gives. The table pointers are written once before the kernel
// runs the application's tasks and only read after: no guard.
#pragma once

#include <stdint.h>

// Registers the boom features' tables with the lower rooms (the start-up
// hook, before any application task runs).
void FEAT_RegisterHooks(void);

// ---- the operator interface's layout: the work mask's object grid and the
// soft key masks' occupied keys (operator room)
struct FEAT_OperatorLayoutHooks {
  // 1 when the work mask's object grid holds the object. Absent: 0.
  uint8_t (*work_grid_holds)(uint16_t object);
  // Marks the key at `position` (1..) of the soft key mask as occupied (1)
  // or free (0) for the keys the operator places. Absent: nothing.
  void (*occupy_key)(uint16_t softkey_mask, uint8_t position, uint8_t occupied);
};
void FEAT_RegisterOperatorLayoutHooks(const FEAT_OperatorLayoutHooks* hooks);
// The registered table (the absent rows until one is registered).
const FEAT_OperatorLayoutHooks& FEAT_OperatorLayout(void);
