// Stand-in of the hardware layer's per-tick current acquisition: no records.
#include "startup_deps.h"
#include "tick_standins.h"

void HW_AcquireUnitaryCurrent(void) { tick_standin_note(TICK_STANDIN_UNITARY_CURRENT); }
