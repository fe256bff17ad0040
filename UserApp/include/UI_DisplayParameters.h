// Parameter pages (UI_DisplayParameters.cpp): the user password's state and
// the protection of input fields by it.
#pragma once

#include <stdint.h>

// 1 once the operator's user password has been accepted (cleared at display
// initialisation).
extern uint8_t Password_User_OK;

// 1 when the input `DataIndentifier` (high byte its group, low byte its bits)
// is locked: the user password is not accepted and the group's byte of
// diag.SpecificSettingsMask_Level1_Protection shares a bit with it; else 0.
uint8_t Is_InputParameters_Protected(uint16_t DataIndentifier);
