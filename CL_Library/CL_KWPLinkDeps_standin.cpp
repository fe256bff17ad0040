// Stand-ins of what the diagnostic link, the binary parameter files and the
// runtime's diagnostic commands use of modules that come later: the
// data-item names. Each is weak: the module's own definition replaces it.
// Least behaviour: no data-item names.
// No kernel objects.
#include "CL_KWPLinkDeps.h"

#define WEAK __attribute__((weak))

WEAK const DiagDataName* Diag_pDataName;
WEAK uint16_t Diag_DataNameCurrentNumber;
WEAK extern const uint8_t Diag_DataNameMaxLength = 32;
