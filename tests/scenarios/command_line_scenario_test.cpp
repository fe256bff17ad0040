// The executables' command lines: bad values are refused with a clear
// error before anything runs, a boot dies with its supervisor, an image a
// test leaves running ends with the test's scratch folder, the hub
// gives up when an image never joins, and the working-set script then
// fails instead of hanging.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/processes.h"

namespace fs = std::filesystem;

namespace {

TEST(CommandLineScenario, BadOptionsAreRefusedBeforeAnythingRuns) {
  const test::ScratchDir scratch("cli_table");
  const fs::path& dir = scratch.path();
  const std::string image = (test::build_dir() / "firmware_targets/sprayer_app").string();
  const std::string hub = (test::build_dir() / "platform/can_hub").string();
  const std::string nv = (dir / "nv").string();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{image, "--nv-dir", nv, "--duration", "nan"}, "--duration: 'nan' is not a duration"},
      {{image, "--nv-dir", nv, "--duration", "inf"}, "'inf' is not a duration"},
      {{image, "--nv-dir", nv, "--duration", "1e11"}, "'1e11' is not a duration"},
      {{image, "--nv-dir", nv, "--duration", "-1s"}, "'-1s' is not a duration"},
      {{image, "--nv-dir", nv, "--duration", "3fortnights"}, "'3fortnights' is not a duration"},
      {{image, "--nv-dir", nv, "--duration", "2000h"}, "out of range"},
      {{image, "--nv-dir", nv, "--reset-at", "0"}, "--reset-at: duration '0' is out of range"},
      {{image, "--nv-dir", nv, "--can-log", "/dev/null/isobus"}, "--can-log /dev/null/isobus"},
      {{image, "--nv-dir", nv, "--log-dir", "/dev/null/logs"}, "--log-dir /dev/null/logs"},
      {{image, "--nv-dir", "/dev/null/nv"}, "--nv-dir /dev/null/nv"},
      {{image, "--nv-dir", nv, "--hub", (dir / "s").string(), "--wiring", "1,1"}, "bus 1 takes two channels"},
      {{image, "--nv-dir", nv, "--hub", (dir / "s").string(), "--wiring", "3"}, "'3' is neither a bus"},
      {{image, "--nv-dir", nv, "--hub", (dir / "s").string(), "--wiring", "0,1,2,-"}, "at most 3 channels"},
      {{image, "--nv-dir", nv, "--wiring", "1"}, "--wiring needs --hub"},
      {{hub, "--socket", (dir / "s").string(), "--duration", "nan"}, "--duration: 'nan' is not a duration"},
      {{hub, "--socket", (dir / "s").string(), "--duration", "5 min"}, "is not a duration"},
      {{hub, "--socket", (dir / "s").string(), "--images", "0"}, "--images '0'"},
      {{hub, "--socket", (dir / "s").string(), "--images", "3x"}, "--images '3x'"},
      {{hub, "--socket", (dir / "s").string(), "--can-log", "/dev/null/isobus"}, "--can-log /dev/null/isobus"},
      {{hub, "--images", "3"}, "--socket PATH is required"},
  };
  for (const Case& c : cases) {
    std::string text;
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(test::run_capture(c.args, &text), 2) << line << "\n" << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << line << "\n" << text;
  }
  // Nothing ran: no image wrote its memories, no hub left a socket.
  EXPECT_TRUE(!fs::exists(nv) || fs::is_empty(nv));
  EXPECT_FALSE(fs::exists(dir / "s"));
}

std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  pid_t c;
  while (f >> c) out.push_back(c);
  return out;
}

// The process no longer runs: gone, or dead and not yet reaped (the boot's
// orphan is the test process's to reap).
bool ended(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && line.compare(close, 3, ") Z") == 0;
}

bool wait_until(const std::function<bool()>& cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

TEST(CommandLineScenario, ABootDiesWithItsSupervisor) {
  const test::ScratchDir scratch("cli_pdeath");
  const fs::path& dir = scratch.path();
  pid_t sup = test::spawn({(test::build_dir() / "firmware_targets/sprayer_app").string(), "--duration", "1h",
                           "--realtime", "--nv-dir", (dir / "nv").string(), "--log-dir", dir.string()},
                          dir / "out");
  std::vector<pid_t> boots;
  ASSERT_TRUE(wait_until([&] { return !(boots = children_of(sup)).empty(); }));
  kill(sup, SIGKILL);
  EXPECT_EQ(test::wait_for(sup), -SIGKILL);
  EXPECT_TRUE(wait_until([&] { return ended(boots[0]); })) << "boot " << boots[0] << " outlived its supervisor";
}

TEST(CommandLineScenario, AnImageLeftRunningIsEndedBeforeItsScratchFolderGoes) {
  fs::path dir;
  pid_t sup = 0;
  std::vector<pid_t> boots;
  {
    const test::ScratchDir scratch("cli_left_running");
    dir = scratch.path();
    sup = test::spawn({(test::build_dir() / "firmware_targets/sprayer_app").string(), "--duration", "1h",
                       "--realtime", "--nv-dir", (dir / "nv").string(), "--log-dir", dir.string()},
                      dir / "out");
    ASSERT_TRUE(wait_until([&] { return !(boots = children_of(sup)).empty(); }));
  }
  EXPECT_FALSE(fs::exists(dir)) << "nothing wrote into the folder after it was removed";
  EXPECT_NE(kill(sup, 0), 0) << "the supervisor is gone, reaped";
  EXPECT_NE(kill(boots[0], 0), 0) << "its boot is gone, reaped";
}

TEST(CommandLineScenario, TheHubGivesUpWhenAnImageNeverJoins) {
  const test::ScratchDir scratch("cli_join");
  const fs::path& dir = scratch.path();
  std::string text;
  EXPECT_EQ(test::run_capture({(test::build_dir() / "platform/can_hub").string(), "--socket", (dir / "s").string(),
                               "--images", "2", "--join-timeout", "300ms"},
                              &text),
            1);
  EXPECT_NE(text.find("0 of 2 images joined within 300ms; giving up"), std::string::npos) << text;
}

TEST(CommandLineScenario, TheWorkingSetScriptFailsWhenAnImageCannotRun) {
  // A build folder whose io_module_app_3 fails at once.
  const test::ScratchDir scratch("cli_script");
  const fs::path& dir = scratch.path();
  const fs::path b = dir / "build";
  fs::create_directories(b / "platform");
  fs::create_directories(b / "firmware_targets");
  fs::create_directories(b / "tools");
  fs::create_symlink(test::build_dir() / "platform/can_hub", b / "platform/can_hub");
  fs::create_symlink(test::build_dir() / "tools/iop_builder", b / "tools/iop_builder");
  fs::create_symlink(test::build_dir() / "tools/machine_generator", b / "tools/machine_generator");
  fs::create_symlink(test::build_dir() / "tools/virtual_terminal", b / "tools/virtual_terminal");
  fs::create_symlink(test::build_dir() / "tools/tractor", b / "tools/tractor");
  fs::create_symlink(test::build_dir() / "pools", b / "pools");
  for (const char* img : {"sprayer_app", "io_module_app_1"})
    fs::create_symlink(test::build_dir() / "firmware_targets" / img, b / "firmware_targets" / img);
  {
    std::ofstream f(b / "firmware_targets/io_module_app_3");
    f << "#!/bin/sh\necho 'io_module_app_3: broken on purpose' >&2\nexit 1\n";
  }
  fs::permissions(b / "firmware_targets/io_module_app_3", fs::perms::owner_all);
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  std::string text;
  int rc = test::run_capture({"/bin/sh", "-c", "cd " + dir.string() + " && " + script.string() + " 10s " + b.string()},
                             &text);
  EXPECT_NE(rc, 0) << text;
  EXPECT_NE(text.find("broken on purpose"), std::string::npos) << text;
  // The others are stopped at once, not left until the hub gives up
  // waiting for the image that never joins.
  EXPECT_NE(text.find("stopping the others"), std::string::npos) << text;
  EXPECT_EQ(text.find("joined within"), std::string::npos) << text;
}

} // namespace
