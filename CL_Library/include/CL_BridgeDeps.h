// Operations of neighbouring modules that the bridge task calls and whose
// own headers do not exist yet: the terminal monitoring of the address
// manager, terminal services, alarms, diagnostics, the transport-protocol
// manager, the tracker, the slave versions, supplies and the board
// temperature. A module that gains its header replaces its lines here by an
// include.
#pragma once

#include <stdint.h>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_Isb.h" // shortcut-button servers
#include "CL_KWPLink.h"
#include "CL_Memory.h" // managed memory
#include "CL_Name.h"
#include "CL_Part78.h"
#include "CL_Prom.h"    // PROM_ReadNVData, PROM_WriteNVData
#include "CL_Tracker.h" // TRACK_TimerStats
#include "CL_VtSelection.h"
#include "CL_VtServices.h"
#include "board_devices.h" // power_handling, check_processor
#include "can_driver.h"
#include "isobus.h"
#include "kwp_server.h"
#include "kwp_bs_callback.h"
#include "kwp_transport.h"

struct _Alarms_Data;

// ---- terminal services
// Data-mask scaling of the default pool (x * 40 / scale - offset).
void OP_DefaultPoolResizingCommand(uint16_t* scale, uint16_t* x_offset, uint16_t* y_offset);

// ---- terminal monitoring of the address manager, task controllers
void ADRMG_ReceiveEcuMaintenanceMessage(const uint8_t* block);
void ADRMG_ReceiveVTStatus(const uint8_t* block);
uint8_t ADRMG_ForceVTTimeout(void);                         // 1 forced, 0 no terminal client
uint8_t PDAT_GetTCIdentifier(uint8_t address, uint8_t bus); // 0-3, 255 none
// Application hook (each application defines it): sets the working-mode
// flags and registers its partners.
void ECU_DefineWorkingModeAndPartners(void);

// ---- terminal services, alarms, diagnostics, tractor data
void DISP_ResetBlockListDefinition(void);
void DTC_ReceiveRequest(uint8_t source, uint8_t bus, uint32_t pgn);
void DTC_SendEmptyActiveDTCMessage(uint8_t bus);
uint8_t DIAG_SetReturnMaskAndActiveOperatingModeMask(uint16_t data_mask, uint16_t softkey_mask); // 1 opened
// Hands a file (a buffer, or a managed-memory handle that then belongs to
// the transport-protocol manager) to the transport-protocol manager:
// the transfer handle (non-zero) when accepted, 0 when refused (the caller
// keeps and releases its handle).
uint16_t TPMG_SendFile(uint32_t pgn, uint8_t destination, uint8_t bus, uint32_t size, uint8_t* buffer, uint16_t handle,
                       uint8_t service);
extern uint32_t HW_ConfigId;

// ---- KWP2000 server session on CAN channel 0
extern s_kwp2000_session BRIDGE_kwp_server;

// ---- distance sensors, supplies, slave versions, board data (TRACK_TimerStats: CL_Tracker.h)
void DC_EmitValueToPartner(void);
// power_handling, check_processor, get_lib_version, get_spi_version,
// get_can_availability: board_devices.h
int32_t get_device_type(void);                  // < 0 unknown
int32_t read_board_temperature(int16_t* value); // digital sensor (CL_Bridge.cpp); 0 ok
