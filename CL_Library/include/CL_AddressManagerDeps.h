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
void PDAT_CheckECUClaiming(const _NAME* name, uint8_t address, uint8_t bus);
#include "CL_Isb.h"                                                     // ISB_StoreServerNameAndAddress
#include "CL_ForeignEcu.h"                                              // EECU_DisconnectPartner
uint8_t DIAG_RequestWSComponentsInfo(uint8_t partner, uint8_t request); // 1 sent
extern uint8_t MVT_State; // terminal selection: 2 and up once a terminal is chosen
void MVT_StartOPSequence(void);
