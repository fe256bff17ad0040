// Test controls of the manufacturer-record stand-in behind get_data_number:
// set an item's bytes, clear all items. Never used by firmware code.
#pragma once

#include <stdint.h>

void BoardIdentStandin_Clear(void);
void BoardIdentStandin_Set(uint8_t type, const uint8_t* data, uint8_t n);
