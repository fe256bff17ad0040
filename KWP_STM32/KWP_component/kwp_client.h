// KWP2000 client sessions (this computer as tester). No configuration of this
// system registers one, so the KWP task's calls find none; the table and the
// bookkeeping keep the transport's client path complete.
#pragma once

#include "kwp_defs.h"

kwp_ret_e kwp_client_is_valid_session(const s_kwp2000_session* p_session);
void kwp_client_process_packet(s_kwp2000_session* p_session);
void kwp_client_time_cycle(uint32_t elapsed_ms);
