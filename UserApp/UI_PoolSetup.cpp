// The sprayer's object-pool set-up, the same for the image's hooks and the
// runtime tests' recording hooks until the operator-interface modules come:
// the pools are looked for at their four serial-flash places under the pool
// version label, drawn for data masks of 272 or 400 pixels, with the least
// scaling set-up (272 or 400 pixels by the part's name). Runs in the display
// task; no kernel objects.
#include "CL_AppIdentity.h"
#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_Process.h"
#include "ptr32.h"

#include <string.h>

// The application's object-pool sources in serial flash, in search order.
const uint8_t* const OPLocations[4] = {u32_to_ptr<const uint8_t>(0x0C400000u), u32_to_ptr<const uint8_t>(0x0C3A0000u),
                                       u32_to_ptr<const uint8_t>(0x0C200000u), u32_to_ptr<const uint8_t>(0x0C380000u)};
// The data-mask sizes the sprayer's pools are drawn for.
static const uint16_t Pool_DM_Size[2] = {272, 400};
void UI_DefineMasksAndAlarms(void) {
  (void)OP_InitializeDataAccess(4, OPLocations, POOL_VERSION_LABEL);
  OP_DefineDataMaskSizes(2, Pool_DM_Size);
}
// Least scaling set-up: parts ending "X2" or "X7" are drawn for 272 pixels,
// the others for 400, soft keys 64 x 48; no colour or group tables.
void UI_DefineObjectPoolScalingTables(uint16_t, const char* name) {
  const bool small = name && strlen(name) >= 7 && (strncmp(name + 5, "X2", 2) == 0 || strncmp(name + 5, "X7", 2) == 0);
  OP_SetObjectPoolCharacteristics(small ? 272 : 400, 64, 48, 0, 0, 0, 0, 0, 0, 0);
}
