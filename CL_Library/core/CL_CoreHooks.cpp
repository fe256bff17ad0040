// The core room's hook tables (CL_CoreHooks.h): the registered tables and
// the absent ones a room linked alone answers with. Written once by
// CL_RegisterRoomHooks() before the kernel starts, only read after: no guard.
#include "CL_CoreHooks.h"

namespace {
uint8_t not_capturing() { return 0u; }
void no_append(uint16_t, const uint8_t*) {}
const CORE_LogHooks kNoLog = {not_capturing, no_append};

const CORE_FaultHooks* g_faults;
const CORE_LogHooks* g_log;
} // namespace

void CORE_RegisterFaultHooks(const CORE_FaultHooks* hooks) { g_faults = hooks; }
uint16_t CORE_SetFault(const Fault_Instance* fault, uint32_t data1, uint32_t data2) {
  return g_faults ? g_faults->set_fault(fault, data1, data2) : 0u;
}

void CORE_RegisterLogHooks(const CORE_LogHooks* hooks) { g_log = hooks; }
const CORE_LogHooks& CORE_Log(void) { return g_log ? *g_log : kNoLog; }
