// The address manager on the booted bridge: the partner list (declaration,
// queries, limits), the recognition of partners by NAME and mask and what
// is reported to the process task, presence by traffic and alive
// time-outs, the terminal's one-shot time-out requests, the request cycles,
// the stack path of the address management (global state, static
// partners, a lost claim) and the self-claiming path without the stack
// (claim, defend, move, give up, commanded address). Peers on the buses are
// ISOBUS peers; the process task's mailbox goes to the test's recorder.
#include <algorithm>
#include <string>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_NamePattern.h"
#include "bridge_fixture.h"
#include "peers/isobus_peer.h"

using namespace bridge_test;

namespace {

struct Notice {
  uint8_t op, partner, address, bus;
  bool operator==(const Notice& o) const {
    return op == o.op && partner == o.partner && address == o.address && bus == o.bus;
  }
};
std::ostream& operator<<(std::ostream& os, const Notice& n) {
  return os << "{op " << int(n.op) << ", partner " << int(n.partner) << ", address " << int(n.address) << ", bus "
            << int(n.bus) << "}";
}

test::IsoName name_of(uint8_t function, uint32_t identity, uint8_t ecu_instance = 0, uint16_t maker = 0x55) {
  test::IsoName::Fields f;
  f.function = function;
  f.identity = identity;
  f.ecu_instance = ecu_instance;
  f.manufacturer = maker;
  f.device_class = 17;
  return test::IsoName::make(f);
}
_NAME as_name(const test::IsoName& n) {
  _NAME r;
  r._Identifier = n.value();
  return r;
}
NamePattern function_pattern(uint8_t function) { return NamePattern().compare(NAME_FUNCTION_SHIFT, 8, function); }

class AddressManager : public BridgeBoard {
protected:
  // The real address manager runs; PROCESS's notices go to the recorder.
  void start(BootOptions o = {}) {
    boot(o);
    runner_->board().run_ms(1000, [] { return SERVICE_IsReady(SERVICE_PROCESS_READY); });
    ASSERT_TRUE(SERVICE_IsReady(SERVICE_PROCESS_READY));
    in_task([] { K_Mbox_Event_Set(PROC_MAILBOX, recorder_slot(), 0x0001); });
  }
  // The address manager never starts a claim; the test drives it.
  void start_held() {
    boot();
    hold_address_manager();
    runner_->board().run_ms(1000, [] { return SERVICE_IsReady(SERVICE_PROCESS_READY); });
    ASSERT_TRUE(SERVICE_IsReady(SERVICE_PROCESS_READY));
    in_task([] { K_Mbox_Event_Set(PROC_MAILBOX, recorder_slot(), 0x0001); });
  }
  std::vector<Notice> notices(uint8_t op) const {
    std::vector<Notice> out;
    for (const CL_Message& m : process_history())
      if (m.int_msg.msg_type == INTERNAL_MESSAGE && m.int_msg.int_opcode == op) {
        const _Connection& c = m.int_msg.msg.Connection;
        out.push_back({op, c.partner_ID, c.address, c.bus_ID});
      }
    return out;
  }
  void wait_claimed(uint64_t max_ms = 4000) {
    runner_->board().run_ms(max_ms, [] { return ISO_Application.SA_Value < 0xFEu; });
    ASSERT_LT(ISO_Application.SA_Value, 0xFEu) << "our address was claimed";
    run_ms(10); // the rest of that step and the notices
  }
  // No request cycles for the missing terminal (they make every node claim
  // again, which reloads the alive times).
  static void quiet_terminal_entry() { ADRMG_Partner[0].connexion_checked &= uint8_t(~CL_AUTO_ADDRESS_CLAIM_EMIT); }
  static std::vector<canbus::Frame> with_id(const test::CanPeer& p, uint32_t id) {
    std::vector<canbus::Frame> out;
    for (const auto& f : p.received)
      if (f.frame.id == id) out.push_back(f.frame);
    return out;
  }
  void track(const test::IsoName& n, uint8_t sa, uint8_t bus = 0) {
    in_task([&] {
      const _NAME nm = as_name(n);
      ADRMG_TrackName(&nm, sa, bus);
    });
    run_ms(5); // the recorder takes the notices
  }
};

// ------------------------------------------------------------ the list
TEST_F(AddressManager, DeclarationsQueriesAndLimits) {
  start_held();
  in_task([] {
    ADRMG_InitialisePartnerList();
    EXPECT_EQ(ADRMG_GetVTIdentifier(), 255);
    EXPECT_EQ(ADRMG_GetFSIdentifier(), 255);
    EXPECT_EQ(ADRMG_Partner[0].alive_timeout, 3000);
    EXPECT_EQ(ADRMG_Partner[0].PartnerNameMask._Identifier, ~uint64_t(0));
    EXPECT_EQ(function_pattern(29).declare(PARTNER_VT, 0, 1, 0, 30), 0);
    EXPECT_EQ(function_pattern(61).declare(PARTNER_FILE_SERVER, 0, 3, 0xAB, 60), 1);
    EXPECT_EQ(function_pattern(128).declare(PARTNER_WORKING_SET_MASTER, 0, 1, 0, 30), 2);
    EXPECT_EQ(function_pattern(129).declare(PARTNER_WORKING_SET_MEMBER, 4, 1, 0, 25), 3);
    EXPECT_EQ(function_pattern(62).declare(PARTNER_FILE_SERVER, 0, 3, 0xAB, 60), 4);
    EXPECT_EQ(ADRMG_GetVTIdentifier(), 0);
    EXPECT_EQ(ADRMG_GetFSIdentifier(), 4) << "the last file server declared";
    EXPECT_EQ(ADRMG_Partner[2].connexion_checked, CL_WS_MAINTENANCE_PRESENCE | CL_AUTO_ADDRESS_CLAIM_EMIT);
    EXPECT_EQ(ADRMG_Partner[3].alive_timeout, 2500);
    EXPECT_EQ(ADRMG_Partner[3].default_timeout, 25);
    EXPECT_EQ(ADRMG_Partner[3].device_type, 255);
    EXPECT_EQ(ADRMG_Partner[1].connexion_pgn, 0xAB);
    EXPECT_EQ(ADRMG_GetNumberOfMembers(), 2);
    EXPECT_EQ(ADRMG_GetNextWorkingSetMember(255), 2) << "255 starts the search at 0";
    EXPECT_EQ(ADRMG_GetNextWorkingSetMember(2), 3);
    EXPECT_EQ(ADRMG_GetNextWorkingSetMember(3), ADRMG_PartnerTracked);
    EXPECT_EQ(ADRMG_GetWorkingSetMasterIndex(), 2);
    EXPECT_EQ(ADRMG_GetWorkingSetMasterAddress(), 0xFE);
    EXPECT_EQ(ADRMG_GetWorkingSetMaster(), nullptr) << "declared, not connected";
    EXPECT_EQ(ADRMG_GetPartnerAddressByInstance(4), &ADRMG_Partner[3]);
    EXPECT_EQ(ADRMG_CheckIfPartnerInstanceIsMatching(4), 0);
    EXPECT_EQ(ADRMG_GetPartnerIndex(0xFE, 255), 0) << "unconnected entries sit at the null address";

    // Bad indexes: the neutral result and the fault with index | count << 8.
    struct Bad {
      const char* name;
      uint32_t result, expected;
    };
    const Bad bad[] = {
        {"address", ADRMG_GetPartnerAddress(5), 254},
        {"bus", ADRMG_GetPartnerBusIdentifier(5), 255},
        {"connected", ADRMG_IsPartnerConnected(5), 0},
        {"detected", ADRMG_IsPartnerDetected(5), 0},
        {"entry", ADRMG_GetPartnerAddressByIndex(5) == nullptr, 1},
    };
    for (const Bad& b : bad) EXPECT_EQ(b.result, b.expected) << b.name;
    EXPECT_EQ(Fault__Adrmg_BadPartnerId.pValue->Status, SETFAULT);
    EXPECT_EQ(Fault__Adrmg_BadPartnerId.pValue->Env2, 5u | 5u << 8);

    while (ADRMG_PartnerTracked < ADRMG_MAX_PARTNERS) function_pattern(1).declare(PARTNER_FRIEND, 0, 0, 0, 30);
    EXPECT_EQ(function_pattern(1).declare(PARTNER_FRIEND, 0, 0, 0, 30), 255) << "the 49th partner";
    EXPECT_EQ(Fault__Adrmg_TooManyPartners.pValue->Status, SETFAULT);
    EXPECT_EQ(ADRMG_PartnerTracked, ADRMG_MAX_PARTNERS);
  });
}

// ------------------------------------------------------------ recognition by NAME
TEST_F(AddressManager, NameAndMaskChooseTheEntryAndProcessHearsConnectionsOnce) {
  start_held();
  in_task([] {
    ADRMG_InitialisePartnerList();
    // 0: function 100 and maker 0x55 compared; 1: function 100 alone (also matches).
    NamePattern()
        .compare(NAME_FUNCTION_SHIFT, 8, 100)
        .compare(NAME_MANUFACTURER_SHIFT, 11, 0x55)
        .declare(PARTNER_THIRD_PARTY_ECU, 0, 4, 0, 30);
    function_pattern(100).declare(PARTNER_FRIEND, 0, 4, 0, 30);
  });
  const test::IsoName a = name_of(100, 1), other_maker = name_of(100, 2, 0, 0x66), b = name_of(101, 3);
  track(b, 0x40); // no entry
  EXPECT_TRUE(notices(PARTNER_CONNECTION).empty());
  track(a, 0x41);           // identity and instance not compared: entry 0, the first that matches
  track(a, 0x41);           // the same claim again: alive time only
  track(other_maker, 0x42); // another maker: entry 1
  const std::vector<Notice> expected = {{PARTNER_CONNECTION, 0, 0x41, 0}, {PARTNER_CONNECTION, 1, 0x42, 0}};
  EXPECT_EQ(notices(PARTNER_CONNECTION), expected);
  EXPECT_EQ(ADRMG_Partner[0].PartnerISOName._Identifier, a.value());
  EXPECT_EQ(ADRMG_Partner[0].RecentlyConnected, 1);
  EXPECT_EQ(ADRMG_Partner[0].alive_timeout, 3000);

  // The partner moves (or a second node claims with the same NAME): the
  // same entry follows the latest claim, no new connection.
  track(a, 0x51);
  EXPECT_EQ(ADRMG_Partner[0].Address, 0x51);
  EXPECT_EQ(notices(PARTNER_CONNECTION).size(), 2u);
  // A node without an entry takes entry 1's address: entry 1 loses the
  // address (reported) and stays connected until its time-out.
  track(b, 0x42);
  EXPECT_EQ(ADRMG_Partner[1].Address, 0xFE);
  EXPECT_EQ(ADRMG_Partner[1].PartnerState, PARTNER_CONNECTED);
  EXPECT_EQ(notices(PARTNER_CONNECTION).back(), (Notice{PARTNER_CONNECTION, 1, 0xFE, 0}));
  // Entry 0 cannot claim: lost.
  track(a, 0xFE);
  EXPECT_EQ(ADRMG_Partner[0].PartnerState, PARTNER_NOT_CONNECTED);
  EXPECT_EQ(ADRMG_Partner[0].PartnerISOName._Identifier, 0u);
  EXPECT_EQ(notices(PARTNER_LOST), (std::vector<Notice>{{PARTNER_LOST, 0, 0xFE, 0}}));
}

// ------------------------------------------------------------ presence and time-outs
TEST_F(AddressManager, PresenceByTrafficAndAliveTimeOuts) {
  start();
  test::IsoName n2 = name_of(102, 1), n3 = name_of(103, 1), n4 = name_of(104, 1), n0 = name_of(105, 1);
  in_task([] {
    function_pattern(102).declare(PARTNER_THIRD_PARTY_ECU, 0, CL_PARTNER_PGN_PRESENCE, 0xFEF1, 20);
    function_pattern(103).declare(PARTNER_FRIEND, 0, CL_PARTNER_PDU_PRESENCE, 0xAB, 20);
    function_pattern(104).declare(PARTNER_FRIEND, 0, CL_PARTNER_MESSAGE_PRESENCE, 0, 20);
    function_pattern(105).declare(PARTNER_FRIEND, 0, CL_NO_CONNEXION_CHECK, 0, 20);
  });
  const uint8_t first = uint8_t(ADRMG_PartnerTracked - 4u);
  quiet_terminal_entry();
  test::IsobusPeer p2(0, n2, 0x62), p3(0, n3, 0x63), p4(0, n4, 0x64), p0(0, n0, 0x60);
  wait_claimed(); // the peers answer our request for address claims
  for (test::IsobusPeer* p : {&p2, &p3, &p4, &p0}) p->claim();
  run_ms(300);
  for (uint8_t i = first; i < first + 4u; ++i) {
    EXPECT_EQ(ADRMG_IsPartnerDetected(i), 1) << int(i);
    EXPECT_EQ(ADRMG_IsPartnerConnected(i), 0) << int(i);
  }
  // Frames that fit each method (and one that does not fit method 2).
  p2.send_frame(0xFEF2, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
  p3.send_frame(0xAB00, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
  p4.send_frame(0xFF12, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
  p0.send_frame(0xFF12, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
  run_ms(50);
  EXPECT_EQ(ADRMG_IsPartnerConnected(first), 0) << "PGN 0xFEF2 is not its presence PGN";
  EXPECT_EQ(ADRMG_IsPartnerConnected(first + 1), 1);
  EXPECT_EQ(ADRMG_IsPartnerConnected(first + 2), 1);
  EXPECT_EQ(ADRMG_IsPartnerConnected(first + 3), 1) << "without a check any frame shows it";
  p2.send_frame(0xFEF1, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
  run_ms(50);
  EXPECT_EQ(ADRMG_IsPartnerConnected(first), 1);
  // Silence: lost after 2000 ms (125 ms steps), except the one without a check.
  const uint64_t quiet = runner_->board().now_ms();
  runner_->board().run_ms(2500, [&] { return ADRMG_Partner[first].PartnerState == PARTNER_NOT_CONNECTED; });
  const uint64_t lost_after = runner_->board().now_ms() - quiet;
  EXPECT_GE(lost_after, 1850u);
  EXPECT_LE(lost_after, 2150u);
  run_ms(300);
  for (uint8_t i = first; i < first + 3u; ++i) {
    EXPECT_EQ(ADRMG_Partner[i].PartnerState, PARTNER_NOT_CONNECTED) << int(i);
    EXPECT_EQ(ADRMG_Partner[i].Address, 0xFE);
  }
  EXPECT_EQ(ADRMG_IsPartnerConnected(first + 3), 1) << "never times out";
  const auto lost = notices(PARTNER_LOST);
  ASSERT_EQ(lost.size(), 3u);
  EXPECT_NE(std::find(lost.begin(), lost.end(), Notice{PARTNER_LOST, first, 0x62, 0}), lost.end());
  // Back again: a new connection, reported.
  const size_t connections = notices(PARTNER_CONNECTION).size();
  p2.claim();
  run_ms(300);
  const auto connected = notices(PARTNER_CONNECTION);
  ASSERT_GT(connected.size(), connections);
  EXPECT_EQ(connected[connections], (Notice{PARTNER_CONNECTION, first, 0x62, 0}));
  EXPECT_EQ(ADRMG_Partner[first].RecentlyConnected, 1);
}

// A partner lost by its time-out that speaks again without claiming (it
// only fell silent): its first frame from where it was asks the bus for the
// claims, once; its answer connects it again. A frame from an address no
// partner was lost at asks nothing.
TEST_F(AddressManager, ALostPartnerThatSpeaksAgainIsFoundByItsClaim) {
  start();
  test::IsoName n4 = name_of(104, 1);
  in_task([] { function_pattern(104).declare(PARTNER_FRIEND, 0, CL_PARTNER_MESSAGE_PRESENCE, 0, 20); });
  const uint8_t index = uint8_t(ADRMG_PartnerTracked - 1u);
  quiet_terminal_entry();
  test::IsobusPeer p4(0, n4, 0x64), other(0, name_of(106, 1), 0x66);
  wait_claimed();
  p4.claim();
  other.claim();
  run_ms(300);
  p4.send_frame(0xFF12, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
  run_ms(2500); // silent: lost
  ASSERT_EQ(ADRMG_Partner[index].PartnerState, PARTNER_NOT_CONNECTED);
  runner_->board().run_ms(7000); // the request cycle's hold-off is over
  const size_t connections = notices(PARTNER_CONNECTION).size();
  other.send_frame(0xFF12, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
  run_ms(300);
  EXPECT_EQ(notices(PARTNER_CONNECTION).size(), connections) << "another address asks nothing";
  p4.send_frame(0xFF12, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
  run_ms(300);
  const auto connected = notices(PARTNER_CONNECTION);
  ASSERT_EQ(connected.size(), connections + 1) << "its claim, asked for";
  EXPECT_EQ(connected.back(), (Notice{PARTNER_CONNECTION, index, 0x64, 0}));
}

TEST_F(AddressManager, TerminalTimeOutIsExtendedInMillisecondsAndCanBeForced) {
  start_held();
  auto connect_vt = [](uint16_t alive) {
    _Partner& vt = ADRMG_Partner[ADRMG_VTIdentifier];
    vt.Address = 0x26;
    vt.PartnerState = PARTNER_CONNECTED;
    vt.alive_timeout = alive;
  };
  in_task([&] { connect_vt(2000); });
  ADRMG_VTExtendTimeout = 1;
  run_ms(130);
  EXPECT_EQ(ADRMG_VTExtendTimeout, 0);
  EXPECT_GE(ADRMG_Partner[0].alive_timeout, 2000u + 3000u - 2u * 125u) << "2000 ms is not above 30 x 100 ms";
  in_task([&] { connect_vt(3200); });
  ADRMG_VTExtendTimeout = 1;
  run_ms(130);
  EXPECT_LE(ADRMG_Partner[0].alive_timeout, 3200u) << "above its time-out: not extended";
  // A forced time-out lets the terminal go without telling the application
  // it was lost (the terminal is still there); a real loss is told.
  ADRMG_VTTimeoutIsForced = 1;
  run_ms(130);
  EXPECT_EQ(ADRMG_Partner[0].PartnerState, PARTNER_NOT_CONNECTED);
  EXPECT_TRUE(notices(TERMINAL_DISCONNECTED).empty());
  in_task([&] { connect_vt(200); });
  run_ms(260);
  EXPECT_EQ(ADRMG_Partner[0].PartnerState, PARTNER_NOT_CONNECTED);
  EXPECT_EQ(notices(TERMINAL_DISCONNECTED), (std::vector<Notice>{{TERMINAL_DISCONNECTED, 0, 0x26, 0}}));
}

// Traffic from an address keeps alive the partner of that address on the
// bus it came from, not one of the same address on another bus.
TEST_F(AddressManager, TrafficKeepsAliveThePartnerOfItsOwnBusOnly) {
  start_held();
  uint8_t on_implement = 255;
  in_task([&] {
    on_implement = function_pattern(104).declare(PARTNER_FRIEND, 0, CL_PARTNER_MESSAGE_PRESENCE, 0, 20);
    _Partner& p = ADRMG_Partner[on_implement];
    p.Address = 0x64;
    p.BusID = CL_BUS_IMPLEMENT;
    p.PartnerState = PARTNER_CONNECTED;
    p.alive_timeout = 500;
    ADRMG_VerifyConnexionState(0x64, CL_BUS_ISOBUS, 0xFF, 0x12, 0);
  });
  EXPECT_EQ(ADRMG_Partner[on_implement].alive_timeout, 500u) << "a frame of the ISOBUS";
  in_task([&] { ADRMG_VerifyConnexionState(0x64, CL_BUS_IMPLEMENT, 0xFF, 0x12, 0); });
  EXPECT_EQ(ADRMG_Partner[on_implement].alive_timeout, 2000u) << "a frame of its own bus";
}

// ------------------------------------------------------------ the stack path
TEST_F(AddressManager, ClaimedAddressSetsTheGlobalStateConnectsStaticPartnersAndALostClaimStopsCommunication) {
  start();
  uint8_t keypad = 255;
  in_task([&] { keypad = NamePattern().declare(PARTNER_STATIC, 0, 0, 0x0121, 30); });
  test::IsobusPeer peer(0, name_of(10, 7), 0x30);
  wait_claimed();
  EXPECT_EQ(ISO_Application.SA_Value, 0x87);
  EXPECT_EQ(ISO_Application.SA_StoredValue, 0x87);
  EXPECT_EQ(ISO_Application.ADRMG_State, ADDR_MNG_CONNECTED);
  EXPECT_EQ(ISO_Application.Global_State, GLOBAL_STATE_ADDRESS_CLAIMED);
  EXPECT_EQ(notices(CONNECTION_ACTIVE).size(), 1u);
  EXPECT_EQ(ADRMG_Partner[keypad].Address, 0x21);
  EXPECT_EQ(ADRMG_Partner[keypad].BusID, 1);
  EXPECT_EQ(notices(PARTNER_CONNECTION).back(), (Notice{PARTNER_CONNECTION, keypad, 0x21, 1}));
  run_ms(100);
  EXPECT_EQ(ISO_Application.Global_State, GLOBAL_STATE_TERMINAL_CONNECTING) << "a display master waits for a terminal";

  // A stronger NAME takes our address: the stack moves on; communication
  // stops until the new address is claimed.
  test::IsoName::Fields f;
  f.industry_group = 0; // smaller than ours
  f.function = 1;
  peer.claim(0x87);
  test::IsobusPeer winner(0, test::IsoName::make(f), 0x87);
  winner.claim(0x87);
  runner_->board().run_ms(200, [] { return ISO_Application.SA_Value == 0xFEu; });
  run_ms(10); // the rest of that step
  EXPECT_EQ(ISO_Application.SA_Value, 0xFE);
  EXPECT_EQ(ISO_Application.Global_State, GLOBAL_STATE_START);
  EXPECT_EQ(notices(STOP_COMMUNICATION).size(), 1u);
  wait_claimed(1500);
  EXPECT_GE(ISO_Application.SA_Value, 128);
  EXPECT_LE(ISO_Application.SA_Value, 247);
  EXPECT_NE(ISO_Application.SA_Value, 0x87);
  EXPECT_EQ(notices(CONNECTION_ACTIVE).size(), 2u);
}

TEST_F(AddressManager, MissingTerminalAsksForClaimsAtMostOncePerHoldOff) {
  start();
  wait_claimed();
  peer(0).received.clear();
  // A terminal that sends its status without having claimed: the request
  // cycle runs at once, then not again for 6.25 s.
  test::IsobusPeer vt(0, name_of(29, 1), 0x26);
  for (int i = 0; i < 10; ++i) {
    vt.send_frame(0xE600, 0xFF, {0xFE, 0x26, 0, 0, 0, 0, 0, 0});
    run_ms(1000);
  }
  const auto requests = with_id(peer(0), 0x18EAFF87u);
  ASSERT_EQ(requests.size(), 2u) << "10 s: the first at once, the next 6.25 s later";
}

// Nodes that claim (and ask for claims) faster than the address manager
// takes them while it is held (at its own claim the parameter-block write
// holds it for seconds): the bridge stops routing them to it at
// BRIDGE_ADRMG_FRAMES_HELD blocks and tells so, the message pool never
// runs out, and once the address manager takes its mail again the claims
// reach it again.
TEST_F(AddressManager, AFloodOfClaimsNeverTakesTheMessagePoolWhileTheAddressManagerIsHeld) {
  start_held();
  in_task([] { ISO_Application.Global_State = GLOBAL_STATE_ADDRESS_CLAIMED; });
  in_task([] { K_Mbox_Event_Set(ADRMG_MAILBOX, 0, 0); }); // nobody takes its mail: held
  std::vector<std::unique_ptr<test::IsobusPeer>> nodes;
  for (uint8_t i = 0; i < 10; ++i) {
    nodes.push_back(std::make_unique<test::IsobusPeer>(0, name_of(130, 0x200u + i), uint8_t(0xD0 + i)));
    nodes.back()->claim();
  }
  uint32_t least_free = 0xFFFFFFFFu;
  for (int round = 0; round < 40; ++round) { // 4 s: 400 claims and 400 requests
    for (auto& n : nodes) {
      n->claim();
      n->request(0xEE00);
    }
    for (int ms = 0; ms < 100; ms += 5) {
      run_ms(5);
      least_free = std::min(least_free, pool_free());
    }
  }
  EXPECT_GT(least_free, 0u) << "the message pool ran out";
  EXPECT_LE(BRIDGE_AdrmgMailboxHeld, BRIDGE_ADRMG_FRAMES_HELD + 4u) << "the claims held, and the few of its own mail";
  EXPECT_NE(debug().find("Address manager busy"), std::string::npos) << debug();
  EXPECT_EQ(debug().find("Memory buffer 3 full"), std::string::npos) << debug();
  // Taken again: its mail drains and new claims reach it.
  in_task([] {
    K_Mbox_Event_Set(ADRMG_MAILBOX, recorder_slot(), 0x0002);
    K_Event_Signal(0, recorder_slot(), 0x0002); // the mail waiting
  });
  run_ms(500);
  EXPECT_EQ(BRIDGE_AdrmgMailboxHeld, 0u);
  const uint32_t before = mail_log().received[ADRMG_MAILBOX];
  nodes[1]->claim();
  run_ms(50);
  EXPECT_EQ(mail_log().received[ADRMG_MAILBOX], before + 1u) << "a claim reaches the address manager again";
}

// ------------------------------------------------------------ without the stack
class SelfClaiming : public AddressManager {
protected:
  // The image's identity as a test sets it; it applies at the next power-on
  // (the firmware's data start from their initial values there).
  uint8_t behaviour_ = CLAIM_FIRST_WITH_ADDRESS;
  uint8_t configuration_ = STATIC_ADDRESS;
  uint8_t self_configurable_ = 1;
  // A build without the stack's bus object: the address manager claims by itself.
  void start_without_stack() {
    BootOptions o;
    o.inputs = [b = behaviour_, c = configuration_, s = self_configurable_] {
      ECU_ClaimingBehavior = b;
      ECU_AddressConfiguration = c;
      ECU_SelfConfAddress = s;
    };
    start(o);
    in_task([] {
      isobus__ISOBUS_destructor(&ISOLIB_ISOBus);
      ISOLIB_Ecu = nullptr;
    });
    quiet_terminal_entry();
  }
  // Our own Address Claimed frames from `sa` (the peers' are left out).
  size_t claims_from(uint8_t sa, int bus = 0) {
    size_t n = 0;
    for (const canbus::Frame& f : with_id(peer(bus), 0x18EEFF00u | sa))
      if (memcmp(f.data, ISO_Application.ECU_Name._Array, 8) == 0) ++n;
    return n;
  }
  // A Request for Address Claimed handed to the address manager as the
  // bridge hands it (the bridge routes requests only once we hold an
  // address).
  void request_to_all(uint8_t from) {
    in_task([&] {
      uint8_t* b = nullptr;
      ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0);
      CL_Message* m = reinterpret_cast<CL_Message*>(b);
      memset(m, 0, CL_MSG_SIZE);
      m->ISO_msg.SourceAddress = from;
      m->ISO_msg.PDU_Specific = 0xFF;
      m->ISO_msg.PDU_Format = 234;
      m->ISO_msg.dlc = 3;
      m->ISO_msg._data[1] = 0xEE;
      m->ISO_msg.Entry_info = REQUEST_FOR_ADDRESS_CLAIMED_MESSAGE;
      ASSERT_EQ(ADRMG_SendMesgToTask(b), 0);
    });
    run_ms(50);
  }
  // A Commanded Address for `target` received by transport protocol.
  void command(const _NAME& target, uint8_t address) {
    in_task([&] {
      const uint16_t h = MEM_AllocMemory(9);
      uint8_t* d = MEM_GetMemoryBasePointer(h);
      memcpy(d, target._Array, 8);
      d[8] = address;
      uint8_t* b = nullptr;
      ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0);
      CL_Message* m = reinterpret_cast<CL_Message*>(b);
      memset(m, 0, CL_MSG_SIZE);
      m->int_msg.int_opcode = TP_ACHIEVED_RECEIVING;
      m->int_msg.msg.TP_achieved.pgn = 0xFED8;
      m->int_msg.msg.TP_achieved.file_size = 9;
      m->int_msg.msg.TP_achieved.handle = h;
      m->int_msg.msg_type = INTERNAL_MESSAGE;
      ASSERT_EQ(ADRMG_SendMesgToTask(b), 0);
    });
    run_ms(50);
  }
};

TEST_F(SelfClaiming, ClaimsThePreferredAddressOnBothBusesAndDefendsIt) {
  start_without_stack();
  wait_claimed();
  EXPECT_EQ(ISO_Application.SA_Value, 0x87);
  EXPECT_EQ(claims_from(0x87, 0), 1u);
  EXPECT_EQ(claims_from(0x87, 1), 1u) << "a master also claims on the implement bus";
  EXPECT_EQ(notices(CONNECTION_ACTIVE).size(), 1u);
  // A weaker NAME at our address: claimed again.
  test::IsoName::Fields f;
  f.industry_group = 7;
  f.self_configurable = true;
  test::IsobusPeer weak(0, test::IsoName::make(f), 0x87);
  weak.set_claim_mode(test::ClaimMode::Yield);
  weak.claim(0x87);
  run_ms(100);
  EXPECT_EQ(claims_from(0x87, 0), 2u);
  EXPECT_EQ(ISO_Application.SA_Value, 0x87);
  EXPECT_NE(weak.address(), 0x87) << "the peer moved away";
  // A request to all is answered with our claim.
  weak.request(0xEE00);
  run_ms(50);
  EXPECT_EQ(claims_from(0x87, 0), 3u);
}

TEST_F(SelfClaiming, AStrongerClaimantMovesUsToTheNextFreeAddressWhichWeClaim) {
  start_without_stack();
  test::IsoName::Fields f;
  f.industry_group = 0; // stronger than ours
  f.function = 9;
  test::IsobusPeer strong(0, test::IsoName::make(f), 0x87);
  test::IsobusPeer at128(0, name_of(11, 1), 128);
  strong.claim();
  at128.claim();
  wait_claimed();
  run_ms(50); // our claim at 0x87 met the holder's answer (or its defence)
  runner_->board().run_ms(1500, [] { return ISO_Application.SA_Value != 0x87u && ISO_Application.SA_Value < 0xFEu; });
  // Wherever we started, we end on an address we claimed ourselves that no one else holds.
  const uint8_t sa = ISO_Application.SA_Value;
  EXPECT_NE(sa, 0x87);
  EXPECT_GE(sa, 128);
  EXPECT_LE(sa, 247);
  EXPECT_GE(claims_from(sa, 0), 1u) << "the new address was claimed before it was used";
  EXPECT_EQ(strong.address(), 0x87);
}

TEST_F(SelfClaiming, WithoutSelfConfigurationALostContentionGivesUpAndAnswersWithCannotClaim) {
  self_configurable_ = 0; // (also clears the NAME's self-configurable bit)
  start_without_stack();
  test::IsoName::Fields f;
  f.self_configurable = false;
  f.industry_group = 0;
  test::IsobusPeer strong(0, test::IsoName::make(f), 0x87);
  strong.claim();
  run_ms(3000);
  EXPECT_EQ(ISO_Application.ADRMG_State, ADDR_MNG_CANNOT_CLAIM);
  EXPECT_EQ(ISO_Application.SA_Value, 0xFE);
  const size_t before = claims_from(0xFE, 0);
  EXPECT_GE(before, 1u) << "cannot claim: our NAME from the null address";
  request_to_all(0x87);
  EXPECT_EQ(claims_from(0xFE, 0), before + 1);
}

TEST_F(SelfClaiming, SeekingAllAddressesTakesTheFirstOneNoStrongerNodeHolds) {
  behaviour_ = CHECK_FIRST_ALL_ADDRESSES;
  start_without_stack();
  test::IsoName::Fields f;
  f.industry_group = 0;
  test::IsobusPeer strong(0, test::IsoName::make(f), 0x87);
  strong.claim();
  wait_claimed();
  EXPECT_EQ(with_id(peer(0), 0x18EAFFFEu).size() >= 1u, true) << "asked everybody first";
  EXPECT_EQ(ISO_Application.SA_Value, 128) << "0x87 is held by a stronger NAME";
}

TEST_F(SelfClaiming, ACommandedAddressNeedsTheWholeNameAndAUsableAddress) {
  configuration_ = COMMAND_CONFIGURABLE;
  start_without_stack();
  wait_claimed();
  _NAME ours = ISO_Application.ECU_Name;
  _NAME almost = ours;
  almost._All_Fields.IdentityNumber ^= 1; // another ECU of the same kind
  command(almost, 0x55);
  EXPECT_EQ(ISO_Application.SA_Value, 0x87) << "the identity number differs";
  command(ours, 254);
  command(ours, 255);
  EXPECT_EQ(ISO_Application.SA_Value, 0x87) << "not an address to take";
  EXPECT_TRUE(notices(SUSPEND_COMMUNICATION).empty());
  command(ours, 0x55);
  run_ms(400);
  EXPECT_EQ(ISO_Application.SA_Value, 0x55);
  EXPECT_EQ(claims_from(0x55, 0), 1u);
  EXPECT_EQ(notices(SUSPEND_COMMUNICATION).size(), 1u);
  EXPECT_EQ(mem_in_use(), 0u) << "every handle released";

  ECU_AddressConfiguration = STATIC_ADDRESS;
  command(ours, 0x56);
  run_ms(400);
  EXPECT_EQ(ISO_Application.SA_Value, 0x55) << "a static address is kept";
}

} // namespace
