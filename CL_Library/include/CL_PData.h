// What the application uses of the process-data service (task-controller
// client): the link of its process-data table with the task to wake, the
// application's event word, and the task controller's counting flag.
#pragma once

#include <stdint.h>

// Hands the application's link record (table, task, events) to the service.
void PDAT_InitializeLink(void* link);
// Raises `events` in the application's process-data event word (semaphore 10).
void PDAT_SetEvents(uint32_t events);
// 1 while the task controller counts (its task is running), else 0.
uint8_t PDAT_GetCountingFlag(void);
