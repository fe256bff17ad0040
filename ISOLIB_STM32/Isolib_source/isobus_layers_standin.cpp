// Stand-ins of the stack's later layers (transport protocols, tractor
// messages, identification and diagnostics, terminal, file-server and
// task-controller clients): frames handed to them are dropped, their
// cycles do nothing, no transfer or tractor object is created. Weak, so
// that each layer's own definitions replace them. Owns no kernel object.
#include "isobus.h"

__attribute__((weak)) void isobusi_decode_layer(ECU*, uint8_t, const ISOBUS_PDU*) {}
__attribute__((weak)) void isobusi_layers_timeCycle(ECU*, int32_t) {}
__attribute__((weak)) struct TP_struct* tp_create_tx(ECUi*, uint8_t, uint32_t, nlx_ECU_Bus*, uint32_t, uint8_t*, cbool,
                                                     struct DataModifier_struct*) {
  return nullptr;
}
__attribute__((weak)) struct Tractor_ecu_struct* tractor_ecu__Tractor_ecu_constructor(ISOBUS*) { return nullptr; }
__attribute__((weak)) void tractor_ecu__Tractor_ecu_destructor(struct Tractor_ecu_struct** t) {
  if (t) *t = nullptr;
}
