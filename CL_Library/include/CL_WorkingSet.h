// The working-set machine, the terminal monitoring and the object-pool load
// sequence that run in the address manager's task: their states, events
// and entry points as the address manager calls them. Declared ahead of
// their module (CL_WorkingSet_standin.cpp gives the least behaviour).
#pragma once

#include <stdint.h>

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
// Working-set events
#define WS_MNG_EVENT_TIMER 1u
#define WS_MNG_EVENT_INTERNAL_MSG_DEFINE 2u
#define WS_MNG_EVENT_RESET_WS 3u
#define WS_MNG_EVENT_WS_PARTNER_AC 6u
#define WS_MNG_EVENT_WS_PARTNER_LOST 8u
#define WS_MNG_EVENT_WS_PARTNER_CONNECTION 9u
#define WS_MNG_EVENT_MASTER_MSG_RECEIVED 0x32u
#define WS_MNG_EVENT_MEMBER_MSG_RECEIVED 0x33u
// ISO_Application.VT.OP_State: the states in which the pool sequence takes
// the 125 ms timer event.
#define VT_OP_MNG_OP_VERSIONS_REQUEST 7u
#define VT_OP_MNG_REQUEST_OP_LOADING 8u
#define VT_OP_MNG_GET_TECHNICAL_DATA 9u
#define VT_OP_MNG_GET_MEMORY 0x0Au
#define VT_OP_MNG_COMPLETE_UPLOADING 0x0Cu
#define VT_OP_MNG_WAIT_FOR_VT_AND_WS 1u
// Pool events
#define VT_OP_MNG_EVENT_TIMER 1u
#define VT_OP_MNG_EVENT_LOAD_REQUEST 2u
#define VT_OP_MNG_EVENT_VT_LOST 4u
#define VT_OP_MNG_EVENT_WS_OK 5u
#define VT_OP_MNG_EVENT_TRANSFER_OK 6u
#define VT_OP_MNG_EVENT_TRANSFER_ABORT 7u
#define VT_OP_MNG_EVENT_MASTER_OBJECT_POOL_OK 8u
#define GET_VERSIONS_RESPONSE_MESSAGE 0x26u

// One step of the working-set machine (frame or null).
void ADRMG_ManageWorkingSet(uint8_t event, const uint8_t* message);
// One step of the object-pool load sequence (frame, message, version list or null).
void ADRMG_ManageObjectPool(uint8_t event, const uint8_t* message);
