// The tank gauge library's adapter on the application side
// (QMRIII_I_Sensors.h): the hardware inputs of analog and frequency level
// sensors, the gauge's volumes (`Brim_Lock_volume_f`, which the spraying
// control's side fills: spraying/SPR_TankGauge.cpp) and the record prepared
// before the library starts.
// Context and guard: the spraying task, under kernel resource 20
// (SPR_RESOURCE), which it holds for its cycle.
#include <stdint.h>
#include <string.h>

#include "CL_Hard.h"
#include "CL_DiagSection.h"
#include "QMRIII_I.h"
#include "QMRIII_I_Sensors.h"
#include "UI_Diag.h"

_Brimlock_Volume Brim_Lock_volume_f[2] = {{0.0f, 0.0f, 1}, {0.0f, 0.0f, 1}};

namespace {

constexpr uint16_t kPortKind = 0x600, kPortAnalog = 0x600, kPortFrequency = 0x200;
constexpr uint16_t kSignalBits = 0x180, kSignalCurrentLow = 0x000, kSignalVoltage = 0x080, kSignalCurrent = 0x180;
constexpr float kNoCapacity = 0.1f; // l: a stored capacity up to this is none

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
