// The row-spacing task "Row_task" (RowSpacing_Task.h): every 100 ms it
// supervises the two parts' position sensors (alarms 85, 86), drives each
// part in AUTO to the work target of the selected row spacing with the
// emulated in and out keys of the hardware task and returns to MANUAL by
// itself once both are placed, shows the positions, and runs the
// calibration and the work-position teach-in of its settings page (data
// mask 14043, soft key mask 669). It is the last link of the boom keys'
// chain: a manual boom key ends AUTO and goes on to the hardware task. At
// each start of spraying it checks the parts' placement (alarm 89).
//
// Context: the task alone writes its variables (the shared regulation of
// BoomPosition.cpp) and its `diag` fields. Other tasks read
// `RowSpacing_regulation_available` (set at the configuration load) and
// signal its events; the display task runs the page functions below,
// which touch only the page's terminal objects, soft key entries and
// `RowMaskBlock_StateTable`. Messages come and go through mailboxes
// (mailbox 18 in).
#include "RowSpacing_Task.h"

#include <math.h>
#include <string.h>

#include "SPR_Hooks.h"
#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "CL_VtServices.h"
#include "HaHr_Task.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Tank.h"
#include "SprayingCondition_analog.h"
#include "SecurityFunction.h"
#include "UI_KeyMessage.h"
#include "UI_MaskBlocks.h"
#include "UI_PoolNames.h"
#include "UI_Tasks.h"
#include "UI_SoftkeyMasks.h"
#include "UI_VTEvent.h"
#include "Units.h"
#include "WorkingPosition.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kAutoFolding = 1091; // AUTO_FOLDING: the folding's points shown on the page
constexpr uint16_t kPeriodMs = 100;
constexpr uint16_t kWaitMask = 0x0F;
constexpr uint8_t kOpButton = 2, kOpOperatorValue = 0x47;
constexpr uint16_t kButtonAuto = 233, kButtonManual = 234;
constexpr uint8_t kAlarmSensor = 85, kAlarmNotAvailable = 87, kAlarmCal = 88, kAlarmPlacement = 89,
                  kAlarmOutsideRange = 90;
constexpr uint16_t kEntryDeadZone = UI_NV_ROW_POSITION_2, kEntryLevel = UI_NV_ROW_POSITION_1,
                   kEntryPointType = UI_IN_POINT_TYPE, kEntryPoint = UI_IN_ROW_CHOICE,
                   kEntryTypeValue1 = UI_NV_FOLDING_CHOICE_2, kEntryTypeValue2 = UI_NV_FOLDING_CHOICE_3;
constexpr uint8_t kUnitsDeadZone = 145, kUnitsLevel = 146, kUnitsPosition = 77;
constexpr float kLowestLevel = 50.0f, kDefaultLevel1 = 50.0f, kDefaultLevel2 = 150.0f;
constexpr float kCompareCm = 10.0f;
constexpr uint16_t kSettingsSkm = UI_SKM_ROW_SETTINGS;

// Page events of block group 61.
enum : uint8_t {
  kShowMode = 1,
  kShowSk = 3,
  kShowSelection = 4,
  kShowList = 5,
  kShowUnit = 6,
  kShowHydSk = 7,
  kShowState = 8,
  kShowDefaultSpacing = 9,
};

const uint16_t kInputs[MAX_ROW_SPACING_PART] = {676, 677}; // BOOM_SPACING_LEFT_ARM, BOOM_SPACING_RIGHT_ARM
const uint8_t kSelectionParts[3] = {3, 1, 2};              // all, left, right
// Key identifiers of each selection {in, out} (also the page's key pictures).
const uint16_t kHydSk[3][2] = {{UI_KEY_ROW_ALL_IN, UI_KEY_ROW_ALL_OUT},
                               {UI_KEY_ROW_LEFT_IN, UI_KEY_ROW_LEFT_OUT},
                               {UI_KEY_ROW_RIGHT_IN, UI_KEY_ROW_RIGHT_OUT}};
struct Emulation {
  uint16_t id, function, fallback;
  uint8_t key_code, fallback_key;
};
const Emulation kEmulation[] = {
    {UI_KEY_ROW_LEFT_OUT, 90, 142, 49, 54}, // left out (else the whole boom out)
    {UI_KEY_ROW_LEFT_IN, 91, 140, 51, 53},  // left in (else the whole boom in)
    {UI_KEY_ROW_RIGHT_OUT, 92, kNone, 50, 0},
    {UI_KEY_ROW_RIGHT_IN, 93, kNone, 52, 0},
};
constexpr uint16_t kEmulationMask = UI_SKM_FOLDING_BOOM_IN_OUT;

// ---- the soft key filter
using Action = PositionKey;
// The task's own keys; the manual boom keys and the settings page's keys
// are the shared filter's (BoomPosition.cpp).
const PositionKeyRow kKeys[] = {
    {UI_SKM_WORK_SECTIONS, 12, 12, Action::Placement},
    {UI_SKM_WORK_BOOM_SIDES, 119, 119, Action::Toggle},
    {UI_SKM_MENU_SETTINGS_2, 16, 16, Action::Open},
    {UI_SKM_AUTO_FOLDING_SETTINGS, 17, 17, Action::Open},
};

void release_block(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }
bool ready() { return PROC_GetGlobalState() >= 5u && DISP_GetDisplayState() >= 3u; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

class RowTask : public PositionTask {
public:
  using PositionTask::PositionTask;
  bool compared = false;

  void emulate_key(uint16_t id, uint8_t event) {
    for (const Emulation& e : kEmulation) {
      if (e.id != id) continue;
      uint16_t fn = e.function, index = HW_IsFunctionConfigured(fn);
      uint8_t key = e.key_code;
      if (index == kNone && e.fallback != kNone)
        fn = e.fallback, key = e.fallback_key, index = HW_IsFunctionConfigured(fn);
      if (index == kNone) return;
      uint8_t* b = UI_NewKeyMessage(fn, index, event, kEmulationMask, key);
      if (b) (void)PROC_RedirectMessageToHardware(b);
      return;
    }
  }

protected:
  void pass_on(uint8_t* block) override { RowSpacing_RedirectMessageToBoomControl(block); }
  void placement_key() override {
    if (!RowSpacing_space_target_reached()) (void)ALARM_SetAlarmRequestState(kAlarmPlacement, 1);
  }
  bool work_position_available() override { return WorkingPosition_row_calibration_is_available() != 0; }
  void open_page(uint16_t back_to) override {
    (void)mask_management(POSITION_EVENT_INIT_MASK);
    selection_management(POSITION_EVENT_SELECTION_INIT);
    return_mask = back_to;
    manage_unit(POSITION_EVENT_INIT_MASK);
  }
  void emulate(uint8_t p, int8_t direction, uint8_t event) override {
    emulate_key(kHydSk[p + 1u][direction > 0 ? 1 : 0], event);
  }
  uint8_t define_target() override {
    for (uint8_t p = 0; p < MAX_ROW_SPACING_PART; ++p)
      part[p].space_target = has_sensor(p) ? clamped_work_target(p) : kNone;
    return state == POSITION_STATE_AUTO ? 1u : 0u;
  }
  void show_mode(uint8_t m) override {
    send_page(kShowMode, m, 0xFF, 0xFF);
    send_page(kShowSk, m, sensor_number, 0xFF);
  }
  void show_hyd_sk(uint8_t s) override { send_page(kShowHydSk, s, 0xFF, 0xFF); }
  void show_selection() override { send_page(kShowSelection, selection, 0xFF, selection_mask); }
  void show_point_list(uint8_t datum, uint8_t flag) override { send_page(kShowList, datum, selection_mask, flag); }
  void show_state(uint8_t s) override { send_page(kShowState, s, 0xFF, 0xFF); }
  void show_unit() override { send_page(kShowUnit, displayed_unit, 0xFF, 0xFF); }
  void measured() override { RowSpacing_compute_work_target(0); }
  void work_taught() override { (void)RowSpacing_compare_work_target(); }
  // A level below the lowest is refused: the selected part's level shown again.
  void enter_level(float cm) override {
    if (cm >= kLowestLevel) {
      store_level(cm);
      return;
    }
    for (uint8_t p = 0; p < MAX_ROW_SPACING_PART; ++p)
      if (selection_mask & (1u << p)) {
        const bool first = point_selection == ROW_POINT_MIN;
        unitsChangeNumericValue(kUnitsLevel,
                                first ? diag.RowSpacing_1stPoint_level[p] : diag.RowSpacing_2ndPoint_level[p]);
        return;
      }
  }
  // A WORK point outside the calibrated range: the part stops at the
  // nearer calibration point.
  void entered_auto() override {
    for (uint8_t p = 0; p < MAX_ROW_SPACING_PART; ++p)
      if (has_sensor(p) && work_point_outside(p)) (void)ALARM_SetAlarmRequestState(kAlarmOutsideRange, 1);
  }
  void available_selections() override {
    // Two sensors: all, left and right; one: the part that is fitted.
    const bool left = has_sensor_input(0), right = has_sensor_input(1);
    selection_available = uint8_t((left && right ? ROW_SENSOR_SELECTION_ALL : 0u) |
                                  (left ? ROW_SENSOR_SELECTION_LEFT : 0u) | (right ? ROW_SENSOR_SELECTION_RIGHT : 0u));
  }

private:
  bool has_sensor_input(uint8_t p) const { return part[p].sensor_available != 0; }
};

const PositionConfig kConfig = {
    MAX_ROW_SPACING_PART,
    kInputs,
    0x08,
    diag.RowSpacing_Dead_zone,
    diag.RowSpacing_1stPoint_level,
    diag.RowSpacing_2ndPoint_level,
    diag.RowSpacing_1stPoint,
    diag.RowSpacing_2ndPoint,
    diag.ArmTelSensor_point,
    ROW_POINT_WORK,
    ROW_POINT_WORK,
    &diag.RowSpacing_options,
    kAlarmSensor,
    kAlarmNotAvailable,
    kAlarmCal,
    kUnitsPosition,
    ROW_WORKING_OBJECT,
    ROW_SETTINGS_MASK,
    kSettingsSkm,
    3,
    kSelectionParts,
    {kEntryDeadZone, kEntryLevel, kEntryPointType, kEntryPoint, kEntryTypeValue1, kEntryTypeValue2},
};

RowTask s_task(kConfig);

// The selected row spacing, whole centimetres.
float selected_spacing() {
  // Bit 7 marks fixed spacings; the choice is the low bits.
  const uint8_t sel = (diag.Boom_spacing_selection & 0x7Fu) < 5u ? uint8_t(diag.Boom_spacing_selection & 0x7Fu) : 0u;
  return truncf(diag.Boom_spacing[sel]);
}

void soft_key(uint8_t* block) { s_task.soft_key(block, kKeys); }

void other_message(uint8_t opcode, const uint8_t* block) {
  if (opcode == kOpOperatorValue) {
    s_task.operator_value(block);
  } else if (opcode == kOpButton) {
    const uint16_t id = le16(block + 4);
    if (id == kButtonAuto) (void)s_task.state_management(POSITION_EVENT_FORCE_AUTO);
    if (id == kButtonManual) (void)s_task.state_management(POSITION_EVENT_FORCE_MANU);
  }
}

void cycle() {
  if (!ready()) return;
  if (!s_task.compared) {
    (void)RowSpacing_compare_work_target();
    s_task.compared = true;
  }
  s_task.read_inputs();
  s_task.regulate_step();
  s_task.compute_positions();
  s_task.manage_calibration(POSITION_EVENT_CYCLIC);
  if (++s_task.cycles % 5u == 0u) s_task.every_fifth_cycle();
}

void init_levels() {
  for (uint8_t p = 0; p < MAX_ROW_SPACING_PART; ++p) {
    if (diag.RowSpacing_1stPoint_level[p] < kLowestLevel)
      (void)DIAG_SaveFloat(&diag.RowSpacing_1stPoint_level[p], kDefaultLevel1);
    if (diag.RowSpacing_2ndPoint_level[p] < kLowestLevel)
      (void)DIAG_SaveFloat(&diag.RowSpacing_2ndPoint_level[p], kDefaultLevel2);
  }
}

} // namespace

PositionTask& RowSpacing = s_task;

void RowSpacing_set_option(void) { s_task.set_option(); }

uint8_t RowSpacing_regulation_is_available(void) { return s_task.regulation_available; }

void RowSpacing_ProcessTask(void) {
  init_levels();
  s_task.init(ROW_POINT_NULL);
  s_task.compared = false;
  s_task.cycles = 0;
  s_task.compute_converters();
  RowSpacing_compute_work_target(1);
  (void)K_Timer_Create(ROW_TIMER, 0, Row_Slot, CYCLIC_ROW_EVENT);
  (void)K_I_Cyclic_Common(ROW_TIMER, kPeriodMs, kPeriodMs, 3);
  (void)K_Mbox_Event_Set(UI_MAILBOX_ROW, Row_Slot, ROW_MESSAGE_EVENT);
  (void)PROC_SignalUserEvent(1);
  for (;;) {
    const uint16_t ev = K_Event_Wait(kWaitMask, 0, K_EVENT_CLEAR_MATCH);
    if (ev & CYCLIC_ROW_EVENT) cycle();
    if (ev & ROW_NEW_CALIBRATION) RowSpacing_compute_work_target(0);
    if (ev & ROW_FORCE_OFF) (void)s_task.state_management(POSITION_EVENT_FORCE_OFF);
    if (ev & ROW_MESSAGE_EVENT) BoomTask_ServeMailbox(UI_MAILBOX_ROW, "\r\n Row rum ", soft_key, other_message);
  }
}

void RowSpacing_compute_work_target(uint8_t event) {
  for (uint8_t p = 0; p < MAX_ROW_SPACING_PART; ++p) {
    if (!s_task.has_sensor(p)) continue;
    _Sensor_point w = s_task.point(ROW_POINT_WORK, p);
    if (event != 0 && w.options.bits.row_overlapping) continue; // taught by the operator
    const float cm = selected_spacing(), scale = s_task.part[p].scale_value_to_cm;
    float value = cm;
    if (scale != 0.0f) value = truncf((cm - diag.RowSpacing_1stPoint_level[p]) / scale + float(s_task.p1(p)));
    const uint16_t reading = value <= 0.0f ? 0u : value >= 65535.0f ? 0xFFFFu : uint16_t(value);
    if (reading == w.Calibration_value) continue;
    w.Calibration_value = reading;
    w.options.bits.row_overlapping = 0;
    w.options.bits.calibration_done = 1;
    memcpy(s_task.point_at(ROW_POINT_WORK, p), &w, sizeof w);
    (void)DIAG_SaveVariable(s_task.point_at(ROW_POINT_WORK, p), sizeof w);
  }
  if (event == 0) (void)RowSpacing_compare_work_target();
}

uint8_t RowSpacing_compare_work_target(void) {
  uint8_t differs = 0;
  for (uint8_t p = 0; p < MAX_ROW_SPACING_PART; ++p) {
    const _Sensor_point w = s_task.point(ROW_POINT_WORK, p);
    if (!s_task.has_sensor(p) || !w.options.bits.row_overlapping) continue;
    const float scale = s_task.part[p].scale_value_to_cm;
    const float cm =
        scale == 0.0f ? 0.0f
                      : float(int32_t(w.Calibration_value) - s_task.p1(p)) * scale + diag.RowSpacing_1stPoint_level[p];
    if (fabsf(cm - selected_spacing()) > kCompareCm) differs = 1;
  }
  (void)DISP_ComposeBlockMessage(ROW_WORKING_OBJECT, 0, UI_BLOCK_METHOD_COMMAND, differs, kShowDefaultSpacing, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
  return differs;
}

uint8_t RowSpacing_space_target_reached(void) { return s_task.targets_reached() ? 1u : 0u; }

uint8_t RowSpacing_in_setting_mask(void) { return s_task.mode == POSITION_MASK_SETTINGS ? 1u : 0u; }

void RowSpacing_RedirectMessageToBoomControl(uint8_t* block) { (void)PROC_RedirectMessageToHardware(block); }

void UI_RedirectMessageToRowTask(uint8_t* block) {
  if (K_I_Mesg_Send_Common(UI_MAILBOX_ROW, 0, block, 0) != K_OK) release_block(block);
}

void RowSpacing_send_start_spraying(void) {
  if (!s_task.regulation_available) return;
  uint8_t* b = UI_NewKeyMessage(kNone, kNone, KEY_BEGIN, UI_SKM_WORK_SECTIONS, 12);
  if (!b) return;
  reinterpret_cast<_app_message*>(b)->msg.Iso_key_message.Object_ID = UI_KEY_SPRAYING_MAIN;
  UI_RedirectMessageToRowTask(b);
}

void RowSpacing_signal_width_changed(void) {
  if (s_task.regulation_available && Row_Slot != 255u) (void)K_Event_Signal(0, Row_Slot, ROW_NEW_CALIBRATION);
}

// ---------------------------------------------------------------- page functions (display task)

namespace {
constexpr uint16_t kBlank = 0xFFFF;
void row_block(uint8_t block, bool show) { UI_RequestBlock(RowMaskBlock_StateTable, UI_ROW_BLOCKS, block, show); }
} // namespace

void RowSpacing_settings_update(uint8_t mode) {
  switch (mode) {
  case POSITION_MASK_SETTINGS:
    BoomPage_Texts(UI_OBJ_ROW_POINT_LINE, kBlank, UI_OBJ_ROW_FIELD_LINES, UI_OBJ_ARM_POINT_TYPE,
                   UI_OBJ_ARM_POINT_FIELDS);
    row_block(0, true);
    row_block(1, false);
    for (uint8_t p = 0; p < MAX_ROW_SPACING_PART; ++p) row_block(uint8_t(7 + p), s_task.part[p].sensor_available != 0);
    (void)VT_HideObject(UI_OBJ_PAGE_INDICATOR);
    break;
  case POSITION_MASK_CAL_IDLE:
    BoomPage_Texts(UI_OBJ_ROW_POINT_LINE, kBlank, kBlank, UI_OBJ_CAL_CHOOSE, kBlank);
    row_block(0, false);
    row_block(1, true);
    break;
  case POSITION_MASK_CAL_READY:
    (void)VT_ChangeNumericValue(UI_PTR_PARAM_LINE_3, kBlank);
    (void)VT_ChangeNumericValue(UI_PTR_PARAM_LINE_4, UI_OBJ_CAL_READY);
    (void)VT_ChangeNumericValue(UI_PTR_PARAM_LINE_5, UI_OBJ_CAL_NOTE);
    SPR_OperatorValues().reload_count_down();
    SPR_OperatorValues().finish_count_up();
    break;
  case POSITION_MASK_CAL_RUNS:
    (void)VT_ChangeNumericValue(UI_PTR_PARAM_LINE_3, kBlank);
    (void)VT_ChangeNumericValue(UI_PTR_PARAM_LINE_4, UI_OBJ_CAL_RUNNING);
    (void)VT_ChangeNumericValue(UI_PTR_PARAM_LINE_5, UI_OBJ_CAL_NOTE);
    SPR_OperatorValues().reload_count_up();
    SPR_OperatorValues().finish_count_down();
    break;
  default:
    break;
  }
}

void RowSpacing_settings_update_sk(uint8_t mode, uint8_t sensors) {
  BoomPage_SettingsKeys(kSettingsSkm, mode, sensors);
}

// Each selected part named under its reading (the arm pages' names).
void RowSpacing_settings_update_selection(uint8_t mask) {
  static const uint16_t kNames[MAX_ROW_SPACING_PART] = {UI_TXT_ARM_CHOSEN_LEFT, UI_TXT_ARM_CHOSEN_RIGHT};
  for (uint8_t p = 0; p < MAX_ROW_SPACING_PART; ++p)
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_ROW_SELECTED_FIRST + p), (mask & (1u << p)) ? kNames[p] : kBlank);
}

// The hydraulic key pictures of the selection, each only while its function
// (or the one its emulation falls back to) is configured: a key of 634 that
// moves nothing is not shown.
void RowSpacing_settings_update_hyd_sk(uint8_t selection) {
  static const struct {
    uint16_t key, function, fallback;
  } kFunctions[] = {{UI_KEY_ROW_ALL_IN, 140, kNone},  {UI_KEY_ROW_ALL_OUT, 142, kNone},
                    {UI_KEY_ROW_LEFT_IN, 91, 140},    {UI_KEY_ROW_LEFT_OUT, 90, 142},
                    {UI_KEY_ROW_RIGHT_IN, 93, kNone}, {UI_KEY_ROW_RIGHT_OUT, 92, kNone}};
  auto configured = [](uint16_t f) { return f != kNone && HW_IsFunctionConfigured(f) != kNone; };
  for (uint8_t i = 0; i < 2; ++i) {
    uint16_t key = selection < 3u ? kHydSk[selection][i] : UI_KEY_EMPTY;
    for (const auto& f : kFunctions)
      if (f.key == key && !configured(f.function) && !configured(f.fallback)) key = UI_KEY_EMPTY;
    (void)VT_ChangeNumericValue(uint16_t(UI_SK_POINTER(UI_SKM_ROW_SETTINGS, 2) + i), key);
  }
}

void RowSpacing_settings_update_point_list(uint8_t datum, uint8_t mask, uint8_t flag) {
  (void)VT_EnableDisableObject(kEntryPoint, (datum & 0x80u) ? 0u : 1u);
  (void)VT_ChangeListItem(kEntryPoint, ROW_POINT_WORK, flag ? kBlank : UI_TXT_POINT_WORK);
  const uint8_t point = datum & 0x7Fu;
  if (point == ROW_POINT_NULL) (void)VT_ChangeNumericValue(kEntryPoint, 0); // a reset point shows none
  for (uint8_t b = 3; b <= 6; ++b) row_block(b, false);
  uint8_t first = 0xFF;
  bool levels_differ = false, zones_differ = false;
  for (uint8_t p = 0; p < MAX_ROW_SPACING_PART; ++p) {
    if (!(mask & (1u << p))) continue;
    if (first == 0xFF) {
      first = p;
      continue;
    }
    const float* lv = point == ROW_POINT_MAX ? diag.RowSpacing_2ndPoint_level : diag.RowSpacing_1stPoint_level;
    levels_differ = levels_differ || PositionTask::ld(lv + p) != PositionTask::ld(lv + first);
    zones_differ = zones_differ || diag.RowSpacing_Dead_zone[p] != diag.RowSpacing_Dead_zone[first];
  }
  const bool folding = HW_IsFunctionConfigured(kAutoFolding) != kNone;
  if ((point == ROW_POINT_MIN || point == ROW_POINT_MAX) && first != 0xFF) {
    row_block(4, true);
    unitsChangeNumericValue(kUnitsLevel, point == ROW_POINT_MIN ? diag.RowSpacing_1stPoint_level[first]
                                                                : diag.RowSpacing_2ndPoint_level[first]);
    row_block(6, levels_differ);
  } else if (point == ROW_POINT_WORK && first != 0xFF) {
    row_block(3, true);
    unitsChangeNumericValue(kUnitsDeadZone, diag.RowSpacing_Dead_zone[first]);
    row_block(5, zones_differ);
  }
  const bool folding_point = point >= 3u && point <= ROW_POINT_WORK;
  UI_RequestBlock(AutoFoldingMaskBlock_StateTable, UI_AUTOFOLDING_BLOCKS, 18, folding && folding_point);
  UI_RequestBlock(AutoFoldingMaskBlock_StateTable, UI_AUTOFOLDING_BLOCKS, 19, folding && folding_point);
}

void RowSpacing_unit_update(uint8_t unit) {
  const uint8_t u = unit & 0x7Fu;
  (void)VT_ChangeNumericValue(UI_PTR_UNIT_TITLE, u == 0   ? UI_TXT_UNIT_CM
                                                 : u == 2 ? UI_TXT_UNIT_CURRENT
                                                          : UI_TXT_UNIT_RAW);
  (void)VT_ChangeNumericValue(UI_PTR_ROW_LEFT_VALUE, u == 0 ? UI_OBJ_ROW_LEFT_CM : UI_OBJ_ROW_LEFT_RAW);
  // The right part's column, beside the left one's.
  (void)VT_ChangeNumericValue(UI_PTR_ROW_RIGHT_VALUE, u == 0 ? UI_OBJ_ROW_RIGHT_CM : UI_OBJ_ROW_RIGHT_RAW);
}

void RowSpacingPosition_WM_update(uint8_t state) { row_block(2, state == 2u || state == 3u); }

void RowSpacing_space_default_WM_update(uint8_t flag) { row_block(9, flag != 0); }

void RowSpacing_update_sensor_value_dpy(uint8_t parts, uint16_t value) {
  for (uint8_t p = 0; p < MAX_ROW_SPACING_PART; ++p)
    if (parts & (1u << p)) (void)VT_ChangeNumericValue(uint16_t(UI_NV_ROW_RAW_FIRST + p), value);
}
