// The tank gauge library's terminal commands, on the application's side:
// each cache command goes to the application's terminal services
// (CL_VtServices.h), for terminal 0 only and only while the application is
// connected to a ready terminal. A command counts as accepted only when the
// services took it (result 1 .. 252): a refused command (0), a communication
// that is off (253) or throttled (254) leaves the cache entry pending.
// Guard: none of its own; the services guard the terminal client.
#include "CL_Display.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "QMRIII_I_VT.h"

namespace {

constexpr uint8_t kDataMaskType = 1u; // mask type of a data mask in the change-soft-key-mask command

bool terminal_takes_commands(uint8_t t) {
  return t == 0u && PROC_GetGlobalState() >= GLOBAL_STATE_TERMINAL_CONNECTED &&
         DISP_GetDisplayState() >= DISP_STATE_READY;
}

uint8_t accepted(uint8_t result) { return result != VT_RESULT_REFUSED && result < VT_RESULT_COMM_OFF ? 1u : 0u; }

} // namespace

uint8_t QMRIII_UI_HideShowObject(uint8_t t, uint16_t object, uint8_t state) {
  return terminal_takes_commands(t) ? accepted(VT_HideShowObject(object, state)) : 0u;
}

uint8_t QMRIII_UI_ChangeNumericValue(uint8_t t, uint16_t object, uint32_t value) {
  return terminal_takes_commands(t) ? accepted(VT_ChangeNumericValue(object, value)) : 0u;
}

uint8_t QMRIII_UI_ChangeAttribute(uint8_t t, uint16_t object, uint8_t aid, uint32_t value) {
  return terminal_takes_commands(t) ? accepted(VT_ChangeAttribute(object, aid, value)) : 0u;
}

uint8_t QMRIII_UI_ChangeStringValue(uint8_t t, uint16_t object, const char* text, uint8_t length) {
  return terminal_takes_commands(t) ? accepted(VT_ChangeStringValue(object, text, length)) : 0u;
}

uint8_t QMRIII_UI_ChangeListItem(uint8_t t, uint16_t list, uint8_t index, uint16_t object) {
  return terminal_takes_commands(t) ? accepted(VT_ChangeListItem(list, index, object)) : 0u;
}

uint8_t QMRIII_UI_ChangeSoftkeyMask(uint8_t t, uint16_t data_mask, uint16_t softkey_mask) {
  if (!terminal_takes_commands(t) || !accepted(VT_ChangeSoftkeyMask(kDataMaskType, data_mask, softkey_mask))) return 0;
  DISP_SetSoftkeyMask(softkey_mask);
  return 1;
}

uint8_t QMRIII_UI_ChangeActiveMask(uint8_t t, uint16_t mask) {
  if (!terminal_takes_commands(t) || !accepted(VT_ChangeActiveMask(0xFFFFu, mask))) return 0;
  DISP_SetDisplayMask(mask);
  return 1;
}

uint8_t QMRIII_UI_ControlAudio(uint8_t t, uint8_t repetitions, uint16_t frequency_hz, uint16_t on_ms, uint16_t off_ms) {
  return terminal_takes_commands(t) ? accepted(VT_ControlAudio(repetitions, frequency_hz, on_ms, off_ms)) : 0u;
}

uint8_t QMRIII_UI_ChangeChildLocation(uint8_t t, uint16_t object, uint16_t parent, uint8_t x, uint8_t y) {
  return terminal_takes_commands(t) ? accepted(VT_ChangeChildLocation(object, parent, x, y, 0)) : 0u;
}
