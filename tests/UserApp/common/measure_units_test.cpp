// The units engine in the booted sprayer: base values shown on the
// terminal in the operator's unit (the integers and number-object
// attributes the terminal receives), entered values taken back with their
// range check, live decimals and the overflow colour, and unit choices in
// the settings record that are not valid for their subcategory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "SPR_Counters.h"
#include "SPR_Rotation.h"
#include "SPR_SprayingControl.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "Units.h"
#include "booted_sprayer.h"

namespace {

constexpr uint8_t kChangeNumericValue = 0xA8, kChangeAttribute = 0xAF;

uint32_t u32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
uint16_t u16(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

class UnitsOfMeasure : public booted::BootedSprayer {
protected:
  // Chooses the units of a subcategory and forgets what row `row` showed.
  void choose(uint8_t subcat, uint8_t u1, uint8_t u2, uint8_t decimals, uint8_t row) {
    diag.UnitSubcatDgnTable[subcat] = {u1, u2, decimals};
    VariableRamTable[row].init_done = 0;
    VariableRamTable[row].decimals = decimals & 3u;
    VariableRamTable[row].cache_vt = 0xFFFFFFFFu;
    VariableRamTable[row].hysteresis = 0;
  }
  // The last value the terminal received for a number variable, -1 none.
  int64_t last_value(uint16_t var, size_t from) const {
    int64_t v = -1;
    for (const auto& d : commands(kChangeNumericValue, from))
      if (u16(d, 1) == var) v = u32(d, 4);
    return v;
  }
  int64_t last_attribute(uint16_t object, uint8_t attribute, size_t from) const {
    int64_t v = -1;
    for (const auto& d : commands(kChangeAttribute, from))
      if (u16(d, 1) == object && d[3] == attribute) v = u32(d, 4);
    return v;
  }
  // Shows `value` in row `row` from an application task; what the terminal got.
  int64_t show(uint8_t row, float value) {
    const size_t from = vt_->from_working_set().size();
    static uint8_t r;
    static float v;
    r = row;
    v = value;
    in_task([] { unitsChangeNumericValue(r, v); });
    sim::run_for(300 * sim::kMilli);
    mark_ = from;
    return last_value(VariableRomTable[row].var, from);
  }
  size_t mark_ = 0;
};

// Rows of the same kinds as the work mask's set rate and speed (rows 0 and
// 1), which the display's refresh keeps writing with the sprayer's values:
// the target rate 4800 (l/ha, 5 characters, field 1800) and 4814 (km/h, 4
// characters).
constexpr uint8_t kRateRow = 89, kSpeedRow = 101;
constexpr uint16_t kRateField = 1800;

TEST_F(UnitsOfMeasure, BaseValuesReachTheTerminalInTheOperatorsUnit) {
  boot();
  struct Case {
    const char* what;
    uint8_t row, subcat, u1, u2, decimals;
    float value;
    int64_t shown;
  } cases[] = {
      {"100 l/ha in l/ha", kRateRow, UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_L, UNIT_HA, 0, 100.0f, 100},
      {"100 l/ha in US gal/ac, 1 decimal", kRateRow, UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_USGAL, UNIT_AC, 1, 100.0f, 107},
      {"100 l/ha in UK gal/ac, 1 decimal", kRateRow, UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_UKGAL, UNIT_AC, 1, 100.0f, 89},
      {"12 km/h in mph, 1 decimal", kSpeedRow, UNITS_SPEEDS_PROPELLING, UNIT_MI, UNIT_H, 1, 12.0f, 75},
      {"12 km/h in m/s, 1 decimal", kSpeedRow, UNITS_SPEEDS_PROPELLING, UNIT_M, UNIT_S, 1, 12.0f, 33},
      {"1.04 with 1 decimal rounds to 1.0", kRateRow, UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_L, UNIT_HA, 1, 1.04f, 10},
      // 20 C in F: 20 x 18 + 320 = 680, sent less the offset -17998.
      {"20 C in F", 37, UNITS_TEMPERATURES_TEMPERATURES, UNIT_F, NO_UNIT, 0x81, 20.0f, 18678},
      // In C the offset is truncate(-99.99 x 10 / 0.1) = -9998 (-99.99 is just above as a float).
      {"20 C in C", 37, UNITS_TEMPERATURES_TEMPERATURES, UNIT_C, NO_UNIT, 0x81, 20.0f, 200 + 9998},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    choose(c.subcat, c.u1, c.u2, c.decimals, c.row);
    EXPECT_EQ(show(c.row, c.value), c.shown);
  }
  // The rows the display shows tank contents, areas and volume counters in
  // (the working mask rewrites them with the machine's own values at once,
  // so the integer sent is read where the engine keeps it).
  const Case shown_rows[] = {
      {"1000 l in the tank in US gal", UI_UNITS_TANK, UNITS_VOLUMES_MACHINE, UNIT_USGAL, NO_UNIT, 0x80, 1000.0f, 264},
      {"10 ha to cover in ac, 1 decimal", UI_UNITS_AREA_TO_COVER, UNITS_COUNTERS_SURFACE, UNIT_AC, NO_UNIT, 0x81, 10.0f,
       247},
      {"2.5 ha worked in ha, 2 decimals", UI_UNITS_TRIP_AREA, UNITS_COUNTERS_SURFACE, UNIT_HA, NO_UNIT, 0x82, 2.5f,
       250},
      {"2.5 ha on the working mask in m2", UI_UNITS_WM_AREA, UNITS_COUNTERS_SURFACE, UNIT_M2, NO_UNIT, 0x80, 2.5f,
       25000},
      {"800 l sprayed in UK gal", UI_UNITS_WM_VOLUME, UNITS_COUNTERS_VOLUME, UNIT_UKGAL, NO_UNIT, 0x80, 800.0f, 176},
      {"4 ha/h in ac/h, 1 decimal", UI_UNITS_HA_PER_HOUR, UNITS_COUNTERS_PERFORMANCE, UNIT_AC, UNIT_H, 0x81, 4.0f, 99},
      {"2500 m to cover in km, 2 decimals", UI_UNITS_DISTANCE_TO_COVER, UNITS_COUNTERS_REMAINING_DISTANCE, UNIT_KM,
       NO_UNIT, 0x82, 2500.0f, 250},
      {"12 km driven in mi, 2 decimals", UI_UNITS_TRIP_DISTANCE, UNITS_COUNTERS_DISTANCE, UNIT_MI, NO_UNIT, 0x82,
       12000.0f, 746},
      {"overall 3 km in km, 1 decimal", UI_UNITS_OVERALL_DISTANCE, UNITS_COUNTERS_DISTANCE, UNIT_KM, NO_UNIT, 0x81,
       3000.0f, 30},
      // The time counters count minutes.
      {"90 min worked in h, 1 decimal", UI_UNITS_TRIP_TIME, UNITS_COUNTERS_TIME, UNIT_H, NO_UNIT, 0x81, 90.0f, 15},
      {"120 min overall in min", UI_UNITS_OVERALL_TIME, UNITS_COUNTERS_TIME, UNIT_MIN, NO_UNIT, 0x80, 120.0f, 120},
      {"running 600 min in h", UI_UNITS_RUNNING_TIME, UNITS_COUNTERS_TIME, UNIT_H, NO_UNIT, 0x80, 600.0f, 10},
      {"2 min worked in s", UI_UNITS_TRIP_TIME, UNITS_COUNTERS_TIME, UNIT_S, NO_UNIT, 0x80, 2.0f, 120},
  };
  for (const Case& c : shown_rows) {
    SCOPED_TRACE(c.what);
    static Case now;
    static uint32_t sent;
    now = c;
    in_task([] {
      diag.UnitSubcatDgnTable[now.subcat] = {now.u1, now.u2, now.decimals};
      VariableRamTable[now.row].init_done = 0;
      VariableRamTable[now.row].cache_vt = 0xFFFFFFFFu;
      unitsChangeNumericValue(now.row, now.value);
      sent = VariableRamTable[now.row].cache_vt;
    });
    EXPECT_EQ(int64_t(sent), c.shown);
  }
  // The Fahrenheit row's output field got scale 0.1, 1 decimal and the offset.
  const float scale = 0.1f;
  uint32_t bits;
  memcpy(&bits, &scale, 4);
  choose(UNITS_TEMPERATURES_TEMPERATURES, UNIT_F, NO_UNIT, 0x81, 37);
  EXPECT_EQ(show(37, 20.0f), 18678);
  EXPECT_EQ(last_attribute(1562, 8, mark_), int64_t(bits));
  EXPECT_EQ(last_attribute(1562, 9, mark_), 1);
  EXPECT_EQ(last_attribute(1562, 7, mark_), int64_t(uint32_t(-17998)));
}

TEST_F(UnitsOfMeasure, EnteredValuesAreConvertedBackAndRangeChecked) {
  boot();
  static float out;
  static uint8_t ok[4];
  in_task([] {
    diag.UnitSubcatDgnTable[UNITS_TEMPERATURES_TEMPERATURES] = {UNIT_F, NO_UNIT, 0x81};
    VariableRamTable[37].init_done = 0;
    VariableRamTable[37].decimals = 1;
    out = -1.0f;
    ok[0] = unitsGetNumericValue(37, &out, 18678); // 68.0 F
    // Row 89 (l/ha, 0..99999, 0 decimals): the maximum is taken, one above is not.
    diag.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES] = {UNIT_L, UNIT_HA, 0};
    VariableRamTable[89].init_done = 0;
    VariableRamTable[89].decimals = 0;
    float v = -1.0f;
    ok[1] = unitsGetNumericValue(89, &v, 99999);
    ok[2] = unitsGetNumericValue(89, &v, 100000);
    ok[3] = v == 99999.0f;
  });
  EXPECT_EQ(ok[0], 1);
  EXPECT_NEAR(out, 20.0f, 0.01f);
  EXPECT_EQ(ok[1], 1);
  EXPECT_EQ(ok[2], 0);
  EXPECT_EQ(ok[3], 1) << "a refused value leaves the output alone";
}

TEST_F(UnitsOfMeasure, DecimalsFollowTheValueAndAWideValueTurnsTheFieldRed) {
  boot();
  // Row 89 has a 5-character field (sign and point included); 2 decimals at most.
  choose(UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_L, UNIT_HA, 2, 89);
  EXPECT_EQ(show(89, 12.34f), 1234);
  EXPECT_EQ(VariableRamTable[89].decimals, 2u);
  EXPECT_EQ(show(89, 123.4f), 1234) << "one decimal less for three integer digits";
  EXPECT_EQ(VariableRamTable[89].decimals, 1u);
  EXPECT_EQ(show(89, 99.9f), 999) << "just below the decade the hysteresis keeps one decimal";
  EXPECT_EQ(VariableRamTable[89].decimals, 1u);
  EXPECT_EQ(show(89, 12.3f), 1230);
  EXPECT_EQ(VariableRamTable[89].decimals, 2u);
  // With fixed decimals a wide value overflows: the field turns colour 214.
  choose(UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_L, UNIT_HA, 0x82, kRateRow);
  EXPECT_EQ(show(kRateRow, 123.45f), 12345);
  EXPECT_EQ(last_attribute(kRateField, 3, mark_), UNITS_OVERFLOW_COLOR);
  EXPECT_EQ(show(kRateRow, 1.5f), 150);
  EXPECT_EQ(last_attribute(kRateField, 3, mark_), UNITS_BACKGROUND_COLOR);
}

TEST_F(UnitsOfMeasure, StoredChoicesOutsideTheUnitListsAreNeverUsed) {
  boot();
  // A choice past the unit table is shown with the default (l/ha).
  choose(UNITS_FLOWS_VOLUMETRIC_DOSES, 200, 201, 0, kRateRow);
  EXPECT_EQ(show(kRateRow, 100.0f), 100);
  // A unit of the wrong kind (kg for a volume rate) likewise.
  choose(UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_KG, UNIT_HA, 0, kRateRow);
  EXPECT_EQ(show(kRateRow, 100.0f), 100);
  // At start after a change of unit system, a valid customised choice is
  // kept, an invalid one goes back to the terminal system's default.
  static uint8_t kept[3], fixed[3];
  in_task([] {
    diag.UnitsSystem = UNITS_IMP;
    diag.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES] = {UNIT_USGAL, UNIT_HA, 1};
    diag.UnitSubcatDgnTable[UNITS_SPEEDS_PROPELLING] = {77, UNIT_H, 1};
    (void)unitsInit();
    memcpy(kept, &diag.UnitSubcatDgnTable[UNITS_FLOWS_VOLUMETRIC_DOSES], 3);
    memcpy(fixed, &diag.UnitSubcatDgnTable[UNITS_SPEEDS_PROPELLING], 3);
  });
  EXPECT_EQ(diag.UnitsSystem, UNITS_METRIC);
  EXPECT_EQ(kept[0], UNIT_USGAL);
  EXPECT_EQ(kept[1], UNIT_HA);
  EXPECT_EQ(fixed[0], UNIT_KM);
  EXPECT_EQ(fixed[1], UNIT_H);
}

TEST_F(UnitsOfMeasure, FactoryResetIsAskedOnlyWithUserSettings) {
  boot();
  static uint8_t r[3];
  in_task([] {
    diag.UnitsSystem = UNITS_METRIC;
    for (uint8_t s = 0; s < UNITS_MAX_SUBCATEGORIES; ++s) {
      const uint8_t* d = unitsDefaultOf(UNITS_METRIC, s);
      diag.UnitSubcatDgnTable[s] = {d[0], d[1], d[2]};
    }
    UnitsFactoryResetRequired = 0;
    r[0] = unitsRequestReturnToFactorySettings();
    diag.UnitSubcatDgnTable[UNITS_SPEEDS_PROPELLING].unit1 = UNIT_MI;
    r[1] = unitsRequestReturnToFactorySettings();
    r[2] = unitsRequestReturnToFactorySettings();
    unitsCancelReturnToFactorySettings();
  });
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 1);
  EXPECT_EQ(r[2], 0) << "a pending request is not asked again";
}

// An hour of spraying counted second by second reads one hour on the
// counters page, in hours and in minutes.
TEST_F(UnitsOfMeasure, AnHourOfCountedWorkReadsOneHour) {
  boot();
  static uint32_t shown[2];
  in_task([] {
    const uint8_t regulating = controlling_bool;
    const float before = sum_delta_time;
    controlling_bool = 1;
    for (int s = 0; s < 3600; ++s) counter_timer();
    controlling_bool = regulating;
    const float counted = sum_delta_time - before;
    const unit_subcat_dgn_t units[2] = {{UNIT_H, NO_UNIT, 0x82}, {UNIT_MIN, NO_UNIT, 0x80}};
    for (int i = 0; i < 2; ++i) {
      diag.UnitSubcatDgnTable[UNITS_COUNTERS_TIME] = units[i];
      VariableRamTable[UI_UNITS_TRIP_TIME].init_done = 0;
      VariableRamTable[UI_UNITS_TRIP_TIME].cache_vt = 0xFFFFFFFFu;
      unitsChangeNumericValue(UI_UNITS_TRIP_TIME, counted);
      shown[i] = VariableRamTable[UI_UNITS_TRIP_TIME].cache_vt;
    }
  });
  EXPECT_EQ(shown[0], 100u) << "1.00 h";
  EXPECT_EQ(shown[1], 60u) << "60 min";
}

} // namespace

namespace {

// A value beyond what the number variable holds reaches the terminal at
// the variable's (or the input's) limit, never as an undefined conversion;
// a value that is not a number is not sent (the field keeps its last).
TEST_F(UnitsOfMeasure, ValuesBeyondTheVariableSaturateAndNoNumberIsNotSent) {
  boot();
  struct Case {
    const char* what;
    uint8_t row, subcat, u1, u2, decimals;
    float value;
    uint32_t sent; // 12345: unchanged
  } cases[] = {
      {"25000 ha in ft2 passes the 32-bit integer", UI_UNITS_TRIP_AREA, UNITS_COUNTERS_SURFACE, UNIT_FT2, NO_UNIT, 0x80,
       25000.0f, 0x7FFFFFFFu},
      {"1000 ha in ft2", UI_UNITS_TRIP_AREA, UNITS_COUNTERS_SURFACE, UNIT_FT2, NO_UNIT, 0x80, 1000.0f, 107639000u},
      {"infinity", UI_UNITS_TRIP_AREA, UNITS_COUNTERS_SURFACE, UNIT_HA, NO_UNIT, 0x82, INFINITY, 0x7FFFFFFFu},
      {"minus infinity on a positive row", UI_UNITS_TRIP_AREA, UNITS_COUNTERS_SURFACE, UNIT_HA, NO_UNIT, 0x82,
       -INFINITY, 0u},
      {"1e30", UI_UNITS_TRIP_AREA, UNITS_COUNTERS_SURFACE, UNIT_HA, NO_UNIT, 0x82, 1e30f, 0x7FFFFFFFu},
      {"-5 on a positive row", UI_UNITS_TRIP_AREA, UNITS_COUNTERS_SURFACE, UNIT_HA, NO_UNIT, 0x82, -5.0f, 0u},
      {"NaN", UI_UNITS_TRIP_AREA, UNITS_COUNTERS_SURFACE, UNIT_HA, NO_UNIT, 0x82, NAN, 12345u},
      // Input 1800 (0..99999 l/ha): at its maximum, never above.
      {"a million l/ha in the rate input", 89, UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_L, UNIT_HA, 0x80, 1e6f, 99999u},
      {"infinity in the rate input", 89, UNITS_FLOWS_VOLUMETRIC_DOSES, UNIT_L, UNIT_HA, 0x80, INFINITY, 99999u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static Case now;
    static uint32_t sent;
    now = c;
    in_task([] {
      diag.UnitSubcatDgnTable[now.subcat] = {now.u1, now.u2, now.decimals};
      VariableRamTable[now.row].init_done = 0;
      unitsChangeNumericValue(now.row, 1.0f);
      VariableRamTable[now.row].cache_vt = 12345u;
      unitsChangeNumericValue(now.row, now.value);
      sent = VariableRamTable[now.row].cache_vt;
    });
    EXPECT_EQ(sent, c.sent);
  }
}

// The work mask's questions to the engine: a speed in revolutions per
// minute is shown in tens; the tank's display resolution is taken in the
// operator's unit; the large tank digits show the value in that unit.
TEST_F(UnitsOfMeasure, PumpSpeedTankResolutionAndLargeDigitsFollowTheUnit) {
  boot();
  static float pump_shown[2], factor, terminal;
  static uint8_t minute[2], decimals;
  in_task([] {
    const unit_subcat_dgn_t pumps[2] = {{UNIT_ROUND, UNIT_MIN, 0x80}, {UNIT_ROUND, UNIT_S, 0x81}};
    for (int i = 0; i < 2; ++i) {
      diag.UnitSubcatDgnTable[UNITS_ROTSPEEDS_PUMPS] = pumps[i];
      VariableRamTable[UI_UNITS_PUMP_SPEED].init_done = 0;
      umdrehungen_pro_minute_pumpe_f = 544.0f;
      DisplayActualPumpSpeed(0);
      minute[i] = unitsIsMinuteUnit(UNITS_ROTSPEEDS_PUMPS);
      pump_shown[i] = VariableRamTable[UI_UNITS_PUMP_SPEED].cache;
    }
    // 10 US gal resolution of the tank display, 37.85 l.
    diag.UnitSubcatDgnTable[UNITS_VOLUMES_MACHINE] = {UNIT_USGAL, NO_UNIT, 0x80};
    diag.VolumeDisplayResolution = 10;
    VariableRamTable[UI_UNITS_TANK].init_done = 0;
    unitsChangeNumericValue(UI_UNITS_TANK, 0.0f);
    bin_contents_displayed_defined = 0;
    DisplayActualTankLevel(0);
    factor = unitsConversionFactor(UI_UNITS_TANK);
    terminal = unitsTerminalValue(UI_UNITS_TANK, 1000.0f, &decimals);
  });
  EXPECT_EQ(minute[0], 1);
  EXPECT_EQ(pump_shown[0], 540.0f) << "rpm in tens";
  EXPECT_EQ(minute[1], 0);
  EXPECT_EQ(pump_shown[1], 544.0f) << "per second: as measured";
  EXPECT_NEAR(factor, 0.264172f, 1e-5f);
  EXPECT_NEAR(bin_contents_resolution_f, 37.854f, 0.01f) << "10 US gal in litres";
  EXPECT_EQ(terminal, 264.0f) << "1000 l are 264 US gal on the large digits";
  EXPECT_EQ(decimals, 0);
}

} // namespace
