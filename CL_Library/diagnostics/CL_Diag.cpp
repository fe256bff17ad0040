// The diagnostic task (CL_Diag.h): at its start the rings of the
// configuration sections and of the stored configuration files, then a
// 50 ms cycle (kernel timer 18, event 1) that runs the diagnostic link's
// 100 ms step, decides a pending configuration and drops a binary
// parameter file transfer left open for 30 s; event 8 steps the
// virtual-memory copy; event 4 steps the apply of a new configuration:
//   sections 1..15 of the configuration memory file that are in its mask
//   and not empty are written one after the other (DIAG_SaveSection; PROM
//   or the ring signals event 4 when done), each read back and rewritten up
//   to three times before Diag_WriteSectionError reports it; then the
//   configuration identifier (FRAM 0x200, from the tractor date), the
//   application's new-configuration hook and the alarm display reset; the
//   file stored in the configuration ring; the restart after 2 s with the
//   working-set members (once the tester's programming lock, under which
//   the bridge restarts nothing, is released).
// A step that waits for event 4 and hears nothing for 5 s (PROM refused or
// lost the write) goes on as if it had come: the read-back then tells.
//
// The mailbox's blocks go to the configuration tool's protocol
// (CL_DiagTool.cpp). When the application's new-configuration hook asks
// for it (DIAG_UpdateSlaveBeforeMasterReset), the connected working-set
// members are restarted with the new identifier first and the computer
// restarts once each has confirmed its update (DIAG_SetSlaveUpdtatingState)
// or after 5 s without an answer.
// The file-server client (CL_FileClient.cpp) runs in this task: a tick
// every cycle while a file server is declared; its frames and transport
// results come through the mailbox (CL_DiagTool.cpp).
//
// Kernel objects: task DIAG (priority 164), mailbox 5, timer 18, events 1,
// 2, 4, 8. Shared state: the pending-configuration fields are written by
// the KWP task and the process task (DIAG_NewConfigurationFile) and read by
// this task; both sides change them under the task lock. The apply step
// counter is written by this task (and once by the KWP task's "Config"
// "Save", only while it is idle) and read by the PROM task.
#include "CL_Diag.h"
#include "CL_Partners.h"

#include <string.h>

#include "CL_Alarm.h"
#include "CL_Bip.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_DiagCheck.h"
#include "CL_DiagConfigPages.h"
#include "CL_DiagJournal.h"
#include "CL_AddressManager.h"
#include "CL_DiagPages.h"
#include "CL_DiagSection.h"
#include "CL_DiagStored.h"
#include "CL_DiagTool.h"
#include "CL_Display.h"
#include "CL_Fault.h"
#include "CL_FaultsHooks.h"
#include "CL_FileClient.h"
#include "CL_FilePages.h"
#include "CL_Hard.h"
#include "CL_KWPLink.h"
#include "CL_MsgPool.h"
#include "CL_DiagnosticsHooks.h"
#include "CL_HardwareHooks.h"
#include "CL_KWPLinkHooks.h"
#include "CL_TerminalHooks.h"
#include "CL_ObjectPool.h"
#include "CL_StorageHooks.h"
#include "CL_PinViewer.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "CL_Tracker.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "CL_AddressManagerHooks.h"
#include "CL_DiagComponents.h"
#include "CL_DiagTool.h"

uint8_t DIAG_ConfigSetting;
uint8_t DIAG_ConfigSettingTimeout;
uint8_t DIAG_ConfigSource;
uint16_t DIAG_ConfigMask;
uint8_t DIAG_PartCounter = DIAG_APPLY_IDLE;
uint8_t DIAG_WritingError;
uint8_t DIAG_InternalConfig;
uint8_t DIAG_UpdateSlaveBeforeMasterReset;
uint8_t DIAG_Counter;
uint8_t DIAG_SlaveUpdatingInProgress;
uint8_t DIAG_PartnerUpdated[DIAG_WS_PARTNERS];

namespace {

constexpr uint16_t kFirstExpiryTicks = 100, kCycleTicks = 50;
constexpr uint8_t kCounterWrap = 240;
constexpr uint16_t kTransferCycles = 600; // 30 s
constexpr uint16_t kStallSteps = 50;      // 5 s of 100 ms steps without the awaited event 4
constexpr uint16_t kHwKeepBits = 0x60;    // what the hardware layer keeps of its initialisation
constexpr uint8_t kNoFileServer = 255;

uint16_t g_transfer_cycles;
uint16_t g_waiting_steps; // 100 ms steps the apply has waited for event 4; 0 when not waiting
uint32_t g_config_id;
bool g_restart_due, g_restart_told; // the apply has ended; the wait for the lock is reported
bool g_listed, g_stored;            // the stored files listed; a file handed to the ring since

_ConfigStruct_t& config() { return ISO_Application.Config_Data; }

// The section mask of the current configuration memory file (0 without).
uint16_t file_mask() {
  uint8_t* f = BIP_GetFilePointer();
  if (!f) return 0;
  const uint8_t* area = BIP_GetAreaPointer(f, BIP_PARAM_AREA);
  return area ? uint16_t((area[2] | area[3] << 8) & 0xFFFEu) : 0;
}

// ((day + second) << 24) + ((year - 1985 + minute) << 16) + ((day + hour) << 8)
// + (year - 1985 + month), in 32-bit arithmetic.
uint32_t configuration_identifier() {
  const DateTime& t = ISO_Application.Time;
  const uint32_t y = uint32_t(t.year) - 1985u;
  return (uint32_t(t.day + t.second) << 24) + ((y + t.minute) << 16) + (uint32_t(t.day + t.hour) << 8) + (y + t.month);
}

void await() { g_waiting_steps = 1; }

// The restart that ends an apply. The bridge refuses restarts while a
// tester holds the programming lock: the restart then follows the end of
// the tester's session (checked every 100 ms).
void restart_when_free() {
  if (!g_restart_due) return;
  if (KWPLink_IsLockActive()) {
    if (!g_restart_told) Printf("\r\nNew configuration applied: restart at the end of the diagnostic session");
    g_restart_told = true;
    return;
  }
  g_restart_due = false;
  BRIDGE_InternRestartECU(DIAG_RESTART_DELAY_MS, DIAG_RESTART_REASON_NEW_CONFIG, "Apply new configuration");
  BRIDGE_RestartWSMemberECUs(g_config_id);
}
void step_on() { K_Event_Signal(0, DIAG_Slot, DIAG_CONFIG_STORED); }

// The identifier written, the application told, the alarm display reset.
void announce_configuration() {
  g_config_id = configuration_identifier();
  PROM_WriteDWordToMemory(g_config_id, PROM_TYPE_FRAM, 0, uint16_t(DIAG_CONFIG_ID_ADDRESS & 0xFFFFu), PROM_NO_TASK,
                          PROM_NO_EVENT, PROM_NO_EVENT, DIAG_CONFIG_RESOURCE);
  UI_ProcessNewConfigurationEvent(DIAG_ConfigSource, g_config_id, &DIAG_UpdateSlaveBeforeMasterReset);
  ALARM_ResetResources();
}

// The next section after `after` that is in the mask and in the file; 0 none.
uint8_t next_section(uint8_t after) {
  for (uint8_t n = uint8_t(after + 1u); n <= DIAG_SECTION_LAST; ++n)
    if ((DIAG_ConfigMask & (1u << n)) && BIP_MemSize[n] != 0u) return n;
  return 0;
}

void write_section(uint8_t n) {
  DIAG_PartCounter = n;
  await();
  DIAG_SaveSection(n); // event 4 when written
}

// Marks the connected working-set members (instances below 8) as to be
// updated and restarts them with the new identifier; false when there is
// none.
bool update_members() {
  memset(DIAG_PartnerUpdated, DIAG_PARTNER_NOT_IMPACTED, sizeof DIAG_PartnerUpdated);
  bool any = false;
  const uint8_t n = ADRMG_GetNumberOfPartnerTracked();
  for (uint8_t i = 0; i < n; ++i) {
    const uint8_t instance = ADRMG_GetPartnerInstance(i);
    if (ADRMG_GetPartnerType(i) != PARTNER_WORKING_SET_MEMBER || !ADRMG_IsPartnerConnected(i) ||
        instance >= DIAG_WS_PARTNERS)
      continue;
    DIAG_PartnerUpdated[instance] = DIAG_PARTNER_TO_UPDATE;
    any = true;
  }
  if (!any) return false;
  DIAG_SlaveUpdatingInProgress = 1;
  Printf("\r\nUpdate of the working-set members before the restart");
  BRIDGE_RestartWSMemberECUs(g_config_id);
  return true;
}

// One step of the apply, on event 4.
void apply_step() {
  uint8_t& step = DIAG_PartCounter;
  g_waiting_steps = 0;
  if (g_stored) { // the file is in the ring
    g_stored = false;
    (void)DIAG_ListStoredConfigurations();
  }
  if (step == DIAG_APPLY_STEP_SAVE_ONLY) { // the stored file has been written
    (void)DIAG_ListStoredConfigurations();
    BIP_DeleteConfigurationMemoryFile();
    step = DIAG_APPLY_IDLE;
    return;
  }
  if (step <= DIAG_SECTION_LAST) {
    if (step >= DIAG_SECTION_FIRST) { // the section just written
      if (!DIAG_CheckSectionWriting(step)) {
        Printf("\r\n!!! Bad config writing: section %u !!!", unsigned(step));
        if (++DIAG_WritingError < DIAG_WRITE_RETRIES) {
          write_section(step);
          return;
        }
        Fault_SetFault(&Fault__Diag_WriteSectionError, step, 0);
      }
      DIAG_WritingError = 0;
    }
    const uint8_t n = next_section(step);
    if (n) {
      write_section(n);
      return;
    }
    step = DIAG_APPLY_STEP_IDENTIFIER;
  }
  if (step == DIAG_APPLY_STEP_IDENTIFIER) {
    announce_configuration();
    step = DIAG_APPLY_STEP_STORE;
  }
  if (step == DIAG_APPLY_STEP_STORE) {
    DIAG_ConfigSettingIsForced = 0;
    step = DIAG_APPLY_STEP_MEMBERS;
    if (!DIAG_InternalConfig && BIP_MemID) {
      BIP_UpdateFileIntegrity();
      BIP_SaveConfigurationMemoryFile();
      if (!BIP_MemID) { // handed to the ring: event 4 when stored
        g_stored = true;
        await();
        return;
      }
    }
  }
  if (step == DIAG_APPLY_STEP_MEMBERS) {
    if (DIAG_UpdateSlaveBeforeMasterReset && !DIAG_SlaveUpdatingInProgress && update_members()) {
      await(); // event 4 once the last member has confirmed
      return;
    }
    DIAG_SlaveUpdatingInProgress = 0;
    step = DIAG_APPLY_STEP_RESTART;
  }
  if (step == DIAG_APPLY_STEP_RESTART) {
    BIP_DeleteConfigurationMemoryFile();
    g_restart_due = true;
    restart_when_free();
  }
}

void start_apply() {
  DIAG_PartCounter = 0;
  DIAG_WritingError = 0;
  HW_ConfigInitialized &= kHwKeepBits;
  step_on();
}

// The pending configuration: decided once its time-out has run (at once for
// a file announced by a transfer), then applied when nobody must confirm it.
void pending_configuration() {
  _ConfigStruct_t& c = config();
  K_Task_Lock();
  const bool pending = DIAG_ConfigSetting != 0u;
  const bool due = pending && DIAG_ConfigSettingTimeout >= DIAG_SETTING_TIMEOUT;
  if (due)
    DIAG_ConfigSetting = 0;
  else if (pending)
    ++DIAG_ConfigSettingTimeout;
  else
    DIAG_ConfigSettingTimeout = 0;
  const uint16_t mask = DIAG_ConfigMask;
  const uint8_t source = DIAG_ConfigSource;
  const bool forced = DIAG_ConfigSettingIsForced != 0u;
  K_Task_Unlock();
  if (due && mask) {
    const bool ask = VT_DISPLAY == 1u && OP_DiagResourceIsActive == 1u && !forced;
    const bool connected = ISO_Application.Global_State >= GLOBAL_STATE_TERMINAL_CONNECTED;
    bool open_page = false;
    if (ask) {
      if (DIAG_IsFileAndEcuDataMatching())
        open_page = (source == BIP_KWP_SOURCE || source == BIP_KXC_SOURCE) && connected;
      else
        open_page = connected && ISO_Application.VT.Properties.UseEmergencyOP == 0u;
    }
    // The page asks the operator; without it the configuration is applied.
    // A file loaded on the import page is asked at once in the page's place,
    // returning where the import page would have.
    uint16_t display = DISP_GetDisplayMask(), softkey = DISP_GetSoftkeyMask();
    const bool from_import = display == FC_IMPORT_MASK && FC_ImportPageCallingMasks(&display, &softkey);
    if (!open_page) {
      c.NewConfiguration = 1;
    } else if (DIAG_SetReturnMaskAndActiveApplyConfigurationMask(display, softkey)) {
      if (from_import) FC_LeaveImportPage();
    } else if (DIAG_ConfigDisplayMask == 0xFFFFu) {
      // The page cannot open over what the terminal shows now (another
      // service page): the file waits and is decided again at the next step.
      K_Task_Lock();
      DIAG_ConfigSetting = 1;
      K_Task_Unlock();
    }
    return;
  }
  if (!pending && c.NewConfiguration == 1u) {
    c.NewConfiguration = 0;
    if (mask && DIAG_PartCounter == DIAG_APPLY_IDLE) start_apply();
  }
}

// Every 50 ms.
void cycle() {
  TRACK_TimerStats(DIAG_TIMER);
  DIAG_Counter = uint8_t(DIAG_Counter + 1u >= kCounterWrap ? 0u : DIAG_Counter + 1u);
  if (!g_listed) {
    g_listed = true;
    (void)DIAG_ListStoredConfigurations();
  }
  if (DIAG_Counter % 2u == 0u) {
    KWPLink_CheckAutomaticCloseFile(2u * kCycleTicks);
    pending_configuration();
    restart_when_free();
    if (g_waiting_steps && ++g_waiting_steps > kStallSteps) {
      Printf("\r\n!!! Config step %u: no answer, going on !!!", unsigned(DIAG_PartCounter));
      g_waiting_steps = 0;
      step_on();
    }
  }
  if (ADRMG_FSIdentifier != kNoFileServer) FC_ProcessEvent(FC_TIMER_EVENT, nullptr);
  DIAG_ToolSessionTick();
  DIAG_PostWaitingVariableWrites(); // variable saves that found the PROM queue full
  DIAG_PostHeldVariableWrites();    // variable saves held while a configuration file was saved
  DIAG_CheckHardwareEvents();
  g_transfer_cycles = BIP_KwpTransfer ? uint16_t(g_transfer_cycles + 1u) : 0u;
  if (g_transfer_cycles >= kTransferCycles) {
    BIP_DropKwpTransfer();
    g_transfer_cycles = 0;
  }
}

} // namespace

void DIAG_NewConfigurationFile(uint8_t p_Source) {
  const uint16_t mask = file_mask();
  K_Task_Lock();
  DIAG_ConfigSource = p_Source;
  DIAG_ConfigSetting = 1;
  DIAG_ConfigSettingTimeout = DIAG_SETTING_TIMEOUT;
  DIAG_ConfigMask = mask;
  K_Task_Unlock();
}

void DIAG_ForceToApplyConfigurationAndResetECU(void) {
  DIAG_ConfigSource = DIAG_SOURCE_SETTINGS_MIRROR;
  announce_configuration();
  HW_ConfigId = g_config_id;
  DIAG_PartCounter = DIAG_APPLY_STEP_MEMBERS;
  step_on();
}

void DIAG_SetSlaveUpdtatingState(uint8_t partner) {
  const uint8_t instance = ADRMG_GetPartnerInstance(partner);
  if (!DIAG_SlaveUpdatingInProgress || instance >= DIAG_WS_PARTNERS ||
      DIAG_PartnerUpdated[instance] != DIAG_PARTNER_TO_UPDATE)
    return;
  DIAG_PartnerUpdated[instance] = DIAG_PARTNER_UPDATED;
  for (uint8_t i = 0; i < DIAG_WS_PARTNERS; ++i)
    if (DIAG_PartnerUpdated[i] == DIAG_PARTNER_TO_UPDATE) return;
  if (DIAG_PartCounter == DIAG_APPLY_STEP_MEMBERS) step_on();
}

uint32_t DIAG_GetProfileIdentifier(void) {
  uint8_t b[4];
  if (DIAG_ReadConfigurationData(DIAG_CONFIG_ID_ADDRESS, sizeof b, b) != 0) return 0;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint8_t DIAG_IsApplyingConfiguration(void) { return DIAG_PartCounter != DIAG_APPLY_IDLE ? 1u : 0u; }

void DIAG_ProcessTask(void) {
  Printf("\r\nDiagnostic task active %u", unsigned(DIAG_Slot));
  DIAG_Counter = 0;
  DIAG_CreateSectionRings();
  DIAG_Management.pApplicationDiag = &config();
  __atomic_fetch_and(&CL_Services.BasicServices.Value, ~SERVICE_STIMULI_READY, __ATOMIC_RELAXED);
  K_Timer_Create(DIAG_TIMER, 0, DIAG_Slot, DIAG_TIMER_EVENT);
  K_I_Cyclic_Common(DIAG_TIMER, kFirstExpiryTicks, kCycleTicks, 3);
  SERVICE_SetReady(SERVICE_DIAG_READY);
  for (;;) {
    const uint16_t ev = K_Event_Wait(DIAG_EVENTS, 0, K_EVENT_CLEAR_MATCH);
    if (ev & DIAG_TIMER_EVENT) cycle();
    if (ev & DIAG_MESSAGE_EVENT) {
      while (uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(DIAG_MAILBOX, 0, K_NO_WAIT)))
        DIAG_ProcessMessage(b);
    }
    if (ev & DIAG_CONFIG_STORED) apply_step();
    if (ev & DIAG_VMEM_READ_FAILED) DIAG_VirtualMemoryReadFailed();
    if (ev & DIAG_VMEM_CONFIG) DIAG_ProcessVirtualMemoryEvent();
  }
}

namespace {
uint8_t current_apply_step(void) { return DIAG_PartCounter; }
void set_apply_step(uint8_t step) { DIAG_PartCounter = step; }

const VT_DiagnosticsHooks kTerminalHooks = {DIAG_ProcessDisplay, DIAG_SendApplicationState,
                                            DIAG_SetReturnMaskAndActiveOperatingModeMask,
                                            DIAG_GetEmergencyStoredConfigurationData};
const HW_DiagnosticsHooks kHardwareHooks = {DIAG_GetProfileIdentifier, DIAG_DisplayMessageBox};
const KWP_DiagnosticsHooks kKwpLinkHooks = {current_apply_step, set_apply_step};
const VIEWER_DiagnosticsHooks kViewerHooks = {DIAG_FillECUList, DIAG_IsCallingMaskValid, DIAG_PartnerOfInstance};
const FC_DiagnosticsHooks kFileServerHooks = {DIAG_NewConfigurationFile};
const ADRMG_DiagnosticHooks kAddressManagerHooks = {DIAG_SendApplicationState, DIAG_RequestWSComponentsInfo};
const BRIDGE_DiagnosticHooks kBridgeHooks = {DIAG_SetReturnMaskAndActiveOperatingModeMask};
const FAULTS_ServicePageHooks kFaultsServicePages = {DIAG_IsCallingMaskValid, DIAG_PartnerOfInstance, DIAG_FillECUList};
} // namespace

void DIAG_RegisterHooks(void) {
  VT_RegisterDiagnosticsHooks(&kTerminalHooks);
  HW_RegisterDiagnosticsHooks(&kHardwareHooks);
  KWPLink_RegisterDiagnosticsHooks(&kKwpLinkHooks);
  VIEWER_RegisterDiagnosticsHooks(&kViewerHooks);
  FC_RegisterDiagnosticsHooks(&kFileServerHooks);
  BRIDGE_RegisterDiagnosticHooks(&kBridgeHooks);
  BRIDGE_RegisterTaskEntry(BRIDGE_TASK_DIAG, DIAG_ProcessTask);
  ADRMG_RegisterDiagnosticHooks(&kAddressManagerHooks);
  FAULTS_RegisterServicePageHooks(&kFaultsServicePages);
  STORAGE_RegisterDiagnosticHooks(&DIAG_StorageRows);
}
