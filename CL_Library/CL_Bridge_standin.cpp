// Stand-ins of the bridge task's neighbours whose modules come later: the
// ISOBUS stack and address manager (partner list, working-mode flags),
// terminal services, alarms, diagnostics, the transport-protocol manager,
// tracker statistics, distance
// values, supply lines, slave versions, board type and temperature, and the
// application's working-mode hook. Each does the least: answers "none" or
// "not present", records calls where a test reads them
// (CL_Bridge_standin.h). No kernel objects, no registers.
#include <string.h>

#include "CL_Bridge.h"
#include "CL_BridgeDeps.h"
#include "CL_Bridge_standin.h"
#include "CL_Service.h"

BridgeStandinLog BridgeStandin_Log;
BridgeStandinPartner BridgeStandin_Partners[BRIDGE_STANDIN_PARTNERS];
uint8_t BridgeStandin_TpmgAccepts;
BridgeStandinSlave BridgeStandin_Slave;

uint8_t WORKING_SET;
uint8_t MASTER_ECU = 1;
uint8_t SELF_CONFIG;
uint8_t VT_DISPLAY = 1;
uint8_t ECU_VTCompliance = 255;
uint8_t BUS_MODE;
struct _Alarms_Data {
  uint8_t unused;
};
_Alarms_Data ALARM_Parameters;

void BridgeStandin_Clear(void) {
  memset(&BridgeStandin_Log, 0, sizeof BridgeStandin_Log);
  for (BridgeStandinPartner& p : BridgeStandin_Partners) p = {254, 0, PARTNER_NOT_USED};
  BridgeStandin_TpmgAccepts = 0;
  BridgeStandin_Slave = {};
}

[[maybe_unused]] static const bool s_initial_state = (BridgeStandin_Clear(), true);

// ---- terminal services
uint8_t VT_EvaluateCommunicationState(void) { return 0; }
void VT_ChangeChildLocation(uint16_t, uint16_t, uint8_t, uint8_t) {}
void VT_ChangeSize(uint16_t, uint16_t, uint16_t) {}
void VT_ChangeEndPoint(uint16_t, uint16_t, uint16_t, uint8_t) {}
void OP_DefaultPoolResizingCommand(uint16_t* scale, uint16_t* x, uint16_t* y) { *scale = 0, *x = 0, *y = 0; }

// ---- address manager
void ADRMG_SetWorkingMode(uint8_t working_set, uint8_t master, uint8_t self_config, uint8_t vt_display,
                          uint8_t vt_compliance, uint8_t bus_mode) {
  WORKING_SET = working_set;
  MASTER_ECU = master;
  SELF_CONFIG = self_config;
  VT_DISPLAY = vt_display;
  ECU_VTCompliance = vt_compliance;
  BUS_MODE = bus_mode;
}
void ADRMG_InitialisePartnerList(void) { BridgeStandin_Log.partners_declared = 0; }
uint8_t ADRMG_SetPartner(uint32_t name_low, uint32_t name_high, uint32_t mask_low, uint32_t mask_high, uint8_t type,
                         uint8_t, uint8_t, uint16_t, uint16_t) {
  BridgeStandinLog& l = BridgeStandin_Log;
  if (l.partners_declared < BRIDGE_STANDIN_PARTNERS)
    l.declared[l.partners_declared] = {name_low, name_high, mask_low, mask_high, type};
  return l.partners_declared < 255u ? l.partners_declared++ : 255u;
}
void ADRMG_ActiveAutomaticAddressClaim(uint8_t) {}
uint8_t ADRMG_GetPartnerIndex(uint8_t address, uint8_t bus) {
  for (uint8_t i = 0; i < BRIDGE_STANDIN_PARTNERS; ++i)
    if (BridgeStandin_Partners[i].address == address && BridgeStandin_Partners[i].bus == bus && address != 254u)
      return i;
  return NO_PARTNER;
}
uint8_t ADRMG_GetPartnerType(uint8_t i) {
  return i < BRIDGE_STANDIN_PARTNERS ? BridgeStandin_Partners[i].type : PARTNER_NOT_USED;
}
uint8_t ADRMG_GetPartnerAddress(uint8_t i) { return i < BRIDGE_STANDIN_PARTNERS ? BridgeStandin_Partners[i].address : 254u; }
uint8_t ADRMG_GetPartnerBus(uint8_t i) { return i < BRIDGE_STANDIN_PARTNERS ? BridgeStandin_Partners[i].bus : 0u; }
uint8_t ADRMG_IsPartnerConnected(uint8_t i) { return ADRMG_GetPartnerAddress(i) != 254u; }
uint8_t ADRMG_GetNumberOfPartnerTracked(void) { return BRIDGE_STANDIN_PARTNERS; }
uint8_t ADRMG_GetFSIdentifier(void) { return 255; }
uint8_t ADRMG_GetVTIdentifier(void) { return ISO_Application.VT.Identifier; }
uint8_t ADRMG_GetRequestedAddress(void) { return ISO_Application.SA_Value; }
uint8_t ADRMG_GetWorkingSetMasterAddress(void) {
  for (const BridgeStandinPartner& p : BridgeStandin_Partners)
    if (p.type == PARTNER_WORKING_SET_MASTER) return p.address;
  return 254;
}
void ADRMG_VerifyConnexionState(uint8_t, uint8_t, uint8_t, uint8_t) {}
void ADRMG_ReceiveEcuMaintenanceMessage(const uint8_t*) {}
void ADRMG_ReceiveVTStatus(const uint8_t*) {}
uint8_t ADRMG_ForceVTTimeout(void) {
  ++BridgeStandin_Log.vt_timeouts_forced;
  return 0; // no terminal client here
}
void ADRMG_SendAddressClaim(uint8_t) {}
uint8_t PDAT_GetTCIdentifier(uint8_t, uint8_t) { return 255; }

// ---- terminal services, alarms, diagnostics
void MVT_InitializeData(void) {}
void MVT_UpdateSystemEach100ms(void) {}
void ISB_InitializeServerMonitoring(void) {}
void ISB_UpdateServerTimeOut(void) {}
void ISB_ProcessIsobusISBMessage(uint8_t, uint8_t, uint8_t) {}
void DISP_ResetBlockListDefinition(void) {}
void ALARM_InitializeResources(void) {}
uint8_t ALARM_ManageAlarm(uint8_t, uint16_t) { return 255; }
void ALARM_EmitMessage(uint8_t, uint8_t) {}
uint8_t PART78_DecodeMessage(uint8_t*) { return 0; }
void DTC_ReceiveRequest(uint8_t, uint8_t, uint32_t) {}
void DIAG_SetReturnMaskAndActiveOperatingModeMask(uint16_t, uint16_t) { ++BridgeStandin_Log.safe_state_calls; }
uint16_t TPMG_SendFile(uint32_t pgn, uint8_t destination, uint8_t bus, uint32_t size, uint8_t*, uint16_t handle,
                       uint8_t) {
  BridgeStandinLog& l = BridgeStandin_Log;
  ++l.tp_files;
  l.last_tp_file = {pgn, size, destination, bus, handle};
  if (BridgeStandin_TpmgAccepts && handle) MEM_ReleaseMemory(handle); // the manager owns it now
  return BridgeStandin_TpmgAccepts ? uint16_t(l.tp_files) : 0u;
}

// ---- tracker, distance values, supplies, versions, board data
void TRACK_TimerStats(uint8_t) {}
void DC_EmitValueToPartner(void) {}
int32_t power_handling(uint8_t, uint8_t) { return 0; }
uint8_t check_processor(uint8_t slave) { return slave == 1u ? BridgeStandin_Slave.present : 0u; }
uint32_t get_lib_version(uint8_t p) { return p == 0u ? BridgeStandin_Slave.own_lib : BridgeStandin_Slave.lib; }
uint8_t get_spi_version(uint8_t p) { return p == 0u ? BridgeStandin_Slave.own_spi : BridgeStandin_Slave.spi; }
int32_t get_device_type(void) { return -1; }
uint8_t get_can_availability(void) { return 0; }
int32_t read_board_temperature(int16_t*) { return -1; }

