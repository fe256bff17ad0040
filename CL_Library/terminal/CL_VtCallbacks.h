// The runtime's side of the stack's terminal client (CL_VtCallbacks.cpp):
// the error score of the terminal dialogue and the repeated request of the
// terminal's version list.
#pragma once

#include <stdint.h>

// Error score: command responses with "any other error" and command
// time-outs count up, error-free responses count down; above the limit
// the terminal in use is dropped.
#define MAX_VT_ERROR_ALLOWED 10u
extern uint16_t ISOLIB_ResponseErrorCounter;
// Set when a Get Versions went unanswered: terminal selection asks again.
extern uint8_t MVT_RequestGetVersion;
