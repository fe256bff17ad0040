// Checked semaphores and resources on the running kernel: an owner's second
// take answers 7 and one release frees; release by a non-owner answers 6
// and keeps the check mark; a waiter times out with 1 and keeps its wait
// bit; waiters are served by priority and the owner inherits the most
// urgent waiter's priority; numbers out of range answer 255 and lock nothing.
#include <gtest/gtest.h>

#include <string>

#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_tasks.h"
#include "support/test_board.h"

namespace {

test::Trace g_trace;
uint8_t g_hi, g_mid, g_lo;
void add(const std::string& s) { g_trace.add(s); }
std::string n(unsigned v) { return std::to_string(v); }

class CheckedLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trace = {};
    g_hi = g_mid = g_lo = 0;
  }
  // Boots with the board's semaphores and the given tasks (priority, entry).
  static void boot(std::initializer_list<std::pair<uint8_t, void (*)()>> tasks, uint8_t* slots[]) {
    init_cmx_sema(MAX_SEMAPHORES);
    int i = 0;
    for (auto& t : tasks) {
      K_Task_Create_Stack(t.first, slots[i], t.second, nullptr);
      K_Task_Start(*slots[i]);
      ++i;
    }
  }
};

// ---------------------------------------------------------------- one task

void owner_alone() {
  add("take " + n(get_wait_resource(8, 0, K_WAIT)));
  add("again " + n(get_wait_resource(8, 0, K_WAIT)));
  add("held " + n(resource_check[8]));
  add("release " + n(K_Resource_Release(8)));
  add("free " + n(cmx_res[8].owner == nullptr) + " mark " + n(resource_check[8]));
  add("release free " + n(K_Resource_Release(8)));
  K_Task_Wait(0);
}

TEST_F(CheckedLocks, OwnersSecondTakeAnswers7AndOneReleaseFrees) {
  static uint8_t* slots[] = {&g_hi};
  test::KernelBoard board([] { boot({{10, owner_alone}}, slots); });
  board.run_ms(2);
  const char* expected[] = {"0us take 0",      "0us again 7",       "0us held 1",
                            "0us release 0",   "0us free 1 mark 0", "0us release free 6"};
  ASSERT_EQ(g_trace.lines.size(), std::size(expected)) << g_trace.joined();
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(g_trace.lines[i], expected[i]);
}

// ------------------------------------------- owner, urgent and middle waiter

void lo_owner() {
  add("lo take " + n(get_wait_resource(12, 0, K_WAIT)));
  K_Task_Wait(5);
  add("lo raised to " + n(cmx_tcb[g_lo].priority));
  add("lo release " + n(K_Resource_Release(12)));
  add("lo back to " + n(cmx_tcb[g_lo].priority));
  K_Task_Wait(0);
}

void mid_waiter() {
  K_Task_Wait(2);
  add("mid got " + n(get_wait_resource(12, 0, K_WAIT)));
  K_Resource_Release(12);
  K_Task_Wait(0);
}

void hi_contender() {
  K_Task_Wait(1);
  uint8_t r = K_Resource_Release(12);
  add("hi release " + n(r) + " mark " + n(resource_check[12]));
  add("hi busy " + n(get_wait_resource(12, 0, K_NO_WAIT)));
  r = get_wait_resource(12, 2, K_WAIT);
  add("hi timeout " + n(r) + " waitbit " + n((resource_wait_for[12] >> g_hi) & 1u));
  r = get_wait_resource(12, 0, K_WAIT);
  add("hi got " + n(r) + " waitbit " + n((resource_wait_for[12] >> g_hi) & 1u));
  add("hi release " + n(K_Resource_Release(12)));
  K_Task_Wait(0);
}

TEST_F(CheckedLocks, WaitersAreServedByPriorityAndTheOwnerInheritsTheUrgentOnesPriority) {
  static uint8_t* slots[] = {&g_hi, &g_mid, &g_lo};
  test::KernelBoard board([] { boot({{10, hi_contender}, {20, mid_waiter}, {30, lo_owner}}, slots); });
  board.run_ms(10);
  const char* expected[] = {
      "0us lo take 0",
      "1000us hi release 6 mark 1", // refused: the mark still shows the owner's hold
      "1000us hi busy 5",
      "3000us hi timeout 1 waitbit 1", // keeps its bit after the time-out
      "5000us lo raised to 10",        // raised to the urgent waiter, not the middle one
      "5000us hi got 0 waitbit 0",     // handed over ahead of the earlier middle waiter
      "5000us hi release 0",
      "5000us mid got 0",
      "5000us lo release 0",
      "5000us lo back to 30",
  };
  ASSERT_EQ(g_trace.lines.size(), std::size(expected)) << g_trace.joined();
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(g_trace.lines[i], expected[i]) << i;
  EXPECT_EQ(cmx_res[12].owner, nullptr);
  EXPECT_EQ(resource_check[12], 0);
}

// ---------------------------------------------------------------- misuse

void misuse() {
  add("res 50 " + n(get_wait_resource(50, 0, K_WAIT)));
  add("res common 50 " + n(K_I_Resource_Common(50, 0, K_WAIT, 0)));
  add("release 50 " + n(K_Resource_Release(50)));
  add("sem 20 " + n(get_wait_semaphore(20, 0, K_WAIT)));
  add("post 20 " + n(K_Semaphore_Post(20)));
  add("create 20 " + n(K_Semaphore_Create(20, 1)));
  K_Task_Wait(0);
}

TEST_F(CheckedLocks, NumbersOutOfRangeAnswer255AndLockNothing) {
  static uint8_t* slots[] = {&g_hi};
  test::KernelBoard board([] { boot({{10, misuse}}, slots); });
  board.run_ms(2);
  const char* expected[] = {"0us res 50 255", "0us res common 50 255", "0us release 50 255",
                            "0us sem 20 255", "0us post 20 255",       "0us create 20 255"};
  ASSERT_EQ(g_trace.lines.size(), std::size(expected)) << g_trace.joined();
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(g_trace.lines[i], expected[i]);
}

void semaphore_user() {
  add("free " + n(sema_check[4]) + " count " + n(cmx_sem[4].sem_count));
  uint8_t r = get_wait_semaphore(4, 0, K_WAIT);
  add("take " + n(r) + " mark " + n(sema_check[4]));
  add("recreate held " + n(K_Semaphore_Create(4, 1)));
  add("no wait " + n(get_wait_semaphore(4, 0, K_NO_WAIT)));
  add("time-out " + n(get_wait_semaphore(4, 3, K_WAIT)));
  r = K_Semaphore_Post(4);
  add("post " + n(r) + " mark " + n(sema_check[4]));
  add("take " + n(get_wait_semaphore(4, 0, K_WAIT)));
  K_Semaphore_Post(4);
  K_Task_Wait(0);
}

TEST_F(CheckedLocks, SemaphoreCheckTableFollowsTakeAndPost) {
  static uint8_t* slots[] = {&g_hi};
  test::KernelBoard board([] { boot({{10, semaphore_user}}, slots); });
  board.run_ms(10);
  const char* expected[] = {"0us free 0 count 1", "0us take 0 mark 1", "0us recreate held 255", "0us no wait 2",
                            "3000us time-out 1",  "3000us post 0 mark 0", "3000us take 0"};
  ASSERT_EQ(g_trace.lines.size(), std::size(expected)) << g_trace.joined();
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(g_trace.lines[i], expected[i]);
}

TEST_F(CheckedLocks, StartUpCodeTakesAndReleasesResourcesBeforeTheKernelRuns) {
  static uint8_t results[3];
  test::KernelBoard board([] {
    results[0] = get_wait_resource(14, 0, K_WAIT);
    results[1] = get_wait_resource(14, 0, K_WAIT);
    results[2] = K_Resource_Release(14);
  });
  board.run_ms(1);
  EXPECT_EQ(results[0], K_OK);
  EXPECT_EQ(results[1], K_RESOURCE_OWNED);
  EXPECT_EQ(results[2], K_OK);
  EXPECT_EQ(cmx_res[14].owner, nullptr);
}

// ------------------------------------------- wait bits of the upper task slots

uint8_t g_fill[33];
void idle_task() { K_Task_Wait(0); }
void slot_owner() {
  get_wait_resource(12, 0, K_WAIT);
  K_Task_Wait(0);
}
void slot_waiter() {
  K_Task_Wait(1);
  add("waiter slot " + n(g_hi) + " timeout " + n(get_wait_resource(12, 2, K_WAIT)));
  K_Task_Wait(0);
}

TEST_F(CheckedLocks, EveryTaskSlotHasItsOwnWaitBit) {
  // Slots 1..32 taken by idle tasks; the owner and the waiter get the last two.
  test::KernelBoard board([] {
    init_cmx_sema(MAX_SEMAPHORES);
    for (uint8_t& s : g_fill) K_Task_Create_Stack(200, &s, idle_task, nullptr);
    K_Task_Create_Stack(20, &g_lo, slot_owner, nullptr);
    K_Task_Create_Stack(10, &g_hi, slot_waiter, nullptr);
    K_Task_Start(g_lo);
    K_Task_Start(g_hi);
  });
  board.run_ms(5);
  ASSERT_EQ(g_hi, K_TASKS_CEILING) << "the waiter has the last slot";
  ASSERT_EQ(g_trace.lines.size(), 1u) << g_trace.joined();
  EXPECT_EQ(g_trace.lines[0], "3000us waiter slot 35 timeout 1");
  EXPECT_EQ(resource_wait_for[12], uint64_t(1) << K_TASKS_CEILING) << "its own bit, kept after the time-out";
}

} // namespace
