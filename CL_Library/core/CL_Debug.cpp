// Debug output and number formatting (CL_Debug.h): the FIFO manager's
// table and the debug FIFO, Printf into the FIFO or the history log (the
// storage room's ring, through CL_CoreHooks.h), the
// measurement service's character source, the float conversion.
// Kernel objects: semaphore 9 (debug output, line buffer; its holder is
// recorded), resource 9 (taken without waiting around the log-ring appends:
// when another task holds it the message stays in the FIFO).
// Registers: ITM stimulus port 0 (trace echo).
#include "CL_Debug.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "CL_CoreHooks.h" // the history log
#include "CL_Service.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "stm32f427.h"

FIFO_MemoryState BRIDGE_Manager[BRIDGE_FIFO_COUNT];
uint8_t BRIDGE_Debug_Buffer[BRIDGE_DEBUG_BUFFER_SIZE];
uint16_t BRIDGE_Debug_Queue;
char BRIDGE_BufferValue[32];

namespace {

constexpr size_t kMessageLimit = 232; // at most 231 characters and the terminator
constexpr uint16_t kFifoChunk = 256;  // FIFO text moved into the ring per append
constexpr uint8_t kRingResource = 9;
constexpr uint8_t kNoHolder = 0;
constexpr uint8_t kOutsideTask = 0xFF; // holder outside any task (interrupt, start-up)

char g_buffer[260]; // under semaphore 9
volatile uint8_t g_holder = kNoHolder;

void trace(const char* s, size_t n) {
  if (!(ITM->TCR & ITM_TCR_ITMENA) || !(ITM->TER & 1u)) return;
  for (size_t i = 0; i < n; ++i) ITM->PORT[0] = uint8_t(s[i]);
}

void queue(const char* s, size_t n) {
  if (BRIDGE_Debug_Queue == FIFO_NO_MEM) return;
  for (size_t i = 0; i < n; ++i)
    if (s[i] != '\0') FIFO_AddElement(BRIDGE_Debug_Queue, &s[i]);
}

size_t clip(int n, size_t limit) {
  if (n < 0) return 0;
  return size_t(n) < limit ? size_t(n) : limit - 1u;
}

size_t write_prefix(void) {
  const DateTime& t = ISO_Application.Time; // a debug stamp: read without BRIDGE_SHARED_RESOURCE
  return clip(snprintf(g_buffer, sizeof g_buffer, "\r\n%2u-%02u-%04u %2u:%02u:%02u> ", unsigned(t.day),
                       unsigned(t.month), unsigned(t.year), unsigned(t.hour), unsigned(t.minute), unsigned(t.second)),
              sizeof g_buffer);
}

// Debug capture with the log ring usable: pending FIFO text first (behind
// one prefix), then the message behind its own prefix.
void capture(const char* fmt, va_list ap) {
  if (BRIDGE_Debug_Queue != FIFO_NO_MEM && FIFO_GetSize(BRIDGE_Debug_Queue) > 0) {
    CORE_Log().append(uint16_t(write_prefix()), reinterpret_cast<const uint8_t*>(g_buffer));
    for (;;) {
      uint16_t k = 0;
      while (k < kFifoChunk && FIFO_GetElement(BRIDGE_Debug_Queue, &g_buffer[k])) ++k;
      if (k == 0u) break;
      g_buffer[k] = '\0';
      CORE_Log().append(k, reinterpret_cast<const uint8_t*>(g_buffer));
    }
  }
  const size_t p = write_prefix();
  if (fmt[0] == '\r' && fmt[1] == '\n') fmt += 2; // the prefix starts with its own line break
  const size_t room = sizeof g_buffer - p < kMessageLimit ? sizeof g_buffer - p : kMessageLimit;
  vsnprintf(g_buffer + p, room, fmt, ap);
  const size_t n = strlen(g_buffer);
  CORE_Log().append(uint16_t(n), reinterpret_cast<const uint8_t*>(g_buffer));
  trace(g_buffer, n);
}

// A registered ring that takes records (not one whose sectors are still
// being erased): else the text stays in the FIFO rather than being lost.
bool log_ring_ready(void) { return CORE_Log().capturing() != 0u; }

} // namespace

void BRIDGE_InitializeFifo(void) {
  FIFO_InitializeManager(BRIDGE_Manager, BRIDGE_FIFO_COUNT);
  BRIDGE_Debug_Queue = FIFO_DefineMemory(BRIDGE_DEBUG_BUFFER_SIZE, 1, BRIDGE_Debug_Buffer, FIFO_CIRCULAR_MODE);
}

uint16_t Printf(const char* fmt, ...) {
  if (!fmt) return PRINTF_REFUSED;
  const uint8_t slot = (cmx_flag1 & 0x01u) && __get_IPSR() == 0u ? K_OS_Task_Slot_Get() : 0u;
  const bool in_task = slot != 0u;
  if (in_task && g_holder == slot) return PRINTF_REFUSED; // nested: the caller holds semaphore 9
  const uint8_t taken = in_task ? get_wait_semaphore(DEBUG_SEMAPHORE, 0, K_WAIT)
                                : K_I_Semaphore_Get_Common(DEBUG_SEMAPHORE, 0, K_NO_WAIT);
  if (taken != K_OK) return PRINTF_REFUSED;
  g_holder = in_task ? slot : kOutsideTask;

  va_list ap;
  va_start(ap, fmt);
  uint16_t result = 0;
  // The log ring takes the text only when this call takes resource 9 itself.
  const bool to_ring = in_task && log_ring_ready() && get_wait_resource(kRingResource, 0, K_NO_WAIT) == K_OK;
  if (to_ring) {
    capture(fmt, ap);
    K_Resource_Release(kRingResource);
  } else {
    const size_t n = clip(vsnprintf(g_buffer, kMessageLimit, fmt, ap), kMessageLimit);
    queue(g_buffer, n);
    trace(g_buffer, n);
    result = uint16_t(n + 1u);
  }
  va_end(ap);

  g_holder = kNoHolder;
  K_Semaphore_Post(DEBUG_SEMAPHORE);
  return result;
}

uint8_t BRIDGE_GetDebugCharacter(char* c) {
  if (!c || BRIDGE_Debug_Queue == FIFO_NO_MEM) return 0;
  return FIFO_GetElement(BRIDGE_Debug_Queue, c);
}

char* FloatToStringWithFormat(float value, uint8_t decimals) {
  static const float kRounding[8] = {0.5f, 0.05f, 0.005f, 0.0005f, 0.00005f, 0.000005f, 0.0000005f, 0.00000005f};
  char* const s = BRIDGE_BufferValue;
  constexpr uint8_t kLast = sizeof BRIDGE_BufferValue - 1u;
  if (decimals > 7u) decimals = 7u;
  uint8_t pos = 0;
  if (value < 0.0f) {
    s[pos++] = '-';
    value = -value;
  }
  value += kRounding[decimals];
  float ip = float(floor(double(value)));
  float fr = value - ip;
  if (ip < 1.0f) {
    s[pos++] = '0';
  } else {
    // Digits from the last, written from the end of the buffer; the loop
    // ends when the buffer is full (values outside the supported range).
    uint8_t w = kLast;
    while (ip != 0.0f && w > pos) {
      const float q = float(double(ip) / 10.0);
      ip = float(floor(double(q)));
      const double d = (double(q - ip) + 0.03) * 10.0;
      s[w--] = char('0' + (d >= 0.0 && d < 10.0 ? unsigned(d) : 0u));
    }
    memmove(s + pos, s + w + 1, kLast - w);
    pos = uint8_t(pos + kLast - w);
  }
  if (decimals > 0u && pos < kLast) {
    const uint8_t point = pos;
    s[pos++] = '.';
    for (uint8_t i = 0; i < decimals && pos < 30u; ++i) {
      fr = float(double(fr) * 10.0);
      const float d = float(floor(double(fr)));
      fr = fr - d;
      const float c = d + 48.0f;
      s[pos++] = char(c >= 0.0f && c < 256.0f ? uint8_t(c) : uint8_t('0'));
    }
    while (pos > point + 1u && s[pos - 1u] == '0') --pos;
    if (pos == point + 1u) pos = point;
  }
  s[pos] = '\0';
  return s;
}

char* FloatToString(float value) { return FloatToStringWithFormat(value, 5); }
