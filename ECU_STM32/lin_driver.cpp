// LIN driver, channel 0 on USART6 (pins PC6, PC7) as LIN master.
//
// Guard: the rings and the work record are shared between the tasks and the
// port's interrupt; every task-side operation locks interrupts
// (SerialIrqLock) for its access, the interrupt body runs with interrupts
// locked too.
//
// A frame: start_lin_transmission copies the oldest queued frame into the
// work record and sends a break. The interrupt sends the sync on the
// break's echo, the protected identifier on the sync's echo, then each byte
// to send when the echo of the one before has come back; it collects the
// echoes and the slave's answer until lin_rx_len bytes are in, stores them
// as a received frame, releases the sent frame and starts the next one.
// While the slave answers the master sends nothing. A frame not complete
// after its response time (start_wait_time_lin: at least LIN_TIMEOUT_TIME
// ms, and 1.4 times the frame's nominal time at the bit rate, as the LIN
// standard allows a frame) is given up by the channel's next operation
// (lin_check_timeout): counted in lin_timeout_count, reported as board
// error BOARD_ERROR_LIN_TIMEOUT with the count, and the next frame starts.
#include "lin_driver.h"

#include <string.h>

#include "board_callbacks.h"
#include "interrupts.h"
#include "parameter_block.h"
#include "periph/rcc.h"
#include "stm32f4/usart.h"
#include "time_base.h"
#include "uart_driver.h"
#include "usart_port.h"

volatile _tx_linbuffer_t_ tx_linbuffer[LIN_MAX_CHANNEL];
volatile _rx_linbuffer_t_ rx_linbuffer[LIN_MAX_CHANNEL];
volatile _work_lin_ work_with_lin[LIN_MAX_CHANNEL];
volatile uint32_t lin_timeout_count;

namespace {

constexpr uint8_t lin_hw_number[6] = {5, 255, 255, 255, 255, 255};
constexpr uint8_t lin_sw_number[6] = {255, 0, 0, 0, 0, 0};
constexpr uint8_t kLinPort = 5; // USART6
constexpr uint32_t kPortC = 2;
constexpr uint8_t kIrqPriority = 4, kIrqSubPriority = 1;
constexpr uint32_t kRates[] = {9600, 19200, 38400, 57600, 115200};
constexpr uint32_t kDefaultRate = 9600;

uint8_t g_port_ready; // 1 once USART6 is set up
uint32_t g_rate = kDefaultRate;

uint8_t next(uint8_t p) { return uint8_t((p + 1u) % LIN_MAX_BUFFER); }

void copy_in(volatile lin_frame* dst, const linmsg* src) {
  lin_frame f;
  memcpy(&f.msg, src, sizeof f.msg);
  for (unsigned i = 0; i < 4; ++i) dst->u32[i] = f.u32[i];
}
void copy_out(linmsg* dst, const volatile lin_frame* src) {
  lin_frame f;
  for (unsigned i = 0; i < 4; ++i) f.u32[i] = src->u32[i];
  memcpy(dst, &f.msg, sizeof f.msg);
}
void copy_work(volatile linmsg* dst, const volatile lin_frame* src) {
  linmsg m;
  copy_out(&m, src);
  *const_cast<linmsg*>(dst) = m;
}

bool rings_sane(uint8_t no) {
  return tx_linbuffer[no].in_ptr < LIN_MAX_BUFFER && tx_linbuffer[no].out_ptr < LIN_MAX_BUFFER &&
         rx_linbuffer[no].in_ptr < LIN_MAX_BUFFER && rx_linbuffer[no].out_ptr < LIN_MAX_BUFFER;
}

int32_t ring_put(volatile _tx_linbuffer_t_& r, const linmsg* msg) {
  if (r.free_buf == 0) {
    r.overrun = 1;
    return RETURN_LIN_NO_BUFFER;
  }
  copy_in(&r.buf[r.in_ptr], msg);
  r.in_ptr = next(r.in_ptr);
  r.free_buf = uint8_t(r.free_buf - 1u);
  return RETURN_LIN_OK;
}

int32_t ring_get(volatile _tx_linbuffer_t_& r, linmsg* msg) {
  if (r.free_buf >= LIN_MAX_BUFFER) return RETURN_LIN_NO_DATA;
  copy_out(msg, &r.buf[r.out_ptr]);
  r.out_ptr = next(r.out_ptr);
  r.free_buf = uint8_t(r.free_buf + 1u);
  return RETURN_LIN_OK;
}

// Protected identifier: bit 6 = ID0^ID1^ID2^ID4, bit 7 = !(ID1^ID3^ID4^ID5).
uint8_t protected_id(uint8_t id) {
  id &= 0x3Fu;
  auto b = [id](unsigned n) { return (id >> n) & 1u; };
  const uint32_t p0 = b(0) ^ b(1) ^ b(2) ^ b(4);
  const uint32_t p1 = (b(1) ^ b(3) ^ b(4) ^ b(5)) ^ 1u;
  return uint8_t(id | p0 << 6 | p1 << 7);
}

void send_byte(uint8_t b) { USART6->DR = b; }

// Releases the frame under way from the transmit ring and starts the next.
// Interrupts locked.
void end_frame(uint8_t no) {
  volatile _work_lin_& w = work_with_lin[no];
  volatile _tx_linbuffer_t_& t = tx_linbuffer[no];
  w.state = 0;
  w.flag = uint8_t(w.flag & ~1u);
  if (t.free_buf < LIN_MAX_BUFFER) {
    t.out_ptr = next(t.out_ptr);
    t.free_buf = uint8_t(t.free_buf + 1u);
  }
  start_lin_transmission(no);
}

void complete_frame(uint8_t no) {
  volatile _work_lin_& w = work_with_lin[no];
  linmsg m = *const_cast<const linmsg*>(&w.data);
  (void)ring_put(rx_linbuffer[no], &m); // a full ring drops the frame (overrun noted)
  end_frame(no);
  callback_lin_rec(no);
}

// One collected byte (the echo of a sent byte or the slave's answer).
void store_byte(uint8_t no, uint8_t b) {
  volatile _work_lin_& w = work_with_lin[no];
  if (w.rxdata_offset >= 8u) { // more than the frame holds: give it up
    w.state = 0;
    return;
  }
  w.data.lin_data[w.rxdata_offset] = b;
  w.rxdata_offset = uint8_t(w.rxdata_offset + 1u);
  w.bytes_in = uint8_t(w.bytes_in + 1u);
  if (w.bytes_in >= w.bytes_wanted) {
    complete_frame(no);
    return;
  }
  w.state = 3;
  if (w.bytes_out > 0u && w.wrdata_offset < 8u) {
    send_byte(w.data.lin_data[w.wrdata_offset]);
    w.wrdata_offset = uint8_t(w.wrdata_offset + 1u);
    w.bytes_out = uint8_t(w.bytes_out - 1u);
  }
}

// Ends a frame whose response time is over. Returns the new count of time-
// outs when it did, else 0.
uint32_t give_up_overdue(uint8_t no) {
  SerialIrqLock lock;
  volatile _work_lin_& w = work_with_lin[no];
  if (!(w.flag & 1u) || int32_t(time_ms() - w.deadline) < 0) return 0;
  uint32_t n = lin_timeout_count + 1u;
  if (n == 0u) n = 1u; // 0 would report the good state
  lin_timeout_count = n;
  end_frame(no);
  return n;
}

void lin_check_timeout(uint8_t no) {
  if (const uint32_t n = give_up_overdue(no)) write_error_array(BOARD_ERROR_LIN_TIMEOUT, n);
}

void init_work_array_lin(uint8_t no) {
  if (no != 0u) return;
  volatile _work_lin_& w = work_with_lin[0];
  w.flag = 0;
  w.state = 0;
  w.wrdata_offset = 0;
  w.bytes_out = 0;
  w.rxdata_offset = 0;
  w.bytes_in = 0;
  w.bytes_wanted = 0;
  w.reserve = 0;
  w.in_buffer = 0;
  w.out_buffer = 0;
  w.deadline = 0;
}

} // namespace

int32_t lin_buffer_init(uint8_t no) {
  if (no != 0u) return RETURN_LIN_PARAMETER_INVALID;
  SerialIrqLock lock;
  volatile _tx_linbuffer_t_* rings[2] = {&tx_linbuffer[0], &rx_linbuffer[0]};
  for (volatile _tx_linbuffer_t_* r : rings) {
    r->free_buf = LIN_MAX_BUFFER;
    r->overrun = 0;
    r->in_ptr = 0;
    r->out_ptr = 0;
  }
  init_work_array_lin(no);
  return RETURN_LIN_OK;
}

int32_t lin_hw_init(uint8_t port, uint32_t baudrate) {
  if (port > 5u || uart_port_in_use(port)) return RETURN_LIN_NOT_INIT_WHILE_UART;
  if (port != kLinPort) return RETURN_LIN_NOT_INIT;
  uint32_t rate = kDefaultRate;
  for (uint32_t r : kRates)
    if (r == baudrate) rate = r;
  init_interrupt(USART6_IRQn, kIrqPriority, kIrqSubPriority, 0);
  RCC->APB2RSTR |= RCC_APB2RSTR_USART6RST;
  RCC->APB2RSTR &= ~RCC_APB2RSTR_USART6RST;
  RCC->APB2ENR |= RCC_APB2ENR_USART6EN;
  RCC->AHB1ENR |= RCC_AHB1ENR_GPIOEN(kPortC);
  usart_pin_af(kPortC, 6, 8);
  usart_pin_af(kPortC, 7, 8);
  USART_TypeDef* u = USART6;
  u->CR2 = USART_CR2_LINEN | USART_CR2_LBDL; // LIN mode, 11-bit break detection, 1 stop bit, no clock
  u->CR1 = USART_CR1_TE | USART_CR1_RE;      // 8 data bits, no parity
  u->CR3 = 0;                                // no smart card, half duplex, IrDA or flow control
  RCC_ClocksTypeDef clk;
  RCC_GetClocksFreq(&clk);
  u->BRR = usart_divider(clk.PCLK2_Frequency, rate);
  g_rate = rate;
  init_interrupt(USART6_IRQn, kIrqPriority, kIrqSubPriority, 1);
  u->CR1 |= USART_CR1_RXNEIE | USART_CR1_UE;
  g_port_ready = 1;
  return RETURN_LIN_OK;
}

int32_t init_lin(uint8_t no, uint32_t baudrate) {
  if (no >= LIN_MAX_CHANNEL) return RETURN_LIN_NOT_INIT;
  const int32_t ring = lin_buffer_init(no);
  const int32_t port = lin_hw_init(lin_hw_number[no], baudrate);
  return int32_t(uint32_t(uint8_t(ring)) | uint32_t(uint8_t(port)) << 8);
}

void start_wait_time_lin(uint32_t time) {
  // The frame's nominal time: 34 bits of header and 10 bits a byte after the
  // identifier; the LIN standard allows 1.4 times that, plus a tick.
  volatile _work_lin_& w = work_with_lin[0];
  const uint32_t bits = 34u + 10u * (w.bytes_wanted > 0u ? w.bytes_wanted - 1u : 0u);
  const uint32_t frame_ms = (bits * 1400u + g_rate - 1u) / g_rate + 1u;
  w.deadline = time_ms() + (frame_ms > time ? frame_ms : time);
}

void start_lin_transmission(uint8_t no) {
  if (no != 0u) return;
  SerialIrqLock lock;
  volatile _work_lin_& w = work_with_lin[no];
  volatile _tx_linbuffer_t_& t = tx_linbuffer[no];
  if ((w.flag & 1u) || t.free_buf >= LIN_MAX_BUFFER || !g_port_ready) return;
  w.flag = uint8_t(w.flag | 1u);
  w.state = 0;
  w.wrdata_offset = 0;
  w.rxdata_offset = 0;
  w.bytes_in = 0;
  w.in_buffer = rx_linbuffer[no].in_ptr;
  w.out_buffer = t.out_ptr;
  copy_work(&w.data, &t.buf[t.out_ptr]);
  w.bytes_wanted = w.data.lin_rx_len;
  w.bytes_out = w.data.lin_tx_len;
  start_wait_time_lin(LIN_TIMEOUT_TIME);
  USART6->CR2 |= USART_CR2_LBDIE;
  USART6->CR1 |= USART_CR1_SBK;
}

int32_t send_lin(uint8_t no, const linmsg* msg) {
  if (no >= LIN_MAX_CHANNEL || !msg) return RETURN_LIN_NO_BUFFER;
  if (msg->lin_tx_len == 0u || msg->lin_tx_len > 8u || msg->lin_rx_len > 8u || msg->lin_rx_len < msg->lin_tx_len)
    return RETURN_LIN_PARAMETER_INVALID;
  lin_check_timeout(no);
  int32_t r;
  {
    SerialIrqLock lock;
    r = ring_put(tx_linbuffer[no], msg);
  }
  if (r == RETURN_LIN_OK) start_lin_transmission(no);
  return r;
}

int32_t receive_lin(uint8_t no, linmsg* msg) {
  if (no >= LIN_MAX_CHANNEL || !msg) return RETURN_LIN_NO_DATA;
  lin_check_timeout(no);
  SerialIrqLock lock;
  return ring_get(rx_linbuffer[no], msg);
}

int32_t receive_msg_lin_available(uint8_t no) {
  if (no >= LIN_MAX_CHANNEL) return RETURN_LIN_PARAMETER_INVALID;
  lin_check_timeout(no);
  return int32_t(LIN_MAX_BUFFER - rx_linbuffer[no].free_buf);
}

int32_t send_lin_free_buffer(uint8_t no) {
  if (no >= LIN_MAX_CHANNEL) return 0;
  lin_check_timeout(no);
  return tx_linbuffer[no].free_buf;
}

int32_t status_lin(uint8_t no, uint32_t* status) {
  if (no >= LIN_MAX_CHANNEL) return RETURN_LIN_OK;
  if (!status) return RETURN_LIN_PARAMETER_INVALID;
  lin_check_timeout(no);
  *status = USART6->SR;
  return RETURN_LIN_OK;
}

uint8_t get_lin_on_proc(void) { return project_data_lib_u.lin_avail > 1u ? 1u : project_data_lib_u.lin_avail; }

// The slave link carries no LIN channel of the slave here: the processor's own.
uint8_t get_lin_on_module(void) { return get_lin_on_proc(); }

int32_t put_next_rx_lin_frame(uint8_t no, const linmsg* msg) {
  if (no >= LIN_MAX_CHANNEL || !msg) return RETURN_LIN_NO_BUFFER;
  SerialIrqLock lock;
  return ring_put(rx_linbuffer[no], msg);
}
int32_t get_next_rx_lin_frame(uint8_t no, linmsg* msg) {
  if (no >= LIN_MAX_CHANNEL || !msg) return RETURN_LIN_NO_DATA;
  SerialIrqLock lock;
  return ring_get(rx_linbuffer[no], msg);
}
int32_t put_next_tx_lin_frame(uint8_t no, const linmsg* msg) {
  if (no >= LIN_MAX_CHANNEL || !msg) return RETURN_LIN_NO_BUFFER;
  SerialIrqLock lock;
  return ring_put(tx_linbuffer[no], msg);
}
int32_t get_next_tx_lin_frame(uint8_t no, linmsg* msg) {
  if (no >= LIN_MAX_CHANNEL || !msg) return RETURN_LIN_NO_DATA;
  SerialIrqLock lock;
  return ring_get(tx_linbuffer[no], msg);
}

int32_t put_next_lin_rx_frame_spi(uint8_t no, const linmsg* msg) {
  const int32_t r = put_next_rx_lin_frame(no, msg);
  if (r == RETURN_LIN_OK) callback_lin_rec(no);
  return r;
}
int32_t get_next_lin_rx_frame_spi(uint8_t no, linmsg* msg) { return get_next_tx_lin_frame(no, msg); }

uint8_t get_tx_linbuffer_no(uint8_t no) { return no < LIN_MAX_CHANNEL ? tx_linbuffer[no].out_ptr : 0u; }
uint8_t get_rx_linbuffer_no(uint8_t no) { return no < LIN_MAX_CHANNEL ? rx_linbuffer[no].in_ptr : 0u; }
uint8_t rx_free_lin_buffer(uint8_t no) { return no < LIN_MAX_CHANNEL ? rx_linbuffer[no].free_buf : 0u; }
uint8_t tx_free_lin_buffer(uint8_t no) { return no < LIN_MAX_CHANNEL ? tx_linbuffer[no].free_buf : 0u; }
uint8_t lin_buffer_status(uint8_t no) {
  if (no >= LIN_MAX_CHANNEL) return 0u;
  return uint8_t(tx_linbuffer[no].overrun | rx_linbuffer[no].overrun << 1);
}

void lin_irqhandler(uint8_t port) {
  if (port >= 6u) return;
  const uint8_t no = lin_sw_number[port];
  if (no != 0u || !rings_sane(no)) return;
  SerialIrqLock lock;
  USART_TypeDef* u = USART6;
  volatile _work_lin_& w = work_with_lin[no];
  u->CR1 &= ~USART_CR1_TXEIE;
  const uint32_t sr = u->SR;
  if (sr & USART_SR_LBD) {
    u->SR = ~USART_SR_LBD;
    if ((w.flag & 1u) && ((u->CR1 & USART_CR1_SBK) || w.state == 0u)) {
      w.state = 1;
      send_byte(LIN_SYNC);
    }
  }
  if (!(sr & (USART_SR_RXNE | USART_SR_ORE))) return;
  const uint8_t b = uint8_t(u->DR);
  if (w.wrdata_offset > 8u) return;
  switch (w.state) {
  case 1: // the sync's echo: the identifier follows
    w.state = 2;
    send_byte(protected_id(w.data.lin_data[w.wrdata_offset]));
    w.wrdata_offset = uint8_t(w.wrdata_offset + 1u);
    w.bytes_out = uint8_t(w.bytes_out - 1u);
    break;
  case 2:
  case 3:
    store_byte(no, b);
    break;
  default:
    w.state = 0;
    break;
  }
}

void USART6_IRQ_callback(uint32_t) { lin_irqhandler(kLinPort); }
