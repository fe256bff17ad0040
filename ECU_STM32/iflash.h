// Internal flash programming (and the serial-flash window from 0x0C000000
// routed to the serial-flash driver): read, program, erase, status.
#pragma once

#include <stdint.h>

#define SEMAPHORE_FLASH 5u
#define SER_FLASH_WINDOW 0x0C000000u

int32_t read_flash(uint32_t start, uint32_t len, uint8_t* dst);
int32_t write_flash(uint32_t out, uint32_t len, uint8_t* src);
int32_t erase_flash(uint32_t start, uint32_t len);
int32_t check_flash_lock(void);
int32_t clr_flash_errorflags(void);
uint32_t get_iap_flash_size(void);
uint8_t is_iap_flash_erasing_active(void);
void init_iap_flash(void);

// Sector of an internal-flash offset (0..23), and its size.
int32_t iflash_sector_of(uint32_t offset);
uint32_t iflash_sector_size(int32_t sector);

extern volatile uint8_t iap_flash_erasing_active;
