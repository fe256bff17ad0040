// Application hooks of the I/O module. The module is a working-set member
// that lends its pins to the sprayer computer: the hardware layer's
// working-set exchange installs the master's function table and drives the
// outputs from the master's frames, so this application only sets the
// runtime's periods, switches the supply outputs (VE, then VL) on while
// the master is present and off through the safe state when it is lost,
// re-initialises the PWM of the ultrasonic synchronisation line once after
// start, writes its version text into the terminal, and answers every
// other hook neutrally (blocks released).
// Contexts: the initialisation, the cyclic hook and the message hooks run
// in the PROCESS task, the display notification in the display task, the
// hardware hooks in the hardware task. PowerOn is a single byte written by
// the cyclic hook and cleared by the safe-state paths (new configuration,
// display notification 0) so the next one-second check switches the
// supplies on again; SENSOR_invert_pwm is written by the initialisation and
// the cyclic hook only. No kernel objects of its own.
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Partners.h"
#include "CL_AppIdentity.h"
#include "CL_AuxControl.h"
#include "CL_Bridge.h"
#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_ForeignEcu.h"
#include "CL_Hard.h"
#include "CL_Isb.h"
#include "CL_Memory.h"
#include "CL_MsgPool.h"
#include "CL_PoolScaling.h"
#include "CL_PoolUpload.h"
#include "CL_Process.h"
#include "CL_VtServices.h"
#include "IO_Application.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "connector.h"
#include "pwm.h"

uint8_t PowerOn;
uint8_t SENSOR_invert_pwm;
uint16_t HW_TimeStep_50ms;

namespace {

uint8_t drop(uint8_t* block) {
  if (block) k_mem_fb_release_s(&MSG_POOL, block);
  return 0;
}

#if IO_MODULE_INSTANCE == 1
constexpr const char* kVersionText = "SW:V01.04.06.11.2";
#else
constexpr const char* kVersionText = "SW:V01.04.06.11.4";
#endif
constexpr uint16_t kSupplyWaitMs = 15;

void supplies_on(void) {
  BRIDGE_Activate_VE();
  K_Task_Wait(kSupplyWaitMs);
  BRIDGE_Activate_VL();
  K_Task_Wait(kSupplyWaitMs);
}

} // namespace

// ---- start-up and cycle
uint8_t UI_InitializeApplication(uint16_t* period, uint16_t* max_period, uint16_t* hw_refresh, uint16_t* hw_safety) {
  uint8_t result = 0;
  if (period && max_period && hw_refresh && hw_safety) {
    *period = 100;
    *max_period = 10000;
    *hw_refresh = 50;
    *hw_safety = 500;
    result = 1;
  }
  (void)PROC_DefineControlFunction(0, 1, 0, 0, 0, 0, 0);
  SENSOR_invert_pwm = 1;
  return result;
}

// The ultrasonic synchronisation line: the first function 505 or 506 the
// master placed on a PWM pin of this module (port bit 12 set) has its PWM
// channel set up again.
void SSM_manage_synchro_function(uint8_t event) {
  if (event != SSM_EVENT_INVERT_PWM) return;
  Printf("\r\n US Sensor : invert PWM logic on pin2");
  if (!HW_pExtFunctions) return;
  for (uint16_t i = 0; i < HW_NumOfExtFunctions && i < FUNCTION_TABLE_MAX; ++i) {
    const FunctionConfig& f = HW_pExtFunctions[i];
    const uint16_t number = uint16_t(f.FctId & FUNCTION_NUMBER);
    if (number != SYNCHRO_US_LINE_1 && number != SYNCHRO_US_LINE_2) continue;
    const uint16_t port = f.PortDef1;
    if ((port >> PORT_LOCATION_SHIFT) != ECU_Instance || (port & PORT_TYPE) != PORT_TYPE_PWM_OUT ||
        !(port & PORT_PWM_INVERTED))
      continue;
    const uint8_t ch = uint8_t(port & PORT_OUTPUT_ID);
    if (ch < 1u || ch > HW_CHANNELS) return;
    const HW_ChannelAccess& r = HW_OutputChannelTable[ch];
    (void)init_pwm_channel(convert_contact2portpin(r.Conn, r.Pin, e_connector_func_ls_pwm), 0, 0);
    return;
  }
}

uint8_t UI_ProcessCyclicOperations(uint16_t elapsed, uint16_t, uint16_t) {
  if (elapsed % 1000u != 0u) return 0;
  if (PROC_GetGlobalState() >= GLOBAL_STATE_TERMINAL_CONNECTED && DISP_GetDisplayState() >= 3u && SENSOR_invert_pwm) {
    SSM_manage_synchro_function(SSM_EVENT_INVERT_PWM);
    SENSOR_invert_pwm = 0;
  }
  if (VT_DISPLAY != 0u) return 0;
  const bool master = Master_Id < ADRMG_MAX_PARTNERS && ADRMG_IsPartnerConnected(Master_Id);
  if (master && PowerOn == 0u) {
    supplies_on();
    PowerOn = 1;
  } else if (!master && PowerOn == 1u) {
    UI_ExecuteApplicationSafeState(0x50);
    PowerOn = 0;
  }
  return 0;
}

// Every configurable function off, then supply VL and VE.
void UI_ExecuteApplicationSafeState(uint8_t) {
  HW_DeactivateConfigurableFunctions();
  BRIDGE_Deactivate_VL();
  BRIDGE_Deactivate_VE();
}

// A distance value of a sensor whose echo function is the module's own:
// the module has no application that uses it (values of the master's
// sensors go to the master as distance messages).
void UI_ProcessDistanceControlData(uint8_t, int32_t) {}

// Before a new configuration is applied: its identifier printed, the safe
// state; the supplies come back at the next one-second check.
void UI_ProcessNewConfigurationEvent(uint8_t, uint32_t identifier, uint8_t*) {
  Printf("\r\nConfig ID = %lu", (unsigned long)identifier);
  UI_ExecuteApplicationSafeState(0x50);
  PowerOn = 0;
}

uint8_t UI_ProcessDisplayNotificationEvent(uint8_t event) {
  switch (event) {
  case 0:
    if (HW_GetHardwareInitializationState() == 1u) {
      UI_ExecuteApplicationSafeState(0x50);
      PowerOn = 0;
      K_Task_Wait(5);
    }
    return 0;
  case 1:
    return 0;
  case 3:
    supplies_on();
    // The sprayer's pool has no text for the module's version: it goes to
    // the debug output, never to an object the terminal does not hold.
    Printf("\r\n%s", kVersionText);
    return 0;
  default:
    return 1;
  }
}

// ---- events and messages: printed or released
uint8_t UI_ProcessPartnerConnectionEvent(uint8_t partner, uint8_t connected, uint8_t address, uint8_t) {
  Printf(connected ? "\r\nConnect ->  partner = %u, SA = 0x%x, T = %lu "
                   : "\r\nUnconnect -> partner = %u, SA = 0x%x, T = %lu ",
         unsigned(partner), unsigned(address), (unsigned long)K_OS_Tick_Get_Ctr());
  return 0;
}
uint8_t UI_ProcessTerminalConnectionEvent(uint8_t connected) {
  Printf(connected ? "\r\nTerminal connected" : "\r\nTerminal disconnected");
  return 0;
}
uint8_t UI_ProcessWorkingSetStateEvent(uint8_t complete) {
  Printf(complete ? "\r\nWS Complete" : "\r\nWS Not Complete");
  return 0;
}
void UI_DefineObjectPoolScalingTables(uint16_t index, const char* name) {
  Printf("\r\nOP scaling: %s at %u", name ? name : "", unsigned(index));
}
void UI_SetOPVersion(char* version) { Printf("OP name: %s", version ? version : ""); }
uint8_t UI_ValidateAdditionalObjectPool(uint16_t, const char* name) {
  Printf("\r\n Validate pool %s %u", name ? name : "", 0u);
  return 0;
}
uint8_t UI_HandleStringValue(uint16_t, uint16_t handle, uint8_t) {
  if (handle) (void)MEM_ReleaseMemory(handle);
  return 0;
}
uint8_t UI_ProcessSoftkeyEvent(uint8_t* b) { return drop(b); }
uint8_t UI_ProcessButtonEvent(uint8_t* b) { return drop(b); }
uint8_t UI_ProcessAuxiliaryInputEvent(uint8_t* b) { return drop(b); }
// The I/O module has no auxiliary function.
uint8_t UI_CheckIfAuxiliaryFunctionIsActive(uint16_t, uint16_t) { return 0; }
uint8_t UI_ProcessAlarmAck(uint8_t, uint8_t* b) { return drop(b); }
uint8_t UI_ProcessProprietarySpecificMessage(uint8_t, uint8_t* b) { return drop(b); }
uint8_t UI_ProcessProprietaryAGlobalMessage(uint8_t, uint8_t* b) { return drop(b); }
uint8_t UI_ProcessProprietaryBGlobalMessage(uint8_t, uint8_t, uint8_t* b) { return drop(b); }
uint8_t UI_ProcessPointingEvent(uint8_t* b) { return drop(b); }
uint8_t UI_ProcessUserLayoutEvent(uint8_t* b) { return drop(b); }

// ---- neutral answers
void UI_ProcessConfigurationLoadedAndHardwareNotInitializedEvent(void) {}
void UI_ProcessConfigurationLoadedEvent(void) {}
uint8_t UI_GetUnprocessedGlobalMessage(uint8_t, uint8_t, uint16_t, uint8_t, uint8_t*) { return 0; }
void UI_DefineMasksAndAlarms(void) {}
void EECU_ApplicationRegisterDataFunction(void) {} // the module exchanges no data items with foreign ECUs
uint8_t UI_ProcessDisplayUpdateEvent(uint16_t, uint16_t, uint8_t) { return 0; }
uint8_t UI_ProcessBlockListMessage(const uint8_t*) { return 0; }
void UI_SetBlockListToggleUpdatingEvent(uint8_t, uint8_t, uint16_t, uint8_t) {}
uint8_t UI_PartnerRequestToChangeActiveMask(uint8_t, uint16_t, uint16_t) { return 1; }
uint8_t UI_ProcessPart78MessageReceived(uint8_t, uint32_t) { return 0; }
uint8_t UI_ProcessTransportProtocolEvent(uint8_t, uint8_t*) { return 0; }
uint8_t UI_ProcessInputSelection(uint16_t, uint8_t) { return 0; }
uint8_t UI_HandleNumericalValue(uint16_t, uint32_t, uint8_t) { return 1; }
uint8_t UI_ProcessEscapeEvent(uint16_t, uint8_t) { return 0; }
uint8_t UI_ProcessControlAudioTerminated(void) { return 0; }
uint8_t UI_ProcessAlarmEvent(uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }
uint8_t UI_UserEventIsTriggered(uint8_t) { return 0; }
uint8_t UI_RealTimerEventHandler(uint8_t) { return 0; }
void UI_ProcessCommunicationStateEvent(uint8_t) {}
void UI_ProcessISBEvent(uint8_t, eISB_State) {}
int16_t UI_SelectedObjectPool(uint16_t, uint32_t, uint16_t) { return -1; }

// ---- hooks of the hardware layer
uint8_t HW_ProcessUserAction(uint8_t*) { return 0; }
void HW_UpdateStateDuringProcessAction(uint8_t*) {}
void HW_FunctionConditionIsNotReached(uint8_t, uint16_t, uint16_t, uint8_t, uint8_t) {}
uint8_t HW_DeactivateConfigurableFunction(uint16_t) { return 1; }
// The module shows nothing on a terminal: a function's block stays empty
// (no group, no entries), so the display service is handed nothing.
void HW_UpdateUserDisplay(uint16_t, uint8_t, uint8_t*) {}
void HW_UpdateCyclicAction(void) {
  HW_TimeStep_50ms = uint16_t(HW_TimeStep_50ms + 1u >= 50000u ? 0u : HW_TimeStep_50ms + 1u);
}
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
