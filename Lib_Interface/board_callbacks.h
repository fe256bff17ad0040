// Board error codes and board callbacks: drivers report every condition as a
// numbered board error code (256..511) with a 32-bit value; the board hooks
// turn driver events into kernel events for the runtime.
#pragma once

#include <stdint.h>

void write_error_array(uint16_t code, uint32_t value);
void call_active_error_messages(uint8_t condition);
void new_error_message(uint16_t code, uint32_t value);
void callback_error_handler(uint16_t code, uint32_t value);

void callback_can_rec(uint8_t channel);
void callback_can_send(uint8_t channel);
void callback_new_freq(uint8_t channel);
void callback_new_ldi(uint8_t channel);
void callback_lin_rec(uint8_t channel);
void callback_uart_rec(uint8_t channel);
void callback_uart_send(uint8_t channel);
void callback_distance_control_new_data(uint8_t channel);
void callback_spi_ready(uint8_t state);
int32_t callback_hw_specific_output(void);

// Board error hook for start-up failures (codes 32, 176, 192, 208); no effect.
void error_handler(uint8_t type, uint32_t value);
