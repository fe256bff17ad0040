// Observation points of the hardware layer's stand-ins (CL_Hard_standin.cpp):
// the display requests and the operator message boxes asked for. Firmware never
// includes this header.
#pragma once

#include <stdint.h>

struct HwStandinLog {
  uint32_t display_updates; // HW_UpdateUserDisplay calls (no objects entered)
};
extern HwStandinLog HwStandin_Log;
void HwStandin_Clear(void);
