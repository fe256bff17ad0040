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

#include "CL_CoreHooks.h"
#include "CL_FaultsHooks.h"
#include "CL_Name.h"
#include "isobus_names.h"
#include "CL_Message.h"
#include "CL_Partners.h"
#include "CL_BridgeHooks.h" // what the bridge calls of this module

// ------------------------------------------------------------ working mode and partner list
// The flags, the entries and their queries: CL_Partners.h. Here: what the
// task changes in them.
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
// A received frame (the bridge task): keeps the partner entry of that
// address on that bus alive when the frame is the one its alive check
// takes; a frame of a lost partner, or a terminal's status while the
// terminal entry is not connected, asks for the claims.
void ADRMG_VerifyConnexionState(uint8_t source, uint8_t bus, uint8_t pdu_format, uint8_t pdu_specific, uint8_t data0);

// The task and its steps.
#define ADRMG_TIMER1 15u
#define ADRMG_TIMER2 16u
#define ADRMG_PERIOD_TIMER1 125u
#define ADRMG_PERIOD_TIMER2 25u
#define ADRMG_TIMER1_EVENT 0x0001u
#define ADRMG_TIMER2_EVENT 0x0002u
#define ADRMG_MESSAGE_EVENT 0x0004u
#define ADRMG_REQUEST_ADDRESS_CLAIM_EVENT 0x0008u
// ADRMG_PARTNER_RESOURCE (18): CL_FaultsHooks.h
#define ADRMG_STACK_SIZE 1280u
// The task's entry (registered in the bridge's table of tasks).
void ADRMG_ProcessTask(void);
// Registers the address manager's and the TP manager's hooks with the rooms
// below (CL_RegisterRoomHooks).
void ADRMG_RegisterHooks(void);
// The address manager's rows of the faults room's table (partner list,
// working mode, file sender; CL_AddressManagerRegister.cpp).
extern const FAULTS_PartnerHooks ADRMG_FaultsPartnerRows;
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
// Address Claimed on `bus` (posted to the bridge).
void ADRMG_SendAddressClaimMessageOnBus(uint8_t bus, uint8_t address, const _NAME* name);
// 1 when frames other than address claims may leave from `address` on `bus`
// (CL_BUS_ISOBUS, CL_BUS_IMPLEMENT): this ECU has claimed that address and
// the claim still stands. Never the null address 254 nor the global 255.
uint8_t ADRMG_MayTransmitFrom(uint8_t bus, uint8_t address);
uint8_t ADRMG_GetRequestedAddress(void); // ADRMG_RequestedAddress
void ADRMG_SendCannotClaimAddressMessageOnBus(uint8_t bus, const _NAME* name);
void ADRMG_SendCannotClaimAddressMessage(const _NAME* name);
void ADRMG_SendRequestForAddressClaimMessageOnBus(uint8_t bus, uint8_t source, uint8_t destination);
void ADRMG_SendRequestForAddressClaimMessage(uint8_t source, uint8_t destination);
