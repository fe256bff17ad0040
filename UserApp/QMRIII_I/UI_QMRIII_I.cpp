// The tank gauge library's adapter on the application side
// (QMRIII_I_Sensors.h): the hardware inputs of analog and frequency level
// sensors, and the capacities and volumes handed to the spraying control
// (`Brim_Lock_volume_f`, the tank tables) with the level-sensor alarm.
// Context and guard: the spraying task, under kernel resource 20
// (SPR_RESOURCE), which it holds for its cycle.
#include <stdint.h>
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_DiagSection.h"
#include "CL_Service.h"
#include "QMRIII_I.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_DataRegistration.h"
#include "SPR_SprayingControl.h"
#include "Units.h"
#include "SPR_SensorCheck.h"
#include "SPR_Session.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"

_Brimlock_Volume Brim_Lock_volume_f[2] = {{0.0f, 0.0f, 1}, {0.0f, 0.0f, 1}};

namespace {

constexpr uint16_t kPortKind = 0x600, kPortAnalog = 0x600, kPortFrequency = 0x200;
constexpr uint16_t kSignalBits = 0x180, kSignalCurrentLow = 0x000, kSignalVoltage = 0x080, kSignalCurrent = 0x180;
constexpr int8_t kErrorStart = -5, kErrorLimit = 5;
constexpr uint8_t kDisplayRunning = 3, kProcessRunning = 5;
constexpr float kNoCapacity = 0.1f; // l: a stored capacity up to this is none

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

// The gauge's capacity is its shape's; the tank's run-time maximum and its
// fill target follow the capacity the operator stored for the tank (the
// filling page's), the gauge's only where none is stored, so that a shape
// made for a larger tank never lets the fill run past the real one; a
// stored capacity above the gauge's is brought down to it (the filling
// stops where the gauge still reads). A fill target above the maximum is
// brought down to it.
void QMRIII_UI_New_Tank_Max(uint8_t tank, float capacity) {
  if (tank >= 2u || !Brim_Lock_III_Integrated) return;
  Brim_Lock_volume_f[tank].Brimlock_MaxVolume_f = capacity;
  float stored;
  memcpy(&stored, tank == 0u ? &diag.tank_contents_max_f : &diag._2nd_Tank_contents_max_f, sizeof stored);
  const float max = stored > kNoCapacity && !(capacity > kNoCapacity && stored > capacity) ? stored : capacity;
  tank_contents_max_table_f[tank] = max;
  tank_contents_set_table_f[tank] = max;
  tank_contents_max_table_f[2] = tank_contents_max_table_f[0] + tank_contents_max_table_f[1];
}

uint8_t QMRIII_UI_Level_At_Rest(const char* why) {
  const bool moving = Main_OnOff_bool || controlling_bool || filling_state == FILLING_RUNNING ||
                      SPR_OutputOn(TANK_FILL_1_STOP) || SPR_OutputOn(FILLING_PUMP);
  if (!moving) return 1;
  SPR_TellCalibrationRefused(why);
  return 0;
}

void QMRIII_UI_Prepare_Record(void) {
  _QMRIII_I_diag& r = diag.QMRIII_I_Diag;
  uint32_t marker;
  memcpy(&marker, &r.Test_Internal, sizeof marker);
  if (marker == QMRIII_I_DIAG_MARKER) return;
  QMRIII_I_Reset_Diag(&r, 0); // the reset values, saved
  const void* stored[2] = {&diag.tank_contents_max_f, &diag._2nd_Tank_contents_max_f};
  for (uint8_t t = 0; t < 2u; ++t) {
    float capacity;
    memcpy(&capacity, stored[t], sizeof capacity);
    if (!(capacity > kNoCapacity)) continue;
    memcpy(&r.Tanks_Pool[t].Tank_Max, &capacity, sizeof capacity);
    (void)DIAG_SaveVariable(&r.Tanks_Pool[t].Tank_Max, sizeof capacity);
  }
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
  // (or its level found not to follow what the flow took out: SPR_SensorCheck.h)
  const bool alarm =
      error_count[0] == kErrorLimit || (error_count[1] == kErrorLimit && two) || tank_level_implausible != 0;
  (void)ALARM_SetAlarmRequestState(QMRIII_I_TANK_SENSOR_ALARM, alarm ? 1u : 0u);
}
