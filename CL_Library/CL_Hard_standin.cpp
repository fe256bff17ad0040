// Stand-ins of what the hardware-channel layer calls and whose modules come
// later: the application's terminal objects of a function, the external
// control functions' data items, the runtime's distance sensors, the
// address manager's instance query.
// Each is weak: the module's own definition replaces it.
// Least behaviour: nothing is shown or stored; the calls a test reads are
// recorded in HwStandin_Log (CL_Hard_standin.h); data items are refused
// (255). No kernel
// objects, no registers.
#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_Hard.h"
#include "CL_HardDeps.h"
#include "CL_Hard_standin.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "cmx_mem.h"

#define WEAK __attribute__((weak))

HwStandinLog HwStandin_Log;

void HwStandin_Clear(void) { memset(&HwStandin_Log, 0, sizeof HwStandin_Log); }

// ---- the application's terminal objects of a function: none
WEAK void HW_UpdateUserDisplay(uint16_t, uint8_t, uint8_t*) { ++HwStandin_Log.display_updates; }

// ---- address manager, diagnostic service
WEAK uint8_t ADRMG_CheckIfPartnerInstanceIsMatching(uint8_t) { return 0; }
