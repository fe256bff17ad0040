// The working set (the sprayer and the two I/O-module images, each its own
// process) and a tester on one ISOBUS through the bus hub; the sprayer's
// reset pin is pulled in the middle of the run. The tester asks the sprayer
// for its address claim before the reset and after its reboot: the rebooted
// sprayer hears the tester at once and answers as fast as before. (The
// sprayer, seeded as a produced board with its parameter blocks, claims
// some 5.8 s after its first start (its slave link starts first) and then
// stores its address, a parameter-block write of some 1.6 s; the reset
// comes after it, and the rebooted sprayer claims again some 5.3 s later.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peers/can_peer.h"
#include "sim/can_hub_host.h"
#include "sim/sim.h"
#include "support/processes.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRequestToSprayer = 0x18EA8720u; // Request from 0x20 to 0x87
constexpr uint32_t kSprayerClaim = 0x18EEFF87u;
const sim::Nanos kAsk[] = {6600 * sim::kMilli, 14500 * sim::kMilli};

void idle_entry() {
  for (;;) __WFI();
}

// The tester: a board of its own whose node asks for the address claim of
// 0x87 at the times of kAsk.
[[noreturn]] void tester(const std::string& sock) {
  hub::Connection c;
  std::string err;
  if (!hub::join(sock, "tester", &c, &err)) {
    std::fprintf(stderr, "tester: %s\n", err.c_str());
    _exit(20);
  }
  sim::BoardConfig cfg;
  sim::power_on(cfg);
  sim::start(idle_entry);
  test::CanPeer peer(0);
  for (sim::Nanos at : kAsk)
    sim::schedule_at(at, [&peer] { peer.send(test::CanPeer::ext(kRequestToSprayer, {0x00, 0xEE, 0x00})); });
  sim::Stop s = hub::run_member(c);
  _exit(s == sim::Stop::TimeReached ? 0 : 1);
}

TEST(WorkingSetReset, TheRebootedSprayerAnswersARequestAsFastAsBefore) {
  const test::ScratchDir scratch("scenario_ws_reset");
  const fs::path& dir = scratch.path();
  std::vector<pid_t> pids = test::start_working_set(dir, 4, "16s", {{"--reset-at", "8100ms"}});
  pid_t t = fork();
  if (t == 0) tester((dir / "hub.sock").string());
  EXPECT_EQ(test::wait_for(t), 0);
  for (pid_t p : pids) EXPECT_EQ(test::wait_for(p), 0);
  ASSERT_NE(test::read_file(dir / "sprayer_app.debug.log").find("reset at 8100 ms"), std::string::npos);

  // For each request: the end of the sprayer's answer after its end.
  std::vector<double> asked, answered;
  for (const test::LogFrame& f : test::read_candump(dir / "bus.candump.log")) {
    if (f.id == kRequestToSprayer) asked.push_back(f.t);
    if (f.id == kSprayerClaim && asked.size() > answered.size()) answered.push_back(f.t);
  }
  ASSERT_EQ(asked.size(), 2u);
  ASSERT_EQ(answered.size(), 2u) << "the sprayer answers both requests";
  double before = answered[0] - asked[0], after = answered[1] - asked[1];
  EXPECT_LT(before, 0.05);
  EXPECT_LT(after, before + 0.001) << "answer " << after * 1e3 << " ms after the request, " << before * 1e3
                                   << " ms before the reset";
}

} // namespace
