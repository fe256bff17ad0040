// What the address manager uses of its neighbours (process-data services,
// the file-server client, auxiliary control, shortcut buttons, foreign
// ECUs, the components information of the diagnostic task and terminal
// selection): their own headers, and the terminal selection's state
// (CL_VtSelection.cpp), which its header does not declare.
#pragma once

#include <stdint.h>

#include "CL_AddressManager.h"
#include "CL_FileClient.h" // FC_SetFileServerConnectionState
#include "CL_Name.h"

#include "CL_AuxControl.h" // AUX_CheckECUClaiming, AUX_VerifyECUPresence, AUX_ManageAuxControlTimeout
#include "CL_Isb.h"        // ISB_StoreServerNameAndAddress
#include "CL_ForeignEcu.h" // EECU_DisconnectPartner
#include "CL_Hard.h"       // HW_ForgetLentInputs
#include "CL_DiagComponents.h"
#include "CL_PData.h"
#include "CL_VtSelection.h"
extern uint8_t MVT_State; // terminal selection: 2 and up once a terminal is chosen
