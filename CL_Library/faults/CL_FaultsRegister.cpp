// The faults room's rows of the lower rooms' hook tables, registered by
// FAULT_RegisterHooks() (CL_RegisterRoomHooks(), before the kernel starts):
// the core room's fault report (the storage room reports through it too).
#include "CL_CoreHooks.h"
#include "CL_Fault.h"

namespace {
const CORE_FaultHooks kCoreFaults = {Fault_SetFault};
} // namespace

void FAULT_RegisterHooks(void) { CORE_RegisterFaultHooks(&kCoreFaults); }
