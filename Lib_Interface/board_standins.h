// Records of the stand-ins that the board callbacks call until the real
// services exist (diagnostic server's test-fail frame, the hardware layer's
// over-current notifications, the distance driver's value). Tests read and
// prime them; firmware never includes this header.
#pragma once

#include <stdint.h>

#define STANDIN_LOG_SIZE 64u

// Test-fail frames as they would go out on CAN channel 0.
struct TestfailFrame {
  uint32_t id;  // 29-bit identifier
  uint8_t dlc;
  uint8_t data[8];
};
extern TestfailFrame testfail_frames[STANDIN_LOG_SIZE];
extern uint16_t testfail_frame_count;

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
