// can_hub: the bus hub process that joins several image processes into one
// CAN bus per channel number (see can_hub_host.h).
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/can_log_host.h"
#include "can_hub_host.h"
#include "can_hub_shm_host.h"
#include "command_line_host.h"
#include "sim.h"

namespace {

void usage(FILE* f) {
  std::fprintf(f,
               "usage: can_hub --socket PATH [options]\n"
               "Joins image processes (started with --hub PATH) into one CAN bus per channel\n"
               "number, exact at frame level, for a virtual duration.\n\n"
               "  --socket PATH        Unix socket the images join at (required)\n"
               "  --images N           images in the run, 1 to %d (default 2)\n"
               "  --duration T         virtual time to run, e.g. 500ms, 60s, 5min, 1h (default 10s)\n"
               "  --join-timeout T     give up when not every image has joined within T of\n"
               "                       wall-clock time (default 20s)\n"
               "  --can-log BASE       log all frames to BASE-can<N>.pcap and BASE.candump.log\n"
               "  --capture-ack        the capture node acknowledges frames, as a bench adapter\n"
               "                       does (default: it only listens)\n"
               "  --handover MODE      parallel (default): every image that may go on runs at\n"
               "                       once; serial: one image runs at a time, the one furthest\n"
               "                       behind (less processor time, for a busy machine).\n"
               "                       Both give the same run\n"
               "  --stats              at the end, print the hand-overs (reports) per image and\n"
               "                       per virtual second on standard error\n"
               "  --unplug IMAGE:BUS@T take image IMAGE's nodes off hub bus BUS (0 to 2) at\n"
               "                       virtual time T: they hear nothing of it and their frames\n"
               "                       meet no other node; the run goes on (repeatable)\n"
               "  --plug IMAGE:BUS@T   put them back at T (repeatable)\n"
               "  --run LIB ARGS...    (last, once per program) run the images and peers in this\n"
               "                       process instead: LIB is a program's shared object\n"
               "                       (build/firmware_targets/lib<image or peer>.so), ARGS its\n"
               "                       command line with --hub and any\n"
               "                       name; --socket, --images and --handover are then not\n"
               "                       needed (one image runs at a time)\n"
               "  --help               this text\n\n"
               "Exit status: 0 when the run reached its end, 1 when an image never joined or\n"
               "left early, 2 for bad options.\n",
               hub::kMaxImages);
}

bool parse_count(const char* s, int lo, int hi, int* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi || s[0] == '+' || s[0] == '-' || s[0] == ' ') return false;
  *out = int(v);
  return true;
}

// The bus log's base name checked (when given) and its folder made.
bool log_ready(const hub::Options& o, bool log_given) {
  std::string err;
  if (log_given && !cli::check_log_base(o.log_base, &err)) {
    std::fprintf(stderr, "can_hub: --can-log '%s': %s\n", o.log_base.c_str(), err.c_str());
    return false;
  }
  if (!o.log_base.empty() && !cli::prepare_dir(cli::parent_dir(o.log_base), &err)) {
    std::fprintf(stderr, "can_hub: --can-log %s: %s\n", o.log_base.c_str(), err.c_str());
    return false;
  }
  if (!o.log_base.empty()) { // opened now: a run without frames still has its log
    canlog::Writer log(o.log_base);
    if (!log.open()) {
      std::fprintf(stderr, "can_hub: --can-log %s: %s\n", o.log_base.c_str(), log.error().c_str());
      return false;
    }
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  // --run LIBRARY ARGS... (again for each program): the programs of the run
  // in this process; everything before the first --run is the hub's.
  std::vector<hub::Program> programs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--run") != 0) continue;
    sim::fixed_address_layout(argv); // the programs' slots lie at fixed addresses
    for (int j = i; j < argc; ++j) {
      if (std::strcmp(argv[j], "--run") == 0) {
        if (j + 1 >= argc) {
          std::fprintf(stderr, "can_hub: --run needs a program's shared object\n");
          return 2;
        }
        programs.push_back({argv[++j], {}});
      } else {
        programs.back().args.push_back(argv[j]);
      }
    }
    argc = i;
    break;
  }
  hub::Options o;
  static const option longopts[] = {
      {"socket", required_argument, nullptr, 's'},   {"images", required_argument, nullptr, 'n'},
      {"duration", required_argument, nullptr, 'd'}, {"join-timeout", required_argument, nullptr, 'j'},
      {"can-log", required_argument, nullptr, 'l'},  {"capture-ack", no_argument, nullptr, 'a'},
      {"stats", no_argument, nullptr, 't'},          {"handover", required_argument, nullptr, 'o'},
      {"unplug", required_argument, nullptr, 'u'},   {"plug", required_argument, nullptr, 'p'},
      {"help", no_argument, nullptr, 'h'},           {nullptr, 0, nullptr, 0}};
  int c;
  std::string err;
  bool log_given = false;
  while ((c = getopt_long(argc, argv, "", longopts, nullptr)) != -1) {
    switch (c) {
    case 's':
      o.socket_path = optarg;
      break;
    case 'n':
      if (!parse_count(optarg, 1, hub::kMaxImages, &o.images)) {
        std::fprintf(stderr, "can_hub: --images '%s': give a whole number from 1 to %d\n", optarg, hub::kMaxImages);
        return 2;
      }
      break;
    case 'd':
      if (!cli::parse_duration(optarg, 1, cli::kMaxDuration, &o.duration_ns, &err)) {
        std::fprintf(stderr, "can_hub: --duration: %s\n", err.c_str());
        return 2;
      }
      break;
    case 'j': {
      sim::Nanos t = 0;
      if (!cli::parse_duration(optarg, sim::kMilli, 3600 * sim::kSecond, &t, &err)) {
        std::fprintf(stderr, "can_hub: --join-timeout: %s\n", err.c_str());
        return 2;
      }
      o.join_timeout_ms = int(t / sim::kMilli);
      break;
    }
    case 'l':
      o.log_base = optarg;
      log_given = true;
      break;
    case 'a':
      o.capture_ack = true;
      break;
    case 't':
      o.stats = true;
      break;
    case 'o':
      if (std::string(optarg) == "serial") {
        o.handover = hub::Options::Handover::Serial;
      } else if (std::string(optarg) == "parallel") {
        o.handover = hub::Options::Handover::Parallel;
      } else {
        std::fprintf(stderr, "can_hub: --handover '%s': give serial or parallel\n", optarg);
        return 2;
      }
      break;
    case 'u':
    case 'p': {
      hub::BusFault f;
      if (!hub::parse_plug(optarg, c == 'u' ? hub::BusFault::Unplug : hub::BusFault::Plug, &f, &err)) {
        std::fprintf(stderr, "can_hub: --%s '%s': %s\n", c == 'u' ? "unplug" : "plug", optarg, err.c_str());
        return 2;
      }
      o.faults.push_back(f);
      break;
    }
    case 'h':
      usage(stdout);
      return 0;
    default:
      usage(stderr);
      return 2;
    }
  }
  if (!programs.empty() && optind == argc) {
    if (!log_ready(o, log_given)) return 2;
    return hub::serve_in_process(o, programs);
  }
  if (optind < argc || o.socket_path.empty()) {
    if (o.socket_path.empty()) std::fprintf(stderr, "can_hub: --socket PATH is required\n");
    usage(stderr);
    return 2;
  }
  if (!log_ready(o, log_given)) return 2;
  return hub::serve(o);
}
