// Host fibres (sim/fiber_host): each fibre keeps its own floating-point
// control state (rounding mode, the SSE and x87 control words) across
// switches, whether or not the fibre switched to set it differently.
#include <gtest/gtest.h>

#include <cfenv>

#include "sim/fiber_host.h"

namespace {

struct Seen {
  int round_at_entry = -1;
  int round_after_switch = -1;
};

void set_upward_and_switch(void* arg) {
  Seen* s = static_cast<Seen*>(arg);
  s->round_at_entry = std::fegetround();
  std::fesetround(FE_UPWARD);
  sim::fiber_switch(sim::fiber_host());
  s->round_after_switch = std::fegetround();
  sim::fiber_switch(sim::fiber_host());
  for (;;) sim::fiber_switch(sim::fiber_host());
}

void keep_and_switch(void* arg) {
  Seen* s = static_cast<Seen*>(arg);
  s->round_at_entry = std::fegetround();
  sim::fiber_switch(sim::fiber_host());
  s->round_after_switch = std::fegetround();
  sim::fiber_switch(sim::fiber_host());
  for (;;) sim::fiber_switch(sim::fiber_host());
}

TEST(Fiber, EachFibreKeepsItsOwnRoundingModeAcrossSwitches) {
  const int host_round = std::fegetround();
  ASSERT_EQ(host_round, FE_TONEAREST);
  Seen up, same;
  sim::Fiber* a = sim::fiber_create(set_upward_and_switch, &up, 64 * 1024);
  sim::Fiber* b = sim::fiber_create(keep_and_switch, &same, 64 * 1024);
  sim::fiber_switch(a); // a sets upward rounding for itself
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  std::fesetround(FE_TOWARDZERO);
  sim::fiber_switch(b); // b starts from the reset state, whatever the host's
  EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
  EXPECT_EQ(same.round_at_entry, FE_TONEAREST);
  std::fesetround(FE_DOWNWARD);
  sim::fiber_switch(a);
  EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
  sim::fiber_switch(b);
  EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
  std::fesetround(host_round);
  EXPECT_EQ(up.round_after_switch, FE_UPWARD);
  EXPECT_EQ(same.round_after_switch, same.round_at_entry);
  sim::fiber_destroy(a);
  sim::fiber_destroy(b);
}

} // namespace
