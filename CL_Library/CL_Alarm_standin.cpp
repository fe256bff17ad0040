// Stand-in of the alarm service's request operation: keeps the request bit of
// each alarm index and records every call (ALARM_StandinLog) for tests. The
// alarm masks, the alarm message to the process task and the log texts come
// with the alarm service itself. No kernel objects, no registers.
#include "CL_Alarm_standin.h"

#include "CL_Alarm.h"

AlarmStandinRequest ALARM_StandinLog[ALARM_STANDIN_LOG_SIZE];
uint16_t ALARM_StandinCount;
static uint8_t s_request[256];

void ALARM_StandinClear(void) {
  for (auto& r : ALARM_StandinLog) r = AlarmStandinRequest{0, 0};
  for (auto& r : s_request) r = 0;
  ALARM_StandinCount = 0;
}

uint8_t ALARM_SetAlarmRequestState(uint8_t p_AlarmIdx, uint8_t p_AlarmState) {
  if (ALARM_StandinCount < ALARM_STANDIN_LOG_SIZE)
    ALARM_StandinLog[ALARM_StandinCount] = AlarmStandinRequest{p_AlarmIdx, p_AlarmState};
  if (ALARM_StandinCount < 0xFFFF) ++ALARM_StandinCount;
  const uint8_t state = p_AlarmState ? 1 : 0;
  if (s_request[p_AlarmIdx] == state) return 0;
  s_request[p_AlarmIdx] = state;
  return 1;
}
