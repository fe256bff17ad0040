// Waits of the memory and watchdog drivers: a kernel sleep when a task runs
// under the started kernel, else a busy loop of the given rounds (start-up
// code before the kernel runs).
#pragma once

#include <stdint.h>

#include "cmx_kernel.h"
#include "stm32f4/core_cm4.h"

static inline bool mem_kernel_runs(void) { return (cmx_flag1 & 0x01u) && K_I_Current() != nullptr && int_count == 0; }

static inline void mem_wait_ms(uint32_t ms, uint32_t busy_rounds) {
  if (mem_kernel_runs()) {
    K_Task_Wait(uint16_t(ms ? ms : 1));
  } else {
    for (uint32_t i = 0; i < busy_rounds; ++i) __NOP();
  }
}
