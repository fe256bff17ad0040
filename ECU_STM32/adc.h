// Analog inputs: ADC1 and ADC3 scan their 16 channels by DMA into the image
// `adc`, restarted from the 1 ms tick; the temperature sensor and internal
// reference are injected conversions of ADC1. Channel numbers: bits 0..15
// the channel, 16..23 the processor, 24..31 a converter index for set-up.
#pragma once

#include <stdint.h>

#include "stm32f427.h"

#define ADC_TIMEOUT 6u
#define AD_TEST_VAL 0xABCDu
#define ADC_MAX_AVERAGING_ELEMENTS 20u
#define ADC_REFRESH_RATE_PHYS 2u
#define ADC_REFRESH_RATE_MUX 8u
#define ADC_REFRESH_RATE_SLAVE 8u
#define ADC_IMAGE_SIZE 34u

extern volatile uint16_t adc[ADC_IMAGE_SIZE];
extern uint16_t reference_value;
extern ADC_TypeDef* const adc_reg_array[3];
extern const uint8_t dma_adc_stream[3];
extern volatile uint8_t ad_result[3];
extern uint8_t ad_errorcounter[3];
extern uint32_t ad_init_u32[3];
extern uint32_t ad_disabled_by_ovr_current[3];
extern const uint8_t ad_channel_pp[3][16];

int32_t init_adc(uint8_t converter);
int32_t init_adc_channel(uint32_t channel);
void start_adc(uint8_t converter);
void start_wait_adc(uint8_t converter);
int32_t get_adc_s(uint32_t channel, uint32_t* value);
int32_t get_adc(uint32_t channel);
int32_t adc_get_average(uint32_t channel);
int32_t get_injected_value(uint8_t converter, uint32_t channel);
void call_adc_dma_result_adc1(uint32_t irq_number);
void call_adc_dma_result_adc3(uint32_t irq_number);
void init_ad_mux_channel(void);
uint32_t muxed_channel(uint32_t channel);
