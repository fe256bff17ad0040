// Serial port model (USART1, USART2, USART3, USART6): the line's far end is
// a SerialLine that a test, a peer or a board model attaches. Bytes leave
// the port at its bit rate and reach the far end at their stop bit; the far
// end sends bytes back, clocked in at the port's rate one after the other.
// USART6 sits behind the board's LIN transceiver, which reads the bus back:
// every byte and break the port sends also reaches its own receiver.
#pragma once

#include <cstdint>
#include <vector>

namespace mcu {

struct SerialLine {
  virtual ~SerialLine() = default;
  // A byte the port sent (its stop bit is over).
  virtual void byte_from_port(uint8_t b) = 0;
  // A break the port sent (the break's delimiter is over).
  virtual void break_from_port() {}
};

// A far end that records what it gets (tests).
struct SerialEnd : SerialLine {
  std::vector<uint8_t> received;
  unsigned breaks = 0;
  void byte_from_port(uint8_t b) override { received.push_back(b); }
  void break_from_port() override { ++breaks; }
};

// Attaches the far end of port `usart` (1, 2, 3, 6); null detaches it.
// Detached at power-off.
void usart_attach_line(int usart, SerialLine* line);

// The far end sends bytes: each is clocked in at the port's rate after the
// bytes still under way. `errors` (USART_SR_PE, _FE, _NF) marks each of
// these bytes as received with that line error.
void usart_line_send(int usart, const uint8_t* data, unsigned n, uint32_t errors = 0);
// Bytes of the far end not yet received by the port.
unsigned usart_line_pending(int usart);

// Bit rate of the port as its baud-rate register and bus clock set it
// (0 when the port is off), and the time of one character frame in ns.
uint32_t usart_baud(int usart);
uint64_t usart_frame_ns(int usart);

} // namespace mcu
