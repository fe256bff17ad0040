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

#include <string.h>

#include "CL_AddressManagerHooks.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus.h"
#include "isobus_names.h"
#include "stm32f427.h" // CALLER_ADDRESS

// ------------------------------------------------------------ state
uint8_t WORKING_SET;
uint8_t MASTER_ECU = 1;
uint8_t SELF_CONFIG;
uint8_t VT_DISPLAY = 1;
uint8_t ECU_VTCompliance = 255;
uint8_t BUS_MODE;

_Partner ADRMG_Partner[ADRMG_MAX_PARTNERS];
uint8_t ADRMG_PartnerTracked;
uint8_t ADRMG_VTIdentifier = 255;
uint8_t ADRMG_FSIdentifier = 255;
uint8_t ADRMG_RA_Answer;
uint8_t ADRMG_SendRAC;
uint8_t ADRMG_InstanceCounter;
uint8_t ADRMG_VTExtendTimeout;
uint8_t ADRMG_VTTimeoutIsForced;
uint8_t ADRMG_VTFirstDetection;

namespace {

constexpr uint16_t kAutoClaimPeriodMs = 3000;
constexpr uint8_t kRequestCycleHoldOff = 50; // 125 ms ticks (6.25 s)
constexpr uint8_t kResourceOwned = 7;        // get_wait_resource: the caller holds it already

_Partner& entry(uint8_t i) { return ADRMG_Partner[i]; }

// Where each entry was when it was lost by its alive time-out (kLostAt |
// bus << 8 | address; 0: nowhere). A lost partner that speaks again from
// there has not claimed its address anew: the next frame from it asks for
// the claims, whose answer connects it again (resource 18).
constexpr uint16_t kLostAt = 0x8000u;
uint16_t s_lost_at[ADRMG_MAX_PARTNERS];
uint16_t lost_at(uint8_t address, uint8_t bus) { return uint16_t(kLostAt | uint16_t(bus) << 8 | address); }
// Connected entries whose address another node claimed (resource 18): no
// traffic can keep them alive any more, so their alive time runs out
// unless they claim again (at any address).
bool s_address_taken[ADRMG_MAX_PARTNERS];

bool is_member_type(uint8_t t) { return t == PARTNER_WORKING_SET_MASTER || t == PARTNER_WORKING_SET_MEMBER; }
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

__attribute__((noinline)) void bad_index(uint8_t index, uint32_t caller) {
  Fault_SetFault(&Fault__Adrmg_BadPartnerId, caller, uint32_t(index) | uint32_t(ADRMG_PartnerTracked) << 8);
}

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
  if (pool_event) ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_VT_LOST, nullptr);
  ISO_Application.VT.IsConnected = 0;
  ISO_Application.VT.Address = 0xFE;
  DISP_SetDisplayState(0);
}

// ------------------------------------------------------------ the task's events
void timer_125ms(void) {
  TRACK_TimerStats(ADRMG_TIMER1);
  ADRMG_ManagePartnerTimeout();
  AUX_ManageAuxControlTimeout();
  ISO_Descriptor& a = ISO_Application;
  switch (a.WS_State) {
  case WS_MNG_MASTER_MSG:
  case WS_MNG_MEMBER_MSG:
  case WS_MNG_WAIT_MASTER_MSG:
  case WS_MNG_WAIT_MEMBER_MSG:
  case WS_MNG_REPEAT_MASTER_MSG:
  case WS_MNG_REPEAT_MEMBER_MSG:
    ADRMG_ManageWorkingSet(WS_MNG_EVENT_TIMER, nullptr);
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
    if (!ISOLIB_EcuVT && !plain_member()) ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_TIMER, nullptr);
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
  TRACK_TimerStats(ADRMG_TIMER2);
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
    ADRMG_ReceiveVersionList(data, t.file_size);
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
    AUX_VerifyECUPresence(f.SourceAddress, f.Bus_ID, uint16_t(f._data[1] | f._data[2] << 8), f._data[3]);
    return;
  case WORKING_SET_DEFINITION_REQUESTED:
    if (WORKING_SET != 1u) return;
    Printf("\r\n WS definition requested");
    ADRMG_ManageWorkingSet(WORKING_SET_DEFINITION_REQUESTED, m.data);
    return;
  case WORKING_SET_MASTER_MESSAGE:
    if (WORKING_SET != 1u) return;
    Printf("\r\n master definition");
    ADRMG_ManageWorkingSet(WS_MNG_EVENT_MASTER_MSG_RECEIVED, m.data);
    return;
  case WORKING_SET_MEMBER_MESSAGE:
    if (WORKING_SET != 1u) return;
    Printf("\r\n member definition");
    ADRMG_ManageWorkingSet(WS_MNG_EVENT_MEMBER_MSG_RECEIVED, m.data);
    return;
  default:
    // Terminal answers 0x21-0x2A feed the runtime's own pool sequence.
    if (f.Entry_info >= 0x21u && f.Entry_info <= 0x2Au && !ISOLIB_EcuVT && !plain_member())
      ADRMG_ManageObjectPool(f.Entry_info, f.Entry_info == GET_VERSIONS_RESPONSE_MESSAGE ? nullptr : m.data);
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
    ADRMG_ManageWorkingSet(WS_MNG_EVENT_WS_PARTNER_CONNECTION, nullptr);
    return;
  case PARTNER_LOST:
    ADRMG_ManageWorkingSet(WS_MNG_EVENT_WS_PARTNER_LOST, nullptr);
    return;
  case WS_MASTER_OBJECT_POOL_OK:
    ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_MASTER_OBJECT_POOL_OK, nullptr);
    return;
  case OP_LOADING_REQUEST:
    if (!own_address_claimed() || ISOLIB_ISOBus) return;
    ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_LOAD_REQUEST, m.data);
    if (a.VT.Address == 0xFEu) {
      if (plain_member() && ADRMG_VTIdentifier < ADRMG_PartnerTracked) {
        _Partner& vt = entry(ADRMG_VTIdentifier);
        ADRMG_SendRequestForAddressClaimMessageOnBus(vt.BusID, a.SA_Value, 0xFF);
        ADRMG_RA_Answer = 1;
        vt.PartnerState = PARTNER_CONNECTED;
        vt.RecentlyConnected = 1;
      }
    } else if (a.WS_State >= WS_MNG_DEFINED) {
      ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_WS_OK, nullptr);
    }
    return;
  case TP_ABORTED_EMITING:
    ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_TRANSFER_ABORT, nullptr);
    return;
  case TP_ACHIEVED_EMITING:
    ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_TRANSFER_OK, nullptr);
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
void ADRMG_SetWorkingMode(uint8_t working_set, uint8_t master, uint8_t self_config, uint8_t vt_display,
                          uint8_t vt_compliance, uint8_t bus_mode) {
  WORKING_SET = working_set;
  MASTER_ECU = master;
  SELF_CONFIG = self_config;
  VT_DISPLAY = vt_display;
  ECU_VTCompliance = vt_compliance;
  BUS_MODE = bus_mode;
}

void ADRMG_InitialisePartnerList(void) {
  memset(s_lost_at, 0, sizeof s_lost_at);
  memset(s_address_taken, 0, sizeof s_address_taken);
  for (_Partner& p : ADRMG_Partner) {
    memset(&p, 0, sizeof p);
    p.PartnerType = PARTNER_NOT_USED;
    p.PartnerNameMask._Identifier = ~uint64_t(0);
    p.Address = 0xFE;
    p.alive_timeout = kAutoClaimPeriodMs;
    p.default_timeout = DEFAULT_PARTNER_TIMEOUT;
    p.connexion_checked = CL_WS_MAINTENANCE_PRESENCE;
    p.device_type = p.module_type = 255;
  }
  ADRMG_PartnerTracked = 0;
  ADRMG_VTIdentifier = 255;
  ADRMG_FSIdentifier = 255;
}

__attribute__((noinline)) uint8_t ADRMG_SetPartner(uint32_t name_low, uint32_t name_high, uint32_t mask_low,
                                                   uint32_t mask_high, uint8_t type, uint8_t instance,
                                                   uint8_t presence_check, uint16_t presence_pgn,
                                                   uint16_t timeout_100ms) {
  if (ADRMG_PartnerTracked >= ADRMG_MAX_PARTNERS) {
    Fault_SetFault(&Fault__Adrmg_TooManyPartners, CALLER_ADDRESS(), ADRMG_MAX_PARTNERS);
    return 255;
  }
  const uint8_t i = ADRMG_PartnerTracked;
  _Partner& p = entry(i);
  p.PartnerNameData._Identifier = uint64_t(name_low) | uint64_t(name_high) << 32;
  p.PartnerNameMask._Identifier = uint64_t(mask_low) | uint64_t(mask_high) << 32;
  p.PartnerISOName._Identifier = 0;
  p.PartnerType = type;
  p.Instance = instance;
  p.connexion_checked = presence_check;
  p.connexion_pgn = presence_pgn;
  p.default_timeout = uint8_t(timeout_100ms);
  p.alive_timeout = uint16_t(timeout_100ms * 100u);
  s_lost_at[i] = 0;
  s_address_taken[i] = false;
  p.device_type = p.module_type = 255;
  p.PartnerState = PARTNER_NOT_CONNECTED;
  p.Address = 0xFE;
  p.BusID = 0;
  p.RecentlyConnected = 0;
  if (type == PARTNER_VT && i == 0u) ADRMG_VTIdentifier = i;
  if (type == PARTNER_FILE_SERVER) ADRMG_FSIdentifier = i;
  if (type == PARTNER_WORKING_SET_MASTER) p.connexion_checked |= CL_AUTO_ADDRESS_CLAIM_EMIT;
  ADRMG_PartnerTracked = uint8_t(i + 1u);
  return i;
}

__attribute__((noinline)) void ADRMG_ActiveAutomaticAddressClaim(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return;
  }
  entry(index).connexion_checked |= CL_AUTO_ADDRESS_CLAIM_EMIT;
}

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
      if (p.PartnerState != PARTNER_CONNECTED && s_lost_at[i] == lost_at(source, bus) && ADRMG_SendRAC == 0u) {
        s_lost_at[i] = 0;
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

uint8_t ADRMG_GetNumberOfPartnerTracked(void) { return ADRMG_PartnerTracked; }
uint8_t ADRMG_GetVTIdentifier(void) { return ADRMG_VTIdentifier; }
uint8_t ADRMG_GetFSIdentifier(void) { return ADRMG_FSIdentifier; }

__attribute__((noinline)) uint8_t ADRMG_IsPartnerDetected(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return 0;
  }
  return entry(index).PartnerState == PARTNER_CONNECTED ? 1u : 0u;
}

__attribute__((noinline)) uint8_t ADRMG_IsPartnerConnected(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return 0;
  }
  const _Partner& p = entry(index);
  return p.PartnerState == PARTNER_CONNECTED && p.RecentlyConnected == 0u ? 1u : 0u;
}

__attribute__((noinline)) uint8_t ADRMG_GetPartnerAddress(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return 254;
  }
  return entry(index).Address;
}

__attribute__((noinline)) uint8_t ADRMG_GetPartnerBusIdentifier(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return 255;
  }
  return entry(index).BusID;
}

__attribute__((noinline)) _Partner* ADRMG_GetPartnerAddressByIndex(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return nullptr;
  }
  return &entry(index);
}

__attribute__((noinline)) uint8_t ADRMG_GetPartnerType(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return PARTNER_NOT_USED;
  }
  return entry(index).PartnerType;
}

__attribute__((noinline)) uint8_t ADRMG_GetPartnerInstance(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return 0xFF;
  }
  return entry(index).Instance;
}

uint8_t ADRMG_GetPartnerIndex(uint8_t address, uint8_t bus) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i)
    if (entry(i).Address == address && (bus == 255u || entry(i).BusID == bus)) return i;
  return NO_PARTNER;
}

uint8_t ADRMG_IsConnectedWorkingSetMember(uint8_t address, uint8_t bus) {
  const uint8_t i = ADRMG_GetPartnerIndex(address, bus);
  return i != NO_PARTNER && entry(i).PartnerType == PARTNER_WORKING_SET_MEMBER &&
                 entry(i).PartnerState == PARTNER_CONNECTED
             ? 1u
             : 0u;
}

_Partner* ADRMG_GetPartnerAddressByInstance(uint8_t instance) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i)
    if (is_member_type(entry(i).PartnerType) && entry(i).Instance == instance) return &entry(i);
  return nullptr;
}

uint8_t ADRMG_CheckIfPartnerInstanceIsMatching(uint8_t instance) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i)
    if (is_member_type(entry(i).PartnerType) && entry(i).PartnerState == PARTNER_CONNECTED &&
        entry(i).Instance == instance)
      return 1;
  return 0;
}

_Partner* ADRMG_GetWorkingSetMaster(void) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i)
    if (entry(i).PartnerType == PARTNER_WORKING_SET_MASTER && entry(i).PartnerState == PARTNER_CONNECTED)
      return &entry(i);
  return nullptr;
}

uint8_t ADRMG_GetWorkingSetMasterIndex(void) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i)
    if (entry(i).PartnerType == PARTNER_WORKING_SET_MASTER) return i;
  return 255;
}

uint8_t ADRMG_GetWorkingSetMasterAddress(void) {
  const uint8_t i = ADRMG_GetWorkingSetMasterIndex();
  return i == 255u ? 254u : entry(i).Address;
}

uint8_t ADRMG_IsWorkingSetMasterConnected(void) { return ADRMG_GetWorkingSetMaster() ? 1u : 0u; }

uint8_t ADRMG_GetNumberOfMembers(void) {
  uint8_t n = 0;
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i)
    if (is_member_type(entry(i).PartnerType)) ++n;
  return n;
}

uint8_t ADRMG_GetNextWorkingSetMember(uint8_t index) {
  for (uint8_t i = uint8_t(index + 1u); i < ADRMG_PartnerTracked; ++i)
    if (is_member_type(entry(i).PartnerType)) return i;
  return ADRMG_PartnerTracked;
}

uint8_t ADRMG_CheckConnectedWorkingSetMembers(void) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i) {
    const _Partner& p = entry(i);
    if (is_member_type(p.PartnerType) && (p.PartnerState != PARTNER_CONNECTED || p.RecentlyConnected)) return 0;
  }
  return 1;
}

// ------------------------------------------------------------ tracking by NAME
void ADRMG_TrackName(const _NAME* name, uint8_t address, uint8_t bus) {
  if (!name) return;
  AUX_CheckECUClaiming(name, address, bus);
  PDAT_CheckECUClaiming(name, address, bus);
  ISB_StoreServerNameAndAddress(uint32_t(name->_Identifier), uint32_t(name->_Identifier >> 32), address);
  ISO_Descriptor& a = ISO_Application;
  PartnerLock lock;
  if (!lock.held()) return;
  uint8_t matched = 255;
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i) {
    _Partner& p = entry(i);
    if (p.PartnerType == PARTNER_STATIC || p.PartnerType == PARTNER_NOT_USED) continue;
    if (((name->_Identifier ^ p.PartnerNameData._Identifier) & ~p.PartnerNameMask._Identifier) != 0u) continue;
    matched = i;
    if (address == 0xFEu) { // the partner cannot claim
      s_address_taken[i] = false;
      p.Address = 0xFE;
      p.BusID = 0;
      p.PartnerState = PARTNER_NOT_CONNECTED;
      p.RecentlyConnected = 0;
      p.PartnerISOName._Identifier = 0;
      switch (p.PartnerType) {
      case PARTNER_VT:
        terminal_gone(false);
        post(TERMINAL_DISCONNECTED, i, 0xFE, 0);
        ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_VT_LOST, nullptr);
        break;
      case PARTNER_WORKING_SET_MASTER:
      case PARTNER_WORKING_SET_MEMBER:
        EECU_DisconnectPartner(i);
        ADRMG_ManageWorkingSet(WS_MNG_EVENT_WS_PARTNER_LOST, nullptr);
        post(PARTNER_LOST, i, 0xFE, 0);
        break;
      case PARTNER_FILE_SERVER:
        FC_SetFileServerConnectionState(0);
        post(PARTNER_LOST, i, 0xFE, 0);
        break;
      case PARTNER_THIRD_PARTY_ECU:
        EECU_DisconnectPartner(i);
        post(PARTNER_LOST, i, 0xFE, 0);
        break;
      default:
        post(PARTNER_LOST, i, 0xFE, 0);
        break;
      }
      break;
    }
    // A claim with a real address. The terminal entry waits for the
    // terminal selection to choose (a member without a display takes it).
    if (p.PartnerType == PARTNER_VT && MVT_State < 2u && !(VT_DISPLAY == 0u && plain_member())) break;
    p.Address = address;
    p.BusID = bus;
    p.PartnerISOName = *name;
    s_lost_at[i] = 0;
    s_address_taken[i] = false;
    if (own_address_claimed() && p.PartnerType == PARTNER_WORKING_SET_MEMBER && p.module_type == 255u)
      (void)DIAG_RequestWSComponentsInfo(i, 2);
    const bool was_connected = p.PartnerState == PARTNER_CONNECTED;
    if (!was_connected && p.RecentlyConnected == 0u) {
      switch (p.PartnerType) {
      case PARTNER_VT:
        a.VT.NotFirstDetection = 1;
        break;
      case PARTNER_WORKING_SET_MASTER:
      case PARTNER_WORKING_SET_MEMBER:
        p.PartnerState = PARTNER_CONNECTED;
        post(PARTNER_CONNECTION, i, address, bus);
        ADRMG_ManageWorkingSet(WS_MNG_EVENT_WS_PARTNER_AC, nullptr);
        break;
      case PARTNER_FILE_SERVER:
        p.PartnerState = PARTNER_CONNECTED;
        FC_SetFileServerConnectionState(1);
        post(PARTNER_CONNECTION, i, address, bus);
        break;
      default:
        p.PartnerState = PARTNER_CONNECTED;
        post(PARTNER_CONNECTION, i, address, bus);
        break;
      }
    }
    if (!was_connected) p.RecentlyConnected = 1;
    p.alive_timeout = alive_ms(p);
    p.PartnerState = PARTNER_CONNECTED;
    if (p.PartnerType == PARTNER_VT) {
      a.VT.Address = address;
      ResourceGuard g(BRIDGE_SHARED_RESOURCE);
      a.VT.Properties.VTName = *name;
    }
    break;
  }
  if (address == 0xFEu) return;
  // Any other entry that held the address just claimed (on that bus) lost
  // it; it stays connected until its alive time-out, which runs on.
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i) {
    _Partner& p = entry(i);
    if (i == matched || p.PartnerState != PARTNER_CONNECTED || p.Address != address || p.BusID != bus) continue;
    p.Address = 0xFE;
    p.BusID = 0;
    p.PartnerISOName._Identifier = 0;
    s_address_taken[i] = true;
    post(PARTNER_CONNECTION, i, 0xFE, 0);
  }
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
          (p.Address < 0xFEu || s_address_taken[i])) {
        p.alive_timeout = p.alive_timeout > ADRMG_PERIOD_TIMER1 ? uint16_t(p.alive_timeout - ADRMG_PERIOD_TIMER1) : 0u;
        if (p.alive_timeout) continue;
        // A terminal we let go is still there: the application is not told
        // it was lost (its rule for a lost terminal restarts the computer).
        if (p.PartnerType == PARTNER_VT) {
          if (!forced) post(TERMINAL_DISCONNECTED, 0, p.Address, p.BusID);
        } else
          post(PARTNER_LOST, i, p.Address, p.BusID);
        // (one whose address was taken speaks from nowhere of its own)
        s_lost_at[i] = s_address_taken[i] ? 0u : lost_at(p.Address, p.BusID);
        s_address_taken[i] = false;
        p.Address = 0xFE;
        p.PartnerState = PARTNER_NOT_CONNECTED;
        p.RecentlyConnected = 0; // a later claim is a new connection
        if (p.PartnerType == PARTNER_WORKING_SET_MEMBER) p.device_type = p.module_type = 255;
        switch (p.PartnerType) {
        case PARTNER_WORKING_SET_MASTER:
        case PARTNER_WORKING_SET_MEMBER:
          if (p.PartnerType == PARTNER_WORKING_SET_MEMBER) HW_ForgetLentInputs(p.Instance);
          EECU_DisconnectPartner(i);
          ADRMG_ManageWorkingSet(WS_MNG_EVENT_WS_PARTNER_LOST, nullptr);
          break;
        case PARTNER_VT:
          terminal_gone(own_address_claimed());
          a.VT.CommState = 2;
          break;
        case PARTNER_FILE_SERVER:
          FC_SetFileServerConnectionState(0);
          break;
        case PARTNER_THIRD_PARTY_ECU:
          EECU_DisconnectPartner(i);
          break;
        default:
          break;
        }
      } else if (p.PartnerState != PARTNER_CONNECTED && (p.connexion_checked & CL_AUTO_ADDRESS_CLAIM_EMIT)) {
        if (p.alive_timeout == 0u) {
          p.alive_timeout = kAutoClaimPeriodMs;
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
