// Stand-ins of what the hardware-channel layer calls and whose modules come
// later: the application's terminal objects of a function, the half-bridge driver, the external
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

// ---- half-bridge driver: accepts and records
WEAK int32_t init_halfbridge(uint8_t connector, uint8_t contact, uint8_t type_ls, uint8_t type_hs) {
  if (connector != 1u || contact >= HW_STANDIN_CONTACTS || type_ls > 1u || type_hs > 1u) return -10;
  ++HwStandin_Log.bridge_init[contact];
  return 0;
}
WEAK int32_t set_halfbridge(uint8_t connector, uint8_t contact, int32_t value) {
  if (connector != 1u || contact >= HW_STANDIN_CONTACTS) return -1;
  HwStandin_Log.bridge_value[contact] = value;
  return 0;
}

// ---- address manager, diagnostic service
WEAK uint8_t ADRMG_CheckIfPartnerInstanceIsMatching(uint8_t) { return 0; }
