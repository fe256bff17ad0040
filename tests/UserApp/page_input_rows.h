// The inputs of the sprayer's pages and what each shows: per input the
// stored setting or run value behind it (in the base unit of its field),
// the units it is shown in on a metric, a US and an imperial terminal
// (base units per shown unit, unit_factors.h) and a value to type. The
// page-inputs walk types into them; the menu walk reads every input it
// meets against its row.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "SPR_BoomGeometry.h"
#include "SPR_FaceValues.h"
#include "SPR_Nozzles.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "TDX_Task.h"
#include "UI_Diag.h"
#include "UI_DisplayParameterPages.h"
#include "UI_PoolNames.h"
#include "UI_RowSpacing.h"
#include "UI_VTChange.h"
#include "operator/unit_factors.h"

namespace inputrows {

using namespace unitfactors;

inline double stored_f32(const void* field) {
  float v;
  std::memcpy(&v, field, sizeof v);
  return v;
}
inline double stored_u16(const void* field) {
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

// A row's field is NaN while the value is not available: the input shows
// no number then.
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

inline const double kNoType = std::nan("");
inline const double kRetype = -1.0e9; // the value the input shows, typed again (an operator confirming it)

inline double bit(uint32_t v, uint32_t mask) { return (v & mask) ? 1.0 : 0.0; }
// The area the side configuration shows: of the side chosen (numbered from 1).
inline const _SideSpraying_area* side_area() {
  static const _SideSpraying_area none{};
  const _SideSpraying_area* a =
      Side_single_selection_idx ? UI_SideSprayingArea(uint8_t(Side_single_selection_idx - 1u), Side_Spraying_area_idx)
                                : nullptr;
  return a ? a : &none;
}
// A nozzle's flow at a calibration point as the page shows it: of the
// liquid or of clear water.
inline double nozzle_flow(float liquid, float water) {
  return (ApplyLiquidDensityOnPerformance() ? liquid : water) / 100.0;
}
// The section in line k of the sections' view: five a page.
inline unsigned shown_section(unsigned k) { return 5u * visible_section_page_index + k; }
inline uint8_t wheel() { return diag.Wheel_Index >= 1 && diag.Wheel_Index <= 3 ? uint8_t(diag.Wheel_Index - 1) : 0; }

inline std::vector<Row> rows() {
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
      // (the tank gauge's contents not known: not available, NaN)
      {1838, kRun, 1.0, kGal, 1000.0, 260.0,
       [] {
         const float v = bins_content_table_f[0];
         return v == BRIMLOCK_INVALID_VOLUME ? std::nan("") : double(v);
       }},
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
      // the pump and fan speed regulation (rpm): the presets 1 and 2, headland,
      // cleaning, filling and manual, the highest speed; the ramp and the
      // gain (tenths)
      {1773, kSetting, 1, 1, 520, 510, [] { return stored_u16(&diag.RPM_reg_preset_1); }},
      {1774, kSetting, 1, 1, 430, 420, [] { return stored_u16(&diag.RPM_reg_preset_2); }},
      {1775, kSetting, 1, 1, 320, 330, [] { return stored_u16(&diag.RPM_reg_preset_headland); }},
      {1776, kSetting, 1, 1, 380, 370, [] { return stored_u16(&diag.RPM_reg_preset_cleaning); }},
      {1896, kSetting, 1, 1, 390, 360, [] { return stored_u16(&diag.RPM_reg_preset_filling); }},
      {1892, kSetting, 1, 1, 410, 350, [] { return stored_u16(&diag.RPM_reg_preset_manual); }},
      {1779, kSetting, 1, 1, 900, 950, [] { return stored_u16(&diag.RPM_MaxSpeed); }},
      {1777, kSetting, 1, 1, 15, 12, [] { return double(diag.RPM_reg_ramp); }},
      {1778, kSetting, 1, 1, 1.5, 2.5, [] { return diag.RPM_reg_regulation_gain / 10.0; }},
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

} // namespace inputrows
