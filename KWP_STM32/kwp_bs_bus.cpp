// The board's bus routines (0xA0): test, set-up, status and termination of
// the CAN channels, and the same of the LIN and serial ports as far as those
// drivers exist. Byte 2: function (high nibble: 0 test, 10 set up, 11
// status, 12 termination, 13 transfer) and bus (low nibble: 0 CAN, 1 LIN,
// 2 serial); byte 3 the channel.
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

namespace kwp_bs {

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
  default:
    // Transfers need the LIN and serial drivers; CAN has none.
    return refuse(p, GENERAL_REJECT);
  }
}

} // namespace kwp_bs
