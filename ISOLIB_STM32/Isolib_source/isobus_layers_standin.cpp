// Stand-ins of the stack's later layers (the tractor object, the layers'
// time cycle, the auxiliary inputs and functions of the terminal client):
// their cycles do nothing and no tractor object is created.
// Weak, so that each layer's own definitions replace them. Owns no kernel
// object.
#include "isobus.h"
#include "tp.h"
#include "vt_client.h"

__attribute__((weak)) void isobusi_layers_timeCycle(ECU*, int32_t) {}
__attribute__((weak)) struct Tractor_ecu_struct* tractor_ecu__Tractor_ecu_constructor(ISOBUS*) { return nullptr; }
__attribute__((weak)) void tractor_ecu__Tractor_ecu_destructor(struct Tractor_ecu_struct** t) {
  if (t) *t = nullptr;
}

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
