// The bridge's rows of the lower rooms' hook tables, registered by
// BRIDGE_RegisterHooks() (CL_RegisterRoomHooks(), before the kernel
// starts): the faults room's acknowledgement sender, the storage room's
// date-and-time state.
#include "CL_Bridge.h"
#include "CL_FaultsHooks.h"
#include "CL_StorageHooks.h"

namespace {
const FAULTS_BridgeHooks kFaultsBridge = {BRIDGE_SendAcknowledgeMessage};
uint8_t time_acquired() { return BRIDGE_TimeAcquired; }
const STORAGE_BridgeHooks kStorageBridge = {time_acquired};
} // namespace

void BRIDGE_RegisterHooks(void) {
  FAULTS_RegisterBridgeHooks(&kFaultsBridge);
  STORAGE_RegisterBridgeHooks(&kStorageBridge);
}
