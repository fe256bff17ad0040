// Host entry of an image executable (sprayer_app, io_module_app_1,
// io_module_app_3): runs the image in the simulator for a virtual duration.
//
// A supervisor process never runs firmware itself: it starts every boot of
// the image in a fresh child process, so that a reset loses RAM as on the
// board while the non-volatile files and the backup domain stay. After a
// reset it starts the next boot at the virtual time the last one reached,
// with the reset flags that reset left in RCC_CSR (its cause among them).
#include <getopt.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/can_log_host.h"
#include "can_hub_host.h"
#include "sim.h"

#ifndef IMAGE_NAME
#define IMAGE_NAME "image"
#endif

namespace {

struct Options {
  sim::Nanos duration = 10 * sim::kSecond;
  std::string nv_dir;
  std::string log_dir;
  bool realtime = false;
  bool debugger = false;
  std::string can_log; // base name of the bus logs
  std::string hub;     // socket of the bus hub
  int hub_fd = -1;
};

void usage(FILE* f) {
  std::fprintf(f,
               "usage: %s [options]\n"
               "Runs the %s firmware image on the host platform in virtual time.\n\n"
               "  --duration T   virtual time to run, e.g. 500ms, 60s, 5min, 1h (default 10s)\n"
               "  --nv-dir DIR   folder of the non-volatile memories (internal flash, backup\n"
               "                 domain, FRAM, serial flash); kept between runs\n"
               "                 (default nv/%s)\n"
               "  --log-dir DIR  write the image's debug output to DIR/%s.debug.log\n"
               "                 (default: standard output)\n"
               "  --can-log BASE log the CAN buses to BASE-can<N>.pcap and BASE.candump.log\n"
               "  --hub SOCKET   join the bus hub at SOCKET (started with can_hub); the hub\n"
               "                 steps the image in lock-step with the other images\n"
               "  --realtime     pace virtual time to the wall clock\n"
               "  --debugger     run as with a debugger attached (breakpoints halt)\n"
               "  --help         this text\n\n"
               "Exit status: 0 when the duration was reached, 2 for bad options,\n"
               "3 when the image halted at a breakpoint.\n",
               IMAGE_NAME, IMAGE_NAME, IMAGE_NAME, IMAGE_NAME);
}

bool parse_duration(const char* s, sim::Nanos* out) {
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (end == s || v < 0) return false;
  std::string unit(end);
  double scale;
  if (unit == "ms")
    scale = double(sim::kMilli);
  else if (unit == "s" || unit.empty())
    scale = double(sim::kSecond);
  else if (unit == "min")
    scale = 60.0 * double(sim::kSecond);
  else if (unit == "h")
    scale = 3600.0 * double(sim::kSecond);
  else
    return false;
  *out = sim::Nanos(v * scale);
  return true;
}

void mkdirs(const std::string& path) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!cur.empty()) mkdir(cur.c_str(), 0755);
    }
    if (i < path.size()) cur += path[i];
  }
}

// What a reset hands from one boot to the next.
struct ResetHandover {
  sim::Nanos time = 0;                         // virtual time reached
  uint32_t flags = sim::kPowerOnResetFlags;    // RCC_CSR reset flags of the next boot
};

// One boot in a child process. Returns through _exit: 0 time reached,
// 10 reset (the time, the reset flags and the reason are written to fd as
// "<ns> <flags> <reason>"), 3 halted.
[[noreturn]] void run_boot(const Options& o, const ResetHandover& from, sim::Nanos end, FILE* debug, int fd) {
  sim::BoardConfig cfg;
  cfg.nv_dir = o.nv_dir;
  cfg.start_time = from.time;
  cfg.reset_flags = from.flags;
  cfg.debug_out = debug;
  cfg.realtime = o.realtime;
  cfg.core.debugger_attached = o.debugger;
  sim::power_on(cfg);
  sim::start();
  canlog::Writer* log = o.can_log.empty() ? nullptr : new canlog::Writer(o.can_log);
  if (log) canlog::attach_buses(log);
  sim::Stop s = sim::Stop::TimeReached;
  if (o.hub_fd < 0) {
    s = sim::run_until(end);
  } else {
    hub::client_attach();
    uint64_t until = 0;
    while (hub::client_next_step(o.hub_fd, &until)) {
      if (until < sim::now()) until = sim::now();
      s = sim::run_until(until);
      if (!hub::client_report(o.hub_fd, sim::now()) || s != sim::Stop::TimeReached) break;
    }
  }
  if (log) log->flush();
  std::fflush(debug);
  if (s == sim::Stop::Reset) {
    std::string msg = std::to_string(sim::now()) + " " + std::to_string(sim::next_boot_reset_flags()) + " " +
                      sim::reset_reason();
    if (write(fd, msg.data(), msg.size()) < 0) std::perror("write");
    _exit(10);
  }
  _exit(s == sim::Stop::Halted ? 3 : 0);
}

} // namespace

int main(int argc, char** argv) {
  sim::fixed_address_layout(argv);
  Options o;
  o.nv_dir = std::string("nv/") + IMAGE_NAME;
  static const option longopts[] = {{"duration", required_argument, nullptr, 'd'},
                                    {"nv-dir", required_argument, nullptr, 'n'},
                                    {"log-dir", required_argument, nullptr, 'l'},
                                    {"realtime", no_argument, nullptr, 'r'},
                                    {"can-log", required_argument, nullptr, 'c'},
                                    {"hub", required_argument, nullptr, 'u'},
                                    {"debugger", no_argument, nullptr, 'g'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  int c;
  while ((c = getopt_long(argc, argv, "", longopts, nullptr)) != -1) {
    switch (c) {
    case 'd':
      if (!parse_duration(optarg, &o.duration)) {
        std::fprintf(stderr, "%s: bad duration '%s'\n", IMAGE_NAME, optarg);
        return 2;
      }
      break;
    case 'n': o.nv_dir = optarg; break;
    case 'l': o.log_dir = optarg; break;
    case 'r': o.realtime = true; break;
    case 'c': o.can_log = optarg; break;
    case 'u': o.hub = optarg; break;
    case 'g': o.debugger = true; break;
    case 'h': usage(stdout); return 0;
    default: usage(stderr); return 2;
    }
  }
  if (optind < argc) {
    usage(stderr);
    return 2;
  }
  mkdirs(o.nv_dir);
  FILE* debug = stdout;
  if (!o.log_dir.empty()) {
    mkdirs(o.log_dir);
    std::string path = o.log_dir + "/" + IMAGE_NAME + ".debug.log";
    debug = std::fopen(path.c_str(), "w");
    if (!debug) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", IMAGE_NAME, path.c_str(), std::strerror(errno));
      return 2;
    }
  }
  if (!o.hub.empty()) {
    o.hub_fd = hub::client_connect(o.hub, IMAGE_NAME);
    if (o.hub_fd < 0) {
      std::fprintf(stderr, "%s: cannot join the bus hub at %s\n", IMAGE_NAME, o.hub.c_str());
      return 2;
    }
  }
  std::fflush(nullptr);

  ResetHandover boot;
  for (;;) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      close(fds[0]);
      run_boot(o, boot, o.duration, debug, fds[1]);
    }
    close(fds[1]);
    char buf[256] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) {
      std::fprintf(stderr, "%s: image process died (signal %d)\n", IMAGE_NAME,
                   WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      return 1;
    }
    int code = WEXITSTATUS(status);
    if (code != 10) return code;
    char* rest = nullptr;
    boot.time = std::strtoull(buf, &rest, 10);
    boot.flags = uint32_t(std::strtoul(rest, &rest, 10));
    std::fprintf(debug, "\n[sim] %s reset at %" PRIu64 " ms: %s\n", IMAGE_NAME, boot.time / sim::kMilli,
                 (n > 0 && rest && *rest) ? rest + 1 : "");
    std::fflush(debug);
    if (boot.time >= o.duration) return 0;
  }
}
