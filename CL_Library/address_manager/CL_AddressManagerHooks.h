// The address manager's hooks: what the address manager and the
// transport-protocol manager use of the rooms above them, as tables of
// functions those rooms register (CL_AddressManagerHooks.cpp keeps them),
// and the states and events of the working-set machine and the pool-load
// sequence the terminal room runs in the address manager's task. Includes
// only the address manager's room, the rooms below it and the layers below
// the runtime.
#pragma once

#include <stdint.h>

#include "CL_Name.h"
#include "CL_StorageHooks.h" // KWPLink_IsLockActive

// ---- the working-set machine and the object-pool load sequence (terminal
// room, CL_WorkingSet.cpp), which run in the address manager's task: their
// states and events
// ------------------------------------------------------------ working set
// ISO_Application.WS_State
#define WS_MNG_NOT_READY 0x00u
#define WS_MNG_MASTER_MSG 0x01u
#define WS_MNG_MEMBER_MSG 0x02u
#define WS_MNG_WAIT_FOR_MASTER 0x04u
#define WS_MNG_WAIT_MASTER_MSG 0x05u
#define WS_MNG_WAIT_MEMBER_MSG 0x06u
#define WS_MNG_EXCLUDED_MEMBER 0x07u
#define WS_MNG_WAIT_WS_MAINTAIN_MSG 0x08u
#define WS_MNG_DEFINED 0x10u
#define WS_MNG_REPEAT_MASTER_MSG 0x11u
#define WS_MNG_REPEAT_MEMBER_MSG 0x12u
#define WS_MNG_COMPLETE_SYSTEM 0x13u
// Working-set events (WORKING_SET_DEFINITION_REQUESTED 0x31: CL_AddressManager.h)
#define WS_MNG_EVENT_TIMER 1u
#define WS_MNG_EVENT_INTERNAL_MSG_DEFINE 2u
#define WS_MNG_EVENT_RESET_WS 3u
#define WS_MNG_EVENT_WS_PARTNER_AC 6u
#define WS_MNG_EVENT_WS_PARTNER_LOST 8u
#define WS_MNG_EVENT_WS_PARTNER_CONNECTION 9u
#define WS_MNG_EVENT_MASTER_MSG_RECEIVED 0x32u
#define WS_MNG_EVENT_MEMBER_MSG_RECEIVED 0x33u

// ------------------------------------------------------------ object-pool load sequence
// ISO_Application.VT.OP_State
#define VT_OP_MNG_NO_INIT 0u
#define VT_OP_MNG_WAIT_FOR_VT_AND_WS 1u
#define VT_OP_MNG_WAIT_FOR_LOAD_REQUEST 2u
#define VT_OP_MNG_NO_OP_AVAILABLE 3u
#define VT_OP_MNG_DPY_WORKS 4u
#define VT_OP_MNG_WAIT_FOR_MASTER_OP 6u
#define VT_OP_MNG_OP_VERSIONS_REQUEST 7u
#define VT_OP_MNG_REQUEST_OP_LOADING 8u
#define VT_OP_MNG_GET_TECHNICAL_DATA 9u
#define VT_OP_MNG_GET_MEMORY 0x0Au
#define VT_OP_MNG_UPLOADING 0x0Bu
#define VT_OP_MNG_COMPLETE_UPLOADING 0x0Cu
#define VT_OP_MNG_STORING_POOL 0x0Du
// Pool events, then the terminal's answers as the bridge names them.
#define VT_OP_MNG_EVENT_TIMER 1u
#define VT_OP_MNG_EVENT_LOAD_REQUEST 2u
#define VT_OP_MNG_EVENT_RESET 3u
#define VT_OP_MNG_EVENT_VT_LOST 4u
#define VT_OP_MNG_EVENT_WS_OK 5u
#define VT_OP_MNG_EVENT_TRANSFER_OK 6u
#define VT_OP_MNG_EVENT_TRANSFER_ABORT 7u
#define VT_OP_MNG_EVENT_MASTER_OBJECT_POOL_OK 8u
#define VT_OP_MNG_EVENT_MASTER_LOST 9u

// ------------------------------------------------------------ the registered tables
// Each room above registers its table in its own registration function
// (CL_RoomHooks.h) before the kernel starts: one pointer each, written once
// and only read after; no guard is needed. Until a table is registered (a
// test linking the address manager without that room) the absent one
// serves: each row says what it does then.

// The terminal room: the working-set machine and the pool-load sequence
// (which run in the address manager's task), terminal selection, the
// display state, the shortcut-button servers, the pool's bytes for the
// transport-protocol manager. Absent: no step, no state change, selection
// state 0 (no terminal chosen), no pool bytes (0), a refused command (1).
struct ADRMG_TerminalHooks {
  // One step of the working-set machine (frame block or null).
  void (*manage_working_set)(uint8_t event, const uint8_t* message);
  // One step of the load sequence (frame block, internal message block, or null).
  void (*manage_object_pool)(uint8_t event, const uint8_t* message);
  // A Get Versions answer received by transport protocol (`size` bytes).
  void (*receive_version_list)(const uint8_t* data, uint32_t size);
  uint8_t (*selection_state)(void);         // terminal selection: 2 and up once a terminal is chosen
  void (*drop_connections)(void);           // our address was lost: every terminal is let go
  void (*start_pool_sequence)(void);        // our address stands: the pool-load sequence starts
  void (*set_display_state)(uint8_t state); // 0 empty, 1 loading, 3 ready
  // A node claimed `address` with this NAME (the shortcut-button servers).
  void (*store_server_name)(uint32_t name_low, uint32_t name_high, uint8_t address);
  // Copies `length` pool bytes from `source`: the length, or 0.
  uint32_t (*read_pool_memory)(uint8_t* dest, const uint8_t* source, uint32_t length);
  // Rewrites `length` pool bytes in place, scaled for the terminal.
  void (*scale_pool_stream)(uint8_t* data, uint32_t length);
  // The scaled Change Child Position command: 0 sent.
  uint8_t (*change_child_position)(uint16_t object, uint16_t parent, int16_t x, int16_t y, int16_t scale,
                                   uint8_t parent_is_data_mask);
};
void ADRMG_RegisterTerminalHooks(const ADRMG_TerminalHooks* hooks);

// What the other services are told of claims, partners and our address
// (absent: nothing told, no lock (0), nothing posted (255), nothing sent (0)).
struct ADRMG_HardwareHooks {
  void (*forget_lent_inputs)(uint8_t location); // the member at `location` is lost
};
void ADRMG_RegisterHardwareHooks(const ADRMG_HardwareHooks* hooks);
struct ADRMG_ForeignEcuHooks {
  void (*disconnect_partner)(uint8_t partner); // a foreign ECU's partner entry is lost
};
void ADRMG_RegisterForeignEcuHooks(const ADRMG_ForeignEcuHooks* hooks);
struct ADRMG_ProcessDataHooks {
  void (*check_claim)(const _NAME* name, uint8_t address, uint8_t bus); // a node claimed
  void (*own_address_lost)(void);                                       // every server's sequence ends
  uint8_t (*post_to_process_data)(uint8_t* block);                      // "PDATA" mailbox: 0 posted
};
void ADRMG_RegisterProcessDataHooks(const ADRMG_ProcessDataHooks* hooks);
struct ADRMG_FileServerHooks {
  void (*set_connection_state)(uint8_t state); // 1 the server connected, 0 lost
};
void ADRMG_RegisterFileServerHooks(const ADRMG_FileServerHooks* hooks);
struct ADRMG_AuxHooks {
  void (*check_claim)(const _NAME* name, uint8_t address, uint8_t bus); // a node claimed
  // An AUX unit's maintenance message.
  void (*verify_presence)(uint8_t address, uint8_t bus, uint16_t model, uint8_t ready);
  void (*manage_timeout)(void); // every 125 ms: unit time-outs and the save
};
void ADRMG_RegisterAuxHooks(const ADRMG_AuxHooks* hooks);
struct ADRMG_KwpHooks {
  uint8_t (*lock_active)(void); // the diagnostic link holds the bus (no claim answered, no address changed)
};
void ADRMG_RegisterKwpHooks(const ADRMG_KwpHooks* hooks);
struct ADRMG_TrackerHooks {
  void (*timer_stats)(uint8_t timer); // a timer's tick, for the kernel tracker
};
void ADRMG_RegisterTrackerHooks(const ADRMG_TrackerHooks* hooks);
struct ADRMG_DiagnosticHooks {
  // Posts the global state to the diagnostic task (APPLICATION_STATE).
  uint8_t (*send_application_state)(uint8_t state);
  // Kind 0 software version, 1 full information, 2 board type and variant. 1 sent.
  uint8_t (*request_components_info)(uint8_t partner, uint8_t kind);
};
void ADRMG_RegisterDiagnosticHooks(const ADRMG_DiagnosticHooks* hooks);

// The tables in use (the registered ones, or the absent ones).
extern const ADRMG_TerminalHooks* ADRMG_Terminal;
extern const ADRMG_HardwareHooks* ADRMG_Hardware;
extern const ADRMG_ForeignEcuHooks* ADRMG_ForeignEcu;
extern const ADRMG_ProcessDataHooks* ADRMG_ProcessData;
extern const ADRMG_FileServerHooks* ADRMG_FileServer;
extern const ADRMG_AuxHooks* ADRMG_Aux;
extern const ADRMG_KwpHooks* ADRMG_Kwp;
extern const ADRMG_TrackerHooks* ADRMG_Tracker;
extern const ADRMG_DiagnosticHooks* ADRMG_Diagnostic;
