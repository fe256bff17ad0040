// Call log of the tick's stand-ins (see tick_standins.h).
#include "tick_standins.h"

#include "time_base.h"

uint32_t tick_standin_log[TICK_STANDIN_LOG_SIZE];
volatile uint8_t tick_standin_log_count;
volatile uint8_t tick_standin_log_on;

void tick_standin_note(uint8_t id) {
  if (!tick_standin_log_on) return;
  uint8_t n = tick_standin_log_count;
  if (n >= TICK_STANDIN_LOG_SIZE) return;
  tick_standin_log[n] = ((uint32_t)id << 24) | (time_ms() & 0xFFFFFFu);
  tick_standin_log_count = (uint8_t)(n + 1u);
}
