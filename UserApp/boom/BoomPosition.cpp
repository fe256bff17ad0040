// The position regulation shared by the row-spacing and the scissor tasks
// (BoomPosition.h): sensor typing and supervision, the emulated-key
// regulation, positions in cm, the AUTO/MANUAL state, the two-point
// calibration and the work-position teach-in, and the settings page's
// modes, selection, point and unit. While the boom safety input holds the
// boom AUTO is refused (the safety alarm shown again) and ended. Runs in
// the task that owns the object; nothing here is shared with another
// context.
#include "BoomPosition.h"

#include <math.h>
#include <string.h>

#include "BOOM_Hooks.h"
#include "SPR_Hooks.h"
#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_VtServices.h"
#include "SecurityFunction.h"
#include "UI_Display.h"
#include "BOOM_Hooks.h"
#include "UI_SoftkeyMasks.h"
#include "Units.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "UI_PoolNames.h"

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint8_t kSensorDefaultCycles = 30;
constexpr uint8_t kReadyCycles = 50;                         // 5 s to start a measurement
constexpr uint8_t kFirstSample = 10, kLastSample = 29;       // readings averaged
constexpr uint8_t kSamples = kLastSample - kFirstSample + 1; // 20
constexpr uint16_t kPortAnalog = 0x600, kPortRange = 0x180;
constexpr uint8_t kUnitCm = 0, kUnitMv = 1, kUnitMa = 2, kUnitCurrentFitted = 0x80;
constexpr uint8_t kPointMin = 1, kPointMax = 2;
constexpr uint8_t kSensor0_5V = 0, kSensor0_10V = 1, kSensor4_20mA = 2;
constexpr uint16_t kPageTexts = UI_PTR_PARAM_LINE; // the settings pages' five text variables

// The manual boom keys (mask, key codes): a key of these ends AUTO and goes
// on in the boom keys' chain; and the work position's key.
const PositionKeyRow kBoomKeys[] = {
    {UI_SKM_WORK_BOOM, 31, 34, PositionKey::OffPass},
    {UI_SKM_WORK_TILT, 35, 38, PositionKey::OffPass},
    {UI_SKM_WORK_TILT_STIRRING, 51, 52, PositionKey::OffPass},
    {UI_SKM_FOLDING, 11, 19, PositionKey::OffPass},
    {UI_SKM_WORK_BOOM_SIDES, 123, 126, PositionKey::OffPass},
    {UI_SKM_WORK_BOOM_LIFT, 129, 132, PositionKey::OffPass},
    {UI_SKM_WORK_BOOM_LIFT, 136, 136, PositionKey::WorkPosition},
    {UI_SKM_WORK_TELESCOPIC, 11, 14, PositionKey::OffPass},
    {UI_SKM_WORK_TELESCOPIC, 16, 16, PositionKey::OffPass},
    {UI_SKM_WORK_TELESCOPIC, 18, 18, PositionKey::OffPass},
    {UI_SKM_FOLDING_INNER, 11, 19, PositionKey::OffPass},
    {UI_SKM_FOLDING_SIDES, 21, 28, PositionKey::OffPass},
    {UI_SKM_FOLDING_OUTER, 29, 36, PositionKey::OffPass},
    {UI_SKM_FOLDING_TRANSPORT, 39, 43, PositionKey::OffPass},
    {UI_SKM_FOLDING_TRANSPORT, 45, 46, PositionKey::OffPass},
    {UI_SKM_FOLDING_BOOM_IN_OUT, 49, 56, PositionKey::OffPass},
    {UI_SKM_WORK_ROW_SPACING, 11, 18, PositionKey::OffPass},
    {UI_SKM_WORK_ROW_SPACING_2, 12, 12, PositionKey::OffPass},
    {UI_SKM_WORK_ROW_SPACING_2, 14, 14, PositionKey::OffPass},
    {UI_SKM_FOLDING_INNER_MIDDLE, 59, 64, PositionKey::OffPass},
    {UI_SKM_FOLDING_FRONT_BOOM, 70, 70, PositionKey::OffPass},
    {UI_SKM_FOLDING_FRONT_BOOM, 72, 72, PositionKey::OffPass},
    {UI_SKM_FOLDING_FRONT_BOOM, 76, 77, PositionKey::OffPass},
};
// The settings page's keys on its soft key mask (the mask is the task's).
const PositionKeyRow kSettingsKeys[] = {
    {0, 4, 4, PositionKey::Settings},   {0, 11, 12, PositionKey::Settings}, {0, 14, 14, PositionKey::Settings},
    {0, 16, 16, PositionKey::Settings}, {0, 19, 19, PositionKey::Settings},
};

} // namespace

void PositionTask::init(uint8_t point_start) {
  state = POSITION_STATE_MANUAL;
  sensor_default = 0;
  mode = POSITION_MASK_UNDEF;
  return_mask = kNone;
  sensor_number = 0;
  bool current = false;
  for (uint8_t p = 0; p < c_.parts; ++p) {
    _part_space& s = part[p];
    memset(&s, 0, sizeof s);
    s.space_sensor_type = POSITION_SENSOR_UNDEFINED;
    s.space_sensor_value_old = kNone;
    s.space_target = kNone;
    s.min_alarm = s.max_alarm = kNone;
    s.space_calibration_value = 0xFFFFFFFFu;
    if (HW_IsFunctionConfigured(c_.input_fct[p]) == kNone) continue;
    s.sensor_available = 1;
    ++sensor_number;
    const uint16_t def = HW_GetInputPortDefinition(c_.input_fct[p]);
    if ((def & kPortAnalog) != kPortAnalog) continue;
    const bool user = (diag.AnalogSensor_options & c_.user_limits_bit) != 0u;
    auto limit = [user](uint16_t stored, uint16_t fixed) { return user && stored ? stored : fixed; };
    switch (def & kPortRange) {
    case 0x000:
      s.space_sensor_type = kSensor0_10V;
      s.min_alarm = limit(diag.AnalogSensor_LowLimit_0_10V, 500);
      s.max_alarm = limit(diag.AnalogSensor_HighLimit_0_10V, 9500); // not an object id: millivolts
      break;
    case 0x080:
      s.space_sensor_type = kSensor0_5V;
      s.min_alarm = limit(diag.AnalogSensor_LowLimit_0_5V, 500);
      s.max_alarm = limit(diag.AnalogSensor_HighLimit_0_5V, 4500); // not an object id: millivolts
      break;
    case 0x180:
      s.space_sensor_type = kSensor4_20mA;
      s.sensor_offset = 4000;
      s.min_alarm = limit(diag.AnalogSensor_LowLimit_4_20mA, 3500); // not an object id: microamperes
      s.max_alarm = limit(diag.AnalogSensor_HighLimit_4_20mA, 22000);
      current = true;
      break;
    default:
      break;
    }
  }
  selection = 255;
  selection_mask = 0;
  available_selections();
  point_selection = point_start;
  displayed_unit = (ld(c_.options) & 1u) ? kUnitCm : current ? kUnitMa : kUnitMv;
  if (current) displayed_unit |= kUnitCurrentFitted;
  counter_calib = 0;
}

void PositionTask::set_option() {
  regulation_available = 0;
  for (uint8_t p = 0; p < c_.parts; ++p)
    if (HW_IsFunctionConfigured(c_.input_fct[p]) != kNone) regulation_available = 1;
}

void PositionTask::compute_converters() {
  for (uint8_t p = 0; p < c_.parts; ++p) {
    if (!has_sensor(p)) continue;
    const int32_t diff = p2(p) - p1(p);
    const float scale = diff == 0 ? 1.0f : (ld(c_.level2 + p) - ld(c_.level1 + p)) / float(diff);
    part[p].scale_value_to_cm = scale;
    const float units = scale > 0.0f   ? ld(c_.dead_zone + p) / scale
                        : scale < 0.0f ? ld(c_.dead_zone + p) / -scale
                                       : 0.0f;
    part[p].non_regulation_value = !(units > 0.0f) || isinf(units) ? 0u : units >= 65535.0f ? 0xFFFFu : uint16_t(units);
  }
}

void PositionTask::read_inputs() {
  uint8_t reached = 0;
  for (uint8_t p = 0; p < c_.parts; ++p) {
    _part_space& s = part[p];
    if (!has_sensor(p)) continue;
    const int32_t r = HW_GetAnalogValue(c_.input_fct[p]);
    s.space_sensor_value = r < 0 ? 0u : r > 0xFFFF ? 0xFFFFu : uint16_t(r);
    if (r >= s.min_alarm && r <= s.max_alarm) {
      (void)ALARM_SetAlarmRequestState(uint8_t(c_.alarm_sensor + p), 0);
      s.counter_sensor_in_default = 0;
      s.sensor_in_default = 0;
    } else if (BOOM_LostMembers().input_told(c_.input_fct[p])) {
      // No value: its member's loss is told, not the sensor's default.
      (void)ALARM_SetAlarmRequestState(uint8_t(c_.alarm_sensor + p), 0);
      s.counter_sensor_in_default = 0;
      s.sensor_in_default = 1;
      reached = 1;
    } else if (s.counter_sensor_in_default >= kSensorDefaultCycles) {
      (void)ALARM_SetAlarmRequestState(uint8_t(c_.alarm_sensor + p), 1);
      s.sensor_in_default = 1;
      reached = 1;
    } else {
      ++s.counter_sensor_in_default;
    }
  }
  sensor_default = reached;
}

uint16_t PositionTask::clamped_work_target(uint8_t p) {
  int32_t t = point(c_.work_point, p).Calibration_value;
  const int32_t lo = p1(p) < p2(p) ? p1(p) : p2(p), hi = p1(p) < p2(p) ? p2(p) : p1(p);
  if (t < lo) t = lo;
  if (t > hi) t = hi;
  return uint16_t(t);
}

bool PositionTask::work_point_outside(uint8_t p) const {
  const int32_t w = point(c_.work_point, p).Calibration_value;
  const int32_t lo = p1(p) < p2(p) ? p1(p) : p2(p), hi = p1(p) < p2(p) ? p2(p) : p1(p);
  return w < lo || w > hi;
}

void PositionTask::regulate_step() {
  if (SecurityFunction_boom_locked()) {
    (void)state_management(POSITION_EVENT_FORCE_OFF);
    return;
  }
  const uint8_t go = define_target();
  uint8_t on_target = 0, faulty = 0;
  for (uint8_t p = 0; p < c_.parts && go; ++p) {
    _part_space& s = part[p];
    if (!has_sensor(p)) continue;
    if (s.sensor_in_default) {
      faulty = 1;
      continue;
    }
    const int32_t t = s.space_target, d = s.non_regulation_value, r = s.space_sensor_value;
    const bool rising = p2(p) > p1(p);
    const bool below = r<t - d, above = r> t + d;
    const int8_t want = (rising ? below : above) ? 1 : (rising ? above : below) ? -1 : 0;
    if (want == 0) {
      if (s.hydraulic_space_movement) emulate(p, s.hydraulic_space_movement, KEY_RELEASED);
      s.hydraulic_space_movement = 0;
      ++on_target;
    } else if (s.hydraulic_space_movement == -want) {
      emulate(p, s.hydraulic_space_movement, KEY_RELEASED); // this cycle only releases
      s.hydraulic_space_movement = 0;
    } else if (s.hydraulic_space_movement == 0) {
      emulate(p, want, KEY_BEGIN);
      s.hydraulic_space_movement = want;
    }
  }
  const bool done = sensor_number == 0 || (go && (faulty || on_target == sensor_number));
  if (done) (void)state_management(POSITION_EVENT_FORCE_OFF);
}

void PositionTask::compute_positions() {
  for (uint8_t p = 0; p < c_.parts; ++p) {
    _part_space& s = part[p];
    if (!has_sensor(p)) continue;
    float cm = -1.0f;
    if (!s.sensor_in_default) {
      const float v = float(int32_t(s.space_sensor_value) - p1(p)) * s.scale_value_to_cm + ld(c_.level1 + p);
      cm = float(int16_t(int32_t(truncf(v))));
    }
    if (cm != s.space_in_cm) unitsChangeNumericValue(uint8_t(c_.units_position + p), cm);
    s.space_in_cm = cm;
  }
}

void PositionTask::every_fifth_cycle() {
  for (uint8_t p = 0; p < c_.parts; ++p)
    if (part[p].hydraulic_space_movement) emulate(p, part[p].hydraulic_space_movement, KEY_HOLD);
  if (DISP_GetDisplayMask() != c_.data_mask) return;
  for (uint8_t p = 0; p < c_.parts; ++p) {
    _part_space& s = part[p];
    if (!has_sensor(p) || s.space_sensor_value == s.space_sensor_value_old) continue;
    s.space_sensor_value_old = s.space_sensor_value;
    (void)DISP_ComposePointerBlockMessage(c_.display_group, 1, uint8_t(1u << p), s.space_sensor_value, 0xFF, 0);
  }
}

void PositionTask::release_keys() {
  for (uint8_t p = 0; p < c_.parts; ++p) {
    if (part[p].hydraulic_space_movement) emulate(p, part[p].hydraulic_space_movement, KEY_RELEASED);
    part[p].hydraulic_space_movement = 0;
  }
}

uint8_t PositionTask::state_management(uint8_t event) {
  const uint8_t from = state;
  uint8_t to = from;
  switch (event) {
  case POSITION_EVENT_TOGGLE_STATE:
  case POSITION_EVENT_FORCE_AUTO:
    if (event == POSITION_EVENT_TOGGLE_STATE && from != POSITION_STATE_MANUAL)
      to = POSITION_STATE_MANUAL;
    else if (SecurityFunction_boom_locked())
      SecurityFunction_refused(); // the safety input holds the boom
    else if (sensor_default)
      (void)ALARM_SetAlarmRequestState(c_.alarm_not_available, 1);
    else if (from == POSITION_STATE_MANUAL)
      to = POSITION_STATE_AUTO;
    break;
  case POSITION_EVENT_FORCE_OFF:
  case POSITION_EVENT_FORCE_MANU:
    if (from != POSITION_STATE_MANUAL) to = POSITION_STATE_MANUAL;
    break;
  default:
    break;
  }
  if (to == from) return 0;
  if (to == POSITION_STATE_MANUAL) release_keys();
  state = to;
  if (to == POSITION_STATE_AUTO) entered_auto();
  show_state(to);
  return 1;
}

void PositionTask::settings_key(uint8_t key, uint8_t event) {
  if (key == 4) {
    if (mode == POSITION_MASK_CAL_IDLE || mode == POSITION_MASK_CAL_READY)
      (void)mask_management(POSITION_EVENT_INIT_MASK);
    return;
  }
  if (event != KEY_BEGIN) return;
  switch (key) {
  case 11:
    if (sensor_number > 1u && mode != POSITION_MASK_CAL_RUNS && mode != POSITION_MASK_CAL_READY &&
        mode != POSITION_MASK_UNDEF)
      selection_management(POSITION_EVENT_SELECTION_NEW);
    break;
  case 12:
    if (mode != POSITION_MASK_CAL_READY) break;
    if (sensor_default)
      (void)ALARM_SetAlarmRequestState(c_.alarm_cal, 1);
    else
      manage_calibration(POSITION_EVENT_CAL_VALID);
    break;
  case 14:
    if (mode == POSITION_MASK_CAL_RUNS || mode == POSITION_MASK_CAL_READY) manage_calibration(POSITION_EVENT_CAL_ABORT);
    break;
  case 16:
    if (mode != POSITION_MASK_CAL_RUNS) manage_unit(POSITION_EVENT_TOGGLE_STATE);
    break;
  case 19:
    if (mode == POSITION_MASK_SETTINGS) (void)mask_management(POSITION_EVENT_CAL_MASK);
    break;
  default:
    break;
  }
}

void PositionTask::manage_calibration(uint8_t event) {
  switch (event) {
  case POSITION_EVENT_CAL_START:
    if (mode == POSITION_MASK_CAL_READY) counter_calib = 0, (void)mask_management(POSITION_EVENT_CAL_START);
    return;
  case POSITION_EVENT_CAL_VALID:
    if (mode != POSITION_MASK_CAL_READY) return;
    counter_calib = 0;
    (void)mask_management(POSITION_EVENT_CAL_VALID);
    for (uint8_t p = 0; p < c_.parts; ++p)
      part[p].space_calibration_value = has_sensor(p) && (selection_mask & (1u << p)) ? 0u : 0xFFFFFFFFu;
    return;
  case POSITION_EVENT_CAL_VALID_WORK:
    counter_calib = 0;
    (void)mask_management(POSITION_EVENT_CAL_VALID_WORK);
    for (uint8_t p = 0; p < c_.parts; ++p) part[p].space_calibration_value = has_sensor(p) ? 0u : 0xFFFFFFFFu;
    return;
  case POSITION_EVENT_CAL_ABORT:
    if (mode == POSITION_MASK_CAL_READY || mode == POSITION_MASK_CAL_RUNS)
      counter_calib = 0, (void)mask_management(POSITION_EVENT_CAL_ABORT);
    return;
  case POSITION_EVENT_CAL_ABORT_WORK:
    if (mode == POSITION_MASK_CAL_RUNS_WORK) counter_calib = 0, (void)mask_management(POSITION_EVENT_CAL_ABORT_WORK);
    return;
  case POSITION_EVENT_CYCLIC:
    break;
  default:
    return;
  }
  if (mode == POSITION_MASK_CAL_READY) {
    if (counter_calib >= kReadyCycles) {
      counter_calib = 0;
      (void)mask_management(POSITION_EVENT_CAL_ABORT);
      return;
    }
    SPR_OperatorValues().count_down_step(uint8_t((kReadyCycles - counter_calib) / 6u));
  } else if (mode == POSITION_MASK_CAL_RUNS || mode == POSITION_MASK_CAL_RUNS_WORK) {
    const bool work = mode == POSITION_MASK_CAL_RUNS_WORK;
    if (sensor_default) {
      counter_calib = 0;
      (void)mask_management(work ? POSITION_EVENT_CAL_ABORT_WORK : POSITION_EVENT_CAL_ABORT);
      return;
    }
    if (!work) SPR_OperatorValues().count_up_step(uint8_t(counter_calib * 8u / 26u));
    if (counter_calib >= kFirstSample)
      for (uint8_t p = 0; p < c_.parts; ++p)
        if (part[p].space_calibration_value != 0xFFFFFFFFu)
          part[p].space_calibration_value += part[p].space_sensor_value;
    if (counter_calib >= kLastSample) {
      const uint8_t type = work ? c_.work_point : point_selection;
      for (uint8_t p = 0; p < c_.parts; ++p) {
        if (part[p].space_calibration_value == 0xFFFFFFFFu || type == 0 || type > c_.point_max) continue;
        const uint16_t mean = uint16_t(part[p].space_calibration_value / kSamples);
        _Sensor_point sp = point(type, p);
        sp.Calibration_value = mean;
        sp.options.bits.calibration_done = 1;
        if (work) sp.options.bits.row_overlapping = 1;
        memcpy(point_at(type, p), &sp, sizeof sp);
        (void)DIAG_SaveVariable(point_at(type, p), sizeof sp);
        if (!work && type == kPointMin) (void)DIAG_SaveWord(c_.point1 + p, mean);
        if (!work && type == kPointMax) (void)DIAG_SaveWord(c_.point2 + p, mean);
      }
      compute_converters();
      counter_calib = 0;
      if (work) {
        (void)mask_management(POSITION_EVENT_CAL_ABORT_WORK);
        work_taught();
      } else {
        measured();
        (void)mask_management(POSITION_EVENT_CAL_ABORT);
      }
      return;
    }
  } else {
    return;
  }
  ++counter_calib;
}

uint8_t PositionTask::mask_management(uint8_t event) {
  uint8_t to = mode;
  bool display = true;
  switch (event) {
  case POSITION_EVENT_INIT_MASK:
    to = POSITION_MASK_SETTINGS;
    break;
  case POSITION_EVENT_CAL_MASK:
  case POSITION_EVENT_CAL_ABORT:
    // Back in the calibration view (opened, or a measurement ended, aborted
    // or not started in time): the point list is reset and enabled again,
    // so that the next point can be chosen.
    to = POSITION_MASK_CAL_IDLE;
    (void)point_selection_management(POSITION_EVENT_CAL_MASK, 0);
    break;
  case POSITION_EVENT_CAL_START:
    to = POSITION_MASK_CAL_READY;
    break;
  case POSITION_EVENT_CAL_VALID:
    if (!sensor_default) to = POSITION_MASK_CAL_RUNS;
    break;
  case POSITION_EVENT_CAL_VALID_WORK:
    if (!sensor_default) to = POSITION_MASK_CAL_RUNS_WORK;
    display = false;
    break;
  case POSITION_EVENT_CAL_ABORT_WORK:
    to = POSITION_MASK_CAL_IDLE;
    display = false;
    break;
  default:
    return 0;
  }
  const bool changed = to != mode;
  mode = to;
  // The page opened again in the view it was left in is drawn again too:
  // its line pointers are shared with the other pages and show theirs.
  const bool redraw = changed || event == POSITION_EVENT_INIT_MASK;
  if (!display || !redraw) return changed ? 1u : 0u;
  if (to == POSITION_MASK_CAL_READY) show_hyd_sk(255);
  if (to == POSITION_MASK_CAL_IDLE) show_hyd_sk(selection);
  show_mode(to);
  if (to == POSITION_MASK_SETTINGS) show_point_list(point_datum_, 0);
  return 1;
}

void PositionTask::selection_management(uint8_t event) {
  uint8_t next = selection;
  if (event == POSITION_EVENT_SELECTION_INIT) {
    next = 255;
    for (uint8_t s = 0; s < c_.selections && next == 255; ++s)
      if (selection_available & (1u << s)) next = s;
  } else if (event == POSITION_EVENT_SELECTION_NEW) {
    for (uint8_t i = 1; i <= c_.selections; ++i) {
      const uint8_t s = uint8_t(((selection == 255 ? 0 : selection) + i) % c_.selections);
      if (selection_available & (1u << s)) {
        next = s;
        break;
      }
    }
  } else {
    return;
  }
  if (next != selection) {
    selection = next;
    selection_mask = next < c_.selections ? c_.selection_parts[next] : 0;
  }
  show_selection();
  show_hyd_sk(selection);
  show_point_list(point_datum_, 0);
}

uint8_t PositionTask::point_selection_management(uint8_t event, uint8_t value) {
  if (event == POSITION_EVENT_SELECTION_NEW) {
    point_selection = value;
    point_datum_ = value;
    if (mode == POSITION_MASK_CAL_IDLE && value != 0 && value != 255 && value <= c_.point_max) {
      point_datum_ = uint8_t(value | 0x80u);
      show_point_list(point_datum_, 0);
      return 1;
    }
    show_point_list(point_datum_, 0);
    return 0;
  }
  if (event == POSITION_EVENT_INIT_MASK || event == POSITION_EVENT_CAL_MASK) {
    point_selection = 0;
    point_datum_ = 0;
    if (event == POSITION_EVENT_CAL_MASK) show_point_list(0, 1);
  }
  return 0;
}

void PositionTask::manage_unit(uint8_t event) {
  if (event == POSITION_EVENT_TOGGLE_STATE) {
    const uint8_t fitted = displayed_unit & kUnitCurrentFitted;
    const bool to_cm = (displayed_unit & 0x7Fu) != kUnitCm;
    displayed_unit = uint8_t((to_cm ? kUnitCm : fitted ? kUnitMa : kUnitMv) | fitted);
    const uint32_t o = to_cm ? (ld(c_.options) | 1u) : (ld(c_.options) & ~1u);
    memcpy(c_.options, &o, sizeof o);
    (void)DIAG_SaveVariable(c_.options, sizeof o);
  }
  if (event == POSITION_EVENT_TOGGLE_STATE || event == POSITION_EVENT_INIT_MASK) show_unit();
}

bool PositionTask::targets_reached() {
  uint8_t n = 0;
  (void)define_target();
  for (uint8_t p = 0; p < c_.parts; ++p) {
    const _part_space& s = part[p];
    if (!has_sensor(p)) continue;
    const int32_t t = s.space_target, d = s.non_regulation_value, r = s.space_sensor_value;
    if (t != kNone && !s.sensor_in_default && r >= t - d && r <= t + d) ++n;
  }
  return n == sensor_number;
}

void PositionTask::store_dead_zone(float cm) {
  for (uint8_t p = 0; p < c_.parts; ++p)
    if (selection_mask & (1u << p)) (void)DIAG_SaveFloat(c_.dead_zone + p, cm);
  compute_converters();
}

void PositionTask::store_level(float cm) {
  for (uint8_t p = 0; p < c_.parts; ++p) {
    if (!(selection_mask & (1u << p))) continue;
    if (point_selection == kPointMin) (void)DIAG_SaveFloat(c_.level1 + p, cm);
    if (point_selection == kPointMax) (void)DIAG_SaveFloat(c_.level2 + p, cm);
  }
  compute_converters();
}

void PositionTask::store_point_type(uint8_t value) {
  if (point_selection == 0 || point_selection > c_.point_max) return;
  for (uint8_t p = 0; p < c_.parts; ++p) {
    if (!(selection_mask & (1u << p))) continue;
    _Sensor_point sp = point(point_selection, p);
    sp.options.bits.point_type = value == 0 ? 1u : 0u;
    (void)DIAG_SaveWord(reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(point_at(point_selection, p)) + 2),
                        sp.options.all);
  }
  show_point_list(point_datum_, 0);
}

void PositionTask::store_point_type_value(uint8_t value) {
  if (point_selection == 0 || point_selection > c_.point_max) return;
  for (uint8_t p = 0; p < c_.parts; ++p) {
    if (!(selection_mask & (1u << p))) continue;
    _Sensor_point sp = point(point_selection, p);
    sp.options.bits.point_type_value = value;
    (void)DIAG_SaveWord(reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(point_at(point_selection, p)) + 2),
                        sp.options.all);
  }
  show_point_list(point_datum_, 0);
}

const PositionKeyRow* PositionTask::shared_key_row(const _Iso_key_message& k) const {
  if (const PositionKeyRow* row = BoomTask_KeyRow(kBoomKeys, k)) return row;
  if (k.mask_Object_ID != c_.settings_skm) return nullptr;
  for (const PositionKeyRow& row : kSettingsKeys)
    if (k.key_code >= row.first && k.key_code <= row.last) return &row;
  return nullptr;
}

void PositionTask::filter_key(uint8_t* block, const PositionKeyRow* row) {
  const _Iso_key_message& k = reinterpret_cast<_app_message*>(block)->msg.Iso_key_message;
  if (row && row->action == PositionKey::OffPass) {
    if (k.event == KEY_BEGIN) (void)state_management(POSITION_EVENT_FORCE_OFF);
    pass_on(block);
    return;
  }
  if (row && row->action == PositionKey::WorkPosition) {
    if (work_position_available()) {
      if (k.event == KEY_BEGIN) manage_calibration(POSITION_EVENT_CAL_VALID_WORK);
      if (k.event == KEY_RELEASED) manage_calibration(POSITION_EVENT_CAL_ABORT_WORK);
    }
    if (work_key_passes_on()) {
      pass_on(block);
      return;
    }
  }
  if (row && row->action == PositionKey::Placement) placement_key();
  if (row && row->action == PositionKey::Toggle && k.event == KEY_BEGIN)
    (void)state_management(POSITION_EVENT_TOGGLE_STATE);
  if (row && row->action == PositionKey::Open && k.event == KEY_BEGIN) open_page(row->mask);
  if (row && row->action == PositionKey::Settings) settings_key(k.key_code, k.event);
  k_mem_fb_release_s(&MSG_POOL, block);
}

void PositionTask::operator_value(const uint8_t* m) {
  const uint16_t id = uint16_t(m[4] | m[5] << 8);
  float v;
  memcpy(&v, m + 6, sizeof v);
  const uint8_t byte = m[6];
  const PositionEntries& e = c_.entries;
  if (id == e.dead_zone) {
    store_dead_zone(v);
  } else if (id == e.level) {
    enter_level(v);
  } else if (id == e.point_type) {
    store_point_type(byte);
  } else if (id == e.point) {
    if (point_selection_management(POSITION_EVENT_SELECTION_NEW, byte)) {
      counter_calib = 0;
      (void)mask_management(POSITION_EVENT_CAL_START);
    }
  } else if (id == e.type_value1 || id == e.type_value2) {
    store_point_type_value(byte);
  }
}

void PositionTask::send_page(uint8_t code, uint8_t a1, uint8_t a2, uint8_t a3) {
  (void)DISP_ComposeBlockMessage(c_.display_group, 0, UI_BLOCK_METHOD_COMMAND, a1, code, a2, 0xFF, a3, 0xFF, 0xFF,
                                 0xFF);
}

void BoomTask_ServeMailbox(uint8_t mailbox, const char* stray_note, void (*soft_key)(uint8_t* block),
                           void (*other)(uint8_t opcode, const uint8_t* block)) {
  uint8_t* block = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(mailbox, 0, K_NO_WAIT));
  if (!block) return;
  const _app_message* m = reinterpret_cast<const _app_message*>(block);
  if (m->msg_type != APPLICATION_MESSAGE) {
    Printf("%s", stray_note);
  } else if (m->app_opcode == SOFTKEY_EVENT) {
    soft_key(block); // passes the block on or releases it
    return;
  } else {
    other(m->app_opcode, block);
  }
  k_mem_fb_release_s(&MSG_POOL, block);
}

void BoomPage_Texts(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e) {
  const uint16_t v[5] = {a, b, c, d, e};
  for (uint8_t i = 0; i < 5; ++i) (void)VT_ChangeNumericValue(uint16_t(kPageTexts + i), v[i]);
}

void BoomPage_SettingsKeys(uint16_t skm, uint8_t mode, uint8_t sensors) {
  auto sk = [skm](uint8_t position, bool active) {
    if (active)
      SPR_OperatorKeys().key_active(skm, position, 1, 0);
    else
      SPR_OperatorKeys().key_inactive(skm, position, 1, 0);
  };
  const bool settings = mode == POSITION_MASK_SETTINGS, idle = mode == POSITION_MASK_CAL_IDLE;
  if (settings || idle) {
    sk(6, false), sk(7, false), sk(8, true), sk(10, true), sk(1, sensors > 1u), sk(5, settings);
  } else if (mode == POSITION_MASK_CAL_READY) {
    sk(6, true), sk(7, true), sk(8, true), sk(10, true), sk(1, false), sk(5, false);
  } else if (mode == POSITION_MASK_CAL_RUNS) {
    sk(7, true), sk(6, false), sk(8, false), sk(10, false), sk(1, false), sk(5, false);
  }
}
