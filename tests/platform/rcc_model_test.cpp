// Reset and clock control model: oscillator start-up times, PLL lock only
// with a running source, system clock switch, reset flags and their clear,
// and the peripheral library's bus clock frequencies.
#include <gtest/gtest.h>

#include "mcu/rcc_testctl.h"
#include "periph/rcc.h"
#include "sim/sim.h"
#include "stm32f427.h"

namespace {

class RccModel : public ::testing::Test {
protected:
  void SetUp() override { sim::power_on(sim::BoardConfig{}); }
  void TearDown() override { sim::power_off(); }
  // Lets virtual time pass by polling CR as firmware would.
  void spend_ns(sim::Nanos ns) {
    sim::Nanos end = sim::now() + ns;
    while (sim::now() < end) (void)uint32_t(RCC->CR);
  }
};

TEST_F(RccModel, PowerOnRunsOnInternalOscillatorWithPowerOnFlags) {
  EXPECT_EQ(RCC->CR & (RCC_CR_HSIRDY | RCC_CR_HSERDY | RCC_CR_PLLRDY), RCC_CR_HSIRDY);
  EXPECT_EQ(RCC->PLLCFGR, RCC_PLLCFGR_RESET);
  EXPECT_EQ(RCC->CSR & 0xFF000000u, RCC_CSR_PORRSTF | RCC_CSR_PINRSTF | RCC_CSR_BORRSTF);
  RCC->CSR = RCC->CSR | RCC_CSR_RMVF;
  EXPECT_EQ(RCC->CSR & 0xFF000000u, 0u);
  RCC_ClocksTypeDef c{};
  RCC_GetClocksFreq(&c);
  EXPECT_EQ(c.SYSCLK_Frequency, 16000000u);
  EXPECT_EQ(c.PCLK1_Frequency, 16000000u);
}

TEST_F(RccModel, CrystalReadyOnlyAfterItsStartupTime) {
  RCC->CR = RCC->CR | RCC_CR_HSEON;
  EXPECT_FALSE(RCC->CR & RCC_CR_HSERDY);
  spend_ns(mcu::kHseStartupNs / 2);
  EXPECT_FALSE(RCC->CR & RCC_CR_HSERDY);
  spend_ns(mcu::kHseStartupNs);
  EXPECT_TRUE(RCC->CR & RCC_CR_HSERDY);
  RCC->CR = RCC->CR & ~RCC_CR_HSEON;
  EXPECT_FALSE(RCC->CR & RCC_CR_HSERDY);
}

TEST_F(RccModel, FailedCrystalNeverReadyAndPllDoesNotLockOnIt) {
  mcu::rcc_crystal_fails(true);
  RCC->CR = RCC->CR | RCC_CR_HSEON;
  RCC->PLLCFGR = 25u | (336u << 6) | RCC_PLLCFGR_PLLSRC_HSE | (7u << 24);
  RCC->CR = RCC->CR | RCC_CR_PLLON;
  spend_ns(10 * mcu::kHseStartupNs);
  EXPECT_FALSE(RCC->CR & (RCC_CR_HSERDY | RCC_CR_PLLRDY));
  RCC->CFGR = RCC_CFGR_SW_PLL;
  EXPECT_EQ(RCC->CFGR & RCC_CFGR_SWS_Msk, 0u); // still on the internal oscillator
}

TEST_F(RccModel, PllLocksAndSwitchGivesBusClocks) {
  RCC->CR = RCC->CR | RCC_CR_HSEON;
  spend_ns(mcu::kHseStartupNs + 1000);
  RCC->CFGR = RCC_CFGR_PPRE1_DIV4 | RCC_CFGR_PPRE2_DIV2;
  RCC->PLLCFGR = 25u | (336u << 6) | (0u << 16) | RCC_PLLCFGR_PLLSRC_HSE | (7u << 24);
  RCC->CR = RCC->CR | RCC_CR_PLLON;
  EXPECT_FALSE(RCC->CR & RCC_CR_PLLRDY);
  spend_ns(mcu::kPllLockNs + 1000);
  ASSERT_TRUE(RCC->CR & RCC_CR_PLLRDY);
  // PLL configuration is locked while the PLL runs.
  RCC->PLLCFGR = 0u;
  EXPECT_NE(RCC->PLLCFGR, 0u);
  RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_SW_Msk) | RCC_CFGR_SW_PLL;
  EXPECT_EQ(RCC->CFGR & RCC_CFGR_SWS_Msk, RCC_CFGR_SWS_PLL);
  RCC_ClocksTypeDef c{};
  RCC_GetClocksFreq(&c);
  EXPECT_EQ(c.SYSCLK_Frequency, 168000000u);
  EXPECT_EQ(c.HCLK_Frequency, 168000000u);
  EXPECT_EQ(c.PCLK1_Frequency, 42000000u);
  EXPECT_EQ(c.PCLK2_Frequency, 84000000u);
}

TEST(RccModelResetFlags, PresetFlagsShowAtNextPowerOn) {
  mcu::rcc_set_reset_flags(RCC_CSR_IWDGRSTF | RCC_CSR_PINRSTF);
  sim::power_on(sim::BoardConfig{});
  EXPECT_EQ(RCC->CSR & 0xFF000000u, RCC_CSR_IWDGRSTF | RCC_CSR_PINRSTF);
  sim::power_off();
  sim::power_on(sim::BoardConfig{});
  EXPECT_EQ(RCC->CSR & 0xFF000000u, RCC_CSR_PORRSTF | RCC_CSR_PINRSTF | RCC_CSR_BORRSTF);
  sim::power_off();
}

} // namespace
