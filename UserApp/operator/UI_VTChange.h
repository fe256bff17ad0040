// Numeric value entry (UI_VTChange.cpp): every number or list choice the
// operator enters on the terminal, by object id (1900-1994 lists and
// selectors, 4739-4899 number inputs): converted from the operator's unit,
// range-checked, refused for a locked parameter group, stored in `diag`
// (under resource 20 for what the spraying task reads), saved, logged,
// shown again when refused, or forwarded to the owning task (opcode 0x47).
#pragma once

#include <stdint.h>
#include "CL_Process.h"

#define MSG_OPERATOR_VALUE 0x47u
#define UI_ALARM_PASSWORD_FOR_VALUE 41u
// The input objects of the number entries 4739-4899 (variable id - 3000).
#define UI_ENTRY_INPUT_FIRST UI_IN_ENTRY_FIRST
#define UI_ENTRY_INPUT_LAST UI_IN_ENTRY_LAST
#define UI_ENTRY_INPUT_TO_VARIABLE 3000u

// The entries as the runtime's hooks UI_HandleNumericalValue and
// UI_HandleStringValue (hooks/UI_TerminalHooks.cpp) hand them over, with
// their parameters and answers (CL_Process.h): a number or list choice by
// its object id (UI_VTChange.cpp), a typed name in managed memory
// (UI_VTChangeString.cpp).
uint8_t UI_NumericalEntry(uint16_t id, uint32_t raw, uint8_t skip);
uint8_t UI_StringEntry(uint16_t object, uint16_t handle, uint8_t length);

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

// The two access codes (eight digits each): a setting stored with the
// settings (diag.FixedCfg.access_code_user and access_code_service; 0 keeps
// the built-in default), never shown, printed or logged.
#define UI_ACCESS_LEVEL_USER 1u    // opens the protected parameters
#define UI_ACCESS_LEVEL_SERVICE 2u // opens the advanced parameters (and the protected ones)
#define UI_ACCESS_CODE_USER_DEFAULT 31640528u
#define UI_ACCESS_CODE_SERVICE_DEFAULT 72058194u
// The code in use of a level (the setting, else its default); 0 for another level.
uint32_t UI_AccessCode(uint8_t level);
// The one verifier of both access entries (the code typed as one number
// and digit by digit): the level `code` opens, UI_ACCESS_LEVEL_SERVICE,
// UI_ACCESS_LEVEL_USER or 0: the access codes, then the service passwords
// of the machine's maker (CL_Password.h).
uint8_t UI_AccessLevelOf(uint32_t code);
// After three wrong codes (whole codes checked, from either entry) the
// access entries are refused for this long; the count and the time left
// are kept over a restart.
#define UI_ACCESS_WRONG_TRIES 3u
#define UI_ACCESS_REFUSED_MS 60000u
// Registers the memory of the codes and of the code being typed, and the
// codes' stored copy with the entries' lock and the codes' check, with the
// memory that holds secrets (the measurement service reads none of it, the
// diagnostic server opens the stored copy at access level 5 only, no
// configuration file carries it and a configuration applied from a file
// leaves it as it is: CL_Secrets.h).
void UI_ProtectAccessCodes(void);
// The codes' check: the low half of the device's keyed check
// (SEC_SealStoredCodes) of the eight bytes of diag.FixedCfg.access_code_user
// and access_code_service. An older firmware's check, CRC16_CalculateChecksum
// from UI_ACCESS_CHECK_START, is taken once under a section check that held.
#define UI_ACCESS_CHECK_START 0u
uint16_t UI_AccessCodesCheck(void);
// 1 after a start that found the stored codes damaged: no code opens.
uint8_t UI_AccessCodesLocked(void);
// The alarms that tell a damaged security record (the service access
// locked) and damaged access codes (the code entries locked).
#define UI_ALARM_SECURITY_DAMAGED 128u
#define UI_ALARM_ACCESS_CODES_DAMAGED 129u
// A configuration was applied (the diagnostic task, before its restart):
// the codes it left in force (those as they were, or the configuration
// tool's) get their check.
void UI_SealAccessCodes(void);
// Word 2 of Diag_GetConfigError (word 1: section 1) for stored access codes
// found damaged at the start.
#define UI_ACCESS_CODES_DAMAGED 0x601u
// At the start (the settings loaded): the stored codes checked (a damaged
// record locks the code entries, told), a damaged security record told, then the wrong codes counted and
// the refusal's seconds left as stored before the restart.
void UI_RestoreAccessLock(void);
// Every second (process task), and at once when the pool is shown (again):
// the refusal counts down, its seconds left are stored, and the page's lock
// notice shows them (UI_OBJ_ACCESS_LOCKED in the user lock notice's place)
// until the refusal ends.
void UI_AccessEntryTick(void);

// Access state: set by the access entries, cleared only when the display
// is initialised again; the code being typed digit by digit.
extern uint8_t Password_Service_OK, SSM_Page_init_parameter_page;
extern uint32_t current_Settings_Password;

// Selection of the side configuration page: one side (mode 0) or a range of
// sides (mode 1; the sides, 1-based, are the flap task's: TDX_Task.h), and
// the spraying area (0-based) the entries change.
extern uint8_t Selection_mode_SConfM, Side_Spraying_area_idx;
extern uint8_t reset_required_by_new_side_conf, check_range, update_distribuors;
extern uint8_t visible_section_page_index; // the section page shown: sections 5 x index + 0..4

// The auxiliary inputs' permissions derived from the Tastor and joystick modes.
extern uint8_t Tastor_Main_OnOff_enabled, Tastor_Main_OnOff_active, AuxN_OnOffSwitch_allowed,
    AuxN_SectionsSwitch_allowed, AuxN_OnOffSwitch_active, AuxN_SectionsSwitch_active;
void Update_Tastor_AuxN_Modes_Display(void);
// The operator's new rate set point (UI_SetValueEvent.cpp).
void TriggerUserSetValueEvent(void);
