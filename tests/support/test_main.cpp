// Test entry: every test starts without a powered board; fixtures power one on.
#include <gtest/gtest.h>

#include "sim/sim.h"

int main(int argc, char** argv) {
  sim::fixed_address_layout(argv);
  ::testing::InitGoogleTest(&argc, argv);
  int r = RUN_ALL_TESTS();
  sim::power_off();
  return r;
}
