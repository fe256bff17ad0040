// The data-viewer registry (CL_DataViewer.cpp): application values the
// diagnostic server reads by identifier (its data services list and read
// whatever is registered), each with its format, the kernel resource that
// guards it and its address.
#pragma once

#include <stdint.h>

// The registry (DV_MAX_DATA, DV_data_st, DV_RegisteredData, DV_NumOfData)
// and DV_GetApplicationData: CL_KWPLinkHooks.h.
#include "CL_KWPLinkHooks.h"

// Empties the registry (the process task at start).
void DV_InitializeData(void);
// Index of the first item with that identifier, 255 when none.
uint8_t DV_GetDataIdentifierIndex(uint16_t p_Identifier);
