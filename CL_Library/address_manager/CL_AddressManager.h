// The address manager ("ADR MG"): this ECU's place on the buses and the
// list of its partner ECUs. The task drives this ECU's address claim
// (through the ISOBUS stack when its bus object exists, by itself
// otherwise), follows the claims of every other ECU, recognises declared
// partners by NAME and mask, supervises their presence with alive
// time-outs and reports connections and losses to the process task; the
// working-mode flags set by the application live here. Kernel objects:
// task "ADR MG" (priority 194, mailbox 2, event 0x0004), timers 15 (125 ms,
// event 0x0001) and 16 (25 ms, event 0x0002), resource 18 (partner list),
// BRIDGE_SHARED_RESOURCE (terminal NAME in ISO_Application). Messages: Address Claimed
// (0xEE00), Request for Address Claimed (0xEA00), Commanded Address
// (0xFED8, by transport protocol), internal CONNECTION_REQUEST,
// CONNECTION_ACTIVE, PARTNER_CONNECTION, PARTNER_LOST, TERMINAL_*,
// SUSPEND_COMMUNICATION, STOP_COMMUNICATION.
#pragma once

#include <stdint.h>

#include "CL_FaultsHooks.h"
#include "CL_Name.h"
#include "isobus_names.h"
#include "CL_Message.h"
#include "CL_BridgeHooks.h" // what the bridge calls of this module

// ------------------------------------------------------------ working mode
// WORKING_SET, MASTER_ECU, VT_DISPLAY, BUS_MODE, SELF_CONFIG, ECU_VTCompliance:
// CL_BridgeHooks.h
void ADRMG_SetWorkingMode(uint8_t working_set, uint8_t master, uint8_t self_config, uint8_t vt_display,
                          uint8_t vt_compliance, uint8_t bus_mode);
// Fills the address manager's rows of the lower rooms' hook tables (the
// faults room's partner list, working mode and file sender); called by
// CL_RegisterRoomHooks() before the kernel starts.
void ADRMG_RegisterHooks(void);

// ------------------------------------------------------------ partner list
#define ADRMG_MAX_PARTNERS 48u
#define DEFAULT_PARTNER_TIMEOUT 30u // 100 ms units

// PartnerState
#define PARTNER_NOT_CONNECTED 0u
#define PARTNER_CONNECTED 1u
// Alive-check methods (bits 0-6 of connexion_checked) and the automatic
// address-claim request flag (bit 7).
#define CL_NO_CONNEXION_CHECK 0u
#define CL_WS_MAINTENANCE_PRESENCE 1u
#define CL_PARTNER_PGN_PRESENCE 2u
#define CL_PARTNER_PDU_PRESENCE 3u
#define CL_PARTNER_MESSAGE_PRESENCE 4u
#define CL_AUTO_ADDRESS_CLAIM_EMIT 0x80u

typedef struct {
  _NAME PartnerNameData;     // NAME pattern of the partner
  _NAME PartnerNameMask;     // bits set: not compared
  _NAME PartnerISOName;      // the full NAME it claimed with (0 while not found)
  uint16_t alive_timeout;    // remaining alive time (ms)
  uint8_t PartnerState;      // PARTNER_NOT_CONNECTED / PARTNER_CONNECTED
  uint8_t PartnerType;       // PARTNER_* (CL_Message.h)
  uint8_t Instance;          // instance given by the application
  uint8_t Address;           // current source address, 0xFE while none
  uint8_t BusID;             // bus it claimed on
  uint8_t RecentlyConnected; // 1 from its (re)connection to its first alive message
  uint8_t default_timeout;   // alive time-out (100 ms units)
  uint8_t connexion_checked; // alive-check method | CL_AUTO_ADDRESS_CLAIM_EMIT
  uint16_t connexion_pgn;    // presence PGN (2) or PDU format (3); static: address | bus << 8
  uint8_t device_type;       // reported by the partner (255 none)
  uint8_t module_type;       // reported by the partner (255 none)
} _Partner;
static_assert(sizeof(_Partner) == 40, "a partner entry is 40 bytes");

extern _Partner ADRMG_Partner[ADRMG_MAX_PARTNERS];
extern uint8_t ADRMG_PartnerTracked;  // entries in use
extern uint8_t ADRMG_VTIdentifier;    // partner index of the terminal (255 none)
extern uint8_t ADRMG_FSIdentifier;    // partner index of the file server (255 none)
extern uint8_t ADRMG_RA_Answer;       // 1: answer with our claim at the next 125 ms tick
extern uint8_t ADRMG_SendRAC;         // hold-off of request cycles (125 ms ticks)
extern uint8_t ADRMG_InstanceCounter; // connection requests accepted
// One-shot requests on the terminal entry, consumed by the next 125 ms pass.
extern uint8_t ADRMG_VTExtendTimeout;
extern uint8_t ADRMG_VTTimeoutIsForced;
extern uint8_t ADRMG_VTFirstDetection;

// Set-up (before the task starts).
void ADRMG_ForceStaticPartnersConnection(void);

// Run time. A bad index (not below ADRMG_PartnerTracked) raises
// Adrmg_BadPartnerId and gives the neutral result.
void ADRMG_SendRequestConnection(void);
void ADRMG_RequestAddressClaim(void);
// ADRMG_IsConnectedWorkingSetMember, ADRMG_MayTransmitFrom,
// ADRMG_VerifyConnexionState, ADRMG_GetVTIdentifier, ADRMG_GetFSIdentifier,
// ADRMG_IsPartnerConnected, ADRMG_GetWorkingSetMasterAddress,
// ADRMG_GetPartnerIndex: CL_BridgeHooks.h
// ADRMG_GetNumberOfPartnerTracked, ADRMG_GetPartnerAddress,
// ADRMG_GetPartnerBusIdentifier, ADRMG_GetPartnerType: CL_BridgeHooks.h
uint8_t ADRMG_IsPartnerDetected(uint8_t index);
uint8_t ADRMG_GetWorkingSetMasterIndex(void); // 255 none
// The entry's instance (0xFF on a bad index).
uint8_t ADRMG_GetPartnerInstance(uint8_t index);
_Partner* ADRMG_GetPartnerAddressByIndex(uint8_t index);
_Partner* ADRMG_GetPartnerAddressByInstance(uint8_t instance);
uint8_t ADRMG_CheckIfPartnerInstanceIsMatching(uint8_t instance);
_Partner* ADRMG_GetWorkingSetMaster(void);
uint8_t ADRMG_IsWorkingSetMasterConnected(void);
uint8_t ADRMG_GetNumberOfMembers(void);
uint8_t ADRMG_GetNextWorkingSetMember(uint8_t index);
uint8_t ADRMG_CheckConnectedWorkingSetMembers(void);

// The task and its steps.
#define ADRMG_TIMER1 15u
#define ADRMG_TIMER2 16u
#define ADRMG_PERIOD_TIMER1 125u
#define ADRMG_PERIOD_TIMER2 25u
#define ADRMG_TIMER1_EVENT 0x0001u
#define ADRMG_TIMER2_EVENT 0x0002u
#define ADRMG_MESSAGE_EVENT 0x0004u
#define ADRMG_REQUEST_ADDRESS_CLAIM_EVENT 0x0008u
// ADRMG_PARTNER_RESOURCE (18): CL_FaultsHooks.h (the trouble codes' reception takes it too)
#define ADRMG_STACK_SIZE 1280u
// The task's entry, ADRMG_ProcessTask: CL_BridgeHooks.h (the bridge's table of tasks).
// Follows one Address Claimed or Cannot Claim (NAME, address, bus).
void ADRMG_TrackName(const _NAME* name, uint8_t address, uint8_t bus);
// The 125 ms pass of the alive time-outs.
void ADRMG_ManagePartnerTimeout(void);
// Resets the module's state (the partner list excepted).
void ADRMG_InitializeState(void);

// Entry codes of the frames the bridge posts (Entry_info): isobus_names.h.
#define ADRMG_COMMANDED_ADDRESS_PGN ISOBUS_PGN_COMMANDED_ADDRESS

// ------------------------------------------------------------ address management
// ISO_Application.ADRMG_State
#define ADDR_MNG_INIT 0u
#define ADDR_MNG_OPEN_COMMNUNICATION 1u
#define ADDR_MNG_SEEK_FOR_ADDRESS 2u
#define ADDR_MNG_CLAIMING_ADDRESS 3u
#define ADDR_MNG_CONNECTED 4u
#define ADDR_MNG_CANNOT_CLAIM 5u
// Event types and the internal event
#define ADDR_MNG_EVENT_TIMER 1u
#define ADDR_MNG_EVENT_INTERNAL_MESSAGE 2u
#define ADDR_MNG_EVENT_EXTERNAL_MESSAGE 3u
#define ADDR_MNG_INTERNAL_REQUEST_CONNECTION 1u
// ECU_ClaimingBehavior and ECU_AddressConfiguration (application identity)
#define CLAIM_FIRST_WITH_ADDRESS 1u
#define CHECK_FIRST_WITH_ADDRESS 2u
#define CHECK_FIRST_ALL_ADDRESSES 3u
#define NON_CONFIGURABLE 0u
#define COMMAND_CONFIGURABLE 1u
#define SERVICE_CONFIGURABLE 2u
#define STATIC_ADDRESS 3u

typedef struct {
  uint16_t occupied_SA; // bit a: address (entry << 4) + a seen claimed
  uint16_t priority;    // bit a: our NAME wins against its claimant
} _SA_Tracked;
typedef struct {
  uint16_t time;     // 25 ms ticks, 0xFFFF off
  uint16_t owner_id; // 0 loaded, 0xFFFF stopped
} _Multi_Channel_Timer;

extern _SA_Tracked ADRMG_TrackingTable[48];
extern uint8_t ADRMG_RequestedAddress; // 0xFE at start, 0xFF while seeking
extern _Multi_Channel_Timer AddressMgTimer;
extern uint16_t AddressMgShortestTime;
extern uint8_t AddressMgTimerIsRunning;

// One step of the address management (the event message is a frame block,
// or for a commanded address the new address in its first data byte).
void ADRMG_ManageAddress(uint8_t event_type, uint8_t event_id, const uint8_t* message);
void ADRMG_LoadAddressMgTimer(uint16_t ticks);
void ADRMG_StopAddressManagerTimer(void);
void ADRMG_RunAddressManagerTimer(void);
// 1 when both NAMEs are valid and equal but for the 21-bit identity number.
uint8_t ADRMG_IsOurNameIdentical(const _NAME* ours, const _NAME* theirs);
// 1 when our NAME has priority (or the NAMEs are equal).
uint8_t ADRMG_IsOurNameEnoughStronger(const _NAME* ours, const _NAME* theirs);
void ADRMG_InsertToDatabase(uint8_t address, uint8_t our_priority);
void ADRMG_ResetSourceAddressTable(void);

// Frames this ECU sends about its address (posted to the bridge).
void ADRMG_SendAddressClaimMessage(uint8_t address, const _NAME* name);
void ADRMG_SendCannotClaimAddressMessageOnBus(uint8_t bus, const _NAME* name);
void ADRMG_SendCannotClaimAddressMessage(const _NAME* name);
void ADRMG_SendRequestForAddressClaimMessageOnBus(uint8_t bus, uint8_t source, uint8_t destination);
void ADRMG_SendRequestForAddressClaimMessage(uint8_t source, uint8_t destination);
