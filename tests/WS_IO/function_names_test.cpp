// The I/O module's function-name table: well formed, within its capacity,
// only functions with pins (outputs and inputs: no internal or timer
// functions), the module's own synchronisation lines among them.
#include <gtest/gtest.h>

#include "CL_Hard.h"
#include "support/function_name_rows.h"

namespace {

TEST(IoFunctionNameTable, RowsAreSortedUniqueClosedAndOnlyFunctionsWithPins) {
  test::expect_function_name_table_well_formed();
  EXPECT_EQ(DiagStringMaxNumber, 591u);
  for (uint16_t r = 0; r + 1u < DiagStringCurrentNumber; ++r)
    EXPECT_LT(arDiagString[r].functionId, 0x0400u) << "row " << r << ": an output or input";
  EXPECT_EQ(test::name_of(505), "SYNCHRO_US_LINE_1");
  EXPECT_EQ(test::name_of(506), "SYNCHRO_US_LINE_2");
  EXPECT_EQ(test::name_of(0x209), "WATER_PRESSURE");
}

} // namespace
