// Vehicle direction and row/headland detection (VehiculeDirection.h).
//
// The heading in use comes from the source the operator chose (settings
// options bits 12-14) or, in the automatic choice, from the first source
// with a heading in the order: the tractor's vehicle direction/speed
// message, the boom-feature task's weather station, the heading input.
// When spraying starts the heading becomes the reference of a window of
// +-tolerance; after `VehiculeDirection_distance` metres inside it the
// heading at the start of the stretch is the confirmed row direction.
// Leaving the window with a confirmed row direction is the headland: the
// window moves to the opposite heading (1.5 tolerances wide); within it the
// state is "not yet in the row", within one tolerance the next row begins.
// Each change of state signals the sensor task, updates the work mask's
// indicator and tells the boom-feature task (mailbox 14, opcode 0x49).
//
// Context: every entry point runs in the process task (configuration load,
// its cyclic hook, its value handlers and the messages it takes from the
// boom-feature task), except the start of work, which the spraying task and
// the boom-feature task (stand-alone border mode) call; the globals are
// plain data shared without a lock, each written whole. The tractor message
// is read under the tractor-data lock (resource 11). The display routines
// run in the display task and write only the driving direction's block
// state table (VehiculeDirectionMaskBlock_StateTable), which the display
// task alone pushes to the terminal.
#include "VehiculeDirection.h"

#include <math.h>
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_DiagSection.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_TractorData.h"
#include "CL_Process.h"
#include "CL_VtServices.h"
#include "FEAT_Hooks.h"
#include "SPR_Hooks.h"
#include "SPR_Messages.h"
#include "SPR_Speed.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_MaskBlocks.h"
#include "UI_Tasks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus_names.h"
#include "UI_PoolNames.h"
#include "UI_HwFunctions.h"

float VehiculeDirection = VD_HEADING_UNKNOWN, VehiculeDirection_from_can = VD_HEADING_UNKNOWN,
      VehiculeDirection_from_input = VD_HEADING_UNKNOWN,
      VehiculeDirection_from_input_without_filter = VD_HEADING_UNKNOWN, VehiculeDirection_from_ws = VD_HEADING_UNKNOWN;
float VehiculeDirection_Speed_km_h_from_can = -1.0f;
uint16_t VehiculeDirection_Speed_m_s_factor_1000_from_can = 0xFFFF;
uint8_t VehiculeDirection_Source = FROM_CAN, VehiculeDirection_Source_UserChoice = FROM_UNDEFINED,
        VehiculeDirection_Source_UserChoice_available, VehiculeDirection_state = UNDEFINED;
uint16_t VehiculeDirection_Ref = VD_NO_REFERENCE, VehiculeDirection_Ref_min, VehiculeDirection_Ref_max;
int8_t VehiculeDirection_offset_ref;
uint16_t VehiculeDirection_Cap0 = VD_NO_REFERENCE, VehiculeDirection_Cap0_ref = VD_NO_REFERENCE,
         VehiculeDirection_next_Cap0 = VD_NO_REFERENCE;
float VehiculeDirection_distance_traveled_m_f;
uint8_t VehiculeDirection_MinSpeed_active, VehiculeDirection_MaxSpeed_active, VehiculeDirection_MaxSpeed_counter;
uint16_t VehiculeDirection_HydIdx = 0xFFFF, VehiculeDirection_Teldrix_option_Idx = 0xFFFF;
uint8_t VehiculeDirection_default, VehiculeDirection_default_old, VehiculeDirection_display_option;
float VehiculeDirection_input_filter_table[3];

namespace {

constexpr uint16_t kHeadingInput = hwf::VEHICULE_CAP;
constexpr uint16_t kTeldrixOut = 349;      // TELDRIX_OUT
constexpr uint16_t kSensorFunction = 1086; // COND_FCT_FOR_SU: the ultrasonic sensor task runs
constexpr uint16_t kIndicatorObject = UI_OBJ_DRIVING_DIRECTION;
constexpr uint8_t kAlarmInput = 77;
constexpr uint8_t kDisplayGroup = ';'; // the driving direction's block group
constexpr uint8_t kTdxMailbox = 14, kOpDirection = MSG_VEHICLE_DIRECTION;
constexpr uint16_t kSensorHeadlandEvent = 0x4;
constexpr uint8_t kIndicatorRow = 3, kIndicatorHeadland = 4, kIndicatorNeutral = 255;
constexpr uint8_t kNoChange = 255;
constexpr uint16_t kTractorMaxAgeMs = 1599;
constexpr uint16_t kBearingMax = 0xFAFF; // above: error or not available (SAE J1939 16-bit range)

uint8_t source_lost; // the heading in use was lost (failure reported)
uint8_t alarm_raised;

bool configured(uint16_t fn) { return HW_IsFunctionConfigured(fn) != 0xFFFFu; }
bool valid(float h) { return h >= 0.0f && h <= 360.0f; }
uint16_t options() { return diag.VehiculeDirection_options; }

// The source in use and its heading.
float define_source() {
  const uint8_t c = VehiculeDirection_Source_UserChoice;
  if (c == FROM_NONE || c == FROM_CAN || c == FROM_SENSOR || c == FROM_WS)
    VehiculeDirection_Source = c;
  else if (valid(VehiculeDirection_from_can))
    VehiculeDirection_Source = FROM_CAN;
  else if (valid(VehiculeDirection_from_ws))
    VehiculeDirection_Source = FROM_WS;
  else if (valid(VehiculeDirection_from_input))
    VehiculeDirection_Source = FROM_SENSOR;
  else
    VehiculeDirection_Source = FROM_UNDEFINED;
  float h = VD_HEADING_NONE;
  switch (VehiculeDirection_Source) {
  case FROM_NONE:
    h = 0.0f;
    break;
  case FROM_CAN:
    h = VehiculeDirection_from_can;
    break;
  case FROM_SENSOR:
    h = VehiculeDirection_from_input;
    break;
  case FROM_WS:
    h = VehiculeDirection_from_ws;
    break;
  default:
    break;
  }
  // A heading not yet known is no heading.
  return valid(h) ? h : VD_HEADING_NONE;
}

// The window around the reference for tolerance t.
void set_window(float t_f) {
  const int t = int(t_f);
  const int r = VehiculeDirection_Ref;
  if (int16_t(r - t) < 0) {
    VehiculeDirection_offset_ref = int8_t(r - t);
    VehiculeDirection_Ref_min = 0;
    VehiculeDirection_Ref_max = uint16_t(2 * t);
  } else if (r + t >= 360) {
    const int offset = r + t - 359;
    VehiculeDirection_offset_ref = int8_t(offset);
    VehiculeDirection_Ref_min = uint16_t(r - offset - t);
    VehiculeDirection_Ref_max = uint16_t(r - offset + t);
  } else {
    VehiculeDirection_offset_ref = 0;
    VehiculeDirection_Ref_min = uint16_t(r - t);
    VehiculeDirection_Ref_max = uint16_t(r + t);
  }
}

bool inside(float h, float tolerance) {
  const float x = VehiculeDirection_linear_direction(VehiculeDirection_offset_ref, tolerance, h);
  return float(VehiculeDirection_Ref_min) <= x && x <= float(VehiculeDirection_Ref_max);
}

uint16_t whole(float h) { return uint16_t(h) >= 360u ? uint16_t(uint16_t(h) - 360u) : uint16_t(h); }

void reset_all() {
  VehiculeDirection_Cap0 = VehiculeDirection_Cap0_ref = VehiculeDirection_next_Cap0 = VD_NO_REFERENCE;
  VehiculeDirection_Ref = VD_NO_REFERENCE;
  VehiculeDirection_Ref_min = VehiculeDirection_Ref_max = 0;
  VehiculeDirection_offset_ref = 0;
  VehiculeDirection_distance_traveled_m_f = 0.0f;
  VehiculeDirection_state = UNDEFINED;
}

// A new straight stretch from heading h.
void new_stretch(float h, float t) {
  VehiculeDirection_Cap0_ref = whole(h);
  VehiculeDirection_Ref = whole(h);
  VehiculeDirection_distance_traveled_m_f = 0.0f;
  set_window(t);
}

uint8_t indicator(uint8_t state) {
  if (state == INTO_THE_ROW) return kIndicatorRow;
  if (state == INTO_THE_HEADLAND || state == NOT_YET_IN_THE_ROW) return kIndicatorHeadland;
  return kIndicatorNeutral;
}

void display_block(uint8_t element, uint8_t value) {
  (void)DISP_ComposeBlockMessage(kDisplayGroup, 0, UI_BLOCK_METHOD_COMMAND, value, element, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF);
}

void send_to_teldrix(uint8_t state_indicator, uint8_t failure) {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  memset(b, 0, CL_MSG_SIZE);
  b[0] = kOpDirection;
  b[2] = state_indicator;
  b[3] = failure;
  b[19] = APPLICATION_MESSAGE;
  if (K_I_Mesg_Send_Common(kTdxMailbox, 0, b, 0) != K_OK) k_mem_fb_release_s(&MSG_POOL, b);
}

// The row/headland step of the 500-ms cycle with a valid heading h.
void new_direction(float h, float t) {
  if (VehiculeDirection_Ref == VD_NO_REFERENCE) {
    // In the row, a lost heading cleared the reference: a new stretch
    // begins from this heading (its row direction to be confirmed again);
    // the state stays.
    VehiculeDirection_next_Cap0 = VehiculeDirection_Cap0 = VD_NO_REFERENCE;
    new_stretch(h, t);
    return;
  }
  switch (VehiculeDirection_state) {
  case INTO_THE_ROW:
    if (!inside(h, t)) {
      new_stretch(h, t);
      if (VehiculeDirection_Cap0 != VD_NO_REFERENCE) {
        uint16_t back = uint16_t(VehiculeDirection_Cap0 + 180u);
        if (back >= 360u) back = uint16_t(back - 360u);
        VehiculeDirection_next_Cap0 = back;
        VehiculeDirection_state = INTO_THE_HEADLAND;
        VehiculeDirection_Ref = back;
        set_window(1.5f * t);
        VehiculeDirection_Cap0 = VD_NO_REFERENCE;
      }
    } else {
      if (VehiculeDirection_distance_traveled_m_f < 0.001f) VehiculeDirection_Cap0_ref = whole(h);
      const float v = isfinite(speed_mpers_f) && speed_mpers_f > 0.0f ? speed_mpers_f : 0.0f;
      VehiculeDirection_distance_traveled_m_f += v * 0.5f;
      if (VehiculeDirection_distance_traveled_m_f > diag.VehiculeDirection_distance) {
        VehiculeDirection_Cap0 = VehiculeDirection_Cap0_ref;
        VehiculeDirection_Ref = whole(h);
        VehiculeDirection_distance_traveled_m_f = 0.0f;
        set_window(t);
      }
    }
    break;
  case INTO_THE_HEADLAND:
    if (inside(h, 1.5f * t)) {
      VehiculeDirection_state = NOT_YET_IN_THE_ROW;
      set_window(t);
    }
    break;
  case NOT_YET_IN_THE_ROW:
    if (inside(h, t)) {
      VehiculeDirection_Ref = whole(h);
      VehiculeDirection_distance_traveled_m_f = 0.0f;
      set_window(t);
      VehiculeDirection_Cap0 = VehiculeDirection_next_Cap0 = VD_NO_REFERENCE;
      VehiculeDirection_state = INTO_THE_ROW;
    }
    break;
  default:
    break;
  }
}

} // namespace

float VehiculeDirection_linear_direction(int8_t offset, float tolerance, float h) {
  if (offset > 0 && h < tolerance) h += 360.0f;
  h -= float(offset);
  if (h > 359.0f) h -= 360.0f;
  return h;
}

void VehiculeDirection_init(void) {
  VehiculeDirection = VehiculeDirection_from_can = VehiculeDirection_from_input =
      VehiculeDirection_from_input_without_filter = VehiculeDirection_from_ws = VD_HEADING_UNKNOWN;
  VehiculeDirection_Speed_m_s_factor_1000_from_can = 0xFFFF;
  VehiculeDirection_Speed_km_h_from_can = -1.0f;
  VehiculeDirection_Source = FROM_CAN;
  VehiculeDirection_default = VehiculeDirection_default_old = 0;
  source_lost = alarm_raised = 0;
  VehiculeDirection_Source_UserChoice_available = uint8_t(1u << FROM_NONE | 1u << FROM_CAN);
  VehiculeDirection_Source_UserChoice = uint8_t((options() >> 12) & 0x7u);
  if (!(diag.VehiculeDirection_unit_per_degree >= 0.1f)) diag.VehiculeDirection_unit_per_degree = 1.0f;
  VehiculeDirection_HydIdx = HW_IsFunctionConfigured(kHeadingInput);
  VehiculeDirection_Teldrix_option_Idx = HW_IsFunctionConfigured(kTeldrixOut);
  if (VehiculeDirection_HydIdx != 0xFFFFu) {
    VehiculeDirection_Source = FROM_SENSOR;
    memset(VehiculeDirection_input_filter_table, 0, sizeof VehiculeDirection_input_filter_table);
    VehiculeDirection_Source_UserChoice_available |= uint8_t(1u << FROM_SENSOR);
  }
  if (VehiculeDirection_Teldrix_option_Idx != 0xFFFFu)
    VehiculeDirection_Source_UserChoice_available |= uint8_t(1u << FROM_WS);
  if (VehiculeDirection_HydIdx != 0xFFFFu || VehiculeDirection_Teldrix_option_Idx != 0xFFFFu)
    VehiculeDirection_Source_UserChoice_available |= uint8_t(1u << FROM_AUTO);
  const uint8_t c = VehiculeDirection_Source_UserChoice;
  if ((c == FROM_SENSOR || c == FROM_WS || c == FROM_AUTO) &&
      !(VehiculeDirection_Source_UserChoice_available & (1u << c)))
    VehiculeDirection_Source_UserChoice = FROM_CAN;
  VehiculeDirection_display_option = SPR_OperatorLayout().work_grid_holds(kIndicatorObject) ? 1u : 0u;
}

void VehiculeDirection_init_state(void) {
  VehiculeDirection_state = UNDEFINED;
  VehiculeDirection_MaxSpeed_active = 1;
  const float top = diag.VehiculeDirection_MaxSpeed;
  if (!(top >= 4.0f && top <= 25.0f))
    (void)DIAG_SaveFloat(
        reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(&diag) + offsetof(_diag, VehiculeDirection_MaxSpeed)),
        15.0f);
  VehiculeDirection_MinSpeed_active = diag.VehiculeDirection_MinSpeed >= 1.0f ? 1u : 0u;
}

void VehiculeDirection_computation(void) {
  if (PART78_LockDataArea(0) != 0) return;
  const uint16_t age = PART78_GetDataAgeByPGN(ISOBUS_PGN_VEHICLE_DIRECTION_SPEED);
  const uint8_t* p = PART78_GetReference_Vehicle_Direction_Speed();
  VDS_data d;
  if (p) memcpy(&d, p, sizeof d);
  PART78_UnlockDataArea();
  if (!p || age > kTractorMaxAgeMs || d.speed == 0xFFFFu) {
    VehiculeDirection_from_can = VD_HEADING_NONE;
    VehiculeDirection_Speed_m_s_factor_1000_from_can = 0xFFFF;
    VehiculeDirection_Speed_km_h_from_can = -1.0f;
    return;
  }
  // A bearing of "not available" or "error" is no heading.
  VehiculeDirection_from_can = d.compass_bearing <= kBearingMax ? float(d.compass_bearing) / 128.0f : VD_HEADING_NONE;
  VehiculeDirection_Speed_km_h_from_can = float(d.speed) / 256.0f;
  const float mm = VehiculeDirection_Speed_km_h_from_can / 3.6f * 1000.0f;
  VehiculeDirection_Speed_m_s_factor_1000_from_can = mm >= 65534.0f ? uint16_t(65534) : uint16_t(mm);
}

uint8_t VehiculeDirection_computation_from_input(void) {
  if (VehiculeDirection_HydIdx == 0xFFFFu) {
    VehiculeDirection_from_input = VehiculeDirection_from_input_without_filter = VD_HEADING_NONE;
    VehiculeDirection_default = VehiculeDirection_default_old = 0;
    return 0;
  }
  // An input without a value (its member lost) gives no heading: its 0 Hz
  // is not a heading of 0 degrees.
  const bool known = HW_IsInputAvailable(kHeadingInput) != 0u;
  const float f = known ? HW_GetFrequency(kHeadingInput) : -1.0f;
  float* t = VehiculeDirection_input_filter_table;
  t[0] = t[1];
  t[1] = t[2];
  t[2] = f;
  const float value = (options() & 0x1u) ? (t[0] + t[1] + t[2]) / 3.0f : f;
  const float per_degree = diag.VehiculeDirection_unit_per_degree; // at least 0.1 from the start-up
  const float low = float(diag.VehiculeDirection_min_value);
  VehiculeDirection_from_input = known && low <= value ? value / per_degree : VD_HEADING_NONE;
  VehiculeDirection_from_input_without_filter = known && low <= f ? f / per_degree : VD_HEADING_NONE;
  VehiculeDirection_default = VehiculeDirection_from_input < 0.0f ? 1u : 0u;
  if (VehiculeDirection_default && !VehiculeDirection_default_old && !alarm_raised) {
    (void)ALARM_SetAlarmRequestState(kAlarmInput, 1);
    alarm_raised = 1;
  }
  VehiculeDirection_default_old = VehiculeDirection_default;
  return VehiculeDirection_default;
}

void VehiculeDirection_computation_from_ws(uint32_t bits) {
  float h;
  memcpy(&h, &bits, sizeof h);
  VehiculeDirection_from_ws = isfinite(h) ? h : VD_HEADING_NONE;
}

void VehiculeDirection_check_top_speed(void) {
  if (!VehiculeDirection_MaxSpeed_active || VehiculeDirection_state == UNDEFINED ||
      !(troncated_speed_f > diag.VehiculeDirection_MaxSpeed)) {
    VehiculeDirection_MaxSpeed_counter = 0;
    return;
  }
  if (++VehiculeDirection_MaxSpeed_counter >= VD_TOP_SPEED_CYCLES) {
    VehiculeDirection_MaxSpeed_counter = 0;
    VehiculeDirection_management(VD_MAX_SPEED_REACHED);
  }
}

void VehiculeDirection_management(uint8_t event) {
  const float t = float(diag.VehiculeDirection_tolerance_angle);
  const bool below_lowest = VehiculeDirection_MinSpeed_active && troncated_speed_f <= diag.VehiculeDirection_MinSpeed;
  const uint8_t old_state = VehiculeDirection_state;
  const float h = define_source();
  uint8_t failure = kNoChange;
  if (h < 0.0f && !source_lost) {
    source_lost = 1;
    failure = 1;
  } else if (h >= 0.0f && source_lost) {
    source_lost = 0;
    failure = 0;
  }
  VehiculeDirection = h;

  switch (event) {
  case VD_INIT_EVENT:
  case VD_END_OF_WORK:
    reset_all();
    break;
  case VD_START_WORK:
    if (VehiculeDirection_state == INTO_THE_ROW) break;
    if (VehiculeDirection_MaxSpeed_active && troncated_speed_f >= diag.VehiculeDirection_MaxSpeed) break;
    if (h < 0.0f) break; // no heading to start the row with: the next valid heading starts it
    VehiculeDirection_Cap0 = VehiculeDirection_next_Cap0 = VD_NO_REFERENCE;
    new_stretch(h, t);
    VehiculeDirection_state = INTO_THE_ROW;
    break;
  case VD_MAX_SPEED_REACHED:
    if (VehiculeDirection_state == UNDEFINED) break;
    VehiculeDirection_Cap0 = VehiculeDirection_next_Cap0 = VehiculeDirection_Ref = VD_NO_REFERENCE;
    VehiculeDirection_state = UNDEFINED;
    break;
  case VD_NEW_DIRECTION:
    if (VehiculeDirection_state == UNDEFINED || below_lowest) break;
    if (h < 0.0f) {
      // No heading: the row direction must be confirmed again. In the row
      // the reference goes too (the next heading starts a new stretch); in
      // the headland the return heading and its window stay, so a short gap
      // does not end the turn: the state stays in every case.
      VehiculeDirection_Cap0 = VD_NO_REFERENCE;
      if (VehiculeDirection_state == INTO_THE_ROW)
        VehiculeDirection_next_Cap0 = VehiculeDirection_Ref = VD_NO_REFERENCE;
      break;
    }
    new_direction(h, t);
    break;
  default:
    break; // events 4, 6, 8, 9 have no caller
  }

  bool to_teldrix = false;
  if (failure != kNoChange) {
    if (VehiculeDirection_display_option) display_block(2, failure);
    to_teldrix = true;
  }
  const uint8_t s = VehiculeDirection_state;
  if (s != old_state) {
    Printf("\r\nVehiculeDirection state : old = %u , new = %u", unsigned(old_state), unsigned(s));
    const bool headland_edge = s == INTO_THE_HEADLAND || (s == INTO_THE_ROW && old_state != UNDEFINED) ||
                               (s == UNDEFINED && old_state != INTO_THE_ROW);
    if (headland_edge && configured(kSensorFunction) && SENSOR_Slot != 255u)
      (void)K_Event_Signal(0, SENSOR_Slot, kSensorHeadlandEvent);
    if (VehiculeDirection_display_option) display_block(1, indicator(s));
    to_teldrix = true;
  }
  if (to_teldrix && DISP_GetDisplayState() >= 3u && PROC_GetGlobalState() >= 5u && configured(kTeldrixOut))
    send_to_teldrix(VehiculeDirection_display_option ? indicator(s) : kIndicatorNeutral, failure);
}

void VehiculeDirection_new_source(uint8_t choice) {
  if (choice >= MAX_AVAILABLE_CHOICE) return;
  const uint16_t o = uint16_t((options() & ~0x7000u) | uint16_t(choice) << 12);
  (void)DIAG_SaveWord(
      reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(&diag) + offsetof(_diag, VehiculeDirection_options)), o);
  VehiculeDirection_Source_UserChoice = choice;
  (void)LOG_AppendText("VehiculeDirection source mode = %u (options 0x%04X)", unsigned(choice), unsigned(o));
  VehiculeDirection_management(VD_END_OF_WORK);
}

uint8_t VehiculeDirection_is_VDS_speed_available(void) {
  return VehiculeDirection_Speed_m_s_factor_1000_from_can != 0xFFFFu ? 1u : 0u;
}
uint16_t VehiculeDirection_get_VDS_speed(void) { return VehiculeDirection_Speed_m_s_factor_1000_from_can; }

// ---- display
void VehiculeDirection_display_init(void) {
  if (!(options() & 0x8000u)) return;
  constexpr uint16_t kSourceObject = UI_OBJ_DIRECTION_LINE_SOURCE, kSourceList = UI_IN_DIRECTION_SOURCE;
  (void)VT_ShowObject(kSourceObject);
  // A source not offered leaves the list (its item becomes the null object).
  for (uint8_t s = 0; s < MAX_AVAILABLE_CHOICE; ++s)
    if (!(VehiculeDirection_Source_UserChoice_available & (1u << s))) (void)VT_ChangeListItem(kSourceList, s, 0xFFFF);
  const uint8_t c = VehiculeDirection_Source_UserChoice;
  (void)VT_ChangeNumericValue(kSourceList, c < MAX_AVAILABLE_CHOICE ? c : 0u);
}

// The work mask's indicator (object 1066 in the grid) is the display's block
// group of the driving direction: entries row, headland, neither and the
// lost source (VD_BLOCK_*); these set the entries, the display task pushes
// them to the terminal.
void VehiculeDirection_init_dpy(void) { VehiculeDirection_dpy_update_WM(kIndicatorNeutral); }

void VehiculeDirection_dpy_update_WM(uint8_t state) {
  uint8_t* t = VehiculeDirectionMaskBlock_StateTable;
  UI_RequestBlock(t, UI_VEHICULEDIR_BLOCKS, VD_BLOCK_ROW, state == kIndicatorRow ? 1u : 0u);
  UI_RequestBlock(t, UI_VEHICULEDIR_BLOCKS, VD_BLOCK_HEADLAND, state == kIndicatorHeadland ? 1u : 0u);
  UI_RequestBlock(t, UI_VEHICULEDIR_BLOCKS, VD_BLOCK_NEUTRAL,
                  state != kIndicatorRow && state != kIndicatorHeadland ? 1u : 0u);
}

void VehiculeDirection_source_failure(uint8_t flag) {
  UI_RequestBlock(VehiculeDirectionMaskBlock_StateTable, UI_VEHICULEDIR_BLOCKS, VD_BLOCK_SOURCE_LOST,
                  flag == 1u ? 1u : 0u);
}
