// Fresh firmware RAM at every power-on in one process, as the board's
// run-time start-up gives it after a reset: the firmware objects'
// initialised data back to its initial values, their zero-initialised data
// zeroed and their constructors run again. The linker gathers that RAM in
// sections of its own (cmake/firmware_ram.ld); the initial values are copied
// away before any firmware code runs. Host objects (the simulator, the
// models, test code) keep their state.
#include "fresh_ram_host.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
// Bounds of the firmware's sections; absent (null) in an executable linked
// without the script.
extern char __fw_data_start[] __attribute__((weak));
extern char __fw_data_end[] __attribute__((weak));
extern char __fw_bss_start[] __attribute__((weak));
extern char __fw_bss_end[] __attribute__((weak));
typedef void (*fw_constructor)();
extern fw_constructor __fw_init_array_start[] __attribute__((weak));
extern fw_constructor __fw_init_array_end[] __attribute__((weak));
}

namespace sim {
namespace {

char* g_initial_data = nullptr;

} // namespace
} // namespace sim

namespace {
size_t span(const char* from, const char* to) { return from && to > from ? size_t(to - from) : 0; }
} // namespace

namespace sim {
namespace {

// Word by word through volatile pointers: the sanitizer's red zones between
// instrumented globals are copied like any byte, and no library copy (which
// the sanitizer would check against them) is called.
__attribute__((no_sanitize_address)) void copy_bytes(char* to, const char* from, size_t n) {
  volatile uint64_t* t = reinterpret_cast<volatile uint64_t*>(to);
  const volatile uint64_t* f = reinterpret_cast<const volatile uint64_t*>(from);
  for (size_t i = 0; i < n / 8; ++i) t[i] = f[i];
}
__attribute__((no_sanitize_address)) void zero_bytes(char* to, size_t n) {
  volatile uint64_t* t = reinterpret_cast<volatile uint64_t*>(to);
  for (size_t i = 0; i < n / 8; ++i) t[i] = 0;
}

void run_constructors() {
  if (!__fw_init_array_start) return;
  for (fw_constructor* c = __fw_init_array_start; c < __fw_init_array_end; ++c) (*c)();
}

// Before any other constructor of the program's own: the initial values as
// linked, then the firmware's constructors, which the C run-time does not
// run (their table is not in its list).
__attribute__((constructor(101))) void take_initial_data() {
  const size_t n = span(__fw_data_start, __fw_data_end);
  if (n) {
    g_initial_data = static_cast<char*>(std::malloc(n));
    if (!g_initial_data) std::abort();
    copy_bytes(g_initial_data, __fw_data_start, n);
  }
  run_constructors();
}

} // namespace

void fresh_firmware_ram() {
  if (g_initial_data) copy_bytes(__fw_data_start, g_initial_data, span(__fw_data_start, __fw_data_end));
  zero_bytes(__fw_bss_start, span(__fw_bss_start, __fw_bss_end));
  run_constructors();
}

} // namespace sim

extern "C" int host_static_data_contains(uint32_t address, uint32_t size) {
  const uint64_t first = address, last = uint64_t(address) + size;
  auto inside = [&](const char* from, const char* to) {
    return span(from, to) && first >= uintptr_t(from) && last <= uintptr_t(to);
  };
  return size && (inside(__fw_data_start, __fw_data_end) || inside(__fw_bss_start, __fw_bss_end)) ? 1 : 0;
}
