// The operator's entries that compute, configure and name, in the booted
// sprayer with a terminal on its bus: rate presets, densities and their
// effect on the set points, the flowmeter calibration methods, the side
// layout, the access codes and the names, the user nozzles' two-point
// calibration, the Vario holders, the transfer values, the row-spacing
// choice and the SU regulation. Refused entries leave every byte around
// their field untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CL_Alarm.h"
#include "CL_Log.h"
#include "SPR_FaceValues.h"
#include "SPR_Messages.h"
#include "SPR_Nozzles.h"
#include "SPR_Regulation.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Speed.h"
#include "SPR_Startup.h"
#include "SPR_Units.h"
#include "TDX_Task.h"
#include "UI_Functions.h"
#include "UI_DisplayNames.h"
#include "UI_DisplayParameters.h"
#include "UI_PoolObjects.h"
#include "UI_VTChange.h"
#include "UI_VTChangeDeps.h"
#include "UI_VTChangeRules.h"
#include "Units.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "peers/kwp_tester.h"

namespace {

class OperatorEntries : public booted::BootedSprayer {
protected:
  // Change Numeric Value (function 5) from the terminal for object `id`.
  void enter(uint16_t id, uint32_t v) {
    vt_->send_to_working_set(
        {0x05, uint8_t(id), uint8_t(id >> 8), 0xFF, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    sim::run_for(300 * sim::kMilli);
  }
  // What the terminal sends for `base` (the entry's base unit) in the
  // operator's unit of number entry `id`.
  uint32_t raw_of(uint16_t id, float base) {
    static uint32_t raw;
    static uint16_t var;
    static float value;
    var = id;
    value = base;
    in_task([] {
      const uint8_t row = unitsRowOfVariable(var);
      unitsChangeNumericValue(row, value);
      uint8_t decimals;
      raw = uint32_t(lroundf(unitsTerminalValue(row, value, &decimals)));
    });
    return raw;
  }
  void enter_value(uint16_t id, float base) { enter(id, raw_of(id, base)); }
  // An entry handled in the spraying task right after `setup`, so that no
  // cycle changes the run-time state in between.
  void handle(const std::function<void()>& setup, uint16_t id, uint32_t raw) {
    static std::function<void()> s;
    static uint16_t i;
    static uint32_t r;
    s = setup;
    i = id;
    r = raw;
    in_task([] {
      s();
      (void)UI_HandleNumericalValue(i, r, 0);
    });
  }
  static constexpr uint8_t kInputMaximum = 8; // an input number's attribute
  template <size_t N> static bool same(const uint8_t (&a)[N], const void* b) { return std::memcmp(a, b, N) == 0; }
};

float f(const void* field) { return vtentry::stored_float(field); }

TEST_F(OperatorEntries, ARatePresetStoresTheSetPointAndIsRecalled) {
  boot([](_diag& d) {
    d.Default_ApplicationRateSet = 120.0f;
    d.Preset2_ApplicationRateSet = 300.0f;
  });
  in_task([] {
    preset_SetValue_LHa_enabled = 2;
    diag.Spraying_Lha_Preset = 1;
  });
  LOG_Buffer[0] = 0;
  enter_value(UI_NV_RATE_SET_POINT, 180.0f);
  EXPECT_FLOAT_EQ(f(&diag.ApplicationRateSet), 180.0f);
  EXPECT_FLOAT_EQ(f(&diag.Preset1_ApplicationRateSet), 180.0f) << "kept in the preset in use";
  EXPECT_NE(strstr(LOG_Buffer, "Stored as Preset 1 Setpoint"), nullptr) << LOG_Buffer;

  struct Case {
    const char* what;
    uint8_t enabled, recalled;
    float rate;
    uint8_t preset;
  } cases[] = {
      {"default", 2, 0, 120.0f, 0},          {"preset 2", 2, 2, 300.0f, 2},
      {"preset 1", 2, 1, 180.0f, 1},         {"preset 2 with one preset enabled", 1, 2, 180.0f, 1},
      {"presets disabled", 0, 0, 180.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static uint8_t enabled;
    enabled = c.enabled;
    in_task([] { preset_SetValue_LHa_enabled = enabled; });
    enter(UI_IN_RATE_PRESET, c.recalled);
    EXPECT_FLOAT_EQ(f(&diag.ApplicationRateSet), c.rate);
    EXPECT_EQ(diag.Spraying_Lha_Preset, c.preset);
  }
  restart(); // the machine has no preset inputs: the preset in use falls back to the default
  EXPECT_FLOAT_EQ(f(&diag.ApplicationRateSet), 180.0f);
  EXPECT_FLOAT_EQ(f(&diag.Preset1_ApplicationRateSet), 180.0f);
}

TEST_F(OperatorEntries, TheRateStepAndTheMassRateSetPoint) {
  boot([](_diag& d) { d.NumberOfLiquidDensity = 1; });
  enter(UI_IN_RATE_STEP, 2);
  EXPECT_EQ(diag.Spraying_Lha_StepsChoice, 15);
  enter(UI_IN_RATE_STEP, 5);
  EXPECT_EQ(diag.Spraying_Lha_StepsChoice, 15) << "five steps only";
  in_task([] { compute_flow_density_factor(1.25f); });
  enter_value(UI_NV_RATE_SET_POINT_MASS, 20.0f); // g/m2
  EXPECT_NEAR(f(&diag.ApplicationRateSet), 160.0f, 0.01f) << "20 g/m2 of a 1.25 kg/l product";
}

// The density of the slot in use; with the mass rate shown the l/ha set
// points follow the density so that the mass rate stays; the density's
// name follows the slot in use.
TEST_F(OperatorEntries, ADensityIsStoredInItsSlotAndKeepsTheMassRate) {
  boot([](_diag& d) {
    d.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES] = {UNIT_L, UNIT_HA, 2}; // the density's row
    d.NumberOfLiquidDensity = 2;
    d.Density_Liquid_f[1] = 1.0f;
    d.Rate_Unit = 1;
    d.ApplicationRateSet = 100.0f;
  });
  in_task([] {
    Density_linked_to_product = 0;
    compute_flow_density_factor(1.0f);
  });
  struct Case {
    const char* what;
    float entered, stored, rate;
  } cases[] = {
      {"2.01 refused", 2.01f, 1.0f, 100.0f},
      {"0.49 refused", 0.49f, 1.0f, 100.0f},
      {"1.25", 1.25f, 1.25f, 80.0f},
      {"2.0 accepted", 2.0f, 2.0f, 50.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enter_value(UI_NV_DENSITY, c.entered);
    EXPECT_NEAR(f(&diag.Density_Liquid_f[1]), c.stored, 1e-4f);
    EXPECT_NEAR(liquid_density_f, c.stored, 1e-4f) << "the density in use";
    EXPECT_NEAR(f(&diag.ApplicationRateSet), c.rate, 0.01f);
  }
  restart();
  EXPECT_NEAR(f(&diag.Density_Liquid_f[1]), 2.0f, 1e-4f);
  // The density's name on the pages follows the slot in use: the stored
  // one, one chosen, a product's with densities that follow the products.
  const auto name = [this] { return vt_->model().text_of(UI_PTR_DENSITY); };
  EXPECT_EQ(name(), "Density 2");
  enter(UI_IN_DENSITY_CHOICE, 0);
  EXPECT_EQ(diag.NumberOfLiquidDensity, 1);
  EXPECT_EQ(name(), "Density 1") << "the slot chosen";
  in_task([] {
    Density_linked_to_product = 1;
    diag.Product_associated_density_index[3] = 2;
  });
  enter(UI_IN_PRODUCT, 3);
  sim::run_for(500 * sim::kMilli);
  EXPECT_EQ(Product_lib_selected, 3);
  EXPECT_EQ(name(), "Density 2") << "the selected product's";
  enter(UI_IN_PRODUCT, 0);
  sim::run_for(500 * sim::kMilli);
  EXPECT_EQ(name(), "Clear water") << "the product without a density";
}

// A product not linked to a density (index 0), a stored index past the five
// densities, or a density number past them: nothing is written, in the
// densities nor around them.
TEST_F(OperatorEntries, ADensityWithoutAValidSlotWritesNothing) {
  boot([](_diag& d) { d.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES] = {UNIT_L, UNIT_HA, 2}; });
  struct Case {
    const char* what;
    uint8_t linked, product_index, number;
  } cases[] = {
      {"product without a density", 1, 0, 1}, {"product index past the densities", 1, 6, 1},
      {"product index 255", 1, 255, 1},       {"density number past the densities", 0, 1, 6},
      {"densities not in use", 0, 1, 0},
  };
  constexpr size_t kAround = 24;
  const size_t from = offsetof(_diag, Density_Liquid_f) - kAround;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static Case now;
    now = c;
    static uint8_t before[sizeof(float) * 5 + 2 * kAround];
    handle(
        [] {
          Density_linked_to_product = now.linked;
          Product_lib_displayed = Product_lib_selected = 3;
          diag.Product_associated_density_index[3] = now.product_index;
          diag.NumberOfLiquidDensity = now.number;
          std::memcpy(before, reinterpret_cast<const uint8_t*>(&diag) + offsetof(_diag, Density_Liquid_f) - kAround,
                      sizeof before);
        },
        UI_NV_DENSITY, raw_of(UI_NV_DENSITY, 1.1f));
    EXPECT_TRUE(same(before, reinterpret_cast<const uint8_t*>(&diag) + from));
  }
}

// The flowmeter's pulses per litre from a calibration run: by the litres
// used (tank method) or by one nozzle's flow (nozzle method); no pulse
// counted or no nozzle keeps the old factor; a product factor outside
// 0.5..2.5 raises alarm 59.
TEST_F(OperatorEntries, TheCalibrationMethodsSetTheFlowmeterOrKeepItsFactor) {
  boot();
  static float pulses_before;
  in_task([] { pulses_before = diag.impulse_l_dfm1_f; });
  struct Case {
    const char* what;
    uint16_t id;
    float value; // litres, or l/min of one nozzle
    uint32_t counted;
    uint16_t nozzles;
    uint8_t product;
    float pulses, factor; // expected pulses per litre and product factor (percent)
    bool alarm;
  } cases[] = {
      {"tank method", UI_NV_TANK_METHOD_LITRES, 50.0f, 20000, 24, 0, 400.0f, 0, false},
      {"tank method, no pulse counted", UI_NV_TANK_METHOD_LITRES, 50.0f, 0, 24, 0, 400.0f, 0, false},
      // measured 24 l/min with 400 pulses/l; one nozzle gave 1.2 l/min: 24 x 1.2 = 28.8 l/min
      {"nozzle method", UI_NV_NOZZLE_METHOD_FLOW, 1.2f, 0, 24, 0, 333.333f, 0, false},
      {"nozzle method, no nozzle", UI_NV_NOZZLE_METHOD_FLOW, 1.0f, 0, 0, 0, 333.333f, 0, false},
      {"tank method, product factor", UI_NV_TANK_METHOD_LITRES, 40.0f, 10000, 24, 1, 333.333f, 133, false},
      {"tank method, product factor 3.3", UI_NV_TANK_METHOD_LITRES, 100.0f, 10000, 24, 1, 333.333f, 133, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static Case now;
    now = c;
    const uint32_t raw = raw_of(c.id, c.value);
    handle(
        [] {
          (void)ALARM_SetAlarmRequestState(59, 0);
          kalibrierung_dfm1_bool_old = 1;
          summe_impulse_dfm1_tmp_l = now.counted;
          diag.anz_duesen_total_i = now.nozzles;
          cal_facevalue_l_min_f = 24.0f;
          impulse_l_dfm1_f_old = 400.0f;
          Product_calibration_bool = now.product;
          Product_lib_displayed = 2;
          diag.Product_lib_factor[2] = now.product ? diag.Product_lib_factor[2] : 100;
        },
        c.id, raw);
    EXPECT_NEAR(f(&diag.impulse_l_dfm1_f), c.pulses, 0.01f);
    EXPECT_TRUE(std::isfinite(f(&diag.impulse_l_dfm1_f)));
    if (c.product) {
      EXPECT_EQ(diag.Product_lib_factor[2], c.factor);
    }
    EXPECT_EQ(ALARM_GetAlarmRequestState(59) != 0, c.alarm);
  }
  (void)pulses_before;
  restart();
  EXPECT_NEAR(f(&diag.impulse_l_dfm1_f), 333.333f, 0.01f);
  EXPECT_EQ(diag.Product_lib_factor[2], 133);
}

// Spraying areas of the sides: one side, or every side of a range; a range
// whose start lies after its end writes no side.
TEST_F(OperatorEntries, TheSideLayoutIsWrittenForOneSideOrARange) {
  boot();
  in_task([] {
    for (auto& area : diag.Side_spraying_description)
      for (auto& side : area) side.Nozzle_number = 0;
  });
  static uint8_t sides;
  in_task([] { sides = side_total_b; });
  ASSERT_GE(sides, 4) << "the machine's sides";
  auto nozzles = [](unsigned side, unsigned area) {
    return UI_SideSprayingArea(uint8_t(side - 1), uint8_t(area))->Nozzle_number;
  };
  in_task([] { Selection_mode_SConfM = 0; });
  enter(UI_NV_SIDE, 2);
  in_task([] { Side_Spraying_area_idx = 1; });
  enter(UI_NV_AREA_NOZZLES, 7);
  EXPECT_EQ(nozzles(2, 1), 7);
  EXPECT_EQ(nozzles(1, 1) | nozzles(3, 1) | nozzles(2, 0), 0);

  in_task([] { Selection_mode_SConfM = 1; });
  enter(UI_NV_SIDE_TO, 4);
  enter(UI_NV_SIDE_FROM, 3);
  enter(UI_NV_AREA_NOZZLES, 9);
  EXPECT_EQ(nozzles(3, 1), 9);
  EXPECT_EQ(nozzles(4, 1), 9);
  EXPECT_EQ(nozzles(2, 1), 7);
  enter(UI_NV_SIDE_FROM, 5);
  EXPECT_EQ(Side_range_selection_start_idx, 3) << "a start past the end is refused";
  in_task([] {
    Side_range_selection_start_idx = 3;
    Side_range_selection_end_idx = 2;
  });
  enter(UI_NV_AREA_NOZZLES, 5);
  for (unsigned s = 1; s <= 4; ++s) EXPECT_NE(nozzles(s, 1), 5) << "side " << s;
  restart();
  EXPECT_EQ(nozzles(2, 1), 7);
  EXPECT_EQ(nozzles(4, 1), 9);
}

// The access codes typed digit by digit open the levels; the codes are a
// setting stored with the settings (here the seeded record's), the built-in
// default no longer opens once it is set, and nothing logs them. Three
// wrong codes refuse every access entry for a minute.
TEST_F(OperatorEntries, TheAccessCodesOpenTheLevelsAndAreNeverLogged) {
  boot([](_diag& d) {
    d.FixedCfg.access_code_user = 12345678u;
    d.FixedCfg.access_code_service = 87654321u;
  });
  // Digit inputs 4870.. weigh 1, 10, 100, 10000, 100000, 1000, 10^6 .. 10^9.
  static const uint32_t kWeight[] = {1, 10, 100, 10000, 100000, 1000, 1000000, 10000000, 100000000, 1000000000};
  auto type = [&](uint32_t code) {
    for (uint16_t i = 0; i < 8; ++i) enter(uint16_t(UI_NV_ACCESS_DIGIT_FIRST + i), (code / kWeight[i]) % 10u);
  };
  LOG_Buffer[0] = 0;
  type(11111111u);
  EXPECT_EQ(Password_User_OK, 0) << "a wrong code opens nothing";
  type(UI_ACCESS_CODE_USER_DEFAULT);
  EXPECT_EQ(Password_User_OK, 0) << "the default code no longer opens once the setting is set";
  type(12345678u);
  EXPECT_EQ(Password_User_OK, 1);
  EXPECT_EQ(Password_Service_OK, 0);
  EXPECT_EQ(current_Settings_Password, 0u);
  EXPECT_NE(strstr(LOG_Buffer, "Access Protected Parameter"), nullptr);
  type(87654321u);
  EXPECT_EQ(Password_Service_OK, 1);
  EXPECT_NE(strstr(LOG_Buffer, "Access Advanced Parameter"), nullptr);
  for (const char* code : {"12345678", "87654321", "1234567", "8765432"})
    EXPECT_EQ(strstr(LOG_Buffer, code), nullptr) << code;
}

// The access entries as the operator meets them on the machine menu (the
// code as one number, 1762; digit by digit, 1870..1879 weighing 1, 10,
// 100, 10^4, 10^5, 10^3, 10^6 .. 10^9). Only a whole code is checked: a
// code's eight places typed, a place typed again before that corrects it
// and is no try. Every checked code is a try, whichever entry typed it:
// three wrong ones lock both entries for a minute (even the right code is
// refused), the page saying so with the seconds left in the place of the
// user lock's notice. A restart within the minute keeps the lock and its
// time left; after it, the right code opens.
TEST_F(OperatorEntries, OnlyWholeCodesAreCheckedAndThreeWrongOnesLockBothEntriesForAMinuteOverARestart) {
  boot([](_diag& d) {
    d.FixedCfg.access_code_user = 2345678u; // seven digits: its eighth place is a 0
    d.FixedCfg.access_code_service = 87654321u;
  });
  static const uint32_t kWeight[] = {1, 10, 100, 10000, 100000, 1000, 1000000, 10000000, 100000000, 1000000000};
  const auto digit = [&](uint32_t weight, uint32_t d) {
    for (uint16_t i = 0; i < 10; ++i) {
      if (kWeight[i] == weight) {
        ASSERT_TRUE(routes::act(*vt_, routes::type(uint16_t(1870 + i), d))) << weight;
      }
    }
  };
  const auto whole = [&](uint32_t code) {
    for (uint32_t w = 1; w <= 10000000u; w *= 10) digit(w, (code / w) % 10u);
  };
  const auto number = [&](uint32_t code) { ASSERT_TRUE(routes::act(*vt_, routes::type(1762, code))); };
  const auto menu = [&] { ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "machine menu"), ""); };
  const auto locked = [&] { return vt_->model().is_shown(UI_OBJ_ACCESS_LOCKED); };
  const auto seconds_shown = [&] { return std::atoi(vt_->model().text_of(52007).c_str()); };
  menu();
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_USER_LOCK));
  // Seven places make the user code, but it is not whole: not checked.
  for (uint32_t w = 1; w <= 1000000u; w *= 10) digit(w, (2345678u / w) % 10u);
  EXPECT_EQ(Password_User_OK, 0) << "a code is checked only when whole";
  // Two wrong codes, one by each entry: no lock yet.
  number(11111111);
  whole(22222222);
  EXPECT_FALSE(locked());
  // The user code with a slip corrected (the units typed 9, then 8): the
  // slip is no try, the whole code opens.
  digit(1, 9);
  for (uint32_t w = 10; w <= 1000000u; w *= 10) digit(w, (2345678u / w) % 10u);
  digit(1, 8);
  EXPECT_EQ(Password_User_OK, 0);
  digit(10000000, 0);
  EXPECT_FALSE(locked()) << "the slip was no wrong code";
  EXPECT_EQ(Password_User_OK, 1) << "the corrected code opens";
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_USER_LOCK));
  // Three wrong codes (the right one started the count again): both
  // entries locked, the right code refused by either.
  whole(33333333);
  number(44444444);
  EXPECT_FALSE(locked());
  whole(55555555);
  ASSERT_TRUE(locked()) << vt_->describe();
  EXPECT_GT(seconds_shown(), 55);
  EXPECT_LE(seconds_shown(), 60);
  number(87654321);
  whole(87654321);
  EXPECT_EQ(Password_Service_OK, 0) << "refused while locked";
  EXPECT_TRUE(locked());
  // A restart within the minute: still locked, the time left counted on.
  restart();
  menu();
  ASSERT_TRUE(locked()) << "the lock outlives the restart\n" << vt_->describe();
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_USER_LOCK)) << "the lock's notice in its place";
  const int left = seconds_shown();
  EXPECT_GT(left, 0);
  EXPECT_LT(left, 55) << "the time left, counted on while powered, not a new minute";
  number(87654321);
  EXPECT_EQ(Password_Service_OK, 0) << "refused after the restart";
  sim::run_for(uint64_t(left + 2) * sim::kSecond);
  EXPECT_FALSE(locked());
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_USER_LOCK));
  whole(87654321);
  EXPECT_EQ(Password_Service_OK, 1) << "the minute is over";
}

// The access codes' stored copy (section 1 of the settings in FRAM, with
// the entries' lock that follows them) as a diagnostic tester at access
// level 3 meets it through the memory routines: read, write and erase
// refused (7F 31 33), whatever part of it the range touches; the FRAM
// beside it readable. Its codes cannot be zeroed to bring the built-in
// defaults back: after a restart the set code still opens. Level 5 (mode
// 0x84) reads it.
TEST_F(OperatorEntries, TheStoredAccessCodesAreClosedToALevelThreeTester) {
  boot([](_diag& d) { d.FixedCfg.access_code_service = 87654321u; });
  const auto mem = [](uint8_t lid, uint32_t n, uint32_t at, const std::vector<uint8_t>& data = {}) {
    std::vector<uint8_t> r = {
        0x31, lid, 5, uint8_t(n), uint8_t(n >> 8), uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16), uint8_t(at >> 24)};
    if (lid == 0x99) r.erase(r.begin() + 4); // the erase: one byte of units
    r.insert(r.end(), data.begin(), data.end());
    return r;
  };
  const std::vector<uint8_t> refused = {0x7F, 0x31, 0x33};
  const uint32_t codes = UI_DiagNvAddress(offsetof(_diag, FixedCfg.access_code_user));
  test::KwpTesterConfig cfg;
  cfg.server = ISO_Application.SA_Value;
  test::KwpTester tester(cfg);
  const auto key = [](uint32_t seed, uint8_t l) { return test::kwp_key_of(seed, l, test::kwp_level_secret(l)); };
  ASSERT_TRUE(tester.start_session(0x85));
  ASSERT_TRUE(tester.unlock(3, key));
  struct Range {
    const char* what;
    uint32_t address, length;
  };
  for (const Range& c : {Range{"both codes", codes, 8}, Range{"the service code's last byte", codes + 7, 1},
                         Range{"a range ending in the user code", codes - 4, 5}, Range{"the lock", codes + 8, 2},
                         Range{"section 1 by plain offset", codes - 0xFF000000u - 0x20u, 64}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tester.request(mem(0x90, c.length, c.address)), refused) << "read";
    EXPECT_EQ(tester.request(mem(0x98, c.length, c.address, std::vector<uint8_t>(c.length, 0))), refused) << "write";
    EXPECT_EQ(tester.request(mem(0x99, c.length, c.address, std::vector<uint8_t>(c.length, 0))), refused) << "erase";
  }
  auto beside = tester.request(mem(0x90, 4, codes - 4));
  ASSERT_TRUE(beside && beside->size() == 13u) << "the FRAM beside them is readable";
  restart();
  enter(UI_NV_ACCESS_CODE, UI_ACCESS_CODE_SERVICE_DEFAULT);
  EXPECT_EQ(Password_Service_OK, 0) << "the default code still does not open";
  enter(UI_NV_ACCESS_CODE, 87654321u);
  EXPECT_EQ(Password_Service_OK, 1);
  cfg.server = ISO_Application.SA_Value;
  test::KwpTester five(cfg);
  ASSERT_TRUE(five.start_session(0x84));
  ASSERT_TRUE(five.unlock(5, key));
  auto stored = five.request(mem(0x90, 8, codes));
  ASSERT_TRUE(stored && stored->size() == 17u) << "level 5 reads them";
  EXPECT_EQ(stored->at(13) | stored->at(14) << 8 | stored->at(15) << 16 | uint32_t(stored->at(16)) << 24, 87654321u);
}

// Names as the sprayer receives them (Change String Value, whatever page
// shows): padded with spaces to their length, cut at it, kept over a
// restart; a standard nozzle or a type past the six user nozzles has no
// name to change.
TEST_F(OperatorEntries, NamesAreStoredPaddedAndKeptOverARestart) {
  boot();
  const auto name = [&](uint16_t id, const std::string& text) {
    std::vector<uint8_t> m = {0x08, uint8_t(id), uint8_t(id >> 8), uint8_t(text.size())};
    m.insert(m.end(), text.begin(), text.end());
    while (m.size() < 8) m.push_back(0xFF);
    vt_->send_to_working_set(m);
    return true;
  };
  in_task([] { Product_lib_displayed = 2; });
  ASSERT_TRUE(name(UI_IN_PRODUCT_NAME, "Fungicide"));
  sim::run_for(300 * sim::kMilli);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Product_name[2]), PRODUCT_NAME_LENGTH), "Fungicide      ");
  ASSERT_TRUE(name(UI_IN_PRODUCT_NAME, "Herbicide for the maize"));
  sim::run_for(300 * sim::kMilli);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Product_name[2]), PRODUCT_NAME_LENGTH), "Herbicide for t");
  ASSERT_TRUE(name(UI_IN_PRODUCT_NAME, "Oil"));
  sim::run_for(300 * sim::kMilli);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Product_name[2]), PRODUCT_NAME_LENGTH), "Oil            ")
      << "a shorter name keeps no old tail";

  struct Case {
    uint8_t type;
    bool named;
  } cases[] = {{20, true}, {3, false}, {21, false}, {31, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    static uint8_t type;
    type = c.type;
    in_task([] { diag.InstalledSingleNozzle = type; });
    uint8_t nozzles[sizeof Nozzle_name], products[sizeof Product_name], spacings[sizeof Row_Spacing_name];
    std::memcpy(nozzles, Nozzle_name, sizeof nozzles);
    std::memcpy(products, Product_name, sizeof products);
    std::memcpy(spacings, Row_Spacing_name, sizeof spacings);
    ASSERT_TRUE(name(UI_IN_NOZZLE_NAME, "XR 110-04"));
    sim::run_for(300 * sim::kMilli);
    if (c.named) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(Nozzle_name[5]), NOZZLE_NAME_LENGTH), "XR 110-04   ");
    } else {
      EXPECT_EQ(std::memcmp(nozzles, Nozzle_name, sizeof nozzles), 0) << "nothing written";
      EXPECT_EQ(std::memcmp(products, Product_name, sizeof products), 0);
      EXPECT_EQ(std::memcmp(spacings, Row_Spacing_name, sizeof spacings), 0);
    }
  }
  ASSERT_TRUE(name(UI_IN_ROW_SPACING_NAME_FIRST + 1, "Beet 45"));
  sim::run_for(300 * sim::kMilli);
  restart();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Product_name[2]), PRODUCT_NAME_LENGTH), "Oil            ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Product_name[0]), PRODUCT_NAME_LENGTH), "ClearWater     ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Nozzle_name[5]), NOZZLE_NAME_LENGTH), "XR 110-04   ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Row_Spacing_name) + 15, 15), "Beet 45        ");
}

// With the pressure limitation (bit 6 of the pressure configuration) the
// start replaces a lowest pressure above 10 bar and a highest above 40 bar:
// the regulation settings page's entries take no more. The terminal's
// inputs say so (their maximum), refuse more and the sprayer takes none
// either; what they take is kept at the next start.
TEST_F(OperatorEntries, WithThePressureLimitationTheEntriesTakeWhatTheStartKeeps) {
  with_options_machine(); // (its regulation settings page sets the pressures)
  boot([](_diag& d) {
    d.Pressure_Config |= 0x40u;
    d.min_pressure_f = 2.0f;
    d.max_pressure_f = 8.0f;
  });
  acknowledge_alarms(); // (its boom's sensors, which the standing plant does not drive)
  ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "regulation settings"), "");
  sim::run_for(600 * sim::kMilli);
  const struct {
    uint16_t variable;
    float* field;
    float above, limit;
  } entries[] = {{UI_NV_MIN_PRESSURE, &diag.min_pressure_f, 12.0f, 10.0f},
                 {UI_NV_MAX_PRESSURE, &diag.max_pressure_f, 45.0f, 40.0f}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.variable);
    const uint16_t input = VariableRomTable[unitsRowOfVariable(e.variable)].field;
    const vtpeer::VtObject* o = vt_->model().object(input);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->get(kInputMaximum), raw_of(e.variable, e.limit)) << "the input's maximum";
    const float before = f(e.field);
    EXPECT_FALSE(vt_->enter_numeric(input, raw_of(e.variable, e.above))) << "the terminal refuses more";
    enter(input, raw_of(e.variable, e.above)); // and so does the sprayer, told
    EXPECT_FLOAT_EQ(f(e.field), before);
    sim::run_for(600 * sim::kMilli);
    EXPECT_EQ(vt_->model().object(UI_PTR_ALARM_DESCRIPTION)->value, UI_TXT_ALARM_132) << vt_->describe();
    acknowledge_alarms(0);
    ASSERT_TRUE(vt_->enter_numeric(input, raw_of(e.variable, e.limit)));
    sim::run_for(300 * sim::kMilli);
    EXPECT_FLOAT_EQ(f(e.field), e.limit);
  }
  restart();
  EXPECT_FLOAT_EQ(diag.min_pressure_f, 10.0f) << "kept at the start";
  EXPECT_FLOAT_EQ(diag.max_pressure_f, 40.0f);
}

// A stored setting outside the limits its entry keeps (a record written
// before them, or by another tool) is replaced at the start, and told: the
// history log names it, the value and what was taken, and the terminal
// shows the alarm that a setting was replaced; the entry's own limits are
// what the start keeps (the replaced value is one the entry takes).
TEST_F(OperatorEntries, AStoredSettingOutsideItsLimitsIsReplacedAtTheStartAndTold) {
  const struct {
    const char* name; // as the log names it
    std::function<void(_diag&)> store;
    const float* field;
    float scale, taken; // the field in the entry's unit, what the start takes
  } rows[] = {
      {"Setpoint rate l/ha", [](_diag& d) { d.ApplicationRateSet = 0.0f; }, &diag.ApplicationRateSet, 1.0f, 100.0f},
      {"Track width cm", [](_diag& d) { d.stored_track_width_f[0] = 0.5f; }, &diag.stored_track_width_f[0], 100.0f,
       200.0f},
      {"Pulses/l backflow", [](_diag& d) { d.impulse_l_backflow_f = 0.0f; }, &diag.impulse_l_backflow_f, 1.0f, 200.0f},
      {"Pressure cal. max point", [](_diag& d) { d.WaterPressure_Scale_Step_2 = 250.0f; },
       &diag.WaterPressure_Scale_Step_2, 1.0f, 1.0f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    boot(r.store);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FLOAT_EQ(f(r.field) * r.scale, r.taken);
    const std::string log = sprayer_log();
    EXPECT_NE(log.find(std::string("Start: ") + r.name), std::string::npos) << "the history log tells it";
    sim::run_for(1000 * sim::kMilli);
    EXPECT_EQ(ALARM_GetAlarmRequestState(UI_ALARM_SETTING_REPLACED), 1) << "told";
    EXPECT_EQ(vt_->model().object(UI_PTR_ALARM_DESCRIPTION)->value, UI_TXT_ALARM_133) << vt_->describe();
    TearDown();
  }
}

// Configuration entries: the machine category (no restart), the joystick
// mode (restart when mode 1 is entered or left), the Tastor mode and the
// function instance.
TEST_F(OperatorEntries, ConfigurationEntriesStoreTheirModes) {
  boot([](_diag& d) {
    d.machine_category = 0;
    d.Joystick = 0x80;
    d.Tastor = 0x20;
    d.FixedCfg.Function_Instance = 0;
  });
  struct Case {
    const char* what;
    uint16_t id;
    uint32_t value;
    const uint8_t* field;
    uint8_t expected;
    bool restart;
  } cases[] = {
      {"machine category 3", UI_IN_MACHINE_CATEGORY, 3, &diag.machine_category, 3, false},
      {"machine category 9 refused", UI_IN_MACHINE_CATEGORY, 9, &diag.machine_category, 3, false},
      {"joystick mode 1", UI_IN_JOYSTICK_MODE, 1, &diag.Joystick, 0x81, true},
      {"joystick mode 1 again", UI_IN_JOYSTICK_MODE, 1, &diag.Joystick, 0x81, false},
      {"joystick mode 2", UI_IN_JOYSTICK_MODE, 2, &diag.Joystick, 0x82, true},
      {"Tastor mode 2", UI_IN_TASTOR_MODE, 2, &diag.Tastor, 0x22, false},
      {"function instance 3", UI_NV_FUNCTION_INSTANCE, 3, &diag.FixedCfg.Function_Instance, 2, true},
      {"function instance 32 refused", UI_NV_FUNCTION_INSTANCE, 32, &diag.FixedCfg.Function_Instance, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    in_task([] { (void)ALARM_SetAlarmRequestState(vtentry::kAlarmRestart, 0); });
    enter(c.id, c.value);
    EXPECT_EQ(*c.field, c.expected);
    EXPECT_EQ(ALARM_GetAlarmRequestState(vtentry::kAlarmRestart) != 0, c.restart);
  }
  EXPECT_EQ(AuxN_SectionsSwitch_allowed, 1) << "Tastor mode 2 allows the sections switch";
  restart();
  EXPECT_EQ(diag.machine_category, 3);
  EXPECT_EQ(diag.Joystick, 0x82);
  EXPECT_EQ(diag.Tastor & 3, 2);
}

// The user nozzle 16's two calibration points, typed in the operator's
// units: each coefficient follows its points, pressures too close to the
// other point or out of 0.5..10 bar are refused, the marks and the nozzle
// checksum are saved, and all of it is there after a restart.
TEST_F(OperatorEntries, AUserNozzleIsCalibratedAtTwoPoints) {
  boot([](_diag& d) {
    d.FlowConfig = 0xA0; // the nozzle page; clear-water figures (density not applied)
    d.InstalledSingleNozzle = 3;
    booted::factory_nozzle_tables(d);
  });
  ASSERT_EQ(show_nozzle_mask, 1);
  static uint32_t standard_coef;
  in_task([] { standard_coef = diag.User_Nozzle_coef_uli[3]; });
  enter(UI_IN_SINGLE_NOZZLE, 16);
  ASSERT_EQ(diag.InstalledSingleNozzle, 16);
  EXPECT_NEAR(NozzleCalPoint1_Pres_f, 300.0f, 0.01f) << "the nozzle's stored first-point pressure";

  struct Case {
    const char* what;
    uint16_t id;
    float value;           // bar or l/min
    float flow1, cw_flow2; // the run-time flows (x 100) before the entry, 0: as they are
    float p1, p2;          // the stored pressures after it, bar
    int c1, c2;            // the coefficients after it
  } cases[] = {
      {"first-point pressure 3 bar at 1.2 l/min", UI_NV_NOZZLE_POINT1_PRESSURE, 3.0f, 120.0f, 0, 3.0f, 1.0f, 6928, 0},
      {"first-point flow 1.5 l/min", UI_NV_NOZZLE_POINT1_FLOW, 1.5f, 0, 0, 3.0f, 1.0f, 8660, 0},
      // expected at 5 bar: 8660 x sqrt(500) / 1000 = 193.64; (200 - 193.64) x 10000 / 200
      {"second-point pressure 5 bar", UI_NV_NOZZLE_POINT2_PRESSURE, 5.0f, 0, 200.0f, 3.0f, 5.0f, 8660, 317},
      {"second-point flow 1.8 l/min", UI_NV_NOZZLE_POINT2_FLOW, 1.8f, 0, 0, 3.0f, 5.0f, 8660, -682},
      {"first point within 1 bar of the second", UI_NV_NOZZLE_POINT1_PRESSURE, 4.5f, 0, 0, 3.0f, 5.0f, 8660, -682},
      {"first point 0.4 bar", UI_NV_NOZZLE_POINT1_PRESSURE, 0.4f, 0, 0, 3.0f, 5.0f, 8660, -682},
      {"first point 10.5 bar", UI_NV_NOZZLE_POINT1_PRESSURE, 10.5f, 0, 0, 3.0f, 5.0f, 8660, -682},
      {"second point within 1 bar of the first", UI_NV_NOZZLE_POINT2_PRESSURE, 3.5f, 0, 0, 3.0f, 5.0f, 8660, -682},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static Case now;
    now = c;
    handle(
        [] {
          if (now.flow1 > 0) NozzleCalPoint1_Flow = now.flow1;
          if (now.cw_flow2 > 0) NozzleCalPoint2_CW_Flow = now.cw_flow2;
        },
        c.id, raw_of(c.id, c.value));
    EXPECT_NEAR(f(&diag.Pressure_ref_Nozzle_no_ISO[1]), c.p1, 0.001f);
    EXPECT_NEAR(NozzleCalPoint2_Pres_f, c.p2 * 100.0f, 0.1f);
    EXPECT_NEAR(double(diag.User_Nozzle_coef_uli[16]), c.c1, 1.0);
    if (c.c2 != 0) {
      EXPECT_NEAR(diag.User_Second_Point_coef[1], c.c2, 1);
    }
  }
  EXPECT_NE(diag.Calibrated_FirstPoint_Nozzles & (1u << 16), 0u);
  EXPECT_NE(diag.Calibrated_SecondPoint_Nozzles & (1u << 16), 0u);
  EXPECT_EQ(VerifyNozzlesChecksum(), 1);
  // Both points at one pressure (as stored points can be): no coefficient
  // to compute, the old one stays.
  handle([] { NozzleCalPoint2_Pres_f = NozzleCalPoint1_Pres_f; }, UI_NV_NOZZLE_POINT2_FLOW,
         raw_of(UI_NV_NOZZLE_POINT2_FLOW, 1.0f));
  EXPECT_EQ(diag.User_Second_Point_coef[1], -682);
  in_task([] { NozzleCalPoint2_Pres_f = 500.0f; });

  // A standard nozzle has no calibration points to enter.
  enter(UI_IN_SINGLE_NOZZLE, 3);
  handle([] {}, UI_NV_NOZZLE_POINT1_FLOW, raw_of(UI_NV_NOZZLE_POINT1_FLOW, 2.0f));
  EXPECT_EQ(diag.User_Nozzle_coef_uli[3], standard_coef);
  enter(UI_IN_SINGLE_NOZZLE, 16);

  restart();
  EXPECT_EQ(diag.InstalledSingleNozzle, 16);
  EXPECT_NEAR(double(diag.User_Nozzle_coef_uli[16]), 8660, 1.0);
  EXPECT_NEAR(diag.User_Second_Point_coef[1], -682, 1);
  EXPECT_NEAR(f(&diag.User_Second_Point_Press_f[1]), 500.0f, 0.1f);
  EXPECT_NEAR(NozzleCalPoint1_Pres_f, 300.0f, 0.1f) << "the calibrated nozzle's points come back";
  EXPECT_NEAR(NozzleCalPoint2_Pres_f, 500.0f, 0.1f);
}

// Vario holders: a holder is emptied only while two others still hold
// nozzles and it is not switched by hand; bit 7 of a holder stays; the
// strategy takes 0..2, and a holder change forces strategy 2 back to 0
// when the option asks for it.
TEST_F(OperatorEntries, TheVarioHoldersKeepTwoNozzlesAndTheirStrategy) {
  boot();
  struct Case {
    const char* what;
    uint16_t id;
    uint32_t value;
    uint8_t before[4], manual;
    bool locked;
    uint8_t after[4];
    bool alarm;
  } cases[] = {
      {"a nozzle into holder 1", UI_IN_VARIO_HOLDER_FIRST, 9, {3, 5, 21, 21}, 0, false, {9, 5, 21, 21}, false},
      {"bit 7 kept", UI_IN_VARIO_HOLDER_FIRST + 1, 7, {3, 0x85, 21, 21}, 0, false, {3, 0x87, 21, 21}, false},
      {"emptying one of the last two", UI_IN_VARIO_HOLDER_FIRST, 21, {3, 5, 21, 21}, 0, false, {3, 5, 21, 21}, true},
      {"... locked in manual: no alarm", UI_IN_VARIO_HOLDER_FIRST, 21, {3, 5, 21, 21}, 0, true, {3, 5, 21, 21}, false},
      {"emptying one of three", UI_IN_VARIO_HOLDER_FIRST, 25, {3, 5, 7, 21}, 0, false, {21, 5, 7, 21}, false},
      {"a holder switched by hand", UI_IN_VARIO_HOLDER_FIRST, 21, {3, 5, 7, 21}, 1, false, {3, 5, 7, 21}, false},
      {"past the list", UI_IN_VARIO_HOLDER_LAST, 40, {3, 5, 7, 2}, 0, false, {3, 5, 7, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static Case now;
    now = c;
    handle(
        [] {
          (void)ALARM_SetAlarmRequestState(21, 0);
          memcpy(_ptr_diag_InstalledNozzle_Table, now.before, 4);
          nozzle_manual_mask = now.manual;
          nozzles_locked_in_manual = now.locked;
        },
        c.id, c.value);
    EXPECT_TRUE(same(c.after, _ptr_diag_InstalledNozzle_Table));
    EXPECT_EQ(ALARM_GetAlarmRequestState(21) != 0, c.alarm);
  }
  handle([] { nozzles_locked_in_manual = 0; }, UI_IN_VARIO_STRATEGY, 2);
  EXPECT_EQ(*_ptr_diag_Vario_Select_strategy, 2);
  handle([] {}, UI_IN_VARIO_STRATEGY, 3);
  EXPECT_EQ(*_ptr_diag_Vario_Select_strategy, 2) << "3 is not a strategy";
  handle([] { diag.Vario_Select_option_bits_2 = 0; }, UI_IN_VARIO_HOLDER_FIRST + 2, 4);
  EXPECT_EQ(*_ptr_diag_Vario_Select_strategy, 2);
  handle([] { diag.Vario_Select_option_bits_2 = 1; }, UI_IN_VARIO_HOLDER_FIRST + 2, 6);
  EXPECT_EQ(*_ptr_diag_Vario_Select_strategy, 0) << "forced back by the option";
  restart();
  EXPECT_EQ(diag.InstalledNozzle[2], 6);
  EXPECT_EQ(diag.Vario_Select_strategy, 0);
}

// The transfer program (1..10), PTO speed and volume (10 litres at least,
// the tank's addition at most outside the transfer window), the row
// spacing in use (also a fixed one: the boom's width follows it) and the
// SU regulation (refused without the spraying units' actuators).
TEST_F(OperatorEntries, TransferRowSpacingAndSuRegulationEntries) {
  boot([](_diag& d) {
    d.RinseflowProg = 0x32;
    d.add_bin_contents_max_f = 1000.0f;
    d.Boom_spacing_selection = 0;
    d.Boom_spacing[0] = 50.0f;
    d.Boom_spacing[1] = 75.0f;
    d.Boom_spacing[2] = 100.0f;
    d.ConfigBitSet = 0;
  });
  struct Case {
    const char* what;
    uint16_t id;
    uint32_t value;
    uint8_t program;
  } programs[] = {
      {"program 4", UI_NV_TRANSFER_PROGRAM, 4, 0x34},
      {"program 11", UI_NV_TRANSFER_PROGRAM, 11, 0x34},
      {"program 0", UI_NV_TRANSFER_PROGRAM, 0, 0x34},
  };
  for (const Case& c : programs) {
    SCOPED_TRACE(c.what);
    enter(c.id, c.value);
    EXPECT_EQ(diag.RinseflowProg, c.program);
  }
  enter_value(UI_NV_TRANSFER_PTO_SPEED, 540.0f);
  EXPECT_NEAR(f(&diag.RinseflowPTOSpeed_f), 540.0f, 0.5f);
  struct Volume {
    const char* what;
    uint8_t window;
    float litres, rinsing, transfer;
  } volumes[] = {
      {"rinsing volume 500", 0, 500.0f, 500.0f, 540.0f},
      {"rinsing volume 5 refused", 0, 5.0f, 500.0f, 540.0f},
      {"rinsing volume above the tank's addition", 0, 2000.0f, 500.0f, 540.0f},
      {"transfer set volume 800", 1, 800.0f, 500.0f, 800.0f},
      {"transfer set volume 5 refused", 1, 5.0f, 500.0f, 800.0f},
  };
  for (const Volume& v : volumes) {
    SCOPED_TRACE(v.what);
    static uint8_t window;
    window = v.window;
    handle([] { CFM_BottomWindow = window; }, UI_NV_TRANSFER_VOLUME, raw_of(UI_NV_TRANSFER_VOLUME, v.litres));
    EXPECT_NEAR(f(&diag.water_transfert_set_value_f), v.rinsing, 0.5f);
    EXPECT_NEAR(f(&diag.RinseflowPTOSpeed_f), v.transfer, 0.5f);
  }
  in_task([] { CFM_BottomWindow = 0; });

  const float half_sides = float(side_total_b) / 2.0f;
  enter(UI_IN_ROW_SPACING_CHOICE, 2);
  EXPECT_EQ(diag.Boom_spacing_selection, 2);
  EXPECT_NEAR(f(&diag.working_width_f), half_sides * 1.0f, 1e-3f) << "100 cm spacing";
  enter(UI_IN_ROW_SPACING_CHOICE, 7);
  EXPECT_EQ(diag.Boom_spacing_selection, 2) << "no seventh spacing";
  in_task([] { Row_spacing_no_edition_function = 1; });
  enter(UI_IN_ROW_SPACING_CHOICE_FIXED, 1);
  in_task([] { Row_spacing_no_edition_function = 0; });
  EXPECT_EQ(diag.Boom_spacing_selection, 0x81);
  EXPECT_NEAR(f(&diag.working_width_f), half_sides * 0.75f, 1e-3f) << "a fixed spacing still gives the width";

  // The SU regulation on a machine without the spraying units' actuators
  // (the start would take it off again): refused, the list shows it off;
  // off is taken.
  const auto mark = [this] { return vt_->model().object(UI_NV_REGULATION_MODE)->value; };
  enter(UI_NV_REGULATION_MODE, 1);
  EXPECT_EQ(diag.ConfigBitSet & 0x20, 0);
  EXPECT_EQ(RegulationMode_SU_option, 0);
  EXPECT_EQ(mark(), 0u);
  enter(UI_NV_REGULATION_MODE, 2);
  EXPECT_EQ(diag.ConfigBitSet & 0x20, 0);
  EXPECT_EQ(mark(), 0u);

  restart();
  EXPECT_EQ(diag.RinseflowProg, 0x34);
  EXPECT_NEAR(f(&diag.water_transfert_set_value_f), 500.0f, 0.5f);
  EXPECT_NEAR(f(&diag.RinseflowPTOSpeed_f), 800.0f, 0.5f);
  EXPECT_EQ(diag.Boom_spacing_selection, 0x81);
  EXPECT_EQ(Row_spacing_selection, 1) << "the stored choice is the one in use";
  EXPECT_EQ(Row_spacing_no_edition_function, 1) << "and still fixed, so a later choice keeps its mark";
  EXPECT_NEAR(f(&diag.working_width_f), half_sides * 0.75f, 1e-3f);
}

} // namespace
