// The I/O module's working mode and partners: a member of the sprayer's
// working set without a display of its own, on the ISOBUS only (bus mode 3);
// its partners are the sprayer computer (the working-set master) and a
// diagnostic tool of the maker. Runs once in the bridge task at start; no
// kernel objects.
#include "CL_AppIdentity.h"
#include "CL_BridgeHooks.h"
#include "CL_Message.h"
#include "CL_Name.h"
#include "CL_NamePattern.h"

uint8_t Master_Id = 255;
uint8_t Meas_Id = 255;

void ECU_DefineWorkingModeAndPartners(void) {
  ADRMG_SetWorkingMode(1, 0, 0, 0, 255, 3);

  // The sprayer computer, any function instance.
  Master_Id = NamePattern()
                  .compare(NAME_MANUFACTURER_SHIFT, 11, ECU_ManufacturerCode)
                  .compare(NAME_ECU_INSTANCE_SHIFT, 3, 0)
                  .compare(NAME_FUNCTION_SHIFT, 8, 128)
                  .compare(NAME_DEVICE_CLASS_SHIFT, 7, 6)
                  .compare(NAME_DEVICE_CLASS_INSTANCE_SHIFT, 4, 0)
                  .compare(NAME_INDUSTRY_GROUP_SHIFT, 3, 2)
                  .compare(NAME_SELF_CONF_SHIFT, 1, 1)
                  .declare(PARTNER_WORKING_SET_MASTER, 0, 1, 0, 30);
  // A diagnostic tool of the maker.
  Meas_Id = NamePattern()
                .compare(NAME_MANUFACTURER_SHIFT, 11, ECU_ManufacturerCode)
                .compare(NAME_FUNCTION_INSTANCE_SHIFT, 5, 16)
                .compare(NAME_FUNCTION_SHIFT, 8, 33)
                .compare(NAME_DEVICE_CLASS_SHIFT, 7, 0)
                .compare(NAME_INDUSTRY_GROUP_SHIFT, 3, 2)
                .declare(PARTNER_DIAGNOSTIC, 0, 0, 0, 30);
}
