// The simulated task controller (peers/task_controller.h) as one
// process of the bus hub's run: it joins the hub like an image, claims its
// address on bus 0, sends its status every 2 s and serves the first client
// that speaks to it (version, labels, device description, activation, the
// task with its prescription, sections and measurement requests). Its log
// (task_controller.log) tells each step, stamped with virtual time.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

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
               "usage: %s --hub SOCKET [--log-dir DIR]\n"
               "Runs the simulated task controller on bus 0 of the bus hub's run, in virtual time.\n\n"
               "  --hub SOCKET   join the bus hub at SOCKET (started with can_hub)\n"
               "  --log-dir DIR  write the task controller's log to DIR/%s.log (default: standard output)\n",
               kName, kName);
}

} // namespace

int main(int argc, char** argv) {
  peer_process::CommandLine cmd;
  if (const int rc = peer_process::parse(argc, argv, usage, {}, &cmd); rc >= 0) return rc;
  hub::Connection conn;
  if (const int rc = peer_process::join(kName, cmd, &conn); rc >= 0) return rc;
  auto tc = std::make_unique<test::TaskController>(0);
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
