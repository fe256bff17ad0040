// Kernel tracker configuration as the kernel port reads it: the kernel and
// the port's pool, semaphore and resource operations report through the
// hook cmxtracker_in (declared with the kernel API) only when TRACK_Config
// asks for it. The tracker itself is the runtime's (CL_Library/service_tools/CL_Tracker.cpp).
#pragma once

#include <stdint.h>

// TRACK_Config bits read by the port.
#define TRACK_TASK 0x01u           // record kernel events
#define TRACK_MEMORY_STATE 0x20u   // pool take/release events
#define TRACK_RESOURCE_STATE 0x40u // resource taken/released events

extern uint8_t TRACK_Config;
