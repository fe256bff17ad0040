// Work counters (SPR_Counters.h). Guard: the spraying task under resource
// 20; the stored counter sets go through the PROM service.
#include "SPR_Counters.h"

#include <math.h>

#include "CL_Alarm.h"
#include "CL_DiagSection.h"
#include "CL_PData.h"
#include "CL_Prom.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_PartnerMessages.h"
#include "SPR_RecyclingPanel.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "Units.h"
#include "SPR_Sections.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "UI_Diag.h"

float delta_area_f, delta_application_f, delta_volume_sprayed_f, time_step = 1.0f / 60.0f;
float sum_delta_running;
float effective_area_worked_overall_f, effective_overall_volume_f, effective_overall_distance_f,
    effective_overall_working_hours_f;
float cumulated_mass, cumulated_distance;
uint8_t partial_save, prolongation;
uint8_t visible_counters;

namespace {

// The tank whose content decides which sprayed volume counts.
float remainder_tank_content(void) {
  if ((diag._2_Tanks_Display_Options & 0x01u) == 0) return bins_content_table_f[0];
  const uint8_t t = Selected_Tank_to_Compute_Remainings <= 2 ? Selected_Tank_to_Compute_Remainings : 0;
  return bins_content_table_f[t];
}

void save_copy(float* field, float value) { (void)DIAG_SaveFloatToAllMemories(field, value, 0); }

} // namespace

void SPR_UpdateShownTotals(void) {
  effective_area_worked_overall_f = diag.FixedCfg.area_worked_overall_f + sum_delta_area;
  effective_overall_volume_f = diag.FixedCfg.overall_volume_f + sum_delta_volume;
  effective_overall_distance_f = diag.FixedCfg.overall_distance_f + sum_delta_distance;
  effective_overall_working_hours_f = diag.FixedCfg.overall_working_hours_f + sum_delta_time;
}

namespace {
// What the face values' 100 ms steps counted since the last second: the
// area under the width that sprays and the litres the flow gave (l/s of
// each step), so that a change within the second counts as it happened.
float step_area_ha, step_volume_l, step_distance_m;
uint8_t steps_counted;
// The same while the task controller counts (its job values).
float job_area_ha, job_volume_l, job_distance_m;
uint8_t lag_steps; // the flowmeter's lag still counted after spraying ended
// The steps of a start before the line showed it sprays (SPR_LineFilling):
// counted once it does, let go once it stays dry.
struct Steps {
  float area_ha, volume_l, distance_m;             // all of them
  float job_area_ha, job_volume_l, job_distance_m; // while the task controller counted
};
Steps held;
// Area counted for sections that had stopped spraying before the sprayer
// could know it (ha), taken from the next second's count.
float back_ha, job_back_ha;
} // namespace

void SPR_CountersTakeBackArea(float width_m, float seconds) {
  const float area = speed_mpers_f * width_m * curve_corrected_eff_width_factor_f * seconds / 10000.0f;
  if (!(area > 0.0f) || !isfinite(area)) return;
  back_ha += area;
  if (PDAT_GetCountingFlag()) job_back_ha += area;
}

void SPR_CountStep(void) {
  // After spraying ended the flowmeter's reading still holds, for its lag,
  // what went through before the valves closed: those litres count too.
  constexpr uint8_t kLagSteps = 5;
  constexpr float kStepS = 0.1f;
  const float flow = SPR_CountedFlow();
  const float confirmed = SPR_TakeConfirmedLitres();
  // (a correction of what a flowmeter found reading wrong counted may be less)
  if (confirmed != 0.0f && isfinite(confirmed)) {
    step_volume_l += confirmed;
    if (PDAT_GetCountingFlag()) job_volume_l += confirmed;
  }
  if (!controlling_bool) {
    held = Steps{}; // spraying ended before the line showed it sprays
    if (lag_steps == 0 || !isfinite(flow)) return;
    --lag_steps;
    step_volume_l += flow * kStepS;
    ++steps_counted;
    if (PDAT_GetCountingFlag()) job_volume_l += flow * kStepS;
    return;
  }
  lag_steps = kLagSteps;
  if (SPR_LineDry()) { // a step of nothing sprayed
    held = Steps{};
    ++steps_counted;
    return;
  }
  const float area = speed_mpers_f * sprayed_width_f * curve_corrected_eff_width_factor_f * kStepS / 10000.0f;
  if (!isfinite(area) || !isfinite(flow) || !isfinite(speed_mpers_f)) return;
  ++steps_counted;
  held.area_ha += area;
  held.volume_l += flow * kStepS;
  held.distance_m += speed_mpers_f * kStepS;
  if (PDAT_GetCountingFlag()) {
    held.job_area_ha += area;
    held.job_volume_l += flow * kStepS;
    held.job_distance_m += speed_mpers_f * kStepS;
  }
  if (SPR_LineFilling()) return; // held until the line shows it sprays
  step_area_ha += held.area_ha;
  step_volume_l += held.volume_l;
  step_distance_m += held.distance_m;
  job_area_ha += held.job_area_ha;
  job_volume_l += held.job_volume_l;
  job_distance_m += held.job_distance_m;
  held = Steps{};
}

namespace {
// The steps counted since the last second (none: the present values for one second).
void take_steps(float* area, float* volume, float* distance) {
  if (steps_counted) {
    *area = step_area_ha, *volume = step_volume_l, *distance = step_distance_m;
  } else {
    *area = speed_mpers_f * sprayed_width_f * curve_corrected_eff_width_factor_f / 10000.0f;
    *volume = SPR_CountedFlow(), *distance = speed_mpers_f;
  }
  step_area_ha = step_volume_l = step_distance_m = 0.0f;
  steps_counted = 0;
}
// The job's share of them: its steps, or without steps the second's values
// while the task controller counts.
void take_job_steps(bool stepped, float* area, float* volume, float* distance) {
  if (stepped)
    *area = job_area_ha, *volume = job_volume_l, *distance = job_distance_m;
  else if (!PDAT_GetCountingFlag())
    *area = *volume = *distance = 0.0f;
  job_area_ha = job_volume_l = job_distance_m = 0.0f;
}
} // namespace

void counter_timer(void) {
  float area = 0.0f, volume = 0.0f, distance = 0.0f;
  const bool counted = controlling_bool || steps_counted;
  const bool stepped = steps_counted != 0;
  if (counted) take_steps(&area, &volume, &distance);
  float job_area = area, job_volume = volume, job_distance = distance;
  take_job_steps(stepped, &job_area, &job_volume, &job_distance);
  if (counted) {
    area -= back_ha;
    job_area -= job_back_ha;
    back_ha = job_back_ha = 0.0f;
  }
  if (counted) {
    const float sprayed = RPanel_compute_volume_sprayed(1);
    const float real = remainder_tank_content() > REAL_VOLUME_TANK_LIMIT_L ? volume : sprayed;
    // A width, speed or applied volume that is not a number would make
    // every counter useless from now on: this second is not counted.
    if (!isfinite(area) || !isfinite(volume) || !isfinite(real) || !isfinite(distance)) {
      (void)ALARM_SetAlarmRequestState(ALARM_INVALID_DIVISOR, 1);
    } else {
      delta_area_f = area;
      delta_volume_sprayed_f = sprayed;
      sum_delta_area += area;
      sum_delta_volume += volume;
      sum_delta_distance += distance;
      sum_delta_time += time_step;
      sum_delta_real_volume_sprayed += real;
      cumulated_mass += volume * liquid_density_f;
      diag.auftrag_area_worked_trip_f += job_area;
      diag.auftrag_trip_volume_f += job_volume;
      diag.auftrag_trip_distance_f += job_distance;
      if (PDAT_GetCountingFlag()) {
        diag.auftrag_working_hours_f += time_step;
        diag.auftrag_volume_sprayed_f += real;
      }
      SPR_UpdateShownTotals();
    }
  }
  sum_delta_running += time_step;
  if (isfinite(speed_mpers_f)) cumulated_distance += speed_mpers_f;
}

namespace {
// One stage of the staged saving of the counters (5 down to 1, one a
// second while spraying): each value with what was counted since.
void save_stage(uint8_t stage) {
  const bool live = !freeze_counters;
  switch (stage) {
  case 5:
    save_copy(&diag.trip_distance_f, diag.trip_distance_f + (live ? sum_delta_distance : 0.0f));
    save_copy(&diag.working_hours_f, diag.working_hours_f + (live ? sum_delta_time : 0.0f));
    save_copy(&diag.FixedCfg.overall_working_hours_f, effective_overall_working_hours_f);
    break;
  case 4:
    save_copy(&diag.FixedCfg.overall_volume_f, effective_overall_volume_f);
    save_copy(&diag.trip_volume_f, diag.trip_volume_f + (live ? sum_delta_volume : 0.0f));
    save_copy(&diag.FixedCfg.overall_distance_f, effective_overall_distance_f);
    save_copy(&diag.overall_volume_sprayed_f, diag.overall_volume_sprayed_f + sum_delta_real_volume_sprayed);
    save_copy(&diag.volume_sprayed_trip_f, diag.volume_sprayed_trip_f + (live ? sum_delta_real_volume_sprayed : 0.0f));
    break;
  case 3:
    save_copy(&diag.FixedCfg.area_worked_overall_f, effective_area_worked_overall_f);
    save_copy(&diag.area_worked_trip_f, diag.area_worked_trip_f + (live ? sum_delta_area : 0.0f));
    break;
  case 2:
    (void)DIAG_SaveVariable(&diag.auftrag_trip_distance_f, 4);
    (void)DIAG_SaveVariable(&diag.auftrag_working_hours_f, 4);
    break;
  case 1:
    (void)DIAG_SaveVariable(&diag.auftrag_area_worked_trip_f, 4);
    (void)DIAG_SaveVariable(&diag.auftrag_trip_volume_f, 4);
    (void)DIAG_SaveVariable(&diag.auftrag_volume_sprayed_f, 4);
    break;
  default:
    break;
  }
}
} // namespace

void SPR_SaveCountersNow(void) {
  for (uint8_t stage = 5; stage >= 1u; --stage) save_stage(stage);
}

void CheckStatisticCounters(uint8_t five_seconds) {
  if (controlling_bool && partial_save == 0) {
    partial_save = 5;
    prolongation = 1;
  } else if (!controlling_bool && prolongation && partial_save == 0) {
    partial_save = 5;
    prolongation = 0;
  }
  save_stage(partial_save);
  if (partial_save > 0) --partial_save;
  if (five_seconds) {
    static float s_saved_content = -1.0f;
    if ((diag.container_state_b & 0x8Fu) != 2 && bins_content_table_f[0] != s_saved_content) {
      s_saved_content = bins_content_table_f[0];
      (void)DIAG_SaveFloat(&diag.bin_contents_f, bins_content_table_f[0]);
    }
    save_copy(&diag.FixedCfg.running_hours_f, diag.FixedCfg.running_hours_f + sum_delta_running);
  }
}

void SPR_ClearVirginCounterSets(void) {
  if (!reset_virgin_counters) return;
  if (diag.index_of_counters == 0) {
    reset_virgin_counters = 0;
    return;
  }
  if (counter_reset_counters < COUNTER_SETS) {
    const _CounterStruct zero = {};
    ++counter_reset_counters;
    SPR_WriteCounterSet(counter_reset_counters, zero, 0.0f);
  }
  if (counter_reset_counters >= COUNTER_SETS) {
    reset_virgin_counters = 0;
    (void)PROM_WriteDWordToMemory(COUNTER_SET_SIGNATURE, PROM_TYPE_APP_DATA, 0, COUNTER_SET_SIGNATURE_OFFSET,
                                  PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT, PROM_NO_RESOURCE);
  }
}

void SPR_CountersStartup(void) {
  sum_delta_area = sum_delta_volume = sum_delta_distance = sum_delta_time = sum_delta_real_volume_sprayed = 0.0f;
  sum_delta_running = cumulated_mass = cumulated_distance = 0.0f;
  SPR_UpdateShownTotals();
  if (diag.index_of_counters > COUNTER_SETS) (void)DIAG_SaveByte(&diag.index_of_counters, 0);
  visible_counters = diag.index_of_counters;
  counter = {};
  add_counter = 0.0f;
  partial_save = prolongation = 0;
}
