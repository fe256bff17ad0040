// ISOBUS stack, transport protocols (see tp.h): the TP, BAM and extended-TP
// engine of our ECU. Sends to one destination are served one after another
// (the first transfer of mTP_tx to that destination runs; the broadcasts
// count as one destination), sends to different destinations side by side,
// so a node that never answers holds up only what goes to it; the packets
// of a cycle are shared among the windows being sent, at most the burst in
// all. Answers to requests are bounded (TP_ANSWERS_PER_REQUESTER,
// TP_ANSWERS_HELD). Receptions run side by side in slots of their own
// (TP_RX_HELD), one connection and one broadcast per peer, one slot kept
// for our terminals. Every copy into a receive buffer is bounded by the
// message length it was taken for. Kernel objects: resource 8 (stack lock)
// around list changes and the slots. Messages: TP.CM 0xEC00, TP.DT 0xEB00,
// ETP.CM 0xC800, ETP.DT 0xC700.
#include "tp.h"

#include <string.h>

#include "cmx_mem.h"

namespace {

// TP.CM / TP.DT and their extended forms go at the transport's priority 7.
constexpr uint8_t kPriority = 7;
// Send transfers that may run in one cycle (one per destination); others
// wait for the next cycle.
constexpr uint32_t kRunningMax = 16;

// Packets the window being sent may still send in this cycle (its share of
// the burst, set by the time cycle; a transfer cycled alone: its burst).
uint32_t g_window_share = 0xFFFFFFFFu;

// The answer slots: a transfer record and room for its message each, taken
// and given back under the stack lock.
struct AnswerSlot {
  TP tp;
  uint8_t data[TP_ANSWER_BYTES];
  bool used;
};
AnswerSlot g_answer_slots[TP_ANSWERS_HELD];

// The reception slots: a transfer record and room for its message each,
// taken and given back under the stack lock.
struct RxSlot {
  TP tp;
  uint8_t data[TP_RX_BYTES];
  bool used;
};
RxSlot g_rx_slots[TP_RX_HELD];

void init_transfer(TP* t, ECUi* e, cbool tx, uint32_t pgn, nlx_ECU_Bus* peer, uint8_t peer_sa, uint32_t len,
                   uint8_t* data, cbool dataFree, cbool ex, cbool bam, uint8_t burst, TP_tx_Data_Modifier* modifier);

AnswerSlot* slot_of(const TP* t) {
  for (AnswerSlot& a : g_answer_slots)
    if (&a.tp == t) return &a;
  return nullptr;
}
RxSlot* rx_slot_of(const TP* t) {
  for (RxSlot& r : g_rx_slots)
    if (&r.tp == t) return &r;
  return nullptr;
}

// ------------------------------------------------------------ helpers
ISOBUS* bus_of(const ECUi* e) { return e ? e->mISOBUS : nullptr; }
void lock(const ECUi* e) { isobusi_mutex_lock(bus_of(e)); }
void unlock(const ECUi* e) { isobusi_mutex_unlock(bus_of(e)); }

int32_t timeout_cm(const ECUi* e) {
  const ISOBUS* b = bus_of(e);
  return (b && b->properties.timeout.tp_cm > 0) ? b->properties.timeout.tp_cm : 1250;
}
int32_t timeout_dt(const ECUi* e) {
  const ISOBUS* b = bus_of(e);
  return (b && b->properties.timeout.tp_dt > 0) ? b->properties.timeout.tp_dt : 750;
}

// A time-out loaded by a received frame runs whole from the next cycle on
// (the cycle that follows the frame in the same pass does not count).
void load(TP* t, int32_t ms) {
  t->mTimeout = ms;
  t->mReloaded = 1;
}
// Counts the cycle's time off the time-out: true when it expired.
bool expired(TP* t, int32_t elapsed_ms) {
  if (t->mReloaded) {
    t->mReloaded = 0;
    return false;
  }
  t->mTimeout -= elapsed_ms;
  return t->mTimeout <= 0;
}

uint32_t packets_for(uint32_t len) { return (len + TP_PACKET_BYTES - 1u) / TP_PACKET_BYTES; }
uint32_t pgn_in(const uint8_t* d) {
  return (uint32_t(d[5]) | uint32_t(d[6]) << 8 | uint32_t(d[7]) << 16) & ISOBUS_PGN_MASK;
}
void put_pgn(uint8_t* d, uint32_t pgn) {
  d[5] = uint8_t(pgn);
  d[6] = uint8_t(pgn >> 8);
  d[7] = uint8_t(pgn >> 16);
}
void put24(uint8_t* d, uint32_t v) {
  d[0] = uint8_t(v);
  d[1] = uint8_t(v >> 8);
  d[2] = uint8_t(v >> 16);
}

// One frame of the transfer on its control or data PGN, to the peer (or to
// all for a broadcast), from our current address; the stack's transmit
// path refuses it while our address is not claimed.
cbool send_frame(TP* t, uint32_t pgn, const uint8_t* d) {
  nlx_ECU_Bus to{};
  to.source_address = t->mPeerSA;
  uint8_t copy[8];
  memcpy(copy, d, 8);
  return ecui_send__PDU_base(t->mECUi, kPriority, pgn, t->mBAM ? nullptr : &to, 8, copy, 0, nullptr);
}
cbool send_cm(TP* t, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
  uint8_t d[8] = {b0, b1, b2, b3, b4, 0, 0, 0};
  put_pgn(d, t->mPGN);
  return send_frame(t, t->mPGN_CM, d);
}

// Abort to the peer (never for a broadcast) and the end of the transfer.
void abort_transfer(TP* t, uint8_t reason) {
  if (!t->mBAM) (void)send_cm(t, TP_TP__CM_ABORT, reason, 0xFF, 0xFF, 0xFF);
  t->mAbortReason = reason;
  t->mReady = 0;
  t->mPhase = TP_PHASE_DONE;
}
void end_transfer(TP* t, cbool ready) {
  t->mReady = ready ? 1u : 0u;
  t->mPhase = TP_PHASE_DONE;
}

// Abort sent to a peer that has no transfer with us (a refused second session).
void send_abort_to(ECUi* e, uint8_t sa, uint32_t pgn_cm, uint32_t pgn, uint8_t reason) {
  nlx_ECU_Bus to{};
  to.source_address = sa;
  uint8_t d[8] = {TP_TP__CM_ABORT, reason, 0xFF, 0xFF, 0xFF, 0, 0, 0};
  put_pgn(d, pgn);
  (void)ecui_send__PDU_base(e, kPriority, pgn_cm, &to, 8, d, 0, nullptr);
}

TP* find(TP* list, uint8_t sa, cbool ex, cbool bam, cbool has_pgn, uint32_t pgn) {
  for (TP* t = list; t; t = t->mNext)
    if (t->mPeerSA == sa && t->mEX == ex && t->mBAM == bam && (!has_pgn || t->mPGN == pgn)) return t;
  return nullptr;
}
TP* find_locked(ECUi* e, TP* ECUi::*list, uint8_t sa, cbool ex, cbool bam, cbool has_pgn, uint32_t pgn) {
  lock(e);
  TP* t = find(e->*list, sa, ex, bam, has_pgn, pgn);
  unlock(e);
  return t;
}

// ------------------------------------------------------------ sender
// Sends the packet at mPacket: 1 when it left (mPacket advanced), 0 when
// its data are not ready or the transmit queue is full (the next cycle
// retries).
cbool send_packet(TP* t) {
  uint8_t d[8];
  d[0] = uint8_t(t->mEX ? t->mPacketBlock + 1u : t->mPacket + 1u);
  const uint32_t pos = t->mPacket * TP_PACKET_BYTES;
  cbool ok = 1;
  for (uint32_t i = 0; i < TP_PACKET_BYTES; ++i) {
    d[1 + i] = pos + i < t->mLen ? tp_tx_____get_data_modified(t, pos + i, &ok) : 0xFFu;
    if (!ok) return 0;
  }
  if (!send_frame(t, t->mPGN_DT, d)) return 0;
  ++t->mPacket;
  ++t->mPacketBlock;
  return 1;
}

// Sends as many packets of the open window as the burst allows.
void send_window(TP* t, int32_t elapsed_ms) {
  uint32_t sent = 0;
  const uint32_t most = t->mMessageBurst < g_window_share ? t->mMessageBurst : g_window_share;
  while (sent < most && t->mPacketBlock < t->mPacketCountBlock && t->mPacket < t->mPacketCount && send_packet(t))
    ++sent;
  if (sent) {
    t->mTimeout = timeout_cm(t->mECUi);
  } else {
    t->mTimeout -= elapsed_ms;
    if (t->mTimeout <= 0) {
      abort_transfer(t, tp_cm_conn_abort_reason_timeout_occurred);
      return;
    }
  }
  if (t->mPacket >= t->mPacketCount) {
    t->mPhase = TP_PHASE_WAIT_EOMA;
    t->mTimeout = timeout_cm(t->mECUi);
  } else if (t->mPacketBlock >= t->mPacketCountBlock) {
    t->mPhase = TP_PHASE_WAIT_CTS;
    t->mTimeout = timeout_cm(t->mECUi);
  }
}

void tx_connection_cycle(TP* t, int32_t elapsed_ms) {
  switch (t->mPhase) {
  case TP_PHASE_START:
    if (++t->mTry > t->mTryMax) {
      end_transfer(t, 0);
      return;
    }
    if (t->mEX)
      (void)send_cm(t, TP_TPE_CM_RTS, uint8_t(t->mLen), uint8_t(t->mLen >> 8), uint8_t(t->mLen >> 16),
                    uint8_t(t->mLen >> 24));
    else
      (void)send_cm(t, TP_TP__CM_RTS, uint8_t(t->mLen), uint8_t(t->mLen >> 8), uint8_t(t->mPacketCount), 0xFF);
    t->mPhase = TP_PHASE_WAIT_CTS;
    t->mTimeout = timeout_cm(t->mECUi);
    return;
  case TP_PHASE_SENDING:
    send_window(t, elapsed_ms);
    return;
  case TP_PHASE_WAIT_CTS:
  case TP_PHASE_WAIT_EOMA:
    if (expired(t, elapsed_ms)) abort_transfer(t, tp_cm_conn_abort_reason_timeout_occurred);
    return;
  default:
    return;
  }
}

void tx_broadcast_cycle(TP* t, int32_t elapsed_ms) {
  if (t->mPhase == TP_PHASE_START) {
    (void)send_cm(t, TP_TP__CM_BAM, uint8_t(t->mLen), uint8_t(t->mLen >> 8), uint8_t(t->mPacketCount), 0xFF);
    t->mPhase = TP_PHASE_SENDING;
    t->mPacketCountBlock = t->mPacketCount;
    t->mTimeout = TP_BAM_PACKET_SPACING_MS;
    return;
  }
  if (t->mPhase != TP_PHASE_SENDING) return;
  t->mTimeout -= elapsed_ms;
  if (t->mTimeout > 0) return;
  if (send_packet(t))
    t->mTimeout = TP_BAM_PACKET_SPACING_MS; // one packet per expiry
  else if (t->mTimeout <= -timeout_cm(t->mECUi))
    end_transfer(t, 0); // nothing could leave for a handshake time-out
  if (t->mPacket >= t->mPacketCount) end_transfer(t, 1);
}

void tx_cts(TP* t, const uint8_t* d) {
  if (t->mPhase == TP_PHASE_START || t->mPhase == TP_PHASE_DONE) return; // not started: not ours yet
  if (t->mPhase == TP_PHASE_SENDING) {
    abort_transfer(t, tp_cm_conn_abort_reason_cts_while_transfer);
    return;
  }
  const uint32_t n = d[1];
  if (n == 0u) { // hold
    load(t, timeout_cm(t->mECUi));
    return;
  }
  // The receiver may ask for the next packet or again for any packet
  // already sent (a window it lost); a packet beyond the next one is not
  // asked for by a sound receiver.
  const uint32_t next = t->mEX ? (uint32_t(d[2]) | uint32_t(d[3]) << 8 | uint32_t(d[4]) << 16) : d[2];
  const bool in_range = next >= 1u && next <= t->mPacketCount;
  if (!in_range || next > t->mPacket + 1u) {
    abort_transfer(t, tp_cm_conn_abort_reason_cts_while_transfer);
    return;
  }
  t->mPacket = next - 1u;
  t->mPacketBlock = 0;
  const uint32_t left = t->mPacketCount - t->mPacket;
  t->mPacketCountBlock = n < left ? n : left;
  t->mPhase = TP_PHASE_SENDING;
  load(t, timeout_cm(t->mECUi));
  if (t->mEX) {
    uint8_t off[3];
    put24(off, t->mPacket);
    (void)send_cm(t, TP_TPE_CM_DPO, uint8_t(t->mPacketCountBlock), off[0], off[1], off[2]);
  }
}

void tx_eoma(TP* t, const uint8_t* d) {
  if (t->mPhase == TP_PHASE_START || t->mPhase == TP_PHASE_DONE) return;
  bool match;
  if (t->mEX)
    match = (uint32_t(d[1]) | uint32_t(d[2]) << 8 | uint32_t(d[3]) << 16 | uint32_t(d[4]) << 24) == t->mLen;
  else
    match = (uint32_t(d[1]) | uint32_t(d[2]) << 8) == t->mLen && d[3] == t->mPacketCount;
  end_transfer(t, match && t->mPhase == TP_PHASE_WAIT_EOMA);
}

// ------------------------------------------------------------ receiver
void open_window(TP* t) {
  const uint32_t left = t->mPacketCount - t->mPacket;
  uint32_t n = TP_RX_WINDOW;
  if (!t->mEX && t->mWindowMax < n) n = t->mWindowMax;
  if (left < n) n = left;
  if (t->mEX) {
    uint8_t next[3];
    put24(next, t->mPacket + 1u);
    (void)send_cm(t, TP_TPE_CM_CTS, uint8_t(n), next[0], next[1], next[2]);
  } else {
    (void)send_cm(t, TP_TP__CM_CTS, uint8_t(n), uint8_t(t->mPacket + 1u), 0xFF, 0xFF);
  }
  t->mPacketCountBlock = n;
  t->mPacketBlock = 0;
  t->mDPOSeen = 0;
  t->mPhase = TP_PHASE_WAIT_DATA;
  load(t, timeout_cm(t->mECUi));
}

void rx_cycle(TP* t, int32_t elapsed_ms) {
  if (t->mPhase == TP_PHASE_START) {
    open_window(t);
    return;
  }
  if (t->mPhase != TP_PHASE_WAIT_DATA) return;
  if (expired(t, elapsed_ms)) abort_transfer(t, tp_cm_conn_abort_reason_timeout_occurred);
}

// Copies one packet into the buffer (never beyond the message length).
void take_packet(TP* t, const uint8_t* d) {
  const uint32_t pos = t->mPacket * TP_PACKET_BYTES;
  const uint32_t rest = t->mLen - pos; // mPacket < mPacketCount, so pos < mLen
  memcpy(t->mData + pos, d + 1, rest < TP_PACKET_BYTES ? rest : TP_PACKET_BYTES);
  ++t->mPacket;
  ++t->mPacketBlock;
}

void rx_connection_data(TP* t, const uint8_t* d) {
  if (t->mPhase != TP_PHASE_WAIT_DATA || (t->mEX && !t->mDPOSeen) || t->mPacketBlock >= t->mPacketCountBlock) {
    abort_transfer(t, tp_cm_conn_abort_reason_unexpected_data_transfer_packet);
    return;
  }
  const uint32_t expected = t->mEX ? t->mPacket - t->mDPO + 1u : t->mPacket + 1u;
  const uint32_t seq = d[0];
  if (seq != expected) {
    abort_transfer(t, seq + 1u == expected ? tp_cm_conn_abort_reason_duplicate_sequence_number
                                           : tp_cm_conn_abort_reason_bad_sequence_number);
    return;
  }
  take_packet(t, d);
  load(t, timeout_dt(t->mECUi));
  if (t->mPacket >= t->mPacketCount) {
    if (t->mEX)
      (void)send_cm(t, TP_TPE_CM_EOMA, uint8_t(t->mLen), uint8_t(t->mLen >> 8), uint8_t(t->mLen >> 16),
                    uint8_t(t->mLen >> 24));
    else
      (void)send_cm(t, TP_TP__CM_EOMA, uint8_t(t->mLen), uint8_t(t->mLen >> 8), uint8_t(t->mPacketCount), 0xFF);
    end_transfer(t, 1);
  } else if (t->mPacketBlock >= t->mPacketCountBlock) {
    open_window(t);
  }
}

void rx_broadcast_data(TP* t, const uint8_t* d) {
  if (t->mPhase != TP_PHASE_WAIT_DATA) return;
  if (d[0] != uint8_t(t->mPacket + 1u)) { // out of sequence: dropped without an answer
    end_transfer(t, 0);
    return;
  }
  take_packet(t, d);
  load(t, timeout_dt(t->mECUi));
  if (t->mPacket >= t->mPacketCount) end_transfer(t, 1);
}

// Whether `p` comes from a terminal the stack is a client of.
bool from_our_terminal(const ECUi* e, const ISOBUS_PDU* p) {
  const ECU* ecu = e->mECU;
  return ecu && ecu->vt_client_manager && p->ecu_bus && vt_client_list_get_client(ecu->vt_client_manager, p->ecu_bus);
}

// Takes a reception slot for the message and appends its transfer: the
// abort reason of a refusal (no slot holds that length, or the slots left
// are kept for our terminals), 0 when taken. A refusal is reported to the
// observer.
uint8_t create_rx(ECUi* e, const ISOBUS_PDU* p, uint32_t pgn, uint32_t len, cbool ex, cbool bam, uint8_t window_max) {
  uint8_t refused = len > TP_RX_BYTES ? tp_cm_conn_abort_reason_no_system_resources : 0;
  if (!refused) {
    const uint32_t keep = from_our_terminal(e, p) ? 0u : TP_RX_RESERVED;
    lock(e);
    uint32_t free_slots = 0;
    RxSlot* slot = nullptr;
    for (RxSlot& r : g_rx_slots) {
      if (r.used) continue;
      ++free_slots;
      if (!slot) slot = &r;
    }
    if (slot && free_slots > keep) {
      slot->used = true;
      TP* t = &slot->tp;
      init_transfer(t, e, 0, pgn, p->ecu_bus, p->sa, len, slot->data, 0, ex, bam, 0, nullptr);
      t->mWindowMax = window_max ? window_max : 1u;
      if (bam) {
        t->mPhase = TP_PHASE_WAIT_DATA;
        t->mPacketCountBlock = t->mPacketCount;
        load(t, timeout_dt(e));
      }
      ecui_addTP(&e->mTP_rx, t);
    } else {
      refused = tp_cm_conn_abort_reason_no_more_sessions_supported;
    }
    unlock(e);
  }
  if (refused) ECU_observer_tp_rx_creation_failed(e->mECU, p->ecu_bus, pgn, len);
  return refused;
}

// Removes a receive transfer that a new announcement of its peer replaces.
void drop_rx(ECUi* e, TP* t) {
  lock(e);
  (void)ecui_deleteTP(&e->mTP_rx, t);
  unlock(e);
}

// A request to send to us (TP or extended TP).
void rx_request_to_send(ECUi* e, const ISOBUS_PDU* p, cbool ex) {
  const uint8_t* d = p->data;
  const uint32_t pgn = pgn_in(d);
  // Only senders that claimed an address are served; the other engine's
  // senders are left to it.
  if (!p->ecu_bus || !ecu_tp_rx_accept(e->mECU, p->sa, pgn)) return;
  const uint32_t len = ex ? (uint32_t(d[1]) | uint32_t(d[2]) << 8 | uint32_t(d[3]) << 16 | uint32_t(d[4]) << 24)
                          : (uint32_t(d[1]) | uint32_t(d[2]) << 8);
  const bool valid = ex ? (len > 8u && len <= ISOBUS_ETP_MAX_LENGTH)
                        : (len > 8u && len <= ISOBUS_TP_MAX_LENGTH && d[3] == packets_for(len));
  const uint32_t pgn_cm = ex ? ISOBUS_PGN_ETP_CM : ISOBUS_PGN_TP_CM;
  // A refused request is answered with the abort and its reason, so the
  // sender need not wait out its time-out.
  if (!valid) {
    ECU_observer_tp_rx_creation_failed(e->mECU, p->ecu_bus, pgn, len);
    send_abort_to(e, p->sa, pgn_cm, pgn, tp_cm_conn_abort_reason_any_other_error);
    return;
  }
  // One connection per peer, by either protocol: a new request for the same
  // PGN by the same protocol means the peer started over; any other is refused.
  TP* old = find_locked(e, &ECUi::mTP_rx, p->sa, ex, 0, 0, 0);
  if (!old) old = find_locked(e, &ECUi::mTP_rx, p->sa, ex ? 0 : 1, 0, 0, 0);
  if (old) {
    if (old->mPGN != pgn || old->mEX != (ex ? 1u : 0u)) {
      send_abort_to(e, p->sa, pgn_cm, pgn, tp_cm_conn_abort_reason_no_more_sessions_supported);
      return;
    }
    drop_rx(e, old);
  }
  if (const uint8_t reason = create_rx(e, p, pgn, len, ex, 0, ex ? 0xFFu : d[4]))
    send_abort_to(e, p->sa, pgn_cm, pgn, reason);
}

void rx_broadcast_announce(ECUi* e, const ISOBUS_PDU* p) {
  const uint8_t* d = p->data;
  const uint32_t len = uint32_t(d[1]) | uint32_t(d[2]) << 8;
  if (!p->ecu_bus || p->sa == e->mSA) return;
  if (len <= 8u || len > ISOBUS_TP_MAX_LENGTH || d[3] != packets_for(len)) {
    ECU_observer_tp_rx_creation_failed(e->mECU, p->ecu_bus, pgn_in(d), len);
    return;
  }
  if (TP* old = find_locked(e, &ECUi::mTP_rx, p->sa, 0, 1, 0, 0)) drop_rx(e, old); // the new one replaces it
  (void)create_rx(e, p, pgn_in(d), len, 0, 1, 0xFF);
}

void rx_data_offset(TP* t, const uint8_t* d) {
  const uint32_t count = d[1];
  const uint32_t offset = uint32_t(d[2]) | uint32_t(d[3]) << 8 | uint32_t(d[4]) << 16;
  if (t->mPhase != TP_PHASE_WAIT_DATA || t->mDPOSeen || t->mPacketBlock != 0u) {
    abort_transfer(t, tp_cm_conn_abort_reason_unexpected_dpo);
  } else if (count == 0u || count > t->mPacketCountBlock) {
    abort_transfer(t, tp_cm_conn_abort_reason_dpo_count_above_cts);
  } else if (offset != t->mPacket) {
    abort_transfer(t, tp_cm_conn_abort_reason_bad_dpo_offset);
  } else {
    t->mDPO = offset;
    t->mPacketCountBlock = count;
    t->mDPOSeen = 1;
    load(t, timeout_cm(t->mECUi));
  }
}

// Control frames of either protocol, to us (broadcast announces to all).
void decode_cm(ECUi* e, const ISOBUS_PDU* p, cbool ex) {
  if (!e || !p || p->len < 8u || !p->data) return;
  const uint8_t* d = p->data;
  const uint32_t pgn = pgn_in(d);
  if (p->global) {
    if (!ex && d[0] == TP_TP__CM_BAM) rx_broadcast_announce(e, p);
    return;
  }
  switch (d[0]) {
  case TP_TP__CM_RTS:
  case TP_TPE_CM_RTS:
    if (d[0] == (ex ? TP_TPE_CM_RTS : TP_TP__CM_RTS)) rx_request_to_send(e, p, ex);
    return;
  case TP_TP__CM_CTS:
  case TP_TPE_CM_CTS:
    if (d[0] == (ex ? TP_TPE_CM_CTS : TP_TP__CM_CTS))
      if (TP* t = find_locked(e, &ECUi::mTP_tx, p->sa, ex, 0, 1, pgn)) tx_cts(t, d);
    return;
  case TP_TP__CM_EOMA:
  case TP_TPE_CM_EOMA:
    if (d[0] == (ex ? TP_TPE_CM_EOMA : TP_TP__CM_EOMA))
      if (TP* t = find_locked(e, &ECUi::mTP_tx, p->sa, ex, 0, 1, pgn)) tx_eoma(t, d);
    return;
  case TP_TPE_CM_DPO:
    if (ex) {
      if (TP* t = find_locked(e, &ECUi::mTP_rx, p->sa, 1, 0, 0, 0)) {
        if (t->mPGN == pgn)
          rx_data_offset(t, d);
        else
          abort_transfer(t, tp_cm_conn_abort_reason_bad_dpo_pgn);
      }
    }
    return;
  case TP_TP__CM_ABORT: {
    TP* t = find_locked(e, &ECUi::mTP_rx, p->sa, ex, 0, 1, pgn);
    if (!t) t = find_locked(e, &ECUi::mTP_tx, p->sa, ex, 0, 1, pgn);
    // A send still waiting its turn has told the peer nothing: not its abort.
    if (t && t->mPhase != TP_PHASE_DONE && !(t->mTX && t->mPhase == TP_PHASE_START)) {
      t->mAbortReason = d[1];
      end_transfer(t, 0);
    }
    return;
  }
  default:
    return;
  }
}

void decode_dt(ECUi* e, const ISOBUS_PDU* p, cbool ex) {
  if (!e || !p || p->len < 8u || !p->data) return;
  if (ex && p->global) return;
  TP* t = find_locked(e, &ECUi::mTP_rx, p->sa, ex, p->global ? 1 : 0, 0, 0);
  if (!t) return; // no transfer with this sender: not ours
  if (t->mBAM)
    rx_broadcast_data(t, p->data);
  else
    rx_connection_data(t, p->data);
}

// Feeds a complete reception into the stack's receive dispatch.
void deliver(TP* t) {
  ECUi* e = t->mECUi;
  if (!t->unit || t->unit->source_address != t->mPeerSA) return; // the sender is gone
  uint32_t pgn = t->mPGN & ISOBUS_PGN_MASK;
  if (PGN_is_destination_specific(pgn)) pgn = (pgn & ISOBUS_PGN_PDU1_MASK) | (t->mBAM ? uint32_t(ECU_SA_ALL) : e->mSA);
  const uint32_t id = uint32_t(ISOBUS_PRIORITY_DEFAULT) << 26 | pgn << 8 | t->mPeerSA;
  isobus_canReceive(bus_of(e), id, t->mLen, t->mData);
}

} // namespace

// ------------------------------------------------------------ ring buffer
void ring_buffer_32_clear(Ring_buffer_32* rb) {
  memset(rb->data, 0, sizeof rb->data);
  rb->data_size = sizeof rb->data;
  rb->index_end = rb->index_start = 0;
  rb->position_start = 0;
}

void ring_buffer_32_put(Ring_buffer_32* rb, uint32_t position, uint8_t byte) {
  const uint32_t size = rb->data_size ? rb->data_size : uint32_t(sizeof rb->data);
  const uint32_t held = (rb->index_end + size - rb->index_start) % size;
  if (held == 0u || position != rb->position_start + held) { // does not continue the stream
    rb->index_start = rb->index_end = 0;
    rb->position_start = position;
  } else if (held == size - 1u) { // full: the oldest byte drops out
    rb->index_start = (rb->index_start + 1u) % size;
    ++rb->position_start;
  }
  rb->data[rb->index_end] = byte;
  rb->index_end = (rb->index_end + 1u) % size;
}

cbool ring_buffer_32_get(const Ring_buffer_32* rb, uint32_t position, uint8_t* byte) {
  const uint32_t size = rb->data_size ? rb->data_size : uint32_t(sizeof rb->data);
  const uint32_t held = (rb->index_end + size - rb->index_start) % size;
  if (position < rb->position_start || position - rb->position_start >= held) return 0;
  *byte = rb->data[(rb->index_start + (position - rb->position_start)) % size];
  return 1;
}

// ------------------------------------------------------------ data modifier
TP_tx_Data_Modifier* tp_tx_DataModifier__constructor(uint8_t (*provider)(void*, const uint8_t*, uint32_t, cbool*),
                                                     void* derived, void (*destructor)(void*)) {
  if (!provider) {
    if (destructor) destructor(derived);
    return nullptr;
  }
  TP_tx_Data_Modifier* m = static_cast<TP_tx_Data_Modifier*>(isobus_alloc(sizeof(TP_tx_Data_Modifier)));
  if (!m) {
    if (destructor) destructor(derived);
    return nullptr;
  }
  m->mDestructor = destructor;
  m->mModifyData = provider;
  m->mDerivedClass = derived;
  ring_buffer_32_clear(&m->transmitted_data_buffer);
  return m;
}

void tp_tx_DataModifier__destructor(TP_tx_Data_Modifier** m) {
  if (!m || !*m) return;
  if ((*m)->mDestructor) (*m)->mDestructor((*m)->mDerivedClass);
  isobus_free(*m);
  *m = nullptr;
}

uint8_t tp_tx_____get_data_modified(TP* t, uint32_t position, cbool* ok) {
  const uint8_t* src = t->mData ? t->mData + position : nullptr;
  TP_tx_Data_Modifier* m = t->mDataModifier;
  if (!m) return src ? *src : 0xFFu;
  uint8_t b;
  if (ring_buffer_32_get(&m->transmitted_data_buffer, position, &b)) return b;
  cbool good = 1;
  b = m->mModifyData(m->mDerivedClass, src, position, &good);
  if (!good) {
    if (ok) *ok = 0;
    return 0xFFu;
  }
  ring_buffer_32_put(&m->transmitted_data_buffer, position, b);
  return b;
}

// ------------------------------------------------------------ transfers
TP* tp_________TP_constructor(ECUi* e, cbool tx, uint32_t pgn, nlx_ECU_Bus* peer, uint8_t peer_sa, uint32_t len,
                              uint8_t* data, cbool dataFree, cbool ex, cbool bam, uint8_t burst,
                              TP_tx_Data_Modifier* modifier) {
  if (!e || len <= 8u || len > ISOBUS_ETP_MAX_LENGTH || (bam && (ex || len > ISOBUS_TP_MAX_LENGTH))) return nullptr;
  TP* t = static_cast<TP*>(isobus_alloc(sizeof(TP)));
  if (!t) return nullptr;
  init_transfer(t, e, tx, pgn, peer, peer_sa, len, data, dataFree, ex, bam, burst, modifier);
  return t;
}

namespace {
void init_transfer(TP* t, ECUi* e, cbool tx, uint32_t pgn, nlx_ECU_Bus* peer, uint8_t peer_sa, uint32_t len,
                   uint8_t* data, cbool dataFree, cbool ex, cbool bam, uint8_t burst, TP_tx_Data_Modifier* modifier) {
  memset(t, 0, sizeof *t);
  t->mBAM = bam ? 1u : 0u;
  t->mData = data;
  t->mDataFree = dataFree ? 1u : 0u;
  t->mDataModifier = modifier;
  t->mDPO = 1;
  t->mECUi = e;
  t->mEX = ex ? 1u : 0u;
  t->mLen = len;
  t->mMessageBurst = bam ? 1u : (burst ? burst : 1u);
  t->mPacketCount = packets_for(len);
  t->mPGN = pgn & ISOBUS_PGN_MASK;
  t->mPGN_CM = ex ? ISOBUS_PGN_ETP_CM : ISOBUS_PGN_TP_CM;
  t->mPGN_DT = ex ? ISOBUS_PGN_ETP_DT : ISOBUS_PGN_TP_DT;
  t->mTimeout = tx && !bam ? 1 : 0;
  t->mTryMax = 1;
  t->mTX = tx ? 1u : 0u;
  t->unit = peer;
  t->mPeerSA = bam && tx ? uint8_t(ECU_SA_ALL) : peer_sa;
  t->mPhase = TP_PHASE_START;
  t->mWindowMax = 0xFF;
}
} // namespace

void tp_________TP_destructor(TP** pt) {
  if (!pt || !*pt) return;
  TP* t = *pt;
  if (t->mDataFree) free_s(t->mData);
  tp_tx_DataModifier__destructor(&t->mDataModifier);
  if (AnswerSlot* a = slot_of(t)) {
    const ECUi* e = t->mECUi;
    lock(e);
    memset(&a->tp, 0, sizeof a->tp);
    a->used = false;
    unlock(e);
  } else if (RxSlot* r = rx_slot_of(t)) {
    const ECUi* e = t->mECUi;
    lock(e);
    memset(&r->tp, 0, sizeof r->tp);
    r->used = false;
    unlock(e);
  } else {
    isobus_free(t);
  }
  *pt = nullptr;
}

void ecui_addTP(TP** list, TP* tp) {
  if (!list || !tp) return;
  tp->mNext = nullptr;
  while (*list) list = &(*list)->mNext;
  *list = tp;
}

TP* ecui_deleteTP(TP** list, TP* tp) {
  if (!list || !tp) return nullptr;
  for (TP** at = list; *at; at = &(*at)->mNext) {
    if (*at == tp) {
      TP* next = tp->mNext;
      *at = next;
      tp_________TP_destructor(&tp);
      return next;
    }
  }
  return nullptr;
}

TP* ecui_getTP(ECUi* e, uint8_t sa, cbool has_pgn, uint32_t pgn) {
  return e ? find_locked(e, &ECUi::mTP_rx, sa, 0, 0, has_pgn, pgn) : nullptr;
}
TP* ecui_getTPE(ECUi* e, uint8_t sa, cbool has_pgn, uint32_t pgn) {
  return e ? find_locked(e, &ECUi::mTP_rx, sa, 1, 0, has_pgn, pgn) : nullptr;
}

void ecui_destroyAllTP(ECUi* e) {
  if (!e) return;
  lock(e);
  while (e->mTP_tx) (void)ecui_deleteTP(&e->mTP_tx, e->mTP_tx);
  while (e->mTP_rx) (void)ecui_deleteTP(&e->mTP_rx, e->mTP_rx);
  unlock(e);
}

// ------------------------------------------------------------ receive entries
void ecui_decodeTP__CM(ECUi* e, const ISOBUS_PDU* p) { decode_cm(e, p, 0); }
void ecui_decodeTPE_CM(ECUi* e, const ISOBUS_PDU* p) { decode_cm(e, p, 1); }
void ecui_decodeTP__DT(ECUi* e, const ISOBUS_PDU* p) { decode_dt(e, p, 0); }
void ecui_decodeTPE_DT(ECUi* e, const ISOBUS_PDU* p) { decode_dt(e, p, 1); }

// ------------------------------------------------------------ time cycle
cbool tp________timeCycle(TP* t, int32_t elapsed_ms) {
  if (!t || t->mPhase == TP_PHASE_DONE) return 0;
  if (!t->mTX)
    rx_cycle(t, elapsed_ms);
  else if (t->mBAM)
    tx_broadcast_cycle(t, elapsed_ms);
  else
    tx_connection_cycle(t, elapsed_ms);
  return 1;
}

cbool ecui_send_answer(ECUi* e, uint32_t pgn, uint8_t requester, uint8_t* data, uint32_t len) {
  if (!e || !data || len <= 8u || len > ISOBUS_TP_MAX_LENGTH) {
    free_s(data);
    return 0;
  }
  pgn &= ISOBUS_PGN_MASK;
  const bool broadcast = requester == ECU_SA_ALL;
  TP* t = nullptr;
  lock(e);
  uint32_t mine = 0;
  bool same_broadcast = false;
  for (const TP* o = e->mTP_tx; o; o = o->mNext) {
    if (!o->mAnswer || o->mPhase == TP_PHASE_DONE) continue;
    if (o->mPeerSA == requester) ++mine;
    if (o->mBAM && o->mPGN == pgn) same_broadcast = true;
  }
  AnswerSlot* free_slot = nullptr;
  for (AnswerSlot& a : g_answer_slots)
    if (!a.used) {
      free_slot = &a;
      break;
    }
  if (free_slot && mine < TP_ANSWERS_PER_REQUESTER && !(broadcast && same_broadcast)) {
    free_slot->used = true;
    t = &free_slot->tp;
    const bool fits = len <= TP_ANSWER_BYTES;
    if (fits) memcpy(free_slot->data, data, len);
    // A longer answer keeps its heap copy, freed with the transfer.
    init_transfer(t, e, 1, pgn, nullptr, requester, len, fits ? free_slot->data : data, fits ? 0 : 1, 0,
                  broadcast ? 1 : 0, e->mTP_MessageBurst, nullptr);
    t->mAnswer = 1;
    ecui_addTP(&e->mTP_tx, t);
  }
  unlock(e);
  if (!t || t->mData != data) free_s(data);
  return t ? 1 : 0;
}

void ecui_timeCycleTP(ECUi* e, int32_t elapsed_ms) {
  if (!e) return;
  // The send transfers that run in this cycle: the first one to each
  // destination (a later one to a destination waits for it).
  TP* running[kRunningMax];
  uint32_t count = 0, windows = 0;
  uint8_t busy[256 / 8] = {};
  lock(e);
  for (TP* t = e->mTP_tx; t && count < kRunningMax; t = t->mNext) {
    const uint8_t to = t->mPeerSA;
    if (busy[to / 8u] & (1u << (to % 8u))) continue;
    busy[to / 8u] = uint8_t(busy[to / 8u] | 1u << (to % 8u));
    running[count++] = t;
    if (t->mPhase == TP_PHASE_SENDING && !t->mBAM) ++windows;
  }
  unlock(e);
  // The burst of the cycle shared among the windows being sent, in list
  // order (the earlier ones take the remainder), at least one packet each.
  const uint32_t burst = e->mTP_MessageBurst ? e->mTP_MessageBurst : 1u;
  uint32_t window = 0;
  for (uint32_t i = 0; i < count; ++i) {
    TP* tx = running[i];
    if (tx->mPhase == TP_PHASE_SENDING && !tx->mBAM && windows) {
      const uint32_t share = burst / windows + (window < burst % windows ? 1u : 0u);
      g_window_share = share ? share : 1u;
      ++window;
    }
    const cbool going = tp________timeCycle(tx, elapsed_ms);
    g_window_share = 0xFFFFFFFFu;
    if (going) continue;
    ECU* ecu = e->mECU;
    vt_client_manager_tp_transferred(ecu ? ecu->vt_client_manager : nullptr, tx);
    ECU_observer_tp_transferred(ecu, tx);
    lock(e);
    (void)ecui_deleteTP(&e->mTP_tx, tx);
    unlock(e);
  }
  lock(e);
  TP* t = e->mTP_rx;
  unlock(e);
  while (t) {
    TP* next;
    if (!tp________timeCycle(t, elapsed_ms)) {
      if (t->mReady) deliver(t);
      lock(e);
      next = ecui_deleteTP(&e->mTP_rx, t);
      unlock(e);
    } else {
      lock(e);
      next = t->mNext;
      unlock(e);
    }
    t = next;
  }
}
