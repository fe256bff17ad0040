// Services of the layers above that the board layer and the kernel port call:
// the debug text output, the process task's 1 ms tick and safe state, the
// saved application context, the current regulation's converter step and
// the kernel tracker's set-up. Declared here, in the lowest layer that calls
// them, and implemented by the runtime library (CL_Debug.cpp, CL_Process.cpp,
// CL_Service.cpp, CL_HwCurrent.cpp), whose headers include this one; see
// docs/layers.md.
#pragma once

#include <stdint.h>

// Debug text (CL_Debug.h describes the FIFO, the log ring and the trace
// port). Characters formatted + 1 when the text went into the FIFO (at most
// 231 characters are kept), 0 when it went into the log ring, 0xFFFF when
// nothing was output.
uint16_t Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The process task's real-time timers, called from the 1 ms system tick.
void PROC_RealTimeTickEvent(void);
// The application's safe state (outputs off), `reason` as the process task
// defines it; also called from the fatal-exception handler.
void PROC_ExecuteApplicationSafeState(uint8_t reason);
// Saves the application context into the backup registers (before a reset).
void backup_application_context(void);
// The current regulation's step, called from the 1 ms system tick: one
// converter reading per local record.
void HW_AcquireUnitaryCurrent(void);
// The application's hook before a reset it asks for (sw_reset; the
// diagnostic server's application callbacks implement it).
void app_prepare_ecu_reset(void);
// The kernel tracker's set-up with the kernel's object counts.
void TRACK_Initialize(uint8_t tasks, uint8_t timers, uint8_t pools, uint8_t pool_index, uint8_t resources,
                      uint8_t semaphores, uint8_t queues);
// The diagnostic server's session (4 = download session), which the slave
// link task asks before it rewrites stored data.
uint8_t bs_get_diagnostic_session_state(void);
