// Identity constants of the sprayer application, the master of its working
// set: its instances, its preferred source address, its software
// identification, the object pool's version label and the year of its
// compliance test protocol. What every image of the product line shares
// (the maker's NAME fields, texts and certification) is the runtime's
// (CL_Library/core/CL_MakerIdentity.cpp).
#include <stdint.h>

#include "CL_AppIdentity.h"

extern const uint8_t ECU_Instance = 0;
extern const uint8_t ECU_FunctionInstance = 0;
uint8_t ECU_SourceAddress = 135; // 135 + function instance
extern const char* const ECU_SOFT_VERSION = "NBS_QUBO_3 V01.04.06.11.1";
extern const char* const POOL_VERSION_LABEL = "NB72QKT";
extern const uint16_t APP_Compliance_Year_Test_Protocol = 2022;
