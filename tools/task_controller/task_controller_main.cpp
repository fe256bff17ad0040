// The simulated task controller (peers/task_controller.h) as one
// process of the bus hub's run: it joins the hub like an image, claims its
// address on bus 0, sends its status every 2 s and serves the first client
// that speaks to it (version, labels, device description, activation, the
// task with its prescription, sections and measurement requests). Its log
// (task_controller.log) tells each step, stamped with virtual time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "can_hub_host.h"
#include "command_line_host.h"
#include "peers/peer_process.h"
#include "peers/task_controller.h"
#include "sim.h"

namespace {

constexpr const char* kName = "task_controller";
using peer_process::log_line;

void usage(FILE* f) {
  std::fprintf(f,
               "usage: %s --hub SOCKET [--log-dir DIR] [--rates R,R,...]\n"
               "Runs the simulated task controller on bus 0 of the bus hub's run, in virtual time.\n\n"
               "  --hub SOCKET   join the bus hub at SOCKET (started with can_hub)\n"
               "  --log-dir DIR  write the task controller's log to DIR/%s.log (default: standard output)\n"
               "  --rates R,...  the prescription's rates in l/ha, one a 50 m zone of the field, repeating\n"
               "                 (default 200,250,150; max: DDI 1's largest value, 0x7FFFFFFF)\n",
               kName, kName);
}

// "200,400,150": whole l/ha from 1 to 10000 each, or max (a rate beyond
// DDI 1's range: the task controller sends its largest value); false
// (after a message) otherwise.
bool take_rates(const char* text, std::vector<uint32_t>* rates) {
  constexpr uint32_t kBeyondTheRange = 214749; // l/ha: more than 0x7FFFFFFF in 0.01 mm^3/m^2
  rates->clear();
  for (const char* p = text;;) {
    char* end = nullptr;
    long r = std::strtol(p, &end, 10);
    if (end == p && std::strncmp(p, "max", 3) == 0) {
      r = kBeyondTheRange;
      end = const_cast<char*>(p + 3);
    } else if (end == p || r < 1 || r > 10000) {
      end = nullptr;
    }
    if (!end || (*end != ',' && *end != '\0')) {
      std::fprintf(stderr, "%s: --rates '%s': give whole l/ha from 1 to 10000 or max, separated by commas\n", kName,
                   text);
      return false;
    }
    rates->push_back(uint32_t(r));
    if (*end == '\0') return true;
    p = end + 1;
  }
}

} // namespace

int main(int argc, char** argv) {
  peer_process::CommandLine cmd;
  test::TaskControllerSetup setup;
  const std::vector<peer_process::Option> own = {
      {"rates", true, [&setup](const char* v) { return take_rates(v, &setup.rates); }}};
  if (const int rc = peer_process::parse(argc, argv, usage, own, &cmd); rc >= 0) return rc;
  hub::Connection conn;
  if (const int rc = peer_process::join(kName, cmd, &conn); rc >= 0) return rc;
  auto tc = std::make_unique<test::TaskController>(0, setup);
  tc->set_recording(false); // the program reads no history of frames or messages
  tc->log = [](const std::string& line) { log_line("%s", line.c_str()); };
  tc->start();
  bool claimed = false;
  std::function<void()> tick = [&] {
    if (!claimed && tc->claimed()) {
      claimed = true;
      log_line("task controller at address 0x%02X, version 4, status every 2 s", tc->address());
    }
    sim::schedule_at(sim::now() + 100 * sim::kMilli, tick);
  };
  sim::schedule_at(sim::now() + 100 * sim::kMilli, tick);
  const sim::Stop s = hub::run_member(conn);
  tc.reset();
  return peer_process::finish(s);
}
