// Observation points of the hardware layer's stand-ins (CL_Hard_standin.cpp):
// the half-bridge values, the display requests and the operator message
// boxes asked for. Firmware never
// includes this header.
#pragma once

#include <stdint.h>

#define HW_STANDIN_CONTACTS 42u
struct HwStandinLog {
  int32_t bridge_value[HW_STANDIN_CONTACTS]; // last set_halfbridge value per contact of connector 1
  uint8_t bridge_init[HW_STANDIN_CONTACTS];  // init_halfbridge calls per contact
  uint32_t display_updates;                  // HW_UpdateUserDisplay calls (no objects entered)
};
extern HwStandinLog HwStandin_Log;
void HwStandin_Clear(void);
