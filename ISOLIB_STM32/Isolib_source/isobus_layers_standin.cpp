// Stand-ins of the terminal client's auxiliary inputs and functions: AUX
// messages dropped, no preferred assignment.
// Weak, so that each layer's own definitions replace them. Owns no kernel
// object.
#include "isobus.h"
#include "tp.h"
#include "vt_client.h"

// Auxiliary control of the terminal client.
__attribute__((weak)) void ecuvt_ecu_bus_created(ISOBUS_Listener*, nlx_ECU_Bus*, ECU*) {}
__attribute__((weak)) void ecuvt_ecu_bus_auxInput_lost(ISOBUS_Listener*, nlx_ECU_Bus*, ECU*) {}
__attribute__((weak)) void ecuvt_decodeAux1_input_status_i(VT_client_manager*, const ISOBUS_PDU*) {}
__attribute__((weak)) void ecuvt_decodeAux2_input_status_i(VT_client_manager*, const ISOBUS_PDU*) {}
__attribute__((weak)) void ecuvt_decodeAux2_input_maintenance(VT_client_manager*, const ISOBUS_PDU*) {}
__attribute__((weak)) void ecuvt_decodeAux1_assignment(VT_client*, const ISOBUS_PDU*) {}
__attribute__((weak)) void ecuvt_decodeAux2_assignment(VT_client*, const ISOBUS_PDU*) {}
__attribute__((weak)) void ecuvt_decodeAux2_input_status_enable(VT_client*, const ISOBUS_PDU*) {}
__attribute__((weak)) void ecuvt_sendAuxPreferredAssignment(VT_client_manager*) {}
