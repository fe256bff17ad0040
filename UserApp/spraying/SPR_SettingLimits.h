// The limits of the settings the operator types (SPR_SettingLimits.cpp):
// one table that the entries and the start both read, so that what the
// operator types is what the sprayer keeps at its next start. A limit may
// follow another setting (a preset up to the highest speed, a fill target
// up to its tank's capacity); the terminal's inputs show the limits of the
// moment, an entry outside them is refused and told, and a stored value
// outside them at the start is replaced and told.
#pragma once

#include <stdint.h>

// The values the setting behind the entry of number variable `variable`
// takes now (base unit); 0 for a variable the table does not hold.
uint8_t SPR_SettingLimitsOf(uint16_t variable, float* min, float* max);

// The start's check of a stored value `value` of the setting behind
// `variable` (named `name` in the history log): 1 when it lies within the
// setting's limits; else 0, told: a history-log line with the value, the
// limits and `replacement` (which the caller stores), and the start's
// alarm (UI_ALARM_SETTING_REPLACED) until the operator acknowledges it.
uint8_t SPR_KeptAtStart(uint16_t variable, float value, float replacement, const char* name);

// An entry the setting cannot keep, refused by its own rule (a capacity or
// a pulse count of 0): told, as one outside the limits is (alarm
// UI_ALARM_VALUE_REFUSED and a history-log line); the caller shows the
// stored value again.
void SPR_EntryRefused(uint16_t variable, float value);

// Every input of the table gets its limits of the moment (the units
// engine's range of its row: only a change is sent); after a start and
// after every entry, whose value may move another's limits. Also registers
// the told refusal of an entry outside them. Process task.
void SPR_ApplySettingLimits(void);
