// The boom features' rows in the hook tables of the rooms below them
// (FEAT_Hooks.cpp), registered once at the application's start; and what
// the boom features need of the rooms above them, as tables of functions
// that each upper room registers at the application's start (its
// <room>_RegisterHooks, before any application task runs). Until a table is
// registered (a test linking the rooms alone) each row does the absent
// thing its comment gives (FEAT_OperatorHooks.cpp). The table pointers are
// written once before the kernel runs the application's tasks and only
// read after: no guard.
#pragma once

#include <stdint.h>

// Registers the boom features' tables with the lower rooms (the start-up
// hook, before any application task runs).
void FEAT_RegisterHooks(void);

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
