// Stand-ins of what the configuration sections use of modules that come
// later: the hardware layer's storing of
// function restore data into a section image (nothing stored) and the
// diagnostic task's apply-and-restart after a virtual-memory write
// (counted in DiagSectionStandin_Applies, nothing applied). Each is weak:
// the module's own definition replaces it. No kernel objects.
#include "CL_DiagSection.h"

#define WEAK __attribute__((weak))

WEAK void HW_StoreAllRestoreFunctionData(void*) {}
uint32_t DiagSectionStandin_Applies;
WEAK void DIAG_ForceToApplyConfigurationAndResetECU(void) { ++DiagSectionStandin_Applies; }
