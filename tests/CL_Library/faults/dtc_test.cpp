// DM1/DM2 reception on the kernel board: partners' messages handed in as
// the decoders do, the address manager's partner list set by the test, and
// the frames this ECU sends read from the bridge's mailbox. Trouble codes
// are built here from SAE J1939-73's layout (SPN low, SPN middle, SPN high
// bits with FMI, conversion method with occurrence count).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Dtc.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_memory_map.h"
#include "cmx_tasks.h"
#include "support/task_runner.h"

namespace {

constexpr uint8_t kDtcSelf = 0x87;

std::vector<uint8_t> code(uint32_t spn, uint8_t fmi, uint8_t oc) {
  return {uint8_t(spn), uint8_t(spn >> 8), uint8_t(((spn >> 16) & 7u) << 5 | (fmi & 0x1Fu)), uint8_t(oc & 0x7Fu)};
}
std::vector<uint8_t> message(uint8_t lamp, std::vector<std::vector<uint8_t>> codes) {
  std::vector<uint8_t> m = {lamp, 0xFF};
  for (auto& c : codes) m.insert(m.end(), c.begin(), c.end());
  return m;
}

struct Frame {
  uint32_t pgn;
  uint8_t priority, dest, bus, dlc;
  std::vector<uint8_t> data;
};

class Dtc : public ::testing::Test {
protected:
  void SetUp() override {
    runner_ = std::make_unique<test::TaskRunner>([] {
      init_cmx_sema(MAX_SEMAPHORES);
      init_cmx_memory_alloc(cmx_mem_address_rooms, 4);
    });
    run([] {
      ISO_Application.SA_Value = kDtcSelf;
      SERVICE_SetReady(SERVICE_PROCESS_READY | SERVICE_BRIDGE_READY);
      DTC_Initialize();
      ADRMG_PartnerTracked = 10;
      for (uint8_t i = 0; i < 10; ++i)
        ADRMG_Partner[i].PartnerState = i < 9 ? PARTNER_CONNECTED : PARTNER_NOT_CONNECTED;
    });
  }
  void run(std::function<void()> fn) { runner_->in_task(std::move(fn), 1000); }
  void receive(uint8_t partner, uint32_t pgn, const std::vector<uint8_t>& m) {
    run([&] { DTC_ProcessMessage(partner, pgn, uint32_t(m.size()), m.data()); });
  }
  std::vector<Frame> sent() {
    std::vector<Frame> out;
    run([&] {
      while (void* b = K_I_Mesg_Wait_Common(BRIDGE_MAILBOX, 0, K_NO_WAIT)) {
        const _iso_frame& f = static_cast<CL_Message*>(b)->ISO_msg;
        EXPECT_EQ(f.SourceAddress, kDtcSelf);
        const uint32_t pgn =
            uint32_t(f.EDP_DP) << 16 | uint32_t(f.PDU_Format) << 8 | (f.PDU_Format < 240 ? 0 : f.PDU_Specific);
        out.push_back(
            {pgn, f.Priority, f.PDU_Specific, f.Bus_ID, f.dlc, std::vector<uint8_t>(f._data, f._data + f.dlc)});
        k_mem_fb_release_s(&MSG_POOL, static_cast<uint8_t*>(b));
      }
    });
    return out;
  }
  std::unique_ptr<test::TaskRunner> runner_;
};

TEST_F(Dtc, APartnersDm1WithTwoCodesIsKeptAndItsDm2Apart) {
  // SPN 0x7FFFF (all 19 bits), FMI 31, OC 126; SPN 100, FMI 1, OC 3.
  receive(2, DTC_PGN_DM1, message(0x44, {code(0x7FFFF, 31, 126), code(100, 1, 3)}));
  receive(2, DTC_PGN_DM2, message(0x00, {code(523000, 7, 1)}));
  ASSERT_EQ(DTC_partner_number, 1);
  const DTC_Info& r = DTC_partner[0];
  EXPECT_EQ(r.partner_id, 2);
  ASSERT_EQ(r.DM1_number, 2);
  EXPECT_EQ(r.DM1_data[0].SPN, 0x7FFFFu);
  EXPECT_EQ(r.DM1_data[0].FMI, 31);
  EXPECT_EQ(r.DM1_data[0].OC, 126);
  EXPECT_EQ(r.DM1_data[1].SPN, 100u);
  EXPECT_EQ(r.DM1_data[1].FMI, 1);
  EXPECT_EQ(r.DM1_data[1].OC, 3);
  EXPECT_EQ(r.DM1_events, 3);
  ASSERT_EQ(r.DM2_number, 1);
  EXPECT_EQ(r.DM2_data[0].SPN, 523000u);
  EXPECT_EQ(r.lamp.status, 0x00) << "the lamps of the last message";
  EXPECT_EQ(r.SPN_number, 3);
  EXPECT_EQ(DTC_SearchSPNState(0, 100), DTC_SPN_KEEP);

  // The older conversion method: SPN = b0 << 3 + b1 << 11 + b2 >> 5.
  receive(2, DTC_PGN_DM1, message(0x04, {{0x12, 0x34, 0xA5, 0x82}}));
  EXPECT_EQ(r.DM1_data[0].SPN, (0x12u << 3) + (0x34u << 11) + (0xA5u >> 5));
  EXPECT_EQ(r.DM1_data[0].FMI, 5);
  EXPECT_EQ(r.DM1_data[0].OC, 2);
  EXPECT_EQ(r.DM1_number, 1);
}

TEST_F(Dtc, EdgeCasesOfTheCodeList) {
  // The single "no code" entry empties the list.
  receive(1, DTC_PGN_DM1, message(0, {code(100, 1, 3)}));
  receive(1, DTC_PGN_DM1, message(0, {code(0, 0, 0)}));
  EXPECT_EQ(DTC_partner[0].DM1_number, 0);
  // SPN 0 with FMI 3 is a code like any other.
  receive(1, DTC_PGN_DM1, message(0, {code(0, 3, 1)}));
  EXPECT_EQ(DTC_partner[0].DM1_number, 1);
  EXPECT_EQ(DTC_SearchSPNState(0, 0), DTC_SPN_KEEP);
  // An ignored SPN is skipped.
  run([] { EXPECT_EQ(DTC_RegisterSPNState(0, 777, DTC_SPN_IGNORE), 1); });
  receive(1, DTC_PGN_DM1, message(0, {code(777, 2, 1), code(5, 2, 1)}));
  EXPECT_EQ(DTC_partner[0].DM1_number, 1);
  EXPECT_EQ(DTC_partner[0].DM1_data[0].SPN, 5u);
  // The 17th code of a message is not kept.
  std::vector<std::vector<uint8_t>> many;
  for (uint32_t i = 1; i <= 17; ++i) many.push_back(code(1000 + i, 1, 1));
  receive(3, DTC_PGN_DM1, message(0, many));
  EXPECT_EQ(DTC_partner[1].DM1_number, 16);
  EXPECT_EQ(DTC_partner[1].DM1_data[15].SPN, 1016u);
  EXPECT_EQ(DTC_partner[1].SPN_number, 16);
  // Short messages and other PGNs change nothing; an undetected partner is ignored.
  receive(3, DTC_PGN_DM1, {0x55, 0xFF, 1, 2, 3});
  receive(9, DTC_PGN_DM1, message(0, {code(9, 9, 9)}));
  receive(200, DTC_PGN_DM1, message(0, {code(9, 9, 9)}));
  EXPECT_EQ(DTC_partner[1].lamp.status, 0);
  EXPECT_EQ(DTC_SearchPartnerInfo(9), -1);
  // A ninth partner's messages are ignored.
  for (uint8_t p : {2, 4, 5, 6, 7, 8}) receive(p, DTC_PGN_DM1, message(0, {code(p, 1, 1)}));
  EXPECT_EQ(DTC_partner_number, 8);
  receive(0, DTC_PGN_DM1, message(0, {code(1, 1, 1)}));
  EXPECT_EQ(DTC_SearchPartnerInfo(0), -1);
}

TEST_F(Dtc, RequestsForOurOwnMessages) {
  run([] { DTC_ReceiveRequest(0x26, 1, DTC_PGN_DM1); });
  auto f = sent();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].pgn, DTC_PGN_DM1);
  EXPECT_EQ(f[0].priority, 6);
  EXPECT_EQ(f[0].bus, 1);
  EXPECT_EQ(f[0].data, (std::vector<uint8_t>{0x00, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}));
  for (uint32_t pgn : {DTC_PGN_DM2, DTC_PGN_DM3}) {
    run([pgn] { DTC_ReceiveRequest(0x26, 0, pgn); });
    f = sent();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].pgn, 0xE800u);
    EXPECT_EQ(f[0].dest, 0xFF) << "to all";
    EXPECT_EQ(f[0].data[4], 0x26) << "the requester";
    EXPECT_EQ(f[0].data[0], 1) << "negative";
    EXPECT_EQ(f[0].data[5] | f[0].data[6] << 8 | f[0].data[7] << 16, int(pgn));
  }
}

} // namespace
