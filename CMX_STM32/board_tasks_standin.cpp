// Least-behaviour stand-ins for the task entries of the ROM task tables
// whose real bodies belong to later modules (self-tests, slave link task).
// The slave link body waits for event 1 forever, counting its wake-ups; the self-test
// body only refreshes the low-priority proof every 100 ms. Kernel objects: event 1 of these tasks.
// Remove an entry here when its module provides the real one.
#include "board_tasks_standin.h"

#include "cmx_kernel.h"
#include "board_callbacks.h"
#include "cmx_tasks.h"
#include "watchdog.h"

uint32_t standin_task_wakeups[STANDIN_TASKS];

namespace {
[[noreturn]] void wait_timer_event_forever(uint8_t which) {
  standin_task_wakeups[which] = 0;
  for (;;) {
    K_Event_Wait(0x0001, 0, K_EVENT_CLEAR_MATCH);
    ++standin_task_wakeups[which];
  }
}
} // namespace

// The self-test task's one duty kept here: as the least urgent task it
// proves every 100 ms that low-priority code still runs, which lets the tick
// go on feeding the independent watchdog.
void stl_runtime_task(void) {
  standin_task_wakeups[STANDIN_RUNTIME_TASK] = 0;
  for (;;) {
    set_lopri_task_time();
    K_Task_Wait(100);
    ++standin_task_wakeups[STANDIN_RUNTIME_TASK];
  }
}
// The slave link reports ready at once, as on a board without a slave
// processor, so that the bridge does not wait for it.
void task_spi_comm(void) {
  callback_spi_ready(START);
  wait_timer_event_forever(STANDIN_SPI_COMM);
}
