// Numeric entries that compute more than a copy (UI_VTChangeRules.h): the
// spray-rate set point with its presets and its mass-rate view, the rate
// step, the liquid densities and their effect on the set points, products
// and product factors, flowmeter pulses and their tank and nozzle
// calibration methods, return flows, the work pressure window, tank
// contents and fill targets, stirring levels, the transfer program, PTO
// speed and volume (its window: CFM_BottomWindow).
//
// Refusals keep the stored setting: a density slot outside 1..5 (a product
// not linked to a density, or a stored index past the five densities), a
// calibration without counted pulses or without nozzles, a factor outside
// 0.5..2.5 (alarm 59). Context: the process task; resource 20 guards what
// the spraying task reads in its cycle and is never held across a send.
#include <math.h>
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Log.h"
#include "CL_VtServices.h"
#include "SPR_FaceValues.h"
#include "SPR_DataRegistration.h"
#include "SPR_Nozzles.h"
#include "SPR_Rinsing.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "SPR_TcCoupling.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_DisplayParameterPages.h"
#include "UI_DisplayNames.h"
#include "UI_MachinePages.h"
#include "UI_PoolObjects.h"
#include "SPR_SettingLimits.h"
#include "UI_VTChange.h"
#include "UI_VTChangeDeps.h"
#include "UI_StoredEntries.h"
#include "UI_VTChangeRules.h"
#include "Units.h"
#include "cmx_checked_locks.h"
#include "UI_None.h"

using namespace vtentry;

namespace {

constexpr uint8_t kAlarmProductFactor = 59;
constexpr uint8_t kDensities = 5, kProducts = 10;
constexpr uint8_t kPresetKeysBlock = 10; // global blocks 10 and 11: the preset 1 and 2 soft keys
constexpr float kDensityMin = 0.5f, kDensityMax = 2.0f;

// The nozzle data changed: nozzle combinations or the single nozzle.
void nozzle_event() {
  SPR_SignalEvent((diag.Nozzles_combinations & 0x0Fu) ? REORDER_NOZZLE_MN : RECOMPUTE_WORK_RANGE_MN);
}

// ---- rate set point and presets
float* preset_field(uint8_t preset) {
  switch (preset) {
  case 0:
    return &diag.Default_ApplicationRateSet;
  case 1:
    return &diag.Preset1_ApplicationRateSet;
  case 2:
    return &diag.Preset2_ApplicationRateSet;
  default:
    return nullptr;
  }
}

// The new l/ha set point: stored, the spraying task told, and copied into
// the preset in use when presets are enabled.
void store_rate(float lha, float shown, bool mass) {
  {
    ResourceGuard lock(SPR_RESOURCE);
    memcpy(&diag.ApplicationRateSet, &lha, sizeof lha);
  }
  Printf(mass ? "\r\n receives g/m2 set_value= %s" : "\r\n receives l/ha set_value= %s", FloatToString(shown));
  TriggerUserSetValueEvent();
  (void)DIAG_SaveVariable(&diag.ApplicationRateSet, sizeof diag.ApplicationRateSet);
  log_float(mass ? "Setpoint rate g/m2 = %s" : "Setpoint rate l/ha = %s", shown);
  if (preset_SetValue_LHa_enabled == 0) return;
  static const char* const kStored[] = {"Stored as default Setpoint", "Stored as Preset 1 Setpoint",
                                        "Stored as Preset 2 Setpoint"};
  const uint8_t p = diag.Spraying_Lha_Preset;
  if (float* field = preset_field(p)) {
    save_float(field, lha, true);
    (void)LOG_AppendText("%s", kStored[p]);
  }
}

void rate_set_point(uint16_t id, uint32_t raw, uint8_t skip) {
  const bool mass = id == UI_NV_RATE_SET_POINT_MASS;
  const float density = liquid_density_f;
  if (mass && !(density > 0.0f)) return; // no density to turn g/m2 into l/ha
  const float stored = stored_float(&diag.ApplicationRateSet);
  float v;
  if (!mass && skip) {
    if (raw == 0) return;
    v = float(raw);
  } else if (!take(id, raw, &v, mass ? stored * density / 10.0f : stored)) {
    return;
  }
  if (TC_PrescriptionOwnsRate()) {
    update_ApplicationRateSet(1);
    return;
  }
  store_rate(mass ? v / density * 10.0f : v, v, mass);
}

// Recalls preset `value` (0 default, 1, 2) as the set point.
void rate_preset(uint16_t, uint32_t raw) {
  const uint8_t p = uint8_t(raw);
  if (preset_SetValue_LHa_enabled == 0 || raw > preset_SetValue_LHa_enabled) return;
  if (TC_PrescriptionOwnsRate()) { // the prescription's rate stays
    update_ApplicationRateSet(1);
    return;
  }
  float rate;
  {
    ResourceGuard lock(SPR_RESOURCE);
    diag.Spraying_Lha_Preset = p;
    rate = stored_float(preset_field(p));
    memcpy(&diag.ApplicationRateSet, &rate, sizeof rate);
  }
  static const char* const kRecalled[] = {"Recalls default Setpoint", "Recalls Preset 1 Setpoint",
                                          "Recalls Preset 2 Setpoint"};
  (void)LOG_AppendText("%s", kRecalled[p]);
  (void)DIAG_SaveVariable(&diag.Spraying_Lha_Preset, 1);
  (void)DIAG_SaveVariable(&diag.ApplicationRateSet, sizeof rate);
  TriggerUserSetValueEvent();
  if (diag.Rate_Unit == 1)
    log_float("Setpoint rate g/m2 = %s", rate * liquid_density_f / 10.0f);
  else
    log_float("Setpoint rate l/ha = %s", rate);
  uint8_t* keys = &GlobalMaskBlock_StateTable[kPresetKeysBlock];
  keys[0] = p == 1 ? 0x10u : uint8_t(keys[0] & 1u);
  keys[1] = p == 2 ? 0x10u : uint8_t(keys[1] & 1u);
  update_ApplicationRateSet(1);
}

void rate_step(uint16_t, uint32_t raw) {
  if (raw >= 5) return;
  const uint8_t step = uint8_t((raw + 1u) * 5u);
  {
    ResourceGuard lock(SPR_RESOURCE);
    diag.Spraying_Lha_StepsChoice = step;
  }
  (void)DIAG_SaveVariable(&diag.Spraying_Lha_StepsChoice, 1);
  (void)LOG_AppendText("Setpoint %% Step l/ha = %u", unsigned(step));
  if (application_rate_factor_b != 100) TriggerUserSetValueEvent();
}

// ---- densities
// The density slot (0..4) an entry changes; 255 when there is none: a
// product without a density (index 0), a stored index past the five
// densities, or densities not in use.
uint8_t density_slot() {
  const uint8_t k = Density_linked_to_product ? (Product_lib_displayed < kProducts
                                                     ? diag.Product_associated_density_index[Product_lib_displayed]
                                                     : uint8_t(0))
                                              : diag.NumberOfLiquidDensity;
  return k >= 1 && k <= kDensities ? uint8_t(k - 1u) : uint8_t(UI_NONE);
}

// Whether the density shown is the one the sprayer uses.
bool density_in_use() {
  return !Density_linked_to_product || (Product_lib_displayed == Product_lib_selected && Product_lib_displayed != 0);
}

// Makes `d` the active density; with the mass rate shown the l/ha set
// points follow so that the mass rate stays.
void activate_density(float d) {
  bool rescaled = false;
  {
    ResourceGuard lock(SPR_RESOURCE);
    const float old = liquid_density_f;
    compute_flow_density_factor(d);
    if (diag.Rate_Unit == 1 && old > 0.0f && d > 0.0f) {
      const float k = old / d;
      float rate = stored_float(&diag.ApplicationRateSet) * k;
      memcpy(&diag.ApplicationRateSet, &rate, sizeof rate);
      if (preset_SetValue_LHa_enabled)
        for (uint8_t p = 0; p < 3; ++p) {
          rate = stored_float(preset_field(p)) * k;
          memcpy(preset_field(p), &rate, sizeof rate);
        }
      rescaled = true;
    }
  }
  if (rescaled) {
    (void)DIAG_SaveVariable(&diag.ApplicationRateSet, sizeof(float));
    if (preset_SetValue_LHa_enabled)
      for (uint8_t p = 0; p < 3; ++p) (void)DIAG_SaveVariable(preset_field(p), sizeof(float));
    TriggerUserSetValueEvent();
  }
  update_ApplicationRateSet(1);
  nozzle_event();
}

void density(uint16_t id, uint32_t raw) {
  const uint8_t slot = density_slot();
  const float shown = slot != UI_NONE ? stored_float(&diag.Density_Liquid_f[slot]) : liquid_density_f;
  float d;
  if (!take(id, raw, &d, shown)) return;
  if (slot == UI_NONE || d < kDensityMin || d > kDensityMax) {
    show_again(id, shown);
    return;
  }
  save_float(&diag.Density_Liquid_f[slot], d, false);
  if (density_in_use()) activate_density(d);
}

void density_choice(uint16_t, uint32_t raw) {
  if (raw >= kDensities) return;
  const uint8_t k = uint8_t(raw + 1u);
  if (Density_linked_to_product) {
    if (Product_lib_displayed >= kProducts) return;
    diag.Product_associated_density_index[Product_lib_displayed] = k;
    (void)DIAG_SaveVariable(&diag.Product_associated_density_index[Product_lib_displayed], 1);
  } else {
    if (diag.NumberOfLiquidDensity == 0) return; // densities not in use
    diag.NumberOfLiquidDensity = k;
    (void)DIAG_SaveVariable(&diag.NumberOfLiquidDensity, 1);
  }
  const float d = stored_float(&diag.Density_Liquid_f[raw]);
  show_again(UI_NV_DENSITY, d);
  if (Density_linked_to_product) {
    if (density_in_use()) activate_density(d);
  } else {
    liquid_density_f = d;
    activate_density(d);
  }
  UI_ShowDensityName();
}

// ---- products
void product_shown(uint16_t id, uint32_t raw) {
  if (raw >= kProducts) return;
  Product_lib_displayed = uint8_t(raw);
  Product_display_update(3);
  if (id == UI_IN_PRODUCT) {
    Product_display_update(5);
    SPR_SignalEvent(SPRAYING_NEW_PRODUCT);
  } else {
    Product_name_management(5);
  }
}

void product_factor(uint16_t id, uint32_t raw) {
  const uint8_t p = Product_lib_displayed < kProducts ? Product_lib_displayed : 0;
  if (raw < 50 || raw > 250) {
    (void)VT_ChangeNumericValue(id, diag.Product_lib_factor[p]);
    return;
  }
  diag.Product_lib_factor[p] = uint8_t(raw);
  (void)DIAG_SaveVariable(&diag.Product_lib_factor[p], 1);
  (void)LOG_AppendText("Product n°%u, new value : %s", unsigned(p + 1u), FloatToString(float(raw) / 100.0f));
  if (p == Product_lib_selected) SPR_SignalEvent(SPRAYING_NEW_PRODUCT);
}

// ---- flowmeters and return flows
struct PulsesEntry {
  uint16_t id;
  float* field;
  float* calibration; // the spraying task's working copy, or null
  uint16_t protection;
  const char* log;
};
const PulsesEntry kPulses[] = {
    {UI_NV_PULSES_FLOW1, &diag.impulse_l_dfm1_f, &cal_impulse_l_main_flowmeter_f, 0x901, "Pulses/l flow 1 = %s"},
    {UI_NV_PULSES_FILLING, &diag.impulse_l_filling_f, nullptr, 0x901, "Pulses/l filling = %s"},
    {UI_NV_PULSES_BACKFLOW, &diag.impulse_l_backflow_f, &cal_impulse_l_back_flowmeter_f, 0x901,
     "Pulses/l backflow = %s"},
    {UI_NV_PULSES_TRANSFER, &diag.impulse_l_transfert_f, &cal_impulse_l_transfert_flowmeter_f, 0x901,
     "Pulses/l transfert = %s"},
    {UI_NV_CIRCULATION_FLOW, &diag.sections_ReturnFlowAt3Bars, nullptr, 0x908, "Circulation flow at 3 bars = %s"},
    {UI_NV_SECTION_RETURN_FLOW, &diag._3_ways_section_valve_ReturnFlowAt3Bars, nullptr, 0x908,
     "Section return flow at 3 bars = %s"},
};
constexpr uint16_t kMainFlowShown = UI_NV_PRODUCT_PULSES; // the main flowmeter's pulses on the calibration page

void pulses(const PulsesEntry& e, uint32_t raw) {
  if (raw == 0) { // no pulse count nor flow: kept as it is, and told
    float typed;
    (void)convert(e.id, raw, &typed); // (the field holds the 0 typed)
    SPR_EntryRefused(e.id, 0.0f);
    show_again(e.id, stored_float(e.field));
    return;
  }
  float v;
  const bool converted = convert(e.id, raw, &v);
  if (protected_group(e.protection, e.id, stored_float(e.field))) return;
  if (!converted) {
    show_again(e.id, stored_float(e.field));
    return;
  }
  {
    ResourceGuard lock(SPR_RESOURCE);
    memcpy(e.field, &v, sizeof v);
    if (e.calibration) *e.calibration = v;
  }
  (void)DIAG_SaveVariable(e.field, sizeof v);
  if (e.id == UI_NV_PULSES_FLOW1) show_again(kMainFlowShown, v);
  log_float(e.log, v);
  if (e.protection == 0x908 && (diag.FlowConfig & 0x80u)) SPR_SignalEvent(REFRESH_SEMI_CONTINUOUS_FLOW_COMPUTATION);
}

// The main flowmeter's new pulses per litre from a calibration run: a
// product factor when a product is calibrated (alarm 59 outside 0.5..2.5),
// else the flowmeter's own factor.
void main_flowmeter_calibrated(float ppl, const char* product_log, const char* pulses_log) {
  if (Product_calibration_bool) {
    const float f = diag.impulse_l_dfm1_f / ppl;
    if (!(f > 0.5f && f < 2.5f)) {
      (void)ALARM_SetAlarmRequestState(kAlarmProductFactor, 1);
      return;
    }
    const uint8_t p = Product_lib_displayed < kProducts ? Product_lib_displayed : 0;
    {
      ResourceGuard lock(SPR_RESOURCE);
      diag.Product_lib_factor[p] = uint8_t(f * 100.0f);
      if (p == Product_lib_selected) Product_lib_current_factor = f;
    }
    (void)DIAG_SaveVariable(&diag.Product_lib_factor[p], 1);
    (void)LOG_AppendText(product_log, unsigned(p + 1u), FloatToString(f));
    return;
  }
  {
    ResourceGuard lock(SPR_RESOURCE);
    cal_impulse_l_main_flowmeter_f = ppl;
    memcpy(&diag.impulse_l_dfm1_f, &ppl, sizeof ppl);
  }
  (void)DIAG_SaveVariable(&diag.impulse_l_dfm1_f, sizeof ppl);
  log_float(pulses_log, ppl);
}

// Tank method: the litres actually used during the test run.
void tank_method(uint16_t id, uint32_t raw) {
  if (raw == 0 || kalibrierung_dfm1_bool_old == 0xFF) return;
  float litres;
  if (!convert(id, raw, &litres) || !(litres > 0.0f)) return;
  const float ppl = float(summe_impulse_dfm1_tmp_l) / litres;
  if (!(ppl > 0.0f)) return; // no pulse counted: the old factor stays
  if (kalibrierung_dfm1_bool_old == 1) {
    main_flowmeter_calibrated(ppl, "Product Factor n°%u (Tank Methode Calib.)= %s",
                              "Pulses/l main flow (Tank Methode Calib.) = %s");
  } else if (kalibrierung_dfm1_bool_old == 0) {
    save_float(&diag.impulse_l_filling_f, ppl, true);
    log_float("Pulses/l filling = %s", ppl);
  }
}

// Nozzle method: the flow of one nozzle; the measured total is the nozzle
// count times it.
void nozzle_method(uint16_t id, uint32_t raw) {
  if (raw == 0) return;
  float flow;
  if (!convert(id, raw, &flow) || !(flow > 0.0f)) return;
  const uint16_t nozzles = diag.anz_duesen_total_i;
  if (nozzles == 0) return; // no nozzle to share the flow
  const float ppl = cal_facevalue_l_min_f * impulse_l_dfm1_f_old / (float(nozzles) * flow);
  if (!(ppl > 0.0f) || !isfinite(ppl)) return;
  main_flowmeter_calibrated(ppl, "Product Factor n°%u (Nozzle Methode Calib.)= %s",
                            "Pulses/l main flow (Nozzle Methode Calib.)= %s");
}

// ---- work pressure window: the low and high pressures kept 1 bar apart.
// A pressure that would push the other one beyond that one's own limits
// (a low pressure of 99.9 bar, a high one below 1 bar) is refused and the
// stored pressure shown again: the window keeps its gap and both stay
// within their inputs' limits.
void work_pressure(uint16_t id, uint32_t raw) {
  const bool low = id == UI_NV_LOW_WORK_PRESSURE;
  float* own = low ? &diag.LowWorkPressure_f : &diag.HighWorkPressure_f;
  float* other = low ? &diag.HighWorkPressure_f : &diag.LowWorkPressure_f;
  float v;
  if (!take(id, raw, &v, stored_float(own))) return;
  bool pushed;
  const float moved = low ? v + 1.0f : v - 1.0f;
  const units_variable_rom_t& limits = VariableRomTable[low ? UI_UNITS_HIGH_PRESSURE : UI_UNITS_LOW_PRESSURE];
  if (moved < limits.range_min || moved > limits.range_max) {
    const float o = stored_float(other);
    if (low ? o - 1.0f < v : o > v - 1.0f) {
      SPR_EntryRefused(id, v); // the other pressure would leave its own range: told
      show_again(id, stored_float(own));
      return;
    }
  }
  {
    ResourceGuard lock(SPR_RESOURCE);
    memcpy(own, &v, sizeof v);
    const float o = stored_float(other);
    pushed = low ? o - 1.0f < v : o > v - 1.0f;
    if (pushed) memcpy(other, &moved, sizeof moved);
  }
  if (pushed) {
    (void)DIAG_SaveVariable(other, sizeof moved);
    log_float(low ? "High work pressure = %s" : "Low work pressure = %s", moved);
    show_again(low ? UI_NV_HIGH_WORK_PRESSURE : UI_NV_LOW_WORK_PRESSURE, moved);
  }
  (void)DIAG_SaveVariable(own, sizeof v);
  log_float(low ? "Low work pressure = %s" : "High work pressure = %s", v);
  if (diag.Nozzles_combinations & 0x0Fu)
    SPR_SignalEvent(RECOMPUTE_TRANSITIONS_MN);
  else if (show_nozzle_mask)
    SPR_SignalEvent(RECOMPUTE_WORK_RANGE_MN);
}

void nominal_speed(uint16_t id, uint32_t raw) {
  float v;
  if (!take(id, raw, &v, diag.NominalWorkSpeed_f)) return;
  save_float(&diag.NominalWorkSpeed_f, v, true);
  SPR_SignalEvent(RECOMPUTE_WORK_RANGE_MN);
  log_float("Nominal work speed = %s", v);
}

// ---- tank contents and fill targets
void tank_contents(uint16_t id, uint32_t raw) {
  float v;
  if (!take(id, raw, &v, diag.bin_contents_f)) return;
  bool clamped;
  {
    ResourceGuard lock(SPR_RESOURCE);
    const float max = tank_contents_max_table_f[0];
    clamped = v >= max;
    if (clamped) v = max;
    memcpy(&diag.bin_contents_f, &v, sizeof v);
    bin_contents_getint_f = v;
    bins_content_table_f[0] = v;
  }
  if (clamped && (diag.container_state_b & 0x8Fu) != 2) show_again(id, v);
}

void fill_target(uint16_t id, uint32_t raw) {
  float* table = id == UI_NV_TANK_FILL_TARGET ? tank_contents_set_table_f : _2nd_limit_tank_contents_set_table_f;
  const uint8_t t = Selected_Tank_to_Fill < 2 ? Selected_Tank_to_Fill : 0;
  float v;
  if (!take(id, raw, &v, table[t])) return;
  bool clamped;
  {
    ResourceGuard lock(SPR_RESOURCE);
    const float max = tank_contents_max_table_f[t];
    clamped = v > max;
    if (clamped) v = max;
    table[t] = v;
  }
  if (clamped) show_again(id, v);
  update_2Stepfilling_display();
}

// ---- stirring levels
float hysteresis(float level) { return level >= 0.1f ? tank_contents_max_table_f[0] * 0.005f + level * 0.05f : 0.0f; }

// The second level kept above the first by twice its hysteresis; true when
// `second` was corrected.
bool corrected_second(float& second) {
  const float first = diag.minimum_bin_contents_for_stiring_f;
  if (first < 0.1f) {
    const bool changed = second != 0.0f;
    second = 0.0f;
    return changed;
  }
  if (second > 0.1f && second < first + 2.0f * stirring_restart_hysteresis) {
    second = 2.0f * first;
    return true;
  }
  return false;
}

void store_second_level(float second) {
  save_float(&diag.minimum_bin_contents_for_2nd_stiring_f, second, true);
  log_float("Tank stirring min 2nd level= %s", second);
  stirring_restart_2nd_hysteresis = hysteresis(second);
}

void stirring_level(uint16_t id, uint32_t raw) {
  float v;
  if (id == UI_NV_STIRRING_MIN) {
    if (!take(id, raw, &v, diag.minimum_bin_contents_for_stiring_f)) return;
    save_float(&diag.minimum_bin_contents_for_stiring_f, v, true);
    log_float("Tank stirring min level= %s", v);
    stirring_restart_hysteresis = hysteresis(v);
    // (also without the second level's session: a second level its own
    // entry would not keep is never left stored)
    float second = diag.minimum_bin_contents_for_2nd_stiring_f;
    if (!corrected_second(second)) return;
    store_second_level(second);
    show_again(UI_NV_STIRRING_MIN_2, second);
    return;
  }
  if (!take(id, raw, &v, diag.minimum_bin_contents_for_2nd_stiring_f)) return;
  const bool changed = corrected_second(v);
  store_second_level(v);
  if (changed) show_again(id, v);
}

// ---- transfer: program, PTO speed and volume of the tank-rinsing transfer
constexpr uint8_t kTransferPrograms = 10;
constexpr float kTransferVolumeDivisor = 430.0f, kTransferVolumeMin = 10.0f;
constexpr uint8_t kTransferProgressFull = 50;

// In volume mode 1 the volume follows the program and the PTO speed.
void transfer_volume_shown() {
  if (Rinseflow_volume_Mode != 1) return;
  show_again(UI_NV_TRANSFER_VOLUME_SHOWN, float(diag.RinseflowProg & 0x0Fu) * stored_float(&diag.RinseflowPTOSpeed_f) *
                                              stored_float(&diag.LiterPerTimeSlice) / kTransferVolumeDivisor);
}

void transfer_program(uint16_t id, uint32_t raw) {
  if (raw < 1 || raw > kTransferPrograms) {
    (void)VT_ChangeNumericValue(id, diag.RinseflowProg & 0x0Fu);
    return;
  }
  {
    ResourceGuard lock(SPR_RESOURCE);
    diag.RinseflowProg = uint8_t((diag.RinseflowProg & 0xF0u) | raw);
  }
  (void)DIAG_SaveVariable(&diag.RinseflowProg, 1);
  (void)LOG_AppendText("Transfer prog = %u", unsigned(raw));
  Substract_SetValue = 0;
  transfer_volume_shown();
}

void transfer_pto_speed(uint16_t id, uint32_t raw) {
  float v;
  if (!take(id, raw, &v, stored_float(&diag.RinseflowPTOSpeed_f))) return;
  save_float(&diag.RinseflowPTOSpeed_f, v, true);
  log_float("Transfer PTO speed = %s", v);
  transfer_volume_shown();
}

// Outside the transfer window the boom-rinsing volume; in it the transfer
// set volume (the PTO speed's field in the volume modes 2 and 3).
void transfer_volume_entry(uint16_t id, uint32_t raw) {
  const bool window = CFM_BottomWindow == 1;
  const void* field = window ? static_cast<const void*>(&diag.RinseflowPTOSpeed_f) : &diag.water_transfert_set_value_f;
  float v;
  if (!take(id, raw, &v, stored_float(field))) return;
  const bool ok = v >= kTransferVolumeMin && (window || v <= diag.add_bin_contents_max_f);
  if (!ok) {
    show_again(id, stored_float(field));
    return;
  }
  if (window) {
    save_float(&diag.RinseflowPTOSpeed_f, v, true);
    log_float("Transfer Set Volume = %s", v);
  } else {
    save_float(&diag.water_transfert_set_value_f, v, true);
    log_float("Boom rinsing volume set value = %s", v);
    const uint32_t whole = uint32_t(v);
    (void)VT_ChangeNumericValue(
        UI_NV_CLEANING_PROGRESS,
        whole ? uint32_t(transfer_volume > 0.0f ? uint32_t(transfer_volume) : 0u) * kTransferProgressFull / whole : 0u);
  }
  Substract_SetValue = 0;
}

struct RateEntry {
  uint16_t first, last;
  void (*take)(uint16_t id, uint32_t raw);
};
const RateEntry kRateEntries[] = {
    {UI_IN_RATE_PRESET, UI_IN_RATE_PRESET, rate_preset},
    {UI_IN_RATE_STEP, UI_IN_RATE_STEP, rate_step},
    {UI_NV_DENSITY, UI_NV_DENSITY, density},
    {UI_IN_DENSITY_CHOICE, UI_IN_DENSITY_CHOICE, density_choice},
    {UI_IN_PRODUCT, UI_IN_PRODUCT, product_shown},
    {UI_IN_PRODUCT_TO_NAME, UI_IN_PRODUCT_TO_NAME, product_shown},
    {UI_NV_PRODUCT_FACTOR, UI_NV_PRODUCT_FACTOR, product_factor},
    {UI_NV_TANK_METHOD_LITRES, UI_NV_TANK_METHOD_LITRES, tank_method},
    {UI_NV_NOZZLE_METHOD_FLOW, UI_NV_NOZZLE_METHOD_FLOW, nozzle_method},
    {UI_NV_LOW_WORK_PRESSURE, UI_NV_HIGH_WORK_PRESSURE, work_pressure},
    {UI_NV_NOMINAL_WORK_SPEED, UI_NV_NOMINAL_WORK_SPEED, nominal_speed},
    {UI_NV_TANK_CONTENTS, UI_NV_TANK_CONTENTS, tank_contents},
    {UI_NV_TANK_FILL_TARGET, UI_NV_TANK_FILL_TARGET, fill_target},
    {UI_NV_TANK_FILL_TARGET_2, UI_NV_TANK_FILL_TARGET_2, fill_target},
    {UI_NV_STIRRING_MIN, UI_NV_STIRRING_MIN, stirring_level},
    {UI_NV_STIRRING_MIN_2, UI_NV_STIRRING_MIN_2, stirring_level},
    {UI_NV_TRANSFER_PROGRAM, UI_NV_TRANSFER_PROGRAM, transfer_program},
    {UI_NV_TRANSFER_PTO_SPEED, UI_NV_TRANSFER_PTO_SPEED, transfer_pto_speed},
    {UI_NV_TRANSFER_VOLUME, UI_NV_TRANSFER_VOLUME, transfer_volume_entry},
};

} // namespace

uint8_t UI_HandleRateEntry(uint16_t id, uint32_t raw, uint8_t skip) {
  if (id == UI_NV_RATE_SET_POINT || id == UI_NV_RATE_SET_POINT_MASS) {
    rate_set_point(id, raw, skip);
    return 1;
  }
  for (const PulsesEntry& e : kPulses)
    if (e.id == id) {
      pulses(e, raw);
      return 1;
    }
  for (const RateEntry& e : kRateEntries)
    if (id >= e.first && id <= e.last) {
      e.take(id, raw);
      return 1;
    }
  return 0;
}
