// I/O module's fault hook: the fault manager calls Fault_ChangeState after
// every change of a fault's status; the module has no operator alarms, so
// the hook does nothing. No kernel objects, no registers.
#include "CL_Fault.h"

void Fault_ChangeState(const Fault_Instance*, uint8_t) {}
