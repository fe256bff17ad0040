// The board's bus routines (0xA0): test, set-up, status and termination of
// the CAN channels, and test, set-up, status and transfers of the LIN and
// serial ports. Byte 2: function (high nibble: 0 test, 10 set up, 11
// status, 12 termination, 13 transfer) and bus (low nibble: 0 CAN, 1 LIN,
// 2 serial); byte 3 the channel.
//
// The LIN test sends identifier 0x3D with seven data bytes and passes when
// the bus gives them back (the transceiver reads the bus); the serial test
// sends the characters of "Test" one by one and passes when each comes back
// (a loop-back plug or a peer that echoes). Both wait a bounded time.
//
// The CAN test sends its test frame and waits up to 1 s for the partner's
// echo. The bridge task takes every frame from the channels and shows each
// to kwp_bs_observe_can; the watch it fills is shared between the bridge
// and the KWP task under the kernel's task lock.
#include <string.h>

#include "cmx_kernel.h"
#include "kwp_bs_callback.h"
#include "board_devices.h"
#include "kwp_bs_routines.h"
#include "kwp_server.h"
#include "lin_driver.h"
#include "uart_driver.h"

namespace {

constexpr uint32_t kTestId[2] = {0x1CDCF838u, 0x1CA0F838u};
constexpr uint32_t kEchoId[2] = {0x1CDC38F8u, 0x1CA038F8u};
constexpr uint8_t kTestData[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr uint32_t kTestSteps = 10;
constexpr uint32_t kTestStepMs = 100;
constexpr uint32_t kBitRates[MAX_NR_BAUDRATE] = {50000, 100000, 125000, 250000, 500000, 1000000};

// Watch for the test's echo (task lock).
struct Watch {
  uint8_t armed; // 1 while a test waits on `channel`
  uint8_t channel;
  uint8_t passed; // 1 once the echo came with the test data
};
Watch g_watch;

enum Bus : uint8_t { kCan = 0, kLin = 1, kSerial = 2 };

constexpr uint8_t kLinTestFrame[8] = {0x3D, 0x01, 0x06, 0x5A, 0x93, 0x42, 0x2E, 0x30};
constexpr uint8_t kLinTestEcho[8] = {0x7D, 0x01, 0x06, 0x5A, 0x93, 0x42, 0x2E, 0x30}; // protected identifier
constexpr uint32_t kLinTestMs = 1200;
constexpr uint32_t kSerialTestMs = 500;
constexpr uint32_t kPollMs = 5;
constexpr uint32_t kLinTransferPolls = 80;
constexpr uint16_t kSerialReceiveMs = 1000; // the longest wait for characters to take or send

// Waits up to `ms` for a received serial frame; its first byte, -1 when none came.
int32_t serial_byte_within(uint8_t ch, uint32_t ms) {
  UARTMsg m;
  for (uint32_t waited = 0;; waited += kPollMs) {
    if (uart_get_next_rx_frame(ch, &m, nullptr) == RETURN_UART_OK && m.bytes_in > 0u) return m.data[0];
    if (waited >= ms) return -1;
    bs_sleep(kPollMs);
  }
}

// Waits up to `polls` steps of kPollMs for a received LIN frame.
bool lin_frame_within(uint8_t ch, linmsg* m, uint32_t polls) {
  for (uint32_t i = 0;; ++i) {
    if (receive_lin(ch, m) == RETURN_LIN_OK) return true;
    if (i >= polls) return false;
    bs_sleep(kPollMs);
  }
}

void drain_lin(uint8_t ch) {
  linmsg m;
  while (receive_lin(ch, &m) == RETURN_LIN_OK) {
  }
}

void drain_serial(uint8_t ch) {
  UARTMsg m;
  while (uart_get_next_rx_frame(ch, &m, nullptr) == RETURN_UART_OK) {
  }
}

} // namespace

void kwp_bs_observe_can(uint8_t channel, const CANMsg* f) {
  if (!f || !g_watch.armed || channel != g_watch.channel || channel > CAN1) return;
  if (!f->b29 || f->rtr || f->id != kEchoId[channel] || f->len != 8 || memcmp(f->data, kTestData, 8) != 0) return;
  K_Task_Lock();
  if (g_watch.armed && g_watch.channel == channel) g_watch.passed = 1;
  K_Task_Unlock();
}

uint8_t diag_can_test(uint8_t channel) {
  if (channel > CAN1) return 0;
  K_Task_Lock();
  g_watch.channel = channel;
  g_watch.passed = 0;
  g_watch.armed = 1;
  K_Task_Unlock();
  CANMsg m{};
  m.id = kTestId[channel];
  m.b29 = 1;
  m.len = 8;
  memcpy(m.data, kTestData, 8);
  uint8_t passed = 0;
  if (send_can(channel, &m) == RETURN_CAN_OK) {
    for (uint32_t i = 0; i < kTestSteps && !passed; ++i) {
      bs_sleep(kTestStepMs);
      K_Task_Lock();
      passed = g_watch.passed;
      K_Task_Unlock();
    }
  }
  K_Task_Lock();
  g_watch.armed = 0;
  K_Task_Unlock();
  return passed;
}

uint8_t diag_lin_test(uint8_t ch) {
  if (ch >= LIN_MAX_CHANNEL) return 0;
  drain_lin(ch);
  linmsg m{};
  m.lin_tx_len = sizeof kLinTestFrame;
  m.lin_rx_len = sizeof kLinTestFrame;
  memcpy(m.lin_data, kLinTestFrame, sizeof kLinTestFrame);
  if (send_lin(ch, &m) != RETURN_LIN_OK) return 0;
  linmsg got;
  if (!lin_frame_within(ch, &got, kLinTestMs / kPollMs)) return 0;
  return memcmp(got.lin_data, kLinTestEcho, sizeof kLinTestEcho) == 0 ? 1 : 0;
}

uint8_t diag_v24_test(uint8_t ch) {
  if (ch >= UART_MAX_CHANNEL) return 0;
  drain_serial(ch);
  for (const char* c = "Test"; *c; ++c) {
    UARTMsg m{};
    m.bytes_in = 1;
    m.data[0] = uint8_t(*c);
    if (uart_put_next_tx_frame(ch, &m) != RETURN_UART_OK) return 0;
    if (serial_byte_within(ch, kSerialTestMs) != uint8_t(*c)) return 0;
  }
  return 1;
}

namespace kwp_bs {

namespace {

// LIN transfer: bytes 5.. are the frame (lin_tx_len, lin_rx_len, then up to
// 7 bytes of lin_data from the identifier on, the rest 0); the answer gives
// the received frame the same way from byte 5 (15 bytes in all).
void lin_transfer(s_kwp2000_packet* p, uint8_t ch) {
  const uint16_t n = req_len(p);
  if (n < 8) return refuse(p, REQUEST_OUT_OF_RANGE);
  linmsg m{};
  m.lin_tx_len = p->data[5];
  m.lin_rx_len = p->data[6];
  const uint16_t data = uint16_t(n - 7 > 7 ? 7 : n - 7);
  memcpy(m.lin_data, &p->data[7], data);
  drain_lin(ch);
  if (send_lin(ch, &m) != RETURN_LIN_OK) return refuse(p, REQUEST_OUT_OF_RANGE);
  linmsg got;
  if (!lin_frame_within(ch, &got, kLinTransferPolls)) return refuse(p, GENERAL_REJECT);
  p->data[5] = got.lin_tx_len;
  p->data[6] = got.lin_rx_len;
  memcpy(&p->data[7], got.lin_data, sizeof got.lin_data);
  answer(p, 15);
}

// Serial transfer: byte 4 the direction (0 send, else receive), bytes 5-6
// the count; sent characters from byte 7; received ones answered from byte
// 7 with their count in bytes 5-6 (count + 7 bytes).
void serial_transfer(s_kwp2000_packet* p, uint8_t ch) {
  const uint16_t n = req_len(p);
  if (n < 7 || ch >= UART_MAX_CHANNEL) return refuse(p, REQUEST_OUT_OF_RANGE);
  uint16_t count = le16(&p->data[5]);
  if (p->data[4] == 0u) {
    if (count > n - 7) count = uint16_t(n - 7);
    for (uint16_t i = 0; i < count; ++i) {
      UARTMsg m{};
      m.bytes_in = 1;
      m.data[0] = p->data[7 + i];
      for (uint32_t waited = 0; uart_put_next_tx_frame(ch, &m) != RETURN_UART_OK; waited += kPollMs) {
        if (waited >= kSerialReceiveMs) return refuse(p, GENERAL_REJECT); // the port does not send
        bs_sleep(kPollMs);
      }
    }
    return answer(p, uint16_t(count + 7));
  }
  if (count > KWP_DATASIZE - 7u) count = KWP_DATASIZE - 7u;
  uint16_t got = 0;
  uint8_t str[1 + UART_FRAME_BYTES];
  for (uint32_t waited = 0; got < count && waited <= kSerialReceiveMs;) {
    if (uart_get_next_rx_str(ch, str, nullptr) != RETURN_UART_OK) {
      bs_sleep(kPollMs);
      waited += kPollMs;
      continue;
    }
    const uint16_t take = uint16_t(str[0] > count - got ? count - got : str[0]);
    memcpy(&p->data[7 + got], str + 1, take);
    got = uint16_t(got + take);
  }
  put16(&p->data[5], got);
  answer(p, uint16_t(got + 7));
}

} // namespace

void bus_routine(s_kwp2000_session* s) {
  s_kwp2000_packet* p = &s->packet;
  if (req_len(p) < 4) return refuse(p, REQUEST_OUT_OF_RANGE);
  const uint8_t fn = p->data[2] >> 4, bus = p->data[2] & 0x0Fu, ch = p->data[3];
  if (bus > kSerial) return refuse(p, GENERAL_REJECT);
  switch (fn) {
  case 0: {
    const uint8_t r = bus == kCan ? diag_can_test(ch) : bus == kLin ? diag_lin_test(ch) : diag_v24_test(ch);
    p->data[4] = r;
    return answer(p, 5);
  }
  case 10: {
    int32_t r;
    if (req_len(p) < 8) return refuse(p, REQUEST_OUT_OF_RANGE);
    const uint32_t rate = le32(&p->data[4]);
    if (bus == kCan) {
      uint8_t index = MAX_NR_BAUDRATE;
      for (uint8_t i = 0; i < MAX_NR_BAUDRATE; ++i)
        if (kBitRates[i] == rate) index = i;
      if (index == MAX_NR_BAUDRATE) return refuse(p, REQUEST_OUT_OF_RANGE);
      r = init_can(ch, index);
    } else if (bus == kLin) {
      r = init_lin(ch, rate);
    } else {
      if (req_len(p) < 12) return refuse(p, REQUEST_OUT_OF_RANGE);
      r = init_uart_rate(ch, rate, le32(&p->data[8]));
    }
    p->data[4] = uint8_t(r);
    return answer(p, 5);
  }
  case 11: {
    uint32_t status = 0;
    const int32_t r = bus == kCan   ? status_can(ch, &status)
                      : bus == kLin ? status_lin(ch, &status)
                                    : status_uart(ch, &status);
    p->data[3] = uint8_t(r);
    put32(&p->data[4], status);
    return answer(p, 8);
  }
  case 12:
    if (bus != kCan) return refuse(p, SUBFUNCTION_NOT_SUPPORTED);
    if (ch > CAN0_TERM_OFF_CAN1_TERM_OFF_CONNECT) return refuse(p, REQUEST_OUT_OF_RANGE);
    switch_on_can_term(static_cast<id_can_term_connect>(ch), CAN_TERMINATION_PULSE_TIME);
    return answer(p, 4);
  case 13:
    if (bus == kLin) return lin_transfer(p, ch);
    if (bus == kSerial) return serial_transfer(p, ch);
    return refuse(p, GENERAL_REJECT); // CAN has no transfer
  default:
    return refuse(p, GENERAL_REJECT);
  }
}

} // namespace kwp_bs
