// A powered board for the storage services: the kernel with its numbered
// semaphores, the pools, the fault manager and descriptors, the SPI memory
// bus with two serial-flash chips and two 8 KiB FRAM chips on a
// non-volatile folder of the test's own, the managed memory on the
// runtime's heap, the FIFO manager with the debug FIFO, and the real PROM
// task. Test code runs in a worker task whose priority the test chooses
// (100: more urgent than PROM, 170: less urgent, as the fault task). Power
// cycles keep the folder; the firmware's RAM is fresh at each power-on, and
// the set-up runs the start-up steps the services need.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CL_Bridge.h"
#include "CL_Debug.h"
#include "CL_Diag.h" // DIAG_PartCounter
#include "CL_Fault.h"
#include "CL_KWPLink.h" // KWPLink_IsLockActive
#include "CL_Log.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_Prom.h"
#include "CL_Ring.h"
#include "CL_Service.h"
#include "board/nv_power_testctl.h"
#include "board/spi_memories_testctl.h"
#include "support/power_cut.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_tasks.h"
#include "fram.h"
#include "parameter_block.h"
#include "ser_flash.h"
#include "spi.h"
#include "support/processes.h"
#include "support/test_board.h"

namespace storage_test {

struct Worker {
  std::function<void()> job;
  bool done = false;
  bool pause_when_done = false; // the job's end stops the run
  uint8_t slot = 0;
  uint8_t priority = 100;
};
inline Worker& worker() {
  static Worker w;
  return w;
}

// The worker: brings the memories and the PROM task up, then runs jobs.
inline void worker_task() {
  init_ser_flash();
  init_ser_fram();
  PROM_StartService();
  for (;;) {
    if (worker().job) {
      auto job = std::move(worker().job);
      worker().job = nullptr;
      job();
      worker().done = true;
      if (worker().pause_when_done) sim::pause(); // the run stops at the next sync point
    }
    K_Task_Wait(1);
  }
}

inline void power_on_setup() {
  init_cmx_sema(MAX_SEMAPHORES);
  init_cmx_memory_alloc(cmx_mem_address_rooms, 4);
  Fault_InitValues();
  SERVICE_InitializeServiceDescriptor();
  SERVICE_InitializeISOApplicationDescriptor();
  parameterblock_initialized = 1;
  project_data_lib_u.fram_number = 2;
  project_data_lib_u.fram_size = 8;
  project_data_lib_u.fram_clock = 15;
  MEM_InitializeMemory(BRIDGE_Buffer, BRIDGE_BAT, BRIDGE_Descriptor, BRIDGE_BUFFER_BLOCKS, BRIDGE_BUFFER_BLOCK_SIZE,
                       BRIDGE_BUFFER_HANDLES);
  BRIDGE_InitializeFifo();
  K_Task_Create_Stack(worker().priority, &worker().slot, worker_task, nullptr);
  K_Task_Start(worker().slot);
}

class StorageBoard : public ::testing::Test {
protected:
  std::string dir;

  void SetUp() override {
    dir = test::test_scratch("fw_storage_" + test::test_id()) / "nv"; // not there yet
    spi_mem_test::restore_defaults();
    spi_mem_test::set_flash_times(700, 20);
    board_test::cut_power_at_nv_step(0);
    out_ = open_memstream(&buf_, &len_);
  }
  void TearDown() override {
    board_.reset();
    board_test::cut_power_at_nv_step(0);
    spi_mem_test::restore_defaults(); // (the chips as fitted, for the tests after)
    fclose(out_);
    free(buf_);
  }

  // Powers the board (off first when it runs) with the worker at `priority`
  // and waits until PROM is ready.
  void power_on(uint8_t priority = 100) {
    board_.reset();
    worker() = Worker{};
    worker().priority = priority;
    test::BoardOptions o;
    o.nv_dir = dir;
    o.debug_out = out_;
    board_ = std::make_unique<test::KernelBoard>(power_on_setup, o);
    ASSERT_EQ(board_->run_ms(100, [] { return SERVICE_IsReady(SERVICE_PROM_READY); }), sim::Stop::Condition);
  }
  void power_off() { board_.reset(); }

  // Runs fn in the worker task to its end (or to a power cut: Stop::Reset).
  // The job's end pauses the run at the sync point where a condition would
  // have stopped it: a condition is asked at every sync point, and the
  // test's unoptimised one costs more than the memories' models.
  sim::Stop run(std::function<void()> fn, uint64_t max_ms = 20000) {
    worker().done = false;
    worker().job = std::move(fn);
    worker().pause_when_done = true;
    const sim::Stop s = board_->run_ms(max_ms);
    worker().pause_when_done = false;
    return s == sim::Stop::Paused && worker().done ? sim::Stop::Condition : s;
  }
  // Lets the PROM task work off its commands.
  sim::Stop settle(uint64_t ms = 500) { return board_->run_ms(ms); }
  sim::Stop run_ms(uint64_t ms, std::function<bool()> cond = nullptr) { return board_->run_ms(ms, std::move(cond)); }

  std::string debug() {
    fflush(out_);
    return std::string(buf_, len_);
  }

  std::unique_ptr<test::KernelBoard> board_;
  FILE* out_ = nullptr;
  char* buf_ = nullptr;
  size_t len_ = 0;
};

// Status of a fault (SETFAULT once raised) and its second environment word.
inline uint8_t fault_status(const Fault_Instance& f) { return f.pValue->Status; }
inline uint32_t fault_env2(const Fault_Instance& f) { return f.pValue->Env2; }

// The steps of a recorded run to cut at (support/power_cut.h): every third
// one and the first of each kind (every eighth under the sanitizers), every
// one with POWER_CUT_FULL=1.
inline std::vector<uint32_t> cut_steps(const board_test::NvRecord& record) {
  return test::power_cut_points(record, 1, test::power_cut_stride(3, 8));
}

inline std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed * 31u + i * 7u + (i >> 8));
  return v;
}

} // namespace storage_test
