// Executables in tests (see processes.h).
#include "support/processes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace test {

std::filesystem::path build_dir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

ScratchDir::ScratchDir(const std::string& name)
    : path_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(path_, ec);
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
  for (size_t i = 0; i < 3; ++i) {
    std::vector<std::string> args = {(b / "firmware_targets" / names[i]).string(), "--hub", sock, "--nv-dir",
                                     (dir / (std::string("nv_") + names[i])).string(), "--log-dir", dir.string(),
                                     "--can-log", (dir / names[i]).string()};
    if (i < extra.size()) args.insert(args.end(), extra[i].begin(), extra[i].end());
    pids.push_back(spawn(args, dir / (std::string(names[i]) + ".out")));
  }
  pids.push_back(hub);
  return pids;
}

pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& out) {
  pid_t pid = fork();
  if (pid == 0) {
    std::FILE* f = std::freopen(out.c_str(), "w", stdout);
    if (!f || dup2(fileno(stdout), 2) < 0) _exit(126);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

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
  char tmpl[] = "/tmp/run_capture_XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return -1000;
  close(fd);
  int rc = wait_for(spawn(args, tmpl));
  *text = read_file(tmpl);
  unlink(tmpl);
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
