// Frame intake and routing of the bridge task: takes one received frame per
// bus and pass from the CAN driver, drops one that another node forged with
// this ECU's own source address, offers CAN0 frames to the diagnostic
// server and the ISOBUS stack, turns the frame into a message block and
// routes it by PDU format to the address manager, process, diagnostic,
// process-data, display and transport-protocol tasks or to the bridge's own
// answers; copies frames between the buses (gateway rules and the
// redirection table). Also the request, acknowledgement and pointing-event
// senders. Kernel objects: MSG_POOL blocks, mailboxes 1-9 through the send
// operations, BRIDGE_SHARED_RESOURCE (language fields). Faults: Msg_Ext*Error,
// Msg_AppToProcessError.
#include <string.h>

#include "CL_Alarm.h"
#include "CL_AppIdentity.h"
#include "CL_BoardIdent.h"
#include "board_callbacks.h"
#include "CL_Bridge.h"
#include "CL_Secrets.h"
#include "CL_BridgeHooks.h"
#include "CL_Partners.h"
#include "CL_Debug.h"
#include "CL_Dtc.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_Service.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "memory_map_board.h"
#include "ptr32.h"
#include "isobus_names.h"
#include "kwp_bs_callback.h"
#include "kwp_transport.h"
#include "stm32f427.h" // CALLER_ADDRESS

CAN_Redirection_st BRIDGE_RedirectionRule[BRIDGE_MAX_REDIRECTIONS];
uint8_t BRIDGE_NumOfRedirection;
uint8_t BRIDGE_RequestSrc[3];
uint8_t BRIDGE_ExistSameFunction;
uint8_t BRIDGE_AuxVTOverProprietaryBus;
uint16_t BRIDGE_AdrmgMailboxHeld;
CANMsg BRIDGE_ReceiveCANFrame;
uint8_t current_pointing_event;
uint8_t pointing_event_timeout_value;
uint16_t current_pointing_offset_x, current_pointing_offset_y;

namespace {

CL_Message* msg(uint8_t* b) { return reinterpret_cast<CL_Message*>(b); }
void release(uint8_t* b) { k_mem_fb_release_s(&MSG_POOL, b); }
uint32_t pgn_of(const _iso_frame& f) {
  uint32_t pgn = uint32_t(f.EDP_DP) << 16 | uint32_t(f.PDU_Format) << 8;
  if (f.PDU_Format >= ISOBUS_PDU2_FIRST) pgn |= f.PDU_Specific;
  return pgn;
}
bool own_or_global(uint8_t dest) { return dest == ISOBUS_ADDRESS_GLOBAL || dest == ISO_Application.SA_Value; }

// An Acknowledgement answers `node` when sent to it, or when sent to all
// with `node` in byte 5 (the address acknowledged).
bool acknowledges(const _iso_frame& f, uint8_t node) {
  return f.PDU_Specific == node || (f.PDU_Specific == ISOBUS_ADDRESS_GLOBAL && f._data[4] == node);
}

// Posts through a send operation; a refused post raises the route's fault
// and releases the block.
void post(uint8_t (*send)(uint8_t*), uint8_t* b, const Fault_Instance* fault, uint32_t caller) {
  const uint32_t env = CL_ExtFrameFaultWord(b);
  if (send(b) != K_OK) {
    Fault_SetFault(fault, caller, env);
    release(b);
  }
}
void to_process(uint8_t* b, uint32_t caller) { post(PROC_SendMesgToTask, b, &Fault__Msg_ExtToProcessError, caller); }
void to_adrmg(uint8_t* b, uint32_t caller) {
  post(BRIDGE_Address->post_to_address_manager, b, &Fault__Msg_ExtToAdrmgError, caller);
}
// Another node's claim or request for claims to the address manager: not
// taken while its mailbox holds BRIDGE_ADRMG_FRAMES_HELD blocks (it is held:
// the claims repeat, as the bus's own lost frames do), so that a flood of
// them never takes the message pool; counted, and told once per flood.
uint32_t s_claims_shed;
bool s_shedding;
void claim_frame_to_adrmg(uint8_t* b, uint32_t caller) {
  if (BRIDGE_AdrmgMailboxHeld < BRIDGE_ADRMG_FRAMES_HELD) {
    s_shedding = false;
    to_adrmg(b, caller);
    return;
  }
  if (!s_shedding)
    Printf("\r\nAddress manager busy: other nodes' claims and requests not taken until it catches up (%lu before)",
           static_cast<unsigned long>(s_claims_shed));
  s_shedding = true;
  ++s_claims_shed;
  release(b);
}
void to_bridge(uint8_t* b, uint32_t caller) { post(BRIDGE_SendMesgToTask, b, &Fault__Msg_ExtToBridgeError, caller); }

// Re-sends the frame on bus 0 with this ECU's source address.
void resend_on_isobus(uint8_t* b, uint32_t caller) {
  msg(b)->ISO_msg.SourceAddress = ISO_Application.SA_Value;
  msg(b)->ISO_msg.Bus_ID = CL_BUS_ISOBUS;
  to_bridge(b, caller);
}

bool is_same_function(const uint8_t* name) {
  _NAME n;
  memcpy(&n, name, 8);
  const _NAMEFields& o = ISO_Application.ECU_Name._All_Fields;
  return n._All_Fields.Function == o.Function && n._All_Fields.DeviceClass == o.DeviceClass &&
         n._All_Fields.IndustryGroup == o.IndustryGroup;
}
// An address this ECU holds or held last, by which the members of its
// working set know their master on the implement bus: another node's
// claim of it is never copied between the buses (the members would take
// that node for their master, or lose theirs).
bool our_address(uint8_t sa) {
  const ISO_Descriptor& a = ISO_Application;
  return sa < ISOBUS_ADDRESS_NULL && (sa == a.SA_Value || sa == a.SA_StoredValue || sa == a.SA_PreviousValue);
}
bool is_aux_vt(const uint8_t* name) {
  _NAME n;
  memcpy(&n, name, 8);
  return n._All_Fields.DeviceClass == 0u && n._All_Fields.Function == 128u;
}

// ------------------------------------------------------------ what the stack must not see
// CAN0 frames the ISOBUS stack is kept from (the force flag): the runtime
// serves them itself. A frame is kept when one row applies. The rows read
// the frame as the stack decoded it (isobus_decodeFrame), the one place its
// identifier is taken apart.
uint8_t pf_of(const ISOBUS_PDU& p) { return ISOBUS_PGN_PF(p.pgn); }
// The destination; a frame to all for PDU2.
uint8_t dest_of(const ISOBUS_PDU& p) { return p.destination_specific ? p.destination_address : ISOBUS_ADDRESS_GLOBAL; }
bool is_transport(uint8_t pf) {
  return pf == ISOBUS_PF_TP_DT || pf == ISOBUS_PF_TP_CM || pf == ISOBUS_PF_ETP_DT || pf == ISOBUS_PF_ETP_CM;
}
// The file server's frames and its transport: the diagnostic task's file client.
bool from_file_server(const ISOBUS_PDU& p) {
  const uint8_t fs = ADRMG_GetFSIdentifier();
  return fs != 255u && p.sa == ADRMG_GetPartnerAddress(fs) &&
         (pf_of(p) == ISOBUS_PF_FILE_SERVER_TO_CLIENT || is_transport(pf_of(p)));
}
// A known partner's transport to another node: the transport-protocol
// manager (the terminal counts as a partner only once one is chosen).
bool partner_transport_to_another(const ISOBUS_PDU& p) {
  uint8_t idx = ADRMG_GetPartnerIndex(p.sa, CL_BUS_ISOBUS);
  if (idx != NO_PARTNER && ADRMG_GetPartnerType(idx) == PARTNER_VT && ISO_Application.VT.Identifier == 0u)
    idx = NO_PARTNER;
  const uint8_t dest = dest_of(p);
  return idx != NO_PARTNER && dest != ISOBUS_ADDRESS_GLOBAL && dest != ISO_Application.SA_Value &&
         is_transport(pf_of(p));
}
// The terminal's proprietary functions.
bool terminal_proprietary(const ISOBUS_PDU& p) {
  return pf_of(p) == ISOBUS_PF_VT_TO_ECU && p.data[0] >= vt_command_proprietary_first &&
         p.data[0] <= vt_command_proprietary_last;
}
// Requests the runtime answers: the compliance certificate, DM1, DM2, DM3.
bool request_the_runtime_answers(const ISOBUS_PDU& p) {
  if (pf_of(p) != ISOBUS_PF_REQUEST || p.data[2] != 0u) return false;
  const uint16_t r = uint16_t(p.data[0] | p.data[1] << 8);
  return r == ISOBUS_PGN_COMPLIANCE_CERTIFICATION || r == ISOBUS_PGN_DM1 || r == ISOBUS_PGN_DM2 || r == ISOBUS_PGN_DM3;
}
// On a working-set member: everything its master sends but requests.
bool from_our_master(const ISOBUS_PDU& p) {
  if (WORKING_SET != 1u || MASTER_ECU != 0u) return false;
  const uint8_t master = ADRMG_GetWorkingSetMasterAddress();
  return master < ISOBUS_ADDRESS_NULL && p.sa == master && pf_of(p) != ISOBUS_PF_REQUEST;
}

using StackRule = bool (*)(const ISOBUS_PDU& p);
const StackRule kKeptFromStack[] = {
    from_file_server, partner_transport_to_another, terminal_proprietary, request_the_runtime_answers, from_our_master,
};

bool keep_from_stack(const ISOBUS_PDU& p) {
  for (StackRule kept : kKeptFromStack)
    if (kept(p)) return true;
  return false;
}

// PGNs whose requests the ISOBUS stack's identification layer answers
// (no negative acknowledgement of ours while the stack exists).
const uint32_t kServedByStack[] = {ISOBUS_PGN_PRODUCT_IDENTIFICATION, ISOBUS_PGN_CF_FUNCTIONALITIES,
                                   ISOBUS_PGN_STOP_OPERATIONS, ISOBUS_PGN_DIAGNOSTIC_PROTOCOL};
bool served_by_stack(uint32_t pgn) {
  if (!ISOLIB_ISOBus) return false;
  for (uint32_t p : kServedByStack)
    if (p == pgn) return true;
  return false;
}

} // namespace

void BRIDGE_InitializeRouting(void) {
  BRIDGE_InitializeRedirection();
  for (uint8_t& r : BRIDGE_RequestSrc) r = 254;
  BRIDGE_ExistSameFunction = 0;
  BRIDGE_AuxVTOverProprietaryBus = 254;
  memset(&BRIDGE_ReceiveCANFrame, 0, sizeof BRIDGE_ReceiveCANFrame);
  current_pointing_event = 0;
  pointing_event_timeout_value = 0;
  current_pointing_offset_x = current_pointing_offset_y = 0;
}

// ------------------------------------------------------------ intake
void BRIDGE_ReceiveFrame(uint8_t bus) {
  BRIDGE_IdleCounter[bus] = 0;
  CANMsg& f = BRIDGE_ReceiveCANFrame;
  if (receive_can(bus, &f) != RETURN_CAN_OK) return;
  ISOBUS_PDU p;
  isobus_decodeFrame(f.id, f.len, f.data, &p);
  const uint8_t pf = pf_of(p);
  // A frame that gives our own address as its source is another node's
  // forgery (a node never hears its own frames): dropped before anyone
  // reads it. Only an Address Claimed may carry it: a contention for the
  // address, which the claim procedure settles.
  if (f.b29 && pf != ISOBUS_PF_ADDRESS_CLAIMED && BRIDGE_Address->may_transmit_from(bus, p.sa)) return;
  const bool diagnostic_to_all = pf == ISOBUS_PF_DIAGNOSTIC && p.destination_address == ISOBUS_ADDRESS_GLOBAL;
  if (bus == CAN0 && kwp_receive_can(CAN0, &f) != 1 && !diagnostic_to_all) return;
  if (bus == CAN1) kwp_bs_observe_can(CAN1, &f); // the board's bus test
  if (BRIDGE_TasksActivated != 1u) return;
  uint8_t force = 1;
  if (bus == CAN0) {
    force = 0;
    if (ISOLIB_ISOBus) {
      if (f.b29 && keep_from_stack(p))
        force = 1;
      else
        isobus_receivePdu(ISOLIB_ISOBus, &p);
    }
  }
  if (ISO_Application.Global_State >= GLOBAL_STATE_ADDRESS_CLAIMED || (f.b29 && pf == ISOBUS_PF_ADDRESS_CLAIMED)) {
    uint8_t* b = BRIDGE_CreateISOFrame(bus, &f);
    if (!b) {
      Printf("\r\nCAN%u Msg not processed: %lx: %x, %x, %x ...", unsigned(bus), static_cast<unsigned long>(f.id),
             f.data[0], f.data[1], f.data[2]);
      return;
    }
    BRIDGE_ProcessMessageInEntry(b, force);
  }
}

uint8_t* BRIDGE_CreateISOFrame(uint8_t bus, const CANMsg* frame) {
  uint8_t* b = nullptr;
  if (!frame || k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return nullptr;
  if (!BRIDGE_CheckWorkingMemoryPointer(b)) {
    release(b);
    return nullptr;
  }
  _iso_frame& m = msg(b)->ISO_msg;
  memcpy(b, &frame->id, 4);
  const uint8_t dlc = frame->len > 8u ? 8u : frame->len;
  m.dlc = dlc;
  m.std_msg = frame->b29 ? 0u : 1u;
  memcpy(m._data, frame->data, dlc);
  m.Entry_info = 0;
  m.Bus_ID = bus;
  m.msg_type = EXTERNAL_MESSAGE;
  return b;
}

uint8_t BRIDGE_CheckWorkingMemoryPointer(const void* p) {
  const uint32_t a = ptr_to_u32(p);
  if (a >= SDRAM_ADDR(0u) && a <= SDRAM_ADDR(0x00FFFFFFu)) return 1;
  if (a >= SRAM_BASE_ADDR && a <= SRAM_END_ADDR) return 1;
  if (a >= CCMRAM_BASE_ADDR && a <= CCMRAM_BASE_ADDR + (CCMRAM_SIZE_BYTES - 1u)) return 1;
  return 0;
}

// ------------------------------------------------------------ transport frames
bool BRIDGE_IsTransportForManager(uint8_t bus, uint8_t source, uint8_t destination, uint8_t force, uint8_t* partner) {
  const ISO_Descriptor& a = ISO_Application;
  const uint8_t vt_addr = a.VT.Address;
  if (partner) *partner = NO_PARTNER;
  if (bus == CL_BUS_ISOBUS && (!ISOLIB_ISOBus || force || (ECU_TaskController == 2u && source != vt_addr))) {
    if (!own_or_global(destination)) return false;
    uint8_t idx = BRIDGE_ProcessData->tc_identifier(source, CL_BUS_ISOBUS);
    if (idx == 255u) idx = ADRMG_GetPartnerIndex(source, CL_BUS_ISOBUS);
    if (partner) *partner = idx;
    return idx != NO_PARTNER;
  }
  if (a.WS_Position == WS_POSITION_MEMBER && bus == CL_BUS_ISOBUS && source == vt_addr)
    return own_or_global(destination);
  if (bus == CL_BUS_IMPLEMENT && BUS_MODE != CL_BUS_MODE_JOINED)
    return destination == vt_addr || own_or_global(destination);
  if (bus == CL_BUS_ADDITIONAL && BRIDGE_AdditionalBusUsed()) return own_or_global(destination);
  return false;
}

// ------------------------------------------------------------ dispatcher
namespace {

// The buses a route takes frames from; a frame from another bus is released.
enum class Buses : uint8_t {
  any,
  isobus,   // bus 0
  terminal, // buses 0 and 1
  gateway,  // bus 0; bus 1 unless joined to bus 0; bus 2 where the additional bus is used
};
bool on(Buses buses, uint8_t bus) {
  switch (buses) {
  case Buses::isobus:
    return bus == CL_BUS_ISOBUS;
  case Buses::terminal:
    return bus <= CL_BUS_IMPLEMENT;
  case Buses::gateway:
    return bus == CL_BUS_ISOBUS || (bus == CL_BUS_IMPLEMENT && BUS_MODE != CL_BUS_MODE_JOINED) ||
           (bus == CL_BUS_ADDITIONAL && BRIDGE_AdditionalBusUsed());
  default:
    return true;
  }
}

// A route's condition beyond the bus (none: every frame); a frame that
// fails it is released.
using Rule = bool (*)(const _iso_frame& f, uint8_t force);
// Where the frame goes; the handler passes the block on or releases it.
using Handler = void (*)(uint8_t* block, uint8_t force, uint32_t caller);

struct PduRoute {
  uint8_t pdu_format;
  Buses buses;
  Rule rule;
  Handler handler;
};

// Rules.
bool eight_bytes(const _iso_frame& f, uint8_t) { return f.dlc == 8u; }
bool process_data_for_master(const _iso_frame&, uint8_t force) {
  return MASTER_ECU == 1u && (!ISOLIB_ISOBus || force || ECU_TaskController == 2u);
}
bool from_our_file_server(const _iso_frame& f, uint8_t) {
  const uint8_t fs = ADRMG_GetFSIdentifier();
  return f.SourceAddress != ISOBUS_ADDRESS_NULL && fs != 255u && ADRMG_GetPartnerAddress(fs) == f.SourceAddress &&
         own_or_global(f.PDU_Specific);
}

// Handlers.
void acknowledgement(uint8_t* b, uint8_t, uint32_t) { BRIDGE_ParseAcknowledgementMessage(b); }
void address_claim(uint8_t* b, uint8_t, uint32_t) { BRIDGE_ParseAddressClaimMessage(b); }
void proprietary(uint8_t* b, uint8_t, uint32_t) { BRIDGE_ParseProprietaryMessage(b); }
void request(uint8_t* b, uint8_t, uint32_t) { BRIDGE_ParsePGNRequestMessage(b); }
void process_data(uint8_t* b, uint8_t, uint32_t) { BRIDGE_ParseProcessDataMessage(b); }
void vt_to_ecu(uint8_t* b, uint8_t, uint32_t) { BRIDGE_ParseVtToEcuMessage(b); }
void to_diag(uint8_t* b, uint8_t, uint32_t caller) { post(DIAG_SendMesgToTask, b, &Fault__Msg_ExtToDiagError, caller); }

// Transport frames go to the transport-protocol manager when
// BRIDGE_IsTransportForManager takes them, with the sender's partner index.
void transport(uint8_t* b, uint8_t force, uint32_t caller) {
  _iso_frame& f = msg(b)->ISO_msg;
  uint8_t idx = NO_PARTNER;
  if (!BRIDGE_IsTransportForManager(f.Bus_ID, f.SourceAddress, f.PDU_Specific, force, &idx)) {
    release(b);
    return;
  }
  if (idx != NO_PARTNER) f.Entry_info = idx;
  post(BRIDGE_Address->post_to_transport, b, &Fault__Msg_ExtToTpmgError, caller);
}

// Diagnostic (ISO 15765-2) frames between the buses: from bus 0 to another
// node onto the implement bus, from the implement bus onto bus 0.
void diagnostic_gateway(uint8_t* b, uint8_t, uint32_t caller) {
  _iso_frame& f = msg(b)->ISO_msg;
  if (f.Bus_ID == CL_BUS_ISOBUS && f.PDU_Specific != ISO_Application.SA_StoredValue && BUS_MODE != CL_BUS_MODE_JOINED) {
    f.Bus_ID = CL_BUS_IMPLEMENT;
    to_bridge(b, caller);
  } else if (f.Bus_ID == CL_BUS_IMPLEMENT && BUS_MODE != CL_BUS_MODE_JOINED) {
    f.Bus_ID = CL_BUS_ISOBUS;
    to_bridge(b, caller);
  } else {
    release(b);
  }
}

// ECU-to-terminal frames of other ECUs: maintenance messages, a member's
// commands to the terminal through its master, auxiliary maintenance.
void terminal_gateway(uint8_t* b, uint8_t, uint32_t caller) {
  _iso_frame& f = msg(b)->ISO_msg;
  const ISO_Descriptor& a = ISO_Application;
  if (f._data[0] == vt_command_working_set_maintenance) {
    BRIDGE_Terminal->receive_ecu_maintenance(b);
    release(b);
    return;
  }
  if (f.Bus_ID == CL_BUS_IMPLEMENT && f.PDU_Specific == a.VT.Address && a.VT.State == VT_STATE_WORKING &&
      BUS_MODE != CL_BUS_MODE_JOINED) {
    // Only a connected member of our working set speaks to the terminal
    // through us (under our address); any other node's frame stays here.
    if (!ADRMG_IsConnectedWorkingSetMember(f.SourceAddress, CL_BUS_IMPLEMENT)) {
      release(b);
      return;
    }
    const uint8_t* d = f._data;
    switch (d[0]) {
    case vt_command_change_active_mask:
    case vt_command_change_soft_key_mask:
      post(BRIDGE_Terminal->post_to_display, b, &Fault__Msg_ExtToDisplayError, caller);
      return;
    case vt_command_change_child_location: // parent (bytes 1-2), object (3-4), x, y: scaled to the master's pool
      BRIDGE_Terminal->change_child_location(uint16_t(d[3] | d[4] << 8), uint16_t(d[1] | d[2] << 8), d[5], d[6], 0);
      release(b);
      return;
    case vt_command_change_size:
      BRIDGE_Terminal->change_size(uint16_t(d[1] | d[2] << 8), uint16_t(d[3] | d[4] << 8), uint16_t(d[5] | d[6] << 8),
                                   0);
      release(b);
      return;
    case vt_command_change_end_point:
      BRIDGE_Terminal->change_end_point(uint16_t(d[1] | d[2] << 8), uint16_t(d[3] | d[4] << 8),
                                        uint16_t(d[5] | d[6] << 8), d[7], 0);
      release(b);
      return;
    default:
      resend_on_isobus(b, caller);
      return;
    }
  }
  if (f._data[0] == vt_command_auxiliary_input_type_2_maintenance) {
    f.Entry_info = AUXILIARY2_ALIVE_MESSAGE;
    to_adrmg(b, caller);
    return;
  }
  release(b);
}

// By PDU format; the PDU formats not listed go by PGN (kPgnRoutes).
const PduRoute kPduRoutes[] = {
    {ISOBUS_PF_ACKNOWLEDGEMENT, Buses::any, nullptr, acknowledgement},
    {ISOBUS_PF_ADDRESS_CLAIMED, Buses::any, eight_bytes, address_claim},
    {ISOBUS_PF_PROPRIETARY_A, Buses::gateway, nullptr, proprietary},
    {ISOBUS_PF_PROPRIETARY_B, Buses::gateway, nullptr, proprietary},
    {ISOBUS_PF_REQUEST, Buses::any, nullptr, request},
    {ISOBUS_PF_TP_DT, Buses::any, nullptr, transport},
    {ISOBUS_PF_TP_CM, Buses::any, nullptr, transport},
    {ISOBUS_PF_ETP_DT, Buses::any, nullptr, transport},
    {ISOBUS_PF_ETP_CM, Buses::any, nullptr, transport},
    {ISOBUS_PF_PROCESS_DATA, Buses::any, process_data_for_master, process_data},
    {ISOBUS_PF_DIAGNOSTIC, Buses::any, nullptr, diagnostic_gateway},
    {ISOBUS_PF_VT_TO_ECU, Buses::terminal, nullptr, vt_to_ecu},
    {ISOBUS_PF_ECU_TO_VT, Buses::any, nullptr, terminal_gateway},
    {ISOBUS_PF_FILE_SERVER_TO_CLIENT, Buses::isobus, from_our_file_server, to_diag},
};

// Other PGNs.
void copy_to_implement(uint8_t* b) {
  if (msg(b)->ISO_msg.Bus_ID == CL_BUS_ISOBUS && BUS_MODE != CL_BUS_MODE_JOINED)
    BRIDGE_DuplicateAndSendMessage(CL_BUS_IMPLEMENT, b);
}
void language_command(uint8_t* b, uint8_t, uint32_t caller) {
  copy_to_implement(b);
  BRIDGE_DecodeLanguageMessage(b);
  msg(b)->ISO_msg.Entry_info = GET_LANGUAGE_AND_FORMAT_RESPONSE;
  to_adrmg(b, caller);
}
void stop_operations(uint8_t* b, uint8_t, uint32_t) {
  copy_to_implement(b);
  const _iso_frame& f = msg(b)->ISO_msg;
  BRIDGE_Terminal->shortcut_message(f.SourceAddress, f._data[6], f._data[7]);
  release(b);
}
void working_set_member(uint8_t* b, uint8_t, uint32_t caller) {
  msg(b)->ISO_msg.Entry_info = WORKING_SET_MEMBER_MESSAGE;
  to_adrmg(b, caller);
}
void working_set_master(uint8_t* b, uint8_t, uint32_t caller) {
  msg(b)->ISO_msg.Entry_info = WORKING_SET_MASTER_MESSAGE;
  to_adrmg(b, caller);
}

struct PgnRoute {
  uint32_t pgn;
  Handler handler;
};
const PgnRoute kPgnRoutes[] = {
    {ISOBUS_PGN_LANGUAGE_COMMAND, language_command},
    {ISOBUS_PGN_STOP_OPERATIONS, stop_operations},
    {ISOBUS_PGN_WORKING_SET_MEMBER, working_set_member},
    {ISOBUS_PGN_WORKING_SET_MASTER, working_set_master},
};

// Every other PGN: the redirection rules, then the tractor data service,
// then the application (PROCESS) once the address is claimed.
void any_other_pgn(uint8_t* b, uint32_t pgn, uint32_t caller) {
  _iso_frame& f = msg(b)->ISO_msg;
  if (BUS_MODE != CL_BUS_MODE_JOINED) BRIDGE_ProcessRedirectionRules(f.Bus_ID, pgn, b);
  if (SERVICE_IsReady(SERVICE_PART7_8_READY) && ISO_Application.Global_State >= GLOBAL_STATE_ADDRESS_CLAIMED) {
    if (BRIDGE_TractorData->decode(b) != 0u) return;
    f.Entry_type = CL_EXTENDED_CAN_MESSAGE;
    to_process(b, caller);
    return;
  }
  release(b);
}

} // namespace

__attribute__((noinline)) void BRIDGE_ProcessMessageInEntry(uint8_t* block, uint8_t force) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!block) return;
  _iso_frame& f = msg(block)->ISO_msg;
  if (f.msg_type != EXTERNAL_MESSAGE || BRIDGE_TasksActivated == 0u) {
    release(block);
    return;
  }
  if (f.std_msg) {
    f.Entry_type = CL_STANDARD_CAN_MESSAGE;
    to_process(block, caller);
    return;
  }
  BRIDGE_Address->keep_partner_alive(f.SourceAddress, f.Bus_ID, f.PDU_Format, f.PDU_Specific, f._data[0]);
  for (const PduRoute& r : kPduRoutes) {
    if (r.pdu_format != f.PDU_Format) continue;
    if (on(r.buses, f.Bus_ID) && (!r.rule || r.rule(f, force)))
      r.handler(block, force, caller);
    else
      release(block);
    return;
  }
  const uint32_t pgn = pgn_of(f);
  for (const PgnRoute& r : kPgnRoutes) {
    if (r.pgn != pgn) continue;
    r.handler(block, force, caller);
    return;
  }
  any_other_pgn(block, pgn, caller);
}

// ------------------------------------------------------------ parsers
__attribute__((noinline)) void BRIDGE_ParseAcknowledgementMessage(uint8_t* block) {
  const uint32_t caller = CALLER_ADDRESS();
  _iso_frame& f = msg(block)->ISO_msg;
  const ISO_Descriptor& a = ISO_Application;
  if (f.SourceAddress == a.VT.Address) {
    // (sent to us, or to all with us in byte 5 as the standard sends it)
    const bool to_me = (acknowledges(f, a.SA_Value) && a.WS_Position != WS_POSITION_MEMBER) ||
                       (a.WS_Position == WS_POSITION_MEMBER && acknowledges(f, ADRMG_GetWorkingSetMasterAddress()));
    const uint16_t pgn = uint16_t(f._data[5] | f._data[6] << 8);
    if (to_me && f._data[0] == 1u && pgn == ISOBUS_PGN_ECU_TO_VT && a.WS_Position != WS_POSITION_MEMBER &&
        a.VT.OP_State == 4u)
      BRIDGE_Terminal->force_vt_timeout();
    release(block);
    return;
  }
  const uint8_t idx = ADRMG_GetPartnerIndex(f.SourceAddress, f.Bus_ID);
  if (idx != NO_PARTNER && acknowledges(f, a.SA_Value)) {
    f.Entry_info = idx;
    f.Entry_type = CL_ISO_ACK_MESSAGE;
    to_process(block, caller);
  } else {
    release(block);
  }
}

__attribute__((noinline)) void BRIDGE_ParseAddressClaimMessage(uint8_t* block) {
  const uint32_t caller = CALLER_ADDRESS();
  _iso_frame& f = msg(block)->ISO_msg;
  const bool same = is_same_function(f._data);
  const bool aux_vt = is_aux_vt(f._data);
  if (f.Bus_ID == CL_BUS_IMPLEMENT && aux_vt) BRIDGE_AuxVTOverProprietaryBus = f.SourceAddress;
  if (f.Bus_ID == CL_BUS_ISOBUS) {
    if (same) BRIDGE_ExistSameFunction = 1;
    if (!(BRIDGE_ExistSameFunction && same) && !our_address(f.SourceAddress) && !aux_vt) {
      if (BUS_MODE != CL_BUS_MODE_JOINED) BRIDGE_DuplicateAndSendMessage(CL_BUS_IMPLEMENT, block);
      if (BRIDGE_AdditionalBusUsed()) BRIDGE_DuplicateAndSendMessage(CL_BUS_ADDITIONAL, block);
    }
  } else if (f.Bus_ID == CL_BUS_IMPLEMENT && !our_address(f.SourceAddress) && !aux_vt) {
    BRIDGE_DuplicateAndSendMessage(CL_BUS_ISOBUS, block);
  }
  if ((WORKING_SET == 1u && MASTER_ECU == 1u && same && f.Bus_ID == CL_BUS_ISOBUS) ||
      f.PDU_Specific != ISOBUS_ADDRESS_GLOBAL) {
    release(block);
    return;
  }
  f.Entry_type = CL_ISO_ADDRESS_CLAIM;
  f.Entry_info = f.SourceAddress == ISOBUS_ADDRESS_NULL ? CANNOT_CLAIM_SA_MESSAGE : ADDRESS_CLAIMED_MESSAGE;
  claim_frame_to_adrmg(block, caller);
}

__attribute__((noinline)) void BRIDGE_ParseProcessDataMessage(uint8_t* block) {
  const uint32_t caller = CALLER_ADDRESS();
  const _iso_frame& f = msg(block)->ISO_msg;
  if (SERVICE_IsReady(SERVICE_PDATA_READY) && own_or_global(f.PDU_Specific))
    post(BRIDGE_ProcessData->post_to_process_data, block, &Fault__Msg_ExtToPdatError, caller);
  else
    release(block);
}

namespace {
// A working-set command: its first byte in 0xC0-0xCD (0xCD: a member's
// shared-data request, which the process task dispatches), 0xE0-0xEE or
// 0xF8-0xFF, from a known master, member, friend or third-party partner.
bool is_working_set_command(uint8_t partner, uint8_t cmd) {
  if (partner == NO_PARTNER) return false;
  if (!CL_IsWorkingSetCommand(cmd)) return false;
  const uint8_t type = ADRMG_GetPartnerType(partner);
  return type == PARTNER_WORKING_SET_MASTER || type == PARTNER_WORKING_SET_MEMBER || type == PARTNER_FRIEND ||
         type == PARTNER_THIRD_PARTY_ECU;
}
} // namespace

// PROPRIETARY A addressed to this ECU or to all, and PROPRIETARY B (no
// destination), go to PROCESS with the sender's partner index (a
// working-set command to this ECU as such), a measurement tool's frames to
// this ECU to MEASURE; others are released.
__attribute__((noinline)) void BRIDGE_ParseProprietaryMessage(uint8_t* block) {
  const uint32_t caller = CALLER_ADDRESS();
  _iso_frame& f = msg(block)->ISO_msg;
  const bool prop_b = f.PDU_Format == ISOBUS_PF_PROPRIETARY_B;
  if (!prop_b && !own_or_global(f.PDU_Specific)) {
    release(block);
    return;
  }
  const uint8_t idx = ADRMG_GetPartnerIndex(f.SourceAddress, f.Bus_ID);
  // External alarms addressed to this ECU are the alarm service's (dropped
  // while it takes none).
  if (!prop_b && f._data[0] == WS_CMD_EXTERNAL_ALARMS && f.dlc >= 8u && f.PDU_Specific == ISO_Application.SA_Value &&
      f.Bus_ID <= CL_BUS_IMPLEMENT) {
    ALARM_ReceiveExternalMessage(idx, f.Bus_ID, f._data);
    release(block);
    return;
  }
  f.Entry_info = idx;
  // Everything a measurement tool (a diagnostic partner) sends to this ECU
  // is the measurement service's.
  if (!prop_b && f.PDU_Specific == ISO_Application.SA_Value && idx != NO_PARTNER &&
      ADRMG_GetPartnerType(idx) == PARTNER_DIAGNOSTIC) {
    f.Entry_type = CL_ISO_PROPRIETARY_A;
    post(MEAS_SendMesgToTask, block, &Fault__Msg_ExtToMeasError, caller);
    return;
  }
  // Configuration commands (first byte below 0xE0) of the configuration
  // tool to this ECU are the diagnostic task's.
  if (!prop_b && f.PDU_Specific == ISO_Application.SA_Value && idx != NO_PARTNER &&
      ADRMG_GetPartnerType(idx) == PARTNER_CONFIG && f._data[0] < 0xE0u) {
    f.Entry_type = CL_ISO_PROPRIETARY_A_DIAG;
    post(DIAG_SendMesgToTask, block, &Fault__Msg_ExtToDiagError, caller);
    return;
  }
  f.Entry_type = prop_b                                    ? CL_ISO_PROPRIETARY_B
                 : f.PDU_Specific == ISOBUS_ADDRESS_GLOBAL ? CL_ISO_PROPRIETARY_A_GLOBAL
                                                           : CL_ISO_PROPRIETARY_A;
  if (f.Entry_type == CL_ISO_PROPRIETARY_A && is_working_set_command(idx, f._data[0]))
    f.Entry_type = CL_ISO_PROPRIETARY_A_WS;
  to_process(block, caller);
}

namespace {

// A received request: the requested PGN (data bytes 0-2) and its addressing.
struct Request {
  uint8_t* block;
  uint32_t pgn;
  uint8_t dest, src, bus;
  bool claimed; // this ECU holds its address
  bool to_me;   // addressed to this ECU
  uint32_t caller;
};
bool to_claiming(const Request& r) { return r.dest == BRIDGE_Address->requested_address(); }

// DM1, DM2, DM3 to this ECU: the trouble-code service. To all (SAE
// J1939-21: every node that has the message answers a global request, and
// none refuses one): DM1 is sent; DM2 and DM3, which this ECU refuses when
// asked alone, draw nothing.
void dm_request(Request& r) {
  if (r.claimed && r.to_me)
    DTC_ReceiveRequest(r.src, r.bus, r.pgn);
  else if (r.claimed && r.dest == ISOBUS_ADDRESS_GLOBAL && r.src != ISOBUS_ADDRESS_NULL && r.pgn == ISOBUS_PGN_DM1)
    DTC_SendEmptyActiveDTCMessage(r.bus);
  release(r.block);
}
// Software, ECU and component identification on bus 0 while the stack
// does not answer them: the requester is remembered, the file sent.
void identification_request(Request& r) {
  if (!ISOLIB_ISOBus && r.bus == CL_BUS_ISOBUS && (r.dest == ISOBUS_ADDRESS_GLOBAL || r.to_me || to_claiming(r))) {
    const uint8_t i = r.pgn == ISOBUS_PGN_SOFTWARE_IDENTIFICATION ? 0u
                      : r.pgn == ISOBUS_PGN_ECU_IDENTIFICATION    ? 1u
                                                                  : 2u;
    if (r.dest == ISOBUS_ADDRESS_GLOBAL)
      BRIDGE_RequestSrc[i] = 255;
    else if (BRIDGE_RequestSrc[i] != 255u)
      BRIDGE_RequestSrc[i] = r.src;
    if (r.claimed) BRIDGE_SendIdentificationFile(BRIDGE_RequestSrc[i], r.dest, r.bus, r.pgn);
  }
  release(r.block);
}
void vehicle_identification_request(Request& r) {
  if (r.bus == CL_BUS_ISOBUS && (r.dest == ISOBUS_ADDRESS_GLOBAL || r.to_me || to_claiming(r)) && r.claimed)
    BRIDGE_SendIdentificationFile(r.dest == ISOBUS_ADDRESS_GLOBAL ? ISOBUS_ADDRESS_GLOBAL : r.src, r.dest, r.bus,
                                  r.pgn);
  release(r.block);
}
void compliance_request(Request& r) {
  if (r.claimed && own_or_global(r.dest)) BRIDGE_SendComplianceCertificationMessage(ISO_Application.SA_Value, r.bus);
  release(r.block);
}
// NAME management is not supported: a negative acknowledgement.
void name_management_request(Request& r) {
  if (r.claimed && (r.to_me || to_claiming(r)))
    BRIDGE_SendAcknowledgeMessage(ISO_Application.SA_Value, r.src, r.bus, 1, ISOBUS_PGN_NAME_MANAGEMENT);
  release(r.block);
}
void working_set_master_request(Request& r) {
  const ISO_Descriptor& a = ISO_Application;
  // The master answers a request for its Working Set Master on the
  // ISOBUS, where its working set is itself alone (the members sit
  // behind it on the implement bus), as the stack announces it.
  if (r.bus == CL_BUS_ISOBUS && r.claimed && (r.dest == ISOBUS_ADDRESS_GLOBAL || r.to_me) && MASTER_ECU == 1u)
    BRIDGE_Terminal->send_identify_working_set(CL_BUS_ISOBUS, a.SA_Value, 1);
  if ((r.bus == CL_BUS_IMPLEMENT && r.dest == ISOBUS_ADDRESS_GLOBAL) ||
      (r.dest == a.SA_StoredValue && BUS_MODE != CL_BUS_MODE_JOINED)) {
    msg(r.block)->ISO_msg.Entry_info = WORKING_SET_DEFINITION_REQUESTED;
    to_adrmg(r.block, r.caller);
  } else {
    release(r.block);
  }
}
// Requests for address claims: from bus 0 to the address manager (and the
// implement bus); from the implement bus answered there, and the terminal's
// claim, language and time asked for on bus 0.
void address_claim_request(Request& r) {
  const ISO_Descriptor& a = ISO_Application;
  if (r.bus == CL_BUS_ISOBUS) {
    if (BUS_MODE != CL_BUS_MODE_JOINED) BRIDGE_DuplicateAndSendMessage(CL_BUS_IMPLEMENT, r.block);
    if (ISOLIB_ISOBus && r.src == a.VT.Address) {
      release(r.block);
    } else {
      msg(r.block)->ISO_msg.Entry_info = REQUEST_FOR_ADDRESS_CLAIMED_MESSAGE;
      claim_frame_to_adrmg(r.block, r.caller);
    }
    return;
  }
  if (r.bus == CL_BUS_IMPLEMENT && BUS_MODE != CL_BUS_MODE_JOINED) {
    const uint8_t vt = a.VT.Address;
    if (vt != ISOBUS_ADDRESS_NULL && (r.dest == ISOBUS_ADDRESS_GLOBAL || r.dest == vt)) {
      BRIDGE_SendRequestMessage(CL_BUS_ISOBUS, a.SA_Value, vt, ISOBUS_PGN_ADDRESS_CLAIMED);
      BRIDGE_SendRequestMessage(CL_BUS_ISOBUS, a.SA_Value, vt, ISOBUS_PGN_LANGUAGE_COMMAND);
      BRIDGE_SendRequestMessage(CL_BUS_ISOBUS, a.SA_Value, vt, ISOBUS_PGN_TIME_DATE);
    }
    if (r.dest == ISOBUS_ADDRESS_GLOBAL || r.to_me)
      BRIDGE_Address->send_address_claim_on_bus(CL_BUS_IMPLEMENT, a.SA_Value, &a.ECU_Name);
  }
  release(r.block);
}
// Every other PGN: to all or to this ECU it goes to the application
// (PROCESS); from the implement bus to all or to the terminal it is sent on
// bus 0 under this ECU's address; a PGN nothing here serves gets a negative
// acknowledgement when the request was this ECU's.
void any_other_request(Request& r) {
  const ISO_Descriptor& a = ISO_Application;
  _iso_frame& f = msg(r.block)->ISO_msg;
  if (r.dest == ISOBUS_ADDRESS_GLOBAL) {
    if (r.src == ISOBUS_ADDRESS_NULL || r.pgn > 0xFFFFu) {
      release(r.block);
    } else if (r.bus == CL_BUS_IMPLEMENT && BUS_MODE != CL_BUS_MODE_JOINED) {
      resend_on_isobus(r.block, r.caller);
    } else {
      f.Entry_info = 0;
      f.Entry_type = CL_EXTENDED_CAN_MESSAGE;
      to_process(r.block, r.caller);
    }
  } else if (r.to_me) {
    if (r.src == ISOBUS_ADDRESS_NULL) {
      release(r.block);
    } else if (r.pgn > 0xFFFFu) {
      BRIDGE_SendAcknowledgeMessage(a.SA_Value, r.src, r.bus, 1, r.pgn);
      release(r.block);
    } else {
      // Nothing here serves the PGN (the application only sees the
      // request): the requester gets a negative acknowledgement.
      if (!served_by_stack(r.pgn)) BRIDGE_SendAcknowledgeMessage(a.SA_Value, r.src, r.bus, 1, r.pgn);
      f.Entry_info = 0;
      f.Entry_type = CL_EXTENDED_CAN_MESSAGE;
      to_process(r.block, r.caller);
    }
  } else if (r.bus == CL_BUS_IMPLEMENT && r.dest == a.VT.Address && BUS_MODE != CL_BUS_MODE_JOINED) {
    resend_on_isobus(r.block, r.caller);
  } else {
    release(r.block);
  }
}

struct RequestRoute {
  uint32_t pgn;
  void (*handler)(Request& r);
};
// By the requested PGN; PGNs not listed: any_other_request.
const RequestRoute kRequestRoutes[] = {
    {ISOBUS_PGN_DM1, dm_request},
    {ISOBUS_PGN_DM2, dm_request},
    {ISOBUS_PGN_DM3, dm_request},
    {ISOBUS_PGN_SOFTWARE_IDENTIFICATION, identification_request},
    {ISOBUS_PGN_ECU_IDENTIFICATION, identification_request},
    {ISOBUS_PGN_COMPONENT_IDENTIFICATION, identification_request},
    {ISOBUS_PGN_VEHICLE_IDENTIFICATION, vehicle_identification_request},
    {ISOBUS_PGN_COMPLIANCE_CERTIFICATION, compliance_request},
    {ISOBUS_PGN_NAME_MANAGEMENT, name_management_request},
    {ISOBUS_PGN_WORKING_SET_MASTER, working_set_master_request},
    {ISOBUS_PGN_ADDRESS_CLAIMED, address_claim_request},
};

} // namespace

__attribute__((noinline)) void BRIDGE_ParsePGNRequestMessage(uint8_t* block) {
  const _iso_frame& f = msg(block)->ISO_msg;
  const ISO_Descriptor& a = ISO_Application;
  Request r{block,
            uint32_t(f._data[0]) | uint32_t(f._data[1]) << 8 | uint32_t(f._data[2]) << 16,
            f.PDU_Specific,
            f.SourceAddress,
            f.Bus_ID,
            a.SA_StoredValue != ISOBUS_ADDRESS_NULL,
            f.PDU_Specific == a.SA_Value,
            CALLER_ADDRESS()};
  for (const RequestRoute& route : kRequestRoutes) {
    if (route.pgn != r.pgn) continue;
    route.handler(r);
    return;
  }
  any_other_request(r);
}

namespace {

// ---- terminal frames (PDU format VT to ECU)

// One terminal frame being routed.
struct VtFrame {
  uint8_t* block;
  _iso_frame& f;
  uint8_t partner; // the terminal's partner index
  uint8_t fn;      // the function code, data byte 0
  uint32_t caller;
};

void post_event(VtFrame& v) {
  const uint8_t opcode = msg(v.block)->app_msg.app_opcode;
  if (PROC_SendMesgToTask(v.block) != K_OK) {
    Fault_SetFault(&Fault__Msg_AppToProcessError, v.caller, uint32_t(opcode));
    release(v.block);
  }
}
uint16_t word(const uint8_t* d) { return uint16_t(d[0] | d[1] << 8); }

// The terminal events, converted in place into an application message for
// PROCESS by the terminal's registered builders (the frame's bytes copied
// first); without them the frame is released.
bool no_builders(VtFrame& v) {
  if (BRIDGE_TerminalEvents) return false;
  release(v.block);
  return true;
}
void soft_key(VtFrame& v, const uint8_t* d) {
  if (no_builders(v)) return;
  BRIDGE_TerminalEvents->soft_key(msg(v.block), v.partner, d[1], word(d + 2), word(d + 4), d[6], d[7]);
  post_event(v);
}
void button(VtFrame& v, const uint8_t* d) {
  if (no_builders(v)) return;
  BRIDGE_TerminalEvents->button(msg(v.block), v.partner, d[1], word(d + 2), word(d + 4), d[6]);
  post_event(v);
}
void pointing(VtFrame& v, const uint8_t* d) {
  BRIDGE_send_pointing_event(v.partner, d[5], word(d + 1), word(d + 3));
  release(v.block);
}
void select_input(VtFrame& v, const uint8_t* d) {
  if (no_builders(v)) return;
  BRIDGE_TerminalEvents->select(msg(v.block), v.partner, word(d + 1), d[3], d[4]);
  post_event(v);
}
void escape(VtFrame& v, const uint8_t* d) {
  if (no_builders(v)) return;
  BRIDGE_TerminalEvents->escape(msg(v.block), v.partner, word(d + 1), d[3]);
  post_event(v);
}
void numeric_value(VtFrame& v, const uint8_t* d) {
  if (no_builders(v)) return;
  BRIDGE_TerminalEvents->numeric(msg(v.block), v.partner, word(d + 1),
                                 uint32_t(word(d + 4)) | uint32_t(word(d + 6)) << 16);
  post_event(v);
}
// The state replies of masks go into the descriptor.
void active_mask_state(VtFrame& v, const uint8_t* d) {
  VT_LastChangeActiveMask_t& l = ISO_Application.VT.Properties.LastChangeActiveMask;
  l.MaskID = word(d + 1);
  l.ErrorCodes = d[3];
  l.ObjectID = word(d + 4);
  l.ParentID = word(d + 6);
  release(v.block);
}
void soft_key_mask_state(VtFrame& v, const uint8_t* d) {
  VT_LastSoftkeyActiveMask_t& l = ISO_Application.VT.Properties.LastSoftkeyActiveMask;
  l.MaskID = word(d + 1);
  l.SoftkeyID = word(d + 3);
  l.ErrorCodes = d[5];
  release(v.block);
}
// The characters a single frame carries, in managed memory the receiver releases.
void string_value(VtFrame& v, const uint8_t* d) {
  if (no_builders(v)) return;
  const uint8_t n = d[3] > 4u ? 4u : d[3];
  const uint16_t h = MEM_AllocMemory(n ? n : 1u);
  uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!p) {
    if (h) MEM_ReleaseMemory(h);
    release(v.block);
    return;
  }
  memcpy(p, d + 4, n);
  BRIDGE_TerminalEvents->string(msg(v.block), v.partner, word(d + 1), h, n);
  if (PROC_SendMesgToTask(v.block) != K_OK) {
    Fault_SetFault(&Fault__Msg_AppToProcessError, v.caller, STRING_VALUE);
    MEM_ReleaseMemory(h);
    release(v.block);
  }
}
void audio_completed(VtFrame& v, const uint8_t*) {
  if (no_builders(v)) return;
  BRIDGE_TerminalEvents->audio_completed(msg(v.block), v.partner);
  post_event(v);
}

// The terminal events 0x00..0x0A and their two roads: from the terminal in
// use on the ISOBUS, the stack's terminal client reports the events it
// observes (CL_VtCallbacks.cpp) and the bridge leaves them to it; every other
// event, and all of them on the other buses or without the stack's client,
// the bridge converts here. Without a converter the frame is released.
struct VtEvent {
  uint8_t fn;
  bool by_stack; // the stack's client reports it for the terminal in use
  void (*convert)(VtFrame& v, const uint8_t* d);
};
const VtEvent kVtEvents[] = {
    {vt_command_soft_key_activation, true, soft_key},
    {vt_command_button_activation, false, button},
    {vt_command_pointing_event, true, pointing},
    {vt_command_vt_select_input_object, true, select_input},
    {vt_command_vt_esc, true, escape},
    {vt_command_vt_change_numeric_value, true, numeric_value},
    {vt_command_vt_change_active_mask, true, active_mask_state},
    {vt_command_vt_change_soft_key_mask, true, soft_key_mask_state},
    {vt_command_vt_change_string_value, true, string_value},
    {vt_command_vt_on_user_layout_hide_show, true, nullptr},
    {vt_command_vt_control_audio_signal_termination, true, audio_completed},
};

void terminal_event(VtFrame& v) {
  uint8_t d[8];
  memcpy(d, v.f._data, 8);
  for (const VtEvent& e : kVtEvents) {
    if (e.fn != v.fn) continue;
    const bool stack_takes_it = e.by_stack && ISOLIB_EcuVT && v.f.Bus_ID == CL_BUS_ISOBUS;
    if (stack_takes_it || !e.convert) break;
    e.convert(v, d);
    return;
  }
  release(v.block);
}

// ---- frames of a node other than the terminal in use

// A terminal's status while none is known: the address claims are asked for
// again (through the stack when it runs) and further statuses wait.
void claim_again(VtFrame& v) {
  const ISO_Descriptor& a = ISO_Application;
  if (ISOLIB_Ecu) {
    ecu_startAddressClaim(ISOLIB_Ecu);
  } else {
    BRIDGE_SendRequestMessage(CL_BUS_ISOBUS, a.SA_Value, ISOBUS_ADDRESS_GLOBAL, ISOBUS_PGN_ADDRESS_CLAIMED);
    if (BUS_MODE != CL_BUS_MODE_JOINED)
      BRIDGE_SendRequestMessage(CL_BUS_IMPLEMENT, a.SA_Value, ISOBUS_ADDRESS_GLOBAL, ISOBUS_PGN_ADDRESS_CLAIMED);
  }
  BRIDGE_WaitVTAnswer = BRIDGE_VT_ANSWER_WAIT;
  release(v.block);
}

// An auxiliary input's status (type 1) as an application message.
void auxiliary_input(VtFrame& v) {
  CL_Message* m = msg(v.block);
  uint8_t d[8];
  memcpy(d, v.f._data, 8);
  _Iso_aux1_status& s = m->app_msg.msg.Iso_aux1_status;
  memset(&m->app_msg.msg, 0, 16);
  s.Partner_Idx = v.partner;
  s.Input_code = d[1];
  s.Analyse_Value = word(d + 2);
  s.Transitions_Number = word(d + 4);
  s.Input_State = d[6];
  s.reserved_2[0] = d[7]; // a switch box's number of sections
  m->app_msg.app_opcode = AUXILIARY_INPUT_EVENT;
  m->app_msg.msg_type = APPLICATION_MESSAGE;
  if (PROC_SendMesgToTask(v.block) != K_OK) {
    Fault_SetFault(&Fault__Msg_AppToProcessError, v.caller, AUXILIARY_INPUT_EVENT);
    release(v.block);
  }
}

// A soft key of another terminal to this ECU: converted whatever the stack's client does.
void other_terminal_soft_key(VtFrame& v) {
  uint8_t d[8];
  memcpy(d, v.f._data, 8);
  soft_key(v, d);
}

bool no_terminal_yet() {
  return ISO_Application.VT.Address == ISOBUS_ADDRESS_NULL && VT_DISPLAY == 1u && BRIDGE_WaitVTAnswer == 0u;
}
bool terminal_connected() { return ISO_Application.Global_State == GLOBAL_STATE_TERMINAL_CONNECTED; }

enum VtTo : uint8_t { TO_GLOBAL, TO_US };
struct OtherNodeRoute {
  uint8_t fn;
  VtTo to;
  bool (*when)();
  void (*handle)(VtFrame& v);
};
// Any other frame of another node is released.
const OtherNodeRoute kFromOtherNodes[] = {
    {vt_command_vt_status, TO_GLOBAL, no_terminal_yet, claim_again},
    {vt_command_auxiliary_input_type_1_status, TO_GLOBAL, terminal_connected, auxiliary_input},
    {vt_command_soft_key_activation, TO_US, terminal_connected, other_terminal_soft_key},
};

void from_other_node(VtFrame& v) {
  const uint8_t dest = v.f.PDU_Specific;
  for (const OtherNodeRoute& r : kFromOtherNodes) {
    const bool to = r.to == TO_GLOBAL ? dest == ISOBUS_ADDRESS_GLOBAL : dest == ISO_Application.SA_Value;
    if (r.fn != v.fn || !to || !r.when()) continue;
    r.handle(v);
    return;
  }
  release(v.block);
}

// ---- frames of the terminal in use, to this ECU (or its master, as a member)

// Change Active Mask: the new mask in bytes 1-2 (alarms follow it; a member
// tells its application).
void active_mask(VtFrame& v) {
  ISO_Descriptor& a = ISO_Application;
  const uint16_t mask = word(v.f._data + 1);
  ALARM_ManageAlarm(6, mask);
  a.VT.ActiveMask = mask;
  if (a.WS_Position == WS_POSITION_MEMBER) {
    to_process(v.block, v.caller);
    return;
  }
  release(v.block);
}

// Change Soft Key Mask: the data mask in bytes 1-2, the soft-key mask in 3-4.
void soft_key_mask(VtFrame& v) {
  ISO_Application.VT.ActiveSoftkey = word(v.f._data + 3);
  release(v.block);
}

void drop(VtFrame& v) { release(v.block); }

// The technical data's answers: marked as arrived; a member without a
// display of its own takes the terminal's figures from them.
void technical_data(VtFrame& v) {
  VT_Data& p = ISO_Application.VT.Properties;
  const uint8_t* d = v.f._data;
  const bool copy = ISO_Application.WS_Position == WS_POSITION_MEMBER && VT_DISPLAY == 0u;
  switch (v.fn) {
  case vt_command_get_memory:
    p.GetMemoryInfo = 1;
    break;
  case vt_command_get_supported_widechars:
    p.GetSupportedWideCharsInfo = 1;
    break;
  case vt_command_get_number_of_soft_keys:
    p.GetNoSoftkeysInfo = 1;
    if (copy) p.x_dots_softkeys = d[4], p.y_dots_softkeys = d[5], p.virtual_softkeys = d[6], p.physical_softkeys = d[7];
    break;
  case vt_command_get_text_font_data:
    p.GetTextFontInfo = 1;
    if (copy) p.small_font_sizes = d[5], p.large_font_sizes = d[6], p.type_attribute = d[7];
    break;
  case vt_command_get_window_mask_data:
    p.GetWindowMaskData = 1;
    break;
  case vt_command_get_supported_objects:
    p.GetSupportedObjects = 1;
    break;
  case vt_command_get_hardware:
    p.GetHardwareInfo = 1;
    if (copy) { // boot time, graphic type, hardware, x and y pixels
      p.boot_time = d[1];
      p.graphic_type = d[2];
      p.hardware = d[3];
      p.x_pixels_mask = word(d + 4);
      p.y_pixels_mask = word(d + 6);
    }
    break;
  default:
    break;
  }
  release(v.block);
}

struct TerminalRoute {
  uint8_t first, last; // function codes
  void (*handle)(VtFrame& v);
};
// Any other function of the terminal in use is released.
const TerminalRoute kFromTerminal[] = {
    {vt_command_change_active_mask, vt_command_change_active_mask, active_mask},
    {vt_command_change_soft_key_mask, vt_command_change_soft_key_mask, soft_key_mask},
    {vt_command_esc, vt_command_identify_vt, drop},
    {vt_command_get_memory, vt_command_get_hardware, technical_data},
    {vt_command_soft_key_activation, vt_command_vt_control_audio_signal_termination, terminal_event},
};

void from_terminal(VtFrame& v) {
  ISO_Descriptor& a = ISO_Application;
  const uint8_t dest = v.f.PDU_Specific;
  if (dest == ISOBUS_ADDRESS_GLOBAL) { // the terminal's status
    BRIDGE_Terminal->receive_vt_status(v.block);
    release(v.block);
    return;
  }
  if (dest != a.SA_Value && !(a.WS_Position == WS_POSITION_MEMBER && dest == ADRMG_GetWorkingSetMasterAddress())) {
    release(v.block);
    return;
  }
  // The value of an input that takes a secret (an access code) stays on the
  // ISOBUS: no member has a use for it (CL_Secrets.h).
  const bool secret = v.fn == vt_command_vt_change_numeric_value &&
                      SEC_InputHoldsSecret(uint16_t(v.f._data[1] | v.f._data[2] << 8)) != 0u;
  if (v.f.Bus_ID == CL_BUS_ISOBUS && BUS_MODE != CL_BUS_MODE_JOINED && !secret)
    BRIDGE_DuplicateAndSendMessage(CL_BUS_IMPLEMENT, v.block);
  for (const TerminalRoute& r : kFromTerminal)
    if (v.fn >= r.first && v.fn <= r.last) {
      r.handle(v);
      return;
    }
  release(v.block);
}

// The terminal's partner index: by its address on any bus; a member takes
// its connected terminal's. NO_PARTNER: unknown.
uint8_t terminal_partner(const _iso_frame& f) {
  const ISO_Descriptor& a = ISO_Application;
  uint8_t partner = NO_PARTNER;
  for (uint8_t bus = 0; bus < 3u && partner == NO_PARTNER; ++bus) partner = ADRMG_GetPartnerIndex(f.SourceAddress, bus);
  if (partner == NO_PARTNER && a.WS_Position == WS_POSITION_MEMBER && a.VT.IsConnected == 1u &&
      a.VT.Address != ISOBUS_ADDRESS_NULL)
    partner = ADRMG_GetVTIdentifier();
  return partner;
}

} // namespace

// A frame of PDU format VT to ECU: from the terminal in use (kFromTerminal,
// its events by kVtEvents) or from another node (kFromOtherNodes); the
// sender must be a known partner.
__attribute__((noinline)) void BRIDGE_ParseVtToEcuMessage(uint8_t* block) {
  const uint32_t caller = CALLER_ADDRESS();
  _iso_frame& f = msg(block)->ISO_msg;
  const uint8_t partner = terminal_partner(f);
  if (partner == NO_PARTNER) {
    release(block);
    return;
  }
  VtFrame v{block, f, partner, f._data[0], caller};
  if (f.SourceAddress != ISO_Application.VT.Address)
    from_other_node(v);
  else
    from_terminal(v);
}

__attribute__((noinline)) void BRIDGE_send_pointing_event(uint8_t partner, uint8_t touch_state, uint16_t x,
                                                          uint16_t y) {
  const uint32_t caller = CALLER_ADDRESS();
  current_pointing_event = touch_state;
  pointing_event_timeout_value = 0;
  current_pointing_offset_x = x;
  current_pointing_offset_y = y;
  if (touch_state == 0xFFu) touch_state = 1;
  uint8_t* b = nullptr;
  if (!BRIDGE_TerminalEvents || k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  CL_Message* m = msg(b);
  memset(m, 0, CL_MSG_SIZE);
  BRIDGE_TerminalEvents->pointing(m, partner, touch_state, x, y);
  if (PROC_SendMesgToTask(b) != K_OK) {
    release(b);
    Fault_SetFault(&Fault__Msg_AppToProcessError, caller, uint32_t(touch_state) << 8 | 3u);
  }
}

void BRIDGE_DecodeLanguageMessage(uint8_t* block) {
  if (ISOLIB_EcuVT) return;
  ResourceGuard g(BRIDGE_SHARED_RESOURCE, 0, K_NO_WAIT);
  if (!g.taken()) return;
  const uint8_t* d = msg(block)->ISO_msg._data;
  VT_Data& p = ISO_Application.VT.Properties;
  p.language_code = uint16_t(d[0] | d[1] << 8);
  p.language_number_format = d[2];
  p.language_decimal_symbol = uint8_t(d[2] >> 6);
  p.language_time_format = uint8_t((d[2] >> 4) & 3u);
  p.language_date_format = d[3];
  p.language_measure_units_a = d[4];
  p.language_measure_units_b = d[5];
  const uint8_t u = d[4];
  uint8_t idx = 0;
  if (u >= 64u && (u & 0x30u) && (u & 0x0Cu) && (u & 0x03u)) idx = (((u >> 2) & 3u) != 2u && (u & 3u) != 2u) ? 1u : 2u;
  p.language_unit_index = idx;
}

// ------------------------------------------------------------ redirection
void BRIDGE_InitializeRedirection(void) {
  for (CAN_Redirection_st& r : BRIDGE_RedirectionRule) r = {255, 255, false, 0, 0xFFFFFFFFu};
  BRIDGE_NumOfRedirection = 0;
}

uint8_t BRIDGE_GetNumberOfRedirection(void) { return BRIDGE_NumOfRedirection; }

uint8_t BRIDGE_SetRedirection(uint8_t source, uint8_t destination, bool check, uint8_t condition_id, uint32_t pgn) {
  if (source > 2u || destination > 2u || source == destination || pgn > 0x1FFFEu ||
      BRIDGE_NumOfRedirection >= BRIDGE_MAX_REDIRECTIONS)
    return 255;
  const uint8_t i = BRIDGE_NumOfRedirection++;
  BRIDGE_RedirectionRule[i] = {source, destination, check, condition_id, pgn};
  Printf("\r\nRedirection rule %u, PGN 0x%lx: CAN%u to CAN%u", unsigned(i + 1u), static_cast<unsigned long>(pgn),
         unsigned(source), unsigned(destination));
  return i;
}

uint8_t BRIDGE_FindRedirectionRule(uint8_t source, uint32_t pgn, uint8_t first) {
  for (uint16_t i = first; i < BRIDGE_NumOfRedirection; ++i)
    if (BRIDGE_RedirectionRule[i].Source == source && BRIDGE_RedirectionRule[i].PGN == pgn) return uint8_t(i);
  return 255;
}

bool BRIDGE_CheckRedirectionCondition(uint8_t, uint8_t, uint8_t, uint32_t) { return false; }

void BRIDGE_ProcessRedirectionRules(uint8_t source, uint32_t pgn, uint8_t* block) {
  const uint8_t i = BRIDGE_FindRedirectionRule(source, pgn, 0);
  if (i == 255u) return;
  const CAN_Redirection_st& r = BRIDGE_RedirectionRule[i];
  if (!r.CheckApplicationCondition ||
      BRIDGE_CheckRedirectionCondition(r.ApplicationConditionId, r.Source, r.Destination, pgn))
    BRIDGE_DuplicateAndSendMessage(r.Destination, block);
}

__attribute__((noinline)) void BRIDGE_DuplicateAndSendMessage(uint8_t destination, uint8_t* block) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!block) return;
  if (destination == CL_BUS_IMPLEMENT && BRIDGE_AuxVTOverProprietaryBus != 254u &&
      msg(block)->ISO_msg.SourceAddress == BRIDGE_AuxVTOverProprietaryBus)
    return;
  uint8_t* copy = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &copy) != 0 || !copy) return;
  memcpy(copy, block, CL_MSG_SIZE);
  msg(copy)->ISO_msg.Bus_ID = destination;
  msg(copy)->ISO_msg.msg_type = EXTERNAL_MESSAGE;
  to_bridge(copy, caller);
}

__attribute__((noinline)) bool BRIDGE_SendRequestMessage(uint8_t bus, uint8_t source, uint8_t destination,
                                                         uint32_t pgn) {
  const uint32_t caller = CALLER_ADDRESS();
  if (source == ISOBUS_ADDRESS_NULL && pgn != ISOBUS_PGN_ADDRESS_CLAIMED) return false;
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return false;
  _iso_frame& f = msg(b)->ISO_msg;
  memset(b, 0, CL_MSG_SIZE);
  f.SourceAddress = source;
  f.PDU_Specific = destination;
  f.PDU_Format = ISOBUS_PF_REQUEST;
  f.Priority = 6;
  f.dlc = 3;
  f._data[0] = uint8_t(pgn);
  f._data[1] = uint8_t(pgn >> 8);
  f._data[2] = uint8_t(pgn >> 16);
  f.Bus_ID = bus;
  const uint32_t env = CL_ExtFrameFaultWord(b);
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, env);
    release(b);
    return false;
  }
  return true;
}

// The acknowledgement goes to all; byte 5 names the node it answers.
__attribute__((noinline)) void BRIDGE_SendAcknowledgeMessage(uint8_t source, uint8_t acknowledged, uint8_t bus,
                                                             uint8_t control, uint32_t pgn) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  _iso_frame& f = msg(b)->ISO_msg;
  memset(b, 0, CL_MSG_SIZE);
  f.SourceAddress = source;
  f.PDU_Specific = ISOBUS_ADDRESS_GLOBAL;
  f.PDU_Format = ISOBUS_PF_ACKNOWLEDGEMENT;
  f.Priority = 6;
  f.dlc = 8;
  // The acknowledged PGN in its three bytes, data pages included.
  const uint8_t d[8] = {
      control, 0xFF, 0xFF, 0xFF, acknowledged, uint8_t(pgn), uint8_t(pgn >> 8), uint8_t((pgn >> 16) & 0x03u)};
  memcpy(f._data, d, 8);
  f.Bus_ID = bus;
  to_bridge(b, caller);
}
