// The operator's new rate set point (UI_VTChange.h: TriggerUserSetValueEvent):
// marks it for the task controller's coupling (its
// user_triggered_set_value_event), raises the task controller's
// process-data event 4 and wakes the spraying task with its user-set-value
// event. Called from the process task
// (value entries) and the spraying task; single byte store, event signals.
#include "CL_PData.h"
#include "SPR_Task.h"
#include "SPR_TcCoupling.h"
#include "UI_VTChange.h"

void TriggerUserSetValueEvent(void) {
  user_triggered_set_value_event = 1;
  PDAT_SetEvents(4);
  SPR_SignalEvent(NEW_PROCESS_DATA_EVENT);
}
