// The operator room's rows for the rooms below it (UI_RoomHooks.h): what the
// spraying task, the boom and its features ask of the operator interface:
// its layout (the work mask's object grid, the pools' size, the soft key
// masks' occupied keys), its parameter menus and block groups, its soft
// keys, keypads, access code and values shown, its alarm texts, names,
// lost members and hydraulic events.
// Registered once by UI_RegisterHooks at the application's start, before
// the application's tasks run; the tables are constant and only read
// after: no guard; each row runs in its caller's task under its own
// function's guard.
#include "UI_RoomHooks.h"

#include "BOOM_Hooks.h"
#include "SPR_Hooks.h"
#include "UI_AlarmTexts.h"
#include "UI_Display.h"
#include "UI_DisplayNames.h"
#include "UI_DisplayParameters.h"
#include "UI_LostMembers.h"
#include "UI_ObjectGrids.h"
#include "UI_ProcessCyclic.h"
#include "UI_ProcessKeyPad.h"
#include "UI_SideDisplay.h"
#include "UI_SoftkeyMasks.h"
#include "UI_SoftkeyStates.h"
#include "UI_StoredEntries.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"

namespace {

// The operator's state the rooms below read, each a byte read whole.
uint8_t large_pool_in_use(void) { return DataMask_PoolSize; }
uint8_t welcome_page_shown(void) { return WelcomeMask_should_be_displayed; }
uint8_t key_layout(void) { return Number_Of_Softkeys; }
uint8_t user_unlocked(void) { return Password_User_OK; }
uint8_t boom_at_critical_height(void) { return BoomAtCriticalHeight; }
uint8_t parameter_tool_state(void) { return PTool_State; }

// ---- the layout, parameter menus, keys, keypads, access code and values
// shown: the spraying room's tables, which the boom and its features use too
const SPR_OperatorLayoutHooks kLayoutRows = {
    IsObject_in_the_WorkMask_ObjectGrid, // work_grid_holds
    large_pool_in_use,                   // large_pool_in_use
    FillOccupationMask,                  // occupy_key
};
const SPR_OperatorParameterHooks kParameterRows = {
    ManageParametersDisplay,               // show_parameters
    IsObject_in_the_Parameters_ObjectList, // parameters_list
    Is_InputParameters_Protected,          // input_protected
    InitParameterSoftkeyMasks,             // init_parameter_keys
    welcome_page_shown,                    // welcome_page_shown
};
const SPR_OperatorKeyHooks kKeyRows = {
    SetSkTableEntryActive,    // key_active
    SetSkTableEntryInactive,  // key_inactive
    switch_sk_Parameters,     // parameter_keys
    switch_sk_cal_mask_Speed, // speed_calibration_keys
    key_layout,               // key_layout
};
const SPR_OperatorKeypadHooks kKeypadRows = {
    KeyPad_lockingFor_Index,                  // keypad_of
    KeyPad_ProcessFrame,                      // keypad_frame
    KeyPad_ProcessJoystickFrame,              // joystick_frame
    Receive_JoystickConfiguration_from_PTool, // joystick_layout
    parameter_tool_state,                     // parameter_tool_state
};
const SPR_OperatorPasswordHooks kPasswordRows = {
    user_unlocked, // user_unlocked
};
const SPR_OperatorValueHooks kValueRows = {
    display_boom_lock,         // boom_lock
    reload_bluecountup,        // reload_count_up
    reload_redcountdown,       // reload_count_down
    update_ApplicationRateSet, // rate_set_shown
    TriggerUserSetValueEvent,  // rate_set_by_operator
    shift_square,              // section_square
    Show_SectionsGPS_Driving,  // gps_sections_driving
    boom_at_critical_height,   // boom_at_critical_height
    finish_bluecountup,        // finish_count_up
    finish_redcountdown,       // finish_count_down
    setvalue_bluecountup,      // count_up_step
    setvalue_redcountdown,     // count_down_step
};

// ---- the alarm texts and the lost members' alarm
void fan_too_slow_text(const char* text) { UI_SetAlarmText(UI_TEXT_FAN_TOO_SLOW, text); }
void arm_angle_text(const char* text) { UI_SetAlarmText(UI_TEXT_ARM_ANGLE, text); }

const SPR_AlarmTextHooks kAlarmTextRows = {
    fan_too_slow_text,   // fan_too_slow
    LostMembers_refused, // lost_member_refused
    arm_angle_text,      // arm_angle
};

// ---- the names shown (event 3 of the names' management: show them all)
constexpr uint8_t kShowNames = 3;
void show_product_names(void) { Product_name_management(kShowNames); }
void show_row_spacing_names(void) { Row_Spacing_name_management(kShowNames); }
void show_nozzle_names(void) { Nozzle_name_management(kShowNames); }

const SPR_OperatorNameHooks kNameRows = {
    show_product_names,     // show_product_names
    show_row_spacing_names, // show_row_spacing_names
    show_nozzle_names,      // show_nozzle_names
    UI_ShowDensityName,     // show_density_name
};

// ---- the boom room's own: its block group, lost members and the
// hydraulic events of its emulated keys
const BOOM_OperatorBlockHooks kBoomBlockRows = {
    ProcessAutoFoldingMaskBlocks, // push_autofolding_blocks
};
const BOOM_LostMemberHooks kBoomLostMembers = {
    LostMembers_refuses,    // refuses
    LostMembers_input_told, // input_told
};
const BOOM_HydraulicEventHooks kBoomHydraulicEvents = {
    UI_PropagateHydraulicAction, // propagate
};

} // namespace

void UI_RegisterHooks(void) {
  SPR_RegisterOperatorLayoutHooks(&kLayoutRows);
  SPR_RegisterOperatorParameterHooks(&kParameterRows);
  SPR_RegisterOperatorKeyHooks(&kKeyRows);
  SPR_RegisterOperatorKeypadHooks(&kKeypadRows);
  SPR_RegisterOperatorPasswordHooks(&kPasswordRows);
  SPR_RegisterOperatorValueHooks(&kValueRows);
  SPR_RegisterAlarmTextHooks(&kAlarmTextRows);
  SPR_RegisterOperatorNameHooks(&kNameRows);
  BOOM_RegisterOperatorBlockHooks(&kBoomBlockRows);
  BOOM_RegisterLostMemberHooks(&kBoomLostMembers);
  BOOM_RegisterHydraulicEventHooks(&kBoomHydraulicEvents);
}
