// The neighbouring modules the hardware-channel layer calls, by their
// headers: the half-bridge driver (board), the runtime's distance sensors,
// the address manager's partner lookup by working-set instance, the
// diagnostic service's profile identifier and operator message boxes, the
// external control functions' data items, the working-set exchange and the
// current regulation.
#pragma once

#include <stdint.h>

#include "CL_AddressManager.h" // ADRMG_CheckIfPartnerInstanceIsMatching
#include "CL_Crc.h"            // CRC8_CalculateChecksum
#include "CL_Diag.h"           // DIAG_GetProfileIdentifier
#include "CL_DiagPages.h"      // DIAG_DisplayMessageBox
#include "CL_DistControl.h"    // DC_CreateConfiguration, DC_ConfigureHardware, DC_ActiveLocalDistanceControl
#include "CL_ForeignEcu.h"
#include "CL_Hard.h"
#include "CL_HardExchange.h"
#include "CL_HwCurrent.h"
#include "board_devices.h" // init_halfbridge, set_halfbridge (board driver)
