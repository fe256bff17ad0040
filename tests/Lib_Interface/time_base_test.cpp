// Time base: the half-bridges' dead time counted by the tick, the status-LED step every 50 ms,
// the time-out helpers before and after the kernel start, and a pended tick
// exception without the timer's count flag.
#include <gtest/gtest.h>

#include <vector>

#include "digital_io.h"
#include "image_boot.h"
#include "halfbridge.h"
#include "support/test_board.h"
#include "time_base.h"

namespace {

class TimeBase : public ::testing::Test {
protected:
  void TearDown() override { sim::power_off(); }
};

TEST_F(TimeBase, TickCountsTheHalfBridgesDeadTimeOncePerMillisecond) {
  test::KernelBoard board([] {});
  board.run_ms(3);
  hb_com[0].state = HB_COM_OFF_FROM_HIGH; // a bridge whose high side just went off
  hb_com[0].delay_ms = 3;
  board.run_ms(1);
  EXPECT_EQ(hb_com[0].delay_ms, 2u);
  board.run_ms(2);
  EXPECT_EQ(hb_com[0].delay_ms, 0u);
  EXPECT_EQ(hb_com[0].state, HB_COM_OFF) << "the dead time is over, nothing was waiting";
}

TEST_F(TimeBase, KernelTickAndCounterAdvanceOncePerMillisecond) {
  test::KernelBoard board([] {});
  board.run_ms(10);
  uint32_t t = time_ms();
  uint32_t k = K_OS_Tick_Get_Ctr();
  board.run_ms(25);
  EXPECT_EQ(time_ms() - t, 25u);
  EXPECT_EQ(K_OS_Tick_Get_Ctr() - k, 25u);
}

TEST_F(TimeBase, StatusLedStepsOnlyAtMultiplesOf50Ms) {
  test::KernelBoard board([] {
    init_led(LED_PIN_CHANNEL);
    led_signal(0, 1000, 1000); // each step counts act_time down by one
  });
  board.run_ms(3);
  set_time_ms(0);
  std::vector<uint32_t> steps;
  uint16_t last = led.act_time;
  for (int i = 0; i < 210; ++i) {
    board.run_ms(1);
    if (led.act_time != last) steps.push_back(time_ms());
    last = led.act_time;
  }
  EXPECT_EQ(steps, (std::vector<uint32_t>{50, 100, 150, 200}));
}

uint32_t g_before[2], g_after[2];

void task_pends_tick_without_count_flag() {
  K_Task_Wait(1);
  (void)uint32_t(SysTick->CTRL); // the flag of the last tick is read (and cleared) by its handler already
  g_before[0] = time_ms();
  g_before[1] = K_OS_Tick_Get_Ctr();
  SCB->ICSR = SCB_ICSR_PENDSTSET;
  (void)uint32_t(SCB->ICSR); // the pended tick is taken here
  g_after[0] = time_ms();
  g_after[1] = K_OS_Tick_Get_Ctr();
  K_Task_Wait(0);
}

TEST_F(TimeBase, PendedTickWithoutCountFlagDoesNothing) {
  uint8_t slot{};
  test::KernelBoard board([&] {
    K_Task_Create_Stack(20, &slot, task_pends_tick_without_count_flag, nullptr);
    K_Task_Start(slot);
  });
  board.run_ms(5);
  EXPECT_NE(g_before[0], 0u);
  EXPECT_EQ(g_after[0], g_before[0]);
  EXPECT_EQ(g_after[1], g_before[1]);
}

TEST_F(TimeBase, WaitFinishesAfterItsTicks) {
  test::KernelBoard board([] {});
  board.run_ms(2);
  EXPECT_EQ(waittime_finished(timeout_time(0)), 0u);
  uint32_t finish = timeout_time(10);
  board.run_ms(9);
  EXPECT_EQ(waittime_finished(finish), 255u);
  EXPECT_EQ(check_timeout(finish), 0);
  board.run_ms(1);
  EXPECT_EQ(waittime_finished(finish), 0u);
  EXPECT_EQ(check_timeout(finish), -1);
  EXPECT_EQ(check_timeout(0), -1);
}

int32_t g_results[4];
uint32_t g_times[2];

TEST_F(TimeBase, CheckTimeoutBeforeKernelStartAddsOneMillisecondPerCall) {
  test::KernelBoard board([] {
    SysTick->CTRL = 0; // as in the start-up steps before the tick is set up
    set_time_ms(100);
    g_results[0] = check_timeout(103);
    g_results[1] = check_timeout(103);
    g_results[2] = check_timeout(103);
    g_times[0] = time_ms();
  });
  board.run_ms(5); // each call waits a loop of about a millisecond
  EXPECT_EQ(g_results[0], 0);
  EXPECT_EQ(g_results[1], 0);
  EXPECT_EQ(g_results[2], -1);
  EXPECT_EQ(g_times[0], 103u);
}

void task_checks_timeout() {
  set_time_ms(500);
  g_results[3] = check_timeout(501);
  g_times[1] = time_ms();
  K_Task_Wait(0);
}

TEST_F(TimeBase, CheckTimeoutAfterKernelStartOnlyCompares) {
  uint8_t slot{};
  test::KernelBoard board([&] {
    K_Task_Create_Stack(20, &slot, task_checks_timeout, nullptr);
    K_Task_Start(slot);
  });
  board.run_ms(1);
  EXPECT_EQ(g_results[3], 0);
  EXPECT_EQ(g_times[1], 500u);
}

} // namespace
