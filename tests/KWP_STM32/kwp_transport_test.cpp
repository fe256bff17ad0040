// KWP2000 transport on the booted sprayer image, driven by the diagnostic
// tester: single-frame and segmented requests and answers up to 4095 bytes
// in both directions, the computer's flow control when it receives and the
// tester's when it sends, and the faults a tester can put on the bus.
#include <algorithm>

#include "kwp_image_fixture.h"
#include "support/shell.h"
#include "stm32f427.h"

namespace {

using kwp_test::be32;
using kwp_test::bytes_of;
using kwp_test::cat;
using kwp_test::KwpImage;
namespace kwp = test::kwp;

TEST_F(KwpImage, SingleFrameRequestGetsTheServerAnnouncement) {
  boot("sf");
  auto a = tester().tester_present(0x81);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, bytes_of({0x7E, 0xA2, kwp_test::kServer, kwp_test::kServer, 0, 1, 0}));
}

// The announcement's application identifier is never 0: without an
// alternative address it is the server's address, before and after the
// claim moves the server, and after a restart.
TEST_F(KwpImage, AnnouncementNamesTheApplicationByANonZeroIdentifier) {
  boot("aid");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    for (int step = 0; step < 2; ++step) {
      follow_server();
      const uint8_t own = p_kwp_server_session->own_addr;
      auto a = tester().tester_present(0x81);
      ASSERT_TRUE(a && a->size() == 7u);
      EXPECT_EQ((*a)[2], own) << "application identifier, step " << step;
      EXPECT_EQ((*a)[3], own);
      run_ms(7000); // the claim, and the store of the claimed address
    }
    EXPECT_EQ(p_kwp_server_session->own_addr, 0x87);
    reboot();
  }
}

} // namespace

namespace {

constexpr uint32_t kFramWindow = 0xFF002000u;
constexpr uint32_t kMaxData = 4088; // 4095 - 7 header bytes of the file answer

// Opens an address window on `address` (file service, address mode).
void open_window(test::KwpTester& t, uint32_t address) {
  auto a = t.request(cat({0xB0, 0x02, 0x04}, be32(address)));
  ASSERT_TRUE(a);
  ASSERT_EQ(*a, bytes_of({0xF0, 0x01, 0x00}));
}

struct FlowCase {
  uint8_t block_size;
  uint8_t st_min;
  sim::Nanos gap; // least time between consecutive frames of the answer
};

void PrintTo(const FlowCase& c, std::ostream* os) {
  *os << "block size " << int(c.block_size) << ", STmin 0x" << std::hex << int(c.st_min);
}

class KwpSegmented : public KwpImage, public ::testing::WithParamInterface<FlowCase> {};

// A 4095-byte request (write 4088 bytes) and a 4095-byte answer (read them
// back) under the tester's flow control; the computer's own flow control
// asks for blocks of 15, then 16, without separation time.
TEST_P(KwpSegmented, FullSizeRequestAndAnswerUnderTheTestersFlowControl) {
  const FlowCase c = GetParam();
  boot("segmented");
  enter(0x85, 3);
  tester().set_flow_control(c.block_size, c.st_min);
  std::vector<uint8_t> data(kMaxData);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + c.block_size + c.st_min);

  open_window(tester(), kFramWindow);
  tester().flow_controls_in.clear();
  auto w = tester().request(cat(cat({0xB4, 0x01, 0x00}, be32(kMaxData)), data), 5 * sim::kSecond);
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, cat({0xF4, 0x01, 0x00}, be32(kMaxData)));
  // 585 consecutive frames: after the first frame a block of 15, then 16 each.
  const auto& fc = tester().flow_controls_in;
  ASSERT_EQ(fc.size(), 37u);
  EXPECT_EQ(fc[0].block_size, 15);
  for (size_t i = 1; i < fc.size(); ++i) EXPECT_EQ(fc[i].block_size, 16) << i;
  for (const auto& f : fc) {
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.st_min, 0);
  }

  ASSERT_TRUE(tester().request({0xB1, 0x01}));
  open_window(tester(), kFramWindow);
  tester().flow_controls_out.clear();
  tester().send(cat({0xB3, 0x01, 0x00}, be32(kMaxData)));
  auto r = tester().receive(10 * sim::kSecond);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->data.size(), 4095u);
  EXPECT_EQ(std::vector<uint8_t>(r->data.begin(), r->data.begin() + 7), cat({0xF3, 0x01, 0x00}, be32(kMaxData)));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), r->data.begin() + 7)) << "the data written come back";
  EXPECT_TRUE(tester().errors.empty()) << tester().errors.front();
  // The tester's flow control after the first frame and after each of its blocks.
  const size_t cfs = r->cf_starts.size();
  ASSERT_EQ(cfs, 585u);
  const size_t expected_fc = c.block_size ? 1 + (cfs - 1) / c.block_size : 1;
  EXPECT_EQ(tester().flow_controls_out.size(), expected_fc);
  // The separation time lies between the end of one frame and the start of the next.
  ASSERT_EQ(r->cf_ends.size(), cfs);
  for (size_t i = 1; i < cfs; ++i) {
    if (c.block_size && i % c.block_size == 0) continue; // a new block follows a flow control
    EXPECT_GE(r->cf_starts[i] - r->cf_ends[i - 1], c.gap) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Flow, KwpSegmented,
                         ::testing::Values(FlowCase{0, 0, 0}, FlowCase{8, 0, 0}, FlowCase{1, 0, 0},
                                           FlowCase{0, 5, 5 * sim::kMilli}, FlowCase{4, 0xF5, 500 * sim::kMicro},
                                           FlowCase{16, 2, 2 * sim::kMilli}, FlowCase{0, 1, 1 * sim::kMilli},
                                           FlowCase{0, 10, 10 * sim::kMilli}),
                         [](const ::testing::TestParamInfo<FlowCase>& i) {
                           return "BlockSize" + std::to_string(i.param.block_size) + "StMin" +
                                  std::to_string(i.param.st_min);
                         });

} // namespace

namespace {

std::string run_tshark(const std::string& pcap, const std::string& fields) {
  return test::tshark(pcap, "-o 'iso15765.can.extended_ids:0x0CDA0000-0x0CDBFFFF' -T fields " + fields);
}

size_t count_lines(const std::string& text, const std::string& line) {
  size_t n = 0, at = 0;
  while ((at = text.find(line + "\n", at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') ++n;
    at += line.size();
  }
  return n;
}

// The bus log of a 4095-byte round trip decodes as ISO 15765-2 in a standard
// tool: one first frame each way announcing 4095 bytes, the computer's flow
// controls (block sizes 15 and 16, separation time 0) and the tester's.
TEST_F(KwpImage, BusLogOfAFullSizeRoundTripDecodesAsIso15765) {
  boot("tshark");
  enter(0x85, 3);
  tester().set_flow_control(8, 1);
  open_window(tester(), kFramWindow);
  std::vector<uint8_t> data(kMaxData, 0x5A);
  ASSERT_TRUE(tester().request(cat(cat({0xB4, 0x01, 0x00}, be32(kMaxData)), data), 5 * sim::kSecond));
  ASSERT_TRUE(tester().request({0xB5, 0x01, 0x00, 0xFF, 0x00, 0x20, 0x00})); // back to the start
  auto r = tester().request(cat({0xB3, 0x01, 0x00}, be32(kMaxData)), 10 * sim::kSecond);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 4095u);
  power_off();

  const std::string pcap = log_base() + "-can0.pcap";
  // id, message type, announced length, block size, separation time
  const std::string t = run_tshark(pcap, "-e can.id -e iso15765.message_type -e iso15765.frame_length "
                                         "-e iso15765.flow_control.bs -e iso15765.flow_control.stmin");
  const std::string to_server = std::to_string(0x0CDA00F1u | kwp_test::kServer << 8),
                    to_tester = std::to_string(0x0CDAF100u | kwp_test::kServer);
  EXPECT_EQ(count_lines(t, to_server + "\t0x01\t4095\t\t"), 1u) << t.substr(0, 2000);
  EXPECT_EQ(count_lines(t, to_tester + "\t0x01\t4095\t\t"), 1u);
  EXPECT_EQ(count_lines(t, to_tester + "\t0x03\t\t0x0f\t0"), 1u) << "block of 15 after the first frame";
  EXPECT_EQ(count_lines(t, to_tester + "\t0x03\t\t0x10\t0"), 36u) << "then blocks of 16";
  EXPECT_EQ(count_lines(t, to_server + "\t0x03\t\t0x08\t1"), 1u + 584u / 8u) << "the tester's flow control";
  EXPECT_EQ(count_lines(t, to_server + "\t0x02\t\t\t") + count_lines(t, to_tester + "\t0x02\t\t\t"), 2u * 585u);
}

} // namespace

// ---------------------------------------------------------------- faults a tester puts on the bus
namespace {

const std::vector<uint8_t> kAnnouncement = bytes_of({0x7E, 0xA2, kwp_test::kServer, kwp_test::kServer, 0, 1, 0});

test::KwpTesterConfig other_tester() {
  test::KwpTesterConfig c;
  c.address = 0xF2;
  c.server = kwp_test::kServer;
  return c;
}

// A consecutive frame from another node while a first frame is being
// reassembled is not taken into the message: only the first frame's sender
// completes it.
TEST_F(KwpImage, ConsecutiveFrameOfAnotherNodeIsNotSplicedIn) {
  boot("splice");
  test::KwpTester intruder(other_tester());
  tester().send_frame({0x10, 0x08, 0x3E, 0x81, 0x00, 0x00, 0x00, 0x00});
  run_ms(5);
  ASSERT_EQ(tester().flow_controls_in.size(), 1u) << "the server asks for the rest";
  intruder.send_frame({0x21, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  EXPECT_FALSE(tester().receive(200 * sim::kMilli)) << "no message made of two senders' frames";
  tester().send_frame({0x21, 0x11, 0x22});
  auto a = tester().receive();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->data, kAnnouncement);
  EXPECT_EQ(intruder.frames_to_tester(), 0u);
}

// Single frames must carry 1..7 bytes: lengths 0 and 8..15 are not requests.
TEST_F(KwpImage, SingleFramesWithLengthZeroOrAboveSevenAreRefused) {
  boot("sf_length");
  for (uint8_t nibble : {0x00, 0x08, 0x0F}) {
    SCOPED_TRACE(int(nibble));
    tester().send_frame({nibble, 0x3E, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_FALSE(tester().receive(100 * sim::kMilli));
  }
  tester().send_frame({0x02, 0x3E, 0x81});
  auto a = tester().receive();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->data, kAnnouncement);
}

// The separation time counts from the end of the previous frame's
// transmission: on a bus where a busy node's frames (of higher priority)
// hold the server's frames back, every gap between the end of one
// consecutive frame and the start of the next is still at least the time
// asked for.
TEST_F(KwpImage, SeparationTimeCountsFromTheEndOfTheFrameOnABusyBus) {
  boot("st_busy");
  enter(0x85, 3);
  test::CanPeer busy(0);
  bool on = true;
  std::function<void()> next = [&] {
    if (!on) return;
    busy.send(test::CanPeer::ext(0x00000001u, {1, 2, 3, 4, 5, 6, 7, 8}));
    sim::schedule_in(1300 * sim::kMicro, next);
  };
  next();
  for (const uint8_t st : {uint8_t(1), uint8_t(10)}) {
    SCOPED_TRACE(int(st));
    tester().set_flow_control(0, st);
    open_window(tester(), kFramWindow);
    tester().send(cat({0xB3, 0x01, 0x00}, be32(300)));
    auto r = tester().receive(10 * sim::kSecond);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->data.size(), 307u);
    ASSERT_EQ(r->cf_ends.size(), r->cf_starts.size());
    for (size_t i = 1; i < r->cf_starts.size(); ++i)
      EXPECT_GE(r->cf_starts[i] - r->cf_ends[i - 1], st * sim::kMilli) << "frame " << i;
    ASSERT_TRUE(tester().request({0xB1, 0x01}));
  }
  on = false;
  run_ms(5);
}

// A gap in the sequence numbers drops the message; the next one is served.
TEST_F(KwpImage, GapInTheSequenceDropsTheRequest) {
  boot("gap");
  std::vector<uint8_t> req(20, 0x00);
  req[0] = 0x3E, req[1] = 0x81;
  tester().send(req, {.gap_at = 1});
  EXPECT_FALSE(tester().receive(300 * sim::kMilli));
  EXPECT_EQ(tester().send_result(), test::KwpSendResult::Done);
  auto a = tester().request(req);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, kAnnouncement);
}

// N_Cr: a consecutive frame later than 1 s after the one before drops the
// request (the late frame is not taken), and the next first frame is taken
// and answered.
TEST_F(KwpImage, LateConsecutiveFrameDropsTheRequest) {
  boot("n_cr");
  std::vector<uint8_t> req(20, 0x00);
  req[0] = 0x3E, req[1] = 0x81;
  tester().send(req, {.stop_after = 1});
  run_ms(1100);
  tester().send_frame({0x22, 0, 0, 0, 0, 0, 0, 0}); // the second consecutive frame, too late
  tester().send_frame({0x23, 0, 0, 0, 0, 0});
  EXPECT_FALSE(tester().receive(300 * sim::kMilli)) << "nothing answered";
  auto a = tester().request(req);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, kAnnouncement);
}

// The tester's "wait" holds the answer until its "continue".
TEST_F(KwpImage, FlowControlWaitHoldsTheAnswerUntilContinue) {
  test::KwpTesterConfig c;
  c.wait_then_continue = 300 * sim::kMilli;
  boot("fc_wait", c);
  tester().script_flow_status({test::KwpFlowStatus::Wait});
  tester().send({0xA0, 0x01});
  auto a = tester().receive(2 * sim::kSecond);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->data.size(), 130u);
  EXPECT_EQ(a->data[0], 0xE0);
  ASSERT_FALSE(a->cf_starts.empty());
  EXPECT_GE(a->cf_starts.front() - a->first, 300 * sim::kMilli);
  EXPECT_TRUE(tester().errors.empty());
}

// "Wait" flow controls are taken at most KWP_N_WFT_MAX (10) times in a
// row: after one more the answer is given up, and a "continue" then brings
// nothing; the tenth still keeps it.
TEST_F(KwpImage, WaitFlowControlsAreTakenAtMostTenTimesInARow) {
  boot("fc_wait_max");
  for (const auto& [waits, answered] : {std::pair{10, true}, std::pair{11, false}}) {
    SCOPED_TRACE(waits);
    tester().script_flow_status({test::KwpFlowStatus::Silent});
    const uint32_t before = tester().frames_to_tester();
    tester().send({0xA0, 0x01});
    run_ms(20);
    for (int i = 0; i < waits; ++i) {
      tester().send_frame({0x31, 0x00, 0x00});
      run_ms(50);
    }
    tester().send_frame({0x30, 0x00, 0x00});
    auto a = tester().receive(500 * sim::kMilli);
    EXPECT_EQ(a.has_value(), answered);
    if (!answered) {
      EXPECT_EQ(tester().frames_to_tester() - before, 1u) << "the first frame only";
    }
    run_ms(1200);
    tester().errors.clear();
  }
}

struct AbandonCase {
  const char* name;
  test::KwpFlowStatus status;
  sim::Nanos given_up_after; // no later than this the server serves others again
};

class KwpAbandoned : public KwpImage, public ::testing::WithParamInterface<AbandonCase> {};

// An answer the tester refuses ("overflow") or never asks for (no flow
// control within 1 s) is given up, and another tester is served again.
TEST_P(KwpAbandoned, AnswerIsGivenUpAndTheServerServesOthers) {
  boot(GetParam().name);
  test::KwpTester other(other_tester());
  tester().script_flow_status({GetParam().status});
  tester().send({0xA0, 0x01});
  run_ms(20);
  EXPECT_EQ(tester().frames_to_tester(), 1u) << "the first frame only";
  run_ms(GetParam().given_up_after / sim::kMilli);
  auto a = other.request({0x3E, 0x81});
  ASSERT_TRUE(a) << "the server is free again";
  EXPECT_EQ(*a, kAnnouncement);
  EXPECT_EQ(tester().frames_to_tester(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Peer, KwpAbandoned,
                         ::testing::Values(AbandonCase{"Overflow", test::KwpFlowStatus::Overflow, 0},
                                           AbandonCase{"NoFlowControl", test::KwpFlowStatus::Silent,
                                                       1020 * sim::kMilli}),
                         [](const ::testing::TestParamInfo<AbandonCase>& i) { return i.param.name; });

// A new request from the tester that is receiving an answer ends that
// answer; the new request is answered.
TEST_F(KwpImage, RequestDuringAnAnswerEndsThatAnswer) {
  test::KwpTesterConfig c;
  c.wait_then_continue = 500 * sim::kMilli;
  boot("interrupted", c);
  tester().script_flow_status({test::KwpFlowStatus::Wait});
  tester().send({0xA0, 0x01});
  run_ms(50);
  auto a = tester().request({0x3E, 0x81});
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, kAnnouncement);
  const uint32_t frames = tester().frames_to_tester();
  run_ms(1000);
  EXPECT_EQ(tester().frames_to_tester(), frames) << "nothing of the old answer follows";
}

// A first frame announcing more than 4095 bytes is refused with "overflow".
TEST_F(KwpImage, RequestLongerThanAPacketIsRefusedWithOverflow) {
  boot("too_long");
  tester().send_long_first_frame(5000);
  run_ms(50);
  ASSERT_EQ(tester().flow_controls_in.size(), 1u);
  EXPECT_EQ(tester().flow_controls_in[0].status, 2);
  EXPECT_EQ(tester().send_result(), test::KwpSendResult::Overflow);
  auto a = tester().request({0x3E, 0x81});
  ASSERT_TRUE(a);
}

// After a restart the board keeps the address claimed in the last run (set
// here before the server starts), but the server is not on the bus there
// before this run's claim stands: requests to it stay unanswered, without a
// flow control either.
TEST_F(KwpImage, ServerIsSilentUntilItsAddressIsClaimed) {
  wait_for_claim_ = false;
  boot("silent", {}, [] { ASSERT_EQ(set_can_id(kwp_test::kServer), 0); });
  follow_server();
  ASSERT_EQ(p_kwp_server_session->own_addr, kwp_test::kServer) << "the board's address";
  ASSERT_FALSE(server_reachable());
  int unanswered = 0;
  const sim::Nanos until = sim::now() + 10 * sim::kSecond;
  while (!server_reachable() && sim::now() < until) {
    const std::vector<uint8_t> request =
        unanswered % 2 ? std::vector<uint8_t>{0x3E, 0x81} : std::vector<uint8_t>(20, 0x3E);
    EXPECT_FALSE(tester().request(request, 100 * sim::kMilli)) << sim::now() / sim::kMilli << " ms";
    ++unanswered;
  }
  EXPECT_GT(unanswered, 10);
  ASSERT_TRUE(server_reachable());
  EXPECT_TRUE(tester().flow_controls_in.empty());
  EXPECT_TRUE(tester().request({0x3E, 0x81}));
  EXPECT_TRUE(tester().request(std::vector<uint8_t>(20, 0x3E))) << "segmented, after the claim";
  EXPECT_EQ(tester().flow_controls_in.size(), 1u);
}

// Frames that give the server's own address as their source (a node that
// forges it, physically or to all) are taken off the bus and mute nothing:
// the tester's next requests are answered as before.
TEST_F(KwpImage, FramesFromTheServersOwnAddressMuteNothing) {
  boot("forged_source");
  const int own = p_kwp_server_session->own_addr;
  tester().send_frame({0x02, 0x3E, 0x81}, test::KwpAddressing::Physical, own);
  run_ms(50);
  EXPECT_EQ(tester().request({0x3E, 0x81}), kAnnouncement);
  tester().send_frame({0x02, 0x10, 0x85}, test::KwpAddressing::Functional, own);
  run_ms(50);
  EXPECT_EQ(p_kwp_server_session->dcm, 0x81) << "nothing served for the forged source";
  EXPECT_EQ(tester().request({0x10, 0x90}), bytes_of({0x50, 0x90}));
}

// A functional request is answered on the tester's physical identifier.
TEST_F(KwpImage, FunctionalRequestIsAnsweredPhysically) {
  boot("functional");
  auto a = tester().request({0x3E, 0x81}, 1000 * sim::kMilli, {.addressing = test::KwpAddressing::Functional});
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, kAnnouncement);
  bool physical = false;
  for (const auto& f : tester().received)
    if (f.frame.id == (0x0CDAF100u | kwp_test::kServer)) physical = true;
  EXPECT_TRUE(physical);
}

} // namespace

// ---------------------------------------------------------------- test-fail frames
namespace {

// A board error of the early start-up (here the crash record of a hard
// fault, code 463) comes before any claim: its test-fail frame may not leave
// from the null address, which carries only address claims and requests
// for them, and is dropped.
TEST(KwpTestfail, OnlyAddressClaimsLeaveFromTheNullAddress) {
  const std::string nv = test::fresh_nv_dir("kwp_testfail");
  sim::BoardConfig cfg;
  cfg.nv_dir = nv;
  sim::power_on(cfg);
  PWR->CR = PWR->CR | PWR_CR_DBP;
  RTC->BKPR[0] = 0x0003FFF3u; // hard fault crash record
  sim::power_off();

  test::boot_image(nv);
  test::CanPeer bus0(0), bus1(1);
  sim::run_until(sim::now() + 6 * sim::kSecond);
  ASSERT_EQ(ISO_Application.Global_State >= 3, true) << "claimed by now";
  for (const test::CanPeer* bus : {&bus0, &bus1}) {
    for (const auto& r : bus->received) {
      const canbus::Frame& f = r.frame;
      if (!f.ext || (f.id & 0xFFu) != 0xFEu) continue;
      const uint8_t pf = uint8_t(f.id >> 16);
      const bool claim = pf == 238;
      const bool request_for_claim =
          pf == 234 && f.dlc >= 3 && f.data[0] == 0x00 && f.data[1] == 0xEE && f.data[2] == 0x00;
      EXPECT_TRUE(claim || request_for_claim)
          << std::hex << f.id << " at " << std::dec << r.start / sim::kMilli << " ms";
    }
  }
  sim::power_off();
}

} // namespace
