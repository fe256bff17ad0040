// The spraying control's side of the operator interface, until the spraying
// control is built (SPR_Neighbours.h). The weather-station declaration is
// the boom-feature module's own (NAME of the maker's weather station, any
// identity number, a friend partner of instance 3 watched for any frame,
// 15 s); the work-mode restart request stays 0. Runs in the bridge task at
// start (the declaration); no kernel objects.
#include "SPR_Neighbours.h"

#include "CL_AppIdentity.h"
#include "CL_BridgeDeps.h"
#include "CL_Message.h"
#include "CL_Name.h"

uint8_t WStation_PartnerId = 255;
uint8_t WorkMode_reset_ECU_because_of_work_mode = 0;

void TDX_Declare_WS_Partner(void) {
  const uint64_t name = uint64_t(ECU_ManufacturerCode) << NAME_MANUFACTURER_SHIFT |
                        uint64_t(31) << NAME_FUNCTION_INSTANCE_SHIFT | uint64_t(137) << NAME_FUNCTION_SHIFT |
                        uint64_t(17) << NAME_DEVICE_CLASS_SHIFT | uint64_t(2) << NAME_INDUSTRY_GROUP_SHIFT |
                        uint64_t(1) << NAME_SELF_CONF_SHIFT;
  const uint64_t mask = 0x1FFFFFu; // the identity number only
  WStation_PartnerId = ADRMG_SetPartner(uint32_t(name), uint32_t(name >> 32), uint32_t(mask), uint32_t(mask >> 32),
                                        PARTNER_FRIEND, 3, 4, 0, 150);
}
