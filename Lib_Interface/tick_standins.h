// Call log of the stand-ins that the 1 ms tick calls until their modules
// exist (half-bridge delays). Tests
// switch it on and read it; firmware never includes this header.
#pragma once

#include <stdint.h>

enum : uint8_t {
  TICK_STANDIN_BRIDGE_DELAY = 1,
};
#define TICK_STANDIN_LOG_SIZE 64u
// Entry: id << 24 | (time_ms() & 0xFFFFFF) at the call.
extern uint32_t tick_standin_log[TICK_STANDIN_LOG_SIZE];
extern volatile uint8_t tick_standin_log_count;
extern volatile uint8_t tick_standin_log_on;
void tick_standin_note(uint8_t id);
