// Stand-in of the slave I/O's safe state: no slave to hold in reset.
#include "startup_deps.h"

void deactivate_slaves(void) {}
