// The display task (CL_Display.h): display state, masks in force and their
// re-assertion, the periodic refresh, the alarm display cycle, block
// groups, audio warnings and the hand-over of the display to a working-set
// member. The emergency pages are CL_DisplayEmergency.cpp.
//
// Kernel objects: task DISP_Slot (mailbox 8, event 0x04), timer 13 (event
// 0x01), resource 16 around the alarm-mask supervision (shared with the
// alarm service, taken without waiting; also when already held). The mask
// requests are single 16-bit stores read by the display task only at its
// refresh; the block state tables are written by the display task and read
// by the application's refresh in the same task. Messages: BLOCK_UPDATE and
// AUDIO_WARNING blocks on mailbox 8, Change Active Mask and Change Soft Key
// Mask frames of working-set members (passed on to the bridge on the
// ISOBUS).
#include "CL_Display.h"
#include "CL_Partners.h"

#include <stddef.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_Isb.h"
#include "CL_TerminalHooks.h"
#include "CL_Fault.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_PoolUpload.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "CL_WorkingSet.h"
#include "Faults_Def.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "stm32f427.h" // CALLER_ADDRESS
#include "time_base.h"
#include "CL_AddressManagerHooks.h"
#include "CL_Isb.h"
#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_VtSelection.h"
#include "CL_VtServices.h"
#include "CL_WorkingSet.h"
#include "CL_VtEvents.h"

// Drives the terminal's display from one event loop, DISP_ProcessTask, through which state
// changes, refreshes, timer ticks and messages pass. A mask moves through three variables: a
// request is stored in DISP_NewMask, a refresh takes it into DISP_Mask and sends it, and
// DISP_OldMask follows once the page's first update is taken. While DISP_OldMask differs from
// DISP_Mask, each refresh offers the page as new. Block messages only alter the groups' state
// tables; DISP_UpdateToggleBlockList later turns those states into hide and show commands.
// DISP_InitializeDisplayContext sets the start values that the refresh logic tests for.
uint16_t DISP_Mask = 0xFFFFu, DISP_NewMask, DISP_OldMask = 0xFFFFu, DISP_SavedMask = 0xFFFFu;
uint32_t DISP_RefNewMask;
// The old soft-key mask means something else than DISP_OldMask: it is the last one whose sending
// succeeded, so a difference from DISP_SoftkeyMask makes the next refresh send again.
uint16_t DISP_SoftkeyMask = 0xFFFFu, DISP_NewSKMask, DISP_OldSoftkeyMask = 0xFFFFu, DISP_SavedSoftkeyMask = 0xFFFFu;
uint16_t DISP_WorkingSet, DISP_StartupMask;
// -1 means that no mask is being watched. Taking a new mask sets it to 0, on_timer_event counts it
// up, and watch_refused_mask ends the watch or falls back to the saved masks.
int8_t DISP_MaskDefaultCounter = -1;
// Set to 0 whenever our own data mask is sent, so that supervise_masks does not send it again
// before the terminal has had time to report it.
uint8_t DISP_VTStatusAge;
// The age counts timer ticks since the last refresh event and stops at 255. The request flag stays
// set until a refresh event clears it. DISP_FirstUpdate holds back the cyclic alarm handling until
// a normal refresh has run.
uint8_t DISP_DisplayAge, DISP_LastDisplayAge, DISP_RequestUpdate, DISP_FirstUpdate;
uint32_t DISP_UpdateTime;
uint8_t DISP_ExternalControl, DISP_PartnerActive = 255;
uint16_t DISP_LastDisplayMask = 0xFFFFu, DISP_LastSoftkeyMask = 0xFFFFu;
uint8_t DISP_AppReadyToDisplay, DISP_RegisterAuxFct, DISP_OPAnimation;
uint16_t DISP_SelectedInputObject = 0xFFFFu;
// Group numbers given to callers start at 1, so group g is entry g - 1 and 0 can stand for a
// failed definition.
Block_Group DISP_BlockGroup[DISP_MAX_BLOCK_GROUPS];
uint8_t DISP_NumOfBlockGroup;
uint8_t FC_DisplayCommands;

namespace {

constexpr uint8_t kNoPartner = 255;
constexpr uint8_t kAgeForRefresh = 6;    // timer ticks (300 ms) without a refresh
constexpr int8_t kRefusedRefreshes = 13; // forced refreshes (about 4 s) before the saved masks return
constexpr uint8_t kStatusBeforeReassert = 3;
// The round must stay a multiple of both dividers, or the interval would be cut short where s_tick
// wraps. With 50 ms ticks the alarms are served every 200 ms and the file-server keys every 2 s;
// 200 also keeps s_tick within 8 bits.
constexpr uint8_t kTicksPerRound = 200, kAlarmTicks = 4, kFileServerTicks = 40;

uint8_t s_tick;

_DisplayStruct_t& vt() { return ISO_Application.VT; }
bool member() { return ISO_Application.WS_Position == WS_POSITION_MEMBER; }
bool emergency_pool() { return vt().Properties.UseEmergencyOP != 0u; }
bool task_runs() { return SERVICE_IsReady(SERVICE_DISPLAY_READY) && DISP_Slot != 0u; }

// An event raised before the task has reported ready, or with no task slot, is dropped and not
// kept for later.
void signal(uint16_t event) {
  if (task_runs()) K_Event_Signal(0, DISP_Slot, event);
}

void start_timer() { K_I_Cyclic_Common(DISP_TIMER, DISP_TIMER_FIRST_MS, DISP_TIMER_PERIOD_MS, 3); }
void stop_timer() { K_Timer_Stop(DISP_TIMER); }

// The flag is set before the signal: should the event be dropped, on_timer_event finds the flag
// and signals again.
void request_refresh_now() {
  DISP_RequestUpdate = 1;
  signal(DISP_UPDATE_REQ_EVENT);
}

void release(uint8_t* block) {
  if (block) k_mem_fb_release_s(&MSG_POOL, block);
}

// A throttled command counts as done, so callers record the mask or block as sent and do not
// repeat it. Other results leave the old record in place, which causes a retry.
bool sent(uint8_t r) { return r == VT_RESULT_SENT || r == VT_RESULT_THROTTLED; }

// ------------------------------------------------------------ display states
// The ready state's auxiliary-pool step: true when the ready event may be
// signalled now.
bool ready_now() {
  if (ECU_VTCompliance < 3u || ECU_VTCompliance == 255u || DISP_RegisterAuxFct || emergency_pool()) return true;
  // Set before the sequence starts, so that a second ready request passes the test above and is
  // signalled directly. Processing the empty state clears it, and the next connection goes through
  // this step again.
  DISP_RegisterAuxFct = 1;
  // NAME byte 4 (bits 0-2 ECU instance, 3-7 function instance): above 7 is a
  // terminal other than the primary one (byte 5 is the function, 29 for
  // every terminal), which gets no auxiliary pool and no later ready event.
  const uint8_t instances = vt().Properties.VTName._Array[4];
  // For example, 8 is function instance 1 with ECU instance 0 and takes this branch, while 7 is
  // function instance 0 with ECU instance 7 and does not.
  if (instances > 7u) {
    (void)OP_StartAuxiliaryOPSequence();
    return true;
  }
  return OP_StartAuxiliaryOPSequence() == 0u; // else the pool manager signals ready when it ends
}

// Merges the wish into the command by OR or AND instead of overwriting it. The keys are touched
// only when take_requests_and_refresh finds the result exactly equal to a request value, so this
// can run periodically.
void file_server_softkeys_by_connection() {
  const uint8_t fs = ADRMG_GetFSIdentifier();
  if (fs != kNoPartner && ADRMG_IsPartnerConnected(fs) && VT_FileServerVolumeActive())
    FC_DisplayCommands = uint8_t(FC_DisplayCommands | DISP_BLOCK_SHOW_REQUESTED);
  else
    FC_DisplayCommands = uint8_t(FC_DisplayCommands & DISP_BLOCK_HIDE_REQUESTED);
}

// ------------------------------------------------------------ refresh steps
// Step 1: our mask, or the alarm mask, on a terminal that shows another one.
void supervise_masks() {
  // If another task holds the resource, the whole supervision is left to the next refresh, so the
  // display task never blocks here.
  const uint8_t r = get_wait_resource(ALARM_RESOURCE, 0, K_NO_WAIT);
  if (r != K_OK && r != K_RESOURCE_OWNED) return;
  _AlarmGlobalState& g = ALARM_GlobalState;
  bool reassert = false;
  // The alarm service has ended the display of its mask, but the mask is still marked visible. Our
  // mask is then sent at once, without the waiting time that applies to an ordinary mismatch.
  if (g.State <= ALARM_CYCLIC_DISPLAY_OFF && g.AlarmMaskVisible) {
    g.AlarmMaskVisible = 0;
    Printf("\r\nALM - mask hidden");
    reassert = true;
  }
  const _DisplayStruct_t& v = vt();
  // A mask asked for and not taken yet (its requester may have shown it on
  // the terminal itself already) is not covered again by the one it replaces.
  const bool replaced = DISP_NewMask != 0u && DISP_NewMask != DISP_Mask;
  // Masks are compared only when the page's first update has been taken and the terminal reports
  // our working set as the active one. When the operator has switched to another working set, a
  // different mask there is no reason to send ours.
  if (DISP_Mask == DISP_OldMask && v.ActiveWorkingSet == ISO_Application.SA_Value) {
    if (v.ActiveMask != DISP_Mask && !g.AlarmMaskVisible && !replaced && DISP_VTStatusAge > kStatusBeforeReassert) {
      reassert = true;
    } else if (g.AlarmMaskVisible && ALARM_MaskID != 0xFFFFu && v.ActiveMask != ALARM_MaskID) {
      (void)VT_ChangeActiveMask(0xFFFFu, ALARM_MaskID);
      if (g.CurrentAlarmIndex != ALARM_NONE) ALARM_ShowAlarm(g.CurrentAlarmIndex);
    }
  }
  if (reassert && DISP_Mask != 0xFFFFu) {
    (void)VT_ChangeActiveMask(0xFFFFu, DISP_Mask);
    DISP_VTStatusAge = 0;
  }
  // Released only if this call took it. If the task already held the resource on entry, the outer
  // holder still relies on it.
  if (r == K_OK) K_Resource_Release(ALARM_RESOURCE);
}

// Step 3: a terminal that keeps refusing our mask gets the saved ones back.
void watch_refused_mask() {
  if (DISP_MaskDefaultCounter == -1) return;
  const _DisplayStruct_t& v = vt();
  // An alarm mask covering ours also ends the watch, since the terminal is then showing something
  // we asked for.
  if (v.ActiveMask == DISP_Mask || (ALARM_MaskID != 0xFFFFu && v.ActiveMask == ALARM_MaskID)) {
    DISP_MaskDefaultCounter = -1;
  } else if (v.ActiveWorkingSet == ISO_Application.SA_Value && DISP_MaskDefaultCounter > kRefusedRefreshes) {
    // The saved masks are put in as ordinary requests, so the same refresh takes them over. With
    // 2000 refused and 1000 saved, 1000 becomes the mask and 2000 the saved one; if 1000 is
    // refused as well, 2000 is tried again.
    DISP_NewMask = DISP_SavedMask;
    DISP_NewSKMask = DISP_SavedSoftkeyMask;
    DISP_MaskDefaultCounter = 0;
  }
}

// Step 4: requested masks taken over, file-server soft keys, content.
void take_requests_and_refresh() {
  const bool mem = member();
  if (DISP_NewMask != DISP_Mask) {
    DISP_SavedMask = DISP_Mask;
    // 0 is the start value and means that nothing has been requested, so the mask in force stays.
    // 0xFFFF is a real request for no mask: it is taken over but not sent.
    if (DISP_NewMask != 0u) {
      DISP_Mask = DISP_NewMask;
      DISP_MaskDefaultCounter = 0;
      // A working-set member does not send Change Active Mask; it takes its mask from what the
      // terminal reports.
      if (!mem && VT_DISPLAY == 1u && DISP_Mask != 0xFFFFu) {
        (void)VT_ChangeActiveMask(0xFFFFu, DISP_Mask);
        DISP_VTStatusAge = 0;
      }
    }
  }
  // Only the variable changes here. The second send_softkey_mask call in DISP_ProcessDisplayUpdate
  // sends the mask, after the data mask it belongs to.
  if (DISP_NewSKMask != DISP_SoftkeyMask) {
    DISP_SavedSoftkeyMask = DISP_SoftkeyMask;
    if (DISP_NewSKMask != 0u) DISP_SoftkeyMask = DISP_NewSKMask;
  }
  if (FC_DisplayCommands == DISP_BLOCK_HIDE_REQUESTED) {
    VT_FileServerHideSoftkeys();
    FC_DisplayCommands = DISP_BLOCK_HIDDEN;
  } else if (FC_DisplayCommands == DISP_BLOCK_SHOW_REQUESTED) {
    VT_FileServerShowSoftkeys();
    FC_DisplayCommands = DISP_BLOCK_SHOWN;
  }
  const uint16_t mask = DISP_Mask;
  const bool first = mask != DISP_OldMask;
  // Masks in the service range are drawn by the diagnostic pages, and the application is not
  // called for them. This holds only for an ECU that is no member and drives a terminal.
  const bool service = VT_DISPLAY == 1u && !mem && mask >= DISP_FIRST_SERVICE_MASK && mask <= DISP_LAST_SERVICE_MASK;
  if (service) {
    if (OP_DiagResourceIsActive) (void)VT_DiagProcessDisplay(mask, first ? 1u : 0u);
    // A service page counts as taken after one call whatever its result, unlike the application's
    // pages below.
    if (first) DISP_OldMask = mask, DISP_MaskDefaultCounter = 0;
    return;
  }
  if (!first) {
    (void)UI_ProcessDisplayUpdateEvent(mask, DISP_SoftkeyMask, 0);
    return;
  }
  if (mask != 0xFFFFu) ALARM_ExternalAlarmEnabled = 1;
  // Until the application returns 1, DISP_OldMask stays behind and every refresh repeats the first
  // update. It also keeps supervise_masks from comparing masks that are still being set up. A
  // member without any mask has nothing to draw and is settled at once.
  if (UI_ProcessDisplayUpdateEvent(mask, DISP_SoftkeyMask, 1) == 1u || (mem && mask == 0xFFFFu)) DISP_OldMask = mask;
  DISP_MaskDefaultCounter = 0;
}

// ------------------------------------------------------------ block messages
// The entries of a block message, from the message's own bytes (they run on
// past the first entry's fields).
const uint8_t* entries(const _Block_update& u) {
  return reinterpret_cast<const uint8_t*>(&u) + offsetof(_Block_update, block_number_1);
}
uint8_t* entries(_Block_update& u) { return reinterpret_cast<uint8_t*>(&u) + offsetof(_Block_update, block_number_1); }

// Reads the message in place without a copy, so it must not be used after the block is released.
// Pair i lies at bytes 2i and 2i + 1 counted from block_number_1, for example bytes 6 and 7 for i
// = 3. The caller must limit i.
struct BlockMsg {
  const _Block_update& u;
  explicit BlockMsg(const uint8_t* b) : u(reinterpret_cast<const CL_Message*>(b)->app_msg.msg.Block_update) {}
  uint8_t number(uint8_t i) const { return entries(u)[2u * i]; }
  uint8_t event(uint8_t i) const { return entries(u)[2u * i + 1u]; }
};

bool real_object(uint16_t id) { return id != 0u && id != 0xFFFFu; }

// ------------------------------------------------------------ members on the display
void pass_to_bridge(uint8_t* block, bool ends_control) {
  const uint32_t caller = CALLER_ADDRESS();
  _iso_frame& f = reinterpret_cast<CL_Message*>(block)->ISO_msg;
  // Built before the send, because the block belongs to the bridge once it has been accepted.
  // Format 0xE7, specific 0x26 and data 0xAD, 0x34 give 0x34ADE726 in the fault entry.
  const uint32_t env =
      uint32_t(f.PDU_Specific) | uint32_t(f.PDU_Format) << 8 | uint32_t(f._data[0]) << 16 | uint32_t(f._data[1]) << 24;
  f.SourceAddress = ISO_Application.SA_Value;
  f.Bus_ID = CL_BUS_ISOBUS;
  if (BRIDGE_SendMesgToTask(block) == K_OK) return;
  release(block);
  Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, env);
  // Set for the frame that has just opened external control. Its mask never left, so the display
  // is taken back instead of staying reserved for that partner.
  if (ends_control) DISP_UnregisterExternalDisplayControl();
}

// Takes over the block: every path either hands it to pass_to_bridge or releases it, and a new
// branch must do one of the two.
void member_frame(uint8_t* block) {
  const _iso_frame& f = reinterpret_cast<const CL_Message*>(block)->ISO_msg;
  const uint8_t partner = ADRMG_GetPartnerIndex(f.SourceAddress, f.Bus_ID);
  const uint8_t* d = f._data;
  // Only a connected member of the working set has its masks passed on under our address.
  if (partner == kNoPartner || !ADRMG_IsConnectedWorkingSetMember(f.SourceAddress, f.Bus_ID) ||
      (d[0] != 0xADu && d[0] != 0xAEu)) {
    release(block);
    return;
  }
  if (d[0] == 0xADu) {
    // Both numbers come low byte first: bytes 0xE8, 0x03 give 0x03E8, mask 1000.
    const uint16_t ws = uint16_t(d[1] | d[2] << 8), mask = uint16_t(d[3] | d[4] << 8);
    if (!DISP_ExternalControl) {
      // The application is asked first, because registering already saves our masks and requests
      // the partner's. A refusal therefore leaves the display state untouched.
      if (UI_PartnerRequestToChangeActiveMask(partner, ws, mask) == 1u &&
          DISP_RegisterExternalDisplayControl(partner, mask) == 1u) {
        pass_to_bridge(block, true);
        return;
      }
    } else if (partner == DISP_PartnerActive) {
      // The controlling partner hands the display back with mask 0xFFFF. This frame is not passed
      // on; the block is released below.
      if (mask == 0xFFFFu) {
        DISP_UnregisterExternalDisplayControl();
      } else if (UI_PartnerRequestToChangeActiveMask(partner, ws, mask) == 1u) {
        // The partner's mask is also made our own request. Otherwise supervise_masks would see a
        // foreign mask on the terminal and put the previous one back.
        DISP_SetDisplayMask(mask);
        pass_to_bridge(block, false);
        return;
      }
    }
    release(block);
    return;
  }
  // Change Soft Key Mask: type (byte 1), data mask (2-3), soft-key mask (4-5).
  if (!DISP_ExternalControl) {
    pass_to_bridge(block, false);
  } else if (partner == DISP_PartnerActive) {
    // Our soft-key mask follows only when the frame is for the data mask in force; one for another
    // mask is passed on but must not change the keys of the page shown.
    if (uint16_t(d[2] | d[3] << 8) == DISP_Mask) DISP_SetSoftkeyMask(uint16_t(d[4] | d[5] << 8));
    pass_to_bridge(block, false);
  } else {
    release(block);
  }
}

// ------------------------------------------------------------ task events
void on_refresh_event() {
  DISP_LastDisplayAge = DISP_DisplayAge;
  DISP_DisplayAge = 0;
  // Cleared before the work starts, so that a request raised during the refresh sets it again and
  // a later tick signals it.
  DISP_RequestUpdate = 0;
  const uint32_t start = time_ms();
  const ISO_Descriptor& a = ISO_Application;
  // The emergency page is served while the terminal is not ready or not connected, and for a
  // non-member also while no mask has been requested.
  if (a.VT.State < DISP_STATE_READY || a.Global_State < GLOBAL_STATE_TERMINAL_CONNECTED ||
      (DISP_NewMask == 0u && a.WS_Position != WS_POSITION_MEMBER)) {
    DISP_UpdateEmergencyMask(0);
  } else if (!emergency_pool()) {
    DISP_ProcessDisplayUpdate();
    DISP_FirstUpdate = 1;
  }
  DISP_UpdateTime = time_ms() - start;
}

void on_timer_event() {
  s_tick = uint8_t((s_tick + 1u) % kTicksPerRound);
  const ISO_Descriptor& a = ISO_Application;
  if (s_tick % kAlarmTicks == 0u && a.VT.State == DISP_STATE_READY && a.Active_OpMode == OP_MODE_NORMAL &&
      DISP_FirstUpdate)
    (void)ALARM_ManageAlarm(ALARM_CYCLIC_EVENT, 0);
  if (s_tick % kFileServerTicks == 0u) file_server_softkeys_by_connection();
  if (DISP_DisplayAge < 255u) ++DISP_DisplayAge;
  // Repeated on each tick until a refresh event clears the flag; this also picks up a request that
  // was only flagged in the tick of a refresh.
  if (DISP_RequestUpdate) signal(DISP_UPDATE_REQ_EVENT);
  if (DISP_DisplayAge >= kAgeForRefresh) {
    // Stops at 127, the largest int8_t value, as a wrap to negative numbers would spoil the
    // comparison and could pass through -1, the mark for no watch.
    if (DISP_MaskDefaultCounter != -1 && DISP_MaskDefaultCounter < 127) ++DISP_MaskDefaultCounter;
    if (!DISP_RequestUpdate) request_refresh_now();
  }
  // A partner that drops out cannot hand the display back itself, so control ends here. The range
  // test comes first and keeps an invalid index, such as 255, out of the connection query.
  if (DISP_ExternalControl &&
      (DISP_PartnerActive >= ADRMG_MAX_PARTNERS || !ADRMG_IsPartnerConnected(DISP_PartnerActive)))
    DISP_UnregisterExternalDisplayControl();
}

// This function owns the block it receives and releases it on every path but one: member_frame
// takes over the ownership of external frames.
void on_message_event() {
  uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(DISP_MAILBOX, 0, K_NO_WAIT));
  if (!b) return;
  CL_Message* m = reinterpret_cast<CL_Message*>(b);
  if (m->app_msg.msg_type == APPLICATION_MESSAGE) {
    if (m->app_msg.app_opcode == BLOCK_UPDATE) {
      // A refresh is requested only if a block state changed. Before the terminal is ready and
      // connected the change just stays in the table, where a later refresh finds it.
      if (DISP_ProcessBlockMessage(b) == 1u && vt().State == DISP_STATE_READY &&
          ISO_Application.Global_State >= GLOBAL_STATE_TERMINAL_CONNECTED)
        request_refresh_now();
    } else if (m->app_msg.app_opcode == AUDIO_WARNING) {
      const _Audio_warning& w = m->app_msg.msg.Audio_warning;
      (void)VT_ControlAudio(w.repeat, w.frequency, w.on_time, w.off_time);
    }
    release(b);
    return;
  }
  if (m->ISO_msg.msg_type == EXTERNAL_MESSAGE) {
    member_frame(b);
    return;
  }
  release(b);
}

void on_application_active() {
  // The registration and the connection request run once; further activation events are ignored
  // until the flag is cleared by a new start.
  if (DISP_AppReadyToDisplay) return;
  DISP_AppReadyToDisplay = 1;
  EECU_ApplicationRegisterDataFunction();
  VT_ApplicationItemsRegistered();
  ADRMG_SendRequestConnection();
  // While the terminal is sought, the stored pool's checks are read (before
  // any of its bytes can be sent).
  OP_VerifyRegisteredContainers();
}

} // namespace

// ------------------------------------------------------------ send operation
__attribute__((noinline)) uint8_t DISP_SendMesgToTask(uint8_t* block) {
  // On any result but K_OK the block still belongs to the caller, and post_block releases it then.
  // The function must not be inlined, since CALLER_ADDRESS has to yield the address of whoever
  // posted the message.
  return CL_PostToService(DISP_MAILBOX, SERVICE_DISPLAY_READY, block, "\r\nDisplay not ready, msg lost (%lx)",
                          CALLER_ADDRESS());
}

// ------------------------------------------------------------ display state
void DISP_SetDisplayState(uint8_t state) {
  // Only raises an event; the change itself runs later in the display task. DISP_GetDisplayState
  // can therefore still return the former state after this call, and a ready request may be held
  // back by ready_now.
  switch (state) {
  case DISP_STATE_EMPTY:
    signal(DISP_SET_EMPTY_STATE);
    break;
  case DISP_STATE_LOADING:
    signal(DISP_SET_LOADING_STATE);
    break;
  case DISP_STATE_READY:
    if (ready_now()) signal(DISP_SET_READY_STATE);
    break;
  default:
    break;
  }
}

uint8_t DISP_GetDisplayState(void) { return vt().State; }

void DISP_ProcessDisplayState(uint8_t state) {
  ISO_Descriptor& a = ISO_Application;
  switch (state) {
  case DISP_STATE_EMPTY:
    Printf("\r\nDisplay state empty...");
    (void)ALARM_ManageAlarm(ALARM_VT_IS_LOST, 0);
    ALARM_ResetResources();
    stop_timer();
    if (WORKING_SET == 1u)
      ADRMG_ManageWorkingSet(WS_MNG_EVENT_RESET_WS, nullptr);
    else
      a.WS_State = WS_MNG_NOT_READY;
    // DISP_NewMask and DISP_NewSKMask are left alone on purpose of the comparison in
    // take_requests_and_refresh: after a reconnect they differ from 0xFFFF, so the last requested
    // page is sent and drawn as new.
    DISP_SelectedInputObject = DISP_Mask = DISP_OldMask = DISP_SoftkeyMask = DISP_OldSoftkeyMask = 0xFFFFu;
    DISP_RegisterAuxFct = 0;
    break;
  case DISP_STATE_LOADING:
    Printf("\r\nDisplay state loading...");
    stop_timer();
    VT_ResetTimerStats();
    break;
  case DISP_STATE_READY:
    // Alarm requests raised before the terminal was ready stay raised, so
    // that they are shown on it (nothing re-raises an edge-triggered alarm).
    if (emergency_pool()) {
      OP_ResetScaling(1);
      DISP_UpdateEmergencyMask(1);
    } else {
      OP_RetrieveDefaultPoolScaling();
    }
    break;
  default:
    return;
  }
  // With the emergency pool the application is not notified and VT.State is not stored here. The
  // timer is started so that refresh events keep serving the emergency mask.
  if (emergency_pool() && state == DISP_STATE_READY) {
    if (member()) {
      (void)VT_GetHardware();
      (void)VT_NumberOfSoftkeys();
      (void)VT_GetTextFontData();
    }
    start_timer();
    return;
  }
  const OpModeType op = a.Active_OpMode;
  // In these modes the state is taken over without asking the application, and the normal refresh
  // is not activated. The current masks are handed over as the ones to return to.
  if (op == OP_MODE_DOWNLOAD || op == OP_MODE_SAFE_STATE || op == OP_MODE_RESTART) {
    a.VT.State = state;
    if (state == DISP_STATE_READY) {
      start_timer();
      VT_DiagSetReturnMask(DISP_Mask, DISP_SoftkeyMask);
    }
    return;
  }
  if (state == DISP_STATE_READY) {
    // An intermediate state for the time the application prepares itself:
    // DISP_ProcessDisplayUpdate returns at once in it, and block messages change their tables
    // without requesting a refresh.
    a.VT.State = DISP_STATE_TAKING_READY;
    DISP_UpdateIsobusFunctions();
  }
  if (UI_ProcessDisplayNotificationEvent(state) != 1u) {
    // Not taken: asked again on the next pass, one timer period later, so
    // that a refusing application does not keep the lower tasks from running.
    K_Task_Wait(DISP_TIMER_PERIOD_MS);
    signal(state == DISP_STATE_EMPTY     ? DISP_SET_EMPTY_STATE
           : state == DISP_STATE_LOADING ? DISP_SET_LOADING_STATE
                                         : DISP_SET_READY_STATE);
    return;
  }
  // Stored only after the application has accepted, so a refused state is never reported as
  // reached.
  a.VT.State = state;
  if (state != DISP_STATE_READY) return;
  if (OP_DiagResourceIsActive) {
    // Brings the file-server keys up to date before the first refresh, which would otherwise wait
    // for the periodic check, up to 40 ticks away.
    file_server_softkeys_by_connection();
    if (ISB_GetNumberOfServer() > 0u) (void)VT_ShowObject(60562);
  }
  DISP_ActivateDisplayRefresh();
  Printf("\r\nStart display refresh...");
}

void DISP_ActivateDisplayRefresh(void) {
  // This value lets on_refresh_event leave the emergency branch, so it must be set before the
  // timer brings the first refresh.
  ISO_Application.Global_State = GLOBAL_STATE_TERMINAL_CONNECTED;
  (void)VT_DiagSendApplicationState(GLOBAL_STATE_TERMINAL_CONNECTED);
  VT_RestoreHardwareDisplay();
  start_timer();
}

// ------------------------------------------------------------ masks
__attribute__((noinline)) void DISP_SetDisplayMask(uint16_t mask) {
  // Keeps the address of the last requester, which shows in a debugger who asked for the mask. The
  // function must stay out of line for this to be the real caller.
  DISP_RefNewMask = CALLER_ADDRESS();
  DISP_NewMask = mask;
}
void DISP_SetSoftkeyMask(uint16_t mask) { DISP_NewSKMask = mask; }
uint16_t DISP_GetDisplayMask(void) { return DISP_Mask; }
uint16_t DISP_GetSoftkeyMask(void) { return DISP_SoftkeyMask; }
// Makes the next refresh treat the current page as new and send its full content. It has no effect
// while DISP_Mask itself is 0xFFFF.
void DISP_ForceFirstUpdate(void) { DISP_OldMask = 0xFFFFu; }
void DISP_DefineWorkingSetAndDefaultMask(uint16_t working_set, uint16_t start_mask) {
  DISP_WorkingSet = working_set;
  DISP_StartupMask = start_mask;
}

// ------------------------------------------------------------ refresh
// A request in the timer tick of a refresh is kept, not dropped: the next
// tick (50 ms) takes it, where the periodic refresh alone would come only
// after kAgeForRefresh ticks.
void DISP_RequestSynchronousDisplayUpdate(void) {
  if (DISP_RequestUpdate) return;
  DISP_RequestUpdate = 1;
  if (DISP_DisplayAge != 0u) signal(DISP_UPDATE_REQ_EVENT);
}

// Without a display task (an ECU that drives no terminal) the caller asks
// the address manager for the connection itself, once, so that it still
// connects (a repeated request is ignored there).
void DISP_SignalApplicationIsActive(void) {
  if (task_runs()) {
    signal(DISP_REFRESH_ACTIVE_EVENT);
  } else if (!DISP_AppReadyToDisplay) {
    DISP_AppReadyToDisplay = 1;
    ADRMG_SendRequestConnection();
  }
}

void DISP_ProcessDisplayUpdate(void) {
  if (VT_DISPLAY != 1u || vt().State <= DISP_STATE_TAKING_READY) return;
  // No ticks arrive while the page is drawn, and the interval starts anew at the end. A return
  // added between here and start_timer would end the periodic refresh.
  stop_timer();
  const bool mem = member();
  if (!mem) supervise_masks();
  // A soft key mask taken from the requests goes out in the same refresh
  // (one whose sending failed, at the next): the keys a press asked for
  // reach the terminal at the first refresh after it.
  const auto send_softkey_mask = [] {
    // Compares with the last mask sent, so an unchanged one costs no message and a failed one is
    // tried again at the next call. Without a data mask there is nothing to attach the keys to.
    if (DISP_SoftkeyMask != DISP_OldSoftkeyMask && DISP_Mask != 0xFFFFu &&
        sent(VT_ChangeSoftkeyMask(1, DISP_Mask, DISP_SoftkeyMask)))
      DISP_OldSoftkeyMask = DISP_SoftkeyMask;
  };
  if (!mem)
    send_softkey_mask();
  else
    DISP_Mask = vt().ActiveMask;
  // Must run before the requests are taken, so that saved masks put back here go out in this same
  // refresh.
  if (!mem) watch_refused_mask();
  // While communication is off the requests are not taken; they stay in their variables until a
  // refresh finds the terminal reachable.
  if (VT_EvaluateCommunicationState() < VT_COMM_OFF) take_requests_and_refresh();
  if (!mem) send_softkey_mask();
  start_timer();
}

// ------------------------------------------------------------ block groups
void DISP_ResetBlockListDefinition(void) {
  memset(DISP_BlockGroup, 0, sizeof DISP_BlockGroup);
  DISP_NumOfBlockGroup = 0;
}

__attribute__((noinline)) uint8_t DISP_DefineBlockGroup(uint8_t method, uint8_t count, const uint16_t* objects,
                                                        uint8_t* states, uint8_t* current_states) {
  const uint32_t caller = CALLER_ADDRESS();
  if (DISP_NumOfBlockGroup >= DISP_MAX_BLOCK_GROUPS) {
    Fault_SetFault(&Fault__Disp_TooManyBlocks, caller, DISP_MAX_BLOCK_GROUPS);
    return 0;
  }
  // Collects one bit per bad argument for the fault entry: method 7 together with a null state
  // table gives 1 + 8 = 9. The current-state table is checked only when the rest is valid, and
  // only methods 4 to 6 need it.
  uint32_t bad = 0;
  if (method < 2u || method > 6u) bad |= 1u;
  if (count == 0u) bad |= 2u;
  if (!objects) bad |= 4u;
  if (!states) bad |= 8u;
  if (bad == 0u && method >= 4u && !current_states) bad = 16u;
  if (bad) {
    Fault_SetFault(&Fault__BadParameterInFctCall, caller, bad);
    return 0;
  }
  // Only the pointers are stored, so the caller's tables must outlive the group. The state table
  // is written later by the display task.
  DISP_BlockGroup[DISP_NumOfBlockGroup] = {method, count, objects, states, current_states, nullptr};
  return ++DISP_NumOfBlockGroup;
}

namespace {
// Uses up the message in both cases: the display task owns it after a successful post, and on
// failure it is released here. The caller must not touch it afterwards.
uint8_t post_block(CL_Message* m, uint32_t caller, uint32_t env) {
  if (DISP_SendMesgToTask(m->data) == K_OK) return 1;
  release(m->data);
  Fault_SetFault(&Fault__Msg_AppToDisplayError, caller, env);
  return 0;
}
CL_Message* new_block(uint8_t opcode) {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return nullptr;
  CL_Message* m = reinterpret_cast<CL_Message*>(b);
  // Pool blocks keep the bytes of their last use; clearing them gives every field that is not set
  // later the value 0.
  memset(m, 0, CL_MSG_SIZE);
  m->app_msg.app_opcode = opcode;
  m->app_msg.msg_type = APPLICATION_MESSAGE;
  return m;
}
// A block message with its group, count and method; null (and the fault)
// without a message block.
CL_Message* new_block_message(uint32_t caller, uint8_t group, uint8_t count, uint8_t method) {
  CL_Message* m = new_block(BLOCK_UPDATE);
  if (!m) {
    Fault_SetFault(&Fault__BadParameterInFctCall, caller, 2);
    return nullptr;
  }
  _Block_update& u = m->app_msg.msg.Block_update;
  u.block_group = group;
  u.block_count = count;
  u.block_method = method;
  return m;
}
} // namespace

__attribute__((noinline)) uint8_t DISP_ComposeBlockMessage(uint8_t group, uint8_t count, uint8_t method, uint8_t block1,
                                                           uint8_t value1, uint8_t block2, uint8_t value2,
                                                           uint8_t block3, uint8_t value3, uint8_t block4,
                                                           uint8_t value4) {
  const uint32_t caller = CALLER_ADDRESS();
  // Method 4 has its own composer because its entries are wider. A count above 4 is allowed for
  // method 3 alone, where it is the length of a range and not a number of pairs: block1 5 with
  // count 10 addresses elements 5 to 14.
  if (method == 0u || method == 4u || method > 6u || (count > 4u && method != 3u)) {
    Fault_SetFault(&Fault__BadParameterInFctCall, caller, 4);
    return 0;
  }
  CL_Message* m = new_block_message(caller, group, count, method);
  if (!m) return 0;
  _Block_update& u = m->app_msg.msg.Block_update;
  u.block_number_1 = block1, u.block_event_1 = value1;
  u.block_number_2 = block2, u.block_event_2 = value2;
  u.block_number_3 = block3, u.block_event_3 = value3;
  u.block_number_4 = block4, u.block_event_4 = value4;
  return post_block(m, caller, (uint32_t(group) * 256u + BLOCK_UPDATE) | uint32_t(method) << 16);
}

__attribute__((noinline)) uint8_t DISP_ComposePointerBlockMessage(uint8_t group, uint8_t count, uint8_t block1,
                                                                  uint16_t value1, uint8_t block2, uint16_t value2) {
  const uint32_t caller = CALLER_ADDRESS();
  if (count > 2u) {
    Fault_SetFault(&Fault__BadParameterInFctCall, caller, 2);
    return 0;
  }
  CL_Message* m = new_block_message(caller, group, count, 4);
  if (!m) return 0;
  uint8_t* e = entries(m->app_msg.msg.Block_update); // entries of 4 bytes: block, 0, 16-bit value
  // The value is stored low byte first: 0x1234 becomes 0x34 in e[2] and 0x12 in e[3].
  e[0] = block1, e[1] = 0, e[2] = uint8_t(value1), e[3] = uint8_t(value1 >> 8);
  e[4] = block2, e[5] = 0, e[6] = uint8_t(value2), e[7] = uint8_t(value2 >> 8);
  return post_block(m, caller, (uint32_t(group) * 256u + BLOCK_UPDATE) | 0x40000u);
}

uint8_t DISP_ProcessBlockMessage(const uint8_t* block) {
  if (!block) return 0;
  const CL_Message* m = reinterpret_cast<const CL_Message*>(block);
  if (m->app_msg.msg_type != APPLICATION_MESSAGE || m->app_msg.app_opcode != BLOCK_UPDATE) return 0;
  const BlockMsg msg(block);
  const uint8_t group = msg.u.block_group, method = msg.u.block_method;
  // Numbers above the defined groups belong to the application: with three groups defined, a
  // message for group 4 goes to it. The test also keeps the table index below within the defined
  // entries.
  if (group > DISP_NumOfBlockGroup) return UI_ProcessBlockListMessage(block);
  if (group == 0u) return 0;
  const Block_Group& g = DISP_BlockGroup[group - 1u];
  // The method must be the one the group was defined with. The one exception is a range message,
  // method 3, for a group of method 2, as both change the states in the same way.
  if (method != g.Method && !(g.Method == 2u && method == 3u)) return 0;
  if (!g.pBlockStateArray || !g.pBlockObjectArray) return 0;
  uint8_t* state = g.pBlockStateArray;
  const uint8_t n = g.NumOfElement;
  uint8_t changed = 0;
  switch (method) {
  case 2: {
    // Limits the loop to six pairs whatever count the message claims, so that a wrong count does
    // not read further through the block.
    const uint8_t pairs = msg.u.block_count < 6u ? msg.u.block_count : 6u;
    for (uint8_t i = 0; i < pairs; ++i) {
      const uint8_t k = msg.number(i), ev = msg.event(i);
      if (k >= n || g.pBlockObjectArray[k] == 0xFFFFu) continue;
      // A show request is merged in by OR, any other event is applied as an AND mask. The result
      // depends on the present state, so the order of the messages matters.
      state[k] =
          ev == DISP_BLOCK_SHOW_REQUESTED ? uint8_t(state[k] | DISP_BLOCK_SHOW_REQUESTED) : uint8_t(state[k] & ev);
      changed = 1;
    }
    break;
  }
  case 3: {
    const uint8_t from = msg.number(0), ev = msg.event(0);
    // k is 16 bits wide because start plus count can reach 510; an 8-bit sum would wrap. Start 250
    // with count 10 in a group of 255 changes elements 250 to 254.
    for (uint16_t k = from; k < n && k < uint16_t(from + msg.u.block_count); ++k) {
      state[k] =
          ev == DISP_BLOCK_SHOW_REQUESTED ? uint8_t(state[k] | DISP_BLOCK_SHOW_REQUESTED) : uint8_t(state[k] & ev);
      changed = 1;
    }
    break;
  }
  case 4: {
    const uint8_t* e = entries(msg.u);
    const uint8_t entries = msg.u.block_count < 2u ? msg.u.block_count : 2u;
    for (uint8_t i = 0; i < entries; ++i, e += 4) {
      const uint8_t k = e[0];
      if (k >= n || g.pBlockObjectArray[k] == 0xFFFFu) continue;
      state[k] = e[2];
      changed = 1;
    }
    break;
  }
  case 5:
  case 6: {
    const uint8_t pairs = msg.u.block_count < 4u ? msg.u.block_count : 4u;
    for (uint8_t i = 0; i < pairs; ++i) {
      const uint8_t k = msg.number(i);
      if (k >= n) continue;
      state[k] = uint8_t(state[k] | msg.event(i));
      changed = 1;
    }
    break;
  }
  default:
    return UI_ProcessBlockListMessage(block);
  }
  // 1 makes on_message_event request a refresh. A message whose elements were all out of range or
  // unused returns 0 and causes none.
  return changed;
}

__attribute__((noinline)) void DISP_UpdateToggleBlockList(uint8_t group) {
  const uint32_t caller = CALLER_ADDRESS();
  if (vt().State <= DISP_STATE_LOADING) return;
  if (group == 0u || group > DISP_NumOfBlockGroup) {
    // The low byte holds the number of defined groups and the next byte the number asked for:
    // group 5 with three defined gives 0x0503.
    Fault_SetFault(&Fault__Disp_BadGroupId, caller, uint32_t(DISP_NumOfBlockGroup) | uint32_t(group) << 8);
    return;
  }
  const Block_Group& g = DISP_BlockGroup[group - 1u];
  if ((g.Method != 2u && g.Method != 3u) || g.NumOfElement == 0u || !g.pBlockStateArray || !g.pBlockObjectArray) return;
  // The list starts with its length: {2, 1000, 1001} limits the group to masks 1000 and 1001.
  // Without a list the group is updated on every mask. On other masks the requests stay in the
  // table.
  if (g.pDataMaskList) {
    bool shown_here = false;
    for (uint16_t i = 0; i < g.pDataMaskList[0] && !shown_here; ++i) shown_here = g.pDataMaskList[1u + i] == DISP_Mask;
    if (!shown_here) return;
  }
  // All hide commands go out before the first show command, so that of two objects in the same
  // place the old one goes before the new one appears.
  for (uint8_t k = 0; k < g.NumOfElement; ++k) {
    const uint16_t obj = g.pBlockObjectArray[k];
    if (g.pBlockStateArray[k] != DISP_BLOCK_HIDE_REQUESTED || !real_object(obj)) continue;
    // A failed command leaves the request state in the table, and the next call tries again. The
    // state and the application's notice change only after the command counts as sent.
    if (!sent(VT_HideObject(obj))) continue;
    g.pBlockStateArray[k] = DISP_BLOCK_HIDDEN;
    UI_SetBlockListToggleUpdatingEvent(group, k, obj, DISP_BLOCK_HIDDEN);
  }
  for (uint8_t k = 0; k < g.NumOfElement; ++k) {
    const uint16_t obj = g.pBlockObjectArray[k];
    if (g.pBlockStateArray[k] != DISP_BLOCK_SHOW_REQUESTED || !real_object(obj)) continue;
    if (!sent(VT_ShowObject(obj))) continue;
    g.pBlockStateArray[k] = DISP_BLOCK_SHOWN;
    UI_SetBlockListToggleUpdatingEvent(group, k, obj, DISP_BLOCK_SHOWN);
  }
}

// ------------------------------------------------------------ audio
__attribute__((noinline)) uint8_t DISP_EmitAudioWarning(uint16_t frequency_hz, uint8_t repetitions, uint16_t on_ms,
                                                        uint16_t off_ms) {
  const uint32_t caller = CALLER_ADDRESS();
  // The result 1 means that the message was queued, not that the sound was played; the display
  // task sends the command later. With no free message block it returns 0 and sets no fault.
  CL_Message* m = new_block(AUDIO_WARNING);
  if (!m) return 0;
  _Audio_warning& w = m->app_msg.msg.Audio_warning;
  w.repeat = repetitions;
  w.frequency = frequency_hz;
  w.on_time = on_ms;
  w.off_time = off_ms;
  return post_block(m, caller, AUDIO_WARNING);
}

// ------------------------------------------------------------ members on the display
uint8_t DISP_RegisterExternalDisplayControl(uint8_t partner, uint16_t mask) {
  // One partner at a time: while control is given, a further registration is refused, so the saved
  // masks below are always our own and never a partner's.
  if (DISP_ExternalControl || mask == 0xFFFFu) {
    Printf("\r\nPartner %u - external DISP control problem [%u, %u]", unsigned(partner), unsigned(DISP_PartnerActive),
           unsigned(mask));
    return 0;
  }
  DISP_LastDisplayMask = DISP_Mask;
  DISP_LastSoftkeyMask = DISP_SoftkeyMask;
  DISP_SetDisplayMask(mask);
  DISP_ExternalControl = 1;
  DISP_PartnerActive = partner;
  Printf("\r\nPartner %u - Active extern DISP", unsigned(partner));
  return 1;
}

void DISP_UnregisterExternalDisplayControl(void) {
  if (!DISP_ExternalControl) return;
  Printf("\r\nPartner %u - Stop extern DISP", unsigned(DISP_PartnerActive));
  // The masks come back as requests and reach the terminal at the next refresh. A call without
  // active control returns above, so stale masks are not restored.
  DISP_SetDisplayMask(DISP_LastDisplayMask);
  DISP_SetSoftkeyMask(DISP_LastSoftkeyMask);
  DISP_ExternalControl = 0;
  DISP_PartnerActive = kNoPartner;
}

// ------------------------------------------------------------ start and task
void DISP_InitializeDisplayContext(void) {
  DISP_Mask = DISP_OldMask = DISP_SavedMask = 0xFFFFu;
  DISP_SoftkeyMask = DISP_OldSoftkeyMask = DISP_SavedSoftkeyMask = 0xFFFFu;
  // 0 marks that nothing has been requested yet, while 0xFFFF in the other variables means no mask
  // in force. As long as it is 0, on_refresh_event serves the emergency page on a non-member.
  DISP_NewMask = DISP_NewSKMask = 0;
  DISP_RefNewMask = 0;
  DISP_MaskDefaultCounter = -1;
  DISP_VTStatusAge = DISP_DisplayAge = DISP_LastDisplayAge = DISP_RequestUpdate = DISP_FirstUpdate = 0;
  DISP_UpdateTime = 0;
  DISP_ExternalControl = 0;
  DISP_PartnerActive = kNoPartner;
  DISP_LastDisplayMask = DISP_LastSoftkeyMask = 0xFFFFu;
  DISP_AppReadyToDisplay = DISP_RegisterAuxFct = DISP_OPAnimation = 0;
  DISP_SelectedInputObject = 0xFFFFu;
  s_tick = 0;
}

void DISP_InitializeDisplayData(void) {
  ALARM_InitializeResources();
  ISO_Application.Alarm_Parameters = &ALARM_Parameters;
  OP_ResetDataAccess();
  UI_DefineMasksAndAlarms();
  // Must follow UI_DefineMasksAndAlarms: if no pool descriptor exists after it, the emergency pool
  // is entered as the only one, with working set 0 and start mask 1.
  if (VT_DISPLAY == 1u && MASTER_ECU == 1u && OP_GetNumberOfDescriptor() == 0u) {
    ISO_Application.VT.Properties.UseEmergencyOP = 1;
    (void)OP_InitializeDataAccess(1, EmergencyPool, OP_EMERGENCY_LABEL);
    DISP_DefineWorkingSetAndDefaultMask(0, 1);
  }
  char name[OP_LABEL_SIZE + 1] = {0};
  OP_RetrieveObjectPoolName(1, name);
  Printf("\r\nRead OP data Elt=%u %s ", unsigned(OP_GetNumberOfDescriptor()), name);
}

void DISP_ProcessTask(void) {
  Printf("\r\nDisplay task active %u ", unsigned(DISP_Slot));
  DISP_FirstUpdate = 0;
  DISP_AppReadyToDisplay = 0;
  s_tick = 0;
  K_Timer_Create(DISP_TIMER, 0, DISP_Slot, DISP_TIMER_EVENT);
  start_timer();
  stop_timer();
  // Reported only once the timer exists: from here on signal passes events on, and those raised
  // earlier are lost.
  SERVICE_SetReady(SERVICE_DISPLAY_READY);
  for (;;) {
    const uint16_t ev = K_Event_Wait(DISP_ALL_EVENTS, 0, K_EVENT_CLEAR_MATCH);
    // One state change per pass: if several state events arrive together, empty goes before
    // loading and loading before ready, and the others have been cleared by the wait. The refresh
    // comes afterwards and so already sees the new state.
    if (ev & DISP_SET_EMPTY_STATE)
      DISP_ProcessDisplayState(DISP_STATE_EMPTY);
    else if (ev & DISP_SET_LOADING_STATE)
      DISP_ProcessDisplayState(DISP_STATE_LOADING);
    else if (ev & DISP_SET_READY_STATE)
      DISP_ProcessDisplayState(DISP_STATE_READY);
    if (ev & DISP_UPDATE_REQ_EVENT) on_refresh_event();
    if (ev & DISP_TIMER_EVENT) on_timer_event();
    if (ev & DISP_MESSAGE_EVENT) on_message_event();
    if (ev & DISP_REFRESH_ACTIVE_EVENT) on_application_active();
  }
}

// ------------------------------------------------------------ registered hooks
namespace {
// The entries are matched by position, so their order must follow the members of the structure.
// Two functions with the same signature could be swapped without the compiler noticing.
const ADRMG_TerminalHooks kAddressManagerHooks = {
    ADRMG_ManageWorkingSet, ADRMG_ManageObjectPool, ADRMG_ReceiveVersionList, MVT_GetState,
    MVT_DropConnections,    MVT_StartOPSequence,    DISP_SetDisplayState,     ISB_StoreServerNameAndAddress,
    OP_ReadMemory,          OP_ScaleStream,         VT_ChangeChildPosition};
const BRIDGE_TerminalHooks kBridgeHooks = {MVT_InitializeData,
                                           MVT_UpdateSystemEach100ms,
                                           MVT_StoreIdentificationInformation,
                                           MVT_StoreSoftwareIdentification,
                                           DISP_ResetBlockListDefinition,
                                           ISB_InitializeServerMonitoring,
                                           ISB_ProcessIsobusISBMessage,
                                           ISB_UpdateServerTimeOut,
                                           ADRMG_ReceiveVTStatus,
                                           ADRMG_ReceiveEcuMaintenanceMessage,
                                           ADRMG_ForceVTTimeout,
                                           ADRMG_SendIdentifyWorkingSetMessage,
                                           VT_EvaluateCommunicationState,
                                           DISP_SendMesgToTask,
                                           VT_ChangeSize,
                                           VT_ChangeEndPoint,
                                           VT_ChangeChildLocation};
const BRIDGE_TerminalEventHooks kBridgeEventHooks = {VTEV_SoftKey, VTEV_Button,  VTEV_Pointing, VTEV_Select,
                                                     VTEV_Escape,  VTEV_Numeric, VTEV_String,   VTEV_AudioCompleted};
} // namespace

void DISP_RegisterHooks(void) {
  BRIDGE_RegisterTaskEntry(BRIDGE_TASK_DISPLAY, DISP_ProcessTask);
  BRIDGE_RegisterTerminalHooks(&kBridgeHooks);
  BRIDGE_RegisterTerminalEventHooks(&kBridgeEventHooks);
  ADRMG_RegisterTerminalHooks(&kAddressManagerHooks);
}
