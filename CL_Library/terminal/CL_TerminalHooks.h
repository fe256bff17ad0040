// What the terminal's services (display task, object-pool upload, terminal
// selection, working set) need of the rooms above them, as tables of
// functions those rooms register at start (CL_RegisterRoomHooks, before the
// kernel and any task run: each pointer is written once and only read
// after, so no guard is needed), one table per serving room: the hardware
// layer, the file-server client, the auxiliary-function service, the
// diagnostic link, the kernel tracker, the diagnostic service's pages and
// the process task. The services call them through the VT_... functions
// below; a table not registered (a test linking the terminal alone) reads
// as absent: not initialised, no volume, no pool, no lock, no page, no data
// reception, nothing done. Also the application's hooks (the application
// implements them).
#pragma once

#include <stdint.h>

// ---- the hardware layer (registered by the hardware room)
struct VT_HardwareHooks {
  uint8_t (*initialization_state)(void);   // 1 initialised
  void (*restore_display_functions)(void); // redraws the configured functions' display elements
  // The application registered its foreign-ECU items (after
  // EECU_ApplicationRegisterDataFunction).
  void (*application_items_registered)(void);
};
void VT_RegisterHardwareHooks(const VT_HardwareHooks* hooks);
uint8_t VT_HardwareInitializationState(void);
void VT_RestoreHardwareDisplay(void);
void VT_ApplicationItemsRegistered(void);

// ---- the file-server client (registered by the file-server room)
struct VT_FileServerHooks {
  uint8_t (*volume_active)(void); // 1 the volume is usable
  // The file-server soft keys of the service pages shown or hidden.
  void (*show_softkeys)(void);
  void (*hide_softkeys)(void);
};
void VT_RegisterFileServerHooks(const VT_FileServerHooks* hooks);
uint8_t VT_FileServerVolumeActive(void);
void VT_FileServerShowSoftkeys(void);
void VT_FileServerHideSoftkeys(void);

// ---- the auxiliary-function service (registered by the AUX room)
struct VT_AuxControlHooks {
  // Builds the auxiliary pool (CL_PoolUpload.h: the pool to upload) from
  // the part labelled AUX_PoolName, once the terminal's versions are known.
  void (*build_pool)(void);
  // Registers its functions with the stack once the terminal accepted the
  // pool (the pool's memory is released).
  void (*register_functions)(void);
  uint8_t (*first_assignment)(void); // 1 until the first assignment is made
};
void VT_RegisterAuxControlHooks(const VT_AuxControlHooks* hooks);
void VT_BuildAuxiliaryPool(void);
void VT_RegisterAuxiliaryFunctions(void);
uint8_t VT_AuxFirstAssignment(void);

// ---- the diagnostic link (registered by the KWP link)
struct VT_KwpLinkHooks {
  uint8_t (*lock_active)(void); // 1 while a tester holds the programming lock
};
void VT_RegisterKwpLinkHooks(const VT_KwpLinkHooks* hooks);
uint8_t VT_KwpLockActive(void);

// ---- the kernel tracker (registered by the service tools)
struct VT_ServiceToolsHooks {
  void (*reset_timer_stats)(void); // all timers' statistics cleared, then a capture started
};
void VT_RegisterServiceToolsHooks(const VT_ServiceToolsHooks* hooks);
void VT_ResetTimerStats(void);

// ---- the diagnostic service's pages (registered by the diagnostics room)
struct VT_DiagnosticsHooks {
  // A service page's events from the display task (1 handled).
  uint8_t (*process_display)(uint16_t mask, uint8_t first);
  // The global state posted to the diagnostic task (1 posted).
  uint8_t (*send_application_state)(uint8_t state);
  // The page to return to after the service pages (1 opened).
  uint8_t (*set_return_mask)(uint16_t data_mask, uint16_t softkey_mask);
  // The emergency page's data of the stored file at list position `index`.
  void (*emergency_stored_configuration_data)(uint8_t index);
};
void VT_RegisterDiagnosticsHooks(const VT_DiagnosticsHooks* hooks);
uint8_t VT_DiagProcessDisplay(uint16_t mask, uint8_t first);
uint8_t VT_DiagSendApplicationState(uint8_t state);
uint8_t VT_DiagSetReturnMask(uint16_t data_mask, uint16_t softkey_mask);
void VT_DiagEmergencyStoredConfiguration(uint8_t index);

// ---- the process task (registered by the process room)
struct VT_ProcessHooks {
  // A pool's data reception asked for by a member (1), and its start.
  uint8_t (*data_reception_requested)(void);
  void (*validate_data_reception)(void);
  // The pool being transferred (else the external source's): its label (7
  // characters and a terminator) and its progress in percent (255
  // unknown); 1 when a transfer is known.
  uint8_t (*pool_transfer_information)(char* label, uint8_t* percent);
  // The application's safe state (the reason's code).
  void (*application_safe_state)(uint8_t reason);
};
void VT_RegisterProcessHooks(const VT_ProcessHooks* hooks);
uint8_t VT_DataReceptionRequested(void);
void VT_ValidateDataReception(void);
uint8_t VT_PoolTransferInformation(char* label, uint8_t* percent);
void VT_ApplicationSafeState(uint8_t reason);

// ---- the application (UserApp/hooks, WS_IO)
// The application's items of the foreign-ECU data service, registered at
// start-up.
void EECU_ApplicationRegisterDataFunction(void);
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
