// The operator interface's rows in the lower rooms' hook tables: until the
// operator registers them (a room linked alone) every row gives its safe
// absent answer (no object held, a protected input locked, the start
// pool, nothing done); once UI_RegisterHooks has run, the spraying room and
// the boom's features get the operator's own answers, and a table taken
// back (nullptr) leaves the absent rows again.
#include <gtest/gtest.h>

#include <cstring>

#include "BOOM_Hooks.h"
#include "SPR_Hooks.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_RoomHooks.h"

namespace {

constexpr uint16_t kHeldObject = 1426; // a work-mask grid cell

class OperatorRows : public ::testing::Test {
protected:
  void SetUp() override {
    memset(&diag, 0, sizeof diag);
    diag.WorkingMask_ObjectGrid[0] = kHeldObject;
  }
};

TEST_F(OperatorRows, AbsentRowsAnswerSafelyUntilTheOperatorRegisters) {
  EXPECT_EQ(SPR_OperatorLayout().work_grid_holds(kHeldObject), 0);
  EXPECT_EQ(SPR_OperatorLayout().large_pool_in_use(), 1);
  EXPECT_EQ(SPR_OperatorParameters().input_protected(0x0101u), 1); // refused while nobody can tell
  EXPECT_EQ(SPR_OperatorParameters().parameters_list(kHeldObject), 0);
  EXPECT_EQ(SPR_OperatorParameters().welcome_page_shown(), 0);
  EXPECT_EQ(SPR_OperatorParameters().show_parameters(1, 0xFFFFu), 0);
  SPR_OperatorParameters().init_parameter_keys();
  SPR_OperatorLayout().occupy_key(0, 1, 1);
  BOOM_OperatorBlocks().push_autofolding_blocks();
}

TEST_F(OperatorRows, RegisteredRowsGiveTheOperatorsAnswersAndNullptrTakesThemBack) {
  UI_RegisterHooks();
  EXPECT_EQ(SPR_OperatorLayout().work_grid_holds(kHeldObject), 1);
  DataMask_PoolSize = 0; // a 272-pixel terminal
  EXPECT_EQ(SPR_OperatorLayout().large_pool_in_use(), 0);
  SPR_RegisterOperatorLayoutHooks(nullptr);
  EXPECT_EQ(SPR_OperatorLayout().work_grid_holds(kHeldObject), 0);
  EXPECT_EQ(SPR_OperatorLayout().large_pool_in_use(), 1);
}

} // namespace
