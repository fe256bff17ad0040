// What the process task uses of its neighbours (hardware layer,
// working-set exchange, shared data areas, diagnostic service and
// configuration sections, fault pages, data viewer, foreign-ECU data,
// tractor data, display, alarms, tracker): their own headers, and below
// them the few operations and variables that their owners' headers do not
// declare (the hardware layer's restore and injection counters in
// CL_HardRestore.cpp and CL_HardInject.cpp, the display's selected input
// and terminal status age, the object-pool manager's technical-data
// requests, the emergency start-up pages' stored configurations in
// CL_DiagConfigPages.cpp).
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

// ---- hardware layer (function restore, injection) and working-set exchange
void HW_RetrieveAllRestoreFunctionData(void* section);
void HW_UpdateFunctionStatesInjectionCounter(uint16_t ms);
void HW_UpdatePinValuesInjectionCounter(uint16_t ms);
void HW_UpdateInputFunctionsInjectionCounter(uint16_t ms);
// SDA_ProcessDataExchange: 1 when the shared-data-area service took the
// command (CL_SharedData.h).
#include "CL_SharedData.h"

// ---- diagnostic service, configuration sections, faults, viewer
#include "CL_DataViewer.h" // DV_InitializeData
#include "CL_PinViewer.h"  // VIEWER_SendWSPinValues, VIEWER_ReceiveWSPinValues

#include "CL_TractorData.h" // tractor data
// ---- ISOBUS services: partners, foreign ECUs, display
#include "CL_ForeignEcu.h"
extern uint16_t DISP_SelectedInputObject;
// VT Status messages showing our working set since the display task last
// looked (counted by the address manager, saturating at 255).
extern uint8_t DISP_VTStatusAge;
// Clears the eight technical-data request flags and the object-pool
// manager's pending flag.
void OP_ClearTechnicalDataRequests(void);

// ---- emergency start-up pages: terminal commands (CL_VtServices.h), stored configurations
extern uint8_t DIAG_DlgOpened;
extern uint8_t DIAG_NumStoredConfig;
extern uint8_t DIAG_CurStoredConfig;
extern uint32_t DIAG_StoredConfigOffset[40];
extern uint32_t DIAG_StoredConfigSize[40];
void DIAG_GetEmergencyStoredConfigurationData(uint8_t index);
