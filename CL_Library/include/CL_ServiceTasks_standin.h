// Observation points of the stand-in service tasks (CL_ServiceTasks_standin.cpp):
// blocks each stand-in took from its mailbox and the ready bits a test
// withholds. Firmware never includes this header.
#pragma once

#include <stdint.h>

#include "CL_Message.h"

#define SERVICE_STANDIN_MAILBOXES 11u
struct ServiceStandinLog {
  uint32_t received[SERVICE_STANDIN_MAILBOXES]; // blocks taken, by mailbox
  CL_Message last[SERVICE_STANDIN_MAILBOXES];   // copy of the last block, by mailbox
  uint32_t started;                             // ready bits set so far, in order of start
  uint8_t start_order[16];                      // mailbox (or 0xFF for TRACKER) of each started stand-in
  uint8_t start_count;
};
extern ServiceStandinLog ServiceStandin_Log;
// Ready bits the stand-ins never set (a service that does not come up).
extern uint32_t ServiceStandin_Withhold;
void ServiceStandin_Clear(void);
