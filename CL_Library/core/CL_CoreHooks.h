// What the core room (descriptors, FIFOs, managed memory, task mail, debug
// output) needs of the rooms above it, as tables of functions those rooms
// register at start (CL_RegisterRoomHooks(), before the kernel starts): the
// fault manager's report (the faults room; the storage room, below it,
// reports through it too) and the history log that captures debug text (the
// storage room). A table not registered (a test linking the room alone)
// answers "absent": a report dropped, debug text kept in its FIFO. The
// pointers are one word each, written once before the kernel starts and
// only read after: no guard.
#pragma once

#include <stdint.h>

struct Fault_Instance;

// ------------------------------------------------------------ the fault manager
struct CORE_FaultHooks {
  // Fault_SetFault (Fault_Report.h): sets the fault with its two data words.
  uint16_t (*set_fault)(const Fault_Instance* fault, uint32_t data1, uint32_t data2);
};
void CORE_RegisterFaultHooks(const CORE_FaultHooks* hooks);
// Reports a fault through the registered fault manager; 0 and dropped when
// none is registered.
uint16_t CORE_SetFault(const Fault_Instance* fault, uint32_t data1, uint32_t data2);

// ------------------------------------------------------------ the history log
struct CORE_LogHooks {
  // 1 when the history log captures debug text now (its ring registered,
  // usable and taking records); else the text stays in the debug FIFO.
  uint8_t (*capturing)(void);
  // Appends `size` bytes of text to the history log.
  void (*append)(uint16_t size, const uint8_t* text);
};
void CORE_RegisterLogHooks(const CORE_LogHooks* hooks);
const CORE_LogHooks& CORE_Log(void); // the registered table, or the absent one
