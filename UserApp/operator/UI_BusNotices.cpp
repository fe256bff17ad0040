// What other nodes of the ISOBUS did that the operator is told of
// (UI_BusNotices.h).
//
// Guard: the texts are composed by the bridge task (the terminal's
// notices) and the process-data task (a refused value) and sent by the
// process task, each copy and each write between K_Task_Lock and
// K_Task_Unlock; the pending flags are single bytes.
#include "UI_BusNotices.h"

#include <string.h>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Log.h"
#include "CL_TerminalHooks.h"
#include "CL_VtServices.h"
#include "SPR_PDatLimits.h"
#include "SPR_SprayingControl.h"
#include "UI_Display.h"
#include "cmx_kernel.h"

namespace {

constexpr size_t kTextSize = 161; // the pool's alarm texts hold 160 characters

// Process-task cycles (100 ms) from a notice to its alarm's request: the
// alarm is withdrawn first and its text sent, so that each notice shows
// (again, even after an acknowledgement) with its own text.
constexpr uint8_t kReshowCycles = 2;

struct Notice {
  uint8_t alarm;
  uint16_t object;
  char text[kTextSize];
  volatile uint8_t raised, pending, reshow;
};
Notice s_notices[] = {{ALARM_TC_VALUE_REFUSED, UI_TXT_ALARM_126, {}, 0, 0, 0},
                      {ALARM_TERMINAL_UNANSWERED, UI_TXT_ALARM_127, {}, 0, 0, 0}};
uint8_t s_display_ready;

Notice* notice_of(uint8_t alarm) {
  for (Notice& n : s_notices)
    if (n.alarm == alarm) return &n;
  return nullptr;
}

// Raises `alarm` with `text` (its terminal text sent, and the alarm
// requested again, by the process task).
void tell(uint8_t alarm, const char* text) {
  Notice* n = notice_of(alarm);
  if (!n) return;
  K_Task_Lock();
  strncpy(n->text, text, kTextSize - 1u);
  n->text[kTextSize - 1u] = '\0';
  n->raised = 1;
  n->pending = 1;
  n->reshow = kReshowCycles;
  K_Task_Unlock();
  (void)LOG_AppendText("%u: %s", unsigned(alarm), text);
  (void)ALARM_SetAlarmRequestState(alarm, 0);
}

const char* terminal_text(uint8_t notice) {
  switch (notice) {
  case VT_NOTICE_AUX_POOL_UNANSWERED:
    return "The terminal did not answer for the auxiliary functions' pool: the pages show without auxiliary "
           "control.";
  case VT_NOTICE_VERSIONS_UNANSWERED:
    return "The terminal never answered for the pools it stores: asked no more, the sprayer's pool is uploaded "
           "whole.";
  case VT_NOTICE_FOREIGN_POOL:
    return "The terminal held another pool under the sprayer's name: deleted there, the sprayer's pool is "
           "uploaded again.";
  case VT_NOTICE_FOREIGN_POOL_AGAIN:
    return "The terminal still shows another pool under the sprayer's name: left without the sprayer's pages. Use "
           "another terminal.";
  default:
    return nullptr;
  }
}

} // namespace

void UI_TerminalNotice(uint8_t notice) {
  if (notice == VT_NOTICE_WORKING_SET_DROPPED) {
    // What stopped is told once the pool shows again (the display's empty
    // state stops it: the application's safe state), unless a lost or
    // contested address tells it already.
    constexpr uint8_t kAddressLost = 99;
    if (controlling_bool && !ALARM_GetAlarmRequestState(ALARM_ADDRESS_CONTESTED) &&
        !ALARM_GetAlarmRequestState(kAddressLost))
      (void)ALARM_SetAlarmRequestState(ALARM_TERMINAL_DROPPED, 1);
    (void)LOG_AppendText("The terminal dropped the sprayer's working set%s",
                         controlling_bool ? ": spraying stopped" : "");
    return;
  }
  if (const char* text = terminal_text(notice)) tell(ALARM_TERMINAL_UNANSWERED, text);
}

void UI_TcValueRefused(uint16_t ddi, uint16_t element, int32_t wire, uint8_t error) {
  char text[kTextSize];
  SPR_PDAT_DescribeRefusal(ddi, element, wire, error, text, sizeof text);
  tell(ALARM_TC_VALUE_REFUSED, text);
}

void UI_BusNoticesCyclic(void) {
  const uint8_t ready = DISP_GetDisplayState() >= DISP_STATE_READY ? 1u : 0u;
  if (ready && !s_display_ready) // a pool (again): its texts are the pool's own
    for (Notice& n : s_notices) n.pending = n.raised;
  s_display_ready = ready;
  for (Notice& n : s_notices) {
    if (ready && n.pending) {
      char text[kTextSize];
      K_Task_Lock();
      memcpy(text, n.text, kTextSize);
      n.pending = 0;
      K_Task_Unlock();
      if (VT_ChangeStringValue(n.object, text, uint16_t(strlen(text))) != VT_RESULT_SENT) n.pending = 1;
    }
    // Requested (again) once its text is on its way, or when no pool shows.
    const uint8_t reshow = n.reshow;
    if (reshow == 0u || (n.pending && ready)) continue;
    n.reshow = uint8_t(reshow - 1u);
    if (reshow == 1u) (void)ALARM_SetAlarmRequestState(n.alarm, 1);
  }
}

const char* UI_BusNoticeText(uint8_t alarm) {
  const Notice* n = notice_of(alarm);
  return n ? n->text : "";
}
