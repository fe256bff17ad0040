// Serial flash driver: up to two chips on the SPI memory bus, addressed from
// 0x0C000000 (chip 1 follows chip 0), the chip identification table, reads,
// page programs, sector erases, read-modify-write of sectors (also a
// power-safe one through a save copy), and the destructive sector test.
#pragma once

#include <stdint.h>

#define SER_FLASH_BASE 0x0C000000u
#define SER_FLASH_END 0x0D000000u
#define SER_FLASH_SECTOR 0x10000u
#define SER_FLASH_PAGE 256u
#define SPI_FLASH_TYPES 35u
#define MAX_SPI_FLASH_ENTRIES 20u
#define SER_FLASH_READ_ATTEMPTS 3u

typedef struct {
  uint8_t manufacturer_id;
  uint8_t memory_type;
  uint8_t flash_id_size;
  uint8_t flash_size; // MiB
} t_spi_flash_ident_struct;
static_assert(sizeof(t_spi_flash_ident_struct) == 4);

extern const t_spi_flash_ident_struct spi_flash_types[SPI_FLASH_TYPES];
extern uint8_t flash_init, flash_checked;
extern uint8_t flash_chip_init[2];
extern uint8_t flash_id[2][3];
extern uint32_t flash_size[3];
extern uint32_t spiclocktime_flash;
extern uint8_t* const save_sector;

int32_t init_ser_flash(void);
int32_t init_hw_ser_flash(void);
void calc_size_ser_flash(void);
uint32_t get_size_flash_chip(uint8_t chip);
int32_t read_ser_flash(uint32_t flash_addr, uint32_t number_bytes, uint8_t* ram_addr);
int32_t write_ser_flash(uint32_t flash_addr, uint32_t number_bytes, uint8_t* ram_addr);
int32_t erase_ser_flash(uint32_t flash_addr, uint32_t number_bytes);
int32_t modify_ser_flash(uint32_t flash_addr, uint32_t number_bytes, uint8_t* ram_addr);

// Power-safe read-modify-write of one board sector: the changed sector is
// first written to the save-copy sector (with a trailer naming it and a
// CRC-32 of its content), then the sector itself is erased and rewritten,
// then the save-copy sector is erased. A power cut at any step leaves either the old
// sector or a complete save copy, which restore_ser_flash_save_copy puts
// back at the next start; once the sector is whole its copy is erased. The last 8 bytes of a sector rewritten this way
// are not kept (they hold the trailer in the copy; the sector keeps them
// erased). The range must lie inside one sector; 0 or negative.
#define SER_FLASH_SAVE_COPY_SECTOR 3u // 0x0C030000: the board's own area, unused otherwise on this board
#define SER_FLASH_SAVE_COPY_KEPT (SER_FLASH_SECTOR - 8u)
int32_t modify_ser_flash_safe(uint32_t flash_addr, uint32_t number_bytes, const uint8_t* ram_addr);
// At start: puts a complete save copy back into its sector (a rewrite was
// cut), then erases the copy. 1 restored, 0 nothing pending, negative on
// failure.
int32_t restore_ser_flash_save_copy(void);
uint32_t get_size_ser_flash(void);
int32_t read_id_ser_flash(uint8_t chip);
int32_t spi_flash_check_busy(void);
void spi_flash_cmd_enable(uint8_t chip);
void spi_flash_cmd_disable(uint8_t chip);
int32_t test_spi_flash(uint16_t sector, uint8_t pattern);
uint32_t check_spi_flash_types(uint8_t chip);
uint32_t check_extended_flash_types(uint8_t chip);
