// The working-set machine, the terminal monitoring and the object-pool load
// sequence on the booted bridge, with the address manager's own 125 ms
// timer: the member's waits and counts (the 11th and the 4th tick), its
// exclusion and completion, the master's announcement and its repeat path,
// the VT Status relayed to the implement bus, the terminal state a master
// relays in its maintenance message, and the pool sequence's requests and
// time-outs without the stack's terminal client (Store Version included).
// Events are given in the bridge task's place (in_task); frames reach the
// peers on the buses, internal messages the process task's recorder.
#include <functional>
#include <string>

#include "CL_AddressManager.h"
#include "CL_Fault.h"
#include "CL_Hard.h"
#include "CL_ObjectPool.h"
#include "CL_Memory.h"
#include "CL_PoolUpload.h"
#include "CL_PoolUploadDeps.h"
#include "CL_ProcessDeps.h"
#include "CL_VtSelection.h"
#include "CL_WorkingSet.h"
#include "Faults_Def.h"
#include "UI_Hooks_standin.h"
#include "bridge_fixture.h"
#include "support/firmware_spy.h"

using namespace bridge_test;

namespace {

// Source addresses in play: kUs is the address the bridge is booted with, kMaster the partner that
// leads the set when the bridge is a member, and kVt the terminal, whose frames come in on bus 0.
constexpr uint8_t kUs = 0x90, kMaster = 0x80, kVt = 0x26;

// Builds a received message with a fixed length of eight bytes; the bytes not listed stay 0xFF.
// The copy loop has no bound of its own, so a caller must pass at most eight bytes.
CL_Message frame(uint8_t source, uint8_t pf, uint8_t ps, uint8_t bus, std::initializer_list<uint8_t> data) {
  CL_Message m;
  memset(&m, 0, sizeof m);
  m.ISO_msg.SourceAddress = source;
  m.ISO_msg.PDU_Format = pf;
  m.ISO_msg.PDU_Specific = ps;
  m.ISO_msg.Priority = 7;
  m.ISO_msg.dlc = 8;
  memset(m.ISO_msg._data, 0xFF, 8);
  size_t i = 0;
  for (uint8_t b : data) m.ISO_msg._data[i++] = b;
  m.ISO_msg.Bus_ID = bus;
  m.ISO_msg.msg_type = EXTERNAL_MESSAGE;
  return m;
}
// The address manager's entry points take a message as plain bytes. This is a view and not a copy,
// so the message has to live until the call has returned.
const uint8_t* raw(const CL_Message& m) { return reinterpret_cast<const uint8_t*>(&m); }

// Shared base of the tests here. Events are handed to the address manager through in_task, and the
// state is read straight from ISO_Application afterwards, so the checks rely on in_task having run
// the event before it returns.
class WorkingSet : public BridgeBoard {
protected:
  void SetUp() override {
    BridgeBoard::SetUp();
    boot_active(kUs);
    in_task([] { ADRMG_InitialisePartnerList(); }); // each test declares its own partners
  }
  // Working mode and position (bit 0 master, bit 1 member).
  void mode(uint8_t working_set, uint8_t master) {
    // The position is written by hand next to the working mode: mode(1, 0) gives 2 for a member
    // and mode(1, 1) gives 3 for a master. The state goes back to WS_MNG_NOT_READY so that the
    // define event meets the same starting point whichever role is set.
    in_task([=] {
      ADRMG_SetWorkingMode(working_set, master, 0, master, 3, 0);
      ISO_Application.WS_Position = uint8_t(master | working_set << 1);
      ISO_Application.WS_State = WS_MNG_NOT_READY;
    });
  }
  void ws(uint8_t event, const CL_Message* m = nullptr) {
    // Events without a message, such as a lost partner, pass a null pointer.
    in_task([=] { ADRMG_ManageWorkingSet(event, m ? raw(*m) : nullptr); });
  }
  void op(uint8_t event, const CL_Message* m = nullptr) {
    in_task([=] { ADRMG_ManageObjectPool(event, m ? raw(*m) : nullptr); });
  }
  static uint8_t ws_state() { return ISO_Application.WS_State; }
  static uint8_t op_state() { return ISO_Application.VT.OP_State; }
  // Counts over the whole recorded history and not since the last look. A test that wants to show
  // that nothing new was posted therefore expects the same number again.
  size_t posted(uint8_t opcode) const {
    size_t n = 0;
    for (const CL_Message& m : process_history())
      n += m.int_msg.msg_type == INTERNAL_MESSAGE && m.int_msg.int_opcode == opcode;
    return n;
  }
  // Frames of this ECU with PDU format `pf` (and first byte `b0` unless 0x100) on a bus.
  std::vector<canbus::Frame> sent(int bus, uint8_t pf, uint16_t b0 = 0x100) {
    // Picks frames by their 29-bit identifier: 0x1CFE0D90 is priority 7, format 0xFE, specific
    // 0x0D, source 0x90. The result starts at the first frame the peer got, so a later call
    // returns the earlier frames too. b0 is wider than a byte so that 0x100 can mean no filter
    // while 0xFF stays a usable value.
    std::vector<canbus::Frame> out;
    for (const canbus::Frame& f : frames(peer(bus)))
      if (f.ext && ((f.id >> 16) & 0xFF) == pf && (f.id & 0xFF) == kUs && (b0 > 0xFF || f.data[0] == b0))
        out.push_back(f);
    return out;
  }
  // Requests (PGN 0xEA00) for `pgn` on a bus.
  size_t requests(int bus, uint32_t pgn) {
    size_t n = 0;
    for (const canbus::Frame& f : sent(bus, 0xEA))
      n += f.data[0] == (pgn & 0xFF) && f.data[1] == ((pgn >> 8) & 0xFF) && f.data[2] == (pgn >> 16);
    return n;
  }
  static CL_Message master_message(uint8_t source, uint8_t total) { return frame(source, 0xFE, 0x0D, 1, {total}); }
  // The eight data bytes are the listed member's NAME, while the source is the master, because it
  // is the master that lists the members.
  static CL_Message member_message(const _NAME& n) {
    CL_Message m = frame(kMaster, 0xFE, 0x0C, 1, {});
    memcpy(m.ISO_msg._data, n._Array, 8);
    return m;
  }
  static _NAME other_name(uint8_t instance) {
    _NAME n = ISO_Application.ECU_Name;
    // The value XORed in is 0x09 for instance 1 and 0x0A for instance 2. Neither is zero and they
    // differ, so both names differ from our own and from each other.
    n._Array[4] = uint8_t(n._Array[4] ^ (0x08u + instance)); // another function instance
    return n;
  }
};

// ------------------------------------------------------------ member
TEST_F(WorkingSet, MemberWaitsCountsAndFindsItselfOrItsExclusion) {
  mode(1, 0);
  in_task([] {
    set_partner(0, kMaster, 1, PARTNER_WORKING_SET_MASTER);
    // The master is declared but has no address and is not connected, which is what makes the
    // define event end in waiting for the master and not for its message.
    ADRMG_Partner[0].Address = 0xFE; // not claimed yet
    ADRMG_Partner[0].PartnerState = PARTNER_NOT_CONNECTED;
  });
  ws(WS_MNG_EVENT_INTERNAL_MSG_DEFINE);
  EXPECT_EQ(ws_state(), WS_MNG_WAIT_FOR_MASTER);
  // Gives the request time to reach the bus. It is well below one 125 ms timer period.
  run_ms(20);
  EXPECT_EQ(requests(0, 0xEE00), 1u) << "claims asked while no master address is known";

  in_task([] { set_partner(0, kMaster, 1, PARTNER_WORKING_SET_MASTER); });
  ws(WS_MNG_EVENT_WS_PARTNER_AC);
  ASSERT_EQ(ws_state(), WS_MNG_WAIT_MASTER_MSG);
  // The 11th tick (not the 10th) asks for the master's message.
  run_ms(1250);
  // A span of 1250 ms holds ten timer periods of 125 ms wherever it starts. The 130 ms that follow
  // bring it to 1380 ms, just past the 1375 ms that eleven periods take.
  EXPECT_EQ(requests(0, 0xFE0D), 0u);
  run_ms(130);
  EXPECT_EQ(requests(0, 0xFE0D), 1u);

  // Both messages announce the same total of 3 and differ just in the source address, so the
  // address alone decides which one is taken.
  const CL_Message stranger = master_message(0x81, 3), master = master_message(kMaster, 3);
  ws(WS_MNG_EVENT_MASTER_MSG_RECEIVED, &stranger);
  EXPECT_EQ(ws_state(), WS_MNG_WAIT_MASTER_MSG) << "not from the master's address";
  ws(WS_MNG_EVENT_MASTER_MSG_RECEIVED, &master);
  ASSERT_EQ(ws_state(), WS_MNG_WAIT_MEMBER_MSG);
  EXPECT_EQ(WS_MemberTotal, 2) << "the count less the master";
  // The 4th tick (not the 3rd) without member messages gives up.
  run_ms(370);
  // 370 ms is shorter than three periods (375 ms) and so holds at most three ticks; with the next
  // 130 ms the span is 500 ms, which is four.
  EXPECT_EQ(ws_state(), WS_MNG_WAIT_MEMBER_MSG);
  run_ms(130);
  EXPECT_EQ(ws_state(), WS_MNG_WAIT_MASTER_MSG);
  // Giving up asks for the master's message again straight away, without another wait of eleven
  // ticks.
  EXPECT_EQ(requests(0, 0xFE0D), 2u);

  // Two other members listed: excluded after the count.
  ws(WS_MNG_EVENT_MASTER_MSG_RECEIVED, &master);
  // Neither of these is our NAME. With a member total of 2, the first leaves one entry outstanding
  // and the second uses up the count, and only then is the exclusion known.
  const CL_Message first = member_message(other_name(1)), second = member_message(other_name(2));
  ws(WS_MNG_EVENT_MEMBER_MSG_RECEIVED, &first);
  EXPECT_EQ(ws_state(), WS_MNG_WAIT_MEMBER_MSG);
  ws(WS_MNG_EVENT_MEMBER_MSG_RECEIVED, &second);
  EXPECT_EQ(ws_state(), WS_MNG_EXCLUDED_MEMBER);
  // Lets the process task take the posted message, since posted() reads that task's recorder.
  run_ms(10);
  EXPECT_EQ(posted(WS_IS_NOT_COMPLETE), 1u);

  // A new announcement that lists us: complete.
  ws(WS_MNG_EVENT_MASTER_MSG_RECEIVED, &master);
  // The new announcement is accepted in the excluded state as well, so an exclusion is not final.
  // Our NAME comes second here: a foreign entry before it must not settle the outcome early.
  const CL_Message us = member_message(ISO_Application.ECU_Name);
  ws(WS_MNG_EVENT_MEMBER_MSG_RECEIVED, &first);
  ws(WS_MNG_EVENT_MEMBER_MSG_RECEIVED, &us);
  EXPECT_EQ(ws_state(), WS_MNG_COMPLETE_SYSTEM);
  run_ms(10);
  EXPECT_EQ(posted(WS_IS_COMPLETE), 1u);

  // Losses: another partner (master still there), then the master.
  ws(WS_MNG_EVENT_WS_PARTNER_LOST);
  // With the master still connected the machine falls back to defined and no further.
  EXPECT_EQ(ws_state(), WS_MNG_DEFINED);
  // The same event is given again, now with the master's entry marked as not connected. The
  // partner list, and not the event, tells the two losses apart.
  in_task([] { ADRMG_Partner[0].PartnerState = PARTNER_NOT_CONNECTED; });
  ws(WS_MNG_EVENT_WS_PARTNER_LOST);
  EXPECT_EQ(ws_state(), WS_MNG_WAIT_FOR_MASTER);
}

// ------------------------------------------------------------ master
TEST_F(WorkingSet, MasterAnnouncesItsMembersOnePerTickAndReportsCompletenessOnce) {
  mode(1, 1);
  in_task([] {
    set_partner(1, 0xA0, 1, PARTNER_WORKING_SET_MEMBER);
    set_partner(2, 0xA1, 1, PARTNER_WORKING_SET_MEMBER);
    // The low byte of the identifier is the first byte of the NAME on the bus, so 0x11 and 0x22
    // show which member a frame lists and in which order they went out.
    ADRMG_Partner[1].PartnerNameData._Identifier = 0x1111;
    ADRMG_Partner[2].PartnerNameData._Identifier = 0x2222;
  });
  ws(WS_MNG_EVENT_INTERNAL_MSG_DEFINE);
  EXPECT_EQ(ws_state(), WS_MNG_MASTER_MSG);
  // Three frames at one per tick need up to 375 ms.
  run_ms(400);
  const auto masters = sent(1, 0xFE);
  // A fatal check, because the lines below index the first three frames.
  ASSERT_GE(masters.size(), 3u);
  // The mask drops priority and source address and keeps the PGN: 0x1CFE0D90 becomes 0xFE0D00.
  EXPECT_EQ(masters[0].id & 0xFFFF00u, 0xFE0D00u);
  EXPECT_EQ(masters[0].data[0], 3) << "the master and two members";
  EXPECT_EQ(masters[1].id & 0xFFFF00u, 0xFE0C00u);
  EXPECT_EQ(masters[1].data[0], 0x11);
  EXPECT_EQ(masters[2].data[0], 0x22);
  EXPECT_EQ((masters[0].id >> 26) & 7u, 7u) << "priority 7";
  EXPECT_EQ(ws_state(), WS_MNG_COMPLETE_SYSTEM);
  EXPECT_EQ(posted(WS_IS_COMPLETE), 1u);
  EXPECT_NE(debug().find("WS: WS complete"), std::string::npos);

  // A request for the master message runs the announcement again, without a second report.
  ws(WORKING_SET_DEFINITION_REQUESTED);
  // The repeat has a state of its own. It sends the same frames but ends in the complete state
  // without posting WS_IS_COMPLETE again, so the process task does not see a second completion.
  EXPECT_EQ(ws_state(), WS_MNG_REPEAT_MASTER_MSG);
  run_ms(400);
  auto again = sent(1, 0xFE);
  // Three frames of the first announcement and three of the repeat; the new ones start at index 3.
  ASSERT_EQ(again.size(), 6u);
  EXPECT_EQ(again[3].id & 0xFFFF00u, 0xFE0D00u);
  EXPECT_EQ(again[3].data[0], masters[0].data[0]) << "the same member count as the first announcement";
  EXPECT_EQ(again[4].data[0], 0x11);
  EXPECT_EQ(again[5].data[0], 0x22);
  EXPECT_EQ(ws_state(), WS_MNG_COMPLETE_SYSTEM);
  EXPECT_EQ(posted(WS_IS_COMPLETE), 1u);
  // Asked again in the middle of a repeat: the same count once more.
  ws(WORKING_SET_DEFINITION_REQUESTED);
  // At least one tick passes, so the next request arrives while the repeat is under way.
  run_ms(130);
  ws(WORKING_SET_DEFINITION_REQUESTED);
  run_ms(400);
  again = sent(1, 0xFE);
  // Starts behind the six frames already checked. How many frames the interrupted repeat got out
  // is left open; just the member count in each master message is checked, as one that carried on
  // from the interrupted run would no longer be 3.
  for (size_t i = 6; i < again.size(); ++i)
    if ((again[i].id & 0xFFFF00u) == 0xFE0D00u) {
      EXPECT_EQ(again[i].data[0], 3) << i;
    }
  ws(WS_MNG_EVENT_WS_PARTNER_LOST);
  EXPECT_EQ(ws_state(), WS_MNG_DEFINED);
  run_ms(10);
  // The loss is reported once, as the counterpart of the single completion report above.
  EXPECT_EQ(posted(WS_IS_NOT_COMPLETE), 1u);
}

// The state stays at WS_MNG_DEFINED and does not move to WS_MNG_COMPLETE_SYSTEM; completeness
// shows in the debug output. The 300 ms span at least two ticks, so an announcement that was
// merely late would be seen.
TEST_F(WorkingSet, AMasterWithoutMembersIsCompleteAtOnceAndSendsNoMemberMessage) {
  mode(1, 1);
  ws(WS_MNG_EVENT_INTERNAL_MSG_DEFINE);
  EXPECT_EQ(ws_state(), WS_MNG_DEFINED);
  run_ms(300);
  EXPECT_TRUE(sent(1, 0xFE).empty());
  EXPECT_NE(debug().find("WS: master is alone, WS complete"), std::string::npos);
}

// ------------------------------------------------------------ terminal monitoring
TEST_F(WorkingSet, MasterTakesItsMasksFromVtStatusAndRelaysItUnchangedToTheImplementBus) {
  mode(1, 1);
  test::CanPeer& bus0 = peer(0);
  canbus::Frame st{};
  st.ext = true;
  st.id = ext_id(5, 0xE6, 0xFF, kVt);
  st.dlc = 8;
  // Byte 1 names the working set shown. Bytes 2 and 3 are the data mask, low byte first: 0x36B1 is
  // 14001. Bytes 4 and 5 are the soft key mask: 0x025A is 602.
  const uint8_t d[8] = {0xFE, kUs, 0xB1, 0x36, 0x5A, 0x02, 0x00, 0xFF};
  memcpy(st.data, d, 8);
  in_task([] {
    set_partner(0, kVt, 0, PARTNER_VT);
    ISO_Application.VT.Address = kVt;
    // One step below 255, so a second step has to stop there and not wrap to 0.
    DISP_VTStatusAge = 254;
  });
  bus0.send(st);
  bus0.send(st);
  run_ms(50);
  EXPECT_EQ(ISO_Application.VT.ActiveMask, 14001);
  EXPECT_EQ(ISO_Application.VT.ActiveSoftkey, 602);
  EXPECT_EQ(ISO_Application.VT.ActiveWorkingSet, kUs);
  EXPECT_EQ(DISP_VTStatusAge, 255) << "saturates";
  // Compares the full identifier, length and data, so the relayed frame must still carry the
  // terminal's source address. That is also why sent() is of no use here: it picks frames that
  // come from kUs.
  size_t relayed = 0;
  for (const auto& r : peer(1).received)
    relayed += r.frame.id == st.id && memcmp(r.frame.data, d, 8) == 0 && r.frame.dlc == 8;
  EXPECT_EQ(relayed, 2u);
  // Another working set shown: no masks taken.
  const uint8_t other[8] = {0xFE, 0x81, 0x01, 0x00, 0x02, 0x00, 0x00, 0xFF};
  // This status carries mask 1 and soft key mask 2, which would replace 14001 if they were taken.
  memcpy(st.data, other, 8);
  bus0.send(st);
  run_ms(50);
  EXPECT_EQ(ISO_Application.VT.ActiveMask, 14001);
  // The active working set is followed even when it is not ours; that is how the bridge knows it
  // is no longer shown.
  EXPECT_EQ(ISO_Application.VT.ActiveWorkingSet, 0x81);
}

TEST_F(WorkingSet, MemberFollowsTheTerminalStateItsMasterRelays) {
  mode(1, 0);
  in_task([] {
    set_partner(0, kMaster, 1, PARTNER_WORKING_SET_MASTER);
    HW_ConfigInitialized = HW_INIT_LOCAL_FCT;
  });
  // Bytes 3 and 4 carry the size, low byte first: 0x0190 is 400. Byte 6 is the terminal's address
  // and byte 7 its state, 0xFF for ready and 0x00 for lost. The stranger sends the same bytes as
  // the master, so only the source differs.
  const CL_Message stranger = frame(0x81, 0xE7, kUs, 1, {0xFF, 0, 0, 0x90, 0x01, 0, kVt, 0xFF});
  const CL_Message ready = frame(kMaster, 0xE7, kUs, 1, {0xFF, 0, 0, 0x90, 0x01, 0, kVt, 0xFF});
  const CL_Message lost = frame(kMaster, 0xE7, kUs, 1, {0xFF, 0, 0, 0x90, 0x01, 0, kVt, 0x00});
  in_task([&] { ADRMG_ReceiveEcuMaintenanceMessage(raw(stranger)); });
  EXPECT_NE(ISO_Application.VT.State, 3) << "only the master's word counts";
  in_task([&] { ADRMG_ReceiveEcuMaintenanceMessage(raw(ready)); });
  EXPECT_EQ(ISO_Application.VT.State, 3);
  EXPECT_EQ(ISO_Application.VT.Address, kVt);
  EXPECT_EQ(ISO_Application.VT.BestDMSize, 400);
  EXPECT_EQ(ISO_Application.VT.OP_State, VT_OP_MNG_DPY_WORKS);
  EXPECT_EQ(ISO_Application.Global_State, 5);
  in_task([&] { ADRMG_ReceiveEcuMaintenanceMessage(raw(lost)); });
  EXPECT_EQ(ISO_Application.VT.State, 0);
  // The lost message still carries kVt in byte 6, yet the address is reset to 0xFE: the state byte
  // takes precedence over the address.
  EXPECT_EQ(ISO_Application.VT.Address, 0xFE);
  EXPECT_EQ(ISO_Application.VT.OP_State, VT_OP_MNG_NO_OP_AVAILABLE);
  EXPECT_EQ(ISO_Application.Global_State, 4);
  bool safe_state = false;
  // Bounded by the hook count and by the size of the trace array. The whole trace is searched
  // because the place of the safe state among other hooks does not matter.
  for (uint16_t i = 0; i < UI_HookTraceCount && i < UI_HOOK_TRACE_SIZE; ++i)
    safe_state |= UI_HookTrace[i].hook == UI_HOOK_SAFE_STATE && UI_HookTrace[i].arg == 80u;
  EXPECT_TRUE(safe_state) << "the member's safe state, reason 80";
}

// ------------------------------------------------------------ pool load sequence (no terminal client)
class PoolSequence : public WorkingSet {
protected:
  // Starts as a master with a terminal connected on bus 0 and no terminal identifier known. The
  // client pointer is null, so the address manager's own sequence sends the requests and counts
  // the time-outs.
  void SetUp() override {
    WorkingSet::SetUp();
    mode(1, 1);
    in_task([] {
      set_partner(0, kVt, 0, PARTNER_VT);
      ADRMG_VTIdentifier = 0;
      ISO_Application.VT.Identifier = 0;
      ISOLIB_EcuVT = nullptr;
    });
  }
  // Several needs can be combined in one request, as the flags are single bits joined with OR.
  static CL_Message load_request(uint8_t flags) {
    CL_Message m;
    memset(&m, 0, sizeof m);
    m.int_msg.int_opcode = OP_LOADING_REQUEST;
    m.int_msg.msg.OPLoadingReq.mode = flags;
    m.int_msg.msg.OPLoadingReq.OP_identifier = 1;
    m.int_msg.msg_type = INTERNAL_MESSAGE;
    return m;
  }
  // ECU-to-VT messages with function `f` to the terminal.
  size_t to_vt(uint8_t f) { return sent(0, 0xE7, f).size(); }
};

TEST_F(PoolSequence, VersionsAreAskedAndASilentTerminalIsGivenUpAt625Ms) {
  const CL_Message req = load_request(NEED_VERSIONS_LIST);
  op(VT_OP_MNG_EVENT_LOAD_REQUEST, &req);
  // The load request alone sends the sequence into waiting; it takes the working set's
  // confirmation to start asking the terminal.
  EXPECT_EQ(op_state(), VT_OP_MNG_WAIT_FOR_VT_AND_WS);
  op(VT_OP_MNG_EVENT_WS_OK);
  EXPECT_EQ(op_state(), VT_OP_MNG_OP_VERSIONS_REQUEST);
  run_ms(500);
  // 500 ms is four timer periods and the state still holds. The 130 ms further on make 630 ms,
  // past the fifth tick at 625 ms.
  EXPECT_EQ(to_vt(0xC0), 1u) << "Get Memory";
  EXPECT_EQ(to_vt(0xDF), 1u) << "Get Versions";
  EXPECT_EQ(op_state(), VT_OP_MNG_OP_VERSIONS_REQUEST);
  run_ms(130);
  EXPECT_NE(op_state(), VT_OP_MNG_OP_VERSIONS_REQUEST) << "on without a list";
  EXPECT_NE(debug().find("OP mgt: OP State 7, OP event 1"), std::string::npos);
}

TEST_F(PoolSequence, AVersionListKeepsOnlyTheLabelsItHoldsAndLoadVersionFollows) {
  in_task([] {
    ISO_Application.VT.OP_State = VT_OP_MNG_OP_VERSIONS_REQUEST;
    strcpy(OPManage.VersionLabel, "NB72QKT");
    // Five labels announced, two carried.
    uint8_t list[2 + 14];
    list[0] = 0xE0;
    // The announced count does not match the data: 16 bytes less the 2 in front leave 14, which is
    // two labels of 7 characters. Trusting the 5 would read past the end of the array.
    list[1] = 5;
    memcpy(list + 2, "AAAAAAANB72QKT", 14);
    ADRMG_ReceiveVersionList(list, sizeof list);
  });
  EXPECT_EQ(OPManage.VersionStoredLabel.Count, 2);
  // The labels arrive without a terminator, so this also shows that each is stored as a string of
  // its own.
  EXPECT_STREQ(OPManage.VersionStoredLabel.Label[1], "NB72QKT");
  EXPECT_EQ(op_state(), VT_OP_MNG_REQUEST_OP_LOADING);
  run_ms(20);
  const auto loads = sent(0, 0xE7, 0xD1);
  ASSERT_EQ(loads.size(), 1u);
  // The label follows the function byte directly, in bytes 1 to 7.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(loads[0].data + 1), 7), "NB72QKT");
}

TEST_F(PoolSequence, TimeOutsOfTheTerminalsAnswers) {
  // Technical data: soft keys and hardware asked; 250 ms at most.
  in_task([] { ISO_Application.VT.OP_State = VT_OP_MNG_WAIT_FOR_LOAD_REQUEST; });
  const CL_Message req = load_request(NEED_NUMBER_OF_SOFTKEYS | NEED_HARDWARE);
  op(VT_OP_MNG_EVENT_LOAD_REQUEST, &req);
  EXPECT_EQ(op_state(), VT_OP_MNG_GET_TECHNICAL_DATA);
  EXPECT_EQ(OPManage.GetTechnicalData, NEED_NUMBER_OF_SOFTKEYS | NEED_HARDWARE);
  // An answer clears its own bit, and the sequence goes on waiting for the soft keys, which are
  // then never answered.
  op(GET_HARDWARE_MESSAGE);
  EXPECT_EQ(OPManage.GetTechnicalData, NEED_NUMBER_OF_SOFTKEYS);
  // Past two timer periods, 250 ms.
  run_ms(260);
  EXPECT_NE(op_state(), VT_OP_MNG_GET_TECHNICAL_DATA);
  run_ms(20);
  // Both questions went out, each once; the answer to one does not cause the other to be asked
  // again.
  EXPECT_EQ(to_vt(0xC2), 1u);
  EXPECT_EQ(to_vt(0xC7), 1u);

  // Load Version: given up after 1 s with error 8.
  const size_t loaded_before = posted(OBJECT_POOL_LOADED);
  in_task([] { ISO_Application.VT.OP_State = VT_OP_MNG_REQUEST_OP_LOADING; });
  run_ms(870);
  // 870 ms is less than seven periods (875 ms); with the next 130 ms it is 1000 ms, or eight.
  EXPECT_EQ(op_state(), VT_OP_MNG_REQUEST_OP_LOADING);
  run_ms(130);
  EXPECT_EQ(op_state(), VT_OP_MNG_NO_OP_AVAILABLE);
  EXPECT_EQ(OPManage.VTErrorCode, 8);
  run_ms(10);
  // The message is posted on failure as well, so its arrival alone does not mean that a pool is in
  // use.
  EXPECT_EQ(posted(OBJECT_POOL_LOADED), loaded_before + 1);

  // Store Version: a terminal that never answers does not hold the
  // sequence; after the client's 10 s the pool it holds is in use.
  in_task([] {
    // The state is set by hand, so no transition clears the counter; ticks left over from the
    // steps above would shorten the wait.
    OPManage.TimeOut = 0;
    ISO_Application.VT.OP_State = VT_OP_MNG_STORING_POOL;
  });
  run_ms(9870);
  // 9870 ms lies just short of 79 periods (9875 ms), and 10000 ms is 80.
  EXPECT_EQ(op_state(), VT_OP_MNG_STORING_POOL);
  run_ms(130);
  EXPECT_EQ(op_state(), VT_OP_MNG_DPY_WORKS);
}

// ------------------------------------------------------------ the upload's answers
TEST_F(PoolSequence, ATerminalThatCannotShowThePoolGetsTheEmergencyPoolWithoutStoringIt) {
  // The terminal offers exactly the wanted label, so without the check of its 8 virtual soft keys
  // the stored pool would be loaded.
  in_task([] {
    ISO_Application.VT.OP_State = VT_OP_MNG_OP_VERSIONS_REQUEST;
    strcpy(OPManage.VersionLabel, "NB72QKT");
    VT_Data& p = ISO_Application.VT.Properties;
    p.graphic_type = 2;
    p.virtual_softkeys = 8; // fewer than 10
    p.UseEmergencyOP = 0;
    OP_ProcessGetVersionsResponse(1, reinterpret_cast<const uint8_t*>("NB72QKT"));
  });
  EXPECT_STREQ(OPManage.VersionLabel, OP_EMERGENCY_LABEL);
  EXPECT_EQ(ISO_Application.VT.Properties.UseEmergencyOP, 0x04);
  EXPECT_EQ(op_state(), VT_OP_MNG_REQUEST_OP_LOADING);
  run_ms(20);
  const auto loads = sent(0, 0xE7, 0xD1);
  ASSERT_EQ(loads.size(), 1u) << "the stored pool is not even asked for";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(loads[0].data + 1), 7), OP_EMERGENCY_LABEL);
  // The terminal does not hold it: the emergency parts go, then the working display without Store Version.
  in_task([] { OP_ProcessLoadVersionResponse(0, 1); });
  // A refused Load Version leads to the upload path, and the parts of the emergency pool are
  // already listed when the memory is asked for.
  EXPECT_EQ(op_state(), VT_OP_MNG_GET_MEMORY);
  EXPECT_GT(OP_NumOfPart, 0u);
  run_ms(20);
  EXPECT_EQ(to_vt(0xC0), 1u);
  in_task([] {
    // Jumps over the transfer of the parts. The answer that follows has no error bits set and
    // names no object, as 0xFFFF is the null object.
    ISO_Application.VT.OP_State = VT_OP_MNG_COMPLETE_UPLOADING;
    OP_ProcessEndOfObjectPoolResponse(0, 0, 0xFFFF, 0xFFFF);
  });
  EXPECT_EQ(op_state(), VT_OP_MNG_DPY_WORKS);
  run_ms(20);
  EXPECT_EQ(to_vt(0xD0), 0u);
}

TEST_F(PoolSequence, ATerminalWithoutStoredVersionsIsAskedForMemoryAtOnce) {
  in_task([] {
    (void)OP_InitializeDataAccess(1, EmergencyPool, OP_EMERGENCY_LABEL);
    ISO_Application.VT.OP_State = VT_OP_MNG_OP_VERSIONS_REQUEST;
    strcpy(OPManage.VersionLabel, OP_EMERGENCY_LABEL);
    ISO_Application.VT.Properties.UseEmergencyOP = 0;
    // With a count of zero the list pointer may be null. No label can match, so Load Version is
    // skipped, which the count of 0xD1 frames confirms.
    OP_ProcessGetVersionsResponse(0, nullptr);
  });
  EXPECT_EQ(op_state(), VT_OP_MNG_GET_MEMORY);
  run_ms(20);
  EXPECT_EQ(to_vt(0xD1), 0u);
  EXPECT_EQ(to_vt(0xC0), 1u);
  // Not enough memory: given up with the fault.
  in_task([] { OP_ProcessGetMemoryResponse(4, 0); });
  EXPECT_EQ(op_state(), VT_OP_MNG_NO_OP_AVAILABLE);
  EXPECT_EQ(Fault__OP_TransferError.pValue->Status, SETFAULT);
}

// A part the transport manager refuses is not waited for: the upload is
// given up at once, and a part it takes is waited for.
TEST_F(PoolSequence, APartTheTransportManagerRefusesEndsTheUpload) {
  for (const uint8_t accepts : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(accepts));
    // The spy stands in for the transport manager and refuses first, then accepts. The state is
    // set up afresh in each round, because the refused one ends with no pool available.
    test::tp_files().accept(accepts);
    in_task([] {
      (void)OP_InitializeDataAccess(1, EmergencyPool, OP_EMERGENCY_LABEL);
      ISO_Application.VT.OP_State = VT_OP_MNG_OP_VERSIONS_REQUEST;
      strcpy(OPManage.VersionLabel, OP_EMERGENCY_LABEL);
      ISO_Application.VT.Properties.UseEmergencyOP = 0;
      OPManage.CurrentType = 0;
      OP_ProcessGetVersionsResponse(0, nullptr);
      OP_ProcessGetMemoryResponse(4, 1);
    });
    // Holds in both rounds: the refusal comes after the offer, so the difference lies in the state
    // alone.
    EXPECT_EQ(test::tp_files().last.pgn, 0xE700u) << "the part was offered";
    EXPECT_EQ(op_state(), accepts ? VT_OP_MNG_UPLOADING : VT_OP_MNG_NO_OP_AVAILABLE);
  }
}

TEST_F(PoolSequence, EndOfObjectPoolErrorsAreTheThreeErrorBits) {
  in_task([] {
    ISO_Application.VT.Properties.UseEmergencyOP = 0;
    ISO_Application.VT.OP_State = VT_OP_MNG_COMPLETE_UPLOADING;
    // 0x08 is outside the three pool error bits, so the upload counts as good and goes on to Store
    // Version. The 0x01 further down is one of them and ends the sequence.
    OP_ProcessEndOfObjectPoolResponse(0x08, 0, 0xFFFF, 0xFFFF); // only "any other error" of a command
  });
  EXPECT_EQ(op_state(), VT_OP_MNG_STORING_POOL);
  run_ms(20);
  EXPECT_EQ(to_vt(0xD0), 1u) << "Store Version";
  in_task([] { OP_ProcessStoreVersionResponse(0, 2); });
  EXPECT_EQ(op_state(), VT_OP_MNG_DPY_WORKS) << "a refused store leaves the pool in use";
  in_task([] {
    ISO_Application.VT.OP_State = VT_OP_MNG_COMPLETE_UPLOADING;
    OP_ProcessEndOfObjectPoolResponse(0x01, 0x02, 1000, 1200);
  });
  EXPECT_EQ(op_state(), VT_OP_MNG_NO_OP_AVAILABLE);
  EXPECT_EQ(Fault__OP_ItemError.pValue->Status, SETFAULT);
  // The first object number goes into the upper half and the second into the lower: 1000 is 0x03E8
  // and 1200 is 0x04B0, giving 0x03E804B0.
  EXPECT_EQ(Fault__OP_ItemError.pValue->Env2, 1000u << 16 | 1200u);
}

TEST_F(PoolSequence, APartnersSharedDataTransferStopsTheUploadAndGetsItsReception) {
  // Asked while Get Memory is out: the reception is granted, nothing is sent.
  in_task([] {
    (void)OP_InitializeDataAccess(1, EmergencyPool, OP_EMERGENCY_LABEL);
    ISO_Application.VT.Properties.UseEmergencyOP = 0;
    ISO_Application.VT.OP_State = VT_OP_MNG_GET_MEMORY;
    // One part is ready to go and the memory answer below is positive, so that no file is sent can
    // only come from the partner's request.
    OP_NumOfPart = 1, OP_PartIndex = 0, OP_PartList[0] = 0;
    SDA_ExternalDataSource = 3;
    OP_ProcessGetMemoryResponse(4, 1);
  });
  EXPECT_EQ(op_state(), VT_OP_MNG_NO_OP_AVAILABLE);
  EXPECT_EQ(SDA_ReceiveExternalData, 1u);
  EXPECT_EQ(ISO_Application.VT.Properties.UseEmergencyOP, EMERGENCY_OP_SATELLITE_TRANSFER);
  EXPECT_EQ(test::tp_files().files, 0u) << "no part sent";
  EXPECT_NE(debug().find("*** Satellite OP transfer is requested *** / VT disconnected"), std::string::npos);

  // Asked while a part is sent: the scaler gives no more bytes, except for
  // the auxiliary pool.
  // (the part in managed memory, where the scaler reads it)
  static const uint8_t bytes[] = {0x11, 0x88, 0x13, 31, 1, 0, 0};
  uint8_t chunk[sizeof bytes];
  // Both start at the opposite of the expected result, so a call that never ran would fail the
  // checks.
  uint8_t done = 1, aux = 0;
  in_task([&] {
    const uint16_t h = MEM_AllocMemory(sizeof bytes);
    uint8_t* part = MEM_GetMemoryBasePointer(h);
    memcpy(part, bytes, sizeof bytes);
    // Cleared so that the second grant can be told from the first.
    SDA_ReceiveExternalData = 0;
    ISO_Application.VT.Properties.UseEmergencyOP = 0;
    ISO_Application.VT.OP_State = VT_OP_MNG_UPLOADING;
    // The auxiliary call has to come first, since the other one ends the upload and leaves the
    // uploading state.
    OP_LoadAuxOP = 2;
    aux = OP_ProcessScaleObjectPoolData(part, 0, chunk, sizeof chunk);
    OP_LoadAuxOP = 0;
    done = OP_ProcessScaleObjectPoolData(part, 0, chunk, sizeof chunk);
    (void)MEM_ReleaseMemory(h);
  });
  EXPECT_EQ(aux, 1u);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(op_state(), VT_OP_MNG_NO_OP_AVAILABLE);
  EXPECT_EQ(SDA_ReceiveExternalData, 1u);
}

TEST_F(PoolSequence, TheTerminalSelectionKeepsThePoolNameOfTheTerminal) {
  // The selection may return a null pointer when it has no name; that is turned into an empty
  // string so it can be compared.
  const auto name = [] {
    const char* n = MVT_GetObjectPoolNameFromRegisteredVT();
    return std::string(n ? n : "");
  };
  in_task([] { // the terminal in use, remembered by the terminal selection
    // The entry needs its time before the connection order is worked out from the table in the
    // next line.
    MVT_VTReference[2].DateAndTime = 1000;
    MVT_ConnectOrder = MVT_GetConnectionOrder();
  });
  EXPECT_EQ(name(), "") << "nothing stored on it yet";
  in_task([] {
    strcpy(OPManage.VersionLabel, "NB72QKT");
    ISO_Application.VT.Properties.UseEmergencyOP = 0;
    ISO_Application.VT.OP_State = VT_OP_MNG_REQUEST_OP_LOADING;
    // The first argument is 1 for a loaded version; the emergency test above uses 0 for one the
    // terminal does not hold.
    OP_ProcessLoadVersionResponse(1, 0);
  });
  EXPECT_EQ(name(), "NB72QKT") << "a loaded version is remembered when none is";
  in_task([] {
    strcpy(OPManage.VersionLabel, "NB72XXX");
    ISO_Application.VT.OP_State = VT_OP_MNG_REQUEST_OP_LOADING;
    OP_ProcessLoadVersionResponse(1, 0);
  });
  EXPECT_EQ(name(), "NB72QKT") << "but does not replace one";
  in_task([] {
    (void)OP_InitializeDataAccess(1, EmergencyPool, "NB72NEW");
    ISO_Application.VT.OP_State = VT_OP_MNG_COMPLETE_UPLOADING;
    OP_ProcessEndOfObjectPoolResponse(0, 0, 0xFFFF, 0xFFFF);
  });
  EXPECT_EQ(op_state(), VT_OP_MNG_STORING_POOL);
  // The name is replaced when the upload ends and storing begins, before the terminal has answered
  // Store Version. A newly stored pool overrides a remembered name, whereas a loaded one does not.
  EXPECT_EQ(name(), std::string(OPManage.VersionLabel)) << "a stored pool is";
}

// The auxiliary pool: a built pool of one Auxiliary Function Type 2 object
// (from descriptor 1) and a primary terminal of version 4 showing the pool.
class AuxiliaryPool : public PoolSequence {
protected:
  // Sets every condition for the auxiliary sequence to start, so a test can spoil one of them and
  // know it is the cause of a refusal.
  void SetUp() override {
    PoolSequence::SetUp();
    in_task([] {
      (void)OP_InitializeDataAccess(1, EmergencyPool, OP_EMERGENCY_LABEL);
      ISO_Application.VT.OP_State = VT_OP_MNG_DPY_WORKS;
      ISO_Application.VT.Properties.Version = 4;
      ISO_Application.VT.Properties.UseEmergencyOP = 0;
      ISO_Application.VT.Properties.VTName._All_Fields.FunctionInstance = 0;
      ECU_VTCompliance = 4;
      // Object Pool Transfer, then function 5000: type 31, background 1,
      // attributes 0, no child object.
      static const uint8_t pool[] = {0x11, 0x88, 0x13, 31, 1, 0, 0};
      // The pool sits in managed memory because the sequence owns it from here on: it releases the
      // handle itself, both after success and after a refusal.
      AUX_PoolHandle = MEM_AllocMemory(sizeof pool);
      memcpy(MEM_GetMemoryBasePointer(AUX_PoolHandle), pool, sizeof pool);
      AUX_PoolSize = sizeof pool;
      AUX_PoolIndex = 1;
    });
    test::tp_files().accept(true);
  }
  uint8_t start() {
    uint8_t r = 0;
    in_task([&] { r = OP_StartAuxiliaryOPSequence(); });
    return r;
  }
};

TEST_F(AuxiliaryPool, IsSentToThePrimaryTerminalAndItsFunctionsRegisteredOnceAccepted) {
  ASSERT_EQ(start(), 1u);
  // In these tests 0 means no auxiliary sequence, 2 one under way, 3 accepted and 4 refused.
  EXPECT_EQ(OP_LoadAuxOP, 2u);
  run_ms(20);
  const auto memory = sent(0, 0xE7, 0xC0);
  ASSERT_EQ(memory.size(), 1u);
  // The size starts at byte 2 with its low byte, and 7 fits in that byte alone.
  EXPECT_EQ(memory[0].data[2], 7u) << "Get Memory of the auxiliary pool's size";
  in_task([] { OP_ProcessAuxGetMemoryResponse(4, 1); });
  EXPECT_EQ(test::tp_files().files, 1u);
  EXPECT_EQ(test::tp_files().last.pgn, 0xE700u);
  EXPECT_EQ(test::tp_files().last.size, 7u);
  in_task([] { OP_ProcessObjectPoolTransferred(1); });
  run_ms(20);
  EXPECT_EQ(to_vt(0x12), 1u) << "End of Object Pool";
  // The same handler serves the main pool. Here the running auxiliary sequence makes it register
  // the functions and leave the main pool's state as it is.
  in_task([] { OP_ProcessEndOfObjectPoolResponse(0, 0, 0xFFFF, 0xFFFF); });
  EXPECT_EQ(OP_LoadAuxOP, 3u);
  EXPECT_EQ(AUX_PoolHandle, 0u) << "registered, the pool is released";
  EXPECT_EQ(op_state(), VT_OP_MNG_DPY_WORKS) << "the main pool is not touched";
  run_ms(20);
  EXPECT_EQ(to_vt(0xD0), 0u) << "the auxiliary pool is not stored";
  EXPECT_NE(debug().find("Aux OP transferred, status = 1"), std::string::npos);
}

TEST_F(AuxiliaryPool, ATerminalLostDuringItsUploadLeavesTheNextSequenceAlone) {
  ASSERT_EQ(start(), 1u);
  in_task([] { OP_ProcessAuxGetMemoryResponse(4, 1); });
  // The terminal is lost; the next one answers the versions request.
  in_task([] {
    // The auxiliary marker is still 2 at this point. If the new sequence did not clear it, the
    // next Get Memory answer would be taken for the auxiliary pool and the main upload would hang.
    ISO_Application.VT.OP_State = VT_OP_MNG_OP_VERSIONS_REQUEST;
    strcpy(OPManage.VersionLabel, OP_EMERGENCY_LABEL);
    OP_ProcessGetVersionsResponse(0, nullptr);
  });
  EXPECT_EQ(OP_LoadAuxOP, 0u);
  EXPECT_EQ(op_state(), VT_OP_MNG_GET_MEMORY) << "its Get Memory answer goes to the main pool";
}

TEST_F(AuxiliaryPool, IsNotStartedWithoutPoolOrOnAnOlderOrSecondTerminal) {
  struct Case {
    const char* name;
    std::function<void()> set;
  };
  // Each entry spoils one condition. The 255 needs its own case because, as a number, it would
  // pass a plain check for a version that is high enough.
  const Case cases[] = {
      {"no pool built", [] { AUX_PoolSize = 0; }},
      {"working set follows version 2", [] { ECU_VTCompliance = 2; }},
      {"no version followed", [] { ECU_VTCompliance = 255; }},
      {"terminal of version 2", [] { ISO_Application.VT.Properties.Version = 2; }},
      {"not the primary terminal", [] { ISO_Application.VT.Properties.VTName._All_Fields.FunctionInstance = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_task([&] {
      // Saved before the case changes anything and put back after it, within the same task call,
      // so the cases do not influence each other.
      const uint32_t size = AUX_PoolSize;
      const uint8_t compliance = ECU_VTCompliance;
      c.set();
      EXPECT_EQ(OP_StartAuxiliaryOPSequence(), 0u);
      EXPECT_EQ(OP_LoadAuxOP, 0u);
      AUX_PoolSize = size, ECU_VTCompliance = compliance;
      ISO_Application.VT.Properties.Version = 4;
      ISO_Application.VT.Properties.VTName._All_Fields.FunctionInstance = 0;
    });
  }
  run_ms(20);
  // Checked once after the loop: a request from any of the cases would show up here.
  EXPECT_EQ(to_vt(0xC0), 0u);
}

TEST_F(AuxiliaryPool, ARefusalAtAnyStepReleasesThePoolAndLeavesTheMainPoolInUse) {
  struct Case {
    const char* name;
    std::function<void()> refuse;
  };
  const Case cases[] = {
      {"not enough memory", [] { OP_ProcessAuxGetMemoryResponse(4, 0); }},
      {"transfer refused by the transport manager",
       [] {
         // The refusal covers just this one call. Acceptance is restored because the cases after
         // it need their transfer to be taken.
         test::tp_files().accept(false);
         OP_ProcessAuxGetMemoryResponse(4, 1);
         test::tp_files().accept(true);
       }},
      {"transfer failed",
       [] {
         OP_ProcessAuxGetMemoryResponse(4, 1);
         OP_ProcessObjectPoolTransferred(0);
       }},
      {"End of Object Pool with error",
       [] {
         OP_ProcessAuxGetMemoryResponse(4, 1);
         OP_ProcessObjectPoolTransferred(1);
         OP_ProcessEndOfObjectPoolResponse(0x01, 0x02, 0xFFFF, 5000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_task([&] {
      if (!AUX_PoolHandle) { // the pool of the case before was released
        AUX_PoolHandle = MEM_AllocMemory(7);
        memset(MEM_GetMemoryBasePointer(AUX_PoolHandle), 0x11, 7);
        AUX_PoolSize = 7;
      }
      // Takes back the 4 that the case before left behind.
      OP_LoadAuxOP = 0;
      // A failed ASSERT leaves only the lambda, so the loop still goes on to the next case.
      ASSERT_EQ(OP_StartAuxiliaryOPSequence(), 1u);
      c.refuse();
      EXPECT_EQ(OP_LoadAuxOP, 4u);
      EXPECT_EQ(AUX_PoolHandle, 0u);
      EXPECT_EQ(ISO_Application.VT.OP_State, VT_OP_MNG_DPY_WORKS);
    });
  }
  // The last case reports error 0x01, which raises this very fault when the main pool is uploaded.
  EXPECT_NE(Fault__OP_ItemError.pValue->Status, SETFAULT) << "the main pool's fault is not raised";
}

TEST_F(PoolSequence, LossesResetTheSequenceEvenWithTheStacksClient) {
  in_task([] { ISO_Application.VT.OP_State = VT_OP_MNG_DPY_WORKS; });
  op(VT_OP_MNG_EVENT_MASTER_LOST);
  // Losing the master keeps the terminal side and waits again, while losing the terminal goes all
  // the way back to the uninitialised state.
  EXPECT_EQ(op_state(), VT_OP_MNG_WAIT_FOR_VT_AND_WS);
  op(VT_OP_MNG_EVENT_VT_LOST);
  EXPECT_EQ(op_state(), VT_OP_MNG_NO_INIT);
  // A member waits for its master's pool.
  mode(1, 0);
  const CL_Message req = load_request(CHECK_MASTER_OBJECT_POOL | NEED_VERSIONS_LIST);
  op(VT_OP_MNG_EVENT_LOAD_REQUEST, &req);
  // Both flags were requested, but the version list is dropped: a member does not load a pool of
  // its own and goes into use on the master's word, without passing through the upload states.
  EXPECT_EQ(OPManage.RequestedCmd, CHECK_MASTER_OBJECT_POOL) << "a member keeps only the master-pool check";
  op(VT_OP_MNG_EVENT_WS_OK);
  EXPECT_EQ(op_state(), VT_OP_MNG_WAIT_FOR_MASTER_OP);
  op(VT_OP_MNG_EVENT_MASTER_OBJECT_POOL_OK);
  EXPECT_EQ(op_state(), VT_OP_MNG_DPY_WORKS);
}

} // namespace
