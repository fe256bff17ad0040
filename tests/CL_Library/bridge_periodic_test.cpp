// The bridge's answers and periodic work on a booted board: identification
// files handed to the transport-protocol manager (accepted, refused, none to
// send) with the acknowledgement the requester gets; the fault word of every
// frame the bridge cannot post.
#include "bridge_fixture.h"

#include "CL_Process.h"

#include <string>
#include <vector>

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
  bool accepts;          // the transport-protocol manager takes the file
  bool addressed_to_me;  // the request named this ECU (else: global)
  bool without_text;     // the software-version text is absent
  int ack;               // control byte of the acknowledgement, -1 none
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
    BridgeStandin_TpmgAccepts = c.accepts;
    const uint32_t files_before = BridgeStandin_Log.tp_files;
    const char* saved = ISO_Application.ISO_J1939.SoftVersionString;
    if (c.without_text) ISO_Application.ISO_J1939.SoftVersionString = nullptr;
    in_task([&] { BRIDGE_SendIdentificationFile(0x26, c.addressed_to_me ? 0x80 : 255, 0, c.pgn); });
    ISO_Application.ISO_J1939.SoftVersionString = saved;
    run_ms(20);
    EXPECT_EQ(BridgeStandin_Log.mem_in_use, 0u) << "memory released or handed over, never kept";
    EXPECT_EQ(BridgeStandin_Log.tp_files - files_before, c.without_text ? 0u : 1u);
    if (!c.without_text) {
      EXPECT_EQ(BridgeStandin_Log.last_tp_file.pgn, c.pgn);
      EXPECT_EQ(BridgeStandin_Log.last_tp_file.destination, 0x26);
      EXPECT_NE(BridgeStandin_Log.last_tp_file.handle, 0u) << "the file travels in managed memory";
    }
    const auto a = acks(peer(0));
    if (c.ack < 0) {
      EXPECT_TRUE(a.empty());
      continue;
    }
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ((a[0].id >> 8) & 0xFF, 0x26u) << "to the requester";
    EXPECT_EQ(a[0].data[0], c.ack);
    EXPECT_EQ(a[0].data[5] | a[0].data[6] << 8 | a[0].data[7] << 16, int(c.pgn));
  }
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
      {"member restart", [] { BRIDGE_RestartWSMemberECUs(0x11223344u); }, 0x90u | 239u << 8 | 0xFFu << 16 | 0x44u << 24},
      {"profile identifier", [] { (void)PROC_SendProfileIdentifier(1); },
       0x90u | 239u << 8 | 0xC0u << 16 | 0x78u << 24},
  };
  boot_active(0x80);
  BridgeStandin_Partners[1] = {0x90, 0, PARTNER_WORKING_SET_MEMBER};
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

} // namespace
