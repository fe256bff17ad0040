// The boom's automatic folding: the arm sensors. Two arm-angle, three
// arm-height, two row-spacing and three scissor sensors are found in the
// function configuration, read every cycle of the folding task, the angle
// and height readings supervised against their range (alarms 62..66), the
// arm angles converted to percent and sent to the TDX task, the heights
// to the height task; the arm-angle and arm-height calibrations average 40
// readings into a stored point of diag, the working-position calibration
// teaches one point of every arm at once. Stored points that no longer fit
// their sensor are repaired at start.
//
// All state here is the AUTO_FOLDING task's (its start, its 50 ms cycle and
// its key and value handling); no other task writes it, so no lock is taken.
// The height and TDX tasks receive readings only by message; the display
// task only receives block messages built here.
#include "Auto_Folding_Sensors.h"

#include "Auto_Folding_ArmWatch.h"

#include "Auto_Folding_Sequences.h"
#include "Auto_Folding_Task.h"

#include "BOOM_Hooks.h"
#include "SPR_Hooks.h"
#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "BOOM_Hooks.h"
#include "UI_Tasks.h"
#include "UI_VTEvent.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

#include <stddef.h>
#include <string.h>

const uint16_t AutoFolding_Angle_Sensor[ARM_ANGLE_SENSORS] = {RIGHT_ARM_ANGLE, LEFT_ARM_ANGLE};
const uint16_t AutoFolding_height_Sensor[ARM_HEIGHT_SENSORS] = {BOOM_POTI_RIGHT, BOOM_POTI_MIDDLE, BOOM_POTI_LEFT};
const uint16_t AutoFolding_Row_Sensor[ARM_ROW_SENSORS] = {BOOM_SPACING_RIGHT_ARM, BOOM_SPACING_LEFT_ARM};
const uint16_t AutoFolding_Scissor_Sensor[ARM_SCISSOR_SENSORS] = {BOOM_RP_SPACING_RIGHT, BOOM_RP_SPACING_MIDDLE,
                                                                  BOOM_RP_SPACING_LEFT};
// {fold in / move in, fold out / move out}
const Height_hydr_fct AutoFolding_Angle_hydr_fct_configuration[ARM_ANGLE_SENSORS] = {{57, 58}, {55, 56}};
const Height_hydr_fct AutoFolding_Angle_hydr_fct_symmetric_configuration = {53, 54};
const Height_hydr_fct AutoFolding_Row_hydr_fct_configuration[ARM_ROW_SENSORS] = {{93, 92}, {91, 90}};
const Height_hydr_fct AutoFolding_Row_hydr_fct_symmetric_configuration = {140, 142};
const Height_hydr_fct AutoFolding_Scissor_hydr_fct_configuration[ARM_SCISSOR_SENSORS] = {
    {378, 379}, {382, 383}, {376, 377}};

_sensor_information ArmAngle_sensor[ARM_ANGLE_SENSORS], ArmHeight_sensor[ARM_HEIGHT_SENSORS];
Point_info ArmHeight_Point[ARM_HEIGHT_SENSORS], ArmAngle_Point[ARM_ANGLE_SENSORS], ArmRow_Point[ARM_ROW_SENSORS],
    ArmScissor_Point[ARM_SCISSOR_SENSORS];
uint16_t ArmRowValue[ARM_ROW_SENSORS] = {0xFFFF, 0xFFFF},
         ArmScissorValue[ARM_SCISSOR_SENSORS] = {0xFFFF, 0xFFFF, 0xFFFF};
uint8_t ArmAngle_sensors_available, ArmHeight_sensors_available, ArmRow_sensors_available, ArmScissor_sensors_available;
uint8_t ArmAngle_mode = UNDEF_MODE, ArmHeight_mode = UNDEF_MODE, ArmAngle_counter_calib, ArmHeight_counter_calib;
uint8_t ArmAngle_calibration_mask_active, ArmHeight_calibration_mask_active;
uint8_t ArmAngle_sensors_default, ArmHeight_sensors_default;
uint8_t ArmAngle_sensors_selection = ARM_ANGLE_SEL_UNDEF, ArmHeight_sensors_selection, ArmAngle_point_selection,
        ArmHeight_point_selection;

namespace {

constexpr uint16_t kNone = 0xFFFFu;
constexpr uint32_t kNoPart = 0xFFFFFFFFu;
constexpr uint8_t kDefaultCycles = 30; // out-of-range cycles before the alarm
constexpr uint8_t kReadyCycles = 100;  // 5 s to start a selected calibration
constexpr uint8_t kFirstSample = 20;   // sampling from this cycle of a calibration
constexpr uint8_t kLastSample = 59;    // ... to this one: 40 readings
constexpr uint32_t kSamples = 40;
const uint8_t kAngleAlarm[ARM_ANGLE_SENSORS] = {ALARM_RIGHT_ARM_ANGLE_SENSOR, ALARM_LEFT_ARM_ANGLE_SENSOR};
const uint8_t kHeightAlarm[ARM_HEIGHT_SENSORS] = {ALARM_RIGHT_ARM_HEIGHT_SENSOR, ALARM_MIDDLE_ARM_HEIGHT_SENSOR,
                                                  ALARM_LEFT_ARM_HEIGHT_SENSOR};

bool configured(uint16_t fn) { return HW_IsFunctionConfigured(fn) != kNone; }

// ---- diag access by byte address (the record is packed)

uint8_t* diag_at(size_t offset) { return reinterpret_cast<uint8_t*>(&diag) + offset; }

void save_point(_Sensor_point* p) { (void)DIAG_SaveVariable(p, sizeof(_Sensor_point)); }
_Sensor_point* angle_point(unsigned i) {
  return reinterpret_cast<_Sensor_point*>(diag_at(offsetof(_diag, ArmAngleSensor_point) + i * sizeof(_Sensor_point)));
}
_Sensor_point* height_point(unsigned i) {
  return reinterpret_cast<_Sensor_point*>(diag_at(offsetof(_diag, ArmHeightSensor_point) + i * sizeof(_Sensor_point)));
}
uint16_t point_value(const _Sensor_point* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
uint16_t point_options(const _Sensor_point* p) {
  uint16_t v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(p) + 2, 2);
  return v;
}
constexpr uint16_t kCalibrationDone = 0x4000u; // bit 14 of the options word

// Stores a taught reading into a point: value, calibration done, saved.
void teach(_Sensor_point* p, uint16_t mean) {
  const uint16_t options = uint16_t(point_options(p) | kCalibrationDone);
  memcpy(p, &mean, 2);
  memcpy(reinterpret_cast<uint8_t*>(p) + 2, &options, 2);
  save_point(p);
}

// ---- sensor records

void reset_sensor(_sensor_information& s) {
  s.sensor_value = s.sensor_value_old = kNone;
  s.sensor_in_default = s.counter_sensor_in_default = 0;
  s.sensor_available = 0;
  s.calibration_value = 0;
  s.sensor_offset = 0;
  s.min_alarm = s.max_alarm = 0;
  s.sensor_type = SENSOR_UNDEFINED;
}

// Type, offset and range from the input's port definition; the user's
// limits replace the defaults when the kind's option bit is set.
void type_sensor(_sensor_information& s, uint16_t fn, uint16_t option_bit) {
  const uint16_t port = HW_GetInputPortDefinition(fn);
  if ((port & PORT_TYPE) != PORT_TYPE) return;
  const bool user = (diag.AnalogSensor_options & option_bit) != 0u;
  uint16_t low = 0, high = 0;
  switch (port & PORT_SUB_TYPE) {
  case PORT_AI_0_10V:
    s.sensor_type = SENSOR_0_10_V, s.sensor_offset = 0;
    s.min_alarm = 500, s.max_alarm = 9500; // not an object id: millivolts
    low = diag.AnalogSensor_LowLimit_0_10V, high = diag.AnalogSensor_HighLimit_0_10V;
    break;
  case PORT_AI_0_5V:
    s.sensor_type = SENSOR_0_5_V, s.sensor_offset = 0;
    s.min_alarm = 500, s.max_alarm = 4500; // not an object id: millivolts
    low = diag.AnalogSensor_LowLimit_0_5V, high = diag.AnalogSensor_HighLimit_0_5V;
    break;
  case PORT_AI_4_20MA:
    s.sensor_type = SENSOR_4_20_mA, s.sensor_offset = 4000;
    s.min_alarm = 3500, s.max_alarm = 22000; // not an object id: microamperes
    low = diag.AnalogSensor_LowLimit_4_20mA, high = diag.AnalogSensor_HighLimit_4_20mA;
    break;
  default:
    s.sensor_type = SENSOR_UNDEFINED, s.sensor_offset = 0, s.min_alarm = kNone, s.max_alarm = kNone;
    return;
  }
  if (user && low != 0u) s.min_alarm = low;
  if (user && high != 0u) s.max_alarm = high;
}

void init_sensors(_sensor_information* sensors, const uint16_t* fns, unsigned n, uint16_t option_bit) {
  for (unsigned c = 0; c < n; ++c) {
    reset_sensor(sensors[c]);
    if (!configured(fns[c])) continue;
    sensors[c].sensor_available = 1;
    type_sensor(sensors[c], fns[c], option_bit);
  }
}

// The three configuration flags of a step-engine record; without either
// function of its own the sensor takes the symmetric pair, when there is one.
void init_point(Point_info& p, uint16_t input, const Height_hydr_fct& own, const Height_hydr_fct* symmetric) {
  p.SensorConfigured = configured(input) ? 1u : 0u;
  Height_hydr_fct f = own;
  if (symmetric && !configured(f.up_fct) && !configured(f.down_fct)) f = *symmetric;
  p.FctInConfigured = configured(f.up_fct) ? 1u : 0u;
  p.FctOutConfigured = configured(f.down_fct) ? 1u : 0u;
}

// A stored point outside its sensor's range gets the middle of the range
// and counts as not calibrated. The points of a sensor that is not
// configured are kept: a start with the sensor missing must not erase its
// calibration.
void validate_point(_Sensor_point* p, const _sensor_information& s) {
  if (!s.sensor_available) return;
  const uint16_t v = point_value(p);
  if (v >= s.min_alarm && v <= s.max_alarm && !(s.max_alarm == 0u && (point_options(p) & kCalibrationDone))) return;
  const uint16_t mid = uint16_t((uint32_t(s.min_alarm) + s.max_alarm) / 2u);
  const uint16_t options = uint16_t(point_options(p) & ~kCalibrationDone);
  memcpy(p, &mid, 2);
  memcpy(reinterpret_cast<uint8_t*>(p) + 2, &options, 2);
  save_point(p);
}

void validate_height_calibration(unsigned c) {
  const _sensor_information& s = ArmHeight_sensor[c];
  if (!s.sensor_available) return;
  float* first_level =
      reinterpret_cast<float*>(diag_at(offsetof(_diag, Height_management_1stPoint_level) + c * sizeof(float)));
  float* second_level =
      reinterpret_cast<float*>(diag_at(offsetof(_diag, Height_management_2ndPoint_level) + c * sizeof(float)));
  uint16_t* first =
      reinterpret_cast<uint16_t*>(diag_at(offsetof(_diag, Height_management_1stPoint) + c * sizeof(uint16_t)));
  uint16_t* second =
      reinterpret_cast<uint16_t*>(diag_at(offsetof(_diag, Height_management_2ndPoint) + c * sizeof(uint16_t)));
  const float l1 = diag.Height_management_1stPoint_level[c], l2 = diag.Height_management_2ndPoint_level[c];
  if (!(l1 >= 50.0f && l1 <= 500.0f)) (void)DIAG_SaveFloat(first_level, 100.0f);
  if (!(l2 >= 50.0f && l2 <= 500.0f)) (void)DIAG_SaveFloat(second_level, 200.0f);
  const uint16_t r1 = diag.Height_management_1stPoint[c], r2 = diag.Height_management_2ndPoint[c];
  if (r1 < s.min_alarm || r1 > s.max_alarm) (void)DIAG_SaveWord(first, s.min_alarm);
  if (r2 < s.min_alarm || r2 > s.max_alarm) (void)DIAG_SaveWord(second, s.max_alarm);
}

// One supervised reading; the kind's default flag is set when out of range.
void supervise(_sensor_information& s, uint16_t fn, uint8_t alarm, uint8_t& kind_default) {
  if (!s.sensor_available) {
    s.sensor_value = kNone;
    return;
  }
  const int32_t raw = HW_GetAnalogValue(fn);
  const uint16_t v = raw < 0 ? 0u : raw > 0xFFFF ? 0xFFFFu : uint16_t(raw);
  if (v >= s.min_alarm && v <= s.max_alarm) {
    s.sensor_value = v;
    if (s.sensor_in_default || s.counter_sensor_in_default) (void)ALARM_SetAlarmRequestState(alarm, 0);
    s.sensor_in_default = 0;
    s.counter_sensor_in_default = 0;
    return;
  }
  s.sensor_value = kNone;
  s.sensor_in_default = 1;
  kind_default = 1;
  if (BOOM_LostMembers().input_told(fn)) { // no value: its member's loss is told, not the sensor's default
    if (s.counter_sensor_in_default) (void)ALARM_SetAlarmRequestState(alarm, 0);
    s.counter_sensor_in_default = 0;
  } else if (s.counter_sensor_in_default >= kDefaultCycles)
    (void)ALARM_SetAlarmRequestState(alarm, 1);
  else
    ++s.counter_sensor_in_default;
}

float percent(const _sensor_information& s, unsigned block, uint16_t reading) {
  const _Sensor_point* lo = angle_point(block * ARM_ANGLE_MAX_CAL_POINT);
  const _Sensor_point* hi = angle_point(block * ARM_ANGLE_MAX_CAL_POINT + 1u);
  if (!s.sensor_available || reading == kNone || !(point_options(lo) & kCalibrationDone) ||
      !(point_options(hi) & kCalibrationDone))
    return -100.0f;
  const float min = float(point_value(lo)), max = float(point_value(hi));
  if (min == max) return -100.0f; // both points taught at one reading: no slope
  const float k = float(100.0 / double(min - max));
  return float(reading) * k + (100.0f - min * k);
}

void send_to_tdx(float right, float left) {
  if (AutoFolding_Teldrix_option_HydIdx == kNone) return;
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  memset(b->data, 0, CL_MSG_SIZE);
  b->data[0] = MSG_TO_TDX_TASK;
  b->data[19] = APPLICATION_MESSAGE;
  b->data[4] = uint8_t(TDX_RIGHT_AND_LEFT_ARMS_VALUES & 0xFFu);
  b->data[5] = uint8_t(TDX_RIGHT_AND_LEFT_ARMS_VALUES >> 8);
  memcpy(&b->data[6], &right, 4);
  memcpy(&b->data[10], &left, 4);
  if (K_I_Mesg_Send_Common(UI_MAILBOX_TDX, 0, b, 0) != K_OK) k_mem_fb_release_s(&MSG_POOL, b);
}

// ---- calibration state machines: what differs between angle and height

struct Kind {
  uint8_t& mode;
  uint8_t& counter;
  uint8_t& mask_active;
  uint8_t& kind_default;
  _sensor_information* sensors;
  unsigned n;
  bool height;
};

Kind angle_kind() {
  return {ArmAngle_mode,
          ArmAngle_counter_calib,
          ArmAngle_calibration_mask_active,
          ArmAngle_sensors_default,
          ArmAngle_sensor,
          ARM_ANGLE_SENSORS,
          false};
}
Kind height_kind() {
  return {ArmHeight_mode,
          ArmHeight_counter_calib,
          ArmHeight_calibration_mask_active,
          ArmHeight_sensors_default,
          ArmHeight_sensor,
          ARM_HEIGHT_SENSORS,
          true};
}

uint8_t height_unit_flag() {
  for (const _sensor_information& s : ArmHeight_sensor)
    if (s.sensor_available && s.sensor_type == SENSOR_4_20_mA) return 129;
  return 1;
}

// Shows a mode change on the page; the height task follows the height
// calibration's entry and exit.
void show_mode(const Kind& k, uint8_t previous, uint8_t unit_flag = 255) {
  if (!k.height) {
    (void)DISP_ComposeBlockMessage(AUTO_FOLDING_SETTINGS_PAGE, 0, UI_BLOCK_METHOD_COMMAND, k.mode,
                                   ARM_ANGLE_MASK_MANAGEMENT, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
    return;
  }
  (void)DISP_ComposeBlockMessage(AUTO_FOLDING_SETTINGS_PAGE, 0, UI_BLOCK_METHOD_COMMAND, k.mode,
                                 ARM_HEIGHT_MASK_MANAGEMENT, unit_flag, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
  if (k.mode == CAL_READY_MODE && (previous != CAL_READY_MODE || unit_flag != 255)) {
    Printf("\r\n come into the cal world");
    Emit_Message_to_mail_box(HEIGHT_CAL_STATE_FROM_AUTOFOLDING, 1, HAHR_MAILBOX);
  } else if (k.mode == CAL_IDLE_MODE && (previous == CAL_READY_MODE || previous == CAL_RUNS_MODE)) {
    Printf("\r\n out of cal world");
    Emit_Message_to_mail_box(HEIGHT_CAL_STATE_FROM_AUTOFOLDING, 0, HAHR_MAILBOX);
  }
}

void restore_selections(const Kind& k) {
  if (k.height) {
    ArmHeight_sensor_selection_management(SK_ABORT_CAL);
    ArmHeight_point_selection_management(SK_ABORT_CAL, 0);
  } else {
    ArmAngle_sensor_selection_management(SK_ABORT_CAL);
    ArmAngle_point_selection_management(SK_ABORT_CAL, 0);
  }
}

void signal_new_height_calibration() {
  if (diag.Height_management_options.bits.HaHr && HAHR_Slot != 255u)
    (void)K_Event_Signal(0, HAHR_Slot, HAHR_NEW_CALIBRATION);
}

// Stores the means of the sensors taking part: the selected point, or the
// working-position point of each arm.
void store_means(const Kind& k, bool working_position) {
  const uint8_t order[3] = {2, 1, 0}; // height: left, middle, right
  for (unsigned i = 0; i < k.n; ++i) {
    const unsigned c = k.height ? order[i] : i;
    const _sensor_information& s = k.sensors[c];
    if (s.calibration_value == kNoPart) continue;
    const uint16_t mean = uint16_t(s.calibration_value / kSamples);
    if (!k.height) {
      const unsigned p = working_position ? 2u : unsigned(ArmAngle_point_selection - 1u);
      if (p < ARM_ANGLE_MAX_CAL_POINT) teach(angle_point((1u - c) * ARM_ANGLE_MAX_CAL_POINT + p), mean);
      continue;
    }
    const uint8_t sel = working_position ? ARM_HEIGHT_SEL_POINT_SPRAY : ArmHeight_point_selection;
    if (sel == ARM_HEIGHT_SEL_POINT_LOW_CAL || sel == ARM_HEIGHT_SEL_POINT_HIGH_CAL) {
      const bool low = sel == ARM_HEIGHT_SEL_POINT_LOW_CAL;
      uint16_t* reading = reinterpret_cast<uint16_t*>(
          diag_at((low ? offsetof(_diag, Height_management_1stPoint) : offsetof(_diag, Height_management_2ndPoint)) +
                  c * sizeof(uint16_t)));
      (void)DIAG_SaveWord(reading, mean);
      _Height_options o = diag.Height_management_options;
      if (low)
        o.bits.calibration_done_1st_point = o.bits.calibration_done_1st_point | (1u << c);
      else
        o.bits.calibration_done_2nd_point = o.bits.calibration_done_2nd_point | (1u << c);
      (void)DIAG_SaveDWord(reinterpret_cast<uint32_t*>(diag_at(offsetof(_diag, Height_management_options))), o.all);
    } else if (sel >= ARM_HEIGHT_SEL_POINT_FOLDED && sel <= ARM_HEIGHT_SEL_POINT_1) {
      teach(height_point((2u - c) * ARM_HEIGHT_MAX_CAL_POINT + (sel - ARM_HEIGHT_SEL_POINT_FOLDED)), mean);
    }
  }
  if (k.height) signal_new_height_calibration();
}

void back_to_idle(const Kind& k, bool shown) {
  const uint8_t previous = k.mode;
  k.mode = CAL_IDLE_MODE;
  k.counter = 0;
  if (!shown) return;
  show_mode(k, previous);
  restore_selections(k);
}

void sample(const Kind& k, bool working_position) {
  if (k.kind_default) { // a sensor of the kind left its range: nothing stored
    back_to_idle(k, !working_position);
    return;
  }
  if (!working_position) SPR_OperatorValues().count_up_step(uint8_t(k.counter * 8u / 52u));
  if (k.counter >= kFirstSample)
    for (unsigned c = 0; c < k.n; ++c)
      if (k.sensors[c].calibration_value != kNoPart) k.sensors[c].calibration_value += k.sensors[c].sensor_value;
  if (k.counter == kLastSample) {
    store_means(k, working_position);
    back_to_idle(k, !working_position);
    return;
  }
  ++k.counter;
}

// The calibration started on the ready mask: refused while a sensor is
// faulty; the selected sensors take part. 1 when one does.
uint8_t start_calibration(const Kind& k, uint8_t previous) {
  if (k.mode != CAL_READY_MODE) return 0;
  if (k.kind_default) {
    (void)ALARM_SetAlarmRequestState(ALARM_FORBIDDEN_SENSOR_DEFAULT, 1);
    return 0;
  }
  k.mode = CAL_RUNS_MODE, k.counter = 0;
  for (unsigned c = 0; c < k.n; ++c) k.sensors[c].calibration_value = kNoPart;
  uint8_t taking_part = 0;
  if (k.height) {
    for (unsigned c = 0; c < k.n; ++c)
      if (ArmHeight_sensors_selection & (0x04u >> c)) k.sensors[c].calibration_value = 0, taking_part = 1;
  } else {
    const uint8_t sel = ArmAngle_sensors_selection;
    if (sel == ARM_ANGLE_SEL_RIGHT || sel == ARM_ANGLE_SEL_BOTH) k.sensors[0].calibration_value = 0, taking_part = 1;
    if (sel == ARM_ANGLE_SEL_LEFT || sel == ARM_ANGLE_SEL_BOTH) k.sensors[1].calibration_value = 0, taking_part = 1;
  }
  show_mode(k, previous);
  return k.height || taking_part ? 1u : 0u;
}

uint8_t mode_management(const Kind& k, uint8_t event) {
  const uint8_t previous = k.mode;
  switch (event) {
  case INIT_VALUE:
    k.mode = UNDEF_MODE;
    k.mask_active = 0;
    return 1;
  case INIT_MASK:
    k.mode = SETTINGS_MODE;
    k.mask_active = 0;
    show_mode(k, previous, k.height ? height_unit_flag() : 255);
    return 1;
  case SK_EVENT:
    if (k.mode != SETTINGS_MODE) return 0;
    k.mode = CAL_IDLE_MODE, k.counter = 0, k.mask_active = 1;
    show_mode(k, previous);
    return 1;
  case NEW_VALUE: {
    const uint8_t point = k.height ? ArmHeight_point_selection : ArmAngle_point_selection;
    if (k.mode != CAL_IDLE_MODE || point == 0u) return 0;
    k.mode = CAL_READY_MODE, k.counter = 0;
    show_mode(k, previous);
    return 1;
  }
  case SK_START_CAL:
    return start_calibration(k, previous);
  case SK_ABORT_CAL:
    if (k.mode != CAL_READY_MODE && k.mode != CAL_RUNS_MODE) return 0;
    k.mode = CAL_IDLE_MODE, k.counter = 0;
    show_mode(k, previous);
    return 1;
  case CYCLIC_EVENT:
    if (k.mode == CAL_READY_MODE) {
      ++k.counter;
      SPR_OperatorValues().count_down_step(uint8_t((kReadyCycles - k.counter) / 12u));
      if (k.counter >= kReadyCycles) back_to_idle(k, true);
    } else if (k.mode == CAL_RUNS_MODE) {
      sample(k, false);
    } else if (k.mode == CAL_RUNS_MODE_WORKING_POSITION) {
      sample(k, true);
    }
    return 1;
  case SK_START_CAL_WORKING_POSITION:
    if (k.kind_default) {
      (void)ALARM_SetAlarmRequestState(ALARM_FORBIDDEN_SENSOR_DEFAULT, 1);
      return 1;
    }
    k.mode = CAL_RUNS_MODE_WORKING_POSITION, k.counter = 0;
    for (unsigned c = 0; c < k.n; ++c) {
      const bool part = k.height ? k.sensors[c].sensor_available != 0u : ArmAngle_Point[c].SensorConfigured != 0u;
      k.sensors[c].calibration_value = part ? 0u : kNoPart;
    }
    return 1;
  case SK_ABORT_CAL_WORKING_POSITION:
    if (k.mode == CAL_RUNS_MODE_WORKING_POSITION) k.mode = CAL_IDLE_MODE, k.counter = 0;
    return 1;
  case NEW_UNIT:
    if (!k.height) return 0;
    show_mode(k, previous, height_unit_flag());
    return 1;
  default:
    return 0;
  }
}

} // namespace

// ---------------------------------------------------------------- sensors

void ArmAngle_manage_sensor(uint8_t event) {
  if (event == INIT_VALUE) {
    ArmAngle_sensors_default = 0;
    init_sensors(ArmAngle_sensor, AutoFolding_Angle_Sensor, ARM_ANGLE_SENSORS,
                 ANALOG_SENSOR_SPECIFIC_RANGE_OPTION_ANGLE);
    ArmAngle_sensors_available = 0;
    for (unsigned c = 0; c < ARM_ANGLE_SENSORS; ++c) {
      init_point(ArmAngle_Point[c], AutoFolding_Angle_Sensor[c], AutoFolding_Angle_hydr_fct_configuration[c],
                 &AutoFolding_Angle_hydr_fct_symmetric_configuration);
      if (ArmAngle_sensor[c].sensor_available)
        ArmAngle_sensors_available |= c == 0u ? ARM_ANGLE_SENSOR_RIGHT : ARM_ANGLE_SENSOR_LEFT;
    }
    for (unsigned i = 0; i < ARM_ANGLE_POINT_DEFINED; ++i)
      validate_point(angle_point(i), ArmAngle_sensor[1u - i / ARM_ANGLE_MAX_CAL_POINT]);
    ArmWatch_init();
  } else if (event == CYCLIC_EVENT) {
    ArmAngle_sensors_default = 0;
    for (unsigned c = 0; c < ARM_ANGLE_SENSORS; ++c)
      supervise(ArmAngle_sensor[c], AutoFolding_Angle_Sensor[c], kAngleAlarm[c], ArmAngle_sensors_default);
    ArmWatch_cyclic();
    ArmAngle_define_arm_angle_in_percent();
  } else if (event == NEW_VALUE) {
    _sensor_information &r = ArmAngle_sensor[0], &l = ArmAngle_sensor[1];
    const uint8_t bits = uint8_t((l.sensor_value != l.sensor_value_old ? 0x01u : 0u) |
                                 (r.sensor_value != r.sensor_value_old ? 0x02u : 0u));
    if (!bits) return;
    l.sensor_value_old = l.sensor_value, r.sensor_value_old = r.sensor_value;
    (void)DISP_ComposePointerBlockMessage(AUTO_FOLDING_SETTINGS_PAGE, 2, bits, l.sensor_value, 0xFF, r.sensor_value);
  }
}

void ArmHeight_manage_sensor(uint8_t event) {
  if (event == INIT_VALUE) {
    ArmHeight_sensors_default = 0;
    init_sensors(ArmHeight_sensor, AutoFolding_height_Sensor, ARM_HEIGHT_SENSORS,
                 ANALOG_SENSOR_SPECIFIC_RANGE_OPTION_HEIGHT);
    ArmHeight_sensors_available = 0;
    for (unsigned c = 0; c < ARM_HEIGHT_SENSORS; ++c)
      if (ArmHeight_sensor[c].sensor_available) ArmHeight_sensors_available |= uint8_t(0x04u >> c);
    for (unsigned i = 0; i < ARM_HEIGHT_POINT_DEFINED; ++i)
      validate_point(height_point(i), ArmHeight_sensor[2u - i / ARM_HEIGHT_MAX_CAL_POINT]);
    for (unsigned c = 0; c < ARM_HEIGHT_SENSORS; ++c) validate_height_calibration(c);
  } else if (event == CYCLIC_EVENT) {
    ArmHeight_sensors_default = 0;
    for (unsigned c = 0; c < ARM_HEIGHT_SENSORS; ++c)
      supervise(ArmHeight_sensor[c], AutoFolding_height_Sensor[c], kHeightAlarm[c], ArmHeight_sensors_default);
    if (!diag.Height_management_options.bits.HaHr) return;
    for (unsigned c = 0; c < ARM_HEIGHT_SENSORS; ++c) {
      if (!ArmHeight_sensor[c].sensor_available) continue;
      Emit_Message_to_mail_box(uint16_t(HEIGHT_RIGHT_FROM_AUTOFOLDING + c), ArmHeight_sensor[c].sensor_value,
                               HAHR_MAILBOX);
      Emit_Message_to_mail_box(uint16_t(HEIGHT_OFFSET_RIGHT + c), ArmHeight_sensor[c].sensor_offset, HAHR_MAILBOX);
    }
  } else if (event == NEW_VALUE) {
    if ((diag.AutoFolding_options[0] & AUTO_FOLD_OPT_DISPLAY_HEIGHT_CM) && diag.Height_management_options.bits.HaHr)
      return;
    _sensor_information &r = ArmHeight_sensor[0], &m = ArmHeight_sensor[1], &l = ArmHeight_sensor[2];
    const uint8_t bits = uint8_t((l.sensor_value != l.sensor_value_old ? 0x01u : 0u) |
                                 (r.sensor_value != r.sensor_value_old ? 0x02u : 0u));
    if (bits) {
      l.sensor_value_old = l.sensor_value, r.sensor_value_old = r.sensor_value;
      (void)DISP_ComposePointerBlockMessage(AUTO_FOLDING_HEIGHT_VALUES, 2, bits, l.sensor_value, 0xFF, r.sensor_value);
    }
    if (m.sensor_value != m.sensor_value_old) {
      m.sensor_value_old = m.sensor_value;
      (void)DISP_ComposePointerBlockMessage(AUTO_FOLDING_HEIGHT_VALUES, 2, 0x04u, m.sensor_value, 0xFF, 0);
    }
  }
}

void ArmRow_manage_sensor(uint8_t event) {
  if (event == INIT_VALUE) {
    for (unsigned c = 0; c < ARM_ROW_SENSORS; ++c) {
      ArmRowValue[c] = kNone;
      init_point(ArmRow_Point[c], AutoFolding_Row_Sensor[c], AutoFolding_Row_hydr_fct_configuration[c],
                 &AutoFolding_Row_hydr_fct_symmetric_configuration);
    }
  } else if (event == CYCLIC_EVENT) {
    for (unsigned c = 0; c < ARM_ROW_SENSORS; ++c)
      if (ArmRow_Point[c].SensorConfigured) ArmRowValue[c] = uint16_t(HW_GetAnalogValue(AutoFolding_Row_Sensor[c]));
  }
}

void ArmScissor_manage_sensor(uint8_t event) {
  if (event == INIT_VALUE) {
    for (unsigned c = 0; c < ARM_SCISSOR_SENSORS; ++c) {
      ArmScissorValue[c] = kNone;
      init_point(ArmScissor_Point[c], AutoFolding_Scissor_Sensor[c], AutoFolding_Scissor_hydr_fct_configuration[c],
                 nullptr);
    }
  } else if (event == CYCLIC_EVENT) {
    for (unsigned c = 0; c < ARM_SCISSOR_SENSORS; ++c)
      if (ArmScissor_Point[c].SensorConfigured)
        ArmScissorValue[c] = uint16_t(HW_GetAnalogValue(AutoFolding_Scissor_Sensor[c]));
  }
}

// ---------------------------------------------------------------- arm angle in percent

float ArmAngle_get_arm_angle_right_in_percent(uint16_t reading) { return percent(ArmAngle_sensor[0], 1, reading); }
float ArmAngle_get_arm_angle_left_in_percent(uint16_t reading) { return percent(ArmAngle_sensor[1], 0, reading); }

// An arm whose angle does not follow its valves has none.
void ArmAngle_define_arm_angle_in_percent(void) {
  const float left =
      ArmWatch_not_following(1) ? -100.0f : ArmAngle_get_arm_angle_left_in_percent(ArmAngle_sensor[1].sensor_value);
  const float right =
      ArmWatch_not_following(0) ? -100.0f : ArmAngle_get_arm_angle_right_in_percent(ArmAngle_sensor[0].sensor_value);
  bool changed = false;
  if (left != ArmAngle_LeftAngle_in_percent) ArmAngle_LeftAngle_in_percent = left, changed = true;
  if (right != ArmAngle_RightAngle_in_percent) ArmAngle_RightAngle_in_percent = right, changed = true;
  if (changed) send_to_tdx(right, left);
}

// ---------------------------------------------------------------- calibration

uint8_t ArmAngle_sensor_mode_management(uint8_t event) { return mode_management(angle_kind(), event); }
uint8_t ArmHeight_sensor_mode_management(uint8_t event) { return mode_management(height_kind(), event); }

uint8_t ArmAngle_get_mode(void) { return ArmAngle_mode; }
uint8_t ArmAngle_get_point_selection(void) { return ArmAngle_point_selection; }
uint8_t ArmAngle_get_sensor_selection(void) { return ArmAngle_sensors_selection; }
uint8_t ArmAngle_get_sensor_selection_offset(void) {
  return ArmAngle_sensors_selection == ARM_ANGLE_SEL_RIGHT ? 4u : 0u;
}
uint8_t ArmAngle_cal_is_running(void) { return ArmAngle_mode == CAL_RUNS_MODE ? 1u : 0u; }
uint8_t ArmHeight_cal_is_running(void) { return ArmHeight_mode == CAL_RUNS_MODE ? 1u : 0u; }
uint8_t ArmAngle_is_in_cal_mask(void) { return ArmAngle_calibration_mask_active ? 1u : 0u; }
uint8_t ArmHeight_is_in_cal_mask(void) { return ArmHeight_calibration_mask_active ? 1u : 0u; }
