// Operations of neighbouring modules that the bridge task calls and whose
// own headers do not exist yet: the address manager (working-mode flags,
// partner list), terminal services, alarms, diagnostics, the
// transport-protocol manager, the tracker, the slave
// versions, supplies and the board temperature. A module that gains its
// header replaces its lines here by an include.
#pragma once

#include <stdint.h>

#include "CL_KWPLink.h"
#include "CL_Memory.h" // managed memory
#include "CL_Name.h"
#include "CL_Prom.h" // PROM_ReadNVData, PROM_WriteNVData
#include "can_driver.h"
#include "isobus.h"
#include "kwp_server.h"
#include "kwp_bs_callback.h"
#include "kwp_transport.h"

struct _Alarms_Data;

// ---- working-mode flags (address manager)
extern uint8_t WORKING_SET;
extern uint8_t MASTER_ECU;
extern uint8_t SELF_CONFIG;
extern uint8_t VT_DISPLAY;
extern uint8_t ECU_VTCompliance;
extern uint8_t BUS_MODE;

// ---- terminal services
uint8_t VT_EvaluateCommunicationState(void);
void VT_ChangeChildLocation(uint16_t object, uint16_t parent, uint8_t dx, uint8_t dy);
void VT_ChangeSize(uint16_t object, uint16_t width, uint16_t height);
void VT_ChangeEndPoint(uint16_t object, uint16_t width, uint16_t height, uint8_t direction);
// Data-mask scaling of the default pool (x * 40 / scale - offset).
void OP_DefaultPoolResizingCommand(uint16_t* scale, uint16_t* x_offset, uint16_t* y_offset);

// ---- address manager and partner list
// Stores the six working-mode flags in this order.
void ADRMG_SetWorkingMode(uint8_t working_set, uint8_t master, uint8_t self_config, uint8_t vt_display,
                          uint8_t vt_compliance, uint8_t bus_mode);
void ADRMG_InitialisePartnerList(void);
// Appends a partner: its NAME pattern and mask as two words each (low word
// = NAME bytes 0-3, a mask bit set = that bit not compared), type,
// instance, presence check, presence PGN and time-out in 100 ms units;
// returns its index, 255 when the list is full.
uint8_t ADRMG_SetPartner(uint32_t name_low, uint32_t name_high, uint32_t mask_low, uint32_t mask_high, uint8_t type,
                         uint8_t instance, uint8_t presence_check, uint16_t presence_pgn, uint16_t timeout_100ms);
void ADRMG_ActiveAutomaticAddressClaim(uint8_t index);
uint8_t ADRMG_GetPartnerIndex(uint8_t address, uint8_t bus); // 255 unknown
uint8_t ADRMG_GetPartnerType(uint8_t index);
uint8_t ADRMG_GetPartnerAddress(uint8_t index);                // 254 unknown
uint8_t ADRMG_GetPartnerBus(uint8_t index);
uint8_t ADRMG_IsPartnerConnected(uint8_t index);
uint8_t ADRMG_GetNumberOfPartnerTracked(void);
uint8_t ADRMG_GetFSIdentifier(void);                           // 255 none
uint8_t ADRMG_GetVTIdentifier(void);
uint8_t ADRMG_GetRequestedAddress(void);
uint8_t ADRMG_GetWorkingSetMasterAddress(void);                // 254 none
void ADRMG_VerifyConnexionState(uint8_t source, uint8_t pdu_format, uint8_t pdu_specific, uint8_t data0);
void ADRMG_ReceiveEcuMaintenanceMessage(const uint8_t* block);
void ADRMG_ReceiveVTStatus(const uint8_t* block);
uint8_t ADRMG_ForceVTTimeout(void); // 1 forced, 0 no terminal client
void ADRMG_SendAddressClaim(uint8_t bus);
uint8_t PDAT_GetTCIdentifier(uint8_t address, uint8_t bus);    // 0-3, 255 none
// Application hook (each application defines it): sets the working-mode
// flags and registers its partners.
void ECU_DefineWorkingModeAndPartners(void);

// ---- terminal services, alarms, diagnostics, tractor data
void MVT_InitializeData(void);
void MVT_UpdateSystemEach100ms(void);
void ISB_InitializeServerMonitoring(void);
void ISB_UpdateServerTimeOut(void);
void ISB_ProcessIsobusISBMessage(uint8_t source, uint8_t data6, uint8_t data7);
void DISP_ResetBlockListDefinition(void);
void ALARM_InitializeResources(void);
extern _Alarms_Data ALARM_Parameters;
uint8_t ALARM_ManageAlarm(uint8_t command, uint16_t value);
void ALARM_EmitMessage(uint8_t index, uint8_t state);
uint8_t PART78_DecodeMessage(uint8_t* block); // non-zero: kept
void DTC_ReceiveRequest(uint8_t source, uint8_t bus, uint32_t pgn);
void DIAG_SetReturnMaskAndActiveOperatingModeMask(uint16_t data_mask, uint16_t softkey_mask);
// Hands a file (a buffer, or a managed-memory handle that then belongs to
// the transport-protocol manager) to the transport-protocol manager:
// the transfer handle (non-zero) when accepted, 0 when refused (the caller
// keeps and releases its handle).
uint16_t TPMG_SendFile(uint32_t pgn, uint8_t destination, uint8_t bus, uint32_t size, uint8_t* buffer,
                       uint16_t handle, uint8_t service);
extern uint32_t HW_ConfigId;

// ---- KWP2000 server session on CAN channel 0
extern s_kwp2000_session BRIDGE_kwp_server;

// ---- tracker, distance sensors, supplies, slave versions, board data
void TRACK_TimerStats(uint8_t timer);
void DC_EmitValueToPartner(void);
#define POW_INIT 0u
#define SET_ON 1u
#define POW_12V_L 1u
int32_t power_handling(uint8_t command, uint8_t line);
uint8_t check_processor(uint8_t slave); // 1 present
uint32_t get_lib_version(uint8_t processor);
uint8_t get_spi_version(uint8_t processor);
int32_t get_device_type(void); // < 0 unknown
uint8_t get_can_availability(void);
int32_t read_board_temperature(int16_t* value); // TMP102 sensor; 0 ok
