// The auxiliary functions' list becomes the pool part and the firmware's
// rows: each key's object and code read from the pool (or given for a mask
// the pool does not hold), its label as the designator (a look container
// stands for its texts in their places), pairs alternating over a range;
// and the faults of a list, each with its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aux_functions.h"

namespace {

// Mask 610 (named) with a key at position 1 (a look container of two
// texts) and position 6 (a text), mask 611's position 1 without a look.
const char* const kPool = R"(soft_key_mask 610 symbol=UI_SKM_FOLD
key 6100 background=1 key_code=11
  child 8034 0 0
key 6105 background=1 key_code=12
  child 40002 3 4
key 6110 background=1 key_code=111
container 8034 width=60 height=44 hidden=1
  child 40000 2 6
  child 40001 2 16
output_string 40000 width=56 height=8 font=1 value="Fold"
output_string 40001 width=56 height=8 font=1 value="in"
output_string 40002 width=56 height=8 font=1 value="Out"
output_string 2900 width=56 height=8 font=1 value="Spray"
)";

struct AuxPool {
  pool::PoolPart part = pool::parse_description(kPool, "main.pool");
  std::vector<const pool::PoolPart*> parts{&part};
};

TEST(AuxFunctions, KeysCodesAndLabelsComeFromThePool) {
  AuxPool p;
  const std::vector<pool::AuxRow> rows = pool::parse_aux_list("20000 latching 693/1:11 object 2900\n"
                                                              "20230-20233 pairs UI_SKM_FOLD/1 610/6 # in, out\n"
                                                              "20014 dual 610/6 UI_SKM_FOLD/1\n"
                                                              "20105 button 611/1 object 8034\n",
                                                              "aux.list", p.parts);
  ASSERT_EQ(rows.size(), 7u);
  struct Want {
    uint16_t id;
    uint8_t type;
    uint16_t key1;
    uint8_t code1;
    uint16_t key2;
    uint8_t code2;
    size_t children;
  };
  const Want want[] = {{20000, 0, 6930, 11, 0xFFFF, 255, 1}, {20230, 2, 6100, 11, 0xFFFF, 255, 2},
                       {20231, 2, 6105, 12, 0xFFFF, 255, 1}, {20232, 2, 6100, 11, 0xFFFF, 255, 2},
                       {20233, 2, 6105, 12, 0xFFFF, 255, 1}, {20014, 6, 6105, 12, 6100, 11, 1},
                       {20105, 2, 6110, 111, 0xFFFF, 255, 2}};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(rows[i].id, want[i].id);
    EXPECT_EQ(rows[i].type, want[i].type);
    EXPECT_EQ(rows[i].key1, want[i].key1);
    EXPECT_EQ(rows[i].code1, want[i].code1);
    EXPECT_EQ(rows[i].key2, want[i].key2);
    EXPECT_EQ(rows[i].code2, want[i].code2);
    EXPECT_EQ(rows[i].designator.size(), want[i].children);
  }
  // The description compiles, its children resolve in the pool, and the table has its rows.
  const std::string description = pool::aux_description(rows, "aux.list");
  EXPECT_NE(description.find("auxiliary_function_2 20230 background=1 function_attributes=2\n"
                             "  child 40000 2 6\n  child 40001 2 16\n"),
            std::string::npos)
      << description;
  EXPECT_NE(description.find("auxiliary_function_2 20231 background=1 function_attributes=2\n  child 40002 3 4\n"),
            std::string::npos);
  const pool::PoolPart aux = pool::parse_description(description, "aux.pool");
  EXPECT_NO_THROW(pool::check_references(aux, p.parts));
  EXPECT_NE(
      pool::aux_table(rows, "aux.list").find("{20014u, 6u, AUX_CONDITION_APPLICATION, 6105u, 12u, 6100u, 11u},\n"),
      std::string::npos);
}

TEST(AuxFunctions, AFaultyListIsRefusedWithItsLine) {
  AuxPool p;
  const struct {
    const char* list;
    const char* why;
  } cases[] = {
      {"20001 button 699/1\n", "aux.list:1: key '699/1': the pool has no key 6990"},
      {"20001 button UI_SKM_NONE/1\n", "no soft key mask UI_SKM_NONE"},
      {"20001 button 610/11\n", "position 1 to 10"},
      {"20001 button 611/1\n", "key 6110 has no label"},
      {"20001 toggle 610/1\n", "type 'toggle'"},
      {"20001-20002 pairs 610/1 610/6\n", "from an even to an odd id"},
      {"20001-20002 button 610/1\n", "takes the type pairs"},
      {"20001 dual 610/1\n", "takes 2 keys"},
      {"20001 button 610/1 object 7777\n", "object '7777': not in the pool"},
      {"# the first\n20001 button 610/1\n20001 button 610/6\n", "aux.list:3: id 20001 listed twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    try {
      (void)pool::parse_aux_list(c.list, "aux.list", p.parts);
      ADD_FAILURE() << "accepted";
    } catch (const pool::PoolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
}

} // namespace
