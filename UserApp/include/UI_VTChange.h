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
