// Whole-image boot for the start-up tests: powers the board with the
// image's own vector table and a fresh (or kept) non-volatile folder (the
// firmware's RAM fresh, as after a reset), sets the test's inputs of the
// stand-ins and starts the processor at the reset vector.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "ramtest_standin.h"
#include "sim/sim.h"
#include "startup.h"
#include "stm32f427.h"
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
// firmware fresh RAM).
inline void boot_image(const std::string& nv_dir, uint32_t ram_result = 0,
                       const std::function<void()>& inputs = nullptr) {
  sim::BoardConfig cfg;
  cfg.nv_dir = nv_dir;
  sim::power_on(cfg);
  ramtest_standin_result = ram_result;
  if (inputs) inputs();
  sim::start();
}

inline bool kernel_started() { return CMX_KernelRunning(); }

inline uint32_t backup_reg(unsigned n) { return RTC->BKPR[n]; }

// Board error value stored for a code (256..511).
inline uint32_t board_error(unsigned code) { return error_storage[code - BOARD_ERROR_FIRST]; }
inline void set_board_error(unsigned code, uint32_t v) { error_storage[code - BOARD_ERROR_FIRST] = v; }

} // namespace test
