// The runtime's side of the ISOBUS stack: the link-time callbacks the stack
// calls (transmit into the ISOBUS transmit queue, the recursive stack lock,
// acknowledgement and unprocessed-frame observers, the hand-over of
// unprocessed PDU1 frames to the process task) and the stack handles.
// Kernel objects: resource 8 (stack lock, nesting counter ISOLIB_Mutex),
// MSG_POOL blocks, mailbox 3 (process task). Messages: every single frame
// the stack sends; unprocessed PDU1 frames as external blocks (type 3).
#include <string.h>

#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Fault.h"
#include "CL_IsoBinding.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "ptr32.h"
#include "stm32f427.h" // CALLER_ADDRESS
#include "tp.h"
#include "isobus_names.h"

uint16_t ISOLIB_Mutex;
nlx_ECU_Properties ECU_Properties;

void ISOLIB_InitializeBinding(void) {
  ISOLIB_Mutex = 0;
  memset(&ECU_Properties, 0, sizeof ECU_Properties);
}

cbool isobus_canTransmit(ISOBUS* bus, void* user_data, uint32_t id, uint32_t len, const uint8_t* data) {
  (void)bus;
  (void)user_data;
  if (len > 8) return 0;
  CANMsg m{};
  m.id = id;
  m.len = uint8_t(len);
  m.rtr = 0;
  m.b29 = 1;
  if (len) memcpy(m.data, data, len);
  if (BRIDGE_StoreCANMessageToISOQueue(&m) != 1u) return 0;
  BRIDGE_SendMessagesOverISOBus();
  return 1;
}

void isobus_mutex_lock(ISOBUS* bus, void* user_data) {
  (void)bus;
  (void)user_data;
  // Unbounded wait; a task that holds it already is answered at once (7).
  const uint8_t r = get_wait_resource(ISOLIB_RESOURCE, 0, K_WAIT);
  if (r == K_OK || r == 7u) ++ISOLIB_Mutex;
}

void isobus_mutex_unlock(ISOBUS* bus, void* user_data) {
  (void)bus;
  (void)user_data;
  if (ISOLIB_Mutex > 1u) {
    --ISOLIB_Mutex;
  } else if (ISOLIB_Mutex == 1u) {
    ISOLIB_Mutex = 0;
    K_Resource_Release(ISOLIB_RESOURCE);
  }
}

void ECU_observer_ack(ECU* ecu, const Acknowledgment* ack) {
  (void)ecu;
  if (!ack || ack->control_byte == 0u || ack->pgn != ISOBUS_PGN_ECU_TO_VT || VT_NACK_Counter >= 3u) return;
  if (++VT_NACK_Counter == 3u) BRIDGE_Terminal->force_vt_timeout();
}

void ECU_observer_unprocessed_global_message(const ISOBUS_PDU* pdu) {
  if (!pdu) return;
  if (pdu->pgn == ISOBUS_PGN_ECU_IDENTIFICATION)
    BRIDGE_Terminal->store_identification(pdu->sa, uint16_t(pdu->len), pdu->data);
  else if (pdu->pgn == ISOBUS_PGN_SOFTWARE_IDENTIFICATION)
    BRIDGE_Terminal->store_software_identification(pdu->sa, uint16_t(pdu->len), pdu->data);
}

cbool ecu_decode_UnprocessedPGN(ECU* ecu, uint32_t pgn, uint8_t sa, uint32_t len, const uint8_t* data) {
  (void)ecu;
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return 0;
  memset(b->data, 0, CL_MSG_SIZE); // nothing of the block's previous user; from the ISOBUS (bus 0)
  _iso_frame& f = b->ISO_msg;
  f.SourceAddress = sa;
  f.PDU_Specific = uint8_t(pgn);
  f.PDU_Format = uint8_t(pgn >> 8);
  f.EDP_DP = 0;
  f.Priority = 0;
  f.dlc = uint8_t(len);
  f.Entry_type = CL_EXTENDED_CAN_MESSAGE;
  f.std_msg = 0;
  for (uint32_t i = 0; i < 8u; ++i) f._data[i] = (data && i < len) ? data[i] : 0u;
  f.msg_type = EXTERNAL_MESSAGE;
  if (PROC_SendMesgToTask(b->data) != 0u) {
    k_mem_fb_release_s(&MSG_POOL, b);
    Fault_SetFault(&Fault__Msg_AppToProcessError, CALLER_ADDRESS(), 8);
    return 0;
  }
  return 1;
}

// The stack's transport engine and the runtime's transport-protocol
// manager both see a request to send from a partner; exactly one answers.
// The stack keeps the identification messages and every sender whose
// transport frames the bridge does not hand to the manager (the terminal
// in use on a master, nodes that are no partner); the manager takes the
// others.
cbool ecu_tp_rx_accept(ECU* ecu, uint8_t sa, uint32_t pgn) {
  (void)ecu;
  if (pgn == ISOBUS_PGN_ECU_IDENTIFICATION || pgn == ISOBUS_PGN_SOFTWARE_IDENTIFICATION) return 1;
  return BRIDGE_IsTransportForManager(CL_BUS_ISOBUS, sa, ISO_Application.SA_Value, 0, nullptr) ? 0 : 1;
}

// Hooks the runtime leaves empty: proprietary traffic reaches the runtime
// through its own dispatcher; requests the stack does not answer; the
// preferred-address notice; transfer results (the terminal client has its
// own).
void ecu_decode_Proprietary_DA(ECU*, uint32_t, uint8_t, uint32_t, const uint8_t*) {}
void ecu_decode_Proprietary_DA_2(ECU*, uint32_t, uint8_t, uint32_t, const uint8_t*) {}
void ecu_decode_Proprietary_GE(ECU*, uint32_t, uint8_t, uint32_t, const uint8_t*) {}
void ecu_decode_RequestPGN(ECU*, uint32_t, uint8_t, uint8_t) {}
void ECU_observer_source_address_changed_preferred(ECU*, uint8_t) {}
void ECU_observer_tp_transferred(ECU*, TP*) {}
void ECU_observer_tp_rx_creation_failed(ECU*, nlx_ECU_Bus*, uint32_t, uint32_t) {}

uint8_t ISOLIB_ChoosePreferredAddress(uint8_t stored, uint8_t source_address, uint8_t self_configurable) {
  const uint8_t last = uint8_t(source_address + 5u); // 8-bit sum: a window that wraps is empty
  if (self_configurable == 1u && stored >= source_address && stored <= last) return stored;
  return source_address;
}
