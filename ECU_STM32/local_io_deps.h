// Operations of neighbouring modules that the local I/O drivers call: the
// slave processor's I/O over the link, the half-bridge outputs, the
// ultrasonic distance measurement hooks and the board's error and
// frequency callbacks. Each line names its module; a module that gains its
// own header replaces its lines here by an include.
#pragma once

#include <stdint.h>

#include "board_callbacks.h" // write_error_array, callback_new_freq, callback_new_ldi
#include "interrupts.h"      // init_interrupt, set_dma_active, clear_dma_active

// ---- slave I/O over the link
int32_t init_dio_slave(uint32_t channel, uint8_t config, uint8_t value);
int32_t set_dio_slave(uint32_t channel, uint8_t value);
int32_t get_dio_slave(uint32_t channel);
int32_t init_ad_slave(uint8_t converter, uint32_t channel);
int32_t get_ad_slave(uint32_t ignored, uint32_t channel);
int32_t init_timer_slave(uint32_t channel, uint32_t freq, uint32_t resolution);
int32_t get_timer_freq_slave(uint32_t channel);
int32_t get_timer_res_slave(uint32_t channel);
int32_t init_pwm_slave(uint32_t channel, uint16_t mode, uint32_t value);
int32_t set_pwm_slave(uint32_t channel, uint32_t value);
int32_t get_pwm_slave(uint32_t channel);
int32_t deinit_pwm_slave(uint32_t channel);
int32_t init_freq_slave(uint32_t channel, uint16_t time_s, uint16_t time_zero, uint8_t hw_prescaler);
int32_t get_freq_slave(uint32_t channel);
int32_t get_impulses_slave(uint32_t channel, uint32_t reset);
int32_t get_ldi_slave(uint32_t channel);
int32_t set_config_freq_measurement_slave(uint8_t config);
// Output latch bit of a slave pin in the link's transmit frame (counts io_changed).
int32_t set_slave_output_latch(uint32_t channel, uint8_t value);
// A slave universal input changed its configuration: its A/D values are
// invalidated, uni_transfer of the channel set and an IO frame requested.
void slave_uni_config_changed(uint8_t uni_channel, uint8_t config);
// The slave's over-current list emptied (board set-up).
void init_disable_slave_ad(void);
// Supervision of the universal inputs' over-current and of the slave's
// high-side switches' currents (the runtime self-test task's loop).
int32_t check_current_universal_input(void);
int32_t check_current_hs_switch_vnd7020(void);
// ---- half-bridge outputs: get_init_hb_from_ppp, get_init_hb_from_tc, hb_deinit_by_pp, hb_deinit_by_tc
#include "halfbridge.h"
// ---- ultrasonic distance measurement hooks (dc_tim_overflow, dc_calc_freq)
#include "distance_control.h"
// ---- converter calibration (get_ad_calibrated, get_uni_channel); manufacturer
// data (get_hw_logic_version) is declared in parameter_block.h
#include "ad_calibration.h"
