// Settings the start replaced by their defaults, told to the operator by
// name: a stored section of the settings whose check failed at the start
// (CL_DiagCheck.h) starts from its defaults, and alarm 130 names what was
// replaced ("Stored working width damaged: set to defaults: machine, tank,
// boom. Check them."): the setting where one flipped bit was found, and
// every group of settings taken from its defaults.
//
// Guard: the process task alone runs both (the start-up chain, its 100 ms
// cycle); the text lives here only.
#pragma once

#include <stdint.h>

#define UI_ALARM_SETTINGS_REPLACED 130u

// The process task's cycle (from its first, after the sections' load):
// composes the text and raises the alarm once when a section was
// replaced; the text again once the display is up (again).
void UI_ReplacedSettingsCyclic(void);
// The text composed for the sections replaced at this start (empty: none).
const char* UI_ReplacedSettingsText(void);
