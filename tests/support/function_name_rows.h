// The rules every image's function-name table keeps: rows in use within the
// table's capacity, function numbers 1..0x07FF strictly ascending (so none
// twice), names of upper-case letters, digits and underscores, each name
// once, zero-padded to the row's 32 characters (a 32-character name fills
// the row without a terminator), and the closing row 0xFFFF with an empty
// name last. `name_of` finds a number's name as the hardware layer does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "CL_Hard.h"

namespace test {

inline std::string name_of(uint16_t number) {
  for (uint16_t r = 0; r < DiagStringCurrentNumber; ++r)
    if (arDiagString[r].functionId == number)
      return std::string(arDiagString[r].functionName, strnlen(arDiagString[r].functionName, DiagStringFctMaxLength));
  return "(no row)";
}

inline void expect_function_name_table_well_formed() {
  ASSERT_GE(DiagStringCurrentNumber, 1u);
  ASSERT_LE(DiagStringCurrentNumber, DiagStringMaxNumber);
  const FunctionString& last = arDiagString[DiagStringCurrentNumber - 1u];
  EXPECT_EQ(last.functionId, 0xFFFFu) << "the closing row ends the table";
  EXPECT_EQ(last.functionName[0], '\0');
  std::set<std::string> names;
  for (uint16_t r = 0; r + 1u < DiagStringCurrentNumber; ++r) {
    const FunctionString& row = arDiagString[r];
    const std::string at = "row " + std::to_string(r) + " (" + std::to_string(row.functionId) + ")";
    EXPECT_TRUE(row.functionId >= 1u && row.functionId <= 0x07FFu) << at;
    if (r > 0u) {
      EXPECT_LT(arDiagString[r - 1u].functionId, row.functionId) << at << ": sorted, no number twice";
    }
    const size_t len = strnlen(row.functionName, DiagStringFctMaxLength);
    const std::string name(row.functionName, len);
    EXPECT_GT(len, 0u) << at;
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), std::string::npos) << at << " " << name;
    for (size_t i = len; i < DiagStringFctMaxLength; ++i) EXPECT_EQ(row.functionName[i], '\0') << at << " padding";
    EXPECT_TRUE(names.insert(name).second) << at << " " << name << " named twice";
  }
}

} // namespace test
