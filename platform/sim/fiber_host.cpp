// Fibers on ucontext, with the sanitizer told about every stack switch.
#include "fiber_host.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define FIBER_ASAN 1
#endif

namespace sim {

struct Fiber {
  ucontext_t ctx;
  void* stack = nullptr;
  size_t stack_size = 0;
  void (*entry)(void*) = nullptr;
  void* arg = nullptr;
  void* user = nullptr;
  void (*user_deleter)(void*) = nullptr;
  void* fake_stack = nullptr;
};

namespace {

// Stack arena: a fixed range of the host address space below 2 GiB.
constexpr uintptr_t kArenaBase = 0x30000000u;
constexpr size_t kArenaSize = 0x10000000u; // 256 MiB
uintptr_t g_arena_top = kArenaBase;
std::vector<std::pair<void*, size_t>> g_free_stacks;

void* stack_alloc(size_t bytes) {
  for (auto it = g_free_stacks.begin(); it != g_free_stacks.end(); ++it) {
    if (it->second == bytes) {
      void* p = it->first;
      g_free_stacks.erase(it);
      return p;
    }
  }
  if (g_arena_top + bytes > kArenaBase + kArenaSize) {
    std::fprintf(stderr, "fiber: stack arena exhausted\n");
    std::abort();
  }
  void* p = mmap(reinterpret_cast<void*>(g_arena_top), bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED || p != reinterpret_cast<void*>(g_arena_top)) {
    std::perror("fiber: stack mmap");
    std::abort();
  }
  g_arena_top += bytes;
  return p;
}

Fiber g_host_fiber;
Fiber* g_current = &g_host_fiber;
Fiber* g_from = nullptr;

void finish_switch() {
#ifdef FIBER_ASAN
  const void* old_bottom = nullptr;
  size_t old_size = 0;
  __sanitizer_finish_switch_fiber(g_current->fake_stack, &old_bottom, &old_size);
  // Learn the host stack's bounds the first time we leave it.
  if (g_from == &g_host_fiber && g_host_fiber.stack == nullptr) {
    g_host_fiber.stack = const_cast<void*>(old_bottom);
    g_host_fiber.stack_size = old_size;
  }
#endif
}

void trampoline(unsigned lo, unsigned hi) {
  Fiber* f = reinterpret_cast<Fiber*>((uintptr_t(hi) << 32) | lo);
  finish_switch();
  f->entry(f->arg);
  std::fprintf(stderr, "fiber: entry returned\n");
  std::abort();
}

} // namespace

Fiber* fiber_host() { return &g_host_fiber; }
Fiber* fiber_current() { return g_current; }

Fiber* fiber_create(void (*entry)(void*), void* arg, size_t stack_bytes) {
  Fiber* f = new Fiber;
  f->entry = entry;
  f->arg = arg;
  f->stack_size = (stack_bytes + 0xFFFF) & ~size_t(0xFFFF);
  f->stack = stack_alloc(f->stack_size);
  getcontext(&f->ctx);
  f->ctx.uc_stack.ss_sp = f->stack;
  f->ctx.uc_stack.ss_size = f->stack_size;
  f->ctx.uc_link = nullptr;
  uintptr_t p = reinterpret_cast<uintptr_t>(f);
  makecontext(&f->ctx, reinterpret_cast<void (*)()>(trampoline), 2, unsigned(p & 0xFFFFFFFFu), unsigned(p >> 32));
  return f;
}

void fiber_destroy(Fiber* f) {
  if (!f || f == &g_host_fiber || f == g_current) return;
  if (f->user && f->user_deleter) f->user_deleter(f->user);
  if (f->stack) {
#ifdef FIBER_ASAN
    __asan_unpoison_memory_region(f->stack, f->stack_size);
#endif
    g_free_stacks.emplace_back(f->stack, f->stack_size);
  }
  delete f;
}

void fiber_switch(Fiber* to) {
  if (to == g_current) return;
  Fiber* from = g_current;
  g_from = from;
  g_current = to;
#ifdef FIBER_ASAN
  __sanitizer_start_switch_fiber(&from->fake_stack, to->stack, to->stack_size);
#endif
  swapcontext(&from->ctx, &to->ctx);
  finish_switch();
}

void* fiber_user(Fiber* f) { return f->user; }
void fiber_set_user(Fiber* f, void* p, void (*deleter)(void*)) {
  f->user = p;
  f->user_deleter = deleter;
}

} // namespace sim
