// Choice of the preferred address at start: the stored address is taken
// only for a self-configurable ECU and only inside the window
// ECU_SourceAddress .. ECU_SourceAddress + 5 (8-bit sum; a sum that wraps
// leaves no window).
#include <gtest/gtest.h>

#include "CL_IsoBinding.h"

namespace {

struct Case {
  uint8_t stored, source, self_conf, want;
};

TEST(PreferredAddress, StoredAddressOnlyInsideTheWindowOfASelfConfigurableEcu) {
  const Case cases[] = {
      {135, 135, 1, 135}, {140, 135, 1, 140}, {141, 135, 1, 135}, // one above the window
      {134, 135, 1, 135}, {138, 135, 0, 135},                     // below; fixed address
      {253, 252, 1, 252}, {1, 252, 1, 252},                       // the sum wraps: no window
  };
  for (const Case& c : cases)
    EXPECT_EQ(ISOLIB_ChoosePreferredAddress(c.stored, c.source, c.self_conf), c.want)
        << int(c.stored) << " " << int(c.source) << " " << int(c.self_conf);
}

} // namespace
