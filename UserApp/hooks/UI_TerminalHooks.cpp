// The terminal-side hooks of the sprayer's image: the functions the runtime
// calls by name for what the operator does and sees (CL_Process.h,
// CL_Isb.h, CL_AuxControl.h, CL_Display.h, CL_PoolScaling.h,
// CL_PoolUpload.h). Each hands over, with its parameters and its answer, to
// the operator interface (UserApp/operator/), but an escaped input and the
// end of an audio signal, which ask nothing of it (answered 0 here):
//   soft keys, alarms, the shortcut button, pointing, user layout, input
//   selection, buttons                 -> UI_VTEvent.h (UI_VTEvent.cpp,
//                                         UI_VTEventButtons.cpp)
//   numeric and string entries         -> UI_VTChange.h (UI_VTChange.cpp,
//                                         UI_VTChangeString.cpp)
//   auxiliary inputs and functions     -> UI_AuxInputs.h
//   the periodic hook                  -> UI_ProcessCyclic.h
//   the display and the pool service   -> UI_Display.h, UI_ProcessKeyPad.h
//   the terminal services' notices     -> UI_BusNotices.h
// The runtime's tests link recording hooks in their place
// (tests/support/app_hooks/UI_Hooks_standin.cpp). Each runs in its caller's
// context (the process task, the display task, the pool service, the pool
// manager); no kernel objects of its own.
#include "UI_AuxInputs.h"
#include "UI_BusNotices.h"
#include "UI_Display.h"
#include "UI_ProcessCyclic.h"
#include "UI_ProcessKeyPad.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"

#include "CL_AuxControl.h"
#include "CL_Display.h"
#include "CL_Isb.h"
#include "CL_PoolScaling.h"
#include "CL_PoolUpload.h"
#include "CL_Process.h"
#include "CL_TerminalHooks.h"

// ---- the operator's events (process task)
uint8_t UI_ProcessSoftkeyEvent(uint8_t* block) { return UI_SoftkeyEvent(block); }
uint8_t UI_ProcessButtonEvent(uint8_t* block) { return UI_ButtonEvent(block); }
uint8_t UI_ProcessPointingEvent(uint8_t* block) { return UI_PointingEvent(block); }
uint8_t UI_ProcessUserLayoutEvent(uint8_t* block) { return UI_UserLayoutEvent(block); }
uint8_t UI_ProcessInputSelection(uint16_t object, uint8_t event) { return UI_InputSelection(object, event); }
uint8_t UI_ProcessEscapeEvent(uint16_t, uint8_t) { return 0; }
uint8_t UI_ProcessControlAudioTerminated(void) { return 0; }
uint8_t UI_ProcessAlarmAck(uint8_t alarm_index, uint8_t* block) { return UI_AlarmAck(alarm_index, block); }
void UI_ProcessISBEvent(uint8_t origin, eISB_State state) { UI_ShortcutButtonEvent(origin, state); }
uint8_t UI_HandleNumericalValue(uint16_t object, uint32_t value, uint8_t origin) {
  return UI_NumericalEntry(object, value, origin);
}
uint8_t UI_HandleStringValue(uint16_t object, uint16_t handle, uint8_t length) {
  return UI_StringEntry(object, handle, length);
}
uint8_t UI_ProcessAuxiliaryInputEvent(uint8_t* block) { return UI_AuxiliaryInputEvent(block); }
uint8_t UI_CheckIfAuxiliaryFunctionIsActive(uint16_t object, uint16_t index) {
  return UI_AuxiliaryFunctionOffered(object, index);
}
uint8_t UI_ProcessCyclicOperations(uint16_t elapsed_ms, uint16_t max_period, uint16_t period) {
  return UI_CyclicOperations(elapsed_ms, max_period, period);
}

// ---- the display and the pool service (display task, pool service)
void UI_DefineMasksAndAlarms(void) { UI_DefineWorkingSet(); }
void UI_DefineObjectPoolScalingTables(uint16_t index, const char* label) { UI_DefinePoolScaling(index, label); }
uint8_t UI_ProcessDisplayNotificationEvent(uint8_t state) { return UI_DisplayNotification(state); }
void UI_ProcessCommunicationStateEvent(uint8_t state) { UI_CommunicationState(state); }
void UI_ProcessTerminalNotice(uint8_t notice) { UI_TerminalNotice(notice); }
uint8_t UI_PartnerRequestToChangeActiveMask(uint8_t partner, uint16_t, uint16_t mask) {
  return UI_PartnerMayChangeActiveMask(partner, mask);
}
uint8_t UI_ValidateAdditionalObjectPool(uint16_t index, const char* label) {
  return UI_ValidatePoolLabel(index, label);
}
// The pool service's choice of data-mask size is kept.
int16_t UI_SelectedObjectPool(uint16_t, uint32_t, uint16_t) { return -1; }
void UI_SetOPVersion(char* label) { ChangeObjectPoolName(label); }
uint8_t UI_ProcessDisplayUpdateEvent(uint16_t mask, uint16_t softkey_mask, uint8_t first) {
  return UI_DisplayUpdate(mask, softkey_mask, first);
}
uint8_t UI_ProcessBlockListMessage(const uint8_t* block) { return UI_HandleBlockListMessage(block); }
void UI_SetBlockListToggleUpdatingEvent(uint8_t group, uint8_t index, uint16_t object, uint8_t state) {
  KeyPad_drive_KeyLED(group, index, object, state);
}
