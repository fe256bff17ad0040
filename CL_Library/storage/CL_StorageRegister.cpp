// The storage room's rows of the lower rooms' hook tables, registered by
// PROM_RegisterHooks() (CL_RegisterRoomHooks(), before the kernel starts):
// the core room's history log, which captures debug text.
#include "CL_CoreHooks.h"
#include "CL_Log.h"
#include "CL_Prom.h"
#include "CL_Ring.h"
#include "CL_Service.h"

namespace {
// The log's ring registered and taking records (not one whose sectors are
// still being erased), while the log captures debug text.
uint8_t capturing() {
  return LOG_CaptureDebugData && LOG_RingBuffer < RING_BufferNumber && SERVICE_IsReady(SERVICE_PROM_READY) &&
                 RING_Manager[LOG_RingBuffer].LastOperation > 0
             ? 1u
             : 0u;
}
void append(uint16_t size, const uint8_t* text) { RING_AppendData(LOG_RingBuffer, size, text); }
const CORE_LogHooks kCoreLog = {capturing, append};
} // namespace

void PROM_RegisterHooks(void) { CORE_RegisterLogHooks(&kCoreLog); }
