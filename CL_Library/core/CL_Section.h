// A section that neither an interrupt handler nor another task can enter:
// interrupts off for its life (the previous mask restored at its end) and,
// when entered at task level, the kernel's task lock held as well. Used by
// the operations that tasks and interrupt handlers share (fault reports,
// FIFOs).
#pragma once

#include <stdint.h>

#include "cmx_kernel.h"
#include "stm32f427.h"

class IrqTaskSection {
public:
  IrqTaskSection() : task_lock_(__get_IPSR() == 0u) {
    if (task_lock_) K_Task_Lock();
    primask_ = __get_PRIMASK();
    __disable_irq();
  }
  ~IrqTaskSection() {
    __set_PRIMASK(primask_);
    if (task_lock_) K_Task_Unlock();
  }
  IrqTaskSection(const IrqTaskSection&) = delete;
  IrqTaskSection& operator=(const IrqTaskSection&) = delete;

private:
  uint32_t primask_;
  bool task_lock_;
};
