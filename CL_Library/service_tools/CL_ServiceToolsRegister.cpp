// The service tools' rows of the lower rooms' hook tables, registered by
// TRACK_RegisterHooks() (CL_RegisterRoomHooks(), before the kernel
// starts): the faults room's timer statistics, the storage room's unlock
// secret.
#include "CL_FaultsHooks.h"
#include "CL_Measure.h"
#include "CL_StorageHooks.h"
#include "CL_Tracker.h"

namespace {
const FAULTS_TrackerHooks kFaultsTracker = {TRACK_TimerStats};
uint32_t* unlock_secret() { return &MEAS_UnlockSecret; }
const STORAGE_ServiceToolHooks kStorageServiceTools = {unlock_secret};
} // namespace

void TRACK_RegisterHooks(void) {
  FAULTS_RegisterTrackerHooks(&kFaultsTracker);
  STORAGE_RegisterServiceToolHooks(&kStorageServiceTools);
}
