// The simulated peers' common process set-up (peer_process.h).
#include "peers/peer_process.h"

#include <getopt.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "command_line_host.h"
#include "sim.h"

namespace peer_process {
namespace {

FILE* g_log = stdout;

void idle_entry() {
  for (;;) __WFI();
}

} // namespace

void log_line(const char* fmt, ...) {
  std::fprintf(g_log, "[%10.3f s] ", double(sim::now()) / 1e9);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(g_log, fmt, ap);
  va_end(ap);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

bool open_log(const char* name, const std::string& dir) {
  if (dir.empty()) return true;
  std::string err;
  if (!cli::prepare_dir(dir, &err)) {
    std::fprintf(stderr, "%s: --log-dir %s: %s\n", name, dir.c_str(), err.c_str());
    return false;
  }
  const std::string path = dir + "/" + name + ".log";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", name, path.c_str(), std::strerror(errno));
    return false;
  }
  g_log = f;
  return true;
}

void close_log() {
  if (g_log != stdout) std::fclose(g_log);
  g_log = stdout;
}

bool join_and_power_on(const char* name, const std::string& socket, hub::Connection* conn) {
  std::string err;
  if (!hub::join(socket, name, conn, &err)) {
    std::fprintf(stderr, "%s: cannot join the bus hub: %s\n", name, err.c_str());
    return false;
  }
  static const cortex_vector_table vectors{};
  sim::BoardConfig cfg;
  cfg.vectors = &vectors;
  cfg.erased_flash = false; // no firmware in it
  sim::power_on(cfg);
  sim::start(idle_entry);
  return true;
}

int parse(int argc, char** argv, void (*usage)(FILE*), const std::vector<Option>& own, CommandLine* line,
          const std::function<bool()>& complete) {
  sim::fixed_address_layout(argv);
  enum : int { kHub = 1, kLogDir, kHelp, kOwn };
  std::vector<option> longopts = {{"hub", required_argument, nullptr, kHub},
                                  {"log-dir", required_argument, nullptr, kLogDir},
                                  {"help", no_argument, nullptr, kHelp}};
  for (size_t i = 0; i < own.size(); ++i)
    longopts.push_back({own[i].name, own[i].takes_value ? required_argument : no_argument, nullptr, kOwn + int(i)});
  longopts.push_back({nullptr, 0, nullptr, 0});
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, "", longopts.data(), nullptr)) != -1) {
    if (c == kHub) {
      line->hub = optarg;
    } else if (c == kLogDir) {
      line->log_dir = optarg;
    } else if (c == kHelp) {
      usage(stdout);
      return 0;
    } else if (c >= kOwn && size_t(c - kOwn) < own.size()) {
      if (!own[size_t(c - kOwn)].take(optarg)) return 2;
    } else {
      usage(stderr);
      return 2;
    }
  }
  if (optind < argc || line->hub.empty() || (complete && !complete())) {
    usage(stderr);
    return 2;
  }
  return -1;
}

int join(const char* name, const CommandLine& line, hub::Connection* conn) {
  if (!open_log(name, line.log_dir)) return 2;
  if (!join_and_power_on(name, line.hub, conn)) return 1;
  return -1;
}

int finish(sim::Stop stop) {
  sim::power_off();
  close_log();
  return stop == sim::Stop::TimeReached ? 0 : 1;
}

} // namespace peer_process

// No kernel runs on a peer's board: the core model's questions about the
// running task have the answer "none".
namespace mcu {
bool kernel_task_running() { return false; }
bool describe_running_task(char*, unsigned) { return false; }
} // namespace mcu
