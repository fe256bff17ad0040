// Stand-in of the diagnostic task's service pages, which come later: the
// apply-configuration page opens nothing (0), so a configuration that
// would ask the operator waits. Weak: the pages' own definition replaces
// it. No kernel objects.
#include "CL_Diag.h"

__attribute__((weak)) uint8_t DIAG_SetReturnMaskAndActiveApplyConfigurationMask(uint16_t, uint16_t) { return 0; }
