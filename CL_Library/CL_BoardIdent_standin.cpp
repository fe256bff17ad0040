// Stand-ins until the board's identification service and the PROM service
// exist: get_data_number answers from a manufacturer record held here
// (every item zeros until set, with its size), PROM_ReadNVData reads
// nothing and reports failure. Also holds the start counter and application
// checksum of the fault memory, with start values.
#include "CL_BoardIdent_standin.h"

#include <string.h>

#include "CL_BoardIdent.h"

namespace {
constexpr uint8_t kSizes[] = {10, 4, 6, 6, 4, 6, 10, 9, 1, 1, 1, 20, 6};
constexpr uint8_t kItems = sizeof kSizes;
uint8_t g_items[kItems][20];
} // namespace

void BoardIdentStandin_Clear(void) { memset(g_items, 0, sizeof g_items); }

void BoardIdentStandin_Set(uint8_t type, const uint8_t* data, uint8_t n) {
  if (type >= kItems || !data) return;
  memset(g_items[type], 0, sizeof g_items[type]);
  memcpy(g_items[type], data, n < kSizes[type] ? n : kSizes[type]);
}

int32_t get_data_number(fw_type_l2 type, uint8_t* dest, uint32_t usedsize) {
  if (type >= kItems) return 0;
  const uint32_t size = kSizes[type];
  if (usedsize == 0u) return int32_t(size);
  if (!dest) return 0;
  const uint32_t n = usedsize < size ? usedsize : size;
  memcpy(dest, g_items[type], n);
  return int32_t(n);
}

int32_t PROM_ReadNVData(uint32_t, uint16_t, uint8_t*) { return -1; }

// Fault memory: start-up count and application checksum (filled by the fault task).
uint32_t StartupCounter = 0;
uint32_t AppCRC = 0;

