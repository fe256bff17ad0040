// Stand-in of the diagnostic task's configuration-apply step counter until
// the diagnostic task exists (CL_PromDeps.h): no configuration is being
// saved. Weak: the task's own definition replaces it.
#include "CL_PromDeps.h"

__attribute__((weak)) uint8_t DIAG_PartCounter = 255;
