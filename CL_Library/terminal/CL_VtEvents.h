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
