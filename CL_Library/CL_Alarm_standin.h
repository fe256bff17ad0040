// Stand-in of the alarm service until it exists: records every request so
// that the fault manager's alarm links can be checked. Not for firmware use.
#pragma once

#include <stdint.h>

#define ALARM_STANDIN_LOG_SIZE 32u

struct AlarmStandinRequest {
  uint8_t index;
  uint8_t state;
};

// Requests in call order; count keeps counting past the log's size.
extern AlarmStandinRequest ALARM_StandinLog[ALARM_STANDIN_LOG_SIZE];
extern uint16_t ALARM_StandinCount;
void ALARM_StandinClear(void);
