// Test entry: every test starts as it would in a process of its own: no
// powered board, the firmware's RAM as a power-on leaves it (not as a test
// before it left it) with the rooms' hook tables registered as main
// registers them, and no firmware spy reports. At the end of every test
// the processes it spawned are ended and its scratch folders removed unless
// it failed.
//
// The cost of every test is checked against its CTest label (TEST_LABEL, set
// by tests/CMakeLists.txt): `unit` starts no processor, `driver` starts
// boards in the test's process, `scenario` may start processes. A test that
// costs more than its label fails, saying what to change; TEST_PRINT_COST=1
// prints each test's cost.
//
// Each test process keeps to one processor, with the processes it starts
// (support/one_processor.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CL_RoomHooks.h"
#include "fresh_ram_host.h"
#include "sim/sim.h"
#include "support/firmware_spy.h"
#include "support/one_processor.h"
#include "support/processes.h"

namespace {
unsigned g_starts; // processors started (sim::start) in this process

enum Cost { kUnit, kDriver, kScenario };
const char* const kCostNames[] = {"unit", "driver", "scenario"};

class EveryTest : public ::testing::EmptyTestEventListener {
public:
  std::string executable; // its name without "test_", as tests/CMakeLists.txt names it

private:
  void OnTestStart(const ::testing::TestInfo&) override {
    sim::power_off();
    sim::fresh_firmware_ram();
    // The rooms' hook tables, as main fills them first: a test that calls
    // the runtime's services without booting an image finds them as an
    // image does (the whole runtime is linked).
    CL_RegisterRoomHooks();
    test::clear_error_reports();
    test::watch_startup_steps(nullptr);
    test::refuse_task_start(nullptr);
    test::hold_new_configurations(nullptr);
    test::answer_hardware_recovery(-1);
    test::tp_files() = {};
    starts_ = g_starts;
    processes_ = test::processes_started();
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    test::end_of_test();
    const Cost cost = test::processes_started() != processes_ ? kScenario : g_starts != starts_ ? kDriver : kUnit;
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    if (const char* print = std::getenv("TEST_PRINT_COST"); print && std::strcmp(print, "1") == 0)
      std::printf("[ cost     ] %s %s (%s)\n", name.c_str(), kCostNames[cost], info.file());
    const char* label = std::getenv("TEST_LABEL");
    if (!label) return;
    Cost labelled = kScenario;
    for (Cost c : {kUnit, kDriver})
      if (std::strcmp(label, kCostNames[c]) == 0) labelled = c;
    if (cost <= labelled) return;
    ADD_FAILURE_AT(info.file(), info.line())
        << name << " is labelled " << label << " but "
        << (cost == kScenario ? "starts processes" : "starts a processor") << ": list suite " << info.test_suite_name()
        << " under TEST_" << (cost == kScenario ? "SCENARIO" : "DRIVER") << "_SUITES_" << executable
        << " in tests/CMakeLists.txt";
  }
  unsigned starts_ = 0, processes_ = 0;
};
} // namespace

// Every start of a processor (linked with --wrap=_ZN3sim5startEPFvvE).
// The power-on before it left the firmware's RAM fresh: the rooms' hook
// tables are registered again, as main does first, for the entries of the
// tests that start the board without main (an image's own main registers
// them once more).
extern "C" void __real__ZN3sim5startEPFvvE(void (*entry)());
extern "C" void __wrap__ZN3sim5startEPFvvE(void (*entry)()) {
  ++g_starts;
  CL_RegisterRoomHooks();
  __real__ZN3sim5startEPFvvE(entry);
}

int main(int argc, char** argv) {
  sim::fixed_address_layout(argv);
  test::keep_to_one_processor();
  ::testing::InitGoogleTest(&argc, argv);
  EveryTest* every = new EveryTest;
  const char* slash = std::strrchr(argv[0], '/');
  every->executable = slash ? slash + 1 : argv[0];
  if (every->executable.rfind("test_", 0) == 0) every->executable.erase(0, 5);
  ::testing::UnitTest::GetInstance()->listeners().Append(every);
  int r = RUN_ALL_TESTS();
  sim::power_off();
  return r;
}
