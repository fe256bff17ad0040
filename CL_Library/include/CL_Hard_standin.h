// Observation points of the hardware layer's stand-ins (CL_Hard_standin.cpp):
// the half-bridge values, the current regulations asked for, the display
// requests and the partner frames the layer asked to send. Firmware never
// includes this header.
#pragma once

#include <stdint.h>

#define HW_STANDIN_CONTACTS 42u
#define HW_STANDIN_REGULATIONS 8u
struct HwStandinRegulation {
  uint8_t location;
  uint8_t channel;
  uint16_t fct_id;
  uint16_t target;
  uint32_t ad_channel;
};
struct HwStandinLog {
  int32_t bridge_value[HW_STANDIN_CONTACTS]; // last set_halfbridge value per contact of connector 1
  uint8_t bridge_init[HW_STANDIN_CONTACTS];  // init_halfbridge calls per contact
  HwStandinRegulation regulations[HW_STANDIN_REGULATIONS];
  uint8_t regulation_count;
  uint32_t display_updates; // HW_UpdateDisplay calls (blocks released)
  uint32_t display_actions; // HW_UpdateDisplayAction calls
  uint32_t restore_stores;  // HW_StoreRestoreFunctionData calls
  uint32_t static_output_frames[8];
  uint32_t pwm_output_frames[8];
  uint32_t input_frames[8];
};
extern HwStandinLog HwStandin_Log;
void HwStandin_Clear(void);
