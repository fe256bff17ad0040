// Virtual clock and timed event queue: a binary min-heap of (time, id)
// nodes over a pool of event slots, so that scheduling, cancelling and
// taking the next event are O(log n) and compare nodes in place. An
// event's id carries its sequence number (high bits, what orders events of
// one time) and its slot (low bits, what finds it on cancel). The slot
// keeps the heap position and the callable (EventCall: small callables in
// place, no allocation).
#include "clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace sim {

namespace clock_state {
Nanos now = 0;
Nanos next_at = UINT64_MAX;
Nanos look_at = 0;
} // namespace clock_state

namespace {

constexpr unsigned kSlotBits = 20;
constexpr EventId kSlotMask = (EventId(1) << kSlotBits) - 1;

struct Node {
  Nanos at;
  EventId id;
};

struct Slot {
  EventId id = 0;   // 0: free
  uint32_t pos = 0; // index in the heap
  EventCall call;
};

EventId g_seq = 0;
std::vector<Slot> g_slots;
std::vector<uint32_t> g_free;
std::vector<Node> g_heap; // min-heap by (at, id)

uint32_t slot_of(EventId id) { return uint32_t(id & kSlotMask); }

// Called after every change of the heap.
void front_changed() {
  clock_state::next_at = g_heap.empty() ? UINT64_MAX : g_heap.front().at;
  if (clock_state::next_at < clock_state::look_at) clock_state::look_at = clock_state::next_at;
}

bool before(const Node& x, const Node& y) { return x.at != y.at ? x.at < y.at : x.id < y.id; }

void place(uint32_t pos, const Node& n) {
  g_heap[pos] = n;
  g_slots[slot_of(n.id)].pos = pos;
}

void sift_up(uint32_t pos) {
  const Node n = g_heap[pos];
  while (pos > 0) {
    uint32_t parent = (pos - 1) / 2;
    if (!before(n, g_heap[parent])) break;
    place(pos, g_heap[parent]);
    pos = parent;
  }
  place(pos, n);
}

void sift_down(uint32_t pos) {
  const Node n = g_heap[pos];
  const uint32_t size = uint32_t(g_heap.size());
  for (;;) {
    uint32_t child = 2 * pos + 1;
    if (child >= size) break;
    if (child + 1 < size && before(g_heap[child + 1], g_heap[child])) ++child;
    if (!before(g_heap[child], n)) break;
    place(pos, g_heap[child]);
    pos = child;
  }
  place(pos, n);
}

// Moves the node at `pos` to where its (changed) key belongs.
void restore(uint32_t pos) {
  if (pos > 0 && before(g_heap[pos], g_heap[(pos - 1) / 2]))
    sift_up(pos);
  else
    sift_down(pos);
}

// Takes the event in `slot` out of the heap and frees the slot (its
// callable is the caller's to run or drop).
void remove(uint32_t slot) {
  const uint32_t pos = g_slots[slot].pos;
  const Node last = g_heap.back();
  g_heap.pop_back();
  if (slot_of(last.id) != slot) {
    place(pos, last);
    restore(pos);
  }
  g_slots[slot].id = 0;
  g_free.push_back(slot);
  front_changed();
}

void drop(EventCall& c) {
  if (c.drop) c.drop(c.bytes);
  c.drop = nullptr;
}

} // namespace

EventCall& new_event(Nanos at, EventId* id) {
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
  *id = s.id;
  g_heap.push_back({at, s.id});
  sift_up(uint32_t(g_heap.size() - 1));
  front_changed();
  return s.call;
}

void cancel(EventId id) {
  const uint32_t slot = slot_of(id);
  if (!id || slot >= g_slots.size() || g_slots[slot].id != id) return;
  EventCall c = g_slots[slot].call;
  g_slots[slot].call.drop = nullptr;
  remove(slot);
  drop(c);
}

EventId reschedule(EventId id, Nanos at) {
  const uint32_t slot = slot_of(id);
  if (!id || slot >= g_slots.size() || g_slots[slot].id != id) return 0;
  if (at < clock_state::now) at = clock_state::now;
  // The id a cancel and a new schedule would give: the freed slot is the
  // first one reused, with the next sequence number.
  Slot& s = g_slots[slot];
  s.id = (++g_seq << kSlotBits) | slot;
  g_heap[s.pos] = {at, s.id};
  restore(s.pos);
  front_changed();
  return s.id;
}

Nanos next_event_time_except(const EventId* ids, size_t n) {
  auto skipped = [&](const Node& node) {
    for (size_t i = 0; i < n; ++i)
      if (ids[i] && ids[i] == node.id) return true;
    return false;
  };
  if (g_heap.empty()) return UINT64_MAX;
  if (!skipped(g_heap.front())) return g_heap.front().at;
  Nanos t = UINT64_MAX;
  for (const Node& node : g_heap)
    if (!skipped(node)) t = std::min(t, node.at);
  return t;
}

void run_due_events() {
  while (!g_heap.empty() && g_heap.front().at <= clock_state::now) {
    const uint32_t slot = slot_of(g_heap.front().id);
    // The callable leaves its slot before it runs: the slot is free for the
    // events it schedules, and the slots may move when they grow.
    EventCall c = g_slots[slot].call;
    g_slots[slot].call.drop = nullptr;
    remove(slot);
    c.call(c.bytes);
    drop(c);
  }
}

void clock_reset(Nanos start) {
  for (Slot& s : g_slots)
    if (s.id) drop(s.call);
  g_heap.clear();
  g_slots.clear();
  g_free.clear();
  front_changed();
  clock_state::now = start;
}

} // namespace sim
