// Stand-ins of what the auxiliary functions' availability reads of modules
// not built yet (UI_AuxFunctionsDeps.h): no working position, no remote
// panel option, no pump or fan speed display, no manual speed option, no
// pressure increase function. Weak: each module's own definition replaces
// it. No kernel objects.
#include "UI_AuxFunctionsDeps.h"

#define WEAK __attribute__((weak))

WEAK uint8_t WorkingPosition_is_activated(void) { return 0; }
WEAK uint8_t RPanel_sk_option_is_active(void) { return 0; }
WEAK uint8_t RPMReg_is_fan_display_and_configured(void) { return 0; }
WEAK uint8_t RPMReg_is_pump_display_and_configured(void) { return 0; }
WEAK uint8_t RPMReg_manual_option_bool;
WEAK uint16_t IncreasePressure_FctIdx = 0xFFFF;
