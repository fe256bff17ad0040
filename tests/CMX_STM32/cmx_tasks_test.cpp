// Task, timer and semaphore tables: the ROM tables' tasks and cyclic timers
// start in a booted board and run at their periods in virtual time; every
// guarded creation puts its guard words in place and the stack check names
// a damaged stack (stack 0 included); over-long tables are cut and reported
// to the board's error hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "CL_Bridge.h"
#include "mcu/core_testctl.h"
#include "cmx_kernel.h"
#include "cmx_memory_map.h"
#include "cmx_tasks.h"
#include "ptr32.h"
#include "support/firmware_spy.h"
#include "support/test_board.h"

namespace {

uint8_t g_results;

void boot_tables() {
  g_results = uint8_t(init_cmx_sema(MAX_SEMAPHORES) | bs_init_cmx_tasks() | bs_init_cmx_timer() |
                      init_cmx_tasks(cmx_task_init_t, CMX_TASKS));
}

uint32_t& word_at(uint32_t a) { return *u32_to_ptr<uint32_t>(a); }

TEST(TaskTables, BoardTasksAndTimersStartAndRunAtTheirPeriods) {
  test::KernelBoard board(boot_tables);
  board.run_ms(95);
  EXPECT_EQ(g_results, 0);
  struct Row {
    uint8_t slot;
    uint8_t priority;
  };
  const Row rows[] = {
      {runtime_task_slot, 254}, {task_spi_comm_slot, 128}, {kwp_task_slot, 144}, {BRIDGE_Slot, 154}, {FAULT_Slot, 174}};
  for (const Row& r : rows) {
    ASSERT_NE(r.slot, 0);
    EXPECT_EQ(cmx_tcb[r.slot].priority, r.priority);
  }
  EXPECT_EQ(cmx_tcb[kwp_task_slot].stk_start, u32_to_ptr<uint8_t>(ADDR_KWP_TASK + KWP_TASK_STACK_SIZE));
  const cmx_timer_s& kwp_timer = cmx_timers[7];
  EXPECT_TRUE(kwp_timer.running);
  EXPECT_EQ(kwp_timer.tskid, kwp_task_slot);
  EXPECT_EQ(kwp_timer.event, 1);
  EXPECT_EQ(kwp_timer.initial, 10);
  EXPECT_EQ(kwp_timer.cyclic, 10) << "the diagnostic server's timer: every 10 ms from 10 ms on";
  const cmx_timer_s& link_timer = cmx_timers[1];
  EXPECT_TRUE(link_timer.running);
  EXPECT_EQ(link_timer.tskid, task_spi_comm_slot);
  EXPECT_EQ(link_timer.event, 1);
  EXPECT_EQ(link_timer.initial, 100);
  EXPECT_EQ(link_timer.cyclic, 10) << "the slave link task's timer: every 10 ms from 100 ms on";
  board.run_ms(100); // to 195 ms
  EXPECT_GE(mcu::core_background_passes(), 15u) << "the self-test task: a pass every 10 ms of idle time";
}

TEST(TaskTables, EveryStackAreaCarriesItsGuardsAndIsRegistered) {
  test::KernelBoard board(boot_tables);
  board.run_ms(1);
  ASSERT_EQ(check_stack.task_index, 5);
  struct Area {
    uint32_t start;
    uint32_t size;
  };
  const Area areas[] = {{ADDR_RUNTIMETASK, 768},
                        {ADDR_TASK_SPI_COMM, 768},
                        {ADDR_KWP_TASK, 1024},
                        {ADDR_BRIDGE_TASK, 2000},
                        {ADDR_FAULT_TASK, 1024}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ptr_to_u32(check_stack.start_addr[i]), areas[i].start);
    EXPECT_EQ(ptr_to_u32(check_stack.end_addr[i]), areas[i].start + areas[i].size + 4);
    EXPECT_EQ(word_at(areas[i].start), STACK_GUARD_LOW);
    EXPECT_EQ(word_at(areas[i].start + areas[i].size + 4), STACK_GUARD_HIGH);
  }
  EXPECT_EQ(stl_check_stack(), 0u);
}

TEST(TaskTables, DamagedGuardGivesTheStackIndexWithItsFlags) {
  test::KernelBoard board(boot_tables);
  board.run_ms(1);
  struct Case {
    std::vector<int> low, high; // stacks whose low / high guard is damaged
    uint32_t expected;
  };
  const Case cases[] = {
      {{0}, {}, 0x4000}, {{}, {0}, 0x8000}, {{0}, {0}, 0xC000},
      {{2}, {}, 0x4002}, {{}, {4}, 0x8004}, {{1}, {3}, 0x8003}, // a later damaged stack replaces an earlier one
  };
  for (const Case& c : cases) {
    for (int i : c.low) *check_stack.start_addr[i] = 0;
    for (int i : c.high) *check_stack.end_addr[i] = 0x12345678;
    EXPECT_EQ(stl_check_stack(), c.expected);
    for (int i : c.low) *check_stack.start_addr[i] = STACK_GUARD_LOW;
    for (int i : c.high) *check_stack.end_addr[i] = STACK_GUARD_HIGH;
  }
  EXPECT_EQ(stl_check_stack(), 0u);
  uint32_t where = 7;
  EXPECT_EQ(stl_get_stack_check_result(nullptr), -1);
  EXPECT_EQ(stl_get_stack_check_result(&where), 0);
  EXPECT_EQ(where, 7u) << "nothing recorded, nothing written";
}

void idle_entry() {
  for (;;) K_Task_Wait(0);
}

TEST(TaskTables, StackTableKeepsThirtyFiveStacksAndNullArgumentsAreRefused) {
  uint8_t slots[40] = {};
  uint8_t create_results[40] = {};
  test::KernelBoard board([&] {
    for (int i = 0; i < 36; ++i)
      create_results[i] = k_task_create_stack_s(uint8_t(50 + i), &slots[i], idle_entry,
                                                u32_to_ptr<uint8_t>(SDRAM_ADDR(0x200000u) + 128u * i), 64);
    create_results[36] = k_task_create_stack_s(10, &slots[36], idle_entry, nullptr, 64);
    create_results[37] = k_task_create_stack_s(10, nullptr, idle_entry, u32_to_ptr<uint8_t>(SDRAM_ADDR(0x300000u)), 64);
  });
  board.run_ms(1);
  for (int i = 0; i < 35; ++i) EXPECT_EQ(create_results[i], K_OK) << i;
  EXPECT_EQ(check_stack.task_index, 35);
  EXPECT_EQ(word_at(SDRAM_ADDR(0x200000u) + 128u * 35), 0u) << "36th creation registers no guards";
  EXPECT_EQ(create_results[35], K_ERROR) << "the kernel's own answer: every slot is used";
  EXPECT_EQ(create_results[36], 255);
  EXPECT_EQ(create_results[37], 255);
  EXPECT_EQ(word_at(SDRAM_ADDR(0x300000u)), 0u);
}

TEST(TaskTables, OverLongTablesAreCutToTheKernelLimitsAndReported) {
  uint8_t slots[40] = {};
  // One row more than the kernel takes of each kind: 36 tasks, 46 timers, 21 semaphores.
  static cmx_task_init_struct tasks[36];
  static cmx_timer_init_struct timers[46];
  std::fill(std::begin(slots), std::end(slots), 0);
  for (int i = 0; i < 36; ++i)
    tasks[i] = {uint8_t(50 + i), &slots[i], idle_entry, u32_to_ptr<uint8_t>(SDRAM_ADDR(0x200000u) + 128u * i), 64, "t"};
  for (int i = 0; i < 46; ++i) timers[i] = {uint8_t(i), 0, 3, &slots[0], 1, 100, 100};
  static uint8_t sema_result, task_result, timer_result, null_result;
  test::KernelBoard board([] {
    sema_result = init_cmx_sema(21);
    task_result = init_cmx_tasks(tasks, 36);
    timer_result = init_cmx_timer(timers, 46);
    null_result = uint8_t(init_cmx_tasks(nullptr, 3) | init_cmx_timer(nullptr, 2));
  });
  board.run_ms(1);
  EXPECT_EQ(sema_result, 0) << "semaphore 20 was not attempted";
  EXPECT_EQ(task_result, 0) << "task row 36 was not attempted";
  EXPECT_EQ(timer_result, 0) << "timer row 46 was not attempted";
  EXPECT_EQ(null_result, 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(cmx_sem[i].sem_count, 1u) << i;
  EXPECT_NE(slots[34], 0);
  EXPECT_EQ(slots[35], 0);
  for (int i = 0; i < 45; ++i) EXPECT_TRUE(cmx_timers[i].running) << i;
  // count << 8 | limit << 16 | kind: 0xC3 semaphores, 0xC1 tasks, 0xC2 timers.
  const std::vector<test::ErrorReport> reports = {
      {192, 21u << 8 | 20u << 16 | 0xC3u}, {192, 36u << 8 | 35u << 16 | 0xC1u}, {192, 46u << 8 | 45u << 16 | 0xC2u}};
  EXPECT_EQ(test::error_reports(), reports);
}

} // namespace
