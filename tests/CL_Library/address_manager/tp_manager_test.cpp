// The transport-protocol manager on a booted bridge, against a node that
// speaks ISO 11783-3 (peers/isobus_peer.h) on the implement bus:
// files sent by TP, extended TP and BAM with the peer's handshakes, holds,
// faults and silences; transfers received from the peer, the announcements
// it refuses, the windows it grants and its time-outs; receptions bounded
// in number and bytes against nodes that never send; emissions to one
// node queued; a member's message to the terminal relayed only for a
// connected member.
#include "bridge_fixture.h"

#include <cstring>
#include <numeric>
#include <vector>

#include "CL_Memory.h"
#include "CL_TpManager.h"
#include "Faults_Def.h"
#include "peers/isobus_peer.h"
#include "peers/stalled_sender.h"
#include "vt_client.h"

using namespace bridge_test;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kTpUs = 0x80, kNode = 0x90, kTerminal = 0x26;
constexpr uint8_t kTpBus = CL_BUS_IMPLEMENT;

Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + i / 251);
  return b;
}

class TpManager : public BridgeBoard {
protected:
  void start() {
    boot_active(kTpUs);
    ISO_Application.SA_StoredValue = 254; // no working-set maintenance of the bridge's own
    ISO_Application.VT.Address = kTerminal;
    node_ = std::make_unique<test::IsobusPeer>(kTpBus, test::IsoName::make({.function = 130, .identity = 9}), kNode);
    node_->claim();
    run_ms(300);
    ASSERT_TRUE(node_->claimed());
  }
  void TearDown() override {
    node_.reset();
    BridgeBoard::TearDown();
  }
  // Hands `data` to the manager as managed memory (a dynamic file).
  uint16_t send_file(const Bytes& data, uint8_t to = kNode, uint32_t pgn = CL_PROPRIETARY_A_PGN) {
    uint16_t h = 0;
    in_task([&] {
      const uint16_t mem = MEM_AllocMemory(uint32_t(data.size()));
      memcpy(MEM_GetMemoryBasePointer(mem), data.data(), data.size());
      h = TPMG_SendFile(pgn, to, kTpBus, uint32_t(data.size()), nullptr, mem, TP_SERVICE_UNDEFINED);
      if (!h) MEM_ReleaseMemory(mem);
    });
    return h;
  }
  // Results the manager posted to the process task with that opcode.
  static std::vector<_int_message> results(uint8_t opcode) {
    std::vector<_int_message> r;
    for (const CL_Message& m : process_history())
      if (m.int_msg.msg_type == INTERNAL_MESSAGE && m.int_msg.int_opcode == opcode) r.push_back(m.int_msg);
    return r;
  }
  // The bytes of a received file (its memory released).
  Bytes take(uint16_t handle, uint32_t size) {
    Bytes b(size);
    in_task([&] {
      memcpy(b.data(), MEM_GetMemoryBasePointer(handle), size);
      MEM_ReleaseMemory(handle);
    });
    return b;
  }
  // Node `i` (0xC0 + i) that announces `size` bytes to us by `kind` and
  // never sends them (started: it claims; `stall` sets its announcements).
  static std::unique_ptr<test::StalledSender> stalled_sender(uint8_t i, test::StalledSenderSetup::Kind kind,
                                                             uint32_t size) {
    test::StalledSenderSetup setup;
    setup.kind = kind;
    setup.size = size;
    setup.address = uint8_t(0xC0 + i);
    setup.identity = 0x100u + i;
    setup.target = kTpUs;
    auto node = std::make_unique<test::StalledSender>(kTpBus, setup);
    node->start();
    return node;
  }
  bool idle() const {
    for (const _TP_STATUS& s : TPMG_SessionStatus)
      if (s.access != TPMG_ACCESS_FREE) return false;
    return true;
  }
  std::unique_ptr<test::IsobusPeer> node_;
};

// ------------------------------------------------------------ sending
TEST_F(TpManager, SendsFilesWithTheProtocolTheSizeAndDestinationAsk) {
  start();
  struct Case {
    const char* what;
    size_t size;
    uint8_t to;
    test::IsoMessage::Via via;
  };
  const Case cases[] = {
      {"smallest TP", 9, kNode, test::IsoMessage::Via::Tp},
      {"a multiple of 7: last packet full", 14, kNode, test::IsoMessage::Via::Tp},
      {"largest TP", 1785, kNode, test::IsoMessage::Via::Tp},
      {"smallest extended TP", 1786, kNode, test::IsoMessage::Via::Etp},
      {"members' configuration file", 7752, kNode, test::IsoMessage::Via::Etp},
      {"broadcast", 100, 0xFF, test::IsoMessage::Via::Bam},
      {"one frame", 5, kNode, test::IsoMessage::Via::Single},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    node_->messages.clear();
    process_history().clear();
    const Bytes data = pattern(c.size);
    ASSERT_NE(send_file(data, c.to), 0u);
    run_ms(c.size > 2000 ? 4000 : 2500);
    ASSERT_EQ(node_->messages.size(), 1u);
    const test::IsoMessage& m = node_->messages[0];
    EXPECT_EQ(m.via, c.via);
    EXPECT_EQ(m.source, kTpUs);
    EXPECT_EQ(m.pgn, CL_PROPRIETARY_A_PGN);
    Bytes got = m.data;
    if (c.via == test::IsoMessage::Via::Single) got.resize(c.size);
    EXPECT_EQ(got, data);
    const auto done = results(TP_ACHIEVED_EMITING);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].msg.TP_achieved.file_size, c.size);
    EXPECT_EQ(done[0].msg.TP_achieved.prop_cmd, data[0]) << "the proprietary command";
    EXPECT_EQ(done[0].msg.TP_achieved.handle, 0u) << "the file's memory released";
    EXPECT_TRUE(idle());
    EXPECT_EQ(mem_in_use(), 0u);
  }
}

TEST_F(TpManager, BroadcastPacketsAreFiftyMillisecondsApart) {
  start();
  ASSERT_NE(send_file(pattern(30), 0xFF), 0u);
  run_ms(1000);
  std::vector<sim::Nanos> at;
  for (const auto& r : node_->received)
    if (r.frame.ext && ((r.frame.id >> 16) & 0xFF) == TP_PF_DT) at.push_back(r.start);
  ASSERT_EQ(at.size(), 5u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 50 * sim::kMilli) << i;
}

TEST_F(TpManager, AnExtendedTransferToAllOrBeyondItsRangeIsRefused) {
  start();
  EXPECT_EQ(send_file(pattern(1786), 0xFF), 0u);
  uint16_t both = 1, neither = 1;
  static uint8_t buffer[20];
  in_task([&] {
    const uint16_t mem = MEM_AllocMemory(20);
    both = TPMG_SendFile(CL_PROPRIETARY_A_PGN, kNode, kTpBus, 20, buffer, mem, TP_SERVICE_UNDEFINED);
    MEM_ReleaseMemory(mem);
    neither = TPMG_SendFile(CL_PROPRIETARY_A_PGN, kNode, kTpBus, 20, nullptr, 0, TP_SERVICE_UNDEFINED);
  });
  EXPECT_EQ(both, 0u);
  EXPECT_EQ(neither, 0u);
  EXPECT_TRUE(idle());
}

// The receiver misbehaves: the emission ends with the standard's reason,
// the abort frame (when we send one) carries it, and the slot is free.
TEST_F(TpManager, EmissionFaultsEndWithTheStandardsAbortReasons) {
  start();
  struct Case {
    const char* what;
    size_t size;
    test::RxScript rx;
    bool ok;
    uint8_t reason;  // in TP_ABORTED_EMITING
    int sent_reason; // abort frame we send (-1 none)
    uint64_t run;
  };
  test::RxScript holds;
  holds.holds = 3; // three holds, renewed every 500 ms
  test::RxScript cts_in_window;
  cts_in_window.cts_during_window = true;
  test::RxScript silent;
  silent.ignore_rts = true;
  test::RxScript refuses;
  refuses.refuse_rts = 1;
  test::RxScript no_eoma;
  no_eoma.withhold_eoma = true;
  test::RxScript small_window;
  small_window.packets_per_cts = 3;
  test::RxScript long_hold;
  long_hold.holds = 1;
  long_hold.hold_interval = 1500 * sim::kMilli; // the hold is not renewed in time
  const Case cases[] = {
      {"held three times, then served", 100, holds, true, 0xFF, -1, 3000},
      {"windows of 3 packets", 100, small_window, true, 0xFF, -1, 2000},
      {"extended TP held", 2000, holds, true, 0xFF, -1, 4000},
      {"a CTS while the window runs", 200, cts_in_window, false, FTP_ABORT_CTS_IN_TRANSFER, FTP_ABORT_CTS_IN_TRANSFER,
       2000},
      {"no CTS: time-out", 100, silent, false, FTP_ABORT_TIMEOUT, FTP_ABORT_TIMEOUT, 2000},
      {"extended TP, no CTS: time-out", 2000, silent, false, FTP_ABORT_TIMEOUT, FTP_ABORT_TIMEOUT, 2000},
      {"a hold not renewed: time-out", 100, long_hold, false, FTP_ABORT_TIMEOUT, FTP_ABORT_TIMEOUT, 2500},
      {"no acknowledgement: time-out", 100, no_eoma, false, FTP_ABORT_TIMEOUT, FTP_ABORT_TIMEOUT, 2500},
      {"the receiver refuses", 100, refuses, false, FTP_ABORT_ASKED, -1, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    node_->rx_script = c.rx;
    node_->aborts_received.clear();
    process_history().clear();
    ASSERT_NE(send_file(pattern(c.size)), 0u);
    run_ms(c.run);
    EXPECT_EQ(results(TP_ACHIEVED_EMITING).size(), c.ok ? 1u : 0u);
    const auto aborted = results(TP_ABORTED_EMITING);
    ASSERT_EQ(aborted.size(), c.ok ? 0u : 1u);
    if (!c.ok) {
      EXPECT_EQ(aborted[0].msg.TP_achieved.abort, c.reason);
    }
    if (c.sent_reason >= 0) {
      ASSERT_EQ(node_->aborts_received.size(), 1u);
      EXPECT_EQ(node_->aborts_received[0].reason, c.sent_reason);
    } else {
      EXPECT_TRUE(node_->aborts_received.empty());
    }
    EXPECT_TRUE(idle());
    EXPECT_EQ(mem_in_use(), 0u);
    run_ms(1500); // the peer forgets the session
  }
}

TEST_F(TpManager, TwoFilesToOneNodeGoOneAfterTheOther) {
  start();
  const Bytes a = pattern(300), b = pattern(40);
  ASSERT_NE(send_file(a), 0u);
  ASSERT_NE(send_file(b), 0u);
  run_ms(3000);
  EXPECT_TRUE(node_->aborts_received.empty());
  EXPECT_TRUE(node_->aborts_sent.empty()) << "no second request to send while the first runs";
  ASSERT_EQ(node_->messages.size(), 2u);
  EXPECT_EQ(node_->messages[0].data, a);
  EXPECT_EQ(node_->messages[1].data, b);
  EXPECT_EQ(results(TP_ACHIEVED_EMITING).size(), 2u);
}

// ------------------------------------------------------------ receiving
TEST_F(TpManager, ReceivesTransfersAndDeliversThemByPgn) {
  start();
  struct Case {
    const char* what;
    size_t size;
    uint8_t to;
    test::TxScript tx;
  };
  test::TxScript wide;
  wide.max_packets_per_cts = 255;
  const Case cases[] = {
      {"TP", 100, kTpUs, {}},
      {"largest TP, sender allows 255 per CTS", 1785, kTpUs, wide},
      {"extended TP", 4000, kTpUs, {}},
      {"broadcast", 60, 0xFF, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    process_history().clear();
    const Bytes data = pattern(c.size);
    const uint32_t id = node_->send(CL_PROPRIETARY_A_PGN, c.to, data, c.tx);
    run_ms(4000);
    if (c.to != 0xFF) {
      EXPECT_TRUE(node_->tx(id).ok);
      for (const uint32_t n : node_->tx(id).cts) EXPECT_LE(n, 16u) << "at most 16 packets per CTS";
    }
    const auto got = results(TP_ACHIEVED_RECEIVING);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg.TP_achieved.pgn, CL_PROPRIETARY_A_PGN);
    EXPECT_EQ(got[0].msg.TP_achieved.file_size, c.size);
    EXPECT_EQ(take(got[0].msg.TP_achieved.handle, uint32_t(c.size)), data);
    EXPECT_TRUE(idle());
    EXPECT_EQ(mem_in_use(), 0u);
  }
}

// An announcement whose size is outside the protocol's range or whose
// packet count does not fit its size is refused before memory is taken:
// a later packet count larger than the size could otherwise write past it.
TEST_F(TpManager, AnnouncementsThatDoNotFitTheirSizeAreRefused) {
  start();
  struct Case {
    const char* what;
    size_t size;
    uint8_t to;
    test::TxScript tx;
  };
  auto script = [](int64_t size, int32_t packets, bool extended = false) {
    test::TxScript s;
    s.announced_size = size;
    s.rts_packet_count = packets;
    s.extended = extended;
    return s;
  };
  const Case cases[] = {
      {"20 bytes announced with 200 packets", 20, kTpUs, script(-1, 200)},
      {"1400 bytes announced as 20", 1400, kTpUs, script(20, -1)},
      {"TP announcing 1786 bytes", 1785, kTpUs, script(1786, 256)},
      {"TP announcing 8 bytes", 14, kTpUs, script(8, 2)},
      {"extended TP announcing 1785 bytes", 1785, kTpUs, script(-1, -1, true)},
      {"broadcast with 100 packets for 30 bytes", 30, 0xFF, script(-1, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    process_history().clear();
    node_->aborts_received.clear();
    const uint32_t id = node_->send(CL_PROPRIETARY_A_PGN, c.to, pattern(c.size), c.tx);
    run_ms(2500);
    EXPECT_TRUE(results(TP_ACHIEVED_RECEIVING).empty());
    if (c.to != 0xFF) {
      EXPECT_FALSE(node_->tx(id).ok);
      ASSERT_EQ(node_->aborts_received.size(), 1u);
      EXPECT_EQ(node_->aborts_received[0].reason, FTP_ABORT_OTHER);
    }
    EXPECT_TRUE(idle());
    EXPECT_EQ(mem_in_use(), 0u);
    run_ms(1500);
  }
}

TEST_F(TpManager, ReceptionFaultsFreeTheSlotAndTheMemory) {
  start();
  struct Case {
    const char* what;
    size_t size;
    uint8_t to;
    test::TxScript tx;
    int reason; // abort frame we send (-1 none)
  };
  test::TxScript silent;
  silent.stop_after_packets = 3;
  test::TxScript misnumbered;
  misnumbered.misnumber_packet = 2;
  misnumbered.wrong_sequence = 9;
  test::TxScript etp_silent = silent;
  etp_silent.extended = true;
  test::TxScript bad_dpo;
  bad_dpo.dpo_offset_delta = 1;
  test::TxScript aborts;
  aborts.abort_after_packets = 2;
  const Case cases[] = {
      {"sender falls silent", 100, kTpUs, silent, FTP_ABORT_TIMEOUT},
      {"extended TP sender falls silent", 2000, kTpUs, etp_silent, FTP_ABORT_BAD_SEQUENCE},
      {"a packet out of sequence: dropped", 100, kTpUs, misnumbered, -1},
      {"a wrong data-packet offset", 2000, kTpUs, bad_dpo, FTP_ABORT_BAD_SEQUENCE},
      {"the sender aborts", 100, kTpUs, aborts, -1},
      {"a broadcast falls silent", 100, 0xFF, silent, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    process_history().clear();
    node_->aborts_received.clear();
    (void)node_->send(CL_PROPRIETARY_A_PGN, c.to, pattern(c.size), c.tx);
    run_ms(3000);
    EXPECT_TRUE(results(TP_ACHIEVED_RECEIVING).empty());
    if (c.reason >= 0) {
      ASSERT_FALSE(node_->aborts_received.empty());
      EXPECT_EQ(node_->aborts_received[0].reason, c.reason);
      EXPECT_EQ(results(TP_ABORTED_RECEIVING).size(), 1u);
    } else {
      EXPECT_TRUE(node_->aborts_received.empty());
    }
    EXPECT_TRUE(idle());
    EXPECT_EQ(mem_in_use(), 0u);
    run_ms(1500);
  }
}

// Receptions bounded in their bytes altogether, not only one by one: nodes
// that announce the largest message a reception takes (each within
// TPMG_RX_MAX_BYTES) are held while their sum stays within
// TPMG_RX_TOTAL_BYTES; the next is refused with abort reason 2 (resources)
// though fewer than TPMG_RX_HELD run, and takes no memory. Once a held one
// ends (its sender's time-out) its bytes serve another.
TEST_F(TpManager, ReceptionsAreBoundedInTheirBytesAltogether) {
  start();
  constexpr uint32_t kHeldInAll = TPMG_RX_TOTAL_BYTES / TPMG_RX_MAX_BYTES;
  static_assert(kHeldInAll < TPMG_RX_HELD, "the bytes in all bind before the count of receptions");
  std::vector<std::unique_ptr<test::StalledSender>> stalled;
  for (uint8_t i = 0; i < kHeldInAll + 1u; ++i)
    stalled.push_back(stalled_sender(i, test::StalledSenderSetup::Kind::Etp, TPMG_RX_MAX_BYTES));
  run_ms(300);
  for (size_t i = 0; i < stalled.size(); ++i)
    stalled[i]->stall(sim::now() + 10 * sim::kMilli * i, sim::now() + 200 * sim::kMilli);
  run_ms(500);
  for (size_t i = 0; i < kHeldInAll; ++i) EXPECT_EQ(stalled[i]->clear_to_sends(), 1u) << "held: node " << i;
  EXPECT_EQ(stalled.back()->clear_to_sends(), 0u);
  EXPECT_EQ(stalled.back()->aborts_by_reason().count(FTP_ABORT_NO_RESOURCE), 1u) << "refused for the bytes in all";
  EXPECT_EQ(stalled.back()->aborts_by_reason().count(FTP_ABORT_NO_SESSION), 0u) << "not for the count";
  EXPECT_EQ(mem_in_use(), kHeldInAll) << "memory only for the receptions held";
  run_ms(2000); // the held ones time out (their senders are silent)
  EXPECT_TRUE(idle());
  EXPECT_EQ(mem_in_use(), 0u);
  // Their bytes free, the refused node's next announcement is taken.
  stalled.back()->stall(sim::now(), sim::now() + 100 * sim::kMilli);
  run_ms(200);
  EXPECT_EQ(stalled.back()->clear_to_sends(), 1u) << "taken once the bytes are free";
  stalled.clear();
}

// Nodes that announce and never send hold receptions: TPMG_RX_HELD at once,
// the rest refused with abort reason 1, a message beyond the bytes with
// reason 2, before any memory is taken; the other slots stay for the
// emissions. A reception whose sender falls silent between packets ends
// after T1 (750 ms), and the slot serves again.
TEST_F(TpManager, ReceptionsAreBoundedInNumberAndBytesAndLeaveTheEmissionsTheirSlots) {
  start();
  std::vector<std::unique_ptr<test::StalledSender>> stalled;
  for (uint8_t i = 0; i < 6; ++i)
    stalled.push_back(i < 5 ? stalled_sender(i, test::StalledSenderSetup::Kind::Tp, 0u)
                            : stalled_sender(i, test::StalledSenderSetup::Kind::Etp, TPMG_RX_MAX_BYTES + 1u));
  run_ms(300);
  for (auto& n : stalled) n->stall(0, sim::now() + 3 * sim::kSecond);
  run_ms(500);
  uint32_t held = 0;
  for (size_t i = 0; i < 4; ++i) held += stalled[i]->clear_to_sends() == 1u;
  EXPECT_EQ(held, TPMG_RX_HELD) << "one reception each, four in all";
  EXPECT_EQ(stalled[4]->clear_to_sends(), 0u);
  EXPECT_EQ(stalled[4]->aborts_by_reason().count(FTP_ABORT_NO_SESSION), 1u) << "a fifth is refused";
  EXPECT_EQ(stalled[5]->clear_to_sends(), 0u);
  EXPECT_EQ(stalled[5]->aborts_by_reason().count(FTP_ABORT_NO_RESOURCE), 1u) << "more bytes than a reception takes";
  EXPECT_EQ(mem_in_use(), TPMG_RX_HELD) << "memory only for the receptions held";
  // The emissions keep their slots while the receptions are held.
  node_->rx_script = {};
  ASSERT_NE(send_file(pattern(300)), 0u);
  run_ms(1500);
  ASSERT_EQ(node_->messages.size(), 1u);
  EXPECT_EQ(node_->messages[0].data, pattern(300));
  run_ms(3000); // the stalled nodes stop, their receptions time out
  stalled.clear();
  EXPECT_TRUE(idle());
  EXPECT_EQ(mem_in_use(), 0u);
  // T1: a sender silent after some packets is aborted 750 ms after its last one.
  test::CanPeer watch(kTpBus); // hears both sides
  test::TxScript silent;
  silent.stop_after_packets = 3;
  (void)node_->send(CL_PROPRIETARY_A_PGN, kTpUs, pattern(100), silent);
  run_ms(2000);
  sim::Nanos last = 0, abort = 0;
  for (const test::PeerFrame& f : watch.received) {
    const uint32_t pf = (f.frame.id >> 16) & 0xFFu;
    if (pf == 0xEBu && uint8_t(f.frame.id) == kNode) last = f.end;
    if (pf == 0xECu && uint8_t(f.frame.id) == kTpUs && f.frame.data[0] == TP_CM_ABORT && !abort) abort = f.end;
  }
  ASSERT_GT(last, 0u);
  ASSERT_GT(abort, last);
  EXPECT_GE(abort - last, 750 * sim::kMilli);
  EXPECT_LE(abort - last, 770 * sim::kMilli);
  EXPECT_EQ(node_->aborts_received.back().reason, FTP_ABORT_TIMEOUT);
  EXPECT_TRUE(idle());
}

// ------------------------------------------------------------ relay
// A message to the terminal's address on the implement bus is taken (and
// relayed to the terminal on the ISOBUS under our address) only from a
// connected member of our working set.
TEST_F(TpManager, OnlyAConnectedMemberIsRelayedToTheTerminal) {
  start();
  ISOLIB_EcuVT = nullptr;
  const Bytes data = pattern(20);
  auto relayed = [&] {
    size_t n = 0;
    for (const auto& r : peer(0).received)
      if (r.frame.ext && ((r.frame.id >> 16) & 0xFF) == TP_PF_CM && ((r.frame.id >> 8) & 0xFF) == kTerminal &&
          (r.frame.id & 0xFF) == kTpUs && r.frame.data[0] == TP_CM_RTS)
        ++n;
    return n;
  };
  uint32_t id = node_->send(ISOBUS_PGN_ECU_TO_VT, kTerminal, data);
  run_ms(2000);
  EXPECT_FALSE(node_->tx(id).ok) << "a stranger gets no answer in the terminal's name";
  EXPECT_EQ(relayed(), 0u);
  EXPECT_TRUE(idle());

  set_partner(3, kNode, kTpBus, PARTNER_WORKING_SET_MEMBER);
  id = node_->send(ISOBUS_PGN_ECU_TO_VT, kTerminal, data);
  run_ms(500);
  EXPECT_TRUE(node_->tx(id).ok);
  EXPECT_EQ(relayed(), 1u);
}

// A member's message taken over by the stack's terminal client is a copy
// that the client frees as its own buffers when it is sent or dropped: no
// block goes back to the memory pools at an address they did not hand out.
TEST_F(TpManager, AMembersMessageHandedToTheTerminalClientIsFreedAsTheClientsOwn) {
  start();
  static VT_message_buffer buffer;
  static VT_client client;
  in_task([] { vt_client__constructor(&client, nullptr, nullptr, &buffer); });
  client.status_timeout = 0;
  ISOLIB_EcuVT = &client;
  set_partner(3, kNode, kTpBus, PARTNER_WORKING_SET_MEMBER);
  const Bytes data = pattern(22);
  const uint8_t before = Fault__CMX_MemoryBuffNotFound.pValue->Occurence;
  const uint32_t id = node_->send(ISOBUS_PGN_ECU_TO_VT, kTerminal, data);
  run_ms(500);
  EXPECT_TRUE(node_->tx(id).ok);
  ASSERT_NE(buffer.message_list, nullptr) << "queued in the client";
  const uint8_t* queued = buffer.message_list->data;
  EXPECT_EQ(Bytes(queued, queued + buffer.message_list->data_size), data);
  in_task([] { vt_message_buffer_reset(&buffer); });
  ISOLIB_EcuVT = nullptr;
  EXPECT_EQ(Fault__CMX_MemoryBuffNotFound.pValue->Occurence, before);
}

} // namespace
