// Bus transmit queues of the bridge task: every frame other tasks post to
// mailbox 1 is sorted by its Bus_ID into one of three queues of 50 block
// pointers (ISOBUS, implement bus, additional CAN bus) and drained into the
// CAN driver (send_can) at most 9 frames and 3 refusals per call; commands
// for the working terminal wait in a queue of 400 8-byte commands handed to
// the stack's terminal client one per cycle. Idle buses (10 s without a
// received frame) print their controller status and lose their queue.
// Kernel objects: MSG_POOL blocks (the queues own them); the kernel's task
// lock guards the three bus queues, which the bridge and every task that
// sends through the ISOBUS stack fill and drain. Faults: CAN0/1/2_FifoFull,
// Msg_ExtToDisplayError.
#include <string.h>

#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Partners.h" // BUS_MODE
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus.h"
#include "parameter_block.h"
#include "ptr32.h"
#include "vt_client.h"
#include "isobus_names.h"

BRIDGE_TxQueue_t BRIDGE_TxQueue[3];
uint16_t BRIDGE_SAT_Count;
uint16_t BRIDGE_IdleCounter[3];
uint32_t Last_CAN_Status[3];
uint8_t CAN_MsgLost[3];
uint32_t lastCAN1State;

namespace {

// A terminal command (8 bytes) into the queue of the terminal in use.
void queue_terminal_command(const uint8_t* d) {
  (void)vt_client_transmit_ecu_to_vt_buffered_8(ISOLIB_EcuVT, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}

struct SatQueue {
  uint8_t cmd[BRIDGE_SAT_QUEUE_SIZE][8];
  uint16_t head;
  uint16_t count;
};
SatQueue g_sat;
uint8_t BRIDGE_SAT_Msg[8];
CANMsg BRIDGE_EmitCANFrame[3];

const Fault_Instance* const kFifoFull[3] = {&Fault__CAN0_FifoFull, &Fault__CAN1_FifoFull, &Fault__CAN2_FifoFull};

CL_Message* msg(uint8_t* b) { return reinterpret_cast<CL_Message*>(b); }
void release(uint8_t* b) { k_mem_fb_release_s(&MSG_POOL, b); }

uint8_t* q_peek(const BRIDGE_TxQueue_t& q) { return q.count ? u32_to_ptr<uint8_t>(q.slot[q.head]) : nullptr; }
void q_pop(BRIDGE_TxQueue_t& q) {
  q.head = uint8_t((q.head + 1u) % BRIDGE_TX_QUEUE_SIZE);
  --q.count;
}

// The task lock around a queue's store, drain or erase: a frame is sent
// once and a block released once, whichever tasks fill and drain it.
struct QueueLock {
  QueueLock() { K_Task_Lock(); }
  ~QueueLock() { K_Task_Unlock(); }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;
};

bool is_claim_traffic(const _iso_frame& f);

// A full queue loses a frame: told by the fault and counted.
void lose(uint8_t bus, uint8_t* block) {
  uint32_t w0 = 0, w1 = 0;
  memcpy(&w0, block, 4);
  memcpy(&w1, msg(block)->ISO_msg._data, 4);
  Fault_SetFault(kFifoFull[bus], w0, w1);
  if (CAN_MsgLost[bus] < 255u) ++CAN_MsgLost[bus];
  release(block);
}

// The oldest frame of a full queue that is not claim traffic leaves it
// unsent; false when every queued frame is.
bool make_room_for_claim(uint8_t bus, BRIDGE_TxQueue_t& q) {
  for (uint8_t i = 0; i < q.count; ++i) {
    uint8_t* c = u32_to_ptr<uint8_t>(q.slot[(q.head + i) % BRIDGE_TX_QUEUE_SIZE]);
    if (is_claim_traffic(msg(c)->ISO_msg)) continue;
    for (uint8_t k = i; k + 1u < q.count; ++k)
      q.slot[(q.head + k) % BRIDGE_TX_QUEUE_SIZE] = q.slot[(q.head + k + 1u) % BRIDGE_TX_QUEUE_SIZE];
    --q.count;
    lose(bus, c);
    return true;
  }
  return false;
}

// A frame into its bus's queue. A queue filled while nobody acknowledged
// on its bus (every member off it) still takes an Address Claimed or its
// Request, so the members that come back hear our claim as soon as the
// queue has drained; the oldest other frame is lost for it.
uint8_t store(uint8_t bus, uint8_t* block) {
  if (!block) return 0;
  QueueLock lock;
  BRIDGE_TxQueue_t& q = BRIDGE_TxQueue[bus];
  if (q.count >= BRIDGE_TX_QUEUE_SIZE && !(is_claim_traffic(msg(block)->ISO_msg) && make_room_for_claim(bus, q))) {
    lose(bus, block);
    return 0;
  }
  q.slot[(q.head + q.count) % BRIDGE_TX_QUEUE_SIZE] = ptr_to_u32(block);
  ++q.count;
  CAN_MsgLost[bus] = 0;
  return 1;
}

void erase(uint8_t bus) {
  QueueLock lock;
  BRIDGE_TxQueue_t& q = BRIDGE_TxQueue[bus];
  while (uint8_t* b = q_peek(q)) {
    q_pop(q);
    release(b);
  }
}

// Hands a queued frame to the driver; the driver's result.
int32_t emit(uint8_t bus, uint8_t* b) {
  const _iso_frame& f = msg(b)->ISO_msg;
  CANMsg& e = BRIDGE_EmitCANFrame[bus];
  memset(&e, 0, sizeof e);
  memcpy(&e.id, b, 4);
  e.id &= f.std_msg ? 0x7FFu : 0x1FFFFFFFu;
  e.len = f.dlc > 8u ? 8u : f.dlc;
  e.rtr = 0;
  e.b29 = f.std_msg ? 0u : 1u;
  memcpy(e.data, f._data, 8);
  return send_can(f.Bus_ID, &e);
}

// Address Claimed, and the Request for it: the only frames that may leave
// from the null address, or while this ECU holds no address (our own claim
// of the address we are claiming must be on the bus for the contention
// window to mean anything).
bool is_claim_traffic(const _iso_frame& f) {
  if (f.PDU_Format == ISOBUS_PF_ADDRESS_CLAIMED) return true;
  return f.PDU_Format == ISOBUS_PF_REQUEST && f.dlc >= 3u &&
         (uint32_t(f._data[0]) | uint32_t(f._data[1]) << 8 | uint32_t(f._data[2]) << 16) == ISOBUS_PGN_ADDRESS_CLAIMED;
}

// This ECU holds an address: one is in the descriptor and the stack's claim
// of it stands (from the moment a claim is lost the address is gone).
bool holds_address(void) {
  if (ISO_Application.SA_Value == ISOBUS_ADDRESS_NULL) return false;
  return !ISOLIB_Ecu || ecu_getAddressClaimState(ISOLIB_Ecu) == ECU_ADDRESS_CLAIM_OK;
}

void drain(uint8_t bus) {
  QueueLock lock;
  BRIDGE_TxQueue_t& q = BRIDGE_TxQueue[bus];
  ISO_Descriptor& a = ISO_Application;
  const bool have_address = holds_address();
  uint8_t budget = 0;
  while (q.count && budget <= BRIDGE_DRAIN_BUDGET) {
    uint8_t* b = q_peek(q);
    _iso_frame& f = msg(b)->ISO_msg;
    if (f.SourceAddress == ISOBUS_ADDRESS_NULL && !f.std_msg && !is_claim_traffic(f)) {
      // Nothing else ever leaves from the null address.
      q_pop(q);
      release(b);
      continue;
    }
    if (!have_address && !is_claim_traffic(f)) {
      // The frame keeps its place; claims further back in the queue may leave.
      budget = uint8_t(budget + 1u);
      for (uint8_t i = 1; i < q.count && budget <= BRIDGE_DRAIN_BUDGET; ++i) {
        const uint8_t pos = uint8_t((q.head + i) % BRIDGE_TX_QUEUE_SIZE);
        uint8_t* c = u32_to_ptr<uint8_t>(q.slot[pos]);
        if (!is_claim_traffic(msg(c)->ISO_msg)) continue;
        if (emit(bus, c) != RETURN_CAN_OK) {
          budget = uint8_t(budget + 3u);
          break;
        }
        release(c);
        for (uint8_t k = i; k + 1u < q.count; ++k)
          q.slot[(q.head + k) % BRIDGE_TX_QUEUE_SIZE] = q.slot[(q.head + k + 1u) % BRIDGE_TX_QUEUE_SIZE];
        --q.count;
        --i;
        budget = uint8_t(budget + 1u);
      }
      break;
    }
    if (a.SA_PreviousValue != 254u && f.SourceAddress == a.SA_PreviousValue &&
        f.PDU_Format != ISOBUS_PF_ADDRESS_CLAIMED)
      f.SourceAddress = a.SA_Value;
    if (emit(bus, b) == RETURN_CAN_OK) {
      q_pop(q);
      release(b);
      budget = uint8_t(budget + 1u);
    } else {
      budget = uint8_t(budget + 3u);
    }
  }
  if (a.SA_PreviousValue != 254u && !BRIDGE_TxQueue[0].count && !BRIDGE_TxQueue[1].count && !BRIDGE_TxQueue[2].count)
    a.SA_PreviousValue = 254;
}

} // namespace

bool BRIDGE_AdditionalBusUsed(void) { return ISO_Application.ECU_Type == 12u && ISO_Application.ECU_Variant == 1u; }

void BRIDGE_InitializeTxQueues(void) {
  memset(BRIDGE_TxQueue, 0, sizeof BRIDGE_TxQueue);
  memset(&g_sat, 0, sizeof g_sat);
  memset(BRIDGE_SAT_Msg, 0, sizeof BRIDGE_SAT_Msg);
  memset(BRIDGE_EmitCANFrame, 0, sizeof BRIDGE_EmitCANFrame);
  BRIDGE_SAT_Count = 0;
  for (int i = 0; i < 3; ++i) {
    BRIDGE_IdleCounter[i] = 0;
    Last_CAN_Status[i] = 0xFFFFFFFFu;
    CAN_MsgLost[i] = 0;
  }
  lastCAN1State = 0;
}

uint8_t BRIDGE_StoreMessageToISOQueue(uint8_t* block) { return store(CL_BUS_ISOBUS, block); }

uint8_t BRIDGE_StoreMessageToProprietaryQueue(uint8_t* block) {
  if (!block) return 0;
  if (get_can_out() == 3u) {
    release(block);
    return 0;
  }
  uint32_t st = 0;
  if (status_can(CAN1, &st) == RETURN_CAN_OK && st != lastCAN1State) lastCAN1State = st;
  return store(CL_BUS_IMPLEMENT, block);
}

uint8_t BRIDGE_StoreMessageToAdditionalCANQueue(uint8_t* block) { return store(CL_BUS_ADDITIONAL, block); }

void BRIDGE_SendMessagesOverISOBus(void) { drain(CL_BUS_ISOBUS); }
void BRIDGE_SendMessagesOverProprietaryBus(void) { drain(CL_BUS_IMPLEMENT); }
void BRIDGE_SendMessagesOverAdditionalCANBus(void) { drain(CL_BUS_ADDITIONAL); }
void BRIDGE_EraseISOBusQueue(void) { erase(CL_BUS_ISOBUS); }
void BRIDGE_EraseProprietaryQueue(void) { erase(CL_BUS_IMPLEMENT); }
void BRIDGE_EraseAdditionalCANQueue(void) { erase(CL_BUS_ADDITIONAL); }

uint8_t BRIDGE_StoreCANMessageToISOQueue(const CANMsg* frame) {
  uint8_t* b = BRIDGE_CreateISOFrame(CL_BUS_ISOBUS, frame);
  if (!b) return 0;
  return BRIDGE_StoreMessageToISOQueue(b);
}

// ------------------------------------------------------------ mailbox 1
void BRIDGE_ProcessOutgoingBlock(uint8_t* block) {
  if (!block) {
    Printf("\r\nBad msg address %lx", static_cast<unsigned long>(ptr_to_u32(block)));
    return;
  }
  _iso_frame& f = msg(block)->ISO_msg;
  const ISO_Descriptor& a = ISO_Application;
  if (f.msg_type != EXTERNAL_MESSAGE) {
    release(block);
    return;
  }
  if (f.PDU_Format == ISOBUS_PF_ECU_TO_VT && ISOLIB_EcuVT && a.VT.Identifier == 0u && f.Bus_ID == CL_BUS_ISOBUS &&
      f.PDU_Specific == a.VT.Address) {
    if (f._data[0] >= 0x60u && f._data[0] <= 0x7Fu) {
      if (BRIDGE_StoreMessageToISOQueue(block)) BRIDGE_SendMessagesOverISOBus();
      return;
    }
    if (g_sat.count < BRIDGE_SAT_QUEUE_SIZE) {
      memcpy(g_sat.cmd[(g_sat.head + g_sat.count) % BRIDGE_SAT_QUEUE_SIZE], f._data, 8);
      ++g_sat.count;
    } else if (BRIDGE_Terminal->evaluate_communication_state() == 0u) {
      queue_terminal_command(f._data);
    } else {
      Fault_SetFault(&Fault__Msg_ExtToDisplayError, 0, uint32_t(f._data[0]) << 16 | uint32_t(f._data[1]) << 24);
    }
    release(block);
    return;
  }
  switch (f.Bus_ID) {
  case CL_BUS_ISOBUS:
    if (f.PDU_Format == ISOBUS_PF_PROCESS_DATA && BUS_MODE != CL_BUS_MODE_JOINED)
      BRIDGE_DuplicateAndSendMessage(CL_BUS_IMPLEMENT, block);
    if (BRIDGE_StoreMessageToISOQueue(block)) BRIDGE_SendMessagesOverISOBus();
    return;
  case CL_BUS_IMPLEMENT:
    if (BUS_MODE == CL_BUS_MODE_JOINED) {
      release(block);
      return;
    }
    if (BRIDGE_StoreMessageToProprietaryQueue(block)) BRIDGE_SendMessagesOverProprietaryBus();
    return;
  case CL_BUS_ADDITIONAL:
    if (!BRIDGE_AdditionalBusUsed()) {
      release(block);
      return;
    }
    if (BRIDGE_StoreMessageToAdditionalCANQueue(block)) BRIDGE_SendMessagesOverAdditionalCANBus();
    return;
  default: {
    uint32_t w0 = 0;
    memcpy(&w0, block, 4);
    Printf("\r\n Message lost on CAN%u: %lx %x %x %x", unsigned(f.Bus_ID), static_cast<unsigned long>(w0), f._data[0],
           f._data[1], f._data[2]);
    release(block);
    return;
  }
  }
}

void BRIDGE_ServeTerminalQueue(void) {
  BRIDGE_SAT_Count = g_sat.count;
  if (!g_sat.count || !ISOLIB_EcuVT || BRIDGE_Terminal->evaluate_communication_state() != 0u) return;
  memcpy(BRIDGE_SAT_Msg, g_sat.cmd[g_sat.head], 8);
  queue_terminal_command(BRIDGE_SAT_Msg);
  g_sat.head = uint16_t((g_sat.head + 1u) % BRIDGE_SAT_QUEUE_SIZE);
  --g_sat.count;
}

uint16_t BRIDGE_CheckBuses(void) {
  static const uint16_t kEvent[3] = {0x0002u, 0x0004u, 0x0020u};
  uint16_t waiting = 0;
  for (uint8_t bus = 0; bus < 3u; ++bus) {
    if (bus == CAN1 && get_can_out() == 3u) continue;
    if (receive_msg_can_available(bus) > 0) {
      waiting |= kEvent[bus];
      continue;
    }
    if (++BRIDGE_IdleCounter[bus] < BRIDGE_IDLE_CYCLES) continue;
    uint32_t st = 0;
    if (status_can(bus, &st) == RETURN_CAN_OK && st != Last_CAN_Status[bus]) {
      Printf("\r\nCAN%u Status 0x%.08lX", unsigned(bus), static_cast<unsigned long>(st));
      Last_CAN_Status[bus] = st;
    }
    erase(bus);
    BRIDGE_IdleCounter[bus] = 0;
  }
  return waiting;
}
