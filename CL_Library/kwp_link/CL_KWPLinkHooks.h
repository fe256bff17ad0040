// What the diagnostic link calls of the rooms above it, declared here and
// implemented there: the diagnostic task's apply of a new configuration
// (diagnostics room, CL_Diag.cpp), the data viewer's registry and the
// kernel tracker's routines (service tools room, CL_DataViewer.cpp,
// CL_Tracker.cpp).
#pragma once

#include <stdint.h>

// ---- diagnostic task (CL_Diag.cpp): the apply of a new configuration
// Steps of an apply (DIAG_PartCounter): 0..15 the section being written,
// then the identifier and the application, the stored file, the members
// and the restart; a save of the memory file alone; idle.
#define DIAG_APPLY_STEP_IDENTIFIER 16u
#define DIAG_APPLY_STEP_STORE 17u
#define DIAG_APPLY_STEP_MEMBERS 18u
#define DIAG_APPLY_STEP_RESTART 19u
#define DIAG_APPLY_STEP_SAVE_ONLY 254u // store the memory file in the configuration ring, no restart
#define DIAG_APPLY_IDLE 255u

extern uint8_t DIAG_ConfigSettingIsForced; // 1 while a forced configuration waits to be applied
extern uint8_t DIAG_PartCounter;           // the apply's step, DIAG_APPLY_IDLE when none
// 1 while an apply (or a save of the memory file) is under way.
uint8_t DIAG_IsApplyingConfiguration(void);

// ---- data viewer (CL_DataViewer.cpp): application values the diagnostic
// server reads by identifier
#define DV_MAX_DATA 128u

typedef struct {
  uint16_t identifier;
  uint8_t format;              // 2 boolean, 3 unsigned 8 bits, 4 unsigned 16 bits, 5-7 32 bits
  uint8_t resource_protection; // kernel resource, 255 none
  void* data_pointer;
} DV_data_st;

extern DV_data_st DV_RegisteredData[DV_MAX_DATA];
extern uint8_t DV_NumOfData;

// Copies the item's current value (1, 2 or 4 bytes by format) into
// *p_pData under its resource: 1 copied, 0 for a bad index, no pointer or
// another format.
uint8_t DV_GetApplicationData(uint8_t p_Index, uint32_t* p_pData);

// ---- kernel tracker (CL_Tracker.cpp)
// Dispatch by the routine number (byte 2); -1 for an unknown one.
int8_t TRACK_ExecuteRoutine(uint8_t* d, uint16_t* len);
