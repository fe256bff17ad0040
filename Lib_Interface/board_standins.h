// Records of the stand-ins that the board callbacks call until the real
// services exist (the hardware layer's over-current notifications, the
// distance driver's value). Tests read and
// prime them; firmware never includes this header.
#pragma once

#include <stdint.h>

#define STANDIN_LOG_SIZE 64u

// Over-current notifications of the hardware layer.
struct OverCurrentCall {
  uint8_t kind;      // 0 input channel, 1 output
  uint8_t instance;  // output only
  uint32_t data;
};
extern OverCurrentCall overcurrent_calls[STANDIN_LOG_SIZE];
extern uint16_t overcurrent_call_count;

// Value the distance driver returns next, per slot.
extern int32_t distance_control_value[5];

void board_standins_clear(void);
