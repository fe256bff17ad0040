// The address manager task "ADR MG" and the partner list (see
// CL_AddressManager.h): the working-mode flags, the 48 partner entries
// declared by the application, their recognition by NAME and mask in every
// Address Claimed and Cannot Claim, their presence by traffic and their
// alive time-outs, the reports to the process task, and the task that
// serves its mailbox, its 125 ms and 25 ms timers and the address-claim
// request cycle. The address management itself is CL_AddressManagement.cpp.
// Kernel objects: task "ADR MG" (mailbox 2, events 0x0001-0x0008), timers
// 15 and 16, resource 18 around every walk that changes the partner list
// (the tracking of a claim, the presence check in the bridge task, the
// time-out pass); queries in other tasks read single fields without it;
// BRIDGE_SHARED_RESOURCE around the terminal NAME in ISO_Application; the
// task lock around the count of blocks held in its mailbox. Faults:
// Adrmg_TooManyPartners, Adrmg_BadPartnerId, Msg_IntToAdrmgError.
#include "CL_AddressManager.h"
#include "CL_Partners.h"

#include <string.h>

#include "CL_AddressManagerHooks.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "CL_TpManager.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus.h"
#include "isobus_names.h"
#include "stm32f427.h" // CALLER_ADDRESS

// ------------------------------------------------------------ state
uint8_t ADRMG_RA_Answer;
uint8_t ADRMG_SendRAC;
uint8_t ADRMG_InstanceCounter;
uint8_t ADRMG_VTExtendTimeout;
uint8_t ADRMG_VTTimeoutIsForced;
uint8_t ADRMG_VTFirstDetection;

namespace {

constexpr uint8_t kRequestCycleHoldOff = 50; // 125 ms ticks (6.25 s)
constexpr uint8_t kResourceOwned = 7;        // get_wait_resource: the caller holds it already

_Partner& entry(uint8_t i) { return ADRMG_Partner[i]; }

// Where an entry was when it was lost by its alive time-out
// (ADRMG_PartnerLostAt): kLostAt | bus << 8 | address.
constexpr uint16_t kLostAt = 0x8000u;
uint16_t lost_at(uint8_t address, uint8_t bus) { return uint16_t(kLostAt | uint16_t(bus) << 8 | address); }

bool own_address_claimed() { return ISO_Application.SA_Value < 0xFEu; }
bool plain_member() { return WORKING_SET == 1u && MASTER_ECU == 0u; }
uint16_t alive_ms(const _Partner& p) { return uint16_t(p.default_timeout * 100u); }

// A partner-list pass under resource 18 (waiting without limit); a pass
// that does not get the resource is skipped.
class PartnerLock {
public:
  PartnerLock() : r_(get_wait_resource(ADRMG_PARTNER_RESOURCE, 0, K_WAIT)) {}
  ~PartnerLock() {
    if (r_ == K_OK) K_Resource_Release(ADRMG_PARTNER_RESOURCE);
  }
  bool held() const { return r_ == K_OK || r_ == kResourceOwned; }

private:
  uint8_t r_;
};

void post(uint8_t opcode, uint8_t index, uint8_t address, uint8_t bus) {
  PROC_SendSimpleInternalMessage(opcode, index, address, bus);
}

// Whether a frame (PDU format, PDU specific, first data byte) proves the
// presence of a partner with this alive-check method. A partner without a
// check never times out; any frame of it ends its recently-connected
// phase.
bool fits(const _Partner& p, uint8_t format, uint8_t specific, uint8_t data0) {
  switch (p.connexion_checked & 0x7Fu) {
  case CL_NO_CONNEXION_CHECK:
    return true;
  case CL_WS_MAINTENANCE_PRESENCE:
    if (p.PartnerType == PARTNER_VT)
      return format == ISOBUS_PF_VT_TO_ECU && specific == ISOBUS_ADDRESS_GLOBAL && data0 == vt_command_vt_status;
    return format == ISOBUS_PF_ECU_TO_VT && data0 == vt_command_working_set_maintenance;
  case CL_PARTNER_PGN_PRESENCE:
    return p.connexion_pgn == (uint16_t(format) << 8 | specific);
  case CL_PARTNER_PDU_PRESENCE:
    return p.connexion_pgn == format;
  case CL_PARTNER_MESSAGE_PRESENCE:
    return true;
  default:
    return false;
  }
}

// A terminal that is gone: the display side of the loss.
void terminal_gone(bool pool_event) {
  ADRMG_VTFirstDetection = 0;
  if (pool_event) ADRMG_Terminal->manage_object_pool(VT_OP_MNG_EVENT_VT_LOST, nullptr);
  ISO_Application.VT.IsConnected = 0;
  ISO_Application.VT.Address = 0xFE;
  ADRMG_Terminal->set_display_state(0);
}

// ------------------------------------------------------------ the task's events
void timer_125ms(void) {
  ADRMG_Tracker->timer_stats(ADRMG_TIMER1);
  ADRMG_ManagePartnerTimeout();
  ADRMG_Aux->manage_timeout();
  ISO_Descriptor& a = ISO_Application;
  switch (a.WS_State) {
  case WS_MNG_MASTER_MSG:
  case WS_MNG_MEMBER_MSG:
  case WS_MNG_WAIT_MASTER_MSG:
  case WS_MNG_WAIT_MEMBER_MSG:
  case WS_MNG_REPEAT_MASTER_MSG:
  case WS_MNG_REPEAT_MEMBER_MSG:
    ADRMG_Terminal->manage_working_set(WS_MNG_EVENT_TIMER, nullptr);
    break;
  case WS_MNG_WAIT_WS_MAINTAIN_MSG:
    if (const _Partner* m = ADRMG_GetWorkingSetMaster(); m && m->RecentlyConnected == 0u)
      a.WS_State = WS_MNG_WAIT_FOR_MASTER;
    break;
  default:
    break;
  }
  switch (a.VT.OP_State) {
  case VT_OP_MNG_OP_VERSIONS_REQUEST:
  case VT_OP_MNG_REQUEST_OP_LOADING:
  case VT_OP_MNG_GET_TECHNICAL_DATA:
  case VT_OP_MNG_GET_MEMORY:
  case VT_OP_MNG_COMPLETE_UPLOADING:
  case VT_OP_MNG_STORING_POOL: // Store Version waits no longer than the terminal client would
    if (!ISOLIB_EcuVT && !plain_member()) ADRMG_Terminal->manage_object_pool(VT_OP_MNG_EVENT_TIMER, nullptr);
    break;
  default:
    break;
  }
  if (ADRMG_RA_Answer == 1u) {
    ADRMG_RA_Answer = 0;
    if (!ISOLIB_ISOBus) ADRMG_SendAddressClaimMessageOnBus(CL_BUS_ISOBUS, a.SA_Value, &a.ECU_Name);
    if (BUS_MODE != CL_BUS_MODE_JOINED) ADRMG_SendAddressClaimMessageOnBus(CL_BUS_IMPLEMENT, a.SA_Value, &a.ECU_Name);
  }
  if (ADRMG_SendRAC) --ADRMG_SendRAC;
}

void timer_25ms(void) {
  ADRMG_Tracker->timer_stats(ADRMG_TIMER2);
  if (AddressMgTimer.time != 0xFFFFu && AddressMgTimer.time) --AddressMgTimer.time;
  if (AddressMgTimer.time == 0u) {
    AddressMgTimer.time = AddressMgTimer.owner_id = 0xFFFF;
    ADRMG_ManageAddress(ADDR_MNG_EVENT_TIMER, 0, nullptr);
  }
  ADRMG_RunAddressManagerTimer();
}

void request_cycle(void) {
  if (ADRMG_SendRAC) return;
  ISO_Descriptor& a = ISO_Application;
  if (a.SA_Value < 0xFEu) {
    ADRMG_SendRequestForAddressClaimMessage(a.SA_Value, 0xFF);
    ADRMG_SendAddressClaimMessageOnBus(CL_BUS_ISOBUS, a.SA_Value, &a.ECU_Name);
    if (BUS_MODE != CL_BUS_MODE_JOINED) ADRMG_SendAddressClaimMessageOnBus(CL_BUS_IMPLEMENT, a.SA_Value, &a.ECU_Name);
  }
  ADRMG_SendRAC = kRequestCycleHoldOff;
}

// A message received by transport protocol (its data in managed memory).
void transport_received(const _TP_achieved& t) {
  const uint8_t* data = t.handle ? MEM_GetMemoryBasePointer(t.handle) : nullptr;
  if (data && t.pgn == ADRMG_COMMANDED_ADDRESS_PGN && t.file_size == 9u) {
    // Only a command naming this ECU's whole NAME and a usable address.
    _NAME target;
    memcpy(&target, data, 8);
    if (target._Identifier == ISO_Application.ECU_Name._Identifier && data[8] <= 253u)
      ADRMG_ManageAddress(ADDR_MNG_EVENT_EXTERNAL_MESSAGE, COMMANDED_ADDRESS_MESSAGE, &data[8]);
  } else if (data && t.pgn == ISOBUS_PGN_VT_TO_ECU) {
    ADRMG_Terminal->receive_version_list(data, t.file_size);
  }
  if (t.handle) MEM_ReleaseMemory(t.handle);
}

void dispatch_frame(const CL_Message& m) {
  const _iso_frame& f = m.ISO_msg;
  switch (f.Entry_info) {
  case ADDRESS_CLAIMED_MESSAGE: {
    _NAME n;
    memcpy(&n, f._data, 8);
    ADRMG_TrackName(&n, f.SourceAddress, f.Bus_ID);
    ADRMG_ManageAddress(ADDR_MNG_EVENT_EXTERNAL_MESSAGE, ADDRESS_CLAIMED_MESSAGE, m.data);
    return;
  }
  case REQUEST_FOR_ADDRESS_CLAIMED_MESSAGE:
    if (f.PDU_Specific == 0xFFu) ADRMG_ResetSourceAddressTable();
    ADRMG_ManageAddress(ADDR_MNG_EVENT_EXTERNAL_MESSAGE, REQUEST_FOR_ADDRESS_CLAIMED_MESSAGE, m.data);
    return;
  case CANNOT_CLAIM_SA_MESSAGE: {
    _NAME n;
    memcpy(&n, f._data, 8);
    ADRMG_TrackName(&n, f.SourceAddress, f.Bus_ID);
    return;
  }
  case AUXILIARY2_ALIVE_MESSAGE:
    ADRMG_Aux->verify_presence(f.SourceAddress, f.Bus_ID, uint16_t(f._data[1] | f._data[2] << 8), f._data[3]);
    return;
  case WORKING_SET_DEFINITION_REQUESTED:
    if (WORKING_SET != 1u) return;
    Printf("\r\n WS definition requested");
    ADRMG_Terminal->manage_working_set(WORKING_SET_DEFINITION_REQUESTED, m.data);
    return;
  case WORKING_SET_MASTER_MESSAGE:
    if (WORKING_SET != 1u) return;
    Printf("\r\n master definition");
    ADRMG_Terminal->manage_working_set(WS_MNG_EVENT_MASTER_MSG_RECEIVED, m.data);
    return;
  case WORKING_SET_MEMBER_MESSAGE:
    if (WORKING_SET != 1u) return;
    Printf("\r\n member definition");
    ADRMG_Terminal->manage_working_set(WS_MNG_EVENT_MEMBER_MSG_RECEIVED, m.data);
    return;
  default:
    // Terminal answers 0x21-0x2A feed the runtime's own pool sequence.
    if (f.Entry_info >= 0x21u && f.Entry_info <= 0x2Au && !ISOLIB_EcuVT && !plain_member())
      ADRMG_Terminal->manage_object_pool(f.Entry_info,
                                         f.Entry_info == GET_VERSIONS_RESPONSE_MESSAGE ? nullptr : m.data);
    return;
  }
}

void dispatch_internal(const CL_Message& m) {
  ISO_Descriptor& a = ISO_Application;
  switch (m.int_msg.int_opcode) {
  case CONNECTION_REQUEST:
    if (ADRMG_InstanceCounter == 0u) {
      ADRMG_InstanceCounter = 1;
      ADRMG_ManageAddress(ADDR_MNG_EVENT_INTERNAL_MESSAGE, ADDR_MNG_INTERNAL_REQUEST_CONNECTION, nullptr);
    }
    return;
  case PARTNER_CONNECTION:
    ADRMG_Terminal->manage_working_set(WS_MNG_EVENT_WS_PARTNER_CONNECTION, nullptr);
    return;
  case PARTNER_LOST:
    ADRMG_Terminal->manage_working_set(WS_MNG_EVENT_WS_PARTNER_LOST, nullptr);
    return;
  case WS_MASTER_OBJECT_POOL_OK:
    ADRMG_Terminal->manage_object_pool(VT_OP_MNG_EVENT_MASTER_OBJECT_POOL_OK, nullptr);
    return;
  case OP_LOADING_REQUEST:
    if (!own_address_claimed() || ISOLIB_ISOBus) return;
    ADRMG_Terminal->manage_object_pool(VT_OP_MNG_EVENT_LOAD_REQUEST, m.data);
    if (a.VT.Address == 0xFEu) {
      if (plain_member() && ADRMG_VTIdentifier < ADRMG_PartnerTracked) {
        _Partner& vt = entry(ADRMG_VTIdentifier);
        ADRMG_SendRequestForAddressClaimMessageOnBus(vt.BusID, a.SA_Value, 0xFF);
        ADRMG_RA_Answer = 1;
        vt.PartnerState = PARTNER_CONNECTED;
        vt.RecentlyConnected = 1;
      }
    } else if (a.WS_State >= WS_MNG_DEFINED) {
      ADRMG_Terminal->manage_object_pool(VT_OP_MNG_EVENT_WS_OK, nullptr);
    }
    return;
  case TP_ABORTED_EMITING:
    ADRMG_Terminal->manage_object_pool(VT_OP_MNG_EVENT_TRANSFER_ABORT, nullptr);
    return;
  case TP_ACHIEVED_EMITING:
    ADRMG_Terminal->manage_object_pool(VT_OP_MNG_EVENT_TRANSFER_OK, nullptr);
    return;
  case TP_ACHIEVED_RECEIVING:
    transport_received(m.int_msg.msg.TP_achieved);
    return;
  case TP_ABORTED_RECEIVING:
    if (m.int_msg.msg.TP_achieved.handle) MEM_ReleaseMemory(m.int_msg.msg.TP_achieved.handle);
    return;
  default:
    return;
  }
}

} // namespace

// ------------------------------------------------------------ set-up
void ADRMG_ForceStaticPartnersConnection(void) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i) {
    _Partner& p = entry(i);
    if (p.PartnerType != PARTNER_STATIC || p.PartnerState == PARTNER_CONNECTED) continue;
    p.Address = uint8_t(p.connexion_pgn);
    p.BusID = uint8_t(p.connexion_pgn >> 8);
    p.alive_timeout = alive_ms(p);
    p.PartnerState = PARTNER_CONNECTED;
    p.RecentlyConnected = 1;
    post(PARTNER_CONNECTION, i, p.Address, p.BusID);
  }
}

// ------------------------------------------------------------ run-time operations
__attribute__((noinline)) uint8_t ADRMG_SendMesgToTask(uint8_t* block) {
  const uint32_t caller = CALLER_ADDRESS();
  K_Task_Lock();
  const uint8_t r =
      CL_PostToService(ADRMG_MAILBOX, SERVICE_ADRMG_READY, block, "\r\nAdrMg not ready, msg lost (%lx)", caller);
  if (r == K_OK) ++BRIDGE_AdrmgMailboxHeld;
  K_Task_Unlock();
  return r;
}

__attribute__((noinline)) void ADRMG_SendRequestConnection(void) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  CL_Message* m = reinterpret_cast<CL_Message*>(b);
  memset(m, 0, CL_MSG_SIZE);
  m->int_msg.int_opcode = CONNECTION_REQUEST;
  m->int_msg.msg_type = INTERNAL_MESSAGE;
  if (ADRMG_SendMesgToTask(b) != K_OK) {
    Fault_SetFault(&Fault__Msg_IntToAdrmgError, caller, CONNECTION_REQUEST);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}

void ADRMG_RequestAddressClaim(void) {
  if (ADRMG_SendRAC == 0u && ADRMG_Slot) K_Event_Signal(0, ADRMG_Slot, ADRMG_REQUEST_ADDRESS_CLAIM_EVENT);
}

void ADRMG_VerifyConnexionState(uint8_t source, uint8_t bus, uint8_t pdu_format, uint8_t pdu_specific, uint8_t data0) {
  bool vt_status_unclaimed = false, lost_speaks = false;
  {
    PartnerLock lock;
    if (!lock.held()) return;
    const bool vt_status =
        pdu_format == ISOBUS_PF_VT_TO_ECU && pdu_specific == ISOBUS_ADDRESS_GLOBAL && data0 == vt_command_vt_status;
    for (uint8_t i = 0; i < ADRMG_PartnerTracked && entry(i).PartnerType != PARTNER_NOT_USED; ++i) {
      _Partner& p = entry(i);
      if (p.PartnerType == PARTNER_VT && p.PartnerState != PARTNER_CONNECTED && vt_status) vt_status_unclaimed = true;
      // Asked once (the request cycle's hold-off may delay it): its claim
      // answers, with whatever NAME now holds that address.
      if (p.PartnerState != PARTNER_CONNECTED && ADRMG_PartnerLostAt[i] == lost_at(source, bus) &&
          ADRMG_SendRAC == 0u) {
        ADRMG_PartnerLostAt[i] = 0;
        lost_speaks = true;
      }
      // Traffic keeps alive the partner of that address on that bus only.
      if (p.PartnerState != PARTNER_CONNECTED || p.Address != source || p.BusID != bus) continue;
      if (fits(p, pdu_format, pdu_specific, data0)) {
        p.RecentlyConnected = 0;
        p.alive_timeout = alive_ms(p);
      }
      break;
    }
  }
  if (vt_status_unclaimed || lost_speaks) ADRMG_RequestAddressClaim();
}

// ------------------------------------------------------------ tracking by NAME
namespace {

// The first declared entry (not static, in use) whose NAME pattern the NAME
// fits under its mask; 255 none.
uint8_t matching_entry(const _NAME& name) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i) {
    const _Partner& p = entry(i);
    if (p.PartnerType == PARTNER_STATIC || p.PartnerType == PARTNER_NOT_USED) continue;
    if (((name._Identifier ^ p.PartnerNameData._Identifier) & ~p.PartnerNameMask._Identifier) != 0u) continue;
    return i;
  }
  return 255;
}

// Entry i's partner cannot claim: it is lost, and whoever follows it told.
void partner_cannot_claim(uint8_t i) {
  _Partner& p = entry(i);
  ADRMG_PartnerAddressTaken[i] = false;
  p.Address = 0xFE;
  p.BusID = 0;
  p.PartnerState = PARTNER_NOT_CONNECTED;
  p.RecentlyConnected = 0;
  p.PartnerISOName._Identifier = 0;
  switch (p.PartnerType) {
  case PARTNER_VT:
    terminal_gone(false);
    post(TERMINAL_DISCONNECTED, i, 0xFE, 0);
    ADRMG_Terminal->manage_object_pool(VT_OP_MNG_EVENT_VT_LOST, nullptr);
    break;
  case PARTNER_WORKING_SET_MASTER:
  case PARTNER_WORKING_SET_MEMBER:
    ADRMG_ForeignEcu->disconnect_partner(i);
    ADRMG_Terminal->manage_working_set(WS_MNG_EVENT_WS_PARTNER_LOST, nullptr);
    post(PARTNER_LOST, i, 0xFE, 0);
    break;
  case PARTNER_FILE_SERVER:
    ADRMG_FileServer->set_connection_state(0);
    post(PARTNER_LOST, i, 0xFE, 0);
    break;
  case PARTNER_THIRD_PARTY_ECU:
    ADRMG_ForeignEcu->disconnect_partner(i);
    post(PARTNER_LOST, i, 0xFE, 0);
    break;
  default:
    post(PARTNER_LOST, i, 0xFE, 0);
    break;
  }
}

// Entry i's partner connects at its first claim (the terminal only marked
// as detected: its connection is the terminal selection's).
void partner_connects(uint8_t i, uint8_t address, uint8_t bus) {
  _Partner& p = entry(i);
  switch (p.PartnerType) {
  case PARTNER_VT:
    ISO_Application.VT.NotFirstDetection = 1;
    break;
  case PARTNER_WORKING_SET_MASTER:
  case PARTNER_WORKING_SET_MEMBER:
    p.PartnerState = PARTNER_CONNECTED;
    post(PARTNER_CONNECTION, i, address, bus);
    ADRMG_Terminal->manage_working_set(WS_MNG_EVENT_WS_PARTNER_AC, nullptr);
    break;
  case PARTNER_FILE_SERVER:
    p.PartnerState = PARTNER_CONNECTED;
    ADRMG_FileServer->set_connection_state(1);
    post(PARTNER_CONNECTION, i, address, bus);
    break;
  default:
    p.PartnerState = PARTNER_CONNECTED;
    post(PARTNER_CONNECTION, i, address, bus);
    break;
  }
}

// Entry i's partner claimed a real address. The terminal entry waits for
// the terminal selection to choose (a member without a display takes it).
void partner_claimed(uint8_t i, const _NAME& name, uint8_t address, uint8_t bus) {
  _Partner& p = entry(i);
  if (p.PartnerType == PARTNER_VT && ADRMG_Terminal->selection_state() < 2u && !(VT_DISPLAY == 0u && plain_member()))
    return;
  p.Address = address;
  p.BusID = bus;
  p.PartnerISOName = name;
  ADRMG_PartnerLostAt[i] = 0;
  ADRMG_PartnerAddressTaken[i] = false;
  if (own_address_claimed() && p.PartnerType == PARTNER_WORKING_SET_MEMBER && p.module_type == 255u)
    (void)ADRMG_Diagnostic->request_components_info(i, 2);
  const bool was_connected = p.PartnerState == PARTNER_CONNECTED;
  if (!was_connected && p.RecentlyConnected == 0u) partner_connects(i, address, bus);
  if (!was_connected) p.RecentlyConnected = 1;
  p.alive_timeout = alive_ms(p);
  p.PartnerState = PARTNER_CONNECTED;
  if (p.PartnerType == PARTNER_VT) {
    ISO_Application.VT.Address = address;
    ResourceGuard g(BRIDGE_SHARED_RESOURCE);
    ISO_Application.VT.Properties.VTName = name;
  }
}

// Any other entry that held the address just claimed (on that bus) lost
// it; it stays connected until its alive time-out, which runs on.
void address_taken_from_others(uint8_t matched, uint8_t address, uint8_t bus) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i) {
    _Partner& p = entry(i);
    if (i == matched || p.PartnerState != PARTNER_CONNECTED || p.Address != address || p.BusID != bus) continue;
    p.Address = 0xFE;
    p.BusID = 0;
    p.PartnerISOName._Identifier = 0;
    ADRMG_PartnerAddressTaken[i] = true;
    post(PARTNER_CONNECTION, i, 0xFE, 0);
  }
}

} // namespace

void ADRMG_TrackName(const _NAME* name, uint8_t address, uint8_t bus) {
  if (!name) return;
  ADRMG_Aux->check_claim(name, address, bus);
  ADRMG_ProcessData->check_claim(name, address, bus);
  ADRMG_Terminal->store_server_name(uint32_t(name->_Identifier), uint32_t(name->_Identifier >> 32), address);
  PartnerLock lock;
  if (!lock.held()) return;
  const uint8_t matched = matching_entry(*name);
  if (address == 0xFEu) { // the partner cannot claim
    if (matched != 255u) partner_cannot_claim(matched);
    return;
  }
  if (matched != 255u) partner_claimed(matched, *name, address, bus);
  address_taken_from_others(matched, address, bus);
}

// ------------------------------------------------------------ alive time-outs
void ADRMG_ManagePartnerTimeout(void) {
  ISO_Descriptor& a = ISO_Application;
  bool request_claims = false;
  {
    PartnerLock lock;
    if (!lock.held()) return;
    bool forced = false; // the terminal let go by us (ADRMG_ForceVTTimeout), not lost
    for (uint8_t i = 0; i < ADRMG_PartnerTracked && entry(i).PartnerType != PARTNER_NOT_USED; ++i) {
      _Partner& p = entry(i);
      if (p.PartnerType == PARTNER_VT && p.PartnerState == PARTNER_CONNECTED) {
        // Both sides of the comparison in milliseconds.
        if (ADRMG_VTExtendTimeout == 1u) {
          if (p.alive_timeout <= alive_ms(p)) p.alive_timeout = uint16_t(p.alive_timeout + 3000u);
          ADRMG_VTExtendTimeout = 0;
        }
        if (ADRMG_VTTimeoutIsForced == 1u) {
          p.alive_timeout = 0;
          ADRMG_VTTimeoutIsForced = 0;
          forced = true;
        }
        if (plain_member())
          p.connexion_checked &= CL_AUTO_ADDRESS_CLAIM_EMIT; // a member does not time the terminal out
      }
      if (p.PartnerState == PARTNER_CONNECTED && (p.connexion_checked & 0x7Fu) &&
          (p.Address < 0xFEu || ADRMG_PartnerAddressTaken[i])) {
        p.alive_timeout = p.alive_timeout > ADRMG_PERIOD_TIMER1 ? uint16_t(p.alive_timeout - ADRMG_PERIOD_TIMER1) : 0u;
        if (p.alive_timeout) continue;
        // A terminal we let go is still there: the application is not told
        // it was lost (its rule for a lost terminal restarts the computer).
        if (p.PartnerType == PARTNER_VT) {
          if (!forced) post(TERMINAL_DISCONNECTED, 0, p.Address, p.BusID);
        } else
          post(PARTNER_LOST, i, p.Address, p.BusID);
        // (one whose address was taken speaks from nowhere of its own)
        ADRMG_PartnerLostAt[i] = ADRMG_PartnerAddressTaken[i] ? 0u : lost_at(p.Address, p.BusID);
        ADRMG_PartnerAddressTaken[i] = false;
        p.Address = 0xFE;
        p.PartnerState = PARTNER_NOT_CONNECTED;
        p.RecentlyConnected = 0; // a later claim is a new connection
        if (p.PartnerType == PARTNER_WORKING_SET_MEMBER) p.device_type = p.module_type = 255;
        switch (p.PartnerType) {
        case PARTNER_WORKING_SET_MASTER:
        case PARTNER_WORKING_SET_MEMBER:
          if (p.PartnerType == PARTNER_WORKING_SET_MEMBER) ADRMG_Hardware->forget_lent_inputs(p.Instance);
          ADRMG_ForeignEcu->disconnect_partner(i);
          ADRMG_Terminal->manage_working_set(WS_MNG_EVENT_WS_PARTNER_LOST, nullptr);
          break;
        case PARTNER_VT:
          terminal_gone(own_address_claimed());
          a.VT.CommState = 2;
          break;
        case PARTNER_FILE_SERVER:
          ADRMG_FileServer->set_connection_state(0);
          break;
        case PARTNER_THIRD_PARTY_ECU:
          ADRMG_ForeignEcu->disconnect_partner(i);
          break;
        default:
          break;
        }
      } else if (p.PartnerState != PARTNER_CONNECTED && (p.connexion_checked & CL_AUTO_ADDRESS_CLAIM_EMIT)) {
        if (p.alive_timeout == 0u) {
          p.alive_timeout = ADRMG_AUTO_CLAIM_PERIOD_MS;
          request_claims = true;
        } else {
          p.alive_timeout =
              p.alive_timeout > ADRMG_PERIOD_TIMER1 ? uint16_t(p.alive_timeout - ADRMG_PERIOD_TIMER1) : 0u;
        }
      }
    }
  }
  if (request_claims) ADRMG_RequestAddressClaim();
}

// ------------------------------------------------------------ the task
void ADRMG_InitializeState(void) {
  ADRMG_ResetSourceAddressTable();
  ADRMG_RequestedAddress = 0xFE;
  ADRMG_RA_Answer = 0;
  ADRMG_SendRAC = 0;
  ADRMG_InstanceCounter = 0;
  ADRMG_VTExtendTimeout = 0;
  ADRMG_VTTimeoutIsForced = 0;
  ADRMG_VTFirstDetection = 1;
  AddressMgTimer.time = AddressMgTimer.owner_id = 0xFFFF;
  AddressMgShortestTime = 0xFFFF;
  AddressMgTimerIsRunning = 0;
  ISO_Application.ADRMG_State = ADDR_MNG_INIT;
  ISO_Application.WS_State = WS_MNG_NOT_READY;
  ISO_Application.VT.OP_State = 0;
}

void ADRMG_ProcessTask(void) {
  ADRMG_Slot = K_OS_Task_Slot_Get();
  Printf("\r\nAdd Mg task active %u ", unsigned(ADRMG_Slot));
  K_Timer_Create(ADRMG_TIMER1, 0, ADRMG_Slot, ADRMG_TIMER1_EVENT);
  K_I_Cyclic_Common(ADRMG_TIMER1, 10, ADRMG_PERIOD_TIMER1, 3);
  K_Timer_Create(ADRMG_TIMER2, 0, ADRMG_Slot, ADRMG_TIMER2_EVENT);
  K_I_Cyclic_Common(ADRMG_TIMER2, ADRMG_PERIOD_TIMER2, ADRMG_PERIOD_TIMER2, 3);
  K_Timer_Stop(ADRMG_TIMER2);
  ADRMG_InitializeState();
  SERVICE_SetReady(SERVICE_ADRMG_READY);
  for (;;) {
    const uint16_t ev =
        K_Event_Wait(ADRMG_TIMER1_EVENT | ADRMG_TIMER2_EVENT | ADRMG_MESSAGE_EVENT | ADRMG_REQUEST_ADDRESS_CLAIM_EVENT,
                     0, K_EVENT_CLEAR_MATCH);
    if (ev & ADRMG_TIMER1_EVENT) timer_125ms();
    if (ev & ADRMG_TIMER2_EVENT) timer_25ms();
    if (ev & ADRMG_MESSAGE_EVENT) {
      // One block per wake-up; the mailbox signals again while more wait.
      uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(ADRMG_MAILBOX, 0, K_NO_WAIT));
      if (b) {
        K_Task_Lock();
        if (BRIDGE_AdrmgMailboxHeld) --BRIDGE_AdrmgMailboxHeld;
        K_Task_Unlock();
        const CL_Message& m = *reinterpret_cast<const CL_Message*>(b);
        if (m.ISO_msg.msg_type == EXTERNAL_MESSAGE)
          dispatch_frame(m);
        else if (m.int_msg.msg_type == INTERNAL_MESSAGE)
          dispatch_internal(m);
        k_mem_fb_release_s(&MSG_POOL, b);
      }
    }
    if (ev & ADRMG_REQUEST_ADDRESS_CLAIM_EVENT) request_cycle();
  }
}

// ------------------------------------------------------------ registered hooks
namespace {
const BRIDGE_AddressHooks kBridgeHooks = {ADRMG_SendMesgToTask,
                                          TPMG_SendMesgToTask,
                                          TPMG_SendFile,
                                          ADRMG_MayTransmitFrom,
                                          ADRMG_GetRequestedAddress,
                                          ADRMG_VerifyConnexionState,
                                          ADRMG_SendAddressClaimMessageOnBus};
} // namespace

void ADRMG_RegisterHooks(void) {
  FAULTS_RegisterPartnerHooks(&ADRMG_FaultsPartnerRows);
  BRIDGE_RegisterAddressHooks(&kBridgeHooks);
  BRIDGE_RegisterTaskEntry(BRIDGE_TASK_ADRMG, ADRMG_ProcessTask);
  BRIDGE_RegisterTaskEntry(BRIDGE_TASK_TP, TPMG_ProcessTask);
}
