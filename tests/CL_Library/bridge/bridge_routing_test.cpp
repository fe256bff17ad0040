// Frame intake and routing of the bridge task with frames sent by peers on
// the virtual CAN buses: each PDU-format class reaches its task or service
// (the stand-in services note every block they take), frames before cycle
// 50 are taken from the driver and dropped, redirection copies frames from
// CAN0 to CAN1, the redirection table refuses what it must, and no block is
// lost on any path.
#include "bridge_fixture.h"
#include "CL_Partners.h"

#include <cstring>

#include "CL_Alarm.h"
#include <vector>

using namespace bridge_test;

namespace {

class BridgeRouting : public BridgeBoard {};

// One frame sent by peer 0, with the global state to set first and the one recorded mailbox that
// must take it. A mailbox of -1 means that none of the recorded mailboxes changes. That covers
// frames the bridge releases and frames taken by the real transport and process-data tasks.
struct RouteCase {
  const char* name;
  canbus::Frame frame;
  uint8_t global_state;
  int mailbox;        // expected receiver, -1: released by the bridge
  // Two values limit the check: 0 leaves the type unchecked but still compares entry_info, and
  // 0xFF skips type, info and bus, for rows where the receiver gets something other than the
  // external frame.
  uint8_t entry_type; // checked when the receiver is an external frame
  // For frames of the partner at 0x26 this is often its index, 1; proprietary A from an address
  // with no partner entry gives 255.
  uint8_t entry_info;
};

// Below format 240 the second argument is the destination address; from 240 on it is the low byte
// of the PGN. So ext(239, 0x80, ...) is addressed to this ECU, while ext(0xFE, 0xE6, ...) is PGN
// 0xFEE6 sent to all.
canbus::Frame ext(uint8_t pf, uint8_t ps, uint8_t sa, std::initializer_list<uint8_t> d, uint8_t prio = 6) {
  return test::CanPeer::ext(ext_id(prio, pf, ps, sa), d);
}

// The rows run in order on one board without a reset. The soft key row has to stay the last one
// that reaches PROCESS, because the test reads that mailbox's last message after the loop. Exactly
// one row may earn a clear to send, since those are counted over the whole run.
std::vector<RouteCase> route_cases() {
  // kPartner has to equal the address that the test registers as partner 1. kOther must stay
  // without a partner entry, or the rows for an unknown ECU would take the partner's path.
  constexpr uint8_t kMe = 0x80, kPartner = 0x26, kOther = 0x33;
  return {
      {"address claim to all -> ADR MG", ext(238, 255, kOther, {1, 2, 3, 4, 5, 0x77, 0x10, 0xA0}), 3, ADRMG_MAILBOX,
       CL_ISO_ADDRESS_CLAIM, 10},
      {"cannot claim -> ADR MG", ext(238, 255, 254, {1, 2, 3, 4, 5, 6, 7, 8}), 3, ADRMG_MAILBOX, CL_ISO_ADDRESS_CLAIM,
       12},
      {"short address claim released", ext(238, 255, kOther, {1, 2, 3}), 3, -1, 0, 0},
      {"address claim reaches ADR MG before the address is claimed", ext(238, 255, kOther, {1, 2, 3, 4, 5, 6, 7, 8}), 1,
       ADRMG_MAILBOX, CL_ISO_ADDRESS_CLAIM, 10},
      {"other frames dropped before the address is claimed", ext(239, kMe, kPartner, {0xC1, 0, 0, 0, 0, 0, 0, 0}), 1,
       -1, 0, 0},
      {"working-set command of a member to me -> PROCESS", ext(239, kMe, kPartner, {0xC1, 0, 0, 0, 0, 0, 0, 0}), 3,
       PROC_MAILBOX, CL_ISO_PROPRIETARY_A_WS, 1},
      {"proprietary A of a member outside the commands -> PROCESS",
       ext(239, kMe, kPartner, {0xD0, 0, 0, 0, 0, 0, 0, 0}), 3, PROC_MAILBOX, CL_ISO_PROPRIETARY_A, 1},
      {"a command byte from an unknown ECU stays plain", ext(239, kMe, kOther, {0xE0, 0, 0, 0, 0, 0, 0, 0}), 3,
       PROC_MAILBOX, CL_ISO_PROPRIETARY_A, 255},
      {"proprietary A to another ECU released", ext(239, 0x90, kPartner, {0xC1}), 3, -1, 0, 0},
      {"proprietary B -> PROCESS", ext(255, 0x12, kPartner, {1, 2, 3, 4, 5, 6, 7, 8}), 3, PROC_MAILBOX,
       CL_ISO_PROPRIETARY_B, 1},
      {"working-set master -> ADR MG", ext(0xFE, 0x0D, kPartner, {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 3,
       ADRMG_MAILBOX, 0, 50},
      {"working-set member -> ADR MG", ext(0xFE, 0x0C, kPartner, {1, 2, 3, 4, 5, 6, 7, 8}), 3, ADRMG_MAILBOX, 0, 51},
      // (the transport manager is a real task: it answers with a clear to send, below)
      {"TP connection from a partner -> TP MG", ext(236, kMe, kPartner, {16, 20, 0, 3, 0xFF, 0x00, 0xE7, 0x00}), 3, -1,
       0, 0},
      {"TP from an unknown ECU released", ext(236, kMe, kOther, {16, 20, 0, 3, 0xFF, 0x00, 0xE7, 0x00}), 3, -1, 0, 0},
      // (the process-data task is real: it takes and releases the block)
      {"process data -> PDATA", ext(203, kMe, kPartner, {0x03, 0x01, 0, 0, 0, 0, 0, 0}, 3), 3, -1, 0, 0},
      {"ack from a partner -> PROCESS", ext(232, kMe, kPartner, {0, 0xFF, 0xFF, 0xFF, kPartner, 0, 0xEF, 0}), 3,
       PROC_MAILBOX, CL_ISO_ACK_MESSAGE, 1},
      {"ack from a partner to all naming me -> PROCESS",
       ext(232, 255, kPartner, {1, 0xFF, 0xFF, 0xFF, kMe, 0, 0xEF, 0}), 3, PROC_MAILBOX, CL_ISO_ACK_MESSAGE, 1},
      {"ack from a partner to all naming another node released",
       ext(232, 255, kPartner, {1, 0xFF, 0xFF, 0xFF, kOther, 0, 0xEF, 0}), 3, -1, 0, 0},
      {"ack from an unknown ECU released", ext(232, kMe, kOther, {0, 0xFF, 0xFF, 0xFF, kOther, 0, 0xEF, 0}), 3, -1, 0,
       0},
      {"request to me for another PGN -> PROCESS", ext(234, kMe, kPartner, {0x00, 0xEF, 0x00}), 3, PROC_MAILBOX,
       CL_EXTENDED_CAN_MESSAGE, 0},
      {"request for address claimed -> ADR MG", ext(234, 255, kPartner, {0x00, 0xEE, 0x00}), 3, ADRMG_MAILBOX, 0, 11},
      {"request from the null address released", ext(234, 255, 254, {0x00, 0xEF, 0x00}), 3, -1, 0, 0},
      {"standard frame -> PROCESS", test::CanPeer::std_frame(0x123, {1, 2}), 3, PROC_MAILBOX, CL_STANDARD_CAN_MESSAGE,
       0},
      {"PDU2 the tractor-data service does not track -> PROCESS", ext(0xFE, 0xA0, kOther, {1, 2, 3, 4, 5, 6, 7, 8}), 3,
       PROC_MAILBOX, CL_EXTENDED_CAN_MESSAGE, 0},
      {"valid PDU2 nobody defined: the tractor-data service's catch-all, PROCESS told",
       ext(0xFE, 0xF1, kOther, {1, 2, 3, 4, 5, 6, 7, 8}), 3, PROC_MAILBOX, 0xFF, 0},
      {"PDU1 format the tractor-data service does not track -> PROCESS", ext(0x90, kMe, kOther, {1}), 3, PROC_MAILBOX,
       CL_EXTENDED_CAN_MESSAGE, 0},
      {"ground speed kept by the tractor-data service, PROCESS told", ext(0xFE, 0x49, kOther, {1, 2, 3, 4, 5, 6, 7, 0}),
       3, PROC_MAILBOX, 0xFF, 0},
      {"file server frame without a file server released", ext(171, kMe, kOther, {1}), 3, -1, 0, 0},
      {"terminal soft key -> PROCESS", ext(230, kMe, kPartner, {0x00, 1, 0x10, 0x27, 0x20, 0x4E, 7, 0}), 5,
       PROC_MAILBOX, 0xFF, 0},
  };
}

// Walks the table on a single booted board and checks each row by the change in the mailbox
// counters, then by the pool level. What only the transport manager and the soft key row leave
// behind is checked once, after the loop.
TEST_F(BridgeRouting, EachFrameClassReachesItsTaskAndNoBlockIsLost) {
  boot_active();
  set_partner(1, 0x26, 0, PARTNER_WORKING_SET_MEMBER);
  // Taken after the boot and the partner entry, so blocks already in use by then do not count as
  // lost.
  const uint32_t free_before = pool_free();
  for (const RouteCase& c : route_cases()) {
    SCOPED_TRACE(c.name);
    // Written again for each row, because a row at state 1 would otherwise make the bridge drop
    // the frames of the rows after it.
    ISO_Application.Global_State = c.global_state;
    uint32_t before[kMailLogBoxes];
    // The counters run on from row to row, so the whole array is copied and only the differences
    // are judged.
    memcpy(before, mail_log().received, sizeof before);
    peer(0).send(c.frame);
    run_ms(20);
    // Every mailbox from 1 on is compared, not just the expected one, so a frame delivered twice
    // or to a second task fails the row as well.
    for (int mb = 1; mb < int(kMailLogBoxes); ++mb)
      EXPECT_EQ(mail_log().received[mb] - before[mb], mb == c.mailbox ? 1u : 0u) << "mailbox " << mb;
    // The test on the mailbox also keeps -1 from being used as an index into the log.
    if (c.mailbox > 0 && c.entry_type != 0xFF) {
      const _iso_frame& f = mail_log().last[c.mailbox].ISO_msg;
      if (c.entry_type) {
        EXPECT_EQ(f.Entry_type, c.entry_type);
      }
      EXPECT_EQ(f.Entry_info, c.entry_info);
      EXPECT_EQ(f.Bus_ID, 0);
    }
    EXPECT_EQ(pool_free(), free_before);
  }
  // The partner's request to send reached the transport manager, which
  // granted its 3 packets; the unknown ECU's got no answer.
  size_t cts = 0;
  // The peer's list is not cleared in this test, so it spans all rows. The request announced 20
  // bytes, which at 7 per packet makes 3 packets, and the grant (control byte 17) must repeat that
  // 3 in byte 1.
  for (const auto& r : peer(0).received)
    if (r.frame.ext && ((r.frame.id >> 16) & 0xFF) == 236 && r.frame.data[0] == 17) {
      ++cts;
      EXPECT_EQ((r.frame.id >> 8) & 0xFF, 0x26u);
      EXPECT_EQ(r.frame.data[1], 3);
    }
  EXPECT_EQ(cts, 1u);
  // The soft key became an application message for PROCESS.
  const _app_message& key = mail_log().last[PROC_MAILBOX].app_msg;
  // The log keeps only the last message of each mailbox, here that of the soft key row.
  EXPECT_EQ(key.msg_type, APPLICATION_MESSAGE);
  EXPECT_EQ(key.app_opcode, SOFTKEY_EVENT);
  // Object numbers travel low byte first: 0x10, 0x27 is 0x2710 = 10000, and 0x20, 0x4E is 0x4E20 =
  // 20000.
  EXPECT_EQ(key.msg.Iso_key_message.Object_ID, 10000);
  EXPECT_EQ(key.msg.Iso_key_message.mask_Object_ID, 20000);
  EXPECT_EQ(key.msg.Iso_key_message.key_code, 7);
  // No byte of the frame holds 0xFF, so this value is set on the way to PROCESS and not read from
  // the bus.
  EXPECT_EQ(key.msg.Iso_key_message.value, 0xFFFF);
}

// Works in the window between cycle 10 and cycle 50. A cycle lasts 4 ms, so the 30 ms after the
// frames are sent add about 8 cycles and the bridge is still short of 50 when the results are
// read.
TEST_F(BridgeRouting, FramesBeforeCycleFiftyAreTakenAndDropped) {
  boot();
  hold_address_manager(); // its mailbox is counted by the recorder
  run_ms(1);
  while (BRIDGE_CycleCounter < 10) run_ms(4); // the loop runs, cycle 50 still ahead
  // Stops the test if the window has already passed, since the frames would then be routed
  // normally.
  ASSERT_EQ(BRIDGE_TasksActivated, 0);
  // With the address shown as claimed, the cycle count is the only reason left for the frames to
  // be dropped.
  ISO_Application.Global_State = 3;
  // The server's address claimed (the server hears nothing before).
  ISO_Application.SA_Value = BRIDGE_kwp_server.own_addr;
  ISO_Application.ADRMG_State = ADDR_MNG_CONNECTED;
  ASSERT_EQ(ISOLIB_Ecu, nullptr);
  for (int i = 0; i < 5; ++i) peer(0).send(ext(238, 255, uint8_t(0x30 + i), {1, 2, 3, 4, 5, 6, 7, 8}));
  peer(0).send(ext(0xDA, BRIDGE_kwp_server.own_addr, 0xF1, {0x02, 0x3E, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 3));
  peer(1).send(ext(238, 255, 0x40, {1, 2, 3, 4, 5, 6, 7, 8}));
  run_ms(30);
  EXPECT_EQ(BRIDGE_TasksActivated, 0);
  // An empty ring tells a frame that was read and dropped from one still waiting, which would
  // leave the mailbox count at 0 just the same.
  EXPECT_EQ(receive_msg_can_available(0), 0) << "taken from the driver's ring";
  EXPECT_EQ(receive_msg_can_available(1), 0);
  EXPECT_EQ(mail_log().received[ADRMG_MAILBOX], 0u);
  EXPECT_EQ(BRIDGE_kwp_server.packet.ready, 1) << "the diagnostic server still takes its requests";
  // The frame's first byte, 0x02, is the length; the server strips it, so its data begins with the
  // 0x3E that follows.
  EXPECT_EQ(BRIDGE_kwp_server.packet.data[0], 0x3E);
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

// Relies on the rule for PGN 0xFEE6 that the bridge sets up at start. PGN 0xFEE7 differs only in
// its last byte and shows that nothing is copied without a rule.
TEST_F(BridgeRouting, RedirectionCopiesTimeDateFromIsobusToImplementBus) {
  boot_active();
  peer(0).send(ext(0xFE, 0xE6, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}));
  peer(0).send(ext(0xFE, 0xE7, 0x33, {1, 2, 3, 4, 5, 6, 7, 8})); // no rule
  run_ms(30);
  std::vector<uint32_t> on_implement;
  for (const auto& f : frames(peer(1))) on_implement.push_back(f.id);
  ASSERT_EQ(on_implement.size(), 1u);
  // The copy keeps the whole identifier, with the sender's address 0x33 and not this ECU's own.
  EXPECT_EQ(on_implement[0], ext_id(6, 0xFE, 0xE6, 0x33));
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

TEST_F(BridgeRouting, AddressClaimsAreGatewayedBetweenTheBuses) {
  boot_active();
  const uint32_t before = mail_log().received[ADRMG_MAILBOX];
  peer(0).send(ext(238, 255, 0x33, {1, 2, 3, 4, 5, 0x55, 0x10, 0xA0}));
  peer(1).send(ext(238, 255, 0x44, {1, 2, 3, 4, 5, 0x56, 0x10, 0xA0}));
  run_ms(30);
  // Exactly one frame on each side also shows that a forwarded claim is not sent back to the bus
  // it came from.
  ASSERT_EQ(frames(peer(1)).size(), 1u);
  EXPECT_EQ(frames(peer(1))[0].id & 0xFF, 0x33u);
  ASSERT_EQ(frames(peer(0)).size(), 1u);
  EXPECT_EQ(frames(peer(0))[0].id & 0xFF, 0x44u);
  EXPECT_EQ(mail_log().received[ADRMG_MAILBOX] - before, 2u);
}

TEST_F(BridgeRouting, RedirectionTableRefusesBadRulesAndConditionalRulesNeverCopy) {
  boot_active();
  in_task([] {
    EXPECT_EQ(BRIDGE_GetNumberOfRedirection(), 3);
    // The PGN limit is exclusive: 0x1FFFF is refused here, while 0x1FFFE is accepted below. The
    // next two calls fail on a source bus of 3 and on a rule from a bus to itself. A refusal
    // returns 255 and uses no slot, so the next good rule gets index 3, right after the three from
    // start-up.
    EXPECT_EQ(BRIDGE_SetRedirection(0, 1, false, 0, 0x1FFFF), 255);
    EXPECT_EQ(BRIDGE_SetRedirection(3, 1, false, 0, 0xFE00), 255);
    EXPECT_EQ(BRIDGE_SetRedirection(1, 1, false, 0, 0xFE00), 255);
    EXPECT_EQ(BRIDGE_SetRedirection(0, 1, true, 7, 0xFE10), 3);
    EXPECT_EQ(BRIDGE_SetRedirection(0, 2, false, 0, 0x1FFFE), 4);
    // The last argument is the index where the search begins, itself included: from 0 it finds
    // rule 3, from 4 it finds nothing.
    EXPECT_EQ(BRIDGE_FindRedirectionRule(0, 0xFE10, 0), 3);
    EXPECT_EQ(BRIDGE_FindRedirectionRule(0, 0xFE10, 4), 255);
    // The same rule is added again and again, so duplicates are accepted. A failed ASSERT leaves
    // the lambda, which keeps a refusal before the table is full from looping forever.
    while (BRIDGE_GetNumberOfRedirection() < BRIDGE_MAX_REDIRECTIONS)
      ASSERT_NE(BRIDGE_SetRedirection(1, 0, false, 0, 0x100), 255);
    EXPECT_EQ(BRIDGE_SetRedirection(1, 0, false, 0, 0x100), 255) << "the 129th rule";
  });
  peer(0).send(ext(0xFE, 0x10, 0x33, {1}));
  run_ms(30);
  EXPECT_TRUE(frames(peer(1)).empty()) << "a rule with the condition flag never copies";
}

// Sends one alarm frame twice, before and after external alarms are enabled, then acknowledges the
// alarm and checks the frame that goes back to the member.
TEST_F(BridgeRouting, AMembersAlarmMessageGoesToTheAlarmServiceOnly) {
  boot_active();
  set_partner(1, 0x26, 0, PARTNER_WORKING_SET_MEMBER);
  in_task([] { ADRMG_Partner[1].Instance = 1; });
  const uint32_t before = mail_log().received[PROC_MAILBOX];
  const uint8_t globals = ALARM_Parameters.GlobalAlarmsNumber;
  peer(0).send(ext(239, 0x80, 0x26, {0xED, 0x50, 4, 0xFF, 1, 0, 2, 0})); // not accepted yet: dropped
  run_ms(30);
  EXPECT_EQ(ALARM_Parameters.GlobalAlarmsNumber, globals);
  in_task([] { ALARM_ExternalAlarmEnabled = 1; });
  peer(0).send(ext(239, 0x80, 0x26, {0xED, 0x50, 4, 0xFF, 1, 0, 2, 0}));
  run_ms(30);
  // Definitions are numbered from 1, so the new count is also the index of the new entry. The
  // ASSERT keeps the lines below from reading an entry that was not added.
  ASSERT_EQ(ALARM_Parameters.GlobalAlarmsNumber, globals + 1);
  EXPECT_EQ(ALARM_Parameters.Definition[globals + 1].Instance, 1);
  EXPECT_EQ(ALARM_Parameters.Definition[globals + 1].Identifier, 4);
  // The count was taken before both sends, so this 1 also proves that the frame sent too early
  // gave PROCESS nothing.
  EXPECT_EQ(mail_log().received[PROC_MAILBOX] - before, 1u) << "only the alarm event, not the frame";
  EXPECT_EQ(mail_log().last[PROC_MAILBOX].app_msg.app_opcode, ALARM_DATA);

  // The operator's acknowledgement goes back to the member on its bus.
  const size_t before_frames = frames(peer(0)).size();
  in_task([globals] { ALARM_EmitMessage(uint8_t(globals + 1), 1); });
  run_ms(30);
  const auto sent = frames(peer(0));
  ASSERT_EQ(sent.size(), before_frames + 1);
  const canbus::Frame& f = sent.back();
  EXPECT_EQ(f.id, 0x1CEF2680u) << "PROPRIETARY A, priority 7, to the member";
  // The answer repeats the member's frame except for byte 1, where the top bit is added: 0x50 |
  // 0x80 = 0xD0.
  EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + 8), (std::vector<uint8_t>{0xED, 0xD0, 4, 0xFF, 1, 0, 2, 0}));
}

TEST_F(BridgeRouting, FloodFillingTheDriverRingLosesNoBlockAndKeepsRouting) {
  boot_active();
  set_partner(1, 0x26, 0, PARTNER_WORKING_SET_MEMBER);
  // (first bytes below 0xED: an 0xED frame is the alarm service's)
  for (int i = 0; i < 300; ++i) peer(0).send(ext(239, 0x80, 0x26, {uint8_t(i % 200), 0, 0, 0, 0, 0, 0, 0}));
  // At one frame per 4 ms pass, 300 frames need about 1200 ms; the rest is margin.
  run_ms(2000);
  EXPECT_EQ(mail_log().received[PROC_MAILBOX], 300u) << "one frame per pass, each one routed";
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

struct RequestCase {
  const char* name;
  uint8_t destination;
  // The list does not own its bytes. They live as long as the array initialised in place in the
  // test, so a case copied out of it or returned from a function would point to dead memory.
  std::initializer_list<uint8_t> pgn;
  int answers; // frames the requester gets back
  uint32_t answer_id;
  uint8_t first_byte; // 0xFF: the 8 bytes of the compliance data
  // Left at 0 where no acknowledgement is expected, and then not checked.
  uint32_t acked = 0; // the PGN an acknowledgement names (bytes 5-7)
};

// The requester at 0x26 has no partner entry here, so these answers do not depend on one. The rows
// also fix a rule: a PGN that is not served gets a negative acknowledgement only if the request
// named this ECU, and that acknowledgement itself goes to all.
TEST_F(BridgeRouting, RequestsAnsweredByTheBridge) {
  boot_active();
  const RequestCase cases[] = {
      {"PGN above 0xFFFF to me: negative acknowledgement",
       0x80,
       {0x00, 0xEF, 0x01},
       1,
       ext_id(6, 232, 0xFF, 0x80),
       1,
       0x1EF00},
      {"PGN above 0xFFFF to all: dropped", 255, {0x00, 0xEF, 0x01}, 0, 0, 0},
      {"NAME management to me: negative acknowledgement",
       0x80,
       {0x00, 0x93, 0x00},
       1,
       ext_id(6, 232, 0xFF, 0x80),
       1,
       0x9300},
      {"unserved PGN of data page 0 to me: negative acknowledgement",
       0x80,
       {0x12, 0xFE, 0x00},
       1,
       ext_id(6, 232, 0xFF, 0x80),
       1,
       0xFE12},
      {"unserved PGN of data page 0 to all: no answer", 255, {0x12, 0xFE, 0x00}, 0, 0, 0},
      {"compliance certification to all", 255, {0x42, 0xFD, 0x00}, 1, ext_id(6, 253, 66, 0x80), 0xFF},
      {"compliance certification to another ECU: nothing", 0x90, {0x42, 0xFD, 0x00}, 0, 0, 0},
      // The master's Working Set Master on the ISOBUS: itself alone.
      {"working-set master to all", 255, {0x0D, 0xFE, 0x00}, 1, ext_id(7, 254, 13, 0x80), 1},
      {"working-set master to me", 0x80, {0x0D, 0xFE, 0x00}, 1, ext_id(7, 254, 13, 0x80), 1},
      {"working-set master to another ECU: nothing", 0x90, {0x0D, 0xFE, 0x00}, 0, 0, 0},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = frames(peer(0)).size();
    peer(0).send(test::CanPeer::ext(ext_id(6, 234, c.destination, 0x26), c.pgn));
    run_ms(30);
    const auto got = frames(peer(0));
    // Must come before got.back() is read, as the list may be empty.
    ASSERT_EQ(got.size() - before, size_t(c.answers));
    if (c.answers) {
      EXPECT_EQ(got.back().id, c.answer_id);
      if (c.first_byte == 0xFF) {
        EXPECT_EQ(memcmp(got.back().data, &ISO_Application.ISO_Compliance, 8), 0);
      } else {
        EXPECT_EQ(got.back().data[0], c.first_byte);
      }
      if (c.acked) {
        const uint8_t* d = got.back().data;
        // The PGN comes low byte first: 0x00, 0xEF, 0x01 gives 0x1EF00, and without the third byte
        // it would read as 0xEF00.
        EXPECT_EQ(uint32_t(d[5] | d[6] << 8 | d[7] << 16), c.acked) << "all 18 bits of the PGN";
      }
    }
  }
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

// A terminal command on the implement bus goes on to the terminal under
// our address only from a connected member of our working set.
TEST_F(BridgeRouting, OnlyAConnectedMemberSpeaksToTheTerminalThroughUs) {
  boot_active();
  ISO_Application.VT.Address = 0x26;
  ISO_Application.VT.State = 3;
  set_partner(1, 0x90, CL_BUS_IMPLEMENT, PARTNER_WORKING_SET_MEMBER);
  set_partner(2, 0x91, CL_BUS_IMPLEMENT, PARTNER_FRIEND);
  // Picks frames to the terminal that carry this ECU's address as source. The check on 0xA1 leaves
  // out other traffic of format 231, such as the maintenance message, which begins with 0xFF.
  const auto to_terminal = [&] {
    std::vector<canbus::Frame> out;
    for (const auto& f : frames(peer(0)))
      if (f.id == ext_id(6, 231, 0x26, 0x80) && f.data[0] == 0xA1) out.push_back(f);
    return out;
  };
  // Byte 1 numbers the three senders, so the one frame that gets through tells whose it was. The
  // addresses 0x91 and 0x90 differ only in partner type, and 0x93 has no entry at all.
  peer(1).send(ext(231, 0x26, 0x93, {0xA1, 1, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF})); // an unknown node
  peer(1).send(ext(231, 0x26, 0x91, {0xA1, 2, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF})); // a partner, not a member
  peer(1).send(ext(231, 0x26, 0x90, {0xA1, 3, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF})); // our member
  run_ms(40);
  const auto sent = to_terminal();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data[1], 3) << "the member's command";
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

TEST_F(BridgeRouting, TerminalAnswersAreReadFromTheirStandardBytes) {
  boot_active();
  // An auxiliary input status (0x21) of an input unit to all: input number
  // from data byte 1, then value 1, value 2 (transitions) and the state.
  set_partner(2, 0x33, 0, PARTNER_FRIEND);
  ISO_Application.Global_State = GLOBAL_STATE_TERMINAL_CONNECTED;
  peer(0).send(ext(230, 255, 0x33, {0x21, 5, 0x34, 0x12, 0x78, 0x56, 2, 0xFF}));
  run_ms(20);
  // Refers to the log entry itself and not to a copy, so its fields have to be read before the
  // next frame can bring PROCESS another message.
  const _app_message& m = mail_log().last[PROC_MAILBOX].app_msg;
  EXPECT_EQ(m.app_opcode, AUXILIARY_INPUT_EVENT);
  const _Iso_aux1_status& a = m.msg.Iso_aux1_status;
  EXPECT_EQ(a.Partner_Idx, 2);
  EXPECT_EQ(a.Input_code, 5);
  // Low byte first: 0x34, 0x12 reads as 0x1234.
  EXPECT_EQ(a.Analyse_Value, 0x1234);
  EXPECT_EQ(a.Transitions_Number, 0x5678);
  EXPECT_EQ(a.Input_State, 2);

  // The terminal's Get Hardware answer (0xC7) to a member without a display
  // of its own: boot time, graphic type, hardware, x and y pixels.
  WORKING_SET = 1;
  MASTER_ECU = 0;
  VT_DISPLAY = 0;
  ISO_Application.WS_Position = 2;
  ISO_Application.VT.Address = 0x26;
  set_partner(0, 0x26, 0, PARTNER_VT);
  peer(0).send(ext(230, 0x80, 0x26, {0xC7, 12, 2, 0x0F, 0xE0, 0x01, 0x90, 0x01}));
  run_ms(20);
  const VT_Data& p = ISO_Application.VT.Properties;
  EXPECT_EQ(p.GetHardwareInfo, 1);
  EXPECT_EQ(p.boot_time, 12);
  EXPECT_EQ(p.graphic_type, 2);
  EXPECT_EQ(p.hardware, 0x0F);
  // 0xE0, 0x01 is 0x01E0 = 480, and 0x90, 0x01 is 0x0190 = 400.
  EXPECT_EQ(p.x_pixels_mask, 480);
  EXPECT_EQ(p.y_pixels_mask, 400);
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

} // namespace
