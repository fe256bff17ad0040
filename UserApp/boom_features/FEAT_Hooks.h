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

// ---- the operator interface's soft keys (operator room)
struct FEAT_OperatorKeyHooks {
  // A key of a soft key mask's table (position 1..) shown with its look
  // (1 or 2) or emptied; occupy 1 marks the position taken. Absent: nothing.
  void (*key_active)(uint16_t mask, uint8_t position, uint8_t look, uint8_t occupy);
  void (*key_inactive)(uint16_t mask, uint8_t position, uint8_t look, uint8_t occupy);
  // The terminal's key layout: 0 the eight-key layout, 1 or 2 the full
  // layout. Absent: 1 (the full layout, as before a terminal is known).
  uint8_t (*key_layout)(void);
};
void FEAT_RegisterOperatorKeyHooks(const FEAT_OperatorKeyHooks* hooks);
// The registered table (the absent rows until one is registered).
const FEAT_OperatorKeyHooks& FEAT_OperatorKeys(void);

// ---- the operator interface's access codes (operator room)
struct FEAT_OperatorPasswordHooks {
  // 1 once the operator gave the user's code (until the display starts
  // again). Absent: 0 (locked).
  uint8_t (*user_unlocked)(void);
};
void FEAT_RegisterOperatorPasswordHooks(const FEAT_OperatorPasswordHooks* hooks);
// The registered table (the absent rows until one is registered).
const FEAT_OperatorPasswordHooks& FEAT_OperatorPassword(void);

// ---- the values the operator interface shows (operator room)
struct FEAT_OperatorValueHooks {
  // 1 while the boom is at its critical height (the operator's debounced
  // input, shown in the hydraulics group). Absent: 0.
  uint8_t (*boom_at_critical_height)(void);
};
void FEAT_RegisterOperatorValueHooks(const FEAT_OperatorValueHooks* hooks);
// The registered table (the absent rows until one is registered).
const FEAT_OperatorValueHooks& FEAT_OperatorValues(void);
