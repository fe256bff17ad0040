// The terminal services' hook tables (CL_TerminalHooks.h): the rooms above
// register them at start; each pointer is written once before the kernel
// starts and only read after, so no guard is needed. A table not
// registered reads as absent.
#include "CL_TerminalHooks.h"

namespace {
// These have static storage, so they are null before any constructor or registration runs, and a
// wrapper called that early takes its absent path.
const VT_HardwareHooks* s_hardware;
const VT_FileServerHooks* s_file_server;
const VT_AuxControlHooks* s_aux_control;
const VT_KwpLinkHooks* s_kwp_link;
const VT_ServiceToolsHooks* s_service_tools;
const VT_DiagnosticsHooks* s_diagnostics;
const VT_ProcessHooks* s_process;
} // namespace

// Only the address is kept, so the table must outlive every later call through it. The wrappers
// test the table pointer but not its members, so a registered table needs each function they call
// filled in. Registering null makes the service absent again.
void VT_RegisterHardwareHooks(const VT_HardwareHooks* hooks) { s_hardware = hooks; }
void VT_RegisterFileServerHooks(const VT_FileServerHooks* hooks) { s_file_server = hooks; }
void VT_RegisterAuxControlHooks(const VT_AuxControlHooks* hooks) { s_aux_control = hooks; }
void VT_RegisterKwpLinkHooks(const VT_KwpLinkHooks* hooks) { s_kwp_link = hooks; }
void VT_RegisterServiceToolsHooks(const VT_ServiceToolsHooks* hooks) { s_service_tools = hooks; }
void VT_RegisterDiagnosticsHooks(const VT_DiagnosticsHooks* hooks) { s_diagnostics = hooks; }
void VT_RegisterProcessHooks(const VT_ProcessHooks* hooks) { s_process = hooks; }

// The 0 for an absent table looks the same to the caller as a 0 from the hook itself.
uint8_t VT_HardwareInitializationState(void) { return s_hardware ? s_hardware->initialization_state() : 0u; }
void VT_RestoreHardwareDisplay(void) {
  if (s_hardware) s_hardware->restore_display_functions();
}
void VT_ApplicationItemsRegistered(void) {
  if (s_hardware) s_hardware->application_items_registered();
}

uint8_t VT_FileServerVolumeActive(void) { return s_file_server ? s_file_server->volume_active() : 0u; }
void VT_FileServerShowSoftkeys(void) {
  if (s_file_server) s_file_server->show_softkeys();
}
void VT_FileServerHideSoftkeys(void) {
  if (s_file_server) s_file_server->hide_softkeys();
}

// Without a table this leaves AUX_PoolHandle as it was; while that is 0,
// OP_StartAuxiliaryOPSequence returns 0 and asks for no memory.
void VT_BuildAuxiliaryPool(void) {
  if (s_aux_control) s_aux_control->build_pool();
}
// Nothing is reported back: OP_ProcessEndOfObjectPoolResponse sets OP_LoadAuxOP to 3 after this
// call whether or not a table was there.
void VT_RegisterAuxiliaryFunctions(void) {
  if (s_aux_control) s_aux_control->register_functions();
}
uint8_t VT_AuxFirstAssignment(void) { return s_aux_control ? s_aux_control->first_assignment() : 0u; }

uint8_t VT_KwpLockActive(void) { return s_kwp_link ? s_kwp_link->lock_active() : 0u; }

void VT_ResetTimerStats(void) {
  if (s_service_tools) s_service_tools->reset_timer_stats();
}

uint8_t VT_DiagProcessDisplay(uint16_t mask, uint8_t first) {
  return s_diagnostics ? s_diagnostics->process_display(mask, first) : 0u;
}
uint8_t VT_DiagSendApplicationState(uint8_t state) {
  return s_diagnostics ? s_diagnostics->send_application_state(state) : 0u;
}
uint8_t VT_DiagSetReturnMask(uint16_t data_mask, uint16_t softkey_mask) {
  return s_diagnostics ? s_diagnostics->set_return_mask(data_mask, softkey_mask) : 0u;
}
void VT_DiagEmergencyStoredConfiguration(uint8_t index) {
  if (s_diagnostics) s_diagnostics->emergency_stored_configuration_data(index);
}

// OP_AbandonForSatelliteTransfer polls this at each main-pool Get Memory answer; 0, also given
// without a table, lets the upload go on.
uint8_t VT_DataReceptionRequested(void) { return s_process ? s_process->data_reception_requested() : 0u; }
// The upload calls this only after a non-zero request, and before it gives up its own sequence.
void VT_ValidateDataReception(void) {
  if (s_process) s_process->validate_data_reception();
}
// Without a table neither label nor percent is written, so the result has to be checked before
// they are read.
uint8_t VT_PoolTransferInformation(char* label, uint8_t* percent) {
  return s_process ? s_process->pool_transfer_information(label, percent) : 0u;
}
void VT_ApplicationSafeState(uint8_t reason) {
  if (s_process) s_process->application_safe_state(reason);
}
