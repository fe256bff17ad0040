// The bridge's answers and periodic work on a booted board: identification
// files handed to the transport-protocol manager (accepted, refused, none to
// send) with the acknowledgement the requester gets; the fault word of every
// frame the bridge cannot post; the time request and the ageing of the time
// sources; the date stored when the supply falls; the restart command to
// the working-set members.
#include "bridge_fixture.h"
#include "CL_Partners.h"

#include "support/board_ident_testctl.h"
#include "CL_Hard.h"
#include "CL_Process.h"

#include <string>
#include <vector>
#include "support/firmware_spy.h"

using namespace bridge_test;

namespace {

class BridgePeriodic : public BridgeBoard {
protected:
  // Acknowledgements (PDU format 232) a peer received from this ECU.
  static std::vector<canbus::Frame> acks(const test::CanPeer& p) {
    std::vector<canbus::Frame> r;
    for (const canbus::Frame& f : frames(p))
      if (f.ext && ((f.id >> 16) & 0xFF) == 232) r.push_back(f);
    return r;
  }
};

struct IdentCase {
  const char* name;
  uint32_t pgn;
  bool accepts;         // the transport-protocol manager takes the file
  bool addressed_to_me; // the request named this ECU (else: global)
  bool without_text;    // the software-version text is absent
  int ack;              // control byte of the acknowledgement, -1 none
};

TEST_F(BridgePeriodic, IdentificationFileGoesToTheTransportManagerOrIsAcknowledged) {
  const IdentCase cases[] = {
      {"accepted: the manager owns the memory, no answer", 0xFEDA, true, true, false, -1},
      {"refused, asked by name: cannot respond", 0xFEDA, false, true, false, 3},
      {"refused, asked globally: no answer", 0xFEDA, false, false, false, -1},
      {"nothing to send, asked by name: negative", 0xFEDA, true, true, true, 1},
      {"ECU identification accepted", 0xFDC5, true, true, false, -1},
      {"component identification refused", 0xFEEB, false, true, false, 3},
  };
  boot_active(0x80);
  for (const IdentCase& c : cases) {
    SCOPED_TRACE(c.name);
    peer(0).received.clear();
    test::tp_files().accept(c.accepts);
    const uint32_t files_before = test::tp_files().files;
    const char* saved = ISO_Application.ISO_J1939.SoftVersionString;
    if (c.without_text) ISO_Application.ISO_J1939.SoftVersionString = nullptr;
    in_task([&] { BRIDGE_SendIdentificationFile(0x26, c.addressed_to_me ? 0x80 : 255, 0, c.pgn); });
    ISO_Application.ISO_J1939.SoftVersionString = saved;
    run_ms(20);
    EXPECT_EQ(mem_in_use(), 0u) << "memory released or handed over, never kept";
    EXPECT_EQ(test::tp_files().files - files_before, c.without_text ? 0u : 1u);
    if (!c.without_text) {
      EXPECT_EQ(test::tp_files().last.pgn, c.pgn);
      EXPECT_EQ(test::tp_files().last.destination, 0x26);
      EXPECT_NE(test::tp_files().last.handle, 0u) << "the file travels in managed memory";
    }
    const auto a = acks(peer(0));
    if (c.ack < 0) {
      EXPECT_TRUE(a.empty());
      continue;
    }
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ((a[0].id >> 8) & 0xFF, 0xFFu) << "to all";
    EXPECT_EQ(a[0].data[4], 0x26u) << "the requester";
    EXPECT_EQ(a[0].data[0], c.ack);
    EXPECT_EQ(a[0].data[5] | a[0].data[6] << 8 | a[0].data[7] << 16, int(c.pgn));
  }
}

TEST_F(BridgePeriodic, IdentificationFileHoldsTextsOfAnyLength) {
  // Identity texts of up to 255 characters each: the file is as long as
  // its texts (ECU identification: part number, serial, maker, 3 '*').
  static const std::string maker(255, 'M');
  boot_active(0x80);
  J1939_Descriptor& j = ISO_Application.ISO_J1939;
  const char* saved = j.ManufacturerString;
  const uint8_t saved_len = j.ManufacturerLength;
  j.ManufacturerString = maker.c_str();
  j.ManufacturerLength = 255;
  test::tp_files().accept(true);
  in_task([] { BRIDGE_SendIdentificationFile(0x26, 255, 0, 0xFDC5); });
  const uint32_t size = test::tp_files().last.size;
  j.ManufacturerString = saved;
  j.ManufacturerLength = saved_len;
  EXPECT_EQ(size, uint32_t(j.PartNumberLength + j.SerialLength + 255 + 3));
  EXPECT_EQ(mem_in_use(), 0u);
}

struct PostFaultCase {
  const char* name;
  void (*send)();
  uint32_t word; // second environment word: PS | PF << 8 | d0 << 16 | d1 << 24
};

TEST_F(BridgePeriodic, AFrameThatCannotBePostedRaisesTheFaultWithItsIdentifierAndFirstBytes) {
  const PostFaultCase cases[] = {
      {"maintenance", [] { BRIDGE_SendMaintenanceMessage(0x26, 0); }, 0x26u | 231u << 8 | 0xFFu << 16 | 0u << 24},
      {"compliance", [] { BRIDGE_SendComplianceCertificationMessage(0x80, 0); },
       66u | 253u << 8 | 0x96u << 16 | 0x62u << 24},
      {"member restart", [] { BRIDGE_RestartWSMemberECUs(0x11223344u); },
       0x90u | 239u << 8 | 0xFFu << 16 | 0x44u << 24},
      {"profile identifier", [] { (void)PROC_SendProfileIdentifier(1); },
       0x90u | 239u << 8 | 0xC0u << 16 | 0x78u << 24},
  };
  boot_active(0x80);
  set_partner(1, 0x90, 0, PARTNER_WORKING_SET_MEMBER);
  HW_ConfigId = 0x12345678u;
  const uint32_t free_before = pool_free();
  CL_Services.BasicServices.Value &= ~SERVICE_BRIDGE_READY; // every post to the bridge is refused
  for (const PostFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    in_task([&c] {
      Fault_ResetFault(&Fault__Msg_ExtToBridgeError);
      c.send();
    });
    EXPECT_EQ(Fault__Msg_ExtToBridgeError.pValue->Status, SETFAULT);
    EXPECT_EQ(Fault__Msg_ExtToBridgeError.pValue->Env2, c.word);
    EXPECT_EQ(pool_free(), free_before) << "the refused block went back to the pool";
  }
  CL_Services.BasicServices.Value |= SERVICE_BRIDGE_READY;
}

TEST_F(BridgePeriodic, ForcedTimeUpdateRequestsTheDateOnlyWithAnAddress) {
  boot_active(0x80);
  in_task([] { BRIDGE_ForceTimeUpdate(); });
  run_ms(20);
  auto req = frames(peer(0));
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].id, ext_id(6, 234, 255, 0x80)) << "a global request";
  EXPECT_EQ(req[0].data[0] | req[0].data[1] << 8 | req[0].data[2] << 16, 0xFEE6);
  // Without an address the forced step advances the clock instead.
  peer(0).received.clear();
  ISO_Application.SA_Value = 254;
  const uint8_t second = ISO_Application.Time.second;
  in_task([] { BRIDGE_ForceTimeUpdate(); });
  run_ms(20);
  EXPECT_TRUE(frames(peer(0)).empty());
  EXPECT_EQ(ISO_Application.Time.second, (second + 1) % 60);
}

struct SourceCase {
  const char* name;
  uint8_t addresses[3];
  uint8_t ages[3];
  uint8_t conflict_age;
  uint8_t active;
  // after one second:
  uint8_t state, sources, active_after, conflict_after;
  uint8_t addresses_after[3];
};

TEST(BridgeTimeSources, AgeDropAndConflictEverySecond) {
  const SourceCase cases[] = {
      {"none", {254, 254, 254}, {0, 0, 0}, 7, 254, 0, 0, 254, 0, {254, 254, 254}},
      {"one source ages", {0x30, 254, 254}, {10, 0, 0}, 7, 0x30, 1, 1, 0x30, 0, {0x30, 254, 254}},
      {"a silent source is dropped, and with it the active one",
       {0x30, 0x31, 254},
       {180, 5, 0},
       0,
       0x30,
       1,
       1,
       254,
       0,
       {254, 0x31, 254}},
      {"two sources: the conflict ages", {0x30, 0x31, 254}, {1, 1, 0}, 100, 0x30, 0, 2, 0x30, 101, {0x30, 0x31, 254}},
      {"a conflict older than 180 s", {0x30, 0x31, 254}, {1, 1, 0}, 180, 0x30, 2, 2, 0x30, 180, {0x30, 0x31, 254}},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TaskRunner runner;
    DateTime& t = ISO_Application.Time;
    runner.in_task([&c] {
      DateTime& t = ISO_Application.Time;
      ISO_Application.Global_State = GLOBAL_STATE_ADDRESS_CLAIMED;
      ISO_Application.SA_Value = 0x80;
      t.state = 0;
      t.sources = 0;
      for (int i = 0; i < 3; ++i) {
        t.address[i] = c.addresses[i];
        t.data_age[i] = c.ages[i];
        if (c.addresses[i] != 254) ++t.sources;
      }
      t.conflict_age = c.conflict_age;
      t.active_source = c.active;
      BRIDGE_TimeCounter = 3; // the next step is a second's
      BRIDGE_UpdateTime();
    });
    EXPECT_EQ(t.state, c.state);
    EXPECT_EQ(t.sources, c.sources);
    EXPECT_EQ(t.active_source, c.active_after);
    EXPECT_EQ(t.conflict_age, c.conflict_after);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.address[i], c.addresses_after[i]) << i;
  }
}

TEST_F(BridgePeriodic, AFallingSupplyStoresTheNetworkDateOnce) {
  boot_active(0x80);
  // No converter runs here: the 12 V reading stays below 9000 mV.
  ISO_Application.Time.year = 2031;
  ISO_Application.Time.month = 7;
  ISO_Application.Time.day = 9;
  BRIDGE_TimeAcquired = 1; // the network gave a date
  BRIDGE_Shutdown = 0;
  board_test::count_nv_steps(); // FRAM writes from here on
  run_ms(2000);
  EXPECT_EQ(BRIDGE_Shutdown, 1);
  EXPECT_EQ(board_test::nv_steps_counted(), 1u) << "once per fall";
  DateTime stored{};
  std::memcpy(&stored, spi_mem_test::fram_content(0) + (DATETIME_NV_ADDRESS - NV_FRAM_BASE), DATETIME_PERSISTENT_SIZE);
  EXPECT_EQ(stored.year, 2031);
  EXPECT_EQ(stored.month, 7);
  EXPECT_EQ(stored.day, 9);
}

TEST_F(BridgePeriodic, RestartCommandGoesToEveryConnectedMemberOnItsBus) {
  boot_active(0x80);
  WORKING_SET = 1;
  MASTER_ECU = 1;
  set_partner(1, 0x90, 0, PARTNER_WORKING_SET_MEMBER);
  set_partner(2, 0x92, 1, PARTNER_WORKING_SET_MEMBER);
  set_partner(3, 254, 0, PARTNER_WORKING_SET_MEMBER);
  ADRMG_Partner[3].PartnerState = PARTNER_NOT_CONNECTED;
  set_partner(4, 0x33, 0, PARTNER_FRIEND);
  in_task([] { BRIDGE_RestartWSMemberECUs(0x0A0B0C0Du); });
  run_ms(20);
  const std::vector<uint8_t> cmd = {0xFF, 0x0D, 0x0C, 0x0B, 0x0A, 0xFF, 0xFF, 0xFF};
  auto on0 = frames(peer(0)), on1 = frames(peer(1));
  ASSERT_EQ(on0.size(), 1u);
  EXPECT_EQ(on0[0].id, ext_id(7, 239, 0x90, 0x80));
  EXPECT_EQ(std::vector<uint8_t>(on0[0].data, on0[0].data + 8), cmd);
  ASSERT_EQ(on1.size(), 1u);
  EXPECT_EQ(on1[0].id, ext_id(7, 239, 0x92, 0x80));
  // A member never commands its members.
  peer(0).received.clear();
  MASTER_ECU = 0;
  in_task([] { BRIDGE_RestartWSMemberECUs(1); });
  run_ms(20);
  EXPECT_TRUE(frames(peer(0)).empty());
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

} // namespace
