// Hardware CRC unit: CRC-32 (0x04C11DB7, initial 0xFFFFFFFF, most
// significant bit first, no final XOR) over 32-bit words, and the image
// checksum check.
#pragma once

#include <stdint.h>

#define RESOURCE_CRC 3u

void reset_crc32(void);
int32_t calc_crc32(uint32_t data, uint32_t len, uint32_t* crc_ret);
int32_t check_crc32(uint32_t start_address, uint32_t crc_offset);
uint32_t calc_block_crc32(uint32_t* data, uint32_t len_u32, uint32_t* crc_adr);
uint32_t get_crc32(void);
// CRC of `words` words of a firmware record (the caller has checked it), under resource 3.
int32_t calc_crc32_record(const void* data, uint32_t words, uint32_t* crc_ret);
