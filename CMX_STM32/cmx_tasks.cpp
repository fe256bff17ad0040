// Task, cyclic-timer and semaphore tables of the board and the guarded task
// creation with its stack table.
// Kernel objects: the board tasks "stl_runtime_task" (254), "task_spi_comm"
// (128), "kwp_task" (144) with cyclic timers 1 and 7, the tasks BRIDGE
// (154) and FAULT (174), semaphores 0..MAX_SEMAPHORES-1.
// Memory: the board task stacks in board data (RW_BLIB), the BRIDGE and
// FAULT stacks in SDRAM; guard words at both ends of every stack area.
#include "cmx_tasks.h"

#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "cmx_memory_map.h"
#include "ptr32.h"
#include "stm32f427.h"

_check_stack check_stack;
uint8_t stack_error_type;
uint32_t stack_error_address;

uint8_t runtime_task_slot;
uint8_t task_spi_comm_slot;
uint8_t kwp_task_slot;

const cmx_task_init_struct cmx_lib_task_init_t[CMX_LIB_TASKS] = {
    {254, &runtime_task_slot, stl_runtime_task, u32_to_ptr<uint8_t>(ADDR_RUNTIMETASK), RUNTIMETASK_STACK_SIZE,
     "stl_runtime_task"},
    {128, &task_spi_comm_slot, task_spi_comm, u32_to_ptr<uint8_t>(ADDR_TASK_SPI_COMM), TASK_SPI_COMM_STACK_SIZE,
     "task_spi_comm"},
    {144, &kwp_task_slot, kwp_task, u32_to_ptr<uint8_t>(ADDR_KWP_TASK), KWP_TASK_STACK_SIZE, "kwp_task"},
};

const cmx_timer_init_struct cmx_lib_timer_init_t[CMX_LIB_TIMERS] = {
    {1, 0, 3, &task_spi_comm_slot, 1, 100, 10},
    {7, 0, 3, &kwp_task_slot, 1, 10, 10},
};

const cmx_task_init_struct cmx_task_init_t[CMX_TASKS] = {
    {154, &BRIDGE_Slot, BRIDGE_ProcessTask, u32_to_ptr<uint8_t>(ADDR_BRIDGE_TASK), BRIDGE_TASK_STACK_SIZE, "BRIDGE"},
    {174, &FAULT_Slot, Fault_ProcessTask, u32_to_ptr<uint8_t>(ADDR_FAULT_TASK), FAULT_TASK_STACK_SIZE, "FAULT"},
};

namespace {

// Cuts a table's row count to the kernel limit and reports the cut.
uint8_t clip_rows(uint8_t rows, uint8_t limit, uint8_t kind) {
  if (rows <= limit) return rows;
  error_handler(ERROR_CODE_KERNEL_TABLE, uint32_t(rows) << 8 | uint32_t(limit) << 16 | kind);
  return limit;
}

uint8_t limit_of(uint8_t configured, uint8_t ceiling) {
  return configured && configured <= ceiling ? configured : ceiling;
}

} // namespace

void init_stack_check(void) {
  check_stack = _check_stack{};
  stack_error_type = 0;
  stack_error_address = 0;
}

uint8_t init_cmx_tasks(const cmx_task_init_struct* table, uint8_t rows) {
  if (!table) return 0;
  rows = clip_rows(rows, limit_of(MAX_TASKS, K_TASKS_CEILING), TABLE_KIND_TASKS);
  uint8_t result = 0;
  for (uint8_t i = 0; i < rows; ++i) {
    const cmx_task_init_struct& row = table[i];
    result |= k_task_create_stack_sn(row.priority, row.tskid, row.task_addr, row.stack_start, row.stack_size, row.name);
    result |= K_Task_Start(row.tskid ? *row.tskid : 0);
  }
  return result;
}

uint8_t init_cmx_timer(const cmx_timer_init_struct* table, uint8_t rows) {
  if (!table) return 0;
  rows = clip_rows(rows, limit_of(MAX_CYCLIC_TIMERS, K_TIMERS_CEILING), TABLE_KIND_TIMERS);
  uint8_t result = 0;
  for (uint8_t i = 0; i < rows; ++i) {
    const cmx_timer_init_struct& row = table[i];
    result |= K_Timer_Create(row.timed_num, row.create_mode, row.tskid_pri ? *row.tskid_pri : 0, row.event_num);
    result |= K_I_Cyclic_Common(row.timed_num, row.time_init, row.time_cyclic, row.start_mode);
  }
  return result;
}

uint8_t init_cmx_sema(uint8_t count) {
  count = clip_rows(count, limit_of(MAX_SEMAPHORES, K_SEMAPHORES_CEILING), TABLE_KIND_SEMAPHORES);
  uint8_t result = 0;
  for (uint8_t i = 0; i < count; ++i) {
    result |= K_Semaphore_Create(i, 0);
    result |= K_Semaphore_Post(i);
  }
  return result;
}

uint8_t bs_init_cmx_tasks(void) { return init_cmx_tasks(cmx_lib_task_init_t, CMX_LIB_TASKS); }

uint8_t bs_init_cmx_timer(void) { return init_cmx_timer(cmx_lib_timer_init_t, CMX_LIB_TIMERS); }

uint8_t k_task_create_stack_s(uint8_t priority, uint8_t* tskid, void (*task)(void), uint8_t* stack_start,
                              uint32_t stack_size) {
  if (!stack_start || !tskid) return K_ERROR;
  uint32_t* area = reinterpret_cast<uint32_t*>(stack_start);
  const uint32_t primask = __get_PRIMASK();
  __disable_irq();
  if (check_stack.task_index < CHECK_STACK_ENTRIES) {
    uint32_t* high = area + (stack_size + 4u) / 4u;
    area[0] = STACK_GUARD_LOW;
    *high = STACK_GUARD_HIGH;
    check_stack.start_addr[check_stack.task_index] = area;
    check_stack.end_addr[check_stack.task_index] = high;
    ++check_stack.task_index;
  }
  __set_PRIMASK(primask);
  uint8_t* top = u32_to_ptr<uint8_t>((ptr_to_u32(stack_start) + stack_size) & ~3u);
  return K_Task_Create_Stack(priority, tskid, task, top);
}

uint8_t k_task_create_stack_sn(uint8_t priority, uint8_t* tskid, void (*task)(void), uint8_t* stack_start,
                               uint32_t stack_size, const char* /*name*/) {
  return k_task_create_stack_s(priority, tskid, task, stack_start, stack_size);
}

uint32_t stl_check_stack(void) {
  uint32_t result = 0;
  const uint8_t n = check_stack.task_index < CHECK_STACK_ENTRIES ? check_stack.task_index : CHECK_STACK_ENTRIES;
  for (uint8_t i = 0; i < n; ++i) {
    const uint32_t* low = check_stack.start_addr[i];
    const uint32_t* high = check_stack.end_addr[i];
    if (!low) continue;
    const bool low_bad = *low != STACK_GUARD_LOW;
    const bool high_bad = !high || *high != STACK_GUARD_HIGH;
    if (low_bad || high_bad)
      result = i | (high_bad ? STACK_CHECK_HIGH_DAMAGED : 0u) | (low_bad ? STACK_CHECK_LOW_DAMAGED : 0u);
  }
  return result;
}

int32_t stl_get_stack_check_result(uint32_t* where) {
  if (!where) return -1;
  if (stack_error_address == 0) return 0;
  *where = stack_error_address;
  return stack_error_type;
}
