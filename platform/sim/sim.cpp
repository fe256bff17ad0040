// Simulator run control (see sim.h): board power-on and power-off with the
// registered models' hooks, the start of an image at its reset entry on the
// main fiber, runs in virtual time until an end time, a condition, a reset
// or a halt, and the fiber switches with the core's exception state.
#include "sim.h"

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fiber_host.h"
#include "fresh_ram_host.h"
#include "mcu/bus.h"
#include "mcu/core_model.h"
#include "stm32f4/core_cm4.h"

extern "C" const cortex_vector_table __Vectors __attribute__((weak));

namespace sim {

namespace run_state {
bool attention = false;
Nanos end = 0;
bool realtime = false;
} // namespace run_state

namespace {

ModelRegistration* g_models = nullptr;
BoardConfig g_cfg;
bool g_powered = false;
Fiber* g_main = nullptr;
Fiber* g_resume = nullptr; // context to resume at the next run_until
void (*g_entry)() = nullptr;

std::function<bool()> g_cond;
bool g_reset = false;
bool g_halt = false;
bool g_pause = false;
bool g_asleep = false;
std::string g_reset_reason;
uint32_t g_next_reset_flags = kPowerOnResetFlags;
Stop g_stop = Stop::TimeReached;
bool g_running = false;

void refresh_attention() {
  run_state::attention = g_reset || g_halt || g_pause || bool(g_cond);
  look_soon(); // the end time or a reason to stop may have changed
}

std::vector<ModelRegistration*> sorted_models() {
  std::vector<ModelRegistration*> v;
  for (auto* m = g_models; m; m = m->next) v.push_back(m);
  std::stable_sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->order < b->order; });
  return v;
}

struct ContextState {
  mcu::ExcState exc{};
};

ContextState* state_of(Fiber* f) {
  auto* s = static_cast<ContextState*>(fiber_user(f));
  if (!s) {
    s = new ContextState;
    fiber_set_user(f, s, [](void* p) { delete static_cast<ContextState*>(p); });
  }
  return s;
}

void main_entry(void*) {
  g_entry();
  mcu::fatal("reset entry returned");
}

void yield_to_host() {
  g_resume = fiber_current();
  switch_to(fiber_host());
}

// ---------------------------------------------------------------- hang watch
// A once-a-second timer signal compares virtual time with what it was at
// the last signal; it lives in the process that powered the board (a forked
// child, which inherits no timer, arms its own: a fork handler clears
// g_watch_here, so that a run asks no system call to tell the processes
// apart).
bool g_watch_here = false; // this process has created its timer
timer_t g_watch_timer;
bool g_watch_armed = false;
volatile sig_atomic_t g_external_wait = 0;
Nanos g_watch_last = 0;
unsigned g_watch_still = 0; // signals without progress

[[noreturn]] void report_hang(void* uctx) {
  char ctx[160];
  mcu::describe_context(ctx, sizeof ctx);
  void* pc = nullptr;
#if defined(__x86_64__)
  pc = reinterpret_cast<void*>(static_cast<ucontext_t*>(uctx)->uc_mcontext.gregs[REG_RIP]);
#else
  (void)uctx;
#endif
  const Nanos t = now();
  char msg[512];
  int n = std::snprintf(msg, sizeof msg,
                        "platform: no progress: virtual time %" PRIu64 ".%09" PRIu64
                        " s has not moved for %u s of processor time\n"
                        "  running: %s\n"
                        "  at %p (last register access or kernel call at %p); stack:\n",
                        t / kSecond, t % kSecond, g_watch_still, ctx, pc, mcu::last_sync_pc());
  if (g_cfg.debug_out) std::fflush(g_cfg.debug_out);
  if (write(STDERR_FILENO, msg, size_t(n > 0 ? n : 0)) < 0) _exit(1);
  void* frames[32];
  backtrace_symbols_fd(frames, backtrace(frames, 32), STDERR_FILENO);
  abort();
}

void watch_signal(int, siginfo_t*, void* uctx) {
  const Nanos t = now();
  if (!g_running || g_external_wait || t != g_watch_last) {
    g_watch_last = t;
    g_watch_still = 0;
    return;
  }
  if (++g_watch_still >= g_cfg.hang_timeout_s) report_hang(uctx);
}

void watch_arm() {
  if (!g_cfg.hang_timeout_s) return;
  if (!g_watch_here) {
    static const bool fork_hook = pthread_atfork(nullptr, nullptr, [] { g_watch_here = g_watch_armed = false; }) == 0;
    (void)fork_hook;
    void* frames[2];
    backtrace(frames, 2); // loads the unwinder now, not in the signal handler
    struct sigaction sa {};
    sa.sa_sigaction = watch_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGALRM;
    // The process's processor time, not the wall clock: a loaded machine
    // (or a sanitizer build) slows a long memory test without stopping it.
    if (timer_create(CLOCK_PROCESS_CPUTIME_ID, &ev, &g_watch_timer) != 0) return;
    g_watch_here = true;
    g_watch_armed = false;
  }
  if (g_watch_armed) return;
  g_watch_still = 0;
  itimerspec it{};
  it.it_interval.tv_sec = it.it_value.tv_sec = 1;
  g_watch_armed = timer_settime(g_watch_timer, 0, &it, nullptr) == 0;
}

void watch_disarm() {
  if (!g_watch_armed || !g_watch_here) return;
  itimerspec it{};
  timer_settime(g_watch_timer, 0, &it, nullptr);
  g_watch_armed = false;
}

} // namespace

ModelRegistration::ModelRegistration(const char* n, int o, void (*on_)(const BoardConfig&), void (*off_)())
    : name(n), order(o), on(on_), off(off_), next(g_models) {
  g_models = this;
}

const char* stop_name(Stop s) {
  switch (s) {
  case Stop::TimeReached:
    return "time reached";
  case Stop::Condition:
    return "condition met";
  case Stop::Reset:
    return "reset";
  case Stop::Halted:
    return "halted";
  case Stop::Paused:
    return "paused";
  }
  return "?";
}

void power_on(const BoardConfig& cfg) {
  if (g_powered) power_off();
  fresh_firmware_ram(); // RAM is lost while the board is off
  g_cfg = cfg;
  run_state::realtime = cfg.realtime;
  if (!g_cfg.vectors) g_cfg.vectors = &__Vectors;
  clock_reset(cfg.start_time);
  g_reset = g_halt = g_pause = g_asleep = false;
  refresh_attention();
  g_reset_reason.clear();
  for (auto* m : sorted_models())
    if (m->on) m->on(g_cfg);
  g_powered = true;
}

void power_off() {
  if (!g_powered) return;
  auto v = sorted_models();
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if ((*it)->off) (*it)->off();
  mcu::detach_all();
  watch_disarm();
  if (g_main) fiber_destroy(g_main);
  g_main = nullptr;
  g_resume = nullptr;
  clock_reset(0);
  g_powered = false;
}

bool powered() { return g_powered; }
const BoardConfig& config() { return g_cfg; }

void start(void (*entry)()) {
  if (!g_powered) mcu::fatal("start before power_on");
  const cortex_vector_table* vt = g_cfg.vectors ? g_cfg.vectors : &__Vectors;
  g_entry = entry ? entry : (vt ? vt->core[0] : nullptr);
  if (!g_entry) mcu::fatal("no reset entry");
  g_main = fiber_create(main_entry, nullptr, 1 << 20);
  g_resume = g_main;
}

Stop run_until(Nanos t, std::function<bool()> cond) {
  if (!g_resume) mcu::fatal("run_until without a started image");
  if (g_reset) return Stop::Reset;
  run_state::end = t;
  g_cond = std::move(cond);
  g_halt = false;
  g_pause = false;
  refresh_attention();
  watch_arm();
  g_running = true;
  switch_to(g_resume);
  g_running = false;
  g_cond = nullptr;
  refresh_attention();
  return g_stop;
}

void stop_if_due() {
  if (!g_running || fiber_current() == fiber_host()) return;
  if (g_reset) {
    g_stop = Stop::Reset;
  } else if (g_halt) {
    g_stop = Stop::Halted;
  } else if (g_pause) {
    g_pause = false;
    refresh_attention();
    g_stop = Stop::Paused;
  } else if (g_cond && g_cond()) {
    g_stop = Stop::Condition;
  } else if (now() >= run_state::end) {
    g_stop = Stop::TimeReached;
  } else {
    return;
  }
  yield_to_host();
  // Resumed by a later run_until; a reset run is never resumed.
}

void pause() {
  if (g_running) g_pause = true;
  refresh_attention();
}

bool sleep_point() {
  if (!g_running || fiber_current() == fiber_host()) return false;
  g_asleep = true;
  check_stop();
  g_asleep = false;
  return true;
}

bool asleep() { return g_asleep; }

void request_reset(const char* reason, uint32_t next_reset_flags) {
  if (!g_reset) {
    g_reset_reason = reason;
    g_next_reset_flags = next_reset_flags;
  }
  g_reset = true;
  refresh_attention();
  check_stop();
}

const std::string& reset_reason() { return g_reset_reason; }
uint32_t next_boot_reset_flags() { return g_next_reset_flags; }

void request_halt(const char* reason) {
  g_halt = true;
  refresh_attention();
  if (g_cfg.debug_out) std::fprintf(g_cfg.debug_out, "\n[sim] halted: %s\n", reason);
  check_stop();
}

Fiber* main_fiber() { return g_main; }

void switch_to(Fiber* f) {
  Fiber* cur = fiber_current();
  if (f == cur) return;
  mcu::exc_state_save(&state_of(cur)->exc);
  if (f == fiber_host()) look_soon(); // the simulator's caller: no processor runs there
  fiber_switch(f);
  mcu::exc_state_restore(&state_of(fiber_current())->exc);
}

void pace_wall_clock(Nanos t) {
  static bool started = false;
  static timespec wall0;
  static Nanos virt0;
  if (!started) {
    clock_gettime(CLOCK_MONOTONIC, &wall0);
    virt0 = now();
    started = true;
  }
  Nanos target = t - virt0;
  timespec w;
  clock_gettime(CLOCK_MONOTONIC, &w);
  Nanos elapsed = Nanos(w.tv_sec - wall0.tv_sec) * kSecond + Nanos(w.tv_nsec) - Nanos(wall0.tv_nsec);
  if (target > elapsed) {
    Nanos d = target - elapsed;
    timespec ts{time_t(d / kSecond), long(d % kSecond)};
    external_wait(true);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    external_wait(false);
  }
}

void external_wait(bool waiting) { g_external_wait = waiting ? 1 : 0; }

void debug_putc(char c) {
  if (g_cfg.debug_out) std::fputc(c, g_cfg.debug_out);
}

} // namespace sim
