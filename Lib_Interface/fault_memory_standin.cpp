// Stand-in of the fault memory initialisation: no fault memory.
#include "startup_deps.h"

void Fault_InitFaultMemory(void) {}
