// Weak least behaviour of the runtime services of UI_ProcessDeps.h until
// their modules exist: the parameter-file identification is accepted and
// not used.
// Runs in the calling task; no kernel objects.
#include "UI_ProcessDeps.h"

#define WEAK __attribute__((weak))

WEAK void BIP_SetBinaryDataIdentifications(uint16_t, uint32_t, const char*, uint8_t, const char*) {}
