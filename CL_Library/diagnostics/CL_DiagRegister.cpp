// The diagnostics' rows of the lower rooms' hook tables, registered by
// DIAG_RegisterHooks() (CL_RegisterRoomHooks(), before the kernel starts):
// the faults room's service pages; the storage room's task slot, apply
// state and steps, apply page and tool secret.
#include "CL_Diag.h"
#include "CL_Bridge.h" // DIAG_Slot
#include "CL_DiagConfigPages.h"
#include "CL_DiagPages.h"
#include "CL_DiagTool.h"
#include "CL_StorageHooks.h"
#include "CL_FaultsHooks.h"

namespace {
const FAULTS_ServicePageHooks kFaultsServicePages = {DIAG_IsCallingMaskValid, DIAG_PartnerOfInstance, DIAG_FillECUList};
uint8_t task_slot() { return DIAG_Slot; }
uint8_t apply_step() { return DIAG_PartCounter; }
uint32_t* tool_key_secret() { return &DIAG_ToolKeySecret; }
const STORAGE_DiagnosticHooks kStorageDiagnostics = {task_slot,
                                                     apply_step,
                                                     DIAG_IsApplyingConfiguration,
                                                     DIAG_NewConfigurationFile,
                                                     DIAG_ForceToApplyConfigurationAndResetECU,
                                                     DIAG_CloseApplyPageForTransfer,
                                                     tool_key_secret};
} // namespace

void DIAG_RegisterHooks(void) {
  FAULTS_RegisterServicePageHooks(&kFaultsServicePages);
  STORAGE_RegisterDiagnosticHooks(&kStorageDiagnostics);
}
