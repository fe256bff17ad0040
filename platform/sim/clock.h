// Virtual time of one simulated image: a clock in nanoseconds and a queue of
// timed model events. Events at the same time run in the order they were
// scheduled; nothing here reads the wall clock.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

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
// The virtual time from which a sync point has more to look at than the
// clock: at most the next event's time and the run's end, and 0 while
// anything else may want a look (see mcu::sync_point_quick). Whatever may
// want one lowers it; only a sync point that looked and found nothing
// raises it again.
extern Nanos look_at;
} // namespace clock_state
// Something other than the clock may want the next sync point's look.
inline void look_soon() { clock_state::look_at = 0; }

inline Nanos now() { return clock_state::now; }

// The callable of a pending event, kept in the queue's slot without a
// std::function: a small trivially copyable callable (a plain function, a
// lambda capturing pointers and numbers) is copied into `bytes`; any other
// is moved to the heap and `bytes` holds the pointer, freed by `drop`.
struct EventCall {
  static constexpr size_t kBytes = 48;
  void (*call)(void* bytes) = nullptr;
  void (*drop)(void* bytes) = nullptr; // null: nothing to free
  alignas(16) unsigned char bytes[kBytes];
};
// Takes a slot for an event at absolute time `at` (not before now) and sets
// *id; the caller puts the event's callable into the EventCall returned
// (before anything else touches the queue).
EventCall& new_event(Nanos at, EventId* id);

template <class F> void put_event_call(EventCall& c, F&& fn) {
  using D = std::decay_t<F>;
  if constexpr (std::is_trivially_copyable_v<D> && sizeof(D) <= EventCall::kBytes && alignof(D) <= 16) {
    ::new (static_cast<void*>(c.bytes)) D(std::forward<F>(fn));
    c.call = [](void* b) { (*std::launder(static_cast<D*>(b)))(); };
    c.drop = nullptr;
  } else {
    D* heap = new D(std::forward<F>(fn));
    std::memcpy(c.bytes, &heap, sizeof heap);
    c.call = [](void* b) {
      D* f;
      std::memcpy(&f, b, sizeof f);
      (*f)();
    };
    c.drop = [](void* b) {
      D* f;
      std::memcpy(&f, b, sizeof f);
      delete f;
    };
  }
}

// Schedules fn at absolute time `at` (not before now). Returns an id for cancel().
template <class F, std::enable_if_t<std::is_invocable_v<std::decay_t<F>&>, int> = 0>
EventId schedule_at(Nanos at, F&& fn) {
  EventId id;
  put_event_call(new_event(at, &id), std::forward<F>(fn));
  return id;
}
template <class F, std::enable_if_t<std::is_invocable_v<std::decay_t<F>&>, int> = 0>
EventId schedule_in(Nanos delay, F&& fn) {
  return schedule_at(now() + delay, std::forward<F>(fn));
}
void cancel(EventId id);
// Moves a pending event to `at` (not before now), exactly as cancelling it
// and scheduling its callable again would (it runs after the events already
// scheduled for that time), without building the callable again. Returns
// its new id; 0 when `id` is not pending (nothing done).
EventId reschedule(EventId id, Nanos at);
// Time of the earliest pending event, or UINT64_MAX when none.
inline Nanos next_event_time() { return clock_state::next_at; }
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
