// The boom's automatic folding: the settings page (data mask 14035, soft key
// mask 662). The options view offers the sequence list and the two
// headland options; step editing shows the selected sequence five target
// rows a page: each row its step, its target type, the add and remove
// buttons and either the delay fields or three arm buttons. The
// AUTO_FOLDING task turns the page's keys, buttons and entries into the
// editing operations of the sequence model (Auto_Folding_Sequences.cpp) and
// computes what the page shows into `AutoFolding_AFM_objects` and
// `AutoFolding_AFM_row_values`; the display task draws them (block group
// '4', codes 8, 9 and 10).
//
// Guard: the page's tables and their change bits are written by the
// AUTO_FOLDING task and read and cleared by the display task; both sides
// take the kernel's task lock (K_Task_Lock) around their accesses, which
// are short and send nothing. The mode, page and step are the task's own;
// the display task gets them in the block messages.
#include "Auto_Folding_SettingsPage.h"

#include "Auto_Folding_Sensors.h"
#include "Auto_Folding_Sequences.h"
#include "Auto_Folding_Steps.h"
#include "Auto_Folding_Task.h"

#include "SPR_Hooks.h"
#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_VtServices.h"
#include "RowSpacing_Task.h"
#include "ScissorPosition_Task.h"
#include "UI_Display.h"
#include "UI_MaskBlocks.h"
#include "UI_SoftkeyMasks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

#include <string.h>
#include "UI_PoolNames.h"

uint8_t AutoFolding_parameter_mode = UNDEF_MODE;
uint8_t AutoFolding_Current_page = 1;
uint8_t AutoFolding_step_selected;
uint8_t AutoFolding_Max_settings_page = 1, AutoFolding_Max_options_page = 0xFF;
uint16_t AutoFolding_AFM_objects[AFM_OBJECTS];
uint16_t AutoFolding_update_AFM_bit_field[5];
AutoFoldingRowValues AutoFolding_AFM_row_values[AFM_ROWS];
uint8_t AutoFolding_update_AFM_values;

namespace {

constexpr uint16_t kNone = 0xFFFFu;
constexpr uint8_t kAlarmAB = 69;
constexpr uint8_t kKeyPressed = 1, kKeyReleased = 0;
// Block group '4' codes.
constexpr uint8_t kCodeParameters = 8, kCodeUpdatePage = 10;
// Objects of the page.
constexpr uint16_t kSettingsKeys = UI_SKM_AUTO_FOLDING_SETTINGS;
constexpr uint16_t kPointerBase = UI_PTR_AFM_HEADER; // + entry
constexpr uint16_t kHeaderSelected = UI_TXT_AFM_BRACKET_FIRST, kHeaderPlain = UI_TXT_AFM_BRACKET_SELECTED_FIRST;
constexpr uint16_t kBracketBase = UI_TXT_AFM_BRACKET_FIRST,
                   kBracketSelectedBase = UI_TXT_AFM_BRACKET_SELECTED_FIRST; // + rows of the step
constexpr uint16_t kStepContainer = UI_OBJ_AFM_STEP_FIRST, kTypeList = UI_IN_AFM_TYPE_LIST, kAddButton = UI_BTN_AFM_ADD,
                   kRemoveButton = UI_BTN_AFM_REMOVE;
constexpr uint16_t kDetailDelay = UI_OBJ_AFM_DETAIL_DELAY, kDetailHeight = UI_OBJ_AFM_DETAIL_HEIGHT,
                   kDetailAngle = UI_OBJ_AFM_DETAIL_ANGLE, kDetailRow = UI_OBJ_AFM_DETAIL_ROW,
                   kDetailScissor = UI_OBJ_AFM_DETAIL_SCISSOR;
constexpr uint16_t kStepNumber = UI_NV_AFM_STEP_FIRST, kDelaySlot = UI_NV_FOLDING_FIRST,
                   kDelayTime = UI_NV_AFM_DELAY_TIME;
constexpr uint16_t kSequenceList = UI_IN_AFM_SEQUENCE_LIST, kSequencePicture = UI_TXT_AFM_STATIC_FOLDING;
constexpr uint16_t kPageShown = UI_NV_PAGE_SHOWN, kPageCount = UI_NV_PAGE_COUNT, kPageGroup = UI_OBJ_PAGE_INDICATOR;
constexpr uint16_t kFrame = UI_PTR_PARAM_LINE; // pointers 12295..12299
constexpr uint16_t kFrameOptions[5] = {UI_OBJ_AFM_FRAME_OPTION_1, UI_OBJ_AFM_FRAME_OPTION_2, UI_TXT_AFM_PICK_SEQUENCE,
                                       kNone, kNone};
constexpr uint16_t kMachineParameters = UI_MASK_MACHINE_PARAMETERS, kMenuMachine = UI_SKM_MENU_MACHINE;
// Blocks of the page.
constexpr uint8_t kBlockStepSettings = 20, kBlockOptionsHeightCal = 21, kBlockHeadlandIn = 22, kBlockHeadlandOut = 23;
constexpr uint8_t kBlockArmSelected = 24, kBlockArmPresent = 39;
// Buttons.
constexpr uint16_t kButtonArmFirst = 201, kButtonArmLast = 215, kButtonAddFirst = 221, kButtonAddLast = 225,
                   kButtonRemoveFirst = 226, kButtonRemoveLast = 230;

bool editing() {
  return AutoFolding_parameter_mode == SETTINGS_MODE || AutoFolding_parameter_mode == ADD_SETTINGS_MODE;
}
bool options_view() {
  return AutoFolding_parameter_mode == OPTIONS_MODE || AutoFolding_parameter_mode == ADD_OPTIONS_MODE;
}

const Target_local_definition* rows() {
  return AutoFolding_local_orderly_target[AutoFolding_sequence_selected < MAX_SEQUENCE ? AutoFolding_sequence_selected
                                                                                       : 0u];
}
uint8_t selected_sequence() { return uint8_t(AutoFolding_sequence_selected + 1u); }
bool used(unsigned i) {
  return i < MAX_TARGET_PER_SEQUENCE && rows()[i].objects_ID.all != 0u &&
         rows()[i].objects_ID.bits.sequence_ID == selected_sequence();
}
uint8_t step_of(unsigned i) { return uint8_t(rows()[i].objects_ID.bits.step_ID); }

uint8_t target_count() {
  uint8_t n = 0;
  while (used(n)) ++n;
  return n;
}
uint8_t step_count() {
  const uint8_t n = target_count();
  return n ? uint8_t(step_of(n - 1u) + 1u) : 0u;
}

void release(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }

// Step editing's previous and next keys (positions 8, 9) only where they
// move the selection: a previous step, a next one (display task).
void step_keys() {
  K_Task_Lock();
  const uint8_t selected = AutoFolding_step_selected, steps = step_count();
  K_Task_Unlock();
  if (selected > 0u)
    SPR_OperatorKeys().key_active(kSettingsKeys, 8, 1, 0);
  else
    SPR_OperatorKeys().key_inactive(kSettingsKeys, 8, 1, 0);
  if (selected < steps)
    SPR_OperatorKeys().key_active(kSettingsKeys, 9, 1, 0);
  else
    SPR_OperatorKeys().key_inactive(kSettingsKeys, 9, 1, 0);
}

void compose(uint8_t code, uint8_t a1, uint8_t a2 = 0xFF, uint8_t a3 = 0xFF) {
  (void)DISP_ComposeBlockMessage(AUTO_FOLDING_SETTINGS_PAGE, 0, UI_BLOCK_METHOD_COMMAND, a1, code, a2, 0xFF, a3, 0xFF,
                                 0xFF, 0xFF);
}

uint8_t pages() { return options_view() ? AutoFolding_Max_options_page : AutoFolding_Max_settings_page; }

void refresh_soft_keys(bool closing = false) {
  compose(kCodeParameters, AutoFolding_parameter_mode, pages(),
          closing ? AUTO_FOLDING_PAGE_CLOSED : AutoFolding_Current_page);
}

void recompute_pages() {
  const uint8_t targets = target_count();
  AutoFolding_Max_settings_page = targets ? uint8_t((targets - 1u) / MAX_TARGET_PER_PAGE + 1u) : 1u;
  if (AutoFolding_Current_page > AutoFolding_Max_settings_page)
    AutoFolding_Current_page = AutoFolding_Max_settings_page;
  if (AutoFolding_Current_page == 0u) AutoFolding_Current_page = 1;
  AutoFolding_parameter_mode = AutoFolding_Max_settings_page > 1u ? ADD_SETTINGS_MODE : SETTINGS_MODE;
}

// ---- the page's table

void set_entry(unsigned n, uint16_t object) {
  if (AutoFolding_AFM_objects[n] == object) return;
  AutoFolding_AFM_objects[n] = object;
  AutoFolding_update_AFM_bit_field[n / 16u] = uint16_t(AutoFolding_update_AFM_bit_field[n / 16u] | (1u << (n % 16u)));
}
void set_row_values(unsigned row, AutoFoldingRowValues v) {
  if (memcmp(&AutoFolding_AFM_row_values[row], &v, sizeof v) == 0) return;
  AutoFolding_AFM_row_values[row] = v;
  AutoFolding_update_AFM_values = uint8_t(AutoFolding_update_AFM_values | (1u << row));
}

enum Kind : uint8_t { NONE, DELAY, HEIGHT, ANGLE, ROW, SCISSOR };
struct Decoded {
  Kind kind;
  uint8_t type;    // the type list value
  uint8_t mask;    // selected sensors (bit c = sensor c)
  uint8_t present; // arms that exist (bit 0 left, 1 middle, 2 right)
  uint16_t detail;
};
Decoded decode(uint8_t id) {
  if (id == 0u || id > MAX_STEP_ID_SCISSOR_TARGET) return {NONE, 0, 0, 0, kNone};
  if (id <= MAX_STEP_ID_DELAY_TARGET) return {DELAY, 1, 0, 0, kDetailDelay};
  if (id <= MAX_STEP_ID_HEIGHT_TARGET) {
    const unsigned o = id - MIN_STEP_ID_HEIGHT_TARGET;
    return {HEIGHT, uint8_t(2u + o / 8u), uint8_t(o % 8u), ArmHeight_sensors_available, kDetailHeight};
  }
  if (id <= MAX_STEP_ID_ANGLE_TARGET) {
    const unsigned o = id - MIN_STEP_ID_ANGLE_TARGET;
    return {ANGLE, uint8_t(9u + o / 4u), uint8_t(o % 4u), ArmAngle_sensors_available, kDetailAngle};
  }
  if (id <= MAX_STEP_ID_ROW_TARGET) {
    const unsigned o = id - MIN_STEP_ID_ROW_TARGET;
    return {ROW, uint8_t(15u + o / 4u), uint8_t(o % 4u), ArmRow_sensors_available, kDetailRow};
  }
  const unsigned o = id - MIN_STEP_ID_SCISSOR_TARGET;
  return {SCISSOR, uint8_t(21u + o / 8u), uint8_t(o % 8u), ArmScissor_sensors_available, kDetailScissor};
}
// Column k's arm is selected: height and scissor columns 0..2 are bits 2..0;
// angle and row spacing column 0 bit 1, column 2 bit 0, column 1 never.
bool column_selected(const Decoded& d, unsigned k) {
  if (d.kind == HEIGHT || d.kind == SCISSOR) return (d.mask >> (2u - k)) & 1u;
  if (k == 1u) return false;
  return (d.mask >> (k == 0u ? 1u : 0u)) & 1u;
}
bool column_present(const Decoded& d, unsigned k) {
  if ((d.kind == ANGLE || d.kind == ROW) && k == 1u) return false;
  return (d.present >> k) & 1u;
}

void arm_blocks(unsigned row, const Decoded* d) {
  for (unsigned k = 0; k < 3u; ++k) {
    const uint8_t i = uint8_t(3u * row + k);
    const bool sensor = d && d->kind >= HEIGHT;
    UI_RequestBlock(AutoFoldingMaskBlock_StateTable, UI_AUTOFOLDING_BLOCKS, uint8_t(kBlockArmSelected + i),
                    sensor && column_selected(*d, k));
    UI_RequestBlock(AutoFoldingMaskBlock_StateTable, UI_AUTOFOLDING_BLOCKS, uint8_t(kBlockArmPresent + i),
                    sensor && column_present(*d, k));
  }
}

uint16_t entry_of(unsigned row, unsigned k) { return uint16_t(1u + AFM_ROW_OBJECTS * row + k); }

} // namespace

void AutoFolding_AFM_mask_fill_table(void) {
  const unsigned page = AutoFolding_Current_page ? AutoFolding_Current_page : 1u;
  const unsigned first = (page - 1u) * MAX_TARGET_PER_PAGE;
  uint16_t objects[AFM_ROWS][AFM_ROW_OBJECTS];
  AutoFoldingRowValues values[AFM_ROWS];
  for (unsigned row = 0; row < AFM_ROWS; ++row) {
    for (uint16_t& o : objects[row]) o = kNone;
    values[row] = AutoFolding_AFM_row_values[row];
  }
  K_Task_Lock();
  for (unsigned row = 0; row < AFM_ROWS; ++row) {
    const unsigned i = first + row;
    if (!used(i)) {
      arm_blocks(row, nullptr);
      continue;
    }
    const uint8_t step = step_of(i);
    const bool first_of_step = row == 0u || step_of(i - 1u) != step;
    const bool last_of_step = row == AFM_ROWS - 1u || !used(i + 1u) || step_of(i + 1u) != step;
    const Decoded d = decode(uint8_t(rows()[i].objects_ID.bits.ID));
    if (last_of_step) {
      // The step's bracket: in the row itself for one row, else in the
      // step's first row on this page, sized by its rows here.
      unsigned top = row;
      while (top > 0u && step_of(first + top - 1u) == step) --top;
      const unsigned j = row - top + 1u;
      const bool selected = AutoFolding_step_selected == step + 1u;
      objects[top][0] = uint16_t((selected ? kBracketSelectedBase : kBracketBase) + j);
      objects[row][3] = uint16_t(kAddButton + row);
    }
    if (first_of_step) {
      values[row].step = uint8_t(step + 1u);
      objects[row][1] = uint16_t(kStepContainer + row);
    }
    values[row].type = d.type;
    objects[row][2] = uint16_t(kTypeList + row);
    objects[row][4] = uint16_t(kRemoveButton + row);
    if (d.kind == DELAY) {
      values[row].slot = uint8_t(rows()[i].objects_ID.bits.ID);
      values[row].time = diag.AutoFolding_delay[values[row].slot - 1u];
    }
    if (d.kind != NONE) objects[row][5] = uint16_t(d.detail + row);
    arm_blocks(row, &d);
  }
  set_entry(0, page == 1u ? (AutoFolding_step_selected ? kHeaderSelected : kHeaderPlain) : kNone);
  for (unsigned row = 0; row < AFM_ROWS; ++row) {
    for (unsigned k = 0; k < AFM_ROW_OBJECTS; ++k) set_entry(entry_of(row, k), objects[row][k]);
    set_row_values(row, values[row]);
  }
  K_Task_Unlock();
}

void AutoFolding_AFM_mask_management(uint8_t event) {
  if (event == INIT_VALUE) {
    K_Task_Lock();
    for (uint16_t& o : AutoFolding_AFM_objects) o = 0;
    memset(AutoFolding_update_AFM_bit_field, 0, sizeof AutoFolding_update_AFM_bit_field);
    memset(AutoFolding_AFM_row_values, 0, sizeof AutoFolding_AFM_row_values);
    AutoFolding_update_AFM_values = 0;
    K_Task_Unlock();
    return;
  }
  if (event != INIT_MASK && event != NEW_VALUE && (event < ADD_TARGET || event > TOGGLE_TARGET_SENSOR)) return;
  AutoFolding_AFM_mask_fill_table();
  compose(kCodeUpdatePage, 0);
}

void AutoFolding_mode_management(uint8_t event, uint16_t value) {
  switch (event) {
  case INIT_VALUE:
    AutoFolding_parameter_mode = UNDEF_MODE;
    AutoFolding_Current_page = 1;
    AutoFolding_Max_options_page = 0xFF;
    return;
  case INIT_MASK:
    AutoFolding_Current_page = 1;
    AutoFolding_Max_options_page = 1;
    AutoFolding_parameter_mode = OPTIONS_MODE;
    break;
  case SK_EVENT:
    AutoFolding_Current_page = 1;
    recompute_pages();
    break;
  case ADD_TARGET:
  case REMOVE_TARGET:
    recompute_pages();
    break;
  case NEW_VALUE:
    if (value >= 1u && value <= pages()) AutoFolding_Current_page = uint8_t(value);
    break;
  case SK_RETURN:
    if (editing()) {
      AutoFolding_parameter_mode = OPTIONS_MODE;
      AutoFolding_Current_page = 1;
    } else if (options_view()) {
      AutoFolding_parameter_mode = UNDEF_MODE;
      AutoFolding_Max_options_page = 0xFF;
      refresh_soft_keys(true);
      return;
    } else {
      return;
    }
    break;
  case SK_FORWARD:
    if (AutoFolding_parameter_mode != ADD_SETTINGS_MODE) return;
    AutoFolding_Current_page =
        AutoFolding_Current_page >= AutoFolding_Max_settings_page ? 1u : uint8_t(AutoFolding_Current_page + 1u);
    break;
  default:
    return;
  }
  refresh_soft_keys();
}

void AutoFolding_step_selected_management(uint8_t event) {
  const uint8_t steps = step_count();
  switch (event) {
  case INIT_MASK:
    AutoFolding_step_selected = 0;
    return;
  case SK_EVENT: {
    const unsigned first = (AutoFolding_Current_page - 1u) * MAX_TARGET_PER_PAGE;
    AutoFolding_step_selected = AutoFolding_Current_page > 1u && used(first) ? uint8_t(step_of(first) + 1u) : 0u;
    return;
  }
  case SK_RETURN:
    if (AutoFolding_step_selected > 0u) --AutoFolding_step_selected;
    break;
  case SK_FORWARD:
    if (AutoFolding_step_selected < steps) ++AutoFolding_step_selected;
    break;
  case REMOVE_TARGET:
    if (AutoFolding_step_selected > steps) AutoFolding_step_selected = steps;
    return;
  default:
    return;
  }
  if (AutoFolding_step_selected == 0u) return;
  // The page holding the first row of the selected step becomes current.
  for (unsigned i = 0; used(i); ++i)
    if (step_of(i) + 1u == AutoFolding_step_selected) {
      AutoFolding_mode_management(NEW_VALUE, uint16_t(i / MAX_TARGET_PER_PAGE + 1u));
      return;
    }
}

namespace {

// Back from step editing to the options view, or from there closed.
void page_back() {
  AutoFolding_mode_management(SK_RETURN, 0);
  AutoFolding_step_selected_management(INIT_MASK);
  AutoFolding_AFM_mask_management(INIT_MASK);
  AutoFolding_build_orderly_table();
  AutoFolding_compute_target_and_step_number();
}

void check_ab() {
  if (!AutoFolding_is_hydraulic_config_ok(AutoFolding_sequence_selected)) (void)ALARM_SetAlarmRequestState(kAlarmAB, 1);
}

// Key 4, "Back" in every view: its release goes back a view (step editing
// to the options, the options to the machine menu). The pages of a view
// turn with the page indicator's button (AutoFolding_settings_button).
void key_4(uint8_t event) {
  if (event == kKeyReleased) page_back();
}

} // namespace

uint8_t AutoFolding_settings_key(uint8_t* block, uint16_t mask, uint8_t key, uint8_t event) {
  if (mask != kSettingsKeys || (key != 4 && key != 12 && (key < 15 || key > 18))) return 0;
  const bool pressed = event == kKeyPressed;
  if (key == 4) {
    key_4(event);
  } else if (key == 12 && pressed) {
    AutoFolding_mode_management(SK_EVENT, 0);
    AutoFolding_AFM_mask_management(INIT_MASK);
  } else if (pressed && editing()) {
    if (key == 15) {
      if (AutoFolding_build_local(ADD_STEP, 0, 0)) {
        AutoFolding_mode_management(SK_EVENT, 0);
        AutoFolding_step_selected_management(SK_FORWARD);
        AutoFolding_AFM_mask_management(ADD_STEP);
      }
    } else if (key == 16 || key == 18) {
      AutoFolding_step_selected_management(key == 16 ? SK_RETURN : SK_FORWARD);
      AutoFolding_AFM_mask_management(NEW_VALUE);
    } else if (key == 17) {
      if (AutoFolding_build_local(REMOVE_STEP, 0, 0)) {
        AutoFolding_mode_management(SK_EVENT, 0);
        AutoFolding_step_selected_management(SK_RETURN);
        AutoFolding_AFM_mask_management(REMOVE_STEP);
      }
    }
  }
  release(block);
  return 1;
}

uint8_t AutoFolding_settings_button(uint16_t code) {
  // The page indicator's button: the view's next page (after the last the first).
  if (code == UI_BTN_NEXT_PAGE_CODE) {
    if (pages() > 1u) {
      AutoFolding_mode_management(SK_FORWARD, 0);
      AutoFolding_step_selected_management(SK_EVENT);
      AutoFolding_AFM_mask_management(NEW_VALUE);
    }
    return 1;
  }
  if (code >= kButtonArmFirst && code <= kButtonArmLast) {
    if (AutoFolding_build_local(TOGGLE_TARGET_SENSOR, uint8_t(code - kButtonArmFirst), 0))
      AutoFolding_AFM_mask_management(TOGGLE_TARGET_SENSOR);
    return 1;
  }
  if (code >= kButtonAddFirst && code <= kButtonAddLast) {
    if (AutoFolding_build_local(ADD_TARGET, uint8_t(code - kButtonAddFirst), 0)) {
      AutoFolding_mode_management(ADD_TARGET, 0);
      AutoFolding_AFM_mask_management(ADD_TARGET);
    }
    return 1;
  }
  if (code >= kButtonRemoveFirst && code <= kButtonRemoveLast) {
    if (AutoFolding_build_local(REMOVE_TARGET, uint8_t(code - kButtonRemoveFirst), 0)) {
      AutoFolding_mode_management(REMOVE_TARGET, 0);
      AutoFolding_step_selected_management(REMOVE_TARGET);
      AutoFolding_AFM_mask_management(REMOVE_TARGET);
    }
    return 1;
  }
  return 0;
}

void AutoFolding_settings_value(uint16_t id, uint32_t value) {
  if (id == kSequenceList) {
    if (!AutoFolding_sequence_management(AUTO_FOLDING_SEQ_SELECT, uint8_t(value))) return;
    (void)AutoFolding_build_local(AUTO_FOLDING_BUILD_INIT, 0, 0);
    AutoFolding_step_selected_management(INIT_MASK);
    AutoFolding_mode_management(SK_EVENT, 0);
    AutoFolding_AFM_mask_management(INIT_MASK);
    AutoFolding_mode_management(SK_EVENT, 0);
    check_ab();
  } else if (id >= kTypeList && id < kTypeList + AFM_ROWS) {
    if (AutoFolding_build_local(NEW_TARGET_TYPE, uint8_t(id - kTypeList), uint16_t(value))) {
      AutoFolding_AFM_mask_management(NEW_TARGET_TYPE);
      check_ab();
    }
  } else if (id >= kDelaySlot && id < kDelaySlot + AFM_ROWS) {
    if (AutoFolding_build_local(NEW_DELAY_IDX, uint8_t(id - kDelaySlot), uint16_t(value)))
      AutoFolding_AFM_mask_management(NEW_DELAY_IDX);
  } else if (id >= kDelayTime && id < kDelayTime + AFM_ROWS) {
    if (AutoFolding_build_local(NEW_DELAY_VALUE, uint8_t(id - kDelayTime), uint16_t(value)))
      AutoFolding_AFM_mask_management(NEW_DELAY_VALUE);
  }
}

// ---------------------------------------------------------------- display hooks

void AutoFolding_update_AFM(void) {
  uint16_t objects[AFM_OBJECTS], bits[5];
  AutoFoldingRowValues values[AFM_ROWS];
  K_Task_Lock();
  memcpy(objects, AutoFolding_AFM_objects, sizeof objects);
  memcpy(bits, AutoFolding_update_AFM_bit_field, sizeof bits);
  memcpy(values, AutoFolding_AFM_row_values, sizeof values);
  const uint8_t changed_values = AutoFolding_update_AFM_values;
  memset(AutoFolding_update_AFM_bit_field, 0, sizeof AutoFolding_update_AFM_bit_field);
  AutoFolding_update_AFM_values = 0;
  K_Task_Unlock();
  for (unsigned row = 0; row < AFM_ROWS; ++row) {
    if (!(changed_values & (1u << row))) continue;
    (void)VT_ChangeNumericValue(uint16_t(kStepNumber + row), values[row].step);
    (void)VT_ChangeNumericValue(uint16_t(kTypeList + row), values[row].type);
    (void)VT_ChangeNumericValue(uint16_t(kDelaySlot + row), values[row].slot);
    (void)VT_ChangeNumericValue(uint16_t(kDelayTime + row), values[row].time);
  }
  for (unsigned n = 0; n < AFM_OBJECTS; ++n)
    if ((bits[n / 16u] & (1u << (n % 16u))) && objects[n] != 0u)
      (void)VT_ChangeNumericValue(uint16_t(kPointerBase + n), objects[n]);
  if (editing()) step_keys();
}

void AutoFolding_update_list(uint8_t available, uint8_t available_old, uint8_t selected) {
  for (uint8_t item = 0; item < MAX_SEQUENCE; ++item)
    if ((available ^ available_old) & (1u << item))
      (void)VT_ChangeListItem(kSequenceList, item,
                              (available & (1u << item)) ? uint16_t(kSequencePicture + item) : kNone);
  const uint32_t o = diag.AutoFolding_options[0];
  UI_RequestBlock(AutoFoldingMaskBlock_StateTable, UI_AUTOFOLDING_BLOCKS, kBlockHeadlandIn,
                  (o & AUTO_FOLD_OPT_HEADLAND_FOLD_EQUAL) != 0u);
  UI_RequestBlock(AutoFoldingMaskBlock_StateTable, UI_AUTOFOLDING_BLOCKS, kBlockHeadlandOut,
                  (o & AUTO_FOLD_OPT_HEADLAND_UNFOLD_EQUAL) != 0u);
  (void)VT_ChangeNumericValue(kSequenceList, selected);
}

void AutoFolding_update_parameters_mask(uint8_t mode, uint8_t pages, uint8_t page) {
  if (page == AUTO_FOLDING_PAGE_CLOSED) {
    DISP_SetDisplayMask(kMachineParameters);
    DISP_SetSoftkeyMask(kMenuMachine);
    return;
  }
  auto on = [](uint8_t position, uint8_t look) { SPR_OperatorKeys().key_active(kSettingsKeys, position, look, 0); };
  auto off = [](uint8_t position, uint8_t look) { SPR_OperatorKeys().key_inactive(kSettingsKeys, position, look, 0); };
  const bool options = mode == OPTIONS_MODE || mode == ADD_OPTIONS_MODE;
  if (options) {
    on(6, 1);
    for (uint8_t p = 8; p <= 9; ++p) off(p, 1);
    off(3, 1), off(4, 1);
    if (ArmHeight_sensors_available) on(7, 1);
    if (ArmAngle_sensors_available) on(2, 1);
    if (ScissorPosition_regulation_is_available()) on(3, 2);
    if (RowSpacing_regulation_is_available()) on(4, 2);
  } else {
    off(6, 1);
    step_keys();
    on(3, 1), off(3, 2);
    on(4, 1), off(4, 2);
    off(7, 1), off(2, 1);
  }
  on(10, 1); // "Back" in every view
  UI_RequestBlock(AutoFoldingMaskBlock_StateTable, UI_AUTOFOLDING_BLOCKS, kBlockStepSettings, !options);
  UI_RequestBlock(AutoFoldingMaskBlock_StateTable, UI_AUTOFOLDING_BLOCKS, kBlockOptionsHeightCal, options);
  if (page == 1u)
    for (uint16_t i = 0; i < 5u; ++i)
      (void)VT_ChangeNumericValue(uint16_t(kFrame + i), options ? kFrameOptions[i] : kNone);
  if (pages > 1u) {
    (void)VT_ShowObject(kPageGroup);
    (void)VT_ChangeNumericValue(kPageShown, page);
    (void)VT_ChangeNumericValue(kPageCount, pages);
  } else {
    (void)VT_HideObject(kPageGroup);
  }
}
