// The address manager's rows of the faults room's table (the partner list,
// working mode and file sender), registered by ADRMG_RegisterHooks()
// (CL_AddressManager.cpp); in a file of their own so that a test wrapping
// the file sender by name catches the faults room's calls too.
#include "CL_AddressManager.h"
#include "CL_Partners.h"
#include "CL_FaultsHooks.h"
#include "CL_TpManager.h"

namespace {
uint8_t working_set() { return WORKING_SET; }
uint8_t master_ecu() { return MASTER_ECU; }
uint8_t vt_display() { return VT_DISPLAY; }

} // namespace

const FAULTS_PartnerHooks ADRMG_FaultsPartnerRows = {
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
