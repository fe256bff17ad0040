// The sprayer image booted in this process from its reset vector with a
// test peer on its ISOBUS (CAN channel 0, 250 kbit/s). Expected: once the
// application is up, the address manager asks the stack to claim: a global
// Request for Address Claimed from the null address, then, after the
// answers had their time, the sprayer's Address Claimed from its preferred
// address 0x87 with its NAME; the global state becomes 3 (address claimed)
// and, on this display master without a terminal yet, 4; a later request
// from the peer is answered with the same claim; the missing terminal makes
// the address manager ask everybody for their claims every 3 s, held off
// for 6.25 s after each request cycle. With a stronger NAME holding 0x87,
// the sprayer claims another address, keeps it as the board's address and
// gives it to the diagnostic server.
#include <gtest/gtest.h>

#include "CL_Bridge.h"
#include "CL_Service.h"
#include "Lib_Interface/image_boot.h"
#include "isobus.h"
#include "kwp_transport.h"
#include "parameter_block.h"
#include "peers/can_peer.h"
#include "peers/isobus_peer.h"

namespace {

std::vector<test::PeerFrame> frames_with_id(const test::CanPeer& p, uint32_t id) {
  std::vector<test::PeerFrame> out;
  for (const auto& f : p.received)
    if (f.frame.id == id) out.push_back(f);
  return out;
}

TEST(SprayerImage, ClaimsItsPreferredAddressAndAnswersARequest) {
  test::boot_image(test::fresh_nv_dir("sprayer_claim"));
  test::CanPeer peer(0);
  sim::run_until(4000 * sim::kMilli, [&] { return !frames_with_id(peer, 0x18EEFF87u).empty(); });

  // The first frame of the stack (test-fail frames of the start-up may come before).
  const test::PeerFrame* first = nullptr;
  for (const auto& f : peer.received)
    if (f.frame.id != 0x0CDAFFFEu) {
      first = &f;
      break;
    }
  ASSERT_NE(first, nullptr);
  const auto& req = *first;
  EXPECT_EQ(req.frame.id, 0x18EAFFFEu) << "the request from the null address comes first";
  ASSERT_EQ(req.frame.dlc, 3);
  EXPECT_EQ(req.frame.data[1], 0xEE);
  auto claims = frames_with_id(peer, 0x18EEFF87u);
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_GE(claims[0].end - req.end, 250 * sim::kMilli) << "the answers had their time";
  const _NAME& own = ISO_Application.ECU_Name;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(claims[0].frame.data[i], own._Array[i]) << i;

  // The first claim is followed by state 4 (on a new board a
  // parameter-block write may come first in the address manager's task).
  sim::run_until(sim::now() + 4000 * sim::kMilli,
                 [] { return ISO_Application.Global_State == GLOBAL_STATE_TERMINAL_CONNECTING; });
  EXPECT_EQ(ecu_getAddressClaimState(ISOLIB_Ecu), ECU_ADDRESS_CLAIM_OK);
  EXPECT_EQ(ISO_Application.SA_Value, 0x87);
  EXPECT_EQ(ISO_Application.Global_State, GLOBAL_STATE_TERMINAL_CONNECTING)
      << "claimed (3), then waiting for the terminal (4) on a display master";

  // The request is answered with a claim within 100 ms (a request cycle of
  // our own, with its claim, may fall into that time too).
  const sim::Nanos asked = sim::now();
  peer.send(test::CanPeer::ext(0x18EAFF20u, {0x00, 0xEE, 0x00}));
  sim::run_until(sim::now() + 100 * sim::kMilli);
  const auto after = [&](uint32_t id) {
    size_t n = 0;
    for (const auto& f : frames_with_id(peer, id)) n += f.end > asked;
    return n;
  };
  EXPECT_EQ(after(0x18EEFF87u), 1u + after(0x18EAFF87u));

  // No terminal: request cycles from our address, each followed by our claim.
  sim::run_until(sim::now() + 12000 * sim::kMilli);
  const auto cycles = frames_with_id(peer, 0x18EAFF87u);
  ASSERT_GE(cycles.size(), 2u);
  for (size_t i = 1; i < cycles.size(); ++i) {
    EXPECT_GE(cycles[i].end - cycles[i - 1].end, 6250 * sim::kMilli);
    EXPECT_LE(cycles[i].end - cycles[i - 1].end, 9400 * sim::kMilli);
  }
  EXPECT_EQ(frames_with_id(peer, 0x18EEFF87u).size(), 2u + cycles.size());
  sim::power_off();
}

TEST(SprayerImage, TakesAnotherAddressWhenAStrongerNameHoldsItsPreferredOne) {
  test::boot_image(test::fresh_nv_dir("sprayer_claim_moved"));
  test::IsoName::Fields f;
  f.industry_group = 2;
  f.device_class = 6;
  f.function = 128;
  f.manufacturer = 0x0001;
  f.identity = 1; // lower than the sprayer's NAME: wins every contest
  test::IsobusPeer holder(0, test::IsoName::make(f), 0x87);
  holder.claim();
  // The address goes to the diagnostic server after its parameter-block
  // write (some 2 s).
  sim::run_until(8000 * sim::kMilli, [] {
    return ISO_Application.Global_State >= GLOBAL_STATE_ADDRESS_CLAIMED && p_kwp_server_session &&
           p_kwp_server_session->own_addr == ISO_Application.SA_Value;
  });

  ASSERT_EQ(ecu_getAddressClaimState(ISOLIB_Ecu), ECU_ADDRESS_CLAIM_OK);
  const uint8_t sa = ISO_Application.SA_Value;
  EXPECT_NE(sa, 0x87);
  EXPECT_GE(sa, 128);
  EXPECT_LE(sa, 247);
  EXPECT_EQ(get_can_id(), sa) << "kept as the board's address";
  ASSERT_NE(p_kwp_server_session, nullptr);
  EXPECT_EQ(p_kwp_server_session->own_addr, sa) << "the diagnostic server answers on it";
  const uint8_t aid = get_can_aid();
  EXPECT_EQ(p_kwp_server_session->own_aid, aid >= 1 && aid <= 253 ? aid : sa)
      << "the application identifier: the alternative address, else the address, never 0";
  sim::power_off();
}

} // namespace
