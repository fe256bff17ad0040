// Bridge task: the runtime's first task and heartbeat. It brings up the
// runtime tasks in their fixed order, runs the 4 ms cycle (ISOBUS stack
// time base, operating modes, date and time, supply watch, working-set
// maintenance), takes received CAN frames and routes them to the tasks,
// and sends every frame other tasks post to its mailbox through three
// per-bus transmit queues. Kernel objects: task "BRIDGE" (slot
// BRIDGE_Slot), mailbox 1 (event 0x08), cyclic timer 11 (event 0x01);
// resources BRIDGE_SHARED_RESOURCE, PROM_RESOURCE (the maker's data),
// PROM_EEPROM_RESOURCE (the board's temperature). Faults: Bridge_RestartECU, Task_StartError,
// CANx_FifoFull, Msg_Ext*Error.
#pragma once

#include <stdint.h>

#include "CL_Message.h"
#include "CL_BridgeHooks.h"
#include "CL_Service.h"
#include "can_driver.h"
#include "cmx_tasks.h" // BRIDGE_Slot, BRIDGE_ProcessTask (the kernel port starts the task)
#include "isobus.h"

// Set once the slave processors report that their link runs.
extern uint8_t BRIDGE_SlaveCPUsAreReady;

// BRIDGE_SHARED_RESOURCE (the data the runtime's tasks share with the
// bridge): CL_Service.h

// ------------------------------------------------------------ events and timer
#define BRIDGE_EVENT_CYCLE 0x0001u
#define BRIDGE_EVENT_MAILBOX 0x0008u
#define BRIDGE_EVENTS_ALL 0x003Fu
#define BRIDGE_TIMER 11u
#define BRIDGE_TIMER_FIRST_MS 11u
#define BRIDGE_CYCLE_MS 4u
#define BRIDGE_CYCLE_WRAP 1250u
#define BRIDGE_ACTIVATION_CYCLE 50u
#define BRIDGE_LATE_START_CYCLE 25u
#define BRIDGE_READY_POLL_MS 5u
#define BRIDGE_READY_TIMEOUT_MS 2000u
// Blocks the address manager's mailbox may hold before other nodes' claims
// and requests for claims are no longer routed to it (of the 300 of the
// message pool; CL_BridgeRouting.cpp).
#define BRIDGE_ADRMG_FRAMES_HELD 64u
#define BRIDGE_SLAVE_WAIT_ROUNDS 5000u

// Task priorities of the runtime tasks.
// PROM_PRIORITY: CL_Prom.h
#define HW_PRIORITY 158u
#define DIAG_PRIORITY 164u
#define MEAS_PRIORITY 172u
#define TPMG_PRIORITY 196u
#define PDAT_PRIORITY 202u
#define ADRMG_PRIORITY 194u
#define DISP_PRIORITY 208u
#define PROC_PRIORITY 166u
#define TRACK_PRIORITY 176u

// Restart reasons of the runtime (below 0x8000) and of the application.
#define BRIDGE_REASON_TASK_NOT_STARTED 0x4040u // + task slot
#define BRIDGE_REASON_APPLICATION 0x8000u
#define BRIDGE_REASON_FAULT_LIMIT 0x4000u

// ------------------------------------------------------------ task state
extern uint16_t BRIDGE_CycleCounter;
extern uint8_t BRIDGE_TasksActivated;
extern uint8_t BRIDGE_RequestReset;
extern uint16_t BRIDGE_WaitReset;
extern uint8_t BRIDGE_AliveTimeout;
extern uint8_t BRIDGE_FirstAliveMsg;
extern uint8_t BRIDGE_Shutdown;
// 1 once a time source on the bus gave the date and time (CL_StackObservers.cpp).
extern uint8_t BRIDGE_TimeAcquired;
// The bridge's time counter (4 ms cycles within ten minutes); the date and
// time's start-up (BRIDGE_InitializeDateAndTime) resets it.
extern uint16_t BRIDGE_TimeCounter;
extern uint8_t BRIDGE_StartingOp;
extern uint32_t BRIDGE_StartupTime[35];
extern uint8_t BRIDGE_WaitVTAnswer;
// What BRIDGE_WaitVTAnswer is set to when a terminal's status makes the
// bridge ask for address claims; no other status does so until it is
// cleared (while no terminal is known).
#define BRIDGE_VT_ANSWER_WAIT 7u
extern uint8_t VT_NACK_Counter;
extern uint16_t BRIDGE_WatchdogId;

// Slots of the runtime tasks the bridge creates (PROM_Slot, the PROM task's,
// which the PROM service keeps: CL_Prom.h).
extern uint8_t DIAG_Slot, HW_Slot, MEAS_Slot, TPMG_Slot, PDAT_Slot, ADRMG_Slot, DISP_Slot, PROC_Slot, TRACK_Slot;

// Handles of the ISOBUS stack (isobus.h, vt_client.h).
struct VT_client_struct;
extern ISOBUS_properties ISO_Properties; // the bus object is built from it
extern ISOBUS* ISOLIB_ISOBus;
extern ECU* ISOLIB_Ecu;
extern struct Tractor_ecu_struct* ISOLIB_TEcu;
extern struct VT_client_manager_struct* ISOLIB_EcuVTMng;
extern struct VT_client_struct* ISOLIB_EcuVT; // the terminal in use, null when none

// The address manager's services the bridge uses (CL_BridgeHooks.h): the
// registered table, or the absent one until it is registered.
extern const BRIDGE_AddressHooks* BRIDGE_Address;
// The terminal room's, likewise.
extern const BRIDGE_TerminalHooks* BRIDGE_Terminal;
extern const BRIDGE_TractorDataHooks* BRIDGE_TractorData;
extern const BRIDGE_ProcessDataHooks* BRIDGE_ProcessData;
extern const BRIDGE_KwpHooks* BRIDGE_Kwp;
extern const BRIDGE_TrackerHooks* BRIDGE_Tracker;
extern const BRIDGE_DiagnosticHooks* BRIDGE_Diagnostic;
extern const BRIDGE_ProcessHooks* BRIDGE_Process;
// The terminal's event builders: null until registered.
extern const BRIDGE_TerminalEventHooks* BRIDGE_TerminalEvents;

// Resets every state of the bridge (task state, routing, queues).
void BRIDGE_InitializeState(void);
// The descriptor's date and time at the bridge's start: the stored date
// (or the default one), no source yet, the time counter reset.
void BRIDGE_InitializeDateAndTime(void);
// Brings the board's manufacturer block in line with the application's
// identity (customer string, software versions, CAN output, display name)
// and stores the parameter block when something changed. Run once per start
// by the bridge under resource 14.
void BRIDGE_InitializeManufacturerData(void);
// Fills the bridge's rows of the lower rooms' hook tables (the faults
// room's acknowledgement sender); called by CL_RegisterRoomHooks() before
// the kernel starts.
void BRIDGE_RegisterHooks(void);

// ------------------------------------------------------------ task and restarts
void BRIDGE_RestartECU(uint16_t wait_ms, const char* reason);
void BRIDGE_InternRestartECU(uint16_t wait_ms, uint16_t reason_id, const char* reason);
void BRIDGE_SoftwareRestart(uint16_t wait_ms, uint16_t reason_id, uint32_t caller, const char* reason);
void BRIDGE_RestartWSMemberECUs(uint32_t config_id);
// One step of the 4 ms cycle and of the operating modes (the task calls them).
void BRIDGE_Cycle(void);
void BRIDGE_ApplyOperatingMode(void);
void BRIDGE_WorkingSetMaintenance(void);

// ------------------------------------------------------------ messages of the bridge
void BRIDGE_SendMaintenanceMessage(uint8_t destination, uint8_t bus);
void BRIDGE_SendComplianceCertificationMessage(uint8_t source, uint8_t bus);
void BRIDGE_SendIdentificationFile(uint8_t destination, uint8_t addressed_to, uint8_t bus, uint32_t pgn);

// ------------------------------------------------------------ date and time, supplies
void BRIDGE_UpdateTime(void);
void BRIDGE_ForceTimeUpdate(void);
uint16_t BRIDGE_GetTimeCounter(void);
void BRIDGE_StoreCurrentDateAndTime(void);
void BRIDGE_CaptureDiagnosticData(void);
void BRIDGE_Activate_VE(void);
void BRIDGE_Deactivate_VE(void);
void BRIDGE_Activate_VL(void);
void BRIDGE_Deactivate_VL(void);
void BRIDGE_InitializePowerLine(void);
void BRIDGE_InitialiseISOLayer(void);
// One second of the local clock: seconds, minutes, hours wrapped at 24, the
// date advanced by the calendar.
void BRIDGE_AdvanceOneSecond(DateTime* t);

// ------------------------------------------------------------ frame intake and routing
#define BRIDGE_MAX_REDIRECTIONS 128u
typedef struct {
  uint8_t Source;
  uint8_t Destination;
  bool CheckApplicationCondition;
  uint8_t ApplicationConditionId;
  uint32_t PGN;
} CAN_Redirection_st;
extern CAN_Redirection_st BRIDGE_RedirectionRule[BRIDGE_MAX_REDIRECTIONS];
extern uint8_t BRIDGE_NumOfRedirection;
extern uint8_t BRIDGE_RequestSrc[3];
extern uint8_t BRIDGE_ExistSameFunction;
extern uint8_t BRIDGE_AuxVTOverProprietaryBus;
extern CANMsg BRIDGE_ReceiveCANFrame;
extern uint8_t current_pointing_event;
extern uint8_t pointing_event_timeout_value;
extern uint16_t current_pointing_offset_x, current_pointing_offset_y;

void BRIDGE_InitializeRouting(void);
// Takes one frame of `bus` from the driver and routes it.
void BRIDGE_ReceiveFrame(uint8_t bus);
uint8_t* BRIDGE_CreateISOFrame(uint8_t bus, const CANMsg* frame);
void BRIDGE_ProcessMessageInEntry(uint8_t* block, uint8_t force);
// Whether a transport-protocol frame (TP or extended TP) of `source` to
// `destination` on `bus` goes to the transport-protocol manager; the
// sender's partner index in *partner (NO_PARTNER when none is looked up).
// `force`: the frame was kept from the ISOBUS stack.
bool BRIDGE_IsTransportForManager(uint8_t bus, uint8_t source, uint8_t destination, uint8_t force, uint8_t* partner);
uint8_t BRIDGE_SetRedirection(uint8_t source, uint8_t destination, bool check, uint8_t condition_id, uint32_t pgn);
void BRIDGE_InitializeRedirection(void);
uint8_t BRIDGE_GetNumberOfRedirection(void);
uint8_t BRIDGE_FindRedirectionRule(uint8_t source, uint32_t pgn, uint8_t first);
void BRIDGE_ProcessRedirectionRules(uint8_t source, uint32_t pgn, uint8_t* block);
bool BRIDGE_CheckRedirectionCondition(uint8_t condition_id, uint8_t source, uint8_t destination, uint32_t pgn);
void BRIDGE_DuplicateAndSendMessage(uint8_t destination, uint8_t* block);
bool BRIDGE_SendRequestMessage(uint8_t bus, uint8_t source, uint8_t destination, uint32_t pgn);
void BRIDGE_SendAcknowledgeMessage(uint8_t source, uint8_t acknowledged, uint8_t bus, uint8_t control, uint32_t pgn);
void BRIDGE_send_pointing_event(uint8_t partner, uint8_t touch_state, uint16_t x, uint16_t y);
uint8_t BRIDGE_CheckWorkingMemoryPointer(const void* p);
void BRIDGE_DecodeLanguageMessage(uint8_t* block);
void BRIDGE_ParseAcknowledgementMessage(uint8_t* block);
void BRIDGE_ParseAddressClaimMessage(uint8_t* block);
void BRIDGE_ParsePGNRequestMessage(uint8_t* block);
void BRIDGE_ParseProcessDataMessage(uint8_t* block);
void BRIDGE_ParseProprietaryMessage(uint8_t* block);
void BRIDGE_ParseVtToEcuMessage(uint8_t* block);

// ------------------------------------------------------------ transmit queues
#define BRIDGE_TX_QUEUE_SIZE 50u
#define BRIDGE_SAT_QUEUE_SIZE 400u
#define BRIDGE_DRAIN_BUDGET 8u
#define BRIDGE_IDLE_CYCLES 2500u
// A queue of block pointers (4-byte address slots), oldest first.
typedef struct {
  uint32_t slot[BRIDGE_TX_QUEUE_SIZE];
  uint8_t head;
  uint8_t count;
} BRIDGE_TxQueue_t;
extern BRIDGE_TxQueue_t BRIDGE_TxQueue[3];
extern uint16_t BRIDGE_SAT_Count;
extern uint16_t BRIDGE_IdleCounter[3];
extern uint32_t Last_CAN_Status[3];
extern uint8_t CAN_MsgLost[3];
extern uint32_t lastCAN1State;

void BRIDGE_InitializeTxQueues(void);
uint8_t BRIDGE_StoreMessageToISOQueue(uint8_t* block);
uint8_t BRIDGE_StoreMessageToProprietaryQueue(uint8_t* block);
uint8_t BRIDGE_StoreMessageToAdditionalCANQueue(uint8_t* block);
void BRIDGE_SendMessagesOverISOBus(void);
void BRIDGE_SendMessagesOverProprietaryBus(void);
void BRIDGE_SendMessagesOverAdditionalCANBus(void);
void BRIDGE_EraseISOBusQueue(void);
void BRIDGE_EraseProprietaryQueue(void);
void BRIDGE_EraseAdditionalCANQueue(void);
uint8_t BRIDGE_StoreCANMessageToISOQueue(const CANMsg* frame);
// Mailbox 1: one posted block.
void BRIDGE_ProcessOutgoingBlock(uint8_t* block);
// Terminal command queue: one command per cycle while the link is free.
void BRIDGE_ServeTerminalQueue(void);
// Idle-bus supervision of the cycle; returns the event mask of the buses
// with frames waiting.
uint16_t BRIDGE_CheckBuses(void);
// True when the additional CAN bus is served (board type 12, variant 1).
bool BRIDGE_AdditionalBusUsed(void);
