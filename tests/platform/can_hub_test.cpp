// Bus hub: two image processes (small test images: a board with one CAN
// peer each) exchange frames through the hub in lock-step virtual time, and
// the same run gives the same hub log twice.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "peers/can_peer.h"
#include "sim/can_hub_host.h"
#include "sim/sim.h"

namespace {

void idle_entry() {
  for (;;) __WFI();
}

// A test image: sends three frames with its own identifiers, answers every
// frame it receives from the other image once, and exits 0 when it saw the
// other's three frames.
[[noreturn]] void run_image(const std::string& sock, const std::string& name, uint32_t base_id) {
  int fd = hub::client_connect(sock, name);
  if (fd < 0) _exit(20);
  sim::BoardConfig cfg;
  sim::power_on(cfg);
  sim::start(idle_entry);
  hub::client_attach();
  test::CanPeer peer(0);
  for (uint8_t i = 0; i < 3; ++i) peer.send(test::CanPeer::ext(base_id + i, {i, uint8_t(base_id)}));
  size_t answered = 0;
  uint64_t until = 0;
  while (hub::client_next_step(fd, &until)) {
    sim::run_until(until);
    for (; answered < peer.received.size(); ++answered)
      if (peer.received[answered].frame.id < 0x1000) peer.send(test::CanPeer::std_frame(base_id >> 20, {1}));
    if (!hub::client_report(fd, sim::now())) break;
  }
  size_t seen = 0;
  for (const auto& r : peer.received)
    if (r.frame.ext) ++seen;
  _exit(seen == 3 ? 0 : 1);
}

std::string run_once(const std::string& dir) {
  std::string sock = dir + "/hub.sock";
  std::string log = dir + "/hub";
  pid_t hub_pid = fork();
  if (hub_pid == 0) {
    hub::Options o;
    o.socket_path = sock;
    o.images = 2;
    o.duration_ns = 20 * sim::kMilli;
    o.log_base = log;
    _exit(hub::serve(o));
  }
  usleep(50000);
  pid_t a = fork();
  if (a == 0) run_image(sock, "image_a", 0x18FF1000);
  pid_t b = fork();
  if (b == 0) run_image(sock, "image_b", 0x0CFF2000);
  int sa = -1, sb = -1, sh = -1;
  waitpid(a, &sa, 0);
  waitpid(b, &sb, 0);
  waitpid(hub_pid, &sh, 0);
  EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << sa;
  EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << sb;
  EXPECT_TRUE(WIFEXITED(sh) && WEXITSTATUS(sh) == 0) << sh;
  std::ifstream f(log + ".candump.log");
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(CanHub, TwoImagesExchangeFramesDeterministically) {
  std::string d1 = ::testing::TempDir() + "hub_run1", d2 = ::testing::TempDir() + "hub_run2";
  ASSERT_EQ(std::system(("mkdir -p " + d1 + " " + d2).c_str()), 0);
  std::string first = run_once(d1);
  std::string second = run_once(d2);
  EXPECT_NE(first.find("can0 18FF1000#"), std::string::npos) << first;
  EXPECT_NE(first.find("can0 0CFF2000#"), std::string::npos) << first;
  EXPECT_EQ(first, second);
}

} // namespace
