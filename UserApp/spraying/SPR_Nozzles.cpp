// Nozzle model and selection (SPR_Nozzles.h): the catalogue of nozzle
// types and their coefficients, the checksum that guards the stored nozzle
// data, the pressure model of the operator-defined nozzles, the
// multi-nozzle holders (up to four positions switched alone or together):
// the table of combinations with their flow ranges and switching points,
// the choice of combination for the flow needed per holder (hysteresis and
// lock), the position outputs with their switch-on and switch-off delays,
// and the rates per section when the task controller asks for them.
// Guard: kernel resource 20 (the spraying task's wake-up); nothing here runs
// in another task.
#include "SPR_Nozzles.h"

#include <math.h>
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "SPR_FaceValues.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_Units.h"
#include "SprayingCondition_analog.h"
#include "TDX_Task.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "Units.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_SingleNozzle.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "UI_HwFunctions.h"

namespace {
// A float of the packed settings record, read where it lies (it need not
// be 4-byte aligned).
float settings_float(const float* p) {
  float v;
  memcpy(&v, p, sizeof v);
  return v;
}
} // namespace

const uint32_t Standard_Nozzle_coef[NOZZLE_TYPES] = {115470,  144337, 173205, 230940,  346410,  461880,  577350,
                                                     692820,  808290, 923760, 1154700, 1385640, 1847520, 2309400,
                                                     3464100, 461880, 461880, 461880,  461880,  461880,  461880};
const uint8_t Standard_Nozzle_colors[NOZZLE_TYPE_COLOURS + NOZZLE_COMBINATION_COLOURS] = {
    97,  65,  218, 215, 71, 227, 133, 26,  126, 196, 130, 145, 1,   75,  84, 183, 189,
    195, 229, 222, 185, 7,  230, 228, 226, 191, 192, 193, 194, 159, 123, 51, 45};

uint8_t nozzles_selectable, show_nozzle_mask, nozzles_locked_in_manual, nozzle_pass_over_mode;
uint8_t applied_combination_count;
uint8_t Page_Index_MultiNozzle;
float work_pressure_low, work_pressure_high;
uint8_t pnv_as_section_mode, pnv_electric_mode, pnv_also_drives_normal_outputs;
uint8_t _Several_CornerNozzlesTypes;
uint8_t ExtremNozzles_Config_required;
uint8_t SPR_same_nozzle_on_all_machine, SPR_same_nozzle_on_all_machine_option, Vario_user_settings_exclusion_mode,
    set_MN_overlapping_alarm;
uint16_t hysteresis_factor = 100;

uint8_t* _ptr_diag_InstalledNozzle_Table = diag.InstalledNozzle;
float* _ptr_diag_LowWorkPressure_f = &diag.LowWorkPressure_f;
float* _ptr_diag_HighWorkPressure_f = &diag.HighWorkPressure_f;
float* _ptr_diag_NominalWorkSpeed_f = &diag.NominalWorkSpeed_f;
uint8_t* _ptr_diag_saved_nozzle_state = &diag.saved_nozzle_state;
uint16_t Combinations_Rate_Min_Max[MAX_COMBINATIONS][2];
uint16_t Nozzle_Rate_Min_Max[NOZZLE_POSITIONS][2];
uint8_t selected_combination_idx = 0xFFu;
uint8_t* _ptr_diag_Vario_Select_strategy = &diag.Vario_Select_strategy;
uint16_t* _ptr_diag_Vario_excluded_combination_mask = &diag.Vario_excluded_combination_mask;
uint8_t* _ptr_diag_MN_Total_Drop_Sizes = &diag.MN_Total_Drop_Sizes;
uint8_t* _ptr_diag_MN_Actual_Drop_Size = &diag.MN_Actual_Drop_Size;

uint8_t Ordered_Nozzle[NOZZLE_POSITIONS], Active_Nozzle_Count;
uint32_t Ordered_Coef[NOZZLE_POSITIONS];
uint8_t Auto_Nozzle[NOZZLE_POSITIONS], Auto_Nozzle_Count;
uint32_t Auto_Coef[NOZZLE_POSITIONS];
CombinationsPerformancesType Combinations_Performances[MAX_COMBINATIONS];
uint32_t combinations_coef[MAX_COMBINATIONS];
uint8_t Combination_Count_Vario;
uint16_t Nozzle_Transition_cl[MAX_COMBINATIONS - 1];
float drop_coverage;
uint16_t combination, combination_old;
uint32_t cl_min_per_nozzle, cl_min_per_nozzle_ref;
uint8_t computed_reference_combination_idx, lock_cl_min_per_nozzle;
uint8_t selection_mask, raw_selection_mask_old, selection_mask_old, delayed_mask, effective_selection_mask;
uint8_t selection_delay[NOZZLE_POSITIONS], effective_combination_delay_on[NOZZLE_POSITIONS],
    effective_combination_delay_off[NOZZLE_POSITIONS];
uint8_t Vario_section_raw_selection_mask_old[MAX_SECTIONS], Vario_section_selection_mask[MAX_SECTIONS],
    Vario_section_selection_mask_old[MAX_SECTIONS];
uint8_t Vario_section_selection_delay[MAX_SECTIONS][NOZZLE_POSITIONS];
CombinationPerformanceType supported_rate_table[MAX_COMBINATIONS];
CombinationAppliedToSectionType applied_direct_deviation_rate_to_section[MAX_SECTIONS],
    CCA_corrected_Vario_Section[MAX_SECTIONS];
uint16_t mirrored_applied_section_rate_deviation[MAX_SECTIONS];
float mirrored_applied_section_rate_absolut[MAX_SECTIONS];
float average_extern_section_application_rate_deviation_f = 1.0f;
uint8_t extern_section_application_rate_deviation_active;
float sum_active_Nozzle_coef;
int32_t sum_active_Nozzle_2nd_coef;
float Nozzle_Polynom_ref_flow[5], Nozzle_Polynom_coef[5][5];

namespace {

// Position outputs 0..3.
constexpr uint16_t kPositionOutput[NOZZLE_POSITIONS] = {100, 101, 102, 106};

bool is_user(uint8_t t) { return t >= FIRST_USER_NOZZLE && t <= LAST_USER_NOZZLE; }
uint8_t type_of(uint8_t position) { return uint8_t(_ptr_diag_InstalledNozzle_Table[position] & 0x1Fu); }
bool holders_fitted(void) { return (diag.Nozzles_combinations & 0x0Fu) != 0; }
float density(void) { return isfinite(flow_density_factor) && flow_density_factor > 0.0f ? flow_density_factor : 1.0f; }

// A stored float as the checksum counts it: truncated, not-a-number and
// negative values as 0 (converting those to unsigned is undefined).
uint32_t truncated(float f) {
  if (!(f >= 0.0f)) return 0;
  if (f >= 4294967295.0f) return 0xFFFFFFFFu;
  return uint32_t(f);
}

void remove_combination(uint8_t at) {
  for (uint8_t i = at; i + 1u < Combination_Count_Vario; ++i) {
    Combinations_Performances[i] = Combinations_Performances[i + 1u];
    combinations_coef[i] = combinations_coef[i + 1u];
  }
  if (Combination_Count_Vario) --Combination_Count_Vario;
}

uint8_t configured_positions(void) {
  uint8_t m = 0;
  for (uint8_t p = 0; p < NOZZLE_POSITIONS; ++p)
    if (HW_IsFunctionConfigured(kPositionOutput[p]) != FCT_TABLE_NOT_FOUND) m = uint8_t(m | (1u << p));
  return m;
}

void clear_selection(void) {
  selection_mask = raw_selection_mask_old = selection_mask_old = delayed_mask = effective_selection_mask = 0;
  memset(selection_delay, 0, sizeof(selection_delay));
  memset(effective_combination_delay_on, 0, sizeof(effective_combination_delay_on));
  memset(effective_combination_delay_off, 0, sizeof(effective_combination_delay_off));
  memset(Vario_section_raw_selection_mask_old, 0, sizeof(Vario_section_raw_selection_mask_old));
  memset(Vario_section_selection_mask, 0, sizeof(Vario_section_selection_mask));
  memset(Vario_section_selection_mask_old, 0, sizeof(Vario_section_selection_mask_old));
  memset(Vario_section_selection_delay, 0, sizeof(Vario_section_selection_delay));
}

// The positions switched for the wanted positions `f` of one holder set
// (the boom's, or a section's), with the switching delay D in ticks:
// D < 0 breaks before it makes (positions being added wait |D| ticks while
// one goes; when one wait ends every wait ends), D > 0 makes before it
// breaks (positions being removed stay D ticks while one comes).
uint8_t delayed_selection(uint8_t f, uint8_t* raw_old, uint8_t delay[NOZZLE_POSITIONS], int8_t D, uint8_t tick) {
  const uint8_t added = uint8_t(f & ~*raw_old), removed = uint8_t(*raw_old & ~f);
  uint8_t selection;
  if (D < 0) {
    if (f != *raw_old && removed)
      for (uint8_t p = 0; p < NOZZLE_POSITIONS; ++p)
        if (added & (1u << p)) delay[p] = uint8_t(-D);
    if (tick) {
      bool ended = false;
      for (uint8_t p = 0; p < NOZZLE_POSITIONS; ++p)
        if (delay[p] && --delay[p] == 0) ended = true;
      if (ended) memset(delay, 0, NOZZLE_POSITIONS);
    }
    uint8_t waiting = 0;
    for (uint8_t p = 0; p < NOZZLE_POSITIONS; ++p)
      if (delay[p]) waiting = uint8_t(waiting | (1u << p));
    selection = uint8_t(f & ~waiting);
  } else if (D > 0) {
    if (f != *raw_old && added)
      for (uint8_t p = 0; p < NOZZLE_POSITIONS; ++p)
        if (removed & (1u << p)) delay[p] = uint8_t(D);
    for (uint8_t p = 0; p < NOZZLE_POSITIONS; ++p)
      if (f & (1u << p)) delay[p] = 0;
    uint8_t staying = 0;
    for (uint8_t p = 0; p < NOZZLE_POSITIONS; ++p) {
      if (tick && delay[p]) --delay[p];
      if (delay[p]) staying = uint8_t(staying | (1u << p));
    }
    selection = uint8_t(f | staying);
  } else {
    memset(delay, 0, NOZZLE_POSITIONS);
    selection = f;
  }
  *raw_old = f;
  return selection;
}

// Flow per holder (cl/min) for a speed and a rate.
float flow_for(float speed_kmh, float rate) {
  const float n = float(diag.anz_duesen_total_i);
  if (!(n > 0.0f)) return 0.0f;
  return speed_kmh * rate * diag.working_width_f / (n * 6.0f);
}

uint32_t to_flow(float f) { return f > 0.0f && isfinite(f) ? uint32_t(f) : 0u; }

} // namespace

// ------------------------------------------------------------ catalogue
float Nozzle_coefficient(uint8_t nozzle) {
  return nozzle < NOZZLE_TYPES ? float(diag.User_Nozzle_coef_uli[nozzle]) : 0.0f;
}
uint32_t Nozzle_standard_coefficient(uint8_t nozzle) {
  return nozzle < NOZZLE_TYPES ? Standard_Nozzle_coef[nozzle] : 0u;
}
uint8_t* Installed_nozzle_table(void) { return _ptr_diag_InstalledNozzle_Table; }
uint8_t* Total_drop_sizes(void) { return _ptr_diag_MN_Total_Drop_Sizes; }
uint8_t* Actual_drop_size(void) { return _ptr_diag_MN_Actual_Drop_Size; }
uint8_t* Vario_strategy(void) { return _ptr_diag_Vario_Select_strategy; }

void SelectVarioNozzleSet_parameters(void) {
  const bool second = diag.UserSelected_VarioNozzlesSet != 0 && holders_fitted();
  _ptr_diag_InstalledNozzle_Table = second ? diag.MN_Set2_InstalledNozzle : diag.InstalledNozzle;
  _ptr_diag_LowWorkPressure_f = second ? &diag.MN_Set2_LowWorkPressure_f : &diag.LowWorkPressure_f;
  _ptr_diag_HighWorkPressure_f = second ? &diag.MN_Set2_HighWorkPressure_f : &diag.HighWorkPressure_f;
  _ptr_diag_NominalWorkSpeed_f = second ? &diag.MN_Set2_NominalWorkSpeed_f : &diag.NominalWorkSpeed_f;
  _ptr_diag_saved_nozzle_state = second ? &diag.MN_Set2_saved_nozzle_state : &diag.saved_nozzle_state;
  _ptr_diag_Vario_Select_strategy = second ? &diag.MN_Set2_Vario_Select_strategy : &diag.Vario_Select_strategy;
  _ptr_diag_Vario_excluded_combination_mask =
      second ? &diag.MN_Set2_Vario_excluded_combination_mask : &diag.Vario_excluded_combination_mask;
  _ptr_diag_MN_Total_Drop_Sizes = second ? &diag.MN_Set2_Total_Drop_Sizes : &diag.MN_Total_Drop_Sizes;
  _ptr_diag_MN_Actual_Drop_Size = second ? &diag.MN_Set2_Actual_Drop_Size : &diag.MN_Actual_Drop_Size;
  work_pressure_low = settings_float(_ptr_diag_LowWorkPressure_f);
  work_pressure_high = settings_float(_ptr_diag_HighWorkPressure_f);
  nominal_work_speed_f = settings_float(_ptr_diag_NominalWorkSpeed_f);
  nozzle_manual_mask = *_ptr_diag_saved_nozzle_state;
}

// ------------------------------------------------------------ checksum
uint32_t ComputeNozzlesChecksum(void) {
  uint32_t c = 0xFAFA5F5Fu;
  for (uint8_t i = 0; i < 6; ++i) c += uint32_t(int32_t(diag.User_Second_Point_coef[i]));
  for (uint8_t i = 0; i < 6; ++i) c += truncated(diag.User_Second_Point_Press_f[i]);
  for (uint8_t i = 0; i < 6; ++i) c += truncated(diag.Pressure_ref_Nozzle_no_ISO[i]);
  for (uint8_t i = 0; i < NOZZLE_TYPES; ++i) c += diag.User_Nozzle_coef_uli[i];
  c += diag.Calibrated_FirstPoint_Nozzles;
  c += diag.Calibrated_SecondPoint_Nozzles;
  return c;
}
void SaveNozzlesChecksum(void) { (void)DIAG_SaveDWord(&diag.UserNozzleChecksum, ComputeNozzlesChecksum()); }
uint8_t VerifyNozzlesChecksum(void) { return ComputeNozzlesChecksum() == diag.UserNozzleChecksum ? 1 : 0; }
void Store_nozzle_checksum(void) { SaveNozzlesChecksum(); }

namespace {
// The factory tables the start's reset has not saved yet (bit per table,
// the checksum last): saved whole, each when the queue of pending settings
// writes takes it (the start's other saves fill it), from the 500 ms step
// on; saves of single values at start were lost to the full queue, and the
// next start, finding the checksum wrong again, dropped the calibrations
// the operator had made meanwhile.
uint8_t tables_unsaved;
struct Table {
  const void* at;
  uint16_t size;
};
const Table kTables[] = {
    {diag.User_Second_Point_coef, sizeof diag.User_Second_Point_coef},
    {diag.User_Second_Point_Press_f, sizeof diag.User_Second_Point_Press_f},
    {diag.Pressure_ref_Nozzle_no_ISO, sizeof diag.Pressure_ref_Nozzle_no_ISO},
    {diag.User_Nozzle_coef_uli, sizeof diag.User_Nozzle_coef_uli},
    {&diag.Calibrated_FirstPoint_Nozzles, sizeof diag.Calibrated_FirstPoint_Nozzles},
    {&diag.Calibrated_SecondPoint_Nozzles, sizeof diag.Calibrated_SecondPoint_Nozzles},
};
constexpr uint8_t kTableCount = sizeof kTables / sizeof kTables[0];
constexpr uint8_t kChecksumBit = 1u << kTableCount;
} // namespace

void Nozzle_tables_save_pending(void) {
  for (uint8_t t = 0; t < kTableCount && tables_unsaved; ++t) {
    const uint8_t bit = uint8_t(1u << t);
    if (!(tables_unsaved & bit)) continue;
    if (DIAG_SaveVariable(kTables[t].at, kTables[t].size) == DIAG_SAVE_NOT_POSTED) return; // in order: next step
    tables_unsaved = uint8_t(tables_unsaved & ~bit);
  }
  if (tables_unsaved != kChecksumBit) return;
  diag.UserNozzleChecksum = ComputeNozzlesChecksum();
  if (DIAG_SaveVariable(&diag.UserNozzleChecksum, sizeof diag.UserNozzleChecksum) != DIAG_SAVE_NOT_POSTED)
    tables_unsaved = 0;
}

void Nozzle_tables_startup(void) {
  if (VerifyNozzlesChecksum()) return;
  if (diag.Nozzles_combinations & 0x20u)
    (void)DIAG_SaveByte(&diag.Nozzles_combinations, uint8_t(diag.Nozzles_combinations & ~0x20u));
  for (uint8_t i = 0; i < 6; ++i) {
    diag.User_Second_Point_coef[i] = 0;
    diag.User_Second_Point_Press_f[i] = 100.0f;
    diag.Pressure_ref_Nozzle_no_ISO[i] = 3.0f;
  }
  for (uint8_t i = 0; i < NOZZLE_TYPES; ++i) diag.User_Nozzle_coef_uli[i] = Standard_Nozzle_coef[i] / 100u;
  diag.Calibrated_FirstPoint_Nozzles = 0;
  diag.Calibrated_SecondPoint_Nozzles = 0;
  diag.UserNozzleChecksum = ComputeNozzlesChecksum();
  tables_unsaved = uint8_t((1u << kTableCount) - 1u) | kChecksumBit;
  Nozzle_tables_save_pending();
}

// ------------------------------------------------------------ non-ISO pressure model
void Compute_NonIsoNozzle_polynome_factors(uint8_t t) {
  memset(Nozzle_Polynom_coef, 0, sizeof(Nozzle_Polynom_coef));
  if (!is_user(t)) {
    for (uint8_t i = 0; i < 5; ++i) Nozzle_Polynom_ref_flow[i] = float(i);
    return;
  }
  const float k1 = float(diag.User_Nozzle_coef_uli[t]) * density() / 10000.0f;
  const float k2 = float(diag.User_Second_Point_coef[t - FIRST_USER_NOZZLE]) * density() / 10000.0f;
  const float p_ref = diag.Pressure_ref_Nozzle_no_ISO[t - FIRST_USER_NOZZLE];
  for (uint8_t i = 0; i < 5; ++i) {
    const float p = 1.0f + 0.5f * float(i);
    Nozzle_Polynom_ref_flow[i] = sqrtf(p) * k1 + (p - p_ref) * k2;
    Nozzle_Polynom_coef[i][0] = p;
  }
  for (uint8_t j = 1; j < 5; ++j)
    for (uint8_t i = j; i < 5; ++i) {
      const float d = Nozzle_Polynom_ref_flow[i] - Nozzle_Polynom_ref_flow[i - j];
      Nozzle_Polynom_coef[i][j] =
          d != 0.0f ? (Nozzle_Polynom_coef[i][j - 1] - Nozzle_Polynom_coef[i - 1][j - 1]) / d : 0.0f;
    }
}

float Compute_NonIsoNozzle_Pressure_polyn_methode(float q) {
  float sum = 0.0f, product = 1.0f;
  for (uint8_t i = 0; i < 5; ++i) {
    sum += Nozzle_Polynom_coef[i][i] * product;
    product *= q - Nozzle_Polynom_ref_flow[i];
  }
  return sum;
}

// ------------------------------------------------------------ combinations
void Sort_Nozzles(void) {
  Active_Nozzle_Count = 0;
  for (uint8_t p = 0; p < NOZZLE_POSITIONS; ++p) {
    Ordered_Nozzle[p] = p;
    const uint8_t t = type_of(p);
    if (t >= NOZZLE_TYPES) {
      Ordered_Coef[p] = 0xFFFFFFFFu;
    } else {
      Ordered_Coef[p] = uint32_t(float(diag.User_Nozzle_coef_uli[t]) * density() * 100.0f);
      ++Active_Nozzle_Count;
    }
  }
  for (uint8_t i = 0; i + 1u < NOZZLE_POSITIONS; ++i)
    for (uint8_t j = uint8_t(i + 1u); j < NOZZLE_POSITIONS; ++j)
      if (Ordered_Coef[i] > Ordered_Coef[j]) {
        const uint32_t c = Ordered_Coef[i];
        Ordered_Coef[i] = Ordered_Coef[j];
        Ordered_Coef[j] = c;
        const uint8_t n = Ordered_Nozzle[i];
        Ordered_Nozzle[i] = Ordered_Nozzle[j];
        Ordered_Nozzle[j] = n;
      }
}

// The positions used automatically, in ascending order of their
// coefficients.
static void automatic_positions(void) {
  // 1. the positions used automatically, in ascending order.
  Auto_Nozzle_Count = 0;
  memset(Auto_Nozzle, 0xFF, sizeof(Auto_Nozzle));
  memset(Auto_Coef, 0xFF, sizeof(Auto_Coef));
  for (uint8_t i = 0; i < Active_Nozzle_Count && i < NOZZLE_POSITIONS; ++i) {
    const uint8_t p = Ordered_Nozzle[i];
    if (_ptr_diag_InstalledNozzle_Table[p] & NOZZLE_ONLY_MANUAL) continue;
    Auto_Nozzle[Auto_Nozzle_Count] = uint8_t(1u << p);
    Auto_Coef[Auto_Nozzle_Count] = Ordered_Coef[i];
    ++Auto_Nozzle_Count;
  }
  Combination_Count_Vario = uint8_t((1u << Auto_Nozzle_Count) - 1u);
}

// Every combination of the automatic positions, by ascending coefficient.
static void combinations_by_coefficient(void) {
  // 2. every combination of them, 3. by ascending coefficient.
  for (uint8_t d = 1; d <= Combination_Count_Vario; ++d) {
    uint8_t mask = 0;
    uint32_t coef = 0;
    for (uint8_t j = 0; j < Auto_Nozzle_Count; ++j)
      if (d & (1u << j)) {
        mask = uint8_t(mask | Auto_Nozzle[j]);
        coef += Auto_Coef[j];
      }
    Combinations_Performances[d - 1u] = {};
    Combinations_Performances[d - 1u].Nozzles_combination = mask;
    combinations_coef[d - 1u] = coef;
  }
  for (uint8_t i = 0; i + 1u < Combination_Count_Vario; ++i)
    for (uint8_t j = uint8_t(i + 1u); j < Combination_Count_Vario; ++j)
      if (combinations_coef[j] < combinations_coef[i]) {
        const uint32_t c = combinations_coef[i];
        combinations_coef[i] = combinations_coef[j];
        combinations_coef[j] = c;
        const CombinationsPerformancesType t = Combinations_Performances[i];
        Combinations_Performances[i] = Combinations_Performances[j];
        Combinations_Performances[j] = t;
      }
}

// The combinations the operator excluded and the neighbours within 1 % of
// each other dropped.
static void drop_excluded_and_close_combinations(uint8_t strategy) {
  // 4. combinations the operator excluded.
  if (strategy == 2 && !Vario_user_settings_exclusion_mode)
    for (uint8_t e = 0; e < Combination_Count_Vario;) {
      const uint8_t m = Combinations_Performances[e].Nozzles_combination;
      if (m && (*_ptr_diag_Vario_excluded_combination_mask & (1u << (m - 1u))))
        remove_combination(e);
      else
        ++e;
    }
  // 5. neighbours within 1 %.
  if (!Vario_user_settings_exclusion_mode)
    for (uint8_t e = 0; e + 1u < Combination_Count_Vario;) {
      const float a = float(combinations_coef[e]), b = float(combinations_coef[e + 1u]);
      if (b != 0.0f && fabsf((b - a) / b) < 0.01f)
        remove_combination(uint8_t(e + 1u));
      else
        ++e;
    }
}

// The pressure window of the drop size and each combination's flow range in
// it.
static void combination_flow_ranges(void) {
  // 7. the pressure window of the drop size.
  const float T = float(*_ptr_diag_MN_Total_Drop_Sizes), A = float(*_ptr_diag_MN_Actual_Drop_Size);
  float low;
  if (*_ptr_diag_MN_Total_Drop_Sizes < 2) {
    drop_coverage = 33.333f;
    low = (4.0f - A) * (100.0f - 33.333f) / 4.0f;
  } else {
    drop_coverage = 200.0f / (T + 1.0f);
    low = (T - A - 1.0f) * (100.0f - drop_coverage) / (T - 1.0f);
  }
  const float lo = settings_float(_ptr_diag_LowWorkPressure_f), hi = settings_float(_ptr_diag_HighWorkPressure_f);
  const float best_low = (low * hi + (100.0f - low) * lo) / 100.0f;
  const float best_high = ((low + drop_coverage) * hi + (100.0f - low - drop_coverage) * lo) / 100.0f;
  auto root = [](float p) { return p > 0.0f ? sqrtf(p) : 0.0f; };
  // 8. flow ranges per holder.
  for (uint8_t c = 0; c < Combination_Count_Vario; ++c) {
    CombinationsPerformancesType& r = Combinations_Performances[c];
    const float k = float(combinations_coef[c]) / 10000.0f;
    r.supported_rate_index = c;
    r.min_absolut_flow = k * root(lo);
    r.min_best_flow = k * root(best_low);
    r.max_best_flow = k * root(best_high);
    r.max_absolut_flow = k * root(hi);
  }
}

// The combinations their neighbours cover dropped; the rest numbered anew.
static void drop_covered_combinations(uint8_t strategy) {
  // 9. combinations covered by their neighbours.
  if (strategy == 0 && !Vario_user_settings_exclusion_mode)
    for (uint8_t m = 0; m + 2u < Combination_Count_Vario; ++m) {
      uint8_t o = 0;
      for (uint8_t j = uint8_t(m + 2u); j < Combination_Count_Vario; ++j) {
        if (Combinations_Performances[j].min_best_flow > Combinations_Performances[m].max_best_flow) break;
        ++o;
      }
      for (uint8_t i = 0; i < o; ++i) remove_combination(uint8_t(m + 1u));
    }
  for (uint8_t c = 0; c < Combination_Count_Vario; ++c) Combinations_Performances[c].supported_rate_index = c;
}

// The switching points between neighbouring combinations; a gap between
// their ranges is marked for the overlapping alarm.
static void switching_points(void) {
  // 10. switching points.
  set_MN_overlapping_alarm = 0;
  memset(Nozzle_Transition_cl, 0, sizeof(Nozzle_Transition_cl));
  for (uint8_t k = 0; k + 1u < Combination_Count_Vario; ++k) {
    const CombinationsPerformancesType &a = Combinations_Performances[k], &b = Combinations_Performances[k + 1u];
    float t;
    if (a.max_absolut_flow < b.min_absolut_flow) {
      set_MN_overlapping_alarm = 1;
      t = (a.max_absolut_flow + b.min_absolut_flow) / 2.0f;
    } else if (b.min_best_flow <= a.max_best_flow) {
      t = (a.max_best_flow + b.min_best_flow) / 2.0f;
    } else {
      t = a.max_best_flow > b.min_absolut_flow ? a.max_best_flow : b.min_absolut_flow;
    }
    Nozzle_Transition_cl[k] = t > 0.0f ? (t < 65535.0f ? uint16_t(t) : 0xFFFFu) : 0u;
  }
}

void Recompute_Transitions(uint8_t lock_alarm) {
  automatic_positions();
  combinations_by_coefficient();
  const uint8_t strategy = *_ptr_diag_Vario_Select_strategy;
  drop_excluded_and_close_combinations(strategy);
  // 6. the rates each combination supports.
  Compute_Possible_ApplicationRateFactors();
  combination_flow_ranges();
  drop_covered_combinations(strategy);
  switching_points();
  // 11.
  if (set_MN_overlapping_alarm && !nozzles_locked_in_manual && !lock_alarm)
    (void)ALARM_SetAlarmRequestState(ALARM_NOZZLE_RANGE_GAP, 1);
}

uint16_t SPR_ChooseCombination(uint32_t flow, uint16_t previous) {
  if (Combination_Count_Vario == 0) return 0;
  uint16_t c = 1;
  while (c < Combination_Count_Vario) {
    const uint32_t t = Nozzle_Transition_cl[c - 1u];
    bool stop;
    if (previous == c + 1u)
      stop = hysteresis_factor != 0 && uint64_t(flow) * hysteresis_factor < uint64_t(t) * 100u;
    else if (previous == c)
      stop = uint64_t(flow) * 100u < uint64_t(t) * hysteresis_factor;
    else
      stop = flow < t;
    if (stop) break;
    ++c;
  }
  return c;
}

void nozzles_combination_select(uint8_t mode) {
  if (mode == 0 || mode == 255) {
    if (extern_section_application_rate_absolut_started) compute_most_probable_applicationrateset();
    // The reference flow per holder and the combination it falls in.
    cl_min_per_nozzle_ref = to_flow(flow_for(settings_float(_ptr_diag_NominalWorkSpeed_f), diag.ApplicationRateSet));
    uint8_t ref = 0;
    while (ref + 1u < Combination_Count_Vario && cl_min_per_nozzle_ref >= Nozzle_Transition_cl[ref]) ++ref;
    computed_reference_combination_idx =
        Combination_Count_Vario ? Combinations_Performances[ref].supported_rate_index : 0;
    // The flow per holder now.
    if (working_state_b != 1) {
      float speed = speed_f;
      if (!(speed > 0.0f)) {
        if (diag.MinWorkingSpeed > 0.0f)
          cl_min_per_nozzle = to_flow(flow_for(diag.MinWorkingSpeed, set_value_l_ha_f));
        else
          cl_min_per_nozzle = diag.anz_duesen_total_i
                                  ? to_flow(set_value_l_ha_f * diag.working_width_f / float(diag.anz_duesen_total_i))
                                  : 0u;
      } else {
        cl_min_per_nozzle = to_flow(flow_for(speed, set_value_l_ha_f));
      }
    } else if (controlling_bool && lock_cl_min_per_nozzle == 0) {
      const float d = float(diag.anz_duesen_total_i) * eff_width_factor_f;
      if (d > 0.0f) cl_min_per_nozzle = to_flow(effective_facevalue_l_min_f / d * 100.0f);
    }
    combination = SPR_ChooseCombination(cl_min_per_nozzle, combination_old);
    if (combination != combination_old) {
      const int8_t D = diag.Vario_Nozzles_Switching_Delay;
      lock_cl_min_per_nozzle = uint8_t(D < 0 ? -D : D);
    } else if (lock_cl_min_per_nozzle) {
      --lock_cl_min_per_nozzle;
    }
    combination_old = combination;
    Compute_Applied_Section_ApplicationRateSet(
        combination ? Combinations_Performances[combination - 1u].supported_rate_index : 0);
  }
  select_nozzles(uint8_t(combination), mode == 255 ? 0 : 1);
}

void select_nozzles(uint8_t index, uint8_t tick) {
  // 1. delays.
  const uint8_t base = diag.Vario_Nozzles_Add_Delay > 5 ? 2 : diag.Vario_Nozzles_Add_Delay;
  const int8_t D = diag.Vario_Nozzles_Switching_Delay;
  const uint8_t on_delay = uint8_t(D > 0 ? base + D : base);
  const uint8_t off_delay = uint8_t(D < 0 ? base - D : base);
  // 2. nothing before the application runs.
  if (PROC_GetGlobalState() < GLOBAL_STATE_TERMINAL_CONNECTED || DISP_GetDisplayState() < 3) {
    clear_selection();
    return;
  }
  // 3. manual selection.
  nozzle_manual_mask = uint8_t(nozzle_manual_mask | *_ptr_diag_saved_nozzle_state);
  uint8_t f = 0;
  if (nozzle_manual_mask) {
    extern_section_application_rate_deviation_active = 0;
    const uint8_t s =
        (nozzle_manual_mask & NOZZLE_MANUAL_MODE) ? configured_positions() : uint8_t(nozzle_manual_mask & 0x0Fu);
    if (s != selection_mask || index == 0) compute_LHA_covered();
    f = s;
    selection_mask = s;
  } else {
    // 4. automatic selection.
    extern_section_application_rate_deviation_active =
        (extern_section_application_rate_deviation_started || extern_section_application_rate_absolut_started) ? 1 : 0;
    f = index > 0 && index <= Combination_Count_Vario
            ? uint8_t(Combinations_Performances[index - 1u].Nozzles_combination & 0x0Fu)
            : 0;
    selection_mask = delayed_selection(f, &raw_selection_mask_old, selection_delay, D, tick);
    // Each section's own positions: the combination applied to the section
    // when sections vary by nozzles, else the boom's.
    const bool per_section = Is_Variable_Section_by_Vario_nozzles_active() != 0;
    for (uint8_t s = 0; s < MAX_SECTIONS; ++s) {
      const uint8_t fs = index == 0    ? 0u
                         : per_section ? uint8_t(CCA_corrected_Vario_Section[s].combination & 0x0Fu)
                                       : f;
      Vario_section_selection_mask[s] =
          delayed_selection(fs, &Vario_section_raw_selection_mask_old[s], Vario_section_selection_delay[s], D, tick);
    }
  }
  if (nozzle_manual_mask) memset(Vario_section_selection_mask, selection_mask, sizeof(Vario_section_selection_mask));
  // 5. position outputs.
  const uint8_t changed = uint8_t(selection_mask ^ selection_mask_old);
  for (uint8_t p = 0; p < NOZZLE_POSITIONS; ++p)
    if (changed & (1u << p)) (void)HW_SendFunctionAction(kPositionOutput[p], 1, 0, 0);
  selection_mask_old = selection_mask;
  if (changed) refresh_PNV_nozzles();
  // 6. the effective positions with their on and off delays.
  if (tick) {
    uint8_t effective = 0;
    for (uint8_t p = 0; p < NOZZLE_POSITIONS; ++p) {
      if (selection_mask & (1u << p)) {
        if (effective_combination_delay_on[p] < on_delay + 1u && ++effective_combination_delay_on[p] == on_delay + 1u)
          effective_combination_delay_off[p] = uint8_t(off_delay + 1u);
      } else {
        if (effective_combination_delay_off[p]) --effective_combination_delay_off[p];
        effective_combination_delay_on[p] = 0;
      }
      if (effective_combination_delay_on[p] == on_delay + 1u || effective_combination_delay_off[p])
        effective = uint8_t(effective | (1u << p));
    }
    if (effective)
      effective_selection_mask = effective;
    else if (!effective_selection_mask)
      effective_selection_mask = f;
  }
  // 7. the sections' own positions go to the single-nozzle device.
  if (memcmp(Vario_section_selection_mask, Vario_section_selection_mask_old, sizeof(Vario_section_selection_mask))) {
    memcpy(Vario_section_selection_mask_old, Vario_section_selection_mask, sizeof(Vario_section_selection_mask));
    if ((pnv_mode || pnv_as_section_mode) && Is_Variable_Section_by_Vario_nozzles_active())
      emit_PNV_nozzles_separate_state(0, 0);
  }
}

void compute_effective_nozzle_coef(void) {
  float sum = 0.0f;
  int32_t second = 0;
  for (uint8_t p = 0; p < NOZZLE_POSITIONS; ++p) {
    if (!(effective_selection_mask & (1u << p))) continue;
    // The position's own nozzle (the position, not its rank in the sorted table).
    const uint8_t t = nozzles_selectable ? type_of(p) : diag.InstalledSingleNozzle;
    if (t >= NOZZLE_TYPES) continue;
    sum += float(diag.User_Nozzle_coef_uli[t]) * 100.0f;
    if (is_user(t)) second += diag.User_Second_Point_coef[t - FIRST_USER_NOZZLE];
  }
  sum_active_Nozzle_coef = sum * density();
  sum_active_Nozzle_2nd_coef = int32_t(float(second) * density());
}

void Save_nozzle_state(uint8_t state) { (void)DIAG_SaveByte(_ptr_diag_saved_nozzle_state, state); }
void Refresh_multi_nozzle_blocks(void) { DISP_RequestSynchronousDisplayUpdate(); }

// ------------------------------------------------------------ start-up
void Nozzle_holder_startup(void) {
  const uint8_t h = diag.type_of_nozzle_holder;
  if (h != 1 && h != 2 && h != 4) {
    diag.type_of_nozzle_holder = HW_IsFunctionConfigured(hwf::SELECTABLE_NOZZLE_2) == FCT_TABLE_NOT_FOUND ? 1
                                 : (HW_IsFunctionConfigured(hwf::SELECTABLE_NOZZLE_3) == FCT_TABLE_NOT_FOUND ||
                                    HW_IsFunctionConfigured(hwf::SELECTABLE_NOZZLE_4) == FCT_TABLE_NOT_FOUND)
                                     ? 2
                                     : 4;
  }
  const uint8_t e = diag.nozzle_holder_per_PNV_Ecu;
  if (e != 1 && e != 2 && e != 4) diag.nozzle_holder_per_PNV_Ecu = 1;
  pnv_as_section_mode = ((diag.PNV_Config_Bits & 0x01u) && !pnv_mode) ? 1 : 0;
  if (pnv_as_section_mode) Section_Operation_required = 1;
  pnv_electric_mode = (diag.PNV_Config_Bits & 0x02u) ? 1 : 0;
  pnv_also_drives_normal_outputs = (diag.PNV_Config_Bits & 0x04u) ? 1 : 0;
}

// Both nozzle sets' saved state, holders and drop sizes checked against the
// configured outputs.
static void check_holder_sets(uint8_t outputs) {
  uint8_t* saved[2] = {&diag.saved_nozzle_state, &diag.MN_Set2_saved_nozzle_state};
  uint8_t* tables[2] = {diag.InstalledNozzle, diag.MN_Set2_InstalledNozzle};
  uint8_t* totals[2] = {&diag.MN_Total_Drop_Sizes, &diag.MN_Set2_Total_Drop_Sizes};
  uint8_t* actuals[2] = {&diag.MN_Actual_Drop_Size, &diag.MN_Set2_Actual_Drop_Size};
  for (uint8_t s = 0; s < 2; ++s) {
    uint8_t v = *saved[s];
    if (nozzles_locked_in_manual && v == 0) v = 1;
    if (v > 15 || (v > 7 && !(outputs & 0x08u)) || (v > 3 && !(outputs & 0x04u))) v = 0;
    if (v != *saved[s]) (void)DIAG_SaveByte(saved[s], v);
    for (uint8_t p = 0; p < NOZZLE_POSITIONS; ++p) {
      uint8_t& b = tables[s][p];
      if (nozzles_locked_in_manual) b = uint8_t(b & ~NOZZLE_ONLY_MANUAL);
      if ((b & 0x1Fu) > NO_NOZZLE) b = uint8_t((b & NOZZLE_ONLY_MANUAL) | (p + 2u));
      if (p >= 2 && !(outputs & (1u << p))) b = NO_NOZZLE;
    }
    if (*totals[s] > 9) (void)DIAG_SaveByte(totals[s], 0);
    if (*totals[s] < 2) *actuals[s] = 2;
  }
}

// The holders selectable (two outputs at least): the hysteresis, both sets
// checked and the second set's output as the operator chose it.
static void selectable_holders(uint8_t outputs) {
  nozzles_selectable = 1;
  hysteresis_factor = uint16_t(diag.Nozzles_Switching_Hysteresis + 100u);
  nozzle_manual_mask = 0;
  check_holder_sets(outputs);
  if (HW_IsFunctionConfigured(0x110) == FCT_TABLE_NOT_FOUND)
    diag.UserSelected_VarioNozzlesSet = 0;
  else if (diag.UserSelected_VarioNozzlesSet == 1)
    (void)HW_SendFunctionAction(0x110, 1, 0, 0);
  else
    diag.UserSelected_VarioNozzlesSet = 0;
}

// The nozzle holders fitted: manual lock, strategies, the selectable
// holders, the saved selection, the order and the transitions.
static void holders_startup(void) {
  if (diag.Nozzles_combinations & 0x10u) {
    diag.MN_Total_Drop_Sizes = diag.MN_Set2_Total_Drop_Sizes = 0;
  } else {
    nozzles_locked_in_manual = 0;
  }
  if (diag.Vario_Select_strategy > 2) diag.Vario_Select_strategy = 0;
  if (diag.MN_Set2_Vario_Select_strategy > 2) diag.MN_Set2_Vario_Select_strategy = 0;
  const uint8_t outputs = configured_positions();
  if ((outputs & 0x03u) == 0x03u) selectable_holders(outputs);
  SelectVarioNozzleSet_parameters();
  if (nozzles_selectable && *_ptr_diag_saved_nozzle_state) select_nozzles(0, 0);
  Sort_Nozzles();
  Recompute_Transitions(1);
}

// The nozzle page: its pressures, the user nozzles' second points that lost
// their first, and the installed nozzle's calibration points.
static void nozzle_page_startup(void) {
  Display_Perf_Pres_f = NozzleCalPoint1_Pres_f = 300.0f;
  NozzleCalPoint2_Pres_f = 100.0f;
  if (diag.InstalledSingleNozzle > NO_NOZZLE) diag.InstalledSingleNozzle = 6;
  bool renew = false;
  for (uint8_t t = FIRST_USER_NOZZLE; t <= LAST_USER_NOZZLE; ++t) {
    const uint32_t bit = 1u << t;
    if (!(diag.Calibrated_FirstPoint_Nozzles & bit) && (diag.Calibrated_SecondPoint_Nozzles & bit)) {
      (void)DIAG_SaveDWord(&diag.Calibrated_SecondPoint_Nozzles, diag.Calibrated_SecondPoint_Nozzles & ~bit);
      (void)DIAG_SaveWord(reinterpret_cast<uint16_t*>(&diag.User_Second_Point_coef[t - FIRST_USER_NOZZLE]), 0);
      (void)DIAG_SaveFloat(&diag.User_Second_Point_Press_f[t - FIRST_USER_NOZZLE], 100.0f);
      renew = true;
    }
  }
  if (renew) SaveNozzlesChecksum();
  const uint8_t n = diag.InstalledSingleNozzle;
  if (is_user(n) && (diag.Calibrated_FirstPoint_Nozzles & (1u << n))) {
    NozzleCalPoint1_Pres_f = diag.Pressure_ref_Nozzle_no_ISO[n - FIRST_USER_NOZZLE] * 100.0f;
    if (diag.Calibrated_SecondPoint_Nozzles & (1u << n))
      NozzleCalPoint2_Pres_f = diag.User_Second_Point_Press_f[n - FIRST_USER_NOZZLE];
  }
  compute_LHA_covered();
}

void Nozzle_selection_startup(void) {
  nozzles_selectable = 0;
  nozzles_locked_in_manual = 1;
  combination = combination_old = 0;
  if (!holders_fitted())
    SelectVarioNozzleSet_parameters();
  else
    holders_startup();
  // 5. the same nozzle on the whole machine; the nozzle page.
  SPR_same_nozzle_on_all_machine_option = HW_IsFunctionConfigured(SAME_NOZZLE_ON_ALL_MACHINE) != FCT_TABLE_NOT_FOUND;
  SPR_same_nozzle_on_all_machine = (SPR_same_nozzle_on_all_machine_option && (diag.FlowConfig & 0x08u)) ? 1 : 0;
  show_nozzle_mask =
      (HW_IsFunctionConfigured(0x41B) != FCT_TABLE_NOT_FOUND || holders_fitted() || PressureBasedRegulation ||
       SimulatedPressureDisplay || (diag.FlowConfig & 0x80u) || SPR_same_nozzle_on_all_machine)
          ? 1
          : 0;
  // 6. reference pressures of the user nozzles.
  for (float& p : diag.Pressure_ref_Nozzle_no_ISO)
    if (!(p >= 0.5f && p <= 10.0f)) (void)DIAG_SaveFloat(&p, 3.0f);
  // 7. the nozzle page.
  if (show_nozzle_mask) nozzle_page_startup();
  // 8.
  Compute_NonIsoNozzle_polynome_factors(diag.InstalledSingleNozzle);
  if (nozzles_selectable)
    clear_selection();
  else
    selection_mask = effective_selection_mask = 1;
}

void SPR_force_nozzle_configuration(uint8_t) {
  if (!SPR_same_nozzle_on_all_machine) return;
  for (uint8_t side = 0; side < SIDE_SPRAYING_SIDES; ++side)
    for (uint8_t area = 0; area < SIDE_SPRAYING_AREAS; ++area) {
      _SideSpraying_area* a = UI_SideSprayingArea(side, area);
      if (a && a->Distributor_type != 0 && a->Nozzle_index != diag.InstalledSingleNozzle)
        (void)DIAG_SaveByte(&a->Nozzle_index, diag.InstalledSingleNozzle);
    }
  Y_offset_computation_pending = 0;
  Printf("\r\nSpraying : Force nozzle config");
  SPR_SignalEvent(NEW_WORKING_WIDTH);
}

uint8_t Is_Variable_Section_by_Vario_nozzles_active(void) {
  return extern_section_application_rate_deviation_active == 1 ? 1 : 0;
}

// ------------------------------------------------------------ rates per section
void Compute_Applied_Section_ApplicationRateSet(uint8_t ref) {
  if (ref >= MAX_COMBINATIONS) ref = 0;
  const CombinationPerformanceType& r = supported_rate_table[ref];
  bool changed = false;
  for (uint8_t s = 0; s < MAX_SECTIONS; ++s) {
    CombinationAppliedToSectionType& a = CCA_corrected_Vario_Section[s];
    if (!extern_section_application_rate_deviation_active || working_state_b != 0 || r.supported_rate_factor_w == 0 ||
        !(set_value_l_ha_f > 0.0f)) {
      a = {1000, r.combination, ref};
    } else {
      const float wanted = float(application_rate_factor_b) * float(extern_application_rate_factor_w) / 10000.0f *
                           fabsf(extern_section_application_rate_absolut_f[s]) *
                           float(extern_section_application_rate_deviation_w[s] & 0x7FFFu) / set_value_l_ha_f;
      const uint32_t w = wanted > 0.0f && wanted < 4.0e9f ? uint32_t(wanted) : 0u;
      uint8_t row = MAX_COMBINATIONS - 1u;
      for (uint8_t k = 0; k < MAX_COMBINATIONS; ++k)
        if (uint32_t(supported_rate_table[k].max_rate_factor_w) * 1000u / r.supported_rate_factor_w >= w) {
          row = k;
          break;
        }
      a = {uint16_t(uint32_t(supported_rate_table[row].supported_rate_factor_w) * 1000u / r.supported_rate_factor_w),
           supported_rate_table[row].combination, row};
    }
    applied_direct_deviation_rate_to_section[s] = a;
    if (a.true_rate_factor_w != mirrored_applied_section_rate_deviation[s]) changed = true;
    mirrored_applied_section_rate_deviation[s] = a.true_rate_factor_w;
  }
  if (changed) GPS_feedback_event_triggered = 1;
  Compute_AverageApplied_ApplicationRateSet();
}

void Compute_AverageApplied_ApplicationRateSet(void) {
  float average = 1.0f;
  if (extern_section_application_rate_deviation_active && !nozzle_manual_mask) {
    const uint32_t spraying = ActiveSectionsMask & NonNullRateSectionsMask & TELDRIX_SectionMask;
    float sum = 0.0f, count = 0.0f;
    for (uint8_t s = 0; s < anz_teilbreiten_total_b && s < MAX_SECTIONS; ++s) {
      if (!(spraying & (1u << s))) continue;
      float n = float(diag.Side_Table[s]);
      if (pnv_mode && GPS_Sections_Selection) {
        n = 0.0f;
        for (uint32_t m = GPS_ActiveNozzleMask[s] & GPS_FullActiveNozzleMask[s]; m; m &= m - 1u) n += 1.0f;
      }
      sum += n * float(CCA_corrected_Vario_Section[s].true_rate_factor_w);
      count += n;
    }
    if (count > 0.0f) average = sum / count / 1000.0f;
  }
  average_extern_section_application_rate_deviation_f = average;
  compute_set_value_l_ha(1);
}

void compute_most_probable_applicationrateset(void) {
  float rate[MAX_SECTIONS], weight[MAX_SECTIONS];
  uint8_t n = 0;
  for (uint8_t s = 0; s < anz_teilbreiten_total_b && s < MAX_SECTIONS; ++s) {
    if (controlling_bool && !(ActiveSectionsMask & (1u << s))) continue;
    const float r = fabsf(extern_section_application_rate_absolut_f[s]);
    if (!(r >= 1.0f)) continue;
    float w = float(diag.Side_Table[s]);
    if (pnv_mode && GPS_Sections_Selection) {
      w = 0.0f;
      for (uint32_t m = GPS_ActiveNozzleMask[s] & GPS_FullActiveNozzleMask[s]; m; m &= m - 1u) w += 1.0f;
    }
    rate[n] = r;
    weight[n] = w;
    ++n;
  }
  if (n == 0) return;
  // Merge groups closer than 1 l/ha into their weighted mean.
  for (bool merged = true; merged;) {
    merged = false;
    for (uint8_t i = 0; i < n && !merged; ++i)
      for (uint8_t j = uint8_t(i + 1u); j < n && !merged; ++j)
        if (fabsf(rate[i] - rate[j]) < 1.0f) {
          const float w = weight[i] + weight[j];
          rate[i] = w > 0.0f ? (rate[i] * weight[i] + rate[j] * weight[j]) / w : (rate[i] + rate[j]) / 2.0f;
          weight[i] = w;
          rate[j] = rate[n - 1u];
          weight[j] = weight[n - 1u];
          --n;
          merged = true;
        }
  }
  uint8_t best = 0;
  for (uint8_t i = 1; i < n; ++i)
    if (weight[i] > weight[best]) best = i;
  diag.ApplicationRateSet = rate[best];
  compute_set_value_l_ha(0);
}
