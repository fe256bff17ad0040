// The hardware layer's hook tables (CL_HardwareHooks.h): the rooms above
// register them at start; each pointer is written once before the kernel
// starts and only read after, so no guard is needed. Also the layer's own
// table for the terminal services below it (HW_RegisterHooks).
#include "CL_HardwareHooks.h"

#include "CL_AddressManagerHooks.h"
#include "CL_BridgeHooks.h"
#include "CL_DistControl.h"
#include "CL_ForeignEcu.h"
#include "CL_Hard.h"
#include "CL_StorageHooks.h"
#include "CL_TerminalHooks.h"

namespace {
const HW_KwpLinkHooks* s_kwp_link;
const HW_DiagnosticsHooks* s_diagnostics;

void application_items_registered(void) { EECU_GlobalState = EECU_FUNCTION_REGISTERED; }

const VT_HardwareHooks kTerminalHooks = {
    HW_GetHardwareInitializationState,
    HW_RestoreDisplayFunctions,
    application_items_registered,
};
const BRIDGE_HardwareHooks kBridgeHooks = {HW_StartService, DC_EmitValueToPartner};
const ADRMG_HardwareHooks kAddressManagerHooks = {HW_ForgetLentInputs};
const ADRMG_ForeignEcuHooks kAddressManagerForeignEcuHooks = {EECU_DisconnectPartner};
const STORAGE_HardwareHooks kStorageHooks = {HW_IsNVAddress, HW_RetrieveAllRestoreFunctionData,
                                             HW_StoreAllRestoreFunctionData};
} // namespace

void HW_RegisterKwpLinkHooks(const HW_KwpLinkHooks* hooks) { s_kwp_link = hooks; }
void HW_RegisterDiagnosticsHooks(const HW_DiagnosticsHooks* hooks) { s_diagnostics = hooks; }

uint8_t HW_KwpLevel5Active(void) { return s_kwp_link ? s_kwp_link->level5_active() : 0u; }
uint32_t HW_DiagProfileIdentifier(void) { return s_diagnostics ? s_diagnostics->profile_identifier() : 0u; }
void HW_DiagDisplayMessageBox(uint8_t type, uint32_t data) {
  if (s_diagnostics) s_diagnostics->display_message_box(type, data);
}

void HW_RegisterHooks(void) {
  VT_RegisterHardwareHooks(&kTerminalHooks);
  BRIDGE_RegisterHardwareHooks(&kBridgeHooks);
  ADRMG_RegisterHardwareHooks(&kAddressManagerHooks);
  ADRMG_RegisterForeignEcuHooks(&kAddressManagerForeignEcuHooks);
  STORAGE_RegisterHardwareHooks(&kStorageHooks);
}
