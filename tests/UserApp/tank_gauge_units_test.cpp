// The tank gauge library's units instance without tables of its own (as the
// sprayer starts it): conversions go to the adapter and their result to the
// sensor pages; the units page's keys are not the library's. The adapter is
// still its stand-in, which records what it is handed.
#include <gtest/gtest.h>

#include "QMRIII_I_Units.h"
#include "UI_QMRIII_I.h"

namespace {

class TankGaugeUnits : public ::testing::Test {
protected:
  void SetUp() override {
    for (auto& c : QMRIII_UI_StandinCalls) c = 0;
    _QMRIII_I_Units_Lib_Struct host{};
    host.Max_Categories = host.Max_Subcategories = host.Max_Units = host.Max_Variable = host.Items_Per_Line = 0xFFFF;
    QMRIII_I_Units_Config_Init(host, 2);
  }
};

TEST_F(TankGaugeUnits, HostUnitsBindOnceAndEachConversionReachesTheSensorPages) {
  EXPECT_EQ(QMRIII_UI_StandinCalls[0], 1u);
  EXPECT_EQ(QMRIII_I_Units_Own_Tables(), 0u);
  EXPECT_EQ(QMRIII_I_Units_Config_Multi_Display, 0u) << "a multi-display value above 1 counts as single";
  QMRIII_I_G_unitsChangeNumericValue(1, QMRIII_I_DOSE_UNITS_INDEX, 44, 150.0f);
  EXPECT_EQ(QMRIII_UI_StandinCalls[1], 1u);
  ASSERT_EQ(QMRIII_UI_StandinCalls[2], 1u);
  const t_Unit_Return& r = QMRIII_UI_StandinRecord;
  EXPECT_EQ(r.Type, QMRIII_I_DOSE_UNITS_INDEX);
  EXPECT_EQ(r.Appli, 1u);
  EXPECT_EQ(r.Idx, 44u);
  // What the adapter did not fill reads as unchanged.
  EXPECT_EQ(r.Decimals, 0xFFu);
  EXPECT_EQ(r.Unit1_Label, 0xFFFFu);
  EXPECT_EQ(r.Unit2_Label, 0xFFFFu);
  EXPECT_EQ(r.Value, 0xFFFFFFFFu);
  EXPECT_EQ(r.Scale, 0.0f);
}

TEST_F(TankGaugeUnits, AnUnknownTypeAndTheUnitsPageKeysAreNotTheLibrarys) {
  QMRIII_I_G_unitsChangeNumericValue(1, QMRIII_I_UNIT_TYPES, 44, 1.0f);
  EXPECT_EQ(QMRIII_UI_StandinCalls[1], 0u);
  EXPECT_EQ(QMRIII_UI_StandinCalls[2], 0u);
  EXPECT_EQ(
      QMRIII_I_units_ProcessSoftkeyEvent(600, QMRIII_I_UNITS_OPEN_KEY_CODE, 1, QMRIII_I_UNITS_OPEN_KEY_OBJECT, 600),
      0u);
  EXPECT_EQ(QMRIII_I_units_ProcessSoftkeyEvent(58029, QMRIII_I_UNITS_CLOSE_KEY_CODE, 1, QMRIII_I_UNITS_CLOSE_KEY_OBJECT,
                                               58029),
            0u);
}

} // namespace
