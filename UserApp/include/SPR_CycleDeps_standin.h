// Observation point of the spraying cycle's stand-ins
// (UserApp/SPR_CycleDeps_standin.cpp): while SPR_StandinTraceOn is set,
// every stand-in operation notes its name and the time in ms.
#pragma once

#include <stdint.h>

typedef struct {
  const char* name;
  uint32_t ms;
} SPR_StandinCall;
#define SPR_STANDIN_TRACE_SIZE 512u
extern SPR_StandinCall SPR_StandinTrace[SPR_STANDIN_TRACE_SIZE];
extern uint16_t SPR_StandinTraceCount;
extern uint8_t SPR_StandinTraceOn;
void SPR_StandinTraceClear(void);
// A job that the spraying task's 100 ms step runs once (resource 20 held),
// then clears (UserApp/SPR_TestJob.cpp).
extern void (*SPR_StandinRunInTask)(void);
