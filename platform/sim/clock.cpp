// Virtual clock and timed event queue.
#include "clock.h"

#include <map>
#include <unordered_map>
#include <utility>

namespace sim {
namespace {

struct Key {
  Nanos at;
  EventId seq;
  bool operator<(const Key& o) const { return at != o.at ? at < o.at : seq < o.seq; }
};

Nanos g_now = 0;
EventId g_seq = 0;
std::map<Key, std::function<void()>> g_queue;
std::unordered_map<EventId, Nanos> g_index;

} // namespace

Nanos now() { return g_now; }

EventId schedule_at(Nanos at, std::function<void()> fn) {
  if (at < g_now) at = g_now;
  EventId id = ++g_seq;
  g_queue.emplace(Key{at, id}, std::move(fn));
  g_index.emplace(id, at);
  return id;
}

void cancel(EventId id) {
  auto it = g_index.find(id);
  if (it == g_index.end()) return;
  g_queue.erase(Key{it->second, id});
  g_index.erase(it);
}

Nanos next_event_time() { return g_queue.empty() ? UINT64_MAX : g_queue.begin()->first.at; }

void run_due_events() {
  while (!g_queue.empty() && g_queue.begin()->first.at <= g_now) {
    auto node = g_queue.extract(g_queue.begin());
    g_index.erase(node.key().seq);
    node.mapped()();
  }
}

void advance_to(Nanos t) {
  if (t > g_now) g_now = t;
}

void clock_reset(Nanos start) {
  g_queue.clear();
  g_index.clear();
  g_now = start;
}

} // namespace sim
