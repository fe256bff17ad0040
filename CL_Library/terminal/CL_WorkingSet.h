// The working-set machine, the terminal monitoring and the object-pool load
// sequence of the address manager (CL_WorkingSet.cpp): their states,
// events, variables and entry points. The machines run in the address
// manager's task ("ADR MG"), which feeds them its 125 ms timer, the frames
// and internal messages it receives and the partners' connections and
// losses; the VT Status and maintenance receivers run in the bridge task.
#pragma once

#include <stdint.h>

#include "isobus_names.h"
#include "CL_BridgeHooks.h"         // what the bridge calls of this module
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module

typedef struct VT_client_struct VT_client;

// ------------------------------------------------------------ working set
// States and events: CL_AddressManagerHooks.h.

// Task-owned variables of the working-set machine.
extern uint8_t WS_MemberIndex; // partner index announced or members counted (255 before the first)
extern uint8_t WS_MemberTotal; // members announced, without the master
extern uint8_t WS_MasterAddress;
extern uint8_t WS_TimeOut;            // 125 ms ticks
extern uint8_t WS_AllPartnersPresent; // 1 once completeness was reported

// ------------------------------------------------------------ object-pool load sequence
// States and events: CL_AddressManagerHooks.h.
// Request flags of a load request (OPManage.RequestedCmd).
#define NEED_NUMBER_OF_SOFTKEYS 0x01u
#define NEED_TEXT_FONT_DATA 0x02u
#define NEED_HARDWARE 0x04u
#define NEED_LANGUAGE_AND_FORMAT 0x08u
#define NEED_VERSIONS_LIST 0x10u
#define DIRECT_LOAD_VERSION_ON_VT 0x20u
#define UPLOAD_VERSION_TO_VT 0x40u
#define CHECK_MASTER_OBJECT_POOL 0x80u
// The time the sequence waits for Store Version, in 125 ms ticks: the
// terminal client's response time-out of the version commands (10 s).
#define VT_OP_STORE_VERSION_TICKS 80u

// ------------------------------------------------------------ entry points
// (the machines' steps and the version list's receiver: CL_AddressManagerHooks.h)
// Working Set Member (PGN 0xFE0C) with the NAME pattern of a master or
// member entry, on the implement bus; nothing for other entries.
void ADRMG_SendIdentifyWorkingSetMember(uint8_t address, uint8_t index);

// The terminal the stack's client took into use becomes the terminal's
// partner entry (terminal selection's context; resource 18).
void ADRMG_StartVTMonitoring(VT_client* client);
// 3000 ms more alive time on the terminal entry at the next 125 ms pass.
void ADRMG_ExtendVTTimeout(void);

// ------------------------------------------------------------ registered with the address manager
// One step of the working-set machine (frame block or null).
void ADRMG_ManageWorkingSet(uint8_t event, const uint8_t* message);
// One step of the load sequence (frame block, internal message block, the
// version list built by ADRMG_ReceiveVersionList, or null). Prints
// "OP mgt: OP State %u, OP event %u, from 0x%lx" on every call.
void ADRMG_ManageObjectPool(uint8_t event, const uint8_t* message);
// A Get Versions answer received by transport protocol (`size` bytes):
// the labels it holds whole (at most 16) go to the load sequence.
void ADRMG_ReceiveVersionList(const uint8_t* data, uint32_t size);

// ------------------------------------------------------------ registered with the bridge
// Working Set Master (PGN 0xFE0D) with `total` ECUs on `bus` from `address`.
void ADRMG_SendIdentifyWorkingSetMessage(uint8_t bus, uint8_t address, uint8_t total);
// Terminal monitoring (bridge task; the bridge keeps and releases the block).
void ADRMG_ReceiveVTStatus(const uint8_t* block);
void ADRMG_ReceiveEcuMaintenanceMessage(const uint8_t* block);
// With the stack's client in use: the terminal is declared lost at the
// next 125 ms pass (1); without it nothing (0).
uint8_t ADRMG_ForceVTTimeout(void);
