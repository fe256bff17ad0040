// The sprayer application's answers to the runtime's session events
// (APP_Startup.h): a partner's connection and loss (the PTool, the
// joystick, the weather station, the single-nozzle bridge's address claim,
// the lost-member alarms, the tank gauge library), the terminal's
// connection and loss (a restart when the active terminal stops, unless
// the sprayer is a working-set member), the working set's state, an
// alarm's event, a new configuration's source in the log, the distance
// sensors' data, the application's safe state (and the notice of a lost
// ISOBUS address) and its foreign-ECU data items. Context: the process
// task, except APP_NewConfiguration (the diagnostic task; it seals the
// access codes the applied configuration left in force),
// APP_DistanceControlData (the distance service),
// APP_SafeState (the task asking for the safe state) and
// APP_RegisterPartnerData (the display task). Every value written here is
// a byte or word written whole. APP_RegisterHooks gives the operator
// interface its table of the application (the start-up hook, once).
#include "APP_Startup.h"
#include "UI_RoomHooks.h"
#include "UI_LostMembers.h"
#include "UI_Process.h"
#include "UI_ProcessCyclic.h"

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_AppIdentity.h"
#include "CL_Bridge.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_ForeignEcu.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include "SPR_Counters.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_Rinsing.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_Tank.h"
#include "SPR_Units.h"
#include "SecurityFunction.h"
#include "SprayingCondition_analog.h"
#include "TDX_Task.h"
#include "UI_ProcessKeyPad.h"
#include "Units.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_Functions.h"
#include "UI_VTChange.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "time_base.h"
#include "UI_None.h"

int32_t leftUS_value, rightUS_value;
uint8_t UnitIndex;
uint32_t _3rdParty_Actuator_request;

namespace {
// The foreign-ECU data identifiers of a third party's actuator request and state.
constexpr uint16_t kActuatorRequestData = 1590, kActuatorStateData = 1591;
} // namespace

uint8_t APP_PartnerConnection(uint8_t partner, uint8_t connected, uint8_t address, uint8_t bus) {
  if (connected)
    Printf("\r\nConnect ->  partner = %u, SA = 0x%x, T = %lu ", partner, address, (unsigned long)time_ms());
  else
    Printf("\r\nUnconnect -> partner = %u, SA = 0x%x, T = %lu ", partner, address, (unsigned long)time_ms());
  if (connected && (partner == PNVBridge_PartnerId || partner == PNVMember_PartnerId)) ADRMG_RequestAddressClaim();
  if (partner == PTool_PartnerId) PTool_State = connected;
  if (partner == Joystick_NLX_PartnerId) {
    Joystick_NLX_State = connected;
    if (connected) Printf("\r\nConnect Joystick -> partner = %u, SA = 0x%x", partner, address);
  }
  if (partner == WStation_PartnerId) TDX_WS_Connection_Event(partner, connected);
  LostMembers_PartnerEvent(partner, connected);
  QMRIII_I_Event_ProcessPartnerConnectionEvent(partner, connected, address, bus);
  return 0;
}

uint8_t APP_TerminalConnection(uint8_t connected) {
  if (connected) {
    Printf("\r\nTerminal connected");
    UnitIndex = ISO_Application.VT.Properties.language_unit_index;
  } else {
    Printf("\r\nTerminal disconnected");
    if (ISO_Application.WS_Position != WS_POSITION_MEMBER) {
      // Before the planned restart: what was counted stored, and why
      // spraying stops kept for the terminal that comes next.
      {
        ResourceGuard lock(SPR_RESOURCE);
        SPR_SaveCountersNow();
        if (controlling_bool) (void)DIAG_SaveByte(&diag.Spraying_stop_cause, SPRAYING_STOPPED_TERMINAL_LOST);
      }
      BRIDGE_RestartECU(100, "Active Terminal STOPPED");
    }
  }
  return 0;
}

uint8_t APP_WorkingSetState(uint8_t complete) {
  Printf(complete ? "WS Complete\r\n" : "WS Not Complete\r\n");
  return 0;
}

uint8_t APP_AlarmEvent(uint8_t partner, uint8_t identifier, uint8_t state, uint8_t acknowledge) {
  Printf("Alarm event:, Partner = %u, ID = %u, Req = %u, Ack = %u\r\n", partner, identifier, state, acknowledge);
  return 0;
}

void APP_NewConfiguration(uint8_t source) {
  // By DIAG_ConfigSource: a stored configuration, the writing sources of
  // the binary parameter files, the settings written back from the factory page.
  static const char* const kSources[] = {"Stored configuration", "Extern SW",        "File Server",
                                         "KWP Source",           "Download Manager", "Factory settings page"};
  LOG_AppendText("Apply new config from %s",
                 source < sizeof kSources / sizeof kSources[0] ? kSources[source] : "Unknown source");
  UI_SealAccessCodes();
}

void APP_DistanceControlData(uint8_t channel, int32_t value) {
  if (channel == 0)
    leftUS_value = value;
  else if (channel == 1)
    rightUS_value = value;
}

// The safe state (the address lost, the terminal lost, a missing message
// block, a download or restart): every output off, spraying stopped, and
// every sequence that moves the boom ended, so that none goes on when the
// terminal is back; each waits for the operator's own key.
void APP_SafeState(void) {
  SecurityFunction_stop_boom_work(1);
  force_Spraying_On_event = 0;
  if (SPR_Slot != UI_NONE) K_Event_Signal(0, SPR_Slot, SPR_FORCED_SPRAYING_STOP_EVENT);
  kalibrierung_dfm1_bool = 0;
  kalibrierung_dfm1_bool_old = UI_NONE;
  filter_cleaning_state = filling_state = BoomRinsing_session = 0;
  System_Alarm = System_Alarm_to_ack = UI_NONE;
  MLSRefreshReceived = TwinIsAlive = 0;
  HW_DeactivateConfigurableFunctions();
  BRIDGE_Deactivate_VL();
  BRIDGE_Deactivate_VE();
}

namespace {
const UI_ApplicationHooks kOperatorRows = {
    APP_SafeState, // safe_state
};
} // namespace

void APP_RegisterHooks(void) { UI_RegisterApplicationHooks(&kOperatorRows); }

void APP_AddressLost(void) {
  LOG_AppendText("ISOBUS address 0x%02X taken by another node: spraying stopped",
                 unsigned(ISO_Application.SA_PreviousValue));
  (void)ALARM_SetAlarmRequestState(UI_ALARM_ADDRESS_LOST, 1);
}

void APP_AddressContested(void) {
  LOG_AppendText("ISOBUS address 0x%02X claimed again and again by another node: spraying stopped",
                 unsigned(ISO_Application.SA_Value));
  (void)ALARM_SetAlarmRequestState(ALARM_ADDRESS_CONTESTED, 1);
}

void APP_RegisterPartnerData(void) {
  EECU_RegisterDataFunctionWithInitialData(kActuatorRequestData, 0, EECU_UNSIGNED_32_BITS_DATA_FORMAT, EECU_SET_DATA, 0,
                                           &_3rdParty_Actuator_request, 1, UI_NONE, SPR_Slot, 8);
  EECU_RegisterDataFunctionWithInitialData(kActuatorStateData, 0, EECU_UNSIGNED_32_BITS_DATA_FORMAT,
                                           EECU_READING_ACCESS, 0, &_3rdParty_Actuator_state, 1, UI_NONE, UI_NONE,
                                           UI_NONE);
}
