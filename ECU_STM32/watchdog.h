// Hardware (independent) watchdog with its reload rule from the 1 ms tick,
// and the 16-slot task watchdog.
#pragma once

#include <stdint.h>
#include "spi_comm_task.h"

// Declares the shared state and the calls of two watchdogs: a hardware one that is started with a
// timeout and reloaded, and a task one that keeps its per-slot data in parallel arrays of one
// global structure.
#define WTD_TRIGGER_BASE 10u
#define WTD_SLOTS 16u

typedef struct {
  uint32_t timeout_timer_hw;
  uint16_t triggerbase;
  uint16_t systick_loops2triggerbase;
  // Volatile forces each access to memory but does not make a read-modify-write atomic, so
  // contexts that change the same field must exclude each other.
  volatile uint16_t wtd_active_field;
  volatile uint16_t wtd_maxtime_running;
  volatile uint16_t wtd_alert_field;
  volatile uint16_t wtd_ok_field;
  // The three arrays share the length WTD_SLOTS, so a valid index runs from 0 to 15; C does not
  // check it.
  uint16_t trigger[WTD_SLOTS];
  uint16_t runtime[WTD_SLOTS];
  uint16_t max_trigger[WTD_SLOTS];
} wd_check_struct;

extern wd_check_struct watchdog_struct;
extern volatile uint32_t lopri_task_react, lopri_break, lopri_e_counter, lopri_min;
extern volatile uint8_t hw_watchdog_trigger_on;
extern uint32_t watchdog_timeout;

int32_t init_watchdog(uint32_t wdog_timeout_msec);
void reload_watchdog(void);
void hardware_watchdog_stop(void);
uint32_t get_hw_wd_timeout_timer(void);
void modify_hw_watchdog(uint32_t new_time);
void set_old_hw_watchdog(uint32_t new_time);
void set_lopri_task_time(void);
int32_t set_watchdog_timeout(uint32_t timeout_time);
void check_watchdog(void);
uint32_t check_if_set_wtd_test(void);
uint16_t append_task2watchdog(uint16_t min_triggertime, uint16_t max_triggertime);
uint16_t get_task_number_from_watchdog(uint16_t n);
void trigger_task_in_watchdog(uint16_t tn);
void dec_tasktimer_in_watchdog(void);
uint16_t get_task_alert_in_watchdog(void);
uint16_t get_used_tasks_in_watchdog(void);

uint8_t slave_download_active(void);
