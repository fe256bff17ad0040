// The runtime's application hooks of the sprayer's start-up and session
// (declared in CL_Process.h and CL_ForeignEcu.h), each handed over to the
// room that owns the behaviour:
//   UI_InitializeApplication first registers the upper rooms' hook tables
//   with the rooms below them (<room>_RegisterHooks), then, with
//   UI_ProcessConfigurationLoaded*Event and
//   UI_UserEventIsTriggered (the task chain) -> application/APP_Startup.cpp;
//   the partner, terminal, working-set, alarm, new-configuration and
//   distance events, the safe state (with a lost address's notice) and
//   EECU_ApplicationRegisterDataFunction -> application/APP_Events.cpp;
//   UI_RealTimerEventHandler (timer 1, the regulating valve's pulse)
//   -> spraying/SPR_ValveDrive.cpp.
// UI_ProcessPart78MessageReceived and UI_GetUnprocessedGlobalMessage take
// nothing (the tractor messages are read from their containers). Each runs
// in the context the runtime calls it from (APP_Startup.h).
#include "APP_Startup.h"
#include "BOOM_Hooks.h"
#include "FEAT_Hooks.h"
#include "SPR_Hooks.h"
#include "UI_RoomHooks.h"
#include "CL_ForeignEcu.h"
#include "CL_Process.h"
#include "SPR_ValveDrive.h"

namespace {

// The upper rooms' tables registered with the rooms below them, before the
// start-up uses any of them.
void register_room_hooks(void) {
  SPR_RegisterHooks();
  FEAT_RegisterHooks();
  BOOM_RegisterHooks();
  UI_RegisterHooks();
  APP_RegisterHooks();
}

} // namespace

uint8_t UI_InitializeApplication(uint16_t* period, uint16_t* wrap, uint16_t* hw_refresh, uint16_t* hw_safety) {
  register_room_hooks();
  return APP_InitializeApplication(period, wrap, hw_refresh, hw_safety);
}
void UI_ProcessConfigurationLoadedAndHardwareNotInitializedEvent(void) { APP_ConfigurationLoadedBeforeHardware(); }
void UI_ProcessConfigurationLoadedEvent(void) { APP_ConfigurationLoaded(); }
uint8_t UI_UserEventIsTriggered(uint8_t event) { return APP_StartNextTask(event); }

uint8_t UI_RealTimerEventHandler(uint8_t) {
  SPR_ValvePulseTimerExpired();
  return 0;
}

uint8_t UI_ProcessPartnerConnectionEvent(uint8_t partner, uint8_t connected, uint8_t address, uint8_t bus) {
  return APP_PartnerConnection(partner, connected, address, bus);
}
uint8_t UI_ProcessTerminalConnectionEvent(uint8_t connected) { return APP_TerminalConnection(connected); }
uint8_t UI_ProcessWorkingSetStateEvent(uint8_t complete) { return APP_WorkingSetState(complete); }
uint8_t UI_ProcessAlarmEvent(uint8_t partner, uint8_t identifier, uint8_t state, uint8_t acknowledge) {
  return APP_AlarmEvent(partner, identifier, state, acknowledge);
}
void UI_ProcessNewConfigurationEvent(uint8_t source, uint32_t, uint8_t*) { APP_NewConfiguration(source); }
void UI_ProcessDistanceControlData(uint8_t channel, int32_t value) { APP_DistanceControlData(channel, value); }
void UI_ExecuteApplicationSafeState(uint8_t reason) {
  APP_SafeState();
  if (reason == PROC_SAFE_STATE_ADDRESS_LOST) APP_AddressLost();
  if (reason == PROC_SAFE_STATE_ADDRESS_CONTESTED) APP_AddressContested();
}
void EECU_ApplicationRegisterDataFunction(void) { APP_RegisterPartnerData(); }

uint8_t UI_ProcessPart78MessageReceived(uint8_t, uint32_t) { return 0; }
uint8_t UI_GetUnprocessedGlobalMessage(uint8_t, uint8_t, uint16_t, uint8_t, uint8_t*) { return 0; }
