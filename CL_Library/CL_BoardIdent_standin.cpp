// Stand-ins until the board's identification service and the PROM service
// exist: get_data_number answers from a manufacturer record held here
// (every item zeros until set, with its size); PROM_ReadNVData and
// PROM_WriteNVData read and write the first 8 KiB of the FRAM space held in
// RAM (lost at a reset). Also holds the start counter and application
// checksum of the fault memory, with start values. No kernel objects.
#include "CL_BoardIdent_standin.h"

#include <string.h>

#include "CL_BoardIdent.h"

namespace {
constexpr uint32_t kNvBase = 0xFF000000u;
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

// Synchronous non-volatile reads and writes of the PROM service: the first
// bytes of the FRAM space held in RAM (0xFF at start, as never written).
uint8_t BoardIdentStandin_NV[BOARD_IDENT_STANDIN_NV_SIZE];
uint8_t BoardIdentStandin_NvFails;
uint32_t BoardIdentStandin_NvWrites;

namespace {
bool nv_range(uint32_t address, uint16_t size, const void* data) {
  return data && address >= kNvBase && address - kNvBase <= BOARD_IDENT_STANDIN_NV_SIZE &&
         size <= BOARD_IDENT_STANDIN_NV_SIZE - (address - kNvBase);
}
} // namespace

void BoardIdentStandin_ClearNV(void) {
  memset(BoardIdentStandin_NV, 0xFF, sizeof BoardIdentStandin_NV);
  BoardIdentStandin_NvFails = 0;
  BoardIdentStandin_NvWrites = 0;
}

int32_t PROM_ReadNVData(uint32_t address, uint16_t size, uint8_t* data) {
  if (BoardIdentStandin_NvFails || !nv_range(address, size, data)) return -1;
  memcpy(data, BoardIdentStandin_NV + (address - kNvBase), size);
  return 0;
}

int32_t PROM_WriteNVData(uint32_t address, uint16_t size, const uint8_t* data) {
  ++BoardIdentStandin_NvWrites;
  if (BoardIdentStandin_NvFails || !nv_range(address, size, data)) return -1;
  memcpy(BoardIdentStandin_NV + (address - kNvBase), data, size);
  return 0;
}

// Fault memory: start-up count and application checksum (filled by the fault task).
uint32_t StartupCounter = 0;
uint32_t AppCRC = 0;


struct BoardIdentStandinNvInit {
  BoardIdentStandinNvInit() { BoardIdentStandin_ClearNV(); }
} g_nv_init;
