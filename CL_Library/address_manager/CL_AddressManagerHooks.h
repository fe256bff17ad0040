// The address manager's hooks: what the address manager and the
// transport-protocol manager use of the rooms above them, declared here and
// implemented there (each section names its room). Includes only the
// address manager's room, the rooms below it and the layers below the
// runtime.
#pragma once

#include <stdint.h>

#include "CL_Name.h"

// ---- the working-set machine and the object-pool load sequence (terminal
// room, CL_WorkingSet.cpp), which run in the address manager's task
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

// One step of the working-set machine (frame block or null).
void ADRMG_ManageWorkingSet(uint8_t event, const uint8_t* message);
// One step of the load sequence (frame block, internal message block, the
// version list built by ADRMG_ReceiveVersionList, or null). Prints
// "OP mgt: OP State %u, OP event %u, from 0x%lx" on every call.
void ADRMG_ManageObjectPool(uint8_t event, const uint8_t* message);
// A Get Versions answer received by transport protocol (`size` bytes):
// the labels it holds whole (at most 16) go to the load sequence.
void ADRMG_ReceiveVersionList(const uint8_t* data, uint32_t size);

// ---- terminal selection (terminal room, CL_VtSelection.cpp)
extern uint8_t MVT_State; // terminal selection: 2 and up once a terminal is chosen
// Our address was lost: every terminal is let go (the stack reports each
// connection lost at its next time cycle and connects afresh, from the
// address it holds then, at a status after its time-out).
void MVT_DropConnections(void);
void MVT_StartOPSequence(void);

// ---- the display and shortcut-button servers (terminal room: CL_Display.cpp, CL_Isb.cpp)
// Display state: 0 empty, 1 loading, 3 ready; other values are ignored. Any task.
void DISP_SetDisplayState(uint8_t state);
// A node claimed `address` with this NAME.
void ISB_StoreServerNameAndAddress(uint32_t name_low, uint32_t name_high, uint8_t address);

// ---- the pool's bytes for the transport-protocol manager (terminal room:
// CL_ObjectPool.cpp, CL_PoolScaling.cpp, CL_VtServices.cpp)
// Copies `length` pool bytes from `source` (program image, serial-flash
// window 0x0C080000-0x0CFFFFFF, SDRAM from the save sector, SRAM or
// core-coupled RAM; the whole range must lie in one of them): the length,
// or 0.
uint32_t OP_ReadMemory(uint8_t* dest, const uint8_t* source, uint32_t length);
// Rewrites `length` bytes in place; up to 8 bytes after them are read
// (never written) where a field looks ahead.
void OP_ScaleStream(uint8_t* Data, uint32_t length);
// Scaled services: on the working-set master the geometry is scaled by
// `scale` / 40 (0 = the data-mask scale of the pool in use); on other ECUs
// it is sent as given. Positions of a child of a data mask get the
// data-mask area offsets too.
uint8_t VT_ChangeChildPosition(uint16_t object, uint16_t parent, int16_t x, int16_t y, int16_t scale,
                               uint8_t parent_is_data_mask);

// ---- the hardware layer (hardware room, CL_Hard.cpp)
// The address manager declares the member at `location` lost: its lent
// inputs' images stand at HW_INPUT_NEVER_REFRESHED from that step on, so
// that at its return only its first new frame brings a value again.
void HW_ForgetLentInputs(uint8_t location);

// ---- foreign ECUs (bus_data room, CL_ForeignEcu.cpp)
void EECU_DisconnectPartner(uint8_t p_PartnerId);

// ---- process data (task_controller room, CL_PData.cpp)
void PDAT_CheckECUClaiming(const _NAME* name, uint8_t address, uint8_t bus);
// Our address was lost (the address manager): every server's sequence ends
// (its task's counting, our device description's exchange) and starts again
// at the server's next status once the new address stands and the terminal
// shows the pool, as a new client's.
void PDAT_OwnAddressLost(void);

// ---- the file-server client (file_server room, CL_FileClient.cpp)
// Address manager: 1 the server connected, 0 lost.
void FC_SetFileServerConnectionState(uint8_t p_State);

// ---- auxiliary control's units (aux_control room, CL_AuxControl.cpp)
void AUX_CheckECUClaiming(const _NAME* name, uint8_t address, uint8_t bus);
void AUX_VerifyECUPresence(uint8_t address, uint8_t bus, uint16_t model, uint8_t ready);
void AUX_ManageAuxControlTimeout(void); // every 125 ms: unit time-outs and the save

// ---- the KWP link (kwp_link room, CL_KWPLink.cpp)
// 1 while the diagnostic link's lock holds (the PROM task then drops writes).
uint8_t KWPLink_IsLockActive(void);

// ---- the diagnostic task (diagnostics room: CL_DiagTool.cpp, CL_DiagComponents.cpp)
// Posts the global state to the task (internal opcode APPLICATION_STATE).
uint8_t DIAG_SendApplicationState(uint8_t state);
// Kind 0 software version, 1 full information, 2 board type and variant. 1 sent.
uint8_t DIAG_RequestWSComponentsInfo(uint8_t partner, uint8_t kind);
