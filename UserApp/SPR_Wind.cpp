// Wind speed and wind alarm (SPR_Wind.h): the anemometer's frequency
// (hardware function WIND_SPEED), averaged over the last three readings,
// over the pulse constant diag.impulse_pro_windmesser_w, plus the offset
// diag.wind_offset_cm_per_second for a measured wind; alarm 7 while the
// sprayer regulates and the speed stays above diag.max_wind_f for more than
// ten checks. Called once a second by the operator interface's cyclic hook
// (process task) when WIND_SPEED is configured. Owns no kernel object; the
// state is the process task's alone (the displays and the process-data
// table read drift_speed_f, a single float).
#include "SPR_Wind.h"

#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "SPR_SprayingControl.h"
#include "UI_Diag.h"

float f_field_wind_messer[3];
float drift_speed_f;
uint16_t WIND_AlarmCounter;

namespace {
constexpr uint16_t kChecksBeforeAlarm = 10;
constexpr float kLeastSpeed = 0.5f;
} // namespace

float WIND_CalculateDriftSpeed(void) {
  f_field_wind_messer[0] = f_field_wind_messer[1];
  f_field_wind_messer[1] = f_field_wind_messer[2];
  f_field_wind_messer[2] = HW_GetFrequency(WIND_SPEED_FUNCTION);
  const float mean = (f_field_wind_messer[0] + f_field_wind_messer[1] + f_field_wind_messer[2]) / 3.0f;
  const uint16_t pulses = diag.impulse_pro_windmesser_w;
  float speed = pulses ? mean * 10.0f / float(pulses) : 0.0f;
  if (speed < kLeastSpeed)
    speed = 0.0f;
  else
    speed += float(diag.wind_offset_cm_per_second) / 100.0f;
  drift_speed_f = speed;
  return speed;
}

void WIND_CheckAlarm(float speed) {
  float limit;
  __builtin_memcpy(&limit, &diag.max_wind_f, sizeof limit);
  if (!controlling_bool || limit == 0.0f || speed <= limit) {
    WIND_AlarmCounter = 0;
    (void)ALARM_SetAlarmRequestState(WIND_ALARM, 0);
    return;
  }
  if (WIND_AlarmCounter >= kChecksBeforeAlarm)
    (void)ALARM_SetAlarmRequestState(WIND_ALARM, 1);
  else
    ++WIND_AlarmCounter;
}
