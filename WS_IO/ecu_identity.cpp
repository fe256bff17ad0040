// Identity constants of the I/O-module application, per built instance
// (IO_MODULE_INSTANCE 1: port extension, preferred address 0x90;
// 3: section management, preferred address 0x92): its instances, its
// preferred address, its software identification, its pool label (none:
// the module is a working-set member without display) and the year of its
// compliance test protocol. What every image of the product line shares
// is the runtime's (CL_Library/core/CL_MakerIdentity.cpp).
#include <stdint.h>

#include "CL_AppIdentity.h"

#ifndef IO_MODULE_INSTANCE
#error "IO_MODULE_INSTANCE must be defined (1 or 3)"
#endif
#if IO_MODULE_INSTANCE == 1
#define IO_SOURCE_ADDRESS 0x90u
#define IO_SOFT_VERSION "NBS_QUBO_3 V01.04.06.11.2"
#elif IO_MODULE_INSTANCE == 3
#define IO_SOURCE_ADDRESS 0x92u
#define IO_SOFT_VERSION "NBS_QUBO_3 V01.04.06.11.4"
#else
#error "IO_MODULE_INSTANCE must be 1 or 3"
#endif

extern const uint8_t ECU_Instance = IO_MODULE_INSTANCE;
extern const uint8_t ECU_FunctionInstance = 31;
uint8_t ECU_SourceAddress = IO_SOURCE_ADDRESS;
extern const char* const ECU_SOFT_VERSION = IO_SOFT_VERSION;
extern const char* const POOL_VERSION_LABEL = "NO_DISPLAY";
extern const uint16_t APP_Compliance_Year_Test_Protocol = 2017;
