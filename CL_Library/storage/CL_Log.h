// History log: time-stamped text lines that every task appends to a ring
// memory in the serial flash ("ECU_History_File.LOG" for the diagnostic
// tester, copied to the file server on request). A line is
// "\r\nhh:mm:ss - " (the tractor time) and at most 110 characters of text;
// naming the file appends a header line with the date. Lines are stored
// only in operating mode 2. While LOG_CaptureDebugData is set, Printf
// output is appended to the log ring as well (CL_Debug.h) and log lines are
// not echoed to the debug output.
//
// Kernel objects: resource 17 serialises appends from all tasks (a task
// waits up to 100 ms for it; at interrupt level or with interrupts off no
// line is stored); the ring service serialises the memory access (resource 9).
#pragma once

#include <stdint.h>

#define LOG_RESOURCE 17u
#define LOG_TEXT_MAX 110u // characters of a line's text
#define LOG_BUFFER_SIZE 132u
#define LOG_CL_RING_OFFSET 676u // FRAM offset of the definition of a ring managed by the runtime

extern char LOG_Buffer[LOG_BUFFER_SIZE];
extern uint8_t LOG_RingBuffer;       // RING_NO_RING when there is none
extern uint8_t LOG_CaptureDebugData; // 1: Printf output goes into the log ring too
extern uint32_t LOG_Category;        // granted categories (kept, not evaluated)
extern const char* LOG_pFilename;    // name of the file-server copy

// Creates the log ring: with p_RingMgtByCL not 0 its definition lies at
// FRAM offset 676, else at application address p_MemOffset. 1 when the
// ring exists; 0 with Log_ServiceNotActive otherwise.
uint8_t LOG_DefineMethod(uint32_t p_GrantedCategories, uint8_t p_RingMgtByCL, uint16_t p_MemOffset, uint8_t p_FirstSeg,
                         uint8_t p_NumSeg, uint8_t p_CaptureDebugData);
// Characters of the (cut) text + 1; 0 when nothing could be formatted, the
// log stayed busy, it was called where it may not wait, or in operating
// mode 2 there is no ring.
int32_t LOG_AppendText(const char* p_Format, ...) __attribute__((format(printf, 1, 2)));
// Stores the file name and appends the header line: dated once the
// tractor's date is known, else "date not known yet" (the dated one then
// comes in front of the first line appended once it is).
void LOG_SetFilename(const char* p_pFilename);
// Operating mode 2: the copy's start result (1 started), else 0.
uint8_t LOG_CopyFileToServer(void);
