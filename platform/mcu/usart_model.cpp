// Serial port model (USART1, USART2, USART3, USART6), asynchronous and LIN
// mode. Bit time = BRR / bus clock (16-fold oversampling: the mantissa and
// fraction fields read as one 12.4 divider); a character frame is a start
// bit, 8 or 9 data bits (M) and the stop bits of CR2 STOP. A DR write goes
// to the shift register at once when it is free (TXE stays set, TC clears)
// or waits in the data register (TXE clear); the far end gets the byte at
// its stop bit. SBK sends a break after the byte under way: 13 low bits in
// LIN mode (LINEN), 10 or 11 otherwise, then the delimiter; SBK clears at
// its end. A received byte sets RXNE; one that comes while RXNE is still
// set is lost and sets ORE. A received break sets LBD in LIN mode, else it
// is a 0x00 with FE. Reading DR clears RXNE and the error flags; RXNE, TC
// and LBD are cleared by writing 0 to them in SR. The interrupt line is the
// OR of the enabled sources (TXEIE, TCIE, RXNEIE with RXNE or ORE, PEIE,
// LBDIE, EIE with FE, NF or ORE). The reset lines of RCC_APBxRSTR return a
// port to its reset state.
#include "usart_model.h"

#include <deque>

#include "bus.h"
#include "core_model.h"
#include "rcc_model.h"
#include "sim/sim.h"
#include "stm32f4/usart.h"

namespace mcu {
namespace {

struct InByte {
  uint8_t b;
  uint32_t errors;
};

struct Port {
  uint32_t base = 0;
  unsigned apb = 0;
  uint32_t reset_bit = 0;
  int irq = 0;
  bool echo = false; // behind the LIN transceiver: the port reads its own bus back
  uint32_t sr = USART_SR_TXE | USART_SR_TC, rx = 0, brr = 0, cr1 = 0, cr2 = 0, cr3 = 0, gtpr = 0;
  bool tx_full = false; // a byte waits in the data register
  uint8_t tx = 0;
  bool shifting = false;
  bool shifting_break = false;
  uint8_t shift = 0;
  sim::EventId tx_end = 0;
  std::deque<InByte> in; // the far end's bytes under way
  sim::EventId rx_end = 0;
  SerialLine* line = nullptr;
};

Port g_port[7];

Port* port_of(int usart) {
  if (usart < 1 || usart > 6 || !g_port[usart].base) fatal("USART%d is not modelled", usart);
  return &g_port[usart];
}

bool enabled(const Port& p) { return (p.cr1 & USART_CR1_UE) != 0 && !in_reset(p.apb, p.reset_bit); }

// Time of `half_bits` half bits at the port's rate.
uint64_t half_bits_ns(const Port& p, unsigned half_bits) {
  const Clocks& k = clocks();
  uint32_t pclk = p.apb == 1 ? k.pclk1 : k.pclk2;
  uint64_t brr = p.brr & 0xFFFFu;
  if (p.cr1 & USART_CR1_OVER8) brr = (brr & ~0xFull) | (brr & 7u) << 1; // 8-fold: fraction in 3 bits
  if (!brr) brr = 16;
  return cycles_ns(brr * half_bits, pclk) / 2;
}

unsigned frame_half_bits(const Port& p) {
  static const unsigned kStopHalf[4] = {2, 1, 4, 3};
  return 2 * (1 + ((p.cr1 & USART_CR1_M) ? 9 : 8)) + kStopHalf[(p.cr2 & USART_CR2_STOP_Msk) >> USART_CR2_STOP_Pos];
}

void update_irq(Port& p) {
  uint32_t s = p.sr, c1 = p.cr1;
  bool level = ((c1 & USART_CR1_TXEIE) && (s & USART_SR_TXE)) || ((c1 & USART_CR1_TCIE) && (s & USART_SR_TC)) ||
               ((c1 & USART_CR1_RXNEIE) && (s & (USART_SR_RXNE | USART_SR_ORE))) ||
               ((c1 & USART_CR1_PEIE) && (s & USART_SR_PE)) || ((p.cr2 & USART_CR2_LBDIE) && (s & USART_SR_LBD)) ||
               ((p.cr3 & USART_CR3_EIE) && (s & (USART_SR_FE | USART_SR_NF | USART_SR_ORE)));
  irq_line(p.irq, level && enabled(p));
}

// A character reaches the receiver.
void receive(Port& p, uint8_t b, uint32_t errors) {
  if (!enabled(p) || !(p.cr1 & USART_CR1_RE)) return;
  if (p.sr & USART_SR_RXNE) {
    p.sr |= USART_SR_ORE; // the byte is lost, DR keeps the unread one
  } else {
    p.rx = b;
    p.sr |= USART_SR_RXNE | (errors & (USART_SR_PE | USART_SR_FE | USART_SR_NF));
  }
}

void receive_break(Port& p) {
  if (!enabled(p) || !(p.cr1 & USART_CR1_RE)) return;
  if (p.cr2 & USART_CR2_LINEN)
    p.sr |= USART_SR_LBD;
  else
    receive(p, 0x00, USART_SR_FE);
}

void start_tx(Port& p);

void end_tx(Port& p) {
  p.tx_end = 0;
  p.shifting = false;
  if (p.shifting_break) {
    p.shifting_break = false;
    p.cr1 &= ~USART_CR1_SBK;
    if (p.line) p.line->break_from_port();
    if (p.echo) receive_break(p);
  } else {
    if (p.line) p.line->byte_from_port(p.shift);
    if (p.echo) receive(p, p.shift, 0);
  }
  start_tx(p);
  update_irq(p);
}

// Moves the next character (a pending break first, then a waiting byte) into
// the shift register.
void start_tx(Port& p) {
  if (p.shifting || !enabled(p) || !(p.cr1 & USART_CR1_TE)) return;
  unsigned half_bits;
  if (p.cr1 & USART_CR1_SBK) {
    p.shifting_break = true;
    unsigned low = (p.cr2 & USART_CR2_LINEN) ? 13u : ((p.cr1 & USART_CR1_M) ? 11u : 10u);
    half_bits = 2 * (low + 1);
  } else if (p.tx_full) {
    p.tx_full = false;
    p.shift = p.tx;
    p.sr |= USART_SR_TXE;
    half_bits = frame_half_bits(p);
  } else {
    p.sr |= USART_SR_TC;
    return;
  }
  p.shifting = true;
  p.sr &= ~USART_SR_TC;
  Port* pp = &p;
  p.tx_end = sim::schedule_in(half_bits_ns(p, half_bits), [pp] { end_tx(*pp); });
}

void next_rx(Port& p);

void end_rx(Port& p) {
  p.rx_end = 0;
  if (p.in.empty()) return;
  InByte ib = p.in.front();
  p.in.pop_front();
  receive(p, ib.b, ib.errors);
  update_irq(p);
  next_rx(p);
}

void next_rx(Port& p) {
  if (p.rx_end || p.in.empty()) return;
  Port* pp = &p;
  p.rx_end = sim::schedule_in(half_bits_ns(p, frame_half_bits(p)), [pp] { end_rx(*pp); });
}

void stop(Port& p) {
  if (p.tx_end) sim::cancel(p.tx_end);
  if (p.rx_end) sim::cancel(p.rx_end);
  p.tx_end = p.rx_end = 0;
  p.in.clear();
  p.shifting = p.shifting_break = p.tx_full = false;
}

void reset_port(Port& p) {
  stop(p);
  p.sr = USART_SR_TXE | USART_SR_TC;
  p.rx = p.brr = p.cr1 = p.cr2 = p.cr3 = p.gtpr = 0;
  update_irq(p);
}

uint32_t rd(Port& p, uint32_t off) {
  switch (off) {
  case 0x00:
    return p.sr;
  case 0x04: {
    uint32_t v = p.rx;
    p.sr &= ~(USART_SR_RXNE | USART_SR_PE | USART_SR_FE | USART_SR_NF | USART_SR_ORE | USART_SR_IDLE);
    update_irq(p);
    return v;
  }
  case 0x08:
    return p.brr;
  case 0x0C:
    return p.cr1;
  case 0x10:
    return p.cr2;
  case 0x14:
    return p.cr3;
  case 0x18:
    return p.gtpr;
  default:
    return 0;
  }
}

void wr(Port& p, uint32_t off, uint32_t v) {
  if (in_reset(p.apb, p.reset_bit)) return;
  switch (off) {
  case 0x00: // rc_w0 flags
    p.sr &= v | ~(USART_SR_RXNE | USART_SR_TC | USART_SR_LBD);
    break;
  case 0x04:
    if (!enabled(p) || !(p.cr1 & USART_CR1_TE)) break;
    p.tx = uint8_t(v);
    p.tx_full = true;
    p.sr &= ~(USART_SR_TXE | USART_SR_TC);
    start_tx(p);
    break;
  case 0x08:
    p.brr = v & 0xFFFFu;
    break;
  case 0x0C:
    p.cr1 = v & 0xB7FFu;
    if (!enabled(p)) {
      stop(p);
      p.sr |= USART_SR_TXE | USART_SR_TC;
    } else {
      start_tx(p);
    }
    break;
  case 0x10:
    p.cr2 = v & 0x7F7Fu;
    break;
  case 0x14:
    p.cr3 = v & 0x0FFFu;
    break;
  case 0x18:
    p.gtpr = v & 0xFFFFu;
    break;
  default:
    break;
  }
  update_irq(p);
}

template <int N> void reset_n() { reset_port(g_port[N]); }

void attach_port(int n, uint32_t base, const char* name, unsigned apb, uint32_t reset_bit, int irq, bool echo) {
  Port& p = g_port[n];
  p = Port{};
  p.base = base;
  p.apb = apb;
  p.reset_bit = reset_bit;
  p.irq = irq;
  p.echo = echo;
  attach({name, base, sizeof(USART_TypeDef), [&p](uint32_t off, unsigned) { return rd(p, off); },
          [&p](uint32_t off, unsigned, uint32_t v) { wr(p, off, v); }});
}

void usart_on(const sim::BoardConfig&) {
  on_peripheral_reset(2, RCC_APB2RSTR_USART1RST, reset_n<1>);
  on_peripheral_reset(1, RCC_APB1RSTR_USART2RST, reset_n<2>);
  on_peripheral_reset(1, RCC_APB1RSTR_USART3RST, reset_n<3>);
  on_peripheral_reset(2, RCC_APB2RSTR_USART6RST, reset_n<6>);
  attach_port(1, USART1_BASE, "USART1", 2, RCC_APB2RSTR_USART1RST, USART1_IRQn, false);
  attach_port(2, USART2_BASE, "USART2", 1, RCC_APB1RSTR_USART2RST, USART2_IRQn, false);
  attach_port(3, USART3_BASE, "USART3", 1, RCC_APB1RSTR_USART3RST, USART3_IRQn, false);
  attach_port(6, USART6_BASE, "USART6", 2, RCC_APB2RSTR_USART6RST, USART6_IRQn, true);
}

void usart_off() {
  for (auto& p : g_port) {
    p.line = nullptr;
    p.in.clear();
  }
}

} // namespace

void usart_attach_line(int usart, SerialLine* line) { port_of(usart)->line = line; }

void usart_line_send(int usart, const uint8_t* data, unsigned n, uint32_t errors) {
  Port* p = port_of(usart);
  for (unsigned i = 0; i < n; ++i) p->in.push_back({data[i], errors});
  next_rx(*p);
}

unsigned usart_line_pending(int usart) { return unsigned(port_of(usart)->in.size()); }

uint32_t usart_baud(int usart) {
  Port* p = port_of(usart);
  if (!enabled(*p)) return 0;
  uint64_t bit = half_bits_ns(*p, 2);
  return bit ? uint32_t((1000000000ull + bit / 2) / bit) : 0;
}

uint64_t usart_frame_ns(int usart) {
  Port* p = port_of(usart);
  return half_bits_ns(*p, frame_half_bits(*p));
}

} // namespace mcu

SIM_REGISTER_MODEL(usart, 26, mcu::usart_on, mcu::usart_off);
