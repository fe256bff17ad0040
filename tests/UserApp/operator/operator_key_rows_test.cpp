// The operator interface's rows in the tables of the rooms below it (the
// soft keys, keypads, access code and shown values the spraying room, the
// boom's features and the boom ask through the spraying room's tables): until the operator registers them every
// row answers its safe absent value without reading the operator; once
// registered every row is filled (a row left out of a table would be a null
// call) and reads the operator's own state; a table taken back (null)
// answers absent again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "BOOM_Hooks.h"
#include "SPR_Hooks.h"
#include "UI_DisplayParameters.h"
#include "UI_None.h"
#include "UI_ProcessCyclic.h"
#include "UI_ProcessKeyPad.h"
#include "UI_RoomHooks.h"
#include "UI_SoftkeyMasks.h"

namespace oprows {

using Row = void (*)(void);

// Every row of a table of function pointers is set.
template <class Table> bool every_row_filled(const Table& table) {
  static_assert(sizeof(Table) % sizeof(Row) == 0, "a table holds function rows only");
  Row rows[sizeof(Table) / sizeof(Row)];
  std::memcpy(rows, &table, sizeof(Table));
  for (Row r : rows)
    if (!r) return false;
  return true;
}

// The operator's state as a terminal session leaves it: the user's code
// given, the eight-key layout, the boom at its critical height, the
// parameter tool's layout received.
void operator_state_set() {
  Password_User_OK = 1;
  Number_Of_Softkeys = 0;
  BoomAtCriticalHeight = 1;
  PTool_State = 2;
}

struct Answers {
  uint8_t keypad, spraying_unlocked, spraying_critical, feature_layout, feature_unlocked, feature_critical, boom_layout,
      tool_state;
};
Answers answers() {
  return {SPR_OperatorKeypads().keypad_of(UI_NONE),
          SPR_OperatorPassword().user_unlocked(),
          SPR_OperatorValues().boom_at_critical_height(),
          SPR_OperatorKeys().key_layout(),
          SPR_OperatorPassword().user_unlocked(),
          SPR_OperatorValues().boom_at_critical_height(),
          SPR_OperatorKeys().key_layout(),
          SPR_OperatorKeypads().parameter_tool_state()};
}

void expect_absent(const char* when) {
  // The absent rows that only act do nothing (and need no terminal).
  const uint8_t frame[8] = {};
  SPR_OperatorKeys().key_active(0, 1, 1, 0);
  SPR_OperatorKeypads().keypad_frame(UI_NONE, frame);
  SPR_OperatorValues().count_up_step(0);
  const Answers a = answers();
  EXPECT_EQ(a.keypad, UI_NONE) << when << ": no keypad";
  EXPECT_EQ(a.spraying_unlocked, 0u) << when << ": locked";
  EXPECT_EQ(a.feature_unlocked, 0u) << when << ": locked";
  EXPECT_EQ(a.spraying_critical, 0u) << when;
  EXPECT_EQ(a.feature_critical, 0u) << when;
  EXPECT_EQ(a.feature_layout, 1u) << when << ": the full layout";
  EXPECT_EQ(a.boom_layout, 1u) << when << ": the full layout";
  EXPECT_EQ(a.tool_state, 0u) << when << ": no parameter tool";
}

TEST(OperatorKeyRows, AbsentUntilRegisteredThenTheOperatorsOwnAndAbsentAgainWhenTakenBack) {
  operator_state_set();
  expect_absent("before the operator registers");

  UI_RegisterHooks();
  EXPECT_TRUE(every_row_filled(SPR_OperatorKeys()));
  EXPECT_TRUE(every_row_filled(SPR_OperatorKeypads()));
  EXPECT_TRUE(every_row_filled(SPR_OperatorPassword()));
  EXPECT_TRUE(every_row_filled(SPR_OperatorValues()));
  const Answers a = answers();
  EXPECT_EQ(a.spraying_unlocked, 1u);
  EXPECT_EQ(a.feature_unlocked, 1u);
  EXPECT_EQ(a.spraying_critical, 1u);
  EXPECT_EQ(a.feature_critical, 1u);
  EXPECT_EQ(a.feature_layout, 0u);
  EXPECT_EQ(a.boom_layout, 0u);
  EXPECT_EQ(a.tool_state, 2u);

  SPR_RegisterOperatorKeyHooks(nullptr);
  SPR_RegisterOperatorKeypadHooks(nullptr);
  SPR_RegisterOperatorPasswordHooks(nullptr);
  SPR_RegisterOperatorValueHooks(nullptr);
  expect_absent("taken back");
}

// The tables the operator fills for its layout, parameter menus, block
// groups, alarm texts, names, lost members and hydraulic events: each row
// set once registered, and each absent row set before (none is a null call
// for a room linked without the operator).
TEST(OperatorKeyRows, EveryOtherTableOfTheOperatorIsWholeAbsentAndRegistered) {
  const auto all_filled = [] {
    return every_row_filled(SPR_OperatorLayout()) && every_row_filled(SPR_OperatorParameters()) &&
           every_row_filled(SPR_AlarmTexts()) && every_row_filled(SPR_OperatorNames()) &&
           every_row_filled(BOOM_OperatorBlocks()) && every_row_filled(BOOM_LostMembers()) &&
           every_row_filled(BOOM_HydraulicEvents());
  };
  EXPECT_TRUE(all_filled()) << "absent";
  UI_RegisterHooks();
  EXPECT_TRUE(all_filled()) << "registered";
}

} // namespace oprows
