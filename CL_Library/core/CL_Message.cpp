// Task mail of the runtime: the send operations of the runtime services
// (post a message block to the service's kernel mailbox when the service's
// ready bit in CL_Services is set), the process task's three senders
// (a frame to the bridge, a simple internal notice to the process task, an
// application block to the hardware task) and the message pool MSG_POOL.
// Kernel objects: mailboxes 1, 3, 4, 5, 7 and 10 (BRIDGE, PROCESS,
// Hardware, DIAG, PROM, MEASURE); blocks of MSG_POOL. Faults raised on a
// failed post: Msg_ExtToBridgeError, Msg_IntToProcessError,
// Msg_AppToHardwareError.
#include "CL_Message.h"

#include <string.h>

#include "CL_Debug.h"
#include "CL_Service.h"
#include "CL_CoreHooks.h"
#include "Fault_Report.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "ptr32.h"
#include "stm32f427.h" // CALLER_ADDRESS

// The message pool lies at the start of RW_CL_DATAZ in SDRAM.
poolSt& MSG_POOL = *reinterpret_cast<poolSt*>(static_cast<uintptr_t>(MSG_POOL_ADDR));

uint8_t CL_PostToService(uint8_t mailbox, uint32_t ready_bit, uint8_t* block, const char* not_ready_text,
                         uint32_t caller) {
  if (!block) return K_ERROR; // nothing to post; a null message would read as "no mail" at the receiver
  if (!SERVICE_IsReady(ready_bit)) {
    if (not_ready_text) Printf(not_ready_text, static_cast<unsigned long>(caller));
    return CL_SEND_NOT_READY;
  }
  return K_I_Mesg_Send_Common(mailbox, 0, block, 0);
}

__attribute__((noinline)) uint8_t BRIDGE_SendMesgToTask(uint8_t* block) {
  return CL_PostToService(BRIDGE_MAILBOX, SERVICE_BRIDGE_READY, block, "\r\nBridge not ready, msg lost (%lx)",
                          CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t PROC_SendMesgToTask(uint8_t* block) {
  return CL_PostToService(PROC_MAILBOX, SERVICE_PROCESS_READY, block, "\r\nProcess not ready, msg lost (%lx)",
                          CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t HW_SendMesgToTask(uint8_t* block) {
  return CL_PostToService(HW_MAILBOX, SERVICE_HW_READY, block, "\r\nHW task not ready, msg lost (%lx)",
                          CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t DIAG_SendMesgToTask(uint8_t* block) {
  return CL_PostToService(DIAG_MAILBOX, SERVICE_DIAG_READY, block, "\r\nDiag not ready, msg lost (%lx)",
                          CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t PROM_SendMesgToTask(uint8_t* block) {
  return CL_PostToService(PROM_MAILBOX, SERVICE_PROM_READY, block, "\r\nProm not ready, msg lost (%lx)",
                          CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t MEAS_SendMesgToTask(uint8_t* block) {
  return CL_PostToService(MEAS_MAILBOX, SERVICE_MEASURE_READY, block, "\r\nMeas not ready, msg lost (%lx)",
                          CALLER_ADDRESS());
}

uint32_t CL_ExtFrameFaultWord(const uint8_t* block) {
  const _iso_frame& f = reinterpret_cast<const CL_Message*>(block)->ISO_msg;
  return uint32_t(f.PDU_Specific) | uint32_t(f.PDU_Format) << 8 | uint32_t(f._data[0]) << 16 |
         uint32_t(f._data[1]) << 24;
}

__attribute__((noinline)) uint8_t PROC_SendToBridge(uint8_t* frame) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!frame) return 0;
  const CL_Message* src = reinterpret_cast<const CL_Message*>(frame);
  if (src->ISO_msg.msg_type != EXTERNAL_MESSAGE) return 0;
  uint8_t* block = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &block) != 0 || !block) return 0;
  memcpy(block, frame, CL_MSG_SIZE);
  if (BRIDGE_SendMesgToTask(block) != K_OK) {
    CORE_SetFault(&Fault__Msg_ExtToBridgeError, caller, CL_ExtFrameFaultWord(frame));
    k_mem_fb_release_s(&MSG_POOL, block);
    return 0;
  }
  return 1;
}

__attribute__((noinline)) void PROC_SendSimpleInternalMessage(uint8_t opcode, uint8_t partner, uint8_t address,
                                                              uint8_t bus) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* block = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &block) != 0 || !block) return;
  CL_Message* m = reinterpret_cast<CL_Message*>(block);
  memset(m, 0, CL_MSG_SIZE); // nothing of the block's previous user
  m->int_msg.int_opcode = opcode;
  m->int_msg.msg_type = INTERNAL_MESSAGE;
  switch (opcode) {
  case TERMINAL_CONNECTED:
  case PARTNER_CONNECTION:
  case PARTNER_LOST:
  case TERMINAL_DISCONNECTED:
    break;
  case STOP_COMMUNICATION: // the address: 254 lost, ours contested (kept)
    partner = NO_PARTNER;
    bus = 0u;
    break;
  default:
    partner = NO_PARTNER;
    address = 254u;
    bus = 0u;
    break;
  }
  m->int_msg.msg.Connection.partner_ID = partner;
  m->int_msg.msg.Connection.address = address;
  m->int_msg.msg.Connection.bus_ID = bus;
  if (PROC_SendMesgToTask(block) != K_OK) {
    k_mem_fb_release_s(&MSG_POOL, block);
    CORE_SetFault(&Fault__Msg_IntToProcessError, caller,
                  uint32_t(opcode) | uint32_t(partner) << 8 | uint32_t(address) << 16 | uint32_t(bus) << 24);
  }
}

__attribute__((noinline)) uint8_t PROC_RedirectMessageToHardware(uint8_t* block) {
  const uint32_t caller = CALLER_ADDRESS();
  const uint8_t opcode = block ? reinterpret_cast<const CL_Message*>(block)->app_msg.app_opcode : 0u;
  const uint8_t result = HW_SendMesgToTask(block);
  if (result != K_OK) {
    CORE_SetFault(&Fault__Msg_AppToHardwareError, caller, opcode);
    if (block) k_mem_fb_release_s(&MSG_POOL, block);
  }
  return result;
}
