// The limits of the settings the operator types (SPR_SettingLimits.h): one
// row a setting, by the number variable of its entry, with its lowest and
// highest value in the base unit, or the rule that gives them from another
// setting. The terminal's inputs take them as their minimum and maximum
// (the units engine's narrowed range), an entry outside them is refused by
// the units engine and told here (alarm 132 and a history-log line), and
// the start checks the stored value against the same row (SPR_KeptAtStart:
// a value outside is replaced, logged and told by alarm 133). Runs in the
// process task (the entries, the cyclic refresh of the limits) and in the
// spraying task's start (SPR_KeptAtStart, before the display runs); it
// keeps no state of its own but the units engine's ranges.
#include "SPR_SettingLimits.h"

#include <string.h>

#include <initializer_list>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_Log.h"
#include "QMRIII_I.h"
#include "SPR_FaceValues.h"
#include "SPR_FanControl.h"
#include "SPR_Regulation.h"
#include "SPR_Rinsing.h"
#include "SPR_RpmRegulation.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"
#include "UI_Functions.h"
#include "UI_PoolNames.h"
#include "Units.h"

namespace {

// The limits the pools' number variables hold (their digits): a rate up to
// 99999 l/ha; a volume up to 99998 l (99999 l are the tank gauge's "not
// known").
constexpr float kRateMax = 99999.0f, kVolumeMax = 99998.0f;
constexpr float kUnbounded = 1.0e30f; // a row's own range (a setting not in use)
constexpr float kRpmMaxSpeedLow = 200.0f, kRpmMaxSpeedHigh = 5000.0f, kRpmPresetLow = 50.0f;
constexpr float kLimitedPressureGap = 2.0f;   // bar above the lowest pressure, with the limitation
constexpr float kLimitedMinPressure = 10.0f;  // bar: the limitation's highest lowest pressure
constexpr float kLimitedMaxPressure = 40.0f;  // bar: and its highest pressure
constexpr uint8_t kPressureLimitation = 0x40; // bit of diag.Pressure_Config

uint16_t word(const void* p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
float real(const void* p) {
  float v;
  memcpy(&v, p, sizeof v);
  return v;
}
float at_least(float v, float low) { return v > low ? v : low; }
bool limited_pressure() { return (diag.Pressure_Config & kPressureLimitation) != 0u; }
// A pressure of a function the machine has: 1 bar at least (the start
// keeps it so); the stored 0 of one it lacks is kept and shown.
float headland_pressure_min() { return Headland_PressRegul_option ? 1.0f : 0.0f; }
float boost_pressure_min() { return user_boost_pressure_regulation_option ? 1.0f : 0.0f; }

// ---- the rules of the limits that follow another setting
// The pump or fan speed regulation is there (its page with them).
bool rpm_regulated() { return RPMReg_option_value() != 0u; }
float rpm_max_speed() {
  const float m = float(word(&diag.RPM_MaxSpeed));
  return m >= kRpmMaxSpeedLow && m <= kRpmMaxSpeedHigh ? m : kRpmMaxSpeedHigh;
}
// The highest speed never below a preset: each preset stays within it.
float rpm_highest_preset() {
  float m = kRpmMaxSpeedLow;
  for (const uint16_t* p : {&diag.RPM_reg_preset_1, &diag.RPM_reg_preset_2, &diag.RPM_reg_preset_headland,
                            &diag.RPM_reg_preset_cleaning, &diag.RPM_reg_preset_filling, &diag.RPM_reg_preset_manual})
    m = at_least(float(word(p)), m);
  return m < kRpmMaxSpeedHigh ? m : kRpmMaxSpeedHigh;
}
float density() { return liquid_density_f > 0.0f ? liquid_density_f : 1.0f; }
// The mass rate is the l/ha rate through the density: its limits are the rate's.
float mass_rate_min() { return 1.0f * density() / 10.0f; }
float mass_rate_max() { return kRateMax * density() / 10.0f; }
// A tank's capacity up to what the integrated gauge reads of it.
float gauge_capacity(uint8_t t) {
  const float g = Brim_Lock_III_Integrated ? Brim_Lock_volume_f[t].Brimlock_MaxVolume_f : 0.0f;
  return g > 0.0f && g < kVolumeMax ? g : kVolumeMax;
}
float tank1_capacity_max() { return gauge_capacity(0); }
float tank2_capacity_max() { return gauge_capacity(1); }
float capacity(uint8_t t) { return tank_contents_max_table_f[t] > 0.0f ? tank_contents_max_table_f[t] : kVolumeMax; }
// The contents the gauge measures are what it reads, whatever was typed as
// the capacity; else they are the capacity's at most.
float tank_contents_max() { return Brim_Lock_III_Integrated ? kVolumeMax : capacity(0); }
float fill_target_max() { return capacity(Selected_Tank_to_Fill < 2u ? Selected_Tank_to_Fill : 0u); }
// A second stirring level taken below the first one's restart becomes
// twice the first: the first stays at half the largest level at most; the
// second is 0 while the first is.
float stirring_first_max() { return kVolumeMax / 2.0f; }
float stirring_second_max() { return real(&diag.minimum_bin_contents_for_stiring_f) < 0.1f ? 0.0f : kVolumeMax; }
float pump_set_point_max() {
  const float m = float(word(&diag.max_pump_revolutions));
  return m > 0.0f ? m : 9999.0f;
}
float max_pressure_min() { return limited_pressure() ? real(&diag.min_pressure_f) + kLimitedPressureGap : 0.0f; }
float max_pressure_max() { return limited_pressure() ? kLimitedMaxPressure : 99.9f; }
float min_pressure_max() { return limited_pressure() ? kLimitedMinPressure : 99.9f; }

// A setting's row: its entry's number variable, its own limits in the base
// unit and the rules of limits that follow another setting (null: its own
// limit alone; a rule never widens them). A lowest limit that follows
// settings the start checks after this one is left out of the start's
// check (the highest speed's presets). One row a line.
struct Limit {
  uint16_t variable;
  float min, max;
  float (*low)();
  float (*high)();
  bool low_at_start;
  bool (*in_use)(); // null: always; else the limits hold while it answers true (the row's own range else)
};
// clang-format off
constexpr Limit kLimits[] = {
    // the rate: 1 l/ha at least (the start replaces a rate of 0), as a mass rate through the density
    {UI_NV_RATE_SET_POINT, 1.0f, kRateMax, nullptr, nullptr, true},
    {UI_NV_RATE_SET_POINT_MASS, 0.0f, 0.0f, mass_rate_min, mass_rate_max, true},
    // the speed calibration's track width, cm
    {UI_NV_TRACK_WIDTH, 100.0f, 400.0f, nullptr, nullptr, true},
    // the pressures, bar: boost and headland, the calibration's second point,
    // the lowest and highest (limited with bit 6 of Pressure_Config)
    {UI_NV_BOOST_PRESSURE, 0.0f, 15.0f, boost_pressure_min, nullptr, true},
    {UI_NV_HEADLAND_PRESSURE, 0.0f, 15.0f, headland_pressure_min, nullptr, true},
    {UI_NV_PRESSURE_SCALE, 1.0f, 99.9f, nullptr, nullptr, true},
    {UI_NV_MIN_PRESSURE, 0.0f, 0.0f, nullptr, min_pressure_max, true},
    {UI_NV_MAX_PRESSURE, 0.0f, 0.0f, max_pressure_min, max_pressure_max, true},
    // the flowmeters' pulses per litre, 0.1 at least where the start keeps them so (the filling
    // flowmeter's 0 and the return flows' 0 say "none": kept and shown, an entry of 0 is refused)
    {UI_NV_PULSES_FLOW1, 0.1f, 9999.9f, nullptr, nullptr, true},
    {UI_NV_PULSES_FILLING, 0.0f, 9999.9f, nullptr, nullptr, true},
    {UI_NV_PULSES_BACKFLOW, 0.1f, 9999.9f, nullptr, nullptr, true},
    {UI_NV_PULSES_TRANSFER, 0.1f, 9999.9f, nullptr, nullptr, true},
    {UI_NV_CIRCULATION_FLOW, 0.0f, 9999.0f, nullptr, nullptr, true},
    {UI_NV_SECTION_RETURN_FLOW, 0.0f, 9999.0f, nullptr, nullptr, true},
    // the tanks: capacities (the first 10 l at least, a whole unit in every system; the second's 0
    // says "none"; up to what the gauge reads), contents and fill targets up to the capacity
    {UI_NV_TANK1_MAX, 10.0f, 0.0f, nullptr, tank1_capacity_max, true},
    {UI_NV_TANK2_MAX, 0.0f, 0.0f, nullptr, tank2_capacity_max, true},
    {UI_NV_TANK_CONTENTS, 0.0f, 0.0f, nullptr, tank_contents_max, true},
    {UI_NV_TANK_FILL_TARGET, 0.0f, 0.0f, nullptr, fill_target_max, true},
    {UI_NV_TANK_FILL_TARGET_2, 0.0f, 0.0f, nullptr, fill_target_max, true},
    {UI_NV_STIRRING_MIN, 0.0f, 0.0f, nullptr, stirring_first_max, true},
    {UI_NV_STIRRING_MIN_2, 0.0f, 0.0f, nullptr, stirring_second_max, true},
    // the pump's reference speed up to its maximum, rpm
    {UI_NV_PUMP_SET_POINT, 0.0f, 0.0f, nullptr, pump_set_point_max, true},
    // the pump and fan speed regulation, rpm: the presets up to the highest speed, which stays above them
    {UI_NV_RPM_FIRST, kRpmPresetLow, 0.0f, nullptr, rpm_max_speed, true, rpm_regulated},
    {UI_NV_RPM_PRESET_2, kRpmPresetLow, 0.0f, nullptr, rpm_max_speed, true, rpm_regulated},
    {UI_NV_RPM_HEADLAND, kRpmPresetLow, 0.0f, nullptr, rpm_max_speed, true, rpm_regulated},
    {UI_NV_RPM_CLEANING, kRpmPresetLow, 0.0f, nullptr, rpm_max_speed, true, rpm_regulated},
    {UI_NV_RPM_LAST_2, kRpmPresetLow, 0.0f, nullptr, rpm_max_speed, true, rpm_regulated},
    {UI_NV_RPM_OTHER, kRpmPresetLow, 0.0f, nullptr, rpm_max_speed, true, rpm_regulated},
    {UI_NV_RPM_LAST, kRpmMaxSpeedLow, kRpmMaxSpeedHigh, rpm_highest_preset, nullptr, false, rpm_regulated},
};
// clang-format on

const Limit* row_of(uint16_t variable) {
  for (const Limit& l : kLimits)
    if (l.variable == variable) return &l;
  return nullptr;
}

void limits(const Limit& l, float* min, float* max, bool start = false) {
  if (l.in_use && !l.in_use()) {
    *min = -kUnbounded, *max = kUnbounded;
    return;
  }
  const float low = l.low && (l.low_at_start || !start) ? l.low() : l.min;
  const float high = l.high ? l.high() : l.max;
  *min = low > l.min ? low : l.min;
  *max = l.max > 0.0f && l.max < high ? l.max : high;
}

// Three numbers of one log line (the number formatting has one buffer).
struct Numbers {
  char a[16], b[16], c[16], d[16];
};
void copy_number(char (&to)[16], float v) {
  strncpy(to, FloatToString(v), sizeof to - 1u);
  to[sizeof to - 1u] = '\0';
}

// An entry the units engine refused as out of its row's range: told.
void refused(uint8_t idx, float value, float min, float max) {
  Numbers n;
  copy_number(n.a, value);
  copy_number(n.b, min);
  copy_number(n.c, max);
  (void)LOG_AppendText("Entry %u refused: %s outside %s..%s", unsigned(VariableRomTable[idx].var), n.a, n.b, n.c);
  (void)ALARM_SetAlarmRequestState(UI_ALARM_VALUE_REFUSED, 1);
}

} // namespace

void SPR_EntryRefused(uint16_t variable, float value) {
  Numbers n;
  copy_number(n.a, value);
  (void)LOG_AppendText("Entry %u refused: %s not taken", unsigned(variable), n.a);
  (void)ALARM_SetAlarmRequestState(UI_ALARM_VALUE_REFUSED, 1);
}

uint8_t SPR_SettingLimitsOf(uint16_t variable, float* min, float* max) {
  const Limit* l = row_of(variable);
  if (!l || !min || !max) return 0;
  limits(*l, min, max);
  return 1;
}

uint8_t SPR_KeptAtStart(uint16_t variable, float value, float replacement, const char* name) {
  const Limit* l = row_of(variable);
  float min, max;
  if (!l) return 1;
  limits(*l, &min, &max, true);
  if (value >= min && value <= max) return 1;
  Numbers n;
  copy_number(n.a, value);
  copy_number(n.b, min);
  copy_number(n.c, max);
  copy_number(n.d, replacement);
  (void)LOG_AppendText("Start: %s %s outside %s..%s, %s taken", name ? name : "setting", n.a, n.b, n.c, n.d);
  Printf("\r\n*** Start: %s outside its limits, replaced ***", name ? name : "setting");
  (void)ALARM_SetAlarmRequestState(UI_ALARM_SETTING_REPLACED, 1);
  return 0;
}

void SPR_ApplySettingLimits(void) {
  constexpr size_t kRows = sizeof kLimits / sizeof kLimits[0];
  static uint8_t s_rows[kRows]; // each variable's units row, found once
  static bool s_found;
  if (!s_found) {
    for (size_t i = 0; i < kRows; ++i) s_rows[i] = unitsRowOfVariable(kLimits[i].variable);
    s_found = true;
    unitsRegisterRefusalCallback(refused);
  }
  for (size_t i = 0; i < kRows; ++i) {
    float min, max;
    limits(kLimits[i], &min, &max);
    unitsSetRange(s_rows[i], min, max); // (sends only a change)
  }
}
