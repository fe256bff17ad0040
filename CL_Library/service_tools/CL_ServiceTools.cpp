// The service tools' registration of their tables with the rooms below
// them (CL_ServiceTools.h): called once from CL_RegisterRoomHooks before
// the kernel starts.
#include "CL_ServiceTools.h"

#include "CL_AddressManagerHooks.h"
#include "CL_BridgeHooks.h"
#include "CL_KWPLinkHooks.h"
#include "CL_Measure.h"
#include "CL_FaultsHooks.h"
#include "CL_StorageHooks.h"
#include "CL_TerminalHooks.h"
#include "CL_Tracker.h"

namespace {
// The tables are constants at file level because registration passes their addresses, which must
// stay valid for the whole run and not just for the call of TOOLS_RegisterHooks.
const VT_ServiceToolsHooks kTerminalHooks = {TRACK_ResetTimersStats};
const KWP_ServiceToolsHooks kKwpLinkHooks = {TRACK_ExecuteRoutine};
const ADRMG_TrackerHooks kAddressManagerHooks = {TRACK_TimerStats};
const BRIDGE_TrackerHooks kBridgeHooks = {TRACK_TimerStats};
const FAULTS_TrackerHooks kFaultsHooks = {TRACK_TimerStats};
// Gives the address and not the value, so the caller reaches the live MEAS_UnlockSecret instead of
// a copy taken at registration.
uint32_t* unlock_secret() { return &MEAS_UnlockSecret; }
const STORAGE_ServiceToolHooks kStorageHooks = {unlock_secret};
} // namespace

void TOOLS_RegisterHooks(void) {
  VT_RegisterServiceToolsHooks(&kTerminalHooks);
  KWPLink_RegisterServiceToolsHooks(&kKwpLinkHooks);
  ADRMG_RegisterTrackerHooks(&kAddressManagerHooks);
  BRIDGE_RegisterTrackerHooks(&kBridgeHooks);
  // The two task functions are handed over as entries and not called here: TRACK_ProcessTask is an
  // endless loop and would not return.
  BRIDGE_RegisterTaskEntry(BRIDGE_TASK_MEASURE, MEAS_ProcessTask);
  BRIDGE_RegisterTaskEntry(BRIDGE_TASK_TRACKER, TRACK_ProcessTask);
  FAULTS_RegisterTrackerHooks(&kFaultsHooks);
  STORAGE_RegisterServiceToolHooks(&kStorageHooks);
}
