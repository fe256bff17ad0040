// Firmware spies (see firmware_spy.h). The wrapped names are the linker's
// (C++) names of the functions; tests/CMakeLists.txt lists the same ones.
#include "support/firmware_spy.h"

#include "CL_Memory.h"
#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_tasks.h"
#include "startup_deps.h"

namespace test {
namespace {
std::vector<ErrorReport> g_reports;
StepWatcher g_watcher;
const uint8_t* g_refused_start = nullptr;
std::function<void(uint8_t)> g_configuration_taker;
int g_recovery_answer = -1;

template <typename F> auto watched(const char* name, F&& real) {
  if (g_watcher) g_watcher(name, true);
  if constexpr (std::is_void_v<decltype(real())>) {
    real();
    if (g_watcher) g_watcher(name, false);
  } else {
    auto r = real();
    if (g_watcher) g_watcher(name, false);
    return r;
  }
}
} // namespace

const std::vector<ErrorReport>& error_reports() { return g_reports; }
void clear_error_reports() { g_reports.clear(); }
void watch_startup_steps(StepWatcher w) { g_watcher = std::move(w); }
void refuse_task_start(const uint8_t* slot) { g_refused_start = slot; }
void hold_new_configurations(std::function<void(uint8_t)> taker) { g_configuration_taker = std::move(taker); }
void answer_hardware_recovery(int answer) { g_recovery_answer = answer; }

TpFileSpy& tp_files() {
  static TpFileSpy spy;
  return spy;
}

} // namespace test

extern "C" uint16_t __real__Z13TPMG_SendFilejhhjPhth(uint32_t, uint8_t, uint8_t, uint32_t, uint8_t*, uint16_t, uint8_t);
extern "C" uint16_t __wrap__Z13TPMG_SendFilejhhjPhth(uint32_t pgn, uint8_t destination, uint8_t bus, uint32_t size,
                                                     uint8_t* buffer, uint16_t handle, uint8_t service) {
  test::TpFileSpy& spy = test::tp_files();
  ++spy.files;
  spy.last.pgn = pgn;
  spy.last.size = size;
  spy.last.destination = destination;
  spy.last.bus = bus;
  spy.last.handle = handle;
  switch (spy.mode) {
  case test::TpFileSpy::Mode::Refuse:
    return 0;
  case test::TpFileSpy::Mode::Swallow:
    if (handle) MEM_ReleaseMemory(handle);
    return uint16_t(spy.files);
  default:
    return __real__Z13TPMG_SendFilejhhjPhth(pgn, destination, bus, size, buffer, handle, service);
  }
}

extern "C" uint8_t __real__Z46DIAG_CopyLastHardwareConfigurationFileToMemoryv();
extern "C" uint8_t __wrap__Z46DIAG_CopyLastHardwareConfigurationFileToMemoryv() {
  return test::g_recovery_answer < 0 ? __real__Z46DIAG_CopyLastHardwareConfigurationFileToMemoryv()
                                     : uint8_t(test::g_recovery_answer);
}

extern "C" void __real__Z25DIAG_NewConfigurationFileh(uint8_t source);
extern "C" void __wrap__Z25DIAG_NewConfigurationFileh(uint8_t source) {
  if (test::g_configuration_taker)
    test::g_configuration_taker(source);
  else
    __real__Z25DIAG_NewConfigurationFileh(source);
}

// One wrapper per spied function: __real_<name> is the firmware's own.
#define SPY_VOID(mangled, name, params, args)                                                                          \
  extern "C" void __real_##mangled params;                                                                             \
  extern "C" void __wrap_##mangled params {                                                                            \
    test::watched(#name, [&] { __real_##mangled args; });                                                              \
  }
#define SPY(ret, mangled, name, params, args)                                                                          \
  extern "C" ret __real_##mangled params;                                                                              \
  extern "C" ret __wrap_##mangled params {                                                                             \
    return test::watched(#name, [&] { return __real_##mangled args; });                                                \
  }

extern "C" void __real__Z13error_handlerhj(uint8_t type, uint32_t value);
extern "C" void __wrap__Z13error_handlerhj(uint8_t type, uint32_t value) {
  test::g_reports.push_back({type, value});
  __real__Z13error_handlerhj(type, value);
}

extern "C" uint8_t __real__Z12K_Task_Starth(uint8_t slot);
extern "C" uint8_t __wrap__Z12K_Task_Starth(uint8_t slot) {
  if (test::g_refused_start && *test::g_refused_start == slot) return K_ERROR;
  return __real__Z12K_Task_Starth(slot);
}

SPY_VOID(_Z9K_OS_Initv, K_OS_Init, (void), ())
SPY_VOID(_Z10K_OS_Startv, K_OS_Start, (void), ())
SPY_VOID(_Z26call_active_error_messagesh, call_active_error_messages, (uint8_t c), (c))
SPY_VOID(_Z35SERVICE_InitializeServiceDescriptorv, SERVICE_InitializeServiceDescriptor, (void), ())
SPY(int8_t, _Z20MEM_InitializeMemoryPhP18MemoryBlockStateStP13MemoryBlockStttt, MEM_InitializeMemory,
    (uint8_t * heap, MemoryBlockState* bat, MemoryBlock* handles, uint16_t blocks, uint16_t size, uint16_t n),
    (heap, bat, handles, blocks, size, n))
SPY_VOID(_Z42SERVICE_InitializeISOApplicationDescriptorv, SERVICE_InitializeISOApplicationDescriptor, (void), ())
SPY(int32_t, _Z10hw_init_p2v, hw_init_p2, (void), ())
SPY_VOID(_Z22bs_init_mem_allocationv, bs_init_mem_allocation, (void), ())
SPY_VOID(_Z21init_cmx_memory_allocPK14cmx_mem_room_sh, init_cmx_memory_alloc,
         (const cmx_buffer_init_struct* t, uint8_t n), (t, n))
SPY(uint8_t, _Z17bs_init_cmx_tasksv, bs_init_cmx_tasks, (void), ())
SPY(uint8_t, _Z17bs_init_cmx_timerv, bs_init_cmx_timer, (void), ())
SPY(int32_t, _Z10hw_init_p3v, hw_init_p3, (void), ())
SPY_VOID(_Z21BRIDGE_InitializeFifov, BRIDGE_InitializeFifo, (void), ())
SPY_VOID(_Z21Fault_InitFaultMemoryv, Fault_InitFaultMemory, (void), ())
SPY(uint8_t, _Z14init_cmx_tasksPK20cmx_task_init_structh, init_cmx_tasks, (const cmx_task_init_struct* t, uint8_t n),
    (t, n))
SPY_VOID(_Z16TRACK_Initializehhhhhhh, TRACK_Initialize,
         (uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f, uint8_t g), (a, b, c, d, e, f, g))
