// Whole-image boot for the start-up tests: powers the board with the
// image's own vector table and a fresh (or kept) non-volatile folder, starts
// the processor at the reset vector and resets the firmware modules whose
// state a real reset would have cleared (the test process keeps RAM).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "CL_KWPLink.h"
#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "fram.h"
#include "ser_flash.h"
#include "spi.h"
#include "interrupts.h"
#include "kwp_server.h"
#include "parameter_block.h"
#include "ramtest_standin.h"
#include "sim/sim.h"
#include "startup.h"
#include "stm32f427.h"
#include "tick_standins.h"

namespace test {

// A non-volatile folder of its own for the running test (tests run in
// parallel processes).
inline std::string fresh_nv_dir(const std::string& name) {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string id = std::string(t->test_suite_name()) + "." + t->name();
  for (char& c : id)
    if (c == '/') c = '_';
  std::string dir = ::testing::TempDir() + "lib_interface_" + name + "_" + id + "_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  return dir;
}

// Firmware state that a reset clears on the board.
inline void reset_board_state() {
  board_callbacks_init();
  init_irq_dispatch();
  main_step_count = 0;
  parameter_block_module_init(); // the parameter table is initialised data of the image
  spi_module_init();             // the memory drivers set themselves up once per start
  ser_flash_module_init();
  fram_module_init();
  kwp_module_init();
  KWPLink_ModuleInit();
  tick_standin_log_count = 0;
  tick_standin_log_on = 0;
}

inline void boot_image(const std::string& nv_dir, uint32_t ram_result = 0) {
  reset_board_state();
  ramtest_standin_result = ram_result;
  sim::BoardConfig cfg;
  cfg.nv_dir = nv_dir;
  sim::power_on(cfg);
  sim::start();
}

inline bool kernel_started() { return (cmx_flag1 & 0x80u) != 0u; }

inline uint32_t backup_reg(unsigned n) { return RTC->BKPR[n]; }

// Board error value stored for a code (256..511).
inline uint32_t board_error(unsigned code) { return error_storage[code - BOARD_ERROR_FIRST]; }
inline void set_board_error(unsigned code, uint32_t v) { error_storage[code - BOARD_ERROR_FIRST] = v; }

} // namespace test
