// An operator's settings at the simulated terminal of the booted sprayer,
// each typed into an input of the page that shows it, the page opened by
// its keys: on the checked-in machine with the simulated sprayer on its
// pins, while spraying, the rate typed on the work mask (the plant's boom
// flow follows), a nozzle-method calibration, a product name, a side's
// nozzles, the speed source, the tank's contents and stirring level; on the options machine a recalled rate preset, a
// product density and a user nozzle's first calibration point with its name. All of them are there again after a power
// cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CL_Hard.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_Startup.h"
#include "UI_DisplayNames.h"
#include "UI_PoolObjects.h"
#include "UI_VTChange.h"
#include "UI_VTChangeRules.h"
#include "Units.h"
#include "booted_sprayer.h"
#include "operator_routes.h"

namespace {

using sim::kMilli;

constexpr uint16_t kEntriesMainValve = 62;
constexpr uint16_t kRateInput = 1800; // the target rate's input (variable 4800)

// l/min through the boom for a rate at the machine's 7.2 km/h and 24 m.
double entries_boom_lpm_for(double l_per_ha) { return l_per_ha * 7.2 * 24.0 / 600.0; }

class TerminalEntries : public booted::BootedSprayer {
protected:
  // A person types `v` into input `input` (a number or a list's choice).
  void type(uint16_t input, uint32_t v) {
    ASSERT_TRUE(vt_->enter_numeric(input, v)) << "input " << input << ": " << vt_->refusals().back();
    sim::run_for(400 * kMilli);
  }
  // A page opened by its keys from the work mask.
  void open(const routes::Table& machine, const char* page) { ASSERT_EQ(routes::open(*vt_, machine, page), ""); }
  // The input of number entry `variable`, the value `base` in the operator's unit.
  void type_value(uint16_t variable, float base) {
    static uint32_t raw;
    static uint16_t var;
    static float value;
    var = variable;
    value = base;
    in_task([] {
      const uint8_t row = unitsRowOfVariable(var);
      unitsChangeNumericValue(row, value);
      uint8_t decimals;
      raw = uint32_t(lroundf(unitsTerminalValue(row, value, &decimals)));
    });
    type(uint16_t(variable - UI_ENTRY_INPUT_TO_VARIABLE), raw);
  }
  double boom_lpm_over(unsigned ms) {
    double sum = 0;
    for (unsigned t = 0; t < ms; t += 100) {
      sim::run_for(100 * kMilli);
      sum += plant::model().state().boom_lpm;
    }
    return sum / (ms / 100);
  }
};

// The checked-in machine, spraying: the rate typed on the work mask goes
// into the preset in use and the plant follows; a nozzle-method
// calibration and a product's name on the flow calibration page, a side's
// nozzles and the speed source on their pages, the tank's contents and
// stirring level on the filling page; all of them are there again after a
// power cycle.
TEST_F(TerminalEntries, SettingsTypedAtTheTerminalActOnThePlantAndSurviveAPowerCycle) {
  with_plant_ = true;
  boot([](_diag& d) {
    d.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES] = {UNIT_L, UNIT_HA, 1};
    d.bin_contents_f = 2500.0f;
    d.Default_ApplicationRateSet = 200.0f;
    d.ForwardSpeedMode = 0x80;
    memset(d.SpecificSettingsMask_Level1_Protection, 0, sizeof d.SpecificSettingsMask_Level1_Protection);
    memset(d.PasswordRestrictedArea, 0, sizeof d.PasswordRestrictedArea);
    d.Product_lib_options = uint8_t(d.Product_lib_options | 0x01u); // the product library, product 1 in use
    d.Product_lib_current = 1;
    d.FlowConfig |= 0x80u; // the return flows on the flow calibration's first page, the library's on the second
  });
  const test::ScratchDir scratch("terminal_entries");
  in_task([] {
    preset_SetValue_LHa_enabled = 2;
    diag.Spraying_Lha_Preset = 1;
    HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_OPPOSITE, KEY_TYPE_SET);
    HW_ApplySoftkeyByFunction(kEntriesMainValve, KEY_OPPOSITE, KEY_TYPE_SET);
    LetSectionPermanentlyOpen = 1;
    sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x3F;
    ActiveSectionsMask = 0x3F;
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
  });
  // The main spraying key of the section soft keys (mask 601, sixth key).
  for (int i = 0; i < 16 && vt_->model().active_soft_key_mask() != UI_SKM_WORK_SECTIONS; ++i) {
    ASSERT_TRUE(vt_->press_soft_key(9));
    sim::run_for(500 * kMilli);
  }
  ASSERT_TRUE(vt_->press_soft_key(5));
  sim::run_for(3000 * kMilli);

  // Preset 1 is in use: the rate typed on the work mask is stored in it and regulated to.
  type_value(UI_NV_RATE_SET_POINT, 250.0f);
  EXPECT_FLOAT_EQ(vtentry::stored_float(&diag.Preset1_ApplicationRateSet), 250.0f);
  sim::run_for(15000 * kMilli);
  EXPECT_NEAR(boom_lpm_over(4000), entries_boom_lpm_for(250), 0.08 * entries_boom_lpm_for(250)) << "preset 1";
  EXPECT_EQ(vt_->model().text_of(kRateInput), "250.0") << "the set rate's field";

  // Nozzle-method calibration while spraying, on the flow calibration page:
  // one nozzle gives 10 % more than the flowmeter's share of each nozzle,
  // so the pulses per litre drop by 1/1.1.
  static float expected;
  static uint16_t nozzles;
  in_task([] {
    cal_facevalue_l_min_f = facevalue_l_min_f; // the run's measured flow
    impulse_l_dfm1_f_old = diag.impulse_l_dfm1_f;
    nozzles = diag.anz_duesen_total_i;
    expected = impulse_l_dfm1_f_old / 1.1f;
  });
  ASSERT_GT(nozzles, 0);
  ASSERT_GT(cal_facevalue_l_min_f, 1.0f) << "spraying";
  static float share;
  in_task([] { share = cal_facevalue_l_min_f / float(nozzles) * 1.1f; });
  open(routes::shipped_machine(), "flow calibration");
  acknowledge_alarms(1000 * kMilli); // the regulation's, while spraying at the calibration
  type_value(UI_NV_NOZZLE_METHOD_FLOW, share);
  EXPECT_NEAR(vtentry::stored_float(&diag.impulse_l_dfm1_f), expected, 0.05f * expected);
  const float calibrated = vtentry::stored_float(&diag.impulse_l_dfm1_f);
  // Product 1's name: the library's page (the page indicator's button turns
  // to it), its rename key (code 16) shows the name's input.
  acknowledge_alarms(0);
  ASSERT_TRUE(routes::act(*vt_, routes::next_page())) << vt_->describe();
  ASSERT_TRUE(routes::act(*vt_, routes::press(routes::key(UI_SKM_FLOW_CALIBRATION, 16)))) << vt_->describe();
  ASSERT_TRUE(vt_->enter_string(UI_IN_PRODUCT_NAME, "Fungicide")) << vt_->refusals().back();
  sim::run_for(400 * kMilli);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Product_name[1]), PRODUCT_NAME_LENGTH), "Fungicide      ");

  // The nozzles of side 1's first spraying area on the side configuration.
  open(routes::shipped_machine(), "side configuration");
  type(uint16_t(UI_NV_SIDE - UI_ENTRY_INPUT_TO_VARIABLE), 1);
  type(uint16_t(UI_NV_AREA_NOZZLES - UI_ENTRY_INPUT_TO_VARIABLE), 12);
  EXPECT_EQ(UI_SideSprayingArea(0, 0)->Nozzle_number, 12);
  // The speed source (from the bus) on the speed calibration page.
  open(routes::shipped_machine(), "speed calibration");
  type(UI_IN_FORWARD_SPEED_SOURCE, 1);
  EXPECT_EQ(diag.ForwardSpeedMode, 0x81);
  // The tank's contents and the stirring level on the filling page.
  open(routes::shipped_machine(), "filling");
  type_value(UI_NV_TANK_CONTENTS, 1800.0f);
  EXPECT_NEAR(vtentry::stored_float(&diag.bin_contents_f), 1800.0f, 1.0f);
  type_value(UI_NV_STIRRING_MIN, 30.0f);
  EXPECT_NEAR(vtentry::stored_float(&diag.minimum_bin_contents_for_stiring_f), 30.0f, 0.1f);
  booted::write_screen(vt_->model(), (scratch.path() / "entries.png").string());
  EXPECT_EQ(vt_->refusals().size(), 0u) << "every entry went into a shown input";

  restart();
  EXPECT_FLOAT_EQ(vtentry::stored_float(&diag.Preset1_ApplicationRateSet), 250.0f);
  EXPECT_EQ(vtentry::stored_float(&diag.impulse_l_dfm1_f), calibrated);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Product_name[1]), PRODUCT_NAME_LENGTH), "Fungicide      ");
  EXPECT_NEAR(vtentry::stored_float(&diag.minimum_bin_contents_for_stiring_f), 30.0f, 0.1f);
  EXPECT_EQ(UI_SideSprayingArea(0, 0)->Nozzle_number, 12);
  EXPECT_EQ(diag.ForwardSpeedMode, 0x81);
  EXPECT_EQ(SpeedSource_OnCAN, 1);
}

// The options machine (its nozzles as sections, rate control by section
// offered, selectable nozzles): the default rate preset recalled from its
// list and the product's density on the section rate control page, and a
// user nozzle's first calibration point (clear-water figures) with its
// name on the nozzle calibration page; all of them are there again after
// a power cycle.
TEST_F(TerminalEntries, PresetsDensityAndAUserNozzleTypedOnTheOptionsMachineSurviveAPowerCycle) {
  with_options_machine();
  boot([](_diag& d) {
    d.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES] = {UNIT_L, UNIT_HA, 1}; // also the density's row
    d.Default_ApplicationRateSet = 200.0f;
    d.Preset1_ApplicationRateSet = 250.0f;
    d.ApplicationRateSet = 250.0f;
    d.Spraying_Lha_Preset = 1;
    d.NumberOfLiquidDensity = 1;
    d.Density_Liquid_f[0] = 1.0f;
    memset(d.SpecificSettingsMask_Level1_Protection, 0, sizeof d.SpecificSettingsMask_Level1_Protection);
    memset(d.PasswordRestrictedArea, 0, sizeof d.PasswordRestrictedArea);
    d.FlowConfig = uint8_t((d.FlowConfig | 0x20u) & ~0x10u); // the nozzles' clear-water figures
    booted::factory_nozzle_tables(d);
  });
  acknowledge_alarms();
  in_task([] {
    preset_SetValue_LHa_enabled = 2;
    Density_linked_to_product = 0;
  });
  open(routes::options_machine(), "section rate control");
  type(UI_IN_RATE_PRESET, 0);
  EXPECT_FLOAT_EQ(vtentry::stored_float(&diag.ApplicationRateSet), 200.0f);
  EXPECT_EQ(diag.Spraying_Lha_Preset, 0);
  type_value(UI_NV_DENSITY, 1.2f);
  EXPECT_NEAR(vtentry::stored_float(&diag.Density_Liquid_f[0]), 1.2f, 1e-4f);
  EXPECT_NEAR(liquid_density_f, 1.2f, 1e-4f);

  // User nozzle 17: 1.6 l/min at its reference pressure of 3 bar (the
  // page shows no input for the point's pressure) is a coefficient of
  // 160 x 1000 / sqrt(300) = 9238; then its name.
  open(routes::options_machine(), "nozzle calibration");
  type(UI_IN_SINGLE_NOZZLE, 17);
  EXPECT_FALSE(vt_->model().is_shown(uint16_t(UI_NV_NOZZLE_POINT1_PRESSURE - UI_ENTRY_INPUT_TO_VARIABLE)));
  type_value(UI_NV_NOZZLE_POINT1_FLOW, 1.6f);
  EXPECT_NEAR(double(diag.User_Nozzle_coef_uli[17]), 9238.0, 2.0);
  ASSERT_TRUE(vt_->enter_string(UI_IN_NOZZLE_NAME, "Drift red")) << vt_->refusals().back();
  sim::run_for(400 * kMilli);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Nozzle_name[2]), NOZZLE_NAME_LENGTH), "Drift red   ");
  EXPECT_EQ(vt_->refusals().size(), 0u) << "every entry went into a shown input";

  restart();
  EXPECT_FLOAT_EQ(vtentry::stored_float(&diag.ApplicationRateSet), 200.0f);
  EXPECT_FLOAT_EQ(vtentry::stored_float(&diag.Preset1_ApplicationRateSet), 250.0f);
  EXPECT_EQ(diag.Spraying_Lha_Preset, 0);
  EXPECT_NEAR(vtentry::stored_float(&diag.Density_Liquid_f[0]), 1.2f, 1e-4f);
  EXPECT_EQ(diag.InstalledSingleNozzle, 17);
  EXPECT_NEAR(double(diag.User_Nozzle_coef_uli[17]), 9238.0, 2.0);
  EXPECT_NE(diag.Calibrated_FirstPoint_Nozzles & (1u << 17), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Nozzle_name[2]), NOZZLE_NAME_LENGTH), "Drift red   ");
}

} // namespace
