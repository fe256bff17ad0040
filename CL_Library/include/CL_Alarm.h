// Operator alarms: numbered alarms (index 1..254, 255 none) that any task
// raises or withdraws; the alarm service shows them on the terminal.
#pragma once

#include <stdint.h>

// Raises (1) or withdraws (0) alarm p_AlarmIdx; 1 when the request changed.
uint8_t ALARM_SetAlarmRequestState(uint8_t p_AlarmIdx, uint8_t p_AlarmState);
