// The terminal's rows of the lower rooms' hook tables, registered by
// VT_RegisterHooks() (CL_RegisterRoomHooks(), before the kernel starts):
// the faults room's terminal commands, display masks and diagnostic pool's
// flag.
#include "CL_Display.h"
#include "CL_FaultsHooks.h"
#include "CL_ObjectPool.h"
#include "CL_VtServices.h"

namespace {
uint8_t diag_pool_active() { return OP_DiagResourceIsActive; }

const FAULTS_TerminalHooks kFaultsTerminal = {
    VT_HideShowObject,     VT_ShowObject,
    VT_HideObject,         VT_EnableObject,
    VT_DisableObject,      VT_ControlAudio,
    VT_ChangeNumericValue, VT_ChangeFillAttributes,
    VT_ChangeActiveMask,   VT_ChangeAttribute,
    VT_ChangeStringValue,  DISP_SetDisplayMask,
    DISP_SetSoftkeyMask,   DISP_RequestSynchronousDisplayUpdate,
    diag_pool_active,
};
} // namespace

void VT_RegisterHooks(void) { FAULTS_RegisterTerminalHooks(&kFaultsTerminal); }
