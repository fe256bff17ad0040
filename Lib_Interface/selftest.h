// Self-tests: the processor start-up test of the reset road, and the
// runtime self-test task "SELFTEST" (priority 254, stl_runtime_task) with
// the transparent internal and external RAM tests, the processor register
// test, the flash checksum in steps, the supply and reference checks, the
// stack, heap and task-watchdog checks, the supply-voltage detector and the
// control-flow counter pairs; every finding a board error.
#pragma once

#include <stdint.h>

#include "startup.h" // hw_ram_area_struct, hw_flash_area_struct
#include "cmx_tasks.h"

// A row of a supply check table: channel, nominal, low and high limit (in
// the units of get_adc), type.
typedef struct {
  uint32_t channel;
  uint16_t init_value;
  uint16_t min_value;
  uint16_t max_value;
  uint16_t type_x;
} ad_init_t;

// Results of one step of the transparent RAM tests and the flash checksum.
#define STL_STEP_PASSED 0u
#define STL_STATE_CORRUPT 1u
#define STL_CELL_FAILED 3u
#define STL_RUN_FINISHED 4u
#define STL_CRC_UNIT_BUSY 5u
#define STL_CRC_UNIT_CHANGED 6u

// Board errors of the self-tests.
#define BOARD_ERROR_TASK_WATCHDOG 455u
#define BOARD_ERROR_TEMPERATURE_REFERENCE 460u
#define BOARD_ERROR_STARTUP_FLOW 480u
#define BOARD_ERROR_CONTROL_FLOW 481u
#define BOARD_ERROR_SUPPLY_DETECTOR 482u
#define BOARD_ERROR_FLASH_CHECKSUM 483u
#define BOARD_ERROR_CPU_TEST 484u
#define BOARD_ERROR_HEAP 486u
#define BOARD_ERROR_STACK 487u
#define BOARD_ERROR_SUPPLY 488u
#define BOARD_ERROR_RAM_TEST 489u

// Core cycles one pass of the runtime self-test loop takes on the board
// besides its register accesses and kernel calls (docs/platform.md).
#define STL_PASS_CYCLES 2400u

// ---- control flow
extern uint32_t ctrl_flow_cnt, ctrl_flow_cnt_inv;
extern uint32_t isr_ctrl_flow_cnt, isr_ctrl_flow_cnt_inv;

// ---- start-up and processor tests
int32_t stl_startup(void); // 0, or -1 after board error 480
void init_voltage_detection(void);
uint32_t stl_startup_cpu_test(void); // 1, or the processor is reset
uint32_t stl_runtime_cpu_test(void); // 1, or the processor is reset
[[noreturn]] void FailSafePOR(void);
uint32_t get_actual_stackpointer(void);

// ---- the runtime task and its RAM tests
void stl_init_runtime_checks(void);
void stl_transp_marchc_init(void);
uint32_t stl_transp_marchc(void);
uint32_t stl_transp_ext_ram_marchc(void);
uint8_t stl_ext_ram_init(const hw_ram_area_struct* areas, uint8_t count);
void get_func_stl_ext_ram_check(const hw_ram_area_struct* areas, uint8_t count);
const hw_ram_area_struct* stl_ext_ram_areas(uint8_t* count); // the registered areas
extern uint32_t self_task_error;
extern uint8_t stl_ext_ram_init_started;
extern uint32_t p_ext_ram_chk, p_ext_ram_chk_inv, p_run_ram_end;

// ---- the flash checksum in steps
void get_func_stl_hw_flash_check(const hw_flash_area_struct* areas, uint8_t count);
void stl_flash_crc32_init(void);
uint32_t stl_crc32_run(void);
void check_and_stop_stl_flash_crc32_check(uint8_t flag);
void clr_stl_flash_crc32_started(void);
uint32_t stl_flash_area_start(void); // the start of the area the current run checks
extern uint8_t stl_flash_crc32_started, crc32_use_by_spi_com_task;
extern uint32_t flashtest_result; // start of the last flash area whose checksum passed, 0 none

// ---- supply, reference and temperature checks
void init_check_power_supply_run(const ad_init_t* table, uint8_t size, uint8_t slavecheck);
uint32_t check_power_supply(const ad_init_t* table, uint8_t size, uint8_t checkslaves);
uint32_t check_power_supply_run(void);
uint32_t check_power_supply_start(const ad_init_t* table, uint8_t size, uint8_t slavecheck);
void check_int_value(void);
void check_slave_value(uint8_t processor, uint32_t channel);
extern uint32_t internal_ad_error;
extern uint16_t last_check;
extern uint32_t last_message_time;
extern uint32_t ad_reference;
extern uint16_t v_middle_gndl, v_middle_bts;
uint16_t get_gnd_l(void);
uint16_t get_gnd_bts(void);
int32_t get_gnd_bts_diff(uint16_t value);
void errorcondition(uint32_t value);

// ---- output diagnostics (not called in this system)
extern uint32_t condition_v12_hs[4];
uint8_t get_12v_no(uint8_t connector, uint8_t contact);
int32_t status_diagnose_ls_currentsense(uint8_t connector, uint8_t contact, uint8_t cs_function);
uint32_t status_diagnose_12ve_hs(uint8_t connector, uint8_t contact, uint8_t condition);

// ---- the runtime task
