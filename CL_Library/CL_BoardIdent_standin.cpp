// Stand-ins until the board's identification service exists:
// get_data_number answers from the manufacturer block in RAM
// (manufacturerdata; the slaves' counts of HW_AVAILABLE read as zeros).
// No kernel objects.
#include "CL_BoardIdent_standin.h"

#include <stddef.h>
#include <string.h>

#include "CL_BoardIdent.h"

namespace {
// Where each manufacturer item lies: an offset into manufacturerdata and
// its size (HW_AVAILABLE, the slaves' counts, is not kept here: zeros).
struct Item {
  int16_t offset; // -1: none
  uint8_t size;
};
constexpr int16_t kData = int16_t(offsetof(T_ManufacturerDataStruct, data));
constexpr Item kItems[] = {
    {kData + 2, 10},                                               // ARTICLE_NUMBER
    {kData + 12, 4},                                               // SERIAL_NUMBER
    {kData + 16, 6},                                               // HARDWARE_VERSION_NUMBER
    {kData + 22, 6},                                               // SOFTWARE_INITIAL_VERSION_NUMBER
    {kData + 28, 4},                                               // ISO_ID
    {kData + 32, 6},                                               // SOFTWARE_VERSION_NUMBER
    {kData + 38, 10},                                              // CUSTOMER_STRING
    {-1, 9},                                                       // HW_AVAILABLE
    {int16_t(offsetof(T_ManufacturerDataStruct, Can0_out_on)), 1}, // CAN0_OUT_ON
    {int16_t(offsetof(T_ManufacturerDataStruct, Can_id)), 1},      // CAN_ID
    {int16_t(offsetof(T_ManufacturerDataStruct, Can_aid)), 1},     // CAN_AID
    {kData + 54, 20},                                              // DISPLAY_NAME
    {kData + 48, 6},                                               // MAC_ID
    {int16_t(offsetof(T_ManufacturerDataStruct, Can_baud)), 1},    // CAN_BAUD
    {int16_t(offsetof(PARA_HEAD, device_type)), 1},                // PARA_DEVICE_TYPE
};
constexpr uint8_t kItemCount = sizeof kItems / sizeof kItems[0];
uint8_t* item_bytes(uint8_t type) { return reinterpret_cast<uint8_t*>(&manufacturerdata) + kItems[type].offset; }
} // namespace

void BoardIdentStandin_Clear(void) { memset(&manufacturerdata.data, 0, sizeof manufacturerdata.data); }

void BoardIdentStandin_Set(uint8_t type, const uint8_t* data, uint8_t n) {
  if (type >= kItemCount || kItems[type].offset < 0 || !data) return;
  memset(item_bytes(type), 0, kItems[type].size);
  memcpy(item_bytes(type), data, n < kItems[type].size ? n : kItems[type].size);
}

int32_t get_data_number(fw_type_l2 type, uint8_t* dest, uint32_t usedsize) {
  if (type >= kItemCount) return 0;
  const uint32_t size = kItems[type].size;
  if (usedsize == 0u) return int32_t(size);
  if (!dest) return 0;
  const uint32_t n = usedsize < size ? usedsize : size;
  if (kItems[type].offset < 0)
    memset(dest, 0, n);
  else
    memcpy(dest, item_bytes(uint8_t(type)), n);
  return int32_t(n);
}

// Fault memory: start-up count and application checksum (filled by the fault task).
