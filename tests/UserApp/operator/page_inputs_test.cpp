// Every input of every page the checked-in machines offer, as a person
// meets it at the terminal: the walk opens each page (and each view of a
// page that has more, the sections' second page among them) by the soft
// keys along its route (operator_routes.h: every page a machine may offer,
// the menus in the order the machine turns them, the service level's last)
// and reads every input the page shows. The table gives, per input, what
// it holds (a stored setting, a value of the run, or why it holds neither:
// a choice of what the page shows, a code, a value owned by a task), the
// field it shows in its base unit, the quantity's unit on a metric and on a
// US terminal (base units per shown unit; the factors written here: US
// gallon 3.785411784 l, acre 4046.8564224 m2, pound 0.45359237 kg, psi
// 0.0689475729 bar, mile 1609.344 m, foot 0.3048 m, inch 2.54 cm: unit_factors.h) and a
// value to type. A setting shows its stored value before anyone types
// (within half a step of the decimals the input shows, within the input's
// limits), takes the input's limits typed (its largest, and its smallest
// where that is above 0 or refused: stored, clamped to the machine's own limit or
// refused where the table says so, and shown as stored at the decimals the
// input had), then the value typed at the input's unit and decimals, and
// shows it again after a power cycle; an input the table does not know
// fails the walk. One boot and one
// power cycle per row of machines: every checked-in machine, the README's
// and the options machine on the terminals they were checked on, the
// others on a metric terminal that a US terminal replaces at the power
// cycle (the stored values shown in the other units). The data masks a
// machine's walk reaches are those its keys offer
// (docs/operator-interface.md, the pages each machine reaches).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SPR_BoomGeometry.h"
#include "SPR_FaceValues.h"
#include "SPR_Nozzles.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"
#include "UI_DisplayParameterPages.h"
#include "UI_PoolNames.h"
#include "UI_RowSpacing.h"
#include "UI_VTChange.h"
#include "Units.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "unit_factors.h"

namespace {

using sim::kMilli;

using namespace unitfactors;

double stored_f32(const void* field) {
  float v;
  std::memcpy(&v, field, sizeof v);
  return v;
}
double stored_u16(const void* field) {
  uint16_t v;
  std::memcpy(&v, field, sizeof v);
  return v;
}

// What an input holds.
enum Kind : uint8_t {
  kSetting, // a stored setting: shown, typed, shown again after a power cycle
  kRun,     // a value of the run: shown, typed; after a power cycle it shows the run's value again
  kShown,   // a value it shows and takes no entry for here (measured, derived): shown before and after
  kOther,   // neither: a choice of what the page shows, a code, a task's value (`why` says which)
};

struct Row {
  uint16_t input;
  Kind kind;
  double per_metric, per_us;     // base units per shown unit (1 for counts and lists)
  double typed_metric, typed_us; // in the shown unit; a list's index
  std::function<double()> field; // the shown field in base units (a list's index)
  const char* why = "";
  const char* text = nullptr; // a text input: what is typed (field unused)
  bool refused = false;       // the machine cannot keep the value typed: the entry refuses it
};

const double kNoType = std::nan("");
constexpr uint8_t kWidth = 1, kBackground = 3; // an input number's attributes
constexpr uint32_t kFontWidth = 12;            // pixels of a character of the inputs' font
// Entries that clamp a value to the machine's own limit: the fill contents,
// the fill target and the second fill limit to the tank's capacity, the
// pump's set speed to the pump's maximum, the tank's capacity to what its
// gauge reads (a machine whose tank the gauge measures).
const std::set<uint16_t> kClampsLargest = {1838, 1839, 1854, 1811, 1808};
// Entries that refuse their largest value: the low work pressure, whose
// high pressure (kept 1 bar above) would pass its own maximum; the side
// chosen, beyond the machine's sides.
const std::set<uint16_t> kRefusesLargest = {1848, 1765};
// Entries whose smallest value (0) is typed too, and refused: the high work
// pressure, whose low pressure (kept 1 bar below) would pass its own minimum.
const std::set<uint16_t> kRefusesSmallest = {1849};
const double kRetype = -1.0e9; // the value the input shows, typed again (an operator confirming it)

double bit(uint32_t v, uint32_t mask) { return (v & mask) ? 1.0 : 0.0; }
// The area the side configuration shows: of the side chosen (numbered from 1).
const _SideSpraying_area* side_area() {
  static const _SideSpraying_area none{};
  const _SideSpraying_area* a =
      Side_single_selection_idx ? UI_SideSprayingArea(uint8_t(Side_single_selection_idx - 1u), Side_Spraying_area_idx)
                                : nullptr;
  return a ? a : &none;
}
// A nozzle's flow at a calibration point as the page shows it: of the
// liquid or of clear water.
double nozzle_flow(float liquid, float water) { return (ApplyLiquidDensityOnPerformance() ? liquid : water) / 100.0; }
// The section in line k of the sections' view: five a page.
unsigned shown_section(unsigned k) { return 5u * visible_section_page_index + k; }
uint8_t wheel() { return diag.Wheel_Index >= 1 && diag.Wheel_Index <= 3 ? uint8_t(diag.Wheel_Index - 1) : 0; }

std::vector<Row> rows() {
  std::vector<Row> r = {
      // the work mask: the target rate
      {1800, kSetting, 1.0, kGalPerAcre, 180.0, 19.0, [] { return stored_f32(&diag.ApplicationRateSet); }},
      // the filling page (the capacity within what every machine's gauge
      // reads: the vineyard's 1500 l)
      // the filling mode: none (bit 7), else the machine's own (1 container, 2 tank; none without one)
      {1901, kSetting, 1, 1, kRetype, kRetype,
       [] {
         const uint8_t s = diag.container_state_b;
         return (s & 0x80) ? 0.0 : (s & 0x0F) == 1 ? 1.0 : (s & 0x0F) == 2 ? 2.0 : 0.0;
       }},
      {1808, kSetting, 1.0, kGal, 1400.0, 370.0, [] { return stored_f32(&diag.tank_contents_max_f); }},
      {1746, kSetting, 1.0, kGal, 400.0, 110.0, [] { return stored_f32(&diag._2nd_Tank_contents_max_f); }},
      {1806, kSetting, 1.0, kGal, 150.0, 40.0, [] { return stored_f32(&diag.container_alarm_rest_f); }},
      {1847, kSetting, 1.0, kGal, 50.0, 13.0, [] { return stored_f32(&diag._2nd_Tank_alarm_rest_f); }},
      {1838, kRun, 1.0, kGal, 1000.0, 260.0, [] { return double(bins_content_table_f[0]); }},
      {1839, kRun, 1.0, kGal, 1200.0, 320.0, [] { return double(tank_contents_set_table_f[0]); }},
      {1854, kRun, 1.0, kGal, 1300.0, 340.0, [] { return double(_2nd_limit_tank_contents_set_table_f[0]); }},
      {1897, kSetting, 1.0, kGal, 500.0, 130.0, [] { return stored_f32(&diag.minimum_bin_contents_for_stiring_f); }},
      {1844, kSetting, 1.0, kGal, 1100.0, 300.0, [] { return stored_f32(&diag.minimum_bin_contents_for_2nd_stiring_f); }},
      // the settings menu and the ISO settings
      {1922, kSetting, 1, 1, 2, 2, [] { return double(diag.machine_category); }},
      {1780, kSetting, 1, 1, kNoType, kNoType, [] { return double(diag.FixedCfg.Function_Instance) + 1.0; }},
      {1930, kSetting, 1, 1, 0, 0, [] { return bit(diag.FixedCfg.Iso_Options, 0x04) ? 0.0 : 1.0; }},
      {1932, kSetting, 1, 1, 1, 1, [] { return bit(diag.FixedCfg.Iso_Options, 0x08); }},
      {1941, kSetting, 1, 1, 1, 1, [] { return bit(diag.FixedCfg.Iso_Options, 0x40); }},
      // the speed calibration
      {1804, kSetting, 1.0, kPer100Yd, 1300.0, 1100.0, [] { return stored_f32(&diag.impulse_100m_f); }},
      {1920, kSetting, 1, 1, kNoType, kNoType, [] { return double(wheel()); }},
      {1869, kSetting, 1.0, kInch, 180.0, 70.0, [] { return stored_f32(&diag.stored_track_width_f[wheel()]) * 100.0; }},
      {1942, kSetting, 1, 1, 1, 1, [] { return double(diag.ForwardSpeedMode & 0x7F); }},
      {1927, kSetting, 1, 1, 1, 1, [] { return double(diag.ReversedSpeedMode & 0x7F); }},
      {1814, kSetting, 1.0, kMph, 1.5, 1.0, [] { return stored_f32(&diag.MinAutoSpeed); }},
      {1815, kSetting, 1.0, kMph, 3.0, 2.0, [] { return stored_f32(&diag.MinWorkingSpeed); }},
      {1853, kSetting, 1.0, kMph, 6.0, 4.0, [] { return stored_f32(&diag.SimulatedSpeedValue_f); }},
      {1799, kSetting, 1, 1, 5, 6, [] { return double(diag.JumpStart_simulated_speed_time); }},
      // the boom sections: the general view, the sections', the row spacings'
      {1945, kSetting, 1, 1, kNoType, kNoType, [] { return double(Row_spacing_selection); }},
      {1992, kSetting, 1, 1, kNoType, kNoType, [] { return double(Row_spacing_selection); }},
      {1946, kSetting, 1, 1, 1, 1, [] { return double(diag.Boom_options & 1u); }},
      {1900, kSetting, 1, 1, 1, 1, [] { return bit(diag.SectionMode, 0x20); }},
      {4953, kSetting, 1, 1, 0, 0, nullptr, "", "Narrow rows"},
      {4954, kSetting, 1, 1, 0, 0, nullptr, "", "Wide rows"},
      {4955, kSetting, 1, 1, 0, 0, nullptr, "", "Vines"},
      {4956, kSetting, 1, 1, 0, 0, nullptr, "", "Orchard"},
      {4957, kSetting, 1, 1, 0, 0, nullptr, "", "Beds"},
      {1768, kSetting, 1.0, kInch, 50.0, 20.0, [] { return stored_f32(&diag.Boom_spacing[0]); }},
      {1769, kSetting, 1.0, kInch, 60.0, 24.0, [] { return stored_f32(&diag.Boom_spacing[1]); }},
      {1770, kSetting, 1.0, kInch, 75.0, 30.0, [] { return stored_f32(&diag.Boom_spacing[2]); }},
      {1771, kSetting, 1.0, kInch, 80.0, 32.0, [] { return stored_f32(&diag.Boom_spacing[3]); }},
      {1772, kSetting, 1.0, kInch, 90.0, 36.0, [] { return stored_f32(&diag.Boom_spacing[4]); }},
      // the side configuration (the side and area chosen on it are the run's)
      // (the width follows the sections' nozzles and spacing once a spacing is set: not typed here)
      {1805, kSetting, 1.0, kFoot, kNoType, kNoType, [] { return stored_f32(&diag.working_width_f); }},
      {1765, kRun, 1, 1, 2, 2, [] { return double(Side_single_selection_idx); }},
      {1766, kRun, 1, 1, kNoType, kNoType, [] { return double(Side_range_selection_start_idx); }},
      {1767, kRun, 1, 1, kNoType, kNoType, [] { return double(Side_range_selection_end_idx); }},
      {1928, kSetting, 1, 1, kNoType, kNoType,
       [] { return double(side_area()->Distributor_type); }},
      {1764, kSetting, 1, 1, kNoType, kNoType,
       [] { return double(side_area()->Nozzle_number); }},
      {1947, kSetting, 1, 1, kNoType, kNoType,
       [] { return double(side_area()->Nozzle_index); }},
      // the auxiliary settings
      {1851, kSetting, 1, 1, 5, 6, [] { return double(diag.Joystick_Assistant_timeout); }},
      {1902, kSetting, 1, 1, kNoType, kNoType, [] { return double(diag.Joystick & 3u); }},
      {1931, kSetting, 1, 1, 1, 1, [] { return double(diag.Tastor & 3u); }},
      // the geometry: offsets in cm (in), the sections' delays in ms
      {1889, kSetting, 0.01, kInch / 100.0, 50.0, 20.0, [] { return stored_f32(&diag.Booms_MostRightYOffset_f); }},
      {1891, kSetting, 0.01, kInch / 100.0, -80.0, -30.0,
       [] { return stored_f32(&diag.Section_XOffset_Booms_f[section_under_geometry_setting]); }},
      {1785, kSetting, 1, 1, 300, 300, [] { return stored_u16(&diag.Section_On_delay); }},
      {1786, kSetting, 1, 1, 400, 400, [] { return stored_u16(&diag.Section_Off_delay); }},
      {1787, kSetting, 0.01, kInch / 100.0, 30.0, 12.0, [] { return stored_f32(&diag.Connector_1_XOffset_f); }},
      {1890, kSetting, 0.01, kInch / 100.0, 40.0, 16.0, [] { return stored_f32(&diag.Booms_XOffset_f); }},
      // the flow calibration: pulses per litre (gallon), return flows
      {1809, kSetting, 1.0, 1.0 / kGal, 550.0, 2000.0, [] { return stored_f32(&diag.impulse_l_dfm1_f); }},
      {1810, kSetting, 1.0, 1.0 / kGal, 450.0, 1700.0, [] { return stored_f32(&diag.impulse_l_filling_f); }},
      {1813, kSetting, 1.0, 1.0 / kGal, 650.0, 2400.0, [] { return stored_f32(&diag.impulse_l_backflow_f); }},
      {1893, kSetting, 1.0, 1.0 / kGal, 350.0, 1300.0, [] { return stored_f32(&diag.impulse_l_transfert_f); }},
      {1842, kSetting, 1.0, kGal, 12.0, 3.3, [] { return stored_f32(&diag.sections_ReturnFlowAt3Bars); }},
      {1843, kSetting, 1.0, kGal, 8.5, 2.2, [] { return stored_f32(&diag._3_ways_section_valve_ReturnFlowAt3Bars); }},
      // the regulation settings: pressures (bar, psi), the valve's time (tenths of a second), wind
      {1934, kSetting, 1, 1, kNoType, kNoType, [] { return double(diag.Rate_Unit & 1u); }},
      {1801, kSetting, 1.0, kPsi, 9.0, 130.0, [] { return stored_f32(&diag.max_pressure_f); }},
      {1802, kSetting, 1.0, kPsi, 2.0, 29.0, [] { return stored_f32(&diag.min_pressure_f); }},
      {1823, kSetting, 1.0, kPsi, 6.0, 87.0, [] { return stored_f32(&diag.User_Pressure_Boost); }},
      {1793, kSetting, 1.0, kPsi, 3.0, 43.5, [] { return stored_f32(&diag.Pressure_Regulation_Spraying_Off); }},
      {1827, kSetting, 1.0, kPsi, 4.0, 58.0, [] { return stored_f32(&diag.MaxPressure_Regulation_Spraying_Off); }},
      {1792, kSetting, 1, 1, 1.5, 2.0, [] { return diag.Headland_RegValve_CtrlTime / 10.0; }},
      {1803, kSetting, 1.0, kFoot, 5.0, 16.0, [] { return stored_f32(&diag.max_wind_f); }},
      // the pump settings
      {1811, kSetting, 1, 1, 500, 450, [] { return stored_f32(&diag.RPM_SetPoint_pump_f); }},
      {1798, kSetting, 1, 1, 30, 35, [] { return double(diag.Pump_PWM_Level_SprayingOff); }},
      {1807, kSetting, 0.1, 0.1, 20.0, 22.0,
       [] {
         return (diag.enable_prop_pump_control & 0x3Fu) && ProportionnalSprayingPump
                    ? stored_f32(&diag.max_prop_pump_performance_f) / 10.0
                    : stored_f32(&diag.max_pump_performance_f) / 10.0;
       }},
      {1923, kSetting, 1, 1, kNoType, kNoType, [] { return double(diag.enable_prop_pump_control & 1u); }},
      {1903, kSetting, 1, 1, 1, 1, [] { return bit(diag.SectionMode, 0x04) * 2.0 + bit(diag.ConfigBitSet, 0x01); }},
      // the spraying units' regulation needs their actuators, which neither machine has
      {1904, kSetting, 1, 1, 1, 1, [] { return bit(diag.ConfigBitSet, 0x20); }, "", nullptr, true},
      // the section rate control: the rate's preset and step, the mass rate, the density
      {1943, kSetting, 1, 1, kNoType, kNoType, [] { return double(diag.Spraying_Lha_Preset); }},
      {1944, kSetting, 1, 1, 3, 3, [] { return double(diag.Spraying_Lha_StepsChoice) / 5.0 - 1.0; }},
      {1822, kSetting, 1.0, kLbPerAcre, 25.0, 20.0,
       [] { return stored_f32(&diag.ApplicationRateSet) * double(liquid_density_f) / 10.0; }},
      {1821, kSetting, 1.0, kLbPerFt3, 1.2, 75.0, [] { return stored_f32(&diag.Density_Liquid_f[0]); }},
      // the nozzle calibration and settings (options machine: a standard nozzle installed)
      {1909, kSetting, 1, 1, kNoType, kNoType, [] { return double(diag.InstalledSingleNozzle); }},
      // the installed nozzle's calibration points (of the liquid or of clear
      // water) and the pressure of the performance shown; the points' entries
      // act on a user nozzle, the options machine's is a standard one
      {1882, kRun, 1.0, kPsi, 2.5, 36.0, [] { return NozzleCalPoint1_Pres_f / 100.0; }, "", nullptr, true},
      {1881, kRun, 1.0, kGal, 1.5, 0.4, [] { return nozzle_flow(NozzleCalPoint1_Flow, NozzleCalPoint1_CW_Flow); },
       "", nullptr, true},
      {1884, kRun, 1.0, kPsi, 5.0, 72.0, [] { return NozzleCalPoint2_Pres_f / 100.0; }, "", nullptr, true},
      {1883, kRun, 1.0, kGal, 2.0, 0.5, [] { return nozzle_flow(NozzleCalPoint2_Flow, NozzleCalPoint2_CW_Flow); },
       "", nullptr, true},
      {1852, kRun, 1.0, kPsi, 3.5, 50.0, [] { return Display_Perf_Pres_f / 100.0; }},
      {1848, kSetting, 1.0, kPsi, 2.0, 29.0, [] { return stored_f32(_ptr_diag_LowWorkPressure_f); }},
      {1849, kSetting, 1.0, kPsi, 6.0, 87.0, [] { return stored_f32(_ptr_diag_HighWorkPressure_f); }},
      {1850, kSetting, 1.0, kMph, 8.0, 5.0, [] { return stored_f32(_ptr_diag_NominalWorkSpeed_f); }},
      {1905, kSetting, 1, 1, kNoType, kNoType, [] { return double(_ptr_diag_InstalledNozzle_Table[0] & 0x1F); }},
      {1906, kSetting, 1, 1, kNoType, kNoType, [] { return double(_ptr_diag_InstalledNozzle_Table[1] & 0x1F); }},
      {1907, kSetting, 1, 1, kNoType, kNoType, [] { return double(_ptr_diag_InstalledNozzle_Table[2] & 0x1F); }},
      {1908, kSetting, 1, 1, kNoType, kNoType, [] { return double(_ptr_diag_InstalledNozzle_Table[3] & 0x1F); }},
      {1919, kSetting, 1, 1, 1, 1, [] { return double(*_ptr_diag_Vario_Select_strategy); }},
      // the conditions sensors' spraying window (cm, in)
      {1855, kSetting, 1.0, kInch, 80.0, 30.0, [] { return stored_f32(&diag.Cond_Sensors_spraying_window_diameter); }},
      // the driving direction and the pressure calibration
      {1747, kSetting, 1, 1, 10, 12, [] { return double(diag.VehiculeDirection_tolerance_angle); }},
      {1833, kSetting, 1.0, kPsi, 12.0, 170.0, [] { return stored_f32(&diag.WaterPressure_Scale_Step_2); }},
      // the sections' view, on each of its pages: nozzles per section and the
      // permanently switched-off sections (taken by the spraying task at the
      // next start)
      {1816, kShown, 1, 1, kNoType, kNoType, [] { return double(diag.Side_Table[shown_section(0)]); }},
      {1817, kShown, 1, 1, kNoType, kNoType, [] { return double(diag.Side_Table[shown_section(1)]); }},
      {1818, kShown, 1, 1, kNoType, kNoType, [] { return double(diag.Side_Table[shown_section(2)]); }},
      {1819, kShown, 1, 1, kNoType, kNoType, [] { return double(diag.Side_Table[shown_section(3)]); }},
      {1820, kShown, 1, 1, kNoType, kNoType, [] { return double(diag.Side_Table[shown_section(4)]); }},
      {1936, kShown, 1, 1, kNoType, kNoType, [] { return double((sections_perm_off >> shown_section(0)) & 1u); }},
      {1937, kShown, 1, 1, kNoType, kNoType, [] { return double((sections_perm_off >> shown_section(1)) & 1u); }},
      {1938, kShown, 1, 1, kNoType, kNoType, [] { return double((sections_perm_off >> shown_section(2)) & 1u); }},
      {1939, kShown, 1, 1, kNoType, kNoType, [] { return double((sections_perm_off >> shown_section(3)) & 1u); }},
      {1940, kShown, 1, 1, kNoType, kNoType, [] { return double((sections_perm_off >> shown_section(4)) & 1u); }},
  };
  // Inputs that hold no setting of their own here, and why.
  const std::pair<std::vector<uint16_t>, const char*> others[] = {
      {{1762, 1870, 1871, 1872, 1873, 1874, 1875, 1876, 1877, 1878, 1879}, "an access code: cleared once typed"},
      {{1840, 1841}, "a calibration's result: the litres or the flow of a calibration run"},
      {{1918}, "the group of keys the page rearranges"},
      {{1950, 1951, 1952, 1953, 1954}, "the units page's choices: its own table"},
      {{1898, 1899}, "the regulation interaction's values: its module's"},
      {{1773, 1774, 1775, 1776, 1777, 1778, 1779, 1892, 1896}, "the speed regulation's values: its module's"},
      {{1991, 1743, 1744}, "the flap task's values"},
      {{1993, 1994, 1982, 1983, 1980}, "a choice of what the page's task shows"},
      {{1745}, "the arm angle page's threshold: of the arms and point the page chooses (the arm pages' own)"},
      {{1955, 1956, 1957, 1788, 1789, 1790, 1791},
       "the factory page's choice of a parameter and its value in the record's copy (the factory page's own)"},
      {{1969, 1989}, "the driving direction's and work modes' own"},
      {{4950, 4958}, "a name of the user nozzle or work mode shown (none on a standard nozzle)"},
      {{1910}, "the installed nozzle's type, shown"},
  };
  for (const auto& [ids, why] : others)
    for (uint16_t id : ids) r.push_back({id, kOther, 1, 1, kNoType, kNoType, nullptr, why});
  return r;
}

// Texts that name the unit of an input beside it (or its choices), by
// terminal.
struct UnitText {
  uint16_t object, shown_with; // the text, and what shows it on the page (itself, or its list)
  const char *metric, *us;
};
const UnitText kUnitTexts[] = {
    {14953, 14953, "l", "gal"},                 // the tanks' capacities and levels
    {14955, 14955, "cm", "in"},                 // the track width, the row spacings
    {14950, 14950, "km/h", "mph"},              // the speeds
    {14951, 14951, "bar", "psi"},               // the pressures
    {14952, 14952, "m/s", "ft/s"},              // the wind
    {18680, UI_IN_RATE_UNIT, "l/ha", "gal/ac"}, // the rate unit's choices: a volume rate
    {18681, UI_IN_RATE_UNIT, "g/m2", "lb/ac"},  // and a mass rate
};

// The views of a page beyond the one its route opens: the keys (by key
// code) pressed on the page (the sections' view turns to its second page of
// sections by its back key, pressed short).
struct View {
  const char* route;
  std::vector<uint8_t> codes;
};
const View kViews[] = {
    {"boom sections", {19}}, {"boom sections", {19, 4}},   {"boom sections", {16}},
    {"iso settings", {4}},   {"nozzle calibration", {13}}, {"nozzle calibration", {19}},
};

// The data masks one set has and the other lacks, for a failure's message.
std::string masks_apart(const std::set<uint16_t>& reached, const std::set<uint16_t>& listed) {
  std::string out;
  for (uint16_t id : reached)
    if (!listed.count(id)) out += " +" + std::to_string(id);
  for (uint16_t id : listed)
    if (!reached.count(id)) out += " -" + std::to_string(id);
  return out;
}

std::string page_machine_file(const std::string& name) {
  std::ifstream in(std::string(SOURCE_DIR) + "/UserApp/machines/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A checked-in machine (its files, in the order the runs put them), the
// terminal's units before its power cycle and after it, and the data masks
// its keys offer.
struct Machine {
  const char* name;
  std::vector<const char*> files;
  bool us, us_after;
  std::set<uint16_t> data_masks;
};

const std::set<uint16_t> kEveryMachine = {14001, 14003, 14004, 14005, 14006, 14008, 14010};
const std::set<uint16_t> kSettingsMenus = {14021, 14022, 14024, 14025, 14026, 14027, 14028,
                                           14030, 14031, 14032, 14033, 14034, 14119};
std::set<uint16_t> with(std::set<uint16_t> masks, std::initializer_list<std::set<uint16_t>> more) {
  for (const auto& m : more) masks.insert(m.begin(), m.end());
  return masks;
}

const std::set<uint16_t> kOptionsMachine =
    with(kEveryMachine, {kSettingsMenus, {14002, 14007, 14009, 14012, 14013, 14014, 14015, 14016, 14017, 14018,
                                          14019, 14020, 14035, 14037, 14038, 14039, 14040, 14041, 14042, 14043}});

void PrintTo(const Machine& m, std::ostream* os) { *os << m.name; }

const Machine kMachines[] = {
    {"readme_us",
     {"sprayer.machine", "sprayer_run.machine"},
     true,
     true,
     with(kEveryMachine, {kSettingsMenus, {14002, 14009}})},
    {"options_metric", {"sprayer.machine", "sprayer_options.machine"}, false, false, kOptionsMachine},
    {"options_us", {"sprayer.machine", "sprayer_options.machine"}, true, true, kOptionsMachine},
    {"cab_metric_then_us",
     {"sprayer.machine", "sprayer_run.machine", "cab.machine"},
     false,
     true,
     with(kEveryMachine, {kSettingsMenus, {14002, 14019}})},
    {"vineyard_metric_then_us",
     {"vineyard.machine"},
     false,
     true,
     with(kEveryMachine, {{14009, 14013, 14015, 14036, 14037}})},
    {"boom_metric_then_us",
     {"boom.machine"},
     false,
     true,
     with(kEveryMachine, {kSettingsMenus, {14002, 14009, 14012, 14014, 14016, 14035, 14042, 14043}})},
    {"air_assisted_metric_then_us",
     {"air_assisted.machine"},
     false,
     true,
     with(kEveryMachine, {kSettingsMenus, {14009, 14020, 14040}})},
};

// The menus by their soft key masks, and the routes of the pages any
// machine may offer, with the menus as machine `chain` turns them (each
// menu's back key, pressed short, turns to the next) and the service
// level's menus and factory settings last (the level stays open until the
// sprayer restarts).
const char* menu_name(uint16_t keys) {
  switch (keys) {
  case UI_SKM_MENU_MACHINE:
    return "machine menu";
  case UI_SKM_MENU_MACHINE_2:
    return "machine menu 2";
  case UI_SKM_MENU_SETTINGS:
    return "settings menu";
  case UI_SKM_MENU_SETTINGS_2:
    return "settings menu 2";
  default:
    return nullptr;
  }
}

routes::Table machine_routes(const std::vector<uint16_t>& chain) {
  using routes::key;
  using routes::press;
  routes::Table t;
  for (const routes::Route& r : routes::options_machine()) {
    const bool menu = r.page == UI_MASK_MACHINE_PARAMETERS && menu_name(r.keys);
    if (!menu && r.name.rfind("service", 0) != 0 && r.name != "factory settings") t.push_back(r);
  }
  routes::Route flow = *routes::find(routes::shipped_machine(), "flow calibration");
  flow.name = "flow calibration on machine menu 2";
  t.push_back(flow);
  // the joystick assistant's key on the boom keys, where the work keys turn to them first (the cab)
  t.push_back({"boom keys", UI_MASK_WORK, UI_SKM_WORK_BOOM, "work mask", {press(UI_SK_KEY(UI_SKM_WORK_MAIN, 10))}});
  t.push_back({"joystick on the boom keys",
               UI_MASK_JOYSTICK,
               UI_SKM_JOYSTICK,
               "boom keys",
               {press(UI_SK_KEY(UI_SKM_WORK_BOOM, 5))}});
  t.push_back({"sensor settings",
               UI_MASK_SENSOR_SETTINGS,
               UI_SKM_SENSOR_SETTINGS,
               "machine menu 2",
               {press(key(UI_SKM_MENU_MACHINE_2, 11))}});
  std::vector<routes::Route> service = routes::detail::factory_settings_routes();
  t.push_back(service.front()); // the service level's code, from the machine menu
  for (size_t i = 0; i < chain.size(); ++i) {
    const std::string name = menu_name(chain[i]);
    const routes::Step turn = press(i == 0 ? UI_SK_KEY(UI_SKM_WORK_MAIN, 6) : key(chain[i - 1], 4));
    t.push_back({name, UI_MASK_MACHINE_PARAMETERS, chain[i], i == 0 ? "work mask" : menu_name(chain[i - 1]), {turn}});
    t.push_back({"service " + name,
                 UI_MASK_MACHINE_PARAMETERS,
                 chain[i],
                 i == 0 ? "service level" : "service " + std::string(menu_name(chain[i - 1])),
                 {turn}});
  }
  for (const routes::Route& r : service)
    if (r.page != UI_MASK_MACHINE_PARAMETERS && r.page != UI_MASK_WORK) t.push_back(r);
  // the service level's routes last, in the order they build on each other
  std::stable_partition(t.begin(), t.end(), [](const routes::Route& r) {
    return r.name.rfind("service", 0) != 0 && r.name != "factory settings";
  });
  return t;
}

class PageInputs : public booted::BootedSprayer, public ::testing::WithParamInterface<Machine> {
protected:
  struct Typed {
    double field; // what the entry stored, base units
    std::string text;
  };

  const vtpeer::VtObject* object(uint16_t id) const { return vt_->model().object(id); }
  float attr_float(uint16_t id, uint8_t aid) const {
    const uint32_t bits = object(id)->get(aid, 0x3F800000u);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // What the input shows: its number, its list index.
  double shown(uint16_t id) const {
    const vtpeer::VtObject* o = object(id);
    if (o->type == vtpeer::kInputList) return std::atof(std::to_string(o->value).c_str());
    return std::atof(vt_->model().text_of(id).c_str());
  }
  double step(uint16_t id) const {
    const vtpeer::VtObject* o = object(id);
    return o->type == vtpeer::kInputNumber ? std::pow(10.0, -double(o->get(11))) : 1.0;
  }
  // An input number's minimum (attribute 7) or maximum (8) as it shows it.
  double limit(uint16_t id, uint8_t aid) const {
    return (double(object(id)->get(aid)) + double(int32_t(object(id)->get(9)))) * attr_float(id, 10);
  }
  // The input's limit (attribute 8 its largest, 7 its smallest) typed, as
  // an operator may: stored (or clamped to the machine's own limit,
  // kClampsLargest); refused only where the table says the setting cannot
  // keep it (kRefusesLargest, `refused`); and shown as stored, at the
  // decimals the input had, so that the table's value is typed at them next.
  void type_limit(const routes::Route& r, const View* v, uint16_t id, const Row& row, double per, uint8_t aid) {
    const double top = limit(id, aid), step_before = step(id), before = row.field();
    SCOPED_TRACE("typed " + std::to_string(top) + (aid == 8 ? ", the input's largest" : ", the input's smallest"));
    ASSERT_TRUE(vt_->enter_numeric(id, object(id)->get(aid))) << vt_->describe();
    sim::run_for(600 * kMilli);
    const double after = row.field(), tolerance = per * step_before / 2.0 + 1e-4 * std::fabs(top * per);
    const bool refused = std::fabs(after - before) <= 1e-6 * std::fabs(before) + 1e-9;
    const bool taken = std::fabs(after - top * per) <= tolerance;
    const bool clamped = aid == 8 && kClampsLargest.count(id) && after <= top * per + tolerance;
    const bool may_refuse = row.refused || (aid == 8 ? kRefusesLargest.count(id) : kRefusesSmallest.count(id));
    EXPECT_TRUE(taken || clamped || (refused && may_refuse)) << "stored " << after << ", before " << before;
    EXPECT_NEAR(shown(id), after / per, step(id) / 2.0 + 1e-6 * std::fabs(top))
        << "shows " << vt_->model().text_of(id) << ", stored " << after << " (base unit)";
    // A value that fits the field (12-pixel font) at the input's decimals
    // keeps them and is not coloured as too wide.
    const size_t chars = object(id)->get(kWidth) / kFontWidth;
    char at_before[32];
    std::snprintf(at_before, sizeof at_before, "%.*f", int(std::lround(-std::log10(step_before))), after / per);
    if (std::strlen(at_before) <= chars) {
      EXPECT_EQ(step(id), step_before) << "the input's decimals after its limit (" << at_before << " fits)";
    }
    const std::string text = vt_->model().text_of(id);
    if (text.size() <= chars) {
      EXPECT_NE(object(id)->get(kBackground), UNITS_OVERFLOW_COLOR) << "shows " << text << ", coloured as too wide";
    }
    acknowledge(r, v);
  }
  void acknowledge(const routes::Route& r, const View* v) {
    const vtpeer::VtObject* mask = object(vt_->model().active_mask());
    if (!mask || mask->type != vtpeer::kAlarmMask) return;
    acknowledge_alarms(0);
    open(r, v);
  }
  // The page of `r` (and its view `v`); false when the machine does not
  // show it. An alarm that comes up over the page or its view's keys is
  // acknowledged, as the operator would, and the page opened again: the
  // start's alarms (a sensor's default three seconds after the display is
  // up) come when the tasks' phases after the pool's upload let them,
  // before the walk or within it.
  bool open(const routes::Route& r, const View* v) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) acknowledge_alarms(0);
      if (!routes::open(*vt_, table_, r.name).empty()) return false;
      sim::run_for(800 * kMilli);
      bool keys = true;
      for (uint8_t code : v ? v->codes : std::vector<uint8_t>{}) {
        const uint16_t k = routes::detail::key_with_code(*vt_, code);
        if (k == vtpeer::kNull || !vt_->press_key(k)) {
          keys = false;
          break;
        }
        sim::run_for(800 * kMilli);
      }
      if (!routes::detail::alarm_shown(*vt_)) return keys;
    }
    return false;
  }

  // Reads (and on the first walk types into) every input of the page shown.
  void read_page(const std::string& where, const routes::Route& r, const View* v, bool typing) {
    for (const UnitText& t : kUnitTexts)
      if (vt_->model().is_shown(t.shown_with)) {
        EXPECT_EQ(vt_->model().text_of(t.object), us_ ? t.us : t.metric) << where << ": the unit of " << t.object;
      }
    std::vector<uint16_t> ids;
    for (const vtpeer::Shown& s : vt_->model().shown())
      if (s.type >= vtpeer::kInputBoolean && s.type <= vtpeer::kInputList) ids.push_back(s.id);
    for (uint16_t id : ids) {
      if (!vt_->model().is_shown(id)) continue; // a typed value changed the page
      SCOPED_TRACE(where + ": input " + std::to_string(id));
      auto it = table_rows_.find(id);
      if (it == table_rows_.end()) {
        ADD_FAILURE() << "the table does not know input " << id << "\n" << vt_->describe();
        continue;
      }
      const Row& row = *it->second;
      seen_.insert(id);
      if (row.kind == kOther) continue;
      const double per = us_ ? row.per_us : row.per_metric;
      if (row.text) {
        if (typing && object(id)->enabled) {
          ASSERT_TRUE(vt_->enter_string(id, row.text)) << vt_->describe();
          sim::run_for(500 * kMilli);
          typed_[id] = {0.0, row.text};
        }
        if (typed_.count(id)) {
          EXPECT_EQ(vt_->model().text_of(id).substr(0, typed_[id].text.size()), typed_[id].text);
        }
        continue;
      }
      // Before any entry (and after the power cycle): the field in the shown
      // unit, within the input's limits (a linked entry never pushes a
      // setting beyond its own).
      const double want = row.field() / per, half = step(id) / 2.0 + 1e-6 * std::fabs(want);
      EXPECT_NEAR(shown(id), want, half) << "shows " << vt_->model().text_of(id) << ", stored " << row.field()
                                         << " (base unit)";
      if (object(id)->type == vtpeer::kInputNumber) {
        EXPECT_LE(want, limit(id, 8) + half) << "stored " << row.field() << " (base unit), above the input's maximum";
      }
      if (!typing) {
        if (row.kind == kSetting && typed_.count(id)) {
          EXPECT_NEAR(row.field(), typed_[id].field, 1e-4 * std::fabs(typed_[id].field) + 1e-6)
              << "what was typed, after the power cycle";
        }
        continue;
      }
      const double value = (us_ ? row.typed_us : row.typed_metric) == kRetype ? shown(id)
                           : us_                                              ? row.typed_us
                                                                              : row.typed_metric;
      if (row.kind == kShown || std::isnan(value) || !object(id)->enabled || typed_.count(id)) continue;
      if (object(id)->type == vtpeer::kInputNumber) {
        type_limit(r, v, id, row, per, 8);
        if ((object(id)->get(7) > 0 || kRefusesSmallest.count(id)) && !HasFatalFailure())
          type_limit(r, v, id, row, per, 7);
        if (HasFatalFailure()) return;
        if (!vt_->model().is_shown(id)) { // the entry changed the page (a regulated row spacing)
          typed_[id] = {row.field(), ""};
          continue;
        }
      }
      uint32_t raw = uint32_t(value);
      if (object(id)->type == vtpeer::kInputNumber) {
        const double scale = attr_float(id, 10);
        const int32_t offset = int32_t(object(id)->get(9));
        raw = uint32_t(std::lround(value / scale) - offset);
      }
      const double before = row.field();
      ASSERT_TRUE(vt_->enter_numeric(id, raw)) << value << " as " << raw << "\n" << vt_->describe();
      sim::run_for(600 * kMilli);
      if (row.refused) {
        EXPECT_EQ(row.field(), before) << "refused: " << value;
        EXPECT_NEAR(shown(id), before / per, step(id) / 2.0) << "the stored value shown again";
      } else {
        EXPECT_NEAR(row.field(), value * per, per * step(id) / 2.0 + 1e-4 * std::fabs(value * per))
            << "typed " << value << " at the input's unit and decimals";
        EXPECT_NEAR(shown(id), row.field() / per, step(id) / 2.0 + 1e-6 * std::fabs(value))
            << "shows " << vt_->model().text_of(id) << " once typed, stored " << row.field() << " (base unit)";
      }
      typed_[id] = {row.field(), ""};
      acknowledge(r, v);
    }
  }

  void walk(bool typing) {
    for (const routes::Route& r : table_) {
      // A page the machine does not offer: its key is not shown, or leads
      // elsewhere (the data masks reached are checked below).
      if (!open(r, nullptr)) continue;
      reached_.insert(vt_->model().active_mask());
      walked_.insert(r.name);
      read_page(r.name, r, nullptr, typing);
      for (const View& v : kViews) {
        if (r.name != v.route || !open(r, &v)) continue;
        walked_.insert(r.name + " view " + std::to_string(v.codes.back()));
        read_page(r.name + " (view " + std::to_string(v.codes.back()) + ")", r, &v, typing);
      }
      if (HasFatalFailure()) return;
    }
  }

  // The menus in the order their back key, pressed short, turns them.
  std::vector<uint16_t> menus() {
    std::vector<uint16_t> chain;
    if (!routes::open(*vt_, routes::shipped_machine(), "machine menu").empty()) return chain;
    for (uint16_t keys = vt_->model().active_soft_key_mask(); menu_name(keys) && chain.size() < 4;) {
      if (std::find(chain.begin(), chain.end(), keys) != chain.end()) break;
      chain.push_back(keys);
      keys = turn(keys);
    }
    return chain;
  }
  // The menu the machine parameters page shows (its soft key mask; 0: none).
  uint16_t menu_shown() const {
    return vt_->model().active_mask() == UI_MASK_MACHINE_PARAMETERS ? vt_->model().active_soft_key_mask() : 0;
  }
  // Menu `keys`'s back key pressed short: the menu it turns to. An alarm
  // that comes up meanwhile (open() says when) is acknowledged, and the key
  // pressed again where the menu did not turn.
  uint16_t turn(uint16_t keys) {
    for (int press = 0; press < 3; ++press) {
      const uint16_t k = routes::detail::key_with_code(*vt_, 4);
      if (k == vtpeer::kNull || !vt_->press_key(k)) return 0;
      sim::run_for(800 * kMilli);
      acknowledge_alarms(0);
      if (menu_shown() != keys) return menu_shown();
    }
    return keys;
  }

  test::VtSetup terminal(bool us) const {
    test::VtSetup setup;
    if (us) setup.language = test::VirtualTerminal::language_command("en", test::VirtualTerminal::Units::Us);
    return setup;
  }

  void run(const Machine& m) {
    us_ = m.us;
    all_rows_ = rows();
    for (const Row& row : all_rows_) table_rows_[row.input] = &row;
    std::string text;
    for (const char* f : m.files) text += page_machine_file(f);
    text_ = machine::alone_copy(text);
    with_plant_ = produced_board_ = true;
    plant_scenario_ = plant::Scenario{};
    plant_scenario_.speed(0, 0);
    boot([](_diag& d) { booted::factory_nozzle_tables(d); }, terminal(m.us));
    ASSERT_FALSE(HasFatalFailure());
    acknowledge_alarms();
    table_ = machine_routes(menus());
    walk(true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(typed_.empty());
    EXPECT_EQ(reached_, m.data_masks) << "the data masks the walk reached: " << masks_apart(reached_, m.data_masks);
    // What the settings hold once everything is typed (an entry may change
    // another's field: the mass rate the rate, the capacity the fill target).
    for (auto& [id, t] : typed_)
      if (table_rows_[id]->field) t.field = table_rows_[id]->field();
    // A power cycle of the sprayer and the simulated sprayer on its pins,
    // with the terminal the row gives for after it.
    vt_.reset();
    if (plant::attached()) plant::detach();
    sim::power_off();
    start_image();
    ASSERT_FALSE(HasFatalFailure());
    us_ = m.us_after;
    power_on(terminal(m.us_after));
    acknowledge_alarms();
    reached_.clear();
    walk(false);
    EXPECT_EQ(reached_, m.data_masks) << "the data masks the walk reached after the power cycle: "
                                      << masks_apart(reached_, m.data_masks);
    size_t other = 0;
    for (uint16_t id : seen_) other += table_rows_[id]->kind == kOther ? 1u : 0u;
    std::printf("%s: %zu pages and views on %zu data masks, %zu inputs (%zu typed, %zu of no setting)\n", m.name,
                walked_.size(), reached_.size(), seen_.size(), typed_.size(), other);
  }

  bool us_ = false;
  routes::Table table_;
  std::vector<Row> all_rows_;
  std::map<uint16_t, const Row*> table_rows_;
  std::map<uint16_t, Typed> typed_;
  std::set<uint16_t> seen_, reached_;
  std::set<std::string> walked_;
};

TEST_P(PageInputs, ShowStoredValuesAndTakeTypedOnes) { run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(CheckedInMachines, PageInputs, ::testing::ValuesIn(kMachines),
                         [](const ::testing::TestParamInfo<Machine>& i) { return std::string(i.param.name); });

} // namespace
