// UART driver: channel 2 on USART3 (PC10 send, PC11 receive).
//
// Guard: the rings are shared between the tasks and the port's interrupt;
// every task-side operation locks interrupts (SerialIrqLock) while it
// touches them.
//
// Reception: each byte goes into the frame at the receive ring's in_ptr; a
// frame is complete with 24 bytes, or, when a task asks for a frame and
// none is complete, once the line has been quiet for more than time_wait ms
// since its last byte. A byte that finds every slot holding a complete
// frame is dropped (UART_ERROR_RING_OVERFLOW). Line errors are kept as
// error bits and handed out with the next taken frame: a byte with a parity,
// framing or noise error is dropped; on an overrun the byte in the data
// register is kept and error_char stands in for the lost one.
// Transmission: the transmit-empty interrupt sends the oldest frame byte by
// byte, releases it and starts the next.
#include "uart_driver.h"

#include <string.h>

#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "interrupts.h"
#include "periph/rcc.h"
#include "stm32f4/usart.h"
#include "time_base.h"
#include "usart_port.h"

volatile _uart_send_buffer_ uart_tx_buffer[UART_MAX_CHANNEL];
volatile _uart_receive_buffer_ uart_rx_buffer[UART_MAX_CHANNEL];
uart_init_struct uart_init_v[6];

namespace {

constexpr uint8_t usart_hw_number[6] = {255, 255, 2, 255, 255, 255}; // channel to port index
constexpr uint8_t usart_sw_number[6] = {255, 255, 2, 255, 255, 255}; // port index to channel
constexpr uint8_t kUartPort = 2;                                     // USART3
constexpr uint32_t kPortC = 2;
constexpr uint8_t kIrqPriority = 4, kIrqSubPriority = 1;
constexpr uint8_t kConsoleChannel = 2;
constexpr uint32_t kRates[] = {
    110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, UART_SPEED_BAUDRATE};
constexpr uint32_t kDefaultRate = 115200;
constexpr uint32_t kLeastQuietMs = 25;

uint8_t g_set_up[6]; // 1 once the port index is set up as a UART

uint8_t next(uint8_t p) { return uint8_t((p + 1u) % UART_MAX_BUFFER); }

// The port's registers, null for a port index without one on this board.
USART_TypeDef* port_regs(uint8_t port) { return port == kUartPort ? USART3 : nullptr; }

void copy_in(volatile uart_frame* dst, const UARTMsg* src) {
  uart_frame f{};
  memcpy(&f.msg, src, sizeof f.msg);
  if (f.msg.bytes_in > UART_FRAME_BYTES) f.msg.bytes_in = UART_FRAME_BYTES;
  for (unsigned i = 0; i < 7; ++i) dst->u32[i] = f.u32[i];
}
void copy_out(UARTMsg* dst, const volatile uart_frame* src) {
  uart_frame f;
  for (unsigned i = 0; i < 7; ++i) f.u32[i] = src->u32[i];
  memcpy(dst, &f.msg, sizeof f.msg);
}

// The frame at in_ptr is complete: the next one starts. Interrupts locked.
void close_rx_frame(uint8_t no) {
  volatile _uart_receive_buffer_& r = uart_rx_buffer[no];
  r.in_ptr = next(r.in_ptr);
  r.free_buf = uint8_t(r.free_buf - 1u);
  if (r.free_buf > 0u) r.buf[r.in_ptr].msg.bytes_in = 0;
  callback_uart_rec(no);
}

void store_rx_byte(uint8_t no, uint8_t b) {
  volatile _uart_receive_buffer_& r = uart_rx_buffer[no];
  if (r.free_buf == 0u) {
    r.flag = uint8_t(r.flag | UART_ERROR_RING_OVERFLOW);
    return;
  }
  volatile UARTMsg& m = r.buf[r.in_ptr].msg;
  m.data[m.bytes_in] = b;
  m.bytes_in = uint8_t(m.bytes_in + 1u);
  r.start_time = time_ms();
  if (m.bytes_in >= UART_FRAME_BYTES) close_rx_frame(no);
}

void uart_put_next_rx_frame(uint8_t no, uint8_t b) { store_rx_byte(no, b); }

void uart_rx_error(uint8_t no, uint32_t sr) {
  volatile _uart_receive_buffer_& r = uart_rx_buffer[no];
  uint8_t f = r.flag;
  if (sr & USART_SR_ORE) f |= UART_ERROR_OVERRUN;
  if (sr & (USART_SR_FE | USART_SR_NF)) f |= UART_ERROR_FRAMING;
  if (sr & USART_SR_PE) f |= UART_ERROR_PARITY;
  r.flag = f;
}

void uart_start_tx_frame(uint8_t no) {
  volatile _uart_send_buffer_& t = uart_tx_buffer[no];
  USART_TypeDef* u = port_regs(usart_hw_number[no]);
  if ((t.flag & 1u) || !u) return;
  t.flag = uint8_t(t.flag | 1u);
  t.bytes_out = 0;
  u->CR1 |= USART_CR1_TXEIE;
}

void uart_get_next_tx_frame(uint8_t no) {
  volatile _uart_send_buffer_& t = uart_tx_buffer[no];
  USART_TypeDef* u = port_regs(usart_hw_number[no]);
  if (!u) return;
  if (t.free_buf < UART_MAX_BUFFER) {
    volatile UARTMsg& m = t.buf[t.out_ptr].msg;
    if (t.bytes_out < UART_FRAME_BYTES && t.bytes_out < m.bytes_in) {
      u->DR = m.data[t.bytes_out];
      t.bytes_out = uint8_t(t.bytes_out + 1u);
      return;
    }
    t.out_ptr = next(t.out_ptr);
    t.free_buf = uint8_t(t.free_buf + 1u);
  }
  u->CR1 &= ~USART_CR1_TXEIE;
  t.flag = uint8_t(t.flag & ~1u);
  callback_uart_send(no);
  if (t.free_buf < UART_MAX_BUFFER) uart_start_tx_frame(no);
}

// Takes the oldest complete frame, closing a quiet partial one first.
int32_t take_frame(uint8_t no, UARTMsg* msg, uint16_t* flags) {
  SerialIrqLock lock;
  volatile _uart_receive_buffer_& r = uart_rx_buffer[no];
  if (r.free_buf >= UART_MAX_BUFFER && r.buf[r.in_ptr].msg.bytes_in > 0u && time_ms() - r.start_time > r.time_wait)
    close_rx_frame(no);
  if (r.free_buf >= UART_MAX_BUFFER) return RETURN_UART_NO_DATA;
  copy_out(msg, &r.buf[r.out_ptr]);
  r.buf[r.out_ptr].msg.bytes_in = 0;
  const bool was_full = r.free_buf == 0u;
  r.out_ptr = next(r.out_ptr);
  r.free_buf = uint8_t(r.free_buf + 1u);
  if (was_full) r.buf[r.in_ptr].msg.bytes_in = 0;
  if (flags) *flags = r.flag;
  r.flag = 0;
  return RETURN_UART_OK;
}

bool channel_has_port(uint8_t no) { return no < UART_MAX_CHANNEL && port_regs(usart_hw_number[no]) != nullptr; }

} // namespace

void uart_buffer_init(uint8_t no, uint32_t time_wait, uint8_t error_char, uint8_t eof_char, uint8_t evt_char) {
  if (no >= UART_MAX_CHANNEL) return;
  SerialIrqLock lock;
  volatile _uart_send_buffer_& t = uart_tx_buffer[no];
  volatile _uart_receive_buffer_& r = uart_rx_buffer[no];
  t.free_buf = UART_MAX_BUFFER;
  t.in_ptr = 0;
  t.out_ptr = 0;
  t.bytes_out = 0;
  t.flag = 0;
  r.free_buf = UART_MAX_BUFFER;
  r.in_ptr = 0;
  r.out_ptr = 0;
  r.flag = 0;
  for (unsigned i = 0; i < UART_MAX_BUFFER; ++i) r.buf[i].msg.bytes_in = 0;
  r.start_time = time_ms();
  r.time_wait = time_wait;
  r.error_char = error_char;
  r.eof_char = eof_char;
  r.evt_char = evt_char;
}

int32_t init_uart(const uart_init_struct* init) {
  if (!init) return RETURN_UART_PARAMETER_INVALID;
  const uint8_t no = uint8_t(init->channel & ~GET_UART_INIT);
  if (no > 5u) return RETURN_UART_OK;
  const uint8_t port = usart_hw_number[no];
  USART_TypeDef* u = port < 6u ? port_regs(port) : nullptr;
  if (!u || no >= UART_MAX_CHANNEL) return RETURN_UART_NOT_INIT;
  if (init->channel & GET_UART_INIT) return RETURN_UART_OK;
  uint32_t rate = kDefaultRate;
  for (uint32_t r : kRates)
    if (r == init->baud) rate = r;
  init_interrupt(USART3_IRQn, kIrqPriority, kIrqSubPriority, 0);
  RCC->APB1RSTR |= RCC_APB1RSTR_USART3RST;
  RCC->APB1RSTR &= ~RCC_APB1RSTR_USART3RST;
  RCC->APB1ENR |= RCC_APB1ENR_USART3EN;
  RCC->AHB1ENR |= RCC_AHB1ENR_GPIOEN(kPortC);
  usart_pin_af(kPortC, 10, 7);
  usart_pin_af(kPortC, 11, 7);
  const uint32_t quiet = 50000u / rate;
  uart_buffer_init(no, quiet < kLeastQuietMs ? kLeastQuietMs : quiet, init->error_char, init->eof_char, init->evt_char);
  uint32_t cr1 = 0;
  if (init->word_length == 9u) cr1 |= USART_CR1_M;
  if (init->parity_bit == 1u) cr1 |= USART_CR1_PCE | USART_CR1_PS;
  if (init->parity_bit == 2u) cr1 |= USART_CR1_PCE;
  if (init->mode & 1u) cr1 |= USART_CR1_RE;
  if (init->mode & 2u) cr1 |= USART_CR1_TE;
  const uint32_t stop = init->stop_bits == 1u ? 3u : init->stop_bits == 2u ? 2u : 0u;
  u->CR2 = stop << USART_CR2_STOP_Pos;
  u->CR1 = cr1;
  u->CR3 = 0; // no flow control
  RCC_ClocksTypeDef clk;
  RCC_GetClocksFreq(&clk);
  u->BRR = usart_divider(clk.PCLK1_Frequency, rate);
  init_interrupt(USART3_IRQn, kIrqPriority, kIrqSubPriority, 1);
  u->CR1 |= USART_CR1_RXNEIE | USART_CR1_UE;
  uart_init_v[no] = *init;
  uart_init_v[no].baud = rate;
  g_set_up[port] = 1;
  return RETURN_UART_OK;
}

int32_t init_uart_rate(uint8_t no, uint32_t baudrate, uint32_t settings) {
  uart_init_struct s{};
  s.channel = no;
  s.baud = baudrate;
  s.word_length = uint8_t(settings);
  s.stop_bits = uint8_t(settings >> 8);
  s.parity_bit = uint8_t(settings >> 16);
  s.mode = uint8_t(settings >> 24);
  return init_uart(&s);
}

uint8_t uart_port_in_use(uint8_t port) { return port < 6u ? g_set_up[port] : 0u; }

int32_t uart_put_next_tx_frame(uint8_t no, const UARTMsg* msg) {
  // A port not set up would never drain the ring.
  if (!msg || !channel_has_port(no) || !g_set_up[usart_hw_number[no]]) return RETURN_UART_NO_BUFFER;
  SerialIrqLock lock;
  volatile _uart_send_buffer_& t = uart_tx_buffer[no];
  if (t.free_buf == 0u) return RETURN_UART_NO_BUFFER;
  copy_in(&t.buf[t.in_ptr], msg);
  t.in_ptr = next(t.in_ptr);
  t.free_buf = uint8_t(t.free_buf - 1u);
  uart_start_tx_frame(no);
  return RETURN_UART_OK;
}

int32_t uart_get_next_rx_frame(uint8_t no, UARTMsg* msg, uint16_t* flags) {
  if (!msg || no >= UART_MAX_CHANNEL) return RETURN_UART_NO_DATA;
  return take_frame(no, msg, flags);
}

int32_t uart_get_next_rx_str(uint8_t no, uint8_t* str, uint16_t* flags) {
  if (!str || no >= UART_MAX_CHANNEL) return RETURN_UART_NO_DATA;
  UARTMsg m;
  const int32_t r = take_frame(no, &m, flags);
  if (r != RETURN_UART_OK) return r;
  str[0] = m.bytes_in;
  memcpy(str + 1, m.data, m.bytes_in);
  return RETURN_UART_OK;
}

uint8_t get_c(void) {
  UARTMsg m;
  while (uart_get_next_rx_frame(kConsoleChannel, &m, nullptr) != RETURN_UART_OK || m.bytes_in == 0u) K_Task_Wait(10);
  return m.data[0];
}

uint8_t put_c(uint8_t c) {
  UARTMsg m{};
  m.bytes_in = 1;
  m.data[0] = c;
  while (uart_put_next_tx_frame(kConsoleChannel, &m) == RETURN_UART_NO_BUFFER) K_Task_Wait(5);
  return 1;
}

int32_t status_uart(uint8_t no, uint32_t* status) {
  if (!status || !channel_has_port(no)) return RETURN_UART_PARAMETER_INVALID;
  *status = port_regs(usart_hw_number[no])->SR;
  return RETURN_UART_OK;
}

void USART_IRQHandler(uint8_t port) {
  USART_TypeDef* u = port < 6u ? port_regs(port) : nullptr;
  const uint8_t no = port < 6u ? usart_sw_number[port] : 255u;
  if (!u || no >= UART_MAX_CHANNEL) return;
  const uint32_t sr = u->SR;
  if (sr & (USART_SR_PE | USART_SR_FE | USART_SR_NF | USART_SR_ORE)) {
    const uint8_t b = uint8_t(u->DR); // clears the flags
    uart_rx_error(no, sr);
    if (!(sr & (USART_SR_PE | USART_SR_FE | USART_SR_NF))) uart_put_next_rx_frame(no, b);
    if (sr & USART_SR_ORE) uart_put_next_rx_frame(no, uart_rx_buffer[no].error_char);
  } else if (sr & USART_SR_RXNE) {
    uart_put_next_rx_frame(no, uint8_t(u->DR));
  }
  if ((sr & USART_SR_TXE) && (u->CR1 & USART_CR1_TXEIE)) uart_get_next_tx_frame(no);
}

void USART3_IRQ_callback(uint32_t) { USART_IRQHandler(kUartPort); }

// USART1 and USART2 are not used: an interrupt from them is a fault.
static void unused_port_interrupt(uint32_t irq_number) {
  error_handler(uint8_t(irq_number), 0);
  if (CoreDebug->DHCSR & CoreDebug_DHCSR_C_DEBUGEN) __BKPT(0);
  deactivate_all_functions();
}
void USART1_IRQ_callback(uint32_t irq_number) { unused_port_interrupt(irq_number); }
void USART2_IRQ_callback(uint32_t irq_number) { unused_port_interrupt(irq_number); }
