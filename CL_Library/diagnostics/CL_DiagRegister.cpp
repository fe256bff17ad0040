// The diagnostics' rows of the storage room's hook table (its task slot,
// apply state and steps, apply page and tool secret), registered by
// DIAG_RegisterHooks() (CL_RegisterRoomHooks(), before the kernel starts).
// A file of its own, apart from CL_Diag.cpp: the storage room reaches the
// new-configuration announcement by its link name.
#include "CL_Diag.h"
#include "CL_Bridge.h" // DIAG_Slot
#include "CL_DiagConfigPages.h"
#include "CL_DiagTool.h"
#include "CL_StorageHooks.h"

namespace {
uint8_t task_slot() { return DIAG_Slot; }
uint8_t apply_step() { return DIAG_PartCounter; }
uint32_t* tool_key_secret() { return &DIAG_ToolKeySecret; }
} // namespace

const STORAGE_DiagnosticHooks DIAG_StorageRows = {task_slot,
                                                  apply_step,
                                                  DIAG_IsApplyingConfiguration,
                                                  DIAG_NewConfigurationFile,
                                                  DIAG_ForceToApplyConfigurationAndResetECU,
                                                  DIAG_CloseApplyPageForTransfer,
                                                  tool_key_secret};
