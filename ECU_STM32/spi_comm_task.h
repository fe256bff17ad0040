// Slave link task: detection and start of the slave processor, the frames
// it hands to the task, and what the slave reported of itself.
#pragma once

#include <stdint.h>

#include "spi_comm_frames.h"
#include "cmx_tasks.h"

extern slave_init_data_t slave_init_info; // the slave's last init frame
extern uint32_t actual_pwm_init[2], actual_freq_init[2];
extern uint16_t actual_timer_init;
extern uint8_t actual_i2c_on_slave[3], actual_can_on_slave[3], actual_lin_on_slave[3];
extern uint8_t slave_proc_id[12];
extern uint8_t pwm_channel_slave[56];
extern uint32_t vsense_calibration; // the last calibration step's measurement
extern uint8_t calibration_wait_state;

int init_spi_comm(void);
uint8_t reset_state_off_slave_ok(void);
void spi_irq_2_input(void);
void spi_irq_2_testinput(void);
// The link's time-out handed to the slave from the master's watchdog time.
void modify_slave_spi_timeout(uint32_t master_wd_time);
// A parameter request to slave 1: -1 while one is pending, else 0.
int32_t get_slave_parameter(uint8_t slave, uint16_t parametertype, uint8_t* destination);
