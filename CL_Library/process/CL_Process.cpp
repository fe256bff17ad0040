// Process task "PROCESS": hosts the application. It initialises the
// application, checks the FRAM, loads the configuration sections one by one
// through the diagnostic service, verifies the hardware section, starts the
// hardware layer and the application, then runs the application's cycle on
// the 50 ms timer (which also watches the message blocks: a take that
// found them out puts the machine in its safe state); every block of
// mailbox 3 becomes a call of the matching
// application hook; user events and the four 1 ms real-time timers reach
// the application as events. Kernel objects: task PROC_Slot (priority 166),
// mailbox 3 (event 0x02), timer 12 (event 0x01), BRIDGE_SHARED_RESOURCE
// (Process_Alive), interrupt pipe (real-time events). Messages: external
// frames (types 2, 3, 4, 10, 11, 13, 14), internal notices, terminal events,
// working-set commands (PROPRIETARY A, 0xC0-0xFF), profile identifier 0xC0.
#include "CL_Process.h"
#include "CL_Partners.h"
#include "CL_Tracker.h"
#include "CL_TpManager.h"
#include "CL_DiagPages.h"
#include "CL_Display.h"
#include "CL_Prom.h" // PROM_WriteNVData

#include <stdio.h>
#include <string.h>

#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_BoardIdent.h"
#include "CL_Debug.h"
#include "CL_DiagCheck.h"
#include "CL_Fault.h"
#include "CL_KWPLink.h"
#include "CL_MsgPool.h"
#include "CL_DiagConfigPages.h"
#include "CL_ProcessDeps.h"
#include "CL_Service.h"
#include "CL_SharedData.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "fram.h"
#include "ptr32.h"
#include "isobus_names.h"
#include "stm32f427.h" // CALLER_ADDRESS

// Runs one event loop whose timer event drives a state machine held in PROC_Continue: 1 tests the
// FRAM, 2 looks for the next section to load, 3 waits for the outcome of that load, 4 runs the
// application's cycle. PROC_TimerTick requests a section; end_of_loading or loading_failed then
// steps PROC_SectionToLoad and returns to 2. Mailbox blocks are sorted by message kind, and each
// path either releases its block or passes it to a handler that takes over the release.
// Configuration transfers to members run one at a time, sharing PROC_ConfigInProgress, PROC_EcuId
// and PROC_SectionId.
uint8_t PROC_Continue;
// Section being requested or awaited while loading; start_application puts it back to 0 once
// loading is over.
int16_t PROC_SectionToLoad;
// 0: usable; 1: check or read failed, replacement still to be tried; 2: no replacement found
// either, so the hardware functions were removed.
uint8_t PROC_HardwareSectionCorrupted;
uint16_t PROC_PeriodMs;
// Length of the application's long cycle: PROC_EllapsedTimeMs runs from 0 up to this value and
// starts again. Kept a multiple of PROC_PeriodMs, so that the restart falls on a period boundary.
uint16_t PROC_MaxPeriodMs;
// Ticks since the long cycle began; running_tick derives from it which work is due.
uint16_t PROC_Counter;
uint16_t PROC_EllapsedTimeMs;
uint16_t PROC_WatchdogId;
uint16_t PROC_LastEventProcessed;
// Copy of the last block dispatched, which stays readable after the block itself has gone back to
// the pool.
CMXBlock PROC_LastMessageProcessed;
// Remaining 1 ms ticks of the four real-time timers, 0 while stopped. Set by PROC_SetRealTimeTimer
// and counted down by PROC_RealTimeTickEvent, hence volatile.
volatile uint32_t PROC_TickCounter[4];

namespace {
// Members whose configuration-file request (0xC3, version 2) came while a
// transfer was under way: served one after the other as each transfer ends,
// not dropped to the member's next retry. Process task only.
uint64_t s_config_waiting;

// Lowest partner index first. The loop ends as soon as a send marks a transfer as under way; if a
// send does not, the next waiting member gets its turn. One bit per partner: the 48 entries of the
// list fit in the 64 bits.
void serve_waiting_configuration() {
  for (uint8_t p = 0; p < ADRMG_MAX_PARTNERS && PROC_ConfigInProgress == 0u && s_config_waiting; ++p) {
    const uint64_t bit = uint64_t(1) << p;
    if (!(s_config_waiting & bit)) continue;
    // Cleared before the send, so a request is served once; a member whose transfer cannot start
    // has to ask again.
    s_config_waiting &= ~bit;
    HW_SendConfigurationToSlave(p);
  }
}

constexpr const char* kRuntimeVersion = "1.29.29.03";

// The guard holds the resource until the function returns, so the flag is written under the lock
// shared with the bridge.
void set_alive(void) {
  ResourceGuard g(BRIDGE_SHARED_RESOURCE);
  ISO_Application.Process_Alive = 1;
}

void release(uint8_t* block) {
  if (block) k_mem_fb_release_s(&MSG_POOL, block);
}

// Most application hooks answer 1 when they changed something that has to be shown; other values
// ask for no display update.
void refresh_if(uint8_t r) {
  if (r == 1u) DISP_RequestSynchronousDisplayUpdate();
}

// Both tests need WORKING_SET, so a stand-alone ECU (WORKING_SET 0, MASTER_ECU 1) is neither
// master nor member here.
bool is_master() { return WORKING_SET == 1u && MASTER_ECU == 1u; }
bool is_member() { return WORKING_SET == 1u && MASTER_ECU == 0u; }

// No range check: the caller keeps n at or below PROC_LAST_SECTION.
_DiagSection_t& section(uint8_t n) { return ISO_Application.Config_Data.arSection[n]; }

} // namespace

void PROC_InitializeState(void) {
  PROC_Continue = 1;
  PROC_SectionToLoad = 1;
  PROC_HardwareSectionCorrupted = 0;
  // Defaults the application may overwrite through the pointers given to UI_InitializeApplication;
  // this function therefore has to run before that call.
  PROC_PeriodMs = 200;
  PROC_MaxPeriodMs = 10000;
  HW_RefreshMs = 200;
  HW_SafetyMs = 1000;
  PROC_Counter = 0;
  PROC_EllapsedTimeMs = 0;
  PROC_WatchdogId = 0;
  PROC_LastEventProcessed = 0;
  memset(&PROC_LastMessageProcessed, 0, sizeof PROC_LastMessageProcessed);
  for (auto& t : PROC_TickCounter) t = 0;
  PROC_ConfigInProgress = 0;
  PROC_EcuId = 255;
  PROC_SectionId = 0;
  // Requests noted before a restart of the task belong to transfers that no longer exist.
  s_config_waiting = 0;
}

void PROC_NormalizePeriods(void) {
  // Rounds down to whole ticks: with the 50 ms tick, 130 becomes 100, and 30 becomes 0 and is then
  // raised to 50. A period of at least one tick also keeps the modulo in running_tick from
  // dividing by zero.
  PROC_PeriodMs = uint16_t(PROC_PeriodMs / PROC_TICK_MS * PROC_TICK_MS);
  if (PROC_PeriodMs < PROC_TICK_MS) PROC_PeriodMs = PROC_TICK_MS;
  // Uses the period just rounded, so the order matters: with a period of 100, a maximum of 1030
  // becomes 1000.
  PROC_MaxPeriodMs = uint16_t(PROC_MaxPeriodMs / PROC_PeriodMs * PROC_PeriodMs);
  if (PROC_MaxPeriodMs < PROC_TICK_MS) PROC_MaxPeriodMs = PROC_TICK_MS;
  // The hardware layer's two times are rounded down to 10 ms steps, with 10 ms as the least: 25
  // becomes 20, 7 becomes 10.
  HW_RefreshMs = uint16_t(HW_RefreshMs / 10u * 10u);
  if (HW_RefreshMs < 10u) HW_RefreshMs = 10;
  HW_SafetyMs = uint16_t(HW_SafetyMs / 10u * 10u);
  if (HW_SafetyMs < 10u) HW_SafetyMs = 10;
}

// ------------------------------------------------------------ services
void PROC_ExecuteApplicationSafeState(uint8_t reason) {
  // The application's hook comes first, so that what it changes is in place when the outputs are
  // updated.
  UI_ExecuteApplicationSafeState(reason);
  HW_UpdateOutputs(1);
}

// Appends one functionality to the ISO descriptor; 0 when the table is full, with nothing changed.
// The entry is filled before the count is raised.
uint8_t PROC_DefineControlFunction(uint8_t functionality, uint8_t generation, uint8_t option_count, uint8_t option1,
                                   uint8_t option2, uint8_t option3, uint8_t option4) {
  Function_Descriptor& f = ISO_Application.ISO_Function;
  if (f.NumOfFunctions >= PROC_MAX_FUNCTIONS) return 0;
  diag_Functionality& d = f.Functions[f.NumOfFunctions];
  d.functionality = static_cast<Diag_Functionalities>(functionality);
  d.generation = generation;
  d.option_byte_count = option_count;
  // Option 1 lands in the lowest byte: options 1, 2, 0, 0 give 0x00000201.
  d.option = uint32_t(option1) | uint32_t(option2) << 8 | uint32_t(option3) << 16 | uint32_t(option4) << 24;
  ++f.NumOfFunctions;
  return 1;
}

uint8_t PROC_SignalUserEvent(uint8_t event) {
  // Events are numbered from 1. Event 1 signals 0x0100 and event 4 signals 0x0800, the bits
  // PROC_ProcessTask turns back into the same numbers.
  if (event < 1u || event > 4u) return 0;
  return K_Event_Signal(0, PROC_Slot, uint16_t(0x100u << (event - 1u))) == K_OK ? 1u : 0u;
}

// Starts or restarts a one-shot timer. A delay below 5 ms, 0 included, becomes 5 ms, so this call
// cannot be used to stop a timer.
void PROC_SetRealTimeTimer(uint8_t timer, uint16_t delay_ms) {
  if (timer < 1u || timer > 4u) return;
  PROC_TickCounter[timer - 1u] = delay_ms < 5u ? 5u : delay_ms;
}

// Called once per millisecond in interrupt context, which is why the event goes through the
// interrupt pipe. While the slave CPUs are not ready the counters stand still, so a running delay
// is stretched by that time.
void PROC_RealTimeTickEvent(void) {
  if (BRIDGE_SlaveCPUsAreReady != 1u) return;
  for (uint8_t i = 0; i < 4u; ++i) {
    const uint32_t c = PROC_TickCounter[i];
    if (c == 0u) continue;
    PROC_TickCounter[i] = c - 1u;
    // Signals on the step from 1 to 0: a delay of 5 fires on the fifth tick. The counter then
    // stays at 0, so there is one event per start. Timer 3 (index 2) gives 0x4000.
    if (c == 1u) K_I_Intrp_Pipe_In(K_PIPE_EVENT_SIGNAL, PROC_Slot, uint16_t(0x1000u << i));
  }
}

uint8_t PROC_GetGlobalState(void) { return ISO_Application.Global_State; }

uint8_t PROC_SendOPVersion(uint8_t partner, uint32_t version) { return SDA_SendOPVersion(partner, version); }

uint8_t PROC_SendProfileIdentifier(uint8_t partner) {
  // The type is tested first. An unconnected member has no address to send to, so nothing is
  // allocated for it.
  if (ADRMG_GetPartnerType(partner) != PARTNER_WORKING_SET_MEMBER || !ADRMG_IsPartnerConnected(partner)) return 0;
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return 0;
  Printf("\r\nSend Config ID = 0x%x", unsigned(HW_ConfigId));
  unsigned v[4] = {0, 0, 0, 0};
  // Splits the version text into numbers: 1, 29, 29 and 3. The first three go into the frame; the
  // eight bytes have no room for the fourth.
  sscanf(kRuntimeVersion, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
  // Pool blocks keep their former content, so the block is cleared before the fields are set.
  memset(b->data, 0, CL_MSG_SIZE);
  _iso_frame& f = b->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = ADRMG_GetPartnerAddress(partner);
  f.PDU_Format = ISOBUS_PF_PROPRIETARY_A;
  f.Priority = 7;
  f.dlc = 8;
  // The identifier goes low byte first: 0x12345678 is sent as 78 56 34 12 in bytes 1 to 4.
  // HW_ReceiveProfileIdentifier handles this command on the member's side.
  const uint8_t data[8] = {WS_CMD_PROFILE_ID,
                           uint8_t(HW_ConfigId),
                           uint8_t(HW_ConfigId >> 8),
                           uint8_t(HW_ConfigId >> 16),
                           uint8_t(HW_ConfigId >> 24),
                           uint8_t(v[0]),
                           uint8_t(v[1]),
                           uint8_t(v[2])};
  memcpy(f._data, data, 8);
  f.Bus_ID = ADRMG_GetPartnerBusIdentifier(partner);
  f.msg_type = EXTERNAL_MESSAGE;
  // Taken before the block is handed over, for the fault raised if the bridge refuses it.
  const uint32_t env = CL_ExtFrameFaultWord(b->data);
  if (BRIDGE_SendMesgToTask(b->data) != 0u) {
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, CALLER_ADDRESS(), env);
    // A refused block still belongs to this function; an accepted one must not be touched again.
    release(b->data);
    return 0;
  }
  return 1;
}

// Both starts a transfer by sections and continues it. With no transfer under way it begins at
// section 1; called again for the same partner from process_tp_completion, it moves to the next
// section that can be sent.
void PROC_SendConfigurationSectionToSlave(uint8_t partner) {
  if (ADRMG_GetPartnerType(partner) != PARTNER_WORKING_SET_MEMBER || !ADRMG_IsPartnerConnected(partner)) return;
  if (PROC_ConfigInProgress == 0u) {
    PROC_SectionId = 1;
    PROC_EcuId = partner;
  } else {
    // A transfer to another member is running; its section counter must not be advanced by this
    // partner.
    if (PROC_EcuId != partner) return;
    // Skips sections without memory, of zero length or for internal use. The range test comes
    // first in the condition, so no entry past the last section is read.
    do {
      ++PROC_SectionId;
    } while (PROC_SectionId <= PROC_LAST_SECTION &&
             (!section(PROC_SectionId).pWorkingMemory || section(PROC_SectionId).Length == 0u ||
              section(PROC_SectionId).InternalUsageOnly));
    // All sections are sent: the transfer is closed before the member's state is updated, so that
    // a new one can start.
    if (PROC_SectionId > PROC_LAST_SECTION) {
      PROC_ConfigInProgress = 0;
      DIAG_SetSlaveUpdtatingState(partner);
      return;
    }
  }
  _DiagSection_t& s = section(PROC_SectionId);
  // Matters for section 1, which the loop above has not checked. Returning here leaves
  // PROC_ConfigInProgress at 0, so no transfer counts as started.
  if (!s.pWorkingMemory || s.Length == 0u) return;
  Printf("\r\nEmit Config part %u to partner %u", unsigned(PROC_SectionId), unsigned(partner));
  // Accepted: the completion notice asks for the next section. Refused: no
  // notice will come, so a transfer under way ends here.
  PROC_ConfigInProgress =
      TPMG_SendFile(CL_PROPRIETARY_A_PGN, ADRMG_GetPartnerAddress(partner), ADRMG_GetPartnerBusIdentifier(partner),
                    s.Length, static_cast<uint8_t*>(s.pWorkingMemory), 0, partner) != 0u
          ? 1u
          : 0u;
}

// ------------------------------------------------------------ working-set commands
// The configuration command d of the partner: a member's request for the
// configuration (or its sections) while the start-up waits for it; false
// when it is not ours to answer.
static bool configuration_command(uint8_t partner, const uint8_t* d, uint8_t type) {
  // False sends the command to the application's hook; from here on true means it is consumed,
  // even when nothing is sent.
  if (!is_master() || type != PARTNER_WORKING_SET_MEMBER) return false;
  // Until the start-up has finished, the stored sections may not be complete, so the request is
  // dropped and the member has to repeat it.
  if (PROC_Continue != 4u) return true;
  // Low byte first, the order PROC_SendProfileIdentifier uses: bytes 78 56 34 12 give 0x12345678.
  const uint32_t id = uint32_t(d[4]) | uint32_t(d[5]) << 8 | uint32_t(d[6]) << 16 | uint32_t(d[7]) << 24;
  if (PROC_ConfigInProgress != 0u) {
    // While a transfer runs, a request is remembered if it names our current configuration and
    // comes from another member. The index test keeps the shift inside the 64 bits; a request by
    // sections (0xFF) is not remembered.
    if (d[1] == 2u && id == HW_ConfigId && partner < ADRMG_MAX_PARTNERS && partner != PROC_EcuId)
      s_config_waiting |= uint64_t(1) << partner;
    return true;
  }
  // Two forms of request: 0xFF with an identifier of all ones starts the transfer section by
  // section, while 2 with our own identifier starts the one of HW_SendConfigurationToSlave. A
  // different identifier gets no answer.
  if (d[1] == 0xFFu && id == 0xFFFFFFFFu)
    PROC_SendConfigurationSectionToSlave(partner);
  else if (d[1] == 2u && id == HW_ConfigId)
    HW_SendConfigurationToSlave(partner);
  return true;
}

// The commands whose answer depends on our role and the partner's (profile,
// configuration, shared data); false for a command that goes to the
// application's hook instead.
static bool role_command(uint8_t partner, uint8_t* block, const uint8_t* d, uint8_t type) {
  // In this switch, break means handled, and the caller releases the block; return false passes
  // the block on to the application's hook.
  switch (d[0]) {
  case WS_CMD_PROFILE_ID:
    if (!is_member()) return false;
    if (partner == NO_PARTNER) break;
    if (type != PARTNER_WORKING_SET_MASTER) return false;
    HW_ReceiveProfileIdentifier(partner, block);
    break;
  case WS_CMD_PROFILE_ID_REQUEST:
    if (!is_master() || type != PARTNER_WORKING_SET_MEMBER) return false;
    (void)PROC_SendProfileIdentifier(partner);
    break;
  case WS_CMD_CONFIGURATION:
    return configuration_command(partner, d, type);
  case WS_CMD_SHARED_DATA_MASTER:
    if (!is_member()) break;
    // The exchange is called first in each case. Only if it declines the message and bytes 1 and 2
    // are both 0xFF does the hook get it; another declined message is dropped.
    if (!SDA_ProcessDataExchange(1, partner, 0, block) && d[1] == 0xFFu && d[2] == 0xFFu) return false;
    break;
  case WS_CMD_SHARED_DATA_MEMBER:
  case WS_CMD_SHARED_DATA_MEMBER_2:
    if (!is_master()) break;
    if (!SDA_ProcessDataExchange(1, partner, 0, block) && d[1] == 0xFFu && d[2] == 0xFFu) return false;
    break;
  default:
    return false;
  }
  return true;
}

// The commands of the working set's data (hardware, pins, faults, inputs
// and outputs of the partners), then the role commands; false for a
// command that goes to the application's hook.
static bool working_set_command(uint8_t partner, uint8_t* block, const uint8_t* d, uint8_t type) {
  // The handlers called here work on the block while this task still owns it;
  // PROC_ProcessWSProprietaryMessage releases it after a true result.
  switch (d[0]) {
  case WS_CMD_HARDWARE_DATA:
    HW_ReceiveExchangeDataMessage(d, partner);
    break;
  case WS_CMD_COMPONENT_INFO:
    // Taken from members by the master, and only with 2 in byte 1; bytes 2 and 3 are then the
    // device and module type.
    if (MASTER_ECU == 1u && type == PARTNER_WORKING_SET_MEMBER && d[1] == 2u) {
      HW_SetMemberDeviceType(partner, d[2], d[3]);
    }
    break;
  case WS_CMD_COMPONENT_INFO_REQUEST:
    DIAG_SendWSComponentsInfo(partner, d[1]);
    break;
  case WS_CMD_PIN_VALUES_REQUEST:
    VIEWER_SendWSPinValues(partner, &d[1]);
    break;
  case WS_CMD_WS_FAULTS_REQUEST:
    FAULT_SendWSFaults(partner);
    break;
  case WS_CMD_FOREIGN_ECU_DATA: {
    const CMXBlock* b = reinterpret_cast<const CMXBlock*>(block);
    if (b->ISO_msg.dlc == 8u) EECU_ReceiveExchangeDataMessage(d, partner); // a short frame carries no item
    break;
  }
  case WS_CMD_OUTPUT_STATES:
    HW_WriteOutputChannelsFromWS(d, partner, 0);
    break;
  case WS_CMD_PWM_OUTPUTS:
    HW_WritePWMOutputChannelsFromWS(d, partner);
    break;
  case WS_CMD_IGNORED:
    break;
  case WS_CMD_STATIC_INPUTS:
    HW_WriteStaticInputFromWS(d, partner);
    break;
  case WS_CMD_DIGITAL_INPUTS:
    HW_WriteDigitalInputFromWS(d, partner);
    break;
  case WS_CMD_ANALOG_INPUTS:
    HW_WriteAnalogInputFromWS(d, partner);
    break;
  case WS_CMD_DISTANCE_VALUES:
    DC_WriteInputFromWS(d, partner);
    break;
  case WS_CMD_NEW_CONFIGURATION:
    // Obeyed by a member, and only from its master, so another partner cannot make this ECU
    // restart with this command.
    if (is_member() && type == PARTNER_WORKING_SET_MASTER)
      BRIDGE_InternRestartECU(2500, 8, "New configuration received ");
    break;
  default:
    return role_command(partner, block, d, type);
  }
  return true;
}

// Takes ownership of the block: it is released here or passed on to the application's hook, on
// every path but the null one.
void PROC_ProcessWSProprietaryMessage(uint8_t partner, uint8_t* block) {
  CMXBlock* b = reinterpret_cast<CMXBlock*>(block);
  if (!b) return;
  if (b->ISO_msg.msg_type != EXTERNAL_MESSAGE || b->ISO_msg.Entry_type != CL_ISO_PROPRIETARY_A_WS) {
    release(block);
    return;
  }
  const uint8_t* d = b->ISO_msg._data;
  // NO_PARTNER is not an index in the list; asking for its type would raise Adrmg_BadPartnerId.
  const uint8_t type = partner == NO_PARTNER ? PARTNER_NOT_USED : ADRMG_GetPartnerType(partner);
  // The hook now has the block and must release it, so this path returns before the release below.
  if (!working_set_command(partner, block, d, type)) {
    (void)UI_ProcessProprietarySpecificMessage(partner, block);
    return;
  }
  release(block);
}

// ------------------------------------------------------------ mailbox dispatch
namespace {

// Two kinds of case: those that break leave the block to the release at the end, those that return
// have given it to a handler that releases it. A new case has to pick one, or the block is lost or
// released twice.
void process_external(CMXBlock* b) {
  _iso_frame& f = b->ISO_msg;
  const uint8_t partner = f.Entry_info;
  switch (f.Entry_type) {
  case CL_STANDARD_CAN_MESSAGE:
    // A standard identifier is stored with its low byte in SourceAddress and its high bits in
    // PDU_Specific: 0x23 and 0x01 give 0x123.
    refresh_if(UI_GetStandardMessage(f.Bus_ID, uint16_t(f.SourceAddress | f.PDU_Specific << 8), f.dlc, f._data));
    break;
  case CL_EXTENDED_CAN_MESSAGE:
    // Format and specific bytes together form the 16-bit number: 0xFE and 0xCA give 0xFECA.
    refresh_if(UI_GetUnprocessedGlobalMessage(f.Bus_ID, f.SourceAddress, uint16_t(f.PDU_Format << 8 | f.PDU_Specific),
                                              f.dlc, f._data));
    break;
  case CL_ISO_ACK_MESSAGE:
    refresh_if(UI_ProcessAcknowledgeMessage(partner, b->data));
    return;
  case CL_ISO_PROPRIETARY_A:
    refresh_if(UI_ProcessProprietarySpecificMessage(partner, b->data));
    return;
  case CL_ISO_PROPRIETARY_A_GLOBAL:
    refresh_if(UI_ProcessProprietaryAGlobalMessage(partner, b->data));
    return;
  case CL_ISO_PROPRIETARY_A_WS:
    PROC_ProcessWSProprietaryMessage(partner, b->data);
    return;
  case CL_ISO_PROPRIETARY_B:
    refresh_if(UI_ProcessProprietaryBGlobalMessage(partner, f.PDU_Specific, b->data));
    return;
  default:
    break;
  }
  release(b->data);
}

// Handles the end of a transfer, sent or received, and decides whether the application hears of
// it. The block stays with process_internal, which releases it afterwards; a received file is
// released here.
void process_tp_completion(CMXBlock* b) {
  _int_message& m = b->int_msg;
  const uint8_t op = m.int_opcode;
  const _TP_achieved& t = m.msg.TP_achieved;
  const uint8_t partner = t.service_ID;
  const uint16_t handle = t.handle;
  const bool receiving = op == TP_ABORTED_RECEIVING || op == TP_ACHIEVED_RECEIVING;
  // Null without a file in memory; the branches below that read the content test it first.
  const uint8_t* file = handle ? MEM_GetMemoryBasePointer(handle) : nullptr;
  // Cleared by the branches that deal with the event themselves; what is left goes to the
  // application.
  bool to_hook = true;
  if (WORKING_SET == 1u && t.pgn == CL_PROPRIETARY_A_PGN) {
    const uint8_t type = partner == NO_PARTNER ? PARTNER_NOT_USED : ADRMG_GetPartnerType(partner);
    // A Proprietary A transfer inside a working set with no known partner is dropped, but its
    // memory is still released below.
    if (type == PARTNER_NOT_USED) {
      to_hook = false;
    } else if (MASTER_ECU == 1u && type == PARTNER_WORKING_SET_MEMBER) {
      // The end of our own configuration transfer: the flag and the partner have to match, so that
      // another file sent to a member still reaches the hook.
      if (PROC_ConfigInProgress == 1u && PROC_EcuId == partner &&
          (op == TP_ACHIEVED_EMITING || op == TP_ABORTED_EMITING)) {
        to_hook = false;
        if (op == TP_ABORTED_EMITING) {
          // An aborted transfer is given up without a repeat, and the member's state is not
          // updated; freeing the flag lets waiting members have their turn.
          PROC_ConfigInProgress = 0;
        } else if (PROC_SectionId == 255u) {
          PROC_ConfigInProgress = 0;
          if (t.prop_cmd == WS_CMD_CONFIGURATION) DIAG_SetSlaveUpdtatingState(partner);
        } else {
          // PROC_ConfigInProgress is still 1 here, and that makes the call advance to the next
          // section instead of starting again at 1.
          PROC_SendConfigurationSectionToSlave(partner);
        }
        // Does nothing while the next section is on its way; it acts when the transfer has just
        // ended, was aborted or was refused.
        serve_waiting_configuration();
      } else if (op == TP_ACHIEVED_RECEIVING && file) {
        to_hook = false;
        // The first byte of a file is its command. Unknown ones are given back to the application.
        switch (file[0]) {
        case 0xC6:
          DIAG_ReceiveWSComponentsInfo(partner, handle);
          break;
        case 0xC8:
          VIEWER_ReceiveWSPinValues(partner, handle, t.file_size);
          break;
        case 0xCA:
          FAULT_ReceiveWSFaults(partner, handle);
          break;
        case 0xCD:
          (void)SDA_ProcessDataExchange(1, partner, handle, b->data); // the completion block: the bytes received
          break;
        default:
          to_hook = true;
          break;
        }
      }
    } else if (MASTER_ECU == 1u && type == PARTNER_THIRD_PARTY_ECU && op == TP_ACHIEVED_RECEIVING && file &&
               file[0] == 0xCCu) {
      // Layout read here: byte 1 the format, bytes 2 and 3 the identifier (low byte first), byte 4
      // the announced length, text from byte 5.
      to_hook = false;
      const uint16_t id = uint16_t(file[2] | file[3] << 8);
      // The characters announced, at most those received.
      const uint32_t received = t.file_size > 5u ? t.file_size - 5u : 0u;
      // The smaller of the two lengths: a file of 12 bytes holds 7 characters, so an announced 10
      // becomes 7 and an announced 4 stays 4.
      const uint8_t length = received < file[4] ? uint8_t(received) : file[4];
      // The low six bits must name the string format and the top two must be 0; anything else is
      // answered with an error to the sender.
      if ((file[1] & 0x3Fu) == EECU_STRING_DATA_FORMAT && (file[1] & 0xC0u) == 0u)
        EECU_Receive3rdPartyStringValue(id, ADRMG_GetPartnerInstance(partner), length, &file[5]);
      else
        EECU_Emit3rdPartyErrorMessage(id, ADRMG_GetPartnerInstance(partner), 16);
    } else if (MASTER_ECU == 0u && type == PARTNER_WORKING_SET_MASTER && op == TP_ACHIEVED_RECEIVING && file) {
      // The member's side: the configuration sent by the master, or its shared data. Other files
      // go to the hook.
      if (file[0] == WS_CMD_CONFIGURATION) {
        to_hook = false;
        HW_ReceiveConfigurationFromMaster(b->data);
      } else if (file[0] == WS_CMD_SHARED_DATA_MASTER) {
        to_hook = false;
        (void)SDA_ProcessDataExchange(1, partner, handle, b->data); // the completion block: the bytes received
      }
    }
  } else if (op == TP_ACHIEVED_RECEIVING && (t.pgn == ISOBUS_PGN_DM1 || t.pgn == ISOBUS_PGN_DM2) && file) {
    // Diagnostic messages too long for a single frame arrive this way and are decoded straight
    // from the received file.
    to_hook = false;
    DTC_ProcessMessage(partner, t.pgn, t.file_size, file);
  }
  // The hook runs before the file's memory is released, so it can still read the file during the
  // call.
  if (to_hook) refresh_if(UI_ProcessTransportProtocolEvent(op, b->data));
  // Received files are released here whichever branch used them; the memory of a sent file is left
  // alone, since a configuration section is sent from its own working memory.
  if (receiving && handle) MEM_ReleaseMemory(handle);
}

void process_internal(CMXBlock* b) {
  _int_message& m = b->int_msg;
  // These bytes carry partner, bus and address in the partner and address notices; other notices
  // lay the same bytes out differently, so the values are used only in the cases that define them.
  const uint8_t partner = m.msg.data[0], bus = m.msg.data[1], address = m.msg.data[2];
  switch (m.int_opcode) {
  case PARTNER_CONNECTION:
    refresh_if(UI_ProcessPartnerConnectionEvent(partner, 1, address, bus));
    break;
  case PARTNER_LOST:
    // The lost partner's alarms are withdrawn before the application is told of the loss.
    ALARM_DeactivateExternalAlarms(partner);
    refresh_if(UI_ProcessPartnerConnectionEvent(partner, 0, address, bus));
    break;
  case TERMINAL_CONNECTED: {
    ISO_Descriptor& a = ISO_Application;
    // Takes the display into use when this master drives its own terminal and the application has
    // started (state 2 or more). A terminal that connects earlier is merely reported to the hook.
    if (ISOLIB_EcuVT == nullptr && VT_DISPLAY == 1u && MASTER_ECU == 1u && a.Global_State >= 2u && a.VT.State == 0u) {
      DISP_SetDisplayState(1);
      // Raises the state, but does not lower one that is already higher.
      if (a.Global_State < 4u) a.Global_State = 4;
      OP_ClearTechnicalDataRequests();
    }
    refresh_if(UI_ProcessTerminalConnectionEvent(1));
    break;
  }
  case TERMINAL_DISCONNECTED:
    refresh_if(UI_ProcessTerminalConnectionEvent(0));
    break;
  case STOP_COMMUNICATION: // our address was taken (or, with it kept, contested): nothing runs on until it is
                           // connected again
    PROC_ExecuteApplicationSafeState(address == 0xFEu ? PROC_SAFE_STATE_ADDRESS_LOST
                                                      : PROC_SAFE_STATE_ADDRESS_CONTESTED);
    break;
  case PART78_MSG_AVAILABLE: {
    if (PART78_LockDataArea(0) != 0u) break; // the bits stay for the next notice
    // One reading of the flags is worked through: 0x5 calls the hook for messages 0 and 2. Each
    // flag is reset after its hook, under the same lock, which must be released on the way out.
    const uint32_t ev = PART78_GetReceivedMessageEvents();
    for (uint8_t i = 0; i < 32u; ++i) {
      if (ev & (1u << i)) {
        refresh_if(UI_ProcessPart78MessageReceived(i, PART78_GetPGN(i)));
        PART78_ResetReceivedMessageEvent(i);
      }
    }
    PART78_UnlockDataArea();
    break;
  }
  case WS_IS_NOT_COMPLETE:
    refresh_if(UI_ProcessWorkingSetStateEvent(0));
    break;
  case WS_IS_COMPLETE:
    refresh_if(UI_ProcessWorkingSetStateEvent(1));
    break;
  case TP_ABORTED_EMITING:
  case TP_ACHIEVED_EMITING:
  case TP_ABORTED_RECEIVING:
  case TP_ACHIEVED_RECEIVING:
    process_tp_completion(b);
    break;
  default:
    break;
  }
  // Single release for all the notices; the functions called above must not release the block.
  release(b->data);
}

constexpr uint16_t kObjDownloadDialog = 909;
constexpr uint16_t kObjRestartNotice = 910;
constexpr uint16_t kObjConfigPosition = 14002;
constexpr uint16_t kObjConfigCount = 14003;
constexpr uint32_t kStartingOpAddress = 0xFF000299u;

void store_starting_option(void) {
  // Clears bit 0 and keeps the others (3 becomes 2), then stores the byte so that the change
  // outlasts the restart that follows.
  BRIDGE_StartingOp = uint8_t(BRIDGE_StartingOp & ~1u);
  (void)PROM_WriteNVData(kStartingOpAddress, 1, &BRIDGE_StartingOp);
}

// Applies the stored configuration at the current list position.
void apply_stored_configuration(void) {
  DIAG_InternalConfig = 1;
  // The list is shown in the reverse order of storage: with 5 configurations, position 0 is entry
  // 4 and position 4 is entry 0. With none stored, 0 - 0 - 1 wraps to 255, which the next line
  // turns into size 0.
  const uint8_t entry = uint8_t(DIAG_NumStoredConfig - DIAG_CurStoredConfig - 1u);
  const uint32_t size = entry < 40u ? DIAG_StoredConfigSize[entry] : 0u;
  const uint16_t handle = size ? MEM_AllocMemory(size) : 0u;
  uint8_t* mem = handle ? MEM_GetMemoryBasePointer(handle) : nullptr;
  // Reached for a size of 0 as well as for a failed allocation; both end in the fault and a
  // restart.
  if (!mem) {
    if (handle) MEM_ReleaseMemory(handle);
    (void)VT_ShowObject(kObjRestartNotice);
    Fault_SetFault(&Fault__Diag_GetConfigError, entry, size);
    BRIDGE_InternRestartECU(2000, 0x4005, "Stored configuration not applied, memory allocation error");
    return;
  }
  // The configuration memory is built only from a file that was read completely; if either step
  // fails, it is deleted and the ECU restarts.
  if (RING_ReadDirectData(DIAG_ConfigFile, DIAG_StoredConfigOffset[entry], size, mem) == 1u &&
      BIP_CreateConfigurationMemoryFromFile(size, mem) == 1u) {
    DIAG_NewConfigurationFile(4);
  } else {
    (void)VT_ShowObject(kObjRestartNotice);
    BIP_DeleteConfigurationMemoryFile();
    BRIDGE_InternRestartECU(2000, 0x4003, "Invalid stored configuration");
  }
  MEM_ReleaseMemory(handle);
}

// The dialogues of the built-in emergency pages at start; true when the
// button belonged to one (the caller releases the block).
bool startup_dialogue(const _Iso_button_message& k) {
  const uint16_t reason = ISO_Application.VT.Properties.UseEmergencyOP;
  // Other button events are not for the dialogues; they continue to the application as ordinary
  // buttons.
  if (k.event != 0u) return false;
  if (reason & EMERGENCY_OP_DOWNLOAD_AT_START) {
    // Keys act only while the dialogue is open and no diagnostic session holds the lock. Button 6
    // closes it, button 7 restarts this ECU and the members.
    if (KWPLink_KWPLockActive() == 0u && DIAG_DlgOpened == 1u) {
      if (k.button_code == '6') {
        (void)VT_HideObject(kObjDownloadDialog);
      } else if (k.button_code == '7') {
        (void)VT_HideObject(kObjDownloadDialog);
        (void)VT_ShowObject(kObjRestartNotice);
        // Tested again, because a session may have taken the lock while the terminal objects were
        // being changed.
        if (KWPLink_KWPLockActive() == 0u) {
          BRIDGE_InternRestartECU(2000, 10, "Restart after DM2 stop session");
          BRIDGE_RestartWSMemberECUs(HW_ConfigId);
        }
      }
    }
    return true;
  }
  if (reason & EMERGENCY_OP_CONFIG_SELECTION) {
    switch (k.button_code) {
    case '6':
      (void)VT_ShowObject(kObjRestartNotice);
      // Stored on both answers, cancel and apply, before the restart is requested or the
      // configuration is applied.
      store_starting_option();
      BRIDGE_InternRestartECU(2000, 6, "Cancel to apply stored configuration");
      break;
    case '7':
      store_starting_option();
      apply_stored_configuration();
      break;
    case '<':
    case '=':
      // Moves one position and stops at both ends: with 3 configurations, '=' at position 2 fails
      // 3 < 3 and leaves through the inner break without redrawing. The terminal shows the
      // position counted from 1.
      if (k.button_code == '<' && DIAG_CurStoredConfig > 0u)
        --DIAG_CurStoredConfig;
      else if (k.button_code == '=' && DIAG_CurStoredConfig + 1u < DIAG_NumStoredConfig)
        ++DIAG_CurStoredConfig;
      else
        break;
      DIAG_GetEmergencyStoredConfigurationData(DIAG_CurStoredConfig);
      (void)VT_ChangeNumericValue(kObjConfigPosition, DIAG_CurStoredConfig + 1u);
      (void)VT_ChangeNumericValue(kObjConfigCount, DIAG_NumStoredConfig);
      break;
    default:
      break;
    }
    return true;
  }
  return false;
}

// Objects from 60000 up belong to the diagnostic pages, but only on an ECU with its own pool;
// without one the same number is the application's.
bool service_object(uint16_t object) { return VT_DISPLAY == 1u && object >= 60000u; }

// A soft key of the application, the diagnostic pages or an alarm's
// acknowledge; true when the hook took the block (released it).
bool softkey_event(CMXBlock* b) {
  const _Iso_key_message& k = b->app_msg.msg.Iso_key_message;
  bool released_by_hook = true;
  // Key codes 0 and 255 are alarm acknowledges, passed on for event 1; with another event the
  // block is left for the caller to release.
  if (k.key_code == 0u || k.key_code == 255u) {
    if (k.event == 1u)
      refresh_if(UI_ProcessAlarmAck(k.alarm_hidden_index, b->data));
    else
      released_by_hook = false;
  } else if (VT_DISPLAY == 1u && k.Object_ID >= DIAG_SK_FIRST && k.Object_ID <= DIAG_SK_LAST) {
    // While the diagnostic pages do not hold the terminal, their keys are dropped rather than
    // offered to the application.
    if (OP_DiagResourceIsActive)
      DIAG_ProcessSoftkeyEvent(b->data);
    else
      released_by_hook = false;
  } else {
    refresh_if(UI_ProcessSoftkeyEvent(b->data));
  }
  return released_by_hook;
}

// A button of the application, the diagnostic pages or the start-up
// dialogues; true when the hook took the block (released it).
bool button_event(CMXBlock* b) {
  const _Iso_button_message& k = b->app_msg.msg.Iso_button_message;
  bool released_by_hook = true;
  // Selected by the mask the button lies on, unlike the soft keys, which are selected by their own
  // object number.
  if (VT_DISPLAY == 1u && k.mask_Object_ID >= DISP_FIRST_SERVICE_MASK && k.mask_Object_ID <= DISP_LAST_SERVICE_MASK) {
    if (OP_DiagResourceIsActive)
      DIAG_ProcessButtonEvent(b->data);
    else
      released_by_hook = false;
  } else if (startup_dialogue(k)) {
    // A dialogue reads the button but does not release the block, so the caller is told to do it.
    released_by_hook = false;
  } else {
    refresh_if(UI_ProcessButtonEvent(b->data));
  }
  return released_by_hook;
}

// An input object selected, a numeric or string value entered, an entry
// escaped: to the diagnostic pages for a service object, else to the
// application.
void input_object_event(const _app_message& m) {
  switch (m.app_opcode) {
  case SELECT_EVENT: {
    const _Iso_select_message& s = m.msg.Iso_select_message;
    // Recorded before the routing, so the handlers already see the new selection; 0xFFFF means
    // that no input object is selected.
    DISP_SelectedInputObject = s.event != 0u ? s.Object_ID : 0xFFFFu;
    if (service_object(s.Object_ID)) {
      if (OP_DiagResourceIsActive) DIAG_ProcessInputSelection(s.Object_ID, s.event);
    } else {
      refresh_if(UI_ProcessInputSelection(s.Object_ID, s.event));
    }
    break;
  }
  case NUMERIC_VALUE: {
    const _Iso_numeric_message& n = m.msg.Iso_numeric_message;
    if (service_object(n.Object_ID)) {
      if (OP_DiagResourceIsActive) DIAG_HandleNumericalValue(n.Object_ID, n.Value);
    } else {
      refresh_if(UI_HandleNumericalValue(n.Object_ID, n.Value, 0));
    }
    break;
  }
  case STRING_VALUE: {
    const _Iso_string_message& s = m.msg.Iso_string_message;
    // A string without memory behind it is ignored, whichever side it was meant for.
    if (s.Mem_ID != 0u) {
      if (service_object(s.Object_ID)) {
        if (OP_DiagResourceIsActive) DIAG_HandleStringValue(s.Object_ID, s.Mem_ID, s.Length);
      } else {
        refresh_if(UI_HandleStringValue(s.Object_ID, s.Mem_ID, s.Length));
      }
    }
    break;
  }
  case VT_ESCAPE: {
    const _Iso_escape_message& e = m.msg.Iso_escape_message;
    if (service_object(e.Object_ID)) {
      if (OP_DiagResourceIsActive) DIAG_ProcessEscapeEvent(e.Object_ID, e.ErrorCode);
    } else {
      refresh_if(UI_ProcessEscapeEvent(e.Object_ID, e.ErrorCode));
    }
    break;
  }
  default:
    break;
  }
}

// Service objects go to the diagnostic pages only while they hold the
// terminal; false: the block was consumed (or dropped).
void process_application(CMXBlock* b) {
  _app_message& m = b->app_msg;
  // Starts as false, so a case that does nothing about it has its block released at the end. A
  // case that gives the block away sets it to true and must not read the block afterwards.
  bool released_by_hook = false;
  switch (m.app_opcode) {
  case SOFTKEY_EVENT:
    released_by_hook = softkey_event(b);
    break;
  case AUXILIARY_INPUT_EVENT:
    released_by_hook = true;
    refresh_if(UI_ProcessAuxiliaryInputEvent(b->data));
    break;
  case BUTTON_EVENT:
    released_by_hook = button_event(b);
    break;
  case POINTING_EVENT:
    released_by_hook = true;
    refresh_if(UI_ProcessPointingEvent(b->data));
    break;
  case SELECT_EVENT:
  case NUMERIC_VALUE:
  case STRING_VALUE:
  case VT_ESCAPE:
    input_object_event(m);
    break;
  case AUDIO_COMPLETED:
    refresh_if(UI_ProcessControlAudioTerminated());
    break;
  case USER_LAYOUT_EVENT:
    released_by_hook = true;
    refresh_if(UI_ProcessUserLayoutEvent(b->data));
    break;
  case ALARM_DATA: {
    const _Alarm_data& a = m.msg.Alarm_data;
    refresh_if(UI_ProcessAlarmEvent(m.msg.data[0], a.alarm_identifier, a.alarm_state, a.alarm_acknowledge));
    break;
  }
  default:
    break;
  }
  if (!released_by_hook) release(b->data);
}

} // namespace

void PROC_ProcessMessage(uint8_t* block) {
  CMXBlock* b = reinterpret_cast<CMXBlock*>(block);
  if (!b) return;
  // Copied before the dispatch, because the handlers may release the block and the pool may then
  // reuse it.
  memcpy(&PROC_LastMessageProcessed, b, sizeof PROC_LastMessageProcessed);
  // The kind is read through the frame layout whatever the block holds; it selects the layout used
  // from here on. An unknown kind is released at once.
  switch (b->ISO_msg.msg_type) {
  case EXTERNAL_MESSAGE:
    process_external(b);
    break;
  case INTERNAL_MESSAGE:
    process_internal(b);
    break;
  case APPLICATION_MESSAGE:
    process_application(b);
    break;
  default:
    release(block);
    break;
  }
}

// ------------------------------------------------------------ start-up phases and cycle
namespace {

// Follows a successful load. The hardware section is checked against a checksum kept in
// non-volatile memory, the others by the diagnostic service; then the next section is prepared for
// the next tick.
void end_of_loading(void) {
  const int16_t loaded = PROC_SectionToLoad;
  if (loaded == int16_t(PROC_HW_SECTION)) {
    _DiagSection_t& s = section(PROC_HW_SECTION);
    uint8_t stored_bytes[4] = {0, 0, 0, 0};
    // A reference that cannot be read is a failed check, not one never set.
    const bool read = PROM_ReadNVData(PROC_HW_SECTION_CRC_ADDRESS, 4, stored_bytes) >= 0;
    // Stored low byte first, as it is written below: bytes 78 56 34 12 give 0x12345678.
    uint32_t stored = uint32_t(stored_bytes[0]) | uint32_t(stored_bytes[1]) << 8 | uint32_t(stored_bytes[2]) << 16 |
                      uint32_t(stored_bytes[3]) << 24;
    const bool have = s.pWorkingMemory && s.Length > 0u;
    const uint32_t crc = have ? CRC32_CalculateChecksum(static_cast<const uint8_t*>(s.pWorkingMemory), s.Length, 0) : 0;
    // A reference of 0 counts as not yet set: the present content becomes the reference and is
    // stored for the following starts. The read has to have succeeded, or a failed read would be
    // taken for this case.
    if (read && stored == 0u && have) {
      stored = crc;
      const uint8_t out[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
      (void)PROM_WriteNVData(PROC_HW_SECTION_CRC_ADDRESS, 4, out);
    }
    // An empty section fails the check too, even with a readable reference. start_application then
    // looks for a replacement.
    if (!read || !have || crc != stored) {
      PROC_HardwareSectionCorrupted = 1;
      Fault_SetFault(&Fault__Diag_HwSectionError, 0, 1);
      Printf("\r\n*** Hardware configuration data invalid ***");
    } else {
      Fault_ResetFault(&Fault__Diag_HwSectionError);
    }
  }
  if (loaded != int16_t(PROC_HW_SECTION)) (void)DIAG_CheckLoadedSection(uint8_t(loaded)); // reports a damaged copy
  // The step happens whether the check passed or not, so a damaged section does not stop the
  // start-up.
  PROC_SectionToLoad = int16_t(PROC_SectionToLoad + 1);
  PROC_Continue = 2;
}

// The section's read failed: its working memory holds no stored values.
// The hardware section then counts as corrupted (the last hardware
// configuration file replaces it at the application's start); any other
// keeps what its working memory held, reported by Diag_GetConfigError.
void loading_failed(void) {
  const int16_t n = PROC_SectionToLoad;
  Printf("\r\n*** Section %d: stored values not read ***", int(n));
  Fault_SetFault(&Fault__Diag_GetConfigError, uint32_t(n), 0x500u);
  if (n == int16_t(PROC_HW_SECTION)) {
    PROC_HardwareSectionCorrupted = 1;
    Fault_SetFault(&Fault__Diag_HwSectionError, 0, 1);
  }
  // The failed section is passed over, not requested again, and loading goes on with the next one.
  PROC_SectionToLoad = int16_t(PROC_SectionToLoad + 1);
  PROC_Continue = 2;
}

void start_application(void) {
  // Tried for the value 1 alone. Failure sets 2, so that the repeated calls made while another
  // operating mode is active do not search for the file again.
  if (PROC_HardwareSectionCorrupted == 1u) {
    if (DIAG_CopyLastHardwareConfigurationFileToMemory()) {
      PROC_HardwareSectionCorrupted = 0;
      Fault_ResetFault(&Fault__Diag_HwSectionError);
    } else {
      PROC_HardwareSectionCorrupted = 2;
      Fault_SetFault(&Fault__Diag_HwSectionError, 0, 2);
      // Without a valid hardware section its function table must not be used; with the table
      // empty, the start below leaves out the hardware initialisation.
      HW_pAppFunctions = nullptr;
      HW_NumOfAppFunctions = 0;
    }
  }
  if (ISO_Application.Active_OpMode != OP_MODE_NORMAL) {
    DISP_SignalApplicationIsActive();
    return; // repeated on the next tick
  }
  // Stopped so that the start, which may be long, leaves no ticks waiting; the cyclic start at the
  // end gives the running cycle a full first tick.
  K_Timer_Stop(PROC_TIMER);
  PROC_SectionToLoad = 0;
  PROC_Continue = 4;
  HW_RetrieveAllRestoreFunctionData(section(PROC_HW_SECTION).pWorkingMemory);
  DISP_InitializeDisplayData();
  // Without hardware functions the application gets the loaded event alone. With storage type 1 it
  // is called once before the hardware is initialised and again after it. Another storage type
  // gets neither call here.
  if (!HW_pAppFunctions || HW_NumOfAppFunctions == 0u) {
    UI_ProcessConfigurationLoadedEvent();
  } else if (HW_GetStorageType() == 1u) {
    UI_ProcessConfigurationLoadedAndHardwareNotInitializedEvent();
    HW_InitializeHardware(0);
    UI_ProcessConfigurationLoadedEvent();
  }
  ISO_Application.Global_State = 2;
  (void)DIAG_SendApplicationState(2);
  K_I_Cyclic_Common(PROC_TIMER, PROC_TICK_MS, PROC_TICK_MS, 3);
}

// The message blocks carry every command on its way to the outputs (the
// terminal's keys, the task controller's commands, the spraying task's and
// the hardware layer's actions, the output frames to the I/O modules): a
// take that found the pool empty may have lost one, so the machine goes to
// its safe state (spraying stopped, the configurable outputs off) and the
// fault is raised, at the next tick (50 ms) after takes failed; an output
// never stays or moves on a command that memory lost.
uint16_t g_msg_failures_seen;
void watch_message_blocks(void) {
  // A running count of failed takes, compared with the one seen last. Failures during the start-up
  // are caught on the first running tick, since the remembered count starts at 0.
  const uint16_t failed = stl_mem_get_failures(MSG_POOL_INDEX);
  if (failed == g_msg_failures_seen) return;
  // The 16-bit difference stays right when the count wraps: from 65534 to 2 gives 4.
  const uint16_t lost = uint16_t(failed - g_msg_failures_seen);
  g_msg_failures_seen = failed;
  Fault_SetFault(&Fault__Proc_MessageBlocksOut, lost, PROC_SAFE_STATE_NO_MESSAGE_BLOCK);
  Printf("\r\n*** Message blocks ran out (%u takes failed): safe state ***", unsigned(lost));
  PROC_ExecuteApplicationSafeState(PROC_SAFE_STATE_NO_MESSAGE_BLOCK);
}

void running_tick(void) {
  ++PROC_Counter;
  // Comes before the application's cycle, so the safe state is entered before new commands are
  // computed on this tick.
  watch_message_blocks();
  // Zero on the first tick of a cycle, so the application is called at once. With a period of 200
  // ms, every is 4 and the calls fall on n = 0, 4, 8 and so on.
  const uint16_t n = uint16_t(PROC_Counter - 1u);
  const uint16_t every = uint16_t(PROC_PeriodMs / PROC_TICK_MS);
  // Odd ticks only, so about every 100 ms; the shared-data step below uses the same ticks, while
  // the application's cycle always includes an even one.
  if ((n & 1u) && SERVICE_IsReady(SERVICE_PART7_8_READY)) PART78_UpdateDataAge();
  if (n % every == 0u) {
    refresh_if(UI_ProcessCyclicOperations(PROC_EllapsedTimeMs, PROC_MaxPeriodMs, PROC_PeriodMs));
    // Set after the hook has returned: an application that hangs in its cycle no longer reports
    // the task as alive.
    set_alive();
  }
  if (n & 1u) (void)SDA_ProcessDataExchange(2, 255, 0, nullptr);
  TRACK_MonitoringMemoryLocking();
  if (n % every == 0u) TRACK_MonitoringResourceLocking();
  PROC_EllapsedTimeMs = uint16_t(PROC_EllapsedTimeMs + PROC_TICK_MS);
  // With 10000 ms the reset comes after 200 ticks, and the next tick has n = 0 again. As the
  // maximum is a multiple of the period, the spacing of the calls is unbroken.
  if (PROC_EllapsedTimeMs >= PROC_MaxPeriodMs) {
    PROC_EllapsedTimeMs = 0;
    PROC_Counter = 0;
  }
}

} // namespace

void PROC_TimerTick(void) {
  TRACK_TimerStats(PROC_TIMER);
  switch (PROC_Continue) {
  case 1:
    if (get_size_ser_fram() > 0u) {
      PROC_Continue = 2;
    } else {
      PROC_Continue = 4;
      DISP_SignalApplicationIsActive();
      BRIDGE_InternRestartECU(4000, PROC_REASON_FRAM, "Application parameters not available (FRAM memory error)");
    }
    break;
  case 2:
    // Sections without memory are passed over within the same tick. An accepted request sets state
    // 3 and leaves the number unchanged, because end_of_loading and loading_failed still need it.
    while (PROC_SectionToLoad <= PROC_LAST_SECTION) {
      _DiagSection_t& s = section(uint8_t(PROC_SectionToLoad));
      if (s.pWorkingMemory && s.Length > 0u) {
        if (DIAG_LoadSection(uint8_t(PROC_SectionToLoad), PROC_Slot, PROC_END_OF_LOADING_EVENT,
                             PROC_LOADING_FAILED_EVENT) == 1u) {
          PROC_Continue = 3;
          break;
        }
      }
      PROC_SectionToLoad = int16_t(PROC_SectionToLoad + 1);
      // The reference s still names the section just refused, although the number has moved on.
      if (s.pWorkingMemory && s.Length > 0u) break; // one refused section per tick
    }
    // Needs state 2 as well as the end of the list, so that the application does not start while a
    // load is outstanding. May be repeated on several ticks, until start_application sets state 4.
    if (PROC_Continue == 2u && PROC_SectionToLoad > PROC_LAST_SECTION) start_application();
    break;
  case 4:
    running_tick();
    break;
  default:
    break;
  }
  // While loading, the tick itself reports the task as alive; in state 4 running_tick does so
  // after the application's cycle.
  if (PROC_Continue != 4u) set_alive();
  // The three injection counters advance by the tick's 50 ms in every state, loading included.
  HW_UpdateFunctionStatesInjectionCounter(50);
  HW_UpdatePinValuesInjectionCounter(50);
  HW_UpdateInputFunctionsInjectionCounter(50);
}

void PROC_ProcessTask(void) {
  // Needed first: the timer, the section loads and the user and real-time events all signal the
  // task by this slot.
  PROC_Slot = K_OS_Task_Slot_Get();
  Printf("\r\nProcess task active %u ", unsigned(PROC_Slot));
  PROC_InitializeState();
  PART78_InitializeData();
  ISO_Application.Process_Alive = 1;
  DC_InitializeVariables();
  DV_InitializeData();
  // A member that does not configure itself depends on its master, so it registers for data and
  // asks for the connection before its application is initialised.
  if (WORKING_SET == 1u && MASTER_ECU == 0u && SELF_CONFIG == 0u) {
    EECU_ApplicationRegisterDataFunction();
    EECU_GlobalState = 2;
    ADRMG_SendRequestConnection();
  }
  if (UI_InitializeApplication(&PROC_PeriodMs, &PROC_MaxPeriodMs, &HW_RefreshMs, &HW_SafetyMs) == 0u) {
    Printf("\r\n*** Initialization error *** / CPU restarted ");
    BRIDGE_InternRestartECU(2000, PROC_REASON_INIT_REFUSED, "Application initialization failure");
  }
  K_Timer_Create(PROC_TIMER, 0, PROC_Slot, PROC_TIMER_EVENT);
  K_I_Cyclic_Common(PROC_TIMER, PROC_TIMER_FIRST_MS, PROC_TICK_MS, 3);
  PROC_EllapsedTimeMs = 0;
  // Comes after the application has set its periods and before the first event is handled; the
  // timer already runs, but its ticks are processed by the loop below.
  PROC_NormalizePeriods();
  PROC_WatchdogId = 0;
  SERVICE_SetReady(SERVICE_PROCESS_READY);
  ISO_Application.Global_State = 1;

  for (;;) {
    // Returns all pending events at once and clears them, so each bit in ev must be dealt with in
    // this pass.
    const uint16_t ev = K_Event_Wait(PROC_EVENT_MASK, 0, K_EVENT_CLEAR_MATCH);
    PROC_LastEventProcessed = ev;
    // The load results come before the timer: if both are pending, the state is back at 2 when the
    // tick runs, and the next section is requested without losing a tick.
    if (ev & PROC_LOADING_FAILED_EVENT) loading_failed();
    if (ev & PROC_END_OF_LOADING_EVENT) end_of_loading();
    if (ev & PROC_TIMER_EVENT) PROC_TimerTick();
    if (ev & PROC_MESSAGE_EVENT) {
      // Takes at most one block per pass and does not wait; an event with nothing in the mailbox
      // is harmless.
      uint8_t* block = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(PROC_MAILBOX, 0, K_NO_WAIT));
      if (block) PROC_ProcessMessage(block);
    }
    for (uint8_t i = 0; i < 4u; ++i)
      if (ev & (0x100u << i)) refresh_if(UI_UserEventIsTriggered(uint8_t(i + 1u)));
    for (uint8_t i = 0; i < 4u; ++i)
      if (ev & (0x1000u << i)) refresh_if(UI_RealTimerEventHandler(uint8_t(i + 1u)));
    // Modes 3 and 4 report a failed and a completed shared-data transfer; mode 2 is the periodic
    // step of running_tick and mode 1 an incoming message.
    if (ev & PROC_SDA_FAILED_EVENT) (void)SDA_ProcessDataExchange(3, 255, 0, nullptr);
    if (ev & PROC_SDA_DONE_EVENT) (void)SDA_ProcessDataExchange(4, 255, 0, nullptr);
  }
}

// ------------------------------------------------------------ runtime defaults of two hooks
__attribute__((weak)) uint8_t UI_GetStandardMessage(uint8_t, uint16_t, uint8_t, uint8_t*) { return 0; }
// The dispatcher gives the block away with this call, so the default has to release it; an
// application that supplies its own version takes over that duty.
__attribute__((weak)) uint8_t UI_ProcessAcknowledgeMessage(uint8_t, uint8_t* block) {
  if (block) k_mem_fb_release_s(&MSG_POOL, block);
  return 0;
}

namespace {
uint8_t hardware_section_corrupted(void) { return PROC_HardwareSectionCorrupted; }

// Constant tables with static lifetime, so the addresses registered below stay valid while the
// program runs.
const VT_ProcessHooks kTerminalHooks = {SDA_CheckIfDataReceptionIsRequested, SDA_ValidateDataReception,
                                        SDA_GetCurrentOPTransferInformation, PROC_ExecuteApplicationSafeState};
const DIAG_ProcessHooks kDiagnosticsHooks = {hardware_section_corrupted, SDA_GetCurrentOPTransferInformation};
const BRIDGE_ProcessHooks kBridgeHooks = {PROC_ExecuteApplicationSafeState};
} // namespace

// Connects the terminal, diagnostic and bridge modules to this one through pointers. The task
// entry is registered here as well, so this has to happen before the bridge starts the task.
void PROC_RegisterHooks(void) {
  VT_RegisterProcessHooks(&kTerminalHooks);
  DIAG_RegisterProcessHooks(&kDiagnosticsHooks);
  BRIDGE_RegisterTaskEntry(BRIDGE_TASK_PROCESS, PROC_ProcessTask);
  BRIDGE_RegisterProcessHooks(&kBridgeHooks);
}
