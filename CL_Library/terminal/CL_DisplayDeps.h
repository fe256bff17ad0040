// What the display task uses of its neighbours (the file-server soft keys,
// shortcut buttons, diagnostic service pages, the hardware layer's display
// functions, the shared-data pool transfer to a member, the
// auxiliary-function assignment): their own headers, and the hardware
// layer's redraw of the configured functions' display elements
// (CL_HardRestore.cpp), which its header does not declare.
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
