// Kernel tracker (CL_Tracker.h): the kernel's hooks, the capture ring, the
// block, resource, timer and mailbox tables, the "TRACKER" task, the
// supervision the process task runs and the diagnostic tester's routines.
//
// Guards: the hooks run inside kernel services (the kernel does not switch
// tasks inside them) and touch the tables without a lock; the TRACKER task
// changes the capture state with interrupts masked (PRIMASK), and resets a
// timer's statistics with the task lock and interrupts masked. Conditions
// the hooks find (a foreign block, a release of a free block, the message
// pool exhausted) are raised by the TRACKER task, since the fault manager's
// operations are kernel calls. Faults: CMX_MsgBadSlot,
// CMX_AlreadyReleasedMsg, CMX_NoFreeMailboxSlot, CMX_MsgNotReleased,
// CMX_ResNotReleased.
#include "CL_Tracker.h"

#include <string.h>

#include "CL_Bridge.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "cmx_mem.h"
#include "ptr32.h"
#include "stm32f427.h"
#include "time_base.h"

// The tables live at a fixed address, and TRACK_Resource, TRACK_Timers and TRACK_Mailboxes below
// are references into this area, not copies. Keep this definition above them: within one file,
// variables set at run time are initialised in the order they are written.
TrackArea_t& TRACK_Area = *reinterpret_cast<TrackArea_t*>(static_cast<uintptr_t>(TRACK_AREA_ADDR));

uint8_t TRACK_Config;
uint32_t TRACK_Timer;
uint8_t TRACK_CMXTasks, TRACK_CMXTimers, TRACK_CMXMemoryBlocks, TRACK_CMXMemoryIndex, TRACK_CMXResources,
    TRACK_CMXSemaphores, TRACK_CMXQueues;
uint8_t TRACK_CaptureState, TRACK_AcqMode, TRACK_TriggeringPos;
uint16_t TRACK_TimeOut;
uint16_t TRACK_RecordsNum, TRACK_ReadIndex, TRACK_TrigIndex;
// The write index is moved before a record is stored, so -1 makes the first record land in slot 0.
int16_t TRACK_WriteIndex = -1, TRACK_RecordsAfterTrig;
DataState (&TRACK_Resource)[TRACK_MAX_RESOURCES] = TRACK_Area.Resource;
TimerState (&TRACK_Timers)[TRACK_MAX_TIMERS] = TRACK_Area.Timers;
MailboxesState& TRACK_Mailboxes = TRACK_Area.Mailboxes;

namespace {

constexpr uint8_t kNoPool = 255;
// Wider than a byte on purpose, to stay apart from a real block 255. Where it is packed into a
// record or a fault it is cut to 0xFF.
constexpr uint16_t kNoBlock = 0xFFFFu;
constexpr uint8_t kNoMailbox = 255;

// What the hooks found for the fault manager, raised by the TRACKER task.
struct Pending {
  // The two level conditions, bad slot and empty pool, come with a "changed" flag, so that the
  // task calls the fault manager on a change and not at each pass. A release of a free block is a
  // single event and needs just one flag.
  uint8_t bad_slot;         // 1 a pointer that is no block, 0 a good one since
  uint8_t bad_slot_changed; // bad_slot differs from what was raised last
  uint32_t bad_slot_env;
  uint8_t released_free; // a release of a block the table shows free
  uint32_t released_link;
  uint8_t pool_empty;
  uint8_t pool_empty_changed;
};
// Filled by the hooks and emptied by raise_pending. It holds one finding of each kind, so of
// several findings between two passes the latest one supplies the details.
Pending g_pending;
uint8_t g_initialised;

// Taking the time also refreshes TRACK_Timer, so that variable shows the moment of the last
// reading and does not run by itself.
uint32_t now_units() { return TRACK_Timer = time_ms() * TRACK_UNITS_PER_MS; }

// Gives 0 while no task is active, so hooks that run that early have no null pointer to follow.
uint8_t current_task() { return activetcb ? activetcb->slot : 0u; }

cmx_buf_m* pool_of(uint8_t pool) {
  if (pool >= cmx_memory_s.buff_index || pool >= CMX_MEM_POOLS) return nullptr;
  return &cmx_memory_s.buf[pool];
}

// Both parts are needed: before TRACK_Initialize the pool index is still 0 and could pass for a
// real pool, and afterwards the configured index may lie beyond the pools the kernel has created.
bool message_pool_ready() { return g_initialised && pool_of(TRACK_CMXMemoryIndex) != nullptr; }

// Stops at 0xFFFF so that a long run leaves a full counter and not a small, misleading one.
uint16_t sat_inc(uint16_t v) { return v == 0xFFFFu ? v : uint16_t(v + 1u); }

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// ------------------------------------------------------------ capture
void capture(uint8_t task, uint8_t code, uint16_t data, uint32_t link) {
  // Stores one record in the ring while a capture is armed or recording. Armed records overwrite
  // the oldest ones without end and form the history before the trigger. Recording ones also count
  // towards completion, after which the ring stays as it is until it has been read out.
  const uint8_t st = TRACK_CaptureState;
  if (st != TRACK_ARMED && st != TRACK_RECORDING) return;
  // The earlier mask is saved and put back, because a hook may run where interrupts are already
  // masked and must not open them on leaving.
  const uint32_t primask = __get_PRIMASK();
  __disable_irq();
  TRACK_WriteIndex = int16_t((TRACK_WriteIndex + 1) % int16_t(TRACK_RING_RECORDS));
  // Follows the writing as long as the capture is armed, so once it records, this is the ring slot
  // of the last record made before the trigger.
  if (st == TRACK_ARMED) TRACK_TrigIndex = uint16_t(TRACK_WriteIndex);
  TransientData& r = TRACK_Area.TaskTransient[TRACK_WriteIndex];
  r.timeStamp = now_units();
  r.taskID = task;
  r.cmxMsg = code;
  r.taskData = data;
  r.SWLink = link;
  if (TRACK_RecordsNum < TRACK_RING_RECORDS) ++TRACK_RecordsNum;
  // Points at the oldest record. Until the ring is full that is slot 0. Once it is full, the next
  // slot to be overwritten is the oldest: after a write to slot 4 reading begins at slot 5.
  TRACK_ReadIndex =
      TRACK_RecordsNum < TRACK_RING_RECORDS ? 0u : uint16_t((TRACK_WriteIndex + 1) % int16_t(TRACK_RING_RECORDS));
  if (st == TRACK_RECORDING) {
    if (TRACK_AcqMode == TRACK_ACQ_UNTIL_FULL) {
      if (TRACK_RecordsNum >= TRACK_RING_RECORDS) TRACK_CaptureState = TRACK_COMPLETE;
    } else if (--TRACK_RecordsAfterTrig <= 0) {
      TRACK_CaptureState = TRACK_COMPLETE;
    }
  }
  __set_PRIMASK(primask);
}

// A kernel memory error while armed in mode 3 starts the recording.
void memory_error_trigger() {
  if (TRACK_CaptureState == TRACK_ARMED && TRACK_AcqMode == TRACK_ACQ_MEMORY_ERROR)
    TRACK_CaptureState = TRACK_RECORDING;
}

// ------------------------------------------------------------ tables
void set_resource_state(uint8_t res, uint8_t code, uint32_t link) {
  // The bound is the clamped count from TRACK_Initialize, so it also keeps the index inside the
  // table.
  if (res >= TRACK_CMXResources) return;
  DataState& d = TRACK_Resource[res];
  const uint32_t t = now_units();
  // Creator and TimeStamp change only when the resource is taken. Later calls, such as another
  // task's attempt, update just the "last" fields, so the hold time still runs from the taking.
  if (code == TRACK_EV_RESOURCE_TAKEN) {
    d.CreatorID = current_task();
    d.TimeStamp = t;
  }
  d.LastOwner = current_task();
  d.LastOp = code;
  d.LastSWLink = link;
  d.LastTimeStamp = t;
}

void note_bad_slot(bool bad, uint32_t env) {
  // Only a change of level is flagged. A run of bad pointers raises the fault once, with the
  // details of the latest one, and the next good pointer lets it be reset.
  if (uint8_t(bad) != g_pending.bad_slot) g_pending.bad_slot_changed = 1;
  g_pending.bad_slot = uint8_t(bad);
  if (bad) g_pending.bad_slot_env = env;
}

// The block table for a message-pool block; codes 87, 90, 94 (mailbox) and
// 108, 110 (pool). Blocks of the other pools are not kept; a pointer in no
// pool or not at a block's user address is reported.
void set_memory_state(uint8_t code, uint8_t mailbox, const void* ptr, uint32_t link) {
  if (!message_pool_ready()) return;
  const uint8_t pool = TRACK_GetMemoryArea(ptr);
  // A pointer can lie inside a pool and still miss a block's user address. TRACK_GetMemoryArea
  // accepts it then, and TRACK_GetMemoryIndex turns it down with kNoBlock.
  const uint16_t block = pool == kNoPool ? kNoBlock : TRACK_GetMemoryIndex(pool, ptr);
  if (block == kNoBlock || block >= TRACK_MEMORY_BLOCKS) {
    // Packs pool, block and task into the fault's detail. A pointer in no pool, used by task 5,
    // gives 0x00FFFF05.
    note_bad_slot(true, uint32_t(pool) << 16 | uint32_t(block & 0xFFu) << 8 | current_task());
    memory_error_trigger();
    return;
  }
  note_bad_slot(false, 0);
  // The pointer check above covers all pools, but the table has rows for the message pool alone,
  // so a good block of another pool ends here.
  if (pool != TRACK_CMXMemoryIndex) return;
  DataState& d = TRACK_Area.Memory[block];
  const uint32_t t = now_units();
  if (code == TRACK_EV_BLOCK_GET) {
    d.CreatorID = current_task();
    d.TimeStamp = t;
  } else if (code == TRACK_EV_BLOCK_RELEASE && (d.LastOp == TRACK_EV_BLOCK_RELEASE || d.LastOp == 0u)) {
    g_pending.released_free = 1;
    g_pending.released_link = link;
    memory_error_trigger();
  }
  // The operation before this one is kept with its link, so that after a double release the first
  // one can still be found.
  TRACK_Area.MemOldOp[block] = d.LastOp;
  TRACK_Area.MemOldLR[block] = d.LastSWLink;
  d.LastOwner = current_task();
  d.LastOp = code;
  d.LastSWLink = link;
  d.LastTimeStamp = t;
  d.Mailbox = mailbox;
}

void mailboxes_stat(uint8_t code, uint8_t mailbox) {
  MailboxesState& m = TRACK_Mailboxes;
  // Pool figures are refreshed on mailbox calls and not on plain block calls, so count and peak
  // are as fresh as the last mailbox traffic.
  if (const cmx_buf_m* b = message_pool_ready() ? pool_of(TRACK_CMXMemoryIndex) : nullptr) {
    m.count = b->counter > 0 ? uint16_t(b->counter) : 0u;
    if (m.count > m.peak) m.peak = m.count;
    // The pool counts as exhausted when the blocks in use reach the number it has: with 40 blocks,
    // a count of 39 is not yet empty and 40 is.
    const uint8_t empty = m.count >= b->number ? 1u : 0u;
    if (empty != g_pending.pool_empty) g_pending.pool_empty_changed = 1;
    g_pending.pool_empty = empty;
  }
  // The remainder keeps an odd mailbox number inside the table; such a number is then counted
  // under another mailbox.
  MailboxeState& s = m.box[mailbox % TRACK_MAILBOXES];
  // The letters are the kernel call codes as characters: 'Z' is 90, '^' is 94 and 'W' is 87, the
  // codes in set_memory_state's comment. Codes 86, 91 and 93 come here as well and change no
  // mailbox counter.
  switch (code) {
  case 'Z':
  case '^':
    s.count = sat_inc(s.count);
    if (s.count > s.peak) s.peak = s.count;
    break;
  case 'W':
    // A message sent before the table was cleared can be received afterwards; without the test the
    // count would wrap to 65535.
    if (s.count) --s.count;
    break;
  case 'R':
  case 'S':
    s.send_error = sat_inc(s.send_error);
    break;
  case 'T':
  case 'U':
    s.send_timeout_error = sat_inc(s.send_timeout_error);
    break;
  case '\\':
    s.get_wait_error = sat_inc(s.get_wait_error);
    break;
  case 'Y':
    s.get_no_msg = sat_inc(s.get_no_msg);
    break;
  default:
    break;
  }
}

// Clears a timer's statistics; the spread is TRACK_SIGMA percent of the
// target, at least 1 ms. Called where nothing else runs (inside a kernel
// service, or under the lock of TRACK_ResetTimerStats).
void reset_timer(uint8_t timer) {
  if (timer >= TRACK_MAX_TIMERS) return;
  TimerState& s = TRACK_Timers[timer];
  // The target comes from the timer's start and has to survive the clearing, since the spread is
  // worked out from it and TRACK_TimerStats compares with it.
  const uint16_t target = s.Target;
  memset(&s, 0, sizeof s);
  s.Target = target;
  const uint32_t sigma = uint32_t(target) * TRACK_SIGMA / 100u;
  s.Sigma = uint16_t(sigma ? sigma : 1u);
}

// Three bits of pool, five of mailbox, eight of block: pool 1, mailbox 3, block 10 gives 0x230A.
// The "none" values are cut by the masks, so pool 255 reads as 7 and block 0xFFFF as 0xFF.
uint16_t pool_word(uint8_t pool, uint8_t mailbox, uint16_t block) {
  return uint16_t((pool & 7u) << 13 | (mailbox & 0x1Fu) << 8 | (block & 0xFFu));
}

// True from the first operation seen until the one that frees. LastOp 0 means nothing has happened
// since the table was cleared, and that counts as free.
bool held(const DataState& d, uint8_t free_code) { return d.LastOp != 0u && d.LastOp != free_code; }

// ------------------------------------------------------------ TRACKER task
void raise_pending() {
  if (g_pending.bad_slot_changed) {
    // The flag is cleared before the level is read. A hook that changes the level in between sets
    // the flag again, and the next pass raises it; cleared afterwards, that change would be lost.
    g_pending.bad_slot_changed = 0;
    if (g_pending.bad_slot)
      Fault_SetFault(&Fault__CMX_MsgBadSlot, 0, g_pending.bad_slot_env);
    else
      Fault_ResetFault(&Fault__CMX_MsgBadSlot);
  }
  if (g_pending.released_free) {
    g_pending.released_free = 0;
    Printf("\r\n Trying to release a block not allocated or already released (MSG_POOL)... 0x%x",
           unsigned(g_pending.released_link));
    Fault_SetFault(&Fault__CMX_AlreadyReleasedMsg, g_pending.released_link, 0);
  }
  if (g_pending.pool_empty_changed) {
    g_pending.pool_empty_changed = 0;
    if (g_pending.pool_empty)
      Fault_SetFault(&Fault__CMX_NoFreeMailboxSlot, TRACK_Mailboxes.count, TRACK_Mailboxes.peak);
    else
      Fault_ResetFault(&Fault__CMX_NoFreeMailboxSlot);
  }
}

// Starts the recording in the two "held too long" modes. The age is taken from TimeStamp, when the
// block or resource was taken, so handing a block through mailboxes does not restart it.
void trigger_if_held_too_long() {
  if (TRACK_CaptureState != TRACK_ARMED) return;
  const uint32_t now = now_units(), limit = uint32_t(TRACK_TimeOut) * TRACK_UNITS_PER_MS;
  bool trigger = false;
  if (TRACK_AcqMode == TRACK_ACQ_MSG_HELD && message_pool_ready()) {
    for (uint16_t i = 0; i < TRACK_MEMORY_BLOCKS && !trigger; ++i) {
      const DataState& d = TRACK_Area.Memory[i];
      trigger = held(d, TRACK_EV_BLOCK_RELEASE) && TRACK_GetDiffTime(now, d.TimeStamp) > limit;
    }
  } else if (TRACK_AcqMode == TRACK_ACQ_RESOURCE_HELD) {
    for (uint8_t r = 0; r < TRACK_CMXResources && !trigger; ++r) {
      const DataState& d = TRACK_Resource[r];
      trigger = held(d, TRACK_EV_RESOURCE_RELEASED) && TRACK_GetDiffTime(now, d.TimeStamp) > limit;
    }
  }
  if (trigger) {
    __disable_irq();
    // The state is tested again with interrupts masked, because a hook or a stop may have moved it
    // on during the search, and a completed capture must not go back to recording.
    if (TRACK_CaptureState == TRACK_ARMED) TRACK_CaptureState = TRACK_RECORDING;
    __enable_irq();
  }
}

void start_capture() {
  // Without TRACK_TASK the hooks return at once, so a capture started now would get no records and
  // would not end by itself.
  if (!(TRACK_Config & TRACK_TASK)) return;
  __disable_irq();
  // A running capture is left alone. A completed one is discarded here, even if it has not been
  // read out.
  if (TRACK_CaptureState == TRACK_IDLE || TRACK_CaptureState == TRACK_COMPLETE) {
    TRACK_RecordsNum = 0;
    TRACK_ReadIndex = 0;
    TRACK_TrigIndex = 0;
    TRACK_WriteIndex = -1;
    if (TRACK_AcqMode == TRACK_ACQ_UNTIL_FULL) {
      TRACK_CaptureState = TRACK_RECORDING;
    } else {
      // The part of the ring still to be filled after the trigger: position 30 leaves 70 percent
      // for later records and keeps 30 percent of history. It must be set before the state becomes
      // armed, as the hooks count it down.
      TRACK_RecordsAfterTrig = int16_t((100 - TRACK_TriggeringPos) * int16_t(TRACK_RING_RECORDS) / 100);
      TRACK_CaptureState = TRACK_ARMED;
    }
  }
  __enable_irq();
}

void stop_capture() {
  __disable_irq();
  // An idle tracker stays idle, so a stop without a start offers no capture for reading. An armed
  // one completes without a trigger, and its history can be read.
  if (TRACK_CaptureState == TRACK_ARMED || TRACK_CaptureState == TRACK_RECORDING) TRACK_CaptureState = TRACK_COMPLETE;
  __enable_irq();
}

void trigger_capture() {
  __disable_irq();
  // The event works only for a capture armed in the trigger-event mode; in the other modes it is
  // dropped and not kept for later.
  if (TRACK_CaptureState == TRACK_ARMED && TRACK_AcqMode == TRACK_ACQ_TRIGGER_EVENT)
    TRACK_CaptureState = TRACK_RECORDING;
  __enable_irq();
}

// The age of a record's last operation for the routines: 0 when free.
uint32_t age_of(const DataState& d, uint8_t free_code, uint32_t now) {
  return held(d, free_code) ? TRACK_GetDiffTime(now, d.LastTimeStamp) : 0u;
}

// Writes one table row as 11 bytes: creator, last owner, last operation, then link and age with
// the low byte first. It returns the place for the next row, so callers can chain the rows.
uint8_t* put_state(uint8_t* p, const DataState& d, uint8_t free_code, uint32_t now) {
  p[0] = d.CreatorID;
  p[1] = d.LastOwner;
  p[2] = d.LastOp;
  put32(&p[3], d.LastSWLink);
  put32(&p[7], age_of(d, free_code, now));
  return p + 11;
}

} // namespace

// ------------------------------------------------------------ set-up and time
void TRACK_Initialize(uint8_t tasks, uint8_t timers, uint8_t pools, uint8_t pool_index, uint8_t resources,
                      uint8_t semaphores, uint8_t queues) {
  // Counts that index the tracker's own tables or the kernel's task arrays are cut to the size of
  // those, and the loops further down rely on it. The pool, semaphore and queue counts index
  // nothing here.
  TRACK_CMXTasks = tasks > K_TASKS_CEILING ? K_TASKS_CEILING : tasks;
  TRACK_CMXTimers = timers > TRACK_MAX_TIMERS ? uint8_t(TRACK_MAX_TIMERS) : timers;
  TRACK_CMXMemoryBlocks = pools;
  TRACK_CMXMemoryIndex = pool_index;
  TRACK_CMXResources = resources > TRACK_MAX_RESOURCES ? uint8_t(TRACK_MAX_RESOURCES) : resources;
  TRACK_CMXSemaphores = semaphores;
  TRACK_CMXQueues = queues;
  memset(&TRACK_Area, 0, sizeof TRACK_Area);
  memset(&g_pending, 0, sizeof g_pending);
  // Has to follow the clearing of TRACK_Area, since the mailbox table is part of it.
  TRACK_Mailboxes.num = TRACK_MEMORY_BLOCKS;
  TRACK_CaptureState = TRACK_IDLE;
  TRACK_AcqMode = TRACK_ACQ_UNTIL_FULL;
  TRACK_TriggeringPos = 50;
  TRACK_TimeOut = TRACK_MSG_NOT_RELEASED_MS;
  TRACK_RecordsNum = TRACK_ReadIndex = TRACK_TrigIndex = 0;
  TRACK_WriteIndex = -1;
  TRACK_RecordsAfterTrig = 0;
  // The hooks test this flag and TRACK_Config, so both are set last, when the tables they open are
  // ready.
  g_initialised = 1;
  TRACK_Config = TRACK_CONFIG_DEFAULT;
}

uint32_t TRACK_GetTimer(void) { return now_units(); }

// The larger minus the smaller, because a hook may stamp a row after the caller took its time.
// With now 1000 and a stamp of 1002 the age is 2 and not a value near 2 to the power 32, which
// would look like an endless hold.
uint32_t TRACK_GetDiffTime(uint32_t a, uint32_t b) { return a >= b ? a - b : b - a; }

// ------------------------------------------------------------ kernel hooks
namespace {
// One kernel call as the tracker records it: the call's code and
// arguments, and the record's task, word and link (not recorded: `record`
// false).
struct KernelCall {
  uint8_t code, id;
  uint16_t data;
  void* ptr;
  uint32_t link;
  uint8_t task;
  uint16_t word;
  bool record;
};

// The record's word (and task) by the kind of call, one a function (the
// table by code after them).
void word_of_id(KernelCall& c) { c.word = c.id; }
void word_none(KernelCall&) {}
void word_task_state(KernelCall& c) { c.word = activetcb ? activetcb->tcbstate : 0u; }
void word_byte_at(KernelCall& c) { c.word = c.ptr ? *static_cast<const uint8_t*>(c.ptr) : 0u; }
// The id goes in the low byte, and of the data only the low byte survives the cut to 16 bits: id 2
// with data 3 gives 0x0302. The "id high" functions below put the two the other way round.
void word_id_and_data(KernelCall& c) { c.word = uint16_t(c.id + c.data * 256u); }
void word_trigger(KernelCall& c) { c.word = uint16_t(c.id + (c.id <= K_TASKS_CEILING ? cmx_tcb[c.id].trig : 0u)); }
void word_data(KernelCall& c) { c.word = c.data; }
// The record is filed under the task the call is about, taken from the id, and not under the task
// that made the call.
void word_data_of_task(KernelCall& c) {
  c.word = c.data;
  c.task = c.id;
}
void event_signal(KernelCall& c) {
  word_data_of_task(c);
  c.record = !(TRACK_Config & TRACK_NO_EVENT_SIGNAL);
}
// Updates the resource table, then builds the word with the resource in the high byte. Only code
// 66 adds its data: resource 3 with data 5 gives 0x0305.
void resource_call(KernelCall& c) {
  set_resource_state(c.id, c.code, c.link);
  c.word = uint16_t(c.id * 256u + (c.code == 66 ? (c.data & 0xFFu) : 0u));
}
void resource_allocation(KernelCall& c) {
  // The table is updated before the options are looked at: they thin out the ring only, and the
  // supervision of held resources must see each taking and release.
  set_resource_state(c.id, c.code, c.link);
  c.word = uint16_t(c.id * 256u);
  c.record = !(TRACK_Config & TRACK_NO_RESOURCE_ALLOC) && (TRACK_Config & TRACK_NO_SELFTEST_RESOURCE) && c.task != 1u;
}
void mailbox_call(KernelCall& c) {
  mailboxes_stat(c.code, c.id);
  c.word = uint16_t((c.id % TRACK_MAILBOXES) * 256u);
}
void mailbox_call_with_data(KernelCall& c) {
  mailboxes_stat(c.code, c.id);
  c.word = uint16_t((c.id % TRACK_MAILBOXES) * 256u + (c.data & 0xFFu));
}
void mailbox_message(KernelCall& c) {
  // The block table comes first, as it can report a bad pointer and start a recording. The record
  // of this very call is then already part of that recording.
  set_memory_state(c.code, uint8_t(c.id % TRACK_MAILBOXES), c.ptr, c.link);
  mailboxes_stat(c.code, c.id);
  const uint8_t pool = TRACK_GetMemoryArea(c.ptr);
  c.word = pool_word(pool, uint8_t(c.id % TRACK_MAILBOXES),
                     pool == kNoPool ? 0xFFu : uint16_t(TRACK_GetMemoryIndex(pool, c.ptr)));
}
void timer_started(KernelCall& c) {
  if (c.id < TRACK_MAX_TIMERS) {
    // The new target is stored before the reset, which keeps it and derives the spread from it. In
    // the other order the spread would belong to the timer's former period.
    TRACK_Timers[c.id].Target = c.data;
    reset_timer(c.id);
  }
  c.word = c.id;
}
void block_call(KernelCall& c) {
  set_memory_state(c.code, kNoMailbox, c.ptr, c.link);
  // The word takes the pool from the call's id, while the table above finds it from the pointer.
  // If the two disagree, the block part shows 0xFF.
  c.word = pool_word(c.id, 0, TRACK_GetMemoryIndex(c.id, c.ptr));
}
void block_failed(KernelCall& c) {
  if (c.code == TRACK_EV_BLOCK_GET_FAILED) memory_error_trigger();
  c.word = pool_word(c.id, 0, 0);
}
void interrupt_call(KernelCall& c) {
  // Interrupts are set apart from tasks by adding 128 to the number: interrupt 5 appears as task
  // 133.
  c.task = uint8_t(c.id + 128u);
  c.link = 0;
}
void word_id_high(KernelCall& c) { c.word = uint16_t(c.id * 256u); }
void word_id_high_and_data(KernelCall& c) { c.word = uint16_t(c.id * 256u + (c.data & 0xFFu)); }
void no_link(KernelCall& c) { c.link = 0; }
// Used for calls that would only fill the ring. Task switches are among them because
// cmxtracker_in_task records those itself, with the flags and stack of the task concerned.
void not_recorded(KernelCall& c) { c.record = false; }

using CallKind = void (*)(KernelCall& c);
constexpr uint8_t kFirstCode = 37, kLastCode = 128;
struct CallRow {
  uint8_t code;
  CallKind kind;
};
// Every code not listed: the word is the call's id (40, 42, 47, 48, 53-56,
// 61, 62, 72-81, 95-99, 105, 106).
constexpr CallRow kCallRows[] = {
    {37, word_task_state},
    {38, word_none},
    {45, word_none},
    {46, word_none},
    {49, word_none},
    {50, word_none},
    {51, word_none},
    {52, word_none},
    {59, word_none},
    {39, word_byte_at},
    {41, word_id_and_data},
    {43, word_trigger},
    {44, word_data},
    {58, word_data},
    {60, word_data},
    {57, word_data_of_task},
    {TRACK_EV_EVENT_SIGNAL, event_signal},
    {64, resource_call},
    {65, resource_call},
    {66, resource_call},
    {67, resource_call},
    {69, resource_call},
    {70, resource_call},
    {127, resource_call},
    {TRACK_EV_RESOURCE_TAKEN, resource_allocation},
    {TRACK_EV_RESOURCE_RELEASED, resource_allocation},
    {82, mailbox_call},
    {83, mailbox_call},
    {84, mailbox_call},
    {85, mailbox_call},
    {89, mailbox_call},
    {92, mailbox_call},
    {93, mailbox_call},
    {86, mailbox_call_with_data},
    {91, mailbox_call_with_data},
    {TRACK_EV_MBOX_RECEIVED, mailbox_message},
    {TRACK_EV_MBOX_SENT, mailbox_message},
    {TRACK_EV_MBOX_SENT_WAIT, mailbox_message},
    {100, timer_started},
    {101, timer_started},
    {102, timer_started},
    {103, timer_started},
    {104, timer_started},
    {TRACK_EV_BLOCK_GET, block_call},
    {TRACK_EV_BLOCK_RELEASE, block_call},
    {TRACK_EV_BLOCK_GET_FAILED, block_failed},
    {126, block_failed},
    {112, interrupt_call},
    {114, word_id_high},
    {115, word_id_high},
    {117, word_id_high},
    {119, word_id_high},
    {120, word_id_high},
    {124, word_id_high},
    {116, word_id_high_and_data},
    {118, word_id_high_and_data},
    {121, word_id_high_and_data},
    {122, word_id_high_and_data},
    {123, word_id_high_and_data},
    {125, word_id_high_and_data},
    {128, no_link},
    {88, not_recorded},
    {107, not_recorded},
    {TRACK_EV_TASK_SWITCH, not_recorded},
    {113, not_recorded},
};

// The rows by code, kFirstCode..kLastCode (built at compile time).
struct CallKinds {
  CallKind by_code[kLastCode - kFirstCode + 1];
};
// Checks the table while compiling. A code outside the range would index beyond by_code, and of
// two rows with the same code the later one would silently win.
constexpr bool one_row_a_code() {
  for (const CallRow& a : kCallRows) {
    if (a.code < kFirstCode || a.code > kLastCode) return false;
    for (const CallRow& b : kCallRows)
      if (&a != &b && a.code == b.code) return false;
  }
  return true;
}
static_assert(one_row_a_code(), "each kernel code has one row, within the traced codes");
constexpr CallKinds make_call_kinds() {
  CallKinds k{};
  // The default goes in first, for codes without a row, and the rows then replace it. by_code
  // therefore has no empty entry, and cmxtracker_in can call without testing.
  for (CallKind& kind : k.by_code) kind = word_of_id;
  for (const CallRow& row : kCallRows) k.by_code[row.code - kFirstCode] = row.kind;
  return k;
}
constexpr CallKinds kCallKinds = make_call_kinds();
} // namespace

// Entry for the kernel's calls. The function for the code runs first, because it updates the
// tables, may start a recording and settles word, task and link. The ring comes second, and only
// if the record is wanted. The tables are thus kept up to date even when no capture runs.
void cmxtracker_in(uint8_t, uint8_t code, uint8_t id, uint16_t data, void* ptr, uint32_t link) {
  if (!(TRACK_Config & TRACK_TASK) || !g_initialised || code < kFirstCode || code > kLastCode) return;
  KernelCall c{code, id, data, ptr, link, current_task(), 0, true};
  kCallKinds.by_code[code - kFirstCode](c);
  if (c.record) capture(c.task, code, c.word, c.link);
}

void cmxtracker_in_task(tcbpointer t) {
  if (!(TRACK_Config & TRACK_TASK) || !g_initialised || !t) return;
  capture(t->slot, TRACK_EV_TASK_SWITCH, t->e_flags, t->stk_start ? ptr_to_u32(t->stk_start) : 0u);
}

// ------------------------------------------------------------ pools
uint8_t TRACK_GetMemoryArea(const void* ptr) {
  const uint32_t a = ptr_to_u32(ptr);
  for (uint8_t i = 0; i < cmx_memory_s.buff_index && i < CMX_MEM_POOLS; ++i) {
    const cmx_buf_m& b = cmx_memory_s.buf[i];
    // The address a user holds lies 4 bytes after the start of a block. With blocks of 36 bytes
    // from 0x1000, the first user address is 0x1004 and the second 0x1028.
    const uint32_t first = ptr_to_u32(b.adr) + 4u;
    if (a >= first && a < first + uint32_t(b.size) * b.number) return i;
  }
  return kNoPool;
}

uint16_t TRACK_GetMemoryIndex(uint8_t pool, const void* ptr) {
  const cmx_buf_m* b = pool_of(pool);
  if (!b || !b->size) return kNoBlock;
  const uint32_t first = ptr_to_u32(b->adr) + 4u, a = ptr_to_u32(ptr);
  // Turns down an address before the pool, one between two user addresses and one past the last
  // block. In the example above 0x1028 is 36 bytes on and gives block 1, while 0x1029 gives none.
  if (a < first || (a - first) % b->size || (a - first) / b->size >= b->number) return kNoBlock;
  return uint16_t((a - first) / b->size);
}

// The reverse of TRACK_GetMemoryIndex: from a block number back to the user address, or null when
// the pool or the block does not exist.
void* TRACK_GetMemoryPtr(uint8_t pool, uint16_t block) {
  const cmx_buf_m* b = pool_of(pool);
  if (!b || block >= b->number) return nullptr;
  return u32_to_ptr<void>(ptr_to_u32(b->adr) + 4u + uint32_t(block) * b->size);
}

// ------------------------------------------------------------ timer statistics
void TRACK_TimerStats(uint8_t timer) {
  if (timer >= TRACK_MAX_TIMERS) return;
  TimerState& s = TRACK_Timers[timer];
  const uint32_t now = time_ms();
  // The first call after a reset only sets the starting point, as a span needs two calls. Without
  // this the time since start-up would be counted as one huge period.
  if (!s.started) {
    s.started = 1;
    s.LastTimeStamp = now;
    return;
  }
  const uint32_t span = now - s.LastTimeStamp;
  s.LastTimeStamp = now;
  const uint16_t d16 = span > 0xFFFFu ? uint16_t(0xFFFFu) : uint16_t(span);
  s.Last = d16;
  // A minimum of 0 stands for "none yet", since the reset clears it to 0, and the first span
  // measured replaces it.
  if (s.Min == 0u || d16 < s.Min) s.Min = d16;
  if (d16 > s.Max) s.Max = d16;
  // Signed values are needed because the lower limits can fall below zero for a short target. The
  // span is capped first so that it cannot turn negative.
  const int32_t d = int32_t(span > 0x7FFFFFFFu ? 0x7FFFFFFFu : span), t = s.Target, sg = s.Sigma;
  // Sorts the span by its distance from the target, the outer classes first. For target 100 and
  // spread 10: from 130 up and 70 down are the three-sigma classes, 91 to 109 is on target, 110 to
  // 119 and 81 to 90 are one sigma, 120 to 129 and 71 to 80 two.
  if (d >= t + 3 * sg) {
    ++s.ThreeSigmaPlusCount;
  } else if (d <= t - 3 * sg) {
    ++s.ThreeSigmaMinusCount;
  } else if (d > t - 2 * sg && d < t + 2 * sg) {
    if (d >= t + sg)
      ++s.SigmaPlusCount;
    else if (d > t - sg)
      ++s.TargetCount;
    else
      ++s.SigmaMinusCount;
  } else if (d < t + 2 * sg) {
    ++s.TwoSigmaMinusCount;
  } else {
    ++s.TwoSigmaPlusCount;
  }
}

void TRACK_ResetTimerStats(uint8_t timer) {
  // IPSR is 0 only outside interrupt handlers. The task lock is a task's service, so in a handler
  // the masking of interrupts has to do alone.
  const bool task = __get_IPSR() == 0u;
  if (task) K_Task_Lock();
  const uint32_t primask = __get_PRIMASK();
  __disable_irq();
  reset_timer(timer);
  __set_PRIMASK(primask);
  if (task) K_Task_Unlock();
}

// Resets the timers one by one, so interrupts are masked for a single timer at a time, and then
// asks the TRACKER task for a new capture.
void TRACK_ResetTimersStats(void) {
  for (uint8_t i = 0; i < TRACK_MAX_TIMERS; ++i) TRACK_ResetTimerStats(i);
  TRACK_StartCapture();
}

void TRACK_StartCapture(void) {
  // The slot is set when the TRACKER task starts. Until then it is 0, and the request is dropped
  // instead of being signalled to no task.
  if (TRACK_Slot) (void)K_Event_Signal(0, TRACK_Slot, TRACK_START_CAPTURE_EVENT);
}

void TRACK_StopCapture(void) {
  if (TRACK_Slot) (void)K_Event_Signal(0, TRACK_Slot, TRACK_STOP_CAPTURE_EVENT);
}

// ------------------------------------------------------------ supervision
void TRACK_MonitoringMemoryLocking(void) {
  if (!message_pool_ready()) return;
  const uint32_t now = now_units();
  bool found = false;
  for (uint16_t i = 0; i < TRACK_MEMORY_BLOCKS; ++i) {
    const DataState d = TRACK_Area.Memory[i];
    // A block still waiting in a mailbox (sent, not yet taken) stays: the
    // kernel hands it to its receiver later.
    if (!held(d, TRACK_EV_BLOCK_RELEASE) || d.LastOp == TRACK_EV_MBOX_SENT || d.LastOp == TRACK_EV_MBOX_SENT_WAIT)
      continue;
    const uint32_t age = TRACK_GetDiffTime(now, d.LastTimeStamp);
    if (age < TRACK_MSG_NOT_RELEASED_MS * TRACK_UNITS_PER_MS) continue;
    uint8_t* b = static_cast<uint8_t*>(TRACK_GetMemoryPtr(TRACK_CMXMemoryIndex, i));
    if (!b) continue;
    found = true;
    Printf("\r\nMessage not released after %u ms (MSG_POOL) ... 0x%x", unsigned(age / TRACK_UNITS_PER_MS),
           unsigned(d.LastSWLink));
    // Shows the first 20 bytes, so the pool's blocks must be at least that long.
    Printf("\r\n %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x",
           b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15], b[16],
           b[17], b[18], b[19]);
    // The contents are read before the release, because afterwards another task may get the block
    // and overwrite it. Bytes 2, 0 and 19 and the owner fill the detail from the top: values 1, 2,
    // 3 and 4 give 0x01020304.
    Fault_SetFault(&Fault__CMX_MsgNotReleased, d.LastSWLink,
                   uint32_t(b[2]) << 24 | uint32_t(b[0]) << 16 | uint32_t(b[19]) << 8 | d.LastOwner);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
  // The fault is withdrawn only by a pass that finds no overdue block at all, so it stays for at
  // least one round after a release made here.
  if (!found) Fault_ResetFault(&Fault__CMX_MsgNotReleased);
}

void TRACK_MonitoringResourceLocking(void) {
  if (!g_initialised) return;
  const uint32_t now = now_units();
  for (uint8_t r = 0; r < TRACK_CMXResources && r < K_RESOURCES_CEILING; ++r) {
    const DataState& d = TRACK_Resource[r];
    // Held: the table's last operation is no release and the kernel still
    // names an owner (a waiter's time-out after the release is not a hold).
    if (!held(d, TRACK_EV_RESOURCE_RELEASED) || !cmx_res[r].owner) continue;
    // Counted from the taking of the resource and not from the last operation, as other tasks'
    // attempts would otherwise keep making a long hold look young.
    const uint32_t age = TRACK_GetDiffTime(now, d.TimeStamp);
    if (age < TRACK_RES_NOT_RELEASED_MS * TRACK_UNITS_PER_MS) continue;
    Printf("\r\n Ressource (%u) not released after %u ms... 0x%x", unsigned(r), unsigned(age / TRACK_UNITS_PER_MS),
           unsigned(d.LastSWLink));
    // The resource sits in the upper half of the detail and the task that took it in the lowest
    // byte: resource 4 taken by task 7 gives 0x00040007. Nothing is released here, unlike with
    // message blocks.
    Fault_StepUp(&Fault__CMX_ResNotReleased, d.LastSWLink, uint32_t(d.CreatorID) | uint32_t(r) << 16);
  }
}

// ------------------------------------------------------------ the task
void TRACK_ProcessTask(void) {
  // The slot has to be known before the timer is created, since the timer signals its event to it.
  // From here on TRACK_StartCapture and TRACK_StopCapture get through as well.
  TRACK_Slot = K_OS_Task_Slot_Get();
  (void)K_Timer_Create(TRACK_TIMER, 0, TRACK_Slot, TRACK_TIMER_EVENT);
  (void)K_I_Cyclic_Common(TRACK_TIMER, TRACK_TIMER_FIRST_MS, TRACK_TIMER_PERIOD_MS, 3);
  SERVICE_SetReady(SERVICE_TRACKER_READY);
  for (;;) {
    const uint16_t ev =
        K_Event_Wait(TRACK_TIMER_EVENT | TRACK_START_CAPTURE_EVENT | TRACK_STOP_CAPTURE_EVENT | TRACK_TRIGGER_EVENT, 0,
                     K_EVENT_CLEAR_MATCH);
    // One wake-up may bring several events. They are handled in this fixed order and not in the
    // order of signalling, so a start and a stop that arrive together begin a capture and end it
    // at once.
    if (ev & TRACK_TIMER_EVENT) {
      TRACK_TimerStats(TRACK_TIMER);
      raise_pending();
      trigger_if_held_too_long();
    }
    if (ev & TRACK_START_CAPTURE_EVENT) start_capture();
    if (ev & TRACK_STOP_CAPTURE_EVENT) stop_capture();
    if (ev & TRACK_TRIGGER_EVENT) trigger_capture();
  }
}

// ------------------------------------------------------------ KWP routines
int8_t TRACK_GetState(uint8_t* d, uint16_t* len) {
  // The reply is written over the request in the same buffer, behind its first bytes. The function
  // cannot see the buffer's size, so the caller must provide room: the name list needs 8 bytes
  // plus 8 for each task, 168 for 20 tasks.
  if (!d || !len || *len != 4u) return -1;
  if (d[3] == 0u) {
    const uint8_t tasks = TRACK_CMXTasks;
    d[4] = tasks;
    d[5] = TRACK_CMXResources;
    d[6] = TRACK_CMXSemaphores;
    d[7] = TRACK_CMXQueues;
    uint8_t* p = &d[8];
    for (uint8_t t = 1; t <= tasks; ++t, p += 8) {
      // Names fill a fixed field of 8 bytes: shorter ones are padded with blanks, longer ones cut,
      // and a task without a name stays blank.
      memset(p, ' ', 8);
      const char* name = t <= K_TASKS_CEILING ? task_name[t] : nullptr;
      for (uint8_t i = 0; name && i < 8u && name[i]; ++i) p[i] = uint8_t(name[i]);
    }
    *len = uint16_t(8u + 8u * tasks);
    return 0;
  }
  if (d[3] != 1u) return -1;
  const uint32_t now = now_units(), limit = uint32_t(TRACK_TimeOut) * TRACK_UNITS_PER_MS;
  uint8_t old_blocks = 0, old_resources = 0;
  for (uint16_t i = 0; message_pool_ready() && i < TRACK_MEMORY_BLOCKS; ++i) {
    const DataState& s = TRACK_Area.Memory[i];
    // Counts by the time since the last operation, whereas the trigger for long holds counts from
    // the taking. The two can therefore differ for the same block. The counter stops at 255
    // because it is sent as one byte.
    if (held(s, TRACK_EV_BLOCK_RELEASE) && TRACK_GetDiffTime(now, s.LastTimeStamp) >= limit && old_blocks < 255u)
      ++old_blocks;
  }
  for (uint8_t r = 0; r < TRACK_CMXResources; ++r) {
    const DataState& s = TRACK_Resource[r];
    if (held(s, TRACK_EV_RESOURCE_RELEASED) && TRACK_GetDiffTime(now, s.LastTimeStamp) >= limit) ++old_resources;
  }
  put32(&d[4], now);
  d[8] = TRACK_CaptureState;
  d[9] = 0;
  put16(&d[10], TRACK_RecordsNum);
  d[12] = old_blocks;
  d[13] = old_resources;
  d[14] = TRACK_Config;
  d[15] = TRACK_AcqMode;
  d[16] = TRACK_TriggeringPos;
  put16(&d[17], TRACK_TimeOut);
  *len = 19;
  return 0;
}

int8_t TRACK_SetParameters(uint8_t* d, uint16_t* len) {
  if (!d || !len || *len != 8u) return -1;
  // A trigger position beyond the ring or an unknown mode would never
  // complete a capture.
  if (d[5] > 100u || d[4] > TRACK_ACQ_RESOURCE_HELD) return -1;
  // Settings must not change under a running capture, whose mode and countdown the hooks are
  // using. The call still returns 0, and the caller can tell by the length: 8 means not taken
  // over, 3 accepted.
  if (TRACK_CaptureState != TRACK_IDLE && TRACK_CaptureState != TRACK_COMPLETE) return 0; // echoed unchanged
  TRACK_Config = d[3];
  TRACK_AcqMode = d[4];
  TRACK_TriggeringPos = d[5];
  TRACK_TimeOut = get16(&d[6]);
  *len = 3;
  return 0;
}

int8_t TRACK_StartCaptureRoutine(uint8_t* d, uint16_t* len) {
  if (!d || !len || *len != 3u) return -1;
  // Only signals the task, so a result of 0 means the request was accepted and not that the
  // capture runs. TRACK_GetState shows the state once the task has acted.
  TRACK_StartCapture();
  return 0;
}

int8_t TRACK_StopCaptureRoutine(uint8_t* d, uint16_t* len) {
  if (!d || !len || *len != 3u) return -1;
  TRACK_StopCapture();
  return 0;
}

int8_t TRACK_GetTaskData(uint8_t* d, uint16_t* len) {
  if (!d || !len || *len != 7u || TRACK_CaptureState != TRACK_COMPLETE) return -1;
  // Both values are taken out first, because the reply is written over them.
  const uint16_t k0 = get16(&d[3]), wanted = get16(&d[5]);
  uint16_t header = 3;
  // Only the first portion, from record 0, carries the number of records and, if there are some,
  // the trigger slot. Its records begin at byte 7, those of later portions at byte 3.
  if (k0 == 0u) {
    put16(&d[3], TRACK_RecordsNum);
    header = 5;
    if (TRACK_RecordsNum) {
      put16(&d[5], TRACK_TrigIndex);
      header = 7;
    }
  }
  // Added in 32 bits, so a large start and count cannot wrap round. The end is then cut to the
  // records that exist, and a start beyond them gives a reply without records.
  uint32_t end = uint32_t(k0) + wanted;
  if (end > TRACK_RecordsNum) end = TRACK_RecordsNum;
  uint8_t* p = &d[header];
  for (uint32_t k = k0; k < end; ++k, p += 12) {
    // The caller counts from the oldest record, and the ring begins at TRACK_ReadIndex: with index
    // 5, record 2 is in slot 7, and past the last slot it goes on at slot 0.
    const TransientData& r = TRACK_Area.TaskTransient[(k + TRACK_ReadIndex) % TRACK_RING_RECORDS];
    put32(&p[0], r.timeStamp);
    p[4] = r.taskID;
    p[5] = r.cmxMsg;
    put16(&p[6], r.taskData);
    put32(&p[8], r.SWLink);
  }
  *len = uint16_t(p - d);
  // Handing out the last record frees the tracker, and further reads are refused until the next
  // capture completes. The final portion therefore cannot be asked for twice.
  if (end >= TRACK_RecordsNum) TRACK_CaptureState = TRACK_IDLE;
  return 0;
}

int8_t TRACK_GetMemoryData(uint8_t* d, uint16_t* len) {
  if (!d || !len || *len != 4u) return -1;
  // Selector 1 lists the message pool's blocks at 11 bytes each, selector 2 the fill levels of the
  // kernel's pools at 8 bytes each. The caller's buffer must hold the whole list, as it is not
  // sent in portions.
  if (d[3] == 1u) {
    const uint32_t now = now_units();
    put16(&d[4], TRACK_MEMORY_BLOCKS);
    uint8_t* p = &d[6];
    for (uint16_t i = 0; i < TRACK_MEMORY_BLOCKS; ++i)
      p = put_state(p, TRACK_Area.Memory[i], TRACK_EV_BLOCK_RELEASE, now);
    *len = uint16_t(p - d);
    return 0;
  }
  if (d[3] != 2u) return -1;
  const uint8_t pools = cmx_memory_s.buff_index < CMX_MEM_POOLS ? cmx_memory_s.buff_index : uint8_t(CMX_MEM_POOLS);
  d[4] = pools;
  uint8_t* p = &d[5];
  for (uint8_t i = 0; i < pools; ++i, p += 8) {
    const cmx_buf_m& b = cmx_memory_s.buf[i];
    put16(&p[0], b.size);
    put16(&p[2], b.number);
    // The kernel's counter is signed; a negative one is sent as 0 so that it does not appear as a
    // huge number.
    put16(&p[4], b.counter > 0 ? uint16_t(b.counter) : 0u);
    put16(&p[6], b.peak);
  }
  *len = uint16_t(p - d);
  return 0;
}

int8_t TRACK_GetResourceData(uint8_t* d, uint16_t* len) {
  if (!d || !len || *len != 4u || d[3] != 1u) return -1;
  const uint32_t now = now_units();
  put16(&d[4], TRACK_CMXResources);
  uint8_t* p = &d[6];
  // A resource that is free is sent with age 0, but its last owner, operation and link stay
  // visible.
  for (uint8_t r = 0; r < TRACK_CMXResources; ++r) p = put_state(p, TRACK_Resource[r], TRACK_EV_RESOURCE_RELEASED, now);
  *len = uint16_t(p - d);
  return 0;
}

// No table of single semaphores or queues is kept here, so both requests are refused;
// TRACK_GetState gives their numbers.
int8_t TRACK_GetSemaphoreData(uint8_t*, uint16_t*) { return -1; }
int8_t TRACK_GetQueueData(uint8_t*, uint16_t*) { return -1; }

// Picks the routine by the third request byte. The length test comes first, so that this byte
// exists; the exact length is checked by the routine itself. A result of -1 means refused, 0 that
// buffer and length hold the reply.
int8_t TRACK_ExecuteRoutine(uint8_t* d, uint16_t* len) {
  if (!d || !len || *len < 3u) return -1;
  switch (d[2]) {
  case 0xC8:
    return TRACK_GetState(d, len);
  case 0xC9:
    return TRACK_SetParameters(d, len);
  case 0xCA:
    return TRACK_StartCaptureRoutine(d, len);
  case 0xCB:
    return TRACK_StopCaptureRoutine(d, len);
  case 0xCC:
    return TRACK_GetTaskData(d, len);
  case 0xCD:
    return TRACK_GetMemoryData(d, len);
  case 0xCE:
    return TRACK_GetResourceData(d, len);
  case 0xCF:
    return TRACK_GetSemaphoreData(d, len);
  case 0xD0:
    return TRACK_GetQueueData(d, len);
  default:
    return -1;
  }
}
