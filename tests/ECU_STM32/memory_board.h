// A board with the memory drivers' start-up steps (semaphores, internal
// flash, parameter tables) on a non-volatile folder of the test's choosing;
// run() powers it on, runs the test's code in a task to its end and powers
// it off. Shared by the memory-driver tests and the power-cut campaign.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cmx_kernel.h"
#include "cmx_tasks.h"
#include "iflash.h"
#include "parameter_block.h"
#include "ptr32.h"
#include "ser_flash.h"
#include "support/test_board.h"

namespace memory_board {

inline std::function<void()> g_body;
inline bool g_done;
inline bool g_pause_when_done; // run(): the body's end stops the run
inline uint8_t g_task;
alignas(4) inline uint8_t g_iso[1536];
alignas(4) inline uint8_t g_app[16];

inline void body_task() {
  if (g_body) g_body();
  g_done = true;
  if (g_pause_when_done) sim::pause(); // the run stops at the next sync point
  K_Task_Wait(0);
}

// The memory drivers' start-up steps, then the body in a task.
inline void boot_drivers() {
  init_cmx_sema(MAX_SEMAPHORES);
  init_iap_flash();
  set_param_iso_data(ptr_to_u32(g_iso), sizeof g_iso);
  set_param_proj_data_app(ptr_to_u32(g_app), sizeof g_app);
  K_Task_Create_Stack(20, &g_task, body_task, nullptr);
  K_Task_Start(g_task);
}

// Powers a board on the nv folder `dir`, runs `body` in a task to its end
// (Stop::Condition) or to a power cut (Stop::Reset). The body's end pauses
// the run at the sync point where a condition would have stopped it: a
// condition is asked at every sync point, and the test's unoptimised one was
// a quarter of a power-cut campaign's time.
inline sim::Stop run(const std::string& dir, std::function<void()> body, uint64_t max_ms = 60000,
                     uint32_t reset_flags = sim::kPowerOnResetFlags) {
  g_body = std::move(body);
  g_done = false;
  g_pause_when_done = true;
  test::BoardOptions o;
  o.nv_dir = dir;
  o.reset_flags = reset_flags;
  test::KernelBoard board(boot_drivers, o);
  const sim::Stop s = board.run_ms(max_ms);
  g_pause_when_done = false;
  return s == sim::Stop::Paused && g_done ? sim::Stop::Condition : s;
}

inline std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 8));
  return v;
}

// Loads (defaults on an empty board), sets the CAN id and writes the
// parameter sector and its mirror.
inline void provision(uint8_t can_id) {
  init_ser_flash();
  rw_parameterblock(3);
  non_valid_parameter_data = 0;
  set_can_id(can_id);
  force_write_parameterblock();
  write_parameterblock_sicherung();
}

} // namespace memory_board
