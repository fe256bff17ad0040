// Terminal command services on the partner road (no terminal client in
// use): each message as a frame through the bridge task to the terminal's
// address and bus (PGN 0xE700, priority 7; requests 0xEA00, priority 6),
// the standard's bytes for every command, long messages through the
// transport-protocol manager in managed memory, a working-set member's
// terminal address, and the refusals (no terminal address, bridge not
// ready: fault and block back in the pool).
#include "bridge_fixture.h"

#include <cstring>
#include <functional>
#include <vector>

#include "CL_VtServices.h"
#include "Faults_Def.h"
#include "support/firmware_spy.h"

using namespace bridge_test;

namespace {

using Bytes = std::vector<uint8_t>;
// Destination and source address of the road: frames carry kVt in bits 8 to 15 of the id and
// kRoadUs in the low byte, which is what to_terminal filters on.
constexpr uint8_t kVt = 0x26, kRoadUs = 0x80;

// Tests first call know_terminal, then run a service with call, let the bridge send during run_ms,
// and read the frames from to_terminal. The received list is never cleared here, so a test that
// sends several times has to compare against an earlier count.
class VtPartnerRoad : public BridgeBoard {
protected:
  // The terminal is partner 2 at kVt on `bus`.
  void know_terminal(uint8_t bus = 0, uint8_t address = kVt) {
    ISO_Application.SA_StoredValue = 254; // no working-set maintenance of the bridge's own
    set_partner(2, address, bus, PARTNER_VT);
    ADRMG_VTIdentifier = 2;
    // This index, ADRMG_VTIdentifier and the first argument of set_partner all have to name the
    // same partner entry. Change the three together.
    ISO_Application.VT.Identifier = 2;
    // In state 1 without the emergency pool the value services refuse (see RefusalsSendNothing),
    // so the guarded services are tested in state 3.
    ISO_Application.VT.State = 3;
    // With a client set here the guarded services would take the stack's road and not the partner
    // road tested here.
    ISOLIB_EcuVT = nullptr;
  }
  // Runs the service in task context and hands its result out through a captured reference, so
  // in_task must not return before the lambda has finished. The start value 0 equals a refusal, so
  // a service that never ran can't pass as sent.
  uint8_t call(const std::function<uint8_t()>& f) {
    uint8_t r = 0;
    in_task([&] { r = f(); });
    return r;
  }
  // Frames sent to the terminal (PDU format 0xE7 or requests) on a bus.
  std::vector<canbus::Frame> to_terminal(int bus) {
    std::vector<canbus::Frame> out;
    for (const auto& r : peer(bus).received) {
      const canbus::Frame& f = r.frame;
      // The PDU format is bits 16 to 23 of the 29-bit id. Example: priority 7, 0xE7, to 0x26, from
      // 0x80 is id 0x1CE72680, which gives 0xE7.
      const uint32_t pf = (f.id >> 16) & 0xFF;
      // The destination is not filtered, so a frame to a wrong terminal address still shows up
      // here and fails the id comparison in the test.
      if (f.ext && (pf == 0xE7 || pf == 0xEA) && (f.id & 0xFF) == kRoadUs) out.push_back(f);
    }
    return out;
  }
  // Copies exactly dlc bytes, so comparing with an eight-byte or three-byte list checks the
  // frame's length too.
  static Bytes data(const canbus::Frame& f) { return Bytes(f.data, f.data + f.dlc); }
};

TEST_F(VtPartnerRoad, EveryCommandAsTheStandardsBytesToTheTerminal) {
  boot_active(kRoadUs);
  know_terminal();
  struct Case {
    const char* what;
    std::function<uint8_t()> send;
    Bytes bytes;
  };
  const uint8_t p = 255; // the terminal of the partner list
  // Ids and 16-bit values go low byte first (14001 = 0x36B1 gives 0xB1, 0x36) and unused bytes are
  // 0xFF. Child location and list item show that argument order is not always byte order: for the
  // location the second id, 0x0403, is sent before the first. A string has five bytes ahead of its
  // text, so three characters fill the frame and two leave one 0xFF.
  const std::vector<Case> cases = {
      {"hide/show",
       [=] { return VT_HideShowObject_WithPartner(p, 0x1234, 1); },
       {0xA0, 0x34, 0x12, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"enable/disable",
       [=] { return VT_EnableDisableObject_WithPartner(p, 0x1234, 0); },
       {0xA1, 0x34, 0x12, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"select input",
       [=] { return VT_SelectInputObject_WithPartner(p, 0x1234, 0); },
       {0xA2, 0x34, 0x12, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"audio",
       [=] { return VT_ControlAudio_WithPartner(p, 3, 400, 500, 200); },
       {0xA3, 3, 0x90, 0x01, 0xF4, 0x01, 0xC8, 0x00}},
      {"child location",
       [=] { return VT_ChangeChildLocation_WithPartner(p, 0x0201, 0x0403, 130, 120); },
       {0xA5, 0x03, 0x04, 0x01, 0x02, 130, 120, 0xFF}},
      {"size",
       [=] { return VT_ChangeSize_WithPartner(p, 0x0102, 480, 60); },
       {0xA6, 0x02, 0x01, 0xE0, 0x01, 0x3C, 0x00, 0xFF}},
      {"background colour",
       [=] { return VT_ChangeBackgroundColour_WithPartner(p, 0x0102, 12); },
       {0xA7, 0x02, 0x01, 12, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"numeric value",
       [=] { return VT_ChangeNumericValue_WithPartner(p, 14111, 0x12345678); },
       {0xA8, 0x1F, 0x37, 0xFF, 0x78, 0x56, 0x34, 0x12}},
      {"end point", [=] { return VT_ChangeEndPoint_WithPartner(p, 5, 10, 20, 1); }, {0xA9, 5, 0, 10, 0, 20, 0, 1}},
      {"line attributes",
       [=] { return VT_ChangeLineAttributes_WithPartner(p, 5, 3, 2, 0xAA55); },
       {0xAB, 5, 0, 3, 2, 0x55, 0xAA, 0xFF}},
      {"fill attributes",
       [=] { return VT_ChangeFillAttributes_WithPartner(p, 5, 2, 9, 0x0708); },
       {0xAC, 5, 0, 2, 9, 0x08, 0x07, 0xFF}},
      {"active mask",
       [=] { return VT_ChangeActiveMask_WithPartner(p, 0, 14001); },
       {0xAD, 0, 0, 0xB1, 0x36, 0xFF, 0xFF, 0xFF}},
      {"soft key mask",
       [=] { return VT_ChangeSoftkeyMask_WithPartner(p, 1, 14001, 602); },
       {0xAE, 1, 0xB1, 0x36, 0x5A, 0x02, 0xFF, 0xFF}},
      {"attribute",
       [=] { return VT_ChangeAttribute_WithPartner(p, 14110, 4, 20000); },
       {0xAF, 0x1E, 0x37, 4, 0x20, 0x4E, 0, 0}},
      {"list item",
       [=] { return VT_ChangeListItem_WithPartner(p, 14131, 1, 14116); },
       {0xB1, 0x33, 0x37, 1, 0x24, 0x37, 0xFF, 0xFF}},
      {"string of 2 characters",
       [=] { return VT_ChangeStringValue_WithPartner(p, 14122, "Go", 2); },
       {0xB3, 0x2A, 0x37, 2, 0, 'G', 'o', 0xFF}},
      {"string of 3 characters",
       [=] { return VT_ChangeStringValue_WithPartner(p, 14122, "Ack", 3); },
       {0xB3, 0x2A, 0x37, 3, 0, 'A', 'c', 'k'}},
      {"get memory",
       [=] { return VT_GetMemory_WithPartner(p, 0x00012345); },
       {0xC0, 0xFF, 0x45, 0x23, 0x01, 0x00, 0xFF, 0xFF}},
      {"soft keys",
       [=] { return VT_NumberOfSoftkeys_WithPartner(p); },
       {0xC2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"fonts", [=] { return VT_GetTextFontData_WithPartner(p); }, {0xC3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"hardware", [=] { return VT_GetHardware_WithPartner(p); }, {0xC7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"versions", [=] { return VT_GetVersions_WithPartner(p); }, {0xDF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"end of pool",
       [=] { return VT_EndOfObjectPool_WithPartner(p); },
       {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"store version",
       [=] { return VT_StoreVersion_WithPartner(p, "NB72QKT"); },
       {0xD0, 'N', 'B', '7', '2', 'Q', 'K', 'T'}},
      {"load version",
       [=] { return VT_LoadVersion_WithPartner(p, "NB72QKT"); },
       {0xD1, 'N', 'B', '7', '2', 'Q', 'K', 'T'}},
      {"delete version",
       [=] { return VT_DeleteVersion_WithPartner(p, "NB72QKT"); },
       {0xD2, 'N', 'B', '7', '2', 'Q', 'K', 'T'}},
      {"maintenance, working set of version 2",
       [=] {
         // Set inside the lambda because the whole table is built before the first case runs; set
         // outside, both maintenance cases would see the same value. With 255 the initiating
         // argument 1 leaves no trace in the bytes.
         ECU_VTCompliance = 255;
         return VT_SendWorkingSetMaintenance_WithPartner(p, 1);
       },
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"maintenance, version 4, initiating",
       [=] {
         // With version 4 the argument appears as byte 1 and the version as byte 2.
         ECU_VTCompliance = 4;
         return VT_SendWorkingSetMaintenance_WithPartner(p, 1);
       },
       {0xFF, 1, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    // Counted before each send, because frames of the earlier cases stay in the list.
    const size_t before = to_terminal(0).size();
    EXPECT_EQ(call(c.send), 1) << c.what;
    run_ms(20);
    const auto f = to_terminal(0);
    // Exactly one more frame: this catches a lost command as well as one sent twice, and it keeps
    // f.back() from reading an empty vector.
    ASSERT_EQ(f.size(), before + 1) << c.what;
    EXPECT_EQ(f.back().id, ext_id(7, 0xE7, kVt, kRoadUs)) << c.what;
    EXPECT_EQ(data(f.back()), c.bytes) << c.what;
  }
  // The compliance is a global that the last case left at 4; it goes back to 255 before the rest
  // of the test.
  ECU_VTCompliance = 255;
  // A request for a PGN: priority 6, three bytes.
  EXPECT_EQ(call([] { return VT_SendRequestToVT(255, 0xFE0F); }), 1);
  run_ms(20);
  EXPECT_EQ(to_terminal(0).back().id, ext_id(6, 0xEA, kVt, kRoadUs));
  // The PGN goes low byte first in three bytes: 0xFE0F becomes 0x0F, 0xFE, 0x00.
  EXPECT_EQ(data(to_terminal(0).back()), (Bytes{0x0F, 0xFE, 0x00}));
  // Checked after all the cases, so a single block kept by any one of the services would show.
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

TEST_F(VtPartnerRoad, GuardedServicesWithoutAClientTakeThePartnerRoadToTheTerminalsBus) {
  boot_active(kRoadUs);
  // The partner entry names bus 1, so the frames have to appear at that peer and, as the last
  // check says, none on bus 0.
  know_terminal(1);
  EXPECT_EQ(call([] { return VT_ShowObject(900); }), VT_RESULT_SENT);
  EXPECT_EQ(call([] { return VT_ChangeNumericValue(14002, 7); }), VT_RESULT_SENT);
  EXPECT_EQ(call([] { return VT_LoadVersion("QZ7__DE"); }), 1);
  run_ms(20);
  const auto f = to_terminal(1);
  ASSERT_EQ(f.size(), 3u);
  // Object 900 is 0x0384, hence 0x84, 0x03; the 1 after it means show.
  EXPECT_EQ(data(f[0]), (Bytes{0xA0, 0x84, 0x03, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The command code is enough here, since the first test compares the full layout of these
  // messages.
  EXPECT_EQ(data(f[1])[0], 0xA8);
  EXPECT_EQ(data(f[2])[0], 0xD1);
  EXPECT_TRUE(to_terminal(0).empty());
}

TEST_F(VtPartnerRoad, AMemberSendsToTheTerminalAddressItWasTold) {
  boot_active(kRoadUs);
  ISO_Application.WS_Position = 2;
  // No partner entry is made in this test and 0x27 differs from kVt, so a frame to 0x27 shows that
  // the address came from the display record.
  ISO_Application.VT.Address = 0x27;
  ISO_Application.VT.State = 3;
  EXPECT_EQ(call([] { return VT_HideObject(900); }), VT_RESULT_SENT);
  run_ms(20);
  ASSERT_EQ(to_terminal(0).size(), 1u);
  EXPECT_EQ(to_terminal(0)[0].id, ext_id(7, 0xE7, 0x27, kRoadUs));
}

TEST_F(VtPartnerRoad, LongMessagesGoThroughTheTransportManagerInManagedMemory) {
  boot_active(kRoadUs);
  know_terminal(1);
  test::tp_files().accept(true);
  EXPECT_EQ(call([] { return VT_ChangeStringValue_WithPartner(255, 14122, "Full tank", 9); }), 1);
  const auto& tp = test::tp_files().last;
  EXPECT_EQ(tp.pgn, 0xE700u);
  EXPECT_EQ(tp.destination, kVt);
  EXPECT_EQ(tp.bus, 1);
  // Five bytes ahead of the text plus nine characters make 14, too long for one eight-byte frame.
  EXPECT_EQ(tp.size, 14u);
  EXPECT_NE(tp.handle, 0u);
  EXPECT_EQ(mem_in_use(), 0u) << "the manager took the handle";
  EXPECT_EQ(call([] { return VT_ChangeChildPosition_WithPartner(255, 14110, 14001, -4, 300); }), 1);
  // One command byte, two ids of two bytes and two 16-bit positions make nine bytes, so this
  // command needs the transport manager whatever its values are.
  EXPECT_EQ(test::tp_files().last.size, 9u);
  // A manager that refuses: the handle comes back.
  test::tp_files().accept(false);
  // On a refusal the service still owns the memory and has to free it itself; the next check fails
  // if it doesn't.
  EXPECT_EQ(call([] { return VT_ChangeStringValue_WithPartner(255, 14122, "Full tank", 9); }), 0);
  EXPECT_EQ(mem_in_use(), 0u);
  EXPECT_TRUE(to_terminal(1).empty());
}

TEST_F(VtPartnerRoad, NoTerminalAddressOrNoBridgeSendsNothing) {
  boot_active(kRoadUs);
  // 254 is the null address and 255 the global one, neither a valid single terminal; 0 is refused
  // as well.
  for (uint8_t address : {uint8_t(0), uint8_t(254), uint8_t(255)}) {
    know_terminal(0, address);
    EXPECT_EQ(call([] { return VT_GetHardware_WithPartner(255); }), 0) << int(address);
    // Four characters make nine bytes, so this takes the long-message path, while the call before
    // it takes the single-frame path. Both must refuse.
    EXPECT_EQ(call([] { return VT_ChangeStringValue_WithPartner(255, 1, "Four", 4); }), 0);
  }
  run_ms(20);
  EXPECT_TRUE(to_terminal(0).empty());
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

TEST_F(VtPartnerRoad, ABridgeThatIsNotReadyRaisesTheFaultAndTheBlockIsReleased) {
  BootOptions o;
  o.start_bridge = false;
  boot(o);
  // The test uses boot and not boot_active, so it sets its own source address by hand.
  ISO_Application.SA_Value = kRoadUs;
  know_terminal();
  EXPECT_EQ(call([] { return VT_ChangeNumericValue_WithPartner(255, 0x0102, 5); }), 0);
  EXPECT_EQ(Fault__Msg_ExtToBridgeError.pValue->Status, SETFAULT);
  // Traced for this call: address 0x26, 0xE700, code 0xA8 shifted to 0x00A80000, and the low byte
  // of object 0x0102 shifted to 0x02000000.
  EXPECT_EQ(Fault__Msg_ExtToBridgeError.pValue->Env2, 0x02A8E726u) << "address | 0xE700 | code << 16 | byte 2 << 24";
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

TEST_F(VtPartnerRoad, ParsePointersOnlyForTheMakersTerminals) {
  boot_active(kRoadUs);
  know_terminal();
  ISO_Application.VT.Properties.VTName._All_Fields.ManufacturerCode = 33;
  EXPECT_EQ(call([] { return VT_ParsePointers(1); }), 1);
  ISO_Application.VT.Properties.VTName._All_Fields.ManufacturerCode = 34;
  EXPECT_EQ(call([] { return VT_ParsePointers(1); }), 0);
  run_ms(20);
  // Two calls but one frame: the call with code 34 returned 0 and also sent nothing.
  ASSERT_EQ(to_terminal(0).size(), 1u);
  EXPECT_EQ(data(to_terminal(0)[0]), (Bytes{0x6B, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

} // namespace
