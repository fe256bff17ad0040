// Test controls of the manufacturer items behind get_data_number (set an
// item's bytes in manufacturerdata, clear its serial record) and of the
// non-volatile store
// behind PROM_ReadNVData / PROM_WriteNVData (FRAM 0xFF000000 +, in RAM).
// Never used by firmware code.
#pragma once

#include <stdint.h>

void BoardIdentStandin_Clear(void);
void BoardIdentStandin_Set(uint8_t type, const uint8_t* data, uint8_t n);

#define BOARD_IDENT_STANDIN_NV_SIZE 0x2000u
extern uint8_t BoardIdentStandin_NV[BOARD_IDENT_STANDIN_NV_SIZE]; // FRAM bytes 0..0x1FFF
extern uint8_t BoardIdentStandin_NvFails;  // 1: every read and write fails (-1)
extern uint32_t BoardIdentStandin_NvWrites; // writes since the last clear
void BoardIdentStandin_ClearNV(void);      // all 0xFF, nothing failing, count 0
