// Image side of the bus hub: a stand-in node per bus that replays the other
// images' frames one quantum after they started and acknowledges frames
// while other images are joined, and the collection of this image's own
// completed frames for the hub.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>

#include "can_hub_host.h"
#include "sim.h"

namespace hub {
namespace {

struct Remote : canbus::Node {
  int bus = 0;
  std::deque<std::pair<sim::Nanos, canbus::Frame>> q; // ready time, frame
  bool others = false;
  sim::Nanos bit = 4000;
  sim::Nanos bit_ns() const override { return bit; }
  const canbus::Frame* pending() override {
    if (q.empty() || q.front().first > sim::now()) return nullptr;
    return &q.front().second;
  }
  sim::Nanos next_ready() const override { return q.empty() ? UINT64_MAX : q.front().first; }
  bool acknowledges() const override { return others; }
  void tx_done(canbus::TxResult r) override {
    // A replayed frame happened already on its own image's bus: it is not repeated.
    (void)r;
    if (!q.empty()) q.pop_front();
  }
  void rx_frame(const canbus::Frame&, sim::Nanos, sim::Nanos) override {}
};

Remote g_remote[canbus::kBusCount];
std::vector<WireFrame> g_outbox;
uint64_t g_quantum = 0;
uint64_t g_last_until = 0;

} // namespace

int client_connect(const std::string& socket_path, const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  for (int tries = 0;; ++tries) { // the hub may still be starting
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    if (tries >= 200) {
      close(fd);
      return -1;
    }
    usleep(25000);
  }
  WireHeader h{MSG_HELLO, uint32_t(name.size()), 0, 0, 0};
  if (!send_msg(fd, h, name.data(), name.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

void client_attach() {
  g_outbox.clear();
  for (int b = 0; b < canbus::kBusCount; ++b) {
    Remote& r = g_remote[b];
    r.bus = b;
    canbus::bus(b).attach(&r);
    canbus::bus(b).observe([](const canbus::Completed& c) {
      if (c.sender == &g_remote[c.bus]) return; // replayed from another image
      WireFrame w{};
      w.bus = uint8_t(c.bus);
      w.ext = c.frame.ext;
      w.rtr = c.frame.rtr;
      w.dlc = c.frame.dlc;
      w.id = c.frame.id;
      std::memcpy(w.data, c.frame.data, 8);
      w.start = c.start;
      w.end = c.end;
      g_outbox.push_back(w);
    });
  }
}

bool client_next_step(int fd, uint64_t* until) {
  WireHeader h{};
  if (!read_all(fd, &h, sizeof h) || h.type != MSG_STEP) return false;
  std::vector<WireFrame> frames(h.count);
  if (h.count && !read_all(fd, frames.data(), h.count * sizeof(WireFrame))) return false;
  if (g_last_until && h.time > g_last_until) g_quantum = h.time - g_last_until;
  if (!g_quantum) g_quantum = h.time;
  g_last_until = h.time;
  for (const WireFrame& w : frames) {
    if (w.bus >= canbus::kBusCount) continue;
    Remote& r = g_remote[w.bus];
    canbus::Frame f;
    f.id = w.id;
    f.ext = w.ext;
    f.rtr = w.rtr;
    f.dlc = w.dlc;
    std::memcpy(f.data, w.data, 8);
    uint32_t bits = canbus::frame_bits(f);
    r.bit = bits ? (w.end - w.start) / bits : r.bit;
    r.q.push_back({sim::Nanos(w.start + g_quantum), f});
    canbus::bus(w.bus).kick();
  }
  for (Remote& r : g_remote) r.others = h.images > 1;
  *until = h.time;
  return true;
}

bool client_report(int fd, uint64_t reached) {
  WireHeader h{MSG_DONE, uint32_t(g_outbox.size()), reached, 0, 0};
  bool ok = send_msg(fd, h, g_outbox.data(), g_outbox.size() * sizeof(WireFrame));
  g_outbox.clear();
  return ok;
}

} // namespace hub
