// The tank gauge's capacities and volumes handed to the spraying control
// (`Brim_Lock_volume_f`, the tank tables) with the level-sensor alarm, and
// whether the tank's level is at rest for a calibration: the spraying
// room's rows in the gauge library's table (QMRIII_I_Sensors.h), registered
// by SPR_RegisterHooks at the application's start.
// Context and guard: the spraying task, under kernel resource 20
// (SPR_RESOURCE), which it holds for its cycle.
#include "SPR_Hooks.h"

#include <string.h>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Service.h"
#include "QMRIII_I.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_SensorCheck.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"

namespace {

constexpr int8_t kErrorStart = -5, kErrorLimit = 5;
constexpr uint8_t kDisplayRunning = 3, kProcessRunning = 5;
constexpr float kNoCapacity = 0.1f; // l: a stored capacity up to this is none

int8_t error_count[2]; // undefined volumes in a row, per tank (signed: the start-up grace)

// The gauge's capacity is its shape's; the tank's run-time maximum and its
// fill target follow the capacity the operator stored for the tank (the
// filling page's), the gauge's only where none is stored, so that a shape
// made for a larger tank never lets the fill run past the real one; a
// stored capacity above the gauge's is brought down to it (the filling
// stops where the gauge still reads). A fill target above the maximum is
// brought down to it.
void new_tank_max(uint8_t tank, float capacity) {
  if (tank >= 2u || !Brim_Lock_III_Integrated) return;
  Brim_Lock_volume_f[tank].Brimlock_MaxVolume_f = capacity;
  float stored;
  memcpy(&stored, tank == 0u ? &diag.tank_contents_max_f : &diag._2nd_Tank_contents_max_f, sizeof stored);
  const float max = stored > kNoCapacity && !(capacity > kNoCapacity && stored > capacity) ? stored : capacity;
  tank_contents_max_table_f[tank] = max;
  tank_contents_set_table_f[tank] = max;
  tank_contents_max_table_f[2] = tank_contents_max_table_f[0] + tank_contents_max_table_f[1];
}

uint8_t level_at_rest(const char* why) {
  const bool moving = Main_OnOff_bool || controlling_bool || filling_state == FILLING_RUNNING ||
                      SPR_OutputOn(TANK_FILL_1_STOP) || SPR_OutputOn(FILLING_PUMP);
  if (!moving) return 1;
  SPR_TellCalibrationRefused(why);
  return 0;
}

void new_tank_volume(uint8_t tank, const _Sensor_Tank* values) {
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

const QMR_SprayingHooks kGaugeRows = {
    new_tank_max,    // new_tank_max
    new_tank_volume, // new_tank_volume
    level_at_rest,   // level_at_rest
};

} // namespace

void SPR_RegisterHooks(void) { QMR_RegisterSprayingHooks(&kGaugeRows); }
