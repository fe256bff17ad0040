// Image side of the bus hub (see can_hub_host.h): joining the run, and the
// link that takes the arbitration of the image's buses over. The image
// runs as far as the hub grants; it stops early when one of its nodes
// wants to start a frame on an idle bus or its nodes' part in the traffic
// changes, reports, and plays the frames and bus states the hub decided.
// A member's offered outputs: their changes wait for the next report (a
// run stops when the report's room is half full); a taking image gets the
// others' changes as events at their time plus kPinDelay. Event context
// only (the simulator runs one context at a time), so no lock.
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "board/can_bus.h"
#include "can_hub_host.h"
#include "can_hub_shm_host.h"
#include "command_line_host.h"
#include "mcu/bus.h"

namespace hub {
namespace {

constexpr int kLivenessMs = 200;

long wall_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

std::string timeout_text(int ms) { return cli::format_duration(uint64_t(ms) * 1000000ull); }

std::vector<PinChange> g_pins;              // output changes not reported yet
const InProcessHub* g_in_process = nullptr; // the hub of this process (can_hub --run), if any

class Link : public canbus::BusLink {
public:
  explicit Link(const Connection& c) : c_(c), slot_(&c.shared->slot[c.index]) {
    for (int& l : channel_of_) l = -1;
    for (int b = 0; b < canbus::kBusCount; ++b) {
      const int hb = c.wiring[b];
      if (hb < 0 || hb >= canbus::kBusCount) continue; // not connected: the bus stays the image's own
      channel_of_[hb] = b;
      canbus::bus(b).set_link(this);
    }
    seq_ = slot_->reported.load(std::memory_order_acquire);
    for (BusState& s : state_) s.changed_at = sim::now();
  }
  ~Link() override {
    if (!sim::powered()) return;
    for (int b = 0; b < canbus::kBusCount; ++b)
      if (canbus::bus(b).link() == this) canbus::bus(b).set_link(nullptr);
  }

  sim::Stop run();
  void changed(canbus::Bus& b) override;

private:
  struct BusState {
    bool pending = false;
    sim::Nanos since = 0;
    canbus::Participation part;
    sim::Nanos changed_at = 0;
    canbus::Node* reported = nullptr; // node of the reported pending frame
  };
  void report(bool boot);
  void await_answer();
  void apply(const Decision& d);
  void apply_pin(const Decision& d);
  [[noreturn]] void hub_gone();
  [[noreturn]] void hub_silent();

  const Connection& c_;
  Slot* slot_;
  int channel_of_[canbus::kBusCount]; // the image's channel on each hub bus, -1: none
  uint32_t seq_ = 0;
  BusState state_[canbus::kBusCount];
};

void Link::changed(canbus::Bus& b) {
  BusState& s = state_[b.index()];
  canbus::Node* n = nullptr;
  canbus::Frame f;
  bool has = b.candidate(&n, &f);
  if (has && !s.pending) s.since = sim::now();
  s.pending = has;
  bool stop = has && !b.busy() && !b.stuck();
  canbus::Participation p = b.participation();
  if (!(p == s.part)) {
    s.part = p;
    s.changed_at = sim::now();
    stop = true;
  }
  if (stop) sim::pause();
}

void Link::report(bool boot) {
  Report& r = slot_->report;
  sim::Nanos now = sim::now();
  r.time = now;
  // Asleep, the image acts next at its next event; the end of a frame of
  // another image that none of its nodes hears is none (the hub knows the
  // frame, and a node joining meanwhile stops the run first).
  sim::EventId unheard[canbus::kBusCount];
  for (int b = 0; b < canbus::kBusCount; ++b) unheard[b] = canbus::bus(b).unheard_end_event();
  r.lookahead = sim::asleep() ? std::max(now, sim::next_event_time_except(unheard, canbus::kBusCount)) : now;
  r.boot = boot;
  for (int hb = 0; hb < canbus::kBusCount; ++hb) {
    const int b = channel_of_[hb];
    BusReport& br = r.bus[hb];
    if (b < 0) { // no channel of this image on that bus: no node, nothing pending
      br = BusReport{};
      continue;
    }
    canbus::Bus& bus = canbus::bus(b);
    BusState& s = state_[b];
    canbus::Node* n = nullptr;
    canbus::Frame f;
    bool has = bus.candidate(&n, &f);
    if (has && !s.pending) s.since = now;
    s.pending = has;
    s.reported = n;
    br.has_candidate = has;
    br.candidate_acks = has && n->acknowledges();
    br.candidate_bit_ns = has ? uint32_t(n->bit_ns()) : 0;
    br.since = s.since;
    br.candidate = to_wire(f);
    canbus::Participation p = bus.participation();
    if (!(p == s.part)) { // changed between runs (a test's node)
      s.part = p;
      s.changed_at = now;
    }
    br.changed_at = s.changed_at;
    for (int i = 0; i < canbus::kMaxBitRates; ++i) {
      br.rate_bit_ns[i] = uint32_t(p.rate[i].bit_ns);
      br.rate_ackers[i] = uint16_t(p.rate[i].ackers);
    }
  }
  r.pin_source = c_.offers_outputs;
  r.pin_sink = bool(c_.pin_sink) || bool(c_.input_sink);
  if (g_pins.size() > size_t(kMaxPinChanges)) mcu::fatal("bus hub: more output changes than one report holds");
  r.pin_count = uint16_t(g_pins.size());
  std::copy(g_pins.begin(), g_pins.end(), r.pins);
  g_pins.clear();
  slot_->reported.store(++seq_, std::memory_order_release);
  // The hub in this process reads the slot when the image hands the run
  // back; only a hub process waits on the bell.
  if (g_in_process) return;
  if (c_.shared->outstanding.fetch_sub(1, std::memory_order_seq_cst) != 1) return;
  c_.shared->bell.fetch_add(1, std::memory_order_seq_cst);
  notify(c_.shared->bell, c_.shared->hub_sleeps);
}

void Link::hub_gone() {
  if (sim::config().debug_out) std::fflush(sim::config().debug_out);
  std::fflush(stdout);
  std::fprintf(stderr, "%s: the bus hub ended the run (at %.6f s of virtual time)\n", c_.name.c_str(),
               double(sim::now()) / 1e9);
  _exit(1);
}

// A hub that is still there but answers nothing (stopped, or hung) ends
// the image's part after the answer time-out.
void Link::hub_silent() {
  if (sim::config().debug_out) std::fflush(sim::config().debug_out);
  std::fflush(stdout);
  std::fprintf(stderr, "%s: the bus hub did not answer within %s (at %.6f s of virtual time); giving up\n",
               c_.name.c_str(), timeout_text(c_.answer_timeout_ms).c_str(), double(sim::now()) / 1e9);
  _exit(1);
}

void Link::await_answer() {
  if (g_in_process) { // the hub runs in this process: hand the run back to it
    while (slot_->answered.load(std::memory_order_acquire) != seq_)
      g_in_process->await_answer(g_in_process->ctx, c_.index);
    return;
  }
  const long since = wall_ms();
  for (;;) {
    uint32_t a = slot_->answered.load(std::memory_order_acquire);
    if (a == seq_) return;
    if (!hub::await_answer(c_.shared->answers, answer_bit(c_.index), slot_->image_sleeps, slot_->answered, seq_,
                           kLivenessMs)) {
      if (peer_gone(c_.fd)) hub_gone();
      if (wall_ms() - since >= c_.answer_timeout_ms) hub_silent();
    }
  }
}

void Link::apply_pin(const Decision& d) {
  const PinChange p = d.pin;
  const bool input = p.kind != kPinOutput;
  if (input ? !c_.input_sink : !c_.pin_sink) return;
  if (d.start < sim::now())
    mcu::fatal("bus hub: pin change due at %llu ns came after this image's time %llu ns", (unsigned long long)d.start,
               (unsigned long long)sim::now());
  if (input) {
    const auto* sink = &c_.input_sink;
    sim::schedule_at(d.start, [sink, p] { (*sink)(p.location, p.channel, p.kind, p.value); });
  } else {
    const auto* sink = &c_.pin_sink;
    sim::schedule_at(d.start, [sink, p] { (*sink)(p.location, p.channel, p.level); });
  }
}

void Link::apply(const Decision& d) {
  if (d.kind == kPinChange) {
    apply_pin(d);
    return;
  }
  if (d.bus >= canbus::kBusCount) mcu::fatal("bus hub: decision for bus %u", unsigned(d.bus));
  const int channel = channel_of_[d.bus];
  if (channel < 0) return; // a bus this image is not connected to
  canbus::Bus& b = canbus::bus(channel);
  switch (d.kind) {
  case kFrameStart: {
    canbus::Frame f = from_wire(d.frame);
    canbus::Node* tx = d.mine ? state_[channel].reported : nullptr;
    if (d.mine) {
      const canbus::Frame* p = tx ? tx->pending() : nullptr;
      if (!p || p->id != f.id || p->dlc != f.dlc || std::memcmp(p->data, f.data, 8) != 0)
        mcu::fatal("bus hub: the frame 0x%x it started is no longer pending here", f.id);
    } else if (d.end < sim::now()) {
      // Only an image without a node at that bit time when the frame ended
      // may be past its end (the hub did not wait for it). A node that
      // joined since then does not hear the frame.
      if (state_[channel].changed_at <= d.end)
        for (const canbus::Participants& r : b.participation().rate)
          if (r.bit_ns == d.bit_ns)
            mcu::fatal("bus hub: frame 0x%x on bus %u ended at %llu ns, before this image's time %llu ns", f.id,
                       unsigned(d.bus), (unsigned long long)d.end, (unsigned long long)sim::now());
      b.play_ended(f, d.start, d.end, d.bit_ns, canbus::TxResult(d.result));
      break;
    }
    b.play(tx, f, d.start, d.end, d.bit_ns, canbus::TxResult(d.result));
    break;
  }
  case kStuckOn:
  case kStuckOff: {
    bool on = d.kind == kStuckOn;
    if (d.start <= sim::now())
      b.apply_stuck(on);
    else
      sim::schedule_at(d.start, [&b, on] { b.apply_stuck(on); });
    break;
  }
  default:
    mcu::fatal("bus hub: unknown decision %u", unsigned(d.kind));
  }
}

sim::Stop Link::run() {
  report(true);
  for (;;) {
    await_answer();
    const Answer& a = slot_->answer;
    for (uint32_t i = 0; i < a.count && i < uint32_t(kMaxDecisions); ++i) apply(a.decision[i]);
    if (a.end) return sim::Stop::TimeReached;
    sim::Nanos g = a.grant;
    if (g > sim::now() && (!sim::asleep() || sim::next_event_time() <= g)) {
      sim::Stop s = sim::run_until(g);
      if (s == sim::Stop::Reset || s == sim::Stop::Halted) return s;
    }
    report(false);
  }
}

bool write_all(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n) {
    ssize_t w = send(fd, c, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    c += w;
    n -= size_t(w);
  }
  return true;
}

} // namespace

bool join(const std::string& socket_path, const std::string& name, Connection* c, std::string* error) {
  if (name.empty() || name.size() > kMaxName) {
    *error = "image name '" + name + "' is empty or too long";
    return false;
  }
  if (g_in_process) {
    const int index = g_in_process->join(g_in_process->ctx, name.c_str());
    if (index < 0) {
      *error = "the run in this process has no place for an image named " + name;
      return false;
    }
    c->fd = -1;
    c->index = index;
    c->images = int(g_in_process->shared->images);
    c->duration = g_in_process->shared->duration;
    c->name = name;
    c->shared = g_in_process->shared;
    return true;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) {
    *error = "socket path " + socket_path + " is too long";
    return false;
  }
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  for (int tries = 0;; ++tries) { // the hub may still be starting
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    if (tries >= 200) {
      *error = "cannot reach the bus hub at " + socket_path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    usleep(25000);
  }
  Hello h{};
  h.magic = kMagic;
  h.name_len = uint32_t(name.size());
  std::memcpy(h.name, name.data(), name.size());
  Welcome w{};
  alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(int))] = {};
  iovec iov{&w, sizeof w};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = ctrl;
  msg.msg_controllen = sizeof ctrl;
  ssize_t n = -1;
  if (write_all(fd, &h, sizeof h)) {
    // The welcome comes once every image has joined; a listener that never
    // answers is given up after the answer time-out.
    const long since = wall_ms();
    for (;;) {
      const long left = c->answer_timeout_ms - (wall_ms() - since);
      pollfd pf{fd, POLLIN, 0};
      const int r = left > 0 ? poll(&pf, 1, int(left)) : 0;
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) {
        *error = "the bus hub at " + socket_path + " did not answer within " + timeout_text(c->answer_timeout_ms);
        close(fd);
        return false;
      }
      break;
    }
    do n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
  }
  cmsghdr* cm = n == ssize_t(sizeof w) ? CMSG_FIRSTHDR(&msg) : nullptr;
  if (!cm || cm->cmsg_type != SCM_RIGHTS || w.magic != kMagic) {
    *error = "the bus hub at " + socket_path + " ended the run before it began (see its messages)";
    close(fd);
    return false;
  }
  int shm_fd;
  std::memcpy(&shm_fd, CMSG_DATA(cm), sizeof shm_fd);
  void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, shm_fd, 0);
  close(shm_fd);
  if (p == MAP_FAILED) {
    *error = std::string("cannot map the hub's shared memory: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  c->fd = fd;
  c->index = int(w.index);
  c->images = int(w.images);
  c->duration = w.duration;
  c->name = name;
  c->shared = static_cast<Shared*>(p);
  return true;
}

void output_changed(uint8_t location, uint8_t channel, int level) {
  PinChange p{};
  p.at = sim::now();
  p.location = location;
  p.channel = channel;
  p.level = uint8_t(level ? 1 : 0);
  g_pins.push_back(p);
  if (g_pins.size() >= size_t(kMaxPinChanges) / 2) sim::pause(); // report before the room runs out
}

void input_changed(uint8_t location, uint8_t channel, uint8_t kind, float value) {
  PinChange p{};
  p.at = sim::now();
  p.location = location;
  p.channel = channel;
  p.kind = kind;
  p.value = value;
  g_pins.push_back(p);
  if (g_pins.size() >= size_t(kMaxPinChanges) / 2) sim::pause(); // report before the room runs out
}

bool in_process() { return g_in_process != nullptr; }

sim::Stop run_member(const Connection& c) {
  Link link(c);
  return link.run();
}

} // namespace hub

// The hub that loads this image into its own process hands itself over
// here before it runs the image's main.
extern "C" __attribute__((visibility("default"))) void sim_hub_in_process(const hub::InProcessHub* h) {
  hub::g_in_process = h;
}
