// The data-viewer registry (CL_DataViewer.cpp): application values the
// diagnostic server reads by identifier (its data services list and read
// whatever is registered), each with its format, the kernel resource that
// guards it and its address.
#pragma once

#include <stdint.h>

#define DV_MAX_DATA 128u

typedef struct {
  uint16_t identifier;
  uint8_t format;              // 2 boolean, 3 unsigned 8 bits, 4 unsigned 16 bits, 5-7 32 bits
  uint8_t resource_protection; // kernel resource, 255 none
  void* data_pointer;
} DV_data_st;

extern DV_data_st DV_RegisteredData[DV_MAX_DATA];
extern uint8_t DV_NumOfData;

// Copies the item's current value (1, 2 or 4 bytes by format) into
// *p_pData under its resource: 1 copied, 0 for a bad index, no pointer or
// another format.
uint8_t DV_GetApplicationData(uint8_t p_Index, uint32_t* p_pData);

// Empties the registry (the process task at start).
void DV_InitializeData(void);
// Index of the first item with that identifier, 255 when none.
uint8_t DV_GetDataIdentifierIndex(uint16_t p_Identifier);
