// can_hub: the bus hub process that joins several image processes on their
// CAN buses in lock-step virtual time (see can_hub_host.h).
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "can_hub_host.h"

namespace {

bool parse_ns(const char* s, uint64_t* out) {
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (end == s || v < 0) return false;
  std::string u(end);
  double scale = u == "us" ? 1e3 : u == "ms" ? 1e6 : (u == "s" || u.empty()) ? 1e9 : u == "min" ? 60e9 : -1;
  if (scale < 0) return false;
  *out = uint64_t(v * scale);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  hub::Options o;
  static const option longopts[] = {{"socket", required_argument, nullptr, 's'},
                                    {"images", required_argument, nullptr, 'n'},
                                    {"duration", required_argument, nullptr, 'd'},
                                    {"quantum", required_argument, nullptr, 'q'},
                                    {"can-log", required_argument, nullptr, 'l'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  int c;
  while ((c = getopt_long(argc, argv, "", longopts, nullptr)) != -1) {
    switch (c) {
    case 's': o.socket_path = optarg; break;
    case 'n': o.images = std::atoi(optarg); break;
    case 'd':
      if (!parse_ns(optarg, &o.duration_ns)) return 2;
      break;
    case 'q':
      if (!parse_ns(optarg, &o.quantum_ns) || o.quantum_ns == 0) return 2;
      break;
    case 'l': o.log_base = optarg; break;
    case 'h':
      std::printf("usage: can_hub --socket PATH [--images N] [--duration T] [--quantum T] [--can-log BASE]\n"
                  "Joins N image processes (started with --hub PATH) on their CAN buses in lock-step\n"
                  "virtual time for the duration T (default 10s), in steps of the quantum (default 1ms).\n"
                  "--can-log writes BASE-can<N>.pcap and BASE.candump.log of all frames.\n");
      return 0;
    default: return 2;
    }
  }
  if (o.socket_path.empty() || o.images < 1) {
    std::fprintf(stderr, "can_hub: --socket PATH is required\n");
    return 2;
  }
  return hub::serve(o);
}
