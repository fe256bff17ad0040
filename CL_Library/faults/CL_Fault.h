// Fault manager: constant fault instances that every subsystem reports with
// Fault_SetFault / Fault_ResetFault (or Fault_StepUp / Fault_StepDown for
// debounced faults), fault groups that suppress related faults, linked
// operator alarms and the transition queue that the fault task drains.
// All report operations may be called from tasks and interrupt handlers.
#pragma once

#include <stdint.h>

// Fault_Value.Status
#define RESETFAULT 0u
#define SETFAULT 1u
#define INITFAULT 2u
#define RESTOREFLAG 2u

// Operation result flags
#define CHANGESTATUSFLAG 0x0004u
#define RESETFLAG CHANGESTATUSFLAG
#define STEPFLAG 0x0008u
#define GROUPSETFAULT 0x0010u
#define GROUPCHANGESTATUSFLAG 0x0020u
#define GROUPFATHERSET 0x0040u
#define GROUPDISABLEFLAG 0x0080u
#define GROUPSUSPICIOUS 0x0100u
#define FAULTDOESNOTEXIST 0x8000u
#define GROUPDOESNOTEXIST FAULTDOESNOTEXIST

#define RESET_UNLIMITED (-1)
#define NO_RESET 0

#define SEV_SET_0 0x00u
#define SEV_SET_1 0x20u
#define SEV_SET_2 0x40u
#define SEV_SET_3 0x60u
#define SEV_SET_4 0x80u
#define SEV_SET_5 0xA0u
#define SEV_SET_6 0xC0u
#define SEV_SET_7 0xE0u
#define SEV_RESET_0 0x00u
#define SEV_RESET_1 0x04u
#define SEV_RESET_2 0x08u
#define SEV_RESET_3 0x0Cu
#define SEV_RESET_4 0x10u
#define SEV_RESET_5 0x14u
#define SEV_RESET_6 0x18u
#define SEV_RESET_7 0x1Cu
#define NO_SEVERITY_AVAIL 0u
#define MAINTENANCE 1u
#define CHECK_AT_NEXT_ALT 2u
#define CHECK_IMMEDIATELY 3u

#define ALARM_METHOD_OR 0u
#define ALARM_METHOD_AND 1u
#define ALARM_METHOD_APPLICATION 2u

#include "Fault_Report.h" // the instances and the report operations

#define FAULT_BUFFER_SIZE 32u
#define FAULT_ALARM_BUFFER_SIZE 20u

struct Fault_Group_Instance;

typedef struct {
  uint8_t ID;
  uint8_t FaultCount;
  uint8_t Method;
  uint8_t NumberOfAssociatedFaults;
} Fault_Alarm;

typedef struct {
  uint16_t ID;
  uint16_t DTC;
  int8_t ResetAllowed;
  uint8_t Severity;
  int16_t ResetFaultLevel;
  int16_t SetFaultLevel;
  uint8_t DecreaseStep;
  uint8_t IncreaseStep;
  const Fault_Group_Instance* Group;
  Fault_Alarm* Alarm;
  uint8_t Priority;
  const char* Name;
} Fault_Parameters;

typedef struct {
  uint8_t Status;
  uint8_t Occurence;
  int16_t FaultLevel;
  uint32_t Env1;
  uint32_t Env2;
} Fault_Value;

struct Fault_Instance {
  const Fault_Parameters* pParameters;
  Fault_Value* pValue;
};

typedef struct {
  uint8_t Number;
  const Fault_Instance* const* Elements;
} Fault_Link;

typedef struct {
  uint8_t Number;
  const Fault_Group_Instance* const* Elements;
} Fault_Group_Link;

typedef struct {
  const Fault_Group_Link* pSons;
  const Fault_Link* pFaults;
} Fault_Group_Parameters;

typedef struct {
  uint8_t Status;
  uint8_t CurrentPriority;
  uint8_t FatherCount;
  uint8_t FaultCount;
  uint8_t DisableCount;
} Fault_Group_Value;

struct Fault_Group_Instance {
  const Fault_Group_Parameters* pParameters;
  Fault_Group_Value* pValue;
};

typedef struct {
  const Fault_Instance* Faults[FAULT_BUFFER_SIZE];
  uint32_t State;
  uint8_t read;
  uint8_t write;
  uint8_t isFull;
} Fault_Buffer;

typedef struct {
  Fault_Alarm* Alarms[FAULT_ALARM_BUFFER_SIZE];
  uint8_t read;
  uint8_t write;
  uint8_t isFull;
} Fault_Alarm_Buffer;

void Fault_EnableGroup(const Fault_Group_Instance* group);
void Fault_DisableGroup(const Fault_Group_Instance* group);

// Application hook, called after every change of a fault's status.
void Fault_ChangeState(const Fault_Instance* fault, uint8_t p_Status_old);

extern Fault_Buffer Fault_Queue;
extern Fault_Alarm_Buffer Fault_AlarmQueue;

// Fault task side of the queues. Fault_GetNextTransition takes the oldest
// queued transition (state 1 set, 0 reset) and returns 1, or 0 when the queue
// is empty; once the queue has drained after an overflow, transitions are
// recorded again. Fault_DrainAlarmQueue decides every held-back alarm from
// its counts at that moment (call it once the global state has reached 5).
uint8_t Fault_GetNextTransition(const Fault_Instance** fault, uint8_t* state);
void Fault_DrainAlarmQueue(void);

// Clears both queues and puts every fault and group back to its start value.
void Fault_InitFaultManager(void);
// Fills the faults room's rows of the lower rooms' hook tables (the core
// room's fault report); called by CL_RegisterRoomHooks() before the kernel
// starts.
void FAULT_RegisterHooks(void);
// Start values of every fault and group of the table (Faults_Def.cpp).
void Fault_InitValues(void);

// Internal operations: called with interrupts off (and the task lock held
// outside interrupt handlers).
uint16_t Fault_SetFault_I(const Fault_Instance* fault, uint32_t EnvData1, uint32_t EnvData2);
uint16_t Fault_ResetFault_I(const Fault_Instance* fault);
void Fault_AlarmStepUp_I(Fault_Alarm* alarm);
void Fault_AlarmStepDown_I(Fault_Alarm* alarm);
void Fault_HandleAlarm_I(Fault_Alarm* alarm);
void Fault_PropagateGroupSetFault_I(const Fault_Group_Instance* group);
void Fault_PropagateGroupResetFault_I(const Fault_Group_Instance* group);
void Fault_PropagateDisableGroup_I(const Fault_Group_Instance* group);
void Fault_PropagateEnableGroup_I(const Fault_Group_Instance* group);
uint8_t Fault_FaultAddToBuffer_I(const Fault_Instance* fault, uint8_t state);
uint8_t Fault_AlarmAddToBuffer_I(Fault_Alarm* alarm);

// Every fault except the six newest, in ascending ID order.
extern const Fault_Instance* const* const Fault_Dict;
extern const uint16_t NumberOfFaults;

#include "Faults_Def.h"
