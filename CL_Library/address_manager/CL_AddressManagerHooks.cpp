// The address manager's registered hooks (CL_AddressManagerHooks.h): the
// tables the rooms above register, and the absent ones that serve until
// then. Kernel objects: none; each pointer is written once before the
// kernel starts and only read after (no guard).
#include "CL_AddressManagerHooks.h"

namespace {

void absent_step(uint8_t, const uint8_t*) {}
void absent_version_list(const uint8_t*, uint32_t) {}
uint8_t absent_state(void) { return 0u; }
void absent(void) {}
void absent_display_state(uint8_t) {}
void absent_server_name(uint32_t, uint32_t, uint8_t) {}
uint32_t absent_read(uint8_t*, const uint8_t*, uint32_t) { return 0u; }
void absent_scale(uint8_t*, uint32_t) {}
uint8_t absent_child_position(uint16_t, uint16_t, int16_t, int16_t, int16_t, uint8_t) { return 1u; }
const ADRMG_TerminalHooks kAbsentTerminal = {absent_step, absent_step,  absent_version_list,  absent_state,
                                             absent,      absent,       absent_display_state, absent_server_name,
                                             absent_read, absent_scale, absent_child_position};

void absent_location(uint8_t) {}
void absent_claim(const _NAME*, uint8_t, uint8_t) {}
uint8_t absent_post(uint8_t*) { return 255u; }
void absent_presence(uint8_t, uint8_t, uint16_t, uint8_t) {}
uint8_t absent_send(uint8_t) { return 0u; }
uint8_t absent_request(uint8_t, uint8_t) { return 0u; }
const ADRMG_HardwareHooks kAbsentHardware = {absent_location};
const ADRMG_ForeignEcuHooks kAbsentForeignEcu = {absent_location};
const ADRMG_ProcessDataHooks kAbsentProcessData = {absent_claim, absent, absent_post};
const ADRMG_FileServerHooks kAbsentFileServer = {absent_location};
const ADRMG_AuxHooks kAbsentAux = {absent_claim, absent_presence, absent};
const ADRMG_KwpHooks kAbsentKwp = {absent_state};
const ADRMG_TrackerHooks kAbsentTracker = {absent_location};
const ADRMG_DiagnosticHooks kAbsentDiagnostic = {absent_send, absent_request};

} // namespace

const ADRMG_TerminalHooks* ADRMG_Terminal = &kAbsentTerminal;
const ADRMG_HardwareHooks* ADRMG_Hardware = &kAbsentHardware;
const ADRMG_ForeignEcuHooks* ADRMG_ForeignEcu = &kAbsentForeignEcu;
const ADRMG_ProcessDataHooks* ADRMG_ProcessData = &kAbsentProcessData;
const ADRMG_FileServerHooks* ADRMG_FileServer = &kAbsentFileServer;
const ADRMG_AuxHooks* ADRMG_Aux = &kAbsentAux;
const ADRMG_KwpHooks* ADRMG_Kwp = &kAbsentKwp;
const ADRMG_TrackerHooks* ADRMG_Tracker = &kAbsentTracker;
const ADRMG_DiagnosticHooks* ADRMG_Diagnostic = &kAbsentDiagnostic;

void ADRMG_RegisterTerminalHooks(const ADRMG_TerminalHooks* hooks) {
  ADRMG_Terminal = hooks ? hooks : &kAbsentTerminal;
}
void ADRMG_RegisterHardwareHooks(const ADRMG_HardwareHooks* hooks) {
  ADRMG_Hardware = hooks ? hooks : &kAbsentHardware;
}
void ADRMG_RegisterForeignEcuHooks(const ADRMG_ForeignEcuHooks* hooks) {
  ADRMG_ForeignEcu = hooks ? hooks : &kAbsentForeignEcu;
}
void ADRMG_RegisterProcessDataHooks(const ADRMG_ProcessDataHooks* hooks) {
  ADRMG_ProcessData = hooks ? hooks : &kAbsentProcessData;
}
void ADRMG_RegisterFileServerHooks(const ADRMG_FileServerHooks* hooks) {
  ADRMG_FileServer = hooks ? hooks : &kAbsentFileServer;
}
void ADRMG_RegisterAuxHooks(const ADRMG_AuxHooks* hooks) { ADRMG_Aux = hooks ? hooks : &kAbsentAux; }
void ADRMG_RegisterKwpHooks(const ADRMG_KwpHooks* hooks) { ADRMG_Kwp = hooks ? hooks : &kAbsentKwp; }
void ADRMG_RegisterTrackerHooks(const ADRMG_TrackerHooks* hooks) { ADRMG_Tracker = hooks ? hooks : &kAbsentTracker; }
void ADRMG_RegisterDiagnosticHooks(const ADRMG_DiagnosticHooks* hooks) {
  ADRMG_Diagnostic = hooks ? hooks : &kAbsentDiagnostic;
}
