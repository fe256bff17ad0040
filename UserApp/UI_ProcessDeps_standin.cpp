// Weak least behaviour of the runtime services of UI_ProcessDeps.h until
// their modules exist: the parameter-file
// identification and the partner data items are accepted and not used.
// Runs in the calling task; no kernel objects.
#include "UI_ProcessDeps.h"

#define WEAK __attribute__((weak))

WEAK void BIP_SetBinaryDataIdentifications(uint16_t, uint32_t, const char*, uint8_t, const char*) {}
WEAK uint8_t EECU_RegisterDataFunctionWithInitialData(uint16_t, uint8_t, uint8_t, uint8_t, uint16_t, void*, uint8_t,
                                                      uint8_t, uint8_t, uint16_t) {
  return 1;
}
