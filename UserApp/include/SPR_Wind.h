// Wind speed and wind alarm (UserApp/SPR_Wind.cpp): an anemometer on the
// frequency input of hardware function WIND_SPEED gives the drift-relevant
// wind speed; while the sprayer regulates, a wind above the set limit for
// more than ten checks (one a second) raises the wind alarm.
#pragma once

#include <stdint.h>

#define WIND_SPEED_FUNCTION 522u // hardware function WIND_SPEED
#define WIND_ALARM 7u            // "The wind is too strong."

extern float f_field_wind_messer[3]; // the last three readings (Hz), oldest first
extern float drift_speed_f;          // the wind speed
extern uint16_t WIND_AlarmCounter;   // consecutive checks above the limit

float WIND_CalculateDriftSpeed(void); // one measurement; returns drift_speed_f
void WIND_CheckAlarm(float speed);    // one check of `speed` against diag.max_wind_f
