// What the diagnostic link needs of the rooms above it, as tables of
// functions those rooms register at start (CL_RegisterRoomHooks, before the
// kernel and any task run: each pointer is written once and only read
// after, so no guard is needed): the diagnostic task's apply of a new
// configuration (diagnostics room) and the kernel tracker's routines
// (service tools room). A table not registered (a test linking the link
// alone) reads as absent: no apply under way, no routine (-1).
#pragma once

#include <stdint.h>

// ---- the diagnostic task's apply of a new configuration
// Steps of an apply (the apply's step): 0..15 the section being written,
// then the identifier and the application, the stored file, the members
// and the restart; a save of the memory file alone; idle.
#define DIAG_APPLY_STEP_IDENTIFIER 16u
#define DIAG_APPLY_STEP_STORE 17u
#define DIAG_APPLY_STEP_MEMBERS 18u
#define DIAG_APPLY_STEP_RESTART 19u
#define DIAG_APPLY_STEP_SAVE_ONLY 254u // store the memory file in the configuration ring, no restart
#define DIAG_APPLY_IDLE 255u

struct KWP_DiagnosticsHooks {
  uint8_t (*apply_step)(void); // DIAG_APPLY_IDLE when none is under way
  // The step set by the link's own save of the memory file (and back to idle).
  void (*set_apply_step)(uint8_t step);
};
void KWPLink_RegisterDiagnosticsHooks(const KWP_DiagnosticsHooks* hooks);
uint8_t KWPLink_ApplyStep(void);
void KWPLink_SetApplyStep(uint8_t step);

// ---- the kernel tracker
struct KWP_ServiceToolsHooks {
  // Dispatch by the routine number (byte 2); -1 for an unknown one.
  int8_t (*execute_routine)(uint8_t* d, uint16_t* len);
};
void KWPLink_RegisterServiceToolsHooks(const KWP_ServiceToolsHooks* hooks);
int8_t KWPLink_ExecuteTrackerRoutine(uint8_t* d, uint16_t* len);
