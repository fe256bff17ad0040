// Frequency inputs: period, impulse count and impulse distance measured by
// the input-capture channels of TIM3, TIM5, TIM10, TIM11 and TIM13.
// Channel number as for the timers (timer * 4 + channel).
#pragma once

#include <stdint.h>

#define FREQ_CHANNELS 56u
#define FREQ_LDI_START 3600000u

typedef struct {
  uint8_t init;
  uint8_t hw_prescaler; // edges per capture
  uint8_t ticks_old_valid;
  uint32_t ticks, ticks_old, overflow, overflow_last_impulse, max_overflow;
  uint32_t periode, time_window, time_zero, actual_impulses, last_impulses;
  uint32_t timestamp_current_impulse, timestamp_last_impulse;
  float freq_mul;
} freq_struct;

typedef struct {
  uint32_t frequency; // 1/1000 Hz
  uint32_t impulses;
  uint32_t ldi; // ms between edges
} freq_data_t;

extern freq_struct freq_t[FREQ_CHANNELS];
extern freq_data_t freq_result[FREQ_CHANNELS];
extern uint32_t freq_init_u32[2];
extern uint8_t config_freq_measurement;
extern const uint8_t freq_channel[FREQ_CHANNELS];
// Per timer, while its interrupt runs: an overflow was handled and the count then.
extern uint8_t overflow_current[14];
extern uint32_t cnt_current[14];

int32_t init_freq_channel(uint32_t channel, uint16_t start_time, uint16_t time_zero, uint8_t hw_prescaler);
int32_t init_freq_channel_master(uint32_t channel, uint16_t time, uint16_t time_zero, uint8_t hw_prescaler);
void config_tim_ic(uint32_t channel, uint16_t polarity, uint16_t selection, uint16_t filter, uint16_t prescaler);
int32_t get_freq(uint32_t channel);
int32_t hal_get_freq(uint32_t channel);
int32_t calc_and_get_freq(uint32_t channel);
int32_t get_impulses(uint32_t channel, uint32_t reset);
int32_t get_impulses_master(uint32_t channel, uint32_t reset);
int32_t get_ldi(uint32_t channel);
int32_t get_ldi_master(uint32_t channel);
int32_t set_config_freq_measurement(uint8_t config);
uint8_t get_config_freq_measurement(void);
void TIM_1_to_14_IRQHandler(uint8_t timer_no, uint8_t timer_mask);

void freq_TIM3_IRQ_callback(uint32_t irq_number);
void freq_TIM5_IRQ_callback(uint32_t irq_number);
void freq_TIM1_UP_TIM10_IRQ_callback(uint32_t irq_number);
void freq_TIM1_TRG_COM_TIM11_IRQ_callback(uint32_t irq_number);
void freq_TIM8_UP_TIM13_IRQ_callback(uint32_t irq_number);
void freq_TIM8_TRG_COM_TIM14_IRQ_callback(uint32_t irq_number);
void freq_TIM2_IRQ_callback(uint32_t irq_number);
void freq_TIM4_IRQ_callback(uint32_t irq_number);
void freq_TIM1_BRK_TIM9_IRQ_callback(uint32_t irq_number);
void freq_TIM8_BRK_TIM12_IRQ_callback(uint32_t irq_number);
void freq_TIM1_CC_IRQ_callback(uint32_t irq_number);
void freq_TIM8_CC_IRQ_callback(uint32_t irq_number);
