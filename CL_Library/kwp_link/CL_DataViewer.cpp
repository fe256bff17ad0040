// The data-viewer registry (CL_DataViewer.h). Context: emptied by the
// process task at start, read by the KWP task's data services. The value
// copy holds the item's own kernel resource; the table itself is written
// only before the tasks that read it run.
#include "CL_DataViewer.h"

#include <string.h>

#include "cmx_checked_locks.h"
#include "cmx_kernel.h"

DV_data_st DV_RegisteredData[DV_MAX_DATA];
uint8_t DV_NumOfData;

namespace {
constexpr uint8_t kNoResource = 255;
}

void DV_InitializeData(void) {
  for (DV_data_st& d : DV_RegisteredData) d = DV_data_st{0, 0, kNoResource, nullptr};
  DV_NumOfData = 0;
}

uint8_t DV_GetDataIdentifierIndex(uint16_t p_Identifier) {
  for (uint8_t i = 0; i < DV_NumOfData && i < DV_MAX_DATA; ++i)
    if (DV_RegisteredData[i].identifier == p_Identifier) return i;
  return 255;
}

uint8_t DV_GetApplicationData(uint8_t p_Index, uint32_t* p_pData) {
  if (p_Index >= DV_NumOfData || p_Index >= DV_MAX_DATA || !p_pData) return 0;
  const DV_data_st& d = DV_RegisteredData[p_Index];
  uint8_t size;
  switch (d.format) { // 2, 3: one byte; 4: two; 5-7: four
  case 2:
  case 3:
    size = 1;
    break;
  case 4:
    size = 2;
    break;
  case 5:
  case 6:
  case 7:
    size = 4;
    break;
  default:
    return 0;
  }
  if (!d.data_pointer) return 0;
  uint32_t v = 0;
  const bool locked = d.resource_protection != kNoResource;
  const bool held = locked && get_wait_resource(d.resource_protection, 0, K_WAIT) == K_OK;
  memcpy(&v, d.data_pointer, size);
  if (held) K_Resource_Release(d.resource_protection);
  *p_pData = v;
  return 1;
}
