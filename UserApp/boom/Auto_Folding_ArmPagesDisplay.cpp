// The arm calibration pages' display hooks (arm angle: data mask 14014, soft
// key mask 656; arm height: 14016, 661), run by the display task for block
// group '4' (codes 1..7 and 14) and the value reports of the arms'
// readings: the page frame's pointers, the arm markers, the point list and
// the point-type fields, the soft keys' looks by calibration mode, the unit
// labels and the boom-height calibration field with its warnings.
//
// Context: the display task only; the values arrive in the block messages,
// the block states are the display task's table; the settings record's
// heights and dead zones are read as the height task saves them (floats
// copied by bytes).
#include "Auto_Folding_ArmPages.h"
#include "Auto_Folding_Sensors.h"
#include "Auto_Folding_Task.h"

#include "BOOM_Hooks.h"
#include "SPR_Hooks.h"
#include "CL_Display.h"
#include "CL_VtServices.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_MaskBlocks.h"
#include "UI_SoftkeyMasks.h"
#include "Units.h"

#include <stddef.h>
#include <string.h>
#include "UI_PoolNames.h"

namespace {

constexpr uint16_t kNone = 0xFFFFu;
constexpr uint16_t kAngleKeys = UI_SKM_ARM_ANGLE, kHeightKeys = UI_SKM_HEIGHT_SETTINGS, kAngleReadyKeys = 688;
// Pointers of the page frame and their contents.
constexpr uint16_t kFrame0 = UI_PTR_PARAM_LINE, kFrame1 = UI_PTR_PARAM_LINE_2, kFrame2 = UI_PTR_PARAM_LINE_3,
                   kFrame3 = UI_PTR_PARAM_LINE_4, kFrame4 = UI_PTR_PARAM_LINE_5;
constexpr uint16_t kAngleSettings = UI_OBJ_ARM_ANGLE_SETTINGS, kPointFields = UI_OBJ_ARM_POINT_FIELDS,
                   kPointPlain = UI_OBJ_ARM_POINT_TYPE, kPointCondition = UI_OBJ_ARM_THRESHOLD,
                   kCalibrationIdle = UI_OBJ_CAL_CHOOSE, kCalibrationReady = UI_OBJ_CAL_READY,
                   kCalibrationRunning = UI_OBJ_CAL_RUNNING, kCalibrationFrame = UI_OBJ_CAL_NOTE;
constexpr uint16_t kHeightSettings = UI_OBJ_ARM_HEIGHT_SETTINGS, kHeightDeadZone = UI_OBJ_ARM_DEAD_ZONE_FRAME,
                   kHeightCalField = UI_OBJ_ARM_HEIGHT_FIELD;
constexpr uint16_t kPageGroup = UI_OBJ_PAGE_INDICATOR;
// Arm markers.
constexpr uint16_t kAngleLeftMarker = UI_PTR_ARM_MARKER_LEFT, kAngleRightMarker = UI_PTR_ARM_MARKER_RIGHT;
constexpr uint16_t kHeightMarkers[3][3] = {
    {UI_PTR_HEIGHT_MARKER_LEFT_1, UI_PTR_HEIGHT_MARKER_LEFT_2, UI_PTR_HEIGHT_MARKER_LEFT_3},
    {UI_PTR_HEIGHT_MARKER_MIDDLE_1, UI_PTR_HEIGHT_MARKER_MIDDLE_2, UI_PTR_HEIGHT_MARKER_MIDDLE_3},
    {UI_PTR_HEIGHT_MARKER_RIGHT_1, UI_PTR_HEIGHT_MARKER_RIGHT_2, UI_PTR_HEIGHT_MARKER_RIGHT_3}};
// An arm chosen for the calibration: its name under its reading (both pages).
constexpr uint16_t kArmChosen[3] = {UI_TXT_ARM_CHOSEN_LEFT, UI_TXT_ARM_CHOSEN_MIDDLE, UI_TXT_ARM_CHOSEN_RIGHT};
// Unit labels.
constexpr uint16_t kUnitTitle = UI_PTR_UNIT_TITLE, kUnitLabels = UI_PTR_UNIT_LABEL_FIRST;
constexpr uint16_t kUnitTitleCm = UI_TXT_UNIT_CM, kUnitTitleCurrent = UI_TXT_UNIT_CURRENT,
                   kUnitTitleRaw = UI_TXT_UNIT_RAW;
constexpr uint16_t kUnitCm[3] = {UI_OBJ_ARM_HEIGHT_CM_LEFT, UI_OBJ_ARM_HEIGHT_CM_MIDDLE, UI_OBJ_ARM_HEIGHT_CM_RIGHT},
                   kUnitRaw[3] = {UI_OBJ_ARM_HEIGHT_RAW_LEFT, UI_OBJ_ARM_HEIGHT_RAW_MIDDLE,
                                  UI_OBJ_ARM_HEIGHT_RAW_RIGHT};
// Fields and lists.
constexpr uint16_t kAnglePointList = UI_IN_FOLDING_FIRST, kPointTypeList = UI_IN_POINT_TYPE,
                   kHeightPointList = UI_IN_HEIGHT_LIST;
constexpr uint16_t kThreshold = UI_NV_FOLDING_CHOICE, kHoldTime = UI_NV_FOLDING_CHOICE_2,
                   kWindow = UI_NV_FOLDING_CHOICE_3;
constexpr uint16_t kAngleLeft = UI_NV_ARM_ANGLE_LEFT, kAngleRight = UI_NV_ARM_ANGLE_RIGHT,
                   kHeightLeft = UI_NV_ARM_HEIGHT_LEFT, kHeightMiddle = UI_NV_ARM_HEIGHT_MIDDLE,
                   kHeightRight = UI_NV_ARM_HEIGHT_RIGHT;
constexpr uint8_t kUnitsRowHeight = 137, kUnitsRowDeadZone = 138;
// Blocks of AutoFoldingMaskBlock_StateTable.
enum : uint8_t {
  kBlockAngleSettings = 0,
  kBlockAngleCal = 1,
  kBlockDeadZone = 2,
  kBlockAngleLeft = 7,
  kBlockAngleRight = 8,
  kBlockPercent = 9,
  kBlockTime = 10,
  kBlockArmsDiffer = 11,
  kBlockHeightSettings = 12,
  kBlockHeightCal = 13,
  kBlockHeightField = 14,
  kBlockHeightLeft = 15,
  kBlockHeightMiddle = 16,
  kBlockHeightRight = 17,
  kBlockPointFields = 18,
  kBlockPointFields2 = 19,
  kBlockHeightWarning = 58,
  kBlockDeadZoneWarning = 59,
};
constexpr uint8_t kFlagsArmsDiffer = 0x80, kFlagType = 0x01, kFlagValue = 0x02;
constexpr uint8_t kUnitCurrentSensor = 0x80;

void block(uint8_t b, bool shown) { UI_RequestBlock(AutoFoldingMaskBlock_StateTable, UI_AUTOFOLDING_BLOCKS, b, shown); }
void set(uint16_t object, uint32_t value) { (void)VT_ChangeNumericValue(object, value); }
void key1(uint16_t mask, bool active) {
  if (active)
    SPR_OperatorKeys().key_active(mask, 1, 1, 0);
  else
    SPR_OperatorKeys().key_inactive(mask, 1, 1, 0);
}

// The calibration view's frame, common to both pages (modes 2, 3, 4).
void calibration_frame(uint8_t mode, uint8_t settings_block, uint8_t cal_block) {
  if (mode == CAL_IDLE_MODE) {
    set(kFrame2, kNone);
    set(kFrame3, kCalibrationIdle);
    set(kFrame4, kNone);
    block(settings_block, false);
    block(cal_block, true);
  } else if (mode == CAL_READY_MODE || mode == CAL_RUNS_MODE) {
    set(kFrame2, kNone);
    set(kFrame3, mode == CAL_READY_MODE ? kCalibrationReady : kCalibrationRunning);
    set(kFrame4, kCalibrationFrame);
  }
}

// The soft keys' looks by mode: positions active and inactive (look 1).
struct Looks {
  uint8_t mode;
  uint8_t active[8], inactive[8]; // 0 ends a list
};
const Looks kAngleLooks[] = {
    {SETTINGS_MODE, {3, 4, 5, 8, 9, 10}, {6, 7}},
    {CAL_IDLE_MODE, {3, 4, 8, 9, 10}, {5, 6, 7}},
    {CAL_READY_MODE, {3, 4, 6, 7, 8, 9, 10}, {5}},
    {CAL_RUNS_MODE, {7}, {3, 4, 5, 6, 8, 9, 10}},
};
const Looks kHeightLooks[] = {
    {SETTINGS_MODE, {2, 3, 5, 10}, {6, 7}},
    {CAL_IDLE_MODE, {2, 3, 10}, {5, 6, 7}},
    {CAL_READY_MODE, {2, 3, 6, 7, 10}, {5}},
    {CAL_RUNS_MODE, {7}, {2, 3, 5, 6, 10}},
};

void soft_keys(uint16_t mask, const Looks (&table)[4], uint8_t mode) {
  for (const Looks& l : table) {
    if (l.mode != mode) continue;
    for (uint8_t p : l.active) {
      // the angle page's fold keys (positions 3, 8 out, 4, 9 in, codes
      // 15..18) only with a fold function to drive
      const uint8_t fold_code = p == 3u ? 15u : p == 8u ? 16u : p == 4u ? 17u : p == 9u ? 18u : 0u;
      if (mask == kAngleKeys && fold_code && ArmAngle_fold_function(fold_code) == kNone)
        SPR_OperatorKeys().key_inactive(mask, p, 1, 0);
      else if (p)
        SPR_OperatorKeys().key_active(mask, p, 1, 0);
    }
    for (uint8_t p : l.inactive)
      if (p) SPR_OperatorKeys().key_inactive(mask, p, 1, 0);
  }
  if (mode == CAL_IDLE_MODE) {
    SPR_OperatorValues().finish_count_down();
    SPR_OperatorValues().finish_count_up();
  } else if (mode == CAL_READY_MODE) {
    SPR_OperatorValues().reload_count_down();
    SPR_OperatorValues().finish_count_up();
  } else if (mode == CAL_RUNS_MODE) {
    SPR_OperatorValues().reload_count_up();
    SPR_OperatorValues().finish_count_down();
  }
}

float stored_float(size_t field, unsigned index) {
  float v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(&diag) + field + index * sizeof(float), sizeof v);
  return v;
}

} // namespace

// ---------------------------------------------------------------- arm angle

void ArmAngle_update_sensor_selection_dpy(uint8_t selection, uint8_t key_active) {
  key1(kAngleKeys, key_active != 0u);
  const bool left = selection == ARM_ANGLE_SEL_LEFT || selection == ARM_ANGLE_SEL_BOTH;
  const bool right = selection == ARM_ANGLE_SEL_RIGHT || selection == ARM_ANGLE_SEL_BOTH;
  if (!left && !right) return;
  set(kAngleLeftMarker, left ? kArmChosen[0] : kNone);
  set(kAngleRightMarker, right ? kArmChosen[2] : kNone);
  block(kBlockAngleLeft, left);
  block(kBlockAngleRight, right);
  BOOM_OperatorBlocks().push_autofolding_blocks();
}

void ArmAngle_update_dpy(uint8_t mode) {
  if (mode == SETTINGS_MODE) {
    set(kFrame0, kAngleSettings);
    set(kFrame1, kNone);
    set(kFrame2, kNone);
    set(kFrame4, kPointFields);
    block(kBlockAngleSettings, true);
    block(kBlockAngleCal, false);
    (void)VT_HideObject(kPageGroup);
    return;
  }
  calibration_frame(mode, kBlockAngleSettings, kBlockAngleCal);
}

void ArmAngle_update_sk_selection(uint8_t mode) {
  soft_keys(kAngleKeys, kAngleLooks, mode);
  if (SPR_OperatorKeys().key_layout() == 0u) {
    if (mode == CAL_IDLE_MODE) DISP_SetSoftkeyMask(kAngleKeys);
    if (mode == CAL_READY_MODE) DISP_SetSoftkeyMask(kAngleReadyKeys);
  }
}

namespace {
void point_selection(uint16_t list, uint8_t flags, uint8_t list_state) {
  if (flags & 0x01u) set(list, 0);
  if (flags & 0x02u) (void)VT_EnableDisableObject(list, list_state == 0u ? 1u : 0u);
}
} // namespace

void ArmAngle_update_point_selection_dpy(uint8_t flags, uint8_t list_state) {
  point_selection(kAnglePointList, flags, list_state);
  if (flags & 0x04u) block(kBlockPointFields, false), block(kBlockPointFields2, false);
  if (flags & 0x08u) block(kBlockPointFields, true), block(kBlockPointFields2, true);
  if (flags & 0x10u) set(kFrame3, kPointCondition);
  if (flags & 0x20u) set(kFrame3, kPointPlain);
}

void ArmAngle_update_point_dpy(uint8_t flags, uint8_t type, uint8_t value) {
  block(kBlockArmsDiffer, (flags & kFlagsArmsDiffer) != 0u);
  if (flags & kFlagType) {
    if (type == ARM_POINT_TYPE_TIME) {
      block(kBlockPercent, false), block(kBlockTime, true);
      set(kHoldTime, value);
      set(kPointTypeList, 0);
    } else if (type == ARM_POINT_TYPE_PERCENT) {
      block(kBlockPercent, true), block(kBlockTime, false);
      set(kWindow, value);
      set(kPointTypeList, 1);
    } else {
      block(kBlockPercent, false), block(kBlockTime, false);
    }
  }
  if (flags & kFlagValue)
    set(type == ARM_POINT_TYPE_TIME ? kHoldTime : type == ARM_POINT_TYPE_PERCENT ? kWindow : kThreshold, value);
}

void ArmAngle_update_sensor_value_dpy(uint8_t bits, uint16_t left, uint16_t right) {
  if (bits & 0x01u) set(kAngleLeft, left);
  if (bits & 0x02u) set(kAngleRight, right);
}

// ---------------------------------------------------------------- arm height

void ArmHeight_update_dpy(uint8_t mode, uint8_t unit_flag) {
  if (unit_flag != 255u || mode == SETTINGS_MODE) {
    const bool cm = ArmHeight_height_displayed_in_cm != 0u;
    if (cm) {
      set(kUnitTitle, kUnitTitleCm);
      for (uint16_t i = 0; i < 3u; ++i) set(uint16_t(kUnitLabels + i), kUnitCm[i]);
    } else {
      if (unit_flag != 255u) set(kUnitTitle, (unit_flag & kUnitCurrentSensor) ? kUnitTitleCurrent : kUnitTitleRaw);
      for (uint16_t i = 0; i < 3u; ++i) set(uint16_t(kUnitLabels + i), kUnitRaw[i]);
    }
  }
  if (mode == SETTINGS_MODE) {
    set(kFrame0, kHeightSettings);
    set(kFrame1, kNone);
    set(kFrame2, diag.Height_management_options.bits.HaHr ? kHeightDeadZone : kHeightCalField);
    set(kFrame3, kPointPlain);
    set(kFrame4, kPointFields);
    block(kBlockHeightSettings, true);
    block(kBlockHeightCal, false);
    block(kBlockHeightLeft, (ArmHeight_sensors_available & 0x01u) != 0u);
    block(kBlockHeightMiddle, (ArmHeight_sensors_available & 0x02u) != 0u);
    block(kBlockHeightRight, (ArmHeight_sensors_available & 0x04u) != 0u);
    (void)VT_HideObject(kPageGroup);
    return;
  }
  calibration_frame(mode, kBlockHeightSettings, kBlockHeightCal);
}

void ArmHeight_update_sk_selection(uint8_t mode) { soft_keys(kHeightKeys, kHeightLooks, mode); }

void ArmHeight_update_point_selection_dpy(uint8_t flags, uint8_t list_state, uint8_t point) {
  point_selection(kHeightPointList, flags, list_state);
  bool dead_zone = false, field = false, types = false;
  if (point == ARM_HEIGHT_SEL_POINT_LOW_CAL || point == ARM_HEIGHT_SEL_POINT_HIGH_CAL) {
    field = true;
  } else if (point >= ARM_HEIGHT_SEL_POINT_FOLDED && point <= ARM_HEIGHT_SEL_POINT_1) {
    types = true;
    // The spraying points also show the dead zone.
    dead_zone = point == ARM_HEIGHT_SEL_POINT_NOT_SPRAY || point == ARM_HEIGHT_SEL_POINT_SPRAY;
  }
  if (flags & 0x02u && list_state != 0u) field = types = dead_zone = false; // a calibration waits or runs
  block(kBlockHeightField, field);
  block(kBlockDeadZone, dead_zone);
  block(kBlockPointFields, types);
  block(kBlockPointFields2, types);
}

void ArmHeight_update_sensor_selection_dpy(uint8_t selection, uint8_t key_active, uint8_t previous) {
  key1(kHeightKeys, key_active != 0u);
  for (unsigned arm = 0; arm < 3u; ++arm) {
    const uint8_t bit = uint8_t(1u << arm);
    if (!((selection ^ previous) & bit)) continue;
    set(kHeightMarkers[arm][0], (selection & bit) ? kArmChosen[arm] : kNone);
    for (unsigned i = 1; i < 3u; ++i) set(kHeightMarkers[arm][i], kNone);
  }
}

void ArmHeight_update_input_field(uint8_t selection) {
  const bool low = ArmHeight_point_selection == ARM_HEIGHT_SEL_POINT_LOW_CAL;
  const bool high = ArmHeight_point_selection == ARM_HEIGHT_SEL_POINT_HIGH_CAL;
  const size_t levels =
      low ? offsetof(_diag, Height_management_1stPoint_level) : offsetof(_diag, Height_management_2ndPoint_level);
  const size_t zones = offsetof(_diag, Height_management_DeadZone);
  const bool hahr = diag.Height_management_options.bits.HaHr != 0u;
  bool first = true, height_differs = false, zone_differs = false;
  float height = 0.0f, zone = 0.0f;
  for (unsigned arm = 0; arm < 3u && !height_differs && !zone_differs; ++arm) {
    if (!(selection & (1u << arm))) continue;
    const float h = stored_float(levels, 2u - arm), z = stored_float(zones, arm);
    if (first) {
      first = false, height = h, zone = z;
      if (low || high) unitsChangeNumericValue(kUnitsRowHeight, h);
      if (hahr) unitsChangeNumericValue(kUnitsRowDeadZone, z);
      continue;
    }
    if ((low || high) && height >= 0.0f && h != height) height_differs = true;
    if (!height_differs && hahr && zone >= 0.0f && z != zone) zone_differs = true;
  }
  block(kBlockHeightWarning, height_differs);
  block(kBlockDeadZoneWarning, zone_differs);
}

void ArmHeight_update_sensor_value_dpy(uint8_t bits, uint16_t first, uint16_t second) {
  if (bits & 0x01u) set(kHeightLeft, first);
  if (bits & 0x02u) set(kHeightRight, second);
  if (bits & 0x04u) set(kHeightMiddle, first);
}
