// Test setting of the PROM task's neighbour stand-ins (CL_Prom_standin.cpp).
// Firmware never includes this header.
#pragma once

#include <stdint.h>

extern uint8_t PromStandin_DiagLock; // 1: the diagnostic lock is held
