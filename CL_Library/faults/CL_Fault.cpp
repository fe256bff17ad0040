// Fault manager: run-time state of every fault instance (set, reset and the
// debounce level), fault groups that suppress their sub-groups while set or
// disabled, operator alarms linked to faults, and the two queues that the
// fault task drains: Fault_Queue (set/reset transitions for the fault memory)
// and Fault_AlarmQueue (alarm decisions held back until the terminal works).
// Kernel objects: the task lock (taken when not at interrupt level).
// Registers: PRIMASK (interrupts are off during every report operation).
#include "CL_Fault.h"

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_Service.h"
#include "CL_Section.h"
#include "cmx_kernel.h"
#include "stm32f427.h"

// Debounces fault reports, decides which are accepted and passes the results on. A step function
// moves FaultLevel and, at a limit, calls the set or reset operation, which checks the group's
// gates. An accepted change updates the group, its sub-groups and the linked alarm, queues a
// transition for the fault task and ends in the hook Fault_ChangeState. The fault task later
// empties both queues through Fault_GetNextTransition and Fault_DrainAlarmQueue. Functions ending
// in _I take no section themselves, so their caller must already hold one.
Fault_Buffer Fault_Queue;
Fault_Alarm_Buffer Fault_AlarmQueue;

namespace {

// The terminal works with this ECU: alarms are requested at once.
constexpr uint8_t kAlarmGlobalState = 5;

// Checks each pointer that the set, reset and step functions follow without a further test. Alarm
// is left out because a fault may have none; the alarm step functions return on null.
bool instance_valid(const Fault_Instance* fault) {
  return fault && fault->pParameters && fault->pValue && fault->pParameters->Group &&
         fault->pParameters->Group->pParameters && fault->pParameters->Group->pValue;
}

Fault_Group_Value* group_value(const Fault_Instance* fault) { return fault->pParameters->Group->pValue; }

uint16_t group_flags(const Fault_Group_Value* g) {
  uint16_t flags = 0;
  if (g->FatherCount) flags |= GROUPFATHERSET;
  // A group counts as disabled either through a disabled father (DisableCount) or through its own
  // CurrentPriority of 0.
  if (g->DisableCount || g->CurrentPriority == 0) flags |= GROUPDISABLEFLAG;
  if (g->Status) flags |= GROUPSETFAULT;
  return flags;
}

// Occurence is raised by each accepted set, so ResetAllowed is the last occurrence that may still
// be reset. With ResetAllowed 2, the first two occurrences can be reset and the third stays set.
// With NO_RESET, a fault that has not occurred yet passes (0 <= 0), but from its first occurrence
// on it is refused.
bool reset_allowed(const Fault_Parameters* p, const Fault_Value* v) {
  return p->ResetAllowed == RESET_UNLIMITED || int(v->Occurence) <= int(p->ResetAllowed);
}

// Smallest Priority among the group's set faults; `fallback` when none is set.
uint8_t lowest_set_priority(const Fault_Group_Instance* group, uint8_t fallback) {
  const Fault_Link* link = group->pParameters->pFaults;
  if (!link) return fallback;
  // A set fault may itself have Priority 255, so the value of best alone cannot tell whether one
  // was found.
  bool found = false;
  uint8_t best = 255;
  for (uint8_t i = 0; i < link->Number; ++i) {
    const Fault_Instance* f = link->Elements[i];
    if (!f || !f->pParameters || !f->pValue || f->pValue->Status != SETFAULT) continue;
    if (!found || f->pParameters->Priority < best) best = f->pParameters->Priority;
    found = true;
  }
  return found ? best : fallback;
}

template <typename Fn> void for_each_son(const Fault_Group_Instance* group, Fn fn) {
  const Fault_Group_Link* sons = group->pParameters->pSons;
  if (!sons) return;
  for (uint8_t i = 0; i < sons->Number; ++i) {
    const Fault_Group_Instance* son = sons->Elements[i];
    if (son && son->pParameters && son->pValue) fn(son);
  }
}

// Asks the alarm service for `want`; false when it did not take the
// request (its queue full) and the alarm is not in that state yet.
bool request_alarm(uint8_t id, uint8_t want) {
  return ALARM_SetAlarmRequestState(id, want) != 0u || ALARM_GetAlarmRequestState(id) == want;
}

// Alarm decision from the counts at this moment (also used when the queue
// of held-back alarms is drained); false when the alarm service refused it,
// so that it is asked again. An application alarm (method 2) follows the
// count its hook keeps: requested while a linked fault is counted set.
bool decide_alarm(Fault_Alarm* alarm) {
  switch (alarm->Method) {
  case ALARM_METHOD_OR:
    if (alarm->FaultCount == 1) return request_alarm(alarm->ID, 1);
    if (alarm->FaultCount == 0) return request_alarm(alarm->ID, 0);
    return true;
  case ALARM_METHOD_AND:
    // With three associated faults, only a count of 3 requests the alarm; 2 or fewer withdraws it.
    return request_alarm(alarm->ID, alarm->FaultCount == alarm->NumberOfAssociatedFaults ? 1 : 0);
  case ALARM_METHOD_APPLICATION:
    return request_alarm(alarm->ID, alarm->FaultCount ? 1 : 0);
  default:
    return true;
  }
}

} // namespace

// ---------------------------------------------------------------- queues

uint8_t Fault_FaultAddToBuffer_I(const Fault_Instance* fault, uint8_t state) {
  // Any non-zero isFull refuses the entry, so after an overflow nothing is recorded until the
  // reader has emptied the whole queue. The entries already queued stay in order without newer
  // ones mixed in.
  if (!fault || Fault_Queue.isFull) return 0;
  const uint8_t w = Fault_Queue.write;
  Fault_Queue.Faults[w] = fault;
  // State holds one bit for each slot, 1 for set and 0 for reset. FAULT_BUFFER_SIZE must therefore
  // not exceed the 32 bits of State. The bit is cleared explicitly because the slot may still
  // carry the value of an earlier round.
  if (state)
    Fault_Queue.State |= (1u << w);
  else
    Fault_Queue.State &= ~(1u << w);
  Fault_Queue.write = uint8_t((w + 1) % FAULT_BUFFER_SIZE);
  // Equal indexes mean either empty or full; isFull, written only here on the adding side, tells
  // the two apart.
  if (Fault_Queue.write == Fault_Queue.read) {
    Fault_Queue.isFull = 1;
    Printf("\r\nFault_Queue is full !!!");
  }
  return 1;
}

// Duplicates are not filtered: an alarm may be queued several times, and since the drain decides
// from the current counts, a second entry only repeats the decision.
uint8_t Fault_AlarmAddToBuffer_I(Fault_Alarm* alarm) {
  if (!alarm || Fault_AlarmQueue.isFull) return 0;
  Fault_AlarmQueue.Alarms[Fault_AlarmQueue.write] = alarm;
  Fault_AlarmQueue.write = uint8_t((Fault_AlarmQueue.write + 1) % FAULT_ALARM_BUFFER_SIZE);
  if (Fault_AlarmQueue.write == Fault_AlarmQueue.read) Fault_AlarmQueue.isFull = 1;
  return 1;
}

uint8_t Fault_GetNextTransition(const Fault_Instance** fault, uint8_t* state) {
  IrqTaskSection section;
  Fault_Buffer& q = Fault_Queue;
  // With equal indexes the queue is empty unless isFull is 1, which marks a full queue from which
  // nothing has been read yet.
  if (q.read == q.write && q.isFull != 1) {
    q.isFull = 0;
    return 0;
  }
  if (fault) *fault = q.Faults[q.read];
  if (state) *state = uint8_t((q.State >> q.read) & 1u);
  // The value 2 means that draining has begun: writers are still refused, but equal indexes now
  // mean empty. Left at 1, the test above would never report the end of the queue.
  if (q.isFull == 1) q.isFull = 2;
  q.read = uint8_t((q.read + 1) % FAULT_BUFFER_SIZE);
  // Drained: transitions are recorded again.
  if (q.read == q.write) q.isFull = 0;
  return 1;
}

void Fault_DrainAlarmQueue(void) {
  IrqTaskSection section;
  Fault_Alarm_Buffer& q = Fault_AlarmQueue;
  // The entries queued now; one the alarm service refuses again goes back
  // for the next drain.
  uint8_t n = q.isFull ? uint8_t(FAULT_ALARM_BUFFER_SIZE)
                       : uint8_t((q.write + FAULT_ALARM_BUFFER_SIZE - q.read) % FAULT_ALARM_BUFFER_SIZE);
  // The count is fixed before the loop, so entries put back at the tail are not tried again in
  // this call and the loop ends. With read 18 and write 3, it is (3 + 20 - 18) % 20 = 5 entries.
  while (n--) {
    Fault_Alarm* alarm = q.Alarms[q.read];
    q.read = uint8_t((q.read + 1) % FAULT_ALARM_BUFFER_SIZE);
    // Taking an entry frees a slot, so isFull must be cleared before a refused alarm is put back,
    // or that alarm would be lost.
    q.isFull = 0;
    if (alarm && !decide_alarm(alarm)) (void)Fault_AlarmAddToBuffer_I(alarm);
  }
}

// ---------------------------------------------------------------- alarms

void Fault_HandleAlarm_I(Fault_Alarm* alarm) {
  // Below the terminal state the alarm service is not asked at all; the alarm goes straight to the
  // queue.
  if (ISO_Application.Global_State < kAlarmGlobalState || !decide_alarm(alarm)) Fault_AlarmAddToBuffer_I(alarm);
}

void Fault_AlarmStepUp_I(Fault_Alarm* alarm) {
  if (!alarm) return;
  switch (alarm->Method) {
  case ALARM_METHOD_OR:
    if (alarm->FaultCount < 255) ++alarm->FaultCount;
    // Only the step from 0 to 1 asks for the alarm; further faults are just counted.
    if (alarm->FaultCount == 1) Fault_HandleAlarm_I(alarm);
    break;
  case ALARM_METHOD_AND:
    if (alarm->FaultCount < 255) ++alarm->FaultCount;
    if (alarm->FaultCount == alarm->NumberOfAssociatedFaults) Fault_HandleAlarm_I(alarm);
    break;
  default: // application: its hook decides
    break;
  }
}

void Fault_AlarmStepDown_I(Fault_Alarm* alarm) {
  if (!alarm) return;
  switch (alarm->Method) {
  case ALARM_METHOD_OR:
    if (alarm->FaultCount) --alarm->FaultCount;
    if (alarm->FaultCount == 0) Fault_HandleAlarm_I(alarm);
    break;
  case ALARM_METHOD_AND:
    if (alarm->FaultCount) --alarm->FaultCount;
    // Each step down asks again, since a count below NumberOfAssociatedFaults withdraws the alarm.
    Fault_HandleAlarm_I(alarm);
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------- groups

void Fault_PropagateGroupSetFault_I(const Fault_Group_Instance* group) {
  for_each_son(group, [](const Fault_Group_Instance* son) {
    if (son->pValue->FatherCount < 255) ++son->pValue->FatherCount;
    // Only a son's first set father is passed further down, so additional fathers of that son do
    // not raise the counts below it again.
    if (son->pValue->FatherCount == 1) Fault_PropagateGroupSetFault_I(son);
  });
}

void Fault_PropagateGroupResetFault_I(const Fault_Group_Instance* group) {
  for_each_son(group, [](const Fault_Group_Instance* son) {
    if (son->pValue->FatherCount) --son->pValue->FatherCount;
    if (son->pValue->FatherCount == 0 && son->pValue->Status == 0) Fault_PropagateGroupResetFault_I(son);
  });
}

void Fault_PropagateDisableGroup_I(const Fault_Group_Instance* group) {
  for_each_son(group, [](const Fault_Group_Instance* son) {
    if (son->pValue->DisableCount < 255) ++son->pValue->DisableCount;
    if (son->pValue->DisableCount == 1 && son->pValue->CurrentPriority != 0) Fault_PropagateDisableGroup_I(son);
  });
}

void Fault_PropagateEnableGroup_I(const Fault_Group_Instance* group) {
  for_each_son(group, [](const Fault_Group_Instance* son) {
    if (son->pValue->DisableCount) --son->pValue->DisableCount;
    if (son->pValue->DisableCount == 0 && son->pValue->CurrentPriority != 0) Fault_PropagateEnableGroup_I(son);
  });
}

void Fault_DisableGroup(const Fault_Group_Instance* group) {
  if (!group || !group->pParameters || !group->pValue) return;
  // A repeated call must stop here, otherwise the sons' DisableCount would rise twice for one
  // disabled group.
  if (group->pValue->CurrentPriority == 0) return;
  group->pValue->CurrentPriority = 0;
  Fault_PropagateDisableGroup_I(group);
}

void Fault_EnableGroup(const Fault_Group_Instance* group) {
  if (!group || !group->pParameters || !group->pValue) return;
  Fault_Group_Value* g = group->pValue;
  if (g->CurrentPriority != 0) return;
  if (g->FaultCount) {
    g->CurrentPriority = lowest_set_priority(group, g->CurrentPriority);
  } else {
    g->Status = 0;
    // 255 is the idle value: the priority test in Fault_SetFault_I then lets every Priority
    // through.
    g->CurrentPriority = 255;
  }
  Fault_PropagateEnableGroup_I(group);
}

// ---------------------------------------------------------------- set / reset

uint16_t Fault_SetFault_I(const Fault_Instance* fault, uint32_t EnvData1, uint32_t EnvData2) {
  if (!instance_valid(fault)) return FAULTDOESNOTEXIST;
  const Fault_Parameters* p = fault->pParameters;
  Fault_Value* v = fault->pValue;
  Fault_Group_Value* g = group_value(fault);

  // The level goes to its limit even when the set is refused below, so later steps down start from
  // there.
  v->FaultLevel = p->SetFaultLevel;
  uint16_t flags = v->Status;
  const uint8_t old = v->Status;
  // A smaller number ranks higher. While CurrentPriority is 5, a fault of Priority 7 is refused,
  // and one of 5 or 3 is accepted and becomes the new threshold.
  if (old != SETFAULT && g->FatherCount == 0 && g->DisableCount == 0 && p->Priority <= g->CurrentPriority) {
    g->CurrentPriority = p->Priority;
    if (g->FaultCount < 255) ++g->FaultCount;
    g->Status = 1;
    if (g->FaultCount == 1) {
      flags = GROUPCHANGESTATUSFLAG;
      // Sub-groups are told only about the group's first set fault, so their FatherCount counts
      // set groups and not single faults.
      Fault_PropagateGroupSetFault_I(p->Group);
    } else {
      flags = 0;
    }
    v->Status = SETFAULT;
    // The status uses the low two bits and the result flags start at 0x0004, so both fit in one
    // word. The first fault of a group, with a non-zero Priority, returns 0x0020 | 0x0004 |
    // 0x0001, and group_flags adds 0x0010: 0x0035.
    flags |= SETFAULT | CHANGESTATUSFLAG;
    // The queue carries only the instance and the state. The fault task reads Env1 and Env2 from
    // here when it drains, so a later accepted set replaces them for a transition still waiting.
    v->Env1 = EnvData1;
    v->Env2 = EnvData2;
    // The counter stops at 255; wrapping to 0 would make reset_allowed grant resets again.
    if (v->Occurence < 255) ++v->Occurence;
    Fault_AlarmStepUp_I(p->Alarm);
    Fault_FaultAddToBuffer_I(fault, 1);
    Fault_ChangeState(fault, old);
  }
  return uint16_t(flags | group_flags(g));
}

uint16_t Fault_ResetFault_I(const Fault_Instance* fault) {
  if (!instance_valid(fault)) return FAULTDOESNOTEXIST;
  const Fault_Parameters* p = fault->pParameters;
  Fault_Value* v = fault->pValue;
  Fault_Group_Value* g = group_value(fault);

  uint16_t flags = v->Status;
  const uint8_t old = v->Status;
  // Once the permitted occurrences are used up, neither the level nor the status moves.
  if (reset_allowed(p, v)) {
    v->FaultLevel = p->ResetFaultLevel;
    if (old != RESETFAULT && g->FatherCount == 0 && g->DisableCount == 0) {
      // The status must change before lowest_set_priority runs below, or this fault would still be
      // counted among the set ones.
      v->Status = RESETFAULT;
      flags = CHANGESTATUSFLAG;
      // Only a status of SETFAULT was counted in the group and its alarm. A restored fault (3) or
      // one at INITFAULT was not, so nothing is taken back for it.
      if (old == SETFAULT) {
        if (g->FaultCount) --g->FaultCount;
        if (g->FaultCount == 0) {
          g->Status = 0;
          // Resetting the last fault of a disabled group must not open the group again, so 0 is
          // kept.
          if (g->CurrentPriority != 0) g->CurrentPriority = 255;
          flags |= GROUPCHANGESTATUSFLAG;
          Fault_PropagateGroupResetFault_I(p->Group);
        } else if (g->CurrentPriority == p->Priority) {
          g->CurrentPriority = lowest_set_priority(p->Group, g->CurrentPriority);
        }
        Fault_AlarmStepDown_I(p->Alarm);
      }
      // A restored fault is queued too, because its stored record still has to be marked as reset.
      // A change from INITFAULT leaves no transition.
      if (old == SETFAULT || old == (SETFAULT | RESTOREFLAG)) Fault_FaultAddToBuffer_I(fault, 0);
      Fault_ChangeState(fault, old);
    }
  }
  return uint16_t(flags | group_flags(g));
}

uint16_t Fault_SetFault(const Fault_Instance* fault, uint32_t EnvData1, uint32_t EnvData2) {
  IrqTaskSection section;
  return Fault_SetFault_I(fault, EnvData1, EnvData2);
}

uint16_t Fault_ResetFault(const Fault_Instance* fault) {
  IrqTaskSection section;
  return Fault_ResetFault_I(fault);
}

// ---------------------------------------------------------------- debounce

uint16_t Fault_StepUp(const Fault_Instance* fault, uint32_t EnvData1, uint32_t EnvData2) {
  IrqTaskSection section;
  if (!instance_valid(fault)) return FAULTDOESNOTEXIST;
  const Fault_Parameters* p = fault->pParameters;
  Fault_Value* v = fault->pValue;
  Fault_Group_Value* g = group_value(fault);

  uint16_t flags = uint16_t(v->Status | (g->Status ? GROUPSETFAULT : 0));
  if (g->FatherCount == 0) {
    if (p->Priority <= g->CurrentPriority && v->FaultLevel < p->SetFaultLevel) {
      // With SetFaultLevel 10 and IncreaseStep 3, the level runs 3, 6, 9, 12; the fourth step
      // reaches the limit and Fault_SetFault_I puts it back to 10.
      v->FaultLevel = int16_t(v->FaultLevel + p->IncreaseStep);
      if (v->FaultLevel >= p->SetFaultLevel) flags = Fault_SetFault_I(fault, EnvData1, EnvData2);
      // Added after the set call, whose result replaces flags.
      flags |= STEPFLAG;
    }
    if (g->CurrentPriority == 0) flags |= GROUPDISABLEFLAG;
  } else {
    // While a father group is set the level is frozen, so nothing accumulates during the
    // suppression.
    flags |= GROUPFATHERSET;
    if (g->DisableCount || g->CurrentPriority == 0) flags |= GROUPDISABLEFLAG;
  }
  return flags;
}

uint16_t Fault_StepDown(const Fault_Instance* fault) {
  IrqTaskSection section;
  if (!instance_valid(fault)) return FAULTDOESNOTEXIST;
  const Fault_Parameters* p = fault->pParameters;
  Fault_Value* v = fault->pValue;
  Fault_Group_Value* g = group_value(fault);

  uint16_t flags = uint16_t(v->Status | (g->Status ? GROUPSETFAULT : 0));
  if (g->FatherCount == 0) {
    if (reset_allowed(p, v)) {
      bool moved = false;
      if (v->FaultLevel > p->ResetFaultLevel) {
        v->FaultLevel = int16_t(v->FaultLevel - p->DecreaseStep);
        // A DecreaseStep of 0 moves nothing and so must not report STEPFLAG.
        moved = p->DecreaseStep != 0;
      }
      // Tested even when no step was made, so a fault already at or below the limit, such as one
      // still at INITFAULT, gets its reset. With limit 0 and DecreaseStep 4, a level of 10 runs 6,
      // 2, -2, and the reset puts it to 0.
      if (v->FaultLevel <= p->ResetFaultLevel) flags = Fault_ResetFault_I(fault);
      if (moved) flags |= STEPFLAG;
    }
    if (g->CurrentPriority == 0) flags |= GROUPDISABLEFLAG;
  } else {
    flags |= GROUPFATHERSET;
    if (g->DisableCount || g->CurrentPriority == 0) flags |= GROUPDISABLEFLAG;
  }
  return flags;
}

// ---------------------------------------------------------------- init

void Fault_InitFaultManager(void) {
  // The empty value also clears isFull, so a queue blocked by an overflow accepts entries again.
  Fault_Queue = Fault_Buffer{};
  Fault_AlarmQueue = Fault_Alarm_Buffer{};
  Fault_InitValues();
}
