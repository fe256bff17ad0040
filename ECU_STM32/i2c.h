// Polled I2C master driver of the processor's I2C1..I2C3: set-up by clock,
// register reads and writes of a device, each transfer under its bus's
// kernel semaphore (1 for I2C1, 2 for I2C2; I2C3 has none).
#pragma once

#include <stdint.h>

#include "stm32f427.h"

#define SEMAPHORE_I2C1 1u
#define SEMAPHORE_I2C2 2u
#define I2C_NO_SEMAPHORE 255u
#define I2C_MAX_CLOCK 400000u

extern volatile uint8_t i2c_in_use;

int32_t i2c_init(I2C_TypeDef* i2cx, uint32_t clock_i2c);
// Writes the addr_length bytes of addr_page (most significant first) as
// the register address of the device at bus byte slave_address, then reads
// (or writes) size bytes. 0, or -1 for bad arguments, a busy bus or a
// transfer that missed its deadline.
int32_t read_i2c_master(I2C_TypeDef* i2cx, uint8_t* data, uint32_t size, uint32_t addr_page, uint8_t slave_address,
                        uint8_t addr_length);
int32_t write_i2c_master(I2C_TypeDef* i2cx, const uint8_t* data, uint32_t size, uint32_t addr_page,
                         uint8_t slave_address, uint8_t addr_length);
int32_t init_i2c_master(void);

uint8_t lock_i2c_sema(I2C_TypeDef* i2cx, uint16_t wait);
void unlock_i2c_sema(I2C_TypeDef* i2cx);
int32_t wait_i2c_ready(I2C_TypeDef* i2cx, uint32_t deadline);
int32_t wait_i2c_ev(I2C_TypeDef* i2cx, uint32_t event, uint32_t deadline);
