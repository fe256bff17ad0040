// The diagnostic task ("DIAG", mailbox 5): the runtime's configuration
// service. It registers the rings of the configuration sections and of the
// stored configuration files, copies the virtual-memory configuration,
// drives the diagnostic link's 100 ms step, and applies a new
// configuration: a configuration memory file announced with
// DIAG_NewConfigurationFile is written section by section, checked, stored
// in the configuration ring, and the computer restarts.
#pragma once

#include <stdint.h>

#include "CL_StorageHooks.h"
#include "CL_BridgeHooks.h"  // the bridge's registered hooks
#include "CL_BridgeHooks.h"  // DIAG_ProcessTask
#include "CL_KWPLinkHooks.h" // the apply's steps (DIAG_APPLY_...)

// Kernel timer and events of the task (event 8, the virtual-memory step,
// is DIAG_VMEM_CONFIG of CL_DiagSection.h).
#define DIAG_TIMER 18u
#define DIAG_TIMER_EVENT 0x0001u
#define DIAG_MESSAGE_EVENT 0x0002u
#define DIAG_CONFIG_STORED 0x0004u // a section or the stored file has been written
#define DIAG_EVENTS 0x01FFu // stimuli and trace bits 0x10..0x100 are taken and ignored (0x80: DIAG_VMEM_READ_FAILED)

#define DIAG_SETTING_TIMEOUT 20u // 100 ms steps before a pending configuration is decided

// Steps of an apply (DIAG_APPLY_*, DIAG_PartCounter): CL_KWPLinkHooks.h;
// the flag of a forced configuration (DIAG_ConfigSettingIsForced, set by
// the diagnostic link): CL_KWPLink.h.

#define DIAG_WRITE_RETRIES 3u              // writes of one section before it is reported and skipped
#define DIAG_CONFIG_ID_ADDRESS 0xFF000200u // the configuration identifier
#define DIAG_RESTART_REASON_NEW_CONFIG 7u
#define DIAG_RESTART_DELAY_MS 2000u

// Who supplied the pending configuration (DIAG_ConfigSource): the writing
// sources of the binary parameter files (CL_Bip.h), 0 a stored one, and
// the settings written back from their mirror (the application's factory
// page, DIAG_ForceToApplyConfigurationAndResetECU).
#define DIAG_SOURCE_SETTINGS_MIRROR 5u

extern uint8_t DIAG_ConfigSetting;        // 1 while a new configuration waits to be decided
extern uint8_t DIAG_PartCounter;          // the apply's step, DIAG_APPLY_IDLE when none
extern uint8_t DIAG_ConfigSettingTimeout; // 100 ms steps since, up to DIAG_SETTING_TIMEOUT
extern uint8_t DIAG_ConfigSource;
extern uint16_t DIAG_ConfigMask;                  // bit n: section n is in the configuration
extern uint8_t DIAG_WritingError;                 // failed writes of the current section
extern uint8_t DIAG_InternalConfig;               // 1 when the configuration came from the stored list
extern uint8_t DIAG_UpdateSlaveBeforeMasterReset; // set by the application's new-configuration hook
extern uint8_t DIAG_Counter;                      // 50 ms cycles, wraps after 240

// Update of the working-set members before the restart, per instance.
#define DIAG_WS_PARTNERS 8u
#define DIAG_PARTNER_NOT_IMPACTED 255u
#define DIAG_PARTNER_TO_UPDATE 1u
#define DIAG_PARTNER_UPDATED 2u
extern uint8_t DIAG_SlaveUpdatingInProgress;
extern uint8_t DIAG_PartnerUpdated[DIAG_WS_PARTNERS];

// The task's entry (registered in the bridge's table of tasks).
void DIAG_ProcessTask(void);
// Registers the diagnostics room's hooks with the rooms below (CL_RegisterRoomHooks).
void DIAG_RegisterHooks(void);
// DIAG_NewConfigurationFile, DIAG_ForceToApplyConfigurationAndResetECU,
// DIAG_IsApplyingConfiguration: CL_StorageHooks.h
// The task's entry, DIAG_ProcessTask: CL_BridgeHooks.h (the bridge's table of tasks).
// A configuration memory file was loaded (its source): it is written
// section by section, checked, stored and the computer restarts.
void DIAG_NewConfigurationFile(uint8_t p_Source);
// Applies the configuration already in the sections (no section is
// written; source DIAG_SOURCE_SETTINGS_MIRROR): identifier, application
// hook, members, restart.
void DIAG_ForceToApplyConfigurationAndResetECU(void);
// 1 while an apply (or a save of the memory file) is under way.
uint8_t DIAG_IsApplyingConfiguration(void);
// A member confirmed the update of its configuration (the apply's member
// step goes on once none is left to update).
void DIAG_SetSlaveUpdtatingState(uint8_t partner);
// The identifier of the configuration in use (FRAM), 0 when unreadable.
uint32_t DIAG_GetProfileIdentifier(void);
// The diagnostic service's tables for the rooms below it (the terminal's
// pages, the hardware layer's profile and message box, the diagnostic
// link's apply step, the connector viewer's ECU list, the file commands'
// new configuration; the faults room's service pages; the storage room's
// task slot, apply state and steps, apply page and tool secret),
// registered at start (CL_RoomHooks.h).
void DIAG_RegisterHooks(void);
// The storage room's table of the diagnostics' rows (CL_DiagRegister.cpp,
// a file of its own: the storage room reaches the new-configuration
// announcement by its link name), registered by DIAG_RegisterHooks.
struct STORAGE_DiagnosticHooks;
extern const STORAGE_DiagnosticHooks DIAG_StorageRows;

// ---- declared ahead: the service pages of the diagnostic pool
// Opens the apply-configuration page over the calling masks; 1 opened.
uint8_t DIAG_SetReturnMaskAndActiveApplyConfigurationMask(uint16_t p_DataMask, uint16_t p_SoftkeyMask);
