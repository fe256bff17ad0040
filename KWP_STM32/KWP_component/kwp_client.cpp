// KWP2000 client sessions (kwp_client.h): registration, the requests, the
// connect sequence driven by the server's answers, and the time-outs.
// Guard: the kernel's task lock around every request and around the table;
// the answers and the cycle run in the KWP task.
#include "kwp_client.h"

#include <string.h>

#include "cmx_kernel.h"
#include "kwp_app_callback.h"
#include "kwp_bs_callback.h"
#include "kwp_server.h"
#include "kwp_transport.h"

namespace {

constexpr uint8_t kTesterPresentAnnounce = 0x81;
constexpr uint8_t kResetKind = 0xFA;
constexpr uint8_t kBootLoaderMode = ECU_DEVELOPMENT_MODE; // 0x86
constexpr uint8_t kSecurityAllowed = SECURITY_ACCESS_ALLOWED;

// What the session record has no field for: the access level to log in
// with, and an availability check still owed after a time-out.
struct ClientExtra {
  uint8_t level;
  uint8_t retry;
};
ClientExtra g_extra[KWP_MAX_CLIENTS];

int slot_of(const s_kwp2000_session* s) {
  for (int i = 0; i < int(KWP_MAX_CLIENTS); ++i)
    if (p_kwp_client_session[i] == s) return i;
  return -1;
}

class TaskLock {
public:
  TaskLock() { K_Task_Lock(); }
  ~TaskLock() { K_Task_Unlock(); }
  TaskLock(const TaskLock&) = delete;
  TaskLock& operator=(const TaskLock&) = delete;
};

// Sends `data` with the session's packet, which the caller holds.
kwp_ret_e send_locked(s_kwp2000_session* s, const uint8_t* data, uint16_t len) {
  if (!data || len == 0u || len > KWP_DATASIZE) {
    kwp_release_packet(s);
    return KWP_ERROR;
  }
  s_kwp2000_packet& p = s->packet;
  memmove(p.data, data, len);
  p.header.fmt = uint16_t((KWP_PHYSICAL_ADDR_BASE_ID_29 >> 16) & 0xFF00u) | KWP_PF_PHYSICAL;
  p.header.da = s->own_addr;
  p.header.sa = s->counterpart_addr;
  p.header.len = len;
  p.state = KWP_PACKET_IDLE;
  p.ready = 0;
  s->time.t_command = 0;
  return kwp_session_send_packet(s, s->kwp_session_channel);
}

// A request of the application: the packet taken, sent, the state set.
kwp_ret_e request(s_kwp2000_session* s, const uint8_t* data, uint16_t len, int state) {
  TaskLock lock;
  if (slot_of(s) < 0 || s->kwp_session_state == KWP_CLIENT_STATE_INIT || kwp_get_packet(s) != KWP_OK) return KWP_ERROR;
  if (send_locked(s, data, len) != KWP_OK) return KWP_ERROR;
  if (state >= 0) s->kwp_session_state = uint8_t(state);
  return KWP_OK;
}

kwp_ret_e tester_present(s_kwp2000_session* s, int state) {
  const uint8_t d[2] = {TESTER_PRESENT, kTesterPresentAnnounce};
  return request(s, d, 2, state);
}

// Within the answer's handling (the packet held): the next step.
void next_request(s_kwp2000_session* s, const uint8_t* d, uint16_t len, uint8_t state) {
  s->kwp_session_state = state;
  send_locked(s, d, len);
}

void start_session(s_kwp2000_session* s) {
  const uint8_t d[2] = {START_DIAGNOSTIC_SESSION, s->ecu_state == ECU_STATE_BOOTLOADER ? kBootLoaderMode : s->dcm};
  next_request(s, d, 2, KWP_CLIENT_STATE_STDS);
}

void established(s_kwp2000_session* s) {
  s->connected = 1;
  s->time.t_connected = 0;
  s->kwp_session_state = KWP_CLIENT_STATE_IDLE;
  app_info_kwp_cl_serv_conn_established(s);
}

} // namespace

// ------------------------------------------------------------ bookkeeping
kwp_ret_e kwp_client_init(s_kwp2000_session* s, uint8_t channel, uint8_t own_address) {
  if (!s || !kwp_internal_init_done || own_address == 0u || own_address >= KWP_CAN_ID_MAX) return KWP_ERROR;
  TaskLock lock;
  if (slot_of(s) >= 0) return KWP_ERROR;
  for (int i = 0; i < int(KWP_MAX_CLIENTS); ++i) {
    if (p_kwp_client_session[i]) continue;
    kwp_reset_session(s);
    s->kwp_session_type = KWP_CLIENT_SESSION;
    s->kwp_session_channel = channel;
    s->own_addr = own_address;
    bs_get_application_id(&s->own_aid);
    s->dcm = DEFAULT_MODE;
    s->ecu_state = ECU_STATE_APPLICATION;
    s->counterpart_addr = KWP_BROADCAST_ADDR;
    g_extra[i] = ClientExtra{};
    s->kwp_session_state = KWP_CLIENT_STATE_READY;
    p_kwp_client_session[i] = s;
    return KWP_OK;
  }
  return KWP_ERROR;
}

kwp_ret_e kwp_client_deinit(s_kwp2000_session* s) {
  TaskLock lock;
  const int i = slot_of(s);
  if (i < 0) return KWP_ERROR;
  p_kwp_client_session[i] = nullptr;
  s->kwp_session_state = KWP_CLIENT_STATE_INIT;
  return KWP_OK;
}

kwp_ret_e kwp_client_is_valid_session(const s_kwp2000_session* s) {
  if (!s || s->kwp_session_type != KWP_CLIENT_SESSION) return KWP_ERROR;
  return slot_of(s) >= 0 ? KWP_OK : KWP_ERROR;
}

kwp_ret_e kwp_client_get_packet(s_kwp2000_session* s) { return kwp_get_packet(s); }
kwp_ret_e kwp_client_release_packet(s_kwp2000_session* s) { return kwp_release_packet(s); }

kwp_ret_e kwp_client_send_packet(s_kwp2000_session* s, const uint8_t* data, uint16_t len) {
  return request(s, data, len, -1);
}

void kwp_client_switch_state(s_kwp2000_session* s, uint8_t state) {
  if (!s) return;
  s->kwp_session_state = state;
  s->time.t_command = 0;
}

void kwp_client_switch_ecu_state(s_kwp2000_session* s, uint8_t ecu_state) {
  if (s) s->ecu_state = ecu_state;
}

// ------------------------------------------------------------ requests
kwp_ret_e kwp_client_find_servers(s_kwp2000_session* s) {
  TaskLock lock;
  if (slot_of(s) < 0 || !app_may_send_from(s->kwp_session_channel, s->own_addr)) return KWP_ERROR;
  const uint32_t id = KWP_FUNCTIONAL_ADDR_BASE_ID_29 | uint32_t(KWP_BROADCAST_ADDR) << 8 | s->own_addr;
  send_queue_element e{};
  e.data[0] = uint8_t(id >> 24);
  e.data[1] = uint8_t(id >> 16);
  e.data[2] = uint8_t(id >> 8);
  e.data[3] = uint8_t(id);
  const uint8_t frame[8] = {2, TESTER_PRESENT, kTesterPresentAnnounce, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  memcpy(&e.data[4], frame, 8);
  e.size = 12;
  if (kwp_add_new_send_element(&e, s->kwp_session_channel) != KWP_OK) return KWP_ERROR;
  kwp_client_switch_state(s, KWP_CLIENT_STATE_FIND_SERVERS);
  return KWP_OK;
}

kwp_ret_e kwp_client_check_server_available(s_kwp2000_session* s, uint8_t server) {
  if (kwp_client_is_valid_session(s) != KWP_OK || server == 0u || server >= KWP_CAN_ID_MAX) return KWP_ERROR;
  s->counterpart_addr = server;
  return tester_present(s, KWP_CLIENT_STATE_FIND_SERVERS);
}

kwp_ret_e kwp_client_connect_server(s_kwp2000_session* s, uint8_t server, uint8_t mode, uint8_t level) {
  const int i = slot_of(s);
  if (i < 0 || server == 0u || server >= KWP_CAN_ID_MAX || (level && !(level & 1u)) || level > ACCESS_MODE_7)
    return KWP_ERROR;
  s->counterpart_addr = server;
  s->dcm = mode;
  s->connected = 0;
  s->security_access_level = ACCESS_MODE_0;
  g_extra[i].level = level;
  return tester_present(s, KWP_CLIENT_STATE_CONNECT_SERVER);
}

kwp_ret_e kwp_client_stds(s_kwp2000_session* s) {
  if (kwp_client_is_valid_session(s) != KWP_OK) return KWP_ERROR;
  const uint8_t d[2] = {START_DIAGNOSTIC_SESSION, s->ecu_state == ECU_STATE_BOOTLOADER ? kBootLoaderMode : s->dcm};
  return request(s, d, 2, KWP_CLIENT_STATE_STDS);
}

kwp_ret_e kwp_client_security_access(s_kwp2000_session* s) {
  const int i = slot_of(s);
  if (i < 0 || !(g_extra[i].level & 1u)) return KWP_ERROR;
  const uint8_t d[2] = {SECURITY_ACCESS, g_extra[i].level};
  return request(s, d, 2, KWP_CLIENT_STATE_SA);
}

kwp_ret_e kwp_client_disconnect_server(s_kwp2000_session* s) {
  const uint8_t d[1] = {STOP_DIAGNOSTIC_SESSION};
  return request(s, d, 1, KWP_CLIENT_STATE_DISCONNECT_SERVER);
}

kwp_ret_e kwp_client_ecu_reset(s_kwp2000_session* s) {
  const uint8_t d[2] = {ECU_RESET, kResetKind};
  return request(s, d, 2, KWP_CLIENT_STATE_WAIT_RESET);
}

kwp_ret_e kwp_client_ecu_reset_manual(s_kwp2000_session* s) {
  const uint8_t d[5] = {0x3D, 4, 12, 1, 1};
  return request(s, d, 5, KWP_CLIENT_STATE_WAIT_RESET);
}

kwp_ret_e kwp_client_send_tp(s_kwp2000_session* s) { return tester_present(s, -1); }

// ------------------------------------------------------------ answers and cycle
void kwp_client_process_packet(s_kwp2000_session* s) {
  const int i = slot_of(s);
  if (i < 0 || kwp_get_packet(s) != KWP_OK) return;
  s->time.t_since_rx = 0;
  s_kwp2000_packet& p = s->packet;
  const uint8_t* d = p.data;
  const uint16_t len = p.header.len;
  const uint8_t state = s->kwp_session_state;
  bool to_app = false;
  switch (len ? d[0] : 0u) {
  case TESTER_PRESENT | KWP_POSITIVE_OFFSET:
    // The server's announcement: byte 5 is 1 for an application, else a boot loader.
    s->ecu_state = len > 5u && d[5] == 1u ? ECU_STATE_APPLICATION : ECU_STATE_BOOTLOADER;
    if (state == KWP_CLIENT_STATE_CONNECT_SERVER) {
      if (s->ecu_state == ECU_STATE_APPLICATION) {
        start_session(s);
      } else {
        const uint8_t r[2] = {ECU_RESET, kResetKind};
        next_request(s, r, 2, KWP_CLIENT_STATE_WAIT_RESET);
      }
    } else if (state == KWP_CLIENT_STATE_FIND_SERVERS) {
      s->kwp_session_state = KWP_CLIENT_STATE_IDLE;
      app_info_kwp_cl_serv_available(s, p.header.sa);
    }
    break;
  case START_DIAGNOSTIC_SESSION | KWP_POSITIVE_OFFSET:
    if (state != KWP_CLIENT_STATE_STDS) {
      to_app = true;
    } else if (g_extra[i].level) {
      const uint8_t r[2] = {SECURITY_ACCESS, g_extra[i].level};
      next_request(s, r, 2, KWP_CLIENT_STATE_SA);
    } else {
      established(s);
    }
    break;
  case SECURITY_ACCESS | KWP_POSITIVE_OFFSET:
    if (state != KWP_CLIENT_STATE_SA || len < 3u) {
      to_app = true;
    } else if (d[1] & 1u) { // the seed: the key of the server component's routine
      if (len < 6u) {
        to_app = true;
        break;
      }
      const uint32_t seed = uint32_t(d[2]) << 24 | uint32_t(d[3]) << 16 | uint32_t(d[4]) << 8 | d[5];
      const uint32_t key = kwp_sa_seed_get_key(seed, d[1]);
      const uint8_t r[6] = {SECURITY_ACCESS,    uint8_t(d[1] + 1u), uint8_t(key >> 24),
                            uint8_t(key >> 16), uint8_t(key >> 8),  uint8_t(key)};
      next_request(s, r, 6, KWP_CLIENT_STATE_SA);
    } else if (d[2] == kSecurityAllowed) {
      s->security_access_level = uint8_t(d[1] - 1u);
      established(s);
    }
    break;
  case STOP_DIAGNOSTIC_SESSION | KWP_POSITIVE_OFFSET:
    s->connected = 0;
    s->security_access_level = ACCESS_MODE_0;
    s->kwp_session_state = KWP_CLIENT_STATE_IDLE;
    app_info_kwp_cl_serv_disconnected(s);
    break;
  case ECU_RESET | KWP_POSITIVE_OFFSET:
    s->connected = 0;
    s->kwp_session_state = KWP_CLIENT_STATE_WAIT_STARTUP;
    s->time.t_command = 0;
    break;
  case KWP_NEGATIVE_RESPONSE:
    // A tester present refused for want of a session: a new session.
    if (len >= 3u && d[1] == TESTER_PRESENT && (d[2] == GENERAL_REJECT || d[2] == SERVICE_NOT_SUPPORTED)) {
      start_session(s);
      break;
    }
    if (state >= KWP_CLIENT_STATE_FIND_SERVERS && state <= KWP_CLIENT_STATE_DISCONNECT_SERVER)
      s->kwp_session_state = KWP_CLIENT_STATE_IDLE; // the step was refused
    to_app = true;
    break;
  default:
    to_app = true;
    break;
  }
  if (to_app) app_process_kwp_client_received_packet(s);
  // A request sent above keeps the packet until its frames are out.
  if (p.locked && p.state == KWP_PACKET_IDLE) kwp_release_packet(s);
}

void kwp_client_time_cycle(uint32_t elapsed_ms) {
  for (int i = 0; i < int(KWP_MAX_CLIENTS); ++i) {
    s_kwp2000_session* s = p_kwp_client_session[i];
    if (!s) continue;
    s->time.t_since_rx += elapsed_ms;
    s->time.t_command += elapsed_ms;
    if (s->connected) s->time.t_connected += elapsed_ms;
    if (s->connected && s->time.t_since_rx >= KWP_CLIENT_LOST_MS) {
      s->connected = 0;
      s->security_access_level = ACCESS_MODE_0;
      app_info_kwp_cl_serv_conn_lost(s);
    }
    const uint8_t st = s->kwp_session_state;
    if (st >= KWP_CLIENT_STATE_FIND_SERVERS && st <= KWP_CLIENT_STATE_DISCONNECT_SERVER &&
        s->time.t_command >= KWP_CLIENT_STATE_MS) {
      kwp_client_switch_state(s, KWP_CLIENT_STATE_IDLE);
      if (g_extra[i].retry) {
        g_extra[i].retry = 0;
        (void)kwp_client_check_server_available(s, s->counterpart_addr);
      }
    } else if (st == KWP_CLIENT_STATE_WAIT_STARTUP && s->time.t_command >= KWP_CLIENT_STATE_MS) {
      g_extra[i].retry = 1;
      (void)kwp_client_check_server_available(s, s->counterpart_addr);
    }
  }
}
