// Kernel stand-in: scheduling, events, mailboxes, semaphores, resources,
// cyclic timers, the interrupt pipe and the task lock, run in virtual time.
#include <gtest/gtest.h>

#include <string>

#include "cmx_kernel.h"
#include "mcu/core_model.h"
#include "stm32f427.h"
#include "support/test_board.h"

extern "C" const cortex_vector_table __Vectors;

namespace {

test::Trace g_trace;
uint8_t g_hi, g_lo, g_mid;

void add(const std::string& s) { g_trace.add(s); }

class Kernel : public ::testing::Test {
protected:
  void SetUp() override {
    g_trace = {};
    g_hi = g_lo = g_mid = 0;
  }
};

// --- pre-emption at an event signal ------------------------------------------

void hi_waits_event() {
  for (;;) {
    uint16_t ev = K_Event_Wait(0x0001, 0, K_EVENT_CLEAR_MATCH);
    add("hi got " + std::to_string(ev));
  }
}

void lo_signals() {
  add("lo before signal");
  K_Event_Signal(0, g_hi, 0x0001);
  add("lo after signal");
  K_Task_Wait(0);
}

TEST_F(Kernel, HigherPriorityTaskPreemptsAtEventSignal) {
  test::KernelBoard board([] {
    K_Task_Create_Stack(10, &g_hi, hi_waits_event, nullptr);
    K_Task_Create_Stack(20, &g_lo, lo_signals, nullptr);
    K_Task_Start(g_hi);
    K_Task_Start(g_lo);
  });
  board.run_ms(5);
  ASSERT_EQ(g_trace.lines.size(), 3u);
  EXPECT_NE(g_trace.lines[0].find("lo before signal"), std::string::npos);
  EXPECT_NE(g_trace.lines[1].find("hi got 1"), std::string::npos);
  EXPECT_NE(g_trace.lines[2].find("lo after signal"), std::string::npos);
}

// --- mailboxes -----------------------------------------------------------------

int g_blocks[3] = {1, 2, 3};

void receiver_one_per_event() {
  K_Mbox_Event_Set(5, g_hi, 0x0002);
  for (;;) {
    K_Event_Wait(0x0002, 0, K_EVENT_CLEAR_MATCH);
    void* m = K_I_Mesg_Wait_Common(5, 0, K_NO_WAIT);
    add("got " + std::to_string(m ? *static_cast<int*>(m) : 0));
  }
}

void sender_burst() {
  K_Task_Lock(); // post the whole burst before the receiver runs
  for (int& b : g_blocks) EXPECT_EQ(K_I_Mesg_Send_Common(5, 0, &b, 0), K_OK);
  K_Task_Unlock();
  K_Task_Wait(0);
}

TEST_F(Kernel, MailboxRaisesOneEventPerMessageSoABurstIsNotStranded) {
  test::KernelBoard board([] {
    K_Task_Create_Stack(10, &g_hi, receiver_one_per_event, nullptr);
    K_Task_Create_Stack(20, &g_lo, sender_burst, nullptr);
    K_Task_Start(g_hi);
    K_Task_Start(g_lo);
  });
  board.run_ms(5);
  ASSERT_EQ(g_trace.lines.size(), 3u) << g_trace.joined();
  EXPECT_NE(g_trace.lines[0].find("got 1"), std::string::npos);
  EXPECT_NE(g_trace.lines[2].find("got 3"), std::string::npos);
  EXPECT_EQ(cmx_mbox[5].count, 0u);
}

void waiting_receiver() {
  void* m = K_I_Mesg_Wait_Common(6, 0, K_WAIT);
  add("waited " + std::to_string(*static_cast<int*>(m)));
  void* none = K_I_Mesg_Wait_Common(6, 3, K_WAIT);
  add(none ? "unexpected" : "timed out");
  K_Task_Wait(0);
}

void late_sender() {
  K_Task_Wait(2);
  K_I_Mesg_Send_Common(6, 0, &g_blocks[1], 0);
  K_Task_Wait(0);
}

TEST_F(Kernel, MailboxWaitHandsOverTheMessageAndTimesOut) {
  test::KernelBoard board([] {
    K_Task_Create_Stack(10, &g_hi, waiting_receiver, nullptr);
    K_Task_Create_Stack(20, &g_lo, late_sender, nullptr);
    K_Task_Start(g_hi);
    K_Task_Start(g_lo);
  });
  board.run_ms(10);
  ASSERT_EQ(g_trace.lines.size(), 2u) << g_trace.joined();
  EXPECT_EQ(g_trace.lines[0], "2000us waited 2");
  EXPECT_EQ(g_trace.lines[1], "5000us timed out");
  EXPECT_EQ(K_I_Mesg_Send_Common(30, 0, &g_blocks[0], 0), K_ERROR) << "mailbox beyond the configured count";
}

// --- semaphores and resources ----------------------------------------------------

void sem_taker() {
  for (uint16_t timeout : {4, 4, 0}) {
    uint8_t r = K_I_Semaphore_Get_Common(3, timeout, K_WAIT);
    add("take " + std::to_string(r));
  }
  K_Task_Wait(0);
}

void sem_poster() {
  K_Task_Wait(10);
  K_Semaphore_Post(3);
  K_Task_Wait(0);
}

TEST_F(Kernel, SemaphoreCountsTokensAndTimesOut) {
  test::KernelBoard board([] {
    K_Semaphore_Create(3, 1);
    K_Task_Create_Stack(10, &g_hi, sem_taker, nullptr);
    K_Task_Create_Stack(20, &g_lo, sem_poster, nullptr);
    K_Task_Start(g_hi);
    K_Task_Start(g_lo);
  });
  board.run_ms(20);
  ASSERT_EQ(g_trace.lines.size(), 3u) << g_trace.joined();
  EXPECT_EQ(g_trace.lines[0], "0us take 0");     // the initial token
  EXPECT_EQ(g_trace.lines[1], "4000us take 1");  // time-out after 4 ticks
  EXPECT_EQ(g_trace.lines[2], "10000us take 0"); // handed the posted token
}

void res_owner() {
  add("own " + std::to_string(K_I_Resource_Common(8, 0, K_WAIT, 0)));
  add("again " + std::to_string(K_I_Resource_Common(8, 0, K_WAIT, 0)));
  add("prio " + std::to_string(cmx_tcb[g_lo].priority));
  K_Task_Wait(5); // the urgent task now waits: our priority is raised
  add("raised " + std::to_string(cmx_tcb[g_lo].priority));
  add("release " + std::to_string(K_Resource_Release(8)));
  add("back " + std::to_string(cmx_tcb[g_lo].priority));
  K_Task_Wait(0);
}

void res_waiter() {
  K_Task_Wait(1);
  add("not owner " + std::to_string(K_Resource_Release(8)));
  add("busy " + std::to_string(K_I_Resource_Common(8, 0, K_NO_WAIT, 0)));
  add("timeout " + std::to_string(K_I_Resource_Common(8, 2, K_WAIT, 0)));
  add("got " + std::to_string(K_I_Resource_Common(8, 0, K_WAIT, 0)));
  K_Resource_Release(8);
  K_Task_Wait(0);
}

TEST_F(Kernel, ResourceHasOneOwnerWithPriorityInheritance) {
  test::KernelBoard board([] {
    K_Task_Create_Stack(10, &g_hi, res_waiter, nullptr);
    K_Task_Create_Stack(30, &g_lo, res_owner, nullptr);
    K_Task_Start(g_hi);
    K_Task_Start(g_lo);
  });
  board.run_ms(20);
  const char* expected[] = {"0us own 0",        "0us again 7",      "0us prio 30",      "1000us not owner 6",
                            "1000us busy 5",    "3000us timeout 1", "5000us raised 10", "5000us got 0",
                            "5000us release 0", "5000us back 30"};
  ASSERT_EQ(g_trace.lines.size(), std::size(expected)) << g_trace.joined();
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(g_trace.lines[i], expected[i]) << i;
}

// --- cyclic timers -----------------------------------------------------------------

void timer_task() {
  for (;;) {
    K_Event_Wait(0x0004, 0, K_EVENT_CLEAR_MATCH);
    add("tick");
  }
}

TEST_F(Kernel, CyclicTimerFiresAtExactVirtualTicks) {
  test::KernelBoard board([] {
    K_Task_Create_Stack(10, &g_hi, timer_task, nullptr);
    K_Timer_Create(7, 0, g_hi, 0x0004);
    K_I_Cyclic_Common(7, 10, 25, 3);
    K_Task_Start(g_hi);
  });
  board.run_ms(61);
  // The tick counts from the kernel start; the first expiry is 10 ticks later.
  ASSERT_EQ(g_trace.lines.size(), 3u) << g_trace.joined();
  EXPECT_EQ(g_trace.lines[0], "10000us tick");
  EXPECT_EQ(g_trace.lines[1], "35000us tick");
  EXPECT_EQ(g_trace.lines[2], "60000us tick");
  EXPECT_EQ(K_I_Cyclic_Common(44, 1, 1, 3), K_ERROR) << "timer never created";
}

// Timers and timed waits keep the tick at which they end: timers expiring at
// one tick signal in number order whatever order they were started in, a
// period changed while running applies from the next reload, a stopped,
// restarted or re-created timer keeps no old expiry, and a timed wait woken
// early or a shorter one begun later does not disturb the others' ends.
uint8_t g_waiter_d;

void records(const char* name) {
  for (;;) {
    K_Event_Wait(0xFFFF, 0, K_EVENT_CLEAR_MATCH);
    add(name);
  }
}
void task_a() { records("A"); }
void task_b() { records("B"); }
void task_c() {
  K_Task_Wait(30);
  add("C");
  K_Task_Wait(0);
}
void task_d() {
  K_Task_Wait(50);
  add("D woke");
  K_Task_Wait(5);
  add("D");
  K_Task_Wait(0);
}
void controller() {
  K_Task_Wait(12);
  K_Task_Wake(g_waiter_d);
  K_Task_Wait(10);                // tick 22
  K_I_Cyclic_Common(8, 0, 10, 2); // the period from the next reload on
  K_Task_Wait(13);                // tick 35
  K_Timer_Stop(8);
  K_Task_Wait(5);                // tick 40
  K_I_Cyclic_Common(8, 0, 0, 0); // restarts with its first delay
  K_Task_Wait(25);               // tick 65
  K_Timer_Create(8, 0, g_lo, 0x0002);
  K_Task_Wait(0);
}

TEST_F(Kernel, TimersAndTimedWaitsEndAtTheirTicksInTheirOrder) {
  uint8_t ctl{};
  uint8_t waiter_c{};
  test::KernelBoard board([&] {
    K_Task_Create_Stack(5, &ctl, controller, nullptr);
    K_Task_Create_Stack(20, &g_lo, task_a, nullptr);
    K_Task_Create_Stack(20, &g_mid, task_b, nullptr);
    K_Task_Create_Stack(15, &waiter_c, task_c, nullptr);
    K_Task_Create_Stack(15, &g_waiter_d, task_d, nullptr);
    K_Timer_Create(5, 0, g_mid, 0x0001);
    K_I_Cyclic_Common(5, 10, 0, 3); // started first, numbered after timer 3
    K_Timer_Create(3, 0, g_lo, 0x0001);
    K_I_Cyclic_Common(3, 10, 0, 3);
    K_Timer_Create(8, 0, g_lo, 0x0002);
    K_I_Cyclic_Common(8, 20, 4, 3);
    for (uint8_t t : {ctl, g_lo, g_mid, waiter_c, g_waiter_d}) K_Task_Start(t);
  });
  board.run_ms(100);
  const char* expected[] = {"10000us A", "10000us B", "12000us D woke", "17000us D", "20000us A",
                            "24000us A", "30000us C", "34000us A",      "60000us A"};
  ASSERT_EQ(g_trace.lines.size(), std::size(expected)) << g_trace.joined();
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(g_trace.lines[i], expected[i]) << i;
}

// --- interrupt pipe -------------------------------------------------------------------

void test_irq5_handler() { K_I_Intrp_Pipe_In(K_PIPE_EVENT_SIGNAL, g_hi, 0x0010); }

void irq_waiter() {
  for (;;) {
    uint16_t ev = K_Event_Wait(0x0010, 0, K_EVENT_CLEAR_MATCH);
    add("irq event " + std::to_string(ev));
  }
}

void busy_low_task() {
  for (;;) {
    uint32_t v = SysTick->VAL; // a task that never blocks, only touches registers
    (void)v;
  }
}

TEST_F(Kernel, InterruptReachesATaskThroughThePipeAndPreemptsARunningTask) {
  cortex_vector_table vectors = __Vectors;
  vectors.irq[5] = test_irq5_handler;
  test::BoardOptions opt;
  opt.vectors = &vectors;
  test::KernelBoard board(
      [] {
        NVIC->ISER[0] = 1u << 5;
        K_Task_Create_Stack(10, &g_hi, irq_waiter, nullptr);
        K_Task_Create_Stack(200, &g_lo, busy_low_task, nullptr);
        K_Task_Start(g_hi);
        K_Task_Start(g_lo);
        sim::schedule_in(3 * sim::kMilli + 500 * sim::kMicro, [] { mcu::irq_pend(5); });
      },
      opt);
  board.run_ms(5);
  ASSERT_EQ(g_trace.lines.size(), 1u) << g_trace.joined();
  EXPECT_EQ(g_trace.lines[0].substr(0, 4), "3500");
  EXPECT_NE(g_trace.lines[0].find("irq event 16"), std::string::npos);
}

// --- task lock -----------------------------------------------------------------------

void locked_signaller() {
  K_Task_Lock();
  K_Event_Signal(0, g_hi, 0x0001);
  add("still running under lock");
  K_Task_Unlock();
  add("after unlock");
  K_Task_Wait(0);
}

TEST_F(Kernel, TaskLockDefersTheSwitchUntilUnlock) {
  test::KernelBoard board([] {
    K_Task_Create_Stack(10, &g_hi, hi_waits_event, nullptr);
    K_Task_Create_Stack(20, &g_lo, locked_signaller, nullptr);
    K_Task_Start(g_hi);
    K_Task_Start(g_lo);
  });
  board.run_ms(2);
  ASSERT_EQ(g_trace.lines.size(), 3u) << g_trace.joined();
  EXPECT_NE(g_trace.lines[0].find("still running under lock"), std::string::npos);
  EXPECT_NE(g_trace.lines[1].find("hi got 1"), std::string::npos);
  EXPECT_NE(g_trace.lines[2].find("after unlock"), std::string::npos);
}

// --- determinism ----------------------------------------------------------------------

void worker(int id, uint16_t period) {
  for (int n = 0;; ++n) {
    K_Task_Wait(period);
    std::string line = "w"; // built in steps: GCC 12 at -O3 reports a false overlap (-Wrestrict) otherwise
    line += std::to_string(id);
    line += ' ';
    line += std::to_string(n);
    add(line);
    if (n % 3 == 0) K_Event_Signal(0, g_mid, 1);
  }
}
void w1() { worker(1, 3); }
void w2() { worker(2, 7); }
void collector() {
  for (;;) add("c " + std::to_string(K_Event_Wait(1, 0, K_EVENT_CLEAR_ALL_AT_END)));
}

std::string scenario() {
  g_trace = {};
  test::KernelBoard board([] {
    K_Task_Create_Stack(50, &g_hi, w1, nullptr);
    K_Task_Create_Stack(50, &g_lo, w2, nullptr);
    K_Task_Create_Stack(40, &g_mid, collector, nullptr);
    K_Task_Start(g_hi);
    K_Task_Start(g_lo);
    K_Task_Start(g_mid);
  });
  board.run_ms(200);
  return g_trace.joined();
}

TEST_F(Kernel, SameScenarioRunTwiceGivesTheIdenticalTrace) {
  std::string a = scenario();
  std::string b = scenario();
  EXPECT_GT(a.size(), 1000u);
  EXPECT_EQ(a, b);
}

// --- queues ---------------------------------------------------------------------------

TEST_F(Kernel, QueueKeepsOrderAndReportsFullAndEmpty) {
  test::KernelBoard board([] {});
  uint16_t store[3];
  ASSERT_EQ(K_Que_Create(2, 3, store, sizeof(uint16_t)), K_OK);
  for (uint16_t v : {11, 12, 13}) EXPECT_EQ(K_I_Que_Add_Common(2, &v, K_QUE_BOTTOM), K_OK);
  uint16_t extra = 14;
  EXPECT_EQ(K_I_Que_Add_Common(2, &extra, K_QUE_BOTTOM), K_QUE_FULL);
  uint16_t out = 0;
  EXPECT_EQ(K_I_Que_Get_Common(2, &out, K_QUE_TOP), K_OK);
  EXPECT_EQ(out, 11);
  EXPECT_EQ(K_Que_Reset(2), K_OK);
  EXPECT_EQ(K_I_Que_Get_Common(2, &out, K_QUE_TOP), K_QUE_EMPTY);
}

// --- time passes at kernel calls; a loop without them is reported -----------------

void polls_tick_counter() {
  while (K_OS_Tick_Get_Ctr() < 5) {
  }
  add("tick 5 seen");
  K_Task_Wait(0);
}

TEST_F(Kernel, TaskPollingTheKernelSeesTheTickAdvance) {
  test::KernelBoard board([] {
    K_Task_Create_Stack(20, &g_hi, polls_tick_counter, nullptr);
    K_Task_Start(g_hi);
  });
  board.run_ms(10);
  ASSERT_EQ(g_trace.lines.size(), 1u);
  EXPECT_EQ(g_trace.lines[0], "5000us tick 5 seen");
}

void spins_on_ram() {
  while (cmx_tick_count < 5) { // plain memory: no register access, no kernel call
  }
  K_Task_Wait(0);
}

TEST(KernelDeathTest, LoopWithoutSyncPointIsStoppedWithTimeTaskAndPlace) {
  EXPECT_DEATH(
      {
        test::BoardOptions o;
        o.hang_timeout_s = 1;
        test::KernelBoard board(
            [] {
              K_Task_Create_Stack(20, &g_hi, spins_on_ram, nullptr);
              K_Task_Name(g_hi, "SPIN");
              K_Task_Start(g_hi);
            },
            o);
        board.run_ms(10);
      },
      "no progress: virtual time 0\\.000[0-9]+ s has not moved for 1 s of processor time.*"
      "running: task 1 \"SPIN\" \\(priority 20\\).*at 0x[0-9a-f]+ \\(last register access or kernel call at 0x");
}

} // namespace
