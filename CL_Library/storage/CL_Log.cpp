// History log (CL_Log.h): the log ring's set-up, time-stamped lines
// appended by any task, the file-name header line and the copy to the file
// server. The header names the date only once the tractor has given it in
// this power cycle (the clock's default or last stored date is not the
// day's): before that it says the date is not known yet, and the dated
// header follows in front of the first line appended once it is. Kernel objects: resource 17 around the line buffer and
// every append; the ring service's resource 9 beneath. A task waits up to 100 ms for resource 17, so that lines of
// tasks that log at the same moment are all kept; at interrupt level or with interrupts off nothing is logged.
#include "CL_Log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "CL_CoreHooks.h" // CORE_SetFault
#include "CL_Debug.h"
#include "CL_Ring.h"
#include "CL_Service.h"
#include "CL_StorageHooks.h"
#include "Fault_Report.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "stm32f427.h" // CALLER_ADDRESS

char LOG_Buffer[LOG_BUFFER_SIZE];
uint8_t LOG_RingBuffer = RING_NO_RING;
uint8_t LOG_CaptureDebugData = 0;
uint32_t LOG_Category;
const char* LOG_pFilename;

namespace {

constexpr uint8_t kRingConfig = RING_SPLIT_DATA;
constexpr uint8_t kFillingChar = ' ';

constexpr uint16_t kTaskWaitMs = 100;

bool normal_mode() { return ISO_Application.Active_OpMode == OP_MODE_NORMAL; }

// A task with interrupts on waits for the log (another task's append lasts
// a few milliseconds); interrupt handlers and interrupt-disabled sections
// never wait, and no append runs there (it would wait for the memories).
bool may_wait() { return __get_IPSR() == 0u && __get_PRIMASK() == 0u && K_OS_Task_Slot_Get() != 0u; }

// Appends LOG_Buffer's first `n` characters as one record (resource 17 held).
void store(size_t n) { RING_AppendData(LOG_RingBuffer, uint16_t(n), reinterpret_cast<const uint8_t*>(LOG_Buffer)); }

bool g_dated_header_due; // the header went out undated (resource 17)

// The header line into LOG_Buffer: dated when the tractor's date is known
// (else undated, and the dated one due); its length.
size_t header() {
  const DateTime& t = ISO_Application.Time;
  g_dated_header_due = STORAGE_Bridge().time_acquired() != 1u;
  const int n = g_dated_header_due
                    ? snprintf(LOG_Buffer, sizeof LOG_Buffer, "\r\n*** date not known yet ***")
                    : snprintf(LOG_Buffer, sizeof LOG_Buffer, "\r\n*** date %4u/%02u/%02u, time %2u:%02u ***",
                               unsigned(t.year) % 10000u, unsigned(t.month) % 100u, unsigned(t.day) % 100u,
                               unsigned(t.hour) % 100u, unsigned(t.minute) % 100u);
  return n > 0 ? (size_t(n) < sizeof LOG_Buffer ? size_t(n) : sizeof LOG_Buffer - 1u) : 0u;
}

} // namespace

__attribute__((noinline)) uint8_t LOG_DefineMethod(uint32_t p_GrantedCategories, uint8_t p_RingMgtByCL,
                                                   uint16_t p_MemOffset, uint8_t p_FirstSeg, uint8_t p_NumSeg,
                                                   uint8_t p_CaptureDebugData) {
  const uint32_t caller = CALLER_ADDRESS();
  LOG_Category = p_GrantedCategories;
  const uint8_t ring =
      p_RingMgtByCL
          ? RING_InitializeMemory(RING_MGT_IN_FRAM, LOG_CL_RING_OFFSET, kRingConfig, kFillingChar, p_FirstSeg, p_NumSeg)
          : RING_InitializeMemory(RING_MGT_IN_NV_APP_MEM, p_MemOffset, kRingConfig, kFillingChar, p_FirstSeg, p_NumSeg);
  LOG_RingBuffer = ring;
  LOG_CaptureDebugData = p_CaptureDebugData ? 1 : 0;
  g_dated_header_due = false;
  if (ring == RING_NO_RING) {
    CORE_SetFault(&Fault__Log_ServiceNotActive, caller,
                  uint32_t(p_RingMgtByCL) * 256u + uint32_t(p_MemOffset) * 65536u);
    return 0;
  }
  return 1;
}

int32_t LOG_AppendText(const char* p_Format, ...) {
  if (!p_Format || !may_wait()) return 0;
  ResourceGuard lock(LOG_RESOURCE, kTaskWaitMs, K_WAIT);
  if (!lock.taken()) return 0;
  if (g_dated_header_due && STORAGE_Bridge().time_acquired() == 1u && normal_mode() && LOG_RingBuffer != RING_NO_RING) {
    const size_t n = header();
    if (n) store(n);
  }
  const DateTime& t = ISO_Application.Time;
  const int prefix = snprintf(LOG_Buffer, sizeof LOG_Buffer, "\r\n%2u:%02u:%02u - ", unsigned(t.hour) % 100u,
                              unsigned(t.minute) % 100u, unsigned(t.second) % 100u);
  va_list args;
  va_start(args, p_Format);
  const int text = vsnprintf(LOG_Buffer + prefix, LOG_TEXT_MAX + 1u, p_Format, args);
  va_end(args);
  if (text < 0) return 0;
  const size_t kept = size_t(text) < LOG_TEXT_MAX ? size_t(text) : LOG_TEXT_MAX;
  const int32_t result = int32_t(kept) + 1;
  if (!normal_mode()) return result;
  if (LOG_RingBuffer == RING_NO_RING) return 0;
  if (!LOG_CaptureDebugData) Printf("%s (LOG)", LOG_Buffer);
  store(size_t(prefix) + kept);
  return result;
}

void LOG_SetFilename(const char* p_pFilename) {
  LOG_pFilename = p_pFilename;
  if (!normal_mode() || LOG_RingBuffer == RING_NO_RING) return;
  ResourceGuard lock(LOG_RESOURCE, 0, K_NO_WAIT);
  if (!lock.taken()) return;
  const size_t n = header();
  if (n) store(n);
}

uint8_t LOG_CopyFileToServer(void) {
  if (!normal_mode()) return 0;
  return STORAGE_FileServer().copy_ring(const_cast<char*>(LOG_pFilename ? LOG_pFilename : ""), 0, LOG_RingBuffer);
}
