// KWP2000 transport on CAN (ISO 15765-2, normal fixed addressing, 29-bit
// identifiers 0x0CDA<da><sa> physical and 0x0CDB<da><sa> functional).
//
// Reception (bridge task, through kwp_receive_can): diagnostic frames are
// filtered out of CAN channel 0's traffic, forwarded for an active address
// mapping, and reassembled per session: single frames of 1..7 bytes, first
// frames of 8..4095 bytes answered with this computer's flow control (block
// size 15 after the first frame, 16 after each full block, no separation
// time), consecutive frames accepted only from the first frame's sender and
// only in sequence. A complete request is queued for the KWP task. Until
// this node has claimed its address on the channel (app_may_send_from) its
// server hears nothing and no frame leaves from that address.
// Sending (KWP task): an answer leaves as a single frame, or as a first frame
// followed by consecutive frames in the blocks and at the separation time
// that the receiver's flow control asks for (block size 0: all frames; the
// separation time counted from the end of the previous frame's
// transmission, as the driver confirms it);
// "wait" keeps the answer waiting (at most KWP_N_WFT_MAX times in a row),
// "overflow", an unknown flow status or no flow control within 1 s end it.
//
// Shared state: a session's packet is handed between the bridge task
// (reception, flow controls) and the KWP task (processing, sending) by its
// `locked`, `ready` and `state` flags, as the kernel's priorities allow: the
// KWP task (144) is more urgent than the bridge (154), and each side checks
// the flags again after every kernel call. The flow-control fields that the
// bridge task writes for the KWP task are written under the kernel's task
// lock. Kernel objects: queue 0 (session pointers), event 2 (a packet is
// ready) and event 4 (a flow control allows frames) of the KWP task, cyclic
// timer 7 (event 1 every 10 ms).
#include "kwp_transport.h"

#include <string.h>

#include "cmx_kernel.h"
#include "cmx_tasks.h"
#include "kwp_app_callback.h"
#include "kwp_bs_callback.h"
#include "kwp_client.h"
#include "kwp_server.h"
#include "ptr32.h"
#include "time_base.h"

uint8_t kwp_internal_init_done;
s_kwp2000_session* p_kwp_client_session[KWP_MAX_CLIENTS];
s_kwp2000_session* p_kwp_server_session;
uint8_t queue_kwp_session[NUMBER_OF_KWP_SESSION_QUEUE_SLOTS * KWP_SESSION_QUEUE_SLOT_SIZE];

namespace {

enum : uint8_t { PCI_SF = 0, PCI_FF = 1, PCI_CF = 2, PCI_FC = 3 };
enum : uint8_t { FS_CTS = 0, FS_WAIT = 1, FS_OVERFLOW = 2 };

constexpr uint8_t kFirstBlockSize = KWP_BLOCKSIZE - 1; // the first frame counts as sequence number 0
constexpr uint8_t kSfMax = 7;
constexpr uint8_t kFfPayload = 6;
constexpr uint8_t kCfPayload = 7;
constexpr uint16_t kUnlimitedFrames = 0xFFFFu;
constexpr int32_t kTxRingReserve = 16; // transmit slots left to the other senders of the channel
constexpr uint8_t kPadding = 0xFF;
constexpr uint32_t kTestfailBaseId = KWP_PHYSICAL_ADDR_BASE_ID_29 | uint32_t(KWP_BROADCAST_ADDR) << 8;

uint8_t da_of(uint32_t id) { return uint8_t(id >> 8); }
uint8_t sa_of(uint32_t id) { return uint8_t(id); }
uint8_t pf_of(uint32_t id) { return uint8_t(id >> 16); }

// Identifier of the frames a session sends to the peer of its packet:
// always physical addressing, whatever addressing the request used.
uint32_t peer_id(const s_kwp2000_session* s) {
  return uint32_t((s->packet.header.fmt & 0xFF00u) | KWP_PF_PHYSICAL) << 16 | uint32_t(s->packet.header.sa) << 8 |
         s->own_addr;
}

// Identifier of a frame the session sends straight back to the sender of `f`.
uint32_t reply_id(const s_kwp2000_session* s, const CANMsg* f) {
  return (f->id & 0xFF000000u) | uint32_t(KWP_PF_PHYSICAL) << 16 | uint32_t(sa_of(f->id)) << 8 | s->own_addr;
}

kwp_ret_e send_frame(s_kwp2000_session* s, uint8_t channel, uint32_t id, const uint8_t data[8]) {
  // Nothing leaves from an address this node does not hold on the channel
  // (the claim lost while an answer was being built).
  if (!app_may_send_from(channel, sa_of(id))) return KWP_ERROR;
  kwp_process_ecu_grouping_delay(s);
  send_queue_element e{};
  e.data[0] = uint8_t(id >> 24);
  e.data[1] = uint8_t(id >> 16);
  e.data[2] = uint8_t(id >> 8);
  e.data[3] = uint8_t(id);
  memcpy(&e.data[4], data, 8);
  e.size = 12;
  const kwp_ret_e r = kwp_add_new_send_element(&e, channel);
  if (r == KWP_OK)
    s->time.t_since_tx = 0;
  else
    kwp_data_error_handler(KWP_ERROR_CANNOT_ADD_SEND_ELEMENT, id, channel, 0);
  return r;
}

// Separation time asked for by a flow control, as whole milliseconds that
// are at least as long: 0x00-0x7F ms, 0xF1-0xF9 (100-900 us) one
// millisecond, the reserved values the longest time, 127 ms.
uint32_t st_min_ms(uint8_t st) {
  if (st <= 0x7Fu) return st;
  if (st >= 0xF1u && st <= 0xF9u) return 1;
  return 0x7Fu;
}

void reset_tx_flow(s_kwp2000_session* s) {
  s->flow.awaiting_fc = 0;
  s->flow.frames_left = 0;
  s->flow.wait_ms = 0;
  s->flow.wait_frames = 0;
  s->flow.st_confirm = 0;
}

void give_up_answer(s_kwp2000_session* s, uint32_t reason) {
  kwp_data_error_handler(KWP_ERROR_SEND_TIMEOUT, reason, s->packet.header.sa, s->number_of_processed_bytes);
  kwp_release_packet(s);
}

// The transport's own answer to a request from a tester that does not own
// the running session: 7F, service, 33 (security access denied).
void refuse_other_tester(s_kwp2000_session* s, const CANMsg* f, uint8_t channel, uint8_t service) {
  const uint8_t d[8] = {0x03, KWP_NEGATIVE_RESPONSE, service, SECURITY_ACCESS_DENIED, 0, 0, 0, 0};
  send_frame(s, channel, reply_id(s, f), d);
}

// Flow control "overflow" to a first frame announcing more than a packet holds.
void refuse_oversized(s_kwp2000_session* s, const CANMsg* f, uint8_t channel) {
  const uint8_t d[8] = {uint8_t(PCI_FC << 4 | FS_OVERFLOW), 0, 0, kPadding, kPadding, kPadding, kPadding, kPadding};
  send_frame(s, channel, reply_id(s, f), d);
}

void set_header(s_kwp2000_session* s, const CANMsg* f, uint16_t len) {
  s->packet.header.fmt = uint16_t((f->id >> 24) << 8 | pf_of(f->id));
  s->packet.header.da = da_of(f->id);
  s->packet.header.sa = sa_of(f->id);
  s->packet.header.len = len;
}

bool block_complete(const s_kwp2000_session* s) {
  for (uint8_t n : s->sn_received)
    if (n != 1) return false;
  return true;
}

// Request frames of a server session from a tester other than the session's
// owner are refused while a diagnostic session runs whose owner holds
// security access; a session without it keeps no tester out (the server
// ends it for the other's request).
bool accepted_by_server(const s_kwp2000_session* s, uint8_t source) {
  return source == s->counterpart_addr || s->dcm == DEFAULT_MODE || s->security_access_level == ACCESS_MODE_0 ||
         s->kwp_server_allow_client_changeover == 1;
}

// Ready packet: wake the KWP task.
void hand_over(s_kwp2000_session* s) {
  bs_toggle_led();
  const uint32_t p = ptr_to_u32(s);
  if (K_I_Que_Add_Common(app_get_kwp_session_queue_id(), &p, K_QUE_BOTTOM) != K_OK) {
    kwp_data_error_handler(KWP_ERROR_QUEUE_ADD, p, 0, 0);
    return;
  }
  if (K_Event_Signal(0, kwp_task_slot, KWP_TASK_PACKET_EVENT) != K_OK)
    kwp_data_error_handler(KWP_ERROR_EVENT_SIGNAL, kwp_task_slot, 0, 0);
}

uint8_t receive_single_frame(s_kwp2000_session* s, const CANMsg* f) {
  const uint8_t n = f->data[0] & 0x0Fu;
  if (n == 0 || n > kSfMax || f->len < n + 1u) return 0; // not a valid single frame
  kwp_clear_packet(s);
  set_header(s, f, n);
  memcpy(s->packet.data, &f->data[1], n);
  s->packet.ready = 1;
  return 1;
}

uint8_t receive_first_frame(s_kwp2000_session* s, const CANMsg* f, uint8_t channel) {
  if (pf_of(f->id) != KWP_PF_PHYSICAL || f->len < 8) return 0; // segmented requests are physical only
  const uint16_t len = uint16_t((f->data[0] & 0x0Fu) << 8 | f->data[1]);
  if (len == 0) { // a length beyond 4095 bytes follows in four bytes
    const uint32_t long_len =
        uint32_t(f->data[2]) << 24 | uint32_t(f->data[3]) << 16 | uint32_t(f->data[4]) << 8 | f->data[5];
    if (long_len <= KWP_DATASIZE) return 0;
    refuse_oversized(s, f, channel);
    return 1;
  }
  if (len <= kSfMax) return 0; // fits a single frame: not a valid first frame
  kwp_clear_packet(s);
  set_header(s, f, len);
  memcpy(s->packet.data, &f->data[2], kFfPayload);
  s->number_of_processed_bytes = kFfPayload;
  s->sn_received[0] = 1;
  s->ff_received = 1;
  s->flow.rx_next_sn = 1;
  s->flow.rx_fmt = pf_of(f->id);
  s->flow.rx_last_ms = time_ms();
  kwp_session_send_flow_control(s, channel, 1);
  return 1;
}

uint8_t receive_consecutive_frame(s_kwp2000_session* s, const CANMsg* f, uint8_t channel) {
  if (!s->ff_received || sa_of(f->id) != s->packet.header.sa || pf_of(f->id) != s->flow.rx_fmt) return 0;
  const uint32_t now = time_ms();
  if (now - s->flow.rx_last_ms > KWP_N_CR_MS) { // the sender stopped: the message is dropped
    s->ff_received = 0;
    return 0;
  }
  const uint8_t sn = f->data[0] & 0x0Fu;
  if (sn != s->flow.rx_next_sn) { // a gap or a repeat: the message is dropped
    s->ff_received = 0;
    return 1;
  }
  const uint16_t len = s->packet.header.len;
  const uint16_t done = s->number_of_processed_bytes;
  const uint8_t take = uint8_t(len - done < kCfPayload ? len - done : kCfPayload);
  if (f->len < take + 1u) return 0;
  memcpy(&s->packet.data[done], &f->data[1], take);
  s->number_of_processed_bytes = uint16_t(done + take);
  ++s->sn_received[sn];
  s->flow.rx_next_sn = uint8_t((sn + 1u) & 0x0Fu);
  s->flow.rx_last_ms = now;
  if (s->number_of_processed_bytes >= len) {
    s->ff_received = 0;
    memset(s->sn_received, 0, sizeof s->sn_received);
    s->packet.ready = 1;
  } else if (block_complete(s)) {
    memset(s->sn_received, 0, sizeof s->sn_received);
    s->data_write_block_offset_index = uint16_t(s->data_write_block_offset_index + KWP_BLOCKSIZE * kCfPayload);
    kwp_session_send_flow_control(s, channel, 0);
  }
  return 1;
}

uint8_t receive_flow_control(s_kwp2000_session* s, const CANMsg* f) {
  s_kwp2000_packet& p = s->packet;
  // A flow control belongs to the answer being sent, from its receiver.
  if (f->len < 3 || sa_of(f->id) != p.header.sa || !p.locked || p.state == KWP_PACKET_IDLE || !s->flow.awaiting_fc)
    return 0;
  switch (f->data[0] & 0x0Fu) {
  case FS_CTS:
    K_Task_Lock();
    s->flow.block_size = f->data[1];
    s->flow.st_min = f->data[2];
    s->flow.frames_left = f->data[1] == 0 ? kUnlimitedFrames : f->data[1];
    s->flow.next_frame_ms = time_ms();
    s->flow.wait_ms = 0;
    s->flow.wait_frames = 0;
    s->flow.st_confirm = 0; // a new block starts at once
    s->flow.awaiting_fc = 0;
    if (p.state == KWP_PACKET_FF_SENT) p.state = KWP_PACKET_CF_BLOCKS;
    K_Task_Unlock();
    if (K_Event_Signal(0, kwp_task_slot, KWP_TASK_FLOW_EVENT) != K_OK)
      kwp_data_error_handler(KWP_ERROR_EVENT_SIGNAL, kwp_task_slot, 1, 0);
    return 1;
  case FS_WAIT:
    // The receiver asks for more time: the wait starts again, at most
    // KWP_N_WFT_MAX times in a row, so no receiver holds the transport for ever.
    if (++s->flow.wait_frames > KWP_N_WFT_MAX) {
      give_up_answer(s, 0x300u);
      return 1;
    }
    s->flow.wait_ms = 0;
    return 1;
  default: // overflow or an unknown flow status: the answer is given up
    give_up_answer(s, f->data[0]);
    return 1;
  }
}

// Sends one consecutive frame of the session's answer; false when the
// driver's transmit ring has no room for it now.
bool send_consecutive_frame(s_kwp2000_session* s) {
  const uint8_t ch = s->kwp_session_channel;
  if (send_can_free_buffer(ch) <= kTxRingReserve && send_can_free_buffer(ch) >= 0) return false;
  s_kwp2000_packet& p = s->packet;
  const uint16_t len = p.header.len > KWP_DATASIZE ? uint16_t(KWP_DATASIZE) : p.header.len;
  const uint16_t done = s->number_of_processed_bytes;
  const uint8_t take = uint8_t(len - done < kCfPayload ? len - done : kCfPayload);
  uint8_t d[8];
  memset(d, kPadding, sizeof d);
  d[0] = uint8_t(PCI_CF << 4 | s->flow.next_sn);
  memcpy(&d[1], &p.data[done], take);
  send_frame(s, ch, peer_id(s), d);
  s->number_of_processed_bytes = uint16_t(done + take);
  s->flow.next_sn = uint8_t((s->flow.next_sn + 1u) & 0x0Fu);
  s->flow.wait_ms = 0;
  if (s->number_of_processed_bytes >= len) {
    kwp_release_packet(s);
    return true;
  }
  if (s->flow.frames_left != kUnlimitedFrames && --s->flow.frames_left == 0) {
    s->data_write_block_offset_index = s->number_of_processed_bytes;
    s->flow.awaiting_fc = 1;
  }
  return true;
}

// Sends what is due of one session's answer; the milliseconds until its next
// frame is due (0: nothing waits).
uint32_t send_due_frames(s_kwp2000_session* s) {
  if (!s) return 0;
  for (;;) {
    const s_kwp2000_packet& p = s->packet;
    if (!p.locked || p.state != KWP_PACKET_CF_BLOCKS || s->flow.frames_left == 0) return 0;
    const uint32_t st = st_min_ms(s->flow.st_min);
    if (s->flow.st_confirm) {
      // The separation time counts from the end of the last frame's
      // transmission: seen in millisecond t (so it ended by t), the next
      // frame leaves no earlier than t + st.
      if (bs_can_tx_pending(s->kwp_session_channel) > 0) return 1;
      s->flow.st_confirm = 0;
      s->flow.next_frame_ms = time_ms() + st;
    }
    if (s->flow.awaiting_fc) return 0;
    const int32_t wait = int32_t(s->flow.next_frame_ms - time_ms());
    if (wait > 0) return uint32_t(wait);
    if (!send_consecutive_frame(s)) return 1; // no room in the driver: try again next millisecond
    if (st && s->packet.locked) s->flow.st_confirm = 1;
  }
}

void age_transfer(s_kwp2000_session* s, uint32_t elapsed_ms) {
  if (!s || !s->packet.locked || s->packet.state == KWP_PACKET_IDLE) return;
  s->flow.wait_ms += elapsed_ms;
  const uint32_t limit = s->flow.awaiting_fc ? KWP_N_BS_MS : KWP_N_AS_MS;
  if (s->flow.wait_ms >= limit) give_up_answer(s, s->flow.awaiting_fc ? 0x100u : 0x200u);
}

} // namespace

// ---------------------------------------------------------------- reception
kwp_ret_e is_kwp_id(uint32_t id_u32) {
  const uint32_t top = id_u32 >> 16;
  return top == (KWP_PHYSICAL_ADDR_BASE_ID_29 >> 16) || top == (KWP_FUNCTIONAL_ADDR_BASE_ID_29 >> 16) ? KWP_OK
                                                                                                      : KWP_ERROR;
}

uint8_t kwp_receive_can(uint8_t can_channel, const CANMsg* can_frame) {
  if (!can_frame) return 0;
  kwp_bs_observe_can(can_channel, can_frame);
  const bool tunnelled = kwp_server_serve_id_tunnel(can_channel, can_frame) != 0;
  if (!can_frame->b29 || can_frame->rtr || is_kwp_id(can_frame->id) != KWP_OK) return tunnelled ? 0 : 1;
  if (can_channel >= MAX_KWP_CHANNELS) return 0;
  return kwp_interpret_frame(can_channel, can_frame) ? 0 : 1;
}

uint8_t kwp_interpret_frame(uint8_t kwp_channel, const CANMsg* can_frame) {
  s_kwp2000_session* srv = p_kwp_server_session;
  const uint8_t da = da_of(can_frame->id), sa = sa_of(can_frame->id);
  const bool mapping = srv && srv->kwp_session_state != KWP_STATE_INIT && srv->address_mapping.am_active;
  if (mapping) {
    const s_kwp_address_mapping& am = srv->address_mapping;
    if (kwp_channel == srv->kwp_session_channel) {
      if ((da != srv->own_addr && da != KWP_BROADCAST_ADDR && da != KWP_GROUPING_ADDR) || sa != srv->counterpart_addr)
        return 0;
      const bool own_mapping_request = (can_frame->data[0] >> 4) == PCI_SF &&
                                       can_frame->data[1] == SET_ADDRESS_MAPPING &&
                                       can_frame->data[2] == am.node_number;
      if (!own_mapping_request) {
        CANMsg m = *can_frame;
        m.id = (can_frame->id & 0xFFFF0000u) | uint32_t(am.slave_addr) << 8 | am.sa_subbus;
        if (bs_send_can(am.target_subbus, &m) != 0) {
          kwp_data_error_handler(KWP_ERROR_BS_SEND_CAN, m.id, am.target_subbus, 0);
          return 0;
        }
        return 1;
      }
    } else if (kwp_channel == am.target_subbus) {
      if (sa != am.slave_addr && am.slave_addr != KWP_BROADCAST_ADDR && am.slave_addr != KWP_GROUPING_ADDR) return 0;
      CANMsg m = *can_frame;
      if ((m.data[0] >> 4) == PCI_SF && m.data[1] == (TESTER_PRESENT | KWP_POSITIVE_OFFSET) &&
          (m.data[0] & 0x0Fu) < 7) {
        if ((m.data[0] & 0x0Fu) < 3) m.data[2] = m.data[3] = 0;
        m.data[0] = 7;
        m.data[4] = sa;
        m.data[5] = m.data[6] = m.data[7] = 0;
        m.len = 8;
      }
      m.id = (can_frame->id & 0xFFFF0000u) | uint32_t(srv->counterpart_addr) << 8 | srv->own_addr;
      if (!app_may_send_from(srv->kwp_session_channel, srv->own_addr)) return 1;
      if (bs_send_can(srv->kwp_session_channel, &m) != 0) {
        kwp_data_error_handler(KWP_ERROR_BS_SEND_CAN, m.id, srv->kwp_session_channel, 0);
        return 0;
      }
      return 1;
    }
  } else if ((can_frame->data[0] >> 4) == PCI_SF && (can_frame->data[0] & 0x0Fu) == 7 &&
             can_frame->data[1] == (TESTER_PRESENT | KWP_POSITIVE_OFFSET) && can_frame->data[6] == 1) {
    app_info_kwp_cl_serv_found(kwp_channel, sa, can_frame->data[3], da);
  }
  uint8_t taken = kwp_session_process_frame(srv, can_frame, kwp_channel);
  for (s_kwp2000_session* c : p_kwp_client_session) taken |= kwp_session_process_frame(c, can_frame, kwp_channel);
  return taken;
}

uint8_t kwp_session_process_frame(s_kwp2000_session* s, const CANMsg* f, uint8_t channel) {
  if (!s || !f || s->kwp_session_state == KWP_STATE_INIT || channel != s->kwp_session_channel || f->len == 0) return 0;
  const uint8_t da = da_of(f->id), sa = sa_of(f->id);
  if (s->kwp_session_state == KWP_STATE_ADDR_CONFLICT && da == KWP_BROADCAST_ADDR && sa != s->own_addr)
    s->kwp_session_state = KWP_STATE_READY;
  const bool addressed =
      da == s->own_addr || da == KWP_BROADCAST_ADDR || (s->ecu_grouping.active && da == s->ecu_grouping.group_address);
  if (!addressed) return 0;
  // A frame from the session's own address is nobody's request: taken off
  // the bus and dropped, it changes nothing (who holds the address is the
  // address claim's to settle, app_may_send_from), so a forged source
  // cannot mute the server.
  if (sa == s->own_addr && sa < KWP_NO_ADDR) return 1;
  // Until this node has claimed its address on the channel it is not on the
  // bus there: requests stay unanswered (no flow control either).
  if (!app_may_send_from(channel, s->own_addr)) return 1;
  const uint8_t pci = f->data[0] >> 4;
  if (pci > PCI_FC) return 0;
  const bool request_start = pci == PCI_SF || pci == PCI_FF;
  if (s->kwp_session_type == KWP_SERVER_SESSION) {
    if (request_start) {
      const uint8_t service = pci == PCI_SF ? f->data[1] : f->data[2];
      if (service & KWP_POSITIVE_OFFSET) return 0; // an answer of another server
      if (!accepted_by_server(s, sa)) {
        refuse_other_tester(s, f, channel, service);
        return 1;
      }
    }
  } else if (sa != s->counterpart_addr) {
    return 0;
  }

  s_kwp2000_packet& p = s->packet;
  // A new request from the tester that is receiving an answer ends that answer.
  if (request_start && p.locked && sa == p.header.sa &&
      (p.state == KWP_PACKET_FF_SENT || p.state == KWP_PACKET_CF_BLOCKS))
    kwp_release_packet(s);

  uint8_t taken = 0;
  switch (pci) {
  case PCI_SF:
    if (!p.locked) taken = receive_single_frame(s, f);
    break;
  case PCI_FF:
    if (!p.locked) taken = receive_first_frame(s, f, channel);
    break;
  case PCI_CF:
    if (!p.locked) taken = receive_consecutive_frame(s, f, channel);
    break;
  default:
    taken = receive_flow_control(s, f);
    break;
  }
  if (taken && p.ready && !p.locked) hand_over(s);
  return taken;
}

// ---------------------------------------------------------------- sending
kwp_ret_e kwp_add_new_send_element(send_queue_element* e, uint8_t kwp_channel) {
  if (!e) return KWP_ERROR;
  if (kwp_channel >= MAX_KWP_CHANNELS) return KWP_OK;
  CANMsg m{};
  m.id = uint32_t(e->data[0]) << 24 | uint32_t(e->data[1]) << 16 | uint32_t(e->data[2]) << 8 | e->data[3];
  m.len = 8;
  m.b29 = 1;
  memcpy(m.data, &e->data[4], 8);
  if (bs_send_can(kwp_channel, &m) != 0) {
    kwp_data_error_handler(KWP_ERROR_BS_SEND_CAN, m.id, kwp_channel, 0);
    return KWP_ERROR;
  }
  return KWP_OK;
}

kwp_ret_e kwp_session_send_flow_control(s_kwp2000_session* s, uint8_t kwp_channel, uint8_t first_frame_active) {
  if (!s) return KWP_ERROR;
  const uint8_t d[8] = {uint8_t(PCI_FC << 4 | FS_CTS),
                        uint8_t(first_frame_active ? kFirstBlockSize : KWP_BLOCKSIZE),
                        0x00,
                        kPadding,
                        s->ecu_grouping.active ? s->ecu_grouping.ecu_index : kPadding,
                        kPadding,
                        kPadding,
                        kPadding};
  return send_frame(s, kwp_channel, peer_id(s), d);
}

kwp_ret_e kwp_session_send_packet(s_kwp2000_session* s, uint8_t kwp_channel) {
  if (!s || s->packet.header.len == 0) return KWP_ERROR;
  s_kwp2000_packet& p = s->packet;
  if (p.header.len > KWP_DATASIZE) p.header.len = KWP_DATASIZE;
  const uint16_t len = p.header.len;
  uint8_t d[8];
  memset(d, kPadding, sizeof d);
  if (len <= kSfMax) {
    d[0] = uint8_t(len);
    memcpy(&d[1], p.data, len);
    const uint32_t id = peer_id(s);
    kwp_release_packet(s);
    send_frame(s, kwp_channel, id, d);
    return KWP_OK;
  }
  if (p.state == KWP_PACKET_IDLE) {
    d[0] = uint8_t(PCI_FF << 4 | (len >> 8));
    d[1] = uint8_t(len);
    memcpy(&d[2], p.data, kFfPayload);
    s->data_write_block_offset_index = kFfPayload;
    s->number_of_processed_bytes = kFfPayload;
    p.state = KWP_PACKET_FF_SENT;
    s->flow.next_sn = 1;
    s->flow.frames_left = 0;
    s->flow.wait_ms = 0;
    s->flow.awaiting_fc = 1;
    send_frame(s, kwp_channel, peer_id(s), d);
    return KWP_OK;
  }
  send_due_frames(s);
  return KWP_OK;
}

uint32_t kwp_transport_send_pending(void) {
  uint32_t due = send_due_frames(p_kwp_server_session);
  for (s_kwp2000_session* c : p_kwp_client_session) {
    const uint32_t d = send_due_frames(c);
    if (d && (!due || d < due)) due = d;
  }
  return due;
}

void kwp_transport_time_cycle(uint32_t elapsed_ms) {
  age_transfer(p_kwp_server_session, elapsed_ms);
  for (s_kwp2000_session* c : p_kwp_client_session) age_transfer(c, elapsed_ms);
}

// ---------------------------------------------------------------- packets and sessions
kwp_ret_e kwp_get_packet(s_kwp2000_session* s) {
  if (!s || s->packet.locked) return KWP_ERROR;
  s->packet.locked = 1;
  return KWP_OK;
}

kwp_ret_e kwp_release_packet(s_kwp2000_session* s) {
  if (!s || !s->packet.locked) return KWP_ERROR;
  s->packet.state = KWP_PACKET_IDLE;
  s->packet.locked = 0;
  s->packet.ready = 0;
  reset_tx_flow(s);
  return KWP_OK;
}

void kwp_clear_packet(s_kwp2000_session* s) {
  if (!s) return;
  memset(&s->packet, 0, sizeof s->packet);
  s->packet.state = KWP_PACKET_IDLE;
  s->actual_programming_address = 0xFFFFFFFFu;
  s->number_of_processed_bytes = 0;
  s->data_write_block_offset_index = 0;
  s->next_action = KWP_NO_RESPONSE;
  memset(s->sn_received, 0, sizeof s->sn_received);
  s->ff_received = 0;
  memset(&s->flow, 0, sizeof s->flow);
}

kwp_ret_e kwp_reset_session(s_kwp2000_session* s) {
  if (!s) return KWP_ERROR;
  memset(s, 0, sizeof *s);
  s->kwp_session_state = KWP_STATE_INIT;
  s->packet.state = KWP_PACKET_IDLE;
  return KWP_OK;
}

kwp_ret_e kwp_internal_init(void) {
  if (kwp_internal_init_done) return KWP_OK;
  for (auto& p : p_kwp_client_session) p = nullptr;
  const uint8_t q = app_get_kwp_session_queue_id();
  if (K_Que_Create(q, NUMBER_OF_KWP_SESSION_QUEUE_SLOTS, queue_kwp_session, KWP_SESSION_QUEUE_SLOT_SIZE) != K_OK)
    return KWP_ERROR;
  if (K_Que_Reset(q) != K_OK) return KWP_ERROR;
  kwp_internal_init_done = 1;
  return KWP_OK;
}

// ---------------------------------------------------------------- helpers
kwp_ret_e kwp_set32(s_kwp2000_session* s, uint32_t val, uint16_t off) {
  if (!s || uint32_t(off) + 4u > KWP_DATASIZE) return KWP_ERROR;
  uint8_t* d = &s->packet.data[off];
  d[0] = uint8_t(val >> 24), d[1] = uint8_t(val >> 16), d[2] = uint8_t(val >> 8), d[3] = uint8_t(val);
  return KWP_OK;
}

kwp_ret_e kwp_get32(s_kwp2000_session* s, uint32_t* val, uint16_t off) {
  if (!s || !val || uint32_t(off) + 4u > KWP_DATASIZE) return KWP_ERROR;
  const uint8_t* d = &s->packet.data[off];
  *val = uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
  return KWP_OK;
}

void kwp_f_set_error(s_kwp2000_session* s, uint8_t error_code) {
  if (s) s->packet.data[2] = error_code;
}

void kwp_process_ecu_grouping_delay(s_kwp2000_session* s) {
  if (s && s->ecu_grouping.active && s->ecu_grouping.ecu_index) bs_sleep(s->ecu_grouping.ecu_index);
}

void kwp_data_error_handler(uint16_t kwp_error, uint32_t info1, uint32_t, uint32_t) {
  bs_info_kwp_data_error(kwp_error, info1);
}

// ---------------------------------------------------------------- task
void kwp_task(void) {
  while (!kwp_internal_init_done) K_Task_Wait(1);
  bs_info_kwp_task_ready();
  const uint8_t queue = app_get_kwp_session_queue_id();
  for (;;) {
    const uint32_t due = kwp_transport_send_pending();
    const uint16_t wait = uint16_t(due && due < 20u ? due : 20u);
    const uint16_t events =
        K_Event_Wait(KWP_TASK_TIMER_EVENT | KWP_TASK_PACKET_EVENT | KWP_TASK_FLOW_EVENT, wait, K_EVENT_CLEAR_MATCH);
    if (events & KWP_TASK_PACKET_EVENT) {
      uint32_t p;
      while (K_I_Que_Get_Common(queue, &p, K_QUE_TOP) == K_OK) {
        s_kwp2000_session* s = u32_to_ptr<s_kwp2000_session>(p);
        if (!s || !s->packet.ready) continue;
        if (kwp_server_is_valid_session(s) == KWP_OK)
          kwp_server_process_packet(s);
        else if (kwp_client_is_valid_session(s) == KWP_OK)
          kwp_client_process_packet(s);
        bs_toggle_led();
      }
    }
    if (events & KWP_TASK_TIMER_EVENT) {
      bs_info_kwp_task_timer_event();
      kwp_server_time_cycle(KWP_TASK_CYCLE_MS);
      kwp_client_time_cycle(KWP_TASK_CYCLE_MS);
      kwp_transport_time_cycle(KWP_TASK_CYCLE_MS);
    }
  }
}

// ---------------------------------------------------------------- test-fail frames
namespace {
// Test-fail frames leave from the server's address once this node has
// claimed it on channel 0; before that (the null address may carry only
// address claims) they are dropped.
kwp_ret_e send_testfail(const uint8_t d[8]) {
  const s_kwp2000_session* srv = p_kwp_server_session;
  if (!srv || !app_may_send_from(CAN0, srv->own_addr)) return KWP_ERROR;
  CANMsg m{};
  m.id = kTestfailBaseId | srv->own_addr;
  m.len = 8;
  m.b29 = 1;
  memcpy(m.data, d, 8);
  return bs_send_can(CAN0, &m) == 0 ? KWP_OK : KWP_ERROR;
}
} // namespace

kwp_ret_e kwp_server_send_new_testfail_rsp(uint16_t fail_status, uint32_t fail_sub_status) {
  const uint8_t d[8] = {7,
                        uint8_t(SEND_TESTFAIL | KWP_POSITIVE_OFFSET),
                        uint8_t(fail_status >> 8),
                        uint8_t(fail_status),
                        uint8_t(fail_sub_status >> 24),
                        uint8_t(fail_sub_status >> 16),
                        uint8_t(fail_sub_status >> 8),
                        uint8_t(fail_sub_status)};
  return send_testfail(d);
}

kwp_ret_e kwp_server_send_testfail_rsp(uint8_t fail_status, uint32_t fail_sub_status) {
  const uint8_t d[8] = {6,
                        uint8_t(SEND_TESTFAIL | KWP_POSITIVE_OFFSET),
                        fail_status,
                        uint8_t(fail_sub_status >> 24),
                        uint8_t(fail_sub_status >> 16),
                        uint8_t(fail_sub_status >> 8),
                        uint8_t(fail_sub_status),
                        kPadding};
  return send_testfail(d);
}
