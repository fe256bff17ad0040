// Slave I/O over the link: the slave's analog image and the values its
// data frames carry.
#pragma once

#include <stdint.h>

#include "parameter_block.h"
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

// Measured PWM channels: {frequency, phase} from the data frames.
extern uint32_t actual_pwm[56][2];
// Impulse count of each frequency channel at its last reset.
extern uint32_t reset_impulses[56];
// Slave A/D channels switched off after an over-current (-1 free).
extern int32_t disabled_slave_ad_channel[15];

// The slave's pins and channels, by channel code (processor field 1); the
// operations the generic drivers call are declared in local_io_deps.h.
int32_t init_phaseshift_timer_slave(const slave_ps_timer_t* list, uint8_t size);
int32_t init_i2c_assemble(uint8_t slave, uint8_t value);
void unblock_disabled_slave_ad(uint8_t slave, uint32_t channel);

// Calibration entry of a slave A/D channel code: its index in the slave's
// calibration field (and the {gain, offset} pair), -1 for a master code, a
// channel above 287 or an index past the field.
int32_t get_ad_conv_pos(uint32_t channel);
int32_t get_ad_conv_data(uint32_t channel, calib_data_t* pair);
// The supply-voltage detector's interrupt entry: board code 496.
void PVD_IRQ_callback(uint32_t irq_number);
