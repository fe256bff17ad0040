// Alarm texts the sprayer writes (UI_AlarmTexts.h). A module composes a
// text in its own task; the process task writes it to the alarm's
// description object (a terminal command) once the display is up, and
// writes every text again when the display comes up again.
// Guard: the texts and their pending flags change under the kernel's task
// lock (K_Task_Lock); the process task copies a text out under it and
// sends the copy after.
#include "UI_AlarmTexts.h"

#include <string.h>

#include "CL_Display.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "UI_PoolNames.h"
#include "cmx_kernel.h"

namespace {

constexpr size_t kTextSize = 160; // the description objects' length in the pool

struct Written {
  uint16_t object;
  char text[kTextSize + 1];
  bool set, pending;
};

Written s_texts[UI_WRITTEN_TEXTS] = {
    {UI_TXT_ALARM_43, "", false, false},
    {UI_TXT_ALARM_116, "", false, false},
    {UI_TXT_ALARM_117, "", false, false},
};
bool s_display_ready;

} // namespace

void UI_SetAlarmText(UI_WrittenAlarm which, const char* text) {
  if (which >= UI_WRITTEN_TEXTS || !text) return;
  Written& w = s_texts[which];
  K_Task_Lock();
  strncpy(w.text, text, kTextSize);
  w.text[kTextSize] = '\0';
  w.set = w.pending = true;
  K_Task_Unlock();
}

void UI_AlarmTextsCyclic(void) {
  const bool ready = PROC_GetGlobalState() >= GLOBAL_STATE_TERMINAL_CONNECTED && DISP_GetDisplayState() >= 3;
  const bool came_up = ready && !s_display_ready;
  s_display_ready = ready;
  if (!ready) return;
  for (Written& w : s_texts) {
    if (!w.pending && !(came_up && w.set)) continue; // (bytes read whole: nothing to write)
    char copy[kTextSize + 1];
    K_Task_Lock();
    if (came_up && w.set) w.pending = true;
    const bool send = w.pending;
    memcpy(copy, w.text, sizeof copy);
    K_Task_Unlock();
    if (!send) continue;
    if (VT_ChangeStringValue(w.object, copy, uint16_t(strlen(copy))) != VT_RESULT_SENT) continue;
    K_Task_Lock();
    if (strcmp(copy, w.text) == 0) w.pending = false; // a newer text goes at the next cycle
    K_Task_Unlock();
  }
}
