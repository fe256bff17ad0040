// The tank gauge library's adapter on the application side
// (QMRIII_I_Sensors.h): the hardware inputs of analog and frequency level
// sensors, and the capacities and volumes handed to the spraying control
// (`Brim_Lock_volume_f`, the tank tables) with the level-sensor alarm.
// Context and guard: the spraying task, under kernel resource 20
// (SPR_RESOURCE), which it holds for its cycle.
#include <stdint.h>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Service.h"
#include "QMRIII_I.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_Tank.h"

_Brimlock_Volume Brim_Lock_volume_f[2] = {{0.0f, 0.0f, 1}, {0.0f, 0.0f, 1}};

namespace {

constexpr uint16_t kPortKind = 0x600, kPortAnalog = 0x600, kPortFrequency = 0x200;
constexpr uint16_t kSignalBits = 0x180, kSignalCurrentLow = 0x000, kSignalVoltage = 0x080, kSignalCurrent = 0x180;
constexpr int8_t kErrorStart = -5, kErrorLimit = 5;
constexpr uint8_t kDisplayRunning = 3, kProcessRunning = 5;

int8_t error_count[2]; // undefined volumes in a row, per tank (signed: the start-up grace)

} // namespace

uint8_t QMRIII_UI_Get_Analog_Input(int16_t* value, uint16_t fct_id) {
  if (!value) return 0;
  const uint16_t port = HW_GetInputPortDefinition(fct_id);
  if ((port & kPortKind) != kPortAnalog) return 0;
  const uint16_t signal = uint16_t(port & kSignalBits);
  if (signal != kSignalCurrentLow && signal != kSignalVoltage && signal != kSignalCurrent) return 0;
  *value = int16_t(HW_GetAnalogValue(fct_id));
  return 1;
}

uint8_t QMRIII_UI_GetFrequency(float* value, uint16_t fct_id) {
  if (!value) return 0;
  if ((HW_GetInputPortDefinition(fct_id) & kPortKind) != kPortFrequency) return 0;
  *value = HW_GetFrequency(fct_id);
  return 1;
}

void QMRIII_UI_New_Tank_Max(uint8_t tank, float capacity) {
  if (tank >= 2u || !Brim_Lock_III_Integrated) return;
  Brim_Lock_volume_f[tank].Brimlock_MaxVolume_f = capacity;
  tank_contents_max_table_f[tank] = capacity;
  tank_contents_set_table_f[tank] = capacity;
  tank_contents_max_table_f[2] = tank_contents_max_table_f[0] + tank_contents_max_table_f[1];
}

void QMRIII_UI_New_Tank_Volume(uint8_t tank, const _Sensor_Tank* values) {
  if (tank < 2u && Brim_Lock_III_Integrated && values) {
    _Brimlock_Volume& v = Brim_Lock_volume_f[tank];
    int8_t& count = error_count[tank];
    if (values->C_Val.Volume_Undef) {
      v.Brimlock_CurrentVolume_f = 0.0f;
      v.Brimlock_default = 1;
      if (DISP_GetDisplayState() < kDisplayRunning || ISO_Application.Global_State < kProcessRunning)
        count = kErrorStart;
      else if (count < kErrorLimit)
        ++count;
    } else {
      v.Brimlock_CurrentVolume_f = values->C_Val.Volume;
      v.Brimlock_default = 0;
      count = 0;
    }
  }
  const bool two = QMRIII_I_diag && QMRIII_I_diag->Sensors_Nbr == 2u;
  const bool alarm = error_count[0] == kErrorLimit || (error_count[1] == kErrorLimit && two);
  (void)ALARM_SetAlarmRequestState(QMRIII_I_TANK_SENSOR_ALARM, alarm ? 1u : 0u);
}
