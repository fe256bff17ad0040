// Operator alarms: the table of numbered alarms (index 1..254, 255 none),
// requests and withdrawals from any task, the queue of temporary alarms and
// the display machine that decides which alarm the working-set master shows
// on its three alarm masks, for how long, and how the operator acknowledges
// it. Local alarms take indexes 1..LocalAlarmsNumber; alarms of working-set
// members (external alarms) the indexes after them. A member forwards its
// alarms to the master and the master returns acknowledgements with the
// proprietary message 0xED. Every change is posted to the process task as
// an ALARM_DATA message and, for alarms with a text, written to the history
// log.
//
// Kernel objects: resource 16 guards definitions, requests, states and the
// queue; it is taken without waiting, one already held by the caller is
// used. Requests (ALARM_SetAlarmRequestState, from any task, interrupt
// handler or the fault manager's section) are queued first and applied
// under resource 16 by the requester when it is free, else by its holder as
// it releases it, else by the fault task's next cycle; no request is lost
// while the queue (32) has room. Log lines are written after the release.
#pragma once

#include <stdint.h>

#define MAX_SUPPORTED_ALARMS 254u
#define ALARM_TABLE_SIZE 255u
#define ALARM_NONE 255u
#define ALARM_RESOURCE 16u
#define ALARM_DISPLAY_TIME 25u // display cycles of a temporary alarm (200 ms each)
#define ALARM_PAUSE_TIME 50u   // display cycles between two rounds of the queue
#define MAX_ALARMS_FLAGS_INDEX 32u

// DisplayMethod
#define ALARM_SHOW_DESCRIPTORS 0u
#define ALARM_SHOW_SOURCE_SET_DESCRIPTORS 1u
#define ALARM_SET_SOURCE_AND_DESCRIPTORS 2u

// Display events
#define ALARM_CYCLIC_EVENT 0u
#define ALARM_ASKS_PRIORITY 1u
#define ALARM_GETS_PRIORITY 2u
#define ALARM_LOSES_PRIORITY 3u
#define ALARM_TEMPORARY_HIDDEN 4u
#define ALARM_DISPLAY_REQUIRED 5u
#define ALARM_CHANGE_MASK_ACK 6u
#define ALARM_ACK_KEY 7u
#define ALARM_VT_IS_LOST 10u
#define ALARM_DISPLAY_IS_READY 11u

// current_state
#define ALARM_FROZEN 0u
#define ALARM_IDLE 1u
#define ALARM_IS_REQUESTED 2u
#define ALARM_IS_MEMORIZED 3u
#define ALARM_MASK_IS_CALLED_TEMPORARY 4u
#define ALARM_MASK_IS_CALLED_PERMANENT 5u
#define ALARM_MASK_IS_ACTIVE_TEMPORARY_ON 6u
#define ALARM_MASK_IS_ACTIVE_TEMPORARY_OFF 7u
#define ALARM_MASK_IS_ACTIVE_PERMANENT 8u
#define ALARM_MASK_IS_ACKNOWLEDGED 9u

// Global State
#define ALARMS_ALL_FROZEN 0u
#define ALARMS_ALL_IDLE 1u
#define ALARM_CYCLIC_DISPLAY_OFF 2u
#define ALARM_CYCLIC_DISPLAY_ON 3u
#define ALARM_PERMANENT_DISPLAY 4u

typedef struct {
  uint8_t Instance;   // 255 local; a member's instance (below 8)
  uint8_t Identifier; // number at its owner
  uint8_t AlarmLevel; // 0 permanent, 1 and 2 temporary
  uint8_t Dummy;
  uint16_t AlarmObjectID_Group;
  uint16_t AlarmObjectID_Desc;
  const char* pAlarmText; // history-log text or null
} _AlarmDefinition;

typedef struct {
  uint16_t MaskID;
  uint16_t SourcePtr;
  uint16_t GroupPtr;
  uint16_t DescriptionPtr;
} _AlarmMask;

struct _Alarms_Data {
  _AlarmDefinition Definition[ALARM_TABLE_SIZE];
  uint8_t* AlarmFlags;
  const uint16_t* AlarmSourceID;
  const _AlarmMask* MaskDef[3];
  uint8_t DisplayMethod;
  uint8_t Reserved;
  uint8_t LocalAlarmsNumber;
  uint8_t GlobalAlarmsNumber;
};

typedef struct {
  uint8_t flag_is_set;
  uint8_t current_state;
} _AlarmState;

typedef struct {
  uint8_t Index;
  uint8_t Level;
} _AlarmSlot;

typedef struct {
  uint8_t State;
  uint8_t CurrentAlarmIndex;
  uint8_t CurrentAlarmLevel;
  uint8_t CurrentTimeCounter;
  uint8_t AlarmMaskVisible;
} _AlarmGlobalState;

extern _Alarms_Data ALARM_Parameters;
extern uint8_t ALARM_Request[ALARM_TABLE_SIZE];
extern uint8_t ALARM_AlarmFlags[MAX_ALARMS_FLAGS_INDEX];
extern _AlarmState ALARM_StateTable[ALARM_TABLE_SIZE];
extern _AlarmSlot ALARM_QueueSlot[ALARM_TABLE_SIZE];
extern uint8_t ALARM_QueueLength;
extern uint8_t ALARM_QueueIndex;
extern _AlarmGlobalState ALARM_GlobalState;
extern uint16_t ALARM_MaskID;
extern uint8_t ALARM_ExternalAlarmEnabled;

void ALARM_InitializeResources(void);
void ALARM_ResetResources(void);
void ALARM_ResetRequestAndState(void);
uint8_t ALARM_DefineLocalAlarmWithLogString(uint16_t p_GroupID, uint16_t p_DescID, uint8_t p_Level,
                                            const char* p_pLogString);
uint8_t ALARM_DefineLocalAlarm(uint16_t p_GroupID, uint16_t p_DescID, uint8_t p_Level);
void ALARM_DefineAlarmMasks(const _AlarmMask* p_pMaskLevel0, const _AlarmMask* p_pMaskLevel1,
                            const _AlarmMask* p_pMaskLevel2, const uint16_t* p_pSourceID, uint8_t p_DisplayMethod);
// Marks local alarm p_AlarmIdx as the cause of a stop: of several alarms
// at once it is shown before the others (whatever their level); the
// permanent alarms it passes are shown once its display time ends.
void ALARM_PutFirst(uint8_t p_AlarmIdx);
// Raises (1) or withdraws (0) alarm p_AlarmIdx; 1 when the request was
// taken (it changes the requested state), 0 when not (bad index, no
// change, queue full).
uint8_t ALARM_SetAlarmRequestState(uint8_t p_AlarmIdx, uint8_t p_AlarmState);
// The requested state, queued requests included.
uint8_t ALARM_GetAlarmRequestState(uint8_t p_AlarmIdx);
// Applies the queued requests when resource 16 is free (the fault task, every cycle).
void ALARM_ProcessRequests(void);
uint8_t ALARM_SetExternalAlarm(uint8_t p_Instance, uint8_t p_Identifier, uint8_t p_State, uint8_t p_Level,
                               uint16_t p_GroupID, uint16_t p_DescID);
uint8_t ALARM_SearchAlarmDefinition(uint8_t p_Instance, uint8_t p_Identifier);
void ALARM_DeactivateExternalAlarms(uint8_t p_PartnerId);
void ALARM_DeactivateAlarms(void);
// Display machine (display task, terminal client, bridge): the acknowledged
// alarm's index for event 7, else 255.
uint8_t ALARM_ManageAlarm(uint8_t p_EventID, uint16_t p_AddInfo);
uint8_t ALARM_SendAlarmAcknowledge(uint8_t p_AlarmIdx);
// Shows alarm p_AlarmIdx again on the alarm mask in force (the display
// task, when the terminal shows another mask while ours is up).
void ALARM_ShowAlarm(uint8_t p_AlarmIdx);
uint8_t ALARM_EmitMessage(uint8_t p_AlarmIdx, uint8_t p_Ack);
uint8_t ALARM_SendInternalEvent(uint8_t p_PartnerIdx, uint8_t p_AlarmIdx, uint8_t p_Ack);
// An 0xED message (8 data bytes) from partner `partner` on `bus`.
void ALARM_ReceiveExternalMessage(uint8_t partner, uint8_t bus, const uint8_t* data);
