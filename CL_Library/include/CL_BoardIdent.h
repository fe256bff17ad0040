// Board services the descriptors read: the manufacturer items of the board's
// identification service (article and serial number, versions, ISO identity
// number, customer string, display name) and the synchronous non-volatile
// read and write of the PROM service.
#pragma once

#include <stdint.h>

// Manufacturer items (fw_type_l2) come with the parameter blocks.
#include "parameter_block.h"

// Copies manufacturer item `type` into dest (at most usedsize bytes) and
// returns the number of bytes copied; usedsize 0 returns the item's size;
// 0 for an unknown item.
int32_t get_data_number(fw_type_l2 type, uint8_t* dest, uint32_t usedsize);

// Synchronous read and write of `size` bytes at a non-volatile address
// (FRAM 0xFF000000 + x) of the PROM service; 0 or a negative error.
int32_t PROM_ReadNVData(uint32_t address, uint16_t size, uint8_t* data);
int32_t PROM_WriteNVData(uint32_t address, uint16_t size, const uint8_t* data);
