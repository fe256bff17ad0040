// The bridge's hooks: what the bridge task uses of the rooms above it. The
// tables at the end are registered by those rooms (the runtime tasks'
// entries, the hardware service, the address and transport-protocol
// managers, the terminal's monitoring, selection, shortcut-button servers
// and services, tractor data, process data, the KWP link, the tracker, the
// diagnostic pages, the process task's safe state, the terminal's event
// builders). Still declared here and implemented there (each section
// names where): the application's hook; the module that implements one includes this header
// from its own. Also what no owner's header declares: the KWP2000 server
// session the bridge owns and the board temperature's reading
// (CL_Bridge.cpp).
// Includes only the bridge's room, the rooms below it and the layers below
// the runtime.
#pragma once

#include <stdint.h>

#include "CL_CoreHooks.h"   // BUS_MODE
#include "CL_FaultsHooks.h" // the working mode, the partner list, the file sender, the timer statistics
#include "CL_Message.h"
#include "CL_Name.h"
#include "kwp_defs.h" // s_kwp2000_session

// ---- the application (each application defines it: UserApp, WS_IO)
// Sets the working-mode flags and registers its partners.
void ECU_DefineWorkingModeAndPartners(void);

// ---- the bridge's own, declared nowhere else (CL_Bridge.cpp)
// KWP2000 server session on CAN channel 0.
extern s_kwp2000_session BRIDGE_kwp_server;

// Supplies, slave versions, board data (power_handling, check_processor,
// get_lib_version, get_spi_version, get_can_availability: board_devices.h).
int32_t read_board_temperature(int16_t* value); // digital sensor (CL_Bridge.cpp); 0 ok

// ------------------------------------------------------------ registered hooks
// What the bridge needs of the rooms above it, which each of them registers
// in its own registration function (CL_RoomHooks.h) before the kernel
// starts: one pointer each, written once and only read after; no guard is
// needed. A row not registered (a test linking the bridge without that
// room) does the absent thing each row names.

// The runtime tasks the bridge creates, by their rows in its table of tasks
// (created, started and waited for in its start-up order).
enum : uint8_t {
  BRIDGE_TASK_DIAG,    // "DIAG": diagnostics
  BRIDGE_TASK_MEASURE, // "MEASURE": service_tools
  BRIDGE_TASK_TP,      // "TP MG": address_manager
  BRIDGE_TASK_PDATA,   // "PDATA": task_controller
  BRIDGE_TASK_ADRMG,   // "ADR MG": address_manager
  BRIDGE_TASK_DISPLAY, // "DISPLAY": terminal
  BRIDGE_TASK_PROCESS, // "PROCESS": process
  BRIDGE_TASK_TRACKER, // "TRACKER": service_tools
  BRIDGE_TASK_COUNT
};
// A task's entry (a row beyond the table is ignored). A task without an
// entry is neither created, started nor waited for.
void BRIDGE_RegisterTaskEntry(uint8_t task, void (*entry)(void));

// The hardware room's service (absent: no "Hardware" task, no
// distance-control values handed on).
struct BRIDGE_HardwareHooks {
  uint8_t (*start_service)(void);      // creates the "Hardware" task; 0 started
  void (*emit_distance_control)(void); // hands the local driver channels' new values (DC_EmitEvent) on
};
void BRIDGE_RegisterHardwareHooks(const BRIDGE_HardwareHooks* hooks);

// The address manager's and the transport-protocol manager's services
// (absent: nothing posted (255, the block stays with the caller), no file
// sent (0), no address of ours, no address requested (254), no presence
// kept, no claim sent).
struct BRIDGE_AddressHooks {
  // Posts a frame block to the "ADR MG" or "TP MG" mailbox: 0 posted, else
  // the block stays with the caller.
  uint8_t (*post_to_address_manager)(uint8_t* block);
  uint8_t (*post_to_transport)(uint8_t* block);
  // Hands a file in managed memory (`handle`) or the caller's `buffer` to
  // the transport protocol: the transfer handle, 0 refused.
  uint16_t (*send_file)(uint32_t pgn, uint8_t destination, uint8_t bus, uint32_t size, uint8_t* buffer, uint16_t handle,
                        uint8_t service);
  // 1 when frames other than address claims may leave from `address` on
  // `bus` (CL_BUS_ISOBUS, CL_BUS_IMPLEMENT): this ECU has claimed that
  // address and the claim still stands. Never the null address 254 nor the
  // global 255.
  uint8_t (*may_transmit_from)(uint8_t bus, uint8_t address);
  uint8_t (*requested_address)(void); // the address being claimed (254 none, 255 while seeking)
  // A received frame: keeps its sender's partner entry alive.
  void (*keep_partner_alive)(uint8_t source, uint8_t bus, uint8_t pdu_format, uint8_t pdu_specific, uint8_t data0);
  // Address Claimed on `bus` (posted to the bridge).
  void (*send_address_claim_on_bus)(uint8_t bus, uint8_t address, const _NAME* name);
};
void BRIDGE_RegisterAddressHooks(const BRIDGE_AddressHooks* hooks);

// The terminal room's monitoring, selection, shortcut-button servers and
// services (absent: nothing done or stored, no terminal to let go (0),
// nothing posted (255), a refused command (1), no communication (1)).
struct BRIDGE_TerminalHooks {
  uint8_t (*selection_start)(void);   // the terminal selection's start (the master with a display)
  void (*selection_each_100ms)(void); // the terminal selection's 100 ms pass
  // A terminal's identification and software identification messages.
  void (*store_identification)(uint8_t sa, uint16_t len, const uint8_t* data);
  void (*store_software_identification)(uint8_t sa, uint16_t len, const uint8_t* data);
  void (*reset_block_lists)(void); // the block groups emptied at the start
  // The shortcut-button servers: start, every 0xFD02 message (sender,
  // transition counter = data byte 6, state = data byte 7), every 100 ms.
  void (*shortcut_start)(void);
  void (*shortcut_message)(uint8_t source, uint8_t data6, uint8_t data7);
  void (*shortcut_each_100ms)(void);
  // Terminal monitoring (the bridge keeps and releases the block).
  void (*receive_vt_status)(const uint8_t* block);
  void (*receive_ecu_maintenance)(const uint8_t* block);
  // With the stack's client in use: the terminal is declared lost at the
  // address manager's next 125 ms pass (1); without it nothing (0).
  uint8_t (*force_vt_timeout)(void);
  // Working Set Master (PGN 0xFE0D) with `total` ECUs on `bus` from `address`.
  void (*send_identify_working_set)(uint8_t bus, uint8_t address, uint8_t total);
  // Evaluates, stores (VT.CommState) and returns the communication state (0 ready).
  uint8_t (*evaluate_communication_state)(void);
  uint8_t (*post_to_display)(uint8_t* block); // "DISPLAY" mailbox: 0 posted
  // The scaled services a member's commands go through on the master: 0 sent.
  uint8_t (*change_size)(uint16_t object, uint16_t width, uint16_t height, int16_t scale);
  uint8_t (*change_end_point)(uint16_t object, uint16_t width, uint16_t height, uint8_t direction, int16_t scale);
  uint8_t (*change_child_location)(uint16_t object, uint16_t parent, uint8_t x, uint8_t y, int16_t scale);
};
void BRIDGE_RegisterTerminalHooks(const BRIDGE_TerminalHooks* hooks);

// The other services' rows (absent: the frame goes on (0), no task
// controller (255), nothing posted (255), no lock (0), nothing counted, no
// page opened (0), no safe state to enter).
struct BRIDGE_TractorDataHooks {
  uint8_t (*decode)(uint8_t* block); // a received frame block: 1 consumed (and released), 0 it goes on
};
void BRIDGE_RegisterTractorDataHooks(const BRIDGE_TractorDataHooks* hooks);
struct BRIDGE_ProcessDataHooks {
  uint8_t (*tc_identifier)(uint8_t address, uint8_t bus); // 0-3, 255 none
  uint8_t (*post_to_process_data)(uint8_t* block);        // "PDATA" mailbox: 0 posted
};
void BRIDGE_RegisterProcessDataHooks(const BRIDGE_ProcessDataHooks* hooks);
struct BRIDGE_KwpHooks {
  uint8_t (*lock_active)(void); // the KWP link's lock flag (a download holds the restarts)
};
void BRIDGE_RegisterKwpHooks(const BRIDGE_KwpHooks* hooks);
struct BRIDGE_TrackerHooks {
  void (*timer_stats)(uint8_t timer); // a timer's tick, for the kernel tracker
};
void BRIDGE_RegisterTrackerHooks(const BRIDGE_TrackerHooks* hooks);
struct BRIDGE_DiagnosticHooks {
  // The operating-mode page over the mask shown (returning to it): 1 opened.
  uint8_t (*operating_mode_page)(uint16_t data_mask, uint16_t softkey_mask);
};
void BRIDGE_RegisterDiagnosticHooks(const BRIDGE_DiagnosticHooks* hooks);
struct BRIDGE_ProcessHooks {
  void (*safe_state)(uint8_t reason); // the application's safe state (an operating mode's change)
};
void BRIDGE_RegisterProcessHooks(const BRIDGE_ProcessHooks* hooks);

// The terminal's event builders: each converts a block in place into the
// application message of a terminal event for the process task. Until they
// are registered (null) the bridge releases the terminal's event frames.
struct BRIDGE_TerminalEventHooks {
  void (*soft_key)(CL_Message* m, uint8_t partner, uint8_t event, uint16_t object, uint16_t mask, uint8_t key_code,
                   uint8_t alarm_index);
  void (*button)(CL_Message* m, uint8_t partner, uint8_t event, uint16_t object, uint16_t mask, uint8_t button_code);
  void (*pointing)(CL_Message* m, uint8_t partner, uint8_t event, uint16_t x, uint16_t y);
  void (*select)(CL_Message* m, uint8_t partner, uint16_t object, uint8_t event, uint8_t bit_mask);
  void (*escape)(CL_Message* m, uint8_t partner, uint16_t object, uint8_t error_code);
  void (*numeric)(CL_Message* m, uint8_t partner, uint16_t object, uint32_t value);
  void (*string)(CL_Message* m, uint8_t partner, uint16_t object, uint16_t handle, uint8_t length);
  void (*audio_completed)(CL_Message* m, uint8_t partner);
};
void BRIDGE_RegisterTerminalEventHooks(const BRIDGE_TerminalEventHooks* hooks);
