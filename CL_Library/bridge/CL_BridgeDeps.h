// What the bridge task uses of its neighbours (the terminal monitoring of
// the address manager, terminal services, alarms, diagnostics, the
// transport-protocol manager, the tracker, the slave versions, supplies):
// their own headers, and below them what no owner's header declares: the
// application's hook that defines its working mode and partners, the
// diagnostic pages' return mask (CL_DiagConfigPages.cpp), the hardware
// configuration's identifier, the KWP2000 server session the bridge owns
// and the board temperature's reading (CL_Bridge.cpp).
#pragma once

#include <stdint.h>

#include "CL_AddressManager.h"
#include "CL_Display.h"
#include "CL_DistControl.h"
#include "CL_Dtc.h"
#include "CL_PData.h"
#include "CL_PoolScaling.h"
#include "CL_TpManager.h"
#include "CL_WorkingSet.h"
#include "parameter_block.h"
#include "CL_Alarm.h"
#include "CL_Isb.h" // shortcut-button servers
#include "CL_KWPLink.h"
#include "CL_Memory.h" // managed memory
#include "CL_Name.h"
#include "CL_TractorData.h"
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

// ---- terminal monitoring of the address manager, task controllers
// Application hook (each application defines it): sets the working-mode
// flags and registers its partners.
void ECU_DefineWorkingModeAndPartners(void);

// ---- terminal services, alarms, diagnostics, tractor data
uint8_t DIAG_SetReturnMaskAndActiveOperatingModeMask(uint16_t data_mask, uint16_t softkey_mask); // 1 opened
extern uint32_t HW_ConfigId;

// ---- KWP2000 server session on CAN channel 0
extern s_kwp2000_session BRIDGE_kwp_server;

// ---- supplies, slave versions, board data (TRACK_TimerStats: CL_Tracker.h; power_handling,
// check_processor, get_lib_version, get_spi_version, get_can_availability: board_devices.h)
int32_t read_board_temperature(int16_t* value); // digital sensor (CL_Bridge.cpp); 0 ok
