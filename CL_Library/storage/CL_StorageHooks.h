// What the storage room (PROM service, configuration sections and files,
// secrets) needs of the rooms above it, as tables of functions those rooms
// register at start (CL_RegisterRoomHooks(), before the kernel starts): the
// diagnostic task's slot, configuration state, apply steps, apply page and
// tool secret (the diagnostics), the file-server client's current file name
// and ring copy (the file server), the non-volatile address check and the
// function restore (the hardware layer), the diagnostic link's lock (the
// KWP link), the measurement tool's unlock secret (the service tools) and
// whether a time source gave the date and time (the bridge).
// Each table's rows are the serving room's own functions (their
// declarations stand in its headers). A table not registered (a test
// linking the room alone) answers "absent": no task to wake, nothing
// applied or pending, no file server, no address taken as non-volatile, no
// lock, the secrets kept in storage's own stand-in words. The pointers are
// one word each, written once before the kernel starts and only read after:
// no guard.
#pragma once

#include <stdint.h>

// ------------------------------------------------------------ the diagnostics
struct STORAGE_DiagnosticHooks {
  // The diagnostic task's slot (PROM_NO_TASK when absent).
  uint8_t (*task_slot)(void);
  // The apply step, 255 when none (the diagnostic link's lock holds writes
  // back only while no apply runs).
  uint8_t (*apply_step)(void);
  // 1 while an apply (or a save of the memory file) is under way.
  uint8_t (*is_applying)(void);
  // Marks the current configuration memory file (CL_Bip.h) as the pending
  // configuration from `source`; the task decides at its next 100 ms step.
  void (*new_configuration_file)(uint8_t source);
  // Applies the configuration already in the sections (no section written):
  // identifier, application hook, members, restart.
  void (*force_apply_and_reset)(void);
  // Closes the apply-configuration page if it is shown with no
  // configuration pending (a new transfer starts): the saved masks back, the
  // memory file deleted.
  void (*close_apply_page)(void);
  // The diagnostic tool's key secret (setting), restored and protected by
  // the secrets.
  uint32_t* (*tool_key_secret)(void);
};
void STORAGE_RegisterDiagnosticHooks(const STORAGE_DiagnosticHooks* hooks);
const STORAGE_DiagnosticHooks& STORAGE_Diagnostics(void); // the registered table, or the absent one

// ------------------------------------------------------------ the file server
struct STORAGE_FileServerHooks {
  // The file-server client's current file name (31 characters and its end).
  char* (*current_file_name)(void);
  // Copies ring memory `ring` into file `name` on the file server; 1 handed
  // over, 0 refused.
  uint8_t (*copy_ring)(char* name, uint8_t append, uint8_t ring);
};
void STORAGE_RegisterFileServerHooks(const STORAGE_FileServerHooks* hooks);
const STORAGE_FileServerHooks& STORAGE_FileServer(void);

// ------------------------------------------------------------ the hardware layer
struct STORAGE_HardwareHooks {
  uint8_t (*is_nv_address)(uint32_t address);
  // The function-restore block of a hardware-section image: read from FRAM
  // into it (and into the layer's own table), stored from it.
  void (*retrieve_restore_data)(void* section);
  void (*store_restore_data)(void* section);
};
void STORAGE_RegisterHardwareHooks(const STORAGE_HardwareHooks* hooks);
const STORAGE_HardwareHooks& STORAGE_Hardware(void);

// ------------------------------------------------------------ the KWP link
struct STORAGE_KwpLinkHooks {
  // 1 while the diagnostic link's lock holds (the PROM task then drops writes).
  uint8_t (*lock_active)(void);
};
void STORAGE_RegisterKwpLinkHooks(const STORAGE_KwpLinkHooks* hooks);
const STORAGE_KwpLinkHooks& STORAGE_KwpLink(void);

// ------------------------------------------------------------ the bridge
struct STORAGE_BridgeHooks {
  // 1 once a time source on the bus gave the date and time (the history
  // log then writes its dated header).
  uint8_t (*time_acquired)(void);
};
void STORAGE_RegisterBridgeHooks(const STORAGE_BridgeHooks* hooks);
const STORAGE_BridgeHooks& STORAGE_Bridge(void);

// ------------------------------------------------------------ the service tools
struct STORAGE_ServiceToolHooks {
  // The measurement tool's unlock secret (setting), restored and protected
  // by the secrets.
  uint32_t* (*unlock_secret)(void);
};
void STORAGE_RegisterServiceToolHooks(const STORAGE_ServiceToolHooks* hooks);
const STORAGE_ServiceToolHooks& STORAGE_ServiceTools(void);
