// Stand-ins of the operations the process task calls in modules that do
// not exist yet (function restore of the hardware layer). Each is
// weak: the module's own definition replaces it. Least behaviour: nothing
// is done, nothing is taken, blocks handed over are released.
#include "CL_BridgeDeps.h"
#include "CL_MsgPool.h"
#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_Process.h"
#include "CL_ProcessDeps.h"
#include "cmx_mem.h"

#define WEAK __attribute__((weak))

WEAK void OP_ClearTechnicalDataRequests(void) {}
