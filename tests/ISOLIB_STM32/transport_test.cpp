// The stack's transport protocols against the ISOBUS peer (written from
// ISO 11783-3): TP, extended TP and broadcast announce in both directions
// with their handshakes, pacing and the 1785/1786-byte boundary; a peer
// that holds, delays, refuses, aborts or asks for packets that do not
// exist; a peer that sends packets out of order, repeated, missing or from
// the wrong node, a bad request to send, a second session, or falls
// silent; nodes that announce and never send, held in the reception
// slots and refused beyond them. Every refused or aborted reception leaves
// the guarded heap intact.
// Received long messages are watched through the stack's listener hook for
// PGNs 0xD700 (to us) and 0xD800 (to all), which hands over the whole data.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Message.h"
#include "board/can_log_host.h"
#include "cmx_mem.h"
#include "peers/isobus_peer.h"
#include "peers/stalled_sender.h"
#include "stack_fixture.h"
#include "support/processes.h"
#include "support/shell.h"
#include "tp.h"

namespace {

using stacktest::StackBoard;
constexpr uint8_t kUs = stacktest::kPreferred;
constexpr uint8_t kNode = 0x30;
constexpr uint32_t kToUs = 0xD700;  // delivered to the listener hook (to us)
constexpr uint32_t kToAll = 0xD800; // delivered to the listener hook (to all)

struct Delivered {
  uint32_t pgn;
  uint8_t sa;
  bool global;
  std::vector<uint8_t> data;
};
std::vector<Delivered> g_delivered;
void on_special(ECU*, uint32_t pgn, uint8_t sa, uint32_t len, const uint8_t* data, cbool global) {
  g_delivered.push_back({pgn, sa, global != 0, std::vector<uint8_t>(data, data + len)});
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 8));
  return v;
}

test::IsoName node_name() {
  test::IsoName::Fields f;
  f.function = 60;
  f.manufacturer = 0x55;
  f.identity = 0x1234;
  return test::IsoName::make(f);
}

class Transport : public StackBoard {
protected:
  Transport() {
    g_delivered.clear();
    node_ = std::make_unique<test::IsobusPeer>(0, node_name(), kNode);
    node_->claim();
    pump(300);
    in_task([&] {
      listener_ = isobus_listener__constructor(bus_, 1);
      listener_->ecu_decode_Proprietary_DA_special = on_special;
      isobus_register_listener(bus_, listener_);
      ecu_startAddressClaim(ecu_);
    });
    pump(600);
  }
  ~Transport() override {
    in_task([&] {
      isobus_unregister_listener(bus_, listener_);
      isobus_listener__destructor(&listener_);
    });
    node_.reset();
  }
  void SetUp() override {
    ASSERT_EQ(sa(), kUs);
    ASSERT_TRUE(node_->claimed());
    in_task([&] { heap_free_ = free_heap; });
  }

  // Our ECU sends `data` (a heap copy handed to the stack) to `to`.
  cbool stack_send(uint32_t pgn, uint8_t to, const std::vector<uint8_t>& data) {
    cbool r = 0;
    in_task([&] {
      nlx_ECU_Bus* dest = to == 0xFF ? nullptr : isobus_ecu_bus_get_b(bus_, to);
      uint8_t* buf = static_cast<uint8_t*>(malloc_s(uint32_t(data.size())));
      ASSERT_NE(buf, nullptr);
      std::memcpy(buf, data.data(), data.size());
      r = ecui_send__PDU_base(ecu_->mECUi, 6, pgn, dest, uint32_t(data.size()), buf, 1, nullptr);
    });
    return r;
  }
  // Our ECU sends a caller's buffer (not freed by the stack).
  cbool stack_send_static(uint32_t pgn, uint8_t to, std::vector<uint8_t>& data) {
    cbool r = 0;
    in_task([&] {
      r = ecui_send__PDU_base(ecu_->mECUi, 6, pgn, isobus_ecu_bus_get_b(bus_, to), uint32_t(data.size()), data.data(),
                              0, nullptr);
    });
    return r;
  }
  size_t transfers(bool tx) {
    size_t n = 0;
    in_task([&] {
      for (TP* t = tx ? ecu_->mECUi->mTP_tx : ecu_->mECUi->mTP_rx; t; t = t->mNext) ++n;
    });
    return n;
  }
  // Aborts our ECU sent, as (reason, pgn) of the TP.CM / ETP.CM frames.
  std::vector<std::pair<uint8_t, uint32_t>> our_aborts() const {
    std::vector<std::pair<uint8_t, uint32_t>> out;
    for (const auto& f : node_->received) {
      const uint32_t pgn = stacktest::pgn_of(f.frame.id);
      if ((pgn == 0xEC00 || pgn == 0xC800) && uint8_t(f.frame.id) == kUs && f.frame.data[0] == 0xFF)
        out.push_back({f.frame.data[1], uint32_t(f.frame.data[5]) | uint32_t(f.frame.data[6]) << 8});
    }
    return out;
  }
  std::vector<test::PeerFrame> our_frames(uint32_t pgn, uint8_t control) const {
    std::vector<test::PeerFrame> out;
    for (const auto& f : node_->received)
      if (stacktest::pgn_of(f.frame.id) == pgn && uint8_t(f.frame.id) == kUs && f.frame.data[0] == control)
        out.push_back(f);
    return out;
  }
  void expect_heap_intact() {
    in_task([&] {
      EXPECT_EQ(stl_check_heap(), 0u) << "a heap block's end guard was overwritten";
      EXPECT_EQ(free_heap, heap_free_) << "every receive buffer was returned";
    });
  }

  std::unique_ptr<test::IsobusPeer> node_;
  ISOBUS_Listener* listener_ = nullptr;
  uint32_t heap_free_ = 0;
};

// ------------------------------------------------------------ our ECU sends
struct SizeCase {
  uint32_t size;
  test::IsoMessage::Via via;
  uint8_t window; // the peer's packets per CTS
};

class TransportSizes : public Transport, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TransportSizes, OurMessageArrivesWholeWithTheRightProtocol) {
  const SizeCase c = GetParam();
  node_->rx_script.packets_per_cts = c.window;
  std::vector<uint8_t> data = pattern(c.size);
  ASSERT_EQ(stack_send_static(kToUs, kNode, data), 1);
  pump(c.size / 7 * 4 / 3 * 5 / 4 + 3000);
  ASSERT_EQ(node_->messages.size(), 1u);
  const test::IsoMessage& m = node_->messages[0];
  EXPECT_EQ(m.via, c.via);
  EXPECT_EQ(m.pgn, kToUs);
  EXPECT_EQ(m.source, kUs);
  EXPECT_EQ(m.data, data);
  EXPECT_TRUE(our_aborts().empty());
  EXPECT_EQ(transfers(true), 0u) << "the finished transfer is deleted";
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, TransportSizes,
    ::testing::Values(SizeCase{9, test::IsoMessage::Via::Tp, 16}, SizeCase{1785, test::IsoMessage::Via::Tp, 16},
                      SizeCase{1785, test::IsoMessage::Via::Tp, 255}, SizeCase{1786, test::IsoMessage::Via::Etp, 16},
                      SizeCase{100000, test::IsoMessage::Via::Etp, 255}),
    [](const auto& i) { return std::to_string(i.param.size) + "_w" + std::to_string(i.param.window); });

TEST_F(Transport, NineBytesGoAsTwoPacketsTheSecondPaddedAndThreePacketsPerCycleAtMost) {
  ASSERT_EQ(stack_send(kToUs, kNode, pattern(9)), 1);
  pump(200);
  const auto rts = our_frames(0xEC00, 16);
  ASSERT_EQ(rts.size(), 1u);
  EXPECT_EQ(rts[0].frame.data[1], 9);
  EXPECT_EQ(rts[0].frame.data[3], 2) << "packets";
  EXPECT_EQ(rts[0].frame.data[4], 0xFF) << "no limit of packets per CTS";
  std::vector<test::PeerFrame> dt;
  for (const auto& f : node_->received)
    if (stacktest::pgn_of(f.frame.id) == 0xEB00 && uint8_t(f.frame.id) == kUs) dt.push_back(f);
  ASSERT_EQ(dt.size(), 2u);
  EXPECT_EQ(dt[1].frame.data[0], 2);
  EXPECT_EQ(dt[1].frame.data[1], pattern(9)[7]);
  EXPECT_EQ(dt[1].frame.data[2], pattern(9)[8]);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(dt[1].frame.data[i], 0xFF) << "padding byte " << i;

  // Pacing: a 255-packet window goes out at most 3 packets per 4 ms cycle.
  node_->rx_script.packets_per_cts = 255;
  node_->received.clear();
  ASSERT_EQ(stack_send(kToUs, kNode, pattern(1785)), 1);
  pump(3000);
  std::vector<sim::Nanos> ends;
  for (const auto& f : node_->received)
    if (stacktest::pgn_of(f.frame.id) == 0xEB00 && uint8_t(f.frame.id) == kUs) ends.push_back(f.end);
  ASSERT_EQ(ends.size(), 255u);
  for (size_t i = 3; i < ends.size(); ++i) EXPECT_GE(ends[i] - ends[i - 3], 3 * sim::kMilli) << "packet " << i;
  EXPECT_GE(ends.back() - ends.front(), 254 / 3 * 4 * sim::kMilli - 8 * sim::kMilli);
}

TEST_F(Transport, BroadcastGoesToAllOnePacketEvery50Ms) {
  const auto data = pattern(40);
  ASSERT_EQ(stack_send(kToAll, 0xFF, data), 1);
  pump(700);
  const auto bam = our_frames(0xEC00, 32);
  ASSERT_EQ(bam.size(), 1u);
  EXPECT_EQ(uint8_t(bam[0].frame.id >> 8), 0xFF) << "to all";
  std::vector<sim::Nanos> t{bam[0].end};
  for (const auto& f : node_->received)
    if (stacktest::pgn_of(f.frame.id) == 0xEB00 && uint8_t(f.frame.id) == kUs) t.push_back(f.end);
  ASSERT_EQ(t.size(), 7u);
  for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 50 * sim::kMilli);
  ASSERT_EQ(node_->messages.size(), 1u);
  EXPECT_EQ(node_->messages[0].via, test::IsoMessage::Via::Bam);
  EXPECT_EQ(node_->messages[0].data, data);
}

TEST_F(Transport, SendsWaitTheirTurnAndAnExtendedMessageNeedsADestination) {
  ASSERT_EQ(stack_send(kToUs, kNode, pattern(100, 1)), 1);
  ASSERT_EQ(stack_send(kToUs, kNode, pattern(200, 2)), 1);
  in_task([&] {
    uint8_t* big = static_cast<uint8_t*>(malloc_s(2000));
    EXPECT_EQ(ecui_send__PDU_base(ecu_->mECUi, 6, kToAll, nullptr, 2000, big, 1, nullptr), 0)
        << "a broadcast carries 1785 bytes at most; the buffer is freed";
  });
  pump(1500);
  ASSERT_EQ(node_->messages.size(), 2u);
  EXPECT_EQ(node_->messages[0].data, pattern(100, 1));
  EXPECT_EQ(node_->messages[1].data, pattern(200, 2));
  EXPECT_EQ(our_frames(0xEC00, 16).size(), 2u);
  EXPECT_GT(our_frames(0xEC00, 16)[1].start, node_->messages[0].at) << "the second waits for the first";
  expect_heap_intact();
}

// ------------------------------------------------------------ the peer answers badly
TEST_F(Transport, HeldTransferWaitsAndCompletes) {
  node_->rx_script.holds = 2; // two CTS with 0 packets, 500 ms apart
  ASSERT_EQ(stack_send(kToUs, kNode, pattern(50)), 1);
  pump(2500);
  ASSERT_EQ(node_->messages.size(), 1u);
  EXPECT_TRUE(our_aborts().empty());
}

struct ReceiverFault {
  const char* name;
  test::RxScript script;
  uint32_t size;
  uint8_t reason;    // abort we send, 0: none (the peer ended it)
  uint32_t abort_ms; // at least this long after the RTS (0: not checked)
};

void PrintTo(const ReceiverFault& c, std::ostream* os) { *os << c.name; }
class TransportReceiverFaults : public Transport, public ::testing::WithParamInterface<ReceiverFault> {};

TEST_P(TransportReceiverFaults, OurTransferEndsWithTheStandardReason) {
  const ReceiverFault c = GetParam();
  node_->rx_script = c.script;
  ASSERT_EQ(stack_send(kToUs, kNode, pattern(c.size)), 1);
  pump(3000);
  EXPECT_EQ(node_->messages.empty(), !c.script.withhold_eoma) << "only a receiver that keeps the EOMA has it all";
  const auto aborts = our_aborts();
  if (c.reason) {
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0].first, c.reason);
    EXPECT_EQ(aborts[0].second, kToUs);
  } else {
    EXPECT_TRUE(aborts.empty()) << "an abort is not answered";
  }
  if (c.abort_ms) {
    const auto rts = our_frames(c.size > 1785 ? 0xC800 : 0xEC00, c.size > 1785 ? 20 : 16);
    ASSERT_EQ(rts.size(), 1u);
    const auto abort = our_frames(c.size > 1785 ? 0xC800 : 0xEC00, 0xFF);
    ASSERT_EQ(abort.size(), 1u);
    EXPECT_GE(abort[0].end - rts[0].end, c.abort_ms * sim::kMilli);
    EXPECT_LE(abort[0].end - rts[0].end, (c.abort_ms + 20) * sim::kMilli);
  }
  EXPECT_EQ(transfers(true), 0u);
  expect_heap_intact();
}

test::RxScript rx(std::function<void(test::RxScript&)> f) {
  test::RxScript s;
  f(s);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TransportReceiverFaults,
    ::testing::Values(
        ReceiverFault{"NoAnswer", rx([](auto& s) { s.ignore_rts = true; }), 50, 3, 1250},
        ReceiverFault{"LateCts", rx([](auto& s) { s.cts_delay = 1500 * sim::kMilli; }), 50, 3, 1250},
        ReceiverFault{"CtsForPacketsThatDoNotExist", rx([](auto& s) { s.first_cts_next = 20; }), 50, 4, 0},
        ReceiverFault{"CtsDuringTheWindow", rx([](auto& s) { s.cts_during_window = true; }), 100, 4, 0},
        ReceiverFault{"ExtendedCtsForPacketsThatDoNotExist", rx([](auto& s) { s.first_cts_next = 400; }), 2000, 4, 0},
        ReceiverFault{"NoEndOfMessage", rx([](auto& s) { s.withhold_eoma = true; }), 50, 3, 0},
        ReceiverFault{"Refused", rx([](auto& s) { s.refuse_rts = 2; }), 50, 0, 0},
        ReceiverFault{"PeerAbortsMidway", rx([](auto& s) { s.abort_after_packets = 3; }), 100, 0, 0}),
    [](const auto& i) { return std::string(i.param.name); });

// A receiver may ask again for any packet already sent (a lost window), in
// either protocol; the bytes are those of the first time.
TEST_F(Transport, ACtsForPacketsAlreadySentIsServedAgainInBothProtocols) {
  node_->rx_script.ignore_rts = true; // the test answers with raw frames
  struct Case {
    uint16_t cm;
    uint8_t cts, eoma;
    size_t size;
  };
  for (const Case c : {Case{0xEC00, 17, 19, 30}, Case{0xC800, 21, 23, 1800}}) {
    SCOPED_TRACE(c.cm);
    node_->received.clear();
    const auto data = pattern(c.size);
    ASSERT_EQ(stack_send(kToUs, kNode, data), 1);
    pump(20);
    const auto cts = [&](uint8_t count, uint8_t next) {
      if (c.cm == 0xEC00)
        node_->send_frame(c.cm, kUs, {c.cts, count, next, 0xFF, 0xFF, 0x00, 0xD7, 0x00}, 7);
      else
        node_->send_frame(c.cm, kUs, {c.cts, count, next, 0, 0, 0x00, 0xD7, 0x00}, 7);
      pump(40);
    };
    cts(3, 1); // packets 1..3
    cts(2, 2); // packets 2..3 again
    cts(1, 1); // packet 1 again
    // The data packets as they came: the packet number each carries, from
    // its sequence number (and, in extended TP, the DPO before it).
    std::vector<uint32_t> numbers;
    uint32_t offset = 0;
    for (const auto& f : node_->received) {
      const uint32_t pgn = stacktest::pgn_of(f.frame.id);
      if (uint8_t(f.frame.id) != kUs) continue;
      if (pgn == 0xC800 && f.frame.data[0] == 22) offset = f.frame.data[2];
      if (pgn != 0xEB00 && pgn != 0xC700) continue;
      const uint32_t n = offset + f.frame.data[0];
      numbers.push_back(n);
      EXPECT_TRUE(std::equal(f.frame.data + 1, f.frame.data + 1 + std::min<size_t>(7, data.size() - (n - 1) * 7),
                             data.begin() + (n - 1) * 7))
          << "packet " << n << " carries its own bytes";
    }
    EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 2, 3, 1}));
    EXPECT_TRUE(our_aborts().empty());
    // A packet beyond the next one was never sent, so nobody can ask for it again.
    cts(1, 6);
    ASSERT_EQ(our_aborts().size(), 1u);
    EXPECT_EQ(our_aborts()[0].first, 4);
    EXPECT_EQ(transfers(true), 0u);
  }
}

// A receiver whose end-of-message acknowledgement names another size or
// packet count than the request to send did not get that message: the
// transfer ends as not delivered.
TEST_F(Transport, AnAcknowledgementOfAnotherSizeOrCountEndsTheTransferUndelivered) {
  node_->rx_script.ignore_rts = true; // the test answers with raw frames
  struct Case {
    const char* name;
    uint8_t size_lo, count;
    uint8_t ready;
  };
  for (const Case c : {Case{"size", 29, 5, 0}, Case{"count", 30, 4, 0}, Case{"as announced", 30, 5, 1}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(stack_send(kToUs, kNode, pattern(30)), 1);
    pump(20);
    node_->send_frame(0xEC00, kUs, {17, 5, 1, 0xFF, 0xFF, 0x00, 0xD7, 0x00}, 7);
    pump(40);
    node_->send_frame(0xEC00, kUs, {19, c.size_lo, 0, c.count, 0xFF, 0x00, 0xD7, 0x00}, 7);
    // How the transfer ended, read as the cycle that reports it finds it.
    uint8_t ready = 0xFF;
    in_task([&] {
      for (int t = 0; t < 50 && ready == 0xFF; ++t) {
        CANMsg m{};
        while (receive_can(0, &m) == RETURN_CAN_OK) isobus_canReceive(bus_, m.id, m.len, m.data);
        if (TP* tx = ecu_->mECUi->mTP_tx; tx && tx->mPhase == TP_PHASE_DONE) ready = tx->mReady;
        isobus_timeCycle(bus_, 4);
        K_Task_Wait(4);
      }
    });
    EXPECT_EQ(ready, c.ready);
    EXPECT_EQ(transfers(true), 0u);
  }
}

// ISO 11783-3's T1: a receiver waits 750 ms for the next packet, in every
// protocol, so a slow sender's message arrives whole.
TEST_F(Transport, PacketsUpTo750MsApartAreWaitedFor) {
  struct Case {
    const char* name;
    uint8_t to;
    bool extended;
  };
  for (const Case c : {Case{"TP", kUs, false}, Case{"extended TP", kUs, true}, Case{"BAM", 0xFF, false}}) {
    SCOPED_TRACE(c.name);
    g_delivered.clear();
    test::TxScript s;
    s.packet_gap = 700 * sim::kMilli;
    s.extended = c.extended;
    node_->send(c.to == kUs ? kToUs : kToAll, c.to, pattern(30, 4), s);
    pump(4000);
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].data, pattern(30, 4));
    EXPECT_TRUE(our_aborts().empty());
  }
}

// ------------------------------------------------------------ the peer sends to us
struct InboundCase {
  uint32_t pgn;
  uint8_t to;
  uint32_t size;
  bool extended = false;
};
class TransportInbound : public Transport, public ::testing::WithParamInterface<InboundCase> {};

TEST_P(TransportInbound, PeerMessageReachesTheStackWhole) {
  const InboundCase c = GetParam();
  const auto data = pattern(c.size, 9);
  test::TxScript s;
  s.extended = c.extended;
  node_->send(c.pgn, c.to, data, s);
  pump(c.to == 0xFF ? 300 + c.size / 7 * 55 : 1500 + c.size / 7 * 2);
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].pgn, c.pgn);
  EXPECT_EQ(g_delivered[0].sa, kNode);
  EXPECT_EQ(g_delivered[0].global, c.to == 0xFF);
  EXPECT_EQ(g_delivered[0].data, data);
  EXPECT_TRUE(node_->aborts_received.empty());
  if (c.to != 0xFF) {
    ASSERT_FALSE(node_->tx(1).cts.empty());
    for (uint32_t n : node_->tx(1).cts) EXPECT_LE(n, 32u) << "window at most 32 packets";
    EXPECT_TRUE(node_->tx(1).ok) << "acknowledged";
  }
  EXPECT_EQ(transfers(false), 0u);
  expect_heap_intact();
}

INSTANTIATE_TEST_SUITE_P(Boundaries, TransportInbound,
                         ::testing::Values(InboundCase{kToUs, kUs, 9}, InboundCase{kToUs, kUs, 1785},
                                           InboundCase{kToUs, kUs, 1785, true}, InboundCase{kToAll, 0xFF, 9},
                                           InboundCase{kToAll, 0xFF, 300}),
                         [](const auto& i) {
                           return std::string(i.param.to == 0xFF ? "Bam"
                                              : i.param.extended ? "ExtendedToUs"
                                                                 : "ToUs") +
                                  std::to_string(i.param.size);
                         });

TEST_F(Transport, TheSendersLimitOfPacketsPerCtsIsKept) {
  test::TxScript s;
  s.max_packets_per_cts = 5;
  node_->send(kToUs, kUs, pattern(200), s);
  pump(1000);
  ASSERT_EQ(g_delivered.size(), 1u);
  for (uint32_t n : node_->tx(1).cts) EXPECT_LE(n, 5u);
}

struct SenderFault {
  const char* name;
  test::TxScript script;
  uint32_t size;
  uint8_t reason; // abort we send (0: none)
};
void PrintTo(const SenderFault& c, std::ostream* os) { *os << c.name; }
class TransportSenderFaults : public Transport, public ::testing::WithParamInterface<SenderFault> {};

TEST_P(TransportSenderFaults, ReceptionEndsWithoutDeliveryOrWriteBeyondTheBuffer) {
  const SenderFault c = GetParam();
  node_->send(kToUs, kUs, pattern(c.size), c.script);
  pump(3000);
  EXPECT_TRUE(g_delivered.empty());
  const auto aborts = our_aborts();
  if (c.reason) {
    ASSERT_FALSE(aborts.empty());
    EXPECT_EQ(aborts[0].first, c.reason);
  } else {
    EXPECT_TRUE(aborts.empty());
  }
  EXPECT_EQ(transfers(false), 0u);
  expect_heap_intact();
}

test::TxScript tx(std::function<void(test::TxScript&)> f) {
  test::TxScript s;
  f(s);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TransportSenderFaults,
    ::testing::Values(
        SenderFault{"MissingPacket", tx([](auto& s) { s.omit_packet = 3; }), 100, 7},
        SenderFault{"RepeatedPacket", tx([](auto& s) { s.repeat_packet = 3; }), 100, 8},
        SenderFault{"SwappedPackets", tx([](auto& s) { s.swap_packet = 4; }), 100, 7},
        SenderFault{"WrongSequenceNumber", tx([](auto& s) { s.misnumber_packet = 2, s.wrong_sequence = 200; }), 100, 7},
        SenderFault{"SenderFallsSilent", tx([](auto& s) { s.stop_after_packets = 4; }), 100, 3},
        SenderFault{"SenderAborts", tx([](auto& s) { s.abort_after_packets = 4; }), 100, 0},
        SenderFault{"ExtendedMissingPacket", tx([](auto& s) { s.omit_packet = 40, s.extended = true; }), 1785, 7},
        SenderFault{"ExtendedWrongOffset", tx([](auto& s) { s.dpo_offset_delta = 5, s.extended = true; }), 1785, 12},
        // Bad requests to send: refused at once with the abort and its
        // reason, and without a buffer.
        SenderFault{"PacketCountDoesNotMatchSize", tx([](auto& s) { s.rts_packet_count = 3; }), 100, 250},
        SenderFault{"SizeAboveTp", tx([](auto& s) { s.announced_size = 1786, s.rts_packet_count = 0; }), 100, 250},
        SenderFault{"SizeBelowTp", tx([](auto& s) { s.announced_size = 8, s.rts_packet_count = 2; }), 100, 250},
        SenderFault{"ExtendedTooBigForMemory", tx([](auto& s) { s.announced_size = 100000; }), 2000, 2},
        // More than a reception slot holds: the stack keeps no room for it
        // (the runtime's manager takes its partners' longer messages).
        SenderFault{"ExtendedBeyondTheReceptionRoom1786", {}, 1786, 2},
        SenderFault{"ExtendedBeyondTheReceptionRoom5000", {}, 5000, 2}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(Transport, APartnerOfTheTransportManagerIsLeftToItButForIdentificationAndTheTerminal) {
  // The node is a declared partner: the runtime's transport-protocol
  // manager takes its transfers, so the stack stays silent...
  ISOLIB_ISOBus = bus_; // the runtime's handle of this stack
  in_task([] {
    ADRMG_InitialisePartnerList();
    ADRMG_SetPartner(0, 0, ~0u, ~0u, PARTNER_THIRD_PARTY_ECU, 0, 0, 0, 30);
    ADRMG_Partner[0].Address = kNode;
    ADRMG_Partner[0].PartnerState = PARTNER_CONNECTED;
  });
  ISO_Application.VT.Address = 0xFE;
  const uint32_t left = node_->send(kToUs, kUs, pattern(20));
  pump(1500);
  EXPECT_TRUE(our_frames(0xEC00, 17).empty()) << "no CTS from the stack";
  EXPECT_EQ(node_->tx(left).abort_reason, 3) << "the sender timed out (no manager here)";
  // ...but for the identification messages,
  node_->send(0xFEDA, kUs, pattern(20, 2));
  pump(300);
  EXPECT_EQ(our_frames(0xEC00, 17).size(), 1u);
  // and for the terminal in use.
  ISO_Application.VT.Address = kNode;
  const uint32_t vt = node_->send(kToUs, kUs, pattern(20, 3));
  pump(300);
  EXPECT_TRUE(node_->tx(vt).ok);
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].data, pattern(20, 3));
  in_task([] { ADRMG_InitialisePartnerList(); });
  ISO_Application.VT.Address = 0xFE;
  ISOLIB_ISOBus = nullptr;
}

TEST_F(Transport, SilentSenderIsAbortedAfterTheDataTimeOut) {
  test::TxScript s;
  s.stop_after_packets = 4;
  node_->send(kToUs, kUs, pattern(100), s);
  pump(1000);
  const auto abort = our_frames(0xEC00, 0xFF);
  ASSERT_EQ(abort.size(), 1u);
  sim::Nanos last = 0;
  for (const auto& f : peer_->received) // the bus recorder sees the node's frames
    if (stacktest::pgn_of(f.frame.id) == 0xEB00 && uint8_t(f.frame.id) == kNode) last = f.end;
  ASSERT_GT(last, 0u);
  EXPECT_GE(abort[0].end - last, 750 * sim::kMilli) << "T1 of ISO 11783-3";
  EXPECT_LE(abort[0].end - last, 762 * sim::kMilli);
}

TEST_F(Transport, SecondSessionFromOneNodeIsRefusedAndTheFirstCompletes) {
  const auto a = pattern(300, 1), b = pattern(200, 2);
  test::TxScript s;
  s.packet_gap = 5 * sim::kMilli;
  node_->send(kToUs, kUs, a, s);
  pump(40);
  test::TxScript second;
  second.parallel = true;
  node_->send(0xD701, kUs, b, second); // (another PGN)
  pump(20);
  second.extended = true;
  node_->send(0xD702, kUs, b, second); // (by the other protocol)
  pump(2000);
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].data, a);
  const auto aborts = our_aborts();
  ASSERT_EQ(aborts.size(), 2u);
  EXPECT_EQ(aborts[0].first, 1) << "already in a session";
  EXPECT_EQ(aborts[0].second, 0xD701u);
  EXPECT_EQ(aborts[1].first, 1) << "one session a node, whatever the protocol";
  EXPECT_EQ(aborts[1].second, 0xD702u);
  expect_heap_intact();
}

// Nodes that announce messages and never send them hold at most one
// connection and one broadcast each, TP_RX_HELD - TP_RX_RESERVED in all
// (they are none of our terminals); the others are refused at once with
// abort reason 1, and none of it touches the guarded pools or heap. Once
// they stop, their receptions end at the standard's time-outs (T2 after a
// CTS, T1 after a broadcast announce) and the slots serve a message again.
TEST_F(Transport, StalledSendersHoldTheReceptionSlotsOnlyAndAreRefusedBeyondThem) {
  uint32_t pools[CMX_MEM_POOLS] = {};
  in_task([&] {
    for (uint8_t i = 0; i < CMX_MEM_POOLS; ++i) pools[i] = uint32_t(cmx_memory_s.buf[i].counter);
  });
  std::vector<std::unique_ptr<test::StalledSender>> nodes;
  const auto add = [&](test::StalledSenderSetup::Kind kind, uint8_t address) {
    test::StalledSenderSetup setup;
    setup.kind = kind;
    setup.address = address;
    setup.identity = 0x300u + address;
    setup.target = kUs;
    nodes.push_back(std::make_unique<test::StalledSender>(0, setup));
    nodes.back()->start();
  };
  using Kind = test::StalledSenderSetup::Kind;
  for (uint8_t i = 0; i < 5; ++i) add(Kind::Tp, uint8_t(0xC0 + i));
  add(Kind::Broadcast, 0xC0 + 5);
  pump(300);
  const sim::Nanos until = sim::now() + 2500 * sim::kMilli;
  for (auto& n : nodes) n->stall(0, until);
  pump(100);
  uint32_t held = 0, refused = 0;
  for (size_t i = 0; i < 5; ++i) {
    held += nodes[i]->clear_to_sends();
    refused += nodes[i]->aborts_by_reason().count(tp_cm_conn_abort_reason_no_more_sessions_supported);
  }
  EXPECT_EQ(held, TP_RX_HELD - TP_RX_RESERVED) << "one slot stays for our terminals";
  EXPECT_EQ(refused, 5u - held) << "the others refused at once";
  EXPECT_EQ(transfers(false), size_t(TP_RX_HELD - TP_RX_RESERVED));
  // Another stranger's message finds no slot either.
  const uint32_t refused_id = node_->send(kToUs, kUs, pattern(100));
  pump(100);
  EXPECT_EQ(node_->tx(refused_id).abort_reason, tp_cm_conn_abort_reason_no_more_sessions_supported);
  in_task([&] {
    for (uint8_t i = 0; i < CMX_MEM_POOLS; ++i)
      EXPECT_EQ(uint32_t(cmx_memory_s.buf[i].counter), pools[i]) << "pool " << int(i) << " untouched";
  });
  expect_heap_intact();
  pump(4000); // the nodes stop; their receptions time out
  nodes.clear();
  EXPECT_EQ(transfers(false), 0u);
  node_->send(kToUs, kUs, pattern(300, 5));
  pump(500);
  ASSERT_FALSE(g_delivered.empty());
  EXPECT_EQ(g_delivered.back().data, pattern(300, 5));
  expect_heap_intact();
}

TEST_F(Transport, DataFromAnotherNodeDoesNotTouchASession) {
  test::IsoName::Fields f;
  f.function = 61;
  f.identity = 77;
  test::IsobusPeer intruder(0, test::IsoName::make(f), 0x31);
  intruder.claim();
  pump(300);
  test::TxScript s;
  s.packet_gap = 10 * sim::kMilli;
  const auto data = pattern(200);
  node_->send(kToUs, kUs, data, s);
  pump(30);
  for (uint8_t seq = 1; seq < 6; ++seq)
    intruder.send_frame(0xEB00, kUs, {seq, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 7);
  pump(1000);
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].data, data);
  EXPECT_TRUE(our_aborts().empty());
}

TEST_F(Transport, ARestartedRequestReplacesTheOpenSession) {
  test::TxScript s;
  s.stop_after_packets = 2;
  node_->send(kToUs, kUs, pattern(100, 1), s);
  pump(60);
  test::TxScript again;
  again.parallel = true;
  node_->send(kToUs, kUs, pattern(100, 5), again); // the same PGN from the start
  pump(1500);
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].data, pattern(100, 5));
  expect_heap_intact();
}

// ------------------------------------------------------------ sends to several nodes, answers to requests

test::IsoName other_name(uint32_t identity) {
  test::IsoName::Fields f;
  f.function = 62;
  f.manufacturer = 0x55;
  f.identity = identity;
  return test::IsoName::make(f);
}

// A node that never answers our request to send holds up only what goes
// to it: a message to another node goes at once, and two windows sent
// together share the burst of 3 packets a cycle.
TEST_F(Transport, SendsToAnotherNodeGoWhileOneNodeIsSilentAndShareTheBurst) {
  test::IsobusPeer silent(0, other_name(0x401), 0x31), busy(0, other_name(0x402), 0x32);
  silent.rx_script.ignore_rts = true;
  silent.claim();
  busy.claim();
  pump(300);
  ASSERT_EQ(stack_send(kToUs, 0x31, pattern(100, 1)), 1);
  ASSERT_EQ(stack_send(kToUs, kNode, pattern(100, 2)), 1);
  pump(300);
  ASSERT_EQ(node_->messages.size(), 1u) << "not held up by the silent node";
  EXPECT_EQ(node_->messages[0].data, pattern(100, 2));
  pump(1200);
  size_t to_silent = 0;
  for (const auto& f : silent.received)
    to_silent += stacktest::pgn_of(f.frame.id) == 0xEC00 && f.frame.data[0] == 0xFF && f.frame.data[1] == 3;
  EXPECT_EQ(to_silent, 1u) << "the silent node's session times out";

  node_->rx_script.packets_per_cts = 255;
  busy.rx_script.packets_per_cts = 255;
  node_->received.clear();
  ASSERT_EQ(stack_send(kToUs, kNode, pattern(1785, 3)), 1);
  ASSERT_EQ(stack_send(kToUs, 0x32, pattern(1785, 4)), 1);
  pump(4000);
  ASSERT_EQ(busy.messages.size(), 1u);
  EXPECT_EQ(busy.messages[0].data, pattern(1785, 4));
  ASSERT_EQ(node_->messages.size(), 2u);
  std::vector<sim::Nanos> ends; // every data packet we sent, to either node
  for (const auto& f : peer_->received)
    if (stacktest::pgn_of(f.frame.id) == 0xEB00 && uint8_t(f.frame.id) == kUs && f.end > node_->messages[0].at)
      ends.push_back(f.end);
  ASSERT_EQ(ends.size(), 510u);
  for (size_t i = 3; i < ends.size(); ++i) EXPECT_GE(ends[i] - ends[i - 3], 3 * sim::kMilli) << "packet " << i;
  expect_heap_intact();
}

// A node asks for our software identification ten times a second and
// never takes it (no clear to send): one answer session with it at a time,
// the requests it cannot hold answered "cannot respond" (Acknowledgement,
// control byte 3), the guarded pools and heap untouched. Another node asking
// meanwhile gets its answer; requests from many addresses hold four answers
// at most; requests to all start one broadcast at a time and are never
// acknowledged.
TEST_F(Transport, RequestsThatNeverTakeTheirAnswerHoldBoundedSessionsAndAreToldBusy) {
  node_->rx_script.ignore_rts = true;
  test::IsobusPeer taker(0, other_name(0x403), 0x33);
  taker.claim();
  pump(300);
  uint32_t pools[4];
  in_task([&] {
    for (int i = 0; i < 4; ++i) pools[i] = uint32_t(cmx_memory_s.buf[i].counter);
  });
  node_->received.clear();
  for (int i = 0; i < 50; ++i) {
    node_->request(ISOBUS_PGN_SOFTWARE_IDENTIFICATION, kUs);
    if (i == 20) taker.request(ISOBUS_PGN_SOFTWARE_IDENTIFICATION, kUs);
    pump(100);
    in_task([&] {
      for (int k = 0; k < 4; ++k) EXPECT_EQ(uint32_t(cmx_memory_s.buf[k].counter), pools[k]) << "pool " << k;
    });
  }
  pump(2000);
  std::string sessions; // our connection frames to the node, in order: R(TS), A(bort)
  uint32_t busy = 0;
  for (const auto& f : node_->received) {
    if (uint8_t(f.frame.id) != kUs) continue;
    const uint32_t pgn = stacktest::pgn_of(f.frame.id);
    if (pgn == ISOBUS_PGN_ACKNOWLEDGEMENT && f.frame.data[4] == kNode) {
      // Sent to all, naming the requester in byte 5.
      EXPECT_EQ(uint8_t(f.frame.id >> 8), 0xFF) << "to all";
      EXPECT_EQ(f.frame.data[0], ISOBUS_ACK_CANNOT_RESPOND);
      EXPECT_EQ(f.frame.data[5] | f.frame.data[6] << 8 | f.frame.data[7] << 16, 0xFEDA);
      ++busy;
    }
    if (uint8_t(f.frame.id >> 8) != kNode) continue;
    if (pgn == 0xEC00 && f.frame.data[0] == 16) sessions += 'R';
    if (pgn == 0xEC00 && f.frame.data[0] == 0xFF) sessions += 'A';
  }
  ASSERT_GE(sessions.size(), 6u);
  for (size_t i = 0; i < sessions.size(); ++i) EXPECT_EQ(sessions[i], i % 2 ? 'A' : 'R') << sessions;
  EXPECT_GT(busy, 35u) << "answered busy";
  ASSERT_EQ(taker.of_pgn(ISOBUS_PGN_SOFTWARE_IDENTIFICATION).size(), 1u) << "another node is answered";

  // Requests from twenty addresses (none of them claimed): four answers held.
  node_->received.clear();
  for (uint8_t sa = 0x40; sa < 0x54; ++sa)
    peer_->send(test::CanPeer::ext(0x18EA0000u | uint32_t(kUs) << 8 | sa, {0xDA, 0xFE, 0x00}));
  pump(200);
  uint32_t opened = 0, refused = 0;
  const auto requester = [](uint8_t a) { return a >= 0x40 && a < 0x54; };
  for (const auto& f : peer_->received) {
    if (uint8_t(f.frame.id) != kUs) continue;
    opened += stacktest::pgn_of(f.frame.id) == 0xEC00 && f.frame.data[0] == 16 && requester(uint8_t(f.frame.id >> 8));
    refused += stacktest::pgn_of(f.frame.id) == ISOBUS_PGN_ACKNOWLEDGEMENT && uint8_t(f.frame.id >> 8) == 0xFF &&
               f.frame.data[0] == 3 && requester(f.frame.data[4]);
  }
  EXPECT_EQ(opened, TP_ANSWERS_HELD);
  EXPECT_EQ(refused, 20u - TP_ANSWERS_HELD);
  pump(2000);

  // Requests to all: one broadcast at a time, no acknowledgement.
  node_->received.clear();
  for (int i = 0; i < 10; ++i) {
    node_->request(ISOBUS_PGN_SOFTWARE_IDENTIFICATION, 0xFF);
    pump(50);
  }
  pump(2000);
  EXPECT_TRUE(our_frames(ISOBUS_PGN_ACKNOWLEDGEMENT, 3).empty());
  // Each announcement only once the broadcast before it has sent its packets.
  int bams = 0, packets = 0, due = 0;
  for (const auto& f : node_->received) {
    if (uint8_t(f.frame.id) != kUs || uint8_t(f.frame.id >> 8) != 0xFF) continue;
    if (stacktest::pgn_of(f.frame.id) == 0xEC00 && f.frame.data[0] == 32) {
      EXPECT_EQ(packets, due) << "a broadcast began while one ran";
      ++bams;
      packets = 0;
      due = f.frame.data[3];
    } else if (stacktest::pgn_of(f.frame.id) == 0xEB00) {
      ++packets;
    }
  }
  EXPECT_GE(bams, 1);
  EXPECT_LT(bams, 10) << "a request while its broadcast runs starts none";
  expect_heap_intact();
}

// ------------------------------------------------------------ a standard tool reads the exchange

std::string hex(const std::vector<uint8_t>& v) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t b : v) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

TEST_F(Transport, CaptureOfTpAndExtendedTpIsReassembledByTshark) {
  const test::ScratchDir scratch("transport_capture");
  const std::string base = (scratch.path() / "bus").string();
  const auto ours = pattern(300, 3), theirs = pattern(500, 4), ours_ex = pattern(2000, 5), theirs_ex = pattern(1700, 6);
  {
    canlog::Writer w(base);
    canlog::attach_buses(&w);
    ASSERT_EQ(stack_send(kToUs, kNode, ours), 1);
    pump(1000);
    node_->send(kToUs, kUs, theirs);
    pump(1500);
    ASSERT_EQ(stack_send(kToUs, kNode, ours_ex), 1);
    pump(2000);
    test::TxScript extended;
    extended.extended = true;
    node_->send(kToUs, kUs, theirs_ex, extended);
    pump(2000);
    w.flush();
  }
  ASSERT_EQ(g_delivered.size(), 2u);
  ASSERT_EQ(node_->messages.size(), 2u);
  // Reassembled data: the 3 PGN bytes, then the message.
  const std::string out = test::tshark(base + "-can0.pcap", "-d can.subdissector,isobus -T fields -e isobus.src_addr "
                                                            "-e isobus.reassembled.data");
  for (const auto& [sa, data] : {std::pair{kUs, ours}, std::pair{kNode, theirs}})
    EXPECT_NE(out.find(std::to_string(sa) + "\t00d700" + hex(data)), std::string::npos)
        << data.size() << " bytes from " << int(sa) << "\n"
        << out.substr(0, 2000);
  // Extended TP: reassembled as well where the dissector knows it; the
  // Wireshark 4.0 dissector names ETP frames but does not reassemble them,
  // so then every data packet must at least be seen as one.
  const std::string etp = test::tshark(base + "-can0.pcap", "-d can.subdissector,isobus -T fields -e isobus.src_addr "
                                                            "-Y 'isobus.pdu_format == 199'");
  EXPECT_EQ(std::count(etp.begin(), etp.end(), '\n'), long((2000 + 6) / 7 + (1700 + 6) / 7));
  for (const auto& [sa, data] : {std::pair{kUs, ours_ex}, std::pair{kNode, theirs_ex}}) {
    if (out.find("\t00d700" + hex(data).substr(0, 32)) == std::string::npos) continue; // not reassembled by this tshark
    EXPECT_NE(out.find(std::to_string(sa) + "\t00d700" + hex(data)), std::string::npos);
  }
}

} // namespace
