// Debug output and number formatting.
//
// Printf is the one debug-text output of every task. The text goes into the
// debug FIFO (2048 bytes, circular: the oldest byte is dropped when full),
// which the measurement service drains through BRIDGE_GetDebugCharacter.
// While the history log captures debug text (LOG_CaptureDebugData) and its
// ring can take text, each message goes instead into the log ring behind a
// date-and-time prefix "\r\n%2u-%02u-%04u %2u:%02u:%02u> " (day, month,
// year, hour, minute, second), after whatever text the FIFO still held.
// Every message is also written to the trace port (ITM stimulus port 0)
// when a trace probe has enabled it.
//
// Kernel semaphore 9 serialises all debug output and guards the line
// buffer; a Printf of the task that already holds it (a print from code
// running beneath a captured Printf) returns 0xFFFF at once. At interrupt
// level and before the kernel runs, Printf never waits: it outputs only
// when semaphore 9 is free and never reaches the log ring.
//
// FloatToStringWithFormat converts a float with 0..7 decimals (trailing
// zeros dropped) into BRIDGE_BufferValue, one buffer shared by all callers:
// use or copy the text at once.
#pragma once

#include <stdint.h>

#include "CL_Fifo.h"
#include "board_hooks.h" // Printf

#define BRIDGE_DEBUG_BUFFER_SIZE 2048u
#define BRIDGE_FIFO_COUNT 32u
#define DEBUG_SEMAPHORE 9u
#define PRINTF_REFUSED 0xFFFFu

extern FIFO_MemoryState BRIDGE_Manager[BRIDGE_FIFO_COUNT];
extern uint8_t BRIDGE_Debug_Buffer[BRIDGE_DEBUG_BUFFER_SIZE];
extern uint16_t BRIDGE_Debug_Queue; // FIFO number of the debug text (0 before BRIDGE_InitializeFifo)
extern char BRIDGE_BufferValue[32];

// Sets up the FIFO manager on BRIDGE_Manager and defines the debug FIFO
// (start-up, before any task runs).
void BRIDGE_InitializeFifo(void);
// Printf: declared in board_hooks.h (the board layer prints too).
// 1 when the oldest debug character was taken into *c, 0 when none.
uint8_t BRIDGE_GetDebugCharacter(char* c);
char* FloatToStringWithFormat(float value, uint8_t decimals); // decimals above 7 count as 7
char* FloatToString(float value);                             // 5 decimals
