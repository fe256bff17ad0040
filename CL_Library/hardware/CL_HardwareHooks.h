// What the hardware layer calls of the rooms above it, declared here and
// implemented there: the foreign-ECU data items of external control
// functions (bus data room, CL_ForeignEcu.cpp), the diagnostic link's
// access level (CL_KWPLink.cpp), the diagnostic service's profile
// identifier and message box (CL_Diag.cpp, CL_DiagPages.cpp), the process
// task's periods and configuration state (CL_Process.cpp) and the
// application's hooks on the configuration and the distance sensors.
#pragma once

#include <stdint.h>

// ---- foreign-ECU data items (CL_ForeignEcu.cpp)
extern uint8_t EECU_NumOfDataFunction;
void EECU_InitializeDataFunction(void);
// Index of the item (an existing one of the same identifier and instance),
// 255 when the table is full or an argument is invalid.
uint8_t EECU_RegisterDataFunction(uint16_t p_Identifier, uint8_t p_Instance, uint8_t p_Format, uint8_t p_AccessMode,
                                  uint16_t p_Period);
// The cyclic service, once per hardware-task cycle (10 ms).
void EECU_ManageDataFunction(void);
uint8_t EECU_GetStaticState(uint8_t p_Index);
uint16_t EECU_GetUnsigned16BitsValue(uint8_t p_Index);
float EECU_GetSingleFloatingPointValue(uint8_t p_Index);
uint8_t EECU_IsControlledBy3rdPartyECU(uint16_t p_Identifier);

// ---- diagnostic link (CL_KWPLink.cpp)
// 1 while the tester holds level 5 or above in mode 0x84 or 0x86.
uint8_t KWPLink_IsLevel5Active(void);

// ---- diagnostic service (CL_Diag.cpp, CL_DiagPages.cpp)
// The identifier of the configuration in use (FRAM), 0 when unreadable.
uint32_t DIAG_GetProfileIdentifier(void);
// Opens the message box over the current masks (a box of another type
// replaces the one shown).
void DIAG_DisplayMessageBox(uint8_t p_Type, uint32_t p_Data);

// ---- process task (CL_Process.cpp)
extern uint16_t HW_RefreshMs;
extern uint16_t HW_SafetyMs;
extern uint8_t PROC_ConfigInProgress;
extern uint8_t PROC_EcuId;
extern uint8_t PROC_SectionId;

// ---- application hooks (the application implements them)
void UI_ProcessConfigurationLoadedAndHardwareNotInitializedEvent(void);
void UI_ProcessConfigurationLoadedEvent(void);
// A distance sensor's new value (mm or a negative measurement result).
void UI_ProcessDistanceControlData(uint8_t channel, int32_t value);
