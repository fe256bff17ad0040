// Working set, terminal monitoring and the object-pool load sequence of the
// address manager (CL_WorkingSet.h):
//   - the working-set machine: the master announces its working set
//     (Working Set Master 0xFE0D with the member count, then one Working
//     Set Member 0xFE0C per member and 125 ms tick, on the implement bus)
//     and reports completeness; a member waits for its master's
//     announcement, checks that it is listed and reports completeness;
//   - the terminal monitoring: every VT Status (busy codes, masks shown,
//     relayed to the implement bus by the master), the terminal state a
//     master relays to its members in its maintenance message, the
//     terminal taken into use by the stack's client, and the one-shot
//     requests that stretch or cut the terminal's alive time;
//   - the object-pool load sequence used without the stack's terminal
//     client: load request, technical data, versions, memory, and the
//     waits and time-outs between the terminal's answers, which go to the
//     pool upload (OP_Process...Response) that moves the sequence on.
// The machines run in the address manager's task; the VT Status and the
// maintenance message are taken in the bridge task, the monitoring start
// in the terminal selection's context. Kernel objects: resource 18 around
// the terminal's partner entry at the monitoring start, BRIDGE_SHARED_RESOURCE around
// the terminal's NAME and language data. Messages: Working Set Master and
// Member, Requests (0xFE0D, Address Claimed), internal WS_IS_COMPLETE,
// WS_IS_NOT_COMPLETE, TERMINAL_CONNECTED, OBJECT_POOL_LOADED.
#include "CL_WorkingSet.h"
#include "CL_Partners.h"

#include <string.h>

#include "CL_Alarm.h"
#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_Fault.h"
#include "CL_Message.h"
#include "CL_ObjectPool.h"
#include "CL_PoolUpload.h"
#include "CL_Service.h"
#include "CL_TerminalHooks.h"
#include "CL_VtHold.h"
#include "CL_VtServices.h"
#include "Faults_Def.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus.h"
#include "stm32f427.h" // CALLER_ADDRESS
#include "vt_client.h"
#include "isobus_names.h"

uint8_t WS_MemberIndex = 255;
uint8_t WS_MemberTotal;
uint8_t WS_MasterAddress = 0xFE;
uint8_t WS_TimeOut;
uint8_t WS_AllPartnersPresent;

namespace {

constexpr uint32_t kWsMasterPgn = ISOBUS_PGN_WORKING_SET_MASTER, kLanguagePgn = ISOBUS_PGN_LANGUAGE_COMMAND;
constexpr uint32_t kWsMemberPgn = ISOBUS_PGN_WORKING_SET_MEMBER;
constexpr uint8_t kWsMasterPf = ISOBUS_PGN_PF(kWsMasterPgn), kWsMasterPs = ISOBUS_PGN_PS(kWsMasterPgn),
                  kWsMemberPs = ISOBUS_PGN_PS(kWsMemberPgn);
constexpr uint8_t kVersionsTimeout = 5, kTechnicalTimeout = 2, kMemoryTimeout = 2, kLoadTimeout = 8;
constexpr uint8_t kEndOfPoolTimeout = 250;
constexpr uint8_t kStoreTimeout = VT_OP_STORE_VERSION_TICKS;
static_assert(VT_OP_STORE_VERSION_TICKS * 125u == vt_command_timeout_version,
              "the Store Version wait is the client's time-out of the version commands");

ISO_Descriptor& app() { return ISO_Application; }
const _iso_frame* frame(const uint8_t* m) { return reinterpret_cast<const _iso_frame*>(m); }
bool plain_member() { return WORKING_SET == 1u && MASTER_ECU == 0u; }
bool master_side() { return WORKING_SET == 0u || (WORKING_SET == 1u && MASTER_ECU == 1u); }

void post(uint8_t opcode) { PROC_SendSimpleInternalMessage(opcode, 255, 254, 0); }

// The global state, told to the diagnostic task.
void report_global_state(uint8_t state) {
  ISO_Application.Global_State = state;
  (void)VT_DiagSendApplicationState(state);
}

// OBJECT_POOL_LOADED to the process task, naming a partner (0 unless said).
__attribute__((noinline)) void post_pool_loaded(uint8_t partner) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  memset(b, 0, CL_MSG_SIZE);
  _int_message& m = reinterpret_cast<CL_Message*>(b)->int_msg;
  m.int_opcode = OBJECT_POOL_LOADED;
  m.msg.Connection.partner_ID = partner;
  m.msg.Connection.address = 254;
  m.msg_type = INTERNAL_MESSAGE;
  if (PROC_SendMesgToTask(b) != K_OK) {
    Fault_SetFault(&Fault__Msg_IntToProcessError, caller, OBJECT_POOL_LOADED | uint32_t(partner) << 8);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}

// A frame of this ECU posted to the bridge; a refused post raises the fault.
__attribute__((noinline)) void send_frame(uint8_t bus, uint8_t source, uint8_t pf, uint8_t ps, const uint8_t data[8],
                                          uint32_t caller) {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  memset(b, 0, CL_MSG_SIZE);
  _iso_frame& f = reinterpret_cast<CL_Message*>(b)->ISO_msg;
  f.SourceAddress = source;
  f.PDU_Format = pf;
  f.PDU_Specific = ps;
  f.Priority = 7;
  f.dlc = 8;
  memcpy(f._data, data, 8);
  f.Bus_ID = bus;
  f.msg_type = EXTERNAL_MESSAGE;
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    const uint32_t pgn = uint32_t(pf) << 8 | ps;
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, pgn | uint32_t(data[0]) << 16 | uint32_t(data[1]) << 24);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}

uint8_t member_count(void) { return ADRMG_GetNumberOfMembers(); }

// The announcement: Working Set Master with count 1 on the ISOBUS when the
// stack does not announce it there itself, and with the member count on
// the implement bus.
void announce(void) {
  WS_MemberIndex = 255;
  if (!ISOLIB_ISOBus) ADRMG_SendIdentifyWorkingSetMessage(CL_BUS_ISOBUS, app().SA_Value, 1);
  if (BUS_MODE != CL_BUS_MODE_JOINED)
    ADRMG_SendIdentifyWorkingSetMessage(CL_BUS_IMPLEMENT, app().SA_Value, uint8_t(WS_MemberTotal + 1u));
}

void report_completion(void) {
  app().WS_State = WS_MNG_COMPLETE_SYSTEM;
  post(WS_IS_COMPLETE);
  WS_AllPartnersPresent = 1;
}

void release_pool(void) {
  if (app().VT.OP_State == VT_OP_MNG_WAIT_FOR_VT_AND_WS) ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_WS_OK, nullptr);
}

// The next member entry after WS_MemberIndex and its message: true when there was one.
bool next_member(void) {
  const uint8_t next = ADRMG_GetNextWorkingSetMember(WS_MemberIndex);
  if (next >= ADRMG_GetNumberOfPartnerTracked()) return false;
  WS_MemberIndex = next;
  ADRMG_SendIdentifyWorkingSetMember(app().SA_Value, next);
  return true;
}

// ---- master side: one step a state of the working set's definition (the
// table after them), each given the event.
bool definition_requested(uint8_t event) { return event == WORKING_SET_DEFINITION_REQUESTED; }

// Not ready: the definition starts (standalone, alone or with members).
void master_not_ready(ISO_Descriptor& a, uint8_t event) {
  if (event != WS_MNG_EVENT_INTERNAL_MSG_DEFINE) return;
  if (WORKING_SET == 0u) {
    WS_MemberTotal = 0;
    a.WS_State = WS_MNG_DEFINED;
    if (!ISOLIB_ISOBus) ADRMG_SendIdentifyWorkingSetMessage(CL_BUS_ISOBUS, a.SA_Value, 1);
    Printf("\r\n WS: standalone mode defined");
    return;
  }
  WS_AllPartnersPresent = 0;
  WS_MemberTotal = member_count();
  WS_MemberIndex = 255;
  if (!ISOLIB_ISOBus) ADRMG_SendIdentifyWorkingSetMessage(CL_BUS_ISOBUS, a.SA_Value, 1);
  if (WS_MemberTotal) {
    if (BUS_MODE != CL_BUS_MODE_JOINED)
      ADRMG_SendIdentifyWorkingSetMessage(CL_BUS_IMPLEMENT, a.SA_Value, uint8_t(WS_MemberTotal + 1u));
    a.WS_State = WS_MNG_MASTER_MSG;
    Printf("\r\n WS: master emit WS definition");
  } else {
    a.WS_State = WS_MNG_DEFINED;
    ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_WS_OK, nullptr);
    Printf("\r\n WS: master is alone, WS complete");
  }
}

// The master's message sent: the members' messages follow on the timer.
void master_message_sent(ISO_Descriptor& a, uint8_t event) {
  if (event == WS_MNG_EVENT_TIMER) {
    if (next_member()) {
      a.WS_State = WS_MNG_MEMBER_MSG;
      Printf("\r\n WS: master emit member id %i", int(WS_MemberIndex) + 1);
    }
  } else if (definition_requested(event)) {
    WS_MemberIndex = 255;
    if (BUS_MODE != CL_BUS_MODE_JOINED)
      ADRMG_SendIdentifyWorkingSetMessage(CL_BUS_IMPLEMENT, a.SA_Value, uint8_t(WS_MemberTotal + 1u));
    Printf("\r\n WS req: master emit WS definition");
  }
}

// The members' messages: the next one, or the definition is complete when
// every member is connected.
void master_member_messages(ISO_Descriptor& a, uint8_t event) {
  if (event == WS_MNG_EVENT_TIMER) {
    if (next_member()) {
      Printf("\r\n WS: master emit member id %i", int(WS_MemberIndex) + 1);
      return;
    }
    release_pool();
    if (ADRMG_CheckConnectedWorkingSetMembers() == 1u) {
      report_completion();
      Printf("\r\n WS: WS complete");
    } else {
      a.WS_State = WS_MNG_DEFINED;
    }
  } else if (definition_requested(event)) {
    announce();
    Printf("\r\n WS req: master emit WS definition");
    Printf("\r\n WS req: master emit WS definition");
    a.WS_State = WS_MNG_MASTER_MSG;
  }
}

// Defined, waiting for members to connect (or a request to repeat it).
void master_defined(ISO_Descriptor& a, uint8_t event) {
  if (definition_requested(event)) {
    WS_MemberIndex = 255;
    WS_MemberTotal = WORKING_SET == 0u ? 0u : member_count();
    announce();
    a.WS_State = WS_MNG_REPEAT_MASTER_MSG;
  } else if (event == WS_MNG_EVENT_WS_PARTNER_CONNECTION) {
    release_pool();
    if (ADRMG_CheckConnectedWorkingSetMembers() == 1u) {
      report_completion();
      Printf("\r\n WS: WS complete");
    }
  }
}

// The repeated definition: the master's message sent.
void master_repeat_message_sent(ISO_Descriptor& a, uint8_t event) {
  if (event == WS_MNG_EVENT_TIMER) {
    next_member();
    a.WS_State = WS_MNG_REPEAT_MEMBER_MSG;
    Printf("\r\n WS: master emit WS definition");
  } else if (definition_requested(event)) {
    announce();
    Printf("\r\n WS req: master emit WS definition");
  }
}

// The repeated definition's members' messages; at their end the working
// set's completeness is told when it changed.
void master_repeat_member_messages(ISO_Descriptor& a, uint8_t event) {
  if (event == WS_MNG_EVENT_TIMER) {
    if (next_member()) return;
    release_pool();
    if (ADRMG_CheckConnectedWorkingSetMembers() == 1u) {
      a.WS_State = WS_MNG_COMPLETE_SYSTEM;
      if (WS_AllPartnersPresent == 0u) {
        WS_AllPartnersPresent = 1;
        post(WS_IS_COMPLETE);
        Printf("\r\n WS: WS is complete");
      }
    } else {
      a.WS_State = WS_MNG_DEFINED;
      if (WS_AllPartnersPresent == 1u) {
        WS_AllPartnersPresent = 0;
        post(WS_IS_NOT_COMPLETE);
        Printf("\r\n WS: WS is not complete");
      }
    }
  } else if (definition_requested(event)) {
    announce();
    a.WS_State = WS_MNG_REPEAT_MASTER_MSG;
    Printf("\r\n WS req: master emit WS definition");
  }
}

// Complete: a request repeats the definition, a lost member makes it
// incomplete.
void master_complete(ISO_Descriptor& a, uint8_t event) {
  if (definition_requested(event)) {
    WS_MemberIndex = 255;
    WS_MemberTotal = member_count();
    announce();
    a.WS_State = WS_MNG_REPEAT_MASTER_MSG;
    Printf("\r\nMaster emit WS definition");
  } else if (event == WS_MNG_EVENT_WS_PARTNER_LOST) {
    a.WS_State = WS_MNG_DEFINED;
    WS_AllPartnersPresent = 0;
    post(WS_IS_NOT_COMPLETE);
    Printf("\r\n WS: WS is not complete");
  }
}

struct MasterStep {
  uint8_t state;
  void (*step)(ISO_Descriptor& a, uint8_t event);
};
const MasterStep kMasterSteps[] = {
    {WS_MNG_NOT_READY, master_not_ready},
    {WS_MNG_MASTER_MSG, master_message_sent},
    {WS_MNG_MEMBER_MSG, master_member_messages},
    {WS_MNG_DEFINED, master_defined},
    {WS_MNG_REPEAT_MASTER_MSG, master_repeat_message_sent},
    {WS_MNG_REPEAT_MEMBER_MSG, master_repeat_member_messages},
    {WS_MNG_COMPLETE_SYSTEM, master_complete},
};

void master_machine(uint8_t event, const uint8_t*) {
  ISO_Descriptor& a = app();
  for (const MasterStep& row : kMasterSteps) {
    if (row.state == a.WS_State) {
      row.step(a, event);
      return;
    }
  }
}

// ---- member side
uint8_t master_address(void) { return ADRMG_GetWorkingSetMasterAddress(); }

void ask_for_claims(void) {
  ADRMG_SendRequestForAddressClaimMessageOnBus(CL_BUS_ISOBUS, app().SA_Value, 0xFF);
  ADRMG_RA_Answer = 1;
}

void request_master(void) { (void)BRIDGE_SendRequestMessage(CL_BUS_ISOBUS, app().SA_Value, 0xFF, kWsMasterPgn); }

bool from_master(const uint8_t* m) { return m && frame(m)->SourceAddress == master_address(); }

// A Working Set Master message from the master: its member count.
void take_master_message(const uint8_t* m) {
  WS_MemberTotal = uint8_t(frame(m)->_data[0] - 1u);
  WS_MemberIndex = 0;
  WS_TimeOut = 0;
  app().WS_State = WS_MNG_WAIT_MEMBER_MSG;
}

void lose_master(void) {
  WS_TimeOut = 0;
  app().WS_State = WS_MNG_WAIT_FOR_MASTER;
}

// One step a state of a member's view of the working set (the table after
// them), each given the event and its frame.

// Not ready: the master is looked for (claims asked) or its message awaited.
void member_not_ready(ISO_Descriptor& a, uint8_t event, const uint8_t*) {
  if (event != WS_MNG_EVENT_INTERNAL_MSG_DEFINE) return;
  WS_MemberIndex = 0;
  WS_AllPartnersPresent = 0;
  if (master_address() == 0xFEu) {
    a.WS_State = WS_MNG_WAIT_FOR_MASTER;
    ask_for_claims();
  } else {
    a.WS_State = WS_MNG_WAIT_MASTER_MSG;
  }
}

// No master known: its claim, or its message straight away.
void member_wait_for_master(ISO_Descriptor& a, uint8_t event, const uint8_t* m) {
  if (event == WS_MNG_EVENT_WS_PARTNER_AC && master_address() != 0xFEu) {
    a.WS_State = WS_MNG_WAIT_MASTER_MSG;
    if (!ADRMG_RA_Answer) ADRMG_SendAddressClaimMessageOnBus(CL_BUS_ISOBUS, a.SA_Value, &a.ECU_Name);
  } else if (event == WS_MNG_EVENT_MASTER_MSG_RECEIVED && from_master(m)) {
    take_master_message(m);
  }
}

// The master's message awaited (asked again every 10 ticks).
void member_wait_master_message(ISO_Descriptor& a, uint8_t event, const uint8_t* m) {
  if (event == WS_MNG_EVENT_TIMER) {
    if (++WS_TimeOut > 10u) {
      WS_TimeOut = 0;
      if (master_address() != 0xFEu) {
        request_master();
      } else {
        a.WS_State = WS_MNG_WAIT_FOR_MASTER;
        ask_for_claims();
      }
    }
  } else if (event == WS_MNG_EVENT_MASTER_MSG_RECEIVED) {
    if (master_address() == 0xFEu) {
      a.WS_State = WS_MNG_WAIT_FOR_MASTER;
      ask_for_claims();
      WS_TimeOut = 0;
    } else if (from_master(m)) {
      take_master_message(m);
    }
  }
}

// The master's member messages: ours among them, or excluded at their end.
void member_wait_member_messages(ISO_Descriptor& a, uint8_t event, const uint8_t* m) {
  if (event == WS_MNG_EVENT_MEMBER_MSG_RECEIVED && from_master(m)) {
    ++WS_MemberIndex;
    _NAME listed;
    memcpy(&listed, frame(m)->_data, 8);
    if (ADRMG_IsOurNameIdentical(&a.ECU_Name, &listed)) {
      if (!ADRMG_IsWorkingSetMasterConnected()) {
        a.WS_State = WS_MNG_WAIT_WS_MAINTAIN_MSG;
      } else if (ADRMG_CheckConnectedWorkingSetMembers() == 1u) {
        post(WS_IS_COMPLETE);
        a.WS_State = WS_MNG_COMPLETE_SYSTEM;
      } else {
        a.WS_State = WS_MNG_DEFINED;
      }
    } else if (WS_MemberIndex >= WS_MemberTotal) {
      a.WS_State = WS_MNG_EXCLUDED_MEMBER;
      post(WS_IS_NOT_COMPLETE);
    }
    WS_TimeOut = 0;
  } else if (event == WS_MNG_EVENT_TIMER && ++WS_TimeOut > 3u) {
    a.WS_State = WS_MNG_WAIT_MASTER_MSG;
    request_master();
    WS_TimeOut = 0;
  }
}

// Left out of the master's list: a new master message, or the master lost.
void member_excluded(ISO_Descriptor&, uint8_t event, const uint8_t* m) {
  if (event == WS_MNG_EVENT_MASTER_MSG_RECEIVED && from_master(m))
    take_master_message(m);
  else if (event == WS_MNG_EVENT_WS_PARTNER_LOST && !ADRMG_IsWorkingSetMasterConnected())
    lose_master();
}

// Listed, the master's maintenance awaited before the pool is loaded.
void member_wait_maintenance(ISO_Descriptor& a, uint8_t event, const uint8_t*) {
  if (event == WS_MNG_EVENT_WS_PARTNER_CONNECTION && ADRMG_IsWorkingSetMasterConnected()) {
    if (ADRMG_CheckConnectedWorkingSetMembers() == 1u) {
      post(WS_IS_COMPLETE);
      a.WS_State = WS_MNG_COMPLETE_SYSTEM;
    } else {
      a.WS_State = WS_MNG_DEFINED;
    }
    if (!ISOLIB_EcuVT) ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_WS_OK, nullptr);
  } else if (event == WS_MNG_EVENT_WS_PARTNER_LOST && !ADRMG_IsWorkingSetMasterConnected()) {
    lose_master();
  }
}

// Defined, not every member connected yet.
void member_defined(ISO_Descriptor& a, uint8_t event, const uint8_t*) {
  if (event == WS_MNG_EVENT_WS_PARTNER_CONNECTION && ADRMG_CheckConnectedWorkingSetMembers() == 1u) {
    a.WS_State = WS_MNG_COMPLETE_SYSTEM;
    post(WS_IS_COMPLETE);
    WS_AllPartnersPresent = 1;
  } else if (event == WS_MNG_EVENT_WS_PARTNER_LOST) {
    if (ADRMG_IsWorkingSetMasterConnected())
      post(WS_IS_NOT_COMPLETE);
    else
      lose_master();
  }
}

// Complete: a lost member makes it incomplete, a lost master starts again.
void member_complete(ISO_Descriptor& a, uint8_t event, const uint8_t*) {
  if (event != WS_MNG_EVENT_WS_PARTNER_LOST) return;
  WS_AllPartnersPresent = 0;
  if (ADRMG_IsWorkingSetMasterConnected()) {
    a.WS_State = WS_MNG_DEFINED;
    post(WS_IS_NOT_COMPLETE);
  } else {
    lose_master();
  }
}

struct MemberStep {
  uint8_t state;
  void (*step)(ISO_Descriptor& a, uint8_t event, const uint8_t* m);
};
const MemberStep kMemberSteps[] = {
    {WS_MNG_NOT_READY, member_not_ready},
    {WS_MNG_WAIT_FOR_MASTER, member_wait_for_master},
    {WS_MNG_WAIT_MASTER_MSG, member_wait_master_message},
    {WS_MNG_WAIT_MEMBER_MSG, member_wait_member_messages},
    {WS_MNG_EXCLUDED_MEMBER, member_excluded},
    {WS_MNG_WAIT_WS_MAINTAIN_MSG, member_wait_maintenance},
    {WS_MNG_DEFINED, member_defined},
    {WS_MNG_COMPLETE_SYSTEM, member_complete},
};

void member_machine(uint8_t event, const uint8_t* m) {
  ISO_Descriptor& a = app();
  for (const MemberStep& row : kMemberSteps) {
    if (row.state == a.WS_State) {
      row.step(a, event, m);
      return;
    }
  }
}

// ---- object-pool load sequence

// The load request: its pool identifier and flags (a member keeps only the
// master-pool check, any other ECU all but that flag).
void take_request(const uint8_t* m, bool keep_all) {
  Printf("\r\n* VT - Load Request");
  const _OPLoadingReq& r = reinterpret_cast<const _int_message*>(m)->msg.OPLoadingReq;
  OPManage.CurrentID = r.OP_identifier;
  if (keep_all)
    OPManage.RequestedCmd = r.mode;
  else if (plain_member())
    OPManage.RequestedCmd = r.mode & CHECK_MASTER_OBJECT_POOL;
  else
    OPManage.RequestedCmd = r.mode & uint8_t(~CHECK_MASTER_OBJECT_POOL);
}

void no_versions(void) {
  OPManage.TimeOut = 0;
  OP_ProcessGetVersionsResponse(0, nullptr);
}

void ask_versions(void) {
  app().VT.OP_State = VT_OP_MNG_OP_VERSIONS_REQUEST;
  OPManage.CurrentID = 0;
  OPManage.TimeOut = 0;
  VT_GetMemory(0);
  VT_GetVersions();
}

// Memory for the pool of identifier `id` (descriptor id - 1; the one
// selected already when id is 0).
void ask_memory(uint16_t id) {
  app().VT.OP_State = VT_OP_MNG_GET_MEMORY;
  const OP_Descriptor* d = id ? OP_GetDescriptor(id) : OPManage.CurrentDescriptor;
  if (d) OPManage.CurrentDescriptor = d;
  VT_GetMemory(OP_ObjectBytes(d));
  OPManage.TimeOut = 0;
}

// Rules 1-6 of the next step after a load request (`rules`: the ones that
// apply in this state; `id`: the pool identifier for rule 1).
enum : uint8_t { kRule1 = 1, kRule2 = 2, kRule3 = 4, kRule4 = 8, kRule5 = 16, kRule6 = 32, kAllRules = 63 };
void decide(uint8_t rules, uint16_t id, bool print, uint8_t loaded_partner = 0) {
  ISO_Descriptor& a = app();
  const uint8_t cmd = OPManage.RequestedCmd;
  if ((rules & kRule1) && (cmd & UPLOAD_VERSION_TO_VT)) {
    ask_memory(id);
  } else if ((rules & kRule2) && (cmd & CHECK_MASTER_OBJECT_POOL)) {
    a.VT.OP_State = VT_OP_MNG_WAIT_FOR_MASTER_OP;
  } else if ((rules & kRule3) && (cmd & 0x0Fu)) {
    if (print) Printf("\r\n* VT - Tech Data Request");
    BRIDGE_InitializeVTTechnicalData();
    if (cmd & NEED_NUMBER_OF_SOFTKEYS) VT_NumberOfSoftkeys();
    if (cmd & NEED_TEXT_FONT_DATA) VT_GetTextFontData();
    if (cmd & NEED_HARDWARE) VT_GetHardware();
    if (cmd & NEED_LANGUAGE_AND_FORMAT) VT_SendRequestToVT(a.VT.Identifier, kLanguagePgn);
    OPManage.GetTechnicalData = cmd & 0x0Fu;
    a.VT.OP_State = VT_OP_MNG_GET_TECHNICAL_DATA;
    OPManage.TimeOut = 0;
  } else if ((rules & kRule4) && (cmd & NEED_VERSIONS_LIST)) {
    if (print) Printf("\r\n* VT - Versions Request");
    ask_versions();
  } else if ((rules & kRule5) && plain_member()) {
    a.VT.OP_State = VT_OP_MNG_DPY_WORKS;
    post_pool_loaded(loaded_partner);
  } else if (rules & kRule6) {
    no_versions();
  }
}

void give_up(uint8_t error, uint8_t partner) {
  ISO_Descriptor& a = app();
  a.VT.OP_State = VT_OP_MNG_NO_OP_AVAILABLE;
  {
    ResourceGuard g(BRIDGE_SHARED_RESOURCE);
    OPManage.VTErrorCode = error;
  }
  post_pool_loaded(partner);
}

// Technical data all in (or given up): the best mask size, then the versions.
void technical_data_done(void) {
  if (OPManage.GetTechnicalData) return;
  app().VT.BestDMSize = OP_DeterminateBestDataMaskSize();
  if (OPManage.RequestedCmd & NEED_VERSIONS_LIST) {
    Printf("\r\n* VT - Versions Request");
    ask_versions();
  } else {
    no_versions();
  }
}

} // namespace

// ------------------------------------------------------------ working set
void ADRMG_ManageWorkingSet(uint8_t event, const uint8_t* message) {
  ISO_Descriptor& a = app();
  if (event == WS_MNG_EVENT_RESET_WS) {
    if (a.WS_State == WS_MNG_WAIT_MASTER_MSG) Printf("\r\n!!! Wait master msg but WS state has been reset !!!");
    a.WS_State = WS_MNG_NOT_READY;
    WS_AllPartnersPresent = 0;
    return;
  }
  if (master_side())
    master_machine(event, message);
  else
    member_machine(event, message);
}

__attribute__((noinline)) void ADRMG_SendIdentifyWorkingSetMessage(uint8_t bus, uint8_t address, uint8_t total) {
  const uint8_t d[8] = {total, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  send_frame(bus, address, kWsMasterPf, kWsMasterPs, d, CALLER_ADDRESS());
}

__attribute__((noinline)) void ADRMG_SendIdentifyWorkingSetMember(uint8_t address, uint8_t index) {
  const _Partner* p = index < ADRMG_PartnerTracked ? &ADRMG_Partner[index] : nullptr;
  if (!p || (p->PartnerType != PARTNER_WORKING_SET_MASTER && p->PartnerType != PARTNER_WORKING_SET_MEMBER)) return;
  send_frame(CL_BUS_IMPLEMENT, address, kWsMasterPf, kWsMemberPs, p->PartnerNameData._Array, CALLER_ADDRESS());
}

// ------------------------------------------------------------ terminal monitoring
void ADRMG_ReceiveVTStatus(const uint8_t* block) {
  if (!block) return;
  ISO_Descriptor& a = app();
  const _iso_frame& f = *frame(block);
  const uint8_t* d = f._data;
  a.VT.ActiveWorkingSet = d[1];
  a.VT.BusyCodes = d[6];
  a.VT.FunctionCode = d[7];
  const bool member = WORKING_SET == 1u && a.WS_Position == WS_POSITION_MEMBER;
  if (d[1] < 0xFEu && (d[1] == a.SA_Value || (member && d[1] == ADRMG_GetWorkingSetMasterAddress()))) {
    a.VT.ActiveMask = uint16_t(d[2] | d[3] << 8);
    a.VT.ActiveSoftkey = uint16_t(d[4] | d[5] << 8);
    if (DISP_VTStatusAge < 255u) ++DISP_VTStatusAge;
  }
  if (!member && ISOLIB_EcuVT) VT_HoldStatusSeen(d[1]);
  // Terminal detection by the runtime itself, without the stack.
  if (!ISOLIB_ISOBus && !ISOLIB_EcuVT && !member && a.SA_Value < 0xFEu) {
    const uint8_t index = ADRMG_GetPartnerIndex(f.SourceAddress, f.Bus_ID);
    _Partner* p = index < ADRMG_PartnerTracked ? &ADRMG_Partner[index] : nullptr;
    bool detected = false, define_always = false;
    if (a.VT.NotFirstDetection == 1u) {
      a.VT.NotFirstDetection = 0;
      detected = true;
    } else if (p && p->RecentlyConnected) {
      p->RecentlyConnected = 0;
      detected = define_always = true;
    }
    if (detected) {
      PROC_SendSimpleInternalMessage(TERMINAL_CONNECTED, index, f.SourceAddress, f.Bus_ID);
      a.VT.IsConnected = 1;
      a.VT.CommState = VT_COMM_NORMAL;
      if (VT_DISPLAY == 1u && MASTER_ECU == 1u) {
        DISP_SetDisplayState(1);
        if (a.Global_State < GLOBAL_STATE_TERMINAL_CONNECTING) report_global_state(GLOBAL_STATE_TERMINAL_CONNECTING);
        if (a.Global_State == GLOBAL_STATE_TERMINAL_CONNECTING) {
          if (WORKING_SET == 1u) {
            if (!define_always && a.VT.OP_State == VT_OP_MNG_WAIT_FOR_VT_AND_WS) {
              if (a.WS_State >= WS_MNG_DEFINED) ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_WS_OK, nullptr);
            } else {
              ADRMG_ManageWorkingSet(WS_MNG_EVENT_INTERNAL_MSG_DEFINE, nullptr);
            }
          } else {
            a.WS_State = WS_MNG_DEFINED;
            ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_WS_OK, nullptr);
          }
        }
      }
    }
  }
  // The master relays the terminal's status to its members, unchanged.
  if (WORKING_SET == 1u && MASTER_ECU == 1u && f.Bus_ID == CL_BUS_ISOBUS && BUS_MODE != CL_BUS_MODE_JOINED)
    BRIDGE_DuplicateAndSendMessage(CL_BUS_IMPLEMENT, const_cast<uint8_t*>(block));
}

void ADRMG_ReceiveEcuMaintenanceMessage(const uint8_t* block) {
  if (!block) return;
  ISO_Descriptor& a = app();
  const _iso_frame& f = *frame(block);
  const uint8_t* d = f._data;
  if (d[0] != 0xFFu) return;
  const bool member = a.WS_Position == WS_POSITION_MEMBER;
  const uint8_t master = ADRMG_GetWorkingSetMasterAddress();
  if (!((!member && f.PDU_Specific == a.SA_Value) ||
        (member && (f.PDU_Specific == a.VT.Address || f.SourceAddress == master))))
    return;
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i) {
    const _Partner& p = ADRMG_Partner[i];
    if (p.Address != f.SourceAddress) continue;
    if (p.PartnerType != PARTNER_WORKING_SET_MASTER && p.PartnerType != PARTNER_WORKING_SET_MEMBER) return;
    if (!(member && p.PartnerType == PARTNER_WORKING_SET_MASTER && p.PartnerState == PARTNER_CONNECTED &&
          a.Global_State >= GLOBAL_STATE_ADDRESS_CLAIMED && a.SA_Value < 0xFEu))
      continue;
    if (d[7] == 0xFFu) {
      if (a.VT.State != VT_STATE_WORKING && VT_HardwareInitializationState() == 1u) {
        a.VT.OP_State = VT_OP_MNG_DPY_WORKS;
        a.VT.IsConnected = 1;
        a.VT.State = VT_STATE_WORKING;
        a.VT.Address = d[6];
        a.VT.BestDMSize = uint16_t(d[3] | d[4] << 8);
        report_global_state(GLOBAL_STATE_TERMINAL_CONNECTED);
        a.VT.CommState = VT_COMM_NORMAL;
        if (VT_DISPLAY == 1u) {
          DISP_SetDisplayState(3);
          ALARM_ManageAlarm(6, a.VT.ActiveMask);
        } else {
          UI_ProcessDisplayNotificationEvent(3);
        }
      }
    } else if (d[7] == 0u && a.VT.State != 0u) {
      a.VT.OP_State = VT_OP_MNG_NO_OP_AVAILABLE;
      a.VT.IsConnected = 0;
      a.VT.State = 0;
      a.VT.Address = 0xFE;
      report_global_state(GLOBAL_STATE_TERMINAL_CONNECTING);
      if (VT_DISPLAY == 1u)
        DISP_SetDisplayState(0);
      else
        UI_ProcessDisplayNotificationEvent(0);
      VT_ApplicationSafeState(80);
    }
    return;
  }
}

void ADRMG_StartVTMonitoring(VT_client* client) {
  if (!client || !client->ecu_bus) return;
  ISO_Descriptor& a = app();
  _NAME name;
  memcpy(name._Array, client->ecu_bus->name.data, 8);
  const uint8_t address = client->ecu_bus->source_address;
  {
    ResourceGuard g(ADRMG_PARTNER_RESOURCE);
    if (a.VT.Identifier < ADRMG_PartnerTracked) {
      _Partner& p = ADRMG_Partner[a.VT.Identifier];
      p.PartnerNameData = name;
      p.PartnerNameMask._Identifier = 0;
      p.PartnerISOName = name;
      p.Address = address;
      p.BusID = CL_BUS_ISOBUS;
      p.RecentlyConnected = 1;
      p.alive_timeout = uint16_t(p.default_timeout * 100u);
      p.PartnerState = PARTNER_CONNECTED;
    }
    a.VT.NotFirstDetection = 1;
    a.VT.Address = address;
  }
  ResourceGuard g(BRIDGE_SHARED_RESOURCE);
  a.VT.Properties.VTName = name;
}

void ADRMG_ExtendVTTimeout(void) { ADRMG_VTExtendTimeout = 1; }

uint8_t ADRMG_ForceVTTimeout(void) {
  if (!ISOLIB_EcuVT) return 0;
  OPManage.CurrentType = 0;
  ADRMG_VTTimeoutIsForced = 1;
  // The stack's client lets the terminal go too: its next connection
  // starts the pool sequence again.
  vt_client_drop_connection(ISOLIB_EcuVT);
  return 1;
}

// ------------------------------------------------------------ object-pool load sequence
namespace {
// One step a state of the load sequence (the table after them), each given
// the event, its message and the message's data bytes (null without one).
struct PoolEvent {
  uint8_t event;
  const uint8_t* message;
  const uint8_t* d;
};

// Nothing asked yet: a load request (kept until the working set is ready)
// or the working set ready first.
void pool_no_init(_DisplayStruct_t& vt, const PoolEvent& e) {
  if (e.event == VT_OP_MNG_EVENT_LOAD_REQUEST && e.message) {
    take_request(e.message, plain_member() && VT_DISPLAY == 1u);
    vt.OP_State = VT_OP_MNG_WAIT_FOR_VT_AND_WS;
  } else if (e.event == VT_OP_MNG_EVENT_WS_OK) {
    vt.OP_State = VT_OP_MNG_WAIT_FOR_LOAD_REQUEST;
  }
}

void pool_wait_for_vt_and_ws(_DisplayStruct_t&, const PoolEvent& e) {
  if (e.event == VT_OP_MNG_EVENT_WS_OK) decide(kAllRules, OPManage.CurrentID, false);
}

void pool_wait_for_load_request(_DisplayStruct_t&, const PoolEvent& e) {
  if (e.event == VT_OP_MNG_EVENT_LOAD_REQUEST && e.message) {
    take_request(e.message, false);
    decide(kAllRules, 0, true);
  }
}

void pool_none_available(_DisplayStruct_t& vt, const PoolEvent& e) {
  if (e.event == VT_OP_MNG_EVENT_LOAD_REQUEST && e.message) {
    take_request(e.message, false);
    decide(kRule1 | kRule2 | kRule5 | kRule6, OPManage.CurrentID, false, vt.Identifier);
  }
}

void pool_wait_for_master(_DisplayStruct_t& vt, const PoolEvent& e) {
  if (e.event == VT_OP_MNG_EVENT_MASTER_OBJECT_POOL_OK) {
    vt.OP_State = VT_OP_MNG_DPY_WORKS;
    post_pool_loaded(0);
  }
}

void pool_versions_asked(_DisplayStruct_t&, const PoolEvent& e) {
  if (e.event == GET_VERSIONS_RESPONSE_MESSAGE) {
    OPManage.TimeOut = 0;
    // A list comes only by transport protocol (ADRMG_ReceiveVersionList):
    // function, count (no more labels than the message held), labels.
    if (e.message) {
      Printf("\r\n* VT - Get Versions(%u)", unsigned(e.message[1]));
      OP_ProcessGetVersionsResponse(e.message[1], e.message + 2);
    } else {
      OP_ProcessGetVersionsResponse(0, nullptr);
    }
  } else if (e.event == VT_OP_MNG_EVENT_TIMER && ++OPManage.TimeOut >= kVersionsTimeout) {
    OPManage.TimeOut = 0;
    OP_ProcessGetVersionsResponse(0, nullptr);
  }
}

void pool_loading_asked(_DisplayStruct_t&, const PoolEvent& e) {
  if (e.event == LOAD_VERSION_MESSAGE && e.d) {
    const uint8_t ok = (e.d[5] & 0x0Fu) == 0u;
    Printf("\r\n* VT - Load Versions (%u)", unsigned(ok));
    OP_ProcessLoadVersionResponse(ok, e.d[5]);
    OPManage.TimeOut = 0;
  } else if (e.event == VT_OP_MNG_EVENT_TIMER && ++OPManage.TimeOut >= kLoadTimeout) {
    give_up(8, 0);
  }
}

void pool_technical_data(_DisplayStruct_t&, const PoolEvent& e) {
  if (e.event == NUMBER_OF_SOFTKEYS_MESSAGE)
    OPManage.GetTechnicalData &= uint8_t(~NEED_NUMBER_OF_SOFTKEYS);
  else if (e.event == GET_TEXT_FONT_DATA_MESSAGE)
    OPManage.GetTechnicalData &= uint8_t(~NEED_TEXT_FONT_DATA);
  else if (e.event == GET_HARDWARE_MESSAGE)
    OPManage.GetTechnicalData &= uint8_t(~NEED_HARDWARE);
  else if (e.event == GET_LANGUAGE_AND_FORMAT_RESPONSE)
    OPManage.GetTechnicalData &= uint8_t(~NEED_LANGUAGE_AND_FORMAT);
  else if (e.event == VT_OP_MNG_EVENT_TIMER && ++OPManage.TimeOut >= kTechnicalTimeout)
    OPManage.GetTechnicalData = 0;
  technical_data_done();
}

void pool_memory_asked(_DisplayStruct_t& vt, const PoolEvent& e) {
  if (e.event == GET_MEMORY_MESSAGE && e.d) {
    const uint8_t enough = e.d[2] == 0u;
    Printf("\r\n* VT - Get Memory (%u)", unsigned(enough));
    OP_ProcessGetMemoryResponse(e.d[1], enough);
    OPManage.TimeOut = 0;
  } else if (e.event == VT_OP_MNG_EVENT_TIMER && ++OPManage.TimeOut >= kMemoryTimeout) {
    OP_ProcessGetMemoryResponse(vt.Properties.Version, 1); // assume enough memory
  }
}

void pool_uploading(_DisplayStruct_t&, const PoolEvent& e) {
  if (e.event == VT_OP_MNG_EVENT_TRANSFER_ABORT || e.event == VT_OP_MNG_EVENT_TRANSFER_OK) {
    OP_ProcessObjectPoolTransferred(e.event == VT_OP_MNG_EVENT_TRANSFER_OK ? 1u : 0u);
    OPManage.TimeOut = 0;
  }
}

void pool_end_sent(_DisplayStruct_t& vt, const PoolEvent& e) {
  if (e.event == END_OF_OBJECT_POOL_MESSAGE && e.d) {
    OP_ProcessEndOfObjectPoolResponse(e.d[1], e.d[6], uint16_t(e.d[2] | e.d[3] << 8), uint16_t(e.d[4] | e.d[5] << 8));
    OPManage.TimeOut = 0;
  } else if (e.event == VT_OP_MNG_EVENT_TIMER && ++OPManage.TimeOut >= kEndOfPoolTimeout) {
    give_up(16, vt.Identifier);
  }
}

void pool_storing(_DisplayStruct_t&, const PoolEvent& e) {
  if (e.event == STORE_VERSION_MESSAGE && e.d) {
    OP_ProcessStoreVersionResponse((e.d[5] & 0x0Fu) == 0u, e.d[5]);
    OPManage.TimeOut = 0;
  } else if (e.event == VT_OP_MNG_EVENT_TIMER && ++OPManage.TimeOut >= kStoreTimeout) {
    // The terminal never answered Store Version: the pool it holds is in
    // use all the same, as after a failed store.
    OPManage.TimeOut = 0;
    OP_ProcessStoreVersionResponse(0, 0xFF);
  }
}

struct PoolStep {
  uint8_t state;
  void (*step)(_DisplayStruct_t& vt, const PoolEvent& e);
};
const PoolStep kPoolSteps[] = {
    {VT_OP_MNG_NO_INIT, pool_no_init},
    {VT_OP_MNG_WAIT_FOR_VT_AND_WS, pool_wait_for_vt_and_ws},
    {VT_OP_MNG_WAIT_FOR_LOAD_REQUEST, pool_wait_for_load_request},
    {VT_OP_MNG_NO_OP_AVAILABLE, pool_none_available},
    {VT_OP_MNG_WAIT_FOR_MASTER_OP, pool_wait_for_master},
    {VT_OP_MNG_OP_VERSIONS_REQUEST, pool_versions_asked},
    {VT_OP_MNG_REQUEST_OP_LOADING, pool_loading_asked},
    {VT_OP_MNG_GET_TECHNICAL_DATA, pool_technical_data},
    {VT_OP_MNG_GET_MEMORY, pool_memory_asked},
    {VT_OP_MNG_UPLOADING, pool_uploading},
    {VT_OP_MNG_COMPLETE_UPLOADING, pool_end_sent},
    {VT_OP_MNG_STORING_POOL, pool_storing},
};
} // namespace

__attribute__((noinline)) void ADRMG_ManageObjectPool(uint8_t event, const uint8_t* message) {
  ISO_Descriptor& a = app();
  _DisplayStruct_t& vt = a.VT;
  Printf("\r\nOP mgt: OP State %u, OP event %u, from 0x%lx", unsigned(vt.OP_State), unsigned(event),
         static_cast<unsigned long>(CALLER_ADDRESS()));
  if (event == VT_OP_MNG_EVENT_VT_LOST || event == VT_OP_MNG_EVENT_MASTER_LOST) {
    vt.OP_State = event == VT_OP_MNG_EVENT_VT_LOST ? VT_OP_MNG_NO_INIT : VT_OP_MNG_WAIT_FOR_VT_AND_WS;
    ResourceGuard g(BRIDGE_SHARED_RESOURCE);
    OP_RetrieveObjectPoolName(1, OPManage.VersionLabel);
    BRIDGE_InitializeLanguageData();
    return;
  }
  if (ISOLIB_EcuVT) return;
  const PoolEvent e{event, message, message ? frame(message)->_data : nullptr};
  for (const PoolStep& row : kPoolSteps) {
    if (row.state == vt.OP_State) {
      row.step(vt, e);
      return;
    }
  }
}

void ADRMG_ReceiveVersionList(const uint8_t* data, uint32_t size) {
  static uint8_t list[2 + OP_MAX_STORED_VERSIONS * OP_LABEL_SIZE];
  if (!data || size < 2u) {
    ADRMG_ManageObjectPool(GET_VERSIONS_RESPONSE_MESSAGE, nullptr);
    return;
  }
  // Only the labels the message holds whole, at most 16.
  uint32_t count = data[1];
  if (count > (size - 2u) / OP_LABEL_SIZE) count = (size - 2u) / OP_LABEL_SIZE;
  if (count > OP_MAX_STORED_VERSIONS) count = OP_MAX_STORED_VERSIONS;
  list[0] = data[0];
  list[1] = uint8_t(count);
  memcpy(list + 2, data + 2, count * OP_LABEL_SIZE);
  ADRMG_ManageObjectPool(GET_VERSIONS_RESPONSE_MESSAGE, list);
}
