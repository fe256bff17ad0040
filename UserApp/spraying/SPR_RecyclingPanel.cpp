// Recycling-panel performance (SPR_RecyclingPanel.h): reference readings of
// the selected tank's content (by a time schedule, at machine stops or on
// the spraying soft keys) give the volume really consumed between them; the
// spraying task adds it up (sum_delta_real_volume_sprayed, its own); against
// the volume the flowmeter delivered it gives the recycled volume, the
// recycled rate and the panels' performance, shown on the counters mask and
// the work mask. Active only with the integrated tank gauge and option 0x1
// of diag.RPanel_options. RPanel_init, the reference and volume functions
// run in the spraying task (resource 20 held for its wake-up); the
// performance and display functions in the process and display tasks,
// which only read the spraying task's figures (single floats) and write the
// results they alone own. Owns no kernel object. Terminal: number variables
// of the counters and work masks, units variables 69..71.
#include "SPR_RecyclingPanel.h"

#include "CL_Debug.h"
#include "CL_VtServices.h"
#include "SPR_Counters.h"
#include "SPR_Hooks.h"
#include "SPR_SprayingControl.h"
#include "SPR_Speed.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"
#include "UI_PoolNames.h"
#include "Units.h"

uint8_t RPanel_activated, RPanel_first_reference_is_needed;
_RPanel_mode RPanel_mode, RPanel_mode_counter;
_RPanel_ref_mode RPanel_reference_mode;
float RPanel_volume_reference = -1.0f, RPanel_offset_reference_f;
uint16_t RPanel_scheduling_reference_u16, RPanel_scheduling_counter_u16;
float RPanel_TripVolume_recycled_f, RPanel_TripPerformance_rate_f = 100.0f, RPanel_TripVolume_recycled_rate_f;
float RPanel_LifeVolume_recycled_f, RPanel_LifePerformance_rate_f = 100.0f, RPanel_LifeVolume_recycled_rate_f;
uint8_t RPanel_Trip_value_display_rate_old = 255, RPanel_Trip_counters_display_rate_old = 255,
        RPanel_LBG_display_rate_old = 255, RPanel_Life_value_display_rate_old = 255;

namespace {

// Terminal objects of the counters and work masks (pool objects, not
// protocol numbers).
constexpr uint16_t kTripPerformance = UI_NV_RECYCLING_TRIP_PERFORMANCE, kTripRate = UI_NV_RECYCLING_TRIP_RATE,
                   kLifePerformance = UI_NV_RECYCLING_LIFE_PERFORMANCE, kLifeRate = UI_NV_RECYCLING_LIFE_RATE,
                   kWorkRate = UI_NV_RECYCLING_WORK_RATE, kWorkPerformance = UI_NV_RECYCLING_WORK_PERFORMANCE,
                   kWorkBar = UI_NV_RECYCLING_WORK_BAR;
constexpr uint8_t kUnitsWorkVolume = 69, kUnitsTripVolume = 70, kUnitsLifeVolume = 71;
constexpr uint16_t kWorkObjects[3] = {UI_OBJ_RECYCLING_WORK_PERFORMANCE, UI_OBJ_RECYCLING_WORK_VOLUME,
                                      UI_OBJ_RECYCLING_WORK_RATE};
constexpr uint16_t kCounterObjects[3][2] = {{UI_OBJ_RECYCLING_TRIP_PERFORMANCE, UI_OBJ_RECYCLING_LIFE_PERFORMANCE},
                                            {UI_OBJ_RECYCLING_TRIP_VOLUME, UI_OBJ_RECYCLING_LIFE_VOLUME},
                                            {UI_OBJ_RECYCLING_TRIP_RATE, UI_OBJ_RECYCLING_LIFE_RATE}}; // same order
constexpr float kRefill = 150.0f;
constexpr float kLeastStopSpeed = 0.5f; // km/h

float tank_content() {
  uint8_t t = (diag._2_Tanks_Display_Options & 0x01u) ? Selected_Tank_to_Compute_Remainings : 0u;
  if (t > 2u) t = 0;
  return bins_content_table_f[t];
}

bool by_time() {
  return RPanel_reference_mode == RPANEL_REF_MODE_TIME || RPanel_reference_mode == RPANEL_REF_MODE_TIME_AND_SK;
}
bool by_speed() {
  return RPanel_reference_mode == RPANEL_REF_MODE_SPEED || RPanel_reference_mode == RPANEL_REF_MODE_SPEED_AND_SK;
}
bool with_soft_keys() {
  return RPanel_reference_mode == RPANEL_REF_MODE_TIME_AND_SK || RPanel_reference_mode == RPANEL_REF_MODE_SPEED_AND_SK;
}

// 0 performance, 1 volume, 2 rate: the row of an object table for a mode.
uint8_t shown_row(_RPanel_mode m) { return m == RPANEL_MODE_VOLUME ? 1u : m == RPANEL_MODE_VOLUME_RATE ? 2u : 0u; }

void whole_percent(uint16_t object, float value, uint8_t& old) {
  const uint8_t v = value <= 0.0f ? 0u : value >= 100.0f ? 100u : uint8_t(value);
  if (v == old) return;
  old = v;
  (void)VT_ChangeNumericValue(object, v);
}

} // namespace

void RPanel_init(void) {
  RPanel_activated = 0;
  RPanel_mode = RPanel_mode_counter = RPANEL_MODE_UNDEF;
  RPanel_volume_reference = -1.0f;
  RPanel_first_reference_is_needed = 0;
  RPanel_Trip_value_display_rate_old = RPanel_Trip_counters_display_rate_old = RPanel_LBG_display_rate_old =
      RPanel_Life_value_display_rate_old = 255;
  RPanel_reference_mode = RPANEL_REF_MODE_UNDEF;
  const uint32_t o = diag.RPanel_options;
  if (!Brim_Lock_III_Integrated || !(o & RPANEL_OPTION_ACTIVE)) return;
  RPanel_activated = 1;
  RPanel_first_reference_is_needed = 1;
  RPanel_mode = (o & RPANEL_OPTION_SHOW_VOLUME) ? RPANEL_MODE_VOLUME
                : (o & RPANEL_OPTION_SHOW_RATE) ? RPANEL_MODE_VOLUME_RATE
                                                : RPANEL_MODE_EFFICIENCY_RATE;
  RPanel_mode_counter = RPANEL_MODE_VOLUME;
  const bool speed = (o & RPANEL_OPTION_BY_SPEED) != 0, keys = (o & RPANEL_OPTION_SOFT_KEYS) != 0;
  RPanel_reference_mode = speed ? (keys ? RPANEL_REF_MODE_SPEED_AND_SK : RPANEL_REF_MODE_SPEED)
                                : (keys ? RPANEL_REF_MODE_TIME_AND_SK : RPANEL_REF_MODE_TIME);
  const uint32_t s = uint32_t(diag.RPanel_reference_scheduling) * 60u;
  RPanel_scheduling_reference_u16 = s >= 60u && s <= 900u ? uint16_t(s) : 60u;
  RPanel_scheduling_counter_u16 = RPanel_scheduling_reference_u16;
  RPanel_offset_reference_f = diag.RPanel_reference_offset > 10u ? 0.0f : float(diag.RPanel_reference_offset);
}

uint8_t RPanel_is_activated(void) { return RPanel_activated; }

uint8_t RPanel_sk_option_is_active(void) {
  return RPanel_activated ? uint8_t(diag.RPanel_options & RPANEL_OPTION_SOFT_KEYS) : 0u;
}

void RPanel_create_volume_reference(void) {
  if (!RPanel_activated) return;
  if (!(RPanel_volume_reference >= 0.0f || RPanel_first_reference_is_needed)) return;
  const float c = tank_content();
  if (c >= RPANEL_NO_READING) return;
  RPanel_volume_reference = c;
  RPanel_first_reference_is_needed = 0;
  Printf("\r\n RPanel : new reference !! :%f", double(c));
}

float RPanel_compute_volume_sprayed(uint8_t kind) {
  if (!RPanel_activated) return 0.0f;
  const float c = tank_content();
  if (kind == RPANEL_BY_TIME) {
    if (!(RPanel_volume_reference > 0.0f) || !by_time()) return 0.0f;
    if (RPanel_scheduling_counter_u16 > 0u) --RPanel_scheduling_counter_u16;
    if (RPanel_scheduling_counter_u16 != 0u) return 0.0f;
    RPanel_scheduling_counter_u16 = RPanel_scheduling_reference_u16;
    if (c < RPANEL_NO_READING && c <= RPanel_volume_reference - RPanel_offset_reference_f) {
      const float used = RPanel_volume_reference - c;
      RPanel_create_volume_reference();
      return used;
    }
    return 0.0f;
  }
  if (kind == RPANEL_BY_SOFT_KEY ? !with_soft_keys() : kind == RPANEL_BY_STOP ? !by_speed() : true) return 0.0f;
  if (c >= RPANEL_NO_READING) return -1.0f;
  if (!(RPanel_volume_reference >= 0.0f)) {
    if (kind == RPANEL_BY_SOFT_KEY) {
      RPanel_first_reference_is_needed = 1;
      RPanel_create_volume_reference();
    }
    return 0.0f;
  }
  if (c <= RPanel_volume_reference - RPanel_offset_reference_f) {
    const float used = RPanel_volume_reference - c;
    RPanel_create_volume_reference();
    return used;
  }
  if (c > RPanel_volume_reference + kRefill) RPanel_create_volume_reference(); // the tank was filled
  return 0.0f;
}

void RPanel_cyclic_check_speed(void) {
  if (!RPanel_activated || !by_speed() || !(speed_f < kLeastStopSpeed)) return;
  const float d = RPanel_compute_volume_sprayed(RPANEL_BY_STOP);
  sum_delta_real_volume_sprayed += d >= 0.0f ? d : delta_application_f;
}

void RPanel_compute_recycling_performance(uint8_t freeze, uint8_t visible, float delivered, uint8_t target) {
  if (!RPanel_activated) return;
  float consumed;
  if (target == RPANEL_TARGET_LIFE) {
    consumed = diag.overall_volume_sprayed_f + sum_delta_real_volume_sprayed;
  } else if (visible == diag.index_of_counters) {
    consumed = diag.volume_sprayed_trip_f + (freeze ? 0.0f : sum_delta_real_volume_sprayed);
  } else {
    consumed = add_counter;
  }
  float recycled = 0.0f, rate = 0.0f, performance = 100.0f;
  if (delivered > 0.0f) {
    recycled = delivered - consumed;
    if (recycled < 0.0f) recycled = 0.0f;
    rate = recycled * 100.0f / delivered;
    if (rate > 100.0f) rate = 100.0f;
    performance = 100.0f - rate;
  }
  if (target == RPANEL_TARGET_LIFE) {
    RPanel_LifeVolume_recycled_f = recycled;
    RPanel_LifeVolume_recycled_rate_f = rate;
    RPanel_LifePerformance_rate_f = performance;
  } else {
    RPanel_TripVolume_recycled_f = recycled;
    RPanel_TripVolume_recycled_rate_f = rate;
    RPanel_TripPerformance_rate_f = performance;
  }
  const _RPanel_mode m = target == RPANEL_TARGET_WORK_MASK ? RPanel_mode : RPanel_mode_counter;
  const float shown = m == RPANEL_MODE_VOLUME ? recycled : m == RPANEL_MODE_VOLUME_RATE ? rate : performance;
  RPanel_display_recycling_performance(shown, target);
}

void RPanel_display_recycling_performance(float value, uint8_t target) {
  if (target == RPANEL_TARGET_LIFE) {
    switch (shown_row(RPanel_mode_counter)) {
    case 1:
      unitsChangeNumericValue(kUnitsLifeVolume, value);
      break;
    case 2:
      whole_percent(kLifeRate, value, RPanel_Life_value_display_rate_old);
      break;
    default:
      whole_percent(kLifePerformance, value, RPanel_Life_value_display_rate_old);
      break;
    }
    return;
  }
  const bool work = target == RPANEL_TARGET_WORK_MASK;
  uint8_t& old = work ? RPanel_Trip_value_display_rate_old : RPanel_Trip_counters_display_rate_old;
  switch (shown_row(work ? RPanel_mode : RPanel_mode_counter)) {
  case 1:
    unitsChangeNumericValue(work ? kUnitsWorkVolume : kUnitsTripVolume, value);
    break;
  case 2:
    whole_percent(work ? kWorkRate : kTripRate, value, old);
    break;
  default:
    whole_percent(work ? kWorkPerformance : kTripPerformance, value, old);
    break;
  }
  // The work mask's bar: its empty part over the performance.
  const float p = RPanel_TripPerformance_rate_f;
  const uint8_t whole = p <= 0.0f ? 0u : p >= 100.0f ? 100u : uint8_t(p);
  if (whole == RPanel_LBG_display_rate_old) return;
  RPanel_LBG_display_rate_old = whole;
  const uint32_t height = SPR_OperatorLayout().large_pool_in_use() ? 34u : 23u;
  (void)VT_ChangeNumericValue(kWorkBar, height - whole * height / 100u);
}

float RPanel_GetTripPerformance_rate(void) {
  if (!RPanel_activated) return 0.0f;
  return RPanel_TripVolume_recycled_rate_f > 0.1f ? RPanel_TripVolume_recycled_rate_f / 100.0f : 0.0f;
}

void RPanel_WM_display_init(void) {
  if (RPanel_activated) (void)VT_ShowObject(kWorkObjects[shown_row(RPanel_mode)]);
}

void RPanel_Counter_display_init(void) {
  if (!RPanel_activated) return;
  for (uint16_t o : kCounterObjects[shown_row(RPanel_mode_counter)]) (void)VT_ShowObject(o);
}
