// What the service tools (the pin viewer) call of the rooms above them,
// declared here and implemented there: the diagnostic service's ECU list of
// the service pages, its working-set instances and the checks of a calling
// mask and of a member's instance (diagnostics room, CL_DiagPages.cpp).
#pragma once

#include <stdint.h>

// ---- diagnostic service pages (CL_DiagPages.cpp)
#define DIAG_WS_INSTANCES 8u
#define DIAG_ECU_LIST 61291u          // input list of the ECUs
#define DIAG_ECU_LIST_VARIABLE 61928u // its selection (instance shown, 0 this ECU)

// 1 when a calling mask can be returned to (not none, not a service mask).
uint8_t DIAG_IsCallingMaskValid(uint16_t p_Mask);
// The partner index of the connected working-set member of this instance; 0xFF none.
uint8_t DIAG_PartnerOfInstance(uint8_t p_Instance);
// Fills the ECU list: this ECU's software version, "WS Member %u" for each
// detected member (each asked for its software version), the items of
// instances without a member removed.
void DIAG_FillECUList(void);
