// Stand-ins of the PROM task's neighbours until their modules exist
// (CL_PromDeps.h): no diagnostic lock is ever held (a test may hold one
// through PromStandin_DiagLock, CL_Prom_standin.h) and no configuration is
// being saved. Weak: the modules' own definitions replace them.
#include "CL_PromDeps.h"
#include "CL_Prom_standin.h"

uint8_t PromStandin_DiagLock;

__attribute__((weak)) uint8_t KWPLink_IsLockActive(void) { return PromStandin_DiagLock; }
__attribute__((weak)) uint8_t DIAG_PartCounter = 255;
