// Core model: system timer, delay-loop passes, interrupt controller, priority
// grouping, PRIMASK, fault injection, and the bus refusing unmodelled registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "mcu/bus.h"
#include "mcu/core_model.h"
#include "sim/sim.h"
#include "stm32f427.h"
#include "support/clock_tree.h"

namespace {

cortex_vector_table g_vt;
std::vector<std::string> g_log;
bool g_done;

void log_irq(const char* s) { g_log.push_back(std::to_string(sim::now() / 1000) + "us " + s); }

void systick_handler() {
  uint32_t ctrl = SysTick->CTRL;
  log_irq((ctrl & SysTick_CTRL_COUNTFLAG) ? "tick flag" : "tick no flag");
}
void irq3_handler() {
  log_irq("irq3 start");
  mcu::irq_pend(4);          // same pre-emption level: must wait for this handler
  uint32_t v = SysTick->VAL; // a sync point inside the handler
  (void)v;
  log_irq("irq3 end");
}
void irq4_handler() { log_irq("irq4"); }
void hardfault_handler() {
  log_irq("hardfault");
  g_done = true;
  for (;;) __WFI();
}

// The code that runs on the processor in these tests.
std::function<void()> g_body;
void reset_entry() {
  SCB->VTOR = FLASH_BASE_ADDR + 0x8000u;
  g_body();
  for (;;) __WFI();
}

class CoreModel : public ::testing::Test {
protected:
  void SetUp() override {
    g_log.clear();
    g_done = false;
    g_vt = cortex_vector_table{};
    g_vt.core[0] = reset_entry;
    g_vt.core[2] = hardfault_handler;
    g_vt.core[14] = systick_handler;
    g_vt.irq[3] = irq3_handler;
    g_vt.irq[4] = irq4_handler;
    power_on();
  }
  // Powers the board on with the vectors of g_vt (copied at power-on).
  static void power_on() {
    sim::BoardConfig cfg;
    cfg.vectors = &g_vt;
    sim::power_on(cfg);
  }
  void TearDown() override { sim::power_off(); }
};

TEST_F(CoreModel, SysTickRaisesItsExceptionEveryPeriodWithTheCountFlag) {
  g_body = [] {
    SysTick->LOAD = 16000 - 1; // 1 ms on the 16 MHz internal oscillator the core leaves reset with
    SysTick->VAL = 0;
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
  };
  sim::start();
  sim::run_until(3 * sim::kMilli + 500 * sim::kMicro);
  ASSERT_EQ(g_log.size(), 3u);
  EXPECT_EQ(g_log[0], "1000us tick flag");
  EXPECT_EQ(g_log[2], "3000us tick flag");
}

// A pass of a counted delay loop costs the board's cycles at the core
// clock: 10,000 passes wait about 11 ms on the internal oscillator the core
// leaves reset with and about 1 ms at 168 MHz.
TEST_F(CoreModel, DelayLoopPassesCostBoardCyclesAtTheCoreClock) {
  sim::Nanos loop_ns[2] = {};
  g_body = [&] {
    for (sim::Nanos& took : loop_ns) {
      const sim::Nanos t0 = sim::now();
      for (int i = 0; i < 10000; ++i) __NOP();
      took = sim::now() - t0;
      test::clock_tree_168mhz();
    }
    g_done = true;
  };
  sim::start();
  sim::run_until(sim::kSecond, [] { return g_done; });
  const sim::Nanos expected[] = {10000 * mcu::kDelayLoopPassCycles * sim::kSecond / 16000000,
                                 10000 * mcu::kDelayLoopPassCycles * sim::kSecond / 168000000};
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(double(loop_ns[i]), double(expected[i]), expected[i] / 100.0) << i; // a pass in whole ns
  }
}

// A pass of the loop that takes the idle time (its cycles and the settle
// after a wake) stops at the run's end like any access, and spends the
// rest of its time when the run goes on: a run handed over up to a time
// (the bus hub's grant) ends there, not past it.
TEST_F(CoreModel, AnIdlePassStopsAtTheRunsEndAndSpendsTheRestAfterIt) {
  static sim::Nanos pass_end;
  g_body = [] {
    test::clock_tree_168mhz();
    __background_pass(1680000); // 10 ms at 168 MHz
    pass_end = sim::now();
  };
  sim::start();
  const sim::Nanos start = sim::now();
  EXPECT_EQ(sim::run_until(start + 3 * sim::kMilli), sim::Stop::TimeReached);
  EXPECT_EQ(sim::now(), start + 3 * sim::kMilli) << "the pass went past the run's end";
  EXPECT_EQ(pass_end, 0u);
  sim::run_until(start + 20 * sim::kMilli);
  EXPECT_GE(pass_end, start + 10 * sim::kMilli) << "the rest of the pass's time spent after the end";
}

TEST_F(CoreModel, PendedTickWithoutTheCountFlagIsSeenAsSuch) {
  g_body = [] { SCB->ICSR = SCB_ICSR_PENDSTSET; };
  sim::start();
  sim::run_until(sim::kMilli);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].substr(g_log[0].find(' ') + 1), "tick no flag");
}

TEST_F(CoreModel, InterruptsOfOnePreemptionLevelDoNotNest) {
  g_body = [] {
    SCB->AIRCR = SCB_AIRCR_VECTKEY | (6u << SCB_AIRCR_PRIGROUP_Pos); // one pre-emption bit
    NVIC->IP[3] = 0x70;                                              // sub-priority 7
    NVIC->IP[4] = 0x00;                                              // sub-priority 0
    NVIC->ISER[0] = (1u << 3) | (1u << 4);
    NVIC->ISPR[0] = 1u << 3;
  };
  sim::start();
  sim::run_until(sim::kMilli);
  ASSERT_EQ(g_log.size(), 3u);
  EXPECT_NE(g_log[0].find("irq3 start"), std::string::npos);
  EXPECT_NE(g_log[1].find("irq3 end"), std::string::npos);
  EXPECT_NE(g_log[2].find("irq4"), std::string::npos);
}

TEST_F(CoreModel, PrimaskDefersInterruptsUntilEnabled) {
  g_body = [] {
    NVIC->ISER[0] = 1u << 4;
    __disable_irq();
    NVIC->ISPR[0] = 1u << 4;
    for (int i = 0; i < 100; ++i) __NOP();
    log_irq("enabling");
    __enable_irq();
  };
  sim::start();
  sim::run_until(sim::kMilli);
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_NE(g_log[0].find("enabling"), std::string::npos);
  EXPECT_NE(g_log[1].find("irq4"), std::string::npos);
}

// A pending interrupt that cannot pre-empt the running handler is looked at
// again when what decides it changes inside that handler: its priority, the
// priority grouping or its enable. It is taken at the next sync point after
// the change, before the handler ends.
void (*g_change)();
uint32_t read_val() { return SysTick->VAL; } // a register access: a sync point
void irq3_changing_handler() {
  log_irq("irq3 start");
  mcu::irq_pend(5);
  for (int i = 0; i < 3; ++i) read_val(); // irq5 waits
  g_change();
  read_val();
  log_irq("irq3 end");
}
void irq5_handler() { log_irq("irq5"); }
TEST_F(CoreModel, PendingInterruptPreemptsOnceItsPriorityGroupingOrEnableAllowsIt) {
  struct Case {
    const char* name;
    uint8_t ip5;
    bool enabled;
    void (*change)();
  } cases[] = {
      {"priority raised", 0xD0, true, [] { NVIC->IP[5] = 0x00; }},
      {"grouping narrowed to sub-priorities", 0x80, true,
       [] { SCB->AIRCR = SCB_AIRCR_VECTKEY | (4u << SCB_AIRCR_PRIGROUP_Pos); }},
      {"enabled", 0x00, false, [] { NVIC->ISER[0] = 1u << 5; }},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    sim::power_off();
    g_vt.irq[3] = irq3_changing_handler;
    g_vt.irq[5] = irq5_handler;
    power_on();
    static const Case* current;
    current = &c;
    g_change = c.change;
    g_body = [] {
      SCB->AIRCR = SCB_AIRCR_VECTKEY | (6u << SCB_AIRCR_PRIGROUP_Pos); // one pre-emption bit
      NVIC->IP[3] = 0xC0;
      NVIC->IP[5] = current->ip5;
      NVIC->ISER[0] = (1u << 3) | (current->enabled ? 1u << 5 : 0u);
      NVIC->ISPR[0] = 1u << 3;
    };
    sim::start();
    sim::run_until(sim::kMilli);
    std::string order;
    for (const std::string& l : g_log) order += l.substr(l.find(' ') + 1) + "; ";
    EXPECT_EQ(order, "irq3 start; irq5; irq3 end; ") << c.name;
  }
}

TEST_F(CoreModel, DisabledInterruptStaysPendingUntilEnabled) {
  g_body = [] {
    NVIC->ISPR[0] = 1u << 4;                   // not enabled
    SCB->AIRCR = 3u << SCB_AIRCR_PRIGROUP_Pos; // no key: ignored
    for (int i = 0; i < 10; ++i) __NOP();
    uint32_t pending = NVIC->ISPR[0];
    uint32_t aircr = SCB->AIRCR;
    log_irq(((pending >> 4) & 1u) && ((aircr >> 8) & 7u) == 0 ? "pending" : "lost");
    NVIC->ISER[0] = 1u << 4;
  };
  sim::start();
  sim::run_until(sim::kMilli);
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_NE(g_log[0].find("pending"), std::string::npos);
  EXPECT_NE(g_log[1].find("irq4"), std::string::npos);
}

TEST_F(CoreModel, InjectedConfigurableFaultEscalatesToHardFaultWhenNotEnabled) {
  g_body = [] {
    mcu::inject_fault(mcu::EXC_BUSFAULT, 1u << 9, 0, 0, 0x2004FFFC);
    __NOP();
  };
  sim::start();
  sim::run_until(sim::kMilli, [] { return g_done; });
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_NE(g_log[0].find("hardfault"), std::string::npos);
  EXPECT_EQ(mcu::raw32(SCB_BASE + 0x2C) & (1u << 30), 1u << 30) << "HFSR.FORCED";
  EXPECT_EQ(mcu::raw32(SCB_BASE + 0x38), 0x2004FFFCu) << "BFAR";
}

TEST_F(CoreModel, SoftwareResetRequestStopsTheRun) {
  g_body = [] { SCB->AIRCR = SCB_AIRCR_VECTKEY | SCB_AIRCR_SYSRESETREQ; };
  sim::start();
  EXPECT_EQ(sim::run_until(sim::kSecond), sim::Stop::Reset);
  EXPECT_EQ(sim::reset_reason(), "software reset request");
}

TEST_F(CoreModel, WaitForInterruptJumpsToTheEndWhenNothingIsScheduled) {
  g_body = [] {};
  sim::start();
  EXPECT_EQ(sim::run_until(10 * sim::kSecond), sim::Stop::TimeReached);
  EXPECT_EQ(sim::now(), 10 * sim::kSecond);
}

// A sync point with nothing due only moves the clock, and looks at the
// rest only once the clock reaches what may need it: every model event
// still runs at the first register access at or after its time, and the
// interrupt it raises is taken there, as if each access looked at all of
// it. Events scheduled from the running code, from an event, from a
// handler (some before events already scheduled), and from the simulator's
// caller between runs, and from a model's register handler (which runs
// after its access's look); an interrupt a handler pends comes at the next
// access.
TEST_F(CoreModel, EventsAndTheirInterruptsComeAtTheFirstAccessAtOrAfterTheirTime) {
  static std::vector<sim::Nanos> taken;
  static std::vector<sim::Nanos> due;
  static sim::Nanos t0;
  taken.clear();
  due.clear();
  g_vt.irq[4] = [] {
    taken.push_back(sim::now());
    if (taken.size() == 2) { // one from the handler, due before the next access
      due.push_back(sim::now() + 7);
      sim::schedule_at(due.back(), [] { mcu::irq_pend(4); });
    }
  };
  power_on();
  auto at = [](sim::Nanos t) {
    due.push_back(t);
    sim::schedule_at(t, [] { mcu::irq_pend(4); });
  };
  // A model of the test's own: a write schedules an event that far ahead,
  // a read pends the interrupt at once.
  const uint32_t base = PERIPH_BASE_ADDR + 0x00006C00u; // no model there
  mcu::attach({"test", base, 8,
               [](uint32_t, unsigned) -> uint32_t {
                 due.push_back(sim::now() + 1); // taken at the next access
                 mcu::irq_pend(4);
                 return 0;
               },
               [at](uint32_t, unsigned, uint32_t v) { at(sim::now() + v); }});
  reg32* r = reinterpret_cast<reg32*>(uintptr_t(base));
  g_body = [at, r] {
    NVIC->ISER[0] = 1u << 4;
    t0 = sim::now();
    at(t0 + 5000);
    at(t0 + 3001); // earlier than the one before
    at(t0 + 9000);
    sim::schedule_at(t0 + 12345, [at] { at(sim::now() + 100); }); // from an event
    for (unsigned i = 0;; ++i) {
      uint32_t v = SysTick->VAL;
      (void)v;
      if (i == 20) r[0] = 1000; // before every event scheduled so far
      if (i == 40) r[0] = 10;
      if (i == 300) v = r[1];
    }
  };
  sim::start();
  sim::run_until(20 * sim::kMicro);
  at(sim::now() + 250); // from the caller between runs
  sim::run_until(40 * sim::kMicro);
  ASSERT_EQ(taken.size(), due.size());
  std::sort(due.begin(), due.end());
  for (size_t i = 0; i < due.size(); ++i) {
    const sim::Nanos k = (due[i] - t0 + mcu::kRegisterAccessNs - 1) / mcu::kRegisterAccessNs;
    EXPECT_EQ(taken[i], t0 + k * mcu::kRegisterAccessNs) << "event " << i << " due at " << due[i] - t0;
  }
}

// A model's handlers: a callable with state of its own (kept on the heap,
// shared by the bus's copies of the model), a plain function, and a null
// function pointer, which leaves the register to store what is written.
uint32_t plain_read(uint32_t off, unsigned) { return 0xA000u + off; }
TEST_F(CoreModel, ModelHandlersOfEveryKindAnswerTheirRegisters) {
  const uint32_t base = PERIPH_BASE_ADDR + 0x00006C00u; // no model there
  std::string seen;
  void (*no_write)(uint32_t, unsigned, uint32_t) = nullptr;
  mcu::attach(
      {"stateful", base, 8,
       [label = std::string("stateful ")](uint32_t off, unsigned) -> uint32_t { return uint32_t(label.size()) + off; },
       [&seen, label = std::string("wrote ")](uint32_t off, unsigned, uint32_t v) {
         seen += label + std::to_string(off) + "=" + std::to_string(v) + "; ";
       }});
  mcu::attach({"plain", base + 8, 4, plain_read, nullptr});
  mcu::attach({"stored", base + 12, 4, nullptr, no_write});
  reg32* r = reinterpret_cast<reg32*>(uintptr_t(base));
  EXPECT_EQ(uint32_t(r[1]), 9u + 4u);
  r[1] = 7;
  EXPECT_EQ(seen, "wrote 4=7; ");
  EXPECT_EQ(uint32_t(r[2]), 0xA000u);
  r[3] = 0x1234;
  EXPECT_EQ(uint32_t(r[3]), 0x1234u);
}

using CoreModelDeathTest = CoreModel;
TEST_F(CoreModelDeathTest, AccessToAnUnmodelledRegisterStopsTheRun) {
  g_body = [] {
    reg32* r = reinterpret_cast<reg32*>(uintptr_t(PERIPH_BASE_ADDR + 0x00006C00u)); // no model there
    *r = 1;
  };
  sim::start();
  EXPECT_DEATH(sim::run_until(sim::kMilli), "unmodelled register 0x40006c00");
}

} // namespace
