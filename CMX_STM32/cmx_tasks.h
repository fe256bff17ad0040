// Task, cyclic-timer and semaphore tables of the board and the guarded task
// creation: every task stack gets a low guard word (0x45454545) at its
// start and a high guard word (0xAAAAAAAA) above its top, entered in the
// stack table check_stack that the self-test task checks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cmx_kernel.h"

#define STACK_GUARD_LOW 0x45454545u
#define STACK_GUARD_HIGH 0xAAAAAAAAu
#define CHECK_STACK_ENTRIES 35u

// stl_check_stack result flags (low bits: index of the damaged stack).
#define STACK_CHECK_LOW_DAMAGED 0x4000u
#define STACK_CHECK_HIGH_DAMAGED 0x8000u

// Board error code and kinds of over-long tables (error_handler).
#define ERROR_CODE_KERNEL_TABLE 192u
#define TABLE_KIND_TASKS 0xC1u
#define TABLE_KIND_TIMERS 0xC2u
#define TABLE_KIND_SEMAPHORES 0xC3u

struct cmx_task_init_struct {
  uint8_t priority;        // lower is more urgent
  uint8_t* tskid;          // receives the task's kernel slot
  void (*task_addr)(void); // entry
  uint8_t* stack_start;    // stack area (size + 8 bytes)
  uint32_t stack_size;     // bytes usable for the stack
  const char* name;        // not passed to the kernel
};

struct cmx_timer_init_struct {
  uint8_t timed_num;    // cyclic timer number
  uint8_t create_mode;  // K_Timer_Create mode
  uint8_t start_mode;   // K_I_Cyclic_Common mode
  uint8_t* tskid_pri;   // slot variable of the task to signal
  uint16_t event_num;   // event mask signalled at each expiry
  uint16_t time_init;   // ticks to the first expiry
  uint16_t time_cyclic; // ticks between expiries
};

struct _check_stack {
  uint8_t task_index;                        // registered stacks
  uint32_t* start_addr[CHECK_STACK_ENTRIES]; // low guard word of each stack
  uint32_t* end_addr[CHECK_STACK_ENTRIES];   // high guard word of each stack
};

extern _check_stack check_stack;
extern uint8_t stack_error_type;
extern uint32_t stack_error_address;

// Slot variables of the tasks in the ROM tables.
extern uint8_t runtime_task_slot;
extern uint8_t task_spi_comm_slot;
extern uint8_t kwp_task_slot;
extern uint8_t BRIDGE_Slot; // the runtime's bridge task (CL_Bridge.h)
extern uint8_t FAULT_Slot;  // the runtime's fault task (CL_FaultMemory.h)

// Entries of the tasks in the ROM tables; the last two are the runtime's
// tasks, which the kernel port starts (implemented in CL_Bridge.cpp and
// CL_FaultMemory.cpp, whose headers include this one).
void stl_runtime_task(void);   // self-tests
void task_spi_comm(void);      // slave link
void kwp_task(void);           // diagnostic server
void BRIDGE_ProcessTask(void); // bridge
void Fault_ProcessTask(void);  // fault memory

#define CMX_LIB_TASKS 3u
#define CMX_LIB_TIMERS 2u
#define CMX_TASKS 2u
extern const cmx_task_init_struct cmx_lib_task_init_t[CMX_LIB_TASKS];
extern const cmx_timer_init_struct cmx_lib_timer_init_t[CMX_LIB_TIMERS];
extern const cmx_task_init_struct cmx_task_init_t[CMX_TASKS];

uint8_t init_cmx_tasks(const cmx_task_init_struct* table, uint8_t rows);
uint8_t init_cmx_timer(const cmx_timer_init_struct* table, uint8_t rows);
uint8_t init_cmx_sema(uint8_t count);
uint8_t bs_init_cmx_tasks(void);
uint8_t bs_init_cmx_timer(void);

// Guarded task creation (created, not started): 255 for a null stack area
// or slot pointer, else the kernel's result.
uint8_t k_task_create_stack_s(uint8_t priority, uint8_t* tskid, void (*task)(void), uint8_t* stack_start,
                              uint32_t stack_size);
uint8_t k_task_create_stack_sn(uint8_t priority, uint8_t* tskid, void (*task)(void), uint8_t* stack_start,
                               uint32_t stack_size, const char* name);

// Stack guard check: 0 all intact, else index | 0x4000 (low guard) | 0x8000
// (high guard) of the last damaged stack.
uint32_t stl_check_stack(void);
// -1 null pointer; 0 no stack error recorded; else writes the address and
// returns the error type.
int32_t stl_get_stack_check_result(uint32_t* where);

// Resets the stack table and the stack-error record.
void init_stack_check(void);
