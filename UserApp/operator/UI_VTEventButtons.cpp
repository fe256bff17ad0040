// The buttons of the data masks (UI_ButtonEvent, handed over by the
// runtime's hook UI_ProcessButtonEvent): option switches of
// the settings pages toggle a stored option, show or hide the object that
// displays it and write the change to the history log; the act and group
// function buttons of the work mask, the folding, sensor and row buttons go
// to their task; list and page buttons move a selection; the page
// indicator's button turns the page shown (UI_TurnPage). Every path
// consumes the block exactly once. Context: the process task only; the
// permanent section switch-off takes the settings lock (resource 20)
// around its change of diag.Boom_Configuration, and the Vario nozzle set's
// switch around taking the set's parameters, which the spraying task
// reads under the same lock.
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "CL_VtServices.h"
#include "SPR_BoomGeometry.h"
#include "SPR_Nozzles.h"
#include "SPR_RegInteraction.h"
#include "SPR_Regulation.h"
#include "SPR_RpmRegulation.h"
#include "SPR_Sections.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_TcCoupling.h"
#include "SprayingCondition_analog.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_Functions.h"
#include "UI_Hardware.h"
#include "UI_MachinePages.h"
#include "UI_PoolNames.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "UI_SoftkeyMasks.h"
#include "UI_SoftkeyStates.h"
#include "UI_SoftkeyReallocation.h"
#include "UI_UnitsPage.h"
#include "UI_VTChangeDeps.h"
#include "UI_VTEvent.h"
#include "UI_VTEventDeps.h" // Vario_general_resources_init
#include "UI_VTEventPages.h"
#include "SPR_Task.h"
#include "RowSpacing_Task.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

#include "UI_NozzleDiagram.h"
#include "UI_VTChange.h" // visible_section_page_index, Side_Spraying_area_idx (kept by the entries)
#include "UI_None.h"

namespace {

constexpr uint16_t kNone = 0xFFFFu;
constexpr uint16_t kFirstForeignObject = 40001u; // buttons of the other pools' pages
constexpr uint8_t kOpcodeSectionsChanged = 66;   // application opcode to the spraying task
constexpr uint16_t kSprayerTcEvent = 0x10;       // the spraying task recomputes the boom's offset
constexpr uint16_t kSprayerVarioEvent = 0x800;   // the spraying task takes the Vario settings again
constexpr uint16_t kSecondVarioSetOutput = 272;  // the output of the second Vario nozzle set
constexpr uint8_t kRowSpacingLines = 5;          // the row spacings the page offers

_Iso_button_message& button_of(uint8_t* block) {
  return reinterpret_cast<_app_message*>(block)->msg.Iso_button_message;
}
void release(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }
void show(uint16_t object, bool shown) {
  if (shown)
    (void)VT_ShowObject(object);
  else
    (void)VT_HideObject(object);
}
void log2(bool on, const char* text_on, const char* text_off) { (void)LOG_AppendText("%s", on ? text_on : text_off); }
void restart_alarm() { (void)ALARM_SetAlarmRequestState(UI_ALARM_RESTART_FOR_OPTION, 1); }

// A new block from the message pool (null when it is empty: nothing is sent).
uint8_t* new_block(uint8_t opcode) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return nullptr;
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.app_opcode = opcode;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  return b->data;
}

// A new key block to a task's mailbox: opcode 2 (a button), the code in
// HydId and Object_ID, event 1.
void to_task(uint8_t mailbox, uint8_t code) {
  uint8_t* block = new_block(BUTTON_EVENT);
  if (!block) return;
  _Iso_key_message& k = reinterpret_cast<_app_message*>(block)->msg.Iso_key_message;
  k.HydId = code;
  k.Object_ID = code;
  k.event = 1;
  k.key_code = code;
  UI_RedirectMessageToTask(block, mailbox);
}

// ---- option switches: one bit of a stored byte, its mark and its log lines
struct Option {
  uint8_t code;
  uint8_t* byte;
  uint8_t bit;
  uint16_t mark;       // shown while the bit is set (kNone: none)
  const char* log_on;  // the bit set
  const char* log_off; // the bit cleared
  bool restart;        // takes effect after a restart (alarm 22)
};

const Option kOptions[] = {
    {UI_BTN_ISB_SPRAYING_CODE, &diag.ISB_FunctionsList, 0x01, UI_OBJ_ISB_SPRAYING_MARK, "Spraying linked to ISB",
     "Spraying not linked to ISB", false},
    {UI_BTN_ISB_HEIGHT_CODE, &diag.ISB_FunctionsList, 0x02, UI_OBJ_ISB_HEIGHT_MARK, "DC linked to ISB",
     "DC not linked to ISB", false},
    {UI_BTN_ISB_TASK_CONTROLLER_CODE, &diag.ISB_FunctionsList, 0x04, UI_OBJ_ISB_TASK_CONTROLLER_MARK,
     "TC linked to ISB", "TC not linked to ISB", false},
    {UI_BTN_DEVIATION_TIMEOUT_CODE, &diag.FixedCfg.Iso_Options, 0x01, UI_OBJ_ISO_OPTION_MARK,
     "Prescription deviation timeout", "No prescription deviation timeout", false},
    {UI_BTN_ZERO_RATE_LOGGED_CODE, &diag.Other_TC_ConfigBits, 0x02, kNone, // its mark shows the cleared bit
     "Sections cut by 0 l/ha set point are not logged", "Sections cut by 0 l/ha set point are logged", false},
    {UI_BTN_CLOSED_LOGGED_CODE, &diag.Other_TC_ConfigBits, 0x04, UI_OBJ_TC_SECTIONS_CLOSED_LOGGED,
     "Sections logged as closed because all SU are closed", "Sections logged as opened even if all SU are closed",
     false},
    {UI_BTN_AUX_ONOFF_CODE, &diag.Tastor, 0x20, UI_OBJ_AUX_ONOFF_MARK, "Enables AuxN direct control of On/Off",
     "Forbids AuxN direct control of On/Off", false},
    {UI_BTN_AUX_SECTIONS_CODE, &diag.Tastor, 0x40, UI_OBJ_AUX_SECTIONS_MARK, "Enables AuxN direct control of sections",
     "Forbids AuxN direct control of sections", false},
    {UI_BTN_PRESSURE_REGISTRATION_CODE, &diag.Pressure_Config, 0x10, UI_OBJ_PRESSURE_REGISTRATION_MARK,
     "Pressure Registration mask accessible", "Pressure Registration mask not accessible", false},
};

// Toggles the option's bit, saves it, shows its mark and logs; true when set now.
bool toggle(const Option& o) {
  *o.byte = uint8_t(*o.byte ^ o.bit);
  const bool on = (*o.byte & o.bit) != 0u;
  (void)DIAG_SaveVariable(o.byte, 1);
  if (o.mark != kNone) show(o.mark, on);
  log2(on, o.log_on, o.log_off);
  if (o.restart) restart_alarm();
  return on;
}

bool toggle_code(uint8_t code) {
  for (const Option& o : kOptions) {
    if (o.code != code) continue;
    const bool on = toggle(o);
    if (code == UI_BTN_AUX_SECTIONS_CODE) show(on ? UI_OBJ_AUX_SECTIONS_ACTIVE : UI_OBJ_AUX_SECTIONS_INACTIVE, true);
    if (code == UI_BTN_AUX_SECTIONS_CODE) show(on ? UI_OBJ_AUX_SECTIONS_INACTIVE : UI_OBJ_AUX_SECTIONS_ACTIVE, false);
    if (code == UI_BTN_ZERO_RATE_LOGGED_CODE) show(UI_OBJ_TC_ZERO_RATE_LOGGED, !on);
    if (code == UI_BTN_CLOSED_LOGGED_CODE) {
      Compute_Y_boom_offset_b = 0;
      if (SPR_Slot != UI_NONE) (void)K_Event_Signal(0, SPR_Slot, kSprayerTcEvent);
    }
    if (code == UI_BTN_PRESSURE_REGISTRATION_CODE) {
      if (on)
        SetSkTableEntryActive(UI_SKM_REGULATION_SETTINGS, 8, 1, 0);
      else
        SetSkTableEntryInactive(UI_SKM_REGULATION_SETTINGS, 8, 1, 0);
    }
    return true;
  }
  return false;
}

void save_iso_options() {
  (void)DIAG_SaveVariable(&diag.FixedCfg.Iso_Options, 1);
  Printf("ISO options = %u", unsigned(diag.FixedCfg.Iso_Options));
  (void)LOG_AppendText("ISO options = %u", unsigned(diag.FixedCfg.Iso_Options));
}

// The section switches (five, one a line): the permanent switch-off of section n of the shown page of five,
// or the section allowed again. The section's state is the one the
// spraying control applies and the start restores (sections_perm_off); the
// configuration word's bit follows it, so a press always turns the state
// the page shows. A line without a section does nothing.
void section_switch(uint8_t code) {
  const uint8_t i = uint8_t(code - UI_BTN_SECTION_SWITCH_FIRST_CODE);
  const uint8_t n = uint8_t(visible_section_page_index * 5u + i);
  if (n >= anz_teilbreiten_total_b || n >= 32u) return;
  const uint32_t bit = 1ul << n;
  bool was_on;
  {
    ResourceGuard lock(SPR_RESOURCE);
    was_on = (sections_perm_off & bit) != 0u;
    uint32_t configuration;
    memcpy(&configuration, &diag.Boom_Configuration, sizeof configuration); // a word of the packed record
    configuration = was_on ? (configuration & ~bit) : (configuration | bit);
    sections_perm_off = was_on ? (sections_perm_off & ~bit) : (sections_perm_off | bit);
    memcpy(&diag.Boom_Configuration, &configuration, sizeof configuration);
    (void)DIAG_SaveVariable(&diag.Boom_Configuration, 4);
  }
  if (was_on) {
    (void)VT_DisableObject(uint16_t(UI_IN_SECTION_SWITCH + i));
    (void)VT_DisableObject(uint16_t(UI_IN_SECTION_OFF_FIRST + i));
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SECTION_SWITCH + i), UI_TXT_SECTION_OFF);
  } else {
    (void)VT_EnableObject(uint16_t(UI_IN_SECTION_SWITCH + i));
    (void)VT_EnableObject(uint16_t(UI_IN_SECTION_OFF_FIRST + i));
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SECTION_SWITCH + i), kNone);
  }
  show(uint16_t(UI_OBJ_SECTION_SWITCH_MARK + i), !was_on);
  // The spraying task applies the new state to the valves and stores it.
  uint8_t* block = new_block(kOpcodeSectionsChanged);
  if (!block) return;
  block[6] = anz_teilbreiten_total_b; // bytes 6..7: the number of sections
  UI_RedirectMessageToTask(block, UI_MAILBOX_SPRAYER);
}

// Exclude: the selected Vario combination excluded from the automatic choice,
// or taken back; next and previous: the next or previous combination selected.
void combination_exclusion() {
  const uint8_t selected = selected_combination_idx;
  if (selected >= MAX_COMBINATIONS) return;
  const uint8_t combination = supported_rate_table[selected].combination;
  if (combination == 0u || combination > 16u) return;
  uint16_t excluded;
  memcpy(&excluded, _ptr_diag_Vario_excluded_combination_mask, sizeof excluded); // may sit in the packed record
  excluded = uint16_t(excluded ^ (1u << (combination - 1u)));
  (void)DIAG_SaveWord(_ptr_diag_Vario_excluded_combination_mask, excluded);
  (void)LOG_AppendText("Deactivated vario combinations = %u", unsigned(excluded));
  refresh_display_combinations_exclusion = 1;
}
void combination_select(bool next) {
  const uint8_t count = MN_NumberOfAppliedCombinations;
  uint8_t i = selected_combination_idx;
  if (next)
    i = i == 0xFFu ? 0u : (i + 1u < count ? uint8_t(i + 1u) : i);
  else
    i = i == 0xFFu || i == 0u ? 0u : uint8_t(i - 1u);
  if (count == 0u) return;
  selected_combination_idx = i;
}

// The Vario set switch: the second Vario nozzle set chosen, or the first again: the set's
// output follows, the set's parameters are taken under the settings lock
// and the nozzle pages and the spraying task are told.
void vario_nozzle_set() {
  if (_2ndVarioSet_Idx == kNone) return;
  for (uint8_t b = 0; b < UI_MULTINOZZLE_BLOCKS; ++b)
    if (!((b >= 1u && b <= 4u) || (b >= 39u && b <= 42u))) MultiNozzleMaskBlock_StateTable[b] &= 0x01u;
  const uint8_t set = diag.UserSelected_VarioNozzlesSet ? 0u : 1u;
  diag.UserSelected_VarioNozzlesSet = set;
  (void)DIAG_SaveVariable(&diag.UserSelected_VarioNozzlesSet, 1);
  if (((HW_GetConfigurableFunctionState(_2ndVarioSet_Idx) & 0x02u) != 0u) != (set != 0u))
    (void)HW_SendFunctionAction(kSecondVarioSetOutput, 1, 0, 0);
  (void)LOG_AppendText("User selects nozzle set=%u", unsigned(set));
  {
    ResourceGuard lock(SPR_RESOURCE);
    SelectVarioNozzleSet_parameters();
  }
  force_nozzle_settings_refresh = 1;
  Vario_general_resources_init();
  if (SPR_Slot != UI_NONE) (void)K_Event_Signal(0, SPR_Slot, kSprayerVarioEvent);
}

// The row spacing regulation's AUTO and MANUAL: the
// regulation line shows its state text and the chosen spacing's line its
// picture (the fixed spacing's, or the editable one's).
void row_spacing_regulation_shown() {
  (void)VT_ChangeNumericValue(UI_PTR_ROW_SPACING_REGULATED, UI_OBJ_ROW_SPACING_REGULATION);
  const uint8_t k = Row_spacing_selection;
  if (k >= kRowSpacingLines) return;
  const uint16_t picture = Row_spacing_no_edition_function ? uint16_t(UI_OBJ_ROW_SPACING_FIXED_1 + k)
                                                           : uint16_t(UI_OBJ_ROW_SPACING_LINE_FIRST + k);
  (void)VT_ChangeNumericValue(uint16_t(UI_PTR_ROW_SPACING_FIRST + k), picture);
}

// A rate control source's button: "On" while it is chosen, else "Off".
void source_mark(bool by_sensors, bool on) {
  show(by_sensors ? UI_OBJ_SRC_BY_SENSORS : UI_OBJ_SRC_BY_TC, on);
  show(by_sensors ? UI_OBJ_SRC_BY_SENSORS_OFF : UI_OBJ_SRC_BY_TC_OFF, !on);
}

// Section rate control by sensors or by the task controller.
void rate_control_source(bool by_sensors) {
  const uint8_t bit = by_sensors ? 0x02u : 0x08u, other = by_sensors ? 0x08u : 0x02u;
  diag.Vario_Select_option_bits = uint8_t(diag.Vario_Select_option_bits ^ bit);
  const bool on = (diag.Vario_Select_option_bits & bit) != 0u;
  if (on && (diag.Vario_Select_option_bits & other)) {
    diag.Vario_Select_option_bits = uint8_t(diag.Vario_Select_option_bits & ~other);
    source_mark(!by_sensors, false);
    (void)LOG_AppendText(by_sensors ? "Deactivates Section Rate Control by TC"
                                    : "Deactivates Section Rate Control by sensors");
  }
  // The sources in use follow the stored bits as at start-up: one at most.
  SRC_by_sensors_option_active = SRC_by_sensors_option && (diag.Vario_Select_option_bits & 0x02u) ? 1 : 0;
  SRC_by_TC_option_active =
      SRC_by_TC_option && (diag.Vario_Select_option_bits & 0x08u) && !SRC_by_sensors_option_active ? 1 : 0;
  (void)DIAG_SaveVariable(&diag.Vario_Select_option_bits, 1);
  source_mark(by_sensors, on);
  if (by_sensors)
    log2(on, "Activates Section Rate Control by sensors", "Deactivates Section Rate Control by sensors");
  else
    log2(on, "Activates Section Rate Control by TC", "Deactivates Section Rate Control by TC");
  switch_sk_SRC_mask(Visible_SRC_Page, 0); // the keys of the view shown, out of any editing
  restart_alarm();
}

// The headland pressure options (pressure, valve, max pressure) (bits 1, 2, 4 of Spraying_config_bits).
void headland_option(uint8_t code) {
  uint8_t& bits = diag.Spraying_config_bits;
  const uint8_t bit = code == UI_BTN_HEADLAND_PRESSURE_CODE ? 0x02u
                      : code == UI_BTN_HEADLAND_VALVE_CODE  ? 0x04u
                                                            : 0x10u;
  bits = uint8_t(bits ^ bit);
  const bool on = (bits & bit) != 0u;
  if (code == UI_BTN_HEADLAND_PRESSURE_CODE) {
    headland_pressure_regulation_option_active = on;
    show(UI_OBJ_HEADLAND_PRESSURE, on);
    show(UI_OBJ_HEADLAND_PRESSURE_2, on);
    if (on) {
      bits = uint8_t(bits & ~0x04u);
      headland_timectrl_regvalve_option_active = 0;
      show(UI_OBJ_HEADLAND_VALVE, false);
      show(UI_OBJ_HEADLAND_VALVE_2, false);
    }
    log2(on, "Activates Headland Pressure Regulation", "Deactivates Headland Pressure Regulation");
  } else if (code == UI_BTN_HEADLAND_VALVE_CODE) {
    headland_timectrl_regvalve_option_active = on;
    show(UI_OBJ_HEADLAND_VALVE, on);
    show(UI_OBJ_HEADLAND_VALVE_2, on);
    if (on) {
      bits = uint8_t(bits & ~0x12u);
      headland_pressure_regulation_option_active = 0;
      headland_lha_based_pressure_regulation_option_active = 0;
      show(UI_OBJ_HEADLAND_PRESSURE, false);
      show(UI_OBJ_HEADLAND_PRESSURE_2, false);
      show(UI_OBJ_HEADLAND_MAX_PRESSURE, false);
    }
    log2(on, "Activates reg. valve control as main valve", "Deactivates reg. valve control as main valve");
  } else {
    headland_lha_based_pressure_regulation_option_active = on;
    show(UI_OBJ_HEADLAND_MAX_PRESSURE, on);
    if (on) {
      bits = uint8_t(bits & ~0x04u);
      headland_timectrl_regvalve_option_active = 0;
      show(UI_OBJ_HEADLAND_VALVE, false);
      show(UI_OBJ_HEADLAND_VALVE_2, false);
    }
    log2(on, "Max pressure set point in headland: active", "Max pressure set point in headland: inactive");
  }
  (void)DIAG_SaveVariable(&diag.Spraying_config_bits, 1);
}

// The tanks of two-tank machines: the tank to fill, the tanks shown and
// those the remainings are computed for.
void tank_buttons(uint8_t code) {
  if (code == UI_BTN_FILL_TANK_1_CODE || code == UI_BTN_FILL_TANK_2_CODE) {
    if (!_2Tanks_Filling_with_separate_actuators && !_2Tanks_Filling_with_selection_actuator) return;
    const uint8_t tank = uint8_t(code - UI_BTN_FILL_TANK_1_CODE);
    if (Request_Selected_Tank_to_Fill == tank) return;
    Request_Selected_Tank_to_Fill = tank;
    show(tank ? UI_OBJ_TANK2_TO_FILL : UI_OBJ_TANK1_TO_FILL, true);
    show(tank ? UI_OBJ_TANK1_TO_FILL : UI_OBJ_TANK2_TO_FILL, false);
    uint8_t& one = GlobalMaskBlock_StateTable[120];
    uint8_t& two = GlobalMaskBlock_StateTable[121];
    one = uint8_t(tank == 0 ? (one | 0x10u) : (one & ~0x10u));
    two = uint8_t(tank == 1 ? (two | 0x10u) : (two & ~0x10u));
    (void)LOG_AppendText(tank == 0 ? "Select Tank 1 filling" : "Select Tank 2 filling");
    return;
  }
  if (!(diag._2_Tanks_Display_Options & 0x01u)) return;
  static const char* const kDisplay[] = {"Select Tank 1 Display", "Select Tank 2 Display",
                                         "Select Tank 1 + Tank 2 Display"};
  static const char* const kRemainings[] = {"Select Tank 1 for remainings computation",
                                            "Select Tank 2 for remainings computation",
                                            "Select Tank 1 + Tank 2 for remainings computation"};
  const bool display = code <= UI_BTN_DISPLAY_BOTH_TANKS_CODE;
  const uint8_t i = uint8_t(code - (display ? UI_BTN_DISPLAY_TANK_1_CODE : UI_BTN_REMAININGS_TANK_1_CODE));
  const uint8_t first_bit = display ? 0x02u : 0x10u;
  diag._2_Tanks_Display_Options = uint8_t((diag._2_Tanks_Display_Options & ~(first_bit * 7u)) | (first_bit << i));
  (void)DIAG_SaveVariable(&diag._2_Tanks_Display_Options, 1);
  for (uint8_t k = 0; k < 3u; ++k)
    show(uint16_t((display ? UI_OBJ_TANK_DISPLAY_1 : UI_OBJ_TANK_REMAININGS_1) + k), k == i);
  (void)LOG_AppendText("%s", display ? kDisplay[i] : kRemainings[i]);
  if (display) {
    Selected_Tank_to_Display = i;
    Display_selected_tank_to_display();
  } else {
    Selected_Tank_to_Compute_Remainings = i;
    Display_selected_tank_to_compute_remainings();
  }
}

// ---- the other buttons pressed: one row a button (or a run of buttons
// with consecutive key codes), read in order by pressed(). A row whose
// condition is false still consumes the press (the button does nothing).
constexpr uint8_t kJoystickPageBit = 0x80u;     // diag.Joystick: the joystick page shown
constexpr uint8_t kIsoDeviationTimeout = 0x01u; // diag.FixedCfg.Iso_Options bits
constexpr uint8_t kIsoAefCompliant = 0x02u;
constexpr uint8_t kIsoPointerParsing = 0x10u;
constexpr uint8_t kIsoSecondConnector = 0x20u;
constexpr uint8_t kTcZeroRateKeepsSections = 0x01u; // diag.Other_TC_ConfigBits: clear, a 0 l/ha set point cuts
constexpr uint8_t kSameNozzleEverywhere = 0x08u;    // diag.FlowConfig
constexpr uint8_t kNoTask = 0xFFu;

void joystick_page(uint8_t) {
  diag.Joystick = uint8_t(diag.Joystick ^ kJoystickPageBit);
  show(UI_OBJ_JOYSTICK_PAGE_MARK, (diag.Joystick & kJoystickPageBit) != 0u);
  (void)DIAG_SaveVariable(&diag.Joystick, 1);
  (void)LOG_AppendText("Joystick mode = %u", unsigned(diag.Joystick));
}

// An ISO option that takes effect after a restart: its bit toggled, the
// flag that follows it, its mark, the log and the restart alarm.
void iso_option(uint8_t bit, uint8_t& flag, uint16_t mark, const char* log_on, const char* log_off) {
  diag.FixedCfg.Iso_Options = uint8_t(diag.FixedCfg.Iso_Options ^ bit);
  flag = (diag.FixedCfg.Iso_Options & bit) ? 1 : 0;
  show(mark, flag);
  log2(flag, log_on, log_off);
  save_iso_options();
  restart_alarm();
}
void second_connector(uint8_t) {
  iso_option(kIsoSecondConnector, DDOP_with_2nd_Connector, UI_OBJ_SECOND_CONNECTOR, "Activate 2nd Connector",
             "Deactivate 2nd Connector");
}
void pointer_parsing(uint8_t) {
  iso_option(kIsoPointerParsing, VT_PLUS_command_parsing_on, UI_OBJ_VT_PLUS_PARSING, "Activate pointer parsing",
             "Deactivate pointer parsing");
}

// YES and NO of the confirmation window: to the page that asked.
void confirm(uint8_t code) {
  if (DISP_GetDisplayMask() == UI_MASK_UNITS)
    uni_ProcessButton(code, KEY_BEGIN);
  else if (DISP_GetDisplayMask() == UI_MASK_OPTIMISATION)
    SKM_ProcessReallocationButton(code);
  else if (DISP_GetDisplayMask() == UI_MASK_FACTORY_SETTINGS)
    FactoryParam_ProcessButton(code, 0);
}

void aef_compliant(uint8_t) {
  const bool on = !(diag.FixedCfg.Iso_Options & kIsoAefCompliant);
  if (on) {
    diag.FixedCfg.Iso_Options = uint8_t((diag.FixedCfg.Iso_Options | kIsoAefCompliant) & ~kIsoDeviationTimeout);
    Full_AEF_Compliant_PCS = 1;
    show(UI_OBJ_ISO_OPTION_MARK, false);
    show(UI_OBJ_NOT_AEF_COMPLIANT, false);
    show(UI_OBJ_AEF_COMPLIANT, true);
    (void)LOG_AppendText("AEF compliant PCS");
  } else {
    diag.FixedCfg.Iso_Options = uint8_t(diag.FixedCfg.Iso_Options & ~kIsoAefCompliant);
    Full_AEF_Compliant_PCS = 0;
    PrescriptionControl = 1;
    show(UI_OBJ_AEF_COMPLIANT, false);
    show(UI_OBJ_NOT_AEF_COMPLIANT, true);
    (void)LOG_AppendText("Not AEF compliant PCS");
  }
  (void)DIAG_SaveVariable(&diag.FixedCfg.Iso_Options, 1);
}

void zero_rate_cuts(uint8_t) {
  diag.Other_TC_ConfigBits = uint8_t(diag.Other_TC_ConfigBits ^ kTcZeroRateKeepsSections);
  const bool cut = !(diag.Other_TC_ConfigBits & kTcZeroRateKeepsSections);
  Section_Is_Off_When_0lha = cut ? 1 : 0;
  show(UI_OBJ_TC_ZERO_RATE_CUTS, cut);
  show(UI_OBJ_TC_ZERO_RATE_CUTS_2, cut);
  (void)DIAG_SaveVariable(&diag.Other_TC_ConfigBits, 1);
  log2(cut, "Sections cut by 0 l/ha set point", "Sections not cut by 0 l/ha set point");
  restart_alarm();
}

void same_nozzle(uint8_t) {
  diag.FlowConfig = uint8_t(diag.FlowConfig ^ kSameNozzleEverywhere);
  SPR_same_nozzle_on_all_machine = (diag.FlowConfig & kSameNozzleEverywhere) ? 1 : 0;
  show(UI_OBJ_SAME_NOZZLE, SPR_same_nozzle_on_all_machine);
  show(UI_OBJ_NOZZLE_PER_SECTION, !SPR_same_nozzle_on_all_machine);
  (void)DIAG_SaveVariable(&diag.FlowConfig, 1);
  if (SPR_same_nozzle_on_all_machine) {
    (void)LOG_AppendText("Spraying : All same nozzle option set ");
    SPR_force_nozzle_configuration(0);
  } else {
    (void)LOG_AppendText("Spraying : All same nozzle option reset ");
  }
}

void geometry_previous(uint8_t) {
  if (section_under_geometry_setting) --section_under_geometry_setting;
}
void geometry_next(uint8_t) {
  if (section_under_geometry_setting + 1u < anz_teilbreiten_total_b) ++section_under_geometry_setting;
}
void analog_conditions(uint8_t) { SprayingCondition_toggle_function_activation(); }
void units(uint8_t code) { uni_ProcessButton(code, KEY_BEGIN); }
void rinter(uint8_t code) { RInter_ProcessButton(code, KEY_BEGIN); }
void rpm(uint8_t code) { RPMReg_ProcessButton(code, KEY_BEGIN); }
void exclude(uint8_t) { combination_exclusion(); }
void combination_step(uint8_t code) { combination_select(code == UI_BTN_COMBINATION_NEXT_CODE); }
void vario_set(uint8_t) { vario_nozzle_set(); }
void src_by_sensors(uint8_t) { rate_control_source(true); }
void src_by_tc(uint8_t) { rate_control_source(false); }
void work_mode(uint8_t code) {
  WorkMode_management(code == UI_BTN_WORK_MODE_CONFIRM_CODE ? WORKMODE_EVENT_CONFIRM : WORKMODE_EVENT_CANCEL, UI_NONE);
}
void row_spacing(uint8_t) { row_spacing_regulation_shown(); }
// The automatic folding's views turn their pages in its task.
void next_page(uint8_t) {
  if (DISP_GetDisplayMask() == UI_MASK_AUTO_FOLDING_SETTINGS && HW_IsFunctionConfigured(UI_AUTO_FOLDING) != 0xFFFFu)
    to_task(UI_MAILBOX_AUTO_FOLDING, UI_BTN_NEXT_PAGE_CODE);
  else
    (void)UI_TurnPage();
}
void counters_next(uint8_t) {
  CounterMask_offset_management(1);
  CounterMask_Manage_Display();
}

bool src_by_sensors_offered() { return SRC_by_sensors_option != 0u; }
bool src_by_tc_offered() { return SRC_by_TC_option != 0u; }
bool max_pressure_offered() { return headland_lha_based_pressure_regulation_option != 0u; }
bool row_spacing_offered() { return RowSpacing_regulation_is_available() != 0u; }

struct Button {
  uint8_t first, last;  // the key codes of the buttons (pool symbols' _CODE)
  bool (*when)();       // the press acts only then (nullptr: always)
  void (*act)(uint8_t); // what it does here (nullptr: nothing)
  uint8_t task;         // then the key goes to this task's mailbox (kNoTask: none)
};

// clang-format off
const Button kButtons[] = {
    {UI_BTN_ANALOG_CONDITIONS_CODE, UI_BTN_ANALOG_CONDITIONS_CODE, nullptr, analog_conditions, kNoTask},
    {UI_BTN_GEOMETRY_SECTION_PREVIOUS_CODE, UI_BTN_GEOMETRY_SECTION_PREVIOUS_CODE, nullptr, geometry_previous, kNoTask},
    {UI_BTN_GEOMETRY_SECTION_NEXT_CODE, UI_BTN_GEOMETRY_SECTION_NEXT_CODE, nullptr, geometry_next, kNoTask},
    {UI_BTN_SECTION_SWITCH_FIRST_CODE, UI_BTN_SECTION_SWITCH_LAST_CODE, nullptr, section_switch, kNoTask},
    {UI_BTN_JOYSTICK_PAGE_CODE, UI_BTN_JOYSTICK_PAGE_CODE, nullptr, joystick_page, kNoTask},
    {UI_BTN_SECOND_CONNECTOR_CODE, UI_BTN_SECOND_CONNECTOR_CODE, nullptr, second_connector, kNoTask},
    {UI_BTN_POINTER_PARSING_CODE, UI_BTN_POINTER_PARSING_CODE, nullptr, pointer_parsing, kNoTask},
    {UI_BTN_SRC_BY_SENSORS_CODE, UI_BTN_SRC_BY_SENSORS_CODE, src_by_sensors_offered, src_by_sensors, kNoTask},
    {UI_BTN_SRC_BY_TC_CODE, UI_BTN_SRC_BY_TC_CODE, src_by_tc_offered, src_by_tc, kNoTask},
    {UI_BTN_UNITS_FIXED_CODE, UI_BTN_UNITS_FIXED_CODE, nullptr, units, kNoTask},
    {UI_BTN_CONFIRM_YES_CODE, UI_BTN_CONFIRM_NO_CODE, nullptr, confirm, kNoTask},
    {UI_BTN_RINTER_CODE, UI_BTN_RINTER_CODE, nullptr, rinter, kNoTask},
    {UI_BTN_HEADLAND_PRESSURE_CODE, UI_BTN_HEADLAND_VALVE_CODE, nullptr, headland_option, kNoTask},
    {UI_BTN_COMBINATION_EXCLUDE_CODE, UI_BTN_COMBINATION_EXCLUDE_CODE, nullptr, exclude, kNoTask},
    {UI_BTN_COMBINATION_NEXT_CODE, UI_BTN_COMBINATION_PREVIOUS_CODE, nullptr, combination_step, kNoTask},
    {UI_BTN_VARIO_SET_SWITCH_CODE, UI_BTN_VARIO_SET_SWITCH_CODE, nullptr, vario_set, kNoTask},
    {UI_BTN_HEADLAND_MAX_PRESSURE_CODE, UI_BTN_HEADLAND_MAX_PRESSURE_CODE, max_pressure_offered, headland_option, kNoTask},
    {UI_BTN_AEF_COMPLIANT_CODE, UI_BTN_AEF_COMPLIANT_CODE, nullptr, aef_compliant, kNoTask},
    {UI_BTN_ZERO_RATE_CUTS_CODE, UI_BTN_ZERO_RATE_CUTS_CODE, nullptr, zero_rate_cuts, kNoTask},
    {UI_BTN_RPM_HEADLAND_CODE, UI_BTN_RPM_CLEANING_CODE, nullptr, rpm, kNoTask},
    {UI_BTN_RPM_FILLING_CODE, UI_BTN_RPM_FILLING_CODE, nullptr, rpm, kNoTask},
    {UI_BTN_SENSORS_ON_CODE, UI_BTN_SENSORS_ON_CODE, nullptr, nullptr, UI_MAILBOX_SPRAYER},
    {UI_BTN_FILL_TANK_1_CODE, UI_BTN_FILL_TANK_2_CODE, nullptr, tank_buttons, kNoTask},
    {UI_BTN_DISPLAY_TANK_1_CODE, UI_BTN_REMAININGS_BOTH_TANKS_CODE, nullptr, tank_buttons, kNoTask},
    {UI_BTN_WORK_MODE_CONFIRM_CODE, UI_BTN_WORK_MODE_CANCEL_CODE, nullptr, work_mode, kNoTask},
    {UI_BTN_ROW_SPACING_AUTO_CODE, UI_BTN_ROW_SPACING_MANUAL_CODE, row_spacing_offered, row_spacing, UI_MAILBOX_ROW},
    {UI_BTN_COUNTERS_NEXT_CODE, UI_BTN_COUNTERS_NEXT_CODE, nullptr, counters_next, kNoTask},
    {UI_BTN_NEXT_PAGE_CODE, UI_BTN_NEXT_PAGE_CODE, nullptr, next_page, kNoTask},
    {UI_BTN_SAME_NOZZLE_CODE, UI_BTN_SAME_NOZZLE_CODE, nullptr, same_nozzle, kNoTask},
    {UI_BTN_AFM_HEADLAND_FOLD_CODE, UI_BTN_AFM_HEADLAND_UNFOLD_CODE, nullptr, nullptr, UI_MAILBOX_AUTO_FOLDING},
    {UI_BTN_AFM_ARM_CODE, UI_BTN_AFM_ARM_LAST_CODE, nullptr, nullptr, UI_MAILBOX_AUTO_FOLDING},
    {UI_BTN_AFM_ADD_CODE, UI_BTN_AFM_REMOVE_LAST_CODE, nullptr, nullptr, UI_MAILBOX_AUTO_FOLDING},
    {UI_BTN_SHIFT_OPENING_UP_CODE, UI_BTN_SHIFT_CLOSING_DOWN_CODE, nullptr, nullptr, UI_MAILBOX_SENSOR},
};
// clang-format on

// The buttons pressed (KEY_BEGIN); false when the code has no action here.
bool pressed(uint8_t code) {
  if (toggle_code(code)) return true;
  for (const Button& b : kButtons) {
    if (code < b.first || code > b.last) continue;
    if (b.when && !b.when()) return true;
    if (b.act) b.act(code);
    if (b.task != kNoTask) to_task(b.task, code);
    return true;
  }
  return false;
}

} // namespace

uint8_t UI_ButtonEvent(uint8_t* block) {
  _app_message* m = reinterpret_cast<_app_message*>(block);
  _Iso_button_message& b = button_of(block);
  if (b.event > 2u) b.event = 0;
  if (m->app_opcode != BUTTON_EVENT) {
    release(block);
    return 0;
  }
  if (CAN_KeyPad_critical_Control_active == 1u) {
    (void)ALARM_SetAlarmRequestState(UI_ALARM_EXTERNAL_CONTROL, 1);
    release(block);
    return 1;
  }
  working_mask_counter = 0;
  if (b.Object_ID >= kFirstForeignObject) {
    release(block);
    return 0;
  }
  const uint8_t code = b.button_code;
  if ((code >= UI_OBJ_ACTUATOR_BUTTON_FIRST_CODE && code <= UI_OBJ_ACTUATOR_BUTTON_LAST_CODE) ||
      (code >= UI_OBJ_GROUP_BUTTON_FIRST_CODE && code <= UI_OBJ_GROUP_BUTTON_LAST_CODE)) {
    const bool act = code <= UI_OBJ_ACTUATOR_BUTTON_LAST_CODE;
    b.button_code = uint8_t(code - (act ? UI_OBJ_ACTUATOR_BUTTON_FIRST_CODE : UI_OBJ_GROUP_BUTTON_FIRST_CODE));
    b.Object_ID = act ? UI_ACT_FCT_FOR_SU : UI_GROUP_FCT_FOR_SU;
    Printf(act ? "\r\n act function button %u" : "\r\n group function button %u", unsigned(b.button_code));
    UI_RedirectMessageToSprayer(block);
    return 1;
  }
  uint8_t refresh = 1;
  if (b.event != KEY_BEGIN) {
    if (b.event == KEY_RELEASED && code >= UI_BTN_SIDE_AREA_FIRST_CODE && code <= UI_BTN_SIDE_AREA_LAST_CODE) {
      (void)VT_SelectInputObject(UI_IN_AREA_TYPE, 1);
      Side_Spraying_area_idx = uint8_t(code - UI_BTN_SIDE_AREA_FIRST_CODE);
      Printf("\r\n spraying area %u", unsigned(Side_Spraying_area_idx));
    } else if ((code == UI_BTN_FILL_TWO_TANKS_OPEN_CODE || code == UI_BTN_FILL_TWO_TANKS_CLOSE_CODE) &&
               DISP_GetDisplayMask() == UI_MASK_FILLING) {
      (void)FillingMask_Manage_Display(
          code == UI_BTN_FILL_TWO_TANKS_OPEN_CODE ? 4u : 5u); // the two tanks' list opened or closed
    } else {
      refresh = 0;
    }
    release(block);
    return refresh;
  }
  // The reallocation page's positions, navigation and joystick buttons.
  if (!pressed(code) && DISP_GetDisplayMask() == UI_MASK_OPTIMISATION &&
      ((code >= UI_BTN_SKM_POSITION_FIRST_CODE && code <= UI_BTN_SKM_NAVIGATION_LAST_CODE) ||
       (code >= UI_BTN_SKM_JOYSTICK_FIRST_CODE && code <= UI_BTN_SKM_JOYSTICK_LAST_CODE)))
    SKM_ProcessReallocationButton(code);
  release(block);
  return refresh;
}
