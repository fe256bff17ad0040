// Task-controller coupling of the spraying task: the process-data event
// word, the section-rate supervision, the partner rate. Stand-in bodies in
// UserApp/SPR_CycleDeps_standin.cpp until built.
#pragma once

#include <stdint.h>

#include "CL_PData.h"

extern const void* const SPR_PDat_table;

void process_data_events(void);      // event 0x0004
void section_rate_supervision(void); // every 250 ms
void partner_rate_timeout(void);     // every 500 ms
void rate_factor_countdown(void);    // every 1 s
void Report_Actual_Section_ApplicationRate(uint8_t event);
void TC_remaining_area_accepted_again(void);
void SPR_PDAT_InitializeTable(void);
