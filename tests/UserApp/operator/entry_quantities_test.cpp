// Every number entry of the rate, density, calibration, tank, layout and
// configuration pages takes the quantity it names, typed on a metric and on
// a US terminal into the input the page shows: the table gives, per input,
// the quantity in the unit the operator reads (l/ha, kg/l, litres, bar,
// km/h ... or US gal/ac, lb/ft3, gal, psi, mph ...), the value typed, the
// stored field in its base unit and the limits the entry keeps. The
// factors between the units are written here (US gallon 3.785411784 l,
// acre 4046.8564224 m2, pound 0.45359237 kg, psi 0.0689475729 bar, mile
// 1609.344 m, inch 2.54 cm), not taken from the firmware.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "SPR_FaceValues.h"
#include "SPR_Nozzles.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_TcCoupling.h"
#include "TDX_Task.h"
#include "UI_PoolNames.h"
#include "UI_VTChange.h"
#include "UI_VTChangeRules.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "unit_factors.h"

namespace entry_quantities_test {
namespace {

using sim::kMilli;

using namespace unitfactors;            // base units per displayed unit
constexpr uint8_t kEntryUsUnits = 0x5A; // Language Command byte 5: distance, area imperial/US; volume, mass US

constexpr double kCalibrationPulses = 100000.0;  // counted by a tank-method calibration
constexpr double kCalibrationFlow = 48.0;        // l/min of a nozzle-method calibration
constexpr double kCalibrationPulsesPerL = 500.0; // the flowmeter's pulses before it

float stored(const void* field) { return vtentry::stored_float(field); }

// What each entry stores, in the base unit, from the shown page's
// machine; `typed` is the entry in base units.
// The machines the entries are typed on: the checked-in one, two with
// the automatic cleaning (fresh-water valve, additional tank's empty
// sensor) whose window shows its program and PTO speed (time mode) or its
// volume (volume mode), and one whose selectable nozzles, as sections,
// offer the section rate control by sensors (its page holds the rates).
enum Machine : uint8_t { kPlain, kCleaningByTime, kCleaningByVolume, kRateControl };
constexpr uint8_t kCleaningProgram = 7;
// Three selectable nozzle holders, the nozzles as sections, the rate
// control by sensors offered.
constexpr const char* kRateControlLines = "function 0x064 SELECTABLE_NOZZLE_1 port1=out:1\n"
                                          "function 0x065 SELECTABLE_NOZZLE_2 port1=out:2\n"
                                          "function 0x066 SELECTABLE_NOZZLE_3 port1=out:5\n"
                                          "Nozzles_combinations = 0x07\n"
                                          "SectionMode = 0x08\n"
                                          "Vario_Select_option_bits = 0x01\n";

struct Entry {
  uint16_t page;  // data mask that shows the input
  uint16_t input; // input object typed into
  const char* metric;
  const char* us; // the quantity's unit on each terminal ("" for a count)
  double per_metric, per_us;
  double typed_metric, typed_us; // in the terminal's unit
  double lo, hi;                 // the entry's limits in the base unit (NaN: none)
  std::function<double()> field;
  std::function<double(double typed)> expected; // nullptr: the typed value itself
  Machine machine = kPlain;
};

const double kNone = std::nan("");

// The coefficient of the first point of a user nozzle: flow x 100 x 1000
// over the root of the pressure x 100 (bar), truncated.
double first_point_coefficient(double lpm, double bar) {
  return std::trunc(lpm * 100.0 * 1000.0 / std::sqrt(bar * 100.0));
}

int16_t stored_i16(const void* field) {
  int16_t v;
  std::memcpy(&v, field, sizeof v);
  return v;
}

// The coefficient of the second point: what the flow at the second
// pressure (bar x 100) exceeds the first point's law by, x 10000 over the
// pressures' difference (the figures of clear water: density 1).
double second_point_coefficient(double lpm) {
  const double c1 = double(diag.User_Nozzle_coef_uli[17]), p1 = stored(&diag.Pressure_ref_Nozzle_no_ISO[2]) * 100.0,
               p2 = stored(&diag.User_Second_Point_Press_f[2]);
  return std::trunc((lpm * 100.0 - c1 * std::sqrt(p2) / 1000.0) * 10000.0 / (p2 - p1));
}

const Entry kEntries[] = {
    // the work mask: the target rate
    {UI_MASK_WORK, 1800, "l/ha", "gal/ac", 1.0, kGalPerAcre, 250.0, 20.0, kNone, kNone,
     [] { return stored(&diag.ApplicationRateSet); }, nullptr},
    // the filling page: the tank's contents, the fill targets, the stirring levels
    {UI_MASK_FILLING, 1838, "l", "gal", 1.0, kGal, 1800.0, 500.0, kNone, kNone,
     [] { return double(diag.bin_contents_f); }, nullptr},
    {UI_MASK_FILLING, 1839, "l", "gal", 1.0, kGal, 2000.0, 550.0, kNone, kNone,
     [] { return double(tank_contents_set_table_f[0]); }, nullptr},
    {UI_MASK_FILLING, 1854, "l", "gal", 1.0, kGal, 2400.0, 650.0, kNone, kNone,
     [] { return double(_2nd_limit_tank_contents_set_table_f[0]); }, nullptr},
    {UI_MASK_FILLING, 1897, "l", "gal", 1.0, kGal, 500.0, 130.0, kNone, kNone,
     [] { return stored(&diag.minimum_bin_contents_for_stiring_f); }, nullptr},
    {UI_MASK_FILLING, 1844, "l", "gal", 1.0, kGal, 1100.0, 300.0, kNone, kNone,
     [] { return stored(&diag.minimum_bin_contents_for_2nd_stiring_f); }, nullptr},
    // the flowmeters: pulses per litre or per gallon, the return flows at 3 bar
    {UI_MASK_FLOW_CALIBRATION, 1809, "pulses/l", "pulses/gal", 1.0, 1.0 / kGal, 550.0, 2000.0, kNone, kNone,
     [] { return stored(&diag.impulse_l_dfm1_f); }, nullptr},
    {UI_MASK_FLOW_CALIBRATION, 1810, "pulses/l", "pulses/gal", 1.0, 1.0 / kGal, 450.0, 1700.0, kNone, kNone,
     [] { return stored(&diag.impulse_l_filling_f); }, nullptr},
    {UI_MASK_FLOW_CALIBRATION, 1813, "pulses/l", "pulses/gal", 1.0, 1.0 / kGal, 650.0, 2400.0, kNone, kNone,
     [] { return stored(&diag.impulse_l_backflow_f); }, nullptr},
    {UI_MASK_FLOW_CALIBRATION, 1893, "pulses/l", "pulses/gal", 1.0, 1.0 / kGal, 350.0, 1300.0, kNone, kNone,
     [] { return stored(&diag.impulse_l_transfert_f); }, nullptr},
    {UI_MASK_FLOW_CALIBRATION, 1842, "l/min", "gal/min", 1.0, kGal, 12.5, 3.3, kNone, kNone,
     [] { return stored(&diag.sections_ReturnFlowAt3Bars); }, nullptr},
    {UI_MASK_FLOW_CALIBRATION, 1843, "l/min", "gal/min", 1.0, kGal, 8.5, 2.2, kNone, kNone,
     [] { return stored(&diag._3_ways_section_valve_ReturnFlowAt3Bars); }, nullptr},
    // the calibrations' results: pulses per litre from the litres a tank
    // gave and from one nozzle's flow (the counts of the run before)
    {UI_MASK_FLOW_CALIBRATION, 1840, "l", "gal", 1.0, kGal, 200.0, 50.0, kNone, kNone,
     [] { return stored(&diag.impulse_l_dfm1_f); }, [](double l) { return kCalibrationPulses / l; }},
    {UI_MASK_FLOW_CALIBRATION, 1841, "l/min", "gal/min", 1.0, kGal, 1.1, 0.29, kNone, kNone,
     [] { return stored(&diag.impulse_l_dfm1_f); },
     [](double lpm) { return kCalibrationFlow * kCalibrationPulsesPerL / (double(diag.anz_duesen_total_i) * lpm); }},
    // the row spacings
    {UI_MASK_GEOMETRY, 1768, "cm", "in", 1.0, kInch, 50.0, 20.0, kNone, kNone,
     [] { return stored(&diag.Boom_spacing[0]); }, nullptr},
    {UI_MASK_GEOMETRY, 1769, "cm", "in", 1.0, kInch, 60.0, 24.0, kNone, kNone,
     [] { return stored(&diag.Boom_spacing[1]); }, nullptr},
    {UI_MASK_GEOMETRY, 1770, "cm", "in", 1.0, kInch, 75.0, 30.0, kNone, kNone,
     [] { return stored(&diag.Boom_spacing[2]); }, nullptr},
    {UI_MASK_GEOMETRY, 1771, "cm", "in", 1.0, kInch, 80.0, 32.0, kNone, kNone,
     [] { return stored(&diag.Boom_spacing[3]); }, nullptr},
    {UI_MASK_GEOMETRY, 1772, "cm", "in", 1.0, kInch, 90.0, 36.0, kNone, kNone,
     [] { return stored(&diag.Boom_spacing[4]); }, nullptr},
    // a user nozzle (17) on the nozzle calibration page: its two points
    // and the pressure of the shown performance
    {UI_MASK_NOZZLE_CALIBRATION, 1882, "bar", "psi", 1.0, kPsi, 4.0, 58.0, 0.5, 10.0,
     [] { return stored(&diag.Pressure_ref_Nozzle_no_ISO[2]); }, nullptr},
    {UI_MASK_NOZZLE_CALIBRATION, 1881, "l/min", "gal/min", 1.0, kGal, 1.6, 0.42, kNone, kNone,
     [] { return double(diag.User_Nozzle_coef_uli[17]); },
     [](double lpm) { return first_point_coefficient(lpm, stored(&diag.Pressure_ref_Nozzle_no_ISO[2])); }},
    {UI_MASK_NOZZLE_CALIBRATION, 1884, "bar", "psi", 1.0, kPsi, 8.0, 116.0, kNone, kNone,
     [] { return stored(&diag.User_Second_Point_Press_f[2]) / 100.0; }, nullptr},
    {UI_MASK_NOZZLE_CALIBRATION, 1883, "l/min", "gal/min", 1.0, kGal, 2.3, 0.61, kNone, kNone,
     [] { return double(stored_i16(&diag.User_Second_Point_coef[2])); }, second_point_coefficient},
    {UI_MASK_NOZZLE_CALIBRATION, 1852, "bar", "psi", 1.0, kPsi, 3.0, 43.5, kNone, kNone,
     [] { return Display_Perf_Pres_f / 100.0; }, nullptr},
    // the work pressure window and the nominal speed (the nozzle list's fourth page)
    {UI_MASK_NOZZLE_CALIBRATION, 1848, "bar", "psi", 1.0, kPsi, 2.0, 29.0, kNone, kNone,
     [] { return stored(_ptr_diag_LowWorkPressure_f); }, nullptr},
    {UI_MASK_NOZZLE_CALIBRATION, 1849, "bar", "psi", 1.0, kPsi, 6.0, 87.0, kNone, kNone,
     [] { return stored(_ptr_diag_HighWorkPressure_f); }, nullptr},
    {UI_MASK_NOZZLE_CALIBRATION, 1850, "km/h", "mph", 1.0, kMph, 8.0, 5.0, kNone, kNone,
     [] { return stored(_ptr_diag_NominalWorkSpeed_f); }, nullptr},
    // counts: the side configuration's selection and nozzles, the joystick's time-out
    {UI_MASK_SIDE_CONFIGURATION, 1765, "", "", 1.0, 1.0, 2.0, 2.0, kNone, kNone,
     [] { return double(Side_single_selection_idx); }, nullptr},
    {UI_MASK_SIDE_CONFIGURATION, 1767, "", "", 1.0, 1.0, 3.0, 3.0, kNone, kNone,
     [] { return double(Side_range_selection_end_idx); }, nullptr},
    {UI_MASK_SIDE_CONFIGURATION, 1766, "", "", 1.0, 1.0, 2.0, 2.0, kNone, kNone,
     [] { return double(Side_range_selection_start_idx); }, nullptr},
    {UI_MASK_SIDE_CONFIGURATION, 1764, "", "", 1.0, 1.0, 12.0, 12.0, kNone, kNone,
     [] { return double(UI_SideSprayingArea(1, 0)->Nozzle_number); }, nullptr},
    {UI_MASK_AUX_SETTINGS, 1851, "", "", 1.0, 1.0, 5.0, 5.0, 2.0, 9.0,
     [] { return double(diag.Joystick_Assistant_timeout); }, nullptr},
    // the nozzles of the first five sections (the sections' view of the
    // sections page): the spraying task takes each
    {UI_MASK_BOOM_SECTIONS, 1816, "", "", 1.0, 1.0, 2.0, 2.0, kNone, kNone, [] { return double(diag.Side_Table[0]); },
     nullptr},
    {UI_MASK_BOOM_SECTIONS, 1817, "", "", 1.0, 1.0, 3.0, 3.0, kNone, kNone, [] { return double(diag.Side_Table[1]); },
     nullptr},
    {UI_MASK_BOOM_SECTIONS, 1818, "", "", 1.0, 1.0, 1.0, 1.0, kNone, kNone, [] { return double(diag.Side_Table[2]); },
     nullptr},
    {UI_MASK_BOOM_SECTIONS, 1819, "", "", 1.0, 1.0, 3.0, 3.0, kNone, kNone, [] { return double(diag.Side_Table[3]); },
     nullptr},
    {UI_MASK_BOOM_SECTIONS, 1820, "", "", 1.0, 1.0, 2.0, 2.0, kNone, kNone, [] { return double(diag.Side_Table[4]); },
     nullptr},
    // the automatic cleaning's window on the filling page: the program and
    // PTO speed by time, the transfer volume by volume (at least 10 l)
    {UI_MASK_FILLING, 1885, "", "", 1.0, 1.0, 5.0, 5.0, 1.0, 10.0, [] { return double(diag.RinseflowProg & 0x0Fu); },
     nullptr, kCleaningByTime},
    {UI_MASK_FILLING, 1886, "rpm", "rpm", 1.0, 1.0, 450.0, 450.0, kNone, kNone,
     [] { return stored(&diag.RinseflowPTOSpeed_f); }, nullptr, kCleaningByTime},
    {UI_MASK_FILLING, 1880, "l", "gal", 1.0, kGal, 200.0, 55.0, 10.0, kNone,
     [] { return stored(&diag.RinseflowPTOSpeed_f); }, nullptr, kCleaningByVolume},
    // the rates (last, the nozzles' figures before at density 1): a mass rate sets the rate by the density (1.0 kg/l),
    // then the density itself
    {UI_MASK_SECTION_RATE_CONTROL, 1822, "g/m2", "lb/ac", 1.0, kLbPerAcre, 25.0, 20.0, kNone, kNone,
     [] { return stored(&diag.ApplicationRateSet); }, [](double g_m2) { return g_m2 / 1.0 * 10.0; }, kRateControl},
    {UI_MASK_SECTION_RATE_CONTROL, 1821, "kg/l", "lb/ft3", 1.0, kLbPerFt3, 1.2, 75.0, 0.5, 2.0,
     [] { return stored(&diag.Density_Liquid_f[0]); }, nullptr, kRateControl},
};

class EntryQuantities : public booted::BootedSprayer {
protected:
  // The page by the operator's keys along its route from the work mask
  // (operator_routes.h).
  void open(uint16_t page) {
    const vtpeer::VtModel& m = vt_->model();
    if (m.active_mask() == page) return;
    ASSERT_EQ(routes::open_page(*vt_, page), "") << m.describe();
    sim::run_for(700 * kMilli);
    ASSERT_EQ(m.active_mask(), page) << m.describe();
  }
  // The nozzle page's lines that show `input`: the calibration points by
  // the calibration key ("Calib.", the fifth of 640), the work pressure
  // window by the pages key ("Pages", the second) from the page's first
  // state (the back key, the tenth, leaves the calibration keys).
  void nozzle_lines_with(uint16_t input) {
    const vtpeer::VtModel& m = vt_->model();
    if (m.is_shown(input)) return;
    const bool point = input == 1882 || input == 1881 || input == 1884 || input == 1883 || input == 1852;
    if (!point && m.is_shown(1882)) press_key(10);
    press_key(point ? 5 : 2);
  }
  // An option that needs a restart raises its alarm over the page: the
  // operator acknowledges it (the alarm's first key).
  void acknowledge(uint16_t page) {
    for (int i = 0;
         i < 4 && vt_->model().active_mask() != page && vt_->model().active_soft_key_mask() == UI_SKM_LAST_DISPATCHED;
         ++i)
      press_key(1);
  }
  double shown_decimals(uint16_t input) {
    const vtpeer::VtObject* o = vt_->model().object(input);
    return o ? double(o->get(11)) : -1.0;
  }

  void run(bool us, const test::VtSetup& setup) {
    for (Machine m : {kPlain, kCleaningByTime, kCleaningByVolume, kRateControl}) {
      SCOPED_TRACE(testing::Message() << "machine " << int(m));
      run_on(m, us, setup);
      if (HasFatalFailure()) return;
      vt_.reset();
      sim::power_off();
    }
  }
  void run_on(Machine machine, bool us, const test::VtSetup& setup) {
    with_plant_ = false;
    static Machine seeded;
    seeded = machine;
    boot(
        [](_diag& d) {
          d.NumberOfLiquidDensity = 1;
          d.Density_Liquid_f[0] = 1.0f;
          d.FlowConfig = uint8_t((d.FlowConfig | 0x80u | 0x20u) & ~0x10u); // the nozzle page, clear-water figures
          memset(d.SpecificSettingsMask_Level1_Protection, 0, sizeof d.SpecificSettingsMask_Level1_Protection);
          memset(d.PasswordRestrictedArea, 0, sizeof d.PasswordRestrictedArea);
          memset(d.PasswordRestrictedSoftkeys, 0, sizeof d.PasswordRestrictedSoftkeys);
          booted::factory_nozzle_tables(d);
          // the cleaning's volume mode (bit 5) or time mode, its program in the low bits
          if (seeded != kPlain)
            d.RinseflowProg = uint8_t(0x80u | (seeded == kCleaningByVolume ? 0x20u : 0u) | kCleaningProgram);
        },
        setup,
        machine == kRateControl ? kRateControlLines
        : machine == kPlain     ? ""
                            : "function 0x044 FRESH_WATER port1=out:24\nfunction 0x246 ADDTANK_EMPTY port1=in:15\n");
    if (HasFatalFailure()) return;
    const test::ScratchDir scratch(us ? "entry_quantities_us" : "entry_quantities_metric");
    for (int i = 0; i < 40 && vt_->model().active_mask() != UI_MASK_WORK; ++i) sim::run_for(100 * kMilli);
    sim::run_for(1000 * kMilli); // the work mask's values shown
    for (const Entry& e : kEntries) {
      if (e.machine != machine) continue;
      const char* unit = us ? e.us : e.metric;
      SCOPED_TRACE(testing::Message() << "input " << e.input << " in " << unit);
      open(e.page);
      if (HasFatalFailure()) return;
      if (e.page == UI_MASK_NOZZLE_CALIBRATION && vt_->model().object(UI_IN_SINGLE_NOZZLE)->value != 17u) {
        ASSERT_TRUE(vt_->enter_numeric(UI_IN_SINGLE_NOZZLE, 17)); // the user nozzle 17
        sim::run_for(700 * kMilli);
      }
      if (e.page == UI_MASK_NOZZLE_CALIBRATION) nozzle_lines_with(e.input);
      if (e.page == UI_MASK_BOOM_SECTIONS && !vt_->model().is_shown(e.input)) press_key(5); // the sections' view
      if (e.input == 1840 || e.input == 1841) {
        // the counts a calibration run leaves for its result
        in_task([] {
          kalibrierung_dfm1_bool_old = 1;
          summe_impulse_dfm1_tmp_l = uint32_t(kCalibrationPulses);
          cal_facevalue_l_min_f = float(kCalibrationFlow);
          impulse_l_dfm1_f_old = float(kCalibrationPulsesPerL);
        });
      }
      ASSERT_TRUE(vt_->model().is_shown(e.input)) << vt_->describe();
      const double per = us ? e.per_us : e.per_metric, typed = us ? e.typed_us : e.typed_metric;
      const double decimals = unit[0] ? shown_decimals(e.input) : 0.0;
      ASSERT_GE(decimals, 0.0);
      const double scale = std::pow(10.0, decimals);
      const uint32_t raw = uint32_t(std::lround(typed * scale));
      ASSERT_TRUE(vt_->enter_numeric(e.input, raw)) << typed << " " << unit << " as " << raw;
      sim::run_for(500 * kMilli);
      acknowledge(e.page);
      const double base = typed * per;
      const double want = e.expected ? e.expected(base) : base;
      // A rounding of the typed value by the entry stays within its last decimal.
      const double tolerance =
          (e.expected ? std::max(std::fabs(want) * 0.01, 2.0) : per / scale / 2.0) + 1e-4 * std::fabs(want);
      EXPECT_NEAR(e.field(), want, tolerance) << typed << " " << unit;
      // The limits: the input's maximum (or the entry's own refusal) keeps
      // a value beyond them out, the stored value stays.
      if (!std::isnan(e.hi)) {
        const double before = e.field();
        const uint32_t beyond = unit[0] ? uint32_t(std::lround(e.hi * 1.05 / per * scale)) : uint32_t(e.hi + 1.0);
        if (vt_->enter_numeric(e.input, beyond)) sim::run_for(500 * kMilli);
        acknowledge(e.page);
        EXPECT_NEAR(e.field(), before, 1e-6) << "beyond the limit " << e.hi;
      }
      if (!std::isnan(e.lo) && e.lo > 0.0) {
        const double before = e.field();
        const uint32_t below = unit[0] ? uint32_t(std::lround(e.lo * 0.8 / per * scale)) : uint32_t(e.lo - 1.0);
        if (vt_->enter_numeric(e.input, below)) sim::run_for(500 * kMilli);
        acknowledge(e.page);
        EXPECT_NEAR(e.field(), before, 1e-6) << "below the limit " << e.lo;
      }
    }
    booted::write_screen(vt_->model(), (scratch.path() / "last_page.png").string());
  }
};

TEST_F(EntryQuantities, EveryEntryTakesItsQuantityOnAMetricTerminal) { run(false, {}); }

TEST_F(EntryQuantities, EveryEntryTakesItsQuantityOnAUsTerminal) {
  test::VtSetup us;
  us.language[4] = kEntryUsUnits;
  run(true, us);
}

} // namespace
} // namespace entry_quantities_test
