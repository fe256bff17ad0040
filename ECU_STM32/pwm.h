// Timers and PWM outputs: timer set-up by frequency and resolution, chains
// with phase offsets, periodic timers, hardware PWM on timer pins and
// software PWM on port pins stepped from the timer interrupts. Channel
// number: timer * 4 + channel (timer 0 = TIM1), processor in bits 16..17.
#pragma once

#include <stdint.h>

#include "stm32f427.h"

#define TIMER_COUNT 14u
#define TIMER_CHANNELS 56u

typedef struct {
  uint8_t timer;
  uint32_t freq;   // Hz
  uint32_t res;    // counts a period
  uint32_t offset; // start value of the counter
  uint8_t ms_mode; // 1 master, 0 slave
  uint8_t trigger; // trigger input of a slave
} s_phaseshift_timer_t;

extern TIM_TypeDef* const TIM[TIMER_COUNT];
extern uint16_t timer_init_u16;
extern uint32_t pwm_init_u32[2];
extern const uint8_t pwm_channel[TIMER_CHANNELS];
extern const uint8_t sw_pwm_channel[TIMER_CHANNELS];
extern const uint8_t timer_irq[TIMER_COUNT];
extern uint8_t g_max_channel;

uint32_t timer_clock_hz(uint32_t timer);
int32_t enable_timer_clocks_and_ports(uint32_t timer);
int32_t init_timer(uint32_t timer, uint32_t freq, uint32_t resolution);
int32_t init_timer_master(uint32_t timer, uint32_t freq, uint32_t resolution);
int32_t init_timer_disable(uint32_t timer, uint32_t freq, uint32_t resolution);
int32_t init_timer_disable_float(uint32_t timer, float freq, uint32_t resolution);
void set_master_timer(uint32_t timer, uint16_t master_mode);
void set_slave_timer(uint32_t timer, uint16_t itr, uint16_t tr_mode);
void set_timer_offset(uint32_t timer, uint32_t timer_offset);
int32_t init_phaseshift_timer(s_phaseshift_timer_t* set, uint8_t size);
int32_t init_periodic_timer(uint32_t timer, uint32_t time_base, uint32_t period);
int32_t get_timer_freq(uint32_t channel);
int32_t get_timer_freq_master(uint32_t channel);
int32_t get_timer_res(uint32_t channel);
int32_t get_timer_res_master(uint32_t channel);
int32_t enable_tim_channel(uint32_t channel);
int32_t disable_tim_channel(uint32_t channel);
int32_t init_pwm_channel(uint32_t channel, uint16_t mode, uint32_t value);
int32_t init_pwm_direct(uint32_t channel, uint16_t mode, uint32_t value);
int32_t mcu_init_pwm_channel(uint32_t channel, uint16_t mode, uint32_t value);
int32_t set_pwm(uint32_t channel, uint32_t value);
int32_t set_pwm_direct(uint32_t channel, uint32_t value);
int32_t mcu_set_pwm(uint32_t channel, uint32_t value);
int32_t get_pwm(uint32_t channel);
int32_t mcu_get_pwm(uint32_t channel);
int32_t deinit_pwm_channel(uint32_t channel);
int32_t mcu_deinit_pwm_channel(uint32_t channel);
int32_t init_sw_pwm(uint32_t channel);
int32_t init_oc_timer(uint32_t channel, uint16_t mode, uint32_t value);
void pwm_TIM1_to_TIM14_IRQ_callback(uint32_t timer);

void pwm_TIM1_CC_IRQ_callback(uint32_t irq_number);
void pwm_TIM1_UP_TIM10_IRQ_callback(uint32_t irq_number);
void pwm_TIM2_IRQ_callback(uint32_t irq_number);
void pwm_TIM3_IRQ_callback(uint32_t irq_number);
void pwm_TIM4_IRQ_callback(uint32_t irq_number);
void pwm_TIM5_IRQ_callback(uint32_t irq_number);
void pwm_TIM8_CC_IRQ_callback(uint32_t irq_number);
void pwm_TIM8_UP_TIM13_IRQ_callback(uint32_t irq_number);
void pwm_TIM1_BRK_TIM9_IRQ_callback(uint32_t irq_number);
void pwm_TIM1_TRG_COM_TIM11_IRQ_callback(uint32_t irq_number);
void pwm_TIM8_BRK_TIM12_IRQ_callback(uint32_t irq_number);
void pwm_TIM8_TRG_COM_TIM14_IRQ_callback(uint32_t irq_number);
