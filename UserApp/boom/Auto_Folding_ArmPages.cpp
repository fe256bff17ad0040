// The boom's automatic folding: the arm calibration pages' operations. On
// the arm-angle page (data mask 14014, soft key mask 656) and the
// arm-height page (14016, 661) the operator chooses the arms and a point,
// teaches it (the calibration of Auto_Folding_Sensors.cpp), sets how each
// point is judged when reached (a window in tenths of a percent or a hold
// time), enters the two boom-height calibration heights and moves the arms
// by hand with the pages' keys. What changes on the terminal goes to the
// display task as block messages (group '4', codes 1..7 and 14).
//
// All state here is the AUTO_FOLDING task's: it is written only from the
// task's key and value handling (its mailbox); the display task reads
// nothing of it (it gets values in the block messages), so no lock is
// taken.
#include "Auto_Folding_ArmPages.h"

#include "Auto_Folding_Sensors.h"
#include "Auto_Folding_Sequences.h"
#include "Auto_Folding_Task.h"

#include "CL_Alarm.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "SprayingCondition_analog.h"
#include "UI_Diag.h"
#include "UI_Functions.h"
#include "BOOM_Hooks.h"
#include "UI_KeyMessage.h"
#include "UI_VTEvent.h"
#include "cmx_mem.h"

#include <stddef.h>
#include <string.h>
#include "UI_PoolNames.h"

// Set to 1 by INIT_MASK when both angle sensors are available; at 0 key 11 cannot change the
// selection, since there is nothing to choose between.
uint8_t ArmAngle_sensors_selection_available;
// The sensor count is the number of bits set in ArmHeight_sensors_available. It indexes
// ArmHeightCombinaison_available, so it must stay within 0..3.
uint8_t ArmHeight_sensors_number, ArmHeight_comb_selection_available;
uint8_t ArmAngle_point_type, ArmAngle_point_value, ArmHeight_point_type, ArmHeight_point_value;
// The type and value last sent to the display task, compared in send_point_type to flag what
// changed. 255 stands for nothing sent yet, and INIT_VALUE brings it back.
uint8_t ArmAngle_point_type_old = 255, ArmAngle_point_value_old = 255, ArmHeight_point_type_old = 255,
        ArmHeight_point_value_old = 255;
// Working copy of the AUTO_FOLD_OPT_DISPLAY_HEIGHT_CM option bit, forced to 0 at INIT_VALUE when
// HaHr is off. Key 16 of the height page flips both together.
uint8_t ArmHeight_height_displayed_in_cm;
// Bit s - 1: selection s may be chosen, by the number of height sensors.
const uint8_t ArmHeightCombinaison_available[4] = {255, 1, 25, 91};

namespace {

// Shared "nothing" value: no configured function, no page, no return mask, and in
// Arm_store_point_type no entered value.
constexpr uint16_t kNone = 0xFFFFu;
constexpr uint16_t kAnglePage = UI_MASK_PLAIN_1, kHeightPage = UI_MASK_HEIGHT_SETTINGS, kScissorPage = UI_MASK_PLAIN_2,
                   kRowPage = UI_MASK_PLAIN_3;
constexpr uint8_t kAlarmFunctionNotDefined = 68;
// Codes of block group '4' for the display task.
enum : uint8_t {
  kShowAngleSelection = 1,
  kShowAnglePointSelection = 3,
  kShowPointType = 4,
  kShowHeightPointSelection = 6,
  kShowHeightSelection = 7,
  kShowHeightInput = 14,
};
// Flags of the point selection's display.
constexpr uint8_t kListReset = 0x01, kListState = 0x02, kTypeFieldsHidden = 0x04, kTypeFieldsShown = 0x08,
                  kFrameCondition = 0x10, kFramePlain = 0x20;
// Event used only by the angle point selection, when the calibration view opens: it clears the
// point and resets the list but, unlike INIT_MASK, leaves the type fields and the frame as they
// are.
constexpr uint8_t kEventInitCalMask = 34;
constexpr uint8_t kKeyPressed = 1;
// Height manual keys: up on key 13, down on the others; left, middle, right.
// (BOOM_UP_LEFT 265, BOOM_DOWN_LEFT 266, BOOM_UP_RIGHT 267, BOOM_DOWN_RIGHT 268.)
constexpr uint16_t kHeightUp[3] = {265, UI_BOOM_UP_MIDDLE, 267}, kHeightDown[3] = {266, UI_BOOM_DOWN_MIDDLE, 268};

// Byte address inside the settings record. Going through offsets avoids binding typed references
// to packed members, which may be unaligned.
uint8_t* diag_at(size_t offset) { return reinterpret_cast<uint8_t*>(&diag) + offset; }

// A stored point's options word, read and written by bytes (the record is packed).
uint16_t* options_at(size_t field, unsigned index) {
  // The options word lies 2 bytes into each _Sensor_point. The result may be unaligned, so it is
  // meant as a save destination and is not dereferenced here; options() reads through memcpy.
  return reinterpret_cast<uint16_t*>(diag_at(field + index * sizeof(_Sensor_point) + 2u));
}
uint16_t options(size_t field, unsigned index) {
  uint16_t v;
  memcpy(&v, options_at(field, index), 2);
  return v;
}
// Layout of the options word: bit 15 set means judged by time, the low byte is the window or hold
// value. 0x8014 is a time point with value 20. Bits 8..14 are neither shown nor changed on these
// pages.
constexpr uint16_t kTypeTimeBit = 0x8000u, kTypeValueMask = 0x00FFu;
size_t angle_points() { return offsetof(_diag, ArmAngleSensor_point); }
size_t height_points() { return offsetof(_diag, ArmHeightSensor_point); }

// Arguments left out go as 0xFF. The first value is passed ahead of the code in the block message,
// so the parameter order here differs from that of the call.
void compose(uint8_t code, uint8_t a1, uint8_t a2 = 0xFF, uint8_t a3 = 0xFF) {
  (void)DISP_ComposeBlockMessage(AUTO_FOLDING_SETTINGS_PAGE, 0, UI_BLOCK_METHOD_COMMAND, a1, code, a2, 0xFF, a3, 0xFF,
                                 0xFF, 0xFF);
}

// ---- angle sensor selection

void show_angle_selection(uint8_t key_active) { compose(kShowAngleSelection, ArmAngle_sensors_selection, key_active); }

// ---- height sensor selection

void show_height_selection(uint8_t selection, uint8_t key_active) {
  // The previous selection goes along as the third value, so ArmHeight_sensors_selection may only
  // be overwritten after this message is composed.
  compose(kShowHeightSelection, selection, key_active, ArmHeight_sensors_selection);
  compose(kShowHeightInput, selection);
  ArmHeight_sensors_selection = selection;
}

// Each pass clears the lowest set bit: 5 (binary 101) becomes 4, then 0, which gives 2.
uint8_t count_bits(uint8_t v) {
  uint8_t n = 0;
  for (; v; v = uint8_t(v & (v - 1u))) ++n;
  return n;
}

// ---- point types

// The angle point index of the selected point (left block 0..3, right 4..7).
unsigned angle_index() { return ArmAngle_get_sensor_selection_offset() + ArmAngle_point_selection - 1u; }

// Sends on every call, even when nothing changed; the flags tell what did. Bit 0 is a new type,
// bit 1 a new value, bit 7 selected arms with differing settings. If the value goes from 10 to 20
// with the same type and the arms differ, the flags are 0x82.
void send_point_type(uint8_t type, uint8_t value, uint8_t differ, uint8_t& type_old, uint8_t& value_old) {
  uint8_t flags = differ ? 0x80u : 0u;
  if (type != type_old) flags |= 0x01u;
  if (value != value_old) flags |= 0x02u;
  type_old = type, value_old = value;
  compose(kShowPointType, flags, type, value);
}

// Only two types can be read from a stored word; ARM_POINT_TYPE_THRESHOLD is never stored and is
// set by ArmAngle_point_type_management itself.
uint8_t type_of(uint16_t o) { return (o & kTypeTimeBit) ? ARM_POINT_TYPE_TIME : ARM_POINT_TYPE_PERCENT; }

// The threshold of the first arm-angle spraying condition of the selected
// arm(s); false when none.
bool condition_threshold(uint8_t& value, uint8_t& differ) {
  const Left_right_SegmentCondition_Struct* arms = diag.BoomSegment_Cond_Fn.Left_Right_arm;
  const uint8_t sel = ArmAngle_sensors_selection;
  // -1 marks "not found", because 0 is a possible threshold. The test for < 0 in the loop keeps
  // the first match of each side.
  int left = -1, right = -1;
  for (unsigned p = 0; p < 4u; ++p) {
    if (left < 0 && arms[p].Left_Seg_In == LEFT_ARM_ANGLE) left = int(arms[p].Left_Seg_In_threshold & 0xFFu);
    if (right < 0 && arms[p].Right_Seg_In == RIGHT_ARM_ANGLE) right = int(arms[p].Right_Seg_In_threshold & 0xFFu);
  }
  differ = 0;
  if (sel == ARM_ANGLE_SEL_LEFT || sel == ARM_ANGLE_SEL_BOTH) {
    // With both arms selected the left threshold is the one shown, so a missing left condition
    // gives false even if the right has one. Left 30 and right 40 give value 30 and differ 1; a
    // missing right condition does not count as a difference.
    if (left < 0) return false;
    value = uint8_t(left);
    if (sel == ARM_ANGLE_SEL_BOTH && right >= 0 && right != left) differ = 1;
    return true;
  }
  if (sel == ARM_ANGLE_SEL_RIGHT && right >= 0) {
    value = uint8_t(right);
    return true;
  }
  return false;
}

// The height points (index into the stored points) of the selected arms,
// left first; 0 when no stored point is selected.
unsigned height_targets(unsigned (&index)[3]) {
  // Only the points from FOLDED to 1 have stored options, and the test relies on their selection
  // numbers being consecutive. The low and high calibration heights give no target here.
  if (ArmHeight_point_selection < ARM_HEIGHT_SEL_POINT_FOLDED || ArmHeight_point_selection > ARM_HEIGHT_SEL_POINT_1)
    return 0;
  const unsigned p = ArmHeight_point_selection - ARM_HEIGHT_SEL_POINT_FOLDED;
  unsigned n = 0;
  // Each arm owns a block of ARM_HEIGHT_MAX_CAL_POINT points, and bit 0 of the selection is the
  // left arm. Selection 5 (left and right) with p = 1 gives indices 1 and 2 *
  // ARM_HEIGHT_MAX_CAL_POINT + 1.
  for (unsigned arm = 0; arm < 3u; ++arm)
    if (ArmHeight_sensors_selection & (1u << arm)) index[n++] = arm * ARM_HEIGHT_MAX_CAL_POINT + p;
  return n;
}

// Fills at most two of the three entries; the array size matches height_targets so that
// Arm_store_point_type can use one buffer for both. Returns 0 without a selected arm or with a
// point outside 1..ARM_ANGLE_MAX_CAL_POINT.
unsigned angle_targets(unsigned (&index)[3]) {
  if (ArmAngle_point_selection == 0u || ArmAngle_point_selection > ARM_ANGLE_MAX_CAL_POINT) return 0;
  if (ArmAngle_sensors_selection == ARM_ANGLE_SEL_UNDEF) return 0;
  index[0] = angle_index();
  if (ArmAngle_sensors_selection != ARM_ANGLE_SEL_BOTH) return 1;
  // The right arm's block follows the left one directly, so with both arms point 2 gives indices 1
  // and 5.
  index[1] = index[0] + ARM_ANGLE_MAX_CAL_POINT;
  return 2;
}

bool auto_folding_configured() { return HW_IsFunctionConfigured(UI_AUTO_FOLDING) != kNone; }

// Covers both pages, because a manual movement started from one page would also disturb a
// calibration running for the other.
bool calibration_running() { return ArmAngle_cal_is_running() || ArmHeight_cal_is_running(); }

// Each message block must be given back exactly once: a handler either releases it or passes it
// on, never both.
void release(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }

// Back from a page to the settings page of automatic folding: its options
// view, the sequences' table rebuilt.
void back_to_settings_page() {
  AutoFolding_mode_management(INIT_MASK, 0);
  AutoFolding_build_orderly_table();
  AutoFolding_compute_target_and_step_number();
}

// The entered point type or value: 14042 and 14043 (the scissor and row
// pages' own entries) go on to their task, anything else is done here.
void point_type_entry(uint8_t* block, uint16_t value, uint8_t type) {
  // The store function returns a page number only when the entry belongs to the scissor or row
  // page. The block then goes on to that task with its ownership, which is why those branches
  // return before the release.
  const uint16_t result = Arm_store_point_type(value, type);
  if (result == kScissorPage) return UI_RedirectMessageToScissorTask(block);
  if (result == kRowPage) return UI_RedirectMessageToRowTask(block);
  release(block);
}

// Key 4 of a page in its calibration view: idle -> back to the page's
// settings view; ready -> the waiting calibration is abandoned.
template <typename Selection, typename Point>
void calibration_back(uint8_t mode, uint8_t (*state)(uint8_t), Selection selection, Point point) {
  // Any mode other than idle or ready is left alone. In idle the arm selection is not touched, so
  // the operator's choice of arms survives the return to the settings view. The 255 is a filler,
  // as these events do not read the value.
  if (mode == CAL_IDLE_MODE) {
    (void)state(INIT_MASK);
    point(INIT_MASK, 255);
  } else if (mode == CAL_READY_MODE) {
    (void)state(SK_ABORT_CAL);
    selection(SK_ABORT_CAL);
    point(SK_ABORT_CAL, 255);
  }
}

} // namespace

// The fold functions of the arms; the outward keys fall back on the
// symmetric fold-out function.
uint16_t ArmAngle_fold_function(uint8_t key) {
  uint16_t fn = key == 15   ? UI_FLAP_OUT_INNER_LEFT
                : key == 16 ? UI_FLAP_OUT_INNER_RIGHT
                : key == 17 ? UI_FLAP_IN_INNER_LEFT
                            : UI_FLAP_IN_INNER_RIGHT;
  // Only the outward keys have this fallback; an inward key without its own function gives kNone.
  // The second lookup covers the fallback too, so a returned function is always a configured one.
  if ((key == 15 || key == 16) && HW_IsOutFunctionConfigured(fn) == kNone) fn = UI_FLAP_OUT_INNER;
  return HW_IsOutFunctionConfigured(fn) != kNone ? fn : kNone;
}

namespace {

// Owns the block: every path ends in the release at the bottom, except the fold keys, which hand
// the block to the hydraulic event chain.
void angle_page_key(uint8_t* block, uint8_t key, uint8_t event) {
  const bool pressed = event == kKeyPressed;
  switch (key) {
  case 4:
    // One press goes one step back (the release of the same press does nothing).
    if (!pressed) break;
    // Outside the calibration view the key leaves the page, but only when automatic folding is
    // configured. Inside it the key does nothing while a calibration runs; that has to be stopped
    // with key 14 first.
    if (!ArmAngle_is_in_cal_mask()) {
      if (auto_folding_configured()) back_to_settings_page();
    } else if (!ArmAngle_cal_is_running()) {
      calibration_back(ArmAngle_get_mode(), ArmAngle_sensor_mode_management, ArmAngle_sensor_selection_management,
                       ArmAngle_point_selection_management);
    }
    break;
  case 11:
    // Refused in ready mode as well, since the waiting calibration was prepared for the arms
    // selected now.
    if (pressed && !ArmAngle_cal_is_running() && ArmAngle_get_mode() != CAL_READY_MODE) {
      ArmAngle_sensor_selection_management(SK_EVENT);
      // Must follow the selection change, because the type and value shown are read from the newly
      // selected arm.
      ArmAngle_point_type_management(SK_EVENT);
    }
    break;
  case 12:
    if (pressed) (void)ArmAngle_sensor_mode_management(SK_START_CAL);
    break;
  case 14:
    // The selection and list displays are restored only when the mode management accepted the
    // abort, so the key has no visible effect when there is nothing to abort.
    if (pressed && ArmAngle_sensor_mode_management(SK_ABORT_CAL)) {
      ArmAngle_sensor_selection_management(SK_ABORT_CAL);
      ArmAngle_point_selection_management(SK_ABORT_CAL, 255);
    }
    break;
  case 19:
    if (pressed && ArmAngle_sensor_mode_management(SK_EVENT)) ArmAngle_point_selection_management(kEventInitCalMask, 0);
    break;
  case 15:
  case 16:
  case 17:
  case 18: {
    const uint16_t fn = ArmAngle_fold_function(key);
    // The event is not tested, so press and release are both forwarded; dropping the release would
    // keep the hydraulic side from learning that the key was let go.
    if (!calibration_running() && fn != kNone) {
      // The key names its arm's side, as every inner fold key does (a
      // proportional valve drives only the sides it is given).
      reinterpret_cast<CL_Message*>(block)->app_msg.msg.Iso_key_message.HydId = fn;
      UI_SetInnerFoldSides(block);
      // Returns without releasing, because the block now belongs to the event chain. Falling
      // through to the release would free it twice.
      return BOOM_HydraulicEvents().propagate(block, fn, 0);
    }
    break;
  }
  default:
    break;
  }
  release(block);
}

void height_page_key(uint8_t* block, uint8_t key, uint8_t event) {
  const bool pressed = event == kKeyPressed;
  switch (key) {
  case 4:
    if (!pressed) break;
    if (!ArmHeight_is_in_cal_mask()) {
      // Key 14 of the settings page sets the return mask to kNone, so this path is taken only for
      // a page opened from there. With any other return mask the key changes nothing here.
      if (AutoFolding_return_mask == kNone) back_to_settings_page();
    } else if (!ArmHeight_cal_is_running()) {
      // The mode is tested before calibration_back, which may change it.
      if (ArmHeight_mode == CAL_IDLE_MODE && AutoFolding_return_mask == kNone)
        AutoFolding_mode_management(INIT_MASK, 0);
      calibration_back(ArmHeight_mode, ArmHeight_sensor_mode_management, ArmHeight_sensor_selection_management,
                       ArmHeight_point_selection_management);
    }
    break;
  case 11:
    if (pressed && !ArmHeight_cal_is_running() && ArmHeight_mode != CAL_READY_MODE) {
      ArmHeight_sensor_selection_management(SK_EVENT);
      ArmHeight_point_type_management(SK_EVENT);
    }
    break;
  case 12:
    if (pressed) (void)ArmHeight_sensor_mode_management(SK_START_CAL);
    break;
  case 14:
    if (pressed && ArmHeight_sensor_mode_management(SK_ABORT_CAL)) {
      ArmHeight_sensor_selection_management(SK_ABORT_CAL);
      ArmHeight_point_selection_management(SK_ABORT_CAL, 255);
    }
    break;
  case 19:
    if (pressed && ArmHeight_sensor_mode_management(SK_EVENT)) ArmHeight_point_selection_management(INIT_MASK, 0);
    break;
  case 13:
  case 15:
    // The order of the tests matters: during a calibration the function is not called, so there is
    // neither movement nor alarm. The alarm needs a press, so that letting go of the key does not
    // raise it again.
    if (!calibration_running() && ArmHeight_hyd_fct_management(event, key) == 0u && pressed)
      (void)ALARM_SetAlarmRequestState(kAlarmFunctionNotDefined, 1);
    break;
  case 16:
    if (pressed && diag.Height_management_options.bits.HaHr) {
      ArmHeight_height_displayed_in_cm = ArmHeight_height_displayed_in_cm ? 0u : 1u;
      uint32_t o;
      // The option word is read by bytes and only the one bit is flipped by the exclusive or, so
      // the other folding options are saved unchanged.
      memcpy(&o, diag_at(offsetof(_diag, AutoFolding_options)), 4);
      (void)DIAG_SaveDWord(reinterpret_cast<uint32_t*>(diag_at(offsetof(_diag, AutoFolding_options))),
                           o ^ AUTO_FOLD_OPT_DISPLAY_HEIGHT_CM);
      (void)ArmHeight_sensor_mode_management(NEW_UNIT);
    }
    break;
  default:
    break;
  }
  release(block);
}

} // namespace

// ---------------------------------------------------------------- selections

void ArmAngle_sensor_selection_management(uint8_t event) {
  // Sensor 0 is the right arm and sensor 1 the left one, the reverse of the point blocks, where
  // left comes first.
  const bool both = ArmAngle_sensor[0].sensor_available && ArmAngle_sensor[1].sensor_available;
  switch (event) {
  case INIT_VALUE:
    ArmAngle_sensors_selection = ARM_ANGLE_SEL_UNDEF;
    ArmAngle_sensors_selection_available = 0;
    // Built from the sensor_available flags, so these must be set before INIT_VALUE is sent.
    ArmAngle_sensors_available = uint8_t((ArmAngle_sensor[1].sensor_available ? ARM_ANGLE_SENSOR_LEFT : 0u) |
                                         (ArmAngle_sensor[0].sensor_available ? ARM_ANGLE_SENSOR_RIGHT : 0u));
    break;
  case INIT_MASK:
    // Opening the page selects every available arm. With no sensor at all the selection keeps its
    // former value, which is ARM_ANGLE_SEL_UNDEF after INIT_VALUE.
    ArmAngle_sensors_selection_available = both ? 1u : 0u;
    if (both)
      ArmAngle_sensors_selection = ARM_ANGLE_SEL_BOTH;
    else if (ArmAngle_sensor[0].sensor_available)
      ArmAngle_sensors_selection = ARM_ANGLE_SEL_RIGHT;
    else if (ArmAngle_sensor[1].sensor_available)
      ArmAngle_sensors_selection = ARM_ANGLE_SEL_LEFT;
    show_angle_selection(ArmAngle_sensors_selection_available);
    break;
  case SK_EVENT:
    if (!ArmAngle_sensors_selection_available || ArmAngle_sensors_selection == ARM_ANGLE_SEL_UNDEF) break;
    // Steps through 1..ARM_ANGLE_SEL_BOTH and wraps. This relies on the selections being numbered
    // without gaps and BOTH being the highest: if BOTH is 3, then 1 goes to 2, 2 to 3 and 3 back
    // to 1.
    ArmAngle_sensors_selection = uint8_t(ArmAngle_sensors_selection % ARM_ANGLE_SEL_BOTH + 1u);
    show_angle_selection(1);
    break;
  case SK_START_CAL:
  case SK_ABORT_CAL:
    // The key is shown inactive from the start of a calibration and active again after an abort.
    // With a single sensor it was never active, so nothing is sent.
    if (ArmAngle_sensors_selection_available) show_angle_selection(event == SK_ABORT_CAL ? 1u : 0u);
    break;
  default:
    break;
  }
}

void ArmHeight_sensor_selection_management(uint8_t event) {
  switch (event) {
  case INIT_VALUE:
    ArmHeight_sensors_selection = 0;
    ArmHeight_sensors_number = count_bits(ArmHeight_sensors_available);
    ArmHeight_height_displayed_in_cm =
        (diag.AutoFolding_options[0] & AUTO_FOLD_OPT_DISPLAY_HEIGHT_CM) && diag.Height_management_options.bits.HaHr
            ? 1u
            : 0u;
    break;
  case INIT_MASK:
    ArmHeight_sensors_number = count_bits(ArmHeight_sensors_available);
    // The table gives the allowed selections as bits. For two sensors 25 is binary 11001, so
    // selections 1, 4 and 5 (left, right, both); for three, 91 allows 1, 2, 4, 5 and 7.
    ArmHeight_comb_selection_available = ArmHeightCombinaison_available[ArmHeight_sensors_number];
    show_height_selection(ArmHeight_sensors_available, ArmHeight_sensors_number >= 2u ? 1u : 0u);
    break;
  case SK_EVENT: {
    if (ArmHeight_sensors_number < 2u || ArmHeight_sensors_selection == 0u) break;
    uint8_t s = ArmHeight_sensors_selection;
    // Tries the next selections until an allowed one is found. With mask 25, selection 1 skips 2
    // and 3 and stops at 4, and 5 wraps through 6, 7 and 8 to 1. Eight tries bound the loop: if no
    // bit matched, s would be back at its start.
    for (unsigned i = 0; i < 8u; ++i) {
      s = uint8_t(s % 8u + 1u);
      if (ArmHeight_comb_selection_available & (1u << (s - 1u))) break;
    }
    show_height_selection(s, 1);
    break;
  }
  case SK_START_CAL:
  case SK_ABORT_CAL:
    if (ArmHeight_sensors_number >= 2u)
      show_height_selection(ArmHeight_sensors_selection, event == SK_ABORT_CAL ? 1u : 0u);
    break;
  default:
    break;
  }
}

void ArmAngle_point_selection_management(uint8_t event, uint8_t value) {
  // The frame depends on whether a flapping spraying condition is available, because without a
  // selected point the page shows that condition's threshold.
  const uint8_t frame = SprayingCondition_get_flapping_available_state() ? kFrameCondition : kFramePlain;
  uint8_t flags = 0, list_state = 0;
  switch (event) {
  case INIT_VALUE:
    // Returns without a block message: at this stage only the state is reset, and the display
    // follows with INIT_MASK.
    ArmAngle_point_selection = 0;
    return;
  case INIT_MASK:
    ArmAngle_point_selection = 0;
    flags = kListReset | kListState | kTypeFieldsHidden | frame;
    break;
  case SK_START_CAL:
    flags = kListState, list_state = 1;
    break;
  case SK_ABORT_CAL:
  case kEventInitCalMask:
    ArmAngle_point_selection = 0;
    flags = kListReset | kListState;
    break;
  case NEW_VALUE:
    // A chosen point shows its type fields only when automatic folding is configured. Value 0
    // means no point: the fields are hidden and the frame returns to the one for the spraying
    // condition, without resetting the list.
    ArmAngle_point_selection = value;
    if (value)
      flags = uint8_t((auto_folding_configured() ? kTypeFieldsShown : kTypeFieldsHidden) | kFramePlain);
    else
      flags = kListState | kTypeFieldsHidden | frame;
    break;
  default:
    return;
  }
  compose(kShowAnglePointSelection, flags, list_state);
}

void ArmHeight_point_selection_management(uint8_t event, uint8_t value) {
  uint8_t flags = 0, list_state = 0;
  switch (event) {
  case INIT_VALUE:
    ArmHeight_point_selection = 0;
    return;
  case INIT_MASK:
  case SK_ABORT_CAL:
    ArmHeight_point_selection = 0;
    flags = kListReset | kListState;
    break;
  case SK_START_CAL:
    flags = kListState, list_state = 1;
    break;
  case NEW_VALUE:
    // The flags stay 0, so the message carries only the new point; the height page has no type
    // field or frame flags to set.
    ArmHeight_point_selection = value;
    break;
  default:
    return;
  }
  compose(kShowHeightPointSelection, flags, list_state, ArmHeight_point_selection);
}

// ---------------------------------------------------------------- point types

void ArmAngle_point_type_management(uint8_t event) {
  if (event == INIT_VALUE) {
    ArmAngle_point_type_old = ArmAngle_point_value_old = 255;
    return;
  }
  if (event != INIT_MASK && event != SK_EVENT && event != NEW_VALUE) return;
  uint8_t differ = 0;
  // With a point and an arm selected, the stored options are shown; without them the field falls
  // back to the spraying condition's threshold, if there is one.
  if (ArmAngle_point_selection != 0u && ArmAngle_sensors_selection != ARM_ANGLE_SEL_UNDEF) {
    const unsigned i = angle_index();
    const uint16_t o = options(angle_points(), i);
    ArmAngle_point_type = type_of(o);
    ArmAngle_point_value = uint8_t(o & kTypeValueMask);
    if (ArmAngle_sensors_selection == ARM_ANGLE_SEL_BOTH) {
      const uint16_t r = options(angle_points(), i + ARM_ANGLE_MAX_CAL_POINT);
      // Compares only the type bit and the value byte, so differences in bits 8..14 do not count.
      // 0x000A against 0x800A differs in the type bit and gives 1.
      differ = ((o ^ r) & (kTypeTimeBit | kTypeValueMask)) != 0u ? 1u : 0u;
    }
  } else if (SprayingCondition_get_flapping_available_state()) {
    ArmAngle_point_type = ARM_POINT_TYPE_THRESHOLD;
    (void)condition_threshold(ArmAngle_point_value, differ);
  } else {
    return;
  }
  send_point_type(ArmAngle_point_type, ArmAngle_point_value, differ, ArmAngle_point_type_old, ArmAngle_point_value_old);
}

void ArmHeight_point_type_management(uint8_t event) {
  if (event == INIT_VALUE) {
    ArmHeight_point_type_old = ArmHeight_point_value_old = 255;
    return;
  }
  if (event != INIT_MASK && event != SK_EVENT && event != NEW_VALUE) return;
  unsigned index[3];
  const unsigned n = height_targets(index);
  // With no stored point selected, such as one of the two calibration heights, nothing is sent and
  // the last type and value are kept.
  if (n == 0u) return;
  // The first selected arm, left before middle before right, supplies what is shown; the others
  // are only compared with it.
  const uint16_t first = options(height_points(), index[0]);
  uint8_t differ = 0;
  for (unsigned i = 1; i < n; ++i)
    if ((first ^ options(height_points(), index[i])) & (kTypeTimeBit | kTypeValueMask)) differ = 1;
  ArmHeight_point_type = type_of(first);
  ArmHeight_point_value = uint8_t(first & kTypeValueMask);
  send_point_type(ArmHeight_point_type, ArmHeight_point_value, differ, ArmHeight_point_type_old,
                  ArmHeight_point_value_old);
}

// Takes one change per call: value kNone with a type sets the type, any other value sets the value
// byte. Returns kNone when the entry was dealt with or does not apply, and the page number when
// the scissor or row task must take it.
uint16_t Arm_store_point_type(uint16_t value, uint8_t type) {
  const uint16_t page = DISP_GetDisplayMask();
  unsigned index[3];
  unsigned n = 0;
  size_t field = 0;
  bool height = false;
  // The display mask decides which points are meant, since the same input fields serve several
  // pages. The targets are worked out only for the page that is showing.
  if (page == kHeightPage && (n = height_targets(index)) != 0u) {
    field = height_points(), height = true;
  } else if (page == kAnglePage && (n = angle_targets(index)) != 0u) {
    field = angle_points();
  } else {
    return page == kScissorPage || page == kRowPage ? page : kNone;
  }
  for (unsigned i = 0; i < n; ++i) {
    uint16_t o = options(field, index[i]);
    if (value == kNone) {
      if (type == 255u) continue;
      o = type == ARM_POINT_TYPE_TIME ? uint16_t(o | kTypeTimeBit) : uint16_t(o & ~kTypeTimeBit);
    } else {
      // Replaces the low byte and keeps the type: 0x8014 with value 30 becomes 0x801E. Only the
      // low byte of the entry is used, so 300 would be stored as 44.
      o = uint16_t((o & ~kTypeValueMask) | (value & kTypeValueMask));
    }
    (void)DIAG_SaveWord(options_at(field, index[i]), o);
  }
  // The refresh reads the options back from the record, so it has to come after the saves.
  if (height)
    ArmHeight_point_type_management(NEW_VALUE);
  else
    ArmAngle_point_type_management(NEW_VALUE);
  return kNone;
}

// ---------------------------------------------------------------- manual height keys

uint8_t ArmHeight_hyd_fct_management(uint8_t event, uint8_t key) {
  // Stays 1 when no arm is selected, so the caller raises no alarm in that case.
  uint8_t all = 1;
  for (unsigned arm = 0; arm < 3u; ++arm) {
    if (!(ArmHeight_sensors_selection & (1u << arm))) continue;
    const uint16_t fn = key == 13 ? kHeightUp[arm] : kHeightDown[arm];
    const uint16_t idx = HW_IsOutFunctionConfigured(fn);
    if (idx == kNone) {
      // A missing function is reported, but the remaining selected arms are still moved.
      all = 0;
      continue;
    }
    // Every arm gets a block of its own, since the page's key block stays with the caller, which
    // releases it. If no block is obtained, that arm's command is dropped without changing the
    // result.
    uint8_t* block = UI_NewKeyMessage(fn, idx, event, kNone, 0);
    if (block) (void)PROC_RedirectMessageToHardware(block);
  }
  return all;
}

// ---------------------------------------------------------------- the task's entries

uint8_t AutoFolding_arm_page_key(uint8_t* block, uint16_t mask, uint8_t key, uint8_t event) {
  if (mask == UI_SKM_ARM_ANGLE) {
    angle_page_key(block, key, event);
    return 1;
  }
  if (mask == UI_SKM_HEIGHT_SETTINGS) {
    height_page_key(block, key, event);
    return 1;
  }
  if (mask == UI_SKM_AUTO_FOLDING_SETTINGS && event == kKeyPressed && key == 13) {
    // Opening the arm-angle page. The arms and the cleared point must be settled before the type
    // management runs, because it picks what to show from both.
    ArmAngle_sensor_selection_management(INIT_MASK);
    (void)ArmAngle_sensor_mode_management(INIT_MASK);
    ArmAngle_point_selection_management(INIT_MASK, 255);
    ArmAngle_point_type_management(INIT_MASK);
    release(block);
    return 1;
  }
  if (mask == UI_SKM_AUTO_FOLDING_SETTINGS && event == kKeyPressed && key == 14) {
    // Marks the height page as opened from the settings page, so that key 4 leads back there.
    AutoFolding_return_mask = kNone;
    (void)ArmHeight_sensor_mode_management(INIT_MASK);
    ArmHeight_point_selection_management(INIT_MASK, 255);
    ArmHeight_sensor_selection_management(INIT_MASK);
    ArmHeight_point_type_management(INIT_MASK);
    release(block);
    return 1;
  }
  return 0;
}

void ArmCalibration_value(uint8_t* block, uint16_t id, uint32_t value) {
  switch (id) {
  case UI_IN_FOLDING_FIRST:
    // The point is stored first, because both the type display and the mode management work on the
    // current point. If the latter answers nonzero, the arm key and the list are switched to their
    // calibration state.
    ArmAngle_point_selection_management(NEW_VALUE, uint8_t(value));
    ArmAngle_point_type_management(NEW_VALUE);
    if (ArmAngle_sensor_mode_management(NEW_VALUE)) {
      ArmAngle_sensor_selection_management(SK_START_CAL);
      ArmAngle_point_selection_management(SK_START_CAL, 255);
    }
    break;
  case UI_IN_HEIGHT_LIST:
    ArmHeight_point_selection_management(NEW_VALUE, uint8_t(value));
    ArmHeight_point_type_management(NEW_VALUE);
    if (ArmHeight_sensor_mode_management(NEW_VALUE)) {
      ArmHeight_sensor_selection_management(SK_START_CAL);
      ArmHeight_point_selection_management(SK_START_CAL, 255);
    }
    // The height input depends on the chosen point, so it is refreshed after every choice, whether
    // or not a calibration became ready.
    compose(kShowHeightInput, ArmHeight_sensors_selection);
    break;
  case UI_IN_POINT_TYPE:
    // A new type without a value; the choices below pass a value with type 255. Both return here
    // because point_type_entry takes over the block.
    return point_type_entry(block, kNone, uint8_t(value));
  case UI_NV_FOLDING_CHOICE_2:
  case UI_NV_FOLDING_CHOICE_3:
    return point_type_entry(block, uint16_t(value), 255);
  case UI_NV_FOLDING_VALUE: {
    float cm;
    // The 32-bit value carries the bit pattern of a float, so it is copied and not converted:
    // 0x42C80000 is 100.0.
    memcpy(&cm, &value, 4);
    const bool low = ArmHeight_point_selection == ARM_HEIGHT_SEL_POINT_LOW_CAL;
    if (low || ArmHeight_point_selection == ARM_HEIGHT_SEL_POINT_HIGH_CAL) {
      const size_t field =
          low ? offsetof(_diag, Height_management_1stPoint_level) : offsetof(_diag, Height_management_2ndPoint_level);
      // The three floats are stored right arm first, opposite to the selection bits. Selection 5
      // writes the left height at byte offset 8 and the right one at offset 0.
      for (unsigned arm = 0; arm < 3u; ++arm)
        if (ArmHeight_sensors_selection & (1u << arm))
          (void)DIAG_SaveFloat(reinterpret_cast<float*>(diag_at(field + (2u - arm) * sizeof(float))), cm);
    }
    // Sent even when the selected point takes no height, so the field is refreshed after an entry
    // that was not stored.
    compose(kShowHeightInput, ArmHeight_sensors_selection);
    break;
  }
  default:
    break;
  }
  release(block);
}
