// Whole executables in tests: where the build put them, starting one with
// its standard output in a file, waiting for it, and reading a candump bus
// log. Also the tests' scratch folders: a passing test leaves none behind
// (nor a process it started), a failing one keeps its folders for a look.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace test {

// The build folder (the test executables lie in <build>/tests).
std::filesystem::path build_dir();
// DIR/build: a build folder of links to what tools/run_working_set.sh runs
// (without a CMake cache there, the script builds nothing: the suite's build
// is in use by others), less the images named in `leave_out`.
std::filesystem::path linked_build(const std::filesystem::path& dir, std::initializer_list<const char*> leave_out = {});
// An empty folder of the running test process (<temp>/<name>_<pid>, '/' of
// the name as '_': one folder),
// removed at the end of the test unless the test failed (it stays then,
// for a look at the logs). Processes started with spawn are ended first.
class ScratchDir {
public:
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// A scratch folder for the running test that lives to the test's end (the
// first call of a test with `name` makes it; later ones give the same
// folder), for fixtures whose files outlive a scope. Same rule as ScratchDir.
const std::filesystem::path& test_scratch(const std::string& name);
// "Suite.Test" of the running test (a parameterised one's with its "/N").
std::string test_id();

// Starts args[0] with args, its standard output and error going to out. The
// process leads a process group of its own (its children, image boots
// among them, belong to it) and dies with the test process.
pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& out);
// How many processes spawn has started in this test process.
unsigned processes_started();
// Waits for the process: its exit status, or -signal when a signal ended it.
int wait_for(pid_t pid);
// Runs args to its end: its exit status (as wait_for), with its standard
// error (and output) in *text.
int run_capture(const std::vector<std::string>& args, std::string* text);
// Kills and reaps what is left of every process group spawn started:
// nothing of them runs or writes any more when it returns.
void end_spawned();
// End of every test (test_main): ends spawned processes, then removes the
// test's test_scratch folders unless it failed.
void end_of_test();

// Starts the bus hub of a run of `images` images (its socket dir/hub.sock,
// its bus log dir/bus, its output dir/hub.out) and the three images of the
// working set joined to it, each with its non-volatile folder dir/nv_<image>
// (the sprayer's seeded with the checked-in machine when it has no FRAM yet),
// its debug output in dir and its own bus log dir/<image>; extra[i] is
// added to the command line of
// image i (sprayer_app, io_module_app_1, io_module_app_3). Returns the
// images' processes, then the hub's.
std::vector<pid_t> start_working_set(const std::filesystem::path& dir, int images, const std::string& duration,
                                     const std::vector<std::vector<std::string>>& extra = {});

// Starts the bus hub of a three-image run (as start_working_set) and the two
// module images wired with their CAN0 on the hub's bus 1, for a test that
// boots the sprayer in its own process and joins the hub itself; `extra` is
// added to both modules' command lines. Returns the modules' processes: wait
// for them before reading their logs (they write them out as they end).
std::vector<pid_t> start_hub_and_modules(const std::filesystem::path& dir, const std::string& duration,
                                         const std::vector<std::string>& extra = {});

// The sprayer's memories for a run of the machine in `machine_file`: the
// rig's pools in nv_dir's serial flash and the machine written into nv_dir by
// the machine generator. Empty when done, else what went wrong.
std::string seed_sprayer_for_run(const std::filesystem::path& nv_dir, const std::filesystem::path& machine_file);

struct LogFrame {
  double t; // seconds
  int bus;
  uint32_t id;
  std::string data; // hex digits
};
// Reads a candump log: "(t) canN ID#DATA".
std::vector<LogFrame> read_candump(const std::filesystem::path& p);

std::string read_file(const std::filesystem::path& p);

// Writes the checked-in sprayer machine (UserApp/machines/sprayer.machine)
// into the memories of an image's non-volatile folder; true when done.
// `alone`: its copy with every function on the sprayer's own pins
// (support/sprayer_machine.h), for a sprayer run without its I/O modules.
bool seed_sprayer_machine(const std::filesystem::path& nv_dir, bool alone = false);

} // namespace test
