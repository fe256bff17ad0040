// The address manager's rows of the lower rooms' hook tables, registered by
// ADRMG_RegisterHooks() (CL_RegisterRoomHooks(), before the kernel starts):
// the faults room's partner list, working mode and file sender.
#include "CL_AddressManager.h"
#include "CL_FaultsHooks.h"
#include "CL_TpManager.h"

namespace {
uint8_t working_set() { return WORKING_SET; }
uint8_t master_ecu() { return MASTER_ECU; }
uint8_t vt_display() { return VT_DISPLAY; }

const FAULTS_PartnerHooks kFaultsPartners = {
    working_set,
    master_ecu,
    vt_display,
    ADRMG_GetNumberOfPartnerTracked,
    ADRMG_IsPartnerDetected,
    ADRMG_GetPartnerAddress,
    ADRMG_GetPartnerBusIdentifier,
    ADRMG_GetPartnerType,
    ADRMG_GetPartnerInstance,
    ADRMG_GetWorkingSetMasterIndex,
    TPMG_SendFile,
};
} // namespace

void ADRMG_RegisterHooks(void) { FAULTS_RegisterPartnerHooks(&kFaultsPartners); }
