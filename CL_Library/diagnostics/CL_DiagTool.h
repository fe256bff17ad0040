// The configuration tool's protocol of the diagnostic task (PROPRIETARY A
// between the maker's configuration tool, a partner of type PARTNER_CONFIG,
// and this computer): log-in with a seed and key, read and write of single
// configuration parameters in a configuration memory file, registration of
// a cyclic parameter; and the task's message blocks (the tool's requests,
// the application-state message that enables the protocol).
#pragma once

#include <stdint.h>
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module

// Protocol states (DIAG_Management.IntrlDiagState).
#define DIAG_CLOSE_IDLE 0x00u
#define DIAG_SENT_SEED 0x01u
#define DIAG_OPEN_IDLE 0x10u
#define DIAG_LEVEL_1 0x11u
#define DIAG_LEVEL_2 0x12u
#define DIAG_LEVEL_3 0x13u
#define DIAG_LEVEL_4 0x14u // defined, never entered
#define DIAG_ERROR 0x80u   // this state and above refuse every request
#define DIAG_NOT_DEFINED 0xFFu

// Opcodes (byte 0 of a request).
#define OP_START_DIAGNOSTICS_REQ 0x10u
#define OP_SECURITY_LEVEL_REQ 0x11u
#define OP_READ_PID_REQ 0x22u
#define OP_START_PERM_READ_REQ 0x24u
#define OP_SUBSTITUTE_REQ 0x2Fu
#define RSP_BIT 0x40u
#define NEG_RSP_BIT 0x7Fu

// Parameter types (bits 6-7 of byte 2).
#define PARA_TYPE_BYTE 0u
#define PARA_TYPE_INTEGER 1u
#define PARA_TYPE_LONGINT 2u
#define PARA_TYPE_FLOAT 3u

// Negative response codes.
#define RESP_DIAG_IN_ERROR 0x01u
#define RESP_DIAG_SECTION_ACTIVE 0x02u
#define RESP_SECURITY_CODE_INVALID 0x03u
#define RESP_INVALID_SECURITY_LEVEL 0x04u
#define RESP_OPCODE_NOT_SUPPORTED 0x05u
#define RESP_SECTION_NOT_SUPPORTED 0x10u
#define RESP_ADDRESS_NOT_SUPPORTED 0x11u
#define RESP_WRITE_PROTECTION_ACTIVE 0x20u
#define RESP_WRITING_ERROR 0x21u

// Default of the tool's key secret; the setting DIAG_ToolKeySecret holds
// the one in use (derived from it under the device secret once production
// has set one: ECU_STM32/device_secret.h).
#define DIAG_TOOL_KEY_SECRET_DEFAULT 0x6B2D94C3u

typedef struct {
  uint8_t diag_tool_SourceAdress; // the tool's address and bus, from each request
  uint8_t diag_tool_Bus_ID;
  uint8_t IntrlDiagState;
  uint8_t DiagInitBool; // 1 once the application state allows the protocol
  uint8_t CyclicBool;   // 1 while a cyclic parameter is registered
  void* pApplicationDiag;
  uint8_t diag_timeout; // set on each request, counted down by DIAG_ToolSessionTick
} _diag_management;

extern _diag_management DIAG_Management;
extern uint32_t DIAG_ToolKeySecret; // the diagnostic tool's key secret (setting)

// The key the tool must answer to `seed`.
uint32_t DIAG_ToolKeyOf(uint32_t seed, uint32_t secret);
// One tool request (a message block, kept by the caller); answers it and
// returns the protocol state after it.
uint8_t DIAG_ProcessEvent(uint8_t* block);
// Turn the request block into the positive (negative) answer and send it.
void DIAG_MakeAnswer(uint8_t* block);
void DIAG_MakeNegAnswer(uint8_t* block, uint8_t code);
// Every cycle of the diagnostic task (50 ms): a session (a seed asked or a
// log-in) whose tool has sent no request for 5 s ends, so that a tool that
// walks away keeps no other out.
void DIAG_ToolSessionTick(void);
// One block of the task's mailbox; it is released here.
void DIAG_ProcessMessage(uint8_t* block);
// DIAG_SendApplicationState (the global state posted to the task):
// CL_AddressManagerHooks.h.

// Posts the global state to the task (internal opcode APPLICATION_STATE);
// registered with the terminal and the address manager.
uint8_t DIAG_SendApplicationState(uint8_t state);
