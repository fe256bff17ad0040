// Weak least behaviour of the runtime services of UI_ProcessDeps.h until
// their modules exist: a section registration is noted in
// UI_SectionRegistrations (the diagnostic service keeps the table); a
// variable is loaded from and saved to its FRAM copy at once through the
// PROM service's synchronous access (the copy in the serial flash is not
// reached); there is no history log (define answers 0, appends write
// nothing) and no tractor-message tracking (-1); the identifications and
// data items are accepted and not used. Runs in the calling task; no
// kernel objects.
#include <stddef.h>
#include <string.h>

#include "CL_Prom.h"
#include "UI_Diag.h"
#include "UI_ProcessDeps.h"
#include "UI_ProcessDeps_standin.h"

#define WEAK __attribute__((weak))

UI_SectionRegistration UI_SectionRegistrations[UI_SECTION_REGISTRATIONS];
uint8_t UI_SectionRegistrationCount;

namespace {
// The stored address of a variable of diag (FRAM only), 0 otherwise.
uint32_t fram_copy(const void* v, uint16_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(v);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&diag);
  if (!p || p < base || p + length > base + sizeof diag) return 0;
  const uint32_t nv = UI_DiagNvAddress(uint32_t(p - base));
  return (nv & 0xFF000000u) == 0xFF000000u ? nv : 0;
}
} // namespace

WEAK int8_t DIAG_SetReferenceToSection(uint8_t id, void* work, uint32_t nv, uint16_t length, uint16_t reserved,
                                       uint8_t internal) {
  if (UI_SectionRegistrationCount < UI_SECTION_REGISTRATIONS)
    UI_SectionRegistrations[UI_SectionRegistrationCount++] = {id, work, nv, length, reserved, internal};
  return 0;
}
WEAK int8_t DIAG_LoadVariable(void* v, uint16_t length) {
  const uint32_t nv = fram_copy(v, length);
  return nv && PROM_ReadNVData(nv, length, static_cast<uint8_t*>(v)) >= 0 ? 1 : 0;
}
WEAK int8_t DIAG_SaveVariable(const void* v, uint16_t length) {
  const uint32_t nv = fram_copy(v, length);
  return nv && PROM_WriteNVData(nv, length, static_cast<const uint8_t*>(v)) >= 0 ? 1 : 0;
}
WEAK int8_t DIAG_SaveByte(uint8_t* v, uint8_t value) {
  if (!v) return 0;
  *v = value;
  return DIAG_SaveVariable(v, 1);
}
WEAK uint8_t LOG_DefineMethod(uint32_t, uint8_t, uint16_t, uint8_t, uint8_t, uint8_t) { return 0; }
WEAK int32_t LOG_AppendText(const char*, ...) { return 0; }
WEAK void LOG_SetFilename(const char*) {}
WEAK int8_t PART78_DefinePGN(uint32_t, uint8_t, uint16_t, uint8_t) { return -1; }
WEAK void BIP_SetBinaryDataIdentifications(uint16_t, uint32_t, const char*, uint8_t, const char*) {}
WEAK uint8_t EECU_RegisterDataFunctionWithInitialData(uint16_t, uint8_t, uint8_t, uint8_t, uint16_t, void*, uint8_t,
                                                      uint8_t, uint8_t, uint16_t) {
  return 1;
}
