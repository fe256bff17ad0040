// What the service tools (the connector viewer's pages) call of the rooms
// above them, declared here and defined there, so that no service-tools
// file includes a header of a higher room: the service pages' ECU list and
// partners (diagnostics, CL_DiagPages.cpp, whose header includes this one).
#pragma once

#include <stdint.h>

// ---- the service pages (diagnostics room, CL_DiagPages.cpp)
// 1 when a calling mask can be returned to (not none, not a service mask).
uint8_t DIAG_IsCallingMaskValid(uint16_t p_Mask);
// The partner index of the connected working-set member of this instance; 0xFF none.
uint8_t DIAG_PartnerOfInstance(uint8_t p_Instance);
// Fills the ECU list: this ECU's software version, "WS Member %u" for each
// detected member (each asked for its software version), the items of
// instances without a member removed.
void DIAG_FillECUList(void);
