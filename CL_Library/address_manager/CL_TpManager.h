// Transport-protocol manager ("TP MG"): the runtime's own multi-packet
// engine (TP, extended TP, broadcast announce) for the services' files and
// for transfers the bridge routes to it (CL_TpManager.cpp, docs/tp-manager.md).
#pragma once

#include <stdint.h>

#include "isobus_names.h"
#include "CL_BridgeHooks.h" // what the bridge calls of this module

#define TPMG_MAX_SESSIONS 8u
#define TPMG_TIMER 17u
#define TPMG_TIMER_EVENT 0x0001u
#define TPMG_TICK_MS 5u

// Slot access states
#define TPMG_ACCESS_FREE 0u
#define TPMG_ACCESS_RESERVED 1u
#define TPMG_ACCESS_QUEUED 2u
#define TPMG_ACCESS_EMITTING 3u
#define TPMG_ACCESS_RECEIVING 4u

// Transfer modes
#define TPMG_MODE_TP 0u
#define TPMG_MODE_ETP 1u
#define TPMG_MODE_BAM 2u

// Connection-abort reasons (ISO 11783-3 numbers)
#define FTP_ABORT_NO_SESSION 1u // already in sessions, cannot support another
#define FTP_ABORT_NO_RESOURCE 2u
#define FTP_ABORT_TIMEOUT 3u
#define FTP_ABORT_CTS_IN_TRANSFER 4u
#define FTP_ABORT_BAD_SEQUENCE 7u
#define FTP_ABORT_OTHER 250u
#define FTP_ABORT_ASKED 255u // asked by the caller, or received from the peer

// Transport control bytes (byte 1 of a connection-management frame)
#define TP_CM_RTS 16u
#define TP_CM_CTS 17u
#define TP_CM_EOMA 19u
#define TP_CM_BAM 32u
#define ETP_CM_RTS 20u
#define ETP_CM_CTS 21u
#define ETP_CM_DPO 22u
#define ETP_CM_EOMA 23u
#define TP_CM_ABORT 255u

// PDU formats of the transport frames
#define TP_PF_DT ISOBUS_PF_TP_DT
#define TP_PF_CM ISOBUS_PF_TP_CM
#define ETP_PF_DT ISOBUS_PF_ETP_DT
#define ETP_PF_CM ISOBUS_PF_ETP_CM

// Sizes: TP and BAM carry 9..1785 bytes, extended TP 1786 and more.
#define TPMG_TP_MIN_SIZE 9u
#define TPMG_TP_MAX_SIZE 1785u
#define TPMG_ETP_MAX_SIZE (0xFFFFFFu * 7u)

// Receptions: one per sender (a new announcement replaces its unfinished
// one), TPMG_RX_HELD at once (the other slots stay for the emissions), each
// of TPMG_RX_MAX_BYTES at most (the largest message a service asks for: a
// file server's answer to a read of 65,535 bytes with its 5-byte header)
// and TPMG_RX_TOTAL_BYTES in all. A request to send beyond them is refused
// with abort reason 1 (sessions) or 2 (bytes), a broadcast is ignored.
#define TPMG_RX_HELD 4u
#define TPMG_RX_MAX_BYTES 65540u
#define TPMG_RX_TOTAL_BYTES (2u * TPMG_RX_MAX_BYTES)

// One transfer.
typedef struct {
  uint8_t access;  // TPMG_ACCESS_*
  uint8_t state;   // 0 idle, 1 transfer in progress
  uint8_t mode;    // TPMG_MODE_*
  uint8_t connect; // sending: 0 waiting, 1 held, 3 sending; receiving: 1 waiting a window (ETP: its DPO), 2 data
  uint32_t total_number_byte;
  uint32_t total_number_packets;
  uint32_t number_packets_to_send;      // packets in the current window
  uint32_t next_number_packets_to_send; // next packet number granted
  uint32_t number_packets_counter;      // packets done in the current window
  uint32_t data_packet_offset;          // extended TP: packet offset of the window
  uint32_t total_number_packets_counter;
  uint32_t pgn;
  uint8_t* initial_area_ptr;
  uint8_t* current_position_ptr;
  uint16_t mem_handle; // 0: caller's static buffer
  uint16_t time;       // time-out in 5 ms ticks, 0xFFFF off
  uint8_t total_message_ok;
  uint8_t last_bytes_packets;
  uint8_t free_space_when_achieved;
  uint8_t dest_address; // the peer
  uint8_t our_address;
  uint8_t bus_id;
  uint8_t partner_id; // service of an emission, partner index of a reception's sender
} _TP_STATUS;

extern _TP_STATUS TPMG_SessionStatus[TPMG_MAX_SESSIONS];
extern uint16_t TPMG_ShortestTime;
extern uint8_t TPMG_TimerRunning;

// The task body (registered in the bridge's table of tasks).
void TPMG_ProcessTask(void);

// Hands a file to the transport-protocol manager: exactly one of `buffer`
// (the caller's, kept unchanged until the result) and `handle` (managed
// memory that then belongs to the manager). Returns the transfer handle
// 1..8, 0 when refused (no slot, no block, both or neither data source, a
// size the protocols cannot carry to that destination); a refused caller
// keeps its handle.
uint16_t TPMG_SendFile(uint32_t pgn, uint8_t destination, uint8_t bus, uint32_t size, uint8_t* buffer, uint16_t handle,
                       uint8_t service);
uint16_t TPMG_LockFileHandle(void);
void TPMG_UnlockFileHandle(uint16_t file_id);
uint16_t TPMG_SearchFileHandle(uint8_t transfer_type, uint8_t peer, uint8_t ours, uint8_t bus);
uint16_t TPMG_CheckIfEmissionIsActive(uint8_t destination, uint8_t bus);
void TPMG_ActivateRemainingEmission(uint8_t destination, uint8_t bus);
// Delivers a completed reception to the service that owns its PGN.
void TPMG_SendFileToDestination(uint32_t pgn, uint16_t mem_handle, uint32_t length, uint8_t partner_id);
