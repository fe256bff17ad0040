// The sprayer image booted in this process from its reset vector with a
// test peer on its ISOBUS (CAN channel 0, 250 kbit/s). Expected: a global
// Request for Address Claimed from the null address once the address
// manager starts, then the sprayer's Address Claimed from its preferred
// address 0x87 with its NAME; a later request from the peer is answered
// with the same claim.
#include <gtest/gtest.h>

#include "CL_Service.h"
#include "Lib_Interface/image_boot.h"
#include "CL_Bridge.h"
#include "isobus.h"
#include "peers/can_peer.h"

namespace {

std::vector<test::PeerFrame> claims_from(const test::CanPeer& p, uint8_t sa) {
  std::vector<test::PeerFrame> out;
  for (const auto& f : p.received)
    if (f.frame.id == (0x18EEFF00u | sa)) out.push_back(f);
  return out;
}

TEST(SprayerImage, ClaimsItsPreferredAddressAndAnswersARequest) {
  test::boot_image(test::fresh_nv_dir("sprayer_claim"));
  test::CanPeer peer(0);
  sim::run_until(2000 * sim::kMilli);

  // The first frame of the stack (test-fail frames of the start-up may come before).
  const test::PeerFrame* first = nullptr;
  for (const auto& f : peer.received)
    if (f.frame.id != 0x0CDAFFFEu) {
      first = &f;
      break;
    }
  ASSERT_NE(first, nullptr);
  const auto& req = first->frame;
  EXPECT_EQ(req.id, 0x18EAFFFEu);
  ASSERT_EQ(req.dlc, 3);
  EXPECT_EQ(req.data[1], 0xEE);
  auto claims = claims_from(peer, 0x87);
  ASSERT_EQ(claims.size(), 1u);
  const _NAME& own = ISO_Application.ECU_Name;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(claims[0].frame.data[i], own._Array[i]) << i;
  EXPECT_EQ(ISO_Application.SA_Value, 0x87);
  EXPECT_EQ(ecu_getAddressClaimState(ISOLIB_Ecu), ECU_ADDRESS_CLAIM_OK);

  peer.send(test::CanPeer::ext(0x18EAFF20u, {0x00, 0xEE, 0x00}));
  sim::run_until(sim::now() + 100 * sim::kMilli);
  EXPECT_EQ(claims_from(peer, 0x87).size(), 2u);
  sim::power_off();
}

} // namespace
