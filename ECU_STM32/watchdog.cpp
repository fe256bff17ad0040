// Watchdogs: programs the independent watchdog (prescaler and reload from a
// time-out in ms), reloads it from the 1 ms tick only while the lowest-
// priority task has reacted recently, stretches it for long flash erases,
// runs the first-start watchdog test, and keeps the 16-slot task watchdog
// whose windows are stepped every 10 ticks. Registers: IWDG_KR/PR/RLR/SR,
// DBGMCU_APB1_FZ, RCC_CSR, backup registers 0x04 and 0x0C. Board errors 416..431, 456..459.
#include "watchdog.h"

#include "backup_reg.h"
#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "mem_wait.h"
#include "stm32f4/dbgmcu.h"
#include "stm32f4/iwdg.h"
#include "stm32f427.h"
#include "time_base.h"

#define SEMAPHORE_SPI_MEM 0u

wd_check_struct watchdog_struct = {0, WTD_TRIGGER_BASE};
volatile uint32_t lopri_task_react = 1000, lopri_break = 930, lopri_e_counter, lopri_min = 1000;
volatile uint8_t hw_watchdog_trigger_on = 1;
uint32_t watchdog_timeout = 1000;

static constexpr uint16_t kDividers[8] = {4, 8, 16, 32, 64, 128, 256, 256};

// single-bit changes of the shared bit fields (bit-band stores on the board)
static inline void bit_set(volatile uint16_t& f, uint32_t bit) { f = uint16_t(f | (1u << bit)); }
static inline void bit_clr(volatile uint16_t& f, uint32_t bit) { f = uint16_t(f & ~(1u << bit)); }
static inline bool bit_get(volatile uint16_t& f, uint32_t bit) { return (f >> bit) & 1u; }

int32_t init_watchdog(uint32_t t) {
  int32_t result = 0;
  uint32_t code = 7;
  for (uint32_t i = 0; i < 7; ++i)
    if (t <= uint32_t(kDividers[i]) * 4095u / 32u) {
      code = i;
      break;
    }
  uint16_t reload;
  if (t == 0) {
    code = 0;
    reload = 2;
  } else {
    // Above the longest period (4095 x 256 / 32 = 32,760 ms) the 12-bit
    // register holds the longest one.
    const uint64_t r = uint64_t(t) * 32u / kDividers[code];
    reload = r == 0u || r > 4095u ? uint16_t(4095) : uint16_t(r);
  }
  DBGMCU->APB1_FZ |= DBGMCU_APB1_FZ_IWDG_STOP;
  IWDG->KR = IWDG_KEY_START;
  uint32_t polls = 0;
  while ((IWDG->SR & IWDG_SR_RVU) && polls < 100000u) ++polls;
  if (polls >= 100000u) {
    write_error_array(457, 0xB3B6u);
    result = -1;
  }
  IWDG->KR = IWDG_KEY_ACCESS;
  IWDG->PR = code;
  IWDG->RLR = reload;
  for (uint32_t i = 0; i < 10000u && (IWDG->SR & (IWDG_SR_PVU | IWDG_SR_RVU)); ++i) {
  }
  uint32_t rd_pr = IWDG->PR, rd_rlr = IWDG->RLR;
  if (rd_pr == code && rd_rlr == reload) {
    IWDG->KR = IWDG_KEY_START;
    IWDG->KR = IWDG_KEY_RELOAD;
  } else {
    write_error_array(458, ((rd_pr << 16) + 0xB3ACu) | (rd_rlr << 24));
    result = -1;
  }
  watchdog_struct.timeout_timer_hw = t;
  watchdog_struct.triggerbase = WTD_TRIGGER_BASE;
  watchdog_struct.systick_loops2triggerbase = 0;
  return result;
}

void reload_watchdog(void) {
  if (lopri_task_react == 0 || hw_watchdog_trigger_on != 1) {
    write_error_array(459, 0);
    return;
  }
  IWDG->KR = IWDG_KEY_RELOAD;
  uint32_t r = lopri_task_react - 1;
  lopri_task_react = r;
  if (r <= lopri_break) {
    if (r < 100) write_error_array(459, 100);
    if (r == lopri_break) lopri_e_counter = lopri_e_counter + 1;
    if (r < lopri_min) lopri_min = r;
  }
}

void hardware_watchdog_stop(void) { hw_watchdog_trigger_on = 0; }
uint32_t get_hw_wd_timeout_timer(void) { return watchdog_struct.timeout_timer_hw; }

void modify_hw_watchdog(uint32_t new_time) {
  if (watchdog_struct.timeout_timer_hw != 0 && watchdog_struct.timeout_timer_hw < new_time) {
    init_watchdog(new_time);
    modify_slave_spi_timeout(new_time);
  }
}

void set_old_hw_watchdog(uint32_t new_time) {
  init_watchdog(new_time);
  modify_slave_spi_timeout(0);
}

void set_lopri_task_time(void) { lopri_task_react = time_ms() < 3000u ? 3000u : watchdog_timeout; }

int32_t set_watchdog_timeout(uint32_t t) {
  if (t == 0) return -1;
  watchdog_timeout = t;
  return 0;
}

uint32_t check_if_set_wtd_test(void) { return (uint32_t(read_backup_register(BKP_OFFSET_BOOT_FLAGS)) >> 1) & 1u; }

void check_watchdog(void) {
  uint32_t flags = uint32_t(read_backup_register(BKP_OFFSET_BOOT_FLAGS));
  if (flags & 2u) {
    RCC->CSR |= RCC_CSR_RMVF;
    write_backup_register(BKP_OFFSET_BOOT_FLAGS, flags & ~2u);
    init_watchdog(26208);
  } else {
    write_backup_register(BKP_OFFSET_RESET_CAUSE, RCC->CSR);
    write_backup_register(BKP_OFFSET_BOOT_FLAGS, flags | 2u);
    init_watchdog(2);
    mem_wait_ms(500, 5000000u);
  }
}

uint16_t append_task2watchdog(uint16_t min_t, uint16_t max_t) {
  watchdog_struct.triggerbase = WTD_TRIGGER_BASE;
  uint32_t slot = 0;
  while (slot < WTD_SLOTS && bit_get(watchdog_struct.wtd_active_field, slot)) ++slot;
  if (slot >= WTD_SLOTS) return 0xAF00u;
  watchdog_struct.trigger[slot] = watchdog_struct.runtime[slot] = uint16_t(min_t / 10u);
  watchdog_struct.max_trigger[slot] = uint16_t(uint16_t(max_t - min_t) / 10u);
  bit_set(watchdog_struct.wtd_active_field, slot);
  if (min_t < max_t) return uint16_t(slot + 1);
  return uint16_t(slot + 0xAE01u);
}

uint16_t get_task_number_from_watchdog(uint16_t n) { return uint16_t((n & 0xFFu) | (((n & 0xFFu) ^ 0x55u) << 8)); }

void trigger_task_in_watchdog(uint16_t tn) {
  uint32_t lo = tn & 0xFFu, hi = tn >> 8;
  if ((hi ^ 0x55u) != lo) {
    write_error_array(uint16_t(416 + (lo & 0xFu)), (uint32_t(tn) << 16) + 0xA3u);
    return;
  }
  uint32_t slot = lo - 1;
  if (slot > 15 || !bit_get(watchdog_struct.wtd_active_field, slot)) {
    write_error_array(uint16_t(416 + (slot & 0xFu)), (slot << 16) | 0xA6u);
    return;
  }
  if (bit_get(watchdog_struct.wtd_ok_field, slot)) {
    bit_clr(watchdog_struct.wtd_alert_field, slot);
    if (watchdog_struct.trigger[slot] != 0) watchdog_struct.runtime[slot] = watchdog_struct.trigger[slot];
    bit_clr(watchdog_struct.wtd_ok_field, slot);
    bit_clr(watchdog_struct.wtd_maxtime_running, slot);
  } else {
    if (watchdog_struct.trigger[slot] > 1) bit_set(watchdog_struct.wtd_alert_field, slot);
    bit_set(watchdog_struct.wtd_ok_field, slot);
    watchdog_struct.runtime[slot] = watchdog_struct.max_trigger[slot];
    bit_set(watchdog_struct.wtd_maxtime_running, slot);
  }
  write_error_array(uint16_t(416 + slot), 0);
}

void dec_tasktimer_in_watchdog(void) {
  if (++watchdog_struct.systick_loops2triggerbase < watchdog_struct.triggerbase) return;
  watchdog_struct.systick_loops2triggerbase = 0;
  uint32_t err = 0;
  for (uint32_t slot = 0; slot < WTD_SLOTS && bit_get(watchdog_struct.wtd_active_field, slot); ++slot) {
    uint16_t& rt = watchdog_struct.runtime[slot];
    if (rt == 0) { // wraps below 0: a shortest time of 0
      bit_set(watchdog_struct.wtd_ok_field, slot);
      bit_set(watchdog_struct.wtd_maxtime_running, slot);
      rt = watchdog_struct.max_trigger[slot];
      continue;
    }
    if (--rt != 0) continue;
    bool bus_free = cmx_sem[SEMAPHORE_SPI_MEM].sem_count != 0;
    if (bus_free && bit_get(watchdog_struct.wtd_ok_field, slot)) {
      bit_set(watchdog_struct.wtd_alert_field, slot);
      bit_clr(watchdog_struct.wtd_ok_field, slot);
      if (!slave_download_active()) err |= ((1u << slot) << 8) | 0xA1u;
    } else {
      bit_set(watchdog_struct.wtd_ok_field, slot);
    }
    bit_set(watchdog_struct.wtd_maxtime_running, slot);
    rt = watchdog_struct.max_trigger[slot];
  }
  write_error_array(456, err);
}

uint16_t get_task_alert_in_watchdog(void) { return watchdog_struct.wtd_alert_field; }
uint16_t get_used_tasks_in_watchdog(void) { return watchdog_struct.wtd_active_field; }
