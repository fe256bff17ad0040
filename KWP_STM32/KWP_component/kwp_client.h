// KWP2000 client sessions: this computer as a tester of other KWP2000
// servers on a CAN channel (ISO 14230-3 services over the ISO 15765-2
// transport of kwp_transport.h). Up to KWP_MAX_CLIENTS sessions; each is a
// record the caller owns, registered with kwp_client_init. The client finds
// servers (a functional tester present), connects to one (tester present,
// start diagnostic session, security access with the server component's
// seed-to-key routine) and sends any further request; the answers it does
// not handle itself go to app_process_kwp_client_received_packet (the
// session's packet holds the answer until the next frame of the session).
//
// Requests may be made from any task: they run under the kernel's task lock,
// since the KWP task (answers, time-outs) and the bridge task (reception)
// work on the same session. No configuration of this system registers a
// client; the KWP task polls the table every cycle.
#pragma once

#include "kwp_defs.h"

// Client states (the session's kwp_session_state).
enum e_kwp_client_state : uint8_t {
  KWP_CLIENT_STATE_INIT = 0,
  KWP_CLIENT_STATE_READY = 1,
  KWP_CLIENT_STATE_ADDR_CONFLICT = 2,
  KWP_CLIENT_STATE_IDLE = 3,
  KWP_CLIENT_STATE_FIND_SERVERS = 4,
  KWP_CLIENT_STATE_CONNECT_SERVER = 5,
  KWP_CLIENT_STATE_STDS = 6,
  KWP_CLIENT_STATE_SA = 7,
  KWP_CLIENT_STATE_DISCONNECT_SERVER = 8,
  KWP_CLIENT_STATE_WAIT_STARTUP = 9,
  KWP_CLIENT_STATE_WAIT_RESET = 10,
};

#define KWP_CLIENT_LOST_MS 4000u  // connected, no traffic: the connection is lost
#define KWP_CLIENT_STATE_MS 5000u // a request unanswered this long: back to idle

// Registers `session` on `channel` with this computer's address 1..253 (state
// ready, mode 0x81); -1 when the component is not initialised, no slot is
// free or the address is invalid.
kwp_ret_e kwp_client_init(s_kwp2000_session* session, uint8_t channel, uint8_t own_address);
kwp_ret_e kwp_client_deinit(s_kwp2000_session* session);
kwp_ret_e kwp_client_is_valid_session(const s_kwp2000_session* session);
kwp_ret_e kwp_client_get_packet(s_kwp2000_session* session);
kwp_ret_e kwp_client_release_packet(s_kwp2000_session* session);
// Sends `len` bytes (1..4095) to the session's server, physically addressed.
kwp_ret_e kwp_client_send_packet(s_kwp2000_session* session, const uint8_t* data, uint16_t len);
void kwp_client_switch_state(s_kwp2000_session* session, uint8_t state);
void kwp_client_switch_ecu_state(s_kwp2000_session* session, uint8_t ecu_state);

// Requests; each sends one packet and moves to the state named.
kwp_ret_e kwp_client_find_servers(s_kwp2000_session* session);
kwp_ret_e kwp_client_check_server_available(s_kwp2000_session* session, uint8_t server);
kwp_ret_e kwp_client_connect_server(s_kwp2000_session* session, uint8_t server, uint8_t mode, uint8_t level);
kwp_ret_e kwp_client_stds(s_kwp2000_session* session);
kwp_ret_e kwp_client_security_access(s_kwp2000_session* session);
kwp_ret_e kwp_client_disconnect_server(s_kwp2000_session* session);
kwp_ret_e kwp_client_ecu_reset(s_kwp2000_session* session);
kwp_ret_e kwp_client_ecu_reset_manual(s_kwp2000_session* session);
kwp_ret_e kwp_client_send_tp(s_kwp2000_session* session);

// The KWP task's entries: an answer of the session's server, and the cycle.
void kwp_client_process_packet(s_kwp2000_session* session);
void kwp_client_time_cycle(uint32_t elapsed_ms);
