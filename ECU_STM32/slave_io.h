// Slave I/O over the link: the slave's analog image and the values its
// data frames carry.
#pragma once

#include <stdint.h>

#include "spi_comm_frames.h"

#define SLAVE_ADC_ENTRIES 319u

extern uint16_t slave_adc[SLAVE_ADC_ENTRIES];
extern uint8_t ad_mux_ch[8];
extern freq_data_t actual_freq_value[56];

// Analog values of a data frame into the image (receive interrupt).
void store_adc_values(const spi_slave_data_t* frame);
// Frequency and PWM measurements of a data frame (receive interrupt).
void slave_values_received(const spi_slave_data_t* frame);
// The slave's 8 multiplexer channels when the list starts with 8.
void load_mux_channel(const uint8_t* list);
// Every entry of the analog image invalid (link task start).
void clear_slave_adc(void);
int32_t erase_ad_slave(uint32_t ignored, uint32_t code);
