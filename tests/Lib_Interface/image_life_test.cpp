// A whole sprayer image through its restarts: a crash that the watchdog
// resets, after which the next boot knows the crash's context; and a
// restart the runtime asks for itself (no FRAM answers the process task),
// after which the image comes up again and runs.
#include <gtest/gtest.h>

#include "CL_Bridge.h"
#include "CL_Fault.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "board/spi_memories_testctl.h"
#include "image_boot.h"
#include "interrupts.h"
#include "mcu/core_model.h"

namespace {

class ImageLife : public ::testing::Test {
protected:
  void TearDown() override {
    sim::power_off();
    spi_mem_test::restore_defaults();
  }
  static sim::Stop run_ms(uint64_t ms) { return sim::run_until(sim::now() + ms * sim::kMilli); }
  static bool running() {
    return SERVICE_IsReady(SERVICE_PROCESS_READY) && PROC_Continue == 4u && BRIDGE_TasksActivated == 1u;
  }
};

TEST_F(ImageLife, ACrashEndsInAWatchdogResetAndTheNextBootKnowsItsContext) {
  const std::string dir = test::fresh_nv_dir("crash_cycle");
  test::boot_image(dir);
  ASSERT_EQ(run_ms(2600), sim::Stop::TimeReached); // the slave link starts first (1.1 s)
  ASSERT_TRUE(running());
  EXPECT_EQ(ISO_Application.Context.irq_src, 0) << "no crash before";

  // A bus fault while the image runs: the handler keeps the record and
  // stops; nothing feeds the watchdog any more.
  sim::schedule_in(sim::kMilli,
                   [] { mcu::inject_fault(mcu::EXC_HARDFAULT, 0x00000100u, 0x40000000u, 0, 0xCAFE0010u); });
  ASSERT_EQ(run_ms(1000), sim::Stop::Reset);
  EXPECT_NE(sim::reset_reason().find("watchdog"), std::string::npos) << sim::reset_reason();
  const uint32_t record = test::backup_reg(CRASH_REG_EXCEPTION);
  ASSERT_EQ(record & 0xFFFFu, CRASH_EXC_HARDFAULT_CODE);
  sim::power_off();

  test::boot_image(dir);
  ASSERT_EQ(run_ms(2600), sim::Stop::TimeReached); // the slave link starts first (1.1 s)
  EXPECT_TRUE(running()) << "the image comes up again";
  EXPECT_EQ(test::board_error(463), record) << "the hard fault is reported at the start";
  const CPU_Context& c = ISO_Application.Context;
  EXPECT_EQ(uint16_t(c.irq_src), CRASH_EXC_HARDFAULT_CODE);
  EXPECT_EQ(c.tcb_id, uint8_t(record >> 16));
  EXPECT_EQ(c.hardfault_status, 0x40000000u);
  EXPECT_EQ(c.conf_status, 0x00000100u);
  EXPECT_EQ(c.busfault_addr, 0xCAFE0010u);
  EXPECT_NE(c.reg_pc, 0u);
}

TEST_F(ImageLife, ARestartTheRuntimeAsksForBringsTheImageUpAgain) {
  const std::string dir = test::fresh_nv_dir("runtime_restart");
  spi_mem_test::set_fram(0, 0); // no FRAM answers: the process task cannot start the application
  test::boot_image(dir);
  ASSERT_EQ(run_ms(10000), sim::Stop::Reset);
  EXPECT_NE(sim::reset_reason().find("software reset"), std::string::npos) << sim::reset_reason();
  const Fault_Value& f = *Fault__Bridge_RestartECU.pValue;
  EXPECT_EQ(f.Status, SETFAULT);
  EXPECT_EQ(f.Env2, 0x4002u | 4000u << 16) << "FRAM error, restart after 4000 ms";
  sim::power_off();

  spi_mem_test::restore_defaults(); // the FRAM answers again
  test::boot_image(dir);
  ASSERT_EQ(run_ms(3000), sim::Stop::TimeReached) << "no further restart";
  EXPECT_TRUE(running());
  EXPECT_GE(ISO_Application.Global_State, 2u) << "the application started (3 and up once its address is claimed)";
}

} // namespace
