// Plain kernel operations that the board's kernel port extends (fixed-block
// pool creation, semaphore creation and post, resource take and release).
// These are the operations as the kernel offers them; the port replaces
// each with its checked form.
#include <stddef.h>

#include "cmx_kernel.h"
#include "mcu/core_model.h"

namespace {
uint8_t sem_count_limit() { return MAX_SEMAPHORES ? MAX_SEMAPHORES : K_SEMAPHORES_CEILING; }
uint8_t res_count_limit() { return MAX_RESOURCES ? MAX_RESOURCES : K_RESOURCES_CEILING; }
} // namespace

uint8_t K_Mem_FB_Create(void* part, uint16_t size, uint16_t num) {
  if (!part || size < 8 || !num) return K_ERROR;
  uint8_t* base = static_cast<uint8_t*>(part);
  uint8_t* first = base + 4;
  *reinterpret_cast<uint32_t*>(base) = uint32_t(uintptr_t(first));
  for (uint16_t i = 0; i < num; ++i) {
    uint8_t* b = first + size_t(i) * size;
    *reinterpret_cast<uint32_t*>(b) = i + 1 < num ? uint32_t(uintptr_t(b + size)) : 0u;
  }
  return K_OK;
}

uint8_t K_Semaphore_Create(uint8_t sem, uint16_t n) {
  if (sem >= sem_count_limit()) return K_ERROR;
  K_I_Sched_Lock();
  K_I_List_Init(&cmx_sem[sem]);
  cmx_sem[sem].sem_count = cmx_sem[sem].sem_n = n;
  K_I_Func_Return();
  return K_OK;
}

uint8_t K_Semaphore_Post(uint8_t sem) {
  if (sem >= sem_count_limit()) return K_ERROR;
  SEM& s = cmx_sem[sem];
  K_I_Sched_Lock();
  if (!s.fwlink) {
    K_I_Func_Return();
    return K_ERROR;
  }
  ++s.sem_count;
  if (tcbpointer w = K_I_List_First(&s)) {
    --s.sem_count; // the first waiter takes the token
    K_I_Wake(w);
  }
  K_I_Func_Return();
  return K_OK;
}

uint8_t K_I_Resource_Common(uint8_t res, uint16_t timecnt, uint8_t mode, uint32_t caller) {
  (void)caller;
  if (res >= res_count_limit()) return K_ERROR;
  RESHDR& r = cmx_res[res];
  tcbpointer me = K_I_Current();
  if (!me) return K_ERROR;
  K_I_Sched_Lock();
  if (!r.owner) {
    r.owner = me;
    r.owner_priority = me->priority;
    K_I_List_Init(&r);
    K_I_Func_Return();
    return K_OK;
  }
  if (r.owner == me) {
    K_I_Func_Return();
    return K_RESOURCE_OWNED;
  }
  if (mode != K_WAIT) {
    K_I_Func_Return();
    return K_RESOURCE_BUSY;
  }
  K_I_List_Insert_Prio(&r, me);
  tcbpointer first = K_I_List_First(&r);
  if (first->priority < r.owner->priority) K_I_Set_Priority(r.owner, first->priority);
  uint8_t got = K_I_Block(K_TS_WAIT_RES, &r, timecnt);
  K_I_Func_Return();
  return got == K_OK ? K_OK : K_TIMEOUT;
}

uint8_t K_Resource_Release(uint8_t res) {
  if (res >= res_count_limit()) return K_ERROR;
  RESHDR& r = cmx_res[res];
  tcbpointer me = K_I_Current();
  if (!me || r.owner != me) return K_RESOURCE_NOT_OWNED;
  K_I_Sched_Lock();
  if (me->priority != r.owner_priority) K_I_Set_Priority(me, r.owner_priority);
  if (tcbpointer w = K_I_List_First(&r)) {
    r.owner = w;
    r.owner_priority = w->priority;
    K_I_Wake(w);
  } else {
    r.owner = nullptr;
  }
  K_I_Func_Return();
  return K_OK;
}
