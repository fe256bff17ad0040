// Bus transmit queues of the bridge: frames posted to mailbox 1 drain to
// the CAN driver and leave on the bus in order; before the address claim
// only address claims leave; an old source address is replaced; a full
// queue refuses with its fault and counts the lost frame; driver refusals
// end a drain after three tries; frames for an unused bus are released.
#include "bridge_fixture.h"
#include "vt_client.h"

#include <cstring>
#include <vector>

using namespace bridge_test;

namespace {

class BridgeTxQueue : public BridgeBoard {};

uint8_t* make_block(uint8_t bus, uint8_t pf, uint8_t ps, uint8_t sa, uint8_t first) {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0) return nullptr;
  CL_Message* m = reinterpret_cast<CL_Message*>(b);
  memset(m, 0, CL_MSG_SIZE);
  m->ISO_msg.SourceAddress = sa;
  m->ISO_msg.PDU_Specific = ps;
  m->ISO_msg.PDU_Format = pf;
  m->ISO_msg.Priority = 6;
  m->ISO_msg.dlc = 8;
  m->ISO_msg._data[0] = first;
  m->ISO_msg.Bus_ID = bus;
  return b;
}

void post(uint8_t bus, uint8_t pf, uint8_t ps, uint8_t sa, uint8_t first) {
  uint8_t* b = make_block(bus, pf, ps, sa, first);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(BRIDGE_SendMesgToTask(b), K_OK);
}

TEST_F(BridgeTxQueue, PostedFramesLeaveOnTheirBusInOrder) {
  boot_active();
  in_task([] {
    for (uint8_t i = 0; i < 20; ++i) post(0, 239, 0x26, 0x80, i);
    for (uint8_t i = 0; i < 5; ++i) post(1, 239, 0x90, 0x80, uint8_t(100 + i));
  });
  run_ms(100);
  const auto on0 = frames(peer(0)), on1 = frames(peer(1));
  ASSERT_EQ(on0.size(), 20u);
  for (uint8_t i = 0; i < 20; ++i) {
    EXPECT_EQ(on0[i].id, ext_id(6, 239, 0x26, 0x80));
    EXPECT_EQ(on0[i].data[0], i);
  }
  ASSERT_EQ(on1.size(), 5u);
  EXPECT_EQ(on1[4].data[0], 104);
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

TEST_F(BridgeTxQueue, BeforeTheAddressClaimOnlyAddressClaimsLeave) {
  boot_active();
  ISO_Application.SA_Value = 254;
  in_task([] {
    post(0, 239, 0x26, 0x80, 1);   // a real source: waits
    post(0, 238, 255, 254, 0xAA);  // cannot-claim with the null source
    post(0, 238, 255, 0x87, 0xCC); // our claim of the address being claimed
  });
  run_ms(50);
  ASSERT_EQ(frames(peer(0)).size(), 2u);
  EXPECT_EQ(frames(peer(0))[0].id, ext_id(6, 238, 255, 254));
  EXPECT_EQ(frames(peer(0))[1].id, ext_id(6, 238, 255, 0x87)) << "the claim must be on the bus for contention";
  EXPECT_EQ(BRIDGE_TxQueue[0].count, 1);
  // After an address change the waiting frame leaves with the new source;
  // a claim keeps its own.
  ISO_Application.SA_Value = 0x81;
  ISO_Application.SA_PreviousValue = 0x80;
  in_task([] { post(0, 238, 255, 0x80, 0xBB); });
  run_ms(50);
  const auto on0 = frames(peer(0));
  ASSERT_EQ(on0.size(), 4u);
  EXPECT_EQ(on0[2].id, ext_id(6, 239, 0x26, 0x81));
  EXPECT_EQ(on0[3].id, ext_id(6, 238, 255, 0x80));
  EXPECT_EQ(ISO_Application.SA_PreviousValue, 254) << "cleared once every queue is empty";
}

TEST_F(BridgeTxQueue, FullQueueRefusesWithItsFaultAndCountsTheLostFrame) {
  boot({.start_bridge = false, .init_can = false});
  in_task([] {
    for (int i = 0; i < 50; ++i) ASSERT_EQ(BRIDGE_StoreMessageToISOQueue(make_block(0, 239, 0x26, 0x80, 1)), 1);
    EXPECT_EQ(BRIDGE_StoreMessageToISOQueue(make_block(0, 239, 0x26, 0x80, 2)), 0);
    EXPECT_EQ(CAN_MsgLost[0], 1);
    EXPECT_EQ(Fault__CAN0_FifoFull.pValue->Status, SETFAULT);
    BRIDGE_EraseISOBusQueue();
    EXPECT_EQ(BRIDGE_TxQueue[0].count, 0);
    // The driver's transmit ring of the slave's channel (nothing drains it
    // here) is full: three refusals end the drain with every frame kept.
    CANMsg m{};
    m.b29 = 1;
    while (send_can(2, &m) == RETURN_CAN_OK) {
    }
    ISO_Application.SA_Value = 0x80;
    for (int i = 0; i < 5; ++i)
      ASSERT_EQ(BRIDGE_StoreMessageToAdditionalCANQueue(make_block(2, 239, 0x26, 0x80, 1)), 1);
    BRIDGE_SendMessagesOverAdditionalCANBus();
    EXPECT_EQ(BRIDGE_TxQueue[2].count, 5);
    BRIDGE_EraseAdditionalCANQueue();
  });
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

TEST_F(BridgeTxQueue, DrainSendsAtMostNineFramesPerCall) {
  boot({.start_bridge = false});
  in_task([] {
    ISO_Application.SA_Value = 0x80;
    for (int i = 0; i < 20; ++i) BRIDGE_StoreMessageToISOQueue(make_block(0, 239, 0x26, 0x80, uint8_t(i)));
    BRIDGE_SendMessagesOverISOBus();
    EXPECT_EQ(BRIDGE_TxQueue[0].count, 11);
    BRIDGE_EraseISOBusQueue();
  });
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

TEST_F(BridgeTxQueue, FrameForTheAdditionalBusIsReleasedOnAnOrdinaryBoard) {
  boot_active();
  const uint16_t occurrences = Fault__CAN2_FifoFull.pValue->Occurence;
  in_task([] {
    post(2, 239, 0x26, 0x80, 1);
    post(7, 239, 0x26, 0x80, 1); // no such bus
  });
  run_ms(20);
  EXPECT_EQ(BRIDGE_TxQueue[2].count, 0);
  EXPECT_EQ(Fault__CAN2_FifoFull.pValue->Occurence, occurrences);
  EXPECT_NE(debug().find("Message lost on CAN7"), std::string::npos);
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

TEST_F(BridgeTxQueue, TerminalCommandsLeaveOnePerCycleAndObjectPoolTransfersBypassTheQueue) {
  bridge_test::BootOptions o;
  o.before_start = [] { // the guarded heap holds the queued commands
    init_cmx_sema(MAX_SEMAPHORES);
    init_mem_allocation();
  };
  boot_active(0x80, o);
  // The stack's client of the terminal in use (live: its status is fresh);
  // commands handed to it wait in its queue, which is not served here.
  static VT_message_buffer buffer;
  static VT_client client;
  vt_client__constructor(&client, nullptr, nullptr, &buffer);
  client.status_timeout = 0;
  auto queued = [] {
    uint32_t n = 0;
    for (VT_message* m = buffer.message_list; m; m = m->next) ++n;
    return n;
  };
  ISOLIB_EcuVT = &client;
  ISO_Application.VT.Identifier = 0;
  ISO_Application.VT.Address = 0x26;
  in_task([] {
    for (int i = 0; i < 10; ++i) post(0, 231, 0x26, 0x80, 0xA8); // change numeric value
    post(0, 231, 0x26, 0x80, 0x61);                              // object-pool transfer range
  });
  run_ms(2);
  EXPECT_LE(queued(), 1u) << "held in the bridge, not handed over at once";
  std::vector<canbus::Frame> on0;
  for (const auto& f : frames(peer(0)))
    if (((f.id >> 16) & 0xFFu) == 231u) on0.push_back(f);
  ASSERT_EQ(on0.size(), 1u);
  EXPECT_EQ(on0[0].data[0], 0x61);
  run_ms(20);
  EXPECT_GE(queued(), 4u);
  EXPECT_LE(queued(), 7u) << "one command per 4 ms cycle";
  run_ms(40);
  ASSERT_EQ(queued(), 10u);
  EXPECT_EQ(buffer.message_list->data[0], 0xA8);
  EXPECT_EQ(buffer.message_list->data_size, 8u);
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
  in_task([] { vt_message_buffer_reset(&buffer); });
  ISOLIB_EcuVT = nullptr;
}

// A task more urgent than the bridge sends through the stack's transmit
// path (store and drain in its own context), woken by the ISOBUS
// controller's transmit interrupt (at bus times, not at ticks), while the
// bridge drains the same queue for frames other tasks post: every frame
// leaves exactly once and every block goes back to the pool once.
constexpr uint16_t kSenderFrames = 1000;
uint8_t g_sender_slot;
uint32_t g_tx_interrupts;
void urgent_sender() {
  static uint8_t data[8];
  for (uint16_t i = 0; i < kSenderFrames; ++i) {
    K_Event_Wait(0x0001, 0, K_EVENT_CLEAR_MATCH);
    data[0] = 0x11;
    data[1] = uint8_t(i);
    data[2] = uint8_t(i >> 8);
    (void)isobus_canTransmit(nullptr, nullptr, ext_id(6, 239, 0x26, 0x80), 8, data);
  }
  K_Task_Wait(0);
}
void isobus_tx_wakes_the_sender() {
  K_OS_Intrp_Entry();
  CAN1_TX_IRQ_callback(0);
  if (g_sender_slot && (++g_tx_interrupts & 1u)) K_I_Intrp_Pipe_In(K_PIPE_EVENT_SIGNAL, g_sender_slot, 0x0001);
  K_OS_Intrp_Exit();
}

TEST_F(BridgeTxQueue, TwoTasksFillingAndDrainingTheQueueSendEachFrameOnce) {
  static cortex_vector_table v = [] {
    cortex_vector_table t = test::can_kernel_vectors(2);
    t.irq[CAN1_TX_IRQn] = isobus_tx_wakes_the_sender;
    return t;
  }();
  g_sender_slot = 0;
  g_tx_interrupts = 0;
  boot({.before_start =
            [] {
              K_Task_Create_Stack(20, &g_sender_slot, urgent_sender, nullptr);
              K_Task_Start(g_sender_slot);
            },
        .vectors = &v});
  hold_address_manager(); // the test gives this ECU its address
  run_ms(1000);
  ISO_Application.SA_Value = ISO_Application.SA_StoredValue = 0x80;
  in_task([] { K_Event_Signal(0, g_sender_slot, 0x0001); }); // the first frame; each transmission wakes it again
  uint32_t posted_count = 0;
  for (int step = 0; step < 1000; ++step) {
    in_task([] {
      for (uint8_t i = 0; i < 2; ++i) post(0, 239, 0x26, 0x80, uint8_t(0x22));
    });
    posted_count += 2;
    run_ms(4);
  }
  run_ms(500);
  uint32_t from_sender = 0, posted = 0;
  std::vector<bool> seen(kSenderFrames, false);
  for (const auto& f : frames(peer(0))) {
    if (((f.id >> 16) & 0xFF) != 239) continue; // the bridge's own traffic
    if (f.data[0] == 0x22) {
      ++posted;
      continue;
    }
    ASSERT_EQ(f.data[0], 0x11);
    const uint16_t n = uint16_t(f.data[1] | f.data[2] << 8);
    ASSERT_LT(n, kSenderFrames);
    EXPECT_FALSE(seen[n]) << "frame " << n << " sent twice";
    seen[n] = true;
    ++from_sender;
  }
  EXPECT_EQ(from_sender, kSenderFrames);
  EXPECT_EQ(posted, posted_count);
  EXPECT_NE(Fault__CMX_AlreadyReleasedMsg.pValue->Status, SETFAULT) << "no block released twice";
  EXPECT_EQ(pool_free(), MSG_POOL_BLOCKS);
}

} // namespace
