// FRAM driver: up to two serial FRAM chips on the SPI memory bus, addressed
// 0 upwards over the chips (addresses from 0xFF000000 taken modulo
// 0x1000000), and the destructive chip test.
#pragma once

#include <stdint.h>

extern uint8_t fram_init, init_fram_number, fram_prescale_clock;
extern uint32_t init_fram_size, spiclocktime_fram;
extern uint32_t fram_addr_fram[2], number_bytes_fram[2];

int32_t init_ser_fram(void);
int32_t read_ser_fram(uint32_t src_addr_r, uint32_t number_bytes_r, uint8_t* data);
int32_t write_ser_fram(uint32_t dest_addr, uint32_t number_bytes, uint8_t* data);
uint8_t get_status_ser_fram(uint8_t chip);
void spi_fram_cmd_enable(uint8_t chip);
void spi_fram_cmd_disable(uint8_t chip);
uint32_t get_size_ser_fram(void);
int32_t test_fram(uint8_t pattern, uint16_t size, uint8_t* buffer);
void calc_fram_addresses(uint32_t addr, uint32_t n);
