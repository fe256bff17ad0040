// Real-time kernel API: fixed-priority tasks (lower number = more urgent),
// 16-bit event masks, mailboxes of message pointers, counting semaphores,
// resources with an owner, cyclic timers, queues, the task lock, the 1 ms
// tick and the interrupt pipe.
//
// This is the interface the firmware is written against. On the host it is
// served by the kernel stand-in in platform/kernel; the kernel's port
// (CMX_STM32/) supplies the configuration hooks declared at the end and the
// operations that the board extends (pools, semaphores, resources), built on
// the internal primitives declared under "Kernel internals".
#pragma once

#include <stdint.h>

// ---------------------------------------------------------------- results
enum : uint8_t {
  K_OK = 0,
  K_TIMEOUT = 1,    // a wait ended by its time-out
  K_NOT_WAITED = 2, // no-wait request could not be served
  K_QUE_FULL = 3,
  K_QUE_EMPTY = 4,
  K_RESOURCE_BUSY = 5,      // resource held by another task (no-wait mode)
  K_RESOURCE_NOT_OWNED = 6, // release by a task that does not own it
  K_RESOURCE_OWNED = 7,     // the caller holds the resource already
  K_ERROR = 255,
};

// Wait modes of semaphore and resource takes.
enum : uint8_t { K_WAIT = 0, K_NO_WAIT = 1 };

// K_Event_Wait modes: which event bits are cleared.
enum : uint8_t {
  K_EVENT_CLEAR_ALL_AT_START = 0, // clear every pending bit, then wait
  K_EVENT_CLEAR_ALL_AT_END = 1,   // return, then clear every pending bit
  K_EVENT_CLEAR_MATCH = 2,        // clear only the bits returned
  K_EVENT_CLEAR_NONE = 3,
};

// K_I_Intrp_Pipe_In request codes.
enum : uint8_t {
  K_PIPE_EVENT_SIGNAL = 8,   // (slot, events)
  K_PIPE_SEMAPHORE_POST = 9, // (semaphore, -)
};

// ---------------------------------------------------------------- tasks
// Task control block. Slots are 1..MAX_TASKS; entry 0 is not a task.
struct cmx_tcb_s {
  cmx_tcb_s* fwlink; // wait-list links (point to the tcb itself when unlinked)
  cmx_tcb_s* bwlink;
  uint16_t tcbstate;       // K_TS_* bits
  uint8_t trig;            // pending start requests
  uint8_t priority;        // current priority (raised by inheritance)
  uint8_t base_priority;   // priority given at creation
  uint8_t slot;            // own slot number
  uint16_t e_flags;        // pending event bits
  uint16_t e_match;        // event mask waited for
  uint16_t e_mode;         // clearing mode of the pending event wait
  uint32_t tcbtimer;       // ticks of the timed wait as it began (0 = none)
  void (*task_addr)(void); // entry function
  uint8_t* stk_start;      // initial stack top given at creation
  void* wait_object;       // semaphore, resource or mailbox waited for
  void* wait_result;       // message handed over to a mailbox waiter
  uint8_t wait_status;     // K_OK or K_TIMEOUT after a wait
  uint32_t ready_seq;      // order in which equal-priority tasks became ready
  uint8_t saved_lock;      // task-lock depth kept while the task waits
};
typedef cmx_tcb_s* tcbpointer;

enum : uint16_t {
  K_TS_FREE = 0x0000,      // slot not in use
  K_TS_IDLE = 0x0001,      // created, not started
  K_TS_READY = 0x0002,     // ready or running
  K_TS_WAIT_TIME = 0x0004, // K_Task_Wait
  K_TS_WAIT_EVENT = 0x0008,
  K_TS_WAIT_MBOX = 0x0010,
  K_TS_WAIT_SEM = 0x0020,
  K_TS_WAIT_RES = 0x0040,
  K_TS_WAIT_QUE = 0x0080,
  K_TS_ENDED = 0x0100, // returned from its entry or K_Task_End
  K_TS_TIMED = 0x8000, // the wait has a time-out running
};

uint8_t K_Task_Create_Stack(uint8_t priority, uint8_t* tskid, void (*task)(void), uint8_t* stack_top);
uint8_t K_Task_Start(uint8_t tskid);
uint8_t K_Task_Wait(uint16_t ticks); // 0 = suspend until K_Task_Wake
uint8_t K_Task_Wake(uint8_t tskid);
uint8_t K_Task_Name(uint8_t tskid, const char* name);
void K_Task_End(void);
void K_Task_Lock(void);
void K_Task_Unlock(void);

// ---------------------------------------------------------------- events
uint16_t K_Event_Wait(uint16_t match, uint16_t timecnt, uint8_t mode);
uint8_t K_Event_Signal(uint8_t mode, uint8_t tskid, uint16_t event); // mode 0: one task

// ---------------------------------------------------------------- mailboxes
// mode 0: plain post without waiting. Every posted message raises the event
// set with K_Mbox_Event_Set; a take that leaves messages behind raises it again.
uint8_t K_I_Mesg_Send_Common(uint8_t mailbox, uint16_t timecnt, void* message, uint8_t mode);
// mode K_WAIT (timecnt 0 = no limit) or K_NO_WAIT; null when nothing came.
void* K_I_Mesg_Wait_Common(uint8_t mailbox, uint16_t timecnt, uint8_t mode);
uint8_t K_Mbox_Event_Set(uint8_t mailbox, uint8_t tskid, uint16_t event);

// ---------------------------------------------------------------- semaphores
struct SEM {
  tcbpointer fwlink; // waiting tasks (FIFO); point to the SEM itself when empty
  tcbpointer bwlink;
  uint16_t sem_count;
  uint16_t sem_n;
};
uint8_t K_Semaphore_Create(uint8_t sem, uint16_t n);
uint8_t K_Semaphore_Post(uint8_t sem);
uint8_t K_I_Semaphore_Get_Common(uint8_t sem, uint16_t timecnt, uint8_t mode);

// ---------------------------------------------------------------- resources
struct RESHDR {
  tcbpointer fwlink; // waiting tasks ordered by priority; point to the RESHDR when empty
  tcbpointer bwlink;
  tcbpointer owner;       // null when free
  uint8_t owner_priority; // the owner's priority when it took the resource
};
uint8_t K_I_Resource_Common(uint8_t res, uint16_t timecnt, uint8_t mode, uint32_t caller);
uint8_t K_Resource_Release(uint8_t res);

// ---------------------------------------------------------------- timers
// K_Timer_Create mode 0: signal `event` to task `tskid` at each expiry.
uint8_t K_Timer_Create(uint8_t timed_num, uint8_t mode, uint8_t tskid, uint16_t event);
// mode bit 0 sets the first delay, bit 1 the period; a stopped timer starts,
// mode 0 restarts a stopped timer with its times and leaves a running one.
uint8_t K_I_Cyclic_Common(uint8_t timed_num, uint16_t timecnt, uint16_t cyclic, uint8_t mode);
uint8_t K_Timer_Stop(uint8_t timed_num);

// ---------------------------------------------------------------- queues
enum : uint8_t { K_QUE_BOTTOM = 0, K_QUE_TOP = 1 };
uint8_t K_Que_Create(uint8_t queue, uint16_t num_slots, void* array, uint16_t slot_size);
uint8_t K_I_Que_Add_Common(uint8_t queue, const void* data, uint8_t where); // K_QUE_BOTTOM = append
uint8_t K_I_Que_Get_Common(uint8_t queue, void* data, uint8_t where);       // K_QUE_TOP = oldest
uint8_t K_Que_Reset(uint8_t queue);

// ---------------------------------------------------------------- pools
uint8_t K_Mem_FB_Create(void* part, uint16_t size, uint16_t num);

// ---------------------------------------------------------------- system
void K_OS_Init(void);
void K_OS_Start(void);
void K_OS_Tick_Update(void);
uint32_t K_OS_Tick_Get_Ctr(void);
uint8_t K_OS_Task_Slot_Get(void); // slot of the running task, 0 when none
void K_OS_Intrp_Entry(void);
void K_OS_Intrp_Exit(void);
uint8_t K_I_Intrp_Pipe_In(uint8_t code, uint8_t target, uint16_t arg);
void K_I_Func_Return(void); // ends a lock taken by K_I_Sched_Lock, reschedules

// Kernel run flag: bit 7 and bit 0 set by K_OS_Start.
extern volatile uint8_t cmx_flag1;
// Interrupt nesting count kept by K_OS_Intrp_Entry / K_OS_Intrp_Exit.
extern volatile uint8_t int_count;
// Task control blocks, entry 0 unused; the running task, null when none runs.
extern cmx_tcb_s cmx_tcb[]; // K_TASKS_CEILING + 1 entries
extern tcbpointer activetcb;
// Task names given with K_Task_Name, by slot.
extern const char* task_name[]; // K_TASKS_CEILING + 1 entries
// Kernel tick counter.
extern volatile uint32_t cmx_tick_count;

// Kernel configuration bytes, written by the port's init_cmx_variables.
extern uint8_t MAX_TASKS;
extern uint8_t MAX_RESOURCES;
extern uint8_t MAX_CYCLIC_TIMERS;
extern uint8_t MAX_MAILBOXES;
extern uint8_t MAX_QUEUES;
extern uint8_t MAX_SEMAPHORES;
extern uint8_t TSLICE_SCALE;
extern uint8_t RTC_SCALE;

// Hard ceilings of the kernel's tables (the configured counts must not exceed them).
constexpr uint8_t K_TASKS_CEILING = 35;
constexpr uint8_t K_RESOURCES_CEILING = 50;
constexpr uint8_t K_TIMERS_CEILING = 45;
constexpr uint8_t K_MAILBOXES_CEILING = 32;
constexpr uint8_t K_QUEUES_CEILING = 20;
constexpr uint8_t K_SEMAPHORES_CEILING = 20;
constexpr uint16_t K_ENVELOPES = 302;

struct cmx_envelope_s {
  cmx_envelope_s* next;
  void* message;
};
struct cmx_mbox_s {
  cmx_envelope_s* first;
  cmx_envelope_s* last;
  uint16_t count;
  tcbpointer waiter; // task waiting for a message
  uint8_t ev_task;   // task whose events a message raises (0 none)
  uint16_t ev_bits;
};
struct cmx_timer_s {
  uint8_t created;
  uint8_t running;
  uint8_t mode;
  uint8_t tskid;
  uint16_t event;
  uint16_t initial;
  uint16_t cyclic;
  uint16_t remaining; // ticks to the next expiry as of the timer's last start, reload or stop
};
struct cmx_queue_s {
  uint8_t* base;
  uint16_t slots;
  uint16_t size;
  uint16_t head;
  uint16_t count;
  uint8_t created;
};

extern SEM cmx_sem[K_SEMAPHORES_CEILING];
extern RESHDR cmx_res[K_RESOURCES_CEILING];
extern cmx_mbox_s cmx_mbox[K_MAILBOXES_CEILING];
extern cmx_envelope_s cmx_envelopes[K_ENVELOPES];
extern cmx_timer_s cmx_timers[K_TIMERS_CEILING];
extern cmx_queue_s cmx_queues[K_QUEUES_CEILING];

// ---------------------------------------------------------------- kernel internals
// Used by the port's extended operations (semaphores, resources, pools).
void K_I_Sched_Lock(void);      // task lock ended by K_I_Func_Return
tcbpointer K_I_Current(void);   // running task, null at interrupt/idle
void K_I_List_Init(void* head); // empty wait list (links to itself)
bool K_I_List_Empty(const void* head);
tcbpointer K_I_List_First(const void* head);
void K_I_List_Insert_Fifo(void* head, tcbpointer t);
void K_I_List_Insert_Prio(void* head, tcbpointer t); // behind every waiter of equal or more urgent priority
void K_I_List_Remove(tcbpointer t);
// Blocks the running task on `object` with state `state` and time-out
// (0 = none); ends the caller's task lock while waiting. Returns K_OK when
// woken by K_I_Wake, K_TIMEOUT otherwise; the lock is held again on return.
uint8_t K_I_Block(uint16_t state, void* object, uint16_t timecnt);
void K_I_Wake(tcbpointer t); // unlink from its wait list, make ready
void K_I_Set_Priority(tcbpointer t, uint8_t priority);

// ---------------------------------------------------------------- port hooks
// Supplied by the kernel port (CMX_STM32/).
void init_cmx_variables(void);  // limits and cleared tables, from K_OS_Init
void clear_sema_resource(void); // last step of K_OS_Init
// A task's wait for the resource `resource` (a RESHDR) ended by its time-out
// at the tick; the task has left the wait list. Interrupt level, under no lock.
void resource_wait_timed_out(void* resource);
// Kernel tracker hooks (no-ops unless the tracker is configured): every
// service reports its event code, object, a value and the caller's return
// address; mode 0 task level, 1 interrupt level. Codes of the kernel: 38
// task end, 41 task created (data: priority), 43 task start, 44 task wait
// (data: ticks), 57 task wake, 58 event wait (data: events), 63 event
// signal (data: events), 82/83 mailbox send refused, 87 message taken, 89
// no message, 90 message sent, 92 mailbox wait refused, 100-103 cyclic
// timer started (data: period), 105 timer stopped; the port adds the pool
// (107-110) and resource (64-71, 127) codes.
void cmxtracker_in(uint8_t mode, uint8_t code, uint8_t id, uint16_t data, void* ptr, uint32_t link);
void cmxtracker_in_task(tcbpointer t);
