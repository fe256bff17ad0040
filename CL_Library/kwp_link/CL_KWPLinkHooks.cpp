// The diagnostic link's hook tables (CL_KWPLinkHooks.h): the rooms above
// register them at start; each pointer is written once before the kernel
// starts and only read after, so no guard is needed. Also the link's own
// tables for the rooms below it (KWPLink_RegisterHooks).
#include "CL_KWPLinkHooks.h"

#include "CL_AddressManagerHooks.h"
#include "CL_BridgeHooks.h"
#include "CL_HardwareHooks.h"
#include "CL_AddressManagerHooks.h" // KWPLink_IsLockActive
#include "CL_KWPLink.h"
#include "CL_StorageHooks.h"
#include "CL_TerminalHooks.h"

namespace {
const KWP_DiagnosticsHooks* s_diagnostics;
const KWP_ServiceToolsHooks* s_service_tools;

constexpr int8_t kNoRoutine = -1;

const VT_KwpLinkHooks kTerminalHooks = {KWPLink_KWPLockActive};
const HW_KwpLinkHooks kHardwareHooks = {KWPLink_IsLevel5Active};
const ADRMG_KwpHooks kAddressManagerHooks = {KWPLink_IsLockActive};
const BRIDGE_KwpHooks kBridgeHooks = {KWPLink_KWPLockActive};
const STORAGE_KwpLinkHooks kStorageHooks = {KWPLink_IsLockActive};
} // namespace

void KWPLink_RegisterDiagnosticsHooks(const KWP_DiagnosticsHooks* hooks) { s_diagnostics = hooks; }
void KWPLink_RegisterServiceToolsHooks(const KWP_ServiceToolsHooks* hooks) { s_service_tools = hooks; }

uint8_t KWPLink_ApplyStep(void) { return s_diagnostics ? s_diagnostics->apply_step() : DIAG_APPLY_IDLE; }
void KWPLink_SetApplyStep(uint8_t step) {
  if (s_diagnostics) s_diagnostics->set_apply_step(step);
}
int8_t KWPLink_ExecuteTrackerRoutine(uint8_t* d, uint16_t* len) {
  return s_service_tools ? s_service_tools->execute_routine(d, len) : kNoRoutine;
}

void KWPLink_RegisterHooks(void) {
  VT_RegisterKwpLinkHooks(&kTerminalHooks);
  HW_RegisterKwpLinkHooks(&kHardwareHooks);
  ADRMG_RegisterKwpHooks(&kAddressManagerHooks);
  BRIDGE_RegisterKwpHooks(&kBridgeHooks);
  STORAGE_RegisterKwpLinkHooks(&kStorageHooks);
}
