// Kernel tracker: watches the real-time kernel from inside. The kernel and
// the kernel port report every service through cmxtracker_in (task
// switches through cmxtracker_in_task); the tracker keeps
//   - a capture ring of the last 300 kernel events, started, triggered and
//     stopped by the "TRACKER" task,
//   - the owner and age of every block of the message pool and of every
//     resource, which the process task supervises (a block nobody released
//     for 15 s is taken back, a resource held 3.5 s is reported),
//   - the period statistics of every cyclic kernel timer (TRACK_TimerStats,
//     called by each cyclic task on its timer event),
//   - mailbox statistics,
// and answers a diagnostic tester's KWP routines (local identifier 0xEF).
//
// Time: TRACK_Timer counts 20 us units (50 a millisecond), from the board's
// millisecond counter. Large tables (capture ring, block table) lie in
// SDRAM (TRACK_AREA_ADDR, see below).
//
// Concurrency: the hooks run inside kernel services, at any priority and
// from interrupts; they make no kernel call, no register access and report
// no fault themselves: what they find for the fault manager is raised by
// the TRACKER task's next cycle. The capture state is changed by the
// TRACKER task with interrupts masked. The monitoring and the routines read
// the tables without a lock.
#pragma once

#include <stdint.h>

#include "CL_Memory.h" // BRIDGE_BUFFER_ADDR, BRIDGE_BUFFER_SIZE
#include "cmx_kernel.h"
#include "cmx_tracker.h"    // TRACK_Config and its bits as the kernel port reads them
#include "CL_BridgeHooks.h" // what the bridge calls of this module

// ------------------------------------------------------------ configuration
#define TRACK_NO_RESOURCE_ALLOC 0x02u
#define TRACK_NO_EVENT_SIGNAL 0x04u
#define TRACK_NO_SELFTEST_RESOURCE 0x10u
#define TRACK_NO_QUEUE 0x80u
#define TRACK_CONFIG_DEFAULT 0x71u

#define TRACK_RECORDS 512u      // historical size; the ring holds TRACK_RING_RECORDS
#define TRACK_RING_RECORDS 300u // capture ring
#define TRACK_MEMORY_BLOCKS 300u
#define TRACK_MAX_RESOURCES 50u
#define TRACK_MAX_TIMERS 45u
#define TRACK_MAILBOXES 32u
#define TRACK_SIGMA 5u // percent of the target period

// Units of TRACK_Timer per millisecond.
#define TRACK_UNITS_PER_MS 50u

// Capture states and acquisition modes.
enum : uint8_t { TRACK_IDLE = 0, TRACK_ARMED = 1, TRACK_RECORDING = 2, TRACK_COMPLETE = 3 };
enum : uint8_t {
  TRACK_ACQ_UNTIL_FULL = 0,
  TRACK_ACQ_TRIGGER_EVENT = 1,
  TRACK_ACQ_MSG_HELD = 2,
  TRACK_ACQ_MEMORY_ERROR = 3,
  TRACK_ACQ_RESOURCE_HELD = 4,
};

// ------------------------------------------------------------ task
#define TRACK_STACK_SIZE 512u
#define TRACK_TIMER 21u
#define TRACK_TIMER_EVENT 0x0001u
#define TRACK_START_CAPTURE_EVENT 0x0002u
#define TRACK_STOP_CAPTURE_EVENT 0x0004u
#define TRACK_TRIGGER_EVENT 0x0008u
#define TRACK_TIMER_FIRST_MS 200u
#define TRACK_TIMER_PERIOD_MS 50u

// Supervision by the process task.
#define TRACK_MSG_NOT_RELEASED_MS 15000u
#define TRACK_RES_NOT_RELEASED_MS 3500u

// Kernel event codes the tracker gives a meaning of its own (the others are
// recorded as the dispatch table in CL_Tracker.cpp says).
#define TRACK_EV_EVENT_SIGNAL 63u
#define TRACK_EV_RESOURCE_TAKEN 68u
#define TRACK_EV_RESOURCE_RELEASED 71u
#define TRACK_EV_MBOX_RECEIVED 87u // 'W'
#define TRACK_EV_MBOX_SENT 90u     // 'Z'
#define TRACK_EV_MBOX_SENT_WAIT 94u
#define TRACK_EV_BLOCK_GET 108u
#define TRACK_EV_BLOCK_GET_FAILED 109u
#define TRACK_EV_BLOCK_RELEASE 110u
#define TRACK_EV_TASK_SWITCH 111u

// ------------------------------------------------------------ records
typedef struct {
  uint32_t timeStamp; // TRACK_Timer
  uint8_t taskID;
  uint8_t cmxMsg; // kernel event code
  uint16_t taskData;
  uint32_t SWLink; // caller's return address
} TransientData;
static_assert(sizeof(TransientData) == 12, "capture record");

typedef struct {
  uint32_t TimeStamp; // when taken
  uint8_t CreatorID;
  uint8_t LastOwner;
  uint8_t LastOp; // 0 never used; TRACK_EV_BLOCK_RELEASE / TRACK_EV_RESOURCE_RELEASED: free
  uint8_t Mailbox;
  uint32_t LastSWLink;
  uint32_t LastTimeStamp;
} DataState;
static_assert(sizeof(DataState) == 16, "block and resource record");

typedef struct {
  uint16_t Last, Min, Max, Target; // ms
  uint32_t LastTimeStamp;          // ms
  uint32_t TargetCount, SigmaPlusCount, SigmaMinusCount, TwoSigmaPlusCount, TwoSigmaMinusCount, ThreeSigmaPlusCount,
      ThreeSigmaMinusCount;
  uint16_t Sigma;  // ms
  uint8_t started; // LastTimeStamp holds a first call
} TimerState;

typedef struct {
  uint16_t count, peak, send_error, send_timeout_error, get_wait_error, get_no_msg;
} MailboxeState;

typedef struct {
  uint16_t num, count, peak;
  MailboxeState box[TRACK_MAILBOXES];
} MailboxesState;

// The tracker's tables, in SDRAM behind the runtime's heap BRIDGE_Buffer
// (RW_CL_DATAZ): TRACK_AREA_SIZE bytes (capture ring 3600, block table
// 4800, previous operations and links 1500, resources 800, timers 1980,
// mailboxes 390).
typedef struct {
  TransientData TaskTransient[TRACK_RING_RECORDS];
  DataState Memory[TRACK_MEMORY_BLOCKS];
  uint8_t MemOldOp[TRACK_MEMORY_BLOCKS];
  uint32_t MemOldLR[TRACK_MEMORY_BLOCKS];
  DataState Resource[TRACK_MAX_RESOURCES];
  TimerState Timers[TRACK_MAX_TIMERS];
  MailboxesState Mailboxes;
} TrackArea_t;
#define TRACK_AREA_ADDR (BRIDGE_BUFFER_ADDR + BRIDGE_BUFFER_SIZE)
#define TRACK_AREA_SIZE ((uint32_t)sizeof(TrackArea_t))
extern TrackArea_t& TRACK_Area;

// ------------------------------------------------------------ state
extern uint32_t TRACK_Timer;
extern uint8_t TRACK_CMXTasks, TRACK_CMXTimers, TRACK_CMXMemoryBlocks, TRACK_CMXMemoryIndex, TRACK_CMXResources,
    TRACK_CMXSemaphores, TRACK_CMXQueues;
extern uint8_t TRACK_CaptureState, TRACK_AcqMode, TRACK_TriggeringPos;
extern uint16_t TRACK_TimeOut; // ms
extern uint16_t TRACK_RecordsNum, TRACK_ReadIndex, TRACK_TrigIndex;
extern int16_t TRACK_WriteIndex, TRACK_RecordsAfterTrig;
// Views of the tables in TRACK_Area.
extern DataState (&TRACK_Resource)[TRACK_MAX_RESOURCES];
extern TimerState (&TRACK_Timers)[TRACK_MAX_TIMERS];
extern MailboxesState& TRACK_Mailboxes;

// ------------------------------------------------------------ operations
// TRACK_Initialize: board_hooks.h (called by main with the kernel's counts).
// The current TRACK_Timer.
uint32_t TRACK_GetTimer(void);
// Absolute difference of two TRACK_Timer values.
uint32_t TRACK_GetDiffTime(uint32_t a, uint32_t b);

// Timer statistics: every cyclic task on its timer event.
void TRACK_TimerStats(uint8_t timer);
void TRACK_ResetTimerStats(uint8_t timer);
// All timers' statistics cleared, then a capture started.
void TRACK_ResetTimersStats(void);

// Capture control: events to the TRACKER task.
void TRACK_StartCapture(void);
void TRACK_StopCapture(void);

// Supervision, called by the process task on its cycle.
void TRACK_MonitoringMemoryLocking(void);
void TRACK_MonitoringResourceLocking(void);

// Pools: index of the pool holding `ptr` (255 none); index of the block
// whose user address is `ptr` (0xFFFF none); a block's user address.
uint8_t TRACK_GetMemoryArea(const void* ptr);
uint16_t TRACK_GetMemoryIndex(uint8_t pool, const void* ptr);
void* TRACK_GetMemoryPtr(uint8_t pool, uint16_t block);

// KWP routines of local identifier 0xEF. `d` is the session's buffer (byte 0
// the service 0x31, byte 1 the identifier 0xEF, byte 2 the routine), `len`
// the request's length in and the answer's length out (multi-byte values
// least significant byte first): 0 answered, -1 wrong request.
int8_t TRACK_GetState(uint8_t* d, uint16_t* len);
int8_t TRACK_SetParameters(uint8_t* d, uint16_t* len);
int8_t TRACK_StartCaptureRoutine(uint8_t* d, uint16_t* len);
int8_t TRACK_StopCaptureRoutine(uint8_t* d, uint16_t* len);
int8_t TRACK_GetTaskData(uint8_t* d, uint16_t* len);
int8_t TRACK_GetMemoryData(uint8_t* d, uint16_t* len);
int8_t TRACK_GetResourceData(uint8_t* d, uint16_t* len);
int8_t TRACK_GetSemaphoreData(uint8_t* d, uint16_t* len);
int8_t TRACK_GetQueueData(uint8_t* d, uint16_t* len);
// Dispatch by the routine number (byte 2); -1 for an unknown one.
int8_t TRACK_ExecuteRoutine(uint8_t* d, uint16_t* len);

// The "TRACKER" task (priority 176); its entry (registered in the bridge's table of tasks).
void TRACK_ProcessTask(void);
