// Test controls of the manufacturer items behind get_data_number (set an
// item's bytes in manufacturerdata, clear its serial record). Never used by
// firmware code.
#pragma once

#include <stdint.h>

void BoardIdentTest_Clear(void);
void BoardIdentTest_Set(uint8_t type, const uint8_t* data, uint8_t n);
