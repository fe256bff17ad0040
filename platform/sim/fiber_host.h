// Host execution contexts: each kernel task, the image's main (reset) context
// and the simulator's own context run on one OS thread as fibers with their
// own stacks. Stacks come from an arena below 4 GiB so that addresses of
// stack data fit the firmware's 32-bit pointer slots.
#pragma once

#include <cstddef>

namespace sim {

struct Fiber;

namespace fiber_state {
extern Fiber host;     // the fiber of the code that called into the simulator
extern Fiber* current; // the running fiber
} // namespace fiber_state

// The fiber of the code that called into the simulator (test or host main).
inline Fiber* fiber_host() { return &fiber_state::host; }
inline Fiber* fiber_current() { return fiber_state::current; }
// Creates a fiber that will run entry(arg) on its own stack when switched to.
// The entry must never return (it switches away for good instead).
Fiber* fiber_create(void (*entry)(void*), void* arg, size_t stack_bytes);
// Frees a fiber that is not running.
void fiber_destroy(Fiber* f);
void fiber_switch(Fiber* to);

// Per-fiber slot for the simulator's context state; the deleter runs when
// the fiber is destroyed.
void* fiber_user(Fiber* f);
void fiber_set_user(Fiber* f, void* p, void (*deleter)(void*));

} // namespace sim
