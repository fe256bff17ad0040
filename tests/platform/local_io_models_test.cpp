// GPIO and timer models against the reference manual: the bit set/reset
// register (set wins over reset), output latch read back at the input
// register, a driven input pin, and input capture with its prescaler, the
// capture flag cleared by reading the captured value and the overcapture
// flag when a capture comes before the previous one was read.
#include <gtest/gtest.h>

#include <memory>

#include "mcu/gpio_model.h"
#include "sim/sim.h"
#include "stm32f427.h"
#include "support/test_board.h"

namespace {

class LocalIoModels : public ::testing::Test {
 protected:
  std::unique_ptr<test::KernelBoard> board;
  void SetUp() override {
    board = std::make_unique<test::KernelBoard>([] {});
    board->run_ms(1);
  }
};

TEST_F(LocalIoModels, GpioBitSetResetAndReadBack) {
  GPIO_TypeDef* d = GPIO_PORT(3);
  d->MODER = 1u << (2 * 11); // PD11 output
  struct Case {
    uint32_t bsrr;
    uint32_t odr_bit;
  } cases[] = {
      {1u << 11, 1},                   // set
      {1u << (16 + 11), 0},            // reset
      {(1u << 11) | (1u << 27), 1},    // both: set has priority
      {0, 1},                          // nothing changes
  };
  for (const Case& c : cases) {
    d->BSRR = c.bsrr;
    EXPECT_EQ((d->ODR >> 11) & 1u, c.odr_bit) << std::hex << c.bsrr;
    EXPECT_EQ((d->IDR >> 11) & 1u, c.odr_bit); // an output pin reads its level
    EXPECT_EQ(mcu::gpio_pin_level(3, 11), int(c.odr_bit));
  }
  EXPECT_EQ(d->BSRR, 0u); // write-only
  // An input pin follows the level driven from outside.
  mcu::gpio_drive(3, 3, 1);
  EXPECT_EQ((d->IDR >> 3) & 1u, 1u);
  mcu::gpio_drive(3, 3, 0);
  EXPECT_EQ((d->IDR >> 3) & 1u, 0u);
}

TEST_F(LocalIoModels, InputCaptureFlagsAndPrescaler) {
  GPIO_TypeDef* a = GPIO_PORT(0);
  a->MODER = 2u << (2 * 6); // PA6 alternate function 2 = TIM3 CH1
  a->AFR[0] = 2u << (4 * 6);
  TIM3->PSC = 83;
  TIM3->ARR = 0xFFFF;
  TIM3->EGR = TIM_EGR_UG;
  TIM3->CCMR1 = 1u; // CC1 input, direct, prescaler 1
  TIM3->CCER = TIM_CCER_CCE(0);
  TIM3->SR = 0;
  TIM3->CR1 = TIM_CR1_CEN;
  auto edge = [] {
    mcu::gpio_drive(0, 6, 1);
    sim::run_until(sim::now() + 100 * sim::kMicro);
    mcu::gpio_drive(0, 6, 0);
    sim::run_until(sim::now() + 100 * sim::kMicro);
  };
  edge();
  EXPECT_TRUE(TIM3->SR & TIM_SR_CCIF(0));
  EXPECT_FALSE(TIM3->SR & TIM_SR_CCOF(0));
  edge(); // captured again before CCR1 was read
  EXPECT_TRUE(TIM3->SR & TIM_SR_CCOF(0));
  (void)static_cast<uint32_t>(TIM3->CCR[0]);
  EXPECT_FALSE(TIM3->SR & TIM_SR_CCIF(0));
  EXPECT_TRUE(TIM3->SR & TIM_SR_CCOF(0)); // cleared only by writing 0
  TIM3->SR = 0;

  TIM3->CCMR1 = 1u | (2u << TIM_CCMR_ICPSC_Pos); // capture every 4th edge
  TIM3->CCER = 0;
  TIM3->CCER = TIM_CCER_CCE(0);
  int captures = 0;
  for (int i = 0; i < 8; ++i) {
    edge();
    if (TIM3->SR & TIM_SR_CCIF(0)) {
      ++captures;
      (void)static_cast<uint32_t>(TIM3->CCR[0]);
    }
  }
  EXPECT_EQ(captures, 2);
}

} // namespace
