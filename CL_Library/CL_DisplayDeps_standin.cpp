// Stand-ins of what the display task uses of modules that come later
// (CL_Library/include/CL_DisplayDeps.h). Weak: each module's own
// definition replaces it. Least behaviour: no assignment of the
// auxiliary functions. No kernel objects.
#include "CL_DisplayDeps.h"

#define WEAK __attribute__((weak))

WEAK uint8_t AUX_FirstAssignment;
