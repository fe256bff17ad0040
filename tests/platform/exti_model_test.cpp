// External interrupt controller and system configuration model: edge
// selection and masks decide the pending flag, the pending flag holds the
// line's vector pending until cleared, and the compensation cell reports
// ready.
#include <gtest/gtest.h>

#include "mcu/exti_testctl.h"
#include "sim/sim.h"
#include "stm32f427.h"

namespace {

class ExtiModel : public ::testing::Test {
protected:
  void SetUp() override { sim::power_on(sim::BoardConfig{}); }
  void TearDown() override { sim::power_off(); }
  static bool vector_pending(int irqn) { return (NVIC->ISPR[irqn / 32] >> (irqn % 32)) & 1u; }
};

TEST_F(ExtiModel, EdgeSetsPendingOnlyWhenUnmaskedAndSelected) {
  mcu::exti_edge(3, true);
  EXPECT_EQ(EXTI->PR, 0u); // masked
  EXTI->IMR = 1u << 3;
  mcu::exti_edge(3, true);
  EXPECT_EQ(EXTI->PR, 0u); // no edge selected
  EXTI->FTSR = 1u << 3;
  mcu::exti_edge(3, true);
  EXPECT_EQ(EXTI->PR, 0u); // rising edge, falling selected
  mcu::exti_edge(3, false);
  EXPECT_EQ(EXTI->PR, 1u << 3);
  EXPECT_TRUE(vector_pending(9));
}

TEST_F(ExtiModel, PendingFlagClearsByWritingOne) {
  EXTI->IMR = 1u << 12;
  EXTI->RTSR = 1u << 12;
  mcu::exti_edge(12, true);
  EXPECT_TRUE(vector_pending(40));
  EXTI->PR = 0u;
  EXPECT_EQ(EXTI->PR, 1u << 12);
  EXTI->PR = 1u << 12;
  EXPECT_EQ(EXTI->PR, 0u);
  NVIC->ICPR[1] = 1u << (40 - 32);
  EXPECT_FALSE(vector_pending(40));
}

TEST_F(ExtiModel, SharedVectorsAndSoftwareInterrupt) {
  EXTI->IMR = (1u << 7);
  EXTI->SWIER = (1u << 7) | (1u << 8); // line 8 masked
  EXPECT_EQ(EXTI->PR, 1u << 7);
  EXPECT_TRUE(vector_pending(23));
}

TEST_F(ExtiModel, PortSelectionAndCompensationCell) {
  SYSCFG->EXTICR[1] = 0x0080u; // line 5 from port I
  EXPECT_EQ(mcu::exti_port_of_line(5), 8u);
  EXPECT_EQ(mcu::exti_port_of_line(4), 0u);
  SYSCFG->CMPCR = SYSCFG_CMPCR_CMP_PD;
  EXPECT_TRUE(SYSCFG->CMPCR & SYSCFG_CMPCR_READY);
}

} // namespace
