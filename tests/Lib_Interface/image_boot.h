// Whole-image boot for the start-up tests: powers the board with the
// image's own vector table and a fresh (or kept) non-volatile folder (the
// firmware's RAM fresh, as after a reset), sets the test's inputs of the
// stand-ins and starts the processor at the reset vector.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "ramtest.h"
#include "sim/sim.h"
#include "startup.h"
#include "stm32f427.h"
#include "support/firmware_spy.h"
#include "support/processes.h"
#include "isobus_names.h"

namespace test {

// A non-volatile folder of its own for the running test (tests run in
// parallel processes): "nv" in the test's scratch folder, not there yet.
// Files the test keeps beside it (bus logs) go to that folder too.
inline std::string fresh_nv_dir(const std::string& name) {
  const std::filesystem::path dir = test_scratch("lib_interface_" + name + "_" + test_id()) / "nv";
  std::filesystem::remove_all(dir);
  return dir.string();
}

// `inputs` runs after the power-on, before the processor starts: the place
// for test inputs held in firmware stand-ins (the power-on gives the
// firmware fresh RAM) and for memory faults the start-up RAM tests find.
// A `ram_result` other than 0 replaces the start-up result word the RAM
// tests left, once the kernel data are set up (main's step 2), so that the
// board system step finds it; the test's start-up watcher ends then. The
// image's debug output goes to `debug_out` (null: discarded).
inline void boot_image(const std::string& nv_dir, uint32_t ram_result = 0,
                       const std::function<void()>& inputs = nullptr, std::FILE* debug_out = nullptr) {
  sim::BoardConfig cfg;
  cfg.nv_dir = nv_dir;
  cfg.debug_out = debug_out;
  sim::power_on(cfg);
  if (ram_result)
    watch_startup_steps([ram_result](const char* step, bool before) {
      if (before || std::string(step) != "K_OS_Init") return;
      *testresult = ram_result;
      watch_startup_steps(nullptr);
    });
  if (inputs) inputs();
  sim::start();
}

inline bool kernel_started() { return CMX_KernelRunning(); }

inline uint32_t backup_reg(unsigned n) { return RTC->BKPR[n]; }

// Board error value stored for a code (256..511).
inline uint32_t board_error(unsigned code) { return error_storage[code - BOARD_ERROR_FIRST]; }
inline void set_board_error(unsigned code, uint32_t v) { error_storage[code - BOARD_ERROR_FIRST] = v; }

} // namespace test
