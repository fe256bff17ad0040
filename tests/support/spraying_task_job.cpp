// Test support of the spraying task (not in any image): the one-shot job a
// test hands to the task (spraying_task_job.h). The task's 100 ms step
// reaches it through the weak reference SPR_RunTestJob, which the images
// leave unresolved. Guard: the job pointer is written by a test while the
// task waits and read in the task under resource 20.
#include "support/spraying_task_job.h"

#include "SPR_Task.h"

void (*SPR_StandinRunInTask)(void);

void SPR_RunTestJob(void) {
  void (*job)(void) = SPR_StandinRunInTask;
  SPR_StandinRunInTask = nullptr;
  if (job) job();
}
