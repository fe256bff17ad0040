// Sprayer's fault hook: the fault manager calls Fault_ChangeState after every
// change of a fault's status. For faults whose linked alarm is left to the
// application (method 2) it counts the set faults of the link and raises the
// operator alarm with the first one, withdrawing it with the last reset. A
// raise the alarm service did not take (its queue full) is not counted, so
// the next set of a linked fault asks again; a withdrawal it did not take
// goes to the fault manager's held-back alarms, which the fault task asks
// again every cycle from the count (CL_Fault.h), until it is taken.
// No kernel objects, no registers (runs inside the fault manager's section).
#include "CL_Alarm.h"
#include "CL_Fault.h"

void Fault_ChangeState(const Fault_Instance* fault, uint8_t p_Status_old) {
  if (!fault || !fault->pParameters || !fault->pValue) return;
  Fault_Alarm* alarm = fault->pParameters->Alarm;
  if (!alarm || alarm->Method != ALARM_METHOD_APPLICATION) return;

  const uint8_t status = fault->pValue->Status;
  if (status == SETFAULT) {
    if (alarm->FaultCount == 0 && ALARM_SetAlarmRequestState(alarm->ID, 1) == 0u &&
        ALARM_GetAlarmRequestState(alarm->ID) == 0u)
      return; // not taken
    if (alarm->FaultCount < 255) ++alarm->FaultCount;
  } else if (status == RESETFAULT && p_Status_old == SETFAULT && alarm->FaultCount) {
    --alarm->FaultCount;
    if (alarm->FaultCount == 0 && ALARM_SetAlarmRequestState(alarm->ID, 0) == 0u &&
        ALARM_GetAlarmRequestState(alarm->ID) != 0u)
      (void)Fault_AlarmAddToBuffer_I(alarm); // not taken: asked again
  }
}
