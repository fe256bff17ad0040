// Application hooks of the I/O module: the initialisation sets the
// module's periods (100 ms cycle, 10 s super-cycle, 50 ms input refresh,
// 500 ms hardware safety period), declares its one control function
// (functionality 0, generation 1) and installs no local function table
// (the master's configuration file brings it). The other hooks are
// least-behaviour stand-ins: hooks that receive a block release it, none
// asks for a display refresh. The hardware layer's hooks are the module's
// own: it applies no function action itself (its outputs follow the
// master's frames) and counts 50 ms steps. Owns no kernel object.
#include "CL_Debug.h"
#include "CL_Hard.h"
#include "CL_MsgPool.h"
#include "CL_PoolScaling.h"
#include "CL_PoolUpload.h"
#include "CL_Process.h"
#include "cmx_mem.h"

namespace {
uint8_t drop(uint8_t* block) {
  if (block) k_mem_fb_release_s(&MSG_POOL, block);
  return 0;
}
} // namespace

uint8_t UI_InitializeApplication(uint16_t* period, uint16_t* max_period, uint16_t* hw_refresh, uint16_t* hw_safety) {
  if (!period || !max_period || !hw_refresh || !hw_safety) return 0;
  *period = 100;
  *max_period = 10000;
  *hw_refresh = 50;
  *hw_safety = 500;
  (void)PROC_DefineControlFunction(0, 1, 0, 0, 0, 0, 0);
  return 1;
}
void UI_ProcessConfigurationLoadedAndHardwareNotInitializedEvent(void) {}
void UI_ProcessConfigurationLoadedEvent(void) {}
uint8_t UI_ProcessCyclicOperations(uint16_t, uint16_t, uint16_t) { return 0; }
uint8_t UI_GetUnprocessedGlobalMessage(uint8_t, uint8_t, uint16_t, uint8_t, uint8_t*) { return 0; }
uint8_t UI_ProcessProprietarySpecificMessage(uint8_t, uint8_t* b) { return drop(b); }
uint8_t UI_ProcessProprietaryAGlobalMessage(uint8_t, uint8_t* b) { return drop(b); }
uint8_t UI_ProcessProprietaryBGlobalMessage(uint8_t, uint8_t, uint8_t* b) { return drop(b); }
uint8_t UI_ProcessPartnerConnectionEvent(uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }
uint8_t UI_ProcessTerminalConnectionEvent(uint8_t) { return 0; }
uint8_t UI_ProcessDisplayNotificationEvent(uint8_t) { return 1; }
void UI_DefineMasksAndAlarms(void) {}
uint8_t UI_ProcessDisplayUpdateEvent(uint16_t, uint16_t, uint8_t) { return 1; }
uint8_t UI_ProcessBlockListMessage(const uint8_t*) { return 0; }
void UI_SetBlockListToggleUpdatingEvent(uint8_t, uint8_t, uint16_t, uint8_t) {}
uint8_t UI_PartnerRequestToChangeActiveMask(uint8_t, uint16_t, uint16_t) { return 0; }
uint8_t UI_ProcessWorkingSetStateEvent(uint8_t) { return 0; }
uint8_t UI_ProcessPart78MessageReceived(uint8_t, uint32_t) { return 0; }
uint8_t UI_ProcessTransportProtocolEvent(uint8_t, uint8_t*) { return 0; }
uint8_t UI_ProcessSoftkeyEvent(uint8_t* b) { return drop(b); }
uint8_t UI_ProcessAlarmAck(uint8_t, uint8_t* b) { return drop(b); }
uint8_t UI_ProcessAuxiliaryInputEvent(uint8_t* b) { return drop(b); }
uint8_t UI_ProcessButtonEvent(uint8_t* b) { return drop(b); }
uint8_t UI_ProcessPointingEvent(uint8_t* b) { return drop(b); }
uint8_t UI_ProcessInputSelection(uint16_t, uint8_t) { return 0; }
uint8_t UI_HandleNumericalValue(uint16_t, uint32_t, uint8_t) { return 0; }
uint8_t UI_HandleStringValue(uint16_t, uint16_t, uint8_t) { return 0; }
uint8_t UI_ProcessEscapeEvent(uint16_t, uint8_t) { return 0; }
uint8_t UI_ProcessControlAudioTerminated(void) { return 0; }
uint8_t UI_ProcessUserLayoutEvent(uint8_t* b) { return drop(b); }
uint8_t UI_ProcessAlarmEvent(uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }
uint8_t UI_UserEventIsTriggered(uint8_t) { return 0; }
uint8_t UI_RealTimerEventHandler(uint8_t) { return 0; }
void UI_ExecuteApplicationSafeState(uint8_t) {}
// Before a new configuration is applied: its identifier printed, the safe state.
void UI_ProcessNewConfigurationEvent(uint8_t, uint32_t identifier, uint8_t*) {
  Printf("\r\nConfig ID = %lu", (unsigned long)identifier);
  UI_ExecuteApplicationSafeState(0x50);
}
void UI_ProcessCommunicationStateEvent(uint8_t) {}
uint8_t UI_ValidateAdditionalObjectPool(uint16_t, const char*) { return 0; }
int16_t UI_SelectedObjectPool(uint16_t, uint32_t, uint16_t) { return -1; }
void UI_SetOPVersion(char*) {}
void UI_DefineObjectPoolScalingTables(uint16_t index, const char* name) {
  Printf("\r\nOP scaling: %s at %u", name ? name : "", unsigned(index));
}

// ---- hooks of the hardware layer
uint16_t HW_TimeStep_50ms;
uint8_t HW_ProcessUserAction(uint8_t*) { return 0; }
void HW_UpdateStateDuringProcessAction(uint8_t*) {}
void HW_FunctionConditionIsNotReached(uint8_t, uint16_t, uint16_t, uint8_t, uint8_t) {}
uint8_t HW_DeactivateConfigurableFunction(uint16_t) { return 1; }
void HW_UpdateCyclicAction(void) { HW_TimeStep_50ms = uint16_t(HW_TimeStep_50ms + 1u >= 50000u ? 0u : HW_TimeStep_50ms + 1u); }
void UI_UpdateOutputsEventIsTriggered(void) {}

// ---- file hooks of the diagnostic link: the I/O module serves no file of
// its own, so every application file request is refused.
#include "CL_KWPLink.h"
uint8_t UI_ApplicationProcessKWPOpenFile(uint8_t, uint8_t*, uint8_t*) { return 0; }
uint8_t UI_ApplicationProcessKWPGetFileLength(uint8_t, uint8_t*, uint32_t*) { return 0; }
uint8_t UI_ApplicationProcessKWPReadFile(uint8_t, uint32_t, uint8_t*, uint32_t) { return 0; }
uint8_t UI_ApplicationProcessKWPWriteFile(uint8_t, uint32_t, uint8_t*, uint32_t) { return 0; }
uint8_t UI_ApplicationProcessKWPCloseFile(uint8_t) { return 0; }
void UI_ApplicationProcessKWPAbandonFile(uint8_t) {}
uint8_t UI_ApplicationProcessKWPDeleteFile(uint8_t, uint8_t*) { return 0; }
uint8_t UI_ApplicationProcessExecute(uint8_t, uint8_t*, uint8_t, uint8_t*) { return 0; }
