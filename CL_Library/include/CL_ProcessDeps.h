// Operations of neighbouring modules that the process task calls and whose
// own headers do not exist yet: hardware layer, working-set exchange,
// shared data areas, diagnostic service and configuration sections, fault
// pages, data viewer, foreign-ECU data, tractor data, display, alarms,
// tracker. A module that gains its header replaces its lines here by an
// include.
#pragma once

#include <stdint.h>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"       // ALARM_DeactivateExternalAlarms
#include "CL_Bip.h"         // BIP_CreateConfigurationMemoryFromFile, BIP_DeleteConfigurationMemoryFile
#include "CL_Crc.h"         // CRC32_CalculateChecksum
#include "CL_Diag.h"        // DIAG_NewConfigurationFile, DIAG_InternalConfig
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
// Takes the master's profile identifier (0xC0); the caller keeps the block.
void HW_ReceiveProfileIdentifier(uint8_t partner, const uint8_t* block);
void HW_ReceiveExchangeDataMessage(const uint8_t* data, uint8_t partner);
void HW_SendConfigurationToSlave(uint8_t partner);
void HW_ReceiveConfigurationFromMaster(uint8_t* notice);
// Records a member's device and module type (0xC6 answer) and asks for a
// topology check.
void HW_SetMemberDeviceType(uint8_t partner, uint8_t device_type, uint8_t module_type);
void HW_WriteOutputChannelsFromWS(const uint8_t* data, uint8_t partner, uint8_t mode);
void HW_WritePWMOutputChannelsFromWS(const uint8_t* data, uint8_t partner);
void HW_WriteStaticInputFromWS(const uint8_t* data, uint8_t partner);
void HW_WriteDigitalInputFromWS(const uint8_t* data, uint8_t partner);
void HW_WriteAnalogInputFromWS(const uint8_t* data, uint8_t partner);
void DC_WriteInputFromWS(const uint8_t* data, uint8_t partner);
void DC_InitializeVariables(void);
// SDA_ProcessDataExchange: 1 when the shared-data-area service took the
// command (CL_SharedData.h).
#include "CL_SharedData.h"

// ---- diagnostic service, configuration sections, faults, viewer
uint8_t DIAG_CopyLastHardwareConfigurationFileToMemory(void); // 1 loaded
uint8_t DIAG_SendApplicationState(uint8_t state);
void DIAG_SetSlaveUpdtatingState(uint8_t partner);
void DIAG_SendWSComponentsInfo(uint8_t partner, uint8_t request);
void DIAG_ReceiveWSComponentsInfo(uint8_t partner, uint16_t handle);
void DIAG_ProcessSoftkeyEvent(uint8_t* block);
void DIAG_ProcessButtonEvent(uint8_t* block);
void DIAG_ProcessInputSelection(uint16_t object, uint8_t event);
void DIAG_HandleNumericalValue(uint16_t object, uint32_t value);
void DIAG_HandleStringValue(uint16_t object, uint16_t handle, uint8_t length);
void DIAG_ProcessEscapeEvent(uint16_t object, uint8_t error_code);
void FAULT_SendWSFaults(uint8_t partner);
void FAULT_ReceiveWSFaults(uint8_t partner, uint16_t handle);
void DTC_ProcessMessage(uint8_t partner, uint32_t pgn, uint32_t size, const uint8_t* data);
#include "CL_DataViewer.h" // DV_InitializeData
#include "CL_PinViewer.h"  // VIEWER_SendWSPinValues, VIEWER_ReceiveWSPinValues

#include "CL_Part78.h" // tractor data
// ---- ISOBUS services: partners, foreign ECUs, display
#include "CL_ForeignEcu.h"
extern uint16_t DISP_SelectedInputObject;
void DISP_RequestSynchronousDisplayUpdate(void);
void DISP_SignalApplicationIsActive(void);
void DISP_InitializeDisplayData(void);
void DISP_SetDisplayState(uint8_t state);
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
