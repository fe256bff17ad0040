// Numeric value entry (UI_VTChange.cpp): every number or list choice the
// operator enters on the terminal, by object id (1900-1994 lists and
// selectors, 4739-4899 number inputs): converted from the operator's unit,
// range-checked, refused for a locked parameter group, stored in `diag`
// (under resource 20 for what the spraying task reads), saved, logged,
// shown again when refused, or forwarded to the owning task (opcode 0x47).
#pragma once

#include <stdint.h>

#define MSG_OPERATOR_VALUE 0x47u
#define UI_ALARM_PASSWORD_FOR_VALUE 41u
// The input objects of the number entries 4739-4899 (variable id - 3000).
#define UI_ENTRY_INPUT_FIRST UI_IN_ENTRY_FIRST
#define UI_ENTRY_INPUT_LAST UI_IN_ENTRY_LAST
#define UI_ENTRY_INPUT_TO_VARIABLE 3000u

extern uint8_t user_triggered_set_value_event;
// The hook (declared by the runtime): 1 for a handled id, 0 for an unknown one.
uint8_t UI_HandleNumericalValue(uint16_t object, uint32_t value, uint8_t skip_unit_conversion);

// Machine categories (diag.machine_category).
enum : uint8_t {
  MACHINE_CAT_TRAILED_REAR_BOOM = 0,
  MACHINE_CAT_TRAILED_FRONT_BOOM,
  MACHINE_CAT_LIFT_MOUNTED,
  MACHINE_CAT_SP_REAR_BOOM,
  MACHINE_CAT_SP_FRONT_BOOM,
  MACHINE_CAT_2ND_BOOM_REAR,
  MACHINE_CAT_2ND_BOOM_FRONT
};

// The two access codes (eight digits each) typed digit by digit on the
// access page: a setting, never shown, printed or logged.
typedef struct {
  uint32_t user;    // opens the protected parameters
  uint32_t service; // opens the advanced parameters (and the protected ones)
} UI_AccessCodesSt;
extern const UI_AccessCodesSt UI_ACCESS_CODES_DEFAULT;
extern UI_AccessCodesSt UI_AccessCodes;

// Access state: set by the access entries, cleared only when the display
// is initialised again; the code being typed digit by digit.
extern uint8_t Password_Service_OK, SSM_Page_init_parameter_page;
extern uint32_t current_Settings_Password;

// Selection of the side configuration page: one side (mode 0) or a range of
// sides (mode 1), 1-based, and the spraying area (0-based) the entries change.
extern uint8_t Selection_mode_SConfM, Side_single_selection_idx, Side_range_selection_start_idx,
    Side_range_selection_end_idx, Side_Spraying_area_idx;
extern uint8_t reset_required_by_new_side_conf, check_range, update_distribuors;
extern uint8_t visible_section_page_index; // the section page shown: sections 5 x index + 0..4

// The auxiliary inputs' permissions derived from the Tastor and joystick modes.
extern uint8_t Tastor_Main_OnOff_enabled, Tastor_Main_OnOff_active, AuxN_OnOffSwitch_allowed,
    AuxN_SectionsSwitch_allowed, AuxN_OnOffSwitch_active, AuxN_SectionsSwitch_active;
void Update_Tastor_AuxN_Modes_Display(void);
