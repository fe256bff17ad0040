// Operations of neighbouring modules that the hardware-channel layer calls
// and whose own headers do not exist yet: the half-bridge driver, the
// distance sensors of the
// runtime, the address manager's partner lookup by working-set instance,
// the diagnostic service's profile identifier. A module that gains its
// header replaces its lines here by an include.
// Their least behaviour until then: CL_Hard_standin.cpp.
#pragma once

#include <stdint.h>

#include "CL_Crc.h" // CRC8_CalculateChecksum
#include "CL_Hard.h"
#include "board_devices.h" // init_halfbridge, set_halfbridge (board driver)

// ---- data items of external control functions
#include "CL_ForeignEcu.h"

// ---- distance sensors of the runtime
uint8_t DC_CreateConfiguration(uint8_t source, FunctionConfig* table, uint16_t count, uint8_t create_default);
int32_t DC_ConfigureHardware(void);
void DC_ActiveLocalDistanceControl(void);

// ---- address manager: 1 when a connected working-set master or member has this instance
uint8_t ADRMG_CheckIfPartnerInstanceIsMatching(uint8_t instance);

// ---- diagnostic service: the profile identifier of the loaded configuration
uint32_t DIAG_GetProfileIdentifier(void);
// ---- diagnostic service: an operator message box (5 topology, 6 output over-current) with its value
void DIAG_DisplayMessageBox(uint8_t box, uint32_t value);

// ---- working-set exchange and current regulation (their own headers)
#include "CL_HardExchange.h"
#include "CL_HwCurrent.h"
