// Terminal events of the operator (UI_VTEvent.cpp): the hand-on of key
// messages to the task that owns the function (six mailboxes, the boom
// chain, the hardware task), the alarm acknowledgement table, the shortcut
// button, the minor terminal events, the soft key dispatch's entry filters
// and the fan and tilt keys; the keys themselves are rows of the soft key
// table (UI_VTEventMasks.cpp). The runtime's terminal hooks of the same
// name (hooks/UI_TerminalHooks.cpp) hand over to the functions below.
#pragma once

#include <stdint.h>

#include "CL_Isb.h"
#include "UI_Display.h" // working_mask_counter, main_menus_return_to_SM
#include "RowSpacing_Task.h"
#include "ScissorPosition_Task.h"

// Mailboxes of the application tasks.
#define UI_MAILBOX_SPRAYER 12u
#define UI_MAILBOX_AUTO_FOLDING 13u
#define UI_MAILBOX_TDX 14u
#define UI_MAILBOX_SENSOR 15u
#define UI_MAILBOX_HAHR 16u
#define UI_MAILBOX_SCISSOR 17u
#define UI_MAILBOX_ROW 18u

extern uint16_t Selected_Input_Object; // input field holding the selection, 0xFFFF none
extern uint8_t boom_softkey_no_redirection, navigation_key_hold, l_reject_until_next_begin;
extern uint16_t main_menus_return_to_DM, JoystickMask_return_to_DM, JoystickMask_return_to_SM;

// The fan keys' (mask 605) counts of held presses; the fan's power, offset
// and ramp they change are the fan control's (SPR_FanControl.h).
extern uint8_t inc_count, dec_count, preset_count, preset_ramp_count;
// At the display's start with the fan control: the work mask's box with the
// preset in force, and the preset key's next preset.
void UI_FanDisplayInit(void);

void UI_RedirectMessageToTask(uint8_t* block, uint8_t mailbox); // one of the mailboxes above
void UI_RedirectMessageToSprayer(uint8_t* block);
void UI_RedirectMessageToAutoFolding(uint8_t* block);
void UI_RedirectMessageToTDX(uint8_t* block);
// The boom keys' chain: the inner fold keys' sides set, then the automatic
// folding's mailbox, else the height regulation's, the scissor's or the row
// spacing's (their tasks' own roads, in the boom room) or the hardware task.
void UI_RedirectMessageToBoomControl(uint8_t* block);
void UI_PropagateHydraulicAction(uint8_t* block, uint16_t hyd_id, uint8_t redirect);

// The terminal's events as the runtime's hooks hand them over (their
// parameters and answers as theirs, CL_Process.h and CL_Isb.h): a soft key,
// an alarm acknowledged, the shortcut button's state (eISB_State), the input
// field selected, a pointing or user-layout message, and a button
// (UI_VTEventButtons.cpp). An escaped input and the end of an audio signal
// ask nothing of the operator interface (the hooks answer 0 themselves).
uint8_t UI_SoftkeyEvent(uint8_t* block);
uint8_t UI_AlarmAck(uint8_t alarm, uint8_t* block);
void UI_ShortcutButtonEvent(uint8_t origin, eISB_State state);
// The process task's cyclic operations: the shortcut button's alarm names
// what it stopped (ISB_DeactivatedFunctions), written anew at each change.
void UI_ShortcutButtonCyclic(void);
uint8_t UI_InputSelection(uint16_t field, uint8_t selected);
uint8_t UI_PointingEvent(uint8_t* block);
uint8_t UI_UserLayoutEvent(uint8_t* block);
uint8_t UI_ButtonEvent(uint8_t* block);

// Keys of the soft key masks 601..698 by the soft key table
// (UI_VTEventMasks.cpp), after the dispatch's entry filters; consumes the
// block, 1 = refresh.
uint8_t UI_DispatchSoftkey(uint8_t* block);
// The fan keys 45, 47 and 48 of mask 605 and the tilt keys 51 and 52 of
// mask 606 (UI_VTEvent.cpp); each consumes the block.
void UI_FanKey(uint8_t* block);
void UI_TiltKey(uint8_t* block);

uint8_t Navigate_or_Leave_AddMask(uint8_t event, uint8_t skm_index);
uint8_t Navigate_or_Leave_FoldMask(uint8_t event, uint8_t skm_index);
