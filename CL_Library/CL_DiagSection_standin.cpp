// Stand-in of what the configuration sections use of the hardware layer,
// which comes later: the storing of function restore data into a section
// image (nothing stored). Weak: the module's own definition replaces it.
// No kernel objects.
#include "CL_DiagSection.h"

#define WEAK __attribute__((weak))

WEAK void HW_StoreAllRestoreFunctionData(void*) {}
