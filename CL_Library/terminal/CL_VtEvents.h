// Terminal events as application messages for the process task, built in
// one place for both roads operator input arrives by: the bridge's
// conversion of terminal frames (kVtEvents in CL_BridgeRouting.cpp, which
// also says which events the stack reports, BRIDGE_send_pointing_event)
// and the observers of the stack's terminal client (CL_VtCallbacks.cpp).
// Each builder clears the message part of the block and fills the opcode,
// the partner index of the terminal and the event's fields; posting stays
// with the caller.
#pragma once

#include <stdint.h>

#include "CL_Message.h"
#include "CL_BridgeHooks.h" // what the bridge calls of this module

// An object of the user layout shown or hidden (USER_LAYOUT_EVENT).
void VTEV_UserLayout(CL_Message* m, uint8_t partner, uint16_t object, uint8_t shown, uint8_t mask_changed);

// ------------------------------------------------------------ registered with the bridge
// Terminal events as application messages (also registered with the bridge).
// A soft key (SOFTKEY_EVENT). alarm_index: the hidden alarm index the event
// carries; a press of key code 0 or 255 acknowledges the alarm shown
// (ALARM_ManageAlarm) and carries its index instead.
void VTEV_SoftKey(CL_Message* m, uint8_t partner, uint8_t event, uint16_t object, uint16_t mask, uint8_t key_code,
                  uint8_t alarm_index);
// A button (BUTTON_EVENT).
void VTEV_Button(CL_Message* m, uint8_t partner, uint8_t event, uint16_t object, uint16_t mask, uint8_t button_code);
// A pointing event (POINTING_EVENT): the terminal's x and y taken back to
// the default pool's coordinates (OP_DefaultPoolResizingCommand).
void VTEV_Pointing(CL_Message* m, uint8_t partner, uint8_t event, uint16_t x, uint16_t y);
// An input object selected or deselected (SELECT_EVENT).
void VTEV_Select(CL_Message* m, uint8_t partner, uint16_t object, uint8_t event, uint8_t bit_mask);
// Escape (VT_ESCAPE).
void VTEV_Escape(CL_Message* m, uint8_t partner, uint16_t object, uint8_t error_code);
// A numeric value (NUMERIC_VALUE).
void VTEV_Numeric(CL_Message* m, uint8_t partner, uint16_t object, uint32_t value);
// A string value (STRING_VALUE) whose text is in managed memory (handle).
void VTEV_String(CL_Message* m, uint8_t partner, uint16_t object, uint16_t handle, uint8_t length);
// The end of an audio signal (AUDIO_COMPLETED).
void VTEV_AudioCompleted(CL_Message* m, uint8_t partner);
