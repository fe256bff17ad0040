// Distance sensors of the runtime: which local driver channel serves which
// sensor (DC_LocalIndex: echo location bits 13-15, trigger location bits
// 9-11, sensor number bits 0-7; 0xFFFF unused) and each sensor's last value.
#pragma once

#include <stdint.h>

#define DC_SENSORS 5u
#define DC_UNUSED 0xFFFFu

extern uint16_t DC_LocalIndex[DC_SENSORS];
extern int32_t DC_curState[DC_SENSORS];
