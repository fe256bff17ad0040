// The simulated peers' common process set-up (peer_process.h).
#include "peers/peer_process.h"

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

} // namespace peer_process
