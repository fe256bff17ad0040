// Stand-in of what the auxiliary functions' availability reads of a module
// not built yet (UI_AuxFunctionsDeps.h): no remote panel option. Weak: the
// module's own definition replaces it. No kernel objects.
#include "UI_AuxFunctionsDeps.h"

#define WEAK __attribute__((weak))

WEAK uint8_t RPanel_sk_option_is_active(void) { return 0; }
