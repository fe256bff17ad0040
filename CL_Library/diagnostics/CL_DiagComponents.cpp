// Components information exchanged with working-set members (PROPRIETARY
// A): the request 0xC7 [0xC7, kind, 0xFF x 6] and the answer 0xC6
// [0xC6, kind, board type, ...]: kind 2 the board variant; kinds 0 and 1 a
// string item (length n + 1, n characters, a zero byte) with the software
// version, kind 1 three more: the runtime library version and the first
// two version words of the board. An answer of at most 8 bytes is one
// frame (filled with 0xFF), a longer one goes through the transport
// manager from managed memory, which the manager frees. A kind-2 answer
// (one frame) is taken by the process task (the member's board type);
// answers that arrive by transport protocol come here and are kept for the
// components page (DIAG_WSComponents).
//
// Concurrency: the process task sends answers and takes received ones; the
// address manager's task sends requests. The kept answers are written by
// the process task only; the partner's board type under resource 18
// (ADRMG_PARTNER_RESOURCE).
#include "CL_DiagComponents.h"
#include "CL_Partners.h"

#include <stdio.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "CL_TpManager.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "stm32f427.h" // CALLER_ADDRESS

DIAG_ComponentsInfo DIAG_WSComponents[DIAG_WS_INSTANCES];

namespace {

constexpr uint16_t kAnswerRoom = 128;
constexpr uint8_t kAckNegative = 1, kAckCannotRespond = 3;
constexpr uint8_t kKindFull = 1, kKindBoard = 2; // kind 0: the software version alone

bool versioned_board() { return ISO_Application.ECU_Type == 0u || ISO_Application.ECU_Type == 12u; }

void version_text(uint32_t w, char* out, size_t room) {
  if (versioned_board())
    snprintf(out, room, "%u.%u.%u.%03u", unsigned(w >> 28), unsigned((w >> 24) & 0xFu), unsigned((w >> 16) & 0xFFu),
             unsigned(w & 0x3FFu));
  else
    snprintf(out, room, "%u.%u.%u.%03u", unsigned(w & 0xFFu), unsigned((w >> 8) & 0xFFu), unsigned((w >> 16) & 0xFFu),
             unsigned(w >> 24));
}

uint32_t put_item(uint8_t* p, uint32_t at, const char* text, size_t max) {
  const uint8_t n = uint8_t(strnlen(text, max));
  p[at++] = uint8_t(n + 1u);
  memcpy(p + at, text, n);
  at += n;
  p[at++] = 0;
  return at;
}

// A string item at `at` copied into `out` (terminated); false when the
// answer ends before it.
bool take_item(const uint8_t* p, uint32_t size, uint32_t& at, char* out, size_t room) {
  if (at >= size) return false;
  const uint8_t len = p[at++];
  if (len == 0u || at + len > size) return false;
  const size_t n = len - 1u < room - 1u ? len - 1u : room - 1u;
  memcpy(out, p + at, n);
  out[n] = 0;
  at += len;
  return true;
}

void ack(uint8_t partner, uint8_t control) {
  BRIDGE_SendAcknowledgeMessage(ISO_Application.SA_Value, ADRMG_GetPartnerAddress(partner),
                                ADRMG_GetPartnerBusIdentifier(partner), control, ISOBUS_PGN_PROPRIETARY_A);
}

__attribute__((noinline)) uint8_t send_frame(uint8_t partner, const uint8_t* d) {
  const uint32_t caller = CALLER_ADDRESS();
  const uint8_t address = ADRMG_GetPartnerAddress(partner);
  uint8_t* b = nullptr;
  if (address >= 0xFEu || k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return 0;
  memset(b, 0, CL_MSG_SIZE);
  _iso_frame& f = reinterpret_cast<CL_Message*>(b)->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = address;
  f.PDU_Format = uint8_t(ISOBUS_PGN_PROPRIETARY_A >> 8);
  f.Priority = 7;
  f.dlc = 8;
  memcpy(f._data, d, 8);
  f.Bus_ID = ADRMG_GetPartnerBusIdentifier(partner);
  f.msg_type = EXTERNAL_MESSAGE;
  if (BRIDGE_SendMesgToTask(b) == K_OK) return 1;
  Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller,
                 uint32_t(f.PDU_Format) << 8 | address | uint32_t(d[0]) << 16 | uint32_t(d[1]) << 24);
  k_mem_fb_release_s(&MSG_POOL, b);
  return 0;
}

} // namespace

uint8_t DIAG_RequestWSComponentsInfo(uint8_t partner, uint8_t kind) {
  if (partner >= ADRMG_GetNumberOfPartnerTracked()) return 0;
  const uint8_t d[8] = {WS_CMD_COMPONENT_INFO_REQUEST, kind, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return send_frame(partner, d);
}

void DIAG_SendWSComponentsInfo(uint8_t partner, uint8_t kind) {
  if (partner >= ADRMG_GetNumberOfPartnerTracked() || kind > kKindBoard) return;
  uint8_t a[kAnswerRoom];
  uint32_t at = 0;
  a[at++] = WS_CMD_COMPONENT_INFO;
  a[at++] = kind;
  a[at++] = ISO_Application.ECU_Type;
  if (kind == kKindBoard) {
    a[at++] = ISO_Application.ECU_Variant;
  } else {
    at = put_item(a, at, ECU_SOFT_VERSION, 25);
    if (kind == kKindFull) {
      char v[24];
      at = put_item(a, at, CL_LIB_VERSION, sizeof v);
      version_text(ISO_Application.LibVersion[0], v, sizeof v);
      at = put_item(a, at, v, sizeof v);
      if (versioned_board())
        version_text(ISO_Application.LibVersion[1], v, sizeof v);
      else
        v[0] = 0;
      at = put_item(a, at, v, sizeof v);
    }
  }
  if (at <= 8u) {
    uint8_t d[8];
    memset(d, 0xFF, sizeof d);
    memcpy(d, a, at);
    (void)send_frame(partner, d);
    return;
  }
  const uint16_t h = MEM_AllocMemory(at);
  uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!p) {
    if (h) (void)MEM_ReleaseMemory(h);
    ack(partner, kAckNegative);
    return;
  }
  memcpy(p, a, at);
  if (TPMG_SendFile(ISOBUS_PGN_PROPRIETARY_A, ADRMG_GetPartnerAddress(partner), ADRMG_GetPartnerBusIdentifier(partner),
                    at, nullptr, h, 0) == 0u) { // the block's handle only: the manager frees it
    (void)MEM_ReleaseMemory(h);
    ack(partner, kAckCannotRespond);
  }
}

void DIAG_ReceiveWSComponentsInfo(uint8_t partner, uint16_t handle) {
  const uint8_t* p = MEM_GetMemoryBasePointer(handle);
  const uint32_t size = MEM_GetMemorySize(handle);
  if (!p || size < 3u || p[0] != WS_CMD_COMPONENT_INFO || partner >= ADRMG_GetNumberOfPartnerTracked()) return;
  {
    ResourceGuard lock(ADRMG_PARTNER_RESOURCE);
    ADRMG_Partner[partner].device_type = p[2];
  }
  const uint8_t instance = ADRMG_GetPartnerInstance(partner);
  if (instance >= DIAG_WS_INSTANCES || p[1] > kKindFull) return;
  DIAG_ComponentsInfo& c = DIAG_WSComponents[instance];
  uint32_t at = 3;
  c.device_type = p[2];
  if (!take_item(p, size, at, c.software, sizeof c.software) || p[1] != kKindFull) return;
  c.library[0] = c.version1[0] = c.version2[0] = 0;
  if (take_item(p, size, at, c.library, sizeof c.library) && take_item(p, size, at, c.version1, sizeof c.version1))
    (void)take_item(p, size, at, c.version2, sizeof c.version2);
  c.full = 1;
}
