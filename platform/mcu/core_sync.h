// Sync point of the Cortex-M4 core model, inline for the register access
// path (mcu::reg_read / reg_write call it at every access): the access's
// virtual time, and the slower part (due model events, pending interrupts,
// a reason to stop) only when one of them may be there. The state it reads
// belongs to core_model.cpp and is touched only by the image's own fibres,
// one at a time (no guard needed).
#pragma once

#include <cstdint>

#include "core_model.h"
#include "sim/clock.h"
#include "sim/fiber_host.h"
#include "sim/sim.h"

namespace mcu {

namespace core_state {
extern bool on;          // the core is powered
extern bool in_events;   // model events run: their own accesses take nothing
extern void* last_pc;    // code address of the last access from the image
extern uint64_t pend[2]; // pending exceptions (bit e for exception e)
extern uint64_t enabled[2];
// The pending-and-enabled sets the core last found nothing to take from
// (lower priority than the running handler, or masked by PRIMASK); reset
// to {1, 0} (bit 0 is no exception, so no set matches) whenever the active
// exceptions, the priorities or PRIMASK change. A sync point whose sets are
// these has no interrupt to take.
extern uint64_t settled[2];

// Something pending and enabled that the core has not yet found untakeable.
inline bool takeable_may_be_pending() {
  const uint64_t c0 = pend[0] & enabled[0], c1 = pend[1] & enabled[1];
  return (c0 | c1) != 0 && (c0 != settled[0] || c1 != settled[1]);
}
} // namespace core_state

// Runs due model events, takes pending interrupts and stops the run when due.
void sync_work(bool from_host);

// The whole look of a sync point (sync_point_quick when the clock alone
// cannot tell): raises sim::clock_state::look_at again when it finds
// nothing to do.
bool sync_point_look(uint64_t cost_ns, void* pc);

// The inline part of a sync point: advances virtual time by cost_ns and
// records pc; true when sync_work has something to look at (due events, an
// interrupt that may be taken, a reason to stop, or a call from the host).
// While the clock stays below look_at (none of those can be there: the
// core runs, no model event runs, the simulator's caller does not, no
// interrupt may be takeable, no stop is requested, no event is due and the
// run's end is not reached) that is all it does.
inline bool sync_point_quick(uint64_t cost_ns, void* pc) {
  const sim::Nanos t = sim::clock_state::now + cost_ns;
  if (t < sim::clock_state::look_at) {
    sim::clock_state::now = t;
    if (pc) core_state::last_pc = pc;
    return false;
  }
  return sync_point_look(cost_ns, pc);
}

// Advances virtual time by cost_ns, runs due model events and takes
// pending interrupts where the core would. pc is the code address of the
// access (recorded in exception frames).
inline void sync_point(uint64_t cost_ns, void* pc) {
  if (sync_point_quick(cost_ns, pc)) sync_work(sim::fiber_current() == sim::fiber_host());
}

} // namespace mcu
