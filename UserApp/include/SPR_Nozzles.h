// Nozzle model and selection. Stand-in bodies in
// UserApp/SPR_CycleDeps_standin.cpp until built.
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
uint8_t Installed_nozzle(uint8_t position);
void nozzles_combination_select(uint8_t step);
void compute_effective_nozzle_coef(void);
void Recompute_Transitions(uint8_t display);
void Compute_NonIsoNozzle_polynome_factors(uint8_t nozzle);
void Sort_Nozzles(void);
void Toggle_nozzle_only_manual(uint8_t position);
void Save_nozzle_state(uint8_t state);
void Refresh_multi_nozzle_blocks(void);
void Drop_size_key(uint8_t key);
void Restore_factory_nozzle(void);
void SPR_force_nozzle_configuration(uint8_t event);
void Nozzle_tables_startup(void);    // checksum of the nozzle tables
void Nozzle_holder_startup(void);    // holders and single-nozzle options
void Nozzle_selection_startup(void); // selectable nozzles, user nozzles, covered rates
