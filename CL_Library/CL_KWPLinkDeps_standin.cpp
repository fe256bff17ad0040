// Stand-ins of what the diagnostic link, the binary parameter files and the
// runtime's diagnostic commands use of modules that come later: the
// data-item names, the
// data-item tables of external control functions and of the data viewer.
// Each is weak: the module's own definition replaces it. Least behaviour:
// no data-item names, no data items, nothing shown.
// No kernel objects.
#include "CL_KWPLinkDeps.h"

#define WEAK __attribute__((weak))

WEAK const DiagDataName* Diag_pDataName;
WEAK uint16_t Diag_DataNameCurrentNumber;
WEAK extern const uint8_t Diag_DataNameMaxLength = 32;

WEAK EECU_exchange_data_st EECU_ExchangeTable[128];
WEAK uint8_t EECU_GetApplicationData(uint8_t, uint32_t*) { return 0; }
WEAK DV_data_st DV_RegisteredData[128];
WEAK uint8_t DV_NumOfData;
WEAK uint8_t DV_GetApplicationData(uint8_t, uint32_t*) { return 0; }
