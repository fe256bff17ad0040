// The application's block groups: their object lists, the refresh calls
// that push one group's pending show and hide requests (the state tables
// of UI_MaskBlocks.h) to the terminal, the application's own block
// messages (commands 35-61 that the tasks send to have a page redrawn in
// the display task, and value reports), the section and section-condition drawings of the work mask
// and the working-information layer switch. Runs in the display task only;
// the state bytes other tasks change (section states) are compared and
// copied byte by byte and a change made during a pass is taken at the next.
#include "SPR_Nozzles.h"
#include "UI_Display.h"
#include "UI_DisplayParameterPages.h"
#include "UI_ObjectGrids.h"
#include "UI_SoftkeyMasks.h"

#include "CL_Display.h"
#include "CL_Message.h"
#include "CL_VtServices.h"
#include "Auto_Folding_Task.h"
#include "HaHr_Task.h"
#include "QMRIII_I_Sensors.h"
#include "RowSpacing_Task.h"
#include "SPR_Inputs.h"
#include "SPR_Tank.h"
#include "SPR_WorkMode.h"
#include "SSM_SensorTask.h"
#include "ScissorPosition_Task.h"
#include "SprayingCondition_analog.h"
#include "TDX_Task.h"
#include "Units.h"
#include "SPR_Sections.h"
#include "SPR_Units.h"
#include "UI_Diag.h"
#include "UI_DisplayAreas.h"
#include "UI_Process.h"
#include "UI_SideDisplay.h"
#include "VehiculeDirection.h"

#include <string.h>
#include "UI_None.h"

uint16_t WorkMaskBlock_List[UI_HYDRAULICS_BLOCKS], CountersMaskBlock_List[UI_COUNTERS_BLOCKS];
uint16_t DfmMaskBlock_List[UI_DFM_BLOCKS], MultiNozzleMaskBlock_List[UI_MULTINOZZLE_BLOCKS],
    WorkingInfoMaskBlock_List[UI_WORKINGINFO_BLOCKS], GlobalMaskBlock_List[UI_GLOBAL_BLOCKS],
    BoomSlantPotiMaskBlock_List[UI_BOOMSLANT_BLOCKS], FlappingMaskBlock_List[UI_FLAPPING_BLOCKS],
    AutoFoldingMaskBlock_List[UI_AUTOFOLDING_BLOCKS], SensorsMaskBlock_List[UI_SENSORS_BLOCKS],
    VehiculeDirectionMaskBlock_List[UI_VEHICULEDIR_BLOCKS], ScissorMaskBlock_List[UI_SCISSOR_BLOCKS],
    RowMaskBlock_List[UI_ROW_BLOCKS];

uint8_t SectionDisplayState_Table[UI_MAX_SECTIONS][2];
uint8_t Sections_FoldSegment_Condition_old[UI_MAX_SECTIONS];
uint8_t Section_Condition_state_old;
uint8_t side_width_element[9][2] = {{20, 2}, {20, 2}, {16, 2}, {12, 2}, {10, 2}, {8, 2}, {6, 2}, {6, 1}, {5, 1}};
uint8_t WorkingInfoLayerVisible, l_layer_old;

namespace {

// The blocks the pool draws, by group (the other entries have no object).
const uint8_t kHydraulicsBlocks[] = {UI_HYD_BLOCK(UI_OBJ_HYD_EXTERNAL_RATE), UI_HYD_BLOCK(UI_OBJ_HYD_COUNTERS_FROZEN),
                                     UI_HYD_BLOCK(UI_OBJ_HYD_RINSING),       UI_HYD_BLOCK(UI_OBJ_HYD_PUMP_STOPPED),
                                     UI_HYD_BLOCK(UI_OBJ_HYD_PUMP_TURNING),  UI_HYD_BLOCK(UI_OBJ_HYD_SECTION_RATES),
                                     UI_HYD_BLOCK(UI_OBJ_HYD_FAN_TURNING),   UI_HYD_BLOCK(UI_OBJ_HYD_FAN_STOPPED),
                                     UI_HYD_BLOCK(UI_OBJ_HYD_VALUE_TOO_WIDE)};
const uint8_t kGlobalBlocks[] = {UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_BOOM_LOCKED),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_TWO_STAGE),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_LOCK),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SPEED_SIMULATED),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_LIMIT_1),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_LIMIT_2),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SLOPE_LEVEL),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SLOPE_LEFT),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SLOPE_RIGHT),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SHOWN_TANK_1),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SHOWN_TANK_2),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SHOWN_VOLUME_1),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_SHOWN_VOLUME_2),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_REMAINING_TANK_1),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_REMAINING_TANK_2),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_ANALOG_CONDITIONS_ON),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_ANALOG_CONDITIONS),
                                 UI_GLOBAL_BLOCK(UI_OBJ_GLOBAL_FLOW_ESTIMATED)};
const uint8_t kWorkingInfoBlocks[] = {6, 7};

void fill(uint16_t* list, uint8_t count, const uint8_t* blocks, uint8_t n, uint16_t base) {
  for (uint8_t i = 0; i < count; ++i) list[i] = 0xFFFFu;
  for (uint8_t i = 0; i < n; ++i)
    if (blocks[i] < count) list[blocks[i]] = uint16_t(base + blocks[i]);
}

template <size_t N> void empty(uint16_t (&list)[N]) {
  for (size_t i = 0; i < N; ++i) list[i] = 0xFFFFu;
}

uint8_t push(uint8_t group) {
  if (group) DISP_UpdateToggleBlockList(group);
  return group;
}

} // namespace

// The work mask's, the global, the working information and the counters
// groups, with the side configuration page's marks.
static void work_and_global_block_lists(void) {
  fill(WorkMaskBlock_List, UI_HYDRAULICS_BLOCKS, kHydraulicsBlocks, sizeof kHydraulicsBlocks, UI_BLOCKS_HYDRAULICS);
  UI_GpsDrivingBlockObjects(WorkMaskBlock_List); // the task controller's section control
  // The fan's preset in force (the fan keys' highlights of preset 1, 2 and
  // the automatic preset).
  constexpr uint8_t kFanPreset1 = 132, kFanPreset2 = 133, kFanAutomatic = 215; // blocks
  WorkMaskBlock_List[kFanPreset1] = UI_OBJ_FAN_SHOWN_PRESET_1;
  WorkMaskBlock_List[kFanPreset2] = UI_OBJ_FAN_SHOWN_PRESET_2;
  WorkMaskBlock_List[kFanAutomatic] = UI_OBJ_FAN_SHOWN_AUTOMATIC;
  fill(GlobalMaskBlock_List, UI_GLOBAL_BLOCKS, kGlobalBlocks, sizeof kGlobalBlocks, UI_BLOCKS_GLOBAL);
  // The side configuration page's marks: the side indicator (45 right, 46
  // left), the selected area (96-103) and the fields differing within a
  // range of sides (104 + check type; type 2 is never marked).
  GlobalMaskBlock_List[45] = UI_OBJ_SIDE_MARK_RIGHT;
  GlobalMaskBlock_List[46] = UI_OBJ_SIDE_MARK_LEFT;
  constexpr uint8_t kAreaMarks = 8, kRangeMarks = 6, kNeverMarkedType = 2;
  constexpr uint8_t kAreaMarksFirst = 96, kRangeMarksFirst = 104; // their blocks
  for (uint8_t a = 0; a < kAreaMarks; ++a)
    GlobalMaskBlock_List[kAreaMarksFirst + a] = uint16_t(UI_OBJ_SIDE_AREA_MARK_FIRST + a);
  for (uint8_t t = 0; t < kRangeMarks; ++t)
    if (t != kNeverMarkedType) GlobalMaskBlock_List[kRangeMarksFirst + t] = uint16_t(UI_OBJ_SIDE_RANGE_MARK_FIRST + t);
  fill(WorkingInfoMaskBlock_List, UI_WORKINGINFO_BLOCKS, kWorkingInfoBlocks, sizeof kWorkingInfoBlocks,
       UI_BLOCKS_WORKINGINFO);
  for (uint8_t i = 0; i < UI_COUNTERS_BLOCKS; ++i) CountersMaskBlock_List[i] = uint16_t(UI_BLOCKS_COUNTERS + i);
}

// The nozzle holders' group (its flow meter group empty).
static void multinozzle_block_list(void) {
  empty(DfmMaskBlock_List);
  empty(MultiNozzleMaskBlock_List);
  // By the nozzle holders of the spraying area: holder n's set (its
  // picture) or its empty outline, the marks and frames of the automatic
  // and of a saved choice, the set in use and the drop-size mark.
  constexpr uint8_t kNozzleHolders = 4;
  for (uint8_t n = 0; n < kNozzleHolders; ++n) {
    MultiNozzleMaskBlock_List[UI_MN_BLOCK_SET_FIRST + n] = uint16_t(UI_OBJ_VARIO_HOLDER_SET_FIRST + n);
    MultiNozzleMaskBlock_List[UI_MN_BLOCK_EMPTY_SET_FIRST + n] = uint16_t(UI_OBJ_VARIO_EMPTY_SET_FIRST + n);
  }
  static const struct {
    uint8_t block;
    uint16_t object;
  } kHolderMarks[] = {{UI_MN_BLOCK_AUTOMATIC_MARK, UI_OBJ_VARIO_AUTOMATIC_MARK},
                      {UI_MN_BLOCK_AUTOMATIC_FRAME, UI_OBJ_VARIO_AUTOMATIC_FRAME},
                      {UI_MN_BLOCK_SAVED_MARK, UI_OBJ_VARIO_SAVED_MARK},
                      {UI_MN_BLOCK_SAVED_FRAME, UI_OBJ_VARIO_SAVED_FRAME},
                      {UI_MN_BLOCK_SECOND_SET_1, UI_OBJ_VARIO_SET1_MARK},
                      {UI_MN_BLOCK_SECOND_SET_2, UI_OBJ_VARIO_SET2_MARK},
                      {UI_MN_BLOCK_DROP_SIZE, UI_OBJ_VARIO_DROP_SIZE_MARK}};
  for (const auto& b : kHolderMarks) MultiNozzleMaskBlock_List[b.block] = b.object;
}

// The automatic folding group: the arm calibration and settings pages and
// the work mask's folding cell (the boom slant and flapping groups empty).
static void autofolding_block_list(void) {
  empty(BoomSlantPotiMaskBlock_List);
  empty(FlappingMaskBlock_List);
  empty(AutoFoldingMaskBlock_List);
  // The arm calibration pages' blocks (Auto_Folding_ArmPagesDisplay.cpp).
  static const struct {
    uint8_t block;
    uint16_t object;
  } kArmPageBlocks[] = {
      {0, UI_OBJ_ARM_ANGLE_SETTINGS_LABEL},   {1, UI_OBJ_ARM_ANGLE_CAL_LABEL},   {2, UI_OBJ_ARM_DEAD_ZONE},
      {9, UI_OBJ_ARM_POINT_WINDOW},           {10, UI_OBJ_ARM_POINT_HOLD_TIME},  {11, UI_OBJ_ARM_POINTS_DIFFER},
      {12, UI_OBJ_ARM_HEIGHT_SETTINGS_LABEL}, {13, UI_OBJ_ARM_HEIGHT_CAL_LABEL}, {14, UI_OBJ_ARM_HEIGHT_FIELD},
      {18, UI_OBJ_ARM_POINT_FIELDS},          {19, UI_OBJ_ARM_POINT_TYPE},       {58, UI_OBJ_ARM_HEIGHTS_DIFFER},
      {59, UI_OBJ_ARM_DEAD_ZONES_DIFFER}};
  for (const auto& b : kArmPageBlocks) AutoFoldingMaskBlock_List[b.block] = b.object;
  // The work mask's automatic folding cell: the sequence running (54), the
  // sequence model's warning (55), play (56) and pause (57).
  static const uint16_t kWorkMaskFolding[] = {UI_OBJ_AUTOFOLDING_RUNNING, UI_OBJ_AUTOFOLDING_WARNING,
                                              UI_OBJ_AUTOFOLDING_PLAY, UI_OBJ_AUTOFOLDING_PAUSE};
  constexpr uint8_t kWorkMaskFoldingFirst = 54;
  for (uint8_t i = 0; i < sizeof kWorkMaskFolding / sizeof kWorkMaskFolding[0]; ++i)
    AutoFoldingMaskBlock_List[kWorkMaskFoldingFirst + i] = kWorkMaskFolding[i];
  // Their readings: the angle page's left and right values, the height
  // page's columns (left, middle, right).
  AutoFoldingMaskBlock_List[7] = UI_OBJ_ARM_ANGLE_LEFT_VALUE;
  AutoFoldingMaskBlock_List[8] = UI_OBJ_ARM_ANGLE_RIGHT_VALUE;
  AutoFoldingMaskBlock_List[15] = UI_OBJ_ARM_HEIGHT_LEFT_VALUE;
  AutoFoldingMaskBlock_List[16] = UI_OBJ_ARM_HEIGHT_MIDDLE_VALUE;
  AutoFoldingMaskBlock_List[17] = UI_OBJ_ARM_HEIGHT_RIGHT_VALUE;
  // The settings page's arm buttons: the mark (arm selected) and the place
  // (arm present) of each of the 15 buttons.
  constexpr uint8_t kArmSelected = 24, kArmPresent = 39, kArmButtons = 15;
  for (uint8_t i = 0; i < kArmButtons; ++i) {
    AutoFoldingMaskBlock_List[kArmSelected + i] = uint16_t(UI_OBJ_AFM_ARM_SELECTED + i);
    AutoFoldingMaskBlock_List[kArmPresent + i] = uint16_t(UI_OBJ_AFM_ARM_PRESENT + i);
  }
  // The settings page's two views (blocks 20 step editing, 21 options) and
  // its headland options' marks (22 folding, 23 unfolding).
  static const uint16_t kSettingsPageBlocks[] = {UI_OBJ_AFM_STEP_SETTINGS, UI_OBJ_AFM_OPTIONS,
                                                 UI_OBJ_AFM_HEADLAND_FOLD_EQUAL, UI_OBJ_AFM_HEADLAND_UNFOLD_EQUAL};
  constexpr uint8_t kSettingsPageFirst = 20;
  for (uint8_t i = 0; i < sizeof kSettingsPageBlocks / sizeof kSettingsPageBlocks[0]; ++i)
    AutoFoldingMaskBlock_List[kSettingsPageFirst + i] = kSettingsPageBlocks[i];
}

// The sensors', driving direction's, scissor's and row spacing's groups.
static void sensor_and_position_block_lists(void) {
  // The ultrasonic sensors' state (auto, off, manual, in the headland) and fault on the work mask.
  static const uint16_t kSensors[UI_SENSORS_BLOCKS] = {UI_OBJ_SENSOR_AUTO, UI_OBJ_SENSOR_OFF, UI_OBJ_SENSOR_MANUAL,
                                                       UI_OBJ_SENSOR_SUSPENDED, UI_OBJ_SENSOR_FAULT};
  memcpy(SensorsMaskBlock_List, kSensors, sizeof kSensors);
  static const uint16_t kDrivingDirection[UI_VEHICULEDIR_BLOCKS] = {VD_OBJ_ROW, VD_OBJ_HEADLAND, VD_OBJ_NEUTRAL,
                                                                    VD_OBJ_SOURCE_LOST};
  memcpy(VehiculeDirectionMaskBlock_List, kDrivingDirection, sizeof kDrivingDirection);
  // The scissor and row-spacing settings pages (ScissorPosition_Task.cpp,
  // RowSpacing_Task.cpp): the point line's labels, the level and dead-zone
  // fields with their warnings, the part columns; and the AUTO marks on
  // the work mask (scissor blocks 2 and 3, row block 2).
  static const uint16_t kScissorPage[UI_SCISSOR_BLOCKS] = {
      UI_OBJ_SCISSOR_SETTINGS_LABEL,    UI_OBJ_SCISSOR_CAL_LABEL,     UI_OBJ_SCISSOR_MARK,
      UI_OBJ_SCISSOR_AUTO_MARK,         UI_OBJ_SCISSOR_DEAD_ZONE,     UI_OBJ_SCISSOR_LEVEL,
      UI_OBJ_SCISSOR_DEAD_ZONES_DIFFER, UI_OBJ_SCISSOR_LEVELS_DIFFER, UI_OBJ_SCISSOR_LEFT_VALUE,
      UI_OBJ_SCISSOR_MIDDLE_VALUE,      UI_OBJ_SCISSOR_RIGHT_VALUE};
  memcpy(ScissorMaskBlock_List, kScissorPage, sizeof kScissorPage);
  static const uint16_t kRowPage[UI_ROW_BLOCKS] = {
      UI_OBJ_ROW_SETTINGS_LABEL, UI_OBJ_ROW_CAL_LABEL,         UI_OBJ_ROW_AUTO_MARK,     UI_OBJ_ROW_DEAD_ZONE,
      UI_OBJ_ROW_LEVEL,          UI_OBJ_ROW_DEAD_ZONES_DIFFER, UI_OBJ_ROW_LEVELS_DIFFER, UI_OBJ_ROW_LEFT_COLUMN,
      UI_OBJ_ROW_RIGHT_COLUMN,   UI_OBJ_ROW_WORK_DIFFERS};
  memcpy(RowMaskBlock_List, kRowPage, sizeof kRowPage);
}

void UI_BuildWorkMaskBlockLists(void) {
  work_and_global_block_lists();
  multinozzle_block_list();
  autofolding_block_list();
  sensor_and_position_block_lists();
}

void ProcessGlobalMaskBlocks(void) { (void)push(GLOBAL_UpdateId); }
void ProcessWorkMaskBlocks(void) {
  (void)push(HYDRAULICS_UpdateId);
  ProcessGlobalMaskBlocks();
}
void ProcessLayersBlocks(void) { (void)push(WORKINGINFO_UpdateId); }
void ProcessCountersMaskBlocks(void) { (void)push(COUNTERS_UpdateId); }
void ProcessDfmMaskBlocks(void) { (void)push(DFM_UpdateId); }
void ProcessFlappingMaskBlocks(void) { (void)push(FLAPPING_UpdateId); }
void ProcessMultiNozzleBlocks(void) { (void)push(MULTINOZZLE_UpdateId); }
void ProcessAutoFoldingMaskBlocks(void) { (void)push(AutoFolding_UpdateId); }
void ProcessBoomSlantPotiMaskBlocks(void) { (void)push(BoomSlantPoti_UpdateId); }
void ProcessRowMaskBlocks(void) { (void)push(RowPosition_UpdateId); }
void ProcessScissorMaskBlocks(void) { (void)push(ScissorPosition_UpdateId); }
void ProcessSensorsMaskBlocks(void) { (void)push(Sensors_UpdateId); }
void ProcessVehiculeDirectionMaskBlocks(void) { (void)push(VehiculeDirection_UpdateId); }

// ---------------------------------------------------------------- application block messages

namespace {

uint8_t boom_pages(uint8_t s, uint8_t a1, uint8_t a2, uint8_t a3) {
  switch (s) {
  case 1:
    ArmAngle_update_sensor_selection_dpy(a1, a2);
    return 0;
  case 2:
    ArmAngle_update_dpy(a1), ArmAngle_update_sk_selection(a1);
    break;
  case 3:
    ArmAngle_update_point_selection_dpy(a1, a2);
    break;
  case 4:
    ArmAngle_update_point_dpy(a1, a2, a3);
    break;
  case 5:
    ArmHeight_update_dpy(a1, a2), ArmHeight_update_sk_selection(a1);
    break;
  case 6:
    ArmHeight_update_point_selection_dpy(a1, a2, a3);
    break;
  case 7:
    ArmHeight_update_sensor_selection_dpy(a1, a2, a3);
    return 0;
  case 8:
    AutoFolding_update_parameters_mask(a1, a2, a3);
    break;
  case 9:
    AutoFolding_update_list(a1, a2, a3);
    break;
  case 10:
    AutoFolding_update_AFM();
    break;
  case 14:
    ArmHeight_update_input_field(a1);
    break;
  default:
    return 0;
  }
  ProcessAutoFoldingMaskBlocks();
  return s == 2u ? 0u : 1u;
}

uint8_t scissor(uint8_t s, uint8_t a1, uint8_t a2, uint8_t a3) {
  switch (s) {
  case 1:
    ScissorPosition_WM_update(a1);
    break;
  case 2:
    ScissorPosition_settings_update(a1, a2), ScissorPosition_settings_update_sk(a1);
    break;
  case 3:
    ScissorPosition_settings_update_hyd_sk(a1);
    return 0;
  case 4:
    ScissorPosition_settings_update_point_list(a1, a3);
    break;
  case 5:
    ScissorPosition_settings_update_point_list(a2, a3), ScissorPosition_settings_update_selection(a3);
    break;
  default:
    return 0;
  }
  ProcessScissorMaskBlocks();
  if (s == 4u || s == 5u) ProcessAutoFoldingMaskBlocks();
  return 0;
}

uint8_t row_spacing(uint8_t s, uint8_t a1, uint8_t a2, uint8_t a3) {
  switch (s) {
  case 1:
    RowSpacing_settings_update(a1);
    break;
  case 2:
    break;
  case 3:
    RowSpacing_settings_update_sk(a1, a2);
    break;
  case 4:
    RowSpacing_settings_update_selection(a3);
    break;
  case 5:
    RowSpacing_settings_update_point_list(a1, a2, a3), ProcessAutoFoldingMaskBlocks();
    break;
  case 6:
    RowSpacing_unit_update(a1);
    break;
  case 7:
    RowSpacing_settings_update_hyd_sk(a1);
    return 0;
  case 8:
    RowSpacingPosition_WM_update(a1);
    break;
  case 9:
    RowSpacing_space_default_WM_update(a1);
    break;
  default:
    return 0;
  }
  ProcessRowMaskBlocks();
  return 0;
}

// The application block commands 35..61 (the tasks' display requests), one
// function each; 1 = refresh.
struct BlockArgs {
  const uint8_t* m;
  uint8_t a1, s, a2, a3;
};
uint8_t sections_state(const BlockArgs&) {
  SectionsStateUpdate(0);
  return 1;
}
uint8_t hydraulics_block(const BlockArgs& x) {
  uint8_t copy[CL_MSG_SIZE];
  memcpy(copy, x.m, sizeof copy);
  copy[2] = HYDRAULICS_UpdateId;
  copy[16] = 2;
  (void)DISP_ProcessBlockMessage(copy);
  Hide_Show_Pnv_Mode();
  return 1;
}
uint8_t work_mask(const BlockArgs&) {
  DISP_SetDisplayMask(UI_WORK_MASK);
  DISP_SetSoftkeyMask(UI_WORK_SOFTKEY_MASK);
  return 1;
}
uint8_t boom_overview(const BlockArgs&) {
  DISP_SetDisplayMask(UI_MASK_BOOM_OVERVIEW);
  DISP_SetSoftkeyMask(diag.SKM_Klappung);
  return 1;
}
uint8_t slant_keys(const BlockArgs& x) {
  switch_sk_BoomSlantPoti(x.a1, x.s);
  return 1;
}
uint8_t speed_calibration_keys(const BlockArgs& x) {
  switch_sk_cal_mask_Speed(x.s);
  return 1;
}
uint8_t flow_calibration_keys(const BlockArgs& x) {
  switch_sk_cal_mask_Flow(x.s);
  return 1;
}
uint8_t multi_nozzle_keys(const BlockArgs&) {
  switch_sk_MultiNozzle_mask(UI_NONE, Page_Index_MultiNozzle);
  return 1;
}
uint8_t set_value_substitution(const BlockArgs&) {
  substitute_set_value_by_deviation(1);
  return 1;
}
uint8_t two_step_filling(const BlockArgs&) {
  update_2Stepfilling_display();
  return 1;
}
uint8_t refresh_only(const BlockArgs&) { return 1; }
uint8_t function_buttons(const BlockArgs& x) {
  if (x.a1 == 1u)
    Show_hide_act_fct_button(0);
  else if (x.a1 == 2u)
    Show_hide_group_fct_button(0);
  if (x.s == 1u)
    Show_hide_act_fct_button(1);
  else if (x.s == 2u)
    Show_hide_group_fct_button(1);
  return 1;
}
uint8_t spraying_units_state(const BlockArgs&) {
  const uint16_t shown = DISP_GetDisplayMask();
  Update_SU_state_display(shown == UI_MASK_REGULATION_SETTINGS ? 1u : shown == UI_MASK_SENSOR_SETTINGS ? 2u : 0u);
  return 1;
}
uint8_t regulation_mode(const BlockArgs& x) {
  Init_RegulationMode_mask(x.a1);
  return 1;
}
uint8_t boom_page(const BlockArgs& x) { return boom_pages(x.s, x.a1, x.a2, x.a3); }
uint8_t auto_folding(const BlockArgs& x) {
  if (x.s == 11u)
    AutoFolding_WM_sk_update(x.a1);
  else if (x.s == 12u)
    AutoFolding_WM_update(x.a1);
  else if (x.s == 13u)
    AutoFolding_default_WM_update(x.a1);
  else
    return 0;
  if (x.s == 11u) return 0;
  ProcessAutoFoldingMaskBlocks();
  return 1;
}
uint8_t pressure_calibration(const BlockArgs& x) {
  ManagePressureCalParametersDisplay(UI_NONE, x.s);
  switch_sk_PressureCal(UI_NONE, x.s);
  return 1;
}
uint8_t sensors(const BlockArgs& x) {
  if (x.s == 1u)
    SSM_WM_update(x.a1), ProcessSensorsMaskBlocks();
  else if (x.s == 2u)
    SSM_Default_indicator_update(x.a1), ProcessSensorsMaskBlocks();
  else if (x.s == 3u)
    SSM_Closing_shifting_dpy_management(x.a1);
  else if (x.s == 4u)
    SSM_Opening_shifting_dpy_management(x.a1);
  return 0;
}
uint8_t height(const BlockArgs& x) {
  if (x.s == 1u) HAHR_WM_update(x.a1), ProcessWorkMaskBlocks();
  return 0;
}
uint8_t work_mode(const BlockArgs& x) {
  if (x.s == 1u) WorkMode_dpy_update(x.a1), ProcessWorkMaskBlocks();
  return 0;
}
uint8_t driving_direction(const BlockArgs& x) {
  if (x.s == 1u)
    VehiculeDirection_dpy_update_WM(x.a1), ProcessVehiculeDirectionMaskBlocks();
  else if (x.s == 2u)
    VehiculeDirection_source_failure(x.a1), ProcessVehiculeDirectionMaskBlocks();
  return 0;
}
uint8_t scissor_position(const BlockArgs& x) { return scissor(x.s, x.a1, x.a2, x.a3); }
uint8_t row(const BlockArgs& x) { return row_spacing(x.s, x.a1, x.a2, x.a3); }

struct BlockCommand {
  uint8_t code;
  uint8_t (*run)(const BlockArgs&);
};
const BlockCommand kBlockCommands[] = {
    {35, sections_state},
    {36, hydraulics_block},
    {37, work_mask},
    {38, boom_overview},
    {39, slant_keys},
    {40, speed_calibration_keys},
    {41, flow_calibration_keys},
    {42, multi_nozzle_keys},
    {43, set_value_substitution},
    {46, two_step_filling},
    {47, refresh_only},
    {48, refresh_only},
    {49, function_buttons},
    {50, spraying_units_state},
    {51, regulation_mode},
    {52, boom_page},
    {54, auto_folding},
    {55, pressure_calibration},
    {56, sensors},
    {57, height},
    {58, work_mode},
    {59, driving_direction},
    {60, scissor_position},
    {61, row},
};

uint8_t command(const uint8_t* m) {
  const BlockArgs x{m, m[4], m[5], m[6], m[8]};
  for (const BlockCommand& c : kBlockCommands)
    if (c.code == m[2]) return c.run(x);
  return 0;
}

void value_report(const uint8_t* m) {
  const uint8_t code = m[2], a1 = m[4];
  const uint16_t v1 = uint16_t(m[6] | (m[7] << 8)), v2 = uint16_t(m[10] | (m[11] << 8));
  switch (code) {
  case 52:
    ArmAngle_update_sensor_value_dpy(a1, v1, v2);
    break;
  case 53:
    ArmHeight_update_sensor_value_dpy(a1, v1, v2);
    break;
  case 54:
    AutoFolding_sequence_running_management_dpy(v1, v2);
    break;
  case 60:
    ScissorPosition_update_sensor_value_dpy(a1, v1);
    break;
  case 61:
    RowSpacing_update_sensor_value_dpy(a1, v1);
    break;
  default:
    break;
  }
}

} // namespace

uint8_t UI_HandleBlockListMessage(const uint8_t* message) {
  if (!message) return 0;
  const CL_Message* m = reinterpret_cast<const CL_Message*>(message);
  if (m->app_msg.msg_type != APPLICATION_MESSAGE || m->app_msg.app_opcode != BLOCK_UPDATE) return 0;
  const uint8_t method = m->app_msg.msg.Block_update.block_method;
  if (method == UI_BLOCK_METHOD_COMMAND) return command(message);
  if (method == UI_BLOCK_METHOD_VALUE) value_report(message);
  return 0;
}

// ---------------------------------------------------------------- sections

namespace {

// The state object an element shows for a section display state, 0 when
// the state changes nothing; *hide when it hides it.
uint16_t element_object(uint8_t state, bool* hide, uint8_t* fill_type) {
  *hide = false;
  *fill_type = 0;
  switch (state) {
  case 0:
    return UI_OBJ_SECTION_STATE0;
  case 1:
    return UI_OBJ_SECTION_STATE1;
  case 2:
    return UI_OBJ_SECTION_STATE2;
  case 3:
    return UI_OBJ_SECTION_STATE3;
  case 4:
    *fill_type = 2;
    return UI_OBJ_SECTION_STATE4;
  case 5:
  case 6:
    *hide = true;
    return UI_OBJ_SECTION_STATE4;
  case 14:
    return UI_OBJ_SECTION_STATE14;
  default:
    return 0;
  }
}

uint8_t section_count(void) {
  return anz_teilbreiten_total_b < UI_MAX_SECTIONS ? anz_teilbreiten_total_b : uint8_t(UI_MAX_SECTIONS);
}

} // namespace

uint8_t ProcessSectionsBlocks(void) {
  const uint8_t n_sections = section_count();
  const uint8_t k = First_side_out == 0u ? 1u : 0u;
  uint16_t e = 0;
  for (uint8_t s = 0; s < n_sections; ++s) {
    const uint8_t n = diag.Side_Table[s];
    const uint8_t now = SectionDisplayState_Table[s][0], shown = SectionDisplayState_Table[s][1];
    // Elements beyond the drawn strip have no objects: nothing is sent for them.
    if ((now & 0x0Fu) != (shown & 0x0Fu)) {
      bool hide;
      uint8_t fill_type;
      const uint16_t base = element_object(now & 0x0Fu, &hide, &fill_type);
      // The state pictures are stacked in the strip's container: the one
      // of the shown state goes when another is shown, else it would stay
      // drawn over (or under) the new one and the screen keep the old state.
      bool old_hide;
      uint8_t old_fill;
      const uint16_t old = element_object(shown & 0x0Fu, &old_hide, &old_fill);
      const bool drop_old = base && !hide && old && !old_hide && old != base;
      for (uint8_t j = 0; base && j < n && e + j < UI_SECTION_ELEMENTS; ++j) {
        if (drop_old) (void)VT_HideShowObject(uint16_t(old + e + j), 0u);
        (void)VT_HideShowObject(uint16_t(base + e + j), hide ? 0u : 1u);
        (void)VT_ChangeAttribute(uint16_t(UI_OBJ_SECTION_FILL + e + j + k), 1, fill_type);
      }
    }
    if ((now & 0x30u) != (shown & 0x30u)) {
      const uint16_t mark = (now & 0x10u)   ? UI_OBJ_SECTION_LOCKED_OFF
                            : (now & 0x20u) ? UI_OBJ_SECTION_LOCKED_ON
                                            : 0xFFFFu;
      for (uint8_t j = 0; j < n && e + j < UI_SECTION_ELEMENTS; ++j)
        (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SECTION_LOCK + e + j), mark);
    }
    SectionDisplayState_Table[s][1] = now;
    e = uint16_t(e + n);
  }
  return n_sections;
}

uint8_t ProcessSectionsConditions(void) {
  const uint8_t n_sections = section_count();
  uint16_t e = 0;
  const uint8_t general = General_Section_Condition_state;
  for (uint8_t s = 0; s < n_sections; ++s) {
    const uint8_t n = diag.Side_Table[s];
    const uint8_t a = diag.Sections_AssociatedFoldSegment[s];
    const bool segment = a >= 1u && a <= 9u;
    if (segment || General_Section_Function_Condition != UI_NONE) {
      const uint8_t c = segment ? boom._table[a - 1u].state : 1u;
      if (c != Sections_FoldSegment_Condition_old[s]) {
        const uint16_t mark = c == 0u ? UI_OBJ_CONDITION_NOT_MET : c == 0xFEu ? UI_OBJ_CONDITION_UNDEFINED : 0xFFFFu;
        for (uint8_t j = 0; j < n && e + j < UI_SECTION_ELEMENTS; ++j)
          (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SECTION_CONDITION + e + j), mark);
      }
      if ((c != Sections_FoldSegment_Condition_old[s] || general != Section_Condition_state_old) &&
          e < UI_SECTION_ELEMENTS) {
        const uint8_t effective = general != 0u ? c : 0u;
        if (effective == 0u || effective == 0xFEu) {
          const uint8_t half = side_total_b >= 2u ? uint8_t(side_total_b / 2u - 1u) : 0u;
          const uint8_t w_el = side_width_element[half < 9u ? half : 8u][0];
          const uint8_t gap = side_width_element[half < 9u ? half : 8u][1];
          const uint16_t width = uint16_t(n ? gap * (n - 1u) + w_el * n : 0u);
          (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SECTION_FRAME + e), UI_OBJ_FRAME_PICTURE);
          (void)VT_BasicChangeSize(uint16_t(UI_OBJ_SECTION_FRAME + e), width, 11);
        } else {
          (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SECTION_FRAME + e), 0xFFFFu);
        }
      }
      Sections_FoldSegment_Condition_old[s] = c;
    }
    e = uint16_t(e + n);
  }
  Section_Condition_state_old = general;
  return General_Section_Condition_state;
}

// ---------------------------------------------------------------- working-information layer

void ToggleLayersBlocks(uint8_t mode) {
  const bool no_info_objects = !IsObject_in_the_WorkMask_ObjectGrid(UI_OBJ_GRID_WORKING_INFO_2) &&
                               !IsObject_in_the_WorkMask_ObjectGrid(UI_OBJ_GRID_WORKING_INFO);
  uint8_t* st = WorkingInfoMaskBlock_StateTable;
  if (mode == 3u) {
    WorkingInfoLayerVisible = 2;
    if (no_info_objects && l_layer_old == 0u) {
      UI_RequestBlock(st, UI_WORKINGINFO_BLOCKS, 6, 0);
      UI_RequestBlock(st, UI_WORKINGINFO_BLOCKS, 7, 1);
    }
    return;
  }
  if (mode == 4u) {
    if (DataMask_PoolSize != 0u) {
      (void)VT_ShowObject(UI_OBJ_INFO_MARK_1);
      (void)VT_ShowObject(UI_OBJ_INFO_MARK_2);
    } else {
      (void)VT_ShowObject(alternate_display_step ? UI_OBJ_INFO_MARK_2 : UI_OBJ_INFO_MARK_1);
    }
    if (l_layer_old == 0u) {
      UI_RequestBlock(st, UI_WORKINGINFO_BLOCKS, 6, 1);
      UI_RequestBlock(st, UI_WORKINGINFO_BLOCKS, 7, 0);
    }
    WorkingInfoLayerVisible = l_layer_old;
    return;
  }
  uint8_t layer;
  if (WorkingInfoLayerVisible == 1u || mode == 1u) {
    SetSkTableEntryActive(UI_WORK_SOFTKEY_MASK, 5, 1, 1);
    SetSkTableEntryInactive(UI_WORK_SOFTKEY_MASK, 5, 2, 1);
    if (no_info_objects) {
      UI_RequestBlock(st, UI_WORKINGINFO_BLOCKS, 6, 1);
      UI_RequestBlock(st, UI_WORKINGINFO_BLOCKS, 7, 0);
    }
    if (mode != 1u) Connect_ObjectGrid(2);
    layer = 0;
  } else {
    if (mode != 2u) {
      SetSkTableEntryActive(UI_WORK_SOFTKEY_MASK, 5, 2, 1);
      SetSkTableEntryInactive(UI_WORK_SOFTKEY_MASK, 5, 1, 1);
    }
    if (no_info_objects) {
      UI_RequestBlock(st, UI_WORKINGINFO_BLOCKS, 6, 0);
      UI_RequestBlock(st, UI_WORKINGINFO_BLOCKS, 7, 1);
    }
    if (mode != 1u) Connect_ObjectGrid(1);
    layer = 1;
  }
  WorkingInfoLayerVisible = l_layer_old = layer;
}
