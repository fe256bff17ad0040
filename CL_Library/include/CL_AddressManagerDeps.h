// Operations of the address manager's neighbours whose own headers do not
// exist yet: process-data services,
// the file-server client, the components information of
// the diagnostic task and terminal selection. A module that gains its
// header replaces its lines here by an include.
#pragma once

#include <stdint.h>

#include "CL_AddressManager.h"
#include "CL_FileClient.h" // FC_SetFileServerConnectionState
#include "CL_Name.h"

#include "CL_AuxControl.h" // AUX_CheckECUClaiming, AUX_VerifyECUPresence, AUX_ManageAuxControlTimeout
#include "CL_Isb.h"        // ISB_StoreServerNameAndAddress
#include "CL_ForeignEcu.h" // EECU_DisconnectPartner
#include "CL_DiagComponents.h"
#include "CL_PData.h"
#include "CL_VtSelection.h"
extern uint8_t MVT_State; // terminal selection: 2 and up once a terminal is chosen
