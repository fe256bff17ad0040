// The self-tests on the real image booted from its reset vector: the
// self-test task ("SELFTEST", priority 254) checks the flash image against
// its stored checksum, finds a flipped byte, a damaged stack guard, RAM
// faults of the internal SRAM and the SDRAM, a supply below the detector's
// threshold, a broken control-flow counter pair and a hot processor, each
// as its board error (the supplies: supply_supervision_test.cpp); its loop is what keeps the
// independent watchdog fed, so a stopped task lets the watchdog reset the
// computer; the processor test resets the computer on a register fault,
// with no board error.
#include <gtest/gtest.h>

#include "CL_Bridge.h"
#include "cmx_tasks.h"
#include "hw_init.h"
#include "image_boot.h"
#include "kernel/kernel_testctl.h"
#include "mcu/adc_model.h"
#include "mcu/core_testctl.h"
#include "mcu/mem_testctl.h"
#include "mcu/pwr_testctl.h"
#include "memory_map_board.h"
#include "ptr32.h"
#include "selftest.h"
#include "watchdog.h"

namespace {

class SelfTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::boot_image(test::fresh_nv_dir("selftest"));
    ASSERT_EQ(sim::run_until(sim::now() + 2000 * sim::kMilli, test::kernel_started), sim::Stop::Condition);
    // The task has set its tests up and made its first pass.
    const uint64_t passes = mcu::core_background_passes();
    ASSERT_TRUE(run_until(1000, [passes] { return mcu::core_background_passes() > passes; }));
  }
  void TearDown() override { sim::power_off(); }
  // Runs until `cond` holds (true) or `ms` pass (false).
  static bool run_until(uint64_t ms, const std::function<bool()>& cond) {
    return sim::run_until(sim::now() + ms * sim::kMilli, cond) == sim::Stop::Condition;
  }
};

TEST_F(SelfTest, FlashChecksumPassesOnTheImageAndFindsAFlippedByte) {
  ASSERT_TRUE(run_until(10000, [] { return flashtest_result == APP_IMAGE_ADDR; })) << "a whole run passed";
  EXPECT_EQ(test::board_error(BOARD_ERROR_FLASH_CHECKSUM), 0u);
  *u32_to_ptr<uint8_t>(APP_IMAGE_ADDR + 0x2345u) ^= 0x10u;
  ASSERT_TRUE(run_until(10000, [] { return test::board_error(BOARD_ERROR_FLASH_CHECKSUM) != 0u; }));
  EXPECT_EQ(test::board_error(BOARD_ERROR_FLASH_CHECKSUM), 0x0391u) << "a checksum that does not match";
  EXPECT_EQ(flashtest_result, 0u);
}

TEST_F(SelfTest, ADamagedStackGuardIsReported) {
  ASSERT_GE(check_stack.task_index, 3u);
  *check_stack.start_addr[2] = 0u; // the low guard of the third stack
  ASSERT_TRUE(run_until(100, [] { return test::board_error(BOARD_ERROR_STACK) != 0u; }));
  EXPECT_EQ(test::board_error(BOARD_ERROR_STACK), 2u | STACK_CHECK_LOW_DAMAGED);
}

struct RuntimeRamFault {
  const char* name;
  void (*plant)();
  uint32_t flag; // of board error 489
};

class SelfTestRam : public SelfTest, public ::testing::WithParamInterface<RuntimeRamFault> {};

TEST_P(SelfTestRam, ARamFaultAtRunTimeIsReported) {
  EXPECT_EQ(test::board_error(BOARD_ERROR_RAM_TEST), 0u);
  GetParam().plant();
  EXPECT_TRUE(run_until(3000, [] { return (test::board_error(BOARD_ERROR_RAM_TEST) & GetParam().flag) != 0u; }));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SelfTestRam,
    ::testing::Values(
        // Early blocks of each walk: the internal one from 0x20000008, the
        // external one from the SDRAM's start + 8, 16 bytes a pass.
        RuntimeRamFault{"InternalCell", [] { mcu::mem_plant_stuck_bits(SRAM_BASE_ADDR + 0x400u, 1u, 1u); }, 0x01u},
        RuntimeRamFault{"ExternalCell", [] { mcu::mem_plant_stuck_bits(SDRAM_START + 0x100u, 1u << 31, 0u); }, 0x10u},
        // The walk's pointer and its inverse no longer match.
        RuntimeRamFault{"CorruptPointer", [] { *u32_to_ptr<uint32_t>(RUNTIME_RAM_CHK_INV_ADDR) ^= 0x40u; }, 0x01u}),
    [](const ::testing::TestParamInfo<RuntimeRamFault>& i) { return std::string(i.param.name); });

TEST_F(SelfTest, OnlyTheTaskKeepsTheWatchdogFed) {
  // The start-up's last serial-flash write (the claimed address, once the
  // slave link is up) proves the low priority too: it comes first.
  ASSERT_TRUE(run_until(10000, [] { return BRIDGE_FirstAliveMsg != 0u; }));
  EXPECT_EQ(sim::run_until(sim::now() + 3000 * sim::kMilli), sim::Stop::TimeReached) << "fed while the task runs";
  kernel_test::hold_task(runtime_task_slot, true);
  const sim::Nanos held = sim::now();
  const uint32_t left = lopri_task_react; // ms of the task's last proof still to run
  EXPECT_GT(left, 950u) << "a pass proves 1000 ms";
  ASSERT_EQ(sim::run_until(sim::now() + 3000 * sim::kMilli), sim::Stop::Reset);
  EXPECT_EQ(sim::reset_reason(), "independent watchdog");
  EXPECT_TRUE(sim::next_boot_reset_flags() & RCC_CSR_IWDGRSTF);
  // The last proof of the low priority lasts 1000 ms (long serial-flash
  // erases prove it too), the watchdog 100 ms more.
  EXPECT_GT(sim::now() - held, (left + 90u) * sim::kMilli);
}

TEST_F(SelfTest, ASupplyBelowTheDetectorsThresholdIsReported) {
  EXPECT_EQ(test::board_error(BOARD_ERROR_SUPPLY_DETECTOR), 0u);
  mcu::pwr_supply_below_threshold(true);
  ASSERT_TRUE(run_until(100, [] { return test::board_error(BOARD_ERROR_SUPPLY_DETECTOR) != 0u; }));
  EXPECT_EQ(test::board_error(BOARD_ERROR_SUPPLY_DETECTOR), PWR_CSR_PVDO) << "the status word, bit 14 cleared";
}

TEST_F(SelfTest, ABrokenControlFlowPairIsReportedAndStartsAgain) {
  ASSERT_TRUE(run_until(100, [] { return ctrl_flow_cnt != 0u; }));
  ctrl_flow_cnt += 1000u;
  ASSERT_TRUE(run_until(100, [] { return test::board_error(BOARD_ERROR_CONTROL_FLOW) != 0u; }));
  EXPECT_TRUE(run_until(100, [] { return (ctrl_flow_cnt ^ ctrl_flow_cnt_inv) == 0xFFFFFFFFu; }));
}

// The reference is compared with its previous reading; the first reading
// only seeds it, so a start reports no reference fault.
TEST_F(SelfTest, TheReferenceSeedsFromItsFirstReadingAndAHotProcessorIsReported) {
  EXPECT_EQ(sim::run_until(sim::now() + 3000 * sim::kMilli), sim::Stop::TimeReached);
  EXPECT_EQ(test::board_error(BOARD_ERROR_TEMPERATURE_REFERENCE), 0u);
  EXPECT_NE(ad_reference, 0u);
  mcu::adc_set_chip_temperature(110.0); // reads above 1170
  ASSERT_TRUE(run_until(2000, [] { return test::board_error(BOARD_ERROR_TEMPERATURE_REFERENCE) != 0u; }));
  EXPECT_EQ(test::board_error(BOARD_ERROR_TEMPERATURE_REFERENCE), 0x01u);
}

TEST_F(SelfTest, ARegisterFaultResetsTheComputerWithoutABoardError) {
  mcu::core_plant_register_fault(7, 1u << 4, 0u);
  ASSERT_EQ(sim::run_until(sim::now() + 100 * sim::kMilli), sim::Stop::Reset);
  EXPECT_EQ(sim::reset_reason(), "software reset request");
  EXPECT_EQ(test::board_error(BOARD_ERROR_CPU_TEST), 0u);
  EXPECT_EQ(test::board_error(BOARD_ERROR_STARTUP_FLOW), 0u);
}

TEST(SelfTestStart, ARegisterFaultAtTheStartResetsBeforeTheRamTests) {
  // Writing R4 also writes R3: R3 no longer holds its own number.
  test::boot_image(test::fresh_nv_dir("selftest_start"), 0, [] { mcu::core_plant_register_coupling(4, 3); });
  ASSERT_EQ(sim::run_until(sim::now() + 100 * sim::kMilli), sim::Stop::Reset);
  EXPECT_TRUE(sim::next_boot_reset_flags() & RCC_CSR_SFTRSTF);
  EXPECT_EQ(main_step_count, 0u) << "main never ran";
  EXPECT_EQ(test::board_error(BOARD_ERROR_STARTUP_FLOW), 0u);
  sim::power_off();
}

} // namespace
