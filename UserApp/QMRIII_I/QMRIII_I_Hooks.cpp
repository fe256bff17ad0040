// The tank gauge library's table of the spraying control's functions
// (QMRIII_I_Sensors.h): the registered table, and the absent rows in use
// until one is registered. Guard: none; the pointer is written once at the
// application's start, before the application's tasks run.
#include "QMRIII_I_Sensors.h"

namespace {

void no_capacity(uint8_t, float) {}
void no_volume(uint8_t, const _Sensor_Tank*) {}
uint8_t not_at_rest(const char*) { return 0; }

const QMR_SprayingHooks kAbsentSpraying = {no_capacity, no_volume, not_at_rest};
const QMR_SprayingHooks* s_spraying = &kAbsentSpraying;

} // namespace

void QMR_RegisterSprayingHooks(const QMR_SprayingHooks* hooks) { s_spraying = hooks ? hooks : &kAbsentSpraying; }
const QMR_SprayingHooks& QMR_Spraying(void) { return *s_spraying; }
