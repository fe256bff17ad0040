// LIN and UART drivers on the serial port models: LIN frames with a slave
// node on the bus (identifier parity, published and subscribed responses
// with their checksums, back-to-back frames, the response time-out of a
// silent slave), the LIN bit rates and refusals; UART frames both ways with
// a peer on USART3, the quiet close of a partial frame, line errors and ring
// overflow, the console characters, set-up refusals and an interrupt of an
// unused port.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/lin_slave.h"
#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "digital_io.h"
#include "interrupts.h"
#include "lin_driver.h"
#include "mcu/gpio_model.h"
#include "mcu/usart_model.h"
#include "stm32f427.h"
#include "stm32f4/usart.h"
#include "support/task_runner.h"
#include "uart_driver.h"

extern "C" void CMXPendSVHandler(void);

namespace {

using board::LinSlave;

// The image's own vectors of the serial ports: they dispatch through the
// interrupt table.
cortex_vector_table serial_vectors() {
  cortex_vector_table v{};
  v.core[13] = CMXPendSVHandler;
  v.core[14] = SysTickHandler;
  v.irq[USART1_IRQn] = USART1_IRQHandler;
  v.irq[USART3_IRQn] = USART3_IRQHandler;
  v.irq[USART6_IRQn] = USART6_IRQHandler;
  return v;
}
const cortex_vector_table kSerialVectors = serial_vectors();

linmsg lin_frame_of(std::vector<uint8_t> bytes, uint8_t rx_len) {
  linmsg m{};
  m.lin_id = 0x1234;
  m.sign_messagetype = 7;
  m.lin_tx_len = uint8_t(bytes.size());
  m.lin_rx_len = rx_len;
  memcpy(m.lin_data, bytes.data(), bytes.size());
  return m;
}

std::vector<uint8_t> collected_of(const linmsg& m) {
  return std::vector<uint8_t>(m.lin_data, m.lin_data + m.lin_rx_len);
}

class SerialPorts : public ::testing::Test {
protected:
  SerialPorts() : runner_([] { SCB->VTOR = FLASH_BASE_ADDR + 0x8000u; }, test::BoardOptions{&kSerialVectors}) {}

  void in_task(std::function<void()> fn, uint64_t max_ms = 1000) { runner_.in_task(std::move(fn), max_ms); }
  void run_ms(uint64_t ms) { runner_.board().run_ms(ms); }
  void init_lin_at(uint32_t rate) {
    in_task([rate] { ASSERT_EQ(init_lin(0, rate), 0); });
  }
  void init_uart_at(uint32_t rate) {
    in_task([rate] {
      uart_init_struct s{};
      s.channel = 2;
      s.baud = rate;
      s.mode = 3;
      s.error_char = '?';
      ASSERT_EQ(init_uart(&s), 0);
    });
  }
  // Sends the frame and runs until it is answered; the received frame.
  linmsg exchange(const linmsg& out, uint64_t ms = 30) {
    in_task([&] { ASSERT_EQ(send_lin(0, &out), 0); });
    run_ms(ms);
    linmsg in{};
    in_task([&] { EXPECT_EQ(receive_lin(0, &in), 0); });
    return in;
  }

  test::TaskRunner runner_;
};

// The protected identifier on the wire: parity bits 6 and 7.
TEST_F(SerialPorts, LinHeaderCarriesTheProtectedIdentifier) {
  init_lin_at(19200);
  mcu::SerialEnd bus;
  mcu::usart_attach_line(6, &bus);
  const struct { uint8_t id, pid; } cases[] = {{0x3C, 0x3C}, {0x01, 0xC1}, {0x3D, 0x7D}, {0x00, 0x80}, {0x3F, 0xBF}};
  for (auto c : cases) {
    bus.received.clear();
    const linmsg m = lin_frame_of({c.id}, 1);
    const linmsg got = exchange(m, 20);
    EXPECT_EQ(bus.received, (std::vector<uint8_t>{0x55, c.pid})) << int(c.id);
    EXPECT_EQ(got.lin_data[0], c.pid) << "the echo of the identifier";
  }
  EXPECT_EQ(bus.breaks, 5u);
  mcu::usart_attach_line(6, nullptr);
}

// A slave's response with its enhanced checksum arrives after the echo of
// the identifier; the master sends nothing while the slave answers.
TEST_F(SerialPorts, LinSlaveResponseIsCollected) {
  init_lin_at(19200);
  LinSlave slave;
  const std::vector<uint8_t> answer = {0x11, 0x22, 0x33, 0x44};
  slave.publish(0x21, answer);
  const linmsg got = exchange(lin_frame_of({0x21}, 6));
  const uint8_t pid = LinSlave::protected_id(0x21);
  EXPECT_EQ(collected_of(got),
            (std::vector<uint8_t>{pid, 0x11, 0x22, 0x33, 0x44,
                                  LinSlave::checksum(pid, answer.data(), 4, LinSlave::Checksum::Enhanced)}));
  EXPECT_EQ(got.lin_id, 0x1234u);
  EXPECT_EQ(got.sign_messagetype, 7);
  EXPECT_EQ(slave.collisions, 0u);
  EXPECT_EQ(slave.parity_errors, 0u);
  in_task([] { EXPECT_EQ(send_lin_free_buffer(0), 32); });
}

// The master's own response (data and a classic checksum it brings) reaches
// a subscribing slave intact.
TEST_F(SerialPorts, LinMasterResponseReachesSubscriber) {
  init_lin_at(9600);
  LinSlave slave;
  slave.subscribe(0x3C, 2, LinSlave::Checksum::Classic);
  const uint8_t d[2] = {0xA5, 0x0F};
  const uint8_t cs = LinSlave::checksum(0x3C, d, 2, LinSlave::Checksum::Classic);
  const linmsg got = exchange(lin_frame_of({0x3C, 0xA5, 0x0F, cs}, 4), 40);
  EXPECT_EQ(collected_of(got), (std::vector<uint8_t>{0x3C, 0xA5, 0x0F, cs}));
  ASSERT_EQ(slave.received.size(), 1u);
  EXPECT_EQ(slave.received[0].data, (std::vector<uint8_t>{0xA5, 0x0F}));
  EXPECT_TRUE(slave.received[0].checksum_ok);
}

// Two queued frames: the second starts when the first completes.
TEST_F(SerialPorts, LinQueuedFramesRunBackToBack) {
  init_lin_at(19200);
  LinSlave slave;
  slave.publish(0x10, {1, 2});
  slave.publish(0x11, {3});
  in_task([] {
    const linmsg a = lin_frame_of({0x10}, 4), b = lin_frame_of({0x11}, 3);
    ASSERT_EQ(send_lin(0, &a), 0);
    ASSERT_EQ(send_lin(0, &b), 0);
  });
  run_ms(30);
  EXPECT_EQ(slave.headers, 2u);
  in_task([] {
    EXPECT_EQ(receive_msg_lin_available(0), 2);
    linmsg m;
    ASSERT_EQ(receive_lin(0, &m), 0);
    EXPECT_EQ(m.lin_data[1], 1);
    ASSERT_EQ(receive_lin(0, &m), 0);
    EXPECT_EQ(m.lin_data[1], 3);
    EXPECT_EQ(receive_lin(0, &m), RETURN_LIN_NO_DATA);
  });
}

// A silent slave: the frame is given up after its response time, counted
// and reported as a board error; the channel then serves the next frame.
TEST_F(SerialPorts, SilentLinSlaveTimesOutAndRaisesError) {
  init_lin_at(19200);
  LinSlave slave;
  slave.publish(0x22, {9, 8, 7});
  slave.set_silent(true);
  const uint32_t before = lin_timeout_count;
  in_task([] {
    const linmsg m = lin_frame_of({0x22}, 5);
    ASSERT_EQ(send_lin(0, &m), 0);
  });
  run_ms(5);
  in_task([] {
    linmsg m;
    EXPECT_EQ(receive_lin(0, &m), RETURN_LIN_NO_DATA);
  });
  EXPECT_EQ(lin_timeout_count, before) << "still within the response time";
  run_ms(10);
  in_task([] {
    linmsg m;
    EXPECT_EQ(receive_lin(0, &m), RETURN_LIN_NO_DATA);
    EXPECT_EQ(send_lin_free_buffer(0), 32) << "the frame is released";
  });
  EXPECT_EQ(lin_timeout_count, before + 1);
  EXPECT_EQ(error_storage[BOARD_ERROR_LIN_TIMEOUT - BOARD_ERROR_FIRST], before + 1);
  slave.set_silent(false);
  const linmsg got = exchange(lin_frame_of({0x22}, 5));
  EXPECT_EQ(got.lin_data[1], 9) << "the channel is free again";
}

TEST_F(SerialPorts, LinSetUpAndRefusals) {
  const struct { uint32_t asked, used; } rates[] = {{19200, 19200}, {10400, 9600}, {115200, 115200}, {0, 9600}};
  for (auto r : rates) {
    init_lin_at(r.asked);
    EXPECT_NEAR(double(mcu::usart_baud(6)), double(r.used), r.used * 0.01) << r.asked;
  }
  in_task([] {
    EXPECT_EQ(init_lin(1, 19200), RETURN_LIN_NOT_INIT);
    EXPECT_EQ(lin_hw_init(3, 19200), RETURN_LIN_NOT_INIT);
    EXPECT_EQ(lin_hw_init(6, 19200), RETURN_LIN_NOT_INIT_WHILE_UART);
    linmsg m = lin_frame_of({0x01}, 1);
    EXPECT_EQ(send_lin(1, &m), RETURN_LIN_NO_BUFFER);
    EXPECT_EQ(send_lin(0, nullptr), RETURN_LIN_NO_BUFFER);
    EXPECT_EQ(receive_lin(0, nullptr), RETURN_LIN_NO_DATA);
    EXPECT_EQ(receive_msg_lin_available(1), RETURN_LIN_PARAMETER_INVALID);
    m.lin_tx_len = 0;
    EXPECT_EQ(send_lin(0, &m), RETURN_LIN_PARAMETER_INVALID);
    m = lin_frame_of({0x01, 2, 3}, 2);
    EXPECT_EQ(send_lin(0, &m), RETURN_LIN_PARAMETER_INVALID) << "fewer collected than sent";
    m = lin_frame_of({0x01}, 9);
    EXPECT_EQ(send_lin(0, &m), RETURN_LIN_PARAMETER_INVALID) << "more than a frame holds";
    uint32_t st = 0;
    EXPECT_EQ(status_lin(0, nullptr), RETURN_LIN_PARAMETER_INVALID);
    EXPECT_EQ(status_lin(0, &st), 0);
    EXPECT_TRUE(st & USART_SR_TXE);
  });
}

// A full transmit ring refuses (no port set up: nothing leaves).
TEST_F(SerialPorts, LinTransmitRingRefusesWhenFull) {
  in_task([] {
    ASSERT_EQ(lin_buffer_init(0), 0);
    const linmsg m = lin_frame_of({0x05}, 1);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(send_lin(0, &m), 0) << i;
    EXPECT_EQ(send_lin(0, &m), RETURN_LIN_NO_BUFFER);
    EXPECT_EQ(lin_buffer_status(0), 1) << "transmit overrun";
  });
}

// Frames both ways with a peer: sent bytes in order, received bytes in
// 24-byte frames, a partial frame closed once the line was quiet.
TEST_F(SerialPorts, UartExchangesFramesWithPeer) {
  init_uart_at(9600);
  mcu::SerialEnd peer;
  mcu::usart_attach_line(3, &peer);
  EXPECT_EQ(uart_rx_buffer[2].time_wait, 25u) << "50,000 / 9600 raised to 25";
  in_task([] {
    UARTMsg a{}, b{};
    a.bytes_in = 5;
    memcpy(a.data, "hello", 5);
    b.bytes_in = 2;
    memcpy(b.data, ", ", 2);
    ASSERT_EQ(uart_put_next_tx_frame(2, &a), 0);
    ASSERT_EQ(uart_put_next_tx_frame(2, &b), 0);
  });
  run_ms(10);
  EXPECT_EQ(std::string(peer.received.begin(), peer.received.end()), "hello, ");

  std::vector<uint8_t> burst(30);
  for (unsigned i = 0; i < burst.size(); ++i) burst[i] = uint8_t('a' + i % 26);
  mcu::usart_line_send(3, burst.data(), unsigned(burst.size()));
  run_ms(33); // 30 characters of 10 bits
  in_task([&] {
    UARTMsg m;
    uint16_t flags = 0xFFFF;
    ASSERT_EQ(uart_get_next_rx_frame(2, &m, &flags), 0);
    EXPECT_EQ(m.bytes_in, 24);
    EXPECT_EQ(std::vector<uint8_t>(m.data, m.data + 24), std::vector<uint8_t>(burst.begin(), burst.begin() + 24));
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(uart_get_next_rx_frame(2, &m, &flags), RETURN_UART_NO_DATA) << "the line is not yet quiet";
  });
  run_ms(30);
  in_task([&] {
    uint8_t str[25];
    ASSERT_EQ(uart_get_next_rx_str(2, str, nullptr), 0);
    EXPECT_EQ(str[0], 6);
    EXPECT_EQ(std::vector<uint8_t>(str + 1, str + 7), std::vector<uint8_t>(burst.begin() + 24, burst.end()));
  });
  mcu::usart_attach_line(3, nullptr);
}

// Line errors come with the next frame (the faulty byte dropped); bytes
// that find every slot full are dropped and flagged.
TEST_F(SerialPorts, UartReportsLineErrorsAndRingOverflow) {
  init_uart_at(115200);
  const uint8_t good[2] = {'o', 'k'}, bad = 'x';
  mcu::usart_line_send(3, good, 1);
  mcu::usart_line_send(3, &bad, 1, USART_SR_FE);
  mcu::usart_line_send(3, good + 1, 1);
  run_ms(30);
  in_task([] {
    UARTMsg m;
    uint16_t flags = 0;
    ASSERT_EQ(uart_get_next_rx_frame(2, &m, &flags), 0);
    EXPECT_EQ(std::string(m.data, m.data + m.bytes_in), "ok");
    EXPECT_EQ(flags, UART_ERROR_FRAMING);
  });
  std::vector<uint8_t> flood(17 * 24, 0x5A);
  mcu::usart_line_send(3, flood.data(), unsigned(flood.size()));
  run_ms(50);
  in_task([] {
    UARTMsg m;
    uint16_t flags = 0;
    ASSERT_EQ(uart_get_next_rx_frame(2, &m, &flags), 0);
    EXPECT_EQ(flags, UART_ERROR_RING_OVERFLOW);
    int frames = 1;
    while (uart_get_next_rx_frame(2, &m, &flags) == 0) ++frames;
    EXPECT_EQ(frames, 16);
  });
}

TEST_F(SerialPorts, UartConsoleCharacters) {
  init_uart_at(115200);
  mcu::SerialEnd peer;
  mcu::usart_attach_line(3, &peer);
  const uint8_t y = 'y';
  mcu::usart_line_send(3, &y, 1);
  uint8_t got = 0;
  in_task([&] {
    EXPECT_EQ(put_c('x'), 1);
    got = get_c(); // closes the one-character frame once the line is quiet
  });
  EXPECT_EQ(got, 'y');
  EXPECT_EQ(peer.received, std::vector<uint8_t>{'x'});
  mcu::usart_attach_line(3, nullptr);
}

TEST_F(SerialPorts, UartSetUpAndRefusals) {
  in_task([] {
    UARTMsg one{};
    one.bytes_in = 1;
    EXPECT_EQ(uart_put_next_tx_frame(2, &one), RETURN_UART_NO_BUFFER) << "not set up";
    uart_init_struct s{};
    s.channel = 0;
    s.baud = 9600;
    EXPECT_EQ(init_uart(&s), RETURN_UART_NOT_INIT);
    s.channel = 0 | GET_UART_INIT;
    EXPECT_EQ(init_uart(&s), RETURN_UART_NOT_INIT);
    s.channel = 2 | GET_UART_INIT;
    EXPECT_EQ(init_uart(&s), RETURN_UART_OK);
    s.channel = 7;
    EXPECT_EQ(init_uart(&s), RETURN_UART_OK) << "no such channel: nothing done";
    s.channel = 2;
    s.baud = 250000;
    s.mode = 3;
    ASSERT_EQ(init_uart(&s), RETURN_UART_OK);
    uint32_t st = 0;
    EXPECT_EQ(status_uart(2, &st), 0);
    EXPECT_EQ(status_uart(1, &st), RETURN_UART_PARAMETER_INVALID);
    EXPECT_EQ(status_uart(3, &st), RETURN_UART_PARAMETER_INVALID);
    UARTMsg m{};
    EXPECT_EQ(uart_put_next_tx_frame(0, &m), RETURN_UART_NO_BUFFER);
    EXPECT_EQ(uart_put_next_tx_frame(2, nullptr), RETURN_UART_NO_BUFFER);
    EXPECT_EQ(uart_get_next_rx_frame(2, &m, nullptr), RETURN_UART_NO_DATA);
    EXPECT_EQ(lin_hw_init(2, 19200), RETURN_LIN_NOT_INIT_WHILE_UART) << "the port is the UART's";
  });
  EXPECT_NEAR(double(mcu::usart_baud(3)), 115200.0, 1152.0) << "an unlisted rate is taken as 115,200";
  EXPECT_EQ(uart_rx_buffer[2].time_wait, 25u);
}

// An interrupt of the unused USART1 is a fault: the outputs go to their
// safe state, and the computer runs on.
TEST_F(SerialPorts, UnusedPortInterruptPutsOutputsSafe) {
  uint32_t channel = 0xFFFF; // the first output-capable pin of the processor
  for (uint32_t port = 0; port < 9 && channel == 0xFFFF; ++port)
    for (uint32_t pin = 0; pin < 16 && channel == 0xFFFF; ++pin)
      if ((io_mask[9 + port] >> pin) & 1u) channel = port << 4 | pin;
  ASSERT_NE(channel, 0xFFFFu);
  const unsigned port = channel >> 4, pin = channel & 0xF;
  in_task([channel] { ASSERT_EQ(init_dio_channel(channel, 1, 1), 0); });
  ASSERT_EQ(mcu::gpio_pin_level(port, pin), 1);
  in_task([] {
    NVIC->ISER[USART1_IRQn / 32] = 1u << (USART1_IRQn % 32);
    NVIC->ISPR[USART1_IRQn / 32] = 1u << (USART1_IRQn % 32);
  });
  run_ms(1);
  EXPECT_EQ(mcu::gpio_pin_level(port, pin), 0);
  in_task([] {}); // the handler returned: the computer runs on (no crash stop)
}

} // namespace
