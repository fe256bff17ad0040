// Kernel port configuration: the kernel's table limits, written into its
// configuration bytes before the kernel builds its tables, and the cleared
// kernel tables (task control blocks, stack-storage record, timers,
// resources, mailboxes, envelopes, queues, semaphores, task names).
#include <string.h>

#include "cmx_kernel.h"
#include "cmx_tasks.h"

// Zeroes a byte range.
void clear_ram(void* address, uint32_t size) { memset(address, 0, size); }

void init_cmx_variables(void) {
  MAX_TASKS = 35;
  MAX_RESOURCES = 50;
  MAX_CYCLIC_TIMERS = 45;
  MAX_MAILBOXES = 30;
  MAX_QUEUES = 20;
  MAX_SEMAPHORES = 20;
  TSLICE_SCALE = 4;
  RTC_SCALE = 1;
  clear_ram(cmx_tcb, sizeof(cmx_tcb_s) * (K_TASKS_CEILING + 1));
  init_stack_check();
  clear_ram(cmx_timers, sizeof(cmx_timers));
  clear_ram(cmx_res, sizeof(cmx_res));
  clear_ram(cmx_mbox, sizeof(cmx_mbox));
  clear_ram(cmx_envelopes, sizeof(cmx_envelopes));
  clear_ram(cmx_queues, sizeof(cmx_queues));
  clear_ram(cmx_sem, sizeof(cmx_sem));
  clear_ram(task_name, sizeof(const char*) * (K_TASKS_CEILING + 1));
}
