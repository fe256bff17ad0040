// SPI driver: set-up of the memory bus (channel 5, SPI6) and the slave link
// (channel 1, SPI2), chip-select framed memory transactions, the link's
// full-duplex exchange, and the chip selects of the memory chips.
#pragma once

#include <stdint.h>

#define SPI_CHANNEL_LINK 1u
#define SPI_CHANNEL_MEM 5u
#define SEMAPHORE_SPI_MEM 0u
#define SEMAPHORE_SAVE_SECTOR 4u
#define SEMAPHORE_FLASH_PROG 5u
#define SEMAPHORE_FRAM 7u

extern uint8_t spi_init[6];
extern const uint8_t spi_channel[24];
extern const uint8_t af_spi[6];
extern const uint16_t spix_cr1[2][6];
extern const uint32_t DMA_SPI_STREAM_CHANNEL[6];
extern uint32_t error_spi_master_counter, spi_mastermessage_counter, com_parameter_error;

int32_t init_spi(uint8_t channel, uint8_t mode);
int32_t spi_memory_rw(uint8_t channel, const uint8_t* cmd, uint8_t cmd_len, uint8_t* data, uint32_t len, uint8_t rw,
                      uint16_t cr1, uint32_t spiclocktime);
int32_t send_spi(uint8_t channel, uint16_t* rx, uint16_t* tx, uint16_t size);

// Chip selects on port G (active low): flash 0 PG9, flash 1 PG10, FRAM 0 PG7, FRAM 1 PG3.
void spi_mem_select_flash(uint8_t chip);
void spi_mem_select_fram(uint8_t chip);
void spi_mem_deselect_all(void);

// Link state byte of the master/slave link (owned by the link module).
extern uint8_t acs;
