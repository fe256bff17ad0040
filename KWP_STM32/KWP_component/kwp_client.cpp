// KWP2000 client sessions: the table of the transport (p_kwp_client_session)
// is cleared at initialisation and nothing in this system registers a client,
// so the KWP task's calls below find no session. A packet that nevertheless
// arrives for a registered client is handed to the application and released.
// Runs in the KWP task.
#include "kwp_client.h"

#include "kwp_app_callback.h"
#include "kwp_transport.h"

kwp_ret_e kwp_client_is_valid_session(const s_kwp2000_session* p_session) {
  if (!p_session || p_session->kwp_session_type != KWP_CLIENT_SESSION) return KWP_ERROR;
  for (const s_kwp2000_session* c : p_kwp_client_session)
    if (c == p_session) return KWP_OK;
  return KWP_ERROR;
}

void kwp_client_process_packet(s_kwp2000_session* p_session) {
  if (kwp_get_packet(p_session) != KWP_OK) return;
  app_process_kwp_client_received_packet(p_session);
  kwp_release_packet(p_session);
}

void kwp_client_time_cycle(uint32_t) {}
