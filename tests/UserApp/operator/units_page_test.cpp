// The units page of the booted sprayer at its simulated terminal: a person
// chooses the US unit of every kind of value on the page's lists and every
// value the terminal shows follows (a table of values with their US
// readings, and every units row shown again in US units and back in metric
// units gives what it gave before); a unit that is not a choice of its kind
// is refused and nothing corrupt is stored; a corrupt stored unit is
// replaced at start; the return to the factory units is asked and
// cancelled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Fault.h"
#include "Faults_Def.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_Functions.h"
#include "UI_PoolNames.h"
#include "UI_UnitsPage.h"
#include "Units.h"
#include "booted_sprayer.h"
#include "operator_routes.h"

namespace {

using sim::kMilli;

constexpr uint16_t kCategoryList = UI_IN_UNITS_FIRST, kSubcatList = UI_IN_UNITS_FIRST + 1,
                   kUnit1List = UI_IN_UNITS_FIRST + 2, kUnit2List = UI_IN_UNITS_FIRST + 3;

// The US readings a person expects of a value in its base unit (US gallon
// 3.78541 l, acre 4046.86 m2, mile 1609.34 m, psi 0.0689476 bar, foot
// 0.3048 m).
struct UsReading {
  uint16_t var;
  double factor, offset;
  const char* what;
};
const UsReading kUsReadings[] = {
    {4500, 4046.86 / 3.78541 / 10000.0, 0, "l/ha in US gal/ac"},
    {4501, 1000.0 / 1609.34, 0, "km/h in mph"},
    {UI_NV_MAX_PRESSURE, 1.0 / 0.0689476, 0, "bar in psi"}, // (the work mask's pressure: no sensor reads here)
    {4502, 1.0 / 3.78541, 0, "l in US gal"},
    {4540, 10000.0 / 4046.86, 0, "ha in ac"},
};

uint8_t category_of(uint8_t s) {
  for (uint8_t c = 0; c < UNITS_MAX_CATEGORIES; ++c)
    for (uint8_t j = 0; j < 10 && SubcatLookup[c][j] != 255; ++j)
      if (SubcatLookup[c][j] == s) return c;
  return 255;
}

class UnitsPage : public booted::BootedSprayer {
protected:
  // The operator opens the page by the menus' keys.
  void open_page() { ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "units"), ""); }
  // A person picks item `v` of list `list`.
  void pick(uint16_t list, uint32_t v) {
    ASSERT_TRUE(vt_->enter_numeric(list, v)) << list;
    sim::run_for(300 * kMilli);
  }
  // A Change Numeric Value of list `list` to `v` that no terminal sends (no
  // item of the list, or a list not shown): the sprayer's own check.
  void send_raw(uint16_t list, uint32_t v) {
    vt_->send_to_working_set({0x05, uint8_t(list), uint8_t(list >> 8), 0xFF, uint8_t(v), uint8_t(v >> 8),
                              uint8_t(v >> 16), uint8_t(v >> 24)});
    sim::run_for(300 * kMilli);
  }
  // Chooses on the page the units of system `system` for every used kind of value.
  void choose_system(uint8_t system) {
    for (uint8_t s = 0; s < UNITS_MAX_SUBCATEGORIES; ++s) {
      const uint8_t c = category_of(s);
      if (c == 255 || !(SubcategoryUsedCache >> s & 1u)) continue;
      const uint8_t* d = unitsDefaultOf(system, s);
      pick(kCategoryList, c);
      pick(kSubcatList, s);
      ASSERT_EQ(unitsGetCurrentSubcategory(), s);
      pick(kUnit1List, d[0]);
      if (d[1] != NO_UNIT) pick(kUnit2List, d[1]);
      ASSERT_EQ(diag.UnitSubcatDgnTable[s].unit1, d[0]) << "subcategory " << int(s);
      ASSERT_EQ(diag.UnitSubcatDgnTable[s].unit2, d[1]) << "subcategory " << int(s);
    }
  }
  // Shows a base value of a row from an application task (sent even when unchanged).
  void show(uint8_t row, float value) {
    static uint8_t r;
    static float v;
    r = row;
    v = value;
    in_task([] {
      VariableRamTable[r].cache_vt = 0xFFFFFFFFu;
      unitsChangeNumericValue(r, v);
    });
  }
  // What the terminal shows in the row's field, as a number.
  double shown(uint8_t row) {
    const std::string t = vt_->model().text_of(VariableRomTable[row].field);
    return t.empty() ? NAN : std::atof(t.c_str());
  }
  // Every row whose field the pool holds and that shows a value (not one
  // shown as not known: the pressure of a sensor that reads nothing here).
  std::vector<uint8_t> shown_rows() {
    std::vector<uint8_t> v;
    for (uint8_t i = 0; i < UNITS_MAX_VARIABLES; ++i)
      if (VariableRomTable[i].field != 0xFFFF && vt_->model().object(VariableRomTable[i].field) &&
          VariableRamTable[i].cache != -1234567.875f && !VariableRamTable[i].not_available)
        v.push_back(i);
    return v;
  }
  // The row's last value in the units of `system`, from the unit table.
  static double in_system(uint8_t i, uint8_t system) {
    const units_variable_rom_t& row = VariableRomTable[i];
    const uint8_t* d = unitsDefaultOf(system, row.subcat);
    const double b = VariableRamTable[i].cache;
    double x = b * UnitTable[d[0]].factor / double(UnitTable[row.base_unit1].factor);
    if (d[1] != NO_UNIT) x /= UnitTable[d[1]].factor / double(UnitTable[row.base_unit2].factor);
    if (d[0] == UNIT_F) x += 32.0;
    return x;
  }
  // Every shown row reads its value in the units of `system`.
  void expect_all_in(uint8_t system, const char* what) {
    const std::vector<uint8_t> rows = shown_rows();
    ASSERT_GT(rows.size(), 60u);
    for (uint8_t i : rows) {
      const double expected = in_system(i, system);
      const double tolerance = 1.01 / std::pow(10.0, VariableRamTable[i].decimals) + std::fabs(expected) * 2e-4;
      if (VariableRamTable[i].overflow) continue; // too wide for its field: the terminal shows what fits
      EXPECT_NEAR(shown(i), expected, tolerance)
          << "row " << int(i) << " variable " << VariableRomTable[i].var << " " << what;
    }
  }
};

TEST_F(UnitsPage, ChoosingUsUnitsConvertsEveryShownValueAndMetricBringsThemBack) {
  boot();
  const test::ScratchDir scratch("units_page");
  open_page();
  // Every row whose field the pool holds shows a value inside its range
  // (as the setting behind it keeps it: a fill target within the capacity).
  for (uint8_t i = 0; i < UNITS_MAX_VARIABLES; ++i) {
    const units_variable_rom_t& row = VariableRomTable[i];
    if (row.field == 0xFFFF || !vt_->model().object(row.field) || VariableRamTable[i].cache != -1234567.875f) continue;
    float min = 0.0f, max = 0.0f;
    ASSERT_TRUE(unitsRangeOf(i, &min, &max));
    show(i, min + (max - min) * 0.37f);
  }
  sim::run_for(1000 * kMilli);
  expect_all_in(UNITS_METRIC, "in metric units");

  choose_system(UNITS_US);
  sim::run_for(1500 * kMilli);
  expect_all_in(UNITS_US, "in US units");
  for (const UsReading& u : kUsReadings) {
    const uint8_t row = unitsRowOfVariable(u.var);
    ASSERT_NE(row, 255);
    const double expected = VariableRamTable[row].cache * u.factor + u.offset;
    EXPECT_NEAR(shown(row), expected, 1.01 / std::pow(10.0, VariableRamTable[row].decimals) + expected * 2e-4)
        << u.what;
  }
  ASSERT_EQ(routes::back_to_work_mask(*vt_), "") << vt_->describe(); // the page's back keys
  sim::run_for(1500 * kMilli);
  std::string label = vt_->model().text_of(14117);
  label.erase(label.find_last_not_of(' ') + 1);
  EXPECT_EQ(label, "gal/ac") << "the set rate's unit on the work mask";
  booted::write_screen(vt_->model(), (scratch.path() / "work_mask_us.png").string());

  open_page();
  const auto full_before = Fault__CMX_MemoryBuffFull.pValue->Occurence;
  choose_system(UNITS_METRIC);
  sim::run_for(1500 * kMilli);
  expect_all_in(UNITS_METRIC, "back in metric units");
  // Every row sent anew at once (scale, decimals, limits, offset, value)
  // never takes the last message block of the terminal client.
  EXPECT_EQ(Fault__CMX_MemoryBuffFull.pValue->Occurence, full_before);
  booted::write_screen(vt_->model(), (scratch.path() / "units_page.png").string());
}

// A unit that is no choice of its kind (a pressure unit for volume rates,
// a number past the unit table) is refused: the stored choice stays valid
// and the list shows it again.
TEST_F(UnitsPage, AUnitThatIsNoChoiceOfItsKindIsRefused) {
  boot();
  open_page();
  pick(kCategoryList, UNITS_FLOWS);
  pick(kSubcatList, UNITS_FLOWS_VOLUMETRIC_DOSES);
  const unit_subcat_dgn_t before = diag.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES];
  for (uint32_t bad : {uint32_t(UNIT_PSI), uint32_t(UNITS_MAX_UNITS), 200u, uint32_t(NULL_UNIT)}) {
    send_raw(kUnit1List, bad);
    send_raw(kUnit2List, bad);
    EXPECT_EQ(diag.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES].unit1, before.unit1) << bad;
    EXPECT_EQ(diag.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES].unit2, before.unit2) << bad;
  }
  EXPECT_EQ(unitsCheckSubcat(UNITS_FLOWS_VOLUMETRIC_DOSES), 1);
  // A kind without unit2 takes no unit2.
  pick(kCategoryList, UNITS_VOLUMES);
  send_raw(kUnit2List, UNIT_HA);
  EXPECT_EQ(diag.UnitSubcatDgnTable[UNITS_VOLUMES_MACHINE].unit2, NO_UNIT);
}

// The fixed texts that name a unit follow the operator's choice, and again
// after a restart (the pool's texts name the metric units); the speed
// calibration's text follows only the unit2 of the propelling calibration.
TEST_F(UnitsPage, TheTextsThatNameAUnitFollowTheChoiceAndARestart) {
  struct Case {
    uint8_t category, subcat, unit;
    uint16_t text;
    const char* reads;
  };
  static const Case kCases[] = {
      {UNITS_VOLUMES, UNITS_VOLUMES_MACHINE, UNIT_USGAL, UI_TXT_UNITS_MACHINE_VOLUME, "gal"},
      {UNITS_COUNTERS, UNITS_COUNTERS_SURFACE, UNIT_AC, UI_TXT_UNITS_SURFACE_COUNTER, "ac"},
      {UNITS_COUNTERS, UNITS_COUNTERS_REMAINING_DISTANCE, UNIT_MI, UI_TXT_UNITS_REMAINING_DISTANCE, "mi"},
      {UNITS_TEMPERATURES, UNITS_TEMPERATURES_TEMPERATURES, UNIT_F, UI_TXT_UNITS_TEMPERATURE, "degF"},
  };
  boot();
  for (const Case& c : kCases) EXPECT_NE(vt_->model().text_of(c.text), c.reads) << "the metric unit first";
  EXPECT_EQ(vt_->model().text_of(UI_TXT_SPEED_CAL_PULSES), "Pulses/100 m");
  open_page();
  for (const Case& c : kCases) {
    pick(kCategoryList, c.category);
    pick(kSubcatList, c.subcat);
    pick(kUnit1List, c.unit);
    EXPECT_EQ(vt_->model().text_of(c.text), c.reads);
  }
  pick(kCategoryList, UNITS_CALIBRATIONS);
  pick(kSubcatList, UNITS_CALIBRATIONS_PROPELLING);
  pick(kUnit2List, UNIT_300FT);
  EXPECT_EQ(vt_->model().text_of(UI_TXT_SPEED_CAL_PULSES), "Pulses/300 ft");
  pick(kCategoryList, UNITS_FLOWS);
  pick(kSubcatList, UNITS_FLOWS_VOLUMETRIC_DOSES);
  pick(kUnit2List, UNIT_AC);
  ASSERT_EQ(diag.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES].unit2, UNIT_AC);
  EXPECT_EQ(vt_->model().text_of(UI_TXT_SPEED_CAL_PULSES), "Pulses/300 ft") << "another kind's unit2";

  restart();
  for (const Case& c : kCases) EXPECT_EQ(vt_->model().text_of(c.text), c.reads) << "after a restart";
  EXPECT_EQ(vt_->model().text_of(UI_TXT_SPEED_CAL_PULSES), "Pulses/300 ft") << "after a restart";
}

// The terminal's units changed while the sprayer works (its language
// command now says US units): the sprayer keeps the units it started with
// (values and labels stay metric) and tells the change at once with its
// alarm; changed back, the alarm goes. Changed again and kept over a
// restart, the sprayer starts in the terminal's new units, with no alarm.
TEST_F(UnitsPage, AUnitsChangeAtTheTerminalIsToldAtOnceAndFollowedAtTheNextStart) {
  boot();
  acknowledge_alarms();
  const auto set_rate_label = [this] {
    std::string label = vt_->model().text_of(14117);
    return label.erase(label.find_last_not_of(' ') + 1);
  };
  ASSERT_EQ(set_rate_label(), "l/ha");
  const auto language = test::VirtualTerminal::language_command("en", test::VirtualTerminal::Units::Us);
  vt_->set_language("en", test::VirtualTerminal::Units::Us);
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(ALARM_GetAlarmRequestState(UI_ALARM_UNITS_CHANGED), 1) << "told at once";
  EXPECT_TRUE(vt_->model().is_shown(UI_TXT_ALARM_134)) << vt_->describe();
  EXPECT_EQ(diag.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES].unit1, UNIT_L) << "the units it started with";
  EXPECT_EQ(set_rate_label(), "l/ha");
  EXPECT_NE(sprayer_log().find("Terminal's units changed"), std::string::npos);

  vt_->set_language("en", test::VirtualTerminal::Units::Metric);
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(ALARM_GetAlarmRequestState(UI_ALARM_UNITS_CHANGED), 0) << "the same units again";

  test::VtSetup us;
  us.language = language;
  restart(us);
  acknowledge_alarms();
  EXPECT_EQ(ALARM_GetAlarmRequestState(UI_ALARM_UNITS_CHANGED), 0) << "followed at the start";
  EXPECT_EQ(diag.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES].unit1, UNIT_USGAL);
  EXPECT_EQ(set_rate_label(), "gal/ac");
}

// Stored units that do not index the unit table, kept from another unit
// system as customised choices, are replaced by the terminal system's
// default at start; a value of their kind is shown in that unit.
TEST_F(UnitsPage, ACorruptStoredUnitIsReplacedAtStartAfterASystemChange) {
  boot([](_diag& d) {
    d.UnitsSystem = UNITS_IMP; // the terminal is metric: a system change at start
    d.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES] = {77, UNIT_AC, 1};
    d.UnitSubcatDgnTable[UNITS_SPEEDS_PROPELLING] = {UNIT_KM, 250, 1};
  });
  EXPECT_EQ(diag.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES].unit1, UNIT_L);
  EXPECT_EQ(diag.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES].unit2, UNIT_HA);
  EXPECT_EQ(diag.UnitSubcatDgnTable[UNITS_SPEEDS_PROPELLING].unit2, UNIT_H);
  EXPECT_EQ(unitsCheckSubcat(UNITS_FLOWS_VOLUMETRIC_DOSES), 1);
  std::string label = vt_->model().text_of(14117);
  label.erase(label.find_last_not_of(' ') + 1);
  EXPECT_EQ(label, "l/ha") << "the set rate's unit on the work mask";
}

// Soft key 10 asks for the return to the factory units only while the
// operator has changed some; No takes the question away and keeps them.
TEST_F(UnitsPage, TheReturnToTheFactoryUnitsIsAskedAndCanBeCancelled) {
  boot();
  open_page();
  pick(kCategoryList, UNITS_PRESSURES);
  pick(kSubcatList, UNITS_PRESSURES_HYDRAULIC);
  pick(kUnit1List, UNIT_PSI);
  sim::run_for(500 * kMilli);
  sim::run_for(500 * kMilli);
  ASSERT_TRUE(vt_->press_soft_key(5)) << "the factory units key";
  sim::run_for(800 * kMilli);
  EXPECT_EQ(UnitsFactoryResetRequired, 1);
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_CONFIRM_WINDOW));
  EXPECT_FALSE(vt_->model().is_shown(UI_IN_UNITS_FIRST));
  ASSERT_TRUE(vt_->button(UI_BTN_CONFIRM_NO, KEY_BEGIN));
  sim::run_for(500 * kMilli);
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_CONFIRM_WINDOW));
  EXPECT_TRUE(vt_->model().is_shown(UI_IN_UNITS_FIRST));
  EXPECT_EQ(UnitsFactoryResetRequired, 0);
  EXPECT_EQ(diag.UnitSubcatDgnTable[UNITS_PRESSURES_HYDRAULIC].unit1, UNIT_PSI);
}

} // namespace
