// Timed event queue (sim/clock): the order of events at one time through
// schedule, reschedule and cancel, events scheduled and cancelled by a
// running event, and the life of the callables kept in the queue (small
// ones in place, others on the heap) through run, cancel and reset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/clock.h"

namespace {

class EventQueue : public ::testing::Test {
protected:
  void SetUp() override { sim::clock_reset(1000); }
  void TearDown() override { sim::clock_reset(0); }
  // Moves the clock to t and runs what is due.
  static void run_to(sim::Nanos t) {
    sim::advance_to(t);
    sim::run_due_events();
  }
  std::string order;
};

TEST_F(EventQueue, EventsOfOneTimeRunInTheOrderTheyWereScheduledOrMoved) {
  auto mark = [this](char c) { return [this, c] { order += c; }; };
  sim::schedule_at(2000, mark('a'));
  const sim::EventId b = sim::schedule_at(2000, mark('b'));
  sim::schedule_at(1500, mark('c'));
  const sim::EventId d = sim::schedule_at(2500, mark('d'));
  sim::schedule_at(2000, mark('e'));
  const sim::EventId f = sim::schedule_at(2000, mark('f'));
  // Moved to a time that has events: after them, as a new event would be.
  const sim::EventId b2 = sim::reschedule(b, 2000);
  EXPECT_NE(b2, b);
  EXPECT_EQ(sim::reschedule(b, 3000), 0u); // the old id is gone
  EXPECT_NE(sim::reschedule(d, 1200), 0u); // earlier: first
  sim::cancel(f);
  sim::cancel(f); // twice: nothing
  EXPECT_EQ(sim::next_event_time(), 1200u);
  run_to(1999);
  EXPECT_EQ(order, "dc");
  EXPECT_EQ(sim::next_event_time(), 2000u);
  run_to(5000);
  EXPECT_EQ(order, "dcaeb");
  EXPECT_EQ(sim::next_event_time(), UINT64_MAX);
}

TEST_F(EventQueue, ARunningEventSchedulesForNowAndCancelsAnotherOfItsTime) {
  sim::EventId victim = 0, self = 0;
  self = sim::schedule_at(2000, [&] {
    order += 'a';
    sim::cancel(self); // its own id, already taken off: nothing
    sim::cancel(victim);
    sim::schedule_at(sim::now(), [&] { order += 'n'; }); // after the ones already due
    sim::schedule_at(0, [&] { order += 'p'; });          // the past runs now
  });
  sim::schedule_at(2000, [&] { order += 'b'; });
  victim = sim::schedule_at(2000, [&] { order += 'x'; });
  run_to(2000);
  EXPECT_EQ(order, "abnp");
  EXPECT_EQ(sim::next_event_time(), UINT64_MAX);
}

TEST_F(EventQueue, NextEventTimeLeavesOutTheGivenEvents) {
  const sim::EventId a = sim::schedule_at(3000, [] {});
  const sim::EventId b = sim::schedule_at(4000, [] {});
  sim::schedule_at(5000, [] {});
  const sim::EventId skip_a[] = {a, 0};
  const sim::EventId skip_ab[] = {b, a};
  EXPECT_EQ(sim::next_event_time_except(skip_a, 2), 4000u);
  EXPECT_EQ(sim::next_event_time_except(skip_ab, 2), 5000u);
  EXPECT_EQ(sim::next_event_time_except(nullptr, 0), 3000u);
}

// Callables too large or not trivially copyable live on the heap: each is
// destroyed exactly once, whether it runs, is cancelled or is dropped with
// the queue; small ones are copied in place and run the same.
TEST_F(EventQueue, EveryKeptCallableRunsOrIsFreedOnce) {
  auto token = std::make_shared<int>(0);
  struct Big {
    char pad[200];
  } big{};
  big.pad[199] = 7;
  int sum = 0;
  sim::schedule_at(2000, [token] { ++*token; });                // not trivially copyable
  sim::schedule_at(2000, [&sum, big] { sum += big.pad[199]; }); // too large to keep in place
  const sim::EventId c = sim::schedule_at(2000, [token] { ++*token; });
  sim::schedule_at(9000, [token] { ++*token; });
  void (*plain)() = [] {};
  sim::schedule_at(2000, plain); // a plain function
  EXPECT_EQ(token.use_count(), 4);
  sim::cancel(c);
  EXPECT_EQ(token.use_count(), 3);
  run_to(2000);
  EXPECT_EQ(*token, 1);
  EXPECT_EQ(sum, 7);
  EXPECT_EQ(token.use_count(), 2); // the event at 9000 still holds it
  sim::clock_reset(0);
  EXPECT_EQ(token.use_count(), 1);
}

// Many events: the heap keeps the order of (time, scheduling order) through
// cancels and moves of events anywhere in it.
TEST_F(EventQueue, ManyEventsKeepTheirOrderThroughCancelsAndMoves) {
  std::vector<int> ran;
  std::vector<sim::EventId> ids;
  for (int i = 0; i < 200; ++i) {
    const int k = i;
    ids.push_back(sim::schedule_at(2000 + sim::Nanos((i * 37) % 50), [&ran, k] { ran.push_back(k); }));
  }
  for (int i = 0; i < 200; i += 3) sim::cancel(ids[i]);
  for (int i = 1; i < 200; i += 7) ids[i] = sim::reschedule(ids[i], 2010);
  std::vector<int> expect;
  // What a list kept in order would run: by time, then by scheduling order
  // (the moved ones scheduled last).
  for (sim::Nanos t = 2000; t < 2050; ++t) {
    for (int i = 0; i < 200; ++i)
      if (i % 3 != 0 && !(i % 7 == 1) && 2000 + sim::Nanos((i * 37) % 50) == t) expect.push_back(i);
    if (t == 2010)
      for (int i = 1; i < 200; i += 7)
        if (i % 3 != 0) expect.push_back(i);
  }
  run_to(3000);
  EXPECT_EQ(ran, expect);
}

} // namespace
