// Address management on the buses (see CL_AddressManager.h): the state
// machine that gives this ECU its source address, driven by the first
// connection request, the 25 ms delay timer and the claims, requests and
// commanded addresses received. With the ISOBUS stack (as in this system)
// the stack claims on the ISOBUS and the machine follows its result:
// static partners, the global state, the report to the process task, the
// claim and request frames on the implement bus; a lost address ends what
// is bound to it (the application's safe state, the terminals, the task
// controllers, the file server), which starts again from the next one.
// Without the stack the machine claims, defends and seeks an address
// itself from a database of the addresses seen claimed. Also the NAME comparisons and the frames of
// this ECU's address claim. Runs only in the address manager's task; the
// frames go to the bridge as message blocks. Kernel objects: timer 16 (the
// delay), MSG_POOL blocks, mailbox 1 (bridge). ADRMG_MayTransmitFrom is
// read by other tasks (diagnostics) without a lock: single fields. Faults: Msg_ExtToBridgeError.
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Partners.h"
#include "CL_AddressManagerHooks.h"
#include "CL_AppIdentity.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus.h"
#include "kwp_transport.h" // the diagnostic server's session
#include "parameter_block.h"
#include "isobus_names.h"
#include "stm32f427.h" // CALLER_ADDRESS

_SA_Tracked ADRMG_TrackingTable[48];
uint8_t ADRMG_RequestedAddress = 0xFE;
_Multi_Channel_Timer AddressMgTimer = {0xFFFF, 0xFFFF};
uint16_t AddressMgShortestTime = 0xFFFF;
uint8_t AddressMgTimerIsRunning;

namespace {

constexpr uint8_t kFirstSearched = 128, kLastSearched = 247; // the self-configurable range
constexpr uint16_t kNoTime = 0xFFFF;

ISO_Descriptor& app() { return ISO_Application; }
const _NAME& our_name() { return ISO_Application.ECU_Name; }
void set_state(uint8_t s) { ISO_Application.ADRMG_State = s; }

// ------------------------------------------------------------ frames
__attribute__((noinline)) void post_frame(uint8_t bus, uint8_t source, uint8_t format, uint8_t specific,
                                          const uint8_t* data, uint8_t len, uint32_t caller) {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  CL_Message* m = reinterpret_cast<CL_Message*>(b);
  memset(m, 0, CL_MSG_SIZE);
  _iso_frame& f = m->ISO_msg;
  f.SourceAddress = source;
  f.PDU_Specific = specific;
  f.PDU_Format = format;
  f.Priority = 6;
  f.dlc = len;
  memcpy(f._data, data, len);
  f.Bus_ID = bus;
  f.msg_type = EXTERNAL_MESSAGE;
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller,
                   (uint32_t(format) << 8 | (format >= ISOBUS_PDU2_FIRST ? specific : 0u)) | uint32_t(data[0]) << 16 |
                       uint32_t(data[1]) << 24);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}

// The buses a master also speaks on besides the ISOBUS.
template <typename F> void on_master_buses(F&& send) {
  if (MASTER_ECU != 1u || BUS_MODE == CL_BUS_MODE_JOINED) return;
  send(CL_BUS_IMPLEMENT);
  if (BRIDGE_AdditionalBusUsed()) send(CL_BUS_ADDITIONAL);
}

// ------------------------------------------------------------ database
bool occupied(uint8_t a) { return (ADRMG_TrackingTable[a >> 4].occupied_SA >> (a & 15u)) & 1u; }
bool we_win(uint8_t a) { return (ADRMG_TrackingTable[a >> 4].priority >> (a & 15u)) & 1u; }
bool usable(uint8_t a) { return a < 0xFEu && (!occupied(a) || we_win(a)); }

// The next address to try: the preferred one while nothing was requested
// yet, else the next address of 128..247 after the one requested (around
// the range once) that no claimant holds against our NAME; 0xFE when none
// is left.
uint8_t next_address(void) {
  const uint8_t requested = ADRMG_RequestedAddress;
  if (requested >= 0xFEu && usable(ECU_SourceAddress)) return ECU_SourceAddress;
  const uint8_t span = kLastSearched - kFirstSearched + 1u;
  uint8_t start =
      (requested >= kFirstSearched && requested <= kLastSearched) ? uint8_t(requested - kFirstSearched + 1u) : 0u;
  for (uint8_t k = 0; k < span; ++k) {
    const uint8_t a = uint8_t(kFirstSearched + (start + k) % span);
    if (a != requested && usable(a)) return a;
  }
  return 0xFE;
}

bool name_of(const uint8_t* block, _NAME* out) {
  if (!block) return false;
  memcpy(out, reinterpret_cast<const CL_Message*>(block)->ISO_msg._data, 8);
  return true;
}

// ------------------------------------------------------------ steps
void claim(uint8_t address) { ADRMG_SendAddressClaimMessage(address, &our_name()); }

void give_up(void) {
  ADRMG_SendCannotClaimAddressMessage(&our_name());
  if (WORKING_SET == 1u)
    ADRMG_Terminal->manage_working_set(WS_MNG_EVENT_RESET_WS, nullptr);
  else
    app().WS_State = WS_MNG_NOT_READY;
  set_state(ADDR_MNG_CANNOT_CLAIM);
}

// The next address taken; false (after giving up) when none is left.
bool take_next(void) {
  ADRMG_RequestedAddress = next_address();
  if (ADRMG_RequestedAddress == 0xFEu) {
    give_up();
    return false;
  }
  return true;
}

void seek_all(uint16_t delay) {
  ADRMG_ResetSourceAddressTable();
  ADRMG_RequestedAddress = 0xFF;
  ADRMG_SendRequestForAddressClaimMessage(0xFE, 0xFF);
  ADRMG_LoadAddressMgTimer(delay);
  set_state(ADDR_MNG_SEEK_FOR_ADDRESS);
}

// Asks at the next free address (a Request for Address Claimed to it from
// the null address) and waits `delay` ticks in SEEK_FOR_ADDRESS; nothing
// more (after giving up) when none is left.
void ask_at_next(uint16_t delay) {
  if (!take_next()) return;
  ADRMG_SendRequestForAddressClaimMessage(0xFE, ADRMG_RequestedAddress);
  ADRMG_LoadAddressMgTimer(delay);
  set_state(ADDR_MNG_SEEK_FOR_ADDRESS);
}

void connected(uint8_t address) {
  ISO_Descriptor& a = app();
  a.SA_Value = a.SA_StoredValue = address;
  set_state(ADDR_MNG_CONNECTED);
  PROC_SendSimpleInternalMessage(CONNECTION_ACTIVE, NO_PARTNER, address, 0);
  a.Global_State = GLOBAL_STATE_ADDRESS_CLAIMED;
  (void)ADRMG_Diagnostic->send_application_state(GLOBAL_STATE_ADDRESS_CLAIMED);
}

// ---- the stack claims (the system's path)

// An address was lost: the next one is claimed on the implement bus at
// once; the file server's connection, ended with it, starts again.
bool s_address_lost, s_file_server_again;

bool file_server_detected() {
  return ADRMG_FSIdentifier < ADRMG_GetNumberOfPartnerTracked() && ADRMG_IsPartnerDetected(ADRMG_FSIdentifier);
}

// Our address was taken by another control function (or the stack moved
// it): what is bound to it ends now and starts again, as a new client's,
// from the address the stack claims next (or stays silent when it cannot
// claim one): the application's safe state and the operator's notice
// (STOP_COMMUNICATION to the process task), the terminals' connections
// (the stack connects afresh and the pool is loaded again), the task
// controllers' sequences (a new device-description exchange), the file
// server's connection.
void address_lost(void) {
  ISO_Descriptor& a = app();
  // Frames still queued from the lost address leave from the next one.
  if (a.SA_Value != 0xFEu) a.SA_PreviousValue = a.SA_Value;
  a.SA_Value = 0xFE;
  Printf("\r\nAddress 0x%02x lost: safe state, connections again from the next address", unsigned(a.SA_PreviousValue));
  PROC_SendSimpleInternalMessage(STOP_COMMUNICATION, NO_PARTNER, 0xFE, 0);
  s_address_lost = true;
  ADRMG_Terminal->drop_connections();
  ADRMG_ProcessData->own_address_lost();
  if (file_server_detected()) {
    ADRMG_FileServer->set_connection_state(0);
    s_file_server_again = true;
  }
  a.Global_State = GLOBAL_STATE_START;
  (void)ADRMG_Diagnostic->send_application_state(GLOBAL_STATE_START);
}

// A node that keeps claiming our address with a NAME ours wins against
// (ISO 11783-5 has a loser move on or announce that it cannot claim): each
// of its claims is defended by the stack, but the other nodes may take the
// address for its, each in its own time, and end what they hold of ours
// (a terminal its working set, a task controller its client). From the
// second defence within a second the address counts as contested: the
// application's safe state and the operator's notice (STOP_COMMUNICATION
// with our address, which is kept); once a second has passed without a
// claim to defend, the task controllers and the file server are connected
// again as after a lost address, from the same address, and so are the
// terminals while our pool is on its way to one (a terminal that shows the
// pool is asked whether it still holds us: CL_VtHold.h).
constexpr uint8_t kContestPasses = 20; // 50 ms passes: a second
constexpr uint8_t kContestClaims = 2;  // claims defended within it
uint32_t s_defended_seen;
uint8_t s_defended_recent, s_quiet_passes;
bool s_contested;

void address_contested(void) {
  ISO_Descriptor& a = app();
  Printf("\r\nAddress 0x%02x contested by a node that keeps claiming it: safe state", unsigned(a.SA_Value));
  PROC_SendSimpleInternalMessage(STOP_COMMUNICATION, NO_PARTNER, a.SA_Value, 0);
}

void contest_over(void) {
  Printf("\r\nAddress 0x%02x no longer contested: connections again", unsigned(app().SA_Value));
  if (app().VT.State != VT_STATE_WORKING) ADRMG_Terminal->drop_connections();
  ADRMG_ProcessData->own_address_lost();
  if (file_server_detected()) {
    ADRMG_FileServer->set_connection_state(0);
    ADRMG_FileServer->set_connection_state(1);
  }
}

// Every pass while the address is ours (ADDR_MNG_CONNECTED).
void watch_contest(void) {
  const uint32_t defended = ecu_getDefendedClaims(ISOLIB_Ecu);
  const uint32_t fresh = defended - s_defended_seen;
  s_defended_seen = defended;
  if (fresh != 0u) {
    s_quiet_passes = 0;
    s_defended_recent = uint8_t(s_defended_recent + fresh > 0xFFu ? 0xFFu : s_defended_recent + fresh);
  } else if (s_quiet_passes < 0xFFu) {
    ++s_quiet_passes;
  }
  if (s_quiet_passes >= kContestPasses) s_defended_recent = 0;
  if (!s_contested && s_defended_recent >= kContestClaims) {
    s_contested = true;
    address_contested();
  } else if (s_contested && s_quiet_passes >= kContestPasses) {
    s_contested = false;
    contest_over();
  }
}

void stack_path(uint8_t type) {
  ISO_Descriptor& a = app();
  if (type != ADDR_MNG_EVENT_TIMER) return;
  switch (a.ADRMG_State) {
  case ADDR_MNG_OPEN_COMMNUNICATION:
    ecu_startAddressClaim(ISOLIB_Ecu);
    ADRMG_LoadAddressMgTimer(20);
    if (BUS_MODE != CL_BUS_MODE_JOINED) ADRMG_SendRequestForAddressClaimMessageOnBus(CL_BUS_IMPLEMENT, 0xFE, 0xFF);
    set_state(ADDR_MNG_CLAIMING_ADDRESS);
    return;
  case ADDR_MNG_CLAIMING_ADDRESS:
    if (ISOLIB_Ecu && ecu_getAddressClaimState(ISOLIB_Ecu) == ECU_ADDRESS_CLAIM_OK) {
      ADRMG_ForceStaticPartnersConnection();
      const uint8_t sa = ecu_getSourceAddress(ISOLIB_Ecu);
      BRIDGE_FirstAliveMsg = 1;
      connected(sa);
      // The members know their master by the lost address: the new one is
      // claimed on the implement bus before the parameter-block write below
      // holds this task (some 2 s), not after it.
      if (s_address_lost) claim(sa);
      if (s_file_server_again && file_server_detected()) ADRMG_FileServer->set_connection_state(1);
      s_address_lost = s_file_server_again = false;
      if (a.Active_OpMode == OP_MODE_NORMAL) {
        if (get_can_id() != sa) {
          (void)set_can_id(sa);
          (void)write_parameterblock();
        }
        if (!ADRMG_Kwp->lock_active() && p_kwp_server_session) {
          // The application identifier: the board's alternative address when
          // it is one (1..253), else the address itself, never 0.
          const uint8_t id = get_can_id(), aid = get_can_aid();
          p_kwp_server_session->own_addr = id;
          p_kwp_server_session->own_aid = aid >= 1 && aid <= 253 ? aid : id;
        }
      }
      if (BUS_MODE != CL_BUS_MODE_JOINED) {
        ADRMG_SendRequestForAddressClaimMessageOnBus(CL_BUS_IMPLEMENT, sa, 0xFF);
        ADRMG_RA_Answer = 1;
        if (a.VT.Address != 0xFEu) ADRMG_SendRequestForAddressClaimMessageOnBus(CL_BUS_ISOBUS, sa, a.VT.Address);
      }
    }
    ADRMG_LoadAddressMgTimer(2);
    return;
  case ADDR_MNG_CONNECTED:
    if (ISOLIB_Ecu && ecu_getAddressClaimState(ISOLIB_Ecu) == ECU_ADDRESS_CLAIM_OK &&
        ecu_getSourceAddress(ISOLIB_Ecu) == a.SA_Value) {
      if (VT_DISPLAY == 1u && MASTER_ECU == 1u) {
        if (a.Global_State == GLOBAL_STATE_ADDRESS_CLAIMED) {
          if (a.VT.State == VT_STATE_WORKING) {
            a.Global_State = GLOBAL_STATE_TERMINAL_CONNECTED;
          } else {
            a.Global_State = GLOBAL_STATE_TERMINAL_CONNECTING;
            (void)ADRMG_Diagnostic->send_application_state(GLOBAL_STATE_TERMINAL_CONNECTING);
            if (a.VT.IsConnected) ADRMG_Terminal->start_pool_sequence();
          }
        }
      } else if (WORKING_SET == 1u) {
        if (a.WS_State == WS_MNG_NOT_READY)
          ADRMG_Terminal->manage_working_set(WS_MNG_EVENT_INTERNAL_MSG_DEFINE, nullptr);
      } else {
        a.WS_State = WS_MNG_DEFINED;
      }
      watch_contest();
      ADRMG_LoadAddressMgTimer(2);
    } else { // the claim was lost or the address moved
      s_contested = false;
      s_defended_recent = 0;
      ADRMG_LoadAddressMgTimer(2);
      set_state(ADDR_MNG_CLAIMING_ADDRESS);
      address_lost();
    }
    return;
  case ADDR_MNG_CANNOT_CLAIM:
    ADRMG_LoadAddressMgTimer(2);
    set_state(ADDR_MNG_CLAIMING_ADDRESS);
    return;
  default:
    return;
  }
}

// ---- this ECU claims by itself (a build without the stack)
void self_timer(void) {
  switch (app().ADRMG_State) {
  case ADDR_MNG_OPEN_COMMNUNICATION:
    if (ECU_ClaimingBehavior == CLAIM_FIRST_WITH_ADDRESS) {
      ADRMG_RequestedAddress = ECU_SourceAddress;
      claim(ADRMG_RequestedAddress);
      ADRMG_LoadAddressMgTimer(10);
      set_state(ADDR_MNG_CLAIMING_ADDRESS);
    } else if (ECU_ClaimingBehavior == CHECK_FIRST_WITH_ADDRESS) {
      ask_at_next(10);
    } else {
      seek_all(10);
    }
    return;
  case ADDR_MNG_SEEK_FOR_ADDRESS:
    if (ADRMG_RequestedAddress == 0xFFu && !take_next()) return;
    claim(ADRMG_RequestedAddress);
    ADRMG_LoadAddressMgTimer(10);
    set_state(ADDR_MNG_CLAIMING_ADDRESS);
    return;
  case ADDR_MNG_CLAIMING_ADDRESS:
    ADRMG_LoadAddressMgTimer(2);
    connected(ADRMG_RequestedAddress);
    return;
  default:
    return;
  }
}

// Another node's claim while we seek an address (requested: the address
// we ask about, 0xFF while seeking all of them).
void claim_while_seeking(uint8_t sa, bool win, uint8_t requested) {
  if (requested == 0xFFu) { // seeking all addresses
    ADRMG_InsertToDatabase(sa, win);
    if (next_address() == 0xFEu) {
      ADRMG_StopAddressManagerTimer();
      give_up();
    }
  } else if (sa == requested) {
    ADRMG_StopAddressManagerTimer();
    if (win) {
      claim(requested);
      ADRMG_LoadAddressMgTimer(10);
      set_state(ADDR_MNG_CLAIMING_ADDRESS);
      return;
    }
    ADRMG_InsertToDatabase(sa, 0);
    if (ECU_SelfConfAddress != 1u) {
      give_up();
    } else if (ECU_ClaimingBehavior == CHECK_FIRST_WITH_ADDRESS) {
      ask_at_next(10);
    }
  } else {
    ADRMG_InsertToDatabase(sa, win);
  }
}

// Another node's claim while we claim `requested`.
void claim_while_claiming(uint8_t sa, bool win, uint8_t requested) {
  if (sa != requested) {
    ADRMG_InsertToDatabase(sa, win);
    return;
  }
  ADRMG_StopAddressManagerTimer();
  if (win) {
    claim(requested);
    ADRMG_LoadAddressMgTimer(10);
    return;
  }
  ADRMG_InsertToDatabase(sa, 0);
  if (ECU_SelfConfAddress != 1u) {
    give_up();
  } else if (ECU_ClaimingBehavior == CLAIM_FIRST_WITH_ADDRESS) {
    if (!take_next()) return;
    claim(ADRMG_RequestedAddress); // the address now requested (SA_Value is none yet)
    ADRMG_LoadAddressMgTimer(10);
  } else if (ECU_ClaimingBehavior == CHECK_FIRST_WITH_ADDRESS) {
    ask_at_next(10);
  } else {
    seek_all(10);
  }
}

// Our address lost to a stronger NAME and no other to take: communication
// stops.
void stop_communication(void) {
  PROC_SendSimpleInternalMessage(STOP_COMMUNICATION, NO_PARTNER, 0xFE, 0);
  give_up();
  ADRMG_Terminal->manage_object_pool(VT_OP_MNG_EVENT_VT_LOST, nullptr);
}

// Another node's claim while we hold an address.
void claim_while_connected(uint8_t sa, bool win, uint8_t requested) {
  ISO_Descriptor& a = app();
  if (sa != a.SA_Value) {
    ADRMG_InsertToDatabase(sa, win);
    return;
  }
  if (win) {
    claim(requested);
    return;
  }
  a.SA_PreviousValue = a.SA_Value;
  a.SA_Value = a.SA_StoredValue = 0xFE;
  ADRMG_InsertToDatabase(sa, 0);
  if (ECU_SelfConfAddress != 1u) {
    stop_communication();
    return;
  }
  if (ECU_ClaimingBehavior == CLAIM_FIRST_WITH_ADDRESS || ECU_ClaimingBehavior == CHECK_FIRST_WITH_ADDRESS) {
    if (next_address() == 0xFEu) {
      stop_communication();
      return;
    }
    PROC_SendSimpleInternalMessage(SUSPEND_COMMUNICATION, NO_PARTNER, 0xFE, 0);
    if (ECU_ClaimingBehavior == CLAIM_FIRST_WITH_ADDRESS) {
      ADRMG_RequestedAddress = next_address();
      claim(ADRMG_RequestedAddress);
      ADRMG_LoadAddressMgTimer(10);
      set_state(ADDR_MNG_CLAIMING_ADDRESS);
    } else {
      ask_at_next(50);
    }
  } else {
    PROC_SendSimpleInternalMessage(SUSPEND_COMMUNICATION, NO_PARTNER, 0xFE, 0);
    seek_all(50);
  }
}

void self_claim_received(uint8_t sa, const _NAME& theirs) {
  const bool win = ADRMG_IsOurNameEnoughStronger(&our_name(), &theirs) == 1u;
  const uint8_t requested = ADRMG_RequestedAddress;
  switch (app().ADRMG_State) {
  case ADDR_MNG_SEEK_FOR_ADDRESS:
    claim_while_seeking(sa, win, requested);
    return;
  case ADDR_MNG_CLAIMING_ADDRESS:
    claim_while_claiming(sa, win, requested);
    return;
  case ADDR_MNG_CONNECTED:
    claim_while_connected(sa, win, requested);
    return;
  default:
    return;
  }
}

void self_request_received(const uint8_t* block) {
  ISO_Descriptor& a = app();
  const _iso_frame& f = reinterpret_cast<const CL_Message*>(block)->ISO_msg;
  const uint8_t to = f.PDU_Specific;
  switch (a.ADRMG_State) {
  case ADDR_MNG_CLAIMING_ADDRESS:
    // Answered with the claim of the address being claimed.
    if (to == 0xFFu || to == ADRMG_RequestedAddress) claim(ADRMG_RequestedAddress);
    if (f.Bus_ID == CL_BUS_IMPLEMENT && a.VT.Address != 0xFEu)
      ADRMG_SendRequestForAddressClaimMessageOnBus(CL_BUS_ISOBUS, a.SA_Value, a.VT.Address);
    return;
  case ADDR_MNG_CONNECTED:
    if (to == 0xFFu || to == a.SA_Value) claim(a.SA_Value);
    return;
  case ADDR_MNG_CANNOT_CLAIM:
    if (to == 0xFFu) ADRMG_SendCannotClaimAddressMessage(&our_name());
    return;
  default:
    return;
  }
}

void self_commanded(uint8_t address) {
  ISO_Descriptor& a = app();
  if (ECU_AddressConfiguration == STATIC_ADDRESS || address > 253u) return;
  if (a.ADRMG_State == ADDR_MNG_CONNECTED)
    PROC_SendSimpleInternalMessage(SUSPEND_COMMUNICATION, NO_PARTNER, 0xFE, 0);
  else if (a.ADRMG_State != ADDR_MNG_CANNOT_CLAIM)
    return;
  ADRMG_RequestedAddress = address;
  claim(address);
  ADRMG_LoadAddressMgTimer(10);
  set_state(ADDR_MNG_CLAIMING_ADDRESS);
}

void self_path(uint8_t type, uint8_t id, const uint8_t* message) {
  if (type == ADDR_MNG_EVENT_TIMER) {
    self_timer();
    return;
  }
  if (type != ADDR_MNG_EVENT_EXTERNAL_MESSAGE || !message) return;
  switch (id) {
  case ADDRESS_CLAIMED_MESSAGE: {
    _NAME n;
    if (name_of(message, &n))
      self_claim_received(reinterpret_cast<const CL_Message*>(message)->ISO_msg.SourceAddress, n);
    return;
  }
  case REQUEST_FOR_ADDRESS_CLAIMED_MESSAGE:
    self_request_received(message);
    return;
  case COMMANDED_ADDRESS_MESSAGE:
    self_commanded(message[0]);
    return;
  default:
    return;
  }
}

} // namespace

// ------------------------------------------------------------ the machine
void ADRMG_ManageAddress(uint8_t event_type, uint8_t event_id, const uint8_t* message) {
  ISO_Descriptor& a = app();
  if (a.ADRMG_State == ADDR_MNG_INIT) {
    if (event_type == ADDR_MNG_EVENT_INTERNAL_MESSAGE && event_id == ADDR_MNG_INTERNAL_REQUEST_CONNECTION) {
      BRIDGE_InitialiseISOLayer();
      if (WORKING_SET == 1u) ADRMG_Terminal->manage_working_set(WS_MNG_EVENT_RESET_WS, nullptr);
      ADRMG_LoadAddressMgTimer(uint16_t(40u + get_random_number() % 7u)); // 1000..1150 ms
      set_state(ADDR_MNG_OPEN_COMMNUNICATION);
    }
  } else if (ISOLIB_ISOBus) {
    stack_path(event_type);
  } else {
    self_path(event_type, event_id, message);
  }
  if (AddressMgTimer.time == kNoTime) Printf("\r\nAddress Mg Timer deactivated...");
}

// ------------------------------------------------------------ delay timer
void ADRMG_RunAddressManagerTimer(void) {
  const uint16_t t = AddressMgTimer.time;
  AddressMgShortestTime = (t >= 1u && t <= 0xFFFEu) ? t : kNoTime;
  if (AddressMgShortestTime != kNoTime && !AddressMgTimerIsRunning) {
    K_I_Cyclic_Common(ADRMG_TIMER2, ADRMG_PERIOD_TIMER2, ADRMG_PERIOD_TIMER2, 3);
    AddressMgTimerIsRunning = 1;
  } else if (AddressMgShortestTime == kNoTime && AddressMgTimerIsRunning) {
    K_Timer_Stop(ADRMG_TIMER2);
    AddressMgTimerIsRunning = 0;
  }
}

uint8_t ADRMG_MayTransmitFrom(uint8_t bus, uint8_t address) {
  // One address serves both buses: the claim on the ISOBUS is sent on the
  // implement bus too.
  if (bus > CL_BUS_IMPLEMENT || address >= 0xFEu) return 0;
  const ISO_Descriptor& a = app();
  if (a.ADRMG_State != ADDR_MNG_CONNECTED || a.SA_Value != address) return 0;
  if (!ISOLIB_Ecu) return 1; // this ECU claims by itself
  return ecu_getAddressClaimState(ISOLIB_Ecu) == ECU_ADDRESS_CLAIM_OK && ecu_getSourceAddress(ISOLIB_Ecu) == address;
}

void ADRMG_LoadAddressMgTimer(uint16_t ticks) {
  AddressMgTimer.time = ticks;
  AddressMgTimer.owner_id = 0;
  ADRMG_RunAddressManagerTimer();
}

void ADRMG_StopAddressManagerTimer(void) {
  AddressMgTimer.time = AddressMgTimer.owner_id = kNoTime;
  ADRMG_RunAddressManagerTimer();
}

// ------------------------------------------------------------ NAMEs and the database
uint8_t ADRMG_IsOurNameIdentical(const _NAME* ours, const _NAME* theirs) {
  if (!ours || !theirs) return 0;
  constexpr uint64_t kIdentity = (uint64_t(1) << 21) - 1u;
  return ((ours->_Identifier ^ theirs->_Identifier) & ~kIdentity) == 0u ? 1u : 0u;
}

uint8_t ADRMG_IsOurNameEnoughStronger(const _NAME* ours, const _NAME* theirs) {
  if (!ours || !theirs) return 0;
  for (int i = 7; i >= 0; --i)
    if (ours->_Array[i] != theirs->_Array[i]) return ours->_Array[i] < theirs->_Array[i] ? 1u : 0u;
  return 1;
}

void ADRMG_InsertToDatabase(uint8_t address, uint8_t our_priority) {
  _SA_Tracked& e = ADRMG_TrackingTable[address >> 4];
  const uint16_t bit = uint16_t(1u << (address & 15u));
  e.occupied_SA |= bit;
  if (our_priority)
    e.priority |= bit;
  else
    e.priority = uint16_t(e.priority & ~bit);
}

void ADRMG_ResetSourceAddressTable(void) { memset(ADRMG_TrackingTable, 0, sizeof ADRMG_TrackingTable); }

uint8_t ADRMG_GetRequestedAddress(void) { return ADRMG_RequestedAddress; }

// ------------------------------------------------------------ frames
__attribute__((noinline)) void ADRMG_SendAddressClaimMessageOnBus(uint8_t bus, uint8_t address, const _NAME* name) {
  if (address == 0xFEu || !name) return;
  post_frame(bus, address, ISOBUS_PF_ADDRESS_CLAIMED, ISOBUS_ADDRESS_GLOBAL, name->_Array, 8, CALLER_ADDRESS());
}

void ADRMG_SendAddressClaimMessage(uint8_t address, const _NAME* name) {
  if (!ISOLIB_ISOBus) ADRMG_SendAddressClaimMessageOnBus(CL_BUS_ISOBUS, address, name);
  on_master_buses([&](uint8_t bus) { ADRMG_SendAddressClaimMessageOnBus(bus, address, name); });
}

__attribute__((noinline)) void ADRMG_SendCannotClaimAddressMessageOnBus(uint8_t bus, const _NAME* name) {
  if (!name) return;
  post_frame(bus, ISOBUS_ADDRESS_NULL, ISOBUS_PF_ADDRESS_CLAIMED, ISOBUS_ADDRESS_GLOBAL, name->_Array, 8,
             CALLER_ADDRESS());
}

void ADRMG_SendCannotClaimAddressMessage(const _NAME* name) {
  ADRMG_SendCannotClaimAddressMessageOnBus(CL_BUS_ISOBUS, name);
  on_master_buses([&](uint8_t bus) { ADRMG_SendCannotClaimAddressMessageOnBus(bus, name); });
}

__attribute__((noinline)) void ADRMG_SendRequestForAddressClaimMessageOnBus(uint8_t bus, uint8_t source,
                                                                            uint8_t destination) {
  const uint8_t d[3] = {ISOBUS_PGN_PS(ISOBUS_PGN_ADDRESS_CLAIMED), ISOBUS_PGN_PF(ISOBUS_PGN_ADDRESS_CLAIMED), 0x00};
  post_frame(bus, source, ISOBUS_PF_REQUEST, destination, d, 3, CALLER_ADDRESS());
}

void ADRMG_SendRequestForAddressClaimMessage(uint8_t source, uint8_t destination) {
  if (ADRMG_Kwp->lock_active()) return;
  ADRMG_SendRequestForAddressClaimMessageOnBus(CL_BUS_ISOBUS, source, destination);
  on_master_buses([&](uint8_t bus) { ADRMG_SendRequestForAddressClaimMessageOnBus(bus, source, destination); });
}
