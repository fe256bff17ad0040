// The boom-feature flap task "TDX" (TDX_Task.h). Every 100 ms it reads the
// flaps' position sensors, keeps the weather station's wind in two moving
// means, turns the crosswind into a target position for each flap (50 %
// up to the lower wind limit, rising to 100 % at the upper one, the flaps
// of each row's two faces opposite), drives each flap's two motor outputs
// until its sensor is within the dead zone of the target, watches the
// motors (a flap that does not move raises alarm 92) and the sensors (a
// reading beyond its calibrated span raises alarm 91), runs the flap
// calibration and the border mode (TDX_BorderMode.cpp). The weather
// station is a friend partner; its wind speed, wind direction and heading
// are requested as process data and arrive through the spraying
// process-data table, taken from that partner only.
//
// Sensor range rule: a flap whose newest reading lies outside its
// calibrated span widened by a tenth of the span at each end for five
// cycles in a row (0.5 s) has the sensor fault (bit 0x1); outside the
// calibration and only with a calibrated span (more than 3000 mV).
//
// Context: the task alone runs the cycle and the mailbox. The operator
// interface calls the display, soft-key set-up, partner and value
// functions in the process task; the process-data service writes the three
// weather values in its own task before signalling event 0x4. The shared
// values are plain globals, each written whole by one side (the task's
// targets and states, the operator's selections).
#include "TDX_Task.h"
#include "CL_Partners.h"

#include <initializer_list>
#include <math.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_AppIdentity.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Name.h"
#include "CL_PData.h"
#include "CL_Process.h"
#include "CL_VtServices.h"
#include "FEAT_Hooks.h"
#include "SPR_Hooks.h"
#include "SPR_Messages.h"
#include "SPR_PDat.h"
#include "SPR_Speed.h"
#include "SPR_Startup.h"
#include "SPR_Task.h"
#include "SPR_Units.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_Channels.h"
#include "UI_Tasks.h"
#include "UI_ProcessCyclic.h"
#include "UI_SoftkeyMasks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "UI_PoolNames.h"
#include "UI_HwFunctions.h"

// Loops over the flaps run to TDX_Max_Face, not TDX_MAX_FLAPS. init_flaps sets it to 6 on the
// three-row machine and 2 on the one-row one.
uint8_t TDX_Machine_Type, TDX_Max_Face = 2;
_TDX_Flap TDX_Flap[TDX_MAX_FLAPS];
_TDX_Flap_Calibration TDX_Flap_Calibration[TDX_MAX_FLAPS];
_TDX_Filters TDX_Filters;
// TDX_State stays UNUSED unless startup finds TELDRIX_OUT_FCT configured; state_machine has no
// case for it, so no target is computed then.
uint8_t TDX_State = TDX_S_UNUSED, TDX_WStation_State = TDX_WS_UNCONNECTED, TDX_WStation_State_old = TDX_WS_UNDEF;
// Mixed units: the connection and actuator timers count milliseconds down in steps of 100, while
// the watch dog counts cycles, so its 300 is 30 s.
uint16_t TDX_WStation_F_Connection = 30000, TDX_WS_Watch_Dog = 300, TDX_Wait_Actuators; // not an object id: ms
uint8_t TDX_WS_Data_Received, TDX_WS_Default_Com_State, TDX_WS_Teldrix_State, TDX_Restart_Auto;
// A negative heading means that none is known; process_data stores -1 for a value outside 0 to
// 360.
float TDX_Yaw_f = -1.0f;
// 0xFFFE is neither a whole degree nor the 0xFFFF that stands for no heading, so the first call of
// TDX_to_UI_Process sends in either case.
uint16_t TDX_Yaw_old = 0xFFFE;
uint8_t TDX_Wind_Dir;
uint8_t TDX_Calibration_State = TDX_CS_UNDEF, TDX_Calibration_State_old = TDX_CS_UNDEF, TDX_Flap_On_Stage = 1,
        TDX_Manual_Ask;
uint16_t TDX_Timer_Calibration;
// The selections count flaps from 1, as the operator sees them; calibration() subtracts one before
// it indexes TDX_Flap.
uint8_t Side_single_selection_idx = 1, Side_range_selection_start_idx = 1, Side_range_selection_end_idx = 1;
uint8_t TDX_Deadzone_u8 = 2;
// Share of the calibrated span that a driven flap must cover within four cycles; correct_settings
// overwrites it from the stored hundredths.
float TDX_motor_alarm_factor_f = 0.05f;
uint8_t TDX_motor_alarm_counter = 11;
// The thresholds are arm positions; 255 means that no threshold applies to that side, and
// TDX_define_outer_flap_threshold returns to it before it reads the coefficients.
uint8_t TDX_switch_off_automatically_outer_flap, TDX_switch_off_automatically_Left_flap,
    TDX_switch_off_automatically_Right_flap, TDX_LeftThreshold_switch_off_outer_flap = 255,
                                             TDX_RightThreshold_switch_off_outer_flap = 255;
// -100 marks a position not yet received: the two should_be_closed functions need a value above it
// before they act.
float TDX_LeftArm_current_position = -100.0f, TDX_RightArm_current_position = -100.0f;
uint8_t TDX_CriticalHeight_option_active, TDX_CriticalHeight_old;
// Bits that ask for parts of the display to be refreshed; the code here sets them with |= so that
// requests still pending are kept.
uint16_t TDX_Dpy_To_Refresh;
// The masks to go back to when the operator leaves a Teldrix mask; 0xFFFF means that none is
// stored.
uint16_t TDX_SKM_Return_Idx = 0xFFFF, TDX_DM_Return_Idx = 0xFFFF;
uint8_t TDX_2nd_working_softkey_mask, TDX_lock_sk_management, TDX_test_mode_b;

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kDdiWindSpeed = 384, kDdiWindDirection = 383, kDdiYaw = 144;
constexpr uint8_t kAlarmSensor = 91, kAlarmMotor = 92, kAlarmStation = 93;
constexpr uint16_t kPlusFct = hwf::TELDRIX_FLAP_1_PLUS, kInFct = hwf::TELDRIX_FLAP_1_POSITION;
constexpr uint16_t kOnAction = KEY_TYPE_SET, kOffAction = KEY_TYPE_RESET;
constexpr uint16_t kSpanMin = 3000;          // mV: a smaller span is no calibration
constexpr uint8_t kOorCycles = 5;            // cycles beyond the span that make the sensor fault
constexpr uint8_t kWsWatchDogCycles = 150;   // 15 s without weather data
constexpr uint16_t kConnectionMs = 30000;    // a station absent for 30 s (not an object id)
constexpr uint16_t kCalibrationCycles = 150; // per calibration phase
constexpr uint16_t kMaskMain = UI_SKM_WORK_RATES, kMaskCalibrationEntry = UI_SKM_MENU_SETTINGS,
                   kMaskBorder = UI_SKM_TELDRIX, kMaskCalibration = UI_SKM_TELDRIX_2,
                   kMaskCalibrationPage = UI_SKM_TELDRIX_SETTINGS, kDataMaskCalibration = UI_MASK_TELDRIX_CONFIGURATION;
constexpr uint16_t kCrosswindNumber = UI_NV_CROSSWIND;
constexpr uint8_t kPdRequestValue = 0x02;
constexpr uint8_t kProcessDataPf = 0xCB;
constexpr uint16_t kMsgToUiYaw = 0x82;

uint32_t cycle;
uint8_t once_done;
// Cycles in a row with a reading beyond the widened span, one count per flap. It stops at
// kOorCycles, so the uint8_t can't wrap.
uint8_t oor_count[TDX_MAX_FLAPS];
uint16_t cal_max[TDX_MAX_FLAPS], cal_min[TDX_MAX_FLAPS];
uint8_t range_mode; // calibration choice of a range of flaps

bool configured(uint16_t fn) { return HW_IsFunctionConfigured(fn) != kNone; }
// An unconfigured function counts as off, so callers need no test of their own before they compare
// the two directions.
bool output_on(uint16_t fn) {
  const uint16_t i = HW_IsFunctionConfigured(fn);
  return i != kNone && (HW_GetConfigurableFunctionState(i) & 0x02u) != 0;
}
void drive(uint16_t fn, bool on) {
  HW_ApplySoftkeyByFunction(fn, KEY_OPPOSITE, on ? kOnAction : kOffAction);
  (void)HW_SignalOutputUpdateEvent();
}
// Word and float fields of diag are addressed through their byte offset, which lets an array
// element be reached by adding 2 bytes per index, as calibrate_done does.
uint8_t* diag_at(size_t offset) { return reinterpret_cast<uint8_t*>(&diag) + offset; }
uint16_t* diag_word(size_t offset) { return reinterpret_cast<uint16_t*>(diag_at(offset)); }
float* diag_float(size_t offset) { return reinterpret_cast<float*>(diag_at(offset)); }
// Low byte first: the bytes 0x34, 0x12 give 0x1234. Reading by bytes also works at an odd offset
// in the message.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Percent per millivolt. Sensor_In 1000 and Sensor_Out 9000 give 100 / 8000 = 0.0125; a sensor
// mounted the other way round gives a negative slope, and the product in read_sensors still rises
// towards Sensor_Out. A span of 3000 mV or less falls back to 0.1, which also keeps a zero span
// from dividing by zero.
float span_slope(uint16_t in, uint16_t out) {
  const int span = int(out) - int(in);
  return (span > int(kSpanMin) || span < -int(kSpanMin)) ? 100.0f / float(span) : 0.1f;
}
// The flag is raised by process_data and dropped when the watch dog runs out, so it tells whether
// the wind values may be used for new targets.
bool weather_ok() { return TDX_WS_Data_Received != 0; }

void release(uint8_t* b) { k_mem_fb_release_s(&MSG_POOL, b); }

// ---- start-up
void correct_settings() {
  // Stored settings outside their range are replaced in diag itself, before the working copies
  // below are taken from them; the copies rely on these ranges.
  if (diag.TDX_Deadzone < 2 || diag.TDX_Deadzone > 20) (void)DIAG_SaveByte(&diag.TDX_Deadzone, 2);
  if (diag.TDX_Min_Wind_Speed > 5.0f) (void)DIAG_SaveFloat(diag_float(offsetof(_diag, TDX_Min_Wind_Speed)), 0.3f);
  if (diag.TDX_Max_Wind_Speed > 12.0f) (void)DIAG_SaveFloat(diag_float(offsetof(_diag, TDX_Max_Wind_Speed)), 12.0f);
  if (diag.TDX_Max_Speed_For_Manual > 9.0f)
    (void)DIAG_SaveFloat(diag_float(offsetof(_diag, TDX_Max_Speed_For_Manual)), 9.0f);
  if (diag.TDX_alarm_motor_factor == 0 || diag.TDX_alarm_motor_factor > 10)
    (void)DIAG_SaveByte(&diag.TDX_alarm_motor_factor, 5);
  if (diag.TDX_alarm_motor_counter == 0 || diag.TDX_alarm_motor_counter > 30)
    (void)DIAG_SaveByte(&diag.TDX_alarm_motor_counter, 10);
  if (diag.TDX_Filter_1_s == 0 || diag.TDX_Filter_1_s >= 10) (void)DIAG_SaveByte(&diag.TDX_Filter_1_s, 5);
  if (diag.TDX_Filter_2_s == 0 || diag.TDX_Filter_2_s >= 10) (void)DIAG_SaveByte(&diag.TDX_Filter_2_s, 2);
  if (diag.TDX_Filter_Selection > 2) (void)DIAG_SaveByte(&diag.TDX_Filter_Selection, 0);
  if (diag.TDX_Right_Flapping_arm_coef > 100) (void)DIAG_SaveByte(&diag.TDX_Right_Flapping_arm_coef, 50);
  if (diag.TDX_Left_Flapping_arm_coef > 100) (void)DIAG_SaveByte(&diag.TDX_Left_Flapping_arm_coef, 50);
  // The dead zone is in percent points of flap travel, the same scale as Face_Value_100 and
  // Target_100.
  TDX_Deadzone_u8 = diag.TDX_Deadzone;
  TDX_motor_alarm_factor_f = float(diag.TDX_alarm_motor_factor) / 100.0f;
  // One is added because motor_outputs loads the timer and TDX_Check_Sensors counts it down later
  // in the same cycle. A setting of 10 gives 11, which reaches zero 10 cycles, or 1 s, after the
  // cycle of the command.
  TDX_motor_alarm_counter = uint8_t(diag.TDX_alarm_motor_counter + 1u);
  // filter_weather takes a sample every fifth cycle, so two samples make a second: 5 s become 10
  // samples. The largest setting, 9 s, needs 18 and fits the history of 20.
  TDX_Filters.Filter_1_Size = uint8_t(2u * diag.TDX_Filter_1_s);
  TDX_Filters.Filter_2_Size = uint8_t(2u * diag.TDX_Filter_2_s);
}

void init_flaps() {
  // The machine type must be known before the loop, as the display object ids depend on it, and
  // before startup decides on the outer-flap option.
  TDX_Machine_Type = side_total_b == 6 ? TDX_3_ROW_MACHINE : TDX_1_ROW_MACHINE;
  TDX_Max_Face = TDX_Machine_Type == TDX_3_ROW_MACHINE ? 6 : 2;
  for (uint8_t f = 0; f < TDX_MAX_FLAPS; ++f) {
    _TDX_Flap& x = TDX_Flap[f];
    memset(&x, 0, sizeof x);
    // A stored percentage above 100 is replaced by ten times the flap's index, for example 30 for
    // flap 3.
    if (diag.TDX_Out[f] > 100) (void)DIAG_SaveByte(&diag.TDX_Out[f], uint8_t(10u * f));
    x.Sensor_In = diag.TDX_Flap_Sensor_In_In[f];
    x.Sensor_Out = diag.TDX_Flap_Sensor_In_Out[f];
    x.Target_100 = 100;
    // 255 is no percentage, so the first TDX_Compute_Target sees a changed target and starts the
    // flap even if it is to go to 100.
    x.Target_100_Old = 255;
    x.a = span_slope(x.Sensor_In, x.Sensor_Out);
    // The outputs' function numbers run in pairs, plus before minus: flap 2 takes kPlusFct + 4 and
    // kPlusFct + 5. The numbering in hwf must keep this order.
    x.Plus_Fct = uint16_t(kPlusFct + 2u * f);
    x.Minus_Fct = uint16_t(kPlusFct + 2u * f + 1u);
    x.In_Fct = uint16_t(kInFct + f);
    const bool one_row = TDX_Machine_Type == TDX_1_ROW_MACHINE;
    // (the cell shows two flaps: the three-row machine's faces 2 and 3)
    const uint16_t first_face = one_row ? 0u : 2u;
    // On the three-row machine face 2 gets the first object: UI_BAR_FLAP_FIRST - 2 + 2. On the
    // one-row machine face 0 gets it.
    x.LBG_Id = uint16_t(UI_BAR_FLAP_FIRST - first_face + f);
    x.Failure_Cont_Id = uint16_t(UI_OBJ_FLAP_FAULT_FIRST - first_face + f);
    x.Rect_BG_Id = uint16_t(UI_OBJ_FLAP_GROUND_FIRST - first_face + f);
    x.Watch_Dog_OOR = 100;
    // All three functions are needed. Without one of them the flap reads 0 mV and both
    // motor_outputs and TDX_Check_Sensors pass over it.
    x.Is_Configured = configured(x.Plus_Fct) && configured(x.Minus_Fct) && configured(x.In_Fct) ? 1u : 0u;
    x.Face_Value_100_Old = 255;
    oor_count[f] = 0;
  }
}

// ---- the cycle
void read_sensors() {
  for (uint8_t f = 0; f < TDX_Max_Face; ++f) {
    _TDX_Flap& x = TDX_Flap[f];
    // Index 0 is the newest reading and 4 the oldest. The copy runs from the old end down, since
    // the other direction would spread one value over the whole history.
    for (int i = 4; i > 0; --i) x.Sensor_Values_mV[i] = x.Sensor_Values_mV[i - 1];
    const int32_t v = x.Is_Configured ? HW_GetAnalogValue(x.In_Fct) : 0;
    // The reading is clamped before it is narrowed to 16 bits; a negative value would otherwise
    // turn into a large one and look like a flap far out.
    x.Sensor_Values_mV[0] = uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
    uint32_t sum = 0;
    for (int i = 0; i < 5; ++i) sum += x.Sensor_Values_mV[i];
    // Slot 5 holds the mean of the five readings. Calibration records this steadier value, while
    // the position and the fault checks use the newest one.
    x.Sensor_Values_mV[5] = uint16_t(sum / 5u);
    // With Sensor_In 1000 and a slope of 0.0125, a reading of 5000 mV gives 4000 * 0.0125 = 50 %.
    // Fractions are cut off by the conversion below, not rounded.
    const float p = (float(x.Sensor_Values_mV[0]) - float(x.Sensor_In)) * x.a;
    // A reading beyond the calibrated ends shows the nearer end.
    x.Face_Value_100 = uint8_t(p <= 0.0f ? 0 : p >= 100.0f ? 100 : int(p));
  }
}

float mean(const float* v, uint8_t n) {
  // The limit keeps the sum inside the history; a size of zero returns the newest sample instead
  // of dividing by zero.
  if (n > 19) n = 19;
  if (n == 0) return v[0];
  float s = 0.0f;
  for (uint8_t i = 0; i < n; ++i) s += v[i];
  return s / float(n);
}

void filter_weather() {
  _TDX_Filters& w = TDX_Filters;
  // Both histories move together, so that a speed and a direction with the same index belong to
  // the same sample.
  for (int i = 19; i > 0; --i) {
    w.Speed[i] = w.Speed[i - 1];
    w.Direction[i] = w.Direction[i - 1];
  }
  w.Speed[0] = TDX_Wind_Speed_f;
  w.Direction[0] = TDX_Wind_Direction_f;
  w.Speed_Filter_1 = mean(w.Speed, w.Filter_1_Size);
  w.Speed_Filter_2 = mean(w.Speed, w.Filter_2_Size);
  w.Direction_Filter_1 = mean(w.Direction, w.Filter_1_Size);
  w.Direction_Filter_2 = mean(w.Direction, w.Filter_2_Size);
  // Three results are kept side by side: 0 from the newest sample, 1 and 2 from the two means.
  // TDX_Filter_Selection uses the same numbers, so the AUTO state indexes Results with it
  // directly.
  TDX_Compute_Speed(w.Direction[0], w.Speed[0], &w.Results[0].TDX_XWa_f, &w.Results[0].TDX_Wind_Dir);
  TDX_Compute_Speed(w.Direction_Filter_1, w.Speed_Filter_1, &w.Results[1].TDX_XWa_f, &w.Results[1].TDX_Wind_Dir);
  TDX_Compute_Speed(w.Direction_Filter_2, w.Speed_Filter_2, &w.Results[2].TDX_XWa_f, &w.Results[2].TDX_Wind_Dir);
}

void all_targets(uint8_t v) {
  for (uint8_t f = 0; f < TDX_Max_Face; ++f) TDX_Flap[f].Target_100 = v;
}
void all_stopped() {
  // This changes only the request; the outputs go off when motor_outputs runs later in the cycle.
  for (uint8_t f = 0; f < TDX_Max_Face; ++f) TDX_Flap[f].Output_Asked = TDX_STOP;
}

void close_outer_flaps() {
  // Must run after the targets are set and before TDX_Compute_Target, because it overwrites the
  // targets of the outer pair. The two faces get 0 and 100, opposite each other as in the
  // automatic law.
  if (TDX_Left_Flap_should_be_closed()) {
    TDX_Flap[0].Target_100 = 0;
    TDX_Flap[1].Target_100 = 100;
  }
  // Flaps 4 and 5 are in use only on the three-row machine, hence the test of the face count.
  if (TDX_Right_Flap_should_be_closed() && TDX_Max_Face >= 6) {
    TDX_Flap[4].Target_100 = 100;
    TDX_Flap[5].Target_100 = 0;
  }
}

void set_active_indicator(uint8_t on) {
  // The refresh bit is set only on a change, as state_machine calls this in every cycle of several
  // states.
  if (TDX_WS_Teldrix_State != on) TDX_Dpy_To_Refresh |= TDX_DPY_WS_STATE;
  TDX_WS_Teldrix_State = on;
}

// One calibration phase of flap f: drive and record.
void calibrate_step(uint8_t f, uint8_t phase) {
  _TDX_Flap& x = TDX_Flap[f];
  if (phase == TDX_PLUS) {
    x.Output_Asked = TDX_PLUS;
    // Overwritten in each cycle of the phase, so the value that stays is the last mean, taken when
    // the flap has had the whole phase to reach its end.
    TDX_Flap_Calibration[f].Sensor_Out = x.Sensor_Values_mV[5];
  } else {
    x.Output_Asked = TDX_MINUS;
    TDX_Flap_Calibration[f].Sensor_In = x.Sensor_Values_mV[5];
  }
}

void calibrate_done(uint8_t f) {
  const _TDX_Flap_Calibration& c = TDX_Flap_Calibration[f];
  // The subtraction is done in int, since a sensor mounted the other way round has a negative
  // span, which is just as valid.
  const int span = int(c.Sensor_Out) - int(c.Sensor_In);
  if (span <= int(kSpanMin) && span >= -int(kSpanMin)) return; // too small a span changes nothing
  _TDX_Flap& x = TDX_Flap[f];
  // The live values and the slope change along with the stored ones, so the new calibration counts
  // from the next reading without a restart.
  x.Sensor_Out = c.Sensor_Out;
  x.Sensor_In = c.Sensor_In;
  (void)DIAG_SaveWord(diag_word(offsetof(_diag, TDX_Flap_Sensor_In_Out) + 2u * f), c.Sensor_Out);
  (void)DIAG_SaveWord(diag_word(offsetof(_diag, TDX_Flap_Sensor_In_In) + 2u * f), c.Sensor_In);
  x.a = 100.0f / float(span);
}

void calibration() {
  // Each cycle starts from stop, and only the flap or range being moved gets a request again;
  // states that ask for nothing therefore leave the motors at rest.
  all_stopped();
  // A selection of 0 would become 255 here and then fail the comparisons with TDX_Max_Face, so no
  // flap is moved.
  const uint8_t single = uint8_t(Side_single_selection_idx - 1u);
  const uint8_t first = uint8_t(Side_range_selection_start_idx - 1u), last = uint8_t(Side_range_selection_end_idx - 1u);
  auto each = [&](auto fn) {
    for (uint8_t f = first; f <= last && f < TDX_Max_Face; ++f) fn(f);
  };
  // Testing for zero first keeps the counter from wrapping at 0. Loaded with 150, it runs out on
  // the 150th cycle, which makes a phase of 15 s.
  const bool timer_out = TDX_Timer_Calibration == 0 || --TDX_Timer_Calibration == 0;
  switch (TDX_Calibration_State) {
  case TDX_CS_SINGLE_CHOICE:
    // The manual move needs a machine that isn't reversing and is no faster than the set limit.
    // The request holds for as long as TDX_Manual_Ask does, that is from key press to key release.
    if (single < TDX_Max_Face && !SpeedIsReversed && troncated_speed_f <= diag.TDX_Max_Speed_For_Manual)
      TDX_Flap[single].Output_Asked = TDX_Manual_Ask;
    break;
  case TDX_CS_SINGLE_MAX:
    if (single < TDX_Max_Face) calibrate_step(single, TDX_PLUS);
    // The timer is loaded again for the way back; without that the MIN phase would end in its
    // first cycle, before the flap had moved.
    if (timer_out) {
      TDX_Calibration_State = TDX_CS_SINGLE_MIN;
      TDX_Timer_Calibration = kCalibrationCycles;
    }
    break;
  case TDX_CS_SINGLE_MIN:
    if (single < TDX_Max_Face) calibrate_step(single, TDX_MINUS);
    if (timer_out) TDX_Calibration_State = TDX_CS_SINGLE_DONE;
    break;
  // A cycle of its own: the motors already have their stop request while the recorded ends are
  // checked and stored.
  case TDX_CS_SINGLE_DONE:
    if (single < TDX_Max_Face) calibrate_done(single);
    TDX_Calibration_State = TDX_CS_SINGLE_CHOICE;
    break;
  case TDX_CS_RANGE_CHOICE:
    // In range mode the manual keys move the flap on stage, counted from 1, and not the whole
    // range.
    if (TDX_Flap_On_Stage >= 1 && TDX_Flap_On_Stage <= TDX_Max_Face && !SpeedIsReversed &&
        troncated_speed_f <= diag.TDX_Max_Speed_For_Manual)
      TDX_Flap[TDX_Flap_On_Stage - 1].Output_Asked = TDX_Manual_Ask;
    break;
  case TDX_CS_RANGE_MAX:
    each([](uint8_t f) { calibrate_step(f, TDX_PLUS); });
    if (timer_out) {
      TDX_Calibration_State = TDX_CS_RANGE_MIN;
      TDX_Timer_Calibration = kCalibrationCycles;
    }
    break;
  case TDX_CS_RANGE_MIN:
    each([](uint8_t f) { calibrate_step(f, TDX_MINUS); });
    if (timer_out) TDX_Calibration_State = TDX_CS_RANGE_DONE;
    break;
  case TDX_CS_RANGE_DONE:
    each([](uint8_t f) { calibrate_done(f); });
    TDX_Calibration_State = TDX_CS_RANGE_CHOICE;
    break;
  default:
    break;
  }
}

void state_machine() {
  switch (TDX_State) {
  case TDX_S_IDLE:
    set_active_indicator(0);
    if (TDX_WStation_State == TDX_WS_UNCONNECTED) {
      // The 30 s of absence start anew when the station has just become unconnected, not in each
      // idle cycle.
      if (TDX_WStation_State_old != TDX_WS_UNCONNECTED) TDX_WStation_F_Connection = kConnectionMs;
    } else if (TDX_WStation_State == TDX_WS_CONNECTED) {
      // Zero means that all the requests were sent. On failure the state stays CONNECTED and the
      // next cycle tries again.
      if (TDX_Ask_For_Process_Data() == 0) TDX_WStation_State = TDX_WS_READY_TO_USED;
    } else if (TDX_WStation_State == TDX_WS_READY_TO_USED && weather_ok()) {
      TDX_State = TDX_S_WAIT_ACTUATORS;
    }
    TDX_WStation_State_old = TDX_WStation_State;
    // Reloaded in each idle cycle, so the wait that follows has its full length: 5000 ms in steps
    // of 100 are 50 cycles.
    TDX_Wait_Actuators = 5000;
    break;
  case TDX_S_WAIT_ACTUATORS:
    // The motors get no request during the wait, although sensors are already being read.
    all_stopped();
    TDX_Wait_Actuators = TDX_Wait_Actuators > 100 ? uint16_t(TDX_Wait_Actuators - 100) : 0;
    if (TDX_Wait_Actuators == 0) {
      all_targets(100);
      TDX_Compute_Target();
      TDX_State = TDX_S_OFF;
    }
    break;
  case TDX_S_OFF:
    set_active_indicator(0);
    // Switched off doesn't mean left where they are: the flaps are driven to 100 % and stop there.
    all_targets(100);
    TDX_Compute_Target();
    break;
  case TDX_S_AUTO:
    set_active_indicator(1);
    // Without weather data the last targets stay in force, and TDX_Compute_Target goes on driving
    // towards them.
    if (weather_ok()) {
      // The selection is checked again before it indexes the three results. The crosswind goes to
      // the display in tenths: 3.5 is sent as 35.
      const _TDX_Result& r = TDX_Filters.Results[diag.TDX_Filter_Selection <= 2 ? diag.TDX_Filter_Selection : 0];
      TDX_Wind_Dir = r.TDX_Wind_Dir;
      (void)VT_ChangeNumericValue(kCrosswindNumber, uint32_t(r.TDX_XWa_f * 10.0f));
      TDX_Auto_Targets(r.TDX_XWa_f, r.TDX_Wind_Dir);
    }
    close_outer_flaps();
    TDX_Compute_Target();
    break;
  case TDX_S_FIELD_BORDER:
    set_active_indicator(1);
    // The border mode sets the targets in place of the wind; the outer-flap override and the drive
    // step then work as in AUTO.
    TDX_Border_Targets();
    close_outer_flaps();
    TDX_Compute_Target();
    break;
  case TDX_S_CALIBRATION:
    calibration();
    break;
  case TDX_S_WS_DEFAULT:
    set_active_indicator(0);
    if (weather_ok()) {
      TDX_WS_Data_Received = 0; // the next data take the task back
      // TDX_Restart_Auto was set when the loss of data interrupted AUTO, so the task returns there
      // by itself; it is cleared once used.
      TDX_State = TDX_Restart_Auto ? TDX_S_AUTO : TDX_S_OFF;
      TDX_Restart_Auto = 0;
      if (TDX_State == TDX_S_AUTO) TDX_Clear_Flap_Faults();
    }
    // No new target is set while data are missing, so a flap under way still finishes its move.
    TDX_Compute_Target();
    break;
  default:
    break;
  }
}

void motor_outputs() {
  for (uint8_t f = 0; f < TDX_Max_Face; ++f) {
    _TDX_Flap& x = TDX_Flap[f];
    if (!x.Is_Configured) continue;
    // The low four bits are active faults. A faulty flap has both outputs switched off, except in
    // calibration, where it must be movable to be calibrated anew.
    if ((x.Default_Detected & 0x0Fu) && TDX_State != TDX_S_CALIBRATION) {
      if (output_on(x.Plus_Fct)) drive(x.Plus_Fct, false);
      if (output_on(x.Minus_Fct)) drive(x.Minus_Fct, false);
      // Recording a stop makes a direction still requested count as a change once the fault is
      // cleared, so the motor timers start in full.
      x.Output_Asked_Old = TDX_STOP;
      continue;
    }
    // The timers are loaded only when the request changes; loading them in each cycle would keep
    // them from ever running out.
    if (x.Output_Asked != x.Output_Asked_Old) x.Output_Timer_1 = x.Output_Timer_2 = TDX_motor_alarm_counter;
    x.Output_Asked_Old = x.Output_Asked;
    const bool plus = output_on(x.Plus_Fct), minus = output_on(x.Minus_Fct);
    switch (x.Output_Asked) {
    case TDX_PLUS:
      // Never both outputs at once: if the opposite one is still on, this cycle only switches it
      // off, and the wanted one follows in the next, 100 ms later.
      if (minus)
        drive(x.Minus_Fct, false);
      else if (!plus)
        drive(x.Plus_Fct, true);
      break;
    case TDX_MINUS:
      if (plus)
        drive(x.Plus_Fct, false);
      else if (!minus)
        drive(x.Minus_Fct, true);
      break;
    default:
      if (plus) drive(x.Plus_Fct, false);
      if (minus) drive(x.Minus_Fct, false);
      break;
    }
  }
}

void show_fault(_TDX_Flap& x, uint8_t shown_mark, uint8_t alarm) {
  (void)VT_ShowObject(x.Failure_Cont_Id);
  (void)VT_ChangeAttribute(x.Rect_BG_Id, 5, 266);
  (void)VT_ChangeNumericValue(x.LBG_Id, shown_mark == TDX_SHOWN_MOTOR ? 50u : 0u);
  // The mark keeps TDX_Check_Sensors from showing the same fault and raising its alarm again in
  // each cycle.
  x.Default_Detected |= shown_mark;
  (void)ALARM_SetAlarmRequestState(alarm, 1);
}

// ---- mailbox
void numeric(const uint8_t* b) {
  // The object id is at bytes 4 and 5, the value from byte 6.
  const uint16_t id = le16(b + 4);
  if (id == UI_NV_TELDRIX_1 || id == UI_NV_TELDRIX_2) {
    uint8_t v = b[6];
    if (v > 100) v = 100;
    (void)DIAG_SaveByte(id == UI_NV_TELDRIX_1 ? &diag.TDX_Right_Flapping_arm_coef : &diag.TDX_Left_Flapping_arm_coef,
                        v);
    // The thresholds are copies of the coefficients, so they must be derived again after an edit
    // or the old ones would stay in use.
    TDX_define_outer_flap_threshold();
  } else if (id == 0xEEEEu) {
    // This id carries two floats, the right arm's position before the left one's. memcpy is used
    // because the offsets need not be aligned for a float.
    memcpy(&TDX_RightArm_current_position, b + 6, 4);
    memcpy(&TDX_LeftArm_current_position, b + 10, 4);
  }
}

void spraying(const uint8_t* b) {
  const uint16_t kind = le16(b + 4);
  if (kind == TDX_DATA_ACTIVE_SECTIONS)
    memcpy(&TDX_SectionMask, b + 6, 4);
  else if (kind == TDX_DATA_MAIN_SWITCH)
    TDX_MainSprayingState = b[6];
  else
    return;
  // Reached only when the section mask or the main switch was updated; other kinds return above
  // and leave the border mode alone.
  TDX_Border_mode_auto_management(1);
}

void direction(const uint8_t* b) {
  const uint8_t headland = b[2] == 4 ? 1u : 0u;
  // startup sets TDX_into_headland to 255, which is neither 0 nor 1, so the first message always
  // counts as a change.
  if (headland != TDX_into_headland) {
    TDX_into_headland = headland;
    TDX_Border_mode_auto_management(0);
    Printf("\r\n Teldrix headland : %u", unsigned(headland));
  }
  // 255 in byte 3 means that the message says nothing about the error, so the previous state is
  // kept.
  if (b[3] != 255) {
    TDX_BorderMode_received_Auto_error = b[3] != 0 ? 1u : 0u;
    TDX_BorderMode_current_set();
    Printf("\r\n Teldrix headland error : %u", unsigned(b[3]));
  }
}

void show_calibration_masks() {
  // Both masks are stored before the switch; afterwards DISP_Mask would no longer be the one to
  // return to. calibration_page_keys uses them for the way back.
  TDX_SKM_Return_Idx = DISP_SoftkeyMask;
  TDX_DM_Return_Idx = DISP_Mask;
  (void)VT_ChangeActiveMask(UI_WORKING_SET_OBJECT, kDataMaskCalibration);
  (void)VT_ChangeSoftkeyMask(1, kDataMaskCalibration, kMaskCalibrationPage);
}

void next_flap(int step) {
  if (range_mode) {
    // Steps wrap at the ends of the chosen range: with flaps 2 to 5, one step on from 5 gives 6
    // and then 2, one step back from 2 gives 1 and then 5. The int keeps a step below zero from
    // turning into a large number.
    int f = TDX_Flap_On_Stage + step;
    if (f > Side_range_selection_end_idx) f = Side_range_selection_start_idx;
    if (f < Side_range_selection_start_idx) f = Side_range_selection_end_idx;
    TDX_Flap_On_Stage = uint8_t(f);
  } else {
    int f = Side_single_selection_idx + step;
    if (f > TDX_Max_Face) f = 1;
    if (f < 1) f = TDX_Max_Face;
    TDX_Change_Flap_Selection(UI_NV_SIDE, uint8_t(f));
  }
}

// The soft keys' codes on the Teldrix masks.
constexpr uint8_t kKeyOnOff = 115, kKeyBorder = 117; // the main mask
constexpr uint8_t kKeyCalibrate = 15;                // the calibration's entry
constexpr uint8_t kKeyCalibrationStart = 119, kKeySingleOrRange = 120, kKeyMinus = 122, kKeyCalibrationBack = 123,
                  kKeyCalibrationStop = 124, kKeyNextFlap = 125, kKeyPreviousFlap = 126, kKeyPlus = 127;
// The same code serves two masks; softkey() tells them apart by the mask id in the message.
constexpr uint8_t kKeyPage = 4; // the calibration's page, and back from it

// The main mask: on and off, the border mode's keys.
void main_keys(uint8_t code, bool pressed) {
  if (code == kKeyOnOff && pressed) {
    // Switching on needs weather data, while switching off works without them. Faults are cleared
    // on the way into AUTO, so a blocked flap gets a new attempt.
    if (TDX_State == TDX_S_OFF && weather_ok()) {
      TDX_State = TDX_S_AUTO;
      TDX_Clear_Flap_Faults();
    } else if (TDX_State == TDX_S_AUTO) {
      TDX_State = TDX_S_OFF;
    } else if (TDX_State == TDX_S_FIELD_BORDER) {
      TDX_manage_section(3);
      TDX_Border_mode_stop();
      TDX_State = TDX_S_OFF;
    }
    // The border side, position and row are reset on each press, whichever of the branches above
    // was taken.
    TDX_changeBordermode_Side(1);
    TDX_Border_Position = TDX_BP_UNDEF;
    TDX_Row_In_Work = TDX_ROW_UNDEF;
    TDX_Dpy_To_Refresh |= TDX_DPY_BORDER_SK | TDX_DPY_BORDER_POS | TDX_DPY_ROW | TDX_DPY_BORDER_MODE;
  } else if (code == kKeyBorder && pressed) {
    TDX_Dpy_To_Refresh |= TDX_DPY_BORDER_SK | TDX_DPY_BORDER_POS | TDX_DPY_ROW;
    // Only the soft-key mask changes here, so only that one is stored; the data mask stays as it
    // is.
    TDX_SKM_Return_Idx = DISP_SoftkeyMask;
    (void)VT_ChangeSoftkeyMask(1, DISP_Mask, kMaskBorder);
  }
}

// The calibration's entry.
void calibration_entry_keys(uint8_t code, bool pressed) {
  if (code == kKeyCalibrate && pressed && configured(TELDRIX_OUT_FCT)) {
    // The border mode is ended before the state changes, as the calibration state no longer runs
    // its targets.
    if (TDX_State == TDX_S_FIELD_BORDER) TDX_Border_mode_stop();
    TDX_Calibration_State = TDX_CS_RANGE_CHOICE;
    // Calibration opens with the range choice; range_mode must agree with the state, because
    // next_flap looks at range_mode alone.
    range_mode = 1;
    show_calibration_masks();
    TDX_State = TDX_S_CALIBRATION;
  }
}

// The calibration: start, single flap or range, the manual moves, stop, the flaps, its page.
void calibration_keys(uint8_t code, uint8_t event, bool pressed) {
  // Changing between single and range, and opening the page, are allowed only while no phase is
  // running.
  const bool choice = TDX_Calibration_State == TDX_CS_SINGLE_CHOICE || TDX_Calibration_State == TDX_CS_RANGE_CHOICE;
  if (code == kKeyCalibrationStart && pressed) {
    for (uint8_t f = 0; f < TDX_MAX_FLAPS; ++f) cal_max[f] = 0, cal_min[f] = 0xFFFF;
    // The two tests can't both act: after the first one the state is SINGLE_MAX, which the second
    // doesn't match.
    if (TDX_Calibration_State == TDX_CS_SINGLE_CHOICE) TDX_Calibration_State = TDX_CS_SINGLE_MAX;
    if (TDX_Calibration_State == TDX_CS_RANGE_CHOICE) TDX_Calibration_State = TDX_CS_RANGE_MAX;
    // Loaded whatever the state is, so pressing start during a phase gives that phase its full 15
    // s again.
    TDX_Timer_Calibration = kCalibrationCycles;
  } else if (code == kKeySingleOrRange && pressed && choice) {
    if (TDX_Calibration_State == TDX_CS_RANGE_CHOICE) {
      TDX_Calibration_State = TDX_CS_SINGLE_CHOICE;
      range_mode = 0;
      TDX_Flap_On_Stage = Side_single_selection_idx;
    } else {
      TDX_Calibration_State = TDX_CS_RANGE_CHOICE;
      range_mode = 1;
      // A flap already on stage is kept if it lies inside the range; otherwise the range's first
      // flap takes its place.
      if (TDX_Flap_On_Stage < Side_range_selection_start_idx || TDX_Flap_On_Stage > Side_range_selection_end_idx)
        TDX_Flap_On_Stage = Side_range_selection_start_idx;
    }
  } else if (code == kKeyMinus || code == kKeyPlus) {
    // Event 0 is the release of the key and stops the move; other events keep the direction, so
    // the flap moves while the key is held.
    TDX_Manual_Ask = event == 0 ? TDX_STOP : code == kKeyMinus ? TDX_MINUS : TDX_PLUS;
  } else if (code == kKeyCalibrationStop && pressed) {
    // Falls back to the choice without passing through DONE, so the ends recorded so far are
    // dropped and the old calibration stays.
    if (TDX_Calibration_State == TDX_CS_SINGLE_MAX || TDX_Calibration_State == TDX_CS_SINGLE_MIN)
      TDX_Calibration_State = TDX_CS_SINGLE_CHOICE;
    if (TDX_Calibration_State == TDX_CS_RANGE_MAX || TDX_Calibration_State == TDX_CS_RANGE_MIN)
      TDX_Calibration_State = TDX_CS_RANGE_CHOICE;
    TDX_Timer_Calibration = 0;
  } else if ((code == kKeyNextFlap || code == kKeyPreviousFlap) && pressed) {
    next_flap(code == kKeyNextFlap ? 1 : -1);
  } else if (code == kKeyPage && pressed && choice) {
    TDX_Mask_Manage_Display(1);
    (void)VT_ChangeSoftkeyMask(1, kDataMaskCalibration, kMaskCalibrationPage);
  }
}

// The calibration's page: back to the mask it came from, or to the calibration.
void calibration_page_keys(uint8_t code, bool pressed) {
  // Both masks must be known, since the display is set back to the pair together.
  if (code == kKeyPage && pressed && TDX_SKM_Return_Idx != kNone && TDX_DM_Return_Idx != kNone) {
    (void)VT_ChangeActiveMask(UI_WORKING_SET_OBJECT, TDX_DM_Return_Idx);
    (void)VT_ChangeSoftkeyMask(1, TDX_DM_Return_Idx, TDX_SKM_Return_Idx);
    TDX_SKM_Return_Idx = TDX_DM_Return_Idx = kNone;
    all_stopped();
    // Leaves through OFF, not the earlier state: the flaps go to 100 % and the operator has to
    // switch the automatic on again.
    TDX_State = TDX_S_OFF;
  } else if (code == kKeyCalibrationBack && pressed) {
    TDX_Mask_Manage_Display(128);
    (void)VT_ChangeSoftkeyMask(1, kDataMaskCalibration, kMaskCalibration);
  }
}

void softkey(const uint8_t* b) {
  // The mask id is at bytes 12 and 13, the key code at 14 and the event at 9. The mask picks the
  // handler, so a code has a meaning only together with its mask.
  const uint16_t mask = le16(b + 12);
  const uint8_t code = b[14], event = b[9];
  const bool pressed = event == 1;
  switch (mask) {
  case kMaskMain:
    main_keys(code, pressed);
    break;
  case kMaskCalibrationEntry:
    calibration_entry_keys(code, pressed);
    break;
  case kMaskBorder:
    // The border keys get the raw event and not just the press, so their handler can tell events
    // apart itself.
    TDX_Border_softkey(code, event);
    break;
  case kMaskCalibration:
    calibration_keys(code, event, pressed);
    break;
  case kMaskCalibrationPage:
    calibration_page_keys(code, pressed);
    break;
  default:
    break;
  }
}

void mailbox() {
  // K_NO_WAIT keeps the task from blocking here, which would hold up the 100 ms cycle.
  uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(TDX_MAILBOX_ID, 0, K_NO_WAIT));
  if (!b) return;
  switch (b[0]) {
  case TDX_OP_SOFTKEY:
    softkey(b);
    break;
  case TDX_OP_NUMERIC:
    numeric(b);
    break;
  case TDX_OP_SPRAYING:
    spraying(b);
    break;
  case TDX_OP_DIRECTION:
    direction(b);
    break;
  default:
    break;
  }
  release(b); // one message a wake-up: what is left raises the event again
}

void process_data() {
  const uint32_t e = PDAT_GetEvents() & TDX_PROCESS_DATA_EVENT;
  if (!e) return;
  // Only this task's own bit is reset; the flags may carry bits for others. It is reset before the
  // values are read, so a write that comes meanwhile raises the event again.
  PDAT_ResetEvents(TDX_PROCESS_DATA_EVENT);
  // Both values must be non-negative to count as weather data. If not, the watch dog isn't
  // reloaded and goes on running out.
  if (TDX_Wind_Speed_f >= 0.0f && TDX_Wind_Direction_f >= 0.0f) {
    if (TDX_WS_Default_Com_State) {
      TDX_Dpy_To_Refresh |= TDX_DPY_WS_FAULT;
      (void)ALARM_SetAlarmRequestState(kAlarmStation, 0); // the station's data are back
    }
    TDX_WS_Default_Com_State = 0;
    TDX_WS_Data_Received = 1;
    TDX_WS_Watch_Dog = kWsWatchDogCycles;
    // Data arriving prove that the station is there, even if no connection event was seen;
    // cycle_event or the idle state then requests the values.
    if (TDX_WStation_State == TDX_WS_UNCONNECTED) TDX_WStation_State = TDX_WS_CONNECTED;
  }
  TDX_Yaw_f = TDX_Yaw_from_TC_f >= 0.0f && TDX_Yaw_from_TC_f <= 360.0f ? TDX_Yaw_from_TC_f : -1.0f;
  TDX_to_UI_Process(TDX_Yaw_f);
}

void critical_height() {
  if (!TDX_CriticalHeight_option_active || CriticalBoomHeightIdx == kNone) return;
  const uint8_t critical = SPR_OperatorValues().boom_at_critical_height();
  // Acts on changes only. After the critical height has switched the flaps off, the operator can
  // switch them on again without this undoing it in the next cycle.
  if (critical == TDX_CriticalHeight_old) return;
  TDX_CriticalHeight_old = critical;
  // Before the flaps are ready there is nothing to stop, and jumping to AUTO from here would skip
  // the waiting time.
  if (TDX_State == TDX_S_IDLE || TDX_State == TDX_S_WAIT_ACTUATORS) return;
  if (critical) {
    if (TDX_State == TDX_S_FIELD_BORDER) {
      TDX_Border_mode_stop();
      TDX_manage_section(3);
    }
    TDX_State = TDX_S_OFF;
    TDX_Border_Position = TDX_BP_UNDEF;
    TDX_Row_In_Work = TDX_ROW_UNDEF;
    TDX_Dpy_To_Refresh |= TDX_DPY_BORDER_SK | TDX_DPY_BORDER_POS | TDX_DPY_ROW;
  } else if (TDX_State == TDX_S_OFF && weather_ok()) {
    TDX_State = TDX_S_AUTO;
    TDX_Clear_Flap_Faults();
  }
}

void cycle_event() {
  ++cycle;
  // Until the display and the process have come far enough, nothing is read or driven; only the
  // cycle counter runs.
  if (DISP_GetDisplayState() < 3u || PROC_GetGlobalState() < 5u) return;
  // Done once after the start-up gate, because the key layout is asked for only when display and
  // process are up.
  if (!once_done) {
    once_done = 1;
    if (SPR_OperatorKeys().key_layout() == 0 && TDX_Machine_Type == TDX_1_ROW_MACHINE) TDX_2nd_working_softkey_mask = 1;
  }
  // Comes before the state machine, so a switch-off through the critical height takes effect on
  // the outputs in this same cycle.
  critical_height();
  read_sensors();
  // The zero test keeps an expired watch dog at zero, so the default mode is entered once per
  // loss; process_data arms it again with 150 cycles.
  if (TDX_State != TDX_S_UNUSED && TDX_WS_Watch_Dog != 0 && --TDX_WS_Watch_Dog == 0) {
    TDX_Go_In_WS_Com_Default_Mode(1);
    TDX_WS_Data_Received = 0;
    // A negative heading tells the operator interface that the last one no longer holds.
    TDX_to_UI_Process(-1.0f);
  }
  if (TDX_WStation_State != TDX_WS_UNCONNECTED && TDX_WStation_State != TDX_WS_UNDEF) {
    TDX_WStation_F_Connection = kConnectionMs;
  } else if (TDX_WStation_F_Connection != 0) {
    // 30000 ms in steps of 100 make 300 cycles. The test before the subtraction keeps the unsigned
    // value from wrapping.
    TDX_WStation_F_Connection = TDX_WStation_F_Connection > 100 ? uint16_t(TDX_WStation_F_Connection - 100) : 0;
    if (TDX_WStation_F_Connection == 0 && !TDX_WS_Default_Com_State) TDX_Go_In_WS_Com_Default_Mode(0);
  }
  // A station found again after its loss (or whose data stopped) sends
  // nothing until it is asked again: once at each such return.
  if (TDX_State != TDX_S_UNUSED && TDX_State != TDX_S_IDLE && TDX_WStation_State == TDX_WS_CONNECTED &&
      TDX_Ask_For_Process_Data() == 0)
    TDX_WStation_State = TDX_WS_READY_TO_USED;
  if (cycle % 5u == 0 && weather_ok()) filter_weather();
  // The order matters: the targets use this cycle's readings, motor_outputs carries out the
  // requests and loads the motor timers, and TDX_Check_Sensors counts them and looks at the
  // movement.
  state_machine();
  TDX_Dpy_To_Refresh |= TDX_DPY_FLAPS;
  motor_outputs();
  TDX_Check_Sensors();
}

void startup() {
  // The first data get 300 cycles, 30 s, twice the time allowed between data later on.
  TDX_WS_Watch_Dog = 300;
  TDX_WS_Data_Received = 1;
  TDX_State = TDX_S_UNUSED;
  TDX_Wind_Dir = TDX_WIND_DIR_NULL;
  TDX_Restart_Auto = 0;
  TDX_SKM_Return_Idx = TDX_DM_Return_Idx = kNone;
  TDX_Border_Position = TDX_BP_UNDEF;
  TDX_Row_In_Work = TDX_Row_In_Work_old = TDX_ROW_UNDEF;
  TDX_Manual_Ask = 0;
  cycle = 0;
  once_done = 0;
  memset(&TDX_Filters, 0, sizeof TDX_Filters);
  // Must come before the steps below that rely on corrected settings, such as the outer-flap
  // thresholds, which are copied from the arm coefficients.
  correct_settings();
  const uint8_t o = diag.TDX_options;
  TDX_test_mode_b = (o & 0x80u) ? 1u : 0u;
  TDX_Section_outer_should_be_switch_off = (o & 0x1u) ? 1u : 0u;
  // Needs both low bits, so the second option works only together with the first: options 0x2
  // alone gives 0.
  TDX_Section_outer_should_be_switch_off_if_coef_null = (o & 0x3u) == 0x3u ? 1u : 0u;
  TDX_CriticalHeight_option_active = (o & 0x4u) ? 1u : 0u;
  // Taking the present state as the old one keeps a boom that starts at its critical height from
  // counting as a change.
  TDX_CriticalHeight_old = SPR_OperatorValues().boom_at_critical_height();
  init_flaps();
  // Stands after init_flaps because it needs the machine type, and before the threshold call,
  // which does nothing while this option is off.
  TDX_switch_off_automatically_outer_flap = (o & 0x40u) && TDX_Machine_Type == TDX_3_ROW_MACHINE ? 1u : 0u;
  TDX_define_outer_flap_threshold();
  TDX_Border_mode_pressure_fct_activated = diag.TDX_BorderMode_pressure >= 0.1f && !TDX_Stand_Alone_mode_b ? 1u : 0u;
  TDX_BorderMode_stored_set();
  TDX_manage_section(1);
  if (configured(TELDRIX_OUT_FCT)) {
    TDX_State = TDX_S_IDLE;
    TDX_changeBordermode_Side(1);
    TDX_Yaw_f = -1.0f;
    // Outside 0 to 360, so process_data reports no heading until a real one has arrived.
    TDX_Yaw_from_TC_f = -200.0f;
    TDX_Yaw_old = 0xFFFE;
    TDX_into_headland = 255;
    TDX_SectionMask = SectionsFullBitMask;
  }
  (void)K_Timer_Create(TDX_TIMER, 0, TDX_Slot, TDX_CYCLE_EVENT);
  (void)K_I_Cyclic_Common(TDX_TIMER, 100, 100, 3);
  (void)K_Mbox_Event_Set(TDX_MAILBOX_ID, TDX_Slot, TDX_MAILBOX_EVENT);
  PROC_SignalUserEvent(1);
}

} // namespace

// ---- the crosswind law
void TDX_Compute_Speed(float d, float s, float* crosswind, uint8_t* wind_dir) {
  constexpr float kRad = 3.14159265f / 180.0f;
  float x = 0.0f;
  // The four quadrant formulas together give minus the sine of the direction, times the speed.
  // Direction 30 and speed 10 give -5, so 5 from right to left; direction 270 gives +10, from left
  // to right. A direction outside 0 to below 360 leaves x at zero, which means no crosswind.
  if (d >= 0.0f && d < 360.0f) {
    if (d <= 90.0f)
      x = -sinf(d * kRad);
    else if (d <= 180.0f)
      x = -cosf((d - 90.0f) * kRad);
    else if (d <= 270.0f)
      x = sinf((d - 180.0f) * kRad);
    else
      x = cosf((d - 270.0f) * kRad);
    x *= s;
  }
  if (x == 0.0f) {
    *wind_dir = TDX_WIND_DIR_NULL;
    *crosswind = 0.0f;
  } else if (x > 0.0f) {
    *wind_dir = TDX_WIND_DIR_LEFT_TO_RIGHT;
    *crosswind = x;
  } else {
    *wind_dir = TDX_WIND_DIR_RIGHT_TO_LEFT;
    *crosswind = -x;
  }
}

void TDX_Auto_Targets(float c, uint8_t dir) {
  // With limits 2 and 12, a crosswind of 7 gives 50 + 50 * 5 / 10 = 75. From right to left the
  // even faces then get 25 and the odd ones 75; from the left it is the other way round. Below the
  // lower limit both faces stand at 50.
  const float lo = diag.TDX_Min_Wind_Speed, hi = diag.TDX_Max_Wind_Speed;
  uint8_t v;
  if (c < lo)
    v = 50;
  else if (c > hi || hi <= lo) // limits that leave no range: the wind above the lower limit is strong
    v = 100;
  else
    v = uint8_t(50.0f + 0.5f * 100.0f * (c - lo) / (hi - lo));
  for (uint8_t f = 0; f < TDX_Max_Face; ++f) {
    const bool even = (f & 1u) == 0;
    if (dir == TDX_WIND_DIR_RIGHT_TO_LEFT)
      TDX_Flap[f].Target_100 = even ? uint8_t(100 - v) : v;
    else if (dir == TDX_WIND_DIR_LEFT_TO_RIGHT)
      TDX_Flap[f].Target_100 = even ? v : uint8_t(100 - v);
    else
      TDX_Flap[f].Target_100 = 50;
  }
}

void TDX_Compute_Target(void) {
  // int, so that target minus dead zone may go below zero: target 0 with a zone of 2 gives -2, and
  // no reading lies below that.
  const int dz = TDX_Deadzone_u8;
  for (uint8_t f = 0; f < TDX_Max_Face; ++f) {
    _TDX_Flap& x = TDX_Flap[f];
    // A new target takes the flap out of its reached state; the old target is kept only for this
    // comparison.
    if (x.Target_100 != x.Target_100_Old) {
      x.Target_Reached = 0;
      x.Target_100_Old = x.Target_100;
    }
    // Once reached, the flap rests until the target changes, even if its reading drifts out of the
    // dead zone. This keeps the motors from switching to and fro around the edge.
    if (x.Target_Reached) {
      x.Output_Asked = TDX_STOP;
      continue;
    }
    // With target 75 and a dead zone of 2, a position below 73 asks for plus, above 77 for minus,
    // and 73 to 77 stops the flap and marks it as reached.
    const int face = x.Face_Value_100, target = x.Target_100;
    if (face < target - dz)
      x.Output_Asked = TDX_PLUS;
    else if (target + dz < face)
      x.Output_Asked = TDX_MINUS;
    else {
      x.Output_Asked = TDX_STOP;
      x.Target_Reached = 1;
    }
  }
}

void TDX_Check_Sensors(void) {
  const bool calibrating = TDX_State == TDX_S_CALIBRATION;
  for (uint8_t f = 0; f < TDX_Max_Face; ++f) {
    _TDX_Flap& x = TDX_Flap[f];
    if (!x.Is_Configured) continue;
    // Signed, as Sensor_Out may be the smaller end; the absolute span serves for the sizes, the
    // sign for the direction.
    const int span = int(x.Sensor_Out) - int(x.Sensor_In);
    const int abs_span = span < 0 ? -span : span;
    if (!TDX_test_mode_b && !calibrating) {
      // Movement over the last four cycles, positive towards Sensor_Out.
      int moved = int(x.Sensor_Values_mV[0]) - int(x.Sensor_Values_mV[4]);
      // Turned round for a sensor that falls towards Sensor_Out, so a plus move counts as positive
      // on either mounting.
      if (span < 0) moved = -moved;
      // A factor of 0.05 and a span of 8000 mV demand 400 mV within the last four cycles, 0.4 s.
      const float need = TDX_motor_alarm_factor_f * float(abs_span);
      // Timer 1 belongs to the plus direction and timer 2 to minus. The check is made when the
      // timer runs out, which gives the motor time to start; the reload repeats it for as long as
      // the move goes on.
      if (x.Output_Asked == TDX_PLUS && x.Output_Timer_1 != 0 && --x.Output_Timer_1 == 0) {
        x.Output_Timer_1 = TDX_motor_alarm_counter;
        if (float(moved) < need)
          x.Default_Detected |= TDX_FAULT_MOTOR;
        else
          x.Default_Detected &= uint8_t(~TDX_FAULT_MOTOR);
      }
      // The same check with the sign reversed: a minus move must make the measured movement
      // negative.
      if (x.Output_Asked == TDX_MINUS && x.Output_Timer_2 != 0 && --x.Output_Timer_2 == 0) {
        x.Output_Timer_2 = TDX_motor_alarm_counter;
        if (float(-moved) < need)
          x.Default_Detected |= TDX_FAULT_MOTOR;
        else
          x.Default_Detected &= uint8_t(~TDX_FAULT_MOTOR);
      }
    }
    // The sensor range rule.
    if (!calibrating && abs_span > int(kSpanMin)) {
      // The smaller end is picked first, so the rule works on either mounting. Ends of 1000 and
      // 9000 mV allow 200 to 9800. The int lets the lower limit go below zero when the smaller end
      // is near 0 mV.
      const int lo = (span > 0 ? x.Sensor_In : x.Sensor_Out) - abs_span / 10;
      const int hi = (span > 0 ? x.Sensor_Out : x.Sensor_In) + abs_span / 10;
      const int v = x.Sensor_Values_mV[0];
      if (v < lo || v > hi) {
        // The fault is set just when the count reaches five. A reading back in range clears the
        // count but not the fault; TDX_Clear_Flap_Faults does that.
        if (oor_count[f] < kOorCycles && ++oor_count[f] == kOorCycles) x.Default_Detected |= TDX_FAULT_SENSOR;
      } else {
        oor_count[f] = 0;
      }
    }
    // The low four bits hold the faults and the high four the marks of what is on the display; a
    // fault without its mark is new and is shown once.
    if ((x.Default_Detected & TDX_FAULT_MOTOR) && !(x.Default_Detected & TDX_SHOWN_MOTOR))
      show_fault(x, TDX_SHOWN_MOTOR, kAlarmMotor);
    if ((x.Default_Detected & TDX_FAULT_SENSOR) && !(x.Default_Detected & TDX_SHOWN_SENSOR))
      show_fault(x, TDX_SHOWN_SENSOR, kAlarmSensor);
    // The faults are gone but the marks remain: the display is put back once, and clearing the
    // marks keeps this from repeating.
    if (!(x.Default_Detected & 0x0Fu) && (x.Default_Detected & 0xF0u)) {
      (void)VT_HideObject(x.Failure_Cont_Id);
      (void)VT_ChangeAttribute(x.Rect_BG_Id, 5, 267);
      x.Default_Detected = 0;
      x.Face_Value_100_Old = 255;
    }
  }
}

void TDX_Clear_Flap_Faults(void) {
  for (uint8_t f = 0; f < TDX_MAX_FLAPS; ++f) {
    // The marks in the high four bits are left on purpose: they tell TDX_Check_Sensors that the
    // fault display still has to be removed. Clearing them too would leave it standing.
    TDX_Flap[f].Default_Detected &= 0xF0u;
    TDX_Flap[f].Watch_Dog_OOR = 100;
    // Starting again at zero gives the sensor five cycles before it can be at fault again; with
    // the count left at five the fault could not be set while the reading stayed out of range.
    oor_count[f] = 0;
  }
}

// True only above the threshold: at 50 an arm position of 51 closes the flap, 50 does not. The
// option, the side's own switch and a received position are needed as well.
uint8_t TDX_Left_Flap_should_be_closed(void) {
  return TDX_switch_off_automatically_outer_flap && TDX_LeftArm_current_position > -100.0f &&
                 TDX_switch_off_automatically_Left_flap && TDX_LeftThreshold_switch_off_outer_flap != 255 &&
                 float(TDX_LeftThreshold_switch_off_outer_flap) < TDX_LeftArm_current_position
             ? 1u
             : 0u;
}
uint8_t TDX_Right_Flap_should_be_closed(void) {
  return TDX_switch_off_automatically_outer_flap && TDX_RightArm_current_position > -100.0f &&
                 TDX_switch_off_automatically_Right_flap && TDX_RightThreshold_switch_off_outer_flap != 255 &&
                 float(TDX_RightThreshold_switch_off_outer_flap) < TDX_RightArm_current_position
             ? 1u
             : 0u;
}
void TDX_define_outer_flap_threshold(void) {
  // Everything is reset first, so a coefficient set to 0 or an option switched off really turns
  // that side off.
  TDX_LeftThreshold_switch_off_outer_flap = TDX_RightThreshold_switch_off_outer_flap = 255;
  TDX_switch_off_automatically_Left_flap = TDX_switch_off_automatically_Right_flap = 0;
  if (!TDX_switch_off_automatically_outer_flap) return;
  if (diag.TDX_Right_Flapping_arm_coef != 0) {
    TDX_switch_off_automatically_Right_flap = 1;
    TDX_RightThreshold_switch_off_outer_flap = diag.TDX_Right_Flapping_arm_coef;
  }
  if (diag.TDX_Left_Flapping_arm_coef != 0) {
    TDX_switch_off_automatically_Left_flap = 1;
    TDX_LeftThreshold_switch_off_outer_flap = diag.TDX_Left_Flapping_arm_coef;
  }
}
void TDX_define_Arm_closing_coef(void) { TDX_define_outer_flap_threshold(); }

void TDX_Go_In_WS_Com_Default_Mode(uint8_t flag) {
  // With the flag set the station is still there and only its data stopped, so it is asked again
  // from CONNECTED; with 0 it is lost and has to be found first.
  TDX_WStation_State = flag ? TDX_WS_CONNECTED : TDX_WS_UNCONNECTED;
  (void)ALARM_SetAlarmRequestState(kAlarmStation, 1);
  TDX_WS_Default_Com_State = 1;
  TDX_Dpy_To_Refresh |= TDX_DPY_WS_FAULT;
  // While the soft keys are held visible, the key stays active; the hide event makes up for it
  // later.
  if (!TDX_lock_sk_management) SPR_OperatorKeys().key_inactive(kMaskMain, 3, 1, 1);
  // Only AUTO is interrupted, because its targets come from the wind; the border mode goes on.
  if (TDX_State == TDX_S_AUTO) {
    TDX_Restart_Auto = 1;
    TDX_State = TDX_S_WS_DEFAULT;
  }
}

int8_t TDX_emit_Process_Data_Request(uint16_t ddi, uint8_t value) {
  const uint8_t p = WStation_PartnerId;
  // Nothing can be sent without an own bus address (254 and above are no valid source) or without
  // a station that is chosen and present.
  if (ISO_Application.SA_Value >= 254u || p == 255 || !ADRMG_IsPartnerDetected(p)) return -1;
  const uint8_t address = ADRMG_GetPartnerAddress(p), bus = ADRMG_GetPartnerBusIdentifier(p);
  if (address >= 0xFEu || bus == 255) return -1;
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return -1;
  CL_Message& m = *reinterpret_cast<CL_Message*>(b);
  memset(&m, 0, CL_MSG_SIZE);
  _iso_frame& f = m.ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  // The PDU format 0xCB is below 240, so this byte is the destination address and the message goes
  // to the station alone.
  f.PDU_Specific = address;
  f.PDU_Format = kProcessDataPf;
  f.Priority = 7;
  f.EDP_DP = 0;
  f.dlc = 8;
  // The DDI goes low byte first: 384 is 0x0180 and is sent as 0x80, 0x01.
  const uint8_t d[8] = {kPdRequestValue, 0x00, uint8_t(ddi & 0xFFu), uint8_t(ddi >> 8), value, 0, 0, 0};
  memcpy(f._data, d, 8);
  f.Bus_ID = bus;
  f.msg_type = EXTERNAL_MESSAGE;
  // After a successful send the buffer belongs to the receiver; only on failure must it be given
  // back here, or the pool would lose a block.
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    release(b);
    return -1;
  }
  return 0;
}

int8_t TDX_Ask_For_Process_Data(void) {
  // Stops at the first request that fails; callers then repeat the whole set, so a value may be
  // asked for twice.
  for (uint16_t ddi : {kDdiWindSpeed, kDdiWindDirection, kDdiYaw})
    if (TDX_emit_Process_Data_Request(ddi, 1) != 0) return -1;
  return 0;
}

void TDX_to_UI_Process(float yaw) {
  // Compared in whole degrees: 90.2 and 90.9 are both 90, so small movements send nothing. What is
  // sent is the unrounded heading.
  const uint16_t v = yaw < 0.0f ? 0xFFFFu : uint16_t(yaw);
  if (v == TDX_Yaw_old) return;
  Send_msg_to_UI_Process(kMsgToUiYaw, v == 0xFFFFu ? -1.0f : yaw);
  TDX_Yaw_old = v;
}

void TDX_Send_To_SPR(uint8_t opcode, uint16_t kind, uint32_t value, uint32_t word) {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  memset(b, 0, CL_MSG_SIZE);
  // Opcode at 0, kind at 4 and 5 with the low byte first, the value from 6 and the second word
  // from 10. The buffer is cleared beforehand, so the other bytes are zero.
  b[0] = opcode;
  b[4] = uint8_t(kind & 0xFFu);
  b[5] = uint8_t(kind >> 8);
  memcpy(b + 6, &value, 4);
  memcpy(b + 10, &word, 4);
  b[19] = APPLICATION_MESSAGE;
  // The receiver takes over the buffer; if the mailbox doesn't accept it, it is released here.
  if (K_I_Mesg_Send_Common(SPR_MAILBOX, 0, b, 0) != K_OK) release(b);
}

void TDX_WS_Connection_Event(uint8_t partner, uint8_t connected) {
  // Events of other partners are ignored. A lost station enters the default mode at once, without
  // waiting for the absence timer or the watch dog.
  if (partner != WStation_PartnerId) return;
  if (connected)
    TDX_WStation_State = TDX_WS_CONNECTED;
  else
    TDX_Go_In_WS_Com_Default_Mode(0);
}

// ---- the task
void TDX_ProcessTask(void) {
  startup();
  for (;;) {
    // The matching events are cleared on waking, and several may have come together, so each bit
    // is tested on its own instead of with else. The cycle goes first.
    const uint16_t ev = K_Event_Wait(TDX_EVENT_MASK, 0, K_EVENT_CLEAR_MATCH);
    if (ev & TDX_CYCLE_EVENT) cycle_event();
    if (ev & TDX_MAILBOX_EVENT) mailbox();
    if (ev & TDX_PDATA_EVENT) process_data();
    if (ev & TDX_SHOW_SK_EVENT) {
      // The lock is set before the keys are made active, so a station failure meanwhile doesn't
      // hide the main key again.
      TDX_lock_sk_management = 1;
      Printf("\r\n TDX should show all sks");
      if (TDX_Machine_Type == TDX_1_ROW_MACHINE) {
        for (uint8_t k = 1; k <= 9; ++k) SPR_OperatorKeys().key_active(kMaskBorder, k, 1, 1);
      } else {
        for (uint8_t k : {1, 5, 6}) SPR_OperatorKeys().key_active(kMaskBorder, k, 1, 1);
        for (uint8_t k : {3, 8}) SPR_OperatorKeys().key_active(kMaskBorder, k, 2, 1);
      }
      SPR_OperatorKeys().key_active(kMaskMain, 3, 1, 1);
    }
    if (ev & TDX_HIDE_SK_EVENT) {
      TDX_lock_sk_management = 0;
      Printf("\r\n TDX should hide sks");
      // With the lock gone, the display is asked to set the keys and the fault sign as the present
      // state requires.
      TDX_Dpy_To_Refresh |= TDX_DPY_BORDER_SK | TDX_DPY_WS_FAULT;
      // Makes up for the key change that TDX_Go_In_WS_Com_Default_Mode left out if the station
      // failed during the lock.
      if (TDX_WS_Default_Com_State) SPR_OperatorKeys().key_inactive(kMaskMain, 3, 1, 1);
    }
  }
}
