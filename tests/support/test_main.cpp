// Test entry: every test starts without a powered board (fixtures power
// one on) and with no firmware spy reports. At the end of every test the
// processes it spawned are ended and its scratch folders removed unless it
// failed.
#include <gtest/gtest.h>

#include "sim/sim.h"
#include "support/firmware_spy.h"
#include "support/processes.h"

namespace {
class EveryTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    test::clear_error_reports();
    test::watch_startup_steps(nullptr);
    test::refuse_task_start(nullptr);
    test::hold_new_configurations(nullptr);
    test::answer_hardware_recovery(-1);
    test::tp_files() = {};
  }
  void OnTestEnd(const ::testing::TestInfo&) override { test::end_of_test(); }
};
} // namespace

int main(int argc, char** argv) {
  sim::fixed_address_layout(argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new EveryTest);
  int r = RUN_ALL_TESTS();
  sim::power_off();
  return r;
}
