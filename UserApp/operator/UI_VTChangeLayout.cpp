// Numeric entries that configure the machine (UI_VTChangeRules.h): the
// spraying areas of the boom sides (one side or a range of sides), the side
// selection of the side configuration page, the nozzles of a section and
// its permanent switch-off, the row spacings and the spacing in use, the machine category, the
// function instance, circulation, SU regulation and regulation mode, the
// joystick and Tastor switch-box modes, and the two access levels.
//
// Access: the user and service codes are a setting stored with the
// settings (FixedCfg.access_code_user, access_code_service; 0 keeps the
// built-in default); one verifier (UI_AccessLevelOf) checks a code typed as
// one number and a code typed digit by digit: the access codes, then the
// service passwords derived for the machine's maker. Only a whole code is
// checked (typed digit by digit: once each of its eight places has been
// typed since the last check; a digit typed again before corrects its
// place), and every code checked is a try: after three wrong tries every
// access entry is refused for a minute, the page telling so with the
// seconds left, and a right code starts the count again. The count and the
// seconds left are kept over a restart (FixedCfg.access_wrong_tries,
// access_refusal_s; their FRAM bytes and the codes' are opened to a
// diagnostic tester at access level 5 only, and left out of every
// configuration file: CL_Secrets.h). The codes carry a keyed check of
// their own (FixedCfg.access_codes_check, sealed under the device secret):
// a stored code found damaged at the start opens nothing, no default
// either, until the codes are set anew; the damage is told
// (Diag_GetConfigError, section 1, UI_ACCESS_CODES_DAMAGED, and alarm
// UI_ALARM_ACCESS_CODES_DAMAGED on the screen). Nothing
// prints, logs or shows a code: the typed digits' fields are cleared at once. Context: the process task; resource 20
// guards what the spraying task reads in its cycle and is never held across a send.
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DiagCheck.h"
#include "CL_DiagSection.h"
#include "CL_Fault.h"
#include "CL_Display.h"
#include "CL_Log.h"
#include "CL_Password.h"
#include "CL_Secrets.h"
#include "CL_VtServices.h"
#include "RowSpacing_Task.h"
#include "SPR_Messages.h"
#include "SPR_Nozzles.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "SPR_Functions.h"
#include "SPR_Units.h"
#include "SPR_ValveDrive.h"
#include "TDX_Task.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_DisplayParameterPages.h"
#include "UI_DisplayParameters.h"
#include "UI_PoolObjects.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "UI_VTChange.h"
#include "UI_VTChangeDeps.h"
#include "UI_VTChangeRules.h"
#include "UI_VTEventDeps.h"
#include "cmx_checked_locks.h"
#include "time_base.h"

using namespace vtentry;

// Selection_mode_SConfM and the side selections are kept by the page
// soft key states (UI_SoftkeyStates.cpp).
uint8_t Side_Spraying_area_idx;
uint8_t reset_required_by_new_side_conf, check_range, update_distribuors;
// visible_section_page_index: kept by the boom sections page (UI_MachinePages.cpp).
uint8_t SSM_Page_init_parameter_page;
// Tastor_Main_OnOff_* and the AuxN_*Switch_* permissions: SPR_SwitchBox.cpp.

namespace {

constexpr uint8_t kSectionsPerPage = 5;
constexpr uint8_t kMachineCategories = 7;
constexpr uint8_t kLevelUser = 1, kLevelService = 2;
constexpr uint8_t kRowSpacings = 5;
constexpr uint8_t kBackgroundColour = 2;         // attribute of an output object
constexpr uint8_t kConfigSuRegulation = 0x20;    // diag.ConfigBitSet
constexpr uint8_t kRegulationModeCommand = 0x33; // the display's regulation-mode block command
// Customer machines without a circulation choice (two-character codes).
constexpr uint16_t kNoCirculationMachines[] = {0x4E43u, 0x4E44u};

bool in(uint16_t id, uint16_t lo, uint16_t hi) { return id >= lo && id <= hi; }

// ---- spraying areas of the sides
struct AreaByte {
  uint16_t id;
  size_t offset; // in _SideSpraying_area
  const char* one_side;
  const char* range;
};
const AreaByte kAreaBytes[] = {
    {UI_IN_AREA_TYPE, offsetof(_SideSpraying_area, Distributor_type), "Side n°%u, Spraying area n°%u, type = %u",
     "Side n°%u to n°%u, Spraying area n°%u, type = %u"},
    {UI_NV_AREA_NOZZLES, offsetof(_SideSpraying_area, Nozzle_number),
     "Side n°%u, Spraying area n°%u, nozzle number = %u", "Side n°%u to n°%u, Spraying area n°%u, nozzle number = %u"},
    {UI_IN_AREA_NOZZLE_INDEX, offsetof(_SideSpraying_area, Nozzle_index),
     "Side n°%u, Spraying area n°%u, nozzle index = %u", "Side n°%u to n°%u, Spraying area n°%u, nozzle index = %u"},
    {UI_IN_AREA_ACTUATOR, offsetof(_SideSpraying_area, Actuator_fct_index),
     "Side n°%u, Spraying area n°%u, Act fct = %u", "Side n°%u to n°%u, Spraying area n°%u, Act fct = %u"},
    {UI_IN_AREA_GROUP, offsetof(_SideSpraying_area, Group_fct_index), "Side n°%u, Spraying area n°%u, Group fct = %u",
     "Side n°%u to n°%u, Spraying area n°%u, Group fct = %u"},
};

// The value into one byte of the selected area, for the selected side or
// range of sides (1-based; sides the record does not hold are skipped).
void area_byte(const AreaByte& e, uint32_t raw) {
  const uint8_t v = uint8_t(raw);
  uint8_t first, last;
  if (Selection_mode_SConfM == 0) {
    first = last = Side_single_selection_idx;
  } else if (Selection_mode_SConfM == 1) {
    first = Side_range_selection_start_idx;
    last = Side_range_selection_end_idx;
  } else {
    return;
  }
  if (e.id == UI_IN_AREA_NOZZLE_INDEX && SPR_same_nozzle_on_all_machine) return;
  if (e.id == UI_IN_AREA_TYPE) update_distribuors = 1;
  const uint8_t area = Side_Spraying_area_idx;
  bool written = false;
  for (unsigned s = first; s <= last && s >= 1; ++s) {
    _SideSpraying_area* a = UI_SideSprayingArea(uint8_t(s - 1u), area);
    if (!a) continue;
    uint8_t* byte = reinterpret_cast<uint8_t*>(a) + e.offset;
    *byte = v;
    (void)DIAG_SaveVariable(byte, 1);
    written = true;
  }
  if (!written) return;
  if (Selection_mode_SConfM == 0)
    (void)LOG_AppendText(e.one_side, unsigned(first), unsigned(area + 1u), unsigned(v));
  else
    (void)LOG_AppendText(e.range, unsigned(first), unsigned(last), unsigned(area + 1u), unsigned(v));
  if (Selection_mode_SConfM == 1) check_range = 1;
  if (e.id == UI_NV_AREA_NOZZLES || e.id == UI_IN_AREA_NOZZLE_INDEX) {
    if (e.id == UI_IN_AREA_NOZZLE_INDEX) {
      (void)VT_ChangeAttribute(UI_OBJ_AREA_NOZZLE_PICTURE, kBackgroundColour,
                               Standard_Nozzle_colors[v <= NO_NOZZLE ? v : NO_NOZZLE]);
      (void)VT_ChangeNumericValue(UI_NV_AREA_NOZZLE_INDEX_SHOWN, v);
    }
    Compute_Y_boom_offset_b = 0;
    SPR_SignalEvent(NEW_WORKING_WIDTH);
  } else {
    reset_required_by_new_side_conf = 1;
  }
}

// Side selection; on the boom-feature page the boom-feature module takes it.
void side_selection(uint16_t id, uint32_t raw) {
  if (DISP_GetDisplayMask() == UI_MASK_TELDRIX_CONFIGURATION) {
    TDX_Change_Flap_Selection(id, uint8_t(raw));
    return;
  }
  uint8_t* field;
  bool ok;
  if (id == UI_NV_SIDE) {
    field = &Side_single_selection_idx;
    ok = raw <= side_total_b;
  } else if (id == UI_NV_SIDE_FROM) {
    field = &Side_range_selection_start_idx;
    ok = raw <= Side_range_selection_end_idx;
  } else {
    field = &Side_range_selection_end_idx;
    ok = raw <= side_total_b && raw >= Side_range_selection_start_idx;
  }
  if (ok)
    *field = uint8_t(raw);
  else
    (void)VT_ChangeNumericValue(id, *field);
}

// ---- sections of the shown page
void section_nozzles(uint16_t id, uint32_t raw) {
  const uint16_t k = uint16_t(id - UI_NV_SECTION_NOZZLES_FIRST + kSectionsPerPage * visible_section_page_index);
  if (raw == 0) return;
  if (raw > anz_teilbreiten_total_b && DISP_GetDisplayMask() == UI_MASK_SECTION_RATE_CONTROL) return;
  (void)ALARM_SetAlarmRequestState(kAlarmRestart, 1);
  section_message(DUESEN_TEILBREITEN, uint8_t(raw), k);
}

void section_off(uint16_t id, uint32_t raw) {
  const uint16_t k = uint16_t(id - UI_IN_SECTION_OFF_FIRST + kSectionsPerPage * visible_section_page_index);
  if (k >= 32) return;
  // List item 1 ("On") stands for an allowed section (its bit set).
  const bool allowed = uint8_t(raw) != 0;
  if (allowed != (((sections_perm_off >> k) & 1u) != 0)) section_message(TOGGLE_SECTION_PERMANENT_OFF, 0, k);
}

// ---- row spacings
void row_spacing(uint16_t id, uint32_t raw) {
  const uint8_t k = uint8_t(id - UI_NV_ROW_SPACING_FIRST);
  float v;
  if (!take(id, raw, &v, stored_float(&diag.Boom_spacing[k]))) return;
  save_float(&diag.Boom_spacing[k], v, true);
  log_float("Spacing n°1 = %s", v);
  if (k != (diag.Boom_spacing_selection & 0x7Fu)) return;
  Compute_Y_boom_offset_b = 1;
  SPR_SignalEvent(NEW_WORKING_WIDTH);
  show_again(UI_NV_ROW_SPACING_SHOWN, v);
  if (RowSpacing_regulation_is_available())
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_ROW_SPACING_FIRST + k), UI_OBJ_ROW_SPACING_REGULATED);
}

// The row-spacing choice: the spacing in use for the boom's geometry (bit 7
// of the stored choice marks fixed spacings).
void row_spacing_choice(uint16_t id, uint32_t raw) {
  if (raw >= Row_spacing_selection_max || raw >= kRowSpacings) {
    (void)VT_ChangeNumericValue(id, Row_spacing_selection);
    return;
  }
  const uint8_t k = uint8_t(raw);
  {
    ResourceGuard lock(SPR_RESOURCE);
    Row_spacing_selection = k;
    diag.Boom_spacing_selection = uint8_t(k | (Row_spacing_no_edition_function ? 0x80u : 0u));
  }
  (void)DIAG_SaveVariable(&diag.Boom_spacing_selection, 1);
  show_again(UI_NV_ROW_SPACING_SHOWN, stored_float(&diag.Boom_spacing[k]));
  (void)LOG_AppendText("spacing selection = %u", unsigned(k));
  Compute_Y_boom_offset_b = 1;
  SPR_SignalEvent(NEW_WORKING_WIDTH);
  if (RowSpacing_regulation_is_available())
    (void)VT_ChangeNumericValue(UI_PTR_ROW_SPACING_REGULATED, UI_OBJ_ROW_SPACING_REGULATED);
}

// ---- machine and ISOBUS configuration
struct CategoryPictures {
  uint16_t machine, header;
};
const CategoryPictures kCategoryPictures[kMachineCategories] = {
    {UI_PIC_MACHINE_TRAILED_REAR, UI_PIC_HEADER_TRAILED_REAR},
    {UI_PIC_MACHINE_TRAILED_FRONT, UI_PIC_HEADER_TRAILED_FRONT},
    {UI_PIC_MACHINE_LIFT_MOUNTED, UI_PIC_HEADER_LIFT_MOUNTED},
    {UI_PIC_MACHINE_SP_REAR, UI_PIC_HEADER_SP_REAR},
    {UI_PIC_MACHINE_SP_FRONT, UI_PIC_HEADER_SP_FRONT},
    {UI_PIC_MACHINE_2ND_BOOM, UI_PIC_HEADER_2ND_BOOM},
    {UI_PIC_MACHINE_2ND_BOOM, UI_PIC_HEADER_2ND_BOOM},
};

void show_category(uint8_t category, bool shown) {
  if (category >= kMachineCategories) return;
  const CategoryPictures& p = kCategoryPictures[category];
  if (shown) {
    (void)VT_ShowObject(p.machine);
    (void)VT_ShowObject(p.header);
  } else {
    (void)VT_HideObject(p.machine);
    (void)VT_HideObject(p.header);
  }
}

void machine_category(uint16_t, uint32_t raw) {
  const uint8_t c = uint8_t(raw);
  if (c >= kMachineCategories || c == diag.machine_category) return;
  const uint8_t old = diag.machine_category;
  {
    ResourceGuard lock(SPR_RESOURCE);
    diag.machine_category = c;
  }
  show_category(old, false);
  show_category(c, true);
  (void)DIAG_SaveVariable(&diag.machine_category, 1);
  (void)LOG_AppendText("Machine category = %u", unsigned(c));
}

void function_instance(uint16_t, uint32_t raw) {
  if (raw < 1 || raw > 31) return;
  const uint8_t instance = uint8_t(raw - 1u);
  if (instance == diag.FixedCfg.Function_Instance) return;
  diag.FixedCfg.Function_Instance = instance;
  (void)DIAG_SaveVariable(&diag.FixedCfg.Function_Instance, 1);
  (void)ALARM_SetAlarmRequestState(kAlarmRestart, 1);
  (void)LOG_AppendText("Function Instance = %u", unsigned(instance));
  ManageISOSettingsParametersDisplay(0);
  ManageISOSettingsParametersDisplay(Page_Index_ISO_Settings);
  if (instance == 0) {
    if (diag.machine_category > 4) {
      show_category(diag.machine_category, false);
      {
        ResourceGuard lock(SPR_RESOURCE);
        diag.machine_category = MACHINE_CAT_TRAILED_REAR_BOOM;
      }
      show_category(MACHINE_CAT_TRAILED_REAR_BOOM, true);
      (void)DIAG_SaveVariable(&diag.machine_category, 1);
    }
  } else {
    (void)VT_HideObject(UI_OBJ_SECOND_CONNECTOR);
    DDOP_with_2nd_Connector = 0;
    diag.FixedCfg.Iso_Options = uint8_t(diag.FixedCfg.Iso_Options & ~0x20u);
    (void)DIAG_SaveVariable(&diag.FixedCfg.Iso_Options, 1);
  }
}

void circulation(uint16_t, uint32_t raw) {
  bool choice = true;
  for (uint16_t m : kNoCirculationMachines) choice &= diag.FixedCfg.customer_id_machine != m;
  if (choice && option_bit(diag.SectionMode, 0x04, (raw & 2u) != 0))
    (void)LOG_AppendText("Circulation mode = %u", unsigned(diag.SectionMode));
  if (option_bit(diag.ConfigBitSet, 0x01, (raw & 1u) != 0))
    (void)LOG_AppendText("Configuration bits = %u", unsigned(diag.ConfigBitSet));
}

// The spraying-units regulation (SU): on for 1, off for any other value.
void su_regulation(uint16_t id, uint32_t raw) {
  const uint8_t on = raw == 1 ? 1u : 0u;
  // Without the spraying units' actuators the start takes the option off
  // again: it is refused, the list shows it off.
  if (on && !SPR_Configured(ACT_FCT_FOR_SU)) {
    (void)VT_ChangeNumericValue(id, 0);
    return;
  }
  {
    ResourceGuard lock(SPR_RESOURCE);
    diag.ConfigBitSet =
        uint8_t(on ? diag.ConfigBitSet | kConfigSuRegulation : diag.ConfigBitSet & ~kConfigSuRegulation);
    RegulationMode_SU_option = on;
  }
  (void)LOG_AppendText(on ? "SU_regulation : activation" : "SU_regulation : de-activation");
  (void)DISP_ComposeBlockMessage(kRegulationModeCommand, 0, UI_BLOCK_METHOD_COMMAND, on, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF);
  (void)DIAG_SaveVariable(&diag.ConfigBitSet, 1);
  Compute_Y_boom_offset_b = 0;
  SPR_SignalEvent(NEW_WORKING_WIDTH);
}

void regulation_mode(uint16_t, uint32_t raw) {
  const uint8_t bit = uint8_t(raw & 1u);
  if (bit != (diag.enable_prop_pump_control & 1u)) {
    diag.enable_prop_pump_control = uint8_t((diag.enable_prop_pump_control & ~1u) | bit);
    (void)DIAG_SaveVariable(&diag.enable_prop_pump_control, 1);
    (void)LOG_AppendText("Regulation mode = %u", unsigned(diag.enable_prop_pump_control));
  }
  ResourceGuard lock(SPR_RESOURCE);
  const uint8_t prop = diag.enable_prop_pump_control;
  Printf("\r\n Prop reg, ");
  if (prop & 0x3Fu) {
    (void)VT_ChangeNumericValue(UI_NV_PUMP_PERFORMANCE, uint32_t(diag.max_prop_pump_performance_f * 10.0f));
    if (prop & 0x40u) {
      display_Pump_PWM_Level_SprayingOff = 1;
      Printf("with user setting for PWM when spraying off;");
      SprayingPump_PWMSetValue = int16_t(diag.SprayingPump_PWM_Start * SPR_PWM_STEPS_PER_PERCENT);
      set_Pump_PWM_Level_SprayingOff = 0;
      if (diag.Pump_PWM_Level_SprayingOff != 0) {
        if (controlling_bool == 0)
          SprayingPump_PWMSetValue = int16_t(diag.Pump_PWM_Level_SprayingOff * SPR_PWM_STEPS_PER_PERCENT);
        set_Pump_PWM_Level_SprayingOff = 1;
      }
    } else {
      SprayingPump_PWMSetValue = int16_t(diag.SprayingPump_PWM_Start * SPR_PWM_STEPS_PER_PERCENT);
      display_Pump_PWM_Level_SprayingOff = set_Pump_PWM_Level_SprayingOff = 0;
    }
  } else {
    (void)VT_ChangeNumericValue(UI_NV_PUMP_PERFORMANCE, uint32_t(diag.max_pump_performance_f * 10.0f));
    SprayingPump_PWMSetValue = int16_t(diag.Default_SprayingPump_PWM_start * SPR_PWM_STEPS_PER_PERCENT);
    display_Pump_PWM_Level_SprayingOff = set_Pump_PWM_Level_SprayingOff = 0;
  }
  if (display_Pump_PWM_Level_SprayingOff)
    (void)VT_ShowObject(UI_OBJ_PUMP_LEVEL_SPRAYING_OFF);
  else
    (void)VT_HideObject(UI_OBJ_PUMP_LEVEL_SPRAYING_OFF);
  if (set_Pump_PWM_Level_SprayingOff)
    Printf("\r\n user defined PWM value is active = %u", diag.Pump_PWM_Level_SprayingOff);
  else
    Printf("\r\n user defined PWM value is not active, ");
  set_Reg_PWM();
}

// ---- joystick and Tastor switch box
void joystick_mode(uint16_t, uint32_t raw) {
  const uint8_t mode = uint8_t(raw & 3u);
  const uint8_t old = diag.Joystick & 3u;
  if (mode == old) return;
  if (mode == 1 || old == 1) (void)ALARM_SetAlarmRequestState(kAlarmRestart, 1);
  diag.Joystick = uint8_t((diag.Joystick & 0x80u) | mode);
  if (mode == 1)
    (void)VT_ShowObject(UI_OBJ_JOYSTICK_MODE_1);
  else
    (void)VT_HideObject(UI_OBJ_JOYSTICK_MODE_1);
  (void)DIAG_SaveVariable(&diag.Joystick, 1);
  (void)LOG_AppendText("Joystick mode= %u", unsigned(mode));
  if (mode == 3 && master_sprayer_state != 0xFF) {
    if (master_sprayer_state == 0 && spraying_session != SESSION_STOPPED) {
      force_Spraying_On_event = 0;
      SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
    } else if (master_sprayer_state != 0 && spraying_session == SESSION_STOPPED) {
      force_Spraying_On_event = 1;
      SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
    }
  }
  Update_Tastor_AuxN_Modes_Display();
}

void tastor_mode(uint16_t, uint32_t raw) {
  const uint8_t mode = uint8_t(raw & 3u);
  if (mode == (diag.Tastor & 3u)) return;
  diag.Tastor = uint8_t((diag.Tastor & ~3u) | mode);
  (void)DIAG_SaveVariable(&diag.Tastor, 1);
  (void)LOG_AppendText("Tastor mode= %u", unsigned(mode));
  static const char* const kLabels[] = {"Tastor mode= %u (OFF)", "Tastor mode= %u (ON)", "Tastor mode= %u (REJECTED)",
                                        "Tastor mode= %u (ON_WITHOUT_ON_OFF)"};
  (void)LOG_AppendText(kLabels[diag.Joystick & 3u], unsigned(mode));
  Update_Tastor_AuxN_Modes_Display();
}

// ---- access levels
void user_level_open(bool log) {
  Password_User_OK = 1;
  Manage_Parameters_Protection(0);
  (void)VT_HideObject(UI_OBJ_USER_LOCK);
  if (log) (void)LOG_AppendText("Access Protected Parameter");
  current_Settings_Password = 0;
}

void service_level_open() {
  Password_Service_OK = 1;
  (void)VT_HideObject(UI_OBJ_SERVICE_LOCK);
  current_Settings_Password = 0;
  switch_sk_Parameters(0);
  (void)LOG_AppendText("Access Advanced Parameter");
}

// ---- wrong tries: three whole codes, then a minute of refused entries
// (the count and the seconds left kept over a restart in diag.FixedCfg)
uint8_t s_wrong_tries;
uint32_t s_refused_until; // time_ms() the refusal ends at
bool s_refusing;
uint8_t s_digits_typed;          // the code's eight places typed since the last check, a bit each
uint8_t s_shown_seconds = 0xFFu; // what the lock's notice shows (0: hidden, 0xFF: not told yet)
// The inputs of the eight places of a code (weights 1 .. 10^7); 10^8 and
// 10^9 only set their digits.
constexpr uint8_t kWholeCode = 0xFFu;
constexpr uint32_t kMsPerSecond = 1000u;

// The two codes, their bytes in the record, and the whole stored record
// (the codes, the entries' lock, the codes' check).
constexpr uint32_t kCodeBytes = sizeof diag.FixedCfg.access_code_user + sizeof diag.FixedCfg.access_code_service;
constexpr uint32_t kCodeRecordBytes = offsetof(FixedConfigSector, access_codes_check) -
                                      offsetof(FixedConfigSector, access_code_user) +
                                      sizeof diag.FixedCfg.access_codes_check;
constexpr uint8_t kCodesSection = 1;         // FixedCfg's section
constexpr uint16_t kInputOfVariable = 3000u; // a number entry's input is its variable's id - 3000

// The codes as loaded at the start: a record whose keyed check fails is
// damaged (a code changed in the stored copy, under any state of the
// section's own check). No code opens then, not even a built-in default
// (known outside this sprayer): the code entries stay locked until the
// codes are set anew (the configuration tool at its service level, or a
// write at access level 5 with the record's keyed check), the service
// passwords still open, and the damage is told on the screen and in the
// fault memory at every start. The damaged codes stay as they are. A record
// an older firmware sealed with the plain CRC-16 is taken (codes set, their
// check whole), and so are codes from before the check or never set (check
// word 0) when their section passed its own check at this start; both are
// sealed anew.
bool s_codes_locked;
uint16_t s_damaged_check; // the damaged codes' check: sealed again only once they changed
bool s_check_pending;     // the check word's save found the queues full: tried again every second

void store_check() {
  s_check_pending = DIAG_SaveVariable(&diag.FixedCfg.access_codes_check, sizeof diag.FixedCfg.access_codes_check) ==
                    DIAG_SAVE_NOT_POSTED;
}

uint16_t legacy_check() {
  return CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(&diag.FixedCfg.access_code_user), kCodeBytes,
                                 UI_ACCESS_CHECK_START);
}

bool codes_zero() { return diag.FixedCfg.access_code_user == 0u && diag.FixedCfg.access_code_service == 0u; }

void check_stored_codes() {
  s_codes_locked = false;
  const uint16_t stored = diag.FixedCfg.access_codes_check;
  if (UI_AccessCodesCheck() == stored) return;
  // An older firmware's record: codes set and their plain check whole (a
  // changed byte fails it; only level 5 writes those bytes), or codes from
  // before the check or never set under a section check that held.
  const bool legacy = !codes_zero() && stored == legacy_check();
  if (legacy || (stored == 0u && DIAG_SectionCheckedClean(kCodesSection))) {
    UI_SealAccessCodes();
    return;
  }
  s_codes_locked = true;
  s_damaged_check = UI_AccessCodesCheck();
  // A damaged record that reads as an older firmware's (zeroed codes and
  // check, under a section check not asked) must not pass that way once
  // its section's check is renewed over it: its check word is spoilt.
  if (stored == 0u || stored == legacy_check()) {
    diag.FixedCfg.access_codes_check = uint16_t(~legacy_check());
    if (diag.FixedCfg.access_codes_check == s_damaged_check) diag.FixedCfg.access_codes_check ^= 1u;
    store_check();
  }
  Printf("\r\n*** Access codes: stored record damaged, code entries locked ***");
  Fault_SetFault(&Fault__Diag_GetConfigError, kCodesSection, UI_ACCESS_CODES_DAMAGED);
  (void)ALARM_SetAlarmRequestState(UI_ALARM_ACCESS_CODES_DAMAGED, 1);
}

// Both bytes in one write: the count and the seconds left.
void store_lock(uint8_t seconds) {
  diag.FixedCfg.access_wrong_tries = s_wrong_tries;
  diag.FixedCfg.access_refusal_s = seconds;
  (void)DIAG_SaveVariable(&diag.FixedCfg.access_wrong_tries, 2);
}

uint8_t seconds_left() {
  if (!s_refusing) return 0;
  const int32_t ms = int32_t(s_refused_until - time_ms());
  return ms <= 0 ? uint8_t(0) : uint8_t((uint32_t(ms) + kMsPerSecond - 1u) / kMsPerSecond);
}

// The lock's notice, with the seconds left, in the place of the user
// lock's notice while the entries are refused.
void show_lock() {
  if (DISP_GetDisplayState() < 3) {
    s_shown_seconds = 0xFFu;
    return;
  }
  const uint8_t left = seconds_left();
  if (left == s_shown_seconds) return;
  if (left == 0u && s_shown_seconds == 0xFFu) { // as the pool shows it: not locked
    s_shown_seconds = 0;
    return;
  }
  if (left) {
    (void)VT_ChangeNumericValue(UI_NV_ACCESS_LOCKED_S, left);
    if (s_shown_seconds == 0u || s_shown_seconds == 0xFFu) {
      (void)VT_HideObject(UI_OBJ_USER_LOCK);
      (void)VT_ShowObject(UI_OBJ_ACCESS_LOCKED);
    }
  } else {
    (void)VT_HideObject(UI_OBJ_ACCESS_LOCKED);
    if (Password_User_OK != 1) (void)VT_ShowObject(UI_OBJ_USER_LOCK);
  }
  s_shown_seconds = left;
}

void end_refusal() {
  s_refusing = false;
  s_wrong_tries = 0;
  store_lock(0);
  show_lock();
}

bool entries_refused() {
  if (!s_refusing) return false;
  if (seconds_left() > 0u) return true;
  end_refusal();
  return false;
}

void refuse_for(uint32_t ms) {
  s_refusing = true;
  s_refused_until = time_ms() + ms;
  current_Settings_Password = 0;
  s_digits_typed = 0;
}

void wrong_try() {
  if (s_wrong_tries < 0xFFu) ++s_wrong_tries;
  if (s_wrong_tries >= UI_ACCESS_WRONG_TRIES) refuse_for(UI_ACCESS_REFUSED_MS);
  store_lock(seconds_left());
  show_lock();
}

void right_try() {
  if (s_wrong_tries == 0u) return;
  s_wrong_tries = 0;
  store_lock(0);
}

// A checked code: a try, right or wrong, whichever entry typed it; true
// when it opened a level (the user level's line logged when `log_user`
// or the user code opened it).
bool check_code(uint32_t code, bool log_user) {
  const uint8_t level = UI_AccessLevelOf(code);
  if (level == 0u) {
    wrong_try();
    return false;
  }
  right_try();
  if (level == UI_ACCESS_LEVEL_SERVICE) service_level_open();
  user_level_open(log_user || level == UI_ACCESS_LEVEL_USER);
  if (DISP_GetDisplayMask() == UI_MASK_MACHINE_PARAMETERS) ManageParametersDisplay(1, 0xFFFF);
  return true;
}

// A code typed as one number: every entry is a try.
void access_code(uint16_t id, uint32_t raw) {
  (void)VT_ChangeNumericValue(id, 0);
  if (entries_refused()) return;
  if (check_code(raw, true)) SSM_Page_init_parameter_page = 1;
}

// One digit of the code; the inputs' order on the page is not the digits'.
const uint32_t kDigitWeight[] = {1u,    10u,      100u,      10000u,     100000u, // not an object id
                                 1000u, 1000000u, 10000000u, 100000000u, 1000000000u};

// A digit replaces its place of the code being typed (typed again before
// the code is whole, it corrects it); the code is checked, as one try,
// once each of its eight places has been typed since the last check.
void access_digit(uint16_t id, uint32_t raw) {
  (void)VT_ChangeNumericValue(id, 0);
  if (raw > 9 || entries_refused()) return;
  const uint16_t place = uint16_t(id - UI_NV_ACCESS_DIGIT_FIRST);
  const uint32_t w = kDigitWeight[place];
  uint32_t& code = current_Settings_Password;
  code = code - w * ((code / w) % 10u) + w * raw;
  if (Password_Service_OK == 1) { // every digit re-applies the user level
    s_digits_typed = 0;
    user_level_open(false);
    if (DISP_GetDisplayMask() == UI_MASK_MACHINE_PARAMETERS) ManageParametersDisplay(1, 0xFFFF);
    return;
  }
  if (place < 8u) s_digits_typed = uint8_t(s_digits_typed | 1u << place);
  if (s_digits_typed != kWholeCode) return;
  const uint32_t typed = code;
  code = 0;
  s_digits_typed = 0;
  (void)check_code(typed, false);
}

struct LayoutEntry {
  uint16_t first, last;
  void (*take)(uint16_t id, uint32_t raw);
};
const LayoutEntry kLayoutEntries[] = {
    {UI_NV_SIDE, UI_NV_SIDE_TO, side_selection},
    {UI_NV_SECTION_NOZZLES_FIRST, UI_NV_SECTION_NOZZLES_LAST, section_nozzles},
    {UI_IN_SECTION_OFF_FIRST, UI_IN_SECTION_OFF_LAST, section_off},
    {UI_NV_ROW_SPACING_FIRST, UI_NV_ROW_SPACING_LAST, row_spacing},
    {UI_IN_ROW_SPACING_CHOICE, UI_IN_ROW_SPACING_CHOICE, row_spacing_choice},
    {UI_IN_ROW_SPACING_CHOICE_FIXED, UI_IN_ROW_SPACING_CHOICE_FIXED, row_spacing_choice},
    {UI_NV_REGULATION_MODE, UI_NV_REGULATION_MODE, su_regulation},
    {UI_IN_MACHINE_CATEGORY, UI_IN_MACHINE_CATEGORY, machine_category},
    {UI_NV_FUNCTION_INSTANCE, UI_NV_FUNCTION_INSTANCE, function_instance},
    {UI_IN_CIRCULATION, UI_IN_CIRCULATION, circulation},
    {UI_IN_REGULATION_MODE, UI_IN_REGULATION_MODE, regulation_mode},
    {UI_IN_JOYSTICK_MODE, UI_IN_JOYSTICK_MODE, joystick_mode},
    {UI_IN_TASTOR_MODE, UI_IN_TASTOR_MODE, tastor_mode},
    {UI_NV_ACCESS_CODE, UI_NV_ACCESS_CODE, access_code},
    {UI_NV_ACCESS_DIGIT_FIRST, UI_NV_ACCESS_DIGIT_LAST, access_digit},
};

} // namespace

uint32_t UI_AccessCode(uint8_t level) {
  if (s_codes_locked) return 0; // a damaged record: no code, and no default, opens
  if (level == UI_ACCESS_LEVEL_USER)
    return diag.FixedCfg.access_code_user ? diag.FixedCfg.access_code_user : UI_ACCESS_CODE_USER_DEFAULT;
  if (level == UI_ACCESS_LEVEL_SERVICE)
    return diag.FixedCfg.access_code_service ? diag.FixedCfg.access_code_service : UI_ACCESS_CODE_SERVICE_DEFAULT;
  return 0;
}

uint8_t UI_AccessLevelOf(uint32_t code) {
  if (code == 0u) return 0;
  if (code == UI_AccessCode(UI_ACCESS_LEVEL_SERVICE)) return UI_ACCESS_LEVEL_SERVICE;
  if (code == UI_AccessCode(UI_ACCESS_LEVEL_USER)) return UI_ACCESS_LEVEL_USER;
  const uint16_t machine = diag.FixedCfg.customer_id_machine;
  if (PWD_VerifyPassword(machine, kLevelService, code)) return UI_ACCESS_LEVEL_SERVICE;
  if (PWD_VerifyPassword(machine, kLevelUser, code)) return UI_ACCESS_LEVEL_USER;
  return 0;
}

uint16_t UI_AccessCodesCheck(void) {
  return uint16_t(SEC_SealStoredCodes(&diag.FixedCfg.access_code_user, kCodeBytes));
}

uint8_t UI_AccessCodesLocked(void) { return s_codes_locked ? 1u : 0u; }

void UI_ProtectAccessCodes(void) {
  SEC_ProtectRange(&diag.FixedCfg.access_code_user, kCodeBytes);
  SEC_ProtectRange(&current_Settings_Password, sizeof current_Settings_Password);
  // The inputs the codes are typed into (and their variables): their values
  // stay on the terminal's bus.
  SEC_ProtectInputObjects(UI_NV_ACCESS_CODE - kInputOfVariable, UI_NV_ACCESS_CODE);
  SEC_ProtectInputObjects(UI_NV_ACCESS_DIGIT_FIRST - kInputOfVariable, UI_NV_ACCESS_DIGIT_LAST - kInputOfVariable);
  SEC_ProtectInputObjects(UI_NV_ACCESS_DIGIT_FIRST, UI_NV_ACCESS_DIGIT_LAST);
  // Their stored copy, with the entries' lock and the codes' check that
  // follow them: opened at access level 5 only, never in a configuration
  // file, kept as they are by a configuration applied from a file.
  SEC_ProtectStoredRange(UI_DiagNvAddress(offsetof(_diag, FixedCfg.access_code_user)), kCodeRecordBytes);
}

void UI_SealAccessCodes(void) {
  const uint16_t check = UI_AccessCodesCheck();
  if (check == diag.FixedCfg.access_codes_check) return;
  if (s_codes_locked && check == s_damaged_check) return; // the damaged codes are never sealed
  diag.FixedCfg.access_codes_check = check;
  store_check();
}

void UI_RestoreAccessLock(void) {
  check_stored_codes();
  if (SEC_SecuritySettingsDamaged) (void)ALARM_SetAlarmRequestState(UI_ALARM_SECURITY_DAMAGED, 1);
  s_wrong_tries = diag.FixedCfg.access_wrong_tries;
  s_digits_typed = 0;
  s_shown_seconds = 0xFFu;
  s_refusing = false;
  // Three wrong codes without the seconds left: the whole minute again.
  uint32_t seconds = diag.FixedCfg.access_refusal_s;
  if (seconds == 0u && s_wrong_tries >= UI_ACCESS_WRONG_TRIES) seconds = UI_ACCESS_REFUSED_MS / kMsPerSecond;
  if (seconds > 0u) refuse_for(seconds * kMsPerSecond);
}

void UI_AccessEntryTick(void) {
  if (s_check_pending) store_check();
  if (s_refusing && entries_refused()) {
    const uint8_t left = seconds_left();
    if (left != diag.FixedCfg.access_refusal_s) store_lock(left);
  }
  show_lock();
}

// The auxiliary inputs' permissions from the Tastor and joystick modes.
void Update_Tastor_AuxN_Modes_Display(void) {
  const uint8_t t = diag.Tastor & 3u, j = diag.Joystick & 3u;
  if (t == 1) {
    Tastor_Main_OnOff_enabled = 1;
    AuxN_OnOffSwitch_allowed = AuxN_SectionsSwitch_allowed = 0;
  } else {
    Tastor_Main_OnOff_enabled = Tastor_Main_OnOff_active = 0;
    AuxN_OnOffSwitch_allowed = j != 3;
    AuxN_SectionsSwitch_allowed = t == 0 || t == 2;
  }
  if (AuxN_OnOffSwitch_allowed)
    (void)VT_ShowObject(UI_OBJ_AUX_ONOFF_SWITCH);
  else
    (void)VT_HideObject(UI_OBJ_AUX_ONOFF_SWITCH);
  AuxN_OnOffSwitch_active = AuxN_OnOffSwitch_allowed && (diag.Tastor & 0x20u);
  if (AuxN_SectionsSwitch_allowed)
    (void)VT_ShowObject(UI_OBJ_AUX_SECTIONS_SWITCH);
  else
    (void)VT_HideObject(UI_OBJ_AUX_SECTIONS_SWITCH);
  AuxN_SectionsSwitch_active = AuxN_SectionsSwitch_allowed && (diag.Tastor & 0x40u);
  (void)VT_ShowObject(AuxN_SectionsSwitch_active ? UI_OBJ_AUX_SECTIONS_ACTIVE : UI_OBJ_AUX_SECTIONS_INACTIVE);
  (void)VT_HideObject(AuxN_SectionsSwitch_active ? UI_OBJ_AUX_SECTIONS_INACTIVE : UI_OBJ_AUX_SECTIONS_ACTIVE);
  if (!AuxN_OnOffSwitch_allowed && !AuxN_SectionsSwitch_allowed)
    (void)VT_HideObject(UI_OBJ_AUX_SWITCHES);
  else
    (void)VT_ShowObject(UI_OBJ_AUX_SWITCHES);
}

uint8_t UI_HandleLayoutEntry(uint16_t id, uint32_t raw) {
  for (const AreaByte& e : kAreaBytes)
    if (e.id == id) {
      area_byte(e, raw);
      return 1;
    }
  for (const LayoutEntry& e : kLayoutEntries)
    if (in(id, e.first, e.last)) {
      e.take(id, raw);
      return 1;
    }
  return 0;
}
