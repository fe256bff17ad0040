// The scissor task "Scissor_task" (ScissorPosition_Task.h): every 100 ms it
// supervises the three parts' position sensors (alarms 80..82), drives
// each part in AUTO to its taught work position (held inside its
// calibrated range) with the emulated in and out keys and returns to
// MANUAL by itself once all are placed, shows the positions, and runs the
// calibration and the work-position teach-in of its settings page (data
// mask 14042, soft key mask 668). In the boom keys' chain it follows the
// height task: a manual boom key ends AUTO and goes on to the row-spacing
// task (when it exists) or the hardware task.
//
// Context: the task alone writes its variables (the shared regulation of
// BoomPosition.cpp) and its `diag` fields. Other tasks read
// `ScissorPosition_regulation_is_available` (set at the configuration
// load) and signal its events; the display task runs the page functions
// below, which touch only the page's terminal objects, soft key entries
// and `ScissorMaskBlock_StateTable`. Messages come and go through
// mailboxes (mailbox 17 in).
#include "ScissorPosition_Task.h"

#include <string.h>

#include "SPR_Hooks.h"
#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "CL_VtServices.h"
#include "RowSpacing_Task.h"
#include "HaHr_Task.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Tank.h"
#include "SprayingCondition_analog.h"
#include "UI_MaskBlocks.h"
#include "Units.h"
#include "SecurityFunction.h"
#include "UI_KeyMessage.h"
#include "UI_Tasks.h"
#include "UI_SoftkeyMasks.h"
#include "UI_VTEvent.h"
#include "WorkingPosition.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "UI_HwFunctions.h"
#include "UI_PoolNames.h"

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kAutoFolding = 1091; // AUTO_FOLDING: the folding's points shown on the page
constexpr uint16_t kPeriodMs = 100;
constexpr uint16_t kWaitMask = 0x0F;
constexpr uint8_t kOpOperatorValue = 0x47;
constexpr uint8_t kAlarmSensor = 80, kAlarmNotAvailable = 83, kAlarmCal = 84;
constexpr uint16_t kEntryDeadZone = UI_NV_SCISSOR_POSITION_2, kEntryLevel = UI_NV_SCISSOR_POSITION_1,
                   kEntryPointType = UI_IN_POINT_TYPE, kEntryPoint = UI_IN_SCISSOR_CHOICE,
                   kEntryTypeValue1 = UI_NV_FOLDING_CHOICE_2, kEntryTypeValue2 = UI_NV_FOLDING_CHOICE_3;
constexpr uint8_t kUnitsDeadZone = 143, kUnitsLevel = 144, kUnitsPosition = 74;
constexpr uint16_t kSettingsSkm = UI_SKM_SCISSOR_SETTINGS;

// Page events of block group 60.
enum : uint8_t { kShowState = 1, kShowMode = 2, kShowHydSk = 3, kShowList = 4, kShowSelection = 5 };

const uint16_t kInputs[MAX_SCISSOR_PART] = {hwf::BOOM_RP_SPACING_LEFT, hwf::BOOM_RP_SPACING_MIDDLE,
                                            hwf::BOOM_RP_SPACING_RIGHT};
const uint8_t kSelectionParts[5] = {7, 5, 1, 2, 4}; // all, outside, left, middle, right
// Key identifiers of each selection {in, out} (also the page's key pictures).
const uint16_t kHydSk[5][2] = {{UI_KEY_SCISSOR_ALL_IN, UI_KEY_SCISSOR_ALL_OUT},
                               {UI_KEY_SCISSOR_OUTSIDE_IN, UI_KEY_SCISSOR_OUTSIDE_OUT},
                               {UI_KEY_SCISSOR_LEFT_IN, UI_KEY_SCISSOR_LEFT_OUT},
                               {UI_KEY_SCISSOR_MIDDLE_IN, UI_KEY_SCISSOR_MIDDLE_OUT},
                               {UI_KEY_SCISSOR_RIGHT_IN, UI_KEY_SCISSOR_RIGHT_OUT}};
struct Emulation {
  uint16_t id, function;
  uint8_t key_code;
};
const Emulation kEmulation[] = {
    {UI_KEY_SCISSOR_LEFT_IN, 376, 11},    {UI_KEY_SCISSOR_LEFT_OUT, 377, 13}, {UI_KEY_SCISSOR_MIDDLE_IN, 382, 16},
    {UI_KEY_SCISSOR_MIDDLE_OUT, 383, 18}, {UI_KEY_SCISSOR_RIGHT_IN, 378, 12}, {UI_KEY_SCISSOR_RIGHT_OUT, 379, 14},
};
constexpr uint16_t kEmulationMask = UI_SKM_WORK_ROW_SPACING;

// ---- the soft key filter
using Action = PositionKey;
// The task's own keys; the manual boom keys and the settings page's keys
// are the shared filter's (BoomPosition.cpp).
const PositionKeyRow kKeys[] = {
    {UI_SKM_WORK_RATES, 116, 116, Action::Toggle},
    {UI_SKM_MENU_SETTINGS_2, 14, 14, Action::Open},
    {UI_SKM_AUTO_FOLDING_SETTINGS, 15, 15, Action::Open},
};

void release_block(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }
bool ready() { return PROC_GetGlobalState() >= 5u && DISP_GetDisplayState() >= 3u; }

class ScissorTask : public PositionTask {
public:
  using PositionTask::PositionTask;
  uint8_t selection_old = 255;

  // The selection shown last differs: show its key pictures and the
  // selection.
  void check_selection() {
    if (selection == selection_old) return;
    show_hyd_sk(selection);
    show_selection();
    selection_old = selection;
  }

protected:
  void pass_on(uint8_t* block) override { ScissorPosition_RedirectMessageToBoomControl(block); }
  bool work_position_available() override { return WorkingPosition_scissor_calibration_is_available() != 0; }
  bool work_key_passes_on() override { return true; } // on to the row task's teach-in
  void open_page(uint16_t back_to) override {
    (void)mask_management(POSITION_EVENT_INIT_MASK);
    selection_management(POSITION_EVENT_SELECTION_INIT);
    (void)point_selection_management(POSITION_EVENT_INIT_MASK, 0);
    (void)state_management(POSITION_EVENT_FORCE_OFF);
    return_mask = back_to;
  }
  void emulate(uint8_t p, int8_t direction, uint8_t event) override {
    const uint16_t id = kHydSk[p + 2u][direction > 0 ? 1 : 0];
    for (const Emulation& e : kEmulation) {
      if (e.id != id) continue;
      const uint16_t index = HW_IsFunctionConfigured(e.function);
      if (index == kNone) return;
      uint8_t* b = UI_NewKeyMessage(e.function, index, event, kEmulationMask, e.key_code);
      if (b) (void)PROC_RedirectMessageToHardware(b);
      return;
    }
  }
  // The WORK point, held inside the calibrated range: a target beyond an
  // end point would hold the cylinder on its stop and AUTO never ends.
  uint8_t define_target() override {
    const bool on = state == POSITION_STATE_AUTO;
    for (uint8_t p = 0; p < MAX_SCISSOR_PART; ++p)
      part[p].space_target = on && has_sensor(p) ? clamped_work_target(p) : kNone;
    return on ? 1u : 0u;
  }
  void show_mode(uint8_t m) override { send_page(kShowMode, m, displayed_unit, 0xFF); }
  void show_hyd_sk(uint8_t s) override { send_page(kShowHydSk, s, 0xFF, 0xFF); }
  void show_selection() override { send_page(kShowSelection, selection, point_selection, selection_mask); }
  void show_point_list(uint8_t datum, uint8_t) override { send_page(kShowList, datum, 0xFF, selection_mask); }
  void show_state(uint8_t s) override { send_page(kShowState, s, 0xFF, 0xFF); }
  void show_unit() override { send_page(kShowMode, 255, displayed_unit, 0xFF); }
  void available_selections() override {
    // Every fitted part, both outer parts together when both are fitted,
    // all three when all are.
    const bool l = part[0].sensor_available, m = part[1].sensor_available, r = part[2].sensor_available;
    selection_available =
        uint8_t((l && m && r ? SCISSOR_SENSOR_SELECTION_ALL : 0u) | (l && r ? SCISSOR_SENSOR_SELECTION_OUTSIDE : 0u) |
                (l ? SCISSOR_SENSOR_SELECTION_LEFT : 0u) | (m ? SCISSOR_SENSOR_SELECTION_MIDDLE : 0u) |
                (r ? SCISSOR_SENSOR_SELECTION_RIGHT : 0u));
  }
};

const PositionConfig kConfig = {
    MAX_SCISSOR_PART,
    kInputs,
    0x04,
    diag.ScissorSpacing_Dead_zone,
    diag.ScissorSpacing_1stPoint_level,
    diag.ScissorSpacing_2ndPoint_level,
    diag.ScissorSpacing_1stPoint,
    diag.ScissorSpacing_2ndPoint,
    diag.ScissorSpacingSensor_point,
    SCISSOR_POINT_WORK,
    SCISSOR_POINT_INTER1,
    &diag.ScissorSpacing_options,
    kAlarmSensor,
    kAlarmNotAvailable,
    kAlarmCal,
    kUnitsPosition,
    SCISSOR_WORKING_MASK,
    SCISSOR_SETTINGS_MASK,
    kSettingsSkm,
    5,
    kSelectionParts,
    {kEntryDeadZone, kEntryLevel, kEntryPointType, kEntryPoint, kEntryTypeValue1, kEntryTypeValue2},
};

ScissorTask s_task(kConfig);

void soft_key(uint8_t* block) { s_task.soft_key(block, kKeys); }

void other_message(uint8_t opcode, const uint8_t* block) {
  if (opcode == kOpOperatorValue) s_task.operator_value(block);
}

void cycle() {
  if (!ready()) return;
  s_task.read_inputs();
  s_task.regulate_step();
  s_task.compute_positions();
  s_task.check_selection();
  s_task.manage_calibration(POSITION_EVENT_CYCLIC);
  if (++s_task.cycles % 5u == 0u) s_task.every_fifth_cycle();
}

} // namespace

PositionTask& ScissorPosition = s_task;

void ScissorPosition_set_option(void) { s_task.set_option(); }

uint8_t ScissorPosition_regulation_is_available(void) { return s_task.regulation_available; }

void ScissorPosition_ProcessTask(void) {
  s_task.init(SCISSOR_POINT_UNDEF);
  s_task.selection_old = 255;
  s_task.cycles = 0;
  s_task.compute_converters();
  (void)K_Timer_Create(SCISSOR_TIMER, 0, Scissor_Slot, CYCLIC_SCISSOR_EVENT);
  (void)K_I_Cyclic_Common(SCISSOR_TIMER, kPeriodMs, kPeriodMs, 3);
  (void)K_Mbox_Event_Set(UI_MAILBOX_SCISSOR, Scissor_Slot, SCISSOR_MESSAGE_EVENT);
  (void)PROC_SignalUserEvent(1);
  for (;;) {
    const uint16_t ev = K_Event_Wait(kWaitMask, 0, K_EVENT_CLEAR_MATCH);
    if (ev & CYCLIC_SCISSOR_EVENT) cycle();
    if (ev & SCISSOR_FORCE_OFF) (void)s_task.state_management(POSITION_EVENT_FORCE_OFF);
    if (ev & SCISSOR_MESSAGE_EVENT)
      BoomTask_ServeMailbox(UI_MAILBOX_SCISSOR, "\r\n Scissor rum ", soft_key, other_message);
  }
}

uint8_t ScissorPosition_in_setting_mask(void) { return s_task.mode == POSITION_MASK_SETTINGS ? 1u : 0u; }

void ScissorPosition_RedirectMessageToBoomControl(uint8_t* block) {
  if (RowSpacing_regulation_is_available())
    UI_RedirectMessageToRowTask(block);
  else
    (void)PROC_RedirectMessageToHardware(block);
}

void UI_RedirectMessageToScissorTask(uint8_t* block) {
  if (K_I_Mesg_Send_Common(UI_MAILBOX_SCISSOR, 0, block, 0) != K_OK) release_block(block);
}

// ---------------------------------------------------------------- page functions (display task)

namespace {
constexpr uint16_t kBlank = 0xFFFF;
void scissor_block(uint8_t block, bool show) {
  UI_RequestBlock(ScissorMaskBlock_StateTable, UI_SCISSOR_BLOCKS, block, show);
}
} // namespace

void ScissorPosition_WM_update(uint8_t state) {
  const bool shown = state == 2u || state == 3u;
  scissor_block(2, shown);
  scissor_block(3, shown);
}

void ScissorPosition_settings_update(uint8_t mode, uint8_t unit) {
  if (unit != 255u) {
    const uint8_t u = unit & 0x7Fu;
    (void)VT_ChangeNumericValue(UI_PTR_UNIT_TITLE, u == 0   ? UI_TXT_UNIT_CM
                                                   : u == 2 ? UI_TXT_UNIT_CURRENT
                                                            : UI_TXT_UNIT_RAW);
    for (uint8_t i = 0; i < 3; ++i)
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SCISSOR_VALUE_FIRST + i),
                                  uint16_t((u == 0 ? UI_OBJ_SCISSOR_CM_FIRST : UI_OBJ_SCISSOR_RAW_FIRST) + i));
  }
  switch (mode) {
  case POSITION_MASK_SETTINGS:
    BoomPage_Texts(UI_OBJ_SCISSOR_POINT_LINE, kBlank, UI_OBJ_SCISSOR_FIELD_LINES, UI_OBJ_ARM_POINT_TYPE,
                   UI_OBJ_ARM_POINT_FIELDS);
    scissor_block(0, true);
    scissor_block(1, false);
    for (uint8_t p = 0; p < MAX_SCISSOR_PART; ++p)
      scissor_block(uint8_t(8 + p), ScissorPosition.part[p].sensor_available != 0);
    (void)VT_HideObject(UI_OBJ_PAGE_INDICATOR);
    break;
  case POSITION_MASK_CAL_IDLE:
    BoomPage_Texts(UI_OBJ_SCISSOR_POINT_LINE, kBlank, kBlank, UI_OBJ_CAL_CHOOSE, kBlank);
    scissor_block(0, false);
    scissor_block(1, true);
    break;
  case POSITION_MASK_CAL_READY:
  case POSITION_MASK_CAL_RUNS:
    (void)VT_ChangeNumericValue(UI_PTR_PARAM_LINE_3, kBlank);
    (void)VT_ChangeNumericValue(UI_PTR_PARAM_LINE_4,
                                mode == POSITION_MASK_CAL_READY ? UI_OBJ_CAL_READY : UI_OBJ_CAL_RUNNING);
    (void)VT_ChangeNumericValue(UI_PTR_PARAM_LINE_5, UI_OBJ_CAL_NOTE);
    break;
  default:
    break;
  }
}

void ScissorPosition_settings_update_sk(uint8_t mode) {
  BoomPage_SettingsKeys(kSettingsSkm, mode, ScissorPosition.sensor_number);
  if (mode == POSITION_MASK_CAL_READY) {
    SPR_OperatorValues().reload_count_down();
    SPR_OperatorValues().finish_count_up();
  } else if (mode == POSITION_MASK_CAL_RUNS) {
    SPR_OperatorValues().reload_count_up();
    SPR_OperatorValues().finish_count_down();
  }
}

// The hydraulic key pictures of the selection, each only while its
// function is configured (a key of 663/664 that moves nothing is not shown).
void ScissorPosition_settings_update_hyd_sk(uint8_t selection) {
  static const struct {
    uint16_t key, function;
  } kFunctions[] = {{UI_KEY_SCISSOR_ALL_IN, 384},     {UI_KEY_SCISSOR_ALL_OUT, 385},
                    {UI_KEY_SCISSOR_OUTSIDE_IN, 380}, {UI_KEY_SCISSOR_OUTSIDE_OUT, 381},
                    {UI_KEY_SCISSOR_LEFT_IN, 376},    {UI_KEY_SCISSOR_LEFT_OUT, 377},
                    {UI_KEY_SCISSOR_MIDDLE_IN, 382},  {UI_KEY_SCISSOR_MIDDLE_OUT, 383},
                    {UI_KEY_SCISSOR_RIGHT_IN, 378},   {UI_KEY_SCISSOR_RIGHT_OUT, 379}};
  for (uint8_t i = 0; i < 2; ++i) {
    uint16_t key = selection < 5u ? kHydSk[selection][i] : UI_KEY_EMPTY;
    for (const auto& f : kFunctions)
      if (f.key == key && HW_IsFunctionConfigured(f.function) == kNone) key = UI_KEY_EMPTY;
    (void)VT_ChangeNumericValue(uint16_t(UI_SK_POINTER(UI_SKM_SCISSOR_SETTINGS, 2) + i), key);
  }
}

// Each selected part named under its reading (the arm pages' names).
void ScissorPosition_settings_update_selection(uint8_t mask) {
  static const uint16_t kNames[MAX_SCISSOR_PART] = {UI_TXT_ARM_CHOSEN_LEFT, UI_TXT_ARM_CHOSEN_MIDDLE,
                                                    UI_TXT_ARM_CHOSEN_RIGHT};
  for (uint8_t p = 0; p < MAX_SCISSOR_PART; ++p)
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SCISSOR_SELECTED_FIRST + p), (mask & (1u << p)) ? kNames[p] : kBlank);
}

void ScissorPosition_settings_update_point_list(uint8_t datum, uint8_t mask) {
  (void)VT_EnableDisableObject(kEntryPoint, (datum & 0x80u) ? 0u : 1u);
  const uint8_t point = datum & 0x7Fu;
  if (point == SCISSOR_POINT_NULL) (void)VT_ChangeNumericValue(kEntryPoint, 0); // a reset point shows none
  for (uint8_t b = 4; b <= 7; ++b) scissor_block(b, false);
  uint8_t first = 0xFF;
  bool levels_differ = false, zones_differ = false;
  const float* lv =
      point == SCISSOR_POINT_MAX ? diag.ScissorSpacing_2ndPoint_level : diag.ScissorSpacing_1stPoint_level;
  for (uint8_t p = 0; p < MAX_SCISSOR_PART; ++p) {
    if (!(mask & (1u << p))) continue;
    if (first == 0xFF) {
      first = p;
      continue;
    }
    levels_differ = levels_differ || PositionTask::ld(lv + p) != PositionTask::ld(lv + first);
    zones_differ = zones_differ || diag.ScissorSpacing_Dead_zone[p] != diag.ScissorSpacing_Dead_zone[first];
  }
  if ((point == SCISSOR_POINT_MIN || point == SCISSOR_POINT_MAX) && first != 0xFF) {
    scissor_block(5, true);
    unitsChangeNumericValue(kUnitsLevel, PositionTask::ld(lv + first));
    scissor_block(7, levels_differ);
  } else if (point == SCISSOR_POINT_WORK && first != 0xFF) {
    scissor_block(4, true);
    unitsChangeNumericValue(kUnitsDeadZone, diag.ScissorSpacing_Dead_zone[first]);
    scissor_block(6, zones_differ);
  }
  if (point >= SCISSOR_POINT_MIN && point <= SCISSOR_POINT_INTER1 && first != 0xFF) {
    // the selected point's type value (of the first selected part) in its field
    const _Sensor_point sp =
        PositionTask::ld(&diag.ScissorSpacingSensor_point[MAX_SCISSOR_PART * (point - 1u) + first]);
    (void)VT_ChangeNumericValue(kEntryTypeValue1, sp.options.bits.point_type_value);
  }
  const bool shown =
      HW_IsFunctionConfigured(kAutoFolding) != kNone && point >= SCISSOR_POINT_MIN && point <= SCISSOR_POINT_INTER1;
  UI_RequestBlock(AutoFoldingMaskBlock_StateTable, UI_AUTOFOLDING_BLOCKS, 18, shown);
  UI_RequestBlock(AutoFoldingMaskBlock_StateTable, UI_AUTOFOLDING_BLOCKS, 19, shown);
}

void ScissorPosition_update_sensor_value_dpy(uint8_t parts, uint16_t value) {
  for (uint8_t p = 0; p < MAX_SCISSOR_PART; ++p)
    if (parts & (1u << p)) (void)VT_ChangeNumericValue(uint16_t(UI_NV_SCISSOR_RAW_FIRST + p), value);
}
