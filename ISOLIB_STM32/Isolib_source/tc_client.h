// The stack's task-controller client (tc_client.cpp): its entry points
// from the dispatcher, the claim handling and the time cycle. Its manager
// is created only when `tc_enable_communication` is set, which this system
// never does (the runtime's process-data task talks to the task
// controller), so every entry point finds no manager and does nothing.
#pragma once

#include <stdint.h>

#include "isobus.h"

#define TC_FUNCTION_TASK_CONTROLLER 130u
#define TC_FUNCTION_DATA_LOGGER 139u

void nlx_TC_Manager_receive__process_data(struct nlx_TC_Manager_struct* m, const ISOBUS_PDU* pdu);
void nlx_TC_Manager_check_client(struct nlx_TC_Manager_struct* m, nlx_ECU_Bus* server);
void nlx_TC_Manager_receive_TC_ACK(struct nlx_TC_Manager_struct* m, const ISOBUS_PDU* pdu);
void nlx_TC_Manager_receive_TC_language(struct nlx_TC_Manager_struct* m, const ISOBUS_PDU* pdu);
void nlx_TC_Manager_time_cycle(struct nlx_TC_Manager_struct* m, int32_t elapsed_ms);
