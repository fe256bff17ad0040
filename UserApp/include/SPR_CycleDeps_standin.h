// Observation point of the spraying cycle's stand-ins
// (UserApp/spraying/SPR_CycleDeps_standin.cpp): every stand-in operation hands its
// name to SPR_StandinNote, which the test support defines
// (tests/support/spraying_task_job.cpp): while SPR_StandinTraceOn is set it
// notes the name and the time in ms. The images have neither the note nor
// the trace: the stand-ins' weak reference stays unresolved there.
#pragma once

#include <stdint.h>

typedef struct {
  const char* name;
  uint32_t ms;
} SPR_StandinCall;
#if defined(BOARD_CHIP)
#define SPR_STANDIN_TRACE_SIZE 1u // the board image keeps no trace: only tests on the host read it
#else
#define SPR_STANDIN_TRACE_SIZE 512u
#endif
extern SPR_StandinCall SPR_StandinTrace[SPR_STANDIN_TRACE_SIZE];
extern uint16_t SPR_StandinTraceCount;
extern uint8_t SPR_StandinTraceOn;
void SPR_StandinTraceClear(void);
void SPR_StandinNote(const char* name) __attribute__((weak));
// A job that the spraying task's 100 ms step runs once (resource 20 held),
// then clears (test support only, SPR_RunTestJob in SPR_Task.h).
extern void (*SPR_StandinRunInTask)(void);
