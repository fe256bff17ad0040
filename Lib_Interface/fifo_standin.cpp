// Stand-in of the runtime's FIFO manager set-up: no FIFOs.
#include "startup_deps.h"

void BRIDGE_InitializeFifo(void) {}
