// The tank gauge library's units through the application's units engine
// (as the sprayer starts it): the adapter binds the four types to the
// host's unit rows, converts a base value into the number the library's
// pages show with its label and scale (each only when it changed), and
// converts an entered number back within the row's range; the units page's
// keys are not the library's.
#include <gtest/gtest.h>

#include "QMRIII_I_Pages.h"
#include "QMRIII_I_Units.h"
#include "QMRIII_I_VT.h"
#include "UI_QMRIII_I.h"
#include "Units.h"

namespace {

t_Unit_Return fresh(uint8_t type) {
  t_Unit_Return r{};
  r.Type = type;
  r.Appli = QMRIII_I_INTERFACE_SENSORS;
  r.Idx = 0xFFFF;
  r.Decimals = 0xFF;
  r.Unit1_Label = r.Unit2_Label = 0xFFFF;
  r.Value = 0xFFFFFFFFu;
  r.Scale = 0.0f;
  return r;
}

class TankGaugeUnits : public ::testing::Test {
protected:
  void SetUp() override {
    _QMRIII_I_Units_Lib_Struct host{};
    host.Max_Categories = host.Max_Subcategories = host.Max_Units = host.Max_Variable = host.Items_Per_Line = 0xFFFF;
    QMRIII_I_Units_Config_Init(host, 2);
  }
};

TEST_F(TankGaugeUnits, AVolumeIsConvertedByTheHostAndItsLabelAndScaleComeOnlyWhenChanged) {
  EXPECT_EQ(QMRIII_I_Units_Own_Tables(), 0u);
  EXPECT_EQ(QMRIII_I_Units_Config_Multi_Display, 0u) << "a multi-display value above 1 counts as single";
  const uint8_t row = unitsRowOfVariable(58943);
  ASSERT_LT(row, UNITS_MAX_VARIABLES);
  t_Unit_Return first = fresh(QMRIII_I_VOL_UNITS_INDEX);
  QMRIII_UI_External_unitsChangeNumericValue(1234.5f, &first);
  uint8_t decimals = 0;
  const float shown = unitsTerminalValue(row, 1234.5f, &decimals);
  EXPECT_EQ(first.Value, uint32_t(shown));
  EXPECT_NE(first.Unit1_Label, 0xFFFFu) << "the operator's unit label, the first time";
  EXPECT_EQ(first.Decimals, decimals);
  const float scales[] = {1.0f, 0.1f, 0.01f, 0.001f};
  EXPECT_FLOAT_EQ(first.Scale, scales[decimals]);
  EXPECT_NEAR(double(first.Value) * double(scales[decimals]), 1234.5, double(scales[decimals]));
  t_Unit_Return again = fresh(QMRIII_I_VOL_UNITS_INDEX);
  QMRIII_UI_External_unitsChangeNumericValue(1234.5f, &again);
  EXPECT_EQ(again.Value, first.Value);
  EXPECT_EQ(again.Unit1_Label, 0xFFFFu);
  EXPECT_EQ(again.Decimals, 0xFFu);
  EXPECT_EQ(again.Scale, 0.0f);
  // Back: an entered number in range is taken, one beyond the row's range is refused.
  float v = -1.0f;
  ASSERT_EQ(QMRIII_I_unitsGetNumericValue(QMRIII_I_VOL_UNITS_INDEX, &v, first.Value), 1u);
  EXPECT_NEAR(v, 1234.5f, 1.0f);
  v = -1.0f;
  EXPECT_EQ(QMRIII_I_unitsGetNumericValue(QMRIII_I_VOL_UNITS_INDEX, &v, 0xFFFFFFF0u), 0u);
  EXPECT_EQ(v, -1.0f) << "the target is left unchanged";
  EXPECT_EQ(QMRIII_I_unitsGetNumericValue(QMRIII_I_UNIT_TYPES, &v, 1), 0u);
}

TEST_F(TankGaugeUnits, AResultReachesTheSensorPagesNumberAndAnUnknownTypeNothing) {
  QMRIII_I_G_Interface_Init();
  QMRIII_I_Interface_Config();
  QMRIII_I_G_Interface_Init_Interface(QMRIII_I_INTERFACE_SENSORS);
  constexpr uint16_t kVolumeVar = 44;
  QMRIII_I_Show_Volume(kVolumeVar, 250.0f);
  const uint32_t shown = QMRIII_I_G_Interface_Ptr_Get_Var(QMRIII_I_INTERFACE_SENSORS, 0, kVolumeVar);
  uint8_t decimals = 0;
  EXPECT_EQ(shown, uint32_t(unitsTerminalValue(unitsRowOfVariable(58943), 250.0f, &decimals)));
  QMRIII_I_G_unitsChangeNumericValue(1, QMRIII_I_UNIT_TYPES, QMRIII_I_Interface_Var_ID(kVolumeVar), 1.0f);
  EXPECT_EQ(QMRIII_I_G_Interface_Ptr_Get_Var(QMRIII_I_INTERFACE_SENSORS, 0, kVolumeVar), shown);
  EXPECT_EQ(
      QMRIII_I_units_ProcessSoftkeyEvent(600, QMRIII_I_UNITS_OPEN_KEY_CODE, 1, QMRIII_I_UNITS_OPEN_KEY_OBJECT, 600),
      0u);
  EXPECT_EQ(QMRIII_I_units_ProcessSoftkeyEvent(58029, QMRIII_I_UNITS_CLOSE_KEY_CODE, 1, QMRIII_I_UNITS_CLOSE_KEY_OBJECT,
                                               58029),
            0u);
}

} // namespace
