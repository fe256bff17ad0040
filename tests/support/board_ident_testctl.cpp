// Test controls of the manufacturer items behind get_data_number
// (ECU_STM32/slave_fw.cpp): an item's bytes set in manufacturerdata, the
// items cleared. No kernel objects; never used by firmware code.
#include "board_ident_testctl.h"

#include <string.h>

#include "CL_BoardIdent.h"
#include "slave_fw.h"

void BoardIdentTest_Clear(void) { memset(&manufacturerdata.data, 0, sizeof manufacturerdata.data); }

void BoardIdentTest_Set(uint8_t type, const uint8_t* data, uint8_t n) {
  uint8_t size = 0;
  uint8_t* item = manufacturer_item(type, &size);
  if (!item || !data) return;
  memset(item, 0, size);
  memcpy(item, data, n < size ? n : size);
}
