// Wake-up counters of the stand-in task bodies (board_tasks_standin.cpp):
// how often each stand-in task was woken by its event 1.
#pragma once

#include <stdint.h>

enum : uint8_t { STANDIN_SPI_COMM, STANDIN_TASKS };
extern uint32_t standin_task_wakeups[STANDIN_TASKS];
