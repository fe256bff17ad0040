// Executables in tests (see processes.h).
#include "support/processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace test {
namespace {

std::vector<pid_t> g_groups; // process groups spawn started and end_spawned has not ended
unsigned g_started;          // processes spawn started
std::map<std::string, std::unique_ptr<ScratchDir>> g_test_dirs; // test_scratch folders of the running test

// Kills and reaps every process of group g that is ours. Orphans of the
// group become our children (the test process is their subreaper), so an
// empty wait means nothing of the group is left; while one is left the group
// id cannot be reused, so the kill reaches only the group spawn made.
void end_group(pid_t g) {
  for (;;) {
    int st = 0;
    pid_t r = waitpid(-g, &st, WNOHANG);
    if (r > 0 || (r < 0 && errno == EINTR)) continue;
    if (r < 0) return;
    kill(-g, SIGKILL);
    if (waitpid(-g, &st, 0) < 0 && errno != EINTR) return;
  }
}

// One folder whatever the name: a parameterised test's name has "/N" in it.
std::string folder_name(std::string name) {
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

} // namespace

std::filesystem::path build_dir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

std::filesystem::path linked_build(const std::filesystem::path& dir, std::initializer_list<const char*> leave_out) {
  namespace fs = std::filesystem;
  const fs::path b = dir / "build";
  for (const char* sub : {"platform", "firmware_targets", "tools"}) fs::create_directories(b / sub);
  for (const char* f : {"platform/can_hub", "tools/iop_builder", "tools/dd_builder", "tools/machine_generator",
                        "tools/virtual_terminal", "tools/tractor", "tools/task_controller", "tools/meas_tool",
                        "tools/file_server", "tools/partner", "pools", "firmware_targets/sprayer_app",
                        "firmware_targets/io_module_app_1", "firmware_targets/io_module_app_3",
                        // the programs of the run in one process
                        "firmware_targets/libsprayer_app.so", "firmware_targets/libio_module_app_1.so",
                        "firmware_targets/libio_module_app_3.so", "firmware_targets/libvirtual_terminal.so",
                        "firmware_targets/libtractor.so", "firmware_targets/libtask_controller.so",
                        "firmware_targets/libfile_server.so"}) {
    bool left_out = false;
    for (const char* l : leave_out) left_out |= std::string(f) == l;
    if (!left_out) fs::create_symlink(build_dir() / f, b / f);
  }
  return b;
}

ScratchDir::ScratchDir(const std::string& name)
    : path_(std::filesystem::temp_directory_path() / (folder_name(name) + "_" + std::to_string(getpid()))) {
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  end_spawned(); // nothing writes into the folder any more
  std::error_code ec;
  if (!::testing::Test::HasFailure() && !std::getenv("KEEP_SCRATCH")) std::filesystem::remove_all(path_, ec);
}

const std::filesystem::path& test_scratch(const std::string& name) {
  std::unique_ptr<ScratchDir>& d = g_test_dirs[name];
  if (!d) d = std::make_unique<ScratchDir>(name);
  return d->path();
}

std::string test_id() {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(t->test_suite_name()) + "." + t->name();
}

void end_spawned() {
  for (pid_t g : g_groups) end_group(g);
  g_groups.clear();
}

void end_of_test() {
  end_spawned();
  g_test_dirs.clear();
}

std::vector<pid_t> start_working_set(const std::filesystem::path& dir, int images, const std::string& duration,
                                     const std::vector<std::vector<std::string>>& extra) {
  const std::filesystem::path b = build_dir();
  const std::string sock = (dir / "hub.sock").string();
  const pid_t hub = spawn({(b / "platform/can_hub").string(), "--socket", sock, "--images", std::to_string(images),
                           "--duration", duration, "--can-log", (dir / "bus").string()},
                          dir / "hub.out");
  std::vector<pid_t> pids;
  const char* names[] = {"sprayer_app", "io_module_app_1", "io_module_app_3"};
  const std::filesystem::path sprayer_nv = dir / "nv_sprayer_app";
  if (!std::filesystem::exists(sprayer_nv / "fram0.bin")) seed_sprayer_machine(sprayer_nv);
  for (size_t i = 0; i < 3; ++i) {
    std::vector<std::string> args = {(b / "firmware_targets" / names[i]).string(),
                                     "--hub",
                                     sock,
                                     "--nv-dir",
                                     (dir / (std::string("nv_") + names[i])).string(),
                                     "--log-dir",
                                     dir.string(),
                                     "--can-log",
                                     (dir / names[i]).string()};
    if (i < extra.size()) args.insert(args.end(), extra[i].begin(), extra[i].end());
    pids.push_back(spawn(args, dir / (std::string(names[i]) + ".out")));
  }
  pids.push_back(hub);
  return pids;
}

std::vector<pid_t> start_hub_and_modules(const std::filesystem::path& dir, const std::string& duration,
                                         const std::vector<std::string>& extra) {
  const std::filesystem::path b = build_dir();
  const std::string sock = (dir / "hub.sock").string();
  spawn({(b / "platform/can_hub").string(), "--socket", sock, "--images", "3", "--duration", duration, "--can-log",
         (dir / "bus").string()},
        dir / "hub.out");
  std::vector<pid_t> modules;
  for (const char* image : {"io_module_app_1", "io_module_app_3"}) {
    std::vector<std::string> args = {
        (b / "firmware_targets" / image).string(),     "--hub",     sock,        "--wiring", "1", "--nv-dir",
        (dir / (std::string("nv_") + image)).string(), "--log-dir", dir.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    modules.push_back(spawn(args, dir / (std::string(image) + ".out")));
  }
  return modules;
}

std::string seed_sprayer_for_run(const std::filesystem::path& nv_dir, const std::filesystem::path& machine_file) {
  std::error_code ec;
  std::filesystem::create_directories(nv_dir, ec);
  std::filesystem::copy_file(build_dir() / "pools/rig/serial_flash0.bin", nv_dir / "serial_flash0.bin",
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return "the rig's serial flash: " + ec.message();
  std::string out;
  if (run_capture({(build_dir() / "tools/machine_generator").string(), "--machine", machine_file.string(), "--into",
                   nv_dir.string()},
                  &out) != 0)
    return out.empty() ? "the machine generator failed" : out;
  return {};
}

bool seed_sprayer_machine(const std::filesystem::path& nv_dir, bool alone) {
  std::string text;
  std::vector<std::string> args = {(build_dir() / "tools/machine_generator").string(), "--machine",
                                   std::string(SOURCE_DIR) + "/UserApp/machines/sprayer.machine", "--into",
                                   nv_dir.string()};
  if (alone) args.push_back("--alone");
  return run_capture(args, &text) == 0;
}

pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& out) {
  static const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)subreaper;
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    std::FILE* f = std::freopen(out.c_str(), "w", stdout);
    if (!f || dup2(fileno(stdout), 2) < 0) _exit(126);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0) {
    setpgid(pid, pid); // the group exists before end_spawned may signal it
    g_groups.push_back(pid);
    ++g_started;
  }
  return pid;
}

unsigned processes_started() { return g_started; }

int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int run_capture(const std::vector<std::string>& args, std::string* text) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "run_capture_XXXXXX").string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return -1000;
  close(fd);
  int rc = wait_for(spawn(args, tmpl));
  *text = read_file(tmpl);
  unlink(tmpl.c_str());
  return rc;
}

std::vector<LogFrame> read_candump(const std::filesystem::path& p) {
  std::vector<LogFrame> out;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    double t = 0;
    int bus = 0;
    char rest[64] = {};
    if (std::sscanf(line.c_str(), "(%lf) can%d %63s", &t, &bus, rest) != 3) continue;
    std::string r(rest);
    const auto hash = r.find('#');
    if (hash == std::string::npos) continue;
    out.push_back({t, bus, uint32_t(std::stoul(r.substr(0, hash), nullptr, 16)), r.substr(hash + 1)});
  }
  return out;
}

} // namespace test
