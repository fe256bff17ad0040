// Work counters of the spraying task: the area, volume, distance and time
// counted each second while spraying under regulation (trip, overall and
// task-controller job values), their staged saving so that a power loss
// costs at most a few seconds of counting (a planned restart none: all its
// stages at once, SPR_SaveCountersNow), and the one-time clearing of the
// twenty stored counter sets. Runs in the spraying task under resource 20.
#pragma once

#include <stdint.h>

extern float delta_area_f, delta_application_f, delta_volume_sprayed_f, time_step;
extern float sum_delta_running;
extern float effective_area_worked_overall_f, effective_overall_volume_f, effective_overall_distance_f,
    effective_overall_working_hours_f;
extern float cumulated_mass, cumulated_distance;
extern uint8_t partial_save, prolongation;
extern uint8_t visible_counters;
#define COUNTER_SET_SIGNATURE 0xFAF5AF5Fu
#define REAL_VOLUME_TANK_LIMIT_L 9000.0f

// Every 100 ms after the face values while regulating: the area under the
// width that sprays and the litres of the step, summed for counter_timer.
void SPR_CountStep(void);
// Sections of `width_m` found shut `seconds` before the sprayer knew it (a
// lost member's, which it had shut by itself): the area counted for them
// meanwhile is taken back at the next second.
void SPR_CountersTakeBackArea(float width_m, float seconds);
void counter_timer(void);                          // every 1 s
void CheckStatisticCounters(uint8_t five_seconds); // every 1 s
// Every stage of the staged saving at once: what was counted up to now
// stored before a planned restart (the caller holds resource 20).
void SPR_SaveCountersNow(void);
void SPR_UpdateShownTotals(void);      // shown totals = stored totals + sums
void SPR_ClearVirginCounterSets(void); // one set per call while requested
void SPR_CountersStartup(void);
