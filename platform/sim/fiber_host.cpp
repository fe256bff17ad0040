// Fibers with a stack switch of our own: on x86-64 a few instructions save
// the callee-saved registers and the floating-point control words and swap
// the stack pointer, with no system call (glibc's swapcontext saves and
// restores the signal mask at every switch, which is most of its cost).
// Other machines fall back to ucontext. The sanitizer is told about every
// stack switch.
#include "fiber_host.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "asan_build_host.h"

#if !defined(__x86_64__)
#include <ucontext.h>
#define FIBER_UCONTEXT 1
#endif

#if SIM_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#ifndef FIBER_UCONTEXT
// sim_fiber_jump(save, to): pushes the callee-saved registers and the MXCSR
// and x87 control words on the running stack, stores the stack pointer in
// *save and continues on the stack `to` by popping what it saved there.
// A new stack is laid out as if it had been left by a jump, with
// sim_fiber_start as the return address and the fiber in r12.
extern "C" void sim_fiber_jump(void** save, void* to);
extern "C" void sim_fiber_start();
asm(R"(
  .pushsection .text
  .globl sim_fiber_jump
  .hidden sim_fiber_jump
  .type sim_fiber_jump, @function
sim_fiber_jump:
  .cfi_startproc
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .cfi_endproc
  .size sim_fiber_jump, .-sim_fiber_jump

  .globl sim_fiber_start
  .hidden sim_fiber_start
  .type sim_fiber_start, @function
sim_fiber_start:
  movq %r12, %rdi
  call sim_fiber_entry
  ud2
  .size sim_fiber_start, .-sim_fiber_start
  .popsection
)");
#endif

namespace sim {

struct Fiber {
#ifdef FIBER_UCONTEXT
  ucontext_t ctx;
#else
  void* sp = nullptr; // saved stack pointer while the fiber does not run
#endif
  void* stack = nullptr;
  size_t stack_size = 0;
  void (*entry)(void*) = nullptr;
  void* arg = nullptr;
  void* user = nullptr;
  void (*user_deleter)(void*) = nullptr;
  void* fake_stack = nullptr;
  // The stack the sanitizer last saw this fiber run on: its own, or, where
  // the code on it switched stacks with fibres of its own (a program of the
  // bus hub's run in one process, docs/platform.md), the one it left from.
  const void* asan_bottom = nullptr;
  size_t asan_size = 0;
};

namespace fiber_state {
Fiber host;
Fiber* current = &host;
} // namespace fiber_state

namespace {

// Stack arena: a fixed range of the host address space below 2 GiB. In
// objects linked for a layout (stm32f4/memory_map.h) its bounds are absolute
// symbols given at the link (cmake/Firmware.cmake): a program that shares
// its process with others has 32 MiB in its slot's window, a process of its
// own (the suites, the tools, the bus hub) the range below its window.
#if defined(HOST_SLOT_LINKED)
extern "C" const char host_slot_stack_arena[];
extern "C" const char host_slot_stack_arena_end[];
const uintptr_t kArenaBase = reinterpret_cast<uintptr_t>(host_slot_stack_arena);
const size_t kArenaSize = reinterpret_cast<uintptr_t>(host_slot_stack_arena_end) - kArenaBase;
#else
constexpr uintptr_t kArenaBase = 0x30000000u;
constexpr size_t kArenaSize = 0x10000000u; // 256 MiB
#endif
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

Fiber* g_from = nullptr;

void finish_switch() {
#if SIM_ASAN
  const void* old_bottom = nullptr;
  size_t old_size = 0;
  __sanitizer_finish_switch_fiber(fiber_state::current->fake_stack, &old_bottom, &old_size);
  // The stack we came from, as the sanitizer knew it: where that fiber goes
  // on when it is switched to again (the host's is learnt so).
  g_from->asan_bottom = old_bottom;
  g_from->asan_size = old_size;
#endif
}

[[noreturn]] void run_entry(Fiber* f) {
  finish_switch();
  f->entry(f->arg);
  std::fprintf(stderr, "fiber: entry returned\n");
  std::abort();
}

#ifdef FIBER_UCONTEXT
void trampoline(unsigned lo, unsigned hi) { run_entry(reinterpret_cast<Fiber*>((uintptr_t(hi) << 32) | lo)); }
#endif

} // namespace
} // namespace sim

#ifndef FIBER_UCONTEXT
extern "C" [[noreturn]] __attribute__((used)) void sim_fiber_entry(sim::Fiber* f) { sim::run_entry(f); }
#endif

namespace sim {

Fiber* fiber_create(void (*entry)(void*), void* arg, size_t stack_bytes) {
  Fiber* f = new Fiber;
  f->entry = entry;
  f->arg = arg;
  f->stack_size = (stack_bytes + 0xFFFF) & ~size_t(0xFFFF);
  f->stack = stack_alloc(f->stack_size);
#ifdef FIBER_UCONTEXT
  getcontext(&f->ctx);
  f->ctx.uc_stack.ss_sp = f->stack;
  f->ctx.uc_stack.ss_size = f->stack_size;
  f->ctx.uc_link = nullptr;
  uintptr_t p = reinterpret_cast<uintptr_t>(f);
  makecontext(&f->ctx, reinterpret_cast<void (*)()>(trampoline), 2, unsigned(p & 0xFFFFFFFFu), unsigned(p >> 32));
#else
  // Frame as sim_fiber_jump leaves it, top down: return address, rbp, rbx,
  // r12 (the fiber), r13, r14, r15, control words. The return lands in
  // sim_fiber_start with the stack 16-byte aligned for its call.
  uint64_t* top = reinterpret_cast<uint64_t*>(static_cast<char*>(f->stack) + f->stack_size);
  top[-1] = reinterpret_cast<uint64_t>(&sim_fiber_start);
  top[-2] = 0;                               // rbp
  top[-3] = 0;                               // rbx
  top[-4] = reinterpret_cast<uint64_t>(f);   // r12
  top[-5] = top[-6] = top[-7] = 0;           // r13 r14 r15
  top[-8] = uint64_t(0x037F) << 32 | 0x1F80; // x87 control word, MXCSR: the reset values
  f->sp = &top[-8];
#endif
  return f;
}

void fiber_destroy(Fiber* f) {
  if (!f || f == &fiber_state::host || f == fiber_state::current) return;
  if (f->user && f->user_deleter) f->user_deleter(f->user);
  if (f->stack) {
#if SIM_ASAN
    __asan_unpoison_memory_region(f->stack, f->stack_size);
#endif
    g_free_stacks.emplace_back(f->stack, f->stack_size);
  }
  delete f;
}

void fiber_switch(Fiber* to) {
  if (to == fiber_state::current) return;
  Fiber* from = fiber_state::current;
  g_from = from;
  fiber_state::current = to;
#if SIM_ASAN
  if (to->asan_bottom)
    __sanitizer_start_switch_fiber(&from->fake_stack, to->asan_bottom, to->asan_size);
  else // not run yet
    __sanitizer_start_switch_fiber(&from->fake_stack, to->stack, to->stack_size);
#endif
#ifdef FIBER_UCONTEXT
  swapcontext(&from->ctx, &to->ctx);
#else
  sim_fiber_jump(&from->sp, to->sp);
#endif
  finish_switch();
}

void* fiber_user(Fiber* f) { return f->user; }
void fiber_set_user(Fiber* f, void* p, void (*deleter)(void*)) {
  f->user = p;
  f->user_deleter = deleter;
}

} // namespace sim
