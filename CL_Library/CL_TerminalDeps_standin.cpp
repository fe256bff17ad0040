// Stand-ins of what the terminal services and the object-pool store read
// of modules that come later: the display task's working-set object
// (DISP_WorkingSet, 0 until the display task registers its own) and the
// auxiliary-function service's pool labels (none). Weak: the modules'
// own definitions replace them. Data only; no kernel object.
#include "CL_ObjectPool.h"
#include "CL_VtServices.h"

__attribute__((weak)) uint16_t DISP_WorkingSet;
__attribute__((weak)) char AUX_PoolName[OP_LABEL_SIZE + 1];
__attribute__((weak)) char AUX_ColoredPoolName[OP_LABEL_SIZE + 1];
