// The executables' command lines: bad values are refused with a clear
// error before anything runs, a boot dies with its supervisor, an image a
// test leaves running ends with the test's scratch folder, the hub
// gives up when an image never joins, and the working-set script then
// fails instead of hanging. Output that cannot be written fails the run
// with a message, and the bus logs are opened at the start; an image gives
// up a hub that stops answering; the hub replaces nothing at its socket
// path but a socket, and not the socket of a hub that answers there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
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
  // Bus logs whose files cannot be created: a folder where the candump log
  // or a pcap file goes.
  fs::create_directories(dir / "taken.candump.log");
  fs::create_directories(dir / "pcap-can1.pcap");
  const std::string taken = (dir / "taken").string(), pcap = (dir / "pcap").string();
  const std::string tester = (test::build_dir() / "tools/tester").string();
  const std::string tractor = (test::build_dir() / "tools/tractor").string();
  const std::string bad_script = (dir / "bad.tester").string();
  std::ofstream(bad_script) << "10s session 0x90\n10s fly\n";
  // Files that are none: a device that never ends, a folder, an empty file.
  const std::string machine = (fs::path(SOURCE_DIR) / "UserApp/machines/sprayer.machine").string();
  const std::string folder = (dir / "a_folder").string(), empty = (dir / "empty.machine").string();
  fs::create_directories(folder);
  std::ofstream{empty};
  const std::string terminal = (test::build_dir() / "tools/virtual_terminal").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{image, "--nv-dir", nv, "--can-log", taken}, "cannot create"},
      {{image, "--nv-dir", nv, "--can-log", pcap}, "pcap-can1.pcap"},
      {{hub, "--socket", (dir / "s").string(), "--can-log", taken}, "cannot create"},
      {{hub, "--socket", (dir / "s").string(), "--can-log", pcap}, "pcap-can1.pcap"},
      {{hub, "--socket", (dir / "s").string(), "--unplug", "io_module_app_1:5@1s"}, "is not one of 0, 1, 2"},
      {{hub, "--socket", (dir / "s").string(), "--plug", "io_module_app_1"}, "give IMAGE:BUS@TIME"},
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
      {{image, "--nv-dir", nv, "--hub", (dir / "s").string(), "--unacknowledged"},
       "--unacknowledged is for an image alone"},
      {{image, "--nv-dir", nv, "--can-log", ""}, "--can-log '': give a base name"},
      {{image, "--nv-dir", nv, "--can-log", (dir / "logs/").string()}, "not a folder"},
      {{image, "--nv-dir", nv, "--log-dir", ""}, "--log-dir '': give a folder"},
      {{image, "--nv-dir", nv, "--hub", ""}, "--hub '': give the hub's socket"},
      {{image, "--nv-dir", nv, "--hub", (dir / "s").string(), "--hub-timeout", "0"}, "--hub-timeout: duration '0'"},
      {{hub, "--socket", (dir / "s").string(), "--can-log", ""}, "--can-log '': give a base name"},
      {{hub, "--socket", (dir / "s").string(), "--can-log", (dir / "logs/").string()}, "not a folder"},
      {{hub, "--socket", (dir / "s").string(), "--duration", "nan"}, "--duration: 'nan' is not a duration"},
      {{hub, "--socket", (dir / "s").string(), "--duration", "5 min"}, "is not a duration"},
      {{hub, "--socket", (dir / "s").string(), "--images", "0"}, "--images '0'"},
      {{hub, "--socket", (dir / "s").string(), "--images", "3x"}, "--images '3x'"},
      {{hub, "--socket", (dir / "s").string(), "--can-log", "/dev/null/isobus"}, "--can-log /dev/null/isobus"},
      {{hub, "--images", "3"}, "--socket PATH is required"},
      {{hub, "--socket", (dir / "s").string(), "--handover", "both"}, "--handover 'both': give serial or parallel"},
      // The technician's tester, alone and in the tractor's cab: its script is read first.
      {{tester, "--hub", (dir / "s").string(), "--script", bad_script}, "bad.tester:2: 'fly' is no step"},
      {{tester, "--hub", (dir / "s").string()}, "usage: tester"},
      {{tester, "--hub", (dir / "s").string(), "--script", bad_script, "--server", "300"}, "--server 300"},
      {{tractor, "--hub", (dir / "s").string(), "--tester", bad_script}, "bad.tester:2: 'fly' is no step"},
      {{tractor, "--hub", (dir / "s").string(), "--tester", folder}, "a_folder is not a file"},
      {{image, "--nv-dir", nv, "--plant", "/dev/zero"}, "--plant: /dev/zero is not a file"},
      {{image, "--nv-dir", nv, "--plant", folder}, "--plant: " + folder + " is not a file"},
      {{image, "--nv-dir", nv, "--plant", empty}, "the file is empty"},
      {{image, "--nv-dir", nv, "--plant", machine, "--plant-scenario", "/dev/zero"}, "--plant-scenario: /dev/zero is"},
      {{terminal, "--hub", (dir / "s").string(), "--nv-dir", nv, "--script", "/dev/zero"}, "--script: /dev/zero is"},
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

// Waits on the wall clock, so generously (a minute) that a machine under
// heavy load still passes; it returns as soon as the condition holds.
bool wait_until(const std::function<bool()>& cond) {
  for (int i = 0; i < 6000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

// An image alone: the log node of its buses acknowledges, so the sprayer
// claims its address in its log; without it (--unacknowledged) its first
// frame finds no taker and nothing completes on the bus.
TEST(CommandLineScenario, AnImageAloneClaimsItsAddressUnlessTheBusIsLeftUnacknowledged) {
  const test::ScratchDir scratch("cli_alone");
  const fs::path& dir = scratch.path();
  const std::string image = (test::build_dir() / "firmware_targets/sprayer_app").string();
  auto run = [&](const char* name, std::vector<std::string> extra) {
    std::vector<std::string> args{image,
                                  "--duration",
                                  "6s",
                                  "--nv-dir",
                                  (dir / name).string(),
                                  "--log-dir",
                                  (dir / name).string(),
                                  "--can-log",
                                  (dir / name / "bus").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string text;
    EXPECT_EQ(test::run_capture(args, &text), 0) << text;
    std::ifstream f(dir / name / "bus.candump.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  const std::string acked = run("acked", {});
  EXPECT_NE(acked.find("can0 18EEFF87#"), std::string::npos) << "the address claimed\n" << acked;
  const std::string silent = run("silent", {"--unacknowledged"});
  EXPECT_EQ(silent.find("18EEFF87"), std::string::npos) << silent;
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
    sup = test::spawn({(test::build_dir() / "firmware_targets/sprayer_app").string(), "--duration", "1h", "--realtime",
                       "--nv-dir", (dir / "nv").string(), "--log-dir", dir.string()},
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

// One program is one set of globals: the same shared object given twice to
// the run in one process (here by a second path to it) is refused before
// anything runs, in every build (one loaded with dlopen would give both
// programs the same globals).
TEST(CommandLineScenario, TheRunInOneProcessRefusesAProgramGivenTwice) {
  const test::ScratchDir scratch("cli_twice");
  const fs::path& dir = scratch.path();
  const fs::path so = test::build_dir() / "firmware_targets/libfile_server.so";
  fs::create_symlink(so, dir / "again.so");
  std::string text;
  EXPECT_EQ(test::run_capture({(test::build_dir() / "platform/can_hub").string(), "--can-log", (dir / "bus").string(),
                               "--run", so.string(), "--hub", "one-process", "--dir", (dir / "fs").string(), "--run",
                               (dir / "again.so").string(), "--hub", "one-process", "--dir", (dir / "fs2").string()},
                              &text),
            1);
  EXPECT_NE(text.find("again.so: given twice"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(dir / "fs")) << "no program ran";
}

// A build folder whose io_module_app_3 fails at once.
fs::path broken_build(const fs::path& dir) {
  const fs::path b = test::linked_build(dir, {"firmware_targets/io_module_app_3"});
  {
    std::ofstream f(b / "firmware_targets/io_module_app_3");
    f << "#!/bin/sh\necho 'io_module_app_3: broken on purpose' >&2\nexit 1\n";
  }
  fs::permissions(b / "firmware_targets/io_module_app_3", fs::perms::owner_all);
  return b;
}

TEST(CommandLineScenario, TheWorkingSetScriptFailsWhenAnImageCannotRun) {
  const test::ScratchDir scratch("cli_script");
  const fs::path& dir = scratch.path();
  const fs::path b = broken_build(dir);
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  std::string text;
  // As processes: the script stops the others when one image fails.
  int rc = test::run_capture(
      {"/bin/sh", "-c", "cd " + dir.string() + " && " + script.string() + " --handover parallel 10s " + b.string()},
      &text);
  EXPECT_NE(rc, 0) << text;
  EXPECT_NE(text.find("broken on purpose"), std::string::npos) << text;
  // The others are stopped at once, not left until the hub gives up
  // waiting for the image that never joins.
  EXPECT_NE(text.find("stopping the others"), std::string::npos) << text;
  EXPECT_EQ(text.find("joined within"), std::string::npos) << text;
}

// A configured copy of broken_build in DIR and a stand-in cmake on DIR/bin
// that runs `body`; returns the build folder.
fs::path configured_build(const fs::path& dir, const std::string& body) {
  const fs::path b = broken_build(dir);
  { std::ofstream(b / "CMakeCache.txt") << "# configured\n"; }
  fs::create_directories(dir / "bin");
  { std::ofstream(dir / "bin/cmake") << "#!/bin/sh\n" << body << "\n"; }
  fs::permissions(dir / "bin/cmake", fs::perms::owner_all);
  return b;
}

// The working-set script run in DIR with DIR/bin first on the PATH.
int run_script(const fs::path& dir, const std::string& args, std::string* text) {
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  return test::run_capture(
      {"/bin/sh", "-c",
       "cd " + dir.string() + " && PATH=" + (dir / "bin").string() + ":$PATH " + script.string() + " " + args},
      text);
}

// The script's build step shows what it prepares and the build's progress
// (a stand-in cmake on the PATH plays the build).
TEST(CommandLineScenario, TheWorkingSetScriptShowsItsBuild) {
  const test::ScratchDir scratch("cli_script_build");
  const fs::path& dir = scratch.path();
  const fs::path b = configured_build(dir, "echo '[350/350] Linking CXX executable firmware_targets/sprayer_app'");
  std::string text;
  run_script(dir, "10s " + b.string(), &text);
  EXPECT_NE(text.find("building the bus hub, the three images"), std::string::npos) << text;
  EXPECT_NE(text.find("[350/350] Linking CXX executable"), std::string::npos) << text;
}

// --no-build runs a prepared build as it is: a configured build folder is
// neither configured nor built (a stand-in cmake on the PATH would leave a
// mark), and one that lacks a program the run needs stops the run before
// anything starts.
TEST(CommandLineScenario, TheWorkingSetScriptRunsAPreparedBuildAsItIs) {
  const test::ScratchDir scratch("cli_script_no_build");
  const fs::path& dir = scratch.path();
  const fs::path b = configured_build(dir, "touch " + (dir / "cmake_ran").string());
  std::string text;
  int rc = run_script(dir, "--no-build --handover parallel 10s " + b.string(), &text);
  EXPECT_NE(rc, 0) << text;
  EXPECT_FALSE(fs::exists(dir / "cmake_ran")) << text;
  EXPECT_EQ(text.find("building the bus hub"), std::string::npos) << text;
  EXPECT_NE(text.find("broken on purpose"), std::string::npos) << text;

  fs::remove(b / "tools/tractor");
  rc = run_script(dir, "--no-build --handover parallel 10s " + b.string(), &text);
  EXPECT_EQ(rc, 2) << text;
  EXPECT_NE(text.find("lacks tools/tractor"), std::string::npos) << text;
  EXPECT_EQ(text.find("broken on purpose"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(dir / "cmake_ran")) << text;
}

// The working-set script checks its whole command line before it builds,
// seeds or starts anything: each bad value (as the program that takes it
// reads it), a file that is none and a MACHINE without its file are refused
// with the reason (exit 2), and the folder stays empty. The build folder
// does not exist and --no-build is given: a line that passed would end at
// the build's check with another message.
TEST(CommandLineScenario, TheWorkingSetScriptChecksItsWholeLineBeforeItCreatesAnything) {
  const test::ScratchDir scratch("cli_script_line");
  const fs::path& dir = scratch.path();
  const fs::path work = dir / "work", folder = dir / "a_folder";
  fs::create_directories(work);
  fs::create_directories(folder);
  const std::string script = (fs::path(SOURCE_DIR) / "tools/run_working_set.sh").string();
  const std::string none = (dir / "none").string();
  struct Case {
    std::string line, message;
  } cases[] = {
      {"5x", "DURATION '5x' is not a duration"},
      {"0s", "DURATION '0s' is out of range"},
      {"1001h", "DURATION '1001h' is out of range"},
      {"-1s", "unknown option -1s"},
      {"124s --claimant 300:A008800012345678@58", "--claimant '300:A008800012345678@58': give ADDRESS:NAME@T"},
      {"124s --claimant 0x87:A008800012345678", "--claimant '0x87:A008800012345678'"},
      {"124s --take-address 0x90@soon", "--take-address '0x90@soon': give ADDR@T"},
      {"124s --stalled-senders tp:17@10-20", "--stalled-senders 'tp:17@10-20'"},
      {"124s --request-flood 20-10", "--request-flood '20-10': give FROM-TO in seconds, FROM before TO"},
      {"124s --forged-source 0x87@60", "--forged-source '0x87@60'"},
      {"124s --shortcut-stop 1min", "--shortcut-stop '1min': give a time in seconds"},
      {"124s --shortcut-release 62", "--shortcut-release needs --shortcut-stop"},
      {"124s --terminal-language english:us", "--terminal-language 'english:us'"},
      {"124s --other-terminal 32:0x26@30", "--other-terminal '32:0x26@30'"},
      {"124s --prescription 200,0,150", "--prescription '200,0,150': give whole l/ha from 1 to 10000"},
      {"124s --prescription 200,,150", "--prescription '200,,150'"},
      {"124s --unplug io_module_app_1:3@45s", "--unplug 'io_module_app_1:3@45s': give IMAGE:BUS@T"},
      {"124s --plug io_module_app_1:1@5x", "--plug 'io_module_app_1:1@5x'"},
      {"124s --unplug io_module_app_2:1@45s", "no program named io_module_app_2 in the run"},
      {"124s --box-sections 0x1F@55", "--box-sections is for the cab's switch box (MACHINE=cab)"},
      {"124s --plant-scenario /dev/zero", "--plant-scenario '/dev/zero': not a readable file"},
      {"124s --operator " + folder.string(), "not a readable file (give a file, not a folder or a device)"},
      {"124s --machine-lines " + none, "--machine-lines '" + none + "': no such file"},
      {"124s --with-tester " + folder.string(), "no such script"},
      {"MACHINE=../sprayer 124s", "MACHINE=../sprayer: no UserApp/machines/../sprayer.machine"},
  };
  for (const Case& c : cases) {
    std::string line = c.line, machine;
    if (line.rfind("MACHINE=", 0) == 0) {
      machine = line.substr(0, line.find(' ') + 1);
      line = line.substr(line.find(' ') + 1);
    }
    std::string text;
    EXPECT_EQ(
        test::run_capture({"/bin/sh", "-c",
                           "cd " + work.string() + " && " + machine + script + " " + line + " " + none + " --no-build"},
                          &text),
        2)
        << c.line << "\n"
        << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.line << "\n" << text;
    EXPECT_TRUE(fs::is_empty(work)) << c.line << " created something";
  }
  // The values the programs take pass: the line ends at the missing build.
  std::string text;
  EXPECT_EQ(test::run_capture({"/bin/sh", "-c",
                               "cd " + work.string() + " && " + script + " 124.5s " + none +
                                   " --no-build --claimant 0x87:A008800012345678@58 --take-address 0x90@64.5"
                                   " --stalled-senders etp:3@30-40s --request-flood 20-30.5 --shortcut-stop 60s"
                                   " --shortcut-release 61 --forged-source 135@10-20 --other-terminal 1:0x26"
                                   " --prescription max,60,10000 --unplug tractor:0@55.5s --plug tractor:0@1min"
                                   " --terminal-language de:imperial"},
                              &text),
            2);
  EXPECT_NE(text.find("the build folder " + none + " (BUILD_DIR) does not exist"), std::string::npos) << text;
}

// A folder's memories are those of the machine the sprayer first started
// as (nv/NAME.machine of that run): a run of another machine there is
// refused and leaves the folder as it was, so that the plant and the
// firmware are never wired to two machines; with the sprayer's memories
// removed, the other machine starts afresh and the folder is its.
TEST(CommandLineScenario, AWorkingSetFolderKeepsTheMachineItsMemoriesHold) {
  const test::ScratchDir scratch("cli_script_machine");
  const fs::path& dir = scratch.path();
  const fs::path b = test::linked_build(dir), work = dir / "work";
  fs::create_directories(work);
  const std::string script = (fs::path(SOURCE_DIR) / "tools/run_working_set.sh").string();
  const auto run = [&](const std::string& machine, std::string* text) {
    return test::run_capture(
        {"/bin/sh", "-c", "cd " + work.string() + " && MACHINE=" + machine + " " + script + " 1s " + b.string()}, text);
  };
  // What the folder holds: every file with its size and time.
  const auto listing = [&] {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(work))
      out += e.path().string() + " " + (e.is_regular_file() ? std::to_string(e.file_size()) : "-") + " " +
             std::to_string(e.last_write_time().time_since_epoch().count()) + "\n";
    return out;
  };
  std::string text;
  ASSERT_EQ(run("sprayer", &text), 0) << text;
  const std::string used = listing();
  EXPECT_EQ(run("boom", &text), 2) << text;
  EXPECT_NE(text.find("the memories in nv/ are those of MACHINE=sprayer, not of MACHINE=boom"), std::string::npos)
      << text;
  EXPECT_EQ(listing(), used) << "the refused run touched the folder";

  fs::remove_all(work / "nv/sprayer_app");
  ASSERT_EQ(run("boom", &text), 0) << text;
  EXPECT_TRUE(fs::exists(work / "nv/boom.machine"));
  EXPECT_FALSE(fs::exists(work / "nv/sprayer.machine")) << "the last machine's file names memories no more";
  EXPECT_EQ(run("sprayer", &text), 2) << text;
  EXPECT_NE(text.find("are those of MACHINE=boom, not of MACHINE=sprayer"), std::string::npos) << text;
}

TEST(CommandLineScenario, TheHubReplacesNothingButASocketAtItsPath) {
  const test::ScratchDir scratch("cli_socket_file");
  const fs::path file = scratch.path() / "notes.txt";
  {
    std::ofstream f(file);
    f << "keep me\n";
  }
  std::string text;
  EXPECT_EQ(test::run_capture({(test::build_dir() / "platform/can_hub").string(), "--socket", file.string(), "--images",
                               "1", "--join-timeout", "300ms"},
                              &text),
            1);
  EXPECT_NE(text.find("exists and is not a socket"), std::string::npos) << text;
  EXPECT_EQ(test::read_file(file), "keep me\n");
}

// The bus logs are opened at the start: a run that sends no frame still
// leaves its (empty) candump log.
TEST(CommandLineScenario, TheBusLogsAreOpenedAtTheStart) {
  const test::ScratchDir scratch("cli_quiet_log");
  const fs::path& dir = scratch.path();
  std::string text;
  EXPECT_EQ(test::run_capture({(test::build_dir() / "firmware_targets/sprayer_app").string(), "--duration", "1ms",
                               "--nv-dir", (dir / "nv").string(), "--can-log", (dir / "quiet").string()},
                              &text),
            0)
      << text;
  ASSERT_TRUE(fs::exists(dir / "quiet.candump.log")) << text;
  EXPECT_EQ(fs::file_size(dir / "quiet.candump.log"), 0u);
}

// A second hub at the socket of a hub that answers there leaves it alone.
TEST(CommandLineScenario, TheHubTakesNotTheSocketOfAHubThatAnswers) {
  const test::ScratchDir scratch("cli_socket_live");
  const fs::path& dir = scratch.path();
  const std::string sock = (dir / "hub.sock").string(), hub = (test::build_dir() / "platform/can_hub").string();
  const pid_t first = test::spawn(
      {hub, "--socket", sock, "--images", "1", "--join-timeout", "60s", "--duration", "200ms"}, dir / "first.out");
  ASSERT_TRUE(wait_until([&] { return fs::exists(sock); }));
  std::string text;
  EXPECT_EQ(test::run_capture({hub, "--socket", sock, "--images", "1", "--join-timeout", "300ms"}, &text), 1);
  EXPECT_NE(text.find("a hub already listens on"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(sock)) << "the first hub's socket is still there";
  // The first hub still takes its image and runs.
  const pid_t img = test::spawn(
      {(test::build_dir() / "firmware_targets/sprayer_app").string(), "--nv-dir", (dir / "nv").string(), "--hub", sock},
      dir / "image.out");
  EXPECT_EQ(test::wait_for(img), 0) << test::read_file(dir / "image.out");
  EXPECT_EQ(test::wait_for(first), 0) << test::read_file(dir / "first.out");
}

// A debug log on a device that takes nothing (a full disk) fails the run.
TEST(CommandLineScenario, ADebugLogThatCannotBeWrittenFailsTheRun) {
  const test::ScratchDir scratch("cli_full_disk");
  const fs::path& dir = scratch.path();
  fs::create_symlink("/dev/full", dir / "sprayer_app.debug.log");
  std::string text;
  EXPECT_EQ(test::run_capture({(test::build_dir() / "firmware_targets/sprayer_app").string(), "--duration", "1s",
                               "--nv-dir", (dir / "nv").string(), "--log-dir", dir.string()},
                              &text),
            4);
  EXPECT_NE(text.find("the debug output could not be written"), std::string::npos) << text;
}

// A listener that takes the image's connection and never answers, and a hub
// stopped in the middle of the run: the image gives up after its time-out.
TEST(CommandLineScenario, AnImageGivesUpAHubThatStopsAnswering) {
  const test::ScratchDir scratch("cli_hub_silent");
  const fs::path& dir = scratch.path();
  const std::string image = (test::build_dir() / "firmware_targets/sprayer_app").string();
  {
    const std::string path = (dir / "mute.sock").string();
    const int ls = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(ls, 4), 0);
    std::string text;
    EXPECT_EQ(
        test::run_capture({image, "--nv-dir", (dir / "nv").string(), "--hub", path, "--hub-timeout", "500ms"}, &text),
        1);
    EXPECT_NE(text.find("did not answer within 500ms"), std::string::npos) << text;
    close(ls);
  }
  const std::string sock = (dir / "hub.sock").string();
  const pid_t hub = test::spawn(
      {(test::build_dir() / "platform/can_hub").string(), "--socket", sock, "--images", "1", "--duration", "1h"},
      dir / "hub.out");
  const pid_t img = test::spawn(
      {image, "--nv-dir", (dir / "nv").string(), "--log-dir", dir.string(), "--hub", sock, "--hub-timeout", "1s"},
      dir / "image.out");
  // Stopped once the run is under way (the image has joined and boots).
  ASSERT_TRUE(wait_until([&] { return !children_of(img).empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(hub, SIGSTOP);
  EXPECT_EQ(test::wait_for(img), 1);
  EXPECT_NE(test::read_file(dir / "image.out").find("the bus hub did not answer within 1s"), std::string::npos)
      << test::read_file(dir / "image.out");
  kill(hub, SIGKILL);
  kill(hub, SIGCONT);
  test::wait_for(hub);
}

// The CI check finds a test that writes into a fixed temporary folder, and
// passes on the suite itself.
TEST(CommandLineScenario, TheScratchCheckFindsAFixedTemporaryFolder) {
  const test::ScratchDir scratch("cli_scratch_check");
  const fs::path tests = scratch.path() / "tests";
  fs::create_directories(tests / "tools");
  fs::create_directories(tests / "support");
  std::ofstream(tests / "support/processes.cpp") << "auto p = std::filesystem::temp_"
                                                    "directory_path();\n";
  std::ofstream(tests / "tools/ok_test.cpp") << "const test::ScratchDir scratch(\"ok\");\n";
  const std::string check = (fs::path(SOURCE_DIR) / "tools/check_test_scratch.sh").string();
  std::string text;
  EXPECT_EQ(test::run_capture({check, tests.string()}, &text), 0) << text;
  std::ofstream(tests / "tools/fixed_test.cpp") << "auto dir = std::filesystem::temp_"
                                                   "directory_path() / \"x\";\n";
  EXPECT_EQ(test::run_capture({check, tests.string()}, &text), 1) << text;
  EXPECT_NE(text.find("tools/fixed_test.cpp:1"), std::string::npos) << text;
  EXPECT_EQ(text.find("support/processes.cpp"), std::string::npos) << text;
  EXPECT_EQ(test::run_capture({check}, &text), 0) << text;
}

// The literal check reads every room of the application, not only the
// operator interface's UI_ files: a pool object by number, a hardware
// function given to the hardware layer by number, and a switch over
// function numbers (its subject compared with a function field, or one of
// its labels a named function) are reported in any room; a number that only
// shares an object's value, a switch over something else and a local `f`
// that holds no function are not.
TEST(CommandLineScenario, TheLiteralCheckFindsPoolAndFunctionNumbersInEveryRoom) {
  const test::ScratchDir scratch("cli_literal_check");
  const fs::path app = scratch.path() / "UserApp";
  for (const char* room : {"boom", "spraying", "common", "operator", "boom_features"})
    fs::create_directories(app / room);
  struct Planted {
    const char* file;
    const char* text;
  } planted[] = {
      // 31117 and 14049 are objects of the pool (UI_OBJ_HYD_FAN_TURNING,
      // UI_MASK_START), 44002 one without a symbol (the driving direction's
      // "--"); 42, 33 and 101 hardware functions (RINSING_EXCL, UNLOCK,
      // SELECTABLE_NOZZLE_2).
      {"boom/ArmPage.cpp", "void show() {\n"
                           "  (void)VT_ShowObject(31117);\n"                         // 2: reported
                           "  s.max_alarm = 4500; // not an object id: millivolts\n" // not reported
                           "}\n"},
      {"operator/Keys.cpp", "bool on_start(uint16_t mask) { return mask == 14049u; }\n"}, // 1: reported
      {"spraying/Blocks.cpp", "void update(uint16_t number) {\n"
                              "  for (const Row& r : kRows)\n"
                              "    if (r.fn == number) break;\n"
                              "  switch (number) {\n"
                              "  case 42:\n" // 5: reported
                              "    break;\n"
                              "  }\n"
                              "  switch (state) {\n"
                              "  case 42:\n" // not reported: no function
                              "    break;\n"
                              "  }\n"
                              "}\n"},
      {"common/Nozzles.cpp", "void rate() {\n"
                             "  const uint8_t f = rate_factor;\n"
                             "  if (f != 100) adjust();\n" // not reported: f holds a rate
                             "  switch (key) {\n"
                             "  case hwf::LOCK:\n"
                             "  case 33:\n" // 6: reported, the switch names a function
                             "    break;\n"
                             "  }\n"
                             "  if (HW_IsFunctionConfigured(101) == 0) return;\n" // 9: reported
                             "}\n"},
      {"boom_features/Direction.cpp", "void show() {\n"
                                      "  (void)VT_ShowObject(44002);\n"                        // 2: reported
                                      "  const uint16_t hz = 44002; // not an object id: Hz\n" // not reported
                                      "}\n"},
  };
  std::vector<std::string> command = {(fs::path(SOURCE_DIR) / "tools/check_protocol_literals.sh").string()};
  for (const Planted& p : planted) {
    std::ofstream(app / p.file) << p.text;
    command.push_back((app / p.file).string());
  }
  std::string text;
  EXPECT_EQ(test::run_capture(command, &text), 1) << text;
  for (const char* found :
       {"boom/ArmPage.cpp:2: pool object 31117", "operator/Keys.cpp:1: pool object 14049u",
        "spraying/Blocks.cpp:5: hardware function 42 by number in a case label",
        "common/Nozzles.cpp:6: hardware function 33 by number in a case label",
        "common/Nozzles.cpp:9: hardware function 101 by number", "boom_features/Direction.cpp:2: pool object 44002"})
    EXPECT_NE(text.find(found), std::string::npos) << found << "\n" << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << "six reports and the closing line\n" << text;
}

// The CI check finds a function over 80 lines wherever it sits (a free
// function, one in a namespace, a member; braces in strings, comments and
// data tables do not count), lets a table marked "one row a line" be
// longer, and passes on the sprayer application itself.
TEST(CommandLineScenario, TheFunctionLengthCheckFindsALongFunction) {
  const test::ScratchDir scratch("cli_function_length");
  const fs::path dir = scratch.path() / "UserApp";
  fs::create_directories(dir / "room");
  const auto body = [](int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i) s += "  x += 1; // {\n";
    return s;
  };
  std::ofstream(dir / "room/short.cpp") << "namespace {\nint x;\nconst int kRows[] = {\n  1,\n};\n}\n"
                                        << "void short_one() {\n"
                                        << body(78) << "}\n";
  std::ofstream(dir / "room/table.cpp") << "int x;\n// The rows, one row a line.\nvoid rows() {\n" << body(90) << "}\n";
  const std::string check = (fs::path(SOURCE_DIR) / "tools/check_function_length.sh").string();
  std::string text;
  EXPECT_EQ(test::run_capture({check, dir.string()}, &text), 0) << text;
  std::ofstream(dir / "room/long.cpp") << "int x;\nstruct Task {\n  const char* name = \"}\";\n  void run(int a,\n"
                                       << "           int b) {\n    const char* open = \"{\";\n"
                                       << body(77) << "  }\n};\n";
  EXPECT_EQ(test::run_capture({check, dir.string()}, &text), 1) << text;
  EXPECT_NE(text.find("room/long.cpp:4: run, 81 lines"), std::string::npos) << text;
  EXPECT_EQ(text.find("short.cpp"), std::string::npos) << text;
  EXPECT_EQ(text.find("table.cpp"), std::string::npos) << text;

  // A listed function may be as long as its row says, not longer; a row
  // whose function is no longer over 80 lines is reported too.
  const std::string long_cpp = (dir / "room/long.cpp").string(), list = (scratch.path() / "long.list").string();
  std::ofstream(list) << "# the long ones\n" << long_cpp << " run 81\n";
  EXPECT_EQ(test::run_capture({check, "--known", list, dir.string()}, &text), 0) << text;
  std::ofstream(list) << long_cpp << " run 80\n";
  EXPECT_EQ(test::run_capture({check, "--known", list, dir.string()}, &text), 1) << text;
  EXPECT_NE(text.find("room/long.cpp:4: run, 81 lines (grown from the 80 lines listed)"), std::string::npos) << text;
  std::ofstream(list) << long_cpp << " run 81\n" << (dir / "room/short.cpp").string() << " short_one 90\n";
  EXPECT_EQ(test::run_capture({check, "--known", list, dir.string()}, &text), 1) << text;
  EXPECT_NE(text.find("long.list:2: short_one is no longer over 80 lines: remove its row"), std::string::npos) << text;
  EXPECT_EQ(text.find("long.cpp"), std::string::npos) << text;

  // The checkout passes: the application, the runtime library, the peers
  // and the tools, with the checked-in list.
  EXPECT_EQ(test::run_capture({check}, &text), 0) << text;
}

// The declarations check reads the sources too: a prototype in a .cpp of a
// function a firmware source defines is reported with where it is defined
// (a neighbour's function called past the include rules, or a function of
// the file that is not static), while a function of the file alone (static,
// or in an anonymous namespace) and one no firmware source defines (the
// platform's entries) pass; and a second declaration in a header still
// fails it.
TEST(CommandLineScenario, TheDeclarationsCheckFindsAPrototypeInASource) {
  const test::ScratchDir scratch("cli_declarations");
  const fs::path& root = scratch.path();
  for (const char* d : {"CL_Library/bridge", "CL_Library/terminal", "UserApp/spraying"})
    fs::create_directories(root / d);
  std::ofstream(root / "CL_Library/terminal/CL_Display.h") << "#pragma once\nvoid DISP_ProcessTask(void);\n";
  std::ofstream(root / "CL_Library/terminal/CL_Display.cpp") << "#include \"CL_Display.h\"\n"
                                                                "void DISP_ProcessTask(void) {\n}\n";
  std::ofstream(root / "CL_Library/bridge/CL_Bridge.cpp")
      << "extern \"C\" void __main(void); // the platform's entry: no firmware source defines it\n"
         "static void step(void);\n"
         "namespace {\nvoid other(void);\nvoid other(void) {\n}\n} // namespace\n"
         "void BRIDGE_Start(void) {\n  step();\n}\nstatic void step(void) {\n}\n";
  std::ofstream(root / "UserApp/spraying/SPR_Task.cpp") << "namespace spr {\nint cycle(int a) {\n  return a;\n}\n}\n";
  const std::string check = (fs::path(SOURCE_DIR) / "tools/check_declarations.sh").string();
  std::string text;
  EXPECT_EQ(test::run_capture({check, root.string()}, &text), 0) << text;

  std::ofstream(root / "CL_Library/bridge/CL_Bridge.cpp", std::ios::app) << "void DISP_ProcessTask(void);\n";
  std::ofstream(root / "UserApp/spraying/SPR_Tank.cpp") << "namespace spr {\nint cycle(int a);\n}\n"
                                                           "int fill(void);\nint fill(void) {\n  return 1;\n}\n";
  EXPECT_EQ(test::run_capture({check, root.string()}, &text), 1) << text;
  for (const char* found :
       {"CL_Library/bridge/CL_Bridge.cpp: DISP_ProcessTask (defined in CL_Library/terminal/CL_Display.cpp)",
        "UserApp/spraying/SPR_Tank.cpp: spr::cycle (defined in UserApp/spraying/SPR_Task.cpp)",
        "UserApp/spraying/SPR_Tank.cpp: fill (defined in UserApp/spraying/SPR_Tank.cpp)"})
    EXPECT_NE(text.find(found), std::string::npos) << found << "\n" << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << "the three and the heading\n" << text;

  fs::remove(root / "UserApp/spraying/SPR_Tank.cpp");
  fs::remove(root / "CL_Library/bridge/CL_Bridge.cpp");
  std::ofstream(root / "CL_Library/bridge/CL_BridgeHooks.h") << "#pragma once\nvoid DISP_ProcessTask(void);\n";
  EXPECT_EQ(test::run_capture({check, root.string()}, &text), 1) << text;
  EXPECT_NE(text.find("DISP_ProcessTask: CL_Library/bridge/CL_BridgeHooks.h, CL_Library/terminal/CL_Display.h"),
            std::string::npos)
      << text;
}

// The layers check, on a small build of its own: each symbol an object
// uses is mapped to the room of the file that defines it in the same
// image, and a call up the order passes only as a listed hook or known
// call up. A new call up fails it (with the file that makes it), and so do
// a listed call that is no longer made and a room the order does not name;
// a use down the order, one inside a room and an application's hook (the
// module's own for the module's image) pass.
TEST(CommandLineScenario, TheLayersCheckFindsANewCallUp) {
  const test::ScratchDir scratch("cli_layers");
  const fs::path& root = scratch.path();
  // The compiler of the build (its cache names it).
  std::string compiler;
  {
    std::ifstream cache(test::build_dir() / "CMakeCache.txt");
    for (std::string line; std::getline(cache, line);)
      if (line.rfind("CMAKE_CXX_COMPILER:", 0) == 0) compiler = line.substr(line.find('=') + 1);
  }
  ASSERT_FALSE(compiler.empty());
  const fs::path objects = root / "build/firmware_targets/CMakeFiles";
  const auto compile = [&](const std::string& library, const std::string& source, const std::string& text) {
    const fs::path src = root / source, obj = objects / (library + ".dir/__") / (source + ".o");
    fs::create_directories(src.parent_path());
    fs::create_directories(obj.parent_path());
    std::ofstream(src) << text;
    std::string out;
    ASSERT_EQ(test::run_capture({compiler, "-c", src.string(), "-o", obj.string()}, &out), 0) << out;
  };
  compile("fw_base", "CL_Library/core/CL_Ring.cpp",
          "void PROM_Write(int);\nvoid RING_Append(int n) { PROM_Write(n); }\n");
  compile("fw_base", "CL_Library/storage/CL_Prom.cpp",
          "void RING_Append(int);\nint PROM_Slot;\nvoid PROM_Write(int n) { PROM_Slot = n; }\n"
          "void PROM_Post(int n) { RING_Append(n); }\n");
  compile("fw_base", "CL_Library/process/CL_Process.cpp",
          "void UI_Start(void);\nvoid PROC_Start(void) { UI_Start(); }\n");
  compile("fw_sprayer", "UserApp/hooks/UI_Hooks.cpp",
          "void RING_Append(int);\nvoid UI_Start(void) { RING_Append(1); }\n");
  compile("fw_io_module_1", "WS_IO/hooks.cpp", "void UI_Start(void) {}\n");
  compile("fw_io_module_3", "WS_IO/hooks.cpp", "void UI_Start(void) {}\n");
  fs::create_directories(root / "docs");
  std::ofstream(root / "docs/system.md") << "# System\n\n```rooms\nCL_Library/core\nCL_Library/storage\n"
                                            "CL_Library/process\nWS_IO\nUserApp/hooks\n```\n\n```hooks\n"
                                            "# the start-up\nCL_Library/process > UserApp/hooks WS_IO: UI_Start\n```\n";
  const auto known = [&](const std::string& calls) {
    std::ofstream(root / "docs/up-calls.md") << "# Calls up\n\n```up-calls\n" << calls << "```\n";
  };
  known("# the ring's writes\nCL_Library/core > CL_Library/storage:\n    PROM_Write\n");
  const std::string check = (fs::path(SOURCE_DIR) / "tools/check_layers.sh").string();
  const std::string build = (root / "build").string();
  std::string text;
  EXPECT_EQ(test::run_capture({check, build, root.string()}, &text), 0) << text;
  EXPECT_NE(text.find("5 rooms, 5 uses between them, 3 up: 2 through hooks, 1 known calls up; none new"),
            std::string::npos)
      << text;
  EXPECT_EQ(test::run_capture({check, "--counts", build, root.string()}, &text), 0) << text;
  EXPECT_NE(text.find("CL_Library/process           WS_IO                             1      1      1"),
            std::string::npos)
      << text;

  // A new call up: the ring reads the process task's slot.
  compile("fw_base", "CL_Library/core/CL_Ring.cpp",
          "void PROM_Write(int);\nextern int PROC_Slot;\nvoid RING_Append(int n) { PROM_Write(n + PROC_Slot); }\n");
  compile("fw_base", "CL_Library/process/CL_Process.cpp",
          "void UI_Start(void);\nint PROC_Slot;\nvoid PROC_Start(void) { UI_Start(); }\n");
  EXPECT_EQ(test::run_capture({check, build, root.string()}, &text), 1) << text;
  EXPECT_NE(text.find("CL_Library/core > CL_Library/process: PROC_Slot\n"
                      "    CL_Library/core/CL_Ring.cpp uses PROC_Slot of CL_Library/process/CL_Process.cpp"),
            std::string::npos)
      << text;
  known("CL_Library/core > CL_Library/storage: PROM_Write\nCL_Library/core > CL_Library/process: PROC_Slot\n");
  EXPECT_EQ(test::run_capture({check, build, root.string()}, &text), 0) << text;

  // A listed call no longer made, and a room the order does not name.
  known(
      "CL_Library/core > CL_Library/storage: PROM_Write PROM_Post\nCL_Library/core > CL_Library/process: PROC_Slot\n");
  compile("fw_base", "CL_Library/pager/CL_Pager.cpp", "void PAGER_Show(void) {}\n");
  EXPECT_EQ(test::run_capture({check, build, root.string()}, &text), 1) << text;
  EXPECT_NE(text.find("up-calls.md: CL_Library/core > CL_Library/storage: PROM_Post"), std::string::npos) << text;
  EXPECT_NE(text.find("room CL_Library/pager is not in the order"), std::string::npos) << text;
  // A list that names a call down as one up is refused.
  known("CL_Library/storage > CL_Library/core: RING_Append\n");
  EXPECT_EQ(test::run_capture({check, build, root.string()}, &text), 1) << text;
  EXPECT_NE(text.find("CL_Library/storage > CL_Library/core is no call up"), std::string::npos) << text;
}

// Every script of tools/: --help (alone or after other words) prints its
// usage and exits 0 before any other work, and a stray option word is
// refused with its usage (exit 2). Each runs in an empty folder with a
// PATH that finds no program at all, so nothing but the shell's own
// commands may run before it answers, and the folder stays empty.
TEST(CommandLineScenario, EveryScriptAnswersHelpFirstAndRefusesAStrayOption) {
  const test::ScratchDir scratch("cli_scripts_help");
  const fs::path empty = scratch.path() / "empty", no_programs = scratch.path() / "no_programs";
  fs::create_directories(empty);
  fs::create_directories(no_programs);
  std::vector<fs::path> scripts;
  for (const auto& e : fs::directory_iterator(fs::path(SOURCE_DIR) / "tools"))
    if (e.path().extension() == ".sh") scripts.push_back(e.path());
  ASSERT_GE(scripts.size(), 16u);
  const auto run = [&](const fs::path& script, const std::string& args, std::string* text) {
    return test::run_capture({"/bin/sh", "-c",
                              "cd " + empty.string() + " && exec /usr/bin/env -i PATH=" + no_programs.string() +
                                  " /bin/bash " + script.string() + " " + args},
                             text);
  };
  for (const fs::path& script : scripts) {
    const std::string name = script.filename().string();
    for (const char* args : {"--help", "some-word --help", "-h"}) {
      std::string text;
      EXPECT_EQ(run(script, args, &text), 0) << name << " " << args << "\n" << text;
      EXPECT_NE(text.find("\nUsage:"), std::string::npos) << name << " " << args << "\n" << text;
      EXPECT_EQ(text.find("not found"), std::string::npos) << name << " ran a program first\n" << text;
    }
    std::string text;
    EXPECT_EQ(run(script, "--no-such-option", &text), 2) << name << "\n" << text;
    EXPECT_NE(text.find("unknown option --no-such-option\nUsage:"), std::string::npos) << name << "\n" << text;
    EXPECT_EQ(text.find("not found"), std::string::npos) << name << " ran a program first\n" << text;
    EXPECT_TRUE(fs::is_empty(empty)) << name << " created something in the current folder";
  }
}

// A script given a build folder without the build (a fresh clone's build/,
// which does not exist yet, or a folder named on the line) says so in one
// sentence naming the folder and its argument, and creates nothing.
TEST(CommandLineScenario, AScriptWithoutItsBuildSaysSoInOneSentence) {
  const test::ScratchDir scratch("cli_scripts_no_build");
  const fs::path& dir = scratch.path();
  // A fresh clone: the scripts without a build/ beside them.
  const fs::path clone = dir / "clone";
  fs::create_directories(clone / "tools");
  for (const char* f : {"seed_image.sh", "working_set_speed.sh", "usage.bash"})
    fs::copy_file(fs::path(SOURCE_DIR) / "tools" / f, clone / "tools" / f);
  const std::string tools = (fs::path(SOURCE_DIR) / "tools").string() + "/", none = (dir / "none").string();
  const std::string fresh = (clone / "build").string();
  struct Case {
    std::string command, folder, argument;
  } cases[] = {
      {(clone / "tools/seed_image.sh").string() + " sprayer_app nv", fresh, "(BUILD_DIR)"},
      {(clone / "tools/seed_image.sh").string() + " --alone io_module_app_1 nv", fresh, "(BUILD_DIR)"},
      {(clone / "tools/working_set_speed.sh").string() + " 10s", fresh, "(BUILD_DIR)"},
      {tools + "seed_image.sh sprayer_app nv " + none + " --machine x.machine", none, "(BUILD_DIR)"},
      {tools + "working_set_speed.sh --runs 1 10s " + none, none, "(BUILD_DIR)"},
      {tools + "run_working_set.sh 10s " + none + " --no-build", none, "(BUILD_DIR)"},
      {tools + "benchmark.sh " + none, none, "(BUILD_DIR)"},
      {tools + "run_fuzz.sh " + none, none, "(BUILD_DIR)"},
      {tools + "run_shuffled_tests.sh " + none + " --leave-out power_cut", none, "(BUILD_DIR)"},
      {tools + "firmware_size.sh " + none, none, "(HOST_BUILD_DIR)"},
      {tools + "check_board_map.sh " + none + " sprayer_app", none, "(TARGET_BUILD_DIR)"},
      {tools + "check_layers.sh " + none, none, "(BUILD_DIR)"},
  };
  const fs::path work = dir / "work";
  fs::create_directories(work);
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(test::run_capture({"/bin/sh", "-c", "cd " + work.string() + " && " + c.command}, &text), 2)
        << c.command << "\n"
        << text;
    EXPECT_NE(text.find(c.folder + " " + c.argument), std::string::npos) << c.command << "\n" << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one sentence\n" << text;
    EXPECT_TRUE(fs::is_empty(work)) << c.command << " created something";
    EXPECT_FALSE(fs::exists(clone / "build")) << c.command;
  }
}

// The docs' path check reads the code's comments too: a path of the
// checkout named in a `//` or `/* */` comment of a source, or in a comment
// line of a script, must exist; a string in the code is no comment, and a
// pattern is no path.
TEST(CommandLineScenario, TheDocsPathCheckFindsAStalePathInACommentOfTheCode) {
  const test::ScratchDir scratch("cli_docs_paths");
  const fs::path& root = scratch.path();
  for (const char* d : {"docs", "UserApp/spraying", "UserApp/hooks", "tools"}) fs::create_directories(root / d);
  std::ofstream(root / "README.md") << "Read `docs/a.md` and `UserApp/hooks/`.\n";
  std::ofstream(root / "docs/a.md") << "The hooks: `UserApp/hooks/UI_Hooks.cpp:12`.\n";
  std::ofstream(root / "UserApp/hooks/UI_Hooks.cpp") << "int x;\n";
  std::ofstream(root / "tools/run.sh") << "#!/bin/sh\n# Reads UserApp/hooks/UI_Hooks.cpp (docs/a.md).\necho hi\n";
  std::ofstream(root / "UserApp/spraying/SPR_Table.cpp")
      << "// The hooks are in UserApp/hooks/UI_Hooks.cpp, the pools in UserApp/pools/*.pool.\n"
         "const char* f = \"UserApp/UI_Gone.cpp\"; // a string names no path: tools/run.sh\n"
         "int y; /* one line: docs/a.md */ int z;\n";
  const std::string check = (fs::path(SOURCE_DIR) / "tools/check_docs_paths.sh").string();
  std::string text;
  EXPECT_EQ(test::run_capture({check, root.string()}, &text), 0) << text;

  // Stale paths in each kind of comment, and in the docs.
  std::ofstream(root / "UserApp/spraying/SPR_Table.cpp", std::ios::app)
      << "// Its hooks moved from UserApp/UI_PDatHooks.cpp.\n"
         "/* Before:\n"
         "   (tools/old/file_server.h), */ int w;\n";
  std::ofstream(root / "tools/run.sh", std::ios::app) << "  # see tools/gone.sh\n";
  std::ofstream(root / "docs/a.md", std::ios::app) << "Gone: `UserApp/hooks/UI_Gone.cpp`.\n";
  EXPECT_EQ(test::run_capture({check, root.string()}, &text), 1) << text;
  for (const char* stale : {"UserApp/spraying/SPR_Table.cpp:4: UserApp/UI_PDatHooks.cpp",
                            "UserApp/spraying/SPR_Table.cpp:6: tools/old/file_server.h",
                            "tools/run.sh:4: tools/gone.sh", "docs/a.md:2: UserApp/hooks/UI_Gone.cpp"})
    EXPECT_NE(text.find(stale), std::string::npos) << stale << "\n" << text;
  EXPECT_EQ(text.find("UserApp/UI_Gone.cpp"), std::string::npos) << "a string is no comment\n" << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
}

} // namespace
