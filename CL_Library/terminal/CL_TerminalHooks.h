// What the terminal's services (display task, object-pool upload, terminal
// selection, working set) call of the rooms above them, declared here and
// implemented there: the hardware layer, the foreign-ECU data, the
// file-server client, the auxiliary-function service, the kernel tracker, the diagnostic service's pages and emergency
// pages, the process task's shared data areas and the application's hook.
#pragma once

#include <stdint.h>

#include "CL_AddressManagerHooks.h" // DIAG_SendApplicationState
#include "CL_BridgeHooks.h"         // KWPLink_KWPLockActive
#include "CL_DiagStored.h"          // the stored configurations' count and selection

#include "CL_PoolScaling.h" // OP_Group

// ---- hardware layer (CL_Hard.cpp, CL_HardRestore.cpp)
uint8_t HW_GetHardwareInitializationState(void);
// Redraws the display elements of the configured functions.
void HW_RestoreDisplayFunctions(void);

// ---- foreign-ECU data (CL_ForeignEcu.cpp; the application's hook)
extern uint8_t EECU_GlobalState; // eEECU_State
// The application's items, registered at start-up (the application's hook).
void EECU_ApplicationRegisterDataFunction(void);

// ---- file-server client (CL_FileClient.cpp)
// Display task: 0 hidden, 1 hide requested, 16 show requested, 17 shown
// (the file-server soft keys of the service pages).
extern uint8_t FC_DisplayCommands;
// 1 when the volume is usable, named and its name was taken whole.
uint8_t FC_IsVolumeActive(void);
// Display task: the file-server soft keys of the service pages.
void FC_ShowSoftkeyCommands(void);
void FC_HideSoftkeyCommands(void);

// ---- auxiliary-function service (CL_AuxControl.cpp)
extern uint8_t AUX_FirstAssignment;
// The built auxiliary pool: managed-memory handle (0 none), size in bytes,
// and the descriptor number + 1 of the part it was built from (0 none).
extern uint16_t AUX_PoolHandle;
extern uint32_t AUX_PoolSize;
extern uint16_t AUX_PoolIndex;
// Soft-key groups of the auxiliary pool, placed in the soft-key area when
// it is scaled.
extern uint8_t AUX_AddPool_SKGroups;
extern const OP_Group* AUX_AddPool_GroupArray;
// Builds the auxiliary pool from the part labelled AUX_PoolName (when the
// terminal's versions are known); registers its functions with the stack
// once the terminal accepted it (the pool handle is released).
void AUX_BuildAuxiliaryObjectPool(void);
void AUX_RegisterAuxiliaryFunctions(void);
// Colour tables of the auxiliary pool (8 indexes, as OP_SetColorTable;
// null: the pool's own colours, as in the images): the maker's touch
// terminal with 12 physical soft keys, and every other terminal.
extern const uint8_t* const OP_TouchKxColors;
extern const uint8_t* const OP_BTN1Colors;

// ---- diagnostic link (CL_KWPLink.cpp): KWPLink_KWPLockActive, CL_BridgeHooks.h

// ---- kernel tracker (CL_Tracker.cpp)
// All timers' statistics cleared, then a capture started.
void TRACK_ResetTimersStats(void);

// ---- diagnostic service (CL_DiagTool.cpp, CL_DiagPages.cpp, CL_DiagConfigPages.cpp)
// (DIAG_SendApplicationState: CL_AddressManagerHooks.h)
// Page events from the display service and the process task (1 handled).
uint8_t DIAG_ProcessDisplay(uint16_t p_Mask, uint8_t p_First);
// Emergency start-up pages: the open question box, and the data of the
// stored file at list position `index` on the emergency page.
extern uint8_t DIAG_DlgOpened;
void DIAG_GetEmergencyStoredConfigurationData(uint8_t index);

// (the stored configurations' count and selection: CL_DiagStored.h)

// ---- shared data areas (CL_SharedData.cpp)
uint8_t SDA_CheckIfDataReceptionIsRequested(void);
void SDA_ValidateDataReception(void);
// The pool being transferred (else the external source's): its label (7
// characters and a terminator) and its progress in percent (255 unknown); 1
// when a transfer is known.
uint8_t SDA_GetCurrentOPTransferInformation(char* label, uint8_t* percent);

// ---- the application (UserApp/hooks/UI_TerminalHooks.cpp)
// What the terminal did that the operator must be told of (the bridge
// task; the application raises its alarm, shown once the pool shows):
// the terminal no longer held our working set while it showed the pool
// (let go, connected afresh); the auxiliary pool's answers did not come
// (given up: the pool shows without the auxiliary functions); Get Versions
// went unanswered time after time (asked no more: the pool is uploaded
// whole); the version the terminal loaded under our label is not our pool
// (deleted there and uploaded again), or not even after that (the
// terminal is left without our pool).
#define VT_NOTICE_WORKING_SET_DROPPED 1u
#define VT_NOTICE_AUX_POOL_UNANSWERED 2u
#define VT_NOTICE_VERSIONS_UNANSWERED 3u
#define VT_NOTICE_FOREIGN_POOL 4u
#define VT_NOTICE_FOREIGN_POOL_AGAIN 5u
void UI_ProcessTerminalNotice(uint8_t notice);
