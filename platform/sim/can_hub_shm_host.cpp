// Shared-memory handshake of the bus hub and its images (see
// can_hub_shm_host.h): a waiter spins on the word for a while and then
// sleeps on a futex; the side that changes the word wakes it only when it
// sleeps. How long it spins follows the waits it has seen: the longest spin
// while the other side answers within a fraction of a millisecond (its
// process has a processor, and a futex sleep and wake-up cost more than the
// spin), next to nothing on a machine so busy that waits are long (spinning
// then only takes the processor from the process waited for).
#include "can_hub_shm_host.h"

#include <linux/futex.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace hub {
namespace {

constexpr long kMinSpinNs = 2000;
constexpr long kMaxSpinNs = 100000;
constexpr long kShortWaitNs = 300000; // longer: the other side had no processor
long g_spin_ns = 20000; // this process's spin budget

long futex(std::atomic<uint32_t>& word, int op, uint32_t val, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, val, timeout, nullptr, 0);
}

long elapsed_ns(const timespec& since) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - since.tv_sec) * 1000000000L + (now.tv_nsec - since.tv_nsec);
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

} // namespace

WireFrame to_wire(const canbus::Frame& f) {
  WireFrame w{};
  w.id = f.id;
  w.ext = f.ext;
  w.rtr = f.rtr;
  w.dlc = f.dlc;
  std::memcpy(w.data, f.data, 8);
  return w;
}

canbus::Frame from_wire(const WireFrame& w) {
  canbus::Frame f;
  f.id = w.id;
  f.ext = w.ext;
  f.rtr = w.rtr;
  f.dlc = w.dlc;
  std::memcpy(f.data, w.data, 8);
  return f;
}

void notify(std::atomic<uint32_t>& word, std::atomic<uint32_t>& sleeps) {
  if (sleeps.load(std::memory_order_seq_cst)) futex(word, FUTEX_WAKE, INT_MAX, nullptr);
}

// Moves the spin budget towards what the last wait suggests.
void learn(long waited_ns) {
  long target = waited_ns <= kShortWaitNs ? kMaxSpinNs : kMinSpinNs;
  g_spin_ns = std::clamp((3 * g_spin_ns + target) / 4, kMinSpinNs, kMaxSpinNs);
}

bool await_change(std::atomic<uint32_t>& word, uint32_t seen, std::atomic<uint32_t>& sleeps, int timeout_ms) {
  if (word.load(std::memory_order_acquire) != seen) return true;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (unsigned i = 1;; ++i) {
    if (word.load(std::memory_order_acquire) != seen) {
      learn(elapsed_ns(start));
      return true;
    }
    cpu_relax();
    if ((i & 63) == 0 && elapsed_ns(start) > g_spin_ns) break;
  }
  for (;;) {
    sleeps.store(1, std::memory_order_seq_cst);
    if (word.load(std::memory_order_seq_cst) != seen) {
      sleeps.store(0, std::memory_order_relaxed);
      learn(elapsed_ns(start));
      return true;
    }
    long left_ns = long(timeout_ms) * 1000000L - elapsed_ns(start);
    if (left_ns <= 0) {
      sleeps.store(0, std::memory_order_relaxed);
      return false;
    }
    timespec ts{left_ns / 1000000000L, left_ns % 1000000000L};
    futex(word, FUTEX_WAIT, seen, &ts);
    sleeps.store(0, std::memory_order_relaxed);
    if (word.load(std::memory_order_acquire) != seen) {
      learn(elapsed_ns(start));
      return true;
    }
  }
}

bool peer_gone(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  char c;
  ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

} // namespace hub
