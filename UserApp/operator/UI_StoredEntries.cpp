// The stored settings behind the pages' inputs (UI_StoredEntries.h): one
// row per entry, by the number variable or list it shows, with the stored
// value (in the base unit of its units row, as the raw number of a count,
// or as the list index of a choice). Context: the display task at a page's
// first display; the process task tells which inputs were typed into.
// Guard: the caches are single words, each written in one store.
#include "UI_StoredEntries.h"

#include <string.h>

#include "CL_Display.h"
#include "CL_VtServices.h"
#include "SPR_BoomGeometry.h"
#include "SPR_Nozzles.h"
#include "SPR_Session.h"
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_None.h"
#include "UI_PoolNames.h"
#include "UI_PoolObjects.h"
#include "Units.h"

namespace {

float f(const void* field) { // a float of the packed settings record
  float v;
  memcpy(&v, field, sizeof v);
  return v;
}
uint16_t word(const void* field) {
  uint16_t v;
  memcpy(&v, field, sizeof v);
  return v;
}
uint32_t dword(const void* field) {
  uint32_t v;
  memcpy(&v, field, sizeof v);
  return v;
}

// The wheel whose calibration and track width are the active ones (0 when
// none is chosen; a stored index past the three wheels reads as none).
uint8_t wheel_slot() { return diag.Wheel_Index >= 1u && diag.Wheel_Index <= 3u ? uint8_t(diag.Wheel_Index - 1u) : 0u; }

// ---- the numbers shown through their units rows (base units)
struct UnitsEntry {
  uint16_t var;
  float (*stored)();
};
const UnitsEntry kUnitsEntries[] = {
    // the filling page: the tanks' capacities and alarm levels
    {UI_NV_TANK1_MAX, [] { return f(&diag.tank_contents_max_f); }},
    {UI_NV_TANK2_MAX, [] { return f(&diag._2nd_Tank_contents_max_f); }},
    {UI_NV_TANK_ALARM_REST, [] { return f(&diag.container_alarm_rest_f); }},
    {UI_NV_TANK2_ALARM_REST, [] { return f(&diag._2nd_Tank_alarm_rest_f); }},
    // the speed calibration: the active wheel's track width (cm), the speeds
    {UI_NV_TRACK_WIDTH, [] { return f(&diag.stored_track_width_f[wheel_slot()]) * 100.0f; }},
    {UI_NV_MIN_AUTO_SPEED, [] { return f(&diag.MinAutoSpeed); }},
    {UI_NV_MIN_WORKING_SPEED, [] { return f(&diag.MinWorkingSpeed); }},
    {UI_NV_SIMULATED_SPEED, [] { return f(&diag.SimulatedSpeedValue_f); }},
    // the regulation settings: pressures, wind
    {UI_NV_MAX_PRESSURE, [] { return f(&diag.max_pressure_f); }},
    {UI_NV_MIN_PRESSURE, [] { return f(&diag.min_pressure_f); }},
    {UI_NV_BOOST_PRESSURE, [] { return f(&diag.User_Pressure_Boost); }},
    {UI_NV_HEADLAND_PRESSURE, [] { return f(&diag.Pressure_Regulation_Spraying_Off); }},
    {UI_NV_MAX_HEADLAND_PRESSURE, [] { return f(&diag.MaxPressure_Regulation_Spraying_Off); }},
    {UI_NV_MAX_WIND, [] { return f(&diag.max_wind_f); }},
    {UI_NV_PRESSURE_SCALE, [] { return f(&diag.WaterPressure_Scale_Step_2); }},
    // the side configuration and the geometry: width, offsets, row spacings
    {UI_NV_WORKING_WIDTH, [] { return f(&diag.working_width_f); }},
    {UI_NV_BOOM_X_OFFSET, [] { return f(&diag.Booms_XOffset_f); }},
    {UI_NV_BOOM_Y_OFFSET, [] { return f(&diag.Booms_MostRightYOffset_f); }},
    {UI_NV_CONNECTOR_X_OFFSET, [] { return f(&diag.Connector_1_XOffset_f); }},
    {UI_NV_SECTION_X_OFFSET,
     [] {
       const uint8_t s = section_under_geometry_setting;
       return s < sizeof diag.Section_XOffset_Booms_f / sizeof(float) ? f(&diag.Section_XOffset_Booms_f[s]) : 0.0f;
     }},
    {UI_NV_ROW_SPACING_FIRST, [] { return f(&diag.Boom_spacing[0]); }},
    {UI_NV_ROW_SPACING_FIRST + 1, [] { return f(&diag.Boom_spacing[1]); }},
    {UI_NV_ROW_SPACING_FIRST + 2, [] { return f(&diag.Boom_spacing[2]); }},
    {UI_NV_ROW_SPACING_FIRST + 3, [] { return f(&diag.Boom_spacing[3]); }},
    {UI_NV_ROW_SPACING_LAST, [] { return f(&diag.Boom_spacing[4]); }},
    // the flow calibration: the meters' pulses, the return flows at 3 bar
    {UI_NV_PULSES_FLOW1, [] { return f(&diag.impulse_l_dfm1_f); }},
    {UI_NV_PULSES_FILLING, [] { return f(&diag.impulse_l_filling_f); }},
    {UI_NV_PULSES_BACKFLOW, [] { return f(&diag.impulse_l_backflow_f); }},
    {UI_NV_PULSES_TRANSFER, [] { return f(&diag.impulse_l_transfert_f); }},
    {UI_NV_CIRCULATION_FLOW, [] { return f(&diag.sections_ReturnFlowAt3Bars); }},
    {UI_NV_SECTION_RETURN_FLOW, [] { return f(&diag._3_ways_section_valve_ReturnFlowAt3Bars); }},
    // the nozzle calibration: the active set's work pressures and speed
    {UI_NV_LOW_WORK_PRESSURE, [] { return _ptr_diag_LowWorkPressure_f ? f(_ptr_diag_LowWorkPressure_f) : 0.0f; }},
    {UI_NV_HIGH_WORK_PRESSURE, [] { return _ptr_diag_HighWorkPressure_f ? f(_ptr_diag_HighWorkPressure_f) : 0.0f; }},
    {UI_NV_NOMINAL_WORK_SPEED, [] { return _ptr_diag_NominalWorkSpeed_f ? f(_ptr_diag_NominalWorkSpeed_f) : 0.0f; }},
    // the pump and fan speed regulation: its presets and highest speed (rpm)
    {UI_NV_RPM_FIRST, [] { return float(word(&diag.RPM_reg_preset_1)); }},
    {UI_NV_RPM_PRESET_2, [] { return float(word(&diag.RPM_reg_preset_2)); }},
    {UI_NV_RPM_HEADLAND, [] { return float(word(&diag.RPM_reg_preset_headland)); }},
    {UI_NV_RPM_CLEANING, [] { return float(word(&diag.RPM_reg_preset_cleaning)); }},
    {UI_NV_RPM_LAST_2, [] { return float(word(&diag.RPM_reg_preset_filling)); }},
    {UI_NV_RPM_OTHER, [] { return float(word(&diag.RPM_reg_preset_manual)); }},
    {UI_NV_RPM_LAST, [] { return float(word(&diag.RPM_MaxSpeed)); }},
};

// ---- counts, codes and times shown as their raw numbers
struct RawEntry {
  uint16_t var;
  uint32_t (*stored)();
};
const RawEntry kRawEntries[] = {
    {UI_NV_DIRECTION_TOLERANCE, []() -> uint32_t { return uint32_t(diag.VehiculeDirection_tolerance_angle); }},
    {UI_NV_FUNCTION_INSTANCE, []() -> uint32_t { return uint32_t(diag.FixedCfg.Function_Instance) + 1u; }},
    {UI_NV_SECTION_ON_DELAY, []() -> uint32_t { return uint32_t(word(&diag.Section_On_delay)); }},
    {UI_NV_SECTION_OFF_DELAY, []() -> uint32_t { return uint32_t(word(&diag.Section_Off_delay)); }},
    {UI_NV_HEADLAND_VALVE_TIME,
     []() -> uint32_t { return uint32_t(diag.Headland_RegValve_CtrlTime); }}, // tenths of a second
    {UI_NV_PUMP_LEVEL_SPRAYING_OFF, []() -> uint32_t { return uint32_t(diag.Pump_PWM_Level_SprayingOff); }},
    {UI_NV_JUMP_START_TIME, []() -> uint32_t { return uint32_t(diag.JumpStart_simulated_speed_time); }},
    {UI_NV_PUMP_PERFORMANCE, // tenths, the proportional pump's own figure where it is in use
     []() -> uint32_t {
       const float p = ProportionnalSprayingPump && (diag.enable_prop_pump_control & 0x3Fu)
                           ? f(&diag.max_prop_pump_performance_f)
                           : f(&diag.max_pump_performance_f);
       return p >= 0.0f && p <= 999.9f ? uint32_t(p * 10.0f + 0.5f) : 0u;
     }},
    // the assistant's time-out as it is used: 1..9 seconds, any other value 3
    {UI_NV_JOYSTICK_TIMEOUT,
     []() -> uint32_t {
       const uint8_t t = diag.Joystick_Assistant_timeout;
       return uint32_t(t >= 1u && t <= 9u ? t : 3u);
     }},
    {UI_NV_TRANSFER_PROGRAM, []() -> uint32_t { return uint32_t(diag.RinseflowProg & 0x0Fu); }},
    // the speed regulation's ramp and gain (tenths)
    {UI_NV_RPM_RAMP, []() -> uint32_t { return uint32_t(diag.RPM_reg_ramp); }},
    {UI_NV_RPM_GAIN, []() -> uint32_t { return uint32_t(diag.RPM_reg_regulation_gain); }},
};

// ---- lists that choose a stored setting: the index of the stored choice
uint32_t bit(uint32_t v, uint32_t mask) { return (v & mask) != 0u ? 1u : 0u; }
const RawEntry kListEntries[] = {
    {UI_IN_SECTION_MODE, []() -> uint32_t { return bit(diag.SectionMode, 0x20u); }},
    {UI_IN_FILLING_MODE, // none (bit 7 set, or a machine without a container or tank), container, tank
     []() -> uint32_t {
       const uint8_t state = diag.container_state_b;
       return (state & 0x80u) ? 0u : (state & 0x0Fu) == 1u ? 1u : (state & 0x0Fu) == 2u ? 2u : 0u;
     }},
    {UI_IN_JOYSTICK_MODE, []() -> uint32_t { return uint32_t(diag.Joystick & 0x03u); }},
    {UI_IN_CIRCULATION, []() -> uint32_t { return bit(diag.SectionMode, 0x04u) << 1 | bit(diag.ConfigBitSet, 0x01u); }},
    {UI_NV_REGULATION_MODE,
     []() -> uint32_t { return bit(diag.ConfigBitSet, 0x20u); }}, // the spraying units' regulation
    {UI_IN_WHEEL, []() -> uint32_t { return uint32_t(wheel_slot()); }},
    {UI_IN_MACHINE_CATEGORY, []() -> uint32_t { return uint32_t(diag.machine_category); }},
    {UI_IN_REGULATION_MODE, []() -> uint32_t { return bit(diag.enable_prop_pump_control, 0x01u); }},
    {UI_IN_REVERSED_SPEED_SOURCE, []() -> uint32_t { return uint32_t(diag.ReversedSpeedMode & 0x7Fu); }},
    {UI_IN_FORWARD_SPEED_SOURCE, []() -> uint32_t { return uint32_t(diag.ForwardSpeedMode & 0x7Fu); }},
    {UI_NV_CWS_MODE,
     []() -> uint32_t { return bit(diag.FixedCfg.Iso_Options, 0x04u) ? 0u : 1u; }}, // bit 2 set: off, item 0
    {UI_IN_TASTOR_MODE, []() -> uint32_t { return uint32_t(diag.Tastor & 0x03u); }},
    {UI_NV_NEW_WORK_STATE, []() -> uint32_t { return bit(diag.FixedCfg.Iso_Options, 0x08u); }},
    {UI_NV_NOZZLES_AS_UNITS, []() -> uint32_t { return bit(diag.FixedCfg.Iso_Options, 0x40u); }},
    {UI_IN_RATE_UNIT, []() -> uint32_t { return uint32_t(diag.Rate_Unit & 0x01u); }},
    {UI_IN_RATE_PRESET, []() -> uint32_t { return uint32_t(diag.Spraying_Lha_Preset); }},
    {UI_IN_RATE_STEP, []() -> uint32_t { return uint32_t(diag.Spraying_Lha_StepsChoice / 5u) - 1u; }},
    {UI_IN_ROW_SPACING_CHOICE, []() -> uint32_t { return uint32_t(Row_spacing_selection); }},
    {UI_IN_ROW_SPACING_CHOICE_FIXED, []() -> uint32_t { return uint32_t(Row_spacing_selection); }},
    {UI_IN_FIRST_SIDE, []() -> uint32_t { return dword(&diag.Boom_options) & 0x01u; }},
    {UI_IN_SINGLE_NOZZLE, []() -> uint32_t { return uint32_t(diag.InstalledSingleNozzle); }},
    {UI_IN_VARIO_STRATEGY,
     []() -> uint32_t { return _ptr_diag_Vario_Select_strategy ? uint32_t(*_ptr_diag_Vario_Select_strategy) : 0u; }},
    {UI_IN_VARIO_HOLDER_FIRST,
     []() -> uint32_t {
       return _ptr_diag_InstalledNozzle_Table ? uint32_t(_ptr_diag_InstalledNozzle_Table[0] & 0x1Fu) : 0u;
     }},
    {UI_IN_VARIO_HOLDER_FIRST + 1,
     []() -> uint32_t {
       return _ptr_diag_InstalledNozzle_Table ? uint32_t(_ptr_diag_InstalledNozzle_Table[1] & 0x1Fu) : 0u;
     }},
    {UI_IN_VARIO_HOLDER_FIRST + 2,
     []() -> uint32_t {
       return _ptr_diag_InstalledNozzle_Table ? uint32_t(_ptr_diag_InstalledNozzle_Table[2] & 0x1Fu) : 0u;
     }},
    {UI_IN_VARIO_HOLDER_LAST,
     []() -> uint32_t {
       return _ptr_diag_InstalledNozzle_Table ? uint32_t(_ptr_diag_InstalledNozzle_Table[3] & 0x1Fu) : 0u;
     }},
};

constexpr unsigned kUnitsCount = sizeof kUnitsEntries / sizeof kUnitsEntries[0];
constexpr unsigned kRawCount = sizeof kRawEntries / sizeof kRawEntries[0];
constexpr unsigned kListCount = sizeof kListEntries / sizeof kListEntries[0];
constexpr uint32_t kNotWritten = 0u;
// One more than the value last written to each raw number and list
// (kNotWritten: none since the pool came; the terminal's values are below
// 0xFFFFFFFF).
uint32_t g_written[kRawCount + kListCount];
constexpr unsigned kRowsBetweenPauses = 6;
constexpr uint16_t kNoObject = 0xFFFFu; // commands a row sends at most on its first showing

void write_raw(const RawEntry& e, uint32_t& written) {
  const uint32_t v = e.stored();
  if (v + 1u == written) return;
  if (VT_ChangeNumericValue(e.var, v) == VT_RESULT_SENT) written = v + 1u;
}

} // namespace

void UI_ForgetShownEntries(void) {
  for (uint32_t& w : g_written) w = kNotWritten;
}

void UI_StoredEntryTyped(uint16_t id) {
  for (unsigned i = 0; i < kRawCount; ++i)
    if (kRawEntries[i].var == id) g_written[i] = kNotWritten;
  for (unsigned i = 0; i < kListCount; ++i)
    if (kListEntries[i].var == id) g_written[kRawCount + i] = kNotWritten;
}

void UI_ShowStoredEntries(void) {
  if (DISP_GetDisplayState() < 3) return;
  for (unsigned i = 0; i < kUnitsCount; ++i) {
    if (i % kRowsBetweenPauses == 0u) UI_PaceTerminalCommands();
    const uint8_t row = unitsRowOfVariable(kUnitsEntries[i].var);
    if (row != UI_NONE) unitsChangeNumericValue(row, kUnitsEntries[i].stored());
  }
  UI_PaceTerminalCommands();
  for (unsigned i = 0; i < kRawCount; ++i) write_raw(kRawEntries[i], g_written[i]);
  UI_PaceTerminalCommands();
  for (unsigned i = 0; i < kListCount; ++i) write_raw(kListEntries[i], g_written[kRawCount + i]);
}

void UI_ShowDensityName(void) {
  // The slot in use, from 1 (0: none, clear water; name 2330 + the slot).
  uint8_t k = diag.NumberOfLiquidDensity;
  if (Density_linked_to_product)
    k = Product_lib_selected != 0u && Product_lib_selected < sizeof diag.Product_associated_density_index
            ? diag.Product_associated_density_index[Product_lib_selected]
            : 0u;
  (void)VT_ChangeNumericValue(UI_PTR_DENSITY, k < UI_DENSITY_NAMES ? uint16_t(UI_TXT_DENSITY + k) : kNoObject);
}

uint16_t UI_StoredEntryAt(unsigned i) {
  if (i < kUnitsCount) return kUnitsEntries[i].var;
  i -= kUnitsCount;
  if (i < kRawCount) return kRawEntries[i].var;
  i -= kRawCount;
  return i < kListCount ? kListEntries[i].var : 0u;
}
