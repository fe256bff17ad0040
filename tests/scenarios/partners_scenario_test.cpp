// The sprayer image booted in this process, as the master of its working
// set, with two ISOBUS peers on its implement bus (CAN1) that carry the
// NAMEs of the I/O-extension modules 1 and 3. Expected: the address
// manager recognises both by NAME and mask as the members declared for
// them, reports them detected once they claim and asks each for its
// components information once our own address is claimed; their
// working-set maintenance messages make them connected; a module that
// falls silent is lost after its alive time-out (3 s) while the other
// stays; a module that claims again after the loss is a new connection.
#include <gtest/gtest.h>

#include "CL_AddressManager.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "Lib_Interface/image_boot.h"
#include "peers/isobus_peer.h"
#include "working_set_names.h"

extern uint8_t PortExt_PartnerId;
extern uint8_t SectionsMgt_PartnerId;
extern uint8_t WaterMgt_PartnerId;

namespace {

using test::module_name;

void maintenance(test::IsobusPeer& p) {
  p.send_frame(0xE700, 0x87, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
}

size_t component_requests(const test::IsobusPeer& p) {
  size_t n = 0;
  for (const auto& m : p.of_pgn(0xEF00))
    if (m.source == 0x87 && m.data.size() == 8 && m.data[0] == 0xC7 && m.data[1] == 2) ++n;
  return n;
}

TEST(SprayerPartners, FindsItsModulesOnTheImplementBusAndLosesASilentOne) {
  test::boot_image(test::fresh_nv_dir("sprayer_partners"));
  test::IsobusPeer m1(1, module_name(1), 0x90), m3(1, module_name(3), 0x92);
  m1.claim();
  m3.claim();
  // Our first claim also stores the address as the board's (a parameter-block
  // write of some 1.6 s in the address manager's task) before it goes on.
  sim::run_until(6000 * sim::kMilli, [&] { return component_requests(m1) && component_requests(m3); });
  ASSERT_EQ(ISO_Application.SA_Value, 0x87);

  const _Partner& p1 = ADRMG_Partner[PortExt_PartnerId];
  const _Partner& p3 = ADRMG_Partner[SectionsMgt_PartnerId];
  for (const auto& [p, sa] : {std::pair{&p1, 0x90}, std::pair{&p3, 0x92}}) {
    EXPECT_EQ(p->PartnerState, PARTNER_CONNECTED);
    EXPECT_EQ(p->Address, sa);
    EXPECT_EQ(p->BusID, CL_BUS_IMPLEMENT);
    EXPECT_EQ(p->PartnerISOName._Identifier, (sa == 0x90 ? module_name(1) : module_name(3)).value());
  }
  EXPECT_EQ(ADRMG_IsPartnerDetected(PortExt_PartnerId), 1);
  EXPECT_EQ(ADRMG_IsPartnerConnected(PortExt_PartnerId), 0) << "no alive message yet";
  EXPECT_EQ(ADRMG_Partner[WaterMgt_PartnerId].PartnerState, PARTNER_NOT_CONNECTED) << "no module 2 on the bus";
  EXPECT_GE(component_requests(m1), 1u);
  EXPECT_GE(component_requests(m3), 1u);

  for (int s = 0; s < 2; ++s) {
    maintenance(m1);
    maintenance(m3);
    sim::run_until(sim::now() + 1000 * sim::kMilli);
  }
  EXPECT_EQ(ADRMG_IsPartnerConnected(PortExt_PartnerId), 1);
  EXPECT_EQ(ADRMG_IsPartnerConnected(SectionsMgt_PartnerId), 1);
  EXPECT_EQ(ADRMG_CheckConnectedWorkingSetMembers(), 0) << "modules 2 and 4 are missing";

  // Module 3 falls silent: lost after 3 s; module 1 goes on.
  for (int s = 0; s < 5; ++s) {
    maintenance(m1);
    sim::run_until(sim::now() + 1000 * sim::kMilli);
  }
  EXPECT_EQ(p3.PartnerState, PARTNER_NOT_CONNECTED);
  EXPECT_EQ(p3.Address, 0xFE);
  EXPECT_EQ(ADRMG_IsPartnerConnected(PortExt_PartnerId), 1);

  // It claims again: detected anew, connected with its next maintenance.
  m3.claim();
  sim::run_until(sim::now() + 300 * sim::kMilli);
  EXPECT_EQ(p3.PartnerState, PARTNER_CONNECTED);
  EXPECT_EQ(p3.RecentlyConnected, 1);
  maintenance(m3);
  sim::run_until(sim::now() + 100 * sim::kMilli);
  EXPECT_EQ(ADRMG_IsPartnerConnected(SectionsMgt_PartnerId), 1);
  sim::power_off();
}

} // namespace
