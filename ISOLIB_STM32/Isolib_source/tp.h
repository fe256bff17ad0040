// ISOBUS stack, transport protocols: one engine for connection-mode TP
// (RTS/CTS/EOMA, up to 1785 bytes), its broadcast form BAM and the extended
// TP (RTS/CTS/DPO/EOMA, up to 117 440 512 bytes), in both directions. Each
// transfer is a `TP` record in one of our ECU's two lists (mTP_tx, mTP_rx),
// advanced by the stack's 4 ms time cycle (sends to one destination one
// after another, to different destinations side by side); received messages are fed back
// into the stack's receive dispatch as one long frame. Send transfers and
// their buffers come from the guarded heap, answers to requests and
// receptions from slots of their own (TP_ANSWERS_HELD, TP_RX_HELD). Kernel
// objects: resource 8 (the stack lock) around every list change and slot.
// Messages: TP.CM 0xEC00, TP.DT 0xEB00, ETP.CM 0xC800, ETP.DT 0xC700.
#pragma once

#include <stdint.h>

#include "isobus.h"
#include "vt_client.h"

// Control bytes (first data byte of a connection-management frame).
enum TP_TP__CM : uint8_t {
  TP_TP__CM_RTS = 16,
  TP_TP__CM_CTS = 17,
  TP_TP__CM_EOMA = 19,
  TP_TP__CM_BAM = 32,
  TP_TPE_CM_RTS = 20,
  TP_TPE_CM_CTS = 21,
  TP_TPE_CM_DPO = 22,
  TP_TPE_CM_EOMA = 23,
  TP_TP__CM_ABORT = 255,
};

// Connection-abort reasons as ISO 11783-3 numbers them.
enum tp_cm_conn_abort_reason : uint8_t {
  tp_cm_conn_abort_reason_no_more_sessions_supported = 1,
  tp_cm_conn_abort_reason_no_system_resources = 2,
  tp_cm_conn_abort_reason_timeout_occurred = 3,
  tp_cm_conn_abort_reason_cts_while_transfer = 4,
  tp_cm_conn_abort_reason_retransmit_limit = 5,
  tp_cm_conn_abort_reason_unexpected_data_transfer_packet = 6,
  tp_cm_conn_abort_reason_bad_sequence_number = 7,
  tp_cm_conn_abort_reason_duplicate_sequence_number = 8,
  tp_cm_conn_abort_reason_unexpected_dpo = 9,
  tp_cm_conn_abort_reason_bad_dpo_pgn = 10,
  tp_cm_conn_abort_reason_dpo_count_above_cts = 11,
  tp_cm_conn_abort_reason_bad_dpo_offset = 12,
  tp_cm_conn_abort_reason_any_other_error = 250,
};

// Packets of a message and the window of a CTS the engine asks for.
#define TP_PACKET_BYTES 7u
#define TP_RX_WINDOW 32u
// Answers to requests (software identification and the like) by transport:
// held at once per requester (one running, one waiting its turn) and in all,
// in slots of the stack's own (never the guarded pools or heap) with room
// for TP_ANSWER_BYTES of message (a longer answer keeps its heap copy). A
// request beyond them is answered "cannot respond" (busy), one to all not
// at all.
#define TP_ANSWERS_PER_REQUESTER 2u
#define TP_ANSWERS_HELD 4u
#define TP_ANSWER_BYTES 128u
// Receptions (TP and extended TP to us, broadcasts to all): held at once
// one connection and one broadcast per sender, TP_RX_HELD in all, in slots
// of the stack's own (never the guarded pools or heap) with room for
// TP_RX_BYTES of message each; TP_RX_RESERVED of them stay for the
// terminals the stack is a client of. A request to send beyond them is
// refused with abort reason 1, one for a message no slot holds with reason
// 2; a broadcast beyond them is ignored.
#define TP_RX_HELD 4u
#define TP_RX_RESERVED 1u
#define TP_RX_BYTES ISOBUS_TP_MAX_LENGTH
// Spacing of broadcast packets (ms).
#define TP_BAM_PACKET_SPACING_MS 50

// The last 31 bytes of a byte stream, by message position: a repeated
// packet is sent with the same bytes even when a data modifier made them.
typedef struct Ring_buffer_32_struct {
  uint8_t data[32];
  uint32_t data_size;
  uint32_t index_end;
  uint32_t index_start;
  uint32_t position_start;
} Ring_buffer_32;

void ring_buffer_32_clear(Ring_buffer_32* rb);
// Stores `byte` at message position `position` (a position that does not
// continue the stream empties the buffer first; the oldest byte drops out).
void ring_buffer_32_put(Ring_buffer_32* rb, uint32_t position, uint8_t byte);
// Reads the byte at `position` when it is held: 1, else 0.
cbool ring_buffer_32_get(const Ring_buffer_32* rb, uint32_t position, uint8_t* byte);

// A filter every byte of a sent message passes through.
typedef struct TP_tx_Data_Modifier_struct {
  void (*mDestructor)(void* derived);
  // (derived object, address of the byte in the source buffer, message
  // position, in/out ok flag) -> the byte to send; clearing ok pauses the
  // transfer until the next cycle.
  uint8_t (*mModifyData)(void* derived, const uint8_t* source, uint32_t position, cbool* ok);
  void* mDerivedClass;
  Ring_buffer_32 transmitted_data_buffer;
} TP_tx_Data_Modifier;

// Null, after destroying the derived object, when no provider is given.
TP_tx_Data_Modifier* tp_tx_DataModifier__constructor(uint8_t (*provider)(void*, const uint8_t*, uint32_t, cbool*),
                                                     void* derived, void (*destructor)(void*));
void tp_tx_DataModifier__destructor(TP_tx_Data_Modifier** m);

// Where a transfer stands (the time-out mTimeout runs in every phase but
// TP_PHASE_START and TP_PHASE_DONE).
enum TP_PHASE : uint8_t {
  TP_PHASE_START = 0,     // created: the RTS, BAM or first CTS goes out in the next cycle
  TP_PHASE_WAIT_CTS = 1,  // sender: RTS or a window sent, waiting for a CTS
  TP_PHASE_SENDING = 2,   // sender: a window (or the broadcast) is being sent
  TP_PHASE_WAIT_EOMA = 3, // sender: every packet sent, waiting for the EOMA
  TP_PHASE_WAIT_DATA = 4, // receiver: a window is open (or a broadcast runs)
  TP_PHASE_DONE = 5,      // finished (ready or not): reported and deleted in the next cycle
};

// One transfer in one direction.
typedef struct TP_struct {
  uint8_t mBAM;                       // broadcast announce
  uint8_t* mData;                     // the message buffer
  uint8_t mDataFree;                  // the transfer frees mData
  TP_tx_Data_Modifier* mDataModifier; // optional byte filter (send side)
  uint32_t mDPO;                      // extended TP receiver: packet offset of the current block
  ECUi* mECUi;                        // our ECU
  uint8_t mEX;                        // extended TP
  uint32_t mLen;                      // message length in bytes
  uint8_t mMessageBurst;              // packets sent per time cycle
  struct TP_struct* mNext;            // next transfer of the list
  uint32_t mPacket;                   // next packet to send or expect (0-based over the message)
  uint32_t mPacketBlock;              // packets sent or received in the current window
  uint32_t mPacketCount;              // packets of the message: (length + 6) / 7
  uint32_t mPacketCountBlock;         // packets in the current window
  uint32_t mPGN;                      // the PGN carried
  uint32_t mPGN_CM, mPGN_DT;          // 0xEC00/0xEB00 or 0xC800/0xC700
  uint8_t mReady;                     // completed successfully
  int32_t mTimeout;                   // running time-out (ms)
  int32_t mTry, mTryMax;              // starts done and allowed
  uint8_t mTX;                        // send direction
  nlx_ECU_Bus* unit;                  // the peer's bus record (null: broadcast or unknown sender)
  // Kept beside the Part's fields:
  uint8_t mPeerSA;      // the peer's address when the transfer began (255 broadcast)
  uint8_t mPhase;       // TP_PHASE
  uint8_t mWindowMax;   // receiver: packets per CTS the sender allows (RTS byte 4)
  uint8_t mDPOSeen;     // extended TP receiver: the current window's DPO arrived
  uint8_t mAbortReason; // the reason the transfer ended with (0: none)
  uint8_t mReloaded;    // mTimeout was loaded by a received frame: the next cycle keeps it whole
  uint8_t mAnswer;      // send transfer answering a request, in an answer slot (TP_ANSWERS_HELD)
} TP;

// Creation (the caller appends with ecui_addTP). Null when the length or
// the memory does not allow a transfer.
TP* tp_________TP_constructor(ECUi* ecui, cbool tx, uint32_t pgn, nlx_ECU_Bus* peer, uint8_t peer_sa, uint32_t len,
                              uint8_t* data, cbool dataFree, cbool extended, cbool broadcast, uint8_t burst,
                              TP_tx_Data_Modifier* modifier);
// Frees the buffer when the transfer owns it and destroys the modifier.
void tp_________TP_destructor(TP** tp);

// Lists of our ECU (under the stack lock).
void ecui_addTP(TP** list, TP* tp);
TP* ecui_deleteTP(TP** list, TP* tp);                                      // returns the successor
TP* ecui_getTP(ECUi* ecui, uint8_t peer_sa, cbool has_pgn, uint32_t pgn);  // receive, not extended
TP* ecui_getTPE(ECUi* ecui, uint8_t peer_sa, cbool has_pgn, uint32_t pgn); // receive, extended
void ecui_destroyAllTP(ECUi* ecui);

// Receive side of the dispatcher (0xEC00 and 0xEB00 to us or to 255,
// 0xC800 and 0xC700 to us).
void ecui_decodeTP__CM(ECUi* ecui, const ISOBUS_PDU* pdu);
void ecui_decodeTP__DT(ECUi* ecui, const ISOBUS_PDU* pdu);
void ecui_decodeTPE_CM(ECUi* ecui, const ISOBUS_PDU* pdu);
void ecui_decodeTPE_DT(ECUi* ecui, const ISOBUS_PDU* pdu);

// Sends `data` (taken over: copied into an answer slot when it fits, freed
// whenever refused) as the answer of `pgn` to `requester` (255: a broadcast
// to all): 1 when its transfer is queued, 0 when refused: the requester
// already holds TP_ANSWERS_PER_REQUESTER answers, every slot is taken, or
// (to all) a broadcast of that PGN still waits or runs.
cbool ecui_send_answer(ECUi* ecui, uint32_t pgn, uint8_t requester, uint8_t* data, uint32_t len);
// One cycle of a transfer: 0 when it is finished.
cbool tp________timeCycle(TP* tp, int32_t elapsed_ms);
// The send transfers (the first to each destination; the broadcasts count
// as one destination) and every receive transfer of our ECU: results
// reported, finished transfers deleted, complete receptions delivered.
void ecui_timeCycleTP(ECUi* ecui, int32_t elapsed_ms);
// The byte sent at a message position (through the modifier when there is one).
uint8_t tp_tx_____get_data_modified(TP* tp, uint32_t position, cbool* ok);

// ---- hooks
void ECU_observer_tp_transferred(ECU* ecu, TP* tp);
// A request to send that could not be taken (length, memory).
void ECU_observer_tp_rx_creation_failed(ECU* ecu, nlx_ECU_Bus* peer, uint32_t pgn, uint32_t len);
// Whether this engine answers a request to send from `sa` for `pgn` (the
// runtime has a second engine; exactly one of them answers a sender). A
// request the engine does not take is left unanswered.
cbool ecu_tp_rx_accept(ECU* ecu, uint8_t sa, uint32_t pgn);
