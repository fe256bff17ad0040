// Virtual clock and timed event queue: an indexed binary heap ordered by
// (time, sequence number) over a pool of event slots, so that scheduling,
// cancelling and taking the next event are O(log n) without allocation for
// small callables. An event's id carries its sequence number and its slot.
#include "clock.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace sim {

namespace clock_state {
Nanos now = 0;
Nanos next_at = UINT64_MAX;
} // namespace clock_state

namespace {

constexpr unsigned kSlotBits = 20;
constexpr EventId kSlotMask = (EventId(1) << kSlotBits) - 1;

struct Slot {
  EventId id = 0; // 0: free; the sequence number in the high bits orders events of one time
  Nanos at = 0;
  uint32_t pos = 0; // index in the heap
  std::function<void()> fn;
};

EventId g_seq = 0;
std::vector<Slot> g_slots;
std::vector<uint32_t> g_free;
std::vector<uint32_t> g_heap; // slot numbers, min-heap by (at, id)

// Called after every change of the heap.
void front_changed() { clock_state::next_at = g_heap.empty() ? UINT64_MAX : g_slots[g_heap.front()].at; }

bool before(uint32_t a, uint32_t b) {
  const Slot& x = g_slots[a];
  const Slot& y = g_slots[b];
  return x.at != y.at ? x.at < y.at : x.id < y.id;
}

void place(uint32_t pos, uint32_t slot) {
  g_heap[pos] = slot;
  g_slots[slot].pos = pos;
}

void sift_up(uint32_t pos) {
  uint32_t slot = g_heap[pos];
  while (pos > 0) {
    uint32_t parent = (pos - 1) / 2;
    if (!before(slot, g_heap[parent])) break;
    place(pos, g_heap[parent]);
    pos = parent;
  }
  place(pos, slot);
}

void sift_down(uint32_t pos) {
  uint32_t slot = g_heap[pos];
  const uint32_t n = uint32_t(g_heap.size());
  for (;;) {
    uint32_t child = 2 * pos + 1;
    if (child >= n) break;
    if (child + 1 < n && before(g_heap[child + 1], g_heap[child])) ++child;
    if (!before(g_heap[child], slot)) break;
    place(pos, g_heap[child]);
    pos = child;
  }
  place(pos, slot);
}

// Takes the event in `slot` out of the heap and frees the slot.
void remove(uint32_t slot) {
  uint32_t pos = g_slots[slot].pos;
  uint32_t last = g_heap.back();
  g_heap.pop_back();
  if (last != slot) {
    place(pos, last);
    if (pos > 0 && before(last, g_heap[(pos - 1) / 2]))
      sift_up(pos);
    else
      sift_down(pos);
  }
  g_slots[slot].id = 0;
  g_free.push_back(slot);
  front_changed();
}

} // namespace

EventId schedule_at(Nanos at, std::function<void()> fn) {
  if (at < clock_state::now) at = clock_state::now;
  uint32_t slot;
  if (!g_free.empty()) {
    slot = g_free.back();
    g_free.pop_back();
  } else {
    slot = uint32_t(g_slots.size());
    if (slot > kSlotMask) {
      std::fprintf(stderr, "platform: more than %u timed events pending\n", unsigned(kSlotMask));
      std::abort();
    }
    g_slots.emplace_back();
  }
  Slot& s = g_slots[slot];
  s.id = (++g_seq << kSlotBits) | slot;
  s.at = at;
  s.fn = std::move(fn);
  g_heap.push_back(slot);
  sift_up(uint32_t(g_heap.size() - 1));
  front_changed();
  return s.id;
}

void cancel(EventId id) {
  EventId slot = id & kSlotMask;
  if (!id || slot >= g_slots.size() || g_slots[slot].id != id) return;
  g_slots[slot].fn = nullptr;
  remove(uint32_t(slot));
}

EventId reschedule(EventId id, Nanos at) {
  EventId slot = id & kSlotMask;
  if (!id || slot >= g_slots.size() || g_slots[slot].id != id) return 0;
  if (at < clock_state::now) at = clock_state::now;
  // The id a cancel and a new schedule would give: the freed slot is the
  // first one reused, with the next sequence number.
  Slot& s = g_slots[slot];
  s.id = (++g_seq << kSlotBits) | slot;
  s.at = at;
  const uint32_t pos = s.pos;
  if (pos > 0 && before(uint32_t(slot), g_heap[(pos - 1) / 2]))
    sift_up(pos);
  else
    sift_down(pos);
  front_changed();
  return s.id;
}

Nanos next_event_time() { return clock_state::next_at; }

Nanos next_event_time_except(const EventId* ids, size_t n) {
  auto skipped = [&](uint32_t slot) {
    for (size_t i = 0; i < n; ++i)
      if (ids[i] && ids[i] == g_slots[slot].id) return true;
    return false;
  };
  if (g_heap.empty()) return UINT64_MAX;
  if (!skipped(g_heap.front())) return g_slots[g_heap.front()].at;
  Nanos t = UINT64_MAX;
  for (uint32_t slot : g_heap)
    if (!skipped(slot)) t = std::min(t, g_slots[slot].at);
  return t;
}

void run_due_events() {
  while (!g_heap.empty() && g_slots[g_heap.front()].at <= clock_state::now) {
    uint32_t slot = g_heap.front();
    std::function<void()> fn = std::move(g_slots[slot].fn);
    g_slots[slot].fn = nullptr;
    remove(slot);
    fn();
  }
}

void clock_reset(Nanos start) {
  g_heap.clear();
  g_slots.clear();
  g_free.clear();
  front_changed();
  clock_state::now = start;
}

} // namespace sim
