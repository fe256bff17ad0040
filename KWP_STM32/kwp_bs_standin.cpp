// Stand-ins of the board's diagnostic routines, parameter-block files and
// commands until they are built, with the least their interfaces give:
//  - start_routine_by_local_identifier_func: the access check (level 3 in
//    mode 0x85, else 7F 31 33), then every routine is unknown (7F 31 12);
//  - bs_process_f_open / _close / _read / _write (parameter-block files): no
//    name is a parameter-block file (-1), so names go to the application;
//  - bs_process_execute: no board command (-1);
//  - erase_slave_data, read_slave_data, write_slave_data: no slave memory (-1).
// Runs in the KWP task.
#include "kwp_bs_callback.h"
#include "kwp_server.h"

kwp_ret_e start_routine_by_local_identifier_func(s_kwp2000_session* s) {
  if (!s) return KWP_ERROR;
  const bool allowed = kwp_server_check_access_conditions(s, ACCESS_MODE_3, ECU_PROGRAMMING_MODE) == KWP_OK;
  kwp_server_gen_neg_rsp(&s->packet, allowed ? SUBFUNCTION_NOT_SUPPORTED : SECURITY_ACCESS_DENIED);
  return KWP_OK;
}

kwp_ret_e bs_process_f_open(uint8_t, const uint8_t*, uint8_t*) { return KWP_ERROR; }
kwp_ret_e bs_process_f_close(uint8_t) { return KWP_ERROR; }
kwp_ret_e bs_process_f_read(uint8_t, uint32_t, uint8_t*, uint32_t) { return KWP_ERROR; }
kwp_ret_e bs_process_f_write(uint8_t, uint32_t, const uint8_t*, uint32_t) { return KWP_ERROR; }
kwp_ret_e bs_process_execute(s_kwp2000_session*, uint8_t, const uint8_t*, uint8_t, const uint8_t*) {
  return KWP_ERROR;
}

int32_t erase_slave_data(uint32_t, uint32_t) { return -1; }
int32_t read_slave_data(uint32_t, uint32_t, uint8_t*) { return -1; }
int32_t write_slave_data(uint32_t, uint32_t, uint8_t*) { return -1; }
