// Virtual time of one simulated image: a clock in nanoseconds and a queue of
// timed model events. Events at the same time run in the order they were
// scheduled; nothing here reads the wall clock.
#pragma once

#include <cstdint>
#include <functional>

namespace sim {

using Nanos = uint64_t;
constexpr Nanos kMicro = 1000;
constexpr Nanos kMilli = 1000 * 1000;
constexpr Nanos kSecond = 1000 * kMilli;

using EventId = uint64_t;

// The clock and the time of the earliest pending event (UINT64_MAX: none),
// kept here for the inline checks of the sync points.
namespace clock_state {
extern Nanos now;
extern Nanos next_at;
} // namespace clock_state

inline Nanos now() { return clock_state::now; }
// Schedules fn at absolute time `at` (not before now). Returns an id for cancel().
EventId schedule_at(Nanos at, std::function<void()> fn);
inline EventId schedule_in(Nanos delay, std::function<void()> fn) { return schedule_at(now() + delay, std::move(fn)); }
void cancel(EventId id);
// Moves a pending event to `at` (not before now), exactly as cancelling it
// and scheduling its callable again would (it runs after the events already
// scheduled for that time), without building the callable again. Returns
// its new id; 0 when `id` is not pending (nothing done).
EventId reschedule(EventId id, Nanos at);
// Time of the earliest pending event, or UINT64_MAX when none.
Nanos next_event_time();
// The time of the next event other than the n given ones (UINT64_MAX: none).
Nanos next_event_time_except(const EventId* ids, size_t n);
// Runs every event due at or before now(), in order.
void run_due_events();
// An event is due at or before now().
inline bool events_due() { return clock_state::next_at <= clock_state::now; }
// Moves the clock to `t` (never backwards) without running events.
inline void advance_to(Nanos t) {
  if (t > clock_state::now) clock_state::now = t;
}
// Empties the queue and sets the clock (used when a board is set up).
void clock_reset(Nanos start);

} // namespace sim
