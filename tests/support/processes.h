// Whole executables in tests: where the build put them, starting one with
// its standard output in a file, waiting for it, and reading a candump bus
// log.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

// The build folder (the test executables lie in <build>/tests).
std::filesystem::path build_dir();
// An empty folder of the running test process (<temp>/<name>_<pid>),
// removed at the end of the test unless the test failed (it stays then,
// for a look at the logs).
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

// Starts args[0] with args, its standard output and error going to out.
pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& out);
// Waits for the process: its exit status, or -signal when a signal ended it.
int wait_for(pid_t pid);
// Runs args to its end: its exit status (as wait_for), with its standard
// error (and output) in *text.
int run_capture(const std::vector<std::string>& args, std::string* text);

// Starts the bus hub of a run of `images` images (its socket dir/hub.sock,
// its bus log dir/bus, its output dir/hub.out) and the three images of the
// working set joined to it, each with its non-volatile folder dir/nv_<image>,
// its debug output in dir and its own bus log dir/<image>; extra[i] is
// added to the command line of
// image i (sprayer_app, io_module_app_1, io_module_app_3). Returns the
// images' processes, then the hub's.
std::vector<pid_t> start_working_set(const std::filesystem::path& dir, int images, const std::string& duration,
                                     const std::vector<std::vector<std::string>>& extra = {});

struct LogFrame {
  double t; // seconds
  int bus;
  uint32_t id;
  std::string data; // hex digits
};
// Reads a candump log: "(t) canN ID#DATA".
std::vector<LogFrame> read_candump(const std::filesystem::path& p);

std::string read_file(const std::filesystem::path& p);

} // namespace test
