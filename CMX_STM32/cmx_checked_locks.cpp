// Checked kernel semaphores and resources: the kernel's semaphore creation
// and post and its resource take and release, extended with range checks,
// the check tables sema_check / resource_check / resource_wait_for, tracker
// reports and error_handler reports (code 32) of the semaphore operations,
// and priority inheritance: a resource owner runs at the priority of the
// most urgent task waiting for any resource it holds, along the whole chain
// of waits (an owner that itself waits passes it on to the next owner), for
// as long as such a task waits.
// Kernel objects: the 20 semaphores (cmx_sem) and 50 resources (cmx_res).
// Built on the kernel internals (task lock, wait lists, block and wake,
// priority change); every change runs under the kernel's task lock
// (K_I_Sched_Lock). Tasks only; a semaphore post also arrives from the
// interrupt pipe, a resource wait's time-out from the tick.
#include "cmx_checked_locks.h"

#include <string.h>

#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "cmx_tracker.h"
#include "stm32f427.h"
#include "isobus_names.h"

uint8_t sema_check[K_SEMAPHORES_CEILING];
uint8_t resource_check[K_RESOURCES_CEILING];
uint64_t resource_wait_for[K_RESOURCES_CEILING];

namespace {

constexpr uint8_t kTrackResourceState = TRACK_TASK | TRACK_RESOURCE_STATE; // 0x41

uint8_t clip(uint8_t n, uint8_t ceiling) { return n > ceiling ? ceiling : n; }
// Semaphore count of the checks; 20 when none is configured.
uint8_t sem_limit() { return clip(MAX_SEMAPHORES ? MAX_SEMAPHORES : K_SEMAPHORES_CEILING, K_SEMAPHORES_CEILING); }
// Resource count of the take: the configured count only.
uint8_t res_take_limit() { return clip(MAX_RESOURCES, K_RESOURCES_CEILING); }
// Resource count of the release; 50 when none is configured.
uint8_t res_release_limit() { return clip(MAX_RESOURCES ? MAX_RESOURCES : K_RESOURCES_CEILING, K_RESOURCES_CEILING); }

void track(uint8_t kind, uint8_t code, uint8_t id, uint16_t data, uint32_t link) {
  if (TRACK_Config & TRACK_TASK) cmxtracker_in(kind, code, id, data, nullptr, link);
}
void track_res_state(uint8_t kind, uint8_t code, uint8_t id, uint16_t data, uint32_t link) {
  if (TRACK_Config & kTrackResourceState) cmxtracker_in(kind, code, id, data, nullptr, link);
}

// The task on whose behalf a lock operation runs. Before the kernel starts
// the start-up code owns locks as control block 0 (not a task); at
// interrupt level there is none.
tcbpointer calling_task() {
  if (__get_IPSR() != 0) return nullptr;
  if (tcbpointer t = K_I_Current()) return t;
  return CMX_KernelRunning() ? nullptr : &cmx_tcb[0];
}

// One bit per task slot the kernel can have (0..K_TASKS_CEILING).
uint64_t slot_bit(tcbpointer t) {
  static_assert(K_TASKS_CEILING < 64, "a wait word holds every task slot");
  const uint8_t slot = uint8_t(t - cmx_tcb);
  return slot <= K_TASKS_CEILING ? (uint64_t(1) << slot) : 0u;
}

// Resources whose wait list may hold a task, one bit each: set before a task
// joins a resource's list, cleared once the list is seen empty after a
// waiter left it (taken over, timed out). Inheritance looks only at these.
uint64_t resources_waited;
static_assert(K_RESOURCES_CEILING <= 64, "a word holds every resource");

void note_waiters_left(const RESHDR& r) {
  if (K_I_List_Empty(&r)) resources_waited &= ~(uint64_t(1) << (&r - cmx_res));
}

// The priority inheritance gives t: its own priority or that of the most
// urgent task waiting for a resource t holds, whichever is more urgent.
uint8_t inherited_priority(tcbpointer t) {
  uint8_t p = t->base_priority;
  uint8_t i = 0;
  for (uint64_t m = resources_waited; m; m >>= 1, ++i) {
    if (!(m & 1u)) continue;
    const RESHDR& r = cmx_res[i];
    if (r.owner != t) continue;
    tcbpointer first = K_I_List_First(&r); // waiters in priority order
    if (first && first->priority < p) p = first->priority;
  }
  return p;
}

// Brings t's priority to what inheritance gives it and passes a change on
// along the chain of waits: when t itself waits for a resource, its place in
// that wait list and the priority of that resource's owner follow. Runs
// under the task lock (or at the tick).
void update_inheritance(tcbpointer t) {
  for (unsigned hops = 0; t && t != &cmx_tcb[0] && hops <= K_TASKS_CEILING; ++hops) {
    uint8_t p = inherited_priority(t);
    if (p == t->priority) return;
    K_I_Set_Priority(t, p);
    if (!(t->tcbstate & K_TS_WAIT_RES) || !t->wait_object) return;
    RESHDR* waited = static_cast<RESHDR*>(t->wait_object);
    K_I_List_Remove(t);
    K_I_List_Insert_Prio(waited, t);
    t = waited->owner;
  }
}

} // namespace

void clear_sema_resource(void) {
  memset(sema_check, 0, clip(MAX_SEMAPHORES, K_SEMAPHORES_CEILING));
  memset(resource_check, 0, clip(MAX_RESOURCES, K_RESOURCES_CEILING));
  memset(resource_wait_for, 0, sizeof resource_wait_for);
  resources_waited = 0;
}

// ---------------------------------------------------------------- semaphores

uint8_t K_Semaphore_Create(uint8_t sem, uint16_t n) {
  const uint32_t link = CALLER_ADDRESS();
  // A held semaphore or one with waiting tasks is not created again: the
  // waiters would be lost.
  if (sem >= sem_limit() || (sema_check[sem] != 0 && sema_check[sem] != 255) ||
      (cmx_sem[sem].fwlink && !K_I_List_Empty(&cmx_sem[sem]))) {
    track(6, 0xFA, sem, n, link);
    error_handler(ERROR_CODE_SEMAPHORE, uint32_t(sem) * 256u + 13u);
    return K_ERROR;
  }
  K_I_Sched_Lock();
  SEM& s = cmx_sem[sem];
  K_I_List_Init(&s);
  s.sem_count = s.sem_n = n;
  track(6, 0xFB, sem, n, link);
  sema_check[sem] = 1;
  K_I_Func_Return();
  return K_OK;
}

uint8_t K_Semaphore_Post(uint8_t sem) {
  const uint32_t link = CALLER_ADDRESS();
  if (sem >= sem_limit()) {
    track(4, 0x78, sem, 0, link);
    error_handler(ERROR_CODE_SEMAPHORE, 255u | uint32_t(sem) << 8);
    return K_ERROR;
  }
  SEM& s = cmx_sem[sem];
  K_I_Sched_Lock();
  if (!s.fwlink) { // never created
    track(4, 0x78, sem, 0, link);
    K_I_Func_Return();
    return K_ERROR;
  }
  if (s.sem_count != 0xFFFFu) ++s.sem_count;
  if (tcbpointer w = K_I_List_First(&s)) {
    --s.sem_count; // the first waiter takes the token
    K_I_Wake(w);
  }
  track(6, 0xF9, sem, s.sem_count, link);
  K_I_Func_Return();
  sema_check[sem] = 0;
  return K_OK;
}

uint8_t get_wait_semaphore(uint8_t semaphore, uint16_t timeout, uint8_t mode) {
  uint8_t r;
  if (semaphore >= sem_limit()) {
    r = LOCK_BAD_NUMBER; // nothing taken: never answer "taken"
  } else {
    r = K_I_Semaphore_Get_Common(semaphore, timeout, mode);
    if (r == K_OK && sema_check[semaphore] == 0) sema_check[semaphore] = 1;
  }
  if (r != K_OK) error_handler(ERROR_CODE_SEMAPHORE, uint32_t(r) | uint32_t(semaphore) << 8);
  return r;
}

// ---------------------------------------------------------------- resources

uint8_t K_I_Resource_Common(uint8_t res, uint16_t timecnt, uint8_t mode, uint32_t caller) {
  tcbpointer me = calling_task();
  if (res >= res_take_limit() || !me) {
    track(5, 0x40, res, mode, caller);
    return K_ERROR;
  }
  RESHDR& r = cmx_res[res];
  K_I_Sched_Lock();
  if (!r.owner) {
    r.owner = me;
    r.owner_priority = me->priority;
    K_I_List_Init(&r);
    track_res_state(5, 0x44, res, mode, caller);
    resource_check[res] = 1;
    K_I_Func_Return();
    return K_OK;
  }
  if (r.owner == me) { // no nesting: the resource stays held once
    track(4, 0x7F, res, 0, caller);
    K_I_Func_Return();
    return K_RESOURCE_OWNED;
  }
  if (mode != K_WAIT || !CMX_KernelRunning()) {
    track(4, 0x41, res, 0, caller);
    K_I_Func_Return();
    return K_RESOURCE_BUSY;
  }
  resource_wait_for[res] |= slot_bit(me);
  track(6, 0xC2, res, timecnt, caller);
  resources_waited |= uint64_t(1) << res;
  K_I_List_Insert_Prio(&r, me);
  update_inheritance(r.owner);
  if (K_I_Block(K_TS_WAIT_RES, &r, timecnt) != K_OK || r.owner != me) {
    K_I_List_Remove(me);
    note_waiters_left(r);
    update_inheritance(r.owner); // what the owner inherited from this wait ends
    track(4, 0x43, res, 0, caller);
    K_I_Func_Return();
    return K_TIMEOUT;
  }
  track_res_state(4, 0x44, res, 0, caller);
  resource_check[res] = 1;
  K_I_Func_Return();
  return K_OK;
}

void resource_wait_timed_out(void* resource) {
  RESHDR* r = static_cast<RESHDR*>(resource);
  if (r < cmx_res || r >= cmx_res + K_RESOURCES_CEILING) return;
  note_waiters_left(*r);
  update_inheritance(r->owner);
}

uint8_t get_wait_resource(uint8_t resource, uint16_t timeout, uint8_t mode) {
  // A number out of range reaches K_I_Resource_Common, which answers 255
  // and locks nothing (never "taken").
  uint8_t r = K_I_Resource_Common(resource, timeout, mode, CALLER_ADDRESS());
  if (r == K_OK) {
    uint32_t primask = __get_PRIMASK();
    __disable_irq();
    if (resource_check[resource] == 0) resource_check[resource] = 1;
    __set_PRIMASK(primask);
  }
  return r;
}

uint8_t K_Resource_Release(uint8_t res) {
  const uint32_t link = CALLER_ADDRESS();
  if (res >= res_release_limit()) {
    track(4, 0x45, res, 0, link);
    return K_ERROR;
  }
  RESHDR& r = cmx_res[res];
  tcbpointer me = calling_task();
  if (!me || r.owner != me) {
    // Refused: the check table keeps showing the true owner's hold.
    track(4, 0x46, res, 0, link);
    return K_RESOURCE_NOT_OWNED;
  }
  K_I_Sched_Lock();
  resource_wait_for[res] &= ~slot_bit(me);
  if (tcbpointer w = K_I_List_First(&r)) {
    r.owner = w;
    r.owner_priority = w->priority;
    resource_wait_for[res] &= ~slot_bit(w);
    K_I_Wake(w);
    note_waiters_left(r);
    update_inheritance(w); // from the waiters it now has behind it
    resource_check[res] = 1;
  } else {
    r.owner = nullptr;
    resource_check[res] = 0;
  }
  update_inheritance(me); // keeps what other resources' waiters give it
  track_res_state(4, 0x47, res, 0, link);
  K_I_Func_Return();
  return K_OK;
}
