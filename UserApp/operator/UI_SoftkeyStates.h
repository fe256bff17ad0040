// The soft key states of the pages (UI_SoftkeyStates.cpp): the parameter
// menus' keys by the machine, the access restriction of the protected
// parameter keys, the keys of each calibration and settings page by its
// state, the joystick assistant page and the automatic returns to the work
// mask and from the joystick page.
#pragma once

#include <stdint.h>

// ---- the parameter menus (soft key masks 636-639 of the data mask 14003)
// Shows the keys that apply to the configured machine (look 1 unless said).
void InitParameterSoftkeyMasks(void);
// Restricted: the keys of the rows marked in diag.PasswordRestrictedSoftkeys
// show the empty key; unrestricted: they show their keys again.
void switch_sk_Parameters(uint8_t restricted);
typedef struct {
  uint16_t pointer, key;
} _ProtectedSoftkey;
#define UI_PROTECTED_SOFTKEY_ROWS 32u
extern const _ProtectedSoftkey ProtectedSoftkeyTable[UI_PROTECTED_SOFTKEY_ROWS];
// The main menu: whether the welcome page comes back with the menu, and
// the parameter page shown.
extern uint8_t WelcomeMask_should_be_displayed, parameter_page_index;

// ---- the joystick assistant page (data mask 14019)
// Draws the level's header and the pictures of its eight buttons and arms
// the return timer (diag.Joystick_Assistant_timeout x 5 + 1 ticks of 200
// ms); a new group forgets the level shown.
void ShowJoystickConf(uint8_t level, uint8_t group);
// Every 200 ms: counts the return timer down (an alarm mask stops it) and
// at its end shows the masks the page was opened from; 1 when it returned.
// The timer stops once another page is shown or asked for.
uint8_t return_from_JoystickMask(void);
extern uint8_t Current_Joystick_Level, Current_Joystick_Group, Current_Joystick_Level_in_WorkingGroup;

// ---- every 500 ms: after 19 ticks of spraying away from the work mask
// (no alarm mask, no calibration running, no other pool's mask shown) the
// work mask 14001 with 602 comes back.
void back_to_working_1(void);

// ---- the pages' key states (state kept where said)
void switch_sk_RegulationSettings_mask(uint8_t state); // 1 or 2: the fourth key of 648
void switch_sk_side_configuration_mask(uint8_t state); // 0: side keys 7, 8 on; 1: off
// The side configuration page: selection mode (1: a range); the sides
// chosen are the flap task's (TDX_Task.h: Side_single_selection_idx...).
extern uint8_t Selection_mode_SConfM;
void switch_sk_PressureCal(uint8_t arg, uint8_t state);      // PressureMask_State
void switch_sk_cal_mask_Speed(uint8_t state);                // SpeedMask_State
void switch_sk_counter_mask(uint8_t state);                  // the counters page's keys
void switch_sk_section_mask(uint8_t state);                  // 255 overview, 3 or a detail page
void switch_sk_SRC_mask(uint8_t state, uint8_t editing);     // 254 settings, 255 combinations, 0/1 sections
void switch_sk_BoomSlantPoti(uint8_t arg, uint8_t state);    // BoomSlantPotiMask_State
void switch_sk_Nozzle_mask(uint8_t arg, uint8_t state);      // NozzleMask_State (not for 255)
void switch_sk_MultiNozzle_mask(uint8_t arg, uint8_t state); // MultiNozzleMask_State
void switch_sk_cal_mask_Flow(uint8_t state);                 // FlowMask_State
extern uint8_t NozzleMask_State, MultiNozzleMask_State, FlowMask_State, SpeedMask_State, PressureMask_State,
    BoomSlantPotiMask_State;
extern uint8_t back_to_PM2_from_flowmeter_mask, show_sk_spraying_in_fcm;
// The pages' counts that choose the navigation key's look (their builders set them).
extern uint8_t Max_Page_Index_SpeedCal, Max_Page_Index_Nozzle, Page_Index_Nozzle;

// The diagnostics pages' soft key mask 653: mode 0 the diagnostics page
// 14030 (factory settings, hardware and memory diagnostics, configuration
// file, components), any other mode a sub-page, whose `state` points the
// keys at its service keys: 1 hardware (connector viewer), 2 configuration
// file (export, import, copy of the stored configurations, the stored
// configurations), 3 memory (copy of the log, fault memory).
void switch_sk_Diagnostics_mask(uint8_t mode, uint8_t state);
extern uint8_t DiagnosticsMask_Mode, DiagnosticsMask_State;

// ---- the joystick page's return timer
extern uint8_t JoystickMask_return_Timer;
