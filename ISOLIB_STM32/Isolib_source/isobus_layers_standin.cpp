// Stand-ins of the stack's later layers (tractor messages, identification
// and diagnostics, terminal, file-server and task-controller clients):
// frames handed to them are dropped, their cycles do nothing, no tractor
// object is created and the terminal client hears of no finished
// transfer. Weak, so that each layer's own definitions replace them. Owns
// no kernel object.
#include "isobus.h"
#include "tp.h"

__attribute__((weak)) void isobusi_decode_layer(ECU*, uint8_t, const ISOBUS_PDU*) {}
__attribute__((weak)) void isobusi_layers_timeCycle(ECU*, int32_t) {}
__attribute__((weak)) struct Tractor_ecu_struct* tractor_ecu__Tractor_ecu_constructor(ISOBUS*) { return nullptr; }
__attribute__((weak)) void tractor_ecu__Tractor_ecu_destructor(struct Tractor_ecu_struct** t) {
  if (t) *t = nullptr;
}
__attribute__((weak)) void vt_client_manager_tp_transferred(struct VT_client_manager_struct*, TP*) {}
