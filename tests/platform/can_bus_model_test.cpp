// Virtual CAN bus and bxCAN model: frame length without stuffing,
// arbitration by identifier, acknowledgement only with another node, bus
// logs readable by standard tools, and the controller's initialisation
// handshake and transmit path through its registers (a new bit timing
// taken for the next frame).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board/can_bus.h"
#include "board/can_log_host.h"
#include "mcu/bus.h"
#include "peers/can_peer.h"
#include "support/clock_tree.h"
#include "support/processes.h"
#include "support/shell.h"
#include "sim/sim.h"
#include "stm32f4/can.h"
#include "stm32f4/system.h"

namespace {

void idle_entry() {
  for (;;) __WFI();
}

class CanBus : public ::testing::Test {
protected:
  CanBus() {
    sim::BoardConfig cfg;
    sim::power_on(cfg);
    sim::start(idle_entry);
  }
  ~CanBus() override { sim::power_off(); }
  void run_us(uint64_t us) { sim::run_for(us * sim::kMicro); }
};

TEST_F(CanBus, FrameLengthsWithoutStuffing) {
  struct Case {
    bool ext;
    uint8_t dlc;
    uint32_t bits;
  } cases[] = {{false, 0, 47}, {false, 8, 111}, {true, 0, 67}, {true, 8, 131}, {true, 12, 131}};
  for (const Case& c : cases) {
    canbus::Frame f;
    f.ext = c.ext;
    f.dlc = c.dlc;
    EXPECT_EQ(canbus::frame_bits(f), c.bits) << c.ext << "/" << int(c.dlc);
  }
}

TEST_F(CanBus, LowerIdentifierWinsArbitration) {
  test::CanPeer a(0), b(0), c(0), rx(0);
  a.send(test::CanPeer::ext(0x18FF0001, {1}));
  b.send(test::CanPeer::std_frame(0x7FF, {2})); // base id 0x7FF > 0x18FF0001 >> 18 = 0x63F
  c.send(test::CanPeer::ext(0x0CFF0001, {3}));
  run_us(2000);
  ASSERT_EQ(rx.received.size(), 3u);
  EXPECT_EQ(rx.received[0].frame.id, 0x0CFF0001u);
  EXPECT_EQ(rx.received[1].frame.id, 0x18FF0001u);
  EXPECT_EQ(rx.received[2].frame.id, 0x7FFu);
}

TEST_F(CanBus, LoneNodeGetsNoAcknowledgeWithoutCaptureNode) {
  test::CanPeer a(1);
  canbus::bus(1).set_capture_ack(false);
  a.send(test::CanPeer::std_frame(0x100, {}));
  run_us(1000);
  EXPECT_EQ(a.sent(), 0u);
  EXPECT_GT(a.tx_errors(), 0u);
  canbus::bus(1).set_capture_ack(true);
  run_us(1000);
  EXPECT_EQ(a.sent(), 1u);
}

TEST_F(CanBus, StuckBusDestroysFramesUntilReleased) {
  test::CanPeer a(0), rx(0);
  canbus::bus(0).set_stuck_dominant(true);
  a.send(test::CanPeer::std_frame(0x100, {}));
  run_us(2000);
  EXPECT_TRUE(rx.received.empty());
  canbus::bus(0).set_stuck_dominant(false);
  run_us(2000);
  EXPECT_EQ(rx.received.size(), 1u);
}

TEST_F(CanBus, ControllerInitialisesAndSendsThroughRegisters) {
  test::clock_tree_168mhz(); // APB1 at 42 MHz
  RCC->APB1ENR |= RCC_APB1_CAN1;
  EXPECT_TRUE(BXCAN1->MSR & CAN_MSR_SLAK) << "sleep after reset";
  BXCAN1->MCR = CAN_MCR_INRQ;
  EXPECT_TRUE(BXCAN1->MSR & CAN_MSR_INAK);
  BXCAN1->BTR = (3u << CAN_BTR_TS2_Pos) | (15u << CAN_BTR_TS1_Pos) | 7u; // 250 kbit/s
  BXCAN1->MCR = CAN_MCR_TXFP;
  EXPECT_FALSE(BXCAN1->MSR & (CAN_MSR_INAK | CAN_MSR_SLAK));
  test::CanPeer rx(0);
  BXCAN1->sTxMailBox[0].TDTR = 2;
  BXCAN1->sTxMailBox[0].TDLR = 0xBBAA;
  BXCAN1->sTxMailBox[0].TIR = (0x123u << CAN_TIR_STID_Pos) | CAN_TIR_TXRQ;
  EXPECT_FALSE(BXCAN1->TSR & CAN_TSR_TME(0));
  run_us(500);
  EXPECT_TRUE(BXCAN1->TSR & (CAN_TSR_TME(0) | CAN_TSR_RQCP(0) | CAN_TSR_TXOK(0)));
  ASSERT_EQ(rx.received.size(), 1u);
  EXPECT_EQ(rx.received[0].frame.id, 0x123u);
  EXPECT_EQ(rx.received[0].frame.data[1], 0xBB);
  EXPECT_EQ(rx.received[0].end - rx.received[0].start, 63 * 4 * sim::kMicro);
  // New bit timing in initialisation mode: the next frame goes at 500 kbit/s.
  BXCAN1->MCR = CAN_MCR_INRQ;
  BXCAN1->BTR = (3u << CAN_BTR_TS2_Pos) | (15u << CAN_BTR_TS1_Pos) | 3u;
  BXCAN1->MCR = CAN_MCR_TXFP;
  test::CanPeer fast(0, 500);
  rx.set_on(false); // the 250 kbit/s node leaves the bus
  BXCAN1->sTxMailBox[0].TIR = (0x123u << CAN_TIR_STID_Pos) | CAN_TIR_TXRQ;
  run_us(500);
  ASSERT_EQ(fast.received.size(), 1u);
  EXPECT_EQ(fast.received[0].end - fast.received[0].start, 63 * 2 * sim::kMicro);
}

TEST_F(CanBus, LogsAreReadableByStandardTools) {
  const test::ScratchDir scratch("can_log_test");
  const std::string base = (scratch.path() / "bus").string();
  {
    canlog::Writer w(base);
    canlog::attach_buses(&w);
    test::CanPeer a(0);
    a.send(test::CanPeer::ext(0x18EF1234, {1, 2, 3}));
    a.send(test::CanPeer::std_frame(0x7E0, {0xAB}));
    run_us(2000);
    w.flush();
    canbus::bus(0).reset();
  }
  std::ifstream dump(base + ".candump.log");
  std::stringstream ss;
  ss << dump.rdbuf();
  EXPECT_EQ(ss.str(), "(0.000364) can0 18EF1234#010203\n(0.000584) can0 7E0#AB\n");

  EXPECT_EQ(test::tshark(base + "-can0.pcap", "-T fields -e can.id"), "418320948\n2016\n")
      << "identifiers 0x18EF1234 and 0x7E0";
}

// The candump line is formatted by hand: the same text as the printf
// formats candump's readers know, for the corners of each field.
TEST(CanLog, CandumpLinesMatchThePrintfFormats) {
  const test::ScratchDir scratch("can_log_lines");
  const std::string base = (scratch.path() / "bus").string();
  struct Case {
    int bus;
    uint64_t t_ns;
    uint32_t id;
    bool ext, rtr;
    uint8_t dlc;
  };
  const Case cases[] = {
      {0, 0, 0, false, false, 0},                                // zero time, identifier and length
      {1, 999999999, 0x7FF, false, false, 8},                    // microseconds rounded down, largest standard id
      {2, 1000000000, 0x1FFFFFFF, true, false, 8},               // a whole second, largest extended id
      {0, 1234567890123456789ull, 0x00000001, true, true, 4},    // a remote frame: no data, a long time
      {1, 18446744073709551615ull, 0x00ABCDEF, true, false, 15}, // the largest time, a length over 8
      {2, 5000, 0x00F, false, true, 0},
  };
  std::string expected;
  {
    canlog::Writer w(base);
    for (const Case& k : cases) {
      canbus::Frame f;
      f.id = k.id;
      f.ext = k.ext;
      f.rtr = k.rtr;
      f.dlc = k.dlc;
      for (int i = 0; i < 8; ++i) f.data[i] = uint8_t(0x0F * i + 0xA0 * (i & 1));
      w.frame(k.bus, f, k.t_ns);
      char line[128];
      int n = std::snprintf(line, sizeof line, "(%llu.%06llu) can%d ", (unsigned long long)(k.t_ns / 1000000000u),
                            (unsigned long long)(k.t_ns % 1000000000u / 1000u), k.bus);
      n += k.ext ? std::snprintf(line + n, sizeof line - size_t(n), "%08X#", k.id & 0x1FFFFFFFu)
                 : std::snprintf(line + n, sizeof line - size_t(n), "%03X#", k.id & 0x7FFu);
      if (k.rtr)
        n += std::snprintf(line + n, sizeof line - size_t(n), "R");
      else
        for (int i = 0; i < std::min<int>(k.dlc, 8); ++i)
          n += std::snprintf(line + n, sizeof line - size_t(n), "%02X", f.data[i]);
      expected += std::string(line, size_t(n)) + "\n";
    }
    w.flush();
    EXPECT_FALSE(w.failed()) << w.error();
  }
  std::ifstream dump(base + ".candump.log");
  std::stringstream ss;
  ss << dump.rdbuf();
  EXPECT_EQ(ss.str(), expected);
}

// A log file that cannot be created (a folder in its place) or written (a
// device that takes nothing) is noted, never skipped in silence.
TEST_F(CanBus, ALogThatCannotBeWrittenIsReported) {
  const test::ScratchDir scratch("can_log_fail");
  const std::string base = (scratch.path() / "bus").string();
  std::filesystem::create_directory(base + "-can0.pcap");
  std::filesystem::create_symlink("/dev/full", base + ".candump.log");
  canlog::Writer w(base);
  canbus::Frame f = test::CanPeer::ext(0x18EF1234, {1, 2, 3});
  w.frame(0, f, 1000);
  EXPECT_TRUE(w.failed());
  EXPECT_NE(w.error().find("cannot create " + base + "-can0.pcap"), std::string::npos) << w.error();
  canlog::Writer full(base);
  full.frame(1, f, 1000);
  full.flush();
  EXPECT_TRUE(full.failed());
  EXPECT_NE(full.error().find("cannot write"), std::string::npos) << full.error();
}

} // namespace
