// What the LIN and the UART driver share of the processor's serial ports:
// the baud-rate divider, the port pins' alternate function and the
// interrupt lock of their ring operations.
#pragma once

#include <stdint.h>

#include "stm32f427.h"
#include "stm32f4/gpio.h"

// Divider of the fractional baud-rate generator with 16-fold oversampling
// from the port's bus clock: mantissa in bits 4..15, fraction in bits 0..3.
static inline uint32_t usart_divider(uint32_t pclk, uint32_t rate) {
  const uint32_t integer = (25u * pclk) / (4u * rate); // 100 x pclk / (16 x rate)
  const uint32_t mantissa = integer / 100u;
  const uint32_t fraction = ((integer - mantissa * 100u) * 16u + 50u) / 100u;
  return (mantissa << 4) + fraction; // a fraction rounded up to 16 carries into the mantissa
}

// Pin `pin` of port `port` in alternate function `af`.
static inline void usart_pin_af(uint32_t port, uint32_t pin, uint32_t af) {
  GPIO_TypeDef* g = GPIO_PORT(port);
  const uint32_t r = pin / 8u, sh = 4u * (pin % 8u);
  g->AFR[r] = (g->AFR[r] & ~(0xFu << sh)) | (af << sh);
  g->MODER = (g->MODER & ~(3u << (2u * pin))) | (GPIO_MODE_AF << (2u * pin));
}

// Interrupts locked for its lifetime (the previous mask restored).
struct SerialIrqLock {
  uint32_t saved;
  SerialIrqLock() : saved(__get_PRIMASK()) { __disable_irq(); }
  ~SerialIrqLock() { __set_PRIMASK(saved); }
  SerialIrqLock(const SerialIrqLock&) = delete;
  SerialIrqLock& operator=(const SerialIrqLock&) = delete;
};
