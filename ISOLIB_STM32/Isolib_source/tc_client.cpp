// The stack's task-controller client in its switched-off form: without a
// manager (never created here) process data, acknowledgements and language
// commands of task controllers are ignored, no client is recorded for a
// claiming task controller, and the client never sends process data (PGN
// 0xCB00).
// Runs in the bridge task; no lock.
#include "tc_client.h"

void nlx_TC_Manager_receive__process_data(nlx_TC_Manager_struct* m, const ISOBUS_PDU* pdu) {
  if (!m || !pdu) return;
}
void nlx_TC_Manager_check_client(nlx_TC_Manager_struct* m, nlx_ECU_Bus* server) {
  if (!m || !server) return;
}
void nlx_TC_Manager_receive_TC_ACK(nlx_TC_Manager_struct* m, const ISOBUS_PDU* pdu) {
  if (!m || !pdu) return;
}
void nlx_TC_Manager_receive_TC_language(nlx_TC_Manager_struct* m, const ISOBUS_PDU* pdu) {
  if (!m || !pdu) return;
}
void nlx_TC_Manager_time_cycle(nlx_TC_Manager_struct* m, int32_t) {
  if (!m) return;
}
