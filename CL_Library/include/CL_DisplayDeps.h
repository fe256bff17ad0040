// What the display task uses of modules that come later (diagnostic
// service pages, hardware
// display functions, tracker statistics, shared-data pool transfer to a
// member, auxiliary-function assignment). Weak stand-ins in
// CL_Library/CL_DisplayDeps_standin.cpp; each module's own definition
// replaces its lines there.
#pragma once

#include <stdint.h>

#include "CL_FileClient.h" // the file-server soft keys (FC_DisplayCommands, FC_IsVolumeActive)
#include "CL_Isb.h"        // ISB_GetNumberOfServer
// ---- diagnostic service pages (masks 60004-60016): refreshes one
uint8_t DIAG_ProcessDisplay(uint16_t mask, uint8_t first);
// ---- hardware layer: redraws the display elements of configured functions
void HW_RestoreDisplayFunctions(void);
// ---- shared data areas: SDA_GetCurrentOPTransferInformation (CL_SharedData.h)
#include "CL_SharedData.h"
// ---- auxiliary functions: 1 once the terminal sent its assignment
extern uint8_t AUX_FirstAssignment;
