// Alarm texts the sprayer writes (UI_AlarmTexts.cpp): the description of
// an alarm composed by the module that raises it, naming what it holds
// (what the shortcut button stopped, the arm whose angle does not follow
// its valve, the fan that turns too slowly and the sections it shut). The
// process task writes a text to the alarm's description object once the
// terminal's display is up, and again each time it comes up (a pool
// loaded anew holds the text it was built with).
#pragma once

#include <stdint.h>

enum UI_WrittenAlarm : uint8_t { UI_TEXT_SHORTCUT_BUTTON, UI_TEXT_ARM_ANGLE, UI_TEXT_FAN_TOO_SLOW, UI_WRITTEN_TEXTS };

// The text of `which` from now on (cut at the object's length). Any task.
void UI_SetAlarmText(UI_WrittenAlarm which, const char* text);
// The process task's cyclic operations, every 100 ms: texts not yet on the
// terminal are written.
void UI_AlarmTextsCyclic(void);
