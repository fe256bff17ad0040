// The bridge's rows of the lower rooms' hook tables, registered by
// BRIDGE_RegisterHooks() (CL_RegisterRoomHooks(), before the kernel
// starts): the faults room's acknowledgement sender.
#include "CL_Bridge.h"
#include "CL_FaultsHooks.h"

namespace {
const FAULTS_BridgeHooks kFaultsBridge = {BRIDGE_SendAcknowledgeMessage};
} // namespace

void BRIDGE_RegisterHooks(void) { FAULTS_RegisterBridgeHooks(&kFaultsBridge); }
