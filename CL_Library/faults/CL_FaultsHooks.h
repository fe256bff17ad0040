// What the faults room (alarms, trouble codes, fault memory and the fault
// page) needs of the rooms above it, as tables of functions those rooms
// register at start (CL_RegisterRoomHooks(), before the kernel starts): the
// partner list, the working mode and the transport-protocol file sender
// (the address manager), the acknowledgement sender (the bridge), the
// terminal's commands, the display masks and the diagnostic pool's flag
// (the terminal), the file-server volume and copy page (the file server),
// the service pages' ECU list (the diagnostics) and the timer statistics
// (the service tools). Each table's rows are the serving room's own
// functions (their declarations stand in its headers). A table not
// registered (a test linking the room alone) answers "absent": no partner,
// a stand-alone master with its own display, nothing sent, nothing shown,
// no volume. The pointers are one word each, written once before the
// kernel starts and only read after: no guard.
#pragma once

#include <stdint.h>

// Kernel resource of the partner list (the address manager's); the trouble
// codes' reception takes it too.
#define ADRMG_PARTNER_RESOURCE 18u

// Working-set member instances of the service pages.
#define DIAG_WS_INSTANCES 8u
// The ECU list that the fault page shares with the components page.
#define DIAG_ECU_LIST 61291u          // input list of the ECUs
#define DIAG_ECU_LIST_VARIABLE 61928u // its selection (instance shown, 0 this ECU)

// ------------------------------------------------------------ the partner list
struct FAULTS_PartnerHooks {
  // The working mode the application set: 1 part of a working set, 1
  // working-set master (or stand-alone), 1 drives a terminal with its own pool.
  uint8_t (*working_set)(void);
  uint8_t (*master_ecu)(void);
  uint8_t (*vt_display)(void);
  // The partner list (index 0.. partners_tracked() - 1).
  uint8_t (*partners_tracked)(void);
  uint8_t (*is_partner_detected)(uint8_t index);
  uint8_t (*partner_address)(uint8_t index);  // 254 on a bad index
  uint8_t (*partner_bus)(uint8_t index);      // 255 on a bad index
  uint8_t (*partner_type)(uint8_t index);     // 0xFF on a bad index
  uint8_t (*partner_instance)(uint8_t index); // 0xFF on a bad index
  uint8_t (*working_set_master_index)(void);  // 255 none
  // Hands a file to the transport-protocol manager (exactly one of `buffer`
  // and `handle`): the transfer handle 1..8, 0 refused (a refused caller
  // keeps its handle).
  uint16_t (*send_file)(uint32_t pgn, uint8_t destination, uint8_t bus, uint32_t size, uint8_t* buffer, uint16_t handle,
                        uint8_t service);
};
void FAULTS_RegisterPartnerHooks(const FAULTS_PartnerHooks* hooks);
const FAULTS_PartnerHooks& FAULTS_Partners(void); // the registered table, or the absent one

// ------------------------------------------------------------ the bridge
struct FAULTS_BridgeHooks {
  void (*send_acknowledge)(uint8_t source, uint8_t acknowledged, uint8_t bus, uint8_t control, uint32_t pgn);
};
void FAULTS_RegisterBridgeHooks(const FAULTS_BridgeHooks* hooks);
const FAULTS_BridgeHooks& FAULTS_Bridge(void);

// ------------------------------------------------------------ the terminal
// The guarded terminal commands (their results as the terminal's services
// give them; absent: refused, 0), the display task's masks and refresh.
struct FAULTS_TerminalHooks {
  uint8_t (*hide_show_object)(uint16_t object, uint8_t state);
  uint8_t (*show_object)(uint16_t object);
  uint8_t (*hide_object)(uint16_t object);
  uint8_t (*enable_object)(uint16_t object);
  uint8_t (*disable_object)(uint16_t object);
  uint8_t (*control_audio)(uint8_t repetitions, uint16_t frequency_hz, uint16_t on_ms, uint16_t off_ms);
  uint8_t (*change_numeric_value)(uint16_t object, uint32_t value);
  uint8_t (*change_fill_attributes)(uint16_t object, uint8_t type, uint8_t colour, uint16_t pattern);
  uint8_t (*change_active_mask)(uint16_t working_set, uint16_t mask);
  uint8_t (*change_attribute)(uint16_t object, uint8_t attribute, uint32_t value);
  uint8_t (*change_string_value)(uint16_t object, const char* text, uint16_t length);
  void (*set_display_mask)(uint16_t mask);
  void (*set_softkey_mask)(uint16_t mask);
  void (*request_display_update)(void);
  // 1 when a diagnostic pool is registered (the service pages are offered).
  uint8_t (*diag_pool_active)(void);
};
void FAULTS_RegisterTerminalHooks(const FAULTS_TerminalHooks* hooks);
const FAULTS_TerminalHooks& FAULTS_Terminal(void);

// ------------------------------------------------------------ the file server
struct FAULTS_FileServerHooks {
  // 1 when the volume is usable, named and its name was taken whole.
  uint8_t (*volume_active)(void);
  // Opens the copy-faults page over the calling masks and starts its
  // command: 1 opened, 0 refused.
  uint8_t (*open_copy_faults_page)(uint16_t display_mask, uint16_t softkey_mask);
};
void FAULTS_RegisterFileServerHooks(const FAULTS_FileServerHooks* hooks);
const FAULTS_FileServerHooks& FAULTS_FileServer(void);

// ------------------------------------------------------------ the service pages
struct FAULTS_ServicePageHooks {
  // 1 when a calling mask can be returned to (not none, not a service mask).
  uint8_t (*calling_mask_valid)(uint16_t mask);
  // The partner index of the connected working-set member of this instance; 0xFF none.
  uint8_t (*partner_of_instance)(uint8_t instance);
  // Fills the ECU list the fault page shares with the components page.
  void (*fill_ecu_list)(void);
};
void FAULTS_RegisterServicePageHooks(const FAULTS_ServicePageHooks* hooks);
const FAULTS_ServicePageHooks& FAULTS_ServicePages(void);

// ------------------------------------------------------------ the tracker
struct FAULTS_TrackerHooks {
  void (*timer_stats)(uint8_t timer); // every cyclic task on its timer event
};
void FAULTS_RegisterTrackerHooks(const FAULTS_TrackerHooks* hooks);
const FAULTS_TrackerHooks& FAULTS_Tracker(void);
