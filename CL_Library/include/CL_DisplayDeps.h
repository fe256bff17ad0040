// What the display task uses of modules that come later (diagnostic
// service pages, hardware
// display functions, tracker statistics, shared-data pool transfer to a
// member, auxiliary-function assignment).
#pragma once

#include <stdint.h>

#include "CL_FileClient.h" // the file-server soft keys (FC_DisplayCommands, FC_IsVolumeActive)
#include "CL_Isb.h"        // ISB_GetNumberOfServer
#include "CL_DiagPages.h"
// ---- diagnostic service pages (masks 60004-60016): refreshes one
// ---- hardware layer: redraws the display elements of configured functions
void HW_RestoreDisplayFunctions(void);
// ---- shared data areas: SDA_GetCurrentOPTransferInformation (CL_SharedData.h)
#include "CL_SharedData.h"
// ---- auxiliary functions: AUX_FirstAssignment (CL_AuxControl.h)
#include "CL_AuxControl.h"
