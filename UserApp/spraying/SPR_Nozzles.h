// Nozzle model and selection (UserApp/spraying/SPR_Nozzles.cpp): the nozzle
// catalogue and coefficients, the nozzle checksum, the pressure model of the
// operator-defined nozzles, the multi-nozzle holders' combinations and their
// choice, and the rates per section. Runs under resource 20.
#pragma once

#include <stdint.h>

#define NOZZLE_TYPES 21u
#define FIRST_USER_NOZZLE 15u
#define LAST_USER_NOZZLE 20u

extern uint8_t nozzles_selectable, show_nozzle_mask, nozzles_locked_in_manual, nozzle_pass_over_mode;
extern uint8_t applied_combination_count;
extern uint8_t Page_Index_MultiNozzle;
extern float work_pressure_low, work_pressure_high; // the active set's work pressures, bar

float Nozzle_coefficient(uint8_t nozzle); // the nozzle's coefficient (standard or user), per 100
// The active nozzle set's installed nozzles (4 positions; code in bits
// 0..4, 21 = empty, bit 0x80 = used only by manual selection), drop sizes
// and strategy (set 1 or set 2 of diag).
#define NOZZLE_ONLY_MANUAL 0x80u
#define NO_NOZZLE 21u
// The nozzles' colours as the terminal shows them (ISO 11783-6 palette
// indexes of the ISO 10625 colours): those of the nozzle types (0..21, 21
// empty) directly followed by those of the combinations of several nozzles,
// one table of 33 bytes.
#define NOZZLE_TYPE_COLOURS 22u
#define NOZZLE_COMBINATION_COLOURS 11u
extern const uint8_t Standard_Nozzle_colors[NOZZLE_TYPE_COLOURS + NOZZLE_COMBINATION_COLOURS];
uint8_t* Installed_nozzle_table(void);
uint8_t* Total_drop_sizes(void);
uint8_t* Actual_drop_size(void);
uint8_t* Vario_strategy(void);
uint32_t Nozzle_standard_coefficient(uint8_t nozzle);
void Store_nozzle_checksum(void);
void nozzles_combination_select(uint8_t step);
void compute_effective_nozzle_coef(void);
void Recompute_Transitions(uint8_t display);
void Compute_NonIsoNozzle_polynome_factors(uint8_t nozzle);
void Sort_Nozzles(void);
void Save_nozzle_state(uint8_t state);
void Refresh_multi_nozzle_blocks(void);
void SPR_force_nozzle_configuration(uint8_t event);
void Nozzle_tables_startup(void);    // checksum of the nozzle tables
void Nozzle_holder_startup(void);    // holders and single-nozzle options
void Nozzle_selection_startup(void); // selectable nozzles, user nozzles, covered rates
// Single-nozzle device options (set by Nozzle_holder_startup).
extern uint8_t pnv_as_section_mode, pnv_electric_mode, pnv_also_drives_normal_outputs;
// The boom carries corner nozzles of more than one type (1): the tilt keys'
// mask marks it. Nothing in the spraying control sets it: 0.
extern uint8_t _Several_CornerNozzlesTypes;
// The end nozzles still need their settings (1): the parameter menu offers
// their page. Nothing in the spraying control sets it: 0.
extern uint8_t ExtremNozzles_Config_required;
void Compute_AverageApplied_ApplicationRateSet(void);

// ---- catalogue: k = Q(3 bar) / sqrt(3) x 10^6 (factory), the working
// table diag.User_Nozzle_coef_uli holds k x 10^4; Q = k sqrt(p) / 10^4 l/min.
#define MAX_STANDARD_NOZZLE 15u
#define MAX_USER_NOZZLE 6u
extern const uint32_t Standard_Nozzle_coef[NOZZLE_TYPES];
#define ALARM_NOZZLE_RANGE_GAP 20u // the flow ranges of two neighbouring combinations leave a gap
// Position outputs 0..3 and the options that change behaviour elsewhere.
#define SELECTABLE_NOZZLE_1 100u
#define SAME_NOZZLE_ON_ALL_MACHINE 1099u
#define NOZZLE_ASSISTANT 1051u
extern uint8_t SPR_same_nozzle_on_all_machine, Vario_user_settings_exclusion_mode, set_MN_overlapping_alarm;
// 1 when the machine has the selector of one nozzle for the whole machine
// (function SAME_NOZZLE_ON_ALL_MACHINE configured), whether or not it is used.
extern uint8_t SPR_same_nozzle_on_all_machine_option;
extern uint16_t hysteresis_factor; // percent: the stored hysteresis + 100

// ---- the active nozzle set (set 1 or 2 of diag)
extern uint8_t* _ptr_diag_InstalledNozzle_Table;
extern float *_ptr_diag_LowWorkPressure_f, *_ptr_diag_HighWorkPressure_f, *_ptr_diag_NominalWorkSpeed_f;
extern uint8_t* _ptr_diag_saved_nozzle_state;
extern uint8_t* _ptr_diag_Vario_Select_strategy;
extern uint16_t* _ptr_diag_Vario_excluded_combination_mask;
extern uint8_t *_ptr_diag_MN_Total_Drop_Sizes, *_ptr_diag_MN_Actual_Drop_Size;
void SelectVarioNozzleSet_parameters(void);

// ---- combinations (flows in cl/min per holder)
#define NOZZLE_POSITIONS 4u
#define MAX_COMBINATIONS 15u
typedef struct {
  uint8_t Nozzles_combination; // mask of positions
  uint8_t supported_rate_index;
  float min_absolut_flow, min_best_flow, max_best_flow, max_absolut_flow;
} CombinationsPerformancesType;
typedef struct {
  uint16_t supported_rate_factor_w, max_rate_factor_w; // per mille of the reference
  uint8_t combination;
  uint32_t coef;
} CombinationPerformanceType;
typedef struct {
  uint16_t true_rate_factor_w; // per mille
  uint8_t combination;         // mask of positions
  uint8_t combination_ID;
} CombinationAppliedToSectionType;
extern uint8_t Ordered_Nozzle[NOZZLE_POSITIONS], Active_Nozzle_Count;
extern uint32_t Ordered_Coef[NOZZLE_POSITIONS];
extern uint8_t Auto_Nozzle[NOZZLE_POSITIONS], Auto_Nozzle_Count;
extern uint32_t Auto_Coef[NOZZLE_POSITIONS];
extern CombinationsPerformancesType Combinations_Performances[MAX_COMBINATIONS];
extern uint32_t combinations_coef[MAX_COMBINATIONS];
extern uint8_t Combination_Count_Vario;
extern uint16_t Nozzle_Transition_cl[MAX_COMBINATIONS - 1u];
extern float drop_coverage;
extern uint16_t combination, combination_old; // 1-based, 0 none
extern uint32_t cl_min_per_nozzle, cl_min_per_nozzle_ref;
extern uint8_t computed_reference_combination_idx, lock_cl_min_per_nozzle;
extern uint8_t selection_mask, raw_selection_mask_old, selection_mask_old, delayed_mask, effective_selection_mask;
extern uint8_t selection_delay[NOZZLE_POSITIONS], effective_combination_delay_on[NOZZLE_POSITIONS],
    effective_combination_delay_off[NOZZLE_POSITIONS];
// Per section (18): the positions its holders switch, with their own
// switching delays (the combination applied to the section when sections
// vary by nozzles, else the boom's selection).
extern uint8_t Vario_section_raw_selection_mask_old[18], Vario_section_selection_mask[18],
    Vario_section_selection_mask_old[18];
extern uint8_t Vario_section_selection_delay[18][NOZZLE_POSITIONS];
extern CombinationPerformanceType supported_rate_table[MAX_COMBINATIONS]; // filled by the regulation
extern CombinationAppliedToSectionType applied_direct_deviation_rate_to_section[18], CCA_corrected_Vario_Section[18];
extern uint16_t mirrored_applied_section_rate_deviation[18];
extern float mirrored_applied_section_rate_absolut[18];
extern float average_extern_section_application_rate_deviation_f;
extern uint8_t extern_section_application_rate_deviation_active;
extern float sum_active_Nozzle_coef;
extern int32_t sum_active_Nozzle_2nd_coef;
extern float Nozzle_Polynom_ref_flow[5], Nozzle_Polynom_coef[5][5];

// The combination (1-based) for `flow` cl/min per holder, coming from
// `previous`: a switching point is crossed upwards only above point x
// hysteresis / 100 and downwards only below point x 100 / hysteresis.
uint16_t SPR_ChooseCombination(uint32_t flow, uint16_t previous);
void select_nozzles(uint8_t index, uint8_t tick);
float Compute_NonIsoNozzle_Pressure_polyn_methode(float flow); // bar
uint32_t ComputeNozzlesChecksum(void);
void SaveNozzlesChecksum(void);
uint8_t VerifyNozzlesChecksum(void); // 1 when the stored checksum matches
// The factory tables a failed checksum put back at start, saved as the
// settings journal takes them (called every 500 ms by the spraying task).
void Nozzle_tables_save_pending(void);
uint8_t Is_Variable_Section_by_Vario_nozzles_active(void);
void Compute_Applied_Section_ApplicationRateSet(uint8_t reference_row);
void compute_most_probable_applicationrateset(void);
