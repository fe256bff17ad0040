// Least-behaviour stand-in for the task entry of the ROM task table whose
// real body belongs to a later module (the slave link task): it waits for
// event 1 forever, counting its wake-ups. Kernel objects: event 1 of the task.
// Remove it when its module provides the real one.
#include "board_tasks_standin.h"

#include "cmx_kernel.h"
#include "board_callbacks.h"
#include "cmx_tasks.h"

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

// The slave link reports ready at once, as on a board without a slave
// processor, so that the bridge does not wait for it.
void task_spi_comm(void) {
  callback_spi_ready(START);
  wait_timer_event_forever(STANDIN_SPI_COMM);
}
