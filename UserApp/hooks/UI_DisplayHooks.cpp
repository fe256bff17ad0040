// The display hooks of the sprayer's image: the runtime's display task and
// pool service call them by name; each hands over to the display modules
// (UI_Display.h). The runtime's tests link recording hooks in their place
// (UI_Hooks_standin.cpp). Runs in the display task and the pool service's
// context; no kernel objects of its own.
#include "UI_Display.h"
#include "UI_ProcessKeyPad.h"

#include "CL_Display.h"
#include "CL_PoolScaling.h"
#include "CL_PoolUpload.h"
#include "CL_Process.h"

void UI_DefineMasksAndAlarms(void) { UI_DefineWorkingSet(); }
void UI_DefineObjectPoolScalingTables(uint16_t index, const char* label) { UI_DefinePoolScaling(index, label); }
uint8_t UI_ProcessDisplayNotificationEvent(uint8_t state) { return UI_DisplayNotification(state); }
void UI_ProcessCommunicationStateEvent(uint8_t state) { UI_CommunicationState(state); }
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
