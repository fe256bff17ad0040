// DM1/DM2 reception: the active (DM1) and previously active (DM2)
// diagnostic trouble codes that detected partners broadcast, kept per
// partner (at most eight, sixteen codes a list), and the answers to
// requests for this ECU's own diagnostic messages: an empty DM1 on the
// requester's bus; DM2 and DM3 a negative acknowledgement.
//
// A trouble code is 4 bytes (SAE J1939-73): SPN bits 0-7, SPN bits 8-15,
// SPN bits 16-18 in bits 5-7 with the FMI in bits 0-4, and the conversion
// method in bit 7 with the occurrence count in bits 0-6.
//
// Concurrency: the records are written by the bridge task (single frames,
// through the tractor-data decoder) and by the process task (messages of
// the transport protocols) under kernel resource 18 (ADRMG_PARTNER_RESOURCE).
#include "CL_Dtc.h"

#include <string.h>

#include "CL_Fault.h"
#include "CL_FaultsHooks.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "stm32f427.h" // CALLER_ADDRESS

DTC_Info DTC_partner[DTC_MAX_PARTNERS];
uint8_t DTC_partner_number;

namespace {

constexpr uint8_t kHeader = 2;   // lamp status and lamp flash
constexpr uint8_t kCodeSize = 4; // one trouble code
constexpr uint8_t kMinSize = 6;
constexpr uint8_t kNegative = 1; // acknowledgement control byte

DTC_Data decode(const uint8_t* c) {
  DTC_Data d;
  if (c[3] & 0x80u) // the older conversion method
    d.SPN = uint32_t(c[0]) << 3 | uint32_t(c[1]) << 11 | uint32_t(c[2]) >> 5;
  else
    d.SPN = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2] & 0xE0u) << 11;
  d.FMI = uint8_t(c[2] & 0x1Fu);
  d.OC = uint8_t(c[3] & 0x7Fu);
  return d;
}

bool same(const DTC_Data& a, const DTC_Data& b) { return a.SPN == b.SPN && a.FMI == b.FMI && a.OC == b.OC; }

void keep(DTC_Data* list, uint16_t* events, uint8_t slot, const DTC_Data& d) {
  if (same(list[slot], d)) return;
  list[slot] = d;
  *events = uint16_t(*events | (1u << slot));
}

} // namespace

void DTC_Initialize(void) {
  memset(DTC_partner, 0, sizeof DTC_partner);
  DTC_partner_number = 0;
}

int8_t DTC_SearchPartnerInfo(uint8_t partner) {
  for (uint8_t i = 0; i < DTC_partner_number && i < DTC_MAX_PARTNERS; ++i)
    if (DTC_partner[i].partner_id == partner) return int8_t(i);
  return -1;
}

int8_t DTC_RegisterPartner(uint8_t partner) {
  if (DTC_partner_number >= DTC_MAX_PARTNERS) return -1;
  DTC_Info& r = DTC_partner[DTC_partner_number];
  memset(&r, 0, sizeof r);
  r.partner_id = partner;
  return int8_t(DTC_partner_number++);
}

uint8_t DTC_SearchSPNState(int8_t index, uint32_t spn) {
  if (index < 0 || uint8_t(index) >= DTC_partner_number) return 0;
  const DTC_Info& r = DTC_partner[index];
  for (uint8_t i = 0; i < r.SPN_number && i < DTC_MAX_CODES; ++i)
    if ((r.SPN[i] & 0x00FFFFFFu) == (spn & 0x00FFFFFFu)) return uint8_t(r.SPN[i] >> 24);
  return 0;
}

uint8_t DTC_RegisterSPNState(int8_t index, uint32_t spn, uint8_t state) {
  if (index < 0 || uint8_t(index) >= DTC_partner_number) return 0;
  DTC_Info& r = DTC_partner[index];
  if (r.SPN_number >= DTC_MAX_CODES) return 0;
  r.SPN[r.SPN_number++] = (spn & 0x00FFFFFFu) | uint32_t(state) << 24;
  return 1;
}

uint8_t DTC_KeepData(uint8_t, uint32_t, uint32_t) { return DTC_SPN_KEEP; }

void DTC_ProcessEvent(uint8_t, uint8_t, uint16_t) {}

void DTC_ProcessMessage(uint8_t partner, uint32_t pgn, uint32_t size, const uint8_t* data) {
  if (!data || size == 0u || partner >= FAULTS_Partners().partners_tracked() ||
      FAULTS_Partners().is_partner_detected(partner) != 1u)
    return;
  const bool dm1 = pgn == DTC_PGN_DM1;
  uint8_t list = 0;
  uint16_t events = 0;
  {
    ResourceGuard lock(ADRMG_PARTNER_RESOURCE);
    int8_t index = DTC_SearchPartnerInfo(partner);
    if (index < 0) index = DTC_RegisterPartner(partner);
    if (index < 0 || (!dm1 && pgn != DTC_PGN_DM2) || size < kMinSize) return;
    DTC_Info& r = DTC_partner[index];
    r.lamp.status = data[0];
    r.flash.status = data[1];
    DTC_Data* codes = dm1 ? r.DM1_data : r.DM2_data;
    uint8_t& count = dm1 ? r.DM1_number : r.DM2_number;
    uint16_t& ev = dm1 ? r.DM1_events : r.DM2_events;
    uint8_t n = 0;
    for (uint32_t at = kHeader; n < DTC_MAX_CODES && at + kCodeSize <= size; at += kCodeSize) {
      const DTC_Data d = decode(data + at);
      if (d.SPN == 0u && d.FMI == 0u && d.OC == 0u) {
        // The entry that stands for "no trouble code".
        keep(codes, &ev, n, d);
        count = n;
        continue;
      }
      uint8_t state = DTC_SearchSPNState(index, d.SPN);
      if (state == 0u) {
        state = DTC_KeepData(partner, pgn, d.SPN);
        (void)DTC_RegisterSPNState(index, d.SPN, state);
      }
      if (state != DTC_SPN_KEEP) continue;
      keep(codes, &ev, n, d);
      count = ++n;
    }
    uint16_t& old = dm1 ? r.DM1_old_events : r.DM2_old_events;
    if (ev != 0u && ev != old) {
      old = ev;
      list = dm1 ? 1u : 2u;
      events = ev;
    }
  }
  if (list) DTC_ProcessEvent(partner, list, events);
}

// ---------------------------------------------------------------- our own messages
__attribute__((noinline)) void DTC_SendEmptyActiveDTCMessage(uint8_t bus) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  memset(b, 0, CL_MSG_SIZE);
  _iso_frame& f = reinterpret_cast<CL_Message*>(b)->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Format = uint8_t(DTC_PGN_DM1 >> 8);
  f.PDU_Specific = uint8_t(DTC_PGN_DM1);
  f.Priority = 6;
  // Lamps off, flash bits "not available", the code SPN 0 / FMI 0 / OC 0
  // that stands for none, the frame filled to 8 bytes with 0xFF.
  const uint8_t d[8] = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};
  memcpy(f._data, d, sizeof d);
  f.dlc = 8;
  f.Bus_ID = bus;
  f.msg_type = EXTERNAL_MESSAGE;
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, CL_ExtFrameFaultWord(b));
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}

void DTC_ReceiveRequest(uint8_t source, uint8_t bus, uint32_t pgn) {
  if (pgn == DTC_PGN_DM1)
    DTC_SendEmptyActiveDTCMessage(bus);
  else if (pgn == DTC_PGN_DM2 || pgn == DTC_PGN_DM3)
    FAULTS_Bridge().send_acknowledge(ISO_Application.SA_Value, source, bus, kNegative, pgn);
}
