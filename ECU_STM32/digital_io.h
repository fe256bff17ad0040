// Master GPIO layer: pin modes by the board's mode codes, digital inputs and
// outputs by channel code (port << 4 | pin, processor in bits 16..17), the
// alternate-function remap, and the status LED blink.
#pragma once

#include <stdint.h>

// Mode codes of the board layer (translated through gpio_f2xx).
#define GPIO_CODE_ANALOG 0x00u
#define GPIO_CODE_IN_FLOATING 0x04u
#define GPIO_CODE_OUT_PP 0x10u
#define GPIO_CODE_OUT_OD 0x14u
#define GPIO_CODE_AF_PP 0x18u
#define GPIO_CODE_AF_OD 0x1Cu
#define GPIO_CODE_IN_PD 0x28u
#define GPIO_CODE_AF_PD 0x38u
#define GPIO_CODE_IN_PU 0x48u
#define GPIO_CODE_AF_PU 0x58u

#define MAX_PORT_PROC 9u
#define LED_PIN_CHANNEL 0x32u // status LED on PD2

typedef struct {
  uint8_t led_select; // bit per LED selected for blinking
  uint8_t state_on;   // bit per LED: currently on
  uint16_t on_time;   // ms
  uint16_t off_time;  // ms
  uint16_t act_time;  // ms left in the current phase
} led_t;

extern const uint16_t io_mask[18];
extern led_t led;

void enable_gpio(void);
int32_t config_io(uint32_t channel, uint8_t mode, uint8_t speed);
int32_t config_io_af(uint32_t channel, uint8_t mode, uint8_t speed, uint8_t alt_func);
int32_t remap_f2xx_pin(uint8_t port, uint8_t pin_source, uint8_t af, uint8_t state);
int32_t init_dio(uint8_t input_pull_mode);
int32_t init_dio_channel(uint32_t channel, uint8_t config, uint8_t value);
int32_t init_dio_direct(uint32_t channel, uint8_t config, uint8_t value);
int32_t mcu_init_dio_channel(uint32_t channel, uint8_t config, uint8_t value);
int32_t set_do(uint32_t channel, uint8_t value);
int32_t set_do_direct(uint32_t channel, uint8_t value);
int32_t mcu_set_do(uint32_t channel, uint8_t value);
int32_t get_dio(uint32_t channel);
int32_t mcu_get_dio(uint32_t channel);
uint32_t get_max_port_proc(void);

void init_led(uint32_t channel);
void led_signal(uint8_t led_no, uint16_t on_time, uint16_t off_time);
void led_flash(void);
void invers_led(uint8_t led_no);
