// What the process task uses of its neighbours (hardware layer,
// working-set exchange, shared data areas, diagnostic service and
// configuration sections, fault pages, data viewer, foreign-ECU data,
// tractor data, display, alarms, tracker): their own headers, the hooks
// headers of the rooms below that declare what this room implements.
#pragma once

#include <stdint.h>

#include "CL_AddressManager.h"
#include "CL_Alarm.h" // ALARM_DeactivateExternalAlarms
#include "CL_Bip.h"   // BIP_CreateConfigurationMemoryFromFile, BIP_DeleteConfigurationMemoryFile
#include "CL_Crc.h"   // CRC32_CalculateChecksum
#include "CL_Diag.h"  // DIAG_NewConfigurationFile, DIAG_InternalConfig
#include "CL_DiagComponents.h"
#include "CL_DiagPages.h"
#include "CL_DiagStored.h"
#include "CL_DiagTool.h"
#include "CL_Display.h"
#include "CL_DistControl.h"
#include "CL_Dtc.h"
#include "CL_FaultPages.h"
#include "CL_HardExchange.h"
#include "CL_DiagSection.h" // DIAG_LoadSection, DIAG_ConfigFile
#include "CL_Hard.h"        // the hardware layer itself
#include "CL_ObjectPool.h"
#include "CL_Ring.h"    // RING_ReadDirectData
#include "CL_Tracker.h" // TRACK_MonitoringMemoryLocking, TRACK_MonitoringResourceLocking
#include "CL_VtServices.h"

// ---- hardware layer (function restore and injection: CL_Hard.h) and working-set exchange
// SDA_ProcessDataExchange: 1 when the shared-data-area service took the
// command (CL_SharedData.h).
#include "CL_SharedData.h"

// ---- diagnostic service, configuration sections, faults, viewer
#include "CL_DataViewer.h" // DV_InitializeData
#include "CL_PinViewer.h"  // VIEWER_SendWSPinValues, VIEWER_ReceiveWSPinValues

#include "CL_TractorData.h" // tractor data
// ---- ISOBUS services: partners, foreign ECUs, display
#include "CL_ForeignEcu.h" // (the display's selected input and terminal status age: CL_Display.h)

// ---- emergency start-up pages: terminal commands (CL_VtServices.h), stored
// configurations (CL_DiagStored.h)
#include "CL_DiagStored.h"
#include "CL_DiagnosticsHooks.h"
#include "CL_TerminalHooks.h"
