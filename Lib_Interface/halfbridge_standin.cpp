// Stand-in of the half-bridge outputs' 1 ms step: no bridge delays to count.
#include "startup_deps.h"
#include "tick_standins.h"

void dec_bridge_delay(void) { tick_standin_note(TICK_STANDIN_BRIDGE_DELAY); }
