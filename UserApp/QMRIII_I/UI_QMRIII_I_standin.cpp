// Least bodies of the tank gauge adapter's units operations
// (UI_QMRIII_I.h), weak until the adapter is built: nothing is bound, a
// conversion leaves the record as given, no result reaches the sensor
// pages. Each counts its calls (QMRIII_UI_StandinCalls: bind, convert,
// result) and the last record handed on is kept (QMRIII_UI_StandinRecord)
// for the tests.
#include "UI_QMRIII_I.h"

#define WEAK __attribute__((weak))

WEAK uint16_t QMRIII_UI_StandinCalls[3];
WEAK t_Unit_Return QMRIII_UI_StandinRecord;

WEAK void QMRIII_UI_External_Units_Init(void) { ++QMRIII_UI_StandinCalls[0]; }
WEAK void QMRIII_UI_External_unitsChangeNumericValue(float, t_Unit_Return*) { ++QMRIII_UI_StandinCalls[1]; }
WEAK void QMRIII_I_Interface_unitsChangeNumericValue_Call_Back(const t_Unit_Return* record) {
  ++QMRIII_UI_StandinCalls[2];
  if (record) QMRIII_UI_StandinRecord = *record;
}
