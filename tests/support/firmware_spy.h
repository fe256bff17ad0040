// Spies on firmware calls that leave no trace of their own: the board's
// start-up error hook error_handler (it has no effect) and the start-up
// steps of main; a kernel call a test can make fail (task start); and the
// announcement of a new configuration file, which a test can hold back
// from the diagnostic task. The test link redirects every call made from another file
// to the wrappers in firmware_spy.cpp (ld --wrap, tests/CMakeLists.txt);
// each wrapper records the call, runs the step watcher around it, then the
// firmware's own function runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test {

struct ErrorReport {
  uint8_t type;
  uint32_t value;
  bool operator==(const ErrorReport&) const = default;
};

// error_handler calls since the last clear (test start: see test_main.cpp).
const std::vector<ErrorReport>& error_reports();
void clear_error_reports();

// Called before and after every spied start-up step (K_OS_Init,
// call_active_error_messages, the descriptors, managed memory, hw_init_p2,
// heap, pools, task and timer tables, hw_init_p3, FIFOs, fault memory,
// tracker, K_OS_Start) with the step's function name and whether it is
// about to run; null: nothing watches.
using StepWatcher = std::function<void(const char* step, bool before)>;
void watch_startup_steps(StepWatcher w);

// Firmware's K_Task_Start of the task whose slot `*slot` holds then answers
// K_ERROR without starting it (null: every start runs; cleared at every
// test's start).
void refuse_task_start(const uint8_t* slot);

// Firmware's DIAG_NewConfigurationFile(source) calls go to `taker` instead
// of the diagnostic task, which then applies nothing (null: they reach the
// task; cleared at every test's start).
void hold_new_configurations(std::function<void(uint8_t source)> taker);

// Firmware's DIAG_CopyLastHardwareConfigurationFileToMemory calls from other
// modules answer `answer` without recovering anything (-1: the real
// recovery runs; set back at every test's start).
void answer_hardware_recovery(int answer);

// Firmware's TPMG_SendFile calls from other modules: every call is noted;
// the mode decides what happens (cleared to Real at every test's start).
// Real: the transport manager takes it. Refuse: answered 0 (the caller
// keeps its memory). Swallow: taken without being sent, a memory handle
// released at once and a non-zero handle answered, for tests of a caller
// that only look at what it handed over.
struct TpFileSpy {
  enum class Mode { Real, Refuse, Swallow } mode = Mode::Real;
  uint32_t files = 0;
  struct {
    uint32_t pgn = 0, size = 0;
    uint8_t destination = 0, bus = 0;
    uint16_t handle = 0;
  } last;
  void accept(bool yes) { mode = yes ? Mode::Swallow : Mode::Refuse; }
};
TpFileSpy& tp_files();

} // namespace test
