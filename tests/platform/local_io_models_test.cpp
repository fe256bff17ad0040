// GPIO and timer models against the reference manual: the bit set/reset
// register (set wins over reset), output latch read back at the input
// register, a driven input pin, and input capture with its prescaler, the
// capture flag cleared by reading the captured value and the overcapture
// flag when a capture comes before the previous one was read; the timers'
// interrupt lines (one line shared by two timers, a line raised by enabling
// an interrupt whose flag is set) and a prescaler taken at the update event
// changing the counting rate. A conversion's duration following the
// sample time and the converter clock's prescaler written between scans. A converter
// scan handing its results to DMA streams: each result to the first stream
// that serves the converter, and an overrun once a result finds none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "board/board_io_testctl.h"
#include "mcu/adc_model.h"
#include "mcu/gpio_model.h"
#include "mcu/bus.h"
#include "mcu/rcc_model.h"
#include "mcu/tim_model.h"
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
      {1u << 11, 1},                // set
      {1u << (16 + 11), 0},         // reset
      {(1u << 11) | (1u << 27), 1}, // both: set has priority
      {0, 1},                       // nothing changes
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

// A port's input register is kept between the changes that can move it
// (register writes, the board's drive) and asks only the pins a timer may
// drive at each read: after any mix of writes, drives and time it reads
// what each pin's own level gives, a timer's PWM output included.
TEST_F(LocalIoModels, PortInputRegisterIsEachPinsLevelThroughWritesDrivesAndTime) {
  TIM3->PSC = 0;
  TIM3->ARR = 999;
  TIM3->CCR[0] = 400; // PA6 (TIM3 CH1, function 2): PWM, active 40 % of the period
  TIM3->CCMR1 = TIM_OCM_PWM1 << TIM_CCMR_OCM_Pos;
  TIM3->CCER = TIM_CCER_CCE(0);
  TIM3->EGR = TIM_EGR_UG;
  TIM3->CR1 = TIM_CR1_CEN;
  GPIO_TypeDef* a = GPIO_PORT(0);
  a->MODER = 2u << (2 * 6);
  a->AFR[0] = 2u << (4 * 6);
  uint32_t seed = 2024;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 7;
  };
  auto each_pin = [] {
    uint32_t v = 0;
    for (unsigned pin = 0; pin < 16; ++pin) v |= uint32_t(mcu::gpio_pin_level(0, pin) == 1) << pin;
    return v;
  };
  unsigned pwm_high = 0, pwm_low = 0;
  for (int step = 0; step < 600; ++step) {
    const uint32_t r = next();
    const uint32_t v = next() | next() << 16;
    const unsigned pin = r % 16;
    switch ((r >> 4) % 9) {
    case 0: // keep PA6 on its timer most of the time
      a->MODER = (v & ~(3u << 12)) | 2u << 12;
      break;
    case 1:
      a->OTYPER = v & 0xFFFFu;
      break;
    case 2:
      a->PUPDR = v;
      break;
    case 3:
      a->ODR = v & 0xFFFFu;
      break;
    case 4:
      a->BSRR = v;
      break;
    case 5:
      a->AFR[(v >> 3) & 1u] = (v & 1u) ? next() : ((v >> 8) & ~(0xFu << 24)) | 2u << 24;
      break;
    case 6:
      mcu::gpio_drive(0, pin, int(v % 3) - 1);
      break;
    default:
      sim::run_until(sim::now() + (v % 2000) * 10); // up to 20 us: across the PWM's edges
      break;
    }
    ASSERT_EQ(a->IDR, each_pin()) << "step " << step;
    if (((a->MODER >> 12) & 3u) == 2u && ((a->AFR[0] >> 24) & 0xFu) == 2u) ++((a->IDR >> 6) & 1u ? pwm_high : pwm_low);
  }
  EXPECT_GT(pwm_high, 20u) << "the timer's output seen high and low";
  EXPECT_GT(pwm_low, 20u);
}

// A running counter is brought up to date only when it has made a tick
// since the last look: read back to back, after its count, prescaler or
// run state changed and after time passed, it reads what counting every
// tick of its clock from the last change gives.
TEST_F(LocalIoModels, CounterReadsWhatCountingEveryTickGivesThroughChanges) {
  const uint64_t clk = mcu::tim_clock_hz(2); // TIM3
  uint32_t psc = 0;
  TIM3->ARR = 0xFFFF;
  TIM3->PSC = psc;
  TIM3->EGR = TIM_EGR_UG;
  TIM3->CR1 = TIM_CR1_CEN;
  sim::Nanos since = sim::now();
  uint32_t from = 0;
  bool running = true;
  auto expected = [&] {
    if (!running) return from;
    const unsigned __int128 ticks = (unsigned __int128)(sim::now() - since) * clk / ((psc + 1ull) * 1000000000ull);
    return uint32_t((from + ticks) % 0x10000u);
  };
  uint32_t seed = 77;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int step = 0; step < 400; ++step) {
    const uint32_t r = next();
    switch (r % 6) {
    case 0: // a new count
      TIM3->CNT = r >> 8 & 0xFFFFu;
      from = r >> 8 & 0xFFFFu;
      since = sim::now();
      break;
    case 1: // a new prescaler, taken at once by an update event (count from 0)
      psc = r >> 8 & 7u;
      TIM3->PSC = psc;
      TIM3->EGR = TIM_EGR_UG;
      from = 0;
      since = sim::now();
      break;
    case 2: // stopped and started again
      TIM3->CR1 = 0;
      from = expected();
      running = false;
      sim::run_until(sim::now() + (r >> 8) % 3000);
      ASSERT_EQ(uint32_t(TIM3->CNT), from) << "step " << step << ", stopped";
      TIM3->CR1 = TIM_CR1_CEN;
      since = sim::now();
      running = true;
      break;
    case 3:
      sim::run_until(sim::now() + (r >> 8) % 5000);
      break;
    default:
      break;
    }
    for (int i = 0; i < 5; ++i) { // back to back: 60 ns apart, within a tick or across one
      const uint32_t cnt = TIM3->CNT;
      ASSERT_EQ(cnt, expected()) << "step " << step << ", read " << i;
    }
  }
}

// TIM1's update and TIM10 share one line: it rises when the first of them
// asserts it, stays up while either does, and a flag already set raises it
// when its interrupt is enabled. Rising edges show as pending (the line is
// not enabled in the NVIC, so nothing takes it).
TEST_F(LocalIoModels, SharedTimerLineFollowsBothTimersFlags) {
  constexpr int kLine = IRQ_TIM1_UP_TIM10;
  auto rose = [] { // a rising edge since the last look
    const bool p = (NVIC->ISPR[kLine / 32] >> (kLine % 32)) & 1u;
    NVIC->ICPR[kLine / 32] = 1u << (kLine % 32);
    return p;
  };
  rose();
  TIM1->EGR = TIM_EGR_UG; // flag set, interrupt not enabled
  EXPECT_FALSE(rose());
  TIM1->DIER = TIM_DIER_UIE; // enabling it raises the line
  EXPECT_TRUE(rose());
  TIM10->DIER = TIM_DIER_UIE;
  TIM10->EGR = TIM_EGR_UG; // the line is up already
  EXPECT_FALSE(rose());
  TIM1->SR = 0; // TIM10 still holds it up
  TIM1->EGR = TIM_EGR_UG;
  EXPECT_FALSE(rose());
  TIM1->SR = 0;
  TIM10->SR = 0; // now down
  TIM10->EGR = TIM_EGR_UG;
  EXPECT_TRUE(rose());
  TIM10->DIER = 0;
  TIM1->DIER = 0;
  TIM10->DIER = TIM_DIER_UIE; // its flag is still set
  EXPECT_TRUE(rose());
}

// A prescaler written while counting is taken at the next update event; the
// counter then goes on at the new rate.
TEST_F(LocalIoModels, PrescalerTakenAtUpdateChangesTheCountingRate) {
  const uint64_t hz = mcu::tim_clock_hz(1);
  TIM2->PSC = uint32_t(hz / 1000000 - 1); // 1 MHz
  TIM2->EGR = TIM_EGR_UG;
  TIM2->CR1 = TIM_CR1_CEN;
  sim::Nanos start = sim::now();
  auto counted = [&start](uint64_t mhz) { // counts expected since start (the read itself within the tolerance)
    return double((sim::now() - start) * mhz / 1000);
  };
  sim::run_until(sim::now() + 1000 * sim::kMicro);
  EXPECT_NEAR(double(TIM2->CNT), counted(1), 1);
  TIM2->PSC = uint32_t(hz / 4000000 - 1); // 4 MHz from the next update event on
  sim::run_until(sim::now() + 100 * sim::kMicro);
  EXPECT_NEAR(double(TIM2->CNT), counted(1), 1);
  TIM2->EGR = TIM_EGR_UG; // counts from 0 at 4 MHz
  start = sim::now();
  sim::run_until(sim::now() + 100 * sim::kMicro);
  EXPECT_NEAR(double(TIM2->CNT), counted(4), 1);
}

TEST_F(LocalIoModels, ConversionTimeFollowsSampleTimeAndPrescalerBetweenScans) {
  ADC1->CR2 = 0;
  ADC1->CR1 = 0;
  ADC1->SQR1 = 0; // one conversion of channel 0
  ADC1->SQR3 = 0;
  ADC1->CR2 = ADC_CR2_ADON;
  auto scan_ns = [] {
    (void)static_cast<uint32_t>(ADC1->DR); // EOC cleared
    const sim::Nanos start = sim::now();
    ADC1->CR2 = ADC_CR2_ADON | ADC_CR2_SWSTART;
    while (!(ADC1->SR & ADC_SR_EOC)) {
    }
    return double(sim::now() - start);
  };
  const double pclk2 = mcu::clocks().pclk2;
  auto want_ns = [pclk2](unsigned cycles, unsigned prescaler) { return (cycles + 12) * prescaler * 1e9 / pclk2; };
  const double slack = 3 * mcu::kRegisterAccessNs; // the start and the polls
  struct Case {
    uint32_t smpr2, ccr; // sample-time code of channel 0, prescaler field
    unsigned cycles, prescaler;
  } cases[] = {{0, 0, 3, 2}, {7, 0, 480, 2}, {7, 3, 480, 8}, {0, 3, 3, 8}, {0, 0, 3, 2}};
  for (const Case& c : cases) {
    ADC1->SMPR2 = c.smpr2;
    ADC_COMMON->CCR = c.ccr << ADC_CCR_ADCPRE_Pos;
    const double want = want_ns(c.cycles, c.prescaler);
    for (int i = 0; i < 2; ++i) { // the second scan as the first
      const double got = scan_ns();
      EXPECT_GE(got, want - 1) << c.cycles << " cycles /" << c.prescaler;
      EXPECT_LE(got, want + slack) << c.cycles << " cycles /" << c.prescaler;
    }
  }
}

// ADC1 scans channels 0..3 into DMA2 stream 0 and stream 4 (both serve it
// on channel 0); a stream with a count of 0 stays off.
TEST_F(LocalIoModels, AdcScanResultsGoToTheServingStreamUntilNoneTakesThem) {
  static uint16_t mem0[16], mem4[16];
  const double mv[4] = {100, 900, 1700, 2500};
  uint16_t count[4];
  for (unsigned ch = 0; ch < 4; ++ch) {
    board::set_adc_input_mv(0, ch, mv[ch]);
    count[ch] = uint16_t(std::lround(mv[ch] * 4095.0 / mcu::kAdcVrefMv));
  }
  struct Case {
    const char* what;
    bool dma;
    uint16_t ndtr0; // stream 0, not circular
    uint16_t ndtr4; // stream 4
    bool circular4;
    unsigned taken0, taken4; // results each stream takes, in order
    bool eoc, ovr;
    uint16_t dr; // index of the value left in DR
  } cases[] = {
      {"circular stream takes all", true, 0, 16, true, 0, 4, false, false, 3},
      {"stream ends before the last result", true, 0, 3, false, 0, 3, true, false, 3},
      {"stream ends two results early: overrun", true, 0, 2, false, 0, 2, true, true, 2},
      {"first stream ends, second takes the rest", true, 2, 16, true, 2, 2, false, false, 3},
      {"no stream serves: the second result overruns", true, 0, 0, false, 0, 0, true, true, 0},
      {"no DMA requests", false, 0, 16, true, 0, 0, true, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ADC1->CR2 = 0;
    ADC1->SR = 0;
    DMA2_Stream0->CR = 0;
    DMA2_Stream4->CR = 0;
    DMA2->LIFCR = 0xFFFFFFFFu;
    DMA2->HIFCR = 0xFFFFFFFFu;
    for (uint16_t* m : {mem0, mem4}) std::fill(m, m + 16, uint16_t(0xEEEE));
    auto setup = [](DMA_Stream_TypeDef* s, uint16_t* mem, uint16_t n, bool circ) {
      if (!n) return;
      s->PAR = uint32_t(uintptr_t(&ADC1->DR));
      s->M0AR = uint32_t(uintptr_t(mem));
      s->NDTR = n;
      s->CR = DMA_SxCR_MSIZE_HALF | DMA_SxCR_PSIZE_HALF | DMA_SxCR_MINC | (circ ? DMA_SxCR_CIRC : 0u) |
              DMA_SxCR_DIR_P2M | DMA_SxCR_EN;
    };
    setup(DMA2_Stream0, mem0, c.ndtr0, false);
    setup(DMA2_Stream4, mem4, c.ndtr4, c.circular4);
    ADC1->CR1 = ADC_CR1_SCAN;
    ADC1->SQR1 = 3u << ADC_SQR1_L_Pos;
    ADC1->SQR3 = 0u | 1u << 5 | 2u << 10 | 3u << 15;
    const uint32_t dma = c.dma ? ADC_CR2_DMA : 0u;
    ADC1->CR2 = dma | ADC_CR2_ADON;
    ADC1->CR2 = dma | ADC_CR2_ADON | ADC_CR2_SWSTART;
    sim::run_until(sim::now() + 50 * sim::kMicro);
    unsigned next = 0;
    for (unsigned i = 0; i < 16; ++i)
      EXPECT_EQ(mem0[i], i < c.taken0 ? count[next++] : 0xEEEE) << "stream 0 item " << i;
    for (unsigned i = 0; i < 16; ++i)
      EXPECT_EQ(mem4[i], i < c.taken4 ? count[next++] : 0xEEEE) << "stream 4 item " << i;
    EXPECT_EQ(bool(ADC1->SR & ADC_SR_EOC), c.eoc);
    EXPECT_EQ(bool(ADC1->SR & ADC_SR_OVR), c.ovr);
    EXPECT_FALSE(ADC1->SR & ADC_SR_STRT);
    EXPECT_EQ(ADC1->DR, count[c.dr]);
    if (c.ndtr4 && !c.circular4) {
      EXPECT_EQ(bool(DMA2_Stream4->CR & DMA_SxCR_EN), c.taken4 < c.ndtr4);
      EXPECT_EQ(bool(DMA2->HISR & DMA_FLAG_TCIF), c.taken4 == c.ndtr4);
    }
    if (c.ndtr0) {
      EXPECT_FALSE(DMA2_Stream0->CR & DMA_SxCR_EN);
    }
    if (c.ndtr4 && c.circular4) {
      EXPECT_EQ(DMA2_Stream4->NDTR, c.ndtr4 - c.taken4);
    }
  }
  // A one-result scan nobody takes leaves EOC set; the next scan's first
  // result overruns it and DR keeps the old one.
  ADC1->CR2 = 0;
  ADC1->SR = 0;
  ADC1->SQR1 = 0;
  DMA2_Stream4->CR = 0;
  ADC1->CR2 = ADC_CR2_DMA | ADC_CR2_ADON;
  ADC1->CR2 = ADC_CR2_DMA | ADC_CR2_ADON | ADC_CR2_SWSTART;
  sim::run_until(sim::now() + 50 * sim::kMicro);
  EXPECT_TRUE(ADC1->SR & ADC_SR_EOC);
  EXPECT_FALSE(ADC1->SR & ADC_SR_OVR);
  board::set_adc_input_mv(0, 0, 3000);
  ADC1->CR2 = ADC_CR2_DMA | ADC_CR2_ADON | ADC_CR2_SWSTART;
  sim::run_until(sim::now() + 50 * sim::kMicro);
  EXPECT_TRUE(ADC1->SR & ADC_SR_OVR);
  EXPECT_EQ(ADC1->DR, count[0]);
}

} // namespace
