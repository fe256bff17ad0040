// Shared-memory handshake of the bus hub and its images (see
// can_hub_shm_host.h): a waiter sleeps on a futex at once; the side that
// changes the word wakes it only when it sleeps. It does not spin: the
// other side usually waits for a third process (the hub for the slowest
// image, an image for the hub's answer to the others), and a spin then only
// takes a processor from the process waited for. On the README's run on a
// busy machine, spinning cost half as much processor time again and more
// wall-clock time, on all cores as on two.
#include "can_hub_shm_host.h"

#include <linux/futex.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace hub {
namespace {

long futex(std::atomic<uint32_t>& word, int op, uint32_t val, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, val, timeout, nullptr, 0);
}

long elapsed_ns(const timespec& since) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - since.tv_sec) * 1000000000L + (now.tv_nsec - since.tv_nsec);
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

bool await_change(std::atomic<uint32_t>& word, uint32_t seen, std::atomic<uint32_t>& sleeps, int timeout_ms) {
  if (word.load(std::memory_order_acquire) != seen) return true;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    sleeps.store(1, std::memory_order_seq_cst);
    if (word.load(std::memory_order_seq_cst) != seen) {
      sleeps.store(0, std::memory_order_relaxed);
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
    if (word.load(std::memory_order_acquire) != seen) return true;
  }
}

bool await_answer(std::atomic<uint32_t>& answers, uint32_t bit, std::atomic<uint32_t>& sleeps,
                  const std::atomic<uint32_t>& answered, uint32_t seq, int timeout_ms) {
  if (answered.load(std::memory_order_acquire) == seq) return true;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += long(timeout_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    const uint32_t seen = answers.load(std::memory_order_seq_cst);
    sleeps.store(1, std::memory_order_seq_cst);
    if (answered.load(std::memory_order_seq_cst) == seq) {
      sleeps.store(0, std::memory_order_relaxed);
      return true;
    }
    // FUTEX_WAIT_BITSET's time-out is a point in CLOCK_MONOTONIC time.
    const long rc =
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&answers), FUTEX_WAIT_BITSET, seen, &deadline, nullptr, bit);
    sleeps.store(0, std::memory_order_relaxed);
    if (answered.load(std::memory_order_acquire) == seq) return true;
    if (rc != 0 && errno == ETIMEDOUT) return false;
  }
}

void wake_answered(std::atomic<uint32_t>& answers, uint32_t bits) {
  if (bits)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&answers), FUTEX_WAKE_BITSET, INT_MAX, nullptr, nullptr, bits);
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
