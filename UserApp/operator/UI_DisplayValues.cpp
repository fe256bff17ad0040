// The spraying control's values on the work mask and the other pages:
// speed, rates, pressure, flows, pump and fan speeds, the tank content
// (rounded with a hysteresis, as a bar graph and in large digits), the
// boom slope, the count-down and count-up dials, the selected tanks, and
// the counters page (data mask 14005). Every refresher converts through the
// units engine (unitsChangeNumericValue, base units in) or writes a number
// variable only when the value changed; visibility goes through the block
// state tables. Runs in the display task; the dial setters,
// update_ApplicationRateSet and display_boom_lock also run in the spraying
// task and the value entry: what they share are single bytes, words or
// floats, each written in one store, taken at the next display cycle.
#include "SPR_FanControl.h"
#include "SPR_Nozzles.h"
#include "SPR_TcCoupling.h"
#include "SPR_Wind.h"
#include "UI_Display.h"
#include "UI_Hardware.h"
#include "UI_ObjectGrids.h"
#include "UI_SoftkeyMasks.h"
#include "UI_SoftkeyStates.h"
#include "UI_VTEvent.h"

#include "CL_Display.h"
#include "CL_VtServices.h"
#include "QMRIII_I.h"
#include "SPR_Counters.h"
#include "SPR_FaceValues.h"
#include "HaHr_Task.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_PartnerMessages.h"
#include "SPR_RecyclingPanel.h"
#include "SPR_Rotation.h"
#include "SPR_ValveDrive.h"
#include "Units.h"
#include "SPR_Regulation.h"
#include "SPR_SprayingControl.h"
#include "SPR_Speed.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"

#include <math.h>
#include "UI_None.h"

uint16_t FanSpeedRateOld_w = 0xFFFFu, foam_pressure_old_w = 0xFFFFu, set_value_deviation_old = 0xFFFFu,
         poti_angle_old = 0xFFFFu, Countdown_Value_old = 0xFFFFu, Countup_Value_old = 0xFFFFu;
uint8_t tank_level_bargraph_old = 0xFFu, current_volume_up_to_filling_limit_old = 0xFFu;
uint8_t bin_contents_displayed_defined;
float bin_contents_resolution_f = 1.0f, bin_contents_hysteresis_f = 0.7f, bin_contents_hysteresis_deviation_f = 0.2f,
      l_rounded_vol;
_Bin_value_in_digits Bin_value_in_digits = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFF};
uint16_t Countdown_Value, Countup_Value;
uint8_t alternate_display_step;

namespace {
uint8_t counters_paused_old; // the counters page's pause mark as last shown (display task only)

void write_if_changed(uint16_t variable, uint32_t value, uint16_t* memory, uint8_t force) {
  if (force) *memory = 0xFFFFu;
  if (uint16_t(value) == *memory) return;
  if (VT_ChangeNumericValue(variable, value) == VT_RESULT_SENT) *memory = uint16_t(value);
}

float kg_per_ha(float l_per_ha) { return l_per_ha * liquid_density_f * 0.1f; }

void request_work(uint8_t block, uint8_t show) {
  UI_RequestBlock(WorkMaskBlock_StateTable, UI_HYDRAULICS_BLOCKS, block, show);
}
void request_global(uint8_t block, uint8_t show) {
  UI_RequestBlock(GlobalMaskBlock_StateTable, UI_GLOBAL_BLOCKS, block, show);
}

} // namespace

// ---------------------------------------------------------------- plain values

void DisplayActualSpeed(uint8_t) { unitsChangeNumericValue(UI_UNITS_SPEED, speed_f); }
void DisplayActualSurfaceToCover(uint8_t) { unitsChangeNumericValue(UI_UNITS_AREA_TO_COVER, ha_to_go_f); }
void DisplayActualDistanceToCover(uint8_t) { unitsChangeNumericValue(UI_UNITS_DISTANCE_TO_COVER, meters_to_go_f); }
// A value the sprayer cannot know (SPR_FaceValues.h) is shown as not
// available, never as a figure: the pressure always, the flow and the rate
// while the boom sprays (nothing sprays otherwise: none is the truth).
void DisplayActualPressure(uint8_t) {
  if (SPR_PressureKnown())
    unitsChangeNumericValue(UI_UNITS_PRESSURE, pressure_f);
  else
    unitsShowNotAvailable(UI_UNITS_PRESSURE);
}
void DisplayActualPerformanceLMin(uint8_t) {
  if (!controlling_bool || SPR_FlowKnown())
    unitsChangeNumericValue(UI_UNITS_FLOW, effective_facevalue_l_min_f);
  else
    unitsShowNotAvailable(UI_UNITS_FLOW);
}
void DisplayActualWindSpeed(uint8_t) { unitsChangeNumericValue(UI_UNITS_WIND, drift_speed_f); }
void DisplayActualPerformanceHaPerHour(uint8_t) { unitsChangeNumericValue(UI_UNITS_HA_PER_HOUR, facevalue_ha_h_f); }

void DisplayActualFoamPressure(uint8_t force) {
  const float p = foam_pressure_f;
  write_if_changed(UI_NV_FOAM_PRESSURE, uint32_t(p > 0.0f ? p : 0.0f), &foam_pressure_old_w, force);
}

void DisplaySetvalueDeviation(uint8_t force) {
  write_if_changed(UI_NV_DEVIATION, uint32_t(uint16_t(set_value_deviation)), &set_value_deviation_old, force);
}

void DisplayActualFanRate(uint8_t force) {
  const uint8_t v = (FanControl_Mode & 0x40u) ? FanControl_StartRamp_PerCent_Step : actual_wind_tunnel_power;
  write_if_changed(UI_NV_FAN_RATE, v, &FanSpeedRateOld_w, force);
}

void DisplayActualFaceValue(uint8_t) {
  if (vorsteuerung) return;
  if (working_state_b == 0u && fabsf(displayed_l_ha_f - displayed_set_value_l_ha_f) < delta_display_facevalue_l_ha_f)
    displayed_l_ha_f = diag.Rate_Unit == 0u ? displayed_set_value_l_ha_f : average_set_value_l_ha_f;
  const uint8_t variable = diag.Rate_Unit == 0u ? UI_UNITS_RATE : UI_UNITS_RATE_KG;
  if (controlling_bool && !SPR_FlowKnown())
    unitsShowNotAvailable(variable);
  else
    unitsChangeNumericValue(variable, diag.Rate_Unit == 0u ? displayed_l_ha_f : kg_per_ha(displayed_l_ha_f));
}

void DisplayActualSetValue(uint8_t) {
  if (diag.Rate_Unit == 0u)
    unitsChangeNumericValue(UI_UNITS_SET_RATE, displayed_set_value_l_ha_f);
  else
    unitsChangeNumericValue(UI_UNITS_SET_RATE_KG, kg_per_ha(displayed_set_value_l_ha_f));
  const bool external = external_application_rate_deviation != 0 || external_absolut_application_rate != 0u ||
                        (extern_section_application_rate_deviation_active && SRC_by_TC_option_active) ||
                        external_absolut_application_rate_by_vote_on_sections != 0u;
  request_work(UI_HYD_BLOCK(UI_OBJ_HYD_EXTERNAL_RATE), external);
  request_work(UI_HYD_BLOCK(UI_OBJ_HYD_SECTION_RATES),
               extern_section_application_rate_deviation_active && SRC_by_sensors_option_active);
}

namespace {

float rounded_speed(float speed, uint8_t subcategory) {
  if (!unitsIsMinuteUnit(subcategory)) return speed;
  return float(uint32_t((speed + 5.0f) / 10.0f) * 10u);
}

} // namespace

void DisplayActualPumpSpeed(uint8_t) {
  const float rpm = rounded_speed(umdrehungen_pro_minute_pumpe_f, 34);
  unitsChangeNumericValue(UI_UNITS_PUMP_SPEED, rpm);
  const uint16_t shown = DISP_GetDisplayMask();
  if (shown == UI_MASK_MACHINE_PARAMETERS || shown == UI_MASK_PUMP_SETTINGS)
    unitsChangeNumericValue(UI_UNITS_PUMP_SPEED_PAGE, rpm);
  if (SprayingPump_Idx == 0xFFFFu) {
    const bool turning = rpm != 0.0f || (pump_engaged_state != 0u && pump_engaged_state != UI_NONE);
    request_work(UI_HYD_BLOCK(UI_OBJ_HYD_PUMP_TURNING), turning);
    request_work(UI_HYD_BLOCK(UI_OBJ_HYD_PUMP_STOPPED), !turning);
  }
}

void DisplayActualFanSpeed(uint8_t) {
  const float rpm = rounded_speed(fan_speed_f, 33);
  unitsChangeNumericValue(UI_UNITS_FAN_SPEED, rpm);
  if (FanOutput_Idx == 0xFFFFu) {
    const bool turning = rpm != 0.0f || (fan_engaged_state != 0u && fan_engaged_state != UI_NONE);
    request_work(UI_HYD_BLOCK(UI_OBJ_HYD_FAN_TURNING), turning);
    request_work(UI_HYD_BLOCK(UI_OBJ_HYD_FAN_STOPPED), !turning);
  }
}

void update_ApplicationRateSet(uint8_t) {
  unitsChangeNumericValue(UI_UNITS_RATE_SET, diag.ApplicationRateSet);
  unitsChangeNumericValue(UI_UNITS_RATE_SET_KG, kg_per_ha(diag.ApplicationRateSet));
}

// ---------------------------------------------------------------- tank content

void DisplayActualTankLevel(uint8_t) {
  const uint8_t t = Selected_Tank_to_Display < 3u ? Selected_Tank_to_Display : 0u;
  const float v = bins_content_table_f[t];
  if (!bin_contents_displayed_defined) {
    if (!unitsIsInitialised(UI_UNITS_TANK)) {
      bin_contents_resolution_f = 1.0f, bin_contents_hysteresis_f = 0.7f, bin_contents_hysteresis_deviation_f = 0.2f;
    } else if (diag.VolumeDisplayResolution >= 2u && diag.VolumeDisplayResolution <= 50u) {
      const float factor = unitsConversionFactor(UI_UNITS_TANK);
      bin_contents_resolution_f = float(diag.VolumeDisplayResolution) / (factor > 0.0f ? factor : 1.0f);
      bin_contents_hysteresis_f = 0.7f * bin_contents_resolution_f;
      bin_contents_hysteresis_deviation_f = 0.2f * bin_contents_resolution_f;
      l_rounded_vol = 0.0f;
      bin_contents_displayed_defined = 1;
    }
  }
  const float res = bin_contents_resolution_f;
  if (v < res) {
    if (l_rounded_vol == 0.0f && v > bin_contents_hysteresis_f + bin_contents_hysteresis_deviation_f)
      l_rounded_vol = res;
    else if (l_rounded_vol >= res - 0.01f && v < bin_contents_hysteresis_f)
      l_rounded_vol = 0.0f;
  } else if (fabsf(v - l_rounded_vol) > bin_contents_hysteresis_f) {
    l_rounded_vol = floorf((v + res / 2.0f) / res) * res; // any content, however many steps
  }
  // While the gauge has no value (its start, a lost sensor) the contents
  // are not available: the field shows nothing rather than a made-up figure.
  if (Brim_Lock_III_Integrated && Brim_Lock_volume_f[0].Brimlock_default)
    unitsShowNotAvailable(UI_UNITS_TANK);
  else
    unitsChangeNumericValue(UI_UNITS_TANK, l_rounded_vol);
  if (filling_session_large_volume_display || filling_session_very_large_volume_display) update_Seven_segments_value(2);
  if (tank_level_bargraph_in_the_mask) update_tank_level_in_bargraph();
}

void update_Seven_segments_value(uint8_t) {
  if (Brim_Lock_III_Integrated && Brim_Lock_volume_f[0].Brimlock_default) { // not available: no digits
    _Bin_value_in_digits& b = Bin_value_in_digits;
    for (uint8_t p = 0; p < 5u; ++p) {
      if (b.Digits_value[p] != 0xFFu) (void)VT_ChangeNumericValue(uint16_t(UI_PTR_DIGIT + p), 0xFFFFu);
      b.Digits_value[p] = 0xFFu;
    }
    return;
  }
  uint8_t decimals = 0;
  const float value = unitsTerminalValue(UI_UNITS_TANK, l_rounded_vol, &decimals);
  update_bin_contents_digits(value, decimals > 3u ? 3u : decimals);
}

void update_bin_contents_digits(float value, uint8_t d) {
  static const uint32_t pow10[] = {1, 10, 100, 1000, 10000, 100000}; // not an object id: powers of 10
  value += 0.5f / float(pow10[d]);
  const uint32_t n = value > 0.0f ? uint32_t(value) : 0u;
  _Bin_value_in_digits& b = Bin_value_in_digits;
  if (d != b.Dot_position && d < 5u) {
    if (b.Dot_position != 0xFFu) (void)VT_ChangeNumericValue(uint16_t(UI_PTR_DIGIT + 4u + b.Dot_position), 0xFFFFu);
    if (d != 0u) (void)VT_ChangeNumericValue(uint16_t(UI_PTR_DIGIT + 4u + d), UI_PIC_POINT);
    b.Dot_position = d;
  }
  const uint16_t images = filling_session_very_large_volume_display ? UI_PIC_LARGE_DIGIT : UI_PIC_DIGIT;
  bool leading = true;
  for (uint8_t p = 0; p < 5u; ++p) {
    const uint8_t digit = uint8_t((n % pow10[5 - p]) / pow10[4 - p]);
    const bool last_places = p + 1u >= 5u - d;
    if (digit != b.Digits_value[p]) {
      if (digit == 0u && leading && !last_places) {
        (void)VT_ChangeNumericValue(uint16_t(UI_PTR_DIGIT + p), 0xFFFFu);
      } else {
        leading = false;
        (void)VT_ChangeNumericValue(uint16_t(UI_PTR_DIGIT + p), uint16_t(images + digit));
      }
      b.Digits_value[p] = digit;
    } else if (digit != 0u) {
      leading = false;
    }
  }
  const float limit = (filling_session_very_large_volume_display ? 9999.0f : 99999.0f) / float(pow10[d]);
  request_work(UI_HYD_BLOCK(UI_OBJ_HYD_VALUE_TOO_WIDE), value / float(pow10[d]) > limit);
  // Limit colour of the digits' frame (its fill attributes' colour, of the
  // terminal's palette).
  constexpr uint8_t kFillColourAttribute = 2, kColourBlack = 0, kColourRed = 160, kColourOrange = 208;
  const float content = bins_content_table_f[0];
  uint8_t level;
  if (_2_step_filling_mode_active == 1u)
    level = content > _2nd_limit_tank_contents_set_table_f[0] ? 2u : content > tank_contents_set_table_f[0] ? 1u : 0u;
  else
    level = content > tank_contents_set_table_f[0] ? 2u : 0u;
  if (level != current_volume_up_to_filling_limit_old) {
    (void)VT_ChangeAttribute(UI_OBJ_TANK_LIMIT_FILL, kFillColourAttribute,
                             level == 2u   ? kColourRed
                             : level == 1u ? kColourOrange
                                           : kColourBlack);
    current_volume_up_to_filling_limit_old = level;
  }
}

void update_tank_level_in_bargraph(void) {
  const uint8_t t = Selected_Tank_to_Display < 3u ? Selected_Tank_to_Display : 0u;
  const float cap = tank_contents_max_table_f[t];
  uint8_t percent = 0;
  if (cap > 0.1f) {
    const float p = bins_content_table_f[t] * 100.0f / cap;
    percent = p >= 100.0f ? 100u : p > 0.0f ? uint8_t(p) : 0u;
  }
  if (percent != tank_level_bargraph_old) {
    (void)VT_ChangeNumericValue(UI_NV_TANK_PERCENT, percent);
    tank_level_bargraph_old = percent;
  }
}

void update_2Stepfilling_display(void) {
  if (!filling_session_enabled) return;
  const uint8_t t = Selected_Tank_to_Fill < 2u ? Selected_Tank_to_Fill : 0u;
  const float first = tank_contents_set_table_f[t], second = _2nd_limit_tank_contents_set_table_f[t];
  if (first >= second - 1.0f) {
    higher_level_limit = 0;
    request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_LIMIT_1), 0);
    request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_LIMIT_2), 0);
    request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_TWO_STAGE), 0);
    _2_step_filling_mode_active = 0;
    SetSkTableEntryInactive(UI_SKM_FILLING, 4, 1, 0);
    return;
  }
  const bool reached = bins_content_table_f[t] >= first;
  higher_level_limit = reached ? 1u : 0u;
  request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_LIMIT_1), !reached);
  request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_LIMIT_2), reached);
  request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_TWO_STAGE), 1);
  _2_step_filling_mode_active = 1;
  SetSkTableEntryActive(UI_SKM_FILLING, 4, 1, 0);
}

// ---------------------------------------------------------------- slope, dials, boom lock

void update_slope_angle_display(uint8_t force) {
  if (force) poti_angle_old = 0xFFFFu;
  const uint16_t angle = displayed_boom_angle_w > 100u ? 100u : displayed_boom_angle_w;
  if (angle == poti_angle_old) return;
  poti_angle_old = angle;
  const uint16_t scale = DataMask_PoolSize == 1u ? 31u : 21u, height = DataMask_PoolSize == 1u ? 11u : 8u;
  request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SLOPE_LEVEL), angle == 50u);
  request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SLOPE_LEFT), angle < 50u);
  request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SLOPE_RIGHT), angle > 50u);
  if (angle < 50u)
    (void)VT_BasicChangeSize(UI_OBJ_SLOPE_LEFT, uint16_t(angle * scale / 50u), height);
  else if (angle > 50u)
    (void)VT_BasicChangeSize(UI_OBJ_SLOPE_RIGHT, uint16_t((angle - 50u) * scale / 50u), height);
}

void reload_redcountdown(void) {
  Countdown_Value = 359;
  Countdown_Value_old = 0xFFFFu;
}
void reload_bluecountup(void) {
  Countup_Value = 359;
  Countup_Value_old = 0xFFFFu;
}
void finish_redcountdown(void) { Countdown_Value = 0; }
void finish_bluecountup(void) { Countup_Value = 0; }
void setvalue_redcountdown(uint8_t step) {
  const uint16_t v = uint16_t(45u * (step % 9u));
  Countdown_Value = v ? v : 1u;
}
void setvalue_bluecountup(uint8_t step) {
  const uint16_t v = uint16_t(45u * (8u - step % 9u));
  Countup_Value = v ? v : 1u;
}

namespace {

void show_dial(uint16_t value, uint16_t* memory, uint16_t variable, uint16_t dial) {
  if (value == *memory) return;
  (void)VT_ChangeNumericValue(variable, value);
  if (value >= 1u && value <= 360u && *memory == 0xFFFFu) (void)VT_ShowObject(dial);
  if (value == 0u) (void)VT_HideObject(dial);
  *memory = value;
}

} // namespace

void display_red_countdown(void) {
  show_dial(Countdown_Value, &Countdown_Value_old, UI_NV_COUNTDOWN, UI_OBJ_COUNTDOWN_DIAL);
}
void display_blue_countup(void) { show_dial(Countup_Value, &Countup_Value_old, UI_NV_COUNTUP, UI_OBJ_COUNTUP_DIAL); }

void display_boom_lock(uint8_t locked) {
  const uint8_t ev = locked ? UI_BLOCK_SHOW : UI_BLOCK_HIDE;
  if (PendUnlockIdx == 0xFFFFu && (diag.Locking_Config & 0x01u))
    (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 2, 2, 36, ev, 44, locked ? UI_BLOCK_HIDE : UI_BLOCK_SHOW, 0, 0, 0,
                                   0);
  else
    (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 1, 2, 36, ev, 0, 0, 0, 0, 0, 0);
}

void Display_alternate_reso(void) {
  alternate_display_step = alternate_display_step ? 0u : 1u;
  const uint8_t s = alternate_display_step;
  if (IsObject_in_the_WorkMask_ObjectGrid(UI_OBJ_GRID_ALTERNATE_1)) {
    (void)VT_ChangeNumericValue(UI_PTR_ALTERNATE_1, s ? UI_TXT_ALTERNATE_1_A : UI_TXT_ALTERNATE_1_B);
    if (IsObject_in_the_WorkMask_ObjectGrid(UI_OBJ_GRID_ALTERNATE_1_SECOND))
      (void)VT_ChangeNumericValue(UI_PTR_ALTERNATE_1_SECOND,
                                  s ? UI_TXT_ALTERNATE_1_SECOND_A : UI_TXT_ALTERNATE_1_SECOND_B);
  }
  if (IsObject_in_the_WorkMask_ObjectGrid(UI_OBJ_GRID_ALTERNATE_2)) {
    (void)VT_ChangeNumericValue(UI_PTR_ALTERNATE_2, s ? UI_TXT_ALTERNATE_2_A : UI_TXT_ALTERNATE_2_B);
    if (IsObject_in_the_WorkMask_ObjectGrid(UI_OBJ_GRID_ALTERNATE_2_SECOND))
      (void)VT_ChangeNumericValue(UI_PTR_ALTERNATE_2_SECOND,
                                  s ? UI_TXT_ALTERNATE_2_SECOND_A : UI_TXT_ALTERNATE_2_SECOND_B);
  }
  if (IsObject_in_the_WorkMask_ObjectGrid(UI_OBJ_GRID_ALTERNATE_3)) {
    refresh_WM_counter = 1;
    (void)VT_ChangeNumericValue(UI_PTR_ALTERNATE_3, s ? UI_TXT_ALTERNATE_3_A : UI_TXT_ALTERNATE_3_B);
    if (IsObject_in_the_WorkMask_ObjectGrid(UI_OBJ_GRID_ALTERNATE_3_SECOND))
      (void)VT_ChangeNumericValue(UI_PTR_ALTERNATE_3_SECOND,
                                  s ? UI_TXT_ALTERNATE_3_SECOND_A : UI_TXT_ALTERNATE_3_SECOND_B);
  }
  if (DataMask_PoolSize != 0u || WorkingInfoLayerVisible == 2u) return;
  (void)VT_HideShowObject(UI_OBJ_INFO_MARK_2, s);
  (void)VT_HideShowObject(UI_OBJ_INFO_MARK_1, s ? 0u : 1u);
}

void Display_selected_tank_to_display(void) {
  const uint8_t t = Selected_Tank_to_Display;
  request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SHOWN_TANK_1), t == 0u || t == 2u);
  request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SHOWN_VOLUME_1), t == 0u || t == 2u);
  request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SHOWN_TANK_2), t == 1u || t == 2u);
  request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SHOWN_VOLUME_2), t == 1u || t == 2u);
}

void Display_selected_tank_to_compute_remainings(void) {
  const uint8_t t = Selected_Tank_to_Compute_Remainings;
  request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_REMAINING_TANK_1), t == 0u || t == 2u);
  request_global(UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_REMAINING_TANK_2), t == 1u || t == 2u);
}

// ---------------------------------------------------------------- counters

float UI_ShownTripCounter(uint8_t which) {
  const bool other_set = diag.index_of_counters != visible_counters;
  const float frozen = freeze_counters ? 0.0f : 1.0f;
  switch (which) {
  case 0:
    return other_set ? counter.volume : diag.trip_volume_f + frozen * sum_delta_volume;
  case 1:
    return other_set ? counter.area : diag.area_worked_trip_f + frozen * sum_delta_area;
  case 2:
    return other_set ? counter.distance : diag.trip_distance_f + frozen * sum_delta_distance;
  default:
    return other_set ? counter.time : diag.working_hours_f + frozen * sum_delta_time;
  }
}

void CounterMask_Manage_Display(void) {
  if (RPanel_is_activated()) {
    (void)VT_ShowObject(UI_OBJ_RECYCLING);
    RPanel_Counter_display_init();
  }
  for (uint8_t i = 0; i < 5u; ++i)
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_COUNTER_ROW + i),
                                uint16_t(UI_OBJ_COUNTER_TRIP_ROW + i + CountersPage_offset));
  for (uint8_t i = 0; i < 4u; ++i)
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_COUNTER_ROW + 5u + i),
                                uint16_t(UI_OBJ_COUNTER_TOTAL_ROW + i + CountersPage_offset));
}

void CounterMask_offset_management(uint8_t direction) {
  CountersPage_offset = direction == 1u ? uint8_t(CountersPage_offset + 1u) : 0u;
  if (CountersPage_offset > 1u) CountersPage_offset = 0;
}

void CountersPage_Update(uint8_t first) {
  uint8_t* st = CountersMaskBlock_StateTable;
  if (first) {
    CountersPage_offset = 0;
    CounterMask_Manage_Display();
    if (!Counters_Page_is_ready) {
      st[0] = DISP_BLOCK_SHOWN;
      Counters_Page_is_ready = 1;
    }
    Page_Index_Counters = 1;
    Max_Page_Index_Counters = (Number_Of_Softkeys != 0u || diag.index_of_counters == 0u) ? 2u : 3u;
    switch_sk_counter_mask(Page_Index_Counters);
    if (diag.index_of_counters != 0u) {
      UI_RequestBlock(st, UI_COUNTERS_BLOCKS, 2, 1);
      request_work(UI_HYD_BLOCK(UI_OBJ_HYD_COUNTERS_FROZEN), false); // the work mask's status tells it
    }
    UI_RequestBlock(st, UI_COUNTERS_BLOCKS, 0, 1);
    UI_RequestBlock(st, UI_COUNTERS_BLOCKS, 1, 0);
    ProcessCountersMaskBlocks();
    (void)VT_ShowObject(UI_OBJ_PAGE_INDICATOR);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, Page_Index_Counters);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, Max_Page_Index_Counters);
    (void)VT_ChangeActiveMask(UI_WORKING_SET_OBJECT, UI_MASK_COUNTERS);
  }
  if (diag.index_of_counters != visible_counters) {
    UI_RequestBlock(st, UI_COUNTERS_BLOCKS, 3, 1);
    UI_RequestBlock(st, UI_COUNTERS_BLOCKS, 4, 0);
    (void)VT_ChangeNumericValue(UI_NV_COUNTER_SET_SHOWN, visible_counters);
    (void)VT_ChangeNumericValue(UI_NV_COUNTER_SET_COUNTING, diag.index_of_counters);
  } else {
    UI_RequestBlock(st, UI_COUNTERS_BLOCKS, 4, 1);
    UI_RequestBlock(st, UI_COUNTERS_BLOCKS, 3, 0);
    (void)VT_ChangeNumericValue(UI_NV_COUNTER_SET_SHOWN, diag.index_of_counters);
  }
  // The pause of the counting set shown (its "Pause count" key) marked on
  // the page itself, as the work mask marks it.
  const uint8_t paused = freeze_counters && diag.index_of_counters == visible_counters ? 1u : 0u;
  if (first || paused != counters_paused_old) (void)VT_HideShowObject(UI_OBJ_COUNTERS_PAUSED, paused);
  counters_paused_old = paused;
  const float volume = UI_ShownTripCounter(0);
  unitsChangeNumericValue(UI_UNITS_TRIP_VOLUME, volume);
  RPanel_compute_recycling_performance(freeze_counters, visible_counters, volume, 1);
  unitsChangeNumericValue(UI_UNITS_TRIP_AREA, UI_ShownTripCounter(1));
  unitsChangeNumericValue(UI_UNITS_TRIP_DISTANCE, UI_ShownTripCounter(2));
  unitsChangeNumericValue(UI_UNITS_TRIP_TIME, UI_ShownTripCounter(3));
  unitsChangeNumericValue(UI_UNITS_OVERALL_VOLUME, effective_overall_volume_f);
  RPanel_compute_recycling_performance(0, UI_NONE, effective_overall_volume_f, 2);
  unitsChangeNumericValue(UI_UNITS_OVERALL_AREA, effective_area_worked_overall_f);
  unitsChangeNumericValue(UI_UNITS_OVERALL_DISTANCE, effective_overall_distance_f);
  unitsChangeNumericValue(UI_UNITS_OVERALL_TIME, effective_overall_working_hours_f);
  unitsChangeNumericValue(UI_UNITS_RUNNING_TIME, diag.FixedCfg.running_hours_f + sum_delta_running);
  ProcessCountersMaskBlocks();
}
