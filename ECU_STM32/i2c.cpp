// Polled I2C master driver. Registers: I2Cx CR1, CR2, OAR1, DR, SR1, SR2,
// CCR, TRISE. Guard: each transfer holds its bus's kernel semaphore
// (I2C1: 1, I2C2: 2); `i2c_in_use` marks a transfer under way. Every wait
// is bounded by the transfer's deadline (check_timeout counts the
// milliseconds itself before the kernel runs).
#include "i2c.h"

#include "cmx_checked_locks.h"
#include "periph/rcc.h"
#include "time_base.h"

volatile uint8_t i2c_in_use;

namespace {

constexpr uint32_t kEventMask = 0x00FFFFFFu;

bool known_bus(I2C_TypeDef* i2cx) { return i2cx == I2C1 || i2cx == I2C2 || i2cx == I2C3; }

uint8_t semaphore_of(I2C_TypeDef* i2cx) {
  return i2cx == I2C1 ? SEMAPHORE_I2C1 : i2cx == I2C2 ? SEMAPHORE_I2C2 : I2C_NO_SEMAPHORE;
}

uint32_t last_event(I2C_TypeDef* i2cx) {
  const uint32_t sr1 = i2cx->SR1; // SR1 first: reading SR2 after it clears ADDR
  const uint32_t sr2 = i2cx->SR2;
  return (sr2 << 16 | sr1) & kEventMask;
}

// The event's flags that need more than the status read to clear: none of
// the master events here (SB clears with the next DR write, ADDR with the
// status read, BTF and RXNE with DR).
void i2c_clear_flag(I2C_TypeDef*, uint32_t) {}

int32_t send_register_address(I2C_TypeDef* i2cx, uint32_t addr_page, uint8_t addr_length, uint32_t deadline) {
  int32_t r = 0;
  for (uint8_t i = addr_length; i > 0; --i) {
    i2cx->DR = (addr_page >> (8u * (i - 1u))) & 0xFFu;
    if (wait_i2c_ev(i2cx, I2C_EVENT_MASTER_BYTE_TRANSMITTED, deadline) != 0) r = -1;
  }
  return r;
}

// The opening of both transfers: a free bus, START, the device addressed
// for writing, the register address.
int32_t open_transfer(I2C_TypeDef* i2cx, uint8_t slave_address, uint32_t addr_page, uint8_t addr_length,
                      uint32_t deadline) {
  int32_t r = wait_i2c_ready(i2cx, deadline);
  i2cx->CR1 = static_cast<uint32_t>(i2cx->CR1) & ~I2C_CR1_POS;
  i2cx->CR1 = static_cast<uint32_t>(i2cx->CR1) | I2C_CR1_START;
  if (wait_i2c_ev(i2cx, I2C_EVENT_MASTER_MODE_SELECT, deadline) != 0) r = -1;
  i2cx->DR = slave_address & 0xFEu;
  if (wait_i2c_ev(i2cx, I2C_EVENT_MASTER_TRANSMITTER_MODE_SELECTED, deadline) != 0) r = -1;
  if (send_register_address(i2cx, addr_page, addr_length, deadline) != 0) r = -1;
  return r;
}

int32_t wait_flag(I2C_TypeDef* i2cx, uint32_t sr1_flag, uint32_t deadline) {
  while (!(static_cast<uint32_t>(i2cx->SR1) & sr1_flag))
    if (check_timeout(deadline)) return -1;
  return 0;
}

uint8_t take(I2C_TypeDef* i2cx) { return uint8_t(static_cast<uint32_t>(i2cx->DR)); }

void stop(I2C_TypeDef* i2cx) { i2cx->CR1 = static_cast<uint32_t>(i2cx->CR1) | I2C_CR1_STOP; }

// The receive loop as the controller needs it for one, two and more bytes:
// the acknowledge is switched off before the last byte comes in, and STOP
// is set while the last byte (or the last two) are under way.
int32_t poll_i2c_rx(I2C_TypeDef* i2cx, uint8_t* data, uint32_t size, uint32_t deadline) {
  int32_t r = 0;
  if (size == 1) {
    i2cx->CR1 = static_cast<uint32_t>(i2cx->CR1) & ~I2C_CR1_ACK;
    if (wait_i2c_ev(i2cx, I2C_EVENT_MASTER_RECEIVER_MODE_SELECTED, deadline) != 0) r = -1;
    stop(i2cx);
    if (wait_flag(i2cx, I2C_SR1_RXNE, deadline) != 0) r = -1;
    data[0] = take(i2cx);
    return r;
  }
  if (size == 2) {
    i2cx->CR1 = (static_cast<uint32_t>(i2cx->CR1) | I2C_CR1_POS) & ~I2C_CR1_ACK;
    if (wait_i2c_ev(i2cx, I2C_EVENT_MASTER_RECEIVER_MODE_SELECTED, deadline) != 0) r = -1;
    if (wait_flag(i2cx, I2C_SR1_BTF, deadline) != 0) r = -1;
    stop(i2cx);
    data[0] = take(i2cx);
    data[1] = take(i2cx);
    return r;
  }
  if (wait_i2c_ev(i2cx, I2C_EVENT_MASTER_RECEIVER_MODE_SELECTED, deadline) != 0) r = -1;
  uint32_t i = 0;
  while (size - i > 3) {
    if (wait_flag(i2cx, I2C_SR1_BTF, deadline) != 0) r = -1;
    data[i++] = take(i2cx);
  }
  if (wait_flag(i2cx, I2C_SR1_BTF, deadline) != 0) r = -1;
  i2cx->CR1 = static_cast<uint32_t>(i2cx->CR1) & ~I2C_CR1_ACK;
  data[i++] = take(i2cx);
  stop(i2cx);
  data[i++] = take(i2cx);
  if (wait_flag(i2cx, I2C_SR1_RXNE, deadline) != 0) r = -1; // after the stop: no longer master
  data[i] = take(i2cx);
  return r;
}

int32_t poll_i2c_tx(I2C_TypeDef* i2cx, const uint8_t* data, uint32_t size, uint32_t deadline) {
  int32_t r = 0;
  for (uint32_t i = 0; i < size; ++i) {
    i2cx->DR = data[i];
    if (wait_i2c_ev(i2cx, I2C_EVENT_MASTER_BYTE_TRANSMITTED, deadline) != 0) r = -1;
  }
  stop(i2cx);
  return r;
}

void close_transfer(I2C_TypeDef* i2cx) {
  i2cx->CR2 = static_cast<uint32_t>(i2cx->CR2) & ~(I2C_CR2_DMAEN | I2C_CR2_LAST);
  unlock_i2c_sema(i2cx);
  i2c_in_use = 0;
}

} // namespace

uint8_t lock_i2c_sema(I2C_TypeDef* i2cx, uint16_t wait) {
  const uint8_t s = semaphore_of(i2cx);
  if (s == I2C_NO_SEMAPHORE) return 0;
  return get_wait_semaphore(s, wait, K_WAIT);
}

void unlock_i2c_sema(I2C_TypeDef* i2cx) {
  const uint8_t s = semaphore_of(i2cx);
  if (s != I2C_NO_SEMAPHORE) K_Semaphore_Post(s);
}

int32_t wait_i2c_ready(I2C_TypeDef* i2cx, uint32_t deadline) {
  while (static_cast<uint32_t>(i2cx->SR2) & I2C_SR2_BUSY)
    if (check_timeout(deadline)) return -1;
  return 0;
}

int32_t wait_i2c_ev(I2C_TypeDef* i2cx, uint32_t event, uint32_t deadline) {
  event &= kEventMask;
  while ((last_event(i2cx) & event) != event) {
    if (static_cast<uint32_t>(i2cx->SR1) & I2C_SR1_AF) { // nobody answered: no use waiting
      i2cx->SR1 = ~I2C_SR1_AF;
      return -1;
    }
    if (check_timeout(deadline)) return -1;
  }
  i2c_clear_flag(i2cx, event);
  return 0;
}

int32_t i2c_init(I2C_TypeDef* i2cx, uint32_t clock_i2c) {
  if (!known_bus(i2cx) || clock_i2c == 0 || clock_i2c > I2C_MAX_CLOCK) return -1;
  RCC->APB1ENR = static_cast<uint32_t>(RCC->APB1ENR) | (i2cx == I2C1   ? RCC_APB1ENR_I2C1EN
                                                        : i2cx == I2C2 ? RCC_APB1ENR_I2C2EN
                                                                       : RCC_APB1ENR_I2C3EN);
  RCC_ClocksTypeDef clocks;
  RCC_GetClocksFreq(&clocks);
  const uint32_t pclk1 = clocks.PCLK1_Frequency, f = pclk1 / 1000000u;
  i2cx->CR2 = (static_cast<uint32_t>(i2cx->CR2) & ~I2C_CR2_FREQ_Msk) | (f & I2C_CR2_FREQ_Msk);
  i2cx->CR1 = static_cast<uint32_t>(i2cx->CR1) & ~I2C_CR1_PE;
  uint32_t ccr, trise;
  if (clock_i2c > 100000u) { // fast mode
    ccr = pclk1 / (3u * clock_i2c);
    if (ccr == 0) ccr = 1;
    ccr |= I2C_CCR_FS;
    trise = f * 300u / 1000u + 1u;
  } else {
    ccr = pclk1 / (2u * clock_i2c);
    if (ccr < 4) ccr = 4;
    trise = f + 1u;
  }
  i2cx->TRISE = trise;
  i2cx->CCR = ccr;
  i2cx->CR1 = static_cast<uint32_t>(i2cx->CR1) | I2C_CR1_PE | I2C_CR1_ACK;
  i2cx->OAR1 = 0x4000u;
  return 0;
}

int32_t read_i2c_master(I2C_TypeDef* i2cx, uint8_t* data, uint32_t size, uint32_t addr_page, uint8_t slave_address,
                        uint8_t addr_length) {
  if (!known_bus(i2cx) || !data || size == 0) return -1;
  i2c_in_use = 1;
  if (lock_i2c_sema(i2cx, 1) != 0) {
    i2c_in_use = 0;
    return -1;
  }
  const uint32_t deadline = timeout_time((size + 6u) / 11u + 10u);
  int32_t r = open_transfer(i2cx, slave_address, addr_page, addr_length, deadline);
  i2cx->CR1 = static_cast<uint32_t>(i2cx->CR1) | I2C_CR1_START;
  if (wait_i2c_ev(i2cx, I2C_EVENT_MASTER_MODE_SELECT, deadline) != 0) r = -1;
  i2cx->DR = slave_address | 1u;
  if (poll_i2c_rx(i2cx, data, size, deadline) != 0) r = -1;
  while (static_cast<uint32_t>(i2cx->CR1) & I2C_CR1_STOP)
    if (check_timeout(deadline)) {
      r = -1;
      break;
    }
  i2cx->CR1 = static_cast<uint32_t>(i2cx->CR1) | I2C_CR1_ACK;
  close_transfer(i2cx);
  return r;
}

int32_t write_i2c_master(I2C_TypeDef* i2cx, const uint8_t* data, uint32_t size, uint32_t addr_page,
                         uint8_t slave_address, uint8_t addr_length) {
  if (!known_bus(i2cx) || !data) return -1;
  i2c_in_use = 1;
  if (lock_i2c_sema(i2cx, 1) != 0) {
    i2c_in_use = 0;
    return -1;
  }
  const uint32_t deadline = timeout_time((size + 2u) / 11u + 10u);
  int32_t r = open_transfer(i2cx, slave_address, addr_page, addr_length, deadline);
  if (poll_i2c_tx(i2cx, data, size, deadline) != 0) r = -1;
  close_transfer(i2cx);
  return r;
}

int32_t init_i2c_master(void) { return -1; }
