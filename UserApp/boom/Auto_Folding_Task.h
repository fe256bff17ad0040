// The boom's automatic folding: what the sequence model and the arm sensors
// use of the AUTO_FOLDING task, its settings page and its step engine.
// All of it runs in the AUTO_FOLDING task.
#pragma once

#include <stdint.h>

// ---- settings page
#define UNDEF_MODE 0xFFu // page closed
extern uint8_t AutoFolding_parameter_mode;
extern uint8_t AutoFolding_Current_page;  // 1-based
extern uint8_t AutoFolding_step_selected; // 1-based, 0 = none

// ---- the task (UserApp/boom/Auto_Folding_Task.cpp)
#define AUTO_FOLD_OPT_START_SK 0x04u          // option word 0: the start soft key is required
#define AUTO_FOLD_OPT_START_SK_EDGE 0x08u     // the start key toggles
#define AUTO_FOLD_OPT_START_INPUT_EDGE 0x10u  // the start input toggles on each rising edge
#define AUTO_FOLD_OPT_DISPLAY_HEIGHT_CM 0x20u // arm heights shown in cm
#define CYCLIC_AUTO_FOLDING_EVENT 0x0001u
#define AUTO_FOLDING_MESSAGE_EVENT 0x0002u
#define AUTO_FOLDING_EVENT_FORCE_OFF 0x0004u
// State requests (AutoFolding_State_requested)
#define AUTO_FOLDING_REQUEST_STOP 0u
#define AUTO_FOLDING_REQUEST_START 1u
#define AUTO_FOLDING_REQUEST_STATIC_IN 2u
#define AUTO_FOLDING_REQUEST_STATIC_OUT 3u
#define AUTO_FOLDING_REQUEST_STOP_STATIC_IN 4u
#define AUTO_FOLDING_REQUEST_STOP_STATIC_OUT 5u
#define AUTO_FOLDING_REQUEST_NONE 0xFFu
extern uint8_t AUTO_FOLDING_Status;
extern uint8_t AutoFolding_State, AutoFolding_State_static, AutoFolding_State_requested;
extern uint8_t AutoFolding_hold_counter, AutoFolding_max_speed_option, AutoFolding_first_update;
extern uint16_t AutoFolding_return_mask, AutoFolding_Start_HydIdx;
extern uint8_t AutoFolding_Start_input_value, AutoFolding_Start_input_value_old, AutoFolding_Start_sk_value,
    AutoFolding_Start_sk_value_old;
extern uint16_t AutoFolding_Teldrix_option_HydIdx; // index of TELDRIX_OUT, 0xFFFF = none
void Auto_FoldingTask(void);
// The state request (AUTO_FOLDING_REQUEST_*): 1 when made.
uint8_t AutoFolding_management(uint8_t request);
void AutoFolding_RedirectMessageToBoomControl(uint8_t* block);
void AutoFolding_RedirectMessageToScissor(uint8_t* block);
// Key states of the inner folding commands (key_state1 left, key_state2 right).
#define UI_FOLD_IN 101u
#define UI_FOLD_OUT 1u
// The arm sides an inner fold function's key moves (its key states, UI_FOLD_IN
// or UI_FOLD_OUT per side): set on every inner fold key's message, the
// operator's and those the arm pages emulate.
void UI_SetInnerFoldSides(uint8_t* block);

// ---- settings page (UserApp/boom/Auto_Folding_SettingsPage.cpp)
#include "Auto_Folding_SettingsPage.h"

// ---- what the working position offers: 1 when it calibrates that point
#include "WorkingPosition.h"

// ---- arm calibration pages (UserApp/boom/Auto_Folding_ArmPages.cpp)
#include "Auto_Folding_ArmPages.h"

// ---- step engine
#define AUTO_FOLDING_CHECK_AVAILABLE 1u
// The evaluation of one target for sensor c (0 right ...); in mode 1 a value
// other than 0 means the target can be evaluated.
uint8_t AutoFolding_check_step_element(uint8_t ID, uint8_t mode, uint8_t c);

// ---- start logic: events 1 init, 3 start key (value = key event), 6 cycle,
// 20 force off; static: 28/29 start (value 1), 31/32 stop (value 0)
#define AUTO_FOLDING_FORCE_OFF 20u
#define AUTO_FOLDING_STATIC_STOP_FOLD_IN 31u
#define AUTO_FOLDING_STATIC_STOP_FOLD_OUT 32u
void AutoFolding_Start_event_management(uint8_t event, uint8_t value);
uint8_t AutoFolding_Start_event_static_management(uint8_t event, uint8_t value);

// ---- the work mask's display hooks (Auto_Folding_Display.cpp; display task)
void AutoFolding_WM_sk_update(uint8_t);
void AutoFolding_WM_update(uint8_t);
void AutoFolding_default_WM_update(uint8_t);
void AutoFolding_sequence_running_management_dpy(uint16_t, uint16_t);
